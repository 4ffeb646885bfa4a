#include <gtest/gtest.h>

#include "screens/screens.h"
#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using logrec::testing::Workstation;
using testing::LogFixture;

class AddCommand : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  AddCommand() {
    clock.Set(2024, 5, 6, 10, 40, 12);
    environment["NETNAME"] = "kim";
  }
  int Run(const std::vector<std::string>& args) { return ToolTestEnv::Run(RunAdd, args); }
  std::string Table() const { return files.FileBytes("/log/Q7k.DBF"); }
  std::string Memo() const { return files.FileBytes("/log/Q7k.DBT"); }
  // A field of a record as stored, trailing blanks removed.
  std::string Field(int recNo, std::string_view name) const {
    std::string value = logrec::testing::TableView(Table()).Field(recNo, name);
    return value.substr(0, value.find_last_not_of(' ') + 1);
  }
};

// A log's address that names a server goes to the store of the backend
// registered for it, for writing and reading alike; one no backend serves
// is refused in the open's words, the address's password left out.
TEST_F(AddCommand, AServerAddressGoesToTheStoreOfTheBackendThatServesIt) {
  Put(LogFixture{});
  logrec::StoreBackends backends;
  std::vector<std::string> addresses;
  backends.Register({"Test",
                     {"test://"},
                     [&](const logrec::LogAddress& address, const logrec::StoreOptions& options,
                         const logrec::StoreServices& services) {
                       addresses.push_back(address.location);
                       // This test's server keeps the log in /log's files.
                       return logrec::MakeLogStore({"/log"}, options, services, {});
                     }});
  stores = &backends;
  ASSERT_EQ(Run({"FN01=A-1", "test://db/log"}), kExitOk) << err.str();
  EXPECT_EQ(Field(1, "FN01"), "A-1");
  ASSERT_EQ(ToolTestEnv::Run(RunList, {"test://db/log"}), kExitOk) << err.str();
  EXPECT_NE(out.str().find("A-1"), std::string::npos) << out.str();
  EXPECT_GE(addresses.size(), 2u);
  for (const std::string& a : addresses) EXPECT_EQ(a, "test://db/log");

  EXPECT_EQ(Run({"FN01=A-2", "other://kim:secret@db/log"}), kExitUnreadable);
  EXPECT_EQ(err.str(),
            "vortan-tool add: cannot open other://: Error #3 ErrPathNotFound (no store of this build serves "
            "other:// addresses)\n");
}

// The program's own save, driven by keys on a workstation, and add with the
// same values on a copy of the same log store the same bytes; the program's
// storage operations then read the values back.
TEST_F(AddCommand, StoresWhatTheProgramsSaveStores) {
  LogFixture log;
  log.Add({{"FN01", "OLD-1"}}, "an earlier memo");
  Put(log);

  Workstation program;
  program.Install(log);
  program.environment["NETNAME"] = "kim";
  ASSERT_TRUE(program.Open());
  program.SetClock(9, 15, 30);
  // RecordEntry as the T key starts it; FN15 (third) keeps NETNAME.
  program.mp.keyboard.Type("A-100<Enter>Survey, phase 2<Enter><Enter>Acme ");
  program.mp.keyboard.Key(0x0084);  // a-umlaut in code page 437
  program.mp.keyboard.Type("ltd<Enter>");
  program.AdvanceInScript(85);
  program.mp.keyboard.Type("<CtrlP>first line<Enter>second line<CtrlEnter>");
  screens::RecordEntry(program.context);
  ASSERT_EQ(program.Last(), dbf::EngineStatus::Ok);
  ASSERT_EQ(program.mp.keyboard.overruns, 0);

  ASSERT_EQ(Run({"FN01=A-100", "FN02=Survey, phase 2", "FN03=Acme \xC3\xA4ltd", "--start", "09:15", "--memo",
                 "first line\nsecond line\n", "/log"}),
            kExitOk)
      << err.str();
  EXPECT_EQ(out.str(), "record 2 added\n");
  EXPECT_EQ(Table(), program.Table().bytes());
  EXPECT_EQ(Memo(), program.Memo().bytes());

  Workstation reader(files.Store());
  ASSERT_TRUE(reader.Open());
  reader.state.CurrentRecNo = 2;
  ASSERT_TRUE(screens::LoadRecord(reader.context));
  const logrec::LogRecord& r = reader.state.TransferRecord;
  EXPECT_EQ(r.FN01.str(), "A-100     ");
  EXPECT_EQ(r.FN03.str().substr(0, 9), "Acme \x84ltd");
  EXPECT_EQ(r.FN15.str(), "kim    ");
  EXPECT_EQ(r.STARTDATE.str(), "05/06/24");
  EXPECT_EQ(r.STARTTIME.str(), "09:15");
  EXPECT_EQ(r.STOPTIME.str(), "10:40");
  EXPECT_EQ(r.ELAPSETIME.str(), "01:25");
  reader.state.WorkRecord = r;
  screens::LoadMemo(reader.context);
  EXPECT_EQ(logrec::MemoTextView(reader.state.MemoText), "first line\r\nsecond line");
}

