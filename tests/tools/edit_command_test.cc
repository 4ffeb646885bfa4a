// edit, delete and undelete: one field changed and every other byte kept,
// the stamps and the elapsed time that follow, a memo that grows moving to
// new blocks, the refusal when the record changed between reading and
// writing, and the deletion mark set and cleared.
#include <gtest/gtest.h>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

class EditCommand : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  EditCommand() {
    clock.Set(2026, 12, 20, 18, 0);
    LogFixture log;
    log.Add({{"FN01", "A-100"},
             {"FN03", "Jo"},
             {"FN15", "kim"},
             {"STARTDATE", "12/14/26"},
             {"STARTTIME", "09:15"},
             {"STOPDATE", "12/14/26"},
             {"STOPTIME", "10:40"},
             {"ELAPSETIME", "01:25"}},
            "first memo");
    log.Add({{"FN01", "B-7"}, {"FN15", "lee"}, {"STARTDATE", "12/19/26"}, {"STARTTIME", "13:00"}},
            std::string(500, 'm'));  // a forgotten stop
    log.Add({{"FN01", "C-3"},
             {"STARTDATE", "12/20/26"},
             {"STARTTIME", "08:00"},
             {"STOPDATE", "12/20/26"},
             {"STOPTIME", "08:30"},
             {"ELAPSETIME", "00:30"}});
    Put(log);
    table = Table();
    memo = Memo();
  }
  std::string Table() const { return files.FileBytes("/log/Q7k.DBF"); }
  std::string Memo() const { return files.FileBytes("/log/Q7k.DBT"); }
  std::string Field(int recNo, std::string_view name) const {
    std::string value = logrec::testing::TableView(Table()).Field(recNo, name);
    return value.substr(0, value.find_last_not_of(' ') + 1);
  }
  // The byte offsets where the table now differs from `before`.
  std::vector<std::size_t> Changed(const std::string& before) const {
    const std::string now = Table();
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < std::max(now.size(), before.size()); ++i)
      if (i >= now.size() || i >= before.size() || now[i] != before[i]) at.push_back(i);
    return at;
  }
  static std::size_t FieldAt(int recNo, std::string_view name) {
    LogFixture log;
    return log.RecordOffset(recNo) + LogFixture::FieldOffset(name);
  }
  // The log as the test began.
  void Restore() {
    files.PutFile("/log/Q7k.DBF", table);
    files.PutFile("/log/Q7k.DBT", memo);
  }
  int Edit(std::vector<std::string> args) {
    args.push_back("/log");
    return ToolTestEnv::Run(RunEdit, args);
  }

  std::string table, memo;  // as the test began
};

