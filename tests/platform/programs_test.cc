// The real backend's run of a program fed its input under a time limit:
// the input arrives whole, a program that reads none of it or exits at
// once does not end us, a program that runs too long is ended with what it
// started, and a missing or unusable program is told apart.
#include "platform/programs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vortan::platform {
namespace {

namespace fs = std::filesystem;

class PosixProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vortan_programs_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), mode);
    return path;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_;
  std::unique_ptr<Programs> programs_ = MakePosixPrograms();
};

TEST_F(PosixProgramsTest, TheInputArrivesWholeAndTheStatusComesBack) {
  // Larger than a pipe holds, so it is fed as the program reads.
  const std::string input(1 << 20, 'x');
  const std::string hook = Script(
      "hook", "cat > \"$(dirname \"$0\")/got\"; echo \"$1\" > \"$(dirname \"$0\")/arg\"; exit 3\n");
  EXPECT_EQ(programs_->RunWithInput({hook, "add"}, input, 10000), 3);
  EXPECT_EQ(Read("got"), input);
  EXPECT_EQ(Read("arg"), "add\n");
  // A program that reads nothing and ends at once costs us no SIGPIPE.
  EXPECT_EQ(programs_->RunWithInput({Script("deaf", "exit 0\n")}, input, 10000), 0);
  EXPECT_EQ(programs_->RunWithInput({Script("killed", "kill -9 $$\n")}, "", 10000), 128 + 9);
}

TEST_F(PosixProgramsTest, AProgramThatRunsTooLongIsEndedWithWhatItStarted) {
  const std::string hook = Script("slow", "sleep 30 & echo $! > \"$(dirname \"$0\")/child\"; wait\n");
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(programs_->RunWithInput({hook}, "", 300), Programs::kTimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(programs_->LastErrorText(), "ran longer than 300 ms");
  // Its own child went with it (gone, or a zombie no one has reaped yet).
  const std::string child = Read("child");
  ASSERT_FALSE(child.empty());
  const std::string stat = "/proc/" + child.substr(0, child.find('\n')) + "/stat";
  auto gone = [&] {
    std::ifstream in(stat);
    std::string text;
    return !std::getline(in, text) || text.find(") Z ") != std::string::npos;
  };
  for (int i = 0; i < 100 && !gone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(gone());
}

TEST_F(PosixProgramsTest, AMissingProgramIsToldApartFromOneThatCannotStart) {
  EXPECT_EQ(programs_->RunWithInput({dir_ + "/nothing"}, "x", 1000), Programs::kNotThere);
  EXPECT_EQ(programs_->RunWithInput({Script("plain", "exit 0\n", 0644)}, "x", 1000), Programs::kNotStarted);
  EXPECT_EQ(programs_->LastErrorText(), "Permission denied");
}

}  // namespace
}  // namespace vortan::platform