// A header that does not fit its file would send the append over another
// record's memo, far beyond the end, or behind garbage: it is refused, the
// user sent to check, and neither file changes.
TEST_F(AddCommand, ADamagedHeaderRefusesTheAppendAndWritesNothing) {
  struct Case {
    std::string name;
    std::int32_t nextFree;  // -1: as it is
    std::int32_t count;     // -1: as it is
    std::string status;
  };
  const Case cases[] = {
      {"next free 0", 0, -1, "Error #548 ErrMemoNextFree"},
      {"next free inside the blocks in use", 2, -1, "Error #548 ErrMemoNextFree"},
      {"next free far past the end", 1000000, -1, "Error #548 ErrMemoNextFree"},
      {"a count the file does not hold", -1, 6, "Error #549 ErrRecordCount"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogFixture log;
    for (int i = 0; i < 3; ++i) log.Add({{"FN01", "R" + std::to_string(i)}}, std::string(600, 'm'));
    if (c.nextFree >= 0) LogFixture::Put32(log.memo, 0, c.nextFree);
    if (c.count >= 0) LogFixture::Put32(log.table, 4, c.count);
    Put(log);
    err.str("");
    EXPECT_EQ(Run({"FN01=new", "--memo", "text", "/log"}), kExitWriteFailed);
    EXPECT_NE(err.str().find(c.status), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("run vortan-tool check"), std::string::npos) << err.str();
    EXPECT_EQ(Table(), log.table);
    EXPECT_EQ(Memo(), log.memo);
  }
}

TEST_F(AddCommand, StampsNetworkNameLabelsAndNetworkMode) {
  Put(LogFixture());
  Labels({"ACME", "File No:", "File Desc:"});
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      // Nothing given: started and stopped now, FN15 from NETNAME, empty memo.
      {{"/log"},
       {{"STARTDATE", "05/06/24"},
        {"STARTTIME", "10:40"},
        {"STOPDATE", "05/06/24"},
        {"STOPTIME", "10:40"},
        {"ELAPSETIME", "00:00"},
        {"FN15", "kim"}}},
      // Labels name fields in any case; FN15 given wins; blanks around go.
      {{"file no= A-1 ", "FN15=lee", "--network", "/log"}, {{"FN01", "A-1"}, {"FN15", "lee"}}},
      // A past day, over midnight: the stop is on the next day.
      {{"--date", "12/31/99", "--start", "23:30", "--stop", "0:15", "/log"},
       {{"STARTDATE", "12/31/99"},
        {"STOPDATE", "01/01/00"},
        {"STARTTIME", "23:30"},
        {"STOPTIME", "00:15"},
        {"ELAPSETIME", "00:45"}}},
      // Without a date the stop is today, so a start after it was yesterday.
      {{"--start", "23:00", "/log"}, {{"STARTDATE", "05/05/24"}, {"STOPDATE", "05/06/24"}}},
      // Stamps with dates and offsets, at day, month and year edges.
      {{"--start", "yesterday 18:00", "--stop", "yesterday 19:30", "/log"},
       {{"STARTDATE", "05/05/24"}, {"STOPDATE", "05/05/24"}, {"ELAPSETIME", "01:30"}}},
      {{"--start", "-1h30m", "/log"},
       {{"STARTTIME", "09:10"}, {"STOPDATE", "05/06/24"}, {"STOPTIME", "10:40"}, {"ELAPSETIME", "01:30"}}},
      {{"--start", "2024-04-30 23:50", "--stop", "2024-05-01 00:20", "/log"},
       {{"STARTDATE", "04/30/24"}, {"STOPDATE", "05/01/24"}, {"ELAPSETIME", "00:30"}}},
      {{"--start", "2023-12-31 23:00", "--stop", "2024-01-01T01:00", "/log"},
       {{"STARTDATE", "12/31/23"}, {"STOPDATE", "01/01/24"}, {"ELAPSETIME", "02:00"}}},
      {{"--start", "2024-02-29 10:00", "--stop", "2024-03-01 09:59", "/log"},
       {{"STARTDATE", "02/29/24"}, {"STOPDATE", "03/01/24"}, {"ELAPSETIME", "23:59"}}},
      {{"--start", "sunday 22:00", "--stop", "monday 01:00", "/log"},
       {{"STARTDATE", "05/05/24"}, {"STOPDATE", "05/06/24"}, {"ELAPSETIME", "03:00"}}},
      {{"--date", "-2d", "--start", "08:00", "--stop", "09:00", "/log"},
       {{"STARTDATE", "05/04/24"}, {"STOPDATE", "05/04/24"}, {"ELAPSETIME", "01:00"}}},
      {{"--date", "1979-01-01", "--start", "08:00", "--stop", "09:00", "/log"}, {{"STARTDATE", "01/01/79"}}},
  };
  int recNo = 0;
  for (const Case& c : cases) {
    // The cases share one person's log; their overlaps are not what this holds.
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--allow-overlap");
    ASSERT_EQ(Run(args), kExitOk) << ::testing::PrintToString(c.args) << err.str();
    ++recNo;
    EXPECT_EQ(out.str(), "record " + std::to_string(recNo) + " added\n");
    for (const auto& [name, value] : c.expected)
      EXPECT_EQ(Field(recNo, name), value) << ::testing::PrintToString(c.args) << " " << name;
  }
  CheckSummary summary;
  EXPECT_TRUE(CheckLogBytes(Table(), Memo(), summary).empty());
  EXPECT_EQ(summary.records, 12);
}

