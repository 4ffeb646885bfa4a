// import reading standard input as it comes: JSON Lines in pieces of whole
// lines, and the checked records kept aside in a scratch file once they
// are many, with the same records stored as from the input read whole.
#include <gtest/gtest.h>

#include "platform/memory_files.h"
#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

class ImportStreaming : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  ImportStreaming() {
    environment["NETNAME"] = "kim";
    environment["TMPDIR"] = "/tmp";
    files.AddFolder("/tmp");
  }
  // import of input into dir, standard input read in the pieces asked for
  // (streamed) or given whole.
  int Import(const std::string& input, const std::string& dir, bool streamed) {
    Put(LogFixture(), dir);
    out.str("");
    err.str("");
    ToolEnv env = Env();
    std::size_t at = 0;
    if (streamed) {
      env.readInput = [&](char* buffer, std::size_t size) {
        const std::size_t n = std::min(size, input.size() - at);
        std::copy_n(input.data() + at, n, buffer);
        at += n;
        return static_cast<long>(n);
      };
    } else {
      userFiles["-"] = input;
    }
    const std::vector<std::string> args = {dir};
    return RunImport(env, args);
  }
  std::string ExportOf(const std::string& dir) {
    const std::vector<std::string> args = {"--jsonl", dir};
    EXPECT_EQ(ToolTestEnv::Run(RunExport, args), kExitOk) << err.str();
    return out.str();
  }
  // n records as export writes them, each memo of memoLength characters.
  static std::string Lines(int n, std::size_t memoLength) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
      std::string memo;
      while (memo.size() < memoLength)
        memo += memo.size() % 70 == 69 ? "\\n" : memo.size() % 9 ? "m" : "\u00fc";
      text += "{\"FN01\": \"F-" + std::to_string(i) + "\", \"FN02\": \"caf\u00e9 " + std::to_string(i) +
              "\", \"start\": \"2024-05-06T09:15\", \"stop\": \"2024-05-06T10:40\", \"memo\": \"" + memo +
              "\"}\n";
    }
    return text;
  }
};

TEST_F(ImportStreaming, PiecesOfLinesStoreWhatTheWholeInputStores) {
  // About 1.7 MB: more than one piece of standard input.
  const std::string input = Lines(3000, 560);
  ASSERT_EQ(Import(input, "/whole", false), kExitOk) << err.str();
  ASSERT_EQ(Import(input, "/pieces", true), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "3000 records imported as records 1 to 3000\n");
  EXPECT_EQ(ExportOf("/pieces"), ExportOf("/whole"));

  // A refused line far into the input is named by its line in the input,
  // and nothing is written.
  std::string bad = input;
  const std::size_t line2900 = [&] {
    std::size_t at = 0;
    for (int i = 1; i < 2900; ++i) at = bad.find('\n', at) + 1;
    return at;
  }();
  bad.insert(line2900, "{\"FN01\": 12}\n");
  EXPECT_EQ(Import(bad, "/refused", true), kExitUsage);
  EXPECT_NE(err.str().find("line 2900: \"FN01\": give a text in double quotes"), std::string::npos)
      << err.str();
  EXPECT_EQ(logrec::testing::TableView(files.FileBytes("/refused/Q7k.DBF")).RecordCount(), 0u);
}

TEST_F(ImportStreaming, ManyCheckedRecordsWaitInAScratchFileThatGoesAfterwards) {
  // About 10 MB of checked records: more than are kept in memory.
  const std::string input = Lines(2800, 3900);
  ASSERT_EQ(Import(input, "/whole", false), kExitOk) << err.str();
  platform::FaultyFileSystem counted(files);
  through = &counted;
  ASSERT_EQ(Import(input, "/spilled", true), kExitOk) << err.str();
  EXPECT_EQ(counted.Calls(platform::FileOp::Create), 1) << "one scratch file";
  EXPECT_EQ(counted.Calls(platform::FileOp::Remove), 1) << "removed again";
  through = nullptr;
  EXPECT_EQ(ExportOf("/spilled"), ExportOf("/whole"));

  // Without a place for it nothing is written.
  counted.Reset();
  counted.FailNth(platform::FileOp::Create, 1, 5);
  through = &counted;
  EXPECT_EQ(Import(input, "/nowhere", true), kExitWriteFailed);
  through = nullptr;
  EXPECT_NE(err.str().find("cannot make a file for the checked records in /tmp/"), std::string::npos)
      << err.str();
  EXPECT_EQ(logrec::testing::TableView(files.FileBytes("/nowhere/Q7k.DBF")).RecordCount(), 0u);
}

}  // namespace
}  // namespace vortan::tools
