// split and join: a record made two at a moment inside it and back again,
// the memo staying with the first and the memos joined, and what each
// refuses with nothing written.
#include <gtest/gtest.h>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

// Three records go into in-memory files and are numbered 1 to 3 in the order added, so a first
// split appends record 4. The helpers read the files' bytes again on each call and so see what the
// last command wrote. Run is named in a using declaration because gtest's Test has a private Run
// of its own, and the bare name would be ambiguous.
class SplitJoin : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  using testing::ToolTestEnv::Run;
  SplitJoin() {
    // Later than the last stop in the records below, 12/19/26 14:00.
    clock.Set(2026, 12, 20, 18, 0);
    LogFixture log;
    log.Add({{"FN01", "A-100"},
             {"FN15", "kim"},
             {"STARTDATE", "12/14/26"},
             {"STARTTIME", "09:15"},
             {"STOPDATE", "12/14/26"},
             {"STOPTIME", "12:40"},
             {"ELAPSETIME", "03:25"}},
            "first memo");
    // Over midnight.
    log.Add({{"FN01", "N-1"},
             {"STARTDATE", "12/18/26"},
             {"STARTTIME", "22:00"},
             {"STOPDATE", "12/19/26"},
             {"STOPTIME", "02:00"},
             {"ELAPSETIME", "04:00"}},
            "night");
    // No memo, no FN15 and another FN01 than record 1: the tests below edit this record until its
    // fields match record 1's.
    log.Add({{"FN01", "B-7"},
             {"STARTDATE", "12/19/26"},
             {"STARTTIME", "13:00"},
             {"STOPDATE", "12/19/26"},
             {"STOPTIME", "14:00"},
             {"ELAPSETIME", "01:00"}});
    Put(log);
  }
  std::string Table() const { return files.FileBytes("/log/Q7k.DBF"); }
  std::string Field(int recNo, std::string_view name) const {
    std::string value = logrec::testing::TableView(Table()).Field(recNo, name);
    // In an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
    // an empty string.
    return value.substr(0, value.find_last_not_of(' ') + 1);
  }
  std::vector<std::string> Stamps(int recNo) const {
    return {Field(recNo, "STARTDATE"), Field(recNo, "STARTTIME"), Field(recNo, "STOPDATE"),
            Field(recNo, "STOPTIME"), Field(recNo, "ELAPSETIME")};
  }
  std::string MemoOf(int recNo) const {
    // A blank MEMOFLD means the record has no memo, so there is no block to look up.
    const std::string block = Field(recNo, "MEMOFLD");
    if (block.empty()) return "";
    return logrec::testing::MemoView(files.FileBytes("/log/Q7k.DBT")).At(block);
  }
  // The first byte of a dBASE record is its deletion mark. A deleted record keeps its place and
  // its number.
  bool Deleted(int recNo) const { return logrec::testing::TableView(Table()).Record(recNo)[0] == '*'; }
};