TEST_F(EditCommand, OneFieldChangesAndEveryOtherByteOfBothFilesStays) {
  ASSERT_EQ(Edit({"2", "FN03=Contact \xC3\xA4"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "record 2 changed\n");
  const std::vector<std::size_t> changed = Changed(table);
  ASSERT_FALSE(changed.empty());
  for (std::size_t at : changed) {
    EXPECT_GE(at, FieldAt(2, "FN03"));
    EXPECT_LT(at, FieldAt(2, "FN03") + 9);
  }
  EXPECT_EQ(Field(2, "FN03"), "Contact \x84");
  EXPECT_EQ(Memo(), memo);

  // Under the locks the same.
  const std::string before = Table();
  ASSERT_EQ(Edit({"3", "--network", "FN02=x"}), kExitOk) << err.str();
  EXPECT_EQ(Changed(before), std::vector<std::size_t>{FieldAt(3, "FN02")});
  EXPECT_EQ(Memo(), memo);
}

TEST_F(EditCommand, StampsSetTheStopDateAndTheElapsedTimeAsAddDoes) {
  // The forgotten stop: the stop date and the elapsed time follow; the
  // start stays byte for byte.
  ASSERT_EQ(Edit({"2", "--stop", "14:45"}), kExitOk) << err.str();
  EXPECT_EQ(Field(2, "STOPDATE"), "12/19/26");
  EXPECT_EQ(Field(2, "STOPTIME"), "14:45");
  EXPECT_EQ(Field(2, "ELAPSETIME"), "01:45");
  for (std::size_t at : Changed(table)) EXPECT_GE(at, FieldAt(2, "STOPDATE")) << at;

  // Over midnight: the stop on the next day, and the elapsed time that add
  // stores for the same stamps.
  ASSERT_EQ(Edit({"3", "--date", "2025-12-31", "--start", "23:30", "--stop", "00:15"}), kExitOk) << err.str();
  EXPECT_EQ(Field(3, "STARTDATE"), "12/31/25");
  EXPECT_EQ(Field(3, "STARTTIME"), "23:30");
  EXPECT_EQ(Field(3, "STOPDATE"), "01/01/26");
  EXPECT_EQ(Field(3, "STOPTIME"), "00:15");
  ASSERT_EQ(ToolTestEnv::Run(RunAdd, {"--date", "2025-12-31", "--start", "23:30", "--stop", "00:15",
                                      "--allow-overlap", "/log"}),
            kExitOk);
  EXPECT_EQ(Field(3, "ELAPSETIME"), "00:45");  // the dates counted
  EXPECT_EQ(Field(3, "ELAPSETIME"), Field(4, "ELAPSETIME"));
  EXPECT_EQ(Field(3, "STOPDATE"), Field(4, "STOPDATE"));

  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"2", "--stop", "25:00"}, "--stop 25:00 is not a time; give HH:MM"},
      {{"2", "--date", "2026-02-30"}, "--date 2026-02-30 is not a date"},
      {{"2", "FN01=" + std::string(11, 'x')}, "the value is 11 characters long; the field holds 10"},
      {{"2", "Nope=1"}, "unknown field Nope"},
      {{"2"}, "give what to change"},
      {{"x", "FN01=1"}, "give the number of the record first"},
      {{"9", "FN01=1"}, "no record 9 (the log has 4 records)"},
  };
  const std::string now = Table();
  for (const auto& [args, message] : refused) {
    EXPECT_EQ(Edit(args), kExitUsage) << message;
    EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
  }
  EXPECT_EQ(Table(), now);
}