TEST_F(AddCommand, RefusesWhatCannotBeStoredAndWritesNothing) {
  Put(LogFixture());
  const std::string table = Table(), memo = Memo();
  userFiles["long.txt"] = std::string(4096, 'x');
  userFiles["-"] = "from\nstdin\x1b";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"FN01=12345678901"}, "FN01: the value is 11 characters long; the field holds 10"},
      {{"FN02=\xE2\x82\xAC"}, "FN02: code page 437 has no character '\xE2\x82\xAC'"},
      {{"FN02=\xC3"}, "FN02: the text is not valid UTF-8"},
      {{"FN02=a\tb"}, "FN02: the value holds a control character"},
      {{"FN16=x"}, "unknown field FN16"},
      {{"STARTDATE=01/01/24"}, "unknown field STARTDATE"},
      {{"FN01=a", "fn01=b"}, "field FN01 is given twice"},
      {{"--start", "24:00"}, "--start 24:00 is not a time; give HH:MM"},
      {{"--stop", "9.30"}, "--stop 9.30 is not a time; give HH:MM"},
      {{"--date", "02/30/24"}, "--date 02/30/24 is not a date; give a date as YYYY-MM-DD"},
      {{"--date", "1950-06-01"},
       "the date 1950-06-01 cannot be stored (the log's two-digit years hold 1979 to 2078)"},
      {{"--date", "1978-12-31"}, "the date 1978-12-31 cannot be stored"},
      {{"--start", "-1h", "--date", "2024-05-01"}, "--start -1h has a date of its own; give the date once"},
      {{"--start", "yesterday"}, "--start yesterday has no time of day"},
      {{"--date", "2024-05-07"}, "the start 2024-05-07 10:40 is in the future"},
      {{"--start", "10:00", "--stop", "10:45"}, "the stop 2024-05-06 10:45 is in the future"},
      {{"--start", "-5m", "--stop", "-10m"},
       "the stop 2024-05-06 10:30 comes before the start 2024-05-06 10:35"},
      {{"--start", "yesterday 10:40"},
       "the span 2024-05-05 10:40 to 2024-05-06 10:40 is 24:00 long; "
       "the elapsed time holds less than 24 hours, so it cannot be stored as "
       "one record: store it as two"},
      {{"--memo-file", "long.txt"}, "the memo is 4096 characters long; a memo holds 4095"},
      {{"--memo-file", "missing.txt"}, "cannot read the memo from missing.txt"},
      {{"--memo", "-"}, "the memo holds a control character (code 27)"},
  };
  for (Case c : cases) {
    c.args.push_back("/log");
    EXPECT_EQ(Run(c.args), kExitUsage) << c.message;
    EXPECT_NE(err.str().find(c.message + ""), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("nothing was written"), std::string::npos) << err.str();
  }
  EXPECT_EQ(Run({"--memo", "a", "--memo-file", "b", "/log"}), kExitUsage);
  EXPECT_EQ(Run({"/a", "/b"}), kExitUsage);
  EXPECT_EQ(Table(), table);
  EXPECT_EQ(Memo(), memo);

  EXPECT_EQ(Run({"FN01=x", "/nowhere"}), kExitUnreadable);
  EXPECT_EQ(err.str().substr(0, 54), "vortan-tool add: cannot open /nowhere/Q7k.DBF: Error #") << err.str();
  files.PutFile("/nomemo/Q7k.DBF", table);
  EXPECT_EQ(Run({"FN01=x", "/nomemo"}), kExitUnreadable);
  EXPECT_NE(err.str().find("cannot open /nomemo/Q7k.DBT: Error #2"), std::string::npos) << err.str();
}