TEST_F(SplitJoin, SplitThenJoinGivesTheRecordBack) {
  const std::vector<std::string> before = Stamps(1);
  ASSERT_EQ(Run(RunSplit, {"1", "--at", "10:30", "/log"}), kExitOk) << err.str();
  // The 205 minutes from 09:15 to 12:40 become 75 and 130, so the two elapsed times still add up
  // to 03:25.
  EXPECT_EQ(out.str(), "record 1 09:15-10:30 01:15 and record 4 10:30-12:40 02:10\n");
  EXPECT_EQ(Stamps(1), (std::vector<std::string>{"12/14/26", "09:15", "12/14/26", "10:30", "01:15"}));
  EXPECT_EQ(Stamps(4), (std::vector<std::string>{"12/14/26", "10:30", "12/14/26", "12:40", "02:10"}));
  EXPECT_EQ((std::vector<std::string>{Field(4, "FN01"), Field(4, "FN15")}),
            (std::vector<std::string>{"A-100", "kim"}));
  EXPECT_EQ(MemoOf(1), "first memo");
  EXPECT_EQ(MemoOf(4), "");

  // The later half is named first, yet record 1 is the one kept and record 4 the one deleted.
  ASSERT_EQ(Run(RunJoin, {"4", "1", "/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "record 1 09:15-12:40 03:25; record 4 deleted\n");
  EXPECT_EQ(Stamps(1), before);
  EXPECT_EQ(MemoOf(1), "first memo");
  EXPECT_TRUE(Deleted(4));

  // Over midnight a bare time falls on the day it lies in; both memos join.
  ASSERT_EQ(Run(RunSplit, {"2", "--at", "01:00", "/log"}), kExitOk) << err.str();
  // Record 2 starts at 22:00 on the 18th, so only the 01:00 of the 19th lies inside it. The new
  // half is record 5, because the deleted record 4 still takes up a number.
  EXPECT_EQ(Stamps(2), (std::vector<std::string>{"12/18/26", "22:00", "12/19/26", "01:00", "03:00"}));
  EXPECT_EQ(Stamps(5), (std::vector<std::string>{"12/19/26", "01:00", "12/19/26", "02:00", "01:00"}));
  // The split left record 5 without a memo, so it is given one here for the join to have two to
  // put together.
  ASSERT_EQ(Run(RunEdit, {"5", "--memo", "later", "/log"}), kExitOk) << err.str();
  ASSERT_EQ(Run(RunJoin, {"2", "5", "/log"}), kExitOk) << err.str();
  EXPECT_EQ(Stamps(2), (std::vector<std::string>{"12/18/26", "22:00", "12/19/26", "02:00", "04:00"}));
  EXPECT_EQ(MemoOf(2), "night\r\nlater");
  // Sound; the memos the edit and the join replaced are notes.
  CheckSummary summary;
  for (const CheckProblem& p : CheckLogBytes(Table(), files.FileBytes("/log/Q7k.DBT"), summary))
    EXPECT_TRUE(p.note) << p.message;
}

TEST_F(SplitJoin, WhatCannotBeSplitOrJoinedIsRefusedAndNothingWritten) {
  // Record 3 is deleted only for the split that must refuse it, and is undeleted before the joins.
  ASSERT_EQ(Run(RunDelete, {"3", "/log"}), kExitOk);
  const std::string memo = files.FileBytes("/log/Q7k.DBT");
  // The first case splits at the very start of the record, which counts as outside: the first half
  // would last 0 minutes. Each message is searched for as a part of stderr, so the later cases can
  // leave out the record's range.
  const std::pair<std::vector<std::string>, std::string> splits[] = {
      {{"1", "--at", "09:15"},
       "2026-12-14 09:15 is not inside record 1 (2026-12-14 09:15 to 2026-12-14 12:40)"},
      {{"1", "--at", "13:00"}, "2026-12-14 13:00 is not inside record 1"},
      {{"1", "--at", "2026-12-15 10:00"}, "2026-12-15 10:00 is not inside record 1"},
      {{"1"}, "give the moment to split at with --at"},
      {{"3", "--at", "13:30"}, "record 3 is deleted; undelete it first"},
      {{"9", "--at", "10:00"}, "no record 9"},
      {{"0", "--at", "10:00"}, "record numbers start at 1"},
  };
  for (const auto& [args, message] : splits) {
    std::vector<std::string> a = args;
    a.push_back("/log");
    EXPECT_EQ(Run(RunSplit, a), kExitUsage) << message;
    EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
  }
  ASSERT_EQ(Run(RunUndelete, {"3", "/log"}), kExitOk);
  const std::pair<std::vector<std::string>, std::string> joins[] = {
      {{"1", "2"}, "records 1 and 2 differ in FN01"},
      {{"1", "1"}, "give two different records"},
      {{"1"}, "give the numbers of two records"},
  };
  for (const auto& [args, message] : joins) {
    std::vector<std::string> a = args;
    a.push_back("/log");
    EXPECT_EQ(Run(RunJoin, a), kExitUsage) << message;
    EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
  }
  // Equal fields but a gap between them: one record would count the gap.
  ASSERT_EQ(Run(RunEdit, {"3", "FN01=A-100", "FN15=kim", "/log"}), kExitOk);
  // Taken after the undelete and the edit, which change the table themselves, so the comparison
  // below shows only what the refused join did. The memo file can be compared with its state
  // before all the refusals.
  const std::string gap = Table();
  EXPECT_EQ(Run(RunJoin, {"1", "3", "/log"}), kExitUsage);
  // The two records hold 205 and 60 minutes, 265 together, while 12/14 09:15 to 12/19 14:00 spans
  // 7485.
  EXPECT_NE(err.str().find("record 3 starts at 2026-12-19 13:00, after record 1 stops at 2026-12-14 12:40"),
            std::string::npos)
      << err.str();
  EXPECT_EQ(Table(), gap);
  EXPECT_EQ(files.FileBytes("/log/Q7k.DBT"), memo);
}

// Every file call of a split and of a join failing in turn: once the next
// command has opened the log, the log is sound, the change is whole or
// absent, and what the command said is what the log holds.
TEST_F(SplitJoin, EachFailingCallLeavesASoundLogAndATrueReport) {
  // Only the commands go through the faulty layer. The test's own PutFile and FileBytes use the
  // files beneath it, so they neither fail nor add to the counts.
  platform::FaultyFileSystem faulty(files);
  through = &faulty;
  // Record 3 now starts at the minute record 1 stops and has equal fields, so the two can be
  // joined.
  ASSERT_EQ(Run(RunEdit, {"3", "FN01=A-100", "FN15=kim", "--start", "2026-12-14 12:40", "/log"}), kExitOk);
  const std::string table1 = Table(), memo1 = files.FileBytes("/log/Q7k.DBT");
  for (const bool split : {true, false}) {
    const std::vector<std::string> args = split ? std::vector<std::string>{"1", "--at", "10:30", "/log"}
                                                : std::vector<std::string>{"1", "3", "/log"};
    const auto run = split ? RunSplit : RunJoin;
    files.PutFile("/log/Q7k.DBF", table1);
    files.PutFile("/log/Q7k.DBT", memo1);
    faulty.Reset();
    ASSERT_EQ(Run(run, args), kExitOk) << err.str();
    // The total over all kinds of call, and so at least the number of any one kind in this clean
    // run. Rounds past a kind's last call meet no fault and must simply succeed.
    const int calls = faulty.TotalCalls();
    for (const platform::FileOp op :
         {platform::FileOp::Open, platform::FileOp::Read, platform::FileOp::Write, platform::FileOp::Lock,
          platform::FileOp::Sync, platform::FileOp::Close, platform::FileOp::Create, platform::FileOp::Rename,
          platform::FileOp::Remove, platform::FileOp::Size}) {
      for (int nth = 1; nth <= calls; ++nth) {
        // Each round starts from the same log and without the last round's Q7k.INT, so an
        // unfinished change cannot carry over into this one.
        files.PutFile("/log/Q7k.DBF", table1);
        files.PutFile("/log/Q7k.DBT", memo1);
        (void)files.Remove("/log/Q7k.INT");
        faulty.Reset();
        faulty.FailNth(op, nth, 101);
        const int r = Run(run, args);
        // Copied before RunList below writes its own messages.
        const std::string said = err.str();
        SCOPED_TRACE(std::string(split ? "split" : "join") + " op " + std::to_string(static_cast<int>(op)) +
                     " call " + std::to_string(nth) + ": " + said);
        faulty.Reset();
        // The next command to open the log finishes a change left half made.
        ASSERT_EQ(Run(RunList, {"/log"}), kExitOk) << err.str();
        EXPECT_TRUE(files.FileBytes("/log/Q7k.INT").empty());
        CheckSummary summary;
        for (const CheckProblem& p : CheckLogBytes(Table(), files.FileBytes("/log/Q7k.DBT"), summary))
          EXPECT_TRUE(p.note) << p.message;
        const std::string now = Field(1, "STOPTIME");
        const std::uint32_t count = logrec::testing::TableView(Table()).RecordCount();
        // Every part of the change must show: record 1 stopping at 10:30 with still only 3 records
        // is neither whole nor absent, and fails. The count is tested before record 4 is read, as
        // that record may not exist. A join adds no record; its marks are the 14:00 stop and
        // record 3 deleted.
        const bool whole = split ? now == "10:30" && count == 4u && Field(4, "STARTTIME") == "10:30"
                                 : now == "14:00" && Deleted(3);
        const bool absent = now == "12:40" && count == 3u && !Deleted(3);
        EXPECT_TRUE(whole || absent);
        // A failing exit does not by itself mean that nothing changed: when the message says the
        // next command finishes it, the change must be whole after the list. Any other failure
        // must leave the old log.
        if (r == kExitOk || said.find("finishes it") != std::string::npos) {
          EXPECT_TRUE(whole);
        } else {
          EXPECT_TRUE(absent);
        }
      }
    }
  }
  // The faulty layer is local to this test while the fixture lives on after it, so the pointer is
  // cleared first.
  through = nullptr;
}

}  // namespace
}  // namespace vortan::tools
