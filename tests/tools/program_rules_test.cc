// The subcommands read the log through the program's storage layer: by its
// rules for memos, and with the files opened for reading only where they
// only read.
#include <gtest/gtest.h>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

class ProgramRules : public ::testing::Test, protected testing::ToolTestEnv {};

// A memo field naming the header (block 0), a negative block or one beyond
// the file: the program shows no memo there, so neither does export.  The
// record is exported without it, a line names the record, and the exit
// code says that something could not be read.
TEST_F(ProgramRules, ExportLeavesOutMemosTheProgramCannotRead) {
  for (const std::string block : {"         0", "        -3", "        40"}) {
    LogFixture log;
    log.Add({{"FN01", "A-1"}}, "good memo");
    const int bad = log.Add({{"FN01", "B-2"}}, "second memo");
    log.table.replace(log.RecordOffset(bad) + LogFixture::FieldOffset("MEMOFLD"), 10, block);
    Put(log);
    EXPECT_EQ(ToolTestEnv::Run(RunExport, {"--jsonl", "/log"}), kExitUnreadable) << block;
    EXPECT_NE(err.str().find("vortan-tool export: cannot read the memo of record 2: Error #"),
              std::string::npos)
        << err.str();
    const std::string rows = out.str();
    EXPECT_NE(rows.find("\"FN01\": \"B-2\""), std::string::npos) << block;
    EXPECT_NE(rows.find("\"memo\": \"good memo\""), std::string::npos) << block;
    EXPECT_EQ(rows.find("\"memo\": \"good memo\"", rows.find("B-2")), std::string::npos)
        << "record 2 has no memo: " << rows;
    EXPECT_EQ(rows.find('\0'), std::string::npos) << "no header bytes";
  }
}

// A log its user may only read: check, export and report read it; add is
// refused before anything is written.
TEST_F(ProgramRules, AReadOnlyLogIsReadAndNotWritten) {
  LogFixture log;
  log.Add({{"FN01", "A-1"}, {"STARTDATE", "05/06/24"}, {"ELAPSETIME", "00:30"}}, "memo");
  Put(log);
  files.SetReadOnly("/log/Q7k.DBF", true);
  files.SetReadOnly("/log/Q7k.DBT", true);
  for (bool network : {false, true}) {
    std::vector<std::string> args = {"/log"};
    if (network) args.insert(args.begin(), "--network");
    for (Command command : {RunCheck, RunExport, RunReport})
      EXPECT_EQ(ToolTestEnv::Run(command, args), kExitOk) << err.str();
    EXPECT_EQ(files.OpenHandles(), 0);
  }
  EXPECT_EQ(ToolTestEnv::Run(RunAdd, {"FN01=B-2", "/log"}), kExitUnreadable);
  EXPECT_NE(err.str().find("cannot open /log/Q7k.DBF: Error #5"), std::string::npos) << err.str();
  EXPECT_EQ(files.FileBytes("/log/Q7k.DBF"), log.table);
  EXPECT_EQ(files.FileBytes("/log/Q7k.DBT"), log.memo);
}

// With --network a lock another workstation holds for long is waited for
// without limit; after a second one line on stderr says why nothing moves.
TEST_F(ProgramRules, ALongLockWaitIsToldOnceOnStandardError) {
  LogFixture log;
  log.Add({{"FN01", "A-1"}}, "memo");
  Put(log);
  platform::FileHandle other = platform::kNoFile;
  ASSERT_EQ(files.Open("/log/Q7k.DBT", other), 0);
  ASSERT_EQ(files.Lock(other, dbf::kMemoLockRegion.Offset, dbf::kMemoLockRegion.Length), 0);
  int retries = 0;
  files.onLockRetry = [&] {
    clock.Advance(300);
    if (++retries == 10) {
      EXPECT_EQ(files.Close(other), 0);
    }
  };
  EXPECT_EQ(ToolTestEnv::Run(RunExport, {"--network", "--jsonl", "/log"}), kExitOk) << err.str();
  files.onLockRetry = nullptr;
  EXPECT_EQ(retries, 10);
  EXPECT_EQ(err.str(), "vortan-tool export: waiting for another workstation ...\n");
  EXPECT_NE(out.str().find("\"memo\": \"memo\""), std::string::npos);
}

}  // namespace
}  // namespace vortan::tools