// A write that fails ends add with 4, never with success, with the
// failure's number and words: before the intent nothing is written; after
// it the next command that opens the log makes the record whole.
TEST_F(AddCommand, AFailedWriteIsReportedAndTheRecordIsWholeOrAbsent) {
  Put(LogFixture());
  platform::FaultyFileSystem faulty(files);
  through = &faulty;
  struct Case {
    int nthWrite;  // 1 the intent, 2 on the log's own (the memo text first)
    std::string message;
    std::uint32_t records;  // once the next command has opened the log
  };
  const Case cases[] = {{1, "cannot write the log: Error #101 (injected fault); nothing was written", 0},
                        {2, "the next command that opens the log finishes it", 1}};
  for (const Case& c : cases) {
    Put(LogFixture());
    faulty.Reset();
    faulty.FailNth(platform::FileOp::Write, c.nthWrite, 101);
    EXPECT_EQ(Run({"FN01=x", "/log"}), kExitWriteFailed) << c.message;
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "");
    faulty.Reset();
    EXPECT_EQ(ToolTestEnv::Run(RunList, {"/log"}), kExitOk) << err.str();
    EXPECT_EQ(logrec::testing::TableView(Table()).RecordCount(), c.records);
  }
  through = nullptr;
}

// A memo file is UTF-8 or refused, with where: an overlong '/' (C0 AF) is
// no '/', a surrogate no character.
TEST_F(AddCommand, AMemoFileThatIsNotStrictUtf8IsRefusedWithItsLineAndColumn) {
  Put(LogFixture());
  for (const std::string& bad :
       {std::string("\xC0\xAF"), std::string("\xED\xA0\x80"), std::string("\xF4\x90\x80\x80")}) {
    userFiles["memo.txt"] = "first line\nsecond " + bad + " line\n";
    EXPECT_EQ(Run({"FN01=x", "--memo-file", "memo.txt", "/log"}), kExitUsage);
    EXPECT_NE(err.str().find("not valid UTF-8 (line 2, column 8)"), std::string::npos) << err.str();
  }
  EXPECT_EQ(logrec::testing::TableView(Table()).RecordCount(), 0u);
}

// A record is reported stored only once both files are on the disk: add
// flushes after each record, import once after all of them; a flush that
// fails is a failure, never "added".
TEST_F(AddCommand, RecordsAreReportedStoredOnlyOnceBothFilesAreFlushed) {
  Put(LogFixture());
  platform::FaultyFileSystem faulty(files);
  through = &faulty;
  ASSERT_EQ(Run({"FN01=x", "/log"}), kExitOk) << err.str();
  EXPECT_EQ(faulty.Calls(platform::FileOp::Sync), 3) << "the intent, the memo file and the table";
  faulty.Reset();
  userFiles["-"] = "{\"FN01\": \"a\"}\n{\"FN01\": \"b\"}\n{\"FN01\": \"c\"}\n";
  ASSERT_EQ(ToolTestEnv::Run(RunImport, {"/log"}), kExitOk) << err.str();
  EXPECT_EQ(faulty.Calls(platform::FileOp::Sync), 2) << "once at the end";
  EXPECT_EQ(out.str(), "3 records imported as records 2 to 4\n");
  for (int nth : {1, 2}) {
    faulty.Reset();
    faulty.FailNth(platform::FileOp::Sync, nth + 1, 101);
    EXPECT_EQ(Run({"FN01=y", "/log"}), kExitWriteFailed);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("the next command that opens the log finishes it"), std::string::npos)
        << err.str();
    faulty.Reset();
    EXPECT_EQ(ToolTestEnv::Run(RunList, {"/log"}), kExitOk) << err.str();
    faulty.Reset();
    faulty.FailNth(platform::FileOp::Sync, nth, 101);
    EXPECT_EQ(ToolTestEnv::Run(RunImport, {"/log"}), kExitWriteFailed);
    EXPECT_EQ(out.str(), "");
  }
  through = nullptr;
}

}  // namespace
}  // namespace vortan::tools