// Every edited memo goes to new blocks at the end, so a crash before the
// record's write leaves the old record with its old memo.
// @1 is the live record with the latest start, whatever its number, @2
// the one before: a deleted record has no place, and on equal starts the
// lower number comes first, as continue picks it.  Every command that takes
// a record number takes them.
TEST_F(EditCommand, RecordsByTheirPlaceInTime) {
  LogFixture log;
  auto add = [&](const char* date, const char* start, bool deleted = false) {
    log.Add({{"STARTDATE", date}, {"STARTTIME", start}, {"STOPDATE", date}, {"STOPTIME", "23:00"}}, "",
            deleted);
  };
  add("12/14/26", "09:00");
  add("12/13/26", "10:00");
  add("12/14/26", "11:00");
  add("12/15/26", "09:00", /*deleted=*/true);
  add("12/14/26", "09:00");
  Put(log);
  const std::pair<const char*, int> places[] = {{"@1", 3}, {"@2", 1}, {"@3", 5}, {"@4", 2}};
  for (const auto& [word, recNo] : places) {
    ASSERT_EQ(Edit({word, std::string("FN01=") + word}), kExitOk) << word << err.str();
    EXPECT_EQ(out.str(), "record " + std::to_string(recNo) + " changed\n") << word;
  }
  EXPECT_EQ(Edit({"@5", "FN01=x"}), kExitUsage);
  EXPECT_EQ(err.str(), "vortan-tool edit: no record @5 (the log has 4 live records)\n");
  EXPECT_EQ(Edit({"@0", "FN01=x"}), kExitUsage);
  EXPECT_NE(err.str().find("records by their place are numbered from @1"), std::string::npos);
  ASSERT_EQ(ToolTestEnv::Run(RunDelete, {"@4", "@1", "/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "record 2 deleted\nrecord 3 deleted\n");
  // undo numbers its changes, not records: @1 is no change.
  EXPECT_EQ(ToolTestEnv::Run(RunUndo, {"@1", "/log"}), kExitUsage);
}

// A signed shift moves the stored stamp it is given for, and --move moves
// the record keeping its length, to a time on its own day, a date and a
// time, or by a shift; every refusal of edit's stamps applies.
TEST_F(EditCommand, StampsMovedByAShiftOrTheWholeRecordMoved) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> expected;  // STARTDATE, STARTTIME, STOPDATE, STOPTIME, ELAPSETIME
  } cases[] = {
      {{"--start", "-10m"}, {"12/14/26", "09:05", "12/14/26", "10:40", "01:35"}},
      {{"--stop", "+15m"}, {"12/14/26", "09:15", "12/14/26", "10:55", "01:40"}},
      {{"--start", "+1h30m", "--stop", "+1h30m"}, {"12/14/26", "10:45", "12/14/26", "12:10", "01:25"}},
      {{"--move", "13:00"}, {"12/14/26", "13:00", "12/14/26", "14:25", "01:25"}},
      {{"--move", "+2h"}, {"12/14/26", "11:15", "12/14/26", "12:40", "01:25"}},
      {{"--move", "2026-12-15 23:30"}, {"12/15/26", "23:30", "12/16/26", "00:55", "01:25"}},
  };
  for (const Case& c : cases) {
    Restore();
    std::vector<std::string> args = {"1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(Edit(args), kExitOk) << ::testing::PrintToString(c.args) << err.str();
    EXPECT_EQ((std::vector<std::string>{Field(1, "STARTDATE"), Field(1, "STARTTIME"), Field(1, "STOPDATE"),
                                        Field(1, "STOPTIME"), Field(1, "ELAPSETIME")}),
              c.expected)
        << ::testing::PrintToString(c.args);
  }
  Restore();
  const std::pair<std::vector<std::string>, int> refused[] = {
      {{"1", "--move", "13:00", "--start", "10:00"}, kExitUsage},
      {{"1", "--move", "2026-12-20 17:00"}, kExitUsage},  // the stop would be in the future
      {{"1", "--move", "soon"}, kExitUsage},
      {{"1", "--stop", "+23h"}, kExitUsage},   // 24 hours or more
      {{"2", "--move", "13:00"}, kExitUsage},  // no stop to keep the length of
  };
  for (const auto& [args, code] : refused) {
    EXPECT_EQ(Edit(args), code) << ::testing::PrintToString(args);
    EXPECT_EQ(Table(), table) << ::testing::PrintToString(args);
  }
}

TEST_F(EditCommand, AnEditedMemoMovesToNewBlocksAndTheOldOnesStay) {
  for (const std::string& text : {std::string(20, 'n'), std::string(512, 'g')}) {
    const std::string before = Memo();
    ASSERT_EQ(Edit({"2", "--memo", text}), kExitOk) << err.str();
    const std::string after = Memo();
    EXPECT_EQ(after.substr(512, before.size() - 512), before.substr(512)) << "old blocks untouched";
    const int block = std::stoi(Field(2, "MEMOFLD"));
    EXPECT_EQ(block, static_cast<unsigned char>(before[0]));  // the next free block it had
    EXPECT_EQ(after.substr(block * 512, text.size() + 1), text + '\x1A');
  }
  // A record that has no memo block gets one.
  LogFixture bare;
  bare.LogBuilder::Add({{"FN01", "N"}}, std::nullopt);
  Put(bare, "/bare");
  ASSERT_EQ(ToolTestEnv::Run(RunEdit, {"1", "--memo", "now one", "/bare"}), kExitOk) << err.str();
  EXPECT_EQ(logrec::testing::TableView(files.FileBytes("/bare/Q7k.DBF")).Field(1, "MEMOFLD"), "         1");
}

TEST_F(EditCommand, ARecordChangedBetweenReadingAndWritingIsNotOverwritten) {
  // Two handles on one log: the first reads record 2, the second changes
  // it, then the first's rewrite must refuse.
  ToolEnv first = Env();
  ToolLog mine(first, "edit", true);
  ASSERT_TRUE(mine.Open({"/log/Q7k.DBF", "/log/Q7k.DBT"}).Ok());
  TakenRecord taken;
  ASSERT_EQ(TakeRecord(first, mine, "edit", 2, taken), kExitOk);
  ASSERT_EQ(Edit({"2", "--network", "FN02=theirs"}), kExitOk) << err.str();
  const std::string theirs = Table(), theirMemo = Memo();

  logrec::RecordBytes bytes = taken.snapshot;
  ASSERT_EQ(mine.Storage().PutField("FN02", bytes, "mine"), dbf::EngineStatus::Ok);
  logrec::MemoArea memoArea = logrec::EmptyMemoArea();
  logrec::SetMemoText(memoArea, "my memo", 2);
  err.str("");
  EXPECT_EQ(StoreRecord(first, mine, "edit", taken, bytes, &memoArea), kExitChanged);
  EXPECT_NE(err.str().find("record 2: Values Not Saved! Someone Changed Your Record!"), std::string::npos)
      << err.str();
  EXPECT_EQ(Table(), theirs);
  EXPECT_EQ(Memo(), theirMemo);
  EXPECT_EQ(Field(2, "FN02"), "theirs");
  (void)mine.Storage().Close();

  // A deletion in between refuses as well.
  ToolLog again(first, "edit", false);
  ASSERT_TRUE(again.Open({"/log/Q7k.DBF", "/log/Q7k.DBT"}).Ok());
  ASSERT_EQ(TakeRecord(first, again, "edit", 3, taken), kExitOk);
  ASSERT_EQ(ToolTestEnv::Run(RunDelete, {"3", "/log"}), kExitOk);
  bytes = taken.snapshot;
  EXPECT_EQ(StoreRecord(first, again, "edit", taken, bytes, nullptr), kExitChanged);
  (void)again.Storage().Close();
}

// A re-read that fails is not somebody's change: it is told as the read
// that failed, with the file, and exits as a change not stored.
TEST_F(EditCommand, ARecordThatCannotBeReadAgainIsToldAsTheFailedReadNotAsAChange) {
  for (const bool network : {false, true}) {
    platform::FaultyFileSystem faulty(files);
    through = &faulty;
    ToolEnv env = Env();
    ToolLog log(env, "edit", network);
    ASSERT_TRUE(log.Open({"/log/Q7k.DBF", "/log/Q7k.DBT"}).Ok());
    TakenRecord taken;
    ASSERT_EQ(TakeRecord(env, log, "edit", 2, taken), kExitOk);
    logrec::RecordBytes bytes = taken.snapshot;
    ASSERT_EQ(log.Storage().PutField("FN02", bytes, "mine"), dbf::EngineStatus::Ok);
    // The re-read is the rewrite's first read; in network mode the refresh
    // reads both headers before it and the locked section the table's.
    faulty.Reset();
    faulty.FailNth(platform::FileOp::Read, network ? 4 : 1, 5);
    err.str("");
    EXPECT_EQ(StoreRecord(env, log, "edit", taken, bytes, nullptr), kExitWriteFailed) << network;
    EXPECT_EQ(err.str(),
              "vortan-tool edit: record 2: cannot read it again from /log/Q7k.DBF to check it; nothing was "
              "written: Error #5 ErrAccessDenied (injected fault)\n")
        << network;
    EXPECT_EQ(Table(), table) << network;
    EXPECT_EQ(Memo(), memo) << network;
    (void)log.Storage().Close();
    through = nullptr;
  }
}

TEST_F(EditCommand, DeleteAndUndeleteRoundTrip) {
  ASSERT_EQ(ToolTestEnv::Run(RunDelete, {"3", "1", "/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "record 3 deleted\nrecord 1 deleted\n");
  EXPECT_EQ(Changed(table),
            (std::vector<std::size_t>{LogFixture().RecordOffset(1), LogFixture().RecordOffset(3)}));
  EXPECT_EQ(Table()[LogFixture().RecordOffset(1)], '*');
  ASSERT_EQ(ToolTestEnv::Run(RunList, {"/log"}), kExitOk);
  EXPECT_EQ(out.str().find("A-100"), std::string::npos) << out.str();
  EXPECT_EQ(Edit({"1", "FN01=no"}), kExitUsage);
  EXPECT_NE(err.str().find("record 1 is deleted; undelete it first"), std::string::npos) << err.str();

  ASSERT_EQ(ToolTestEnv::Run(RunDelete, {"--network", "1", "/log"}), kExitOk);
  EXPECT_EQ(out.str(), "record 1 was deleted already\n");
  ASSERT_EQ(ToolTestEnv::Run(RunUndelete, {"1", "3", "2", "--network", "/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "record 1 undeleted\nrecord 3 undeleted\nrecord 2 was not deleted\n");
  EXPECT_EQ(Table(), table);
  EXPECT_EQ(Memo(), memo);

  EXPECT_EQ(ToolTestEnv::Run(RunDelete, {"7", "2", "/log"}), kExitUsage);
  EXPECT_NE(err.str().find("no record 7"), std::string::npos) << err.str();
  EXPECT_EQ(out.str(), "record 2 deleted\n");  // the others are still done
  EXPECT_EQ(ToolTestEnv::Run(RunUndelete, {"/log"}), kExitUsage);
}

}  // namespace
}  // namespace vortan::tools
