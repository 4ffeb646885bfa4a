// --network: every subcommand waits for the program's locks, takes the memo
// lock before the table lock, and lets both go at the end.
#include <gtest/gtest.h>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

class NetworkLocks : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  NetworkLocks() {
    LogFixture log;
    log.Add({{"FN01", "A-1"}, {"STARTDATE", "05/06/24"}, {"ELAPSETIME", "00:30"}}, "memo");
    Put(log);
    EXPECT_EQ(files.Open("/log/Q7k.DBT", otherMemo), 0);
    EXPECT_EQ(files.Open("/log/Q7k.DBF", otherTable), 0);
  }
  ~NetworkLocks() override {
    (void)files.Close(otherMemo);
    (void)files.Close(otherTable);
  }
  // Another workstation's handles on the two files.
  platform::FileHandle otherMemo = platform::kNoFile, otherTable = platform::kNoFile;
};

TEST_F(NetworkLocks, EverySubcommandWaitsForTheMemoLockHoldingNothing) {
  struct Case {
    const char* name;
    Command command;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"check", RunCheck, {"--network", "/log"}},   {"export", RunExport, {"--network", "/log"}},
      {"report", RunReport, {"--network", "/log"}}, {"add", RunAdd, {"FN01=new", "--network", "/log"}},
      {"import", RunImport, {"--network", "/log"}},
  };
  userFiles["-"] = "{\"FN01\": \"imported\"}\n";
  for (const Case& c : cases) {
    // The other workstation holds the memo lock; while the subcommand waits
    // for it, the table lock must still be free (memo first, then table).
    ASSERT_EQ(files.Lock(otherMemo, dbf::kMemoLockRegion.Offset, dbf::kMemoLockRegion.Length), 0);
    int retries = 0;
    bool tableFreeWhileWaiting = true;
    files.onLockRetry = [&] {
      if (++retries > 1) return;
      if (files.Lock(otherTable, dbf::kTableLockRegion.Offset, dbf::kTableLockRegion.Length) == 0) {
        (void)files.Unlock(otherTable, dbf::kTableLockRegion.Offset, dbf::kTableLockRegion.Length);
      } else {
        tableFreeWhileWaiting = false;
      }
      (void)files.Unlock(otherMemo, dbf::kMemoLockRegion.Offset, dbf::kMemoLockRegion.Length);
    };
    EXPECT_EQ(ToolTestEnv::Run(c.command, c.args), kExitOk) << c.name << ": " << err.str();
    EXPECT_GE(retries, 1) << c.name << " did not wait for the memo lock";
    EXPECT_TRUE(tableFreeWhileWaiting) << c.name;
    files.onLockRetry = nullptr;
    // Both locks are let go at the end.
    EXPECT_EQ(files.Lock(otherMemo, dbf::kMemoLockRegion.Offset, dbf::kMemoLockRegion.Length), 0) << c.name;
    EXPECT_EQ(files.Lock(otherTable, dbf::kTableLockRegion.Offset, dbf::kTableLockRegion.Length), 0)
        << c.name;
    (void)files.Unlock(otherMemo, dbf::kMemoLockRegion.Offset, dbf::kMemoLockRegion.Length);
    (void)files.Unlock(otherTable, dbf::kTableLockRegion.Offset, dbf::kTableLockRegion.Length);
  }
  EXPECT_EQ(logrec::testing::TableView(files.FileBytes("/log/Q7k.DBF")).RecordCount(), 3u);
}

TEST_F(NetworkLocks, ReadsWaitForTheTableLockToo) {
  for (Command command : {RunCheck, RunExport}) {
    ASSERT_EQ(files.Lock(otherTable, dbf::kTableLockRegion.Offset, dbf::kTableLockRegion.Length), 0);
    int retries = 0;
    files.onLockRetry = [&] {
      if (++retries == 1)
        (void)files.Unlock(otherTable, dbf::kTableLockRegion.Offset, dbf::kTableLockRegion.Length);
    };
    EXPECT_EQ(ToolTestEnv::Run(command, {"--network", "/log"}), kExitOk) << err.str();
    EXPECT_GE(retries, 1);
    files.onLockRetry = nullptr;
  }
  // Without --network nothing is locked: a held lock does not stop a read.
  ASSERT_EQ(files.Lock(otherMemo, dbf::kMemoLockRegion.Offset, dbf::kMemoLockRegion.Length), 0);
  files.onLockRetry = [] { FAIL() << "waited without --network"; };
  EXPECT_EQ(ToolTestEnv::Run(RunExport, {"/log"}), kExitOk) << err.str();
  files.onLockRetry = nullptr;
}

}  // namespace
}  // namespace vortan::tools
