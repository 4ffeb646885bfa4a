#include "platform/terminal_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vortan::platform {
namespace {

// The reader on a pipe in place of the terminal.
class KeyReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(input_), 0);
    reader_ = std::make_unique<KeyReader>(input_[0], wake_.WriteEnd(), 25);
    reader_->Start();
  }
  void TearDown() override {
    reader_->Stop();
    CloseInput();
    close(input_[0]);
  }
  void CloseInput() {
    if (input_[1] >= 0) close(input_[1]);
    input_[1] = -1;
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(write(input_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The keys that arrive within a generous time, each wait ended by the
  // wake pipe as soon as the reader queues something.
  std::vector<KeyCode> KeysAfterWaking(std::size_t count) {
    std::vector<KeyCode> keys;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (keys.size() < count && std::chrono::steady_clock::now() < until) {
      wake_.Wait(1000);
      KeyCode key = 0;
      while (reader_->TakeKey(key)) keys.push_back(key);
    }
    return keys;
  }

  int input_[2] = {-1, -1};
  WakePipe wake_;
  std::unique_ptr<KeyReader> reader_;
};

// Nobody looks at the queue while the keys are typed, as during a pause:
// they still come out as typed, since the reader saw them arrive.
TEST_F(KeyReaderTest, KeysTypedWhileNobodyLooksKeepTheirTiming) {
  Type("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  Type("f");
  Type(
      "\x1b"
      "f");  // Alt-F: the two bytes arrive together
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(KeysAfterWaking(3), (std::vector<KeyCode>{0x011B, 0x2166, 0x2100}));
  EXPECT_FALSE(reader_->KeyWaiting());
  EXPECT_FALSE(reader_->TerminalLost());
}

// Characters that cannot be stored are counted for a bell each, one for a
// whole paste, and never queued as keys.
TEST_F(KeyReaderTest, RefusedCharactersAreCountedNotQueued) {
  Type(
      "a\xE2\x82\xAC\xE6\x97\xA5"
      "b\x1b[200~\xE2\x82\xAC\xE2\x82\xAC\x1b[201~c");
  EXPECT_EQ(KeysAfterWaking(3), (std::vector<KeyCode>{0x1E61, 0x3062, 0x2E63}));
  EXPECT_EQ(reader_->TakeRefusedCount(), 3);
  EXPECT_EQ(reader_->TakeRefusedCount(), 0);
}

TEST_F(KeyReaderTest, KeysTypedWhileDroppingAreOnlyCounted) {
  reader_->SetDropping(true);
  Type("ab");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int dropped = 0;
  while (dropped < 2 && std::chrono::steady_clock::now() < until) {
    wake_.Wait(1000);
    dropped += reader_->TakeDroppedCount();
  }
  EXPECT_EQ(dropped, 2);
  reader_->SetDropping(false);
  Type("c");
  EXPECT_EQ(KeysAfterWaking(1), (std::vector<KeyCode>{0x2E63}));
}

TEST_F(KeyReaderTest, EndOfInputIsALostTerminalAndWakesTheWait) {
  Type("x");
  CloseInput();
  EXPECT_EQ(KeysAfterWaking(1), (std::vector<KeyCode>{0x2D78}));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!reader_->TerminalLost() && std::chrono::steady_clock::now() < until) wake_.Wait(1000);
  EXPECT_TRUE(reader_->TerminalLost());
}

TEST(WakePipeTest, ANotificationEndsTheWaitAndIsUsedUp) {
  WakePipe wake;
  WakePipe::Notify(wake.WriteEnd());
  WakePipe::Notify(wake.WriteEnd());
  const auto start = std::chrono::steady_clock::now();
  wake.Wait(5000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // Both notifications were taken: the next wait sleeps its time.
  const auto again = std::chrono::steady_clock::now();
  wake.Wait(30);
  EXPECT_GE(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(25));
}

}  // namespace
}  // namespace vortan::platform
