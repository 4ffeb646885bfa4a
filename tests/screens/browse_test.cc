// Browse over small logs built by the tests: paging, where a browse starts,
// records that are deleted, the hand-over to record entry, printing, and
// records another workstation adds.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "screens/screens.h"
#include "screens/screens_steps.h"
#include "tests/logrec/log_fixture.h"

namespace vortan::screens {
namespace {

using logrec::testing::LogBuilder;
using logrec::testing::Workstation;

// Records 1..n with FN01 "Rec <n>"; those in `deleted` carry the mark.
LogBuilder NumberedLog(int n, const std::set<int>& deleted = {}) {
  LogBuilder log;
  for (int i = 1; i <= n; ++i) {
    // A deleted record keeps its place, so the number in FN01 equals the record's position
    // whatever is marked.
    log.Add({{"FN01", "Rec " + std::to_string(i)}}, "memo of " + std::to_string(i),
            deleted.count(i) ? '*' : ' ');
  }
  return log;
}

// The FN01 value browse has drawn since the last look, or "" when it drew
// nothing: each look blanks the value again.
std::string TakeShownValue(Workstation& ws) {
  std::string shown = ws.RowText(3, 12, 21);
  // Blanking tells a record drawn again from one not drawn at all: the first gives its value once
  // more, the second gives "".
  ws.mp.screen.WriteAt(std::string(10, ' '), 3, 12, ws.state.Colours.NormalAttr);
  return shown;
}

// Browses with the keys, then Escape; what was drawn when browse started
// and after each key.
std::vector<std::string> ShownAfterEachKey(Workstation& ws, const std::vector<std::string>& keys) {
  std::vector<std::string> shown;
  // The looks are queued between the keys and run inside BrowseRecords, while the locals they
  // capture by reference still exist. The result has one entry more than there are keys.
  auto look = [&] { shown.push_back(TakeShownValue(ws)); };
  ws.mp.keyboard.Then(look);
  for (const std::string& k : keys) {
    ws.mp.keyboard.Type(k);
    ws.mp.keyboard.Then(look);
  }
  // Browse returns only on a key that ends it, so the script must close with Escape unless an
  // earlier key does so.
  ws.mp.keyboard.Type("<Esc>");
  BrowseRecords(ws.context);
  return shown;
}

struct MoveCase {
  const char* name;
  int records;
  std::set<int> deleted;
  std::vector<std::string> keys;
  std::vector<std::string> shown;  // at the start, then after each key
};

TEST(BrowseTest, KeysMoveToTheNearestLiveRecord) {
  // Positions are first clipped to the log, then moved to a live record. From 41 a page down would
  // be 61, so it becomes 45; from 5 a page up would be -15, so it becomes 1. If no live record
  // lies in the direction of the move, the search turns round: with 41 to 45 deleted, Down from 40
  // comes back to 40 and draws it again, whereas Down on a live last record draws nothing.
  const MoveCase cases[] = {
      {"pages of 20",
       45,
       {},
       {"<PgDn>", "<PgDn>", "<PgDn>", "<PgUp>", "<PgUp>", "<PgUp>", "<End>", "<Home>"},
       {"Rec 1", "Rec 21", "Rec 41", "Rec 45", "Rec 25", "Rec 5", "Rec 1", "Rec 45", "Rec 1"}},
      {"no step past either end, nothing read again",
       45,
       {},
       {"<Up>", "<End>", "<Down>", "<PgDn>", "<Up>", "x", "<F1>"},
       {"Rec 1", "", "Rec 45", "", "", "Rec 44", "", ""}},
      {"deleted records skipped both ways",
       45,
       {4, 5},
       {"<Down>", "<Down>", "<Down>", "<Up>"},
       {"Rec 1", "Rec 2", "Rec 3", "Rec 6", "Rec 3"}},
      {"deleted first record: start and Home go forward, Up turns back",
       45,
       {1},
       {"<Down>", "<Home>", "<Up>", "<PgUp>"},
       {"Rec 2", "Rec 3", "Rec 2", "Rec 2", "Rec 2"}},
      {"deleted last records: End goes back, Down and PgDn turn back",
       45,
       {41, 42, 43, 44, 45},
       {"<End>", "<Down>", "<PgUp>", "<PgDn>", "<PgDn>"},
       {"Rec 1", "Rec 40", "Rec 40", "Rec 20", "Rec 40", "Rec 40"}},
      {"page landing on a deleted record goes on in its direction",
       45,
       {21, 22, 24},
       {"<PgDn>", "<PgUp>", "<Down>", "<Up>"},
       {"Rec 1", "Rec 23", "Rec 3", "Rec 4", "Rec 3"}},
  };
  for (const MoveCase& tc : cases) {
    // Each case needs its own workstation, because the state remembers where the last browse
    // ended.
    Workstation ws;
    ws.Install(NumberedLog(tc.records, tc.deleted));
    ASSERT_TRUE(ws.Open()) << tc.name;
    EXPECT_EQ(ShownAfterEachKey(ws, tc.keys), tc.shown) << tc.name;
    EXPECT_FALSE(ws.state.BrowseMode) << tc.name;
    // No overrun means browse asked for no key beyond the script.
    EXPECT_EQ(ws.mp.keyboard.overruns, 0) << tc.name;
  }
}

TEST(BrowseTest, PositionsReachPastThe16BitRange) {
  LogBuilder log;
  // Two records past 32768 put both the last position and the one before it outside a signed
  // 16-bit number: 32769 would wrap to -32767. The moves run 32770, 32750, 32770, 32769.
  for (int i = 1; i <= 32770; ++i) log.Add({{"FN01", "Rec " + std::to_string(i)}}, std::nullopt);
  Workstation ws;
  ws.Install(log);
  ASSERT_TRUE(ws.Open());
  EXPECT_EQ(ShownAfterEachKey(ws, {"<End>", "<PgUp>", "<PgDn>", "<Up>"}),
            (std::vector<std::string>{"Rec 1", "Rec 32770", "Rec 32750", "Rec 32770", "Rec 32769"}));
  EXPECT_EQ(ws.state.BrowseResume, 32769);
}

TEST(BrowseTest, EachBrowseStartsWhereTheLastEnded) {
  Workstation ws;
  ws.Install(NumberedLog(45));
  ASSERT_TRUE(ws.Open());
  DrawLowerDivider(ws.context);
  // Page down goes from 1 to 21 and four steps up end at 17. The second browse has no keys, so its
  // single look shows the starting record.
  EXPECT_EQ(ShownAfterEachKey(ws, {"<PgDn>", "<Up>", "<Up>", "<Up>", "<Up>"}).back(), "Rec 17");
  EXPECT_EQ(ShownAfterEachKey(ws, {}), std::vector<std::string>{"Rec 17"});
  EXPECT_EQ(ws.state.BrowseResume, 17);
  const std::string title =
      "\xF9"
      "BROWSE FUNCTION\xF9";
  const std::string help = "Use keypad to select, press <ENTER> to get";
  // Columns 17 to 62 are 46 cells: two corners, 12 bars, the 17-byte title and 15 bars.
  EXPECT_EQ(ws.RowText(22, 17, 62),
            "\xD5" + std::string(12, '\xCD') + title + std::string(15, '\xCD') + "\xB8");
  // The help text starts in column 19, after the border and a space, and is padded up to the right
  // border in column 62.
  EXPECT_EQ(ws.RowText(23, 17, 62), "\xB3 " + help + std::string(62 - 19 - help.size(), ' ') + "\xB3");
  EXPECT_EQ(ws.mp.screen.At(23, 19).Attr, 0x76);
}

TEST(BrowseTest, NothingToShowEndsBrowseWithANotice) {
  const std::set<int> all = {1, 2, 3};
  // An empty log and one whose records are all deleted must end the same way.
  for (const LogBuilder& log : {NumberedLog(0), NumberedLog(3, all)}) {
    Workstation ws;
    ws.Install(log);
    ASSERT_TRUE(ws.Open());
    BrowseRecords(ws.context);
    EXPECT_EQ(ws.RowText(6, 13), "ERROR! There are no records to browse!. returning...");
    EXPECT_FALSE(ws.state.BrowseMode);
    EXPECT_FALSE(ws.state.EditRequested);
    EXPECT_EQ(ws.mp.keyboard.overruns, 0);  // no key was waited for
    // The notice is held by a timed pause and not by a key, and the exact list shows it came once.
    EXPECT_EQ(ws.mp.speaker.pauses, std::vector<int>{2000});
  }
}

// When no record was shown yet, a record that cannot be read ends browse
// after its one box; nothing is waited for.  The header counts 5 records,
// the file holds 3.
TEST(BrowseTest, AnUnreadableRecordBeforeAnyWasShownLeavesBrowseWithTheBox) {
  struct Case {
    const char* name;
    std::set<int> deleted;
    int resume;  // 0: the first browse
  } cases[] = {
      {"live records only after the end of the file", {1, 2, 3}, 0},
      {"resumed where the file no longer reaches", {}, 4},
  };
  for (const Case& c : cases) {
    LogBuilder log = NumberedLog(3, c.deleted);
    // Bytes 4 to 7 of a dbf header hold the record count; raising it to 5 makes records 4 and 5
    // seem to exist.
    logrec::testing::Put32(log.table, 4, 5);
    Workstation ws;
    ws.Install(log);
    ASSERT_TRUE(ws.Open()) << c.name;
    if (c.resume != 0) {
      // Both fields are needed: with BrowseFirst cleared, browse starts from BrowseResume.
      ws.state.BrowseFirst = false;
      ws.state.BrowseResume = c.resume;
    }
    ws.mp.keyboard.Type("<Down><Esc>");
    BrowseRecords(ws.context);
    EXPECT_EQ(ws.mp.speaker.pauses, std::vector<int>{3000}) << c.name;
    EXPECT_EQ(ws.RowText(17, 21), " - Can`t Get the Record!") << c.name;
    // Down and Escape count as one key each, so two pending means neither was taken.
    EXPECT_EQ(ws.mp.keyboard.Pending(), 2u) << c.name << ": no key read";
    EXPECT_FALSE(ws.state.BrowseMode) << c.name;
    EXPECT_FALSE(ws.state.EditRequested) << c.name;
  }
}

TEST(BrowseTest, EnterHandsTheShownRecordToRecordEntry) {
  Workstation ws;
  LogBuilder log = NumberedLog(45, {4});
  ws.Install(log);
  ASSERT_TRUE(ws.Open());
  // With record 4 deleted, three steps down lead from 1 over 2 and 3 to 5.
  ws.mp.keyboard.Type("<Down><Down><Down><Enter><Esc>");
  BrowseRecords(ws.context);
  EXPECT_TRUE(ws.state.EditRequested);
  EXPECT_TRUE(ws.state.Revising);
  // Browse mode stays on after Enter, unlike after Escape, as record entry is to follow.
  EXPECT_TRUE(ws.state.BrowseMode);
  EXPECT_EQ(ws.state.CurrentRecNo, 5);
  EXPECT_EQ(ws.state.WorkRecord.FN01.view(), "Rec 5     ");
  // The snapshot must equal the record's bytes in the table, not just its decoded fields.
  EXPECT_EQ(ws.Table().Record(5), std::string(ws.state.ReadSnapshot.begin(), ws.state.ReadSnapshot.end()));
  EXPECT_EQ(ws.state.BrowseResume, 5);
  EXPECT_EQ(ws.mp.keyboard.Pending(), 1u);  // the Escape after Enter was never read
}

// After a move stopped at a record that cannot be read, Enter takes the
// record still shown, never the one that could not be read.
TEST(BrowseTest, EnterAfterAStoppedMoveHandsOverTheShownRecord) {
  LogBuilder log = NumberedLog(3);
  logrec::testing::Put32(log.table, 4, 5);
  Workstation ws;
  ws.Install(log);
  ASSERT_TRUE(ws.Open());
  ws.mp.keyboard.Type("<Down><Down><Down><Enter>");  // the third Down meets record 4
  BrowseRecords(ws.context);
  EXPECT_EQ(ws.mp.speaker.pauses, std::vector<int>{3000});
  EXPECT_TRUE(ws.state.EditRequested);
  // The failed read of record 4 must leave the number, the resume position, the work record and
  // the snapshot all on record 3; a mix would pair one record's number with another's data.
  EXPECT_EQ(ws.state.CurrentRecNo, 3);
  EXPECT_EQ(ws.state.BrowseResume, 3);
  EXPECT_EQ(ws.state.WorkRecord.FN01.view(), "Rec 3     ");
  EXPECT_EQ(ws.Table().Record(3), std::string(ws.state.ReadSnapshot.begin(), ws.state.ReadSnapshot.end()));
}

TEST(BrowseTest, EnterWhileAnEntryIsParkedIsRefused) {
  Workstation ws;
  ws.Install(NumberedLog(45));
  ASSERT_TRUE(ws.Open());
  // EditEscaped marks an entry as parked. Enter would start another entry over it, so browse
  // refuses, ends, and leaves the parked record and its number alone.
  ws.state.EditEscaped = true;
  ws.state.TimerOn = true;
  ws.state.Parked.Record.FN01 = "Parked";
  ws.state.Parked.RecNo = 9;
  ws.mp.keyboard.Type("<Down><Down><Enter><Esc>");
  BrowseRecords(ws.context);
  EXPECT_EQ(ws.RowText(6, 13), "ERROR! You can't choose a browse in ESCAPE mode. returning...");
  EXPECT_FALSE(ws.state.EditRequested);
  EXPECT_FALSE(ws.state.BrowseMode);
  EXPECT_EQ(ws.state.Parked.Record.FN01.view(), "Parked");
  EXPECT_EQ(ws.state.Parked.RecNo, 9);
  EXPECT_TRUE(ws.state.EditEscaped);
  EXPECT_EQ(ws.state.BrowseResume, 3);  // as after the last move
  EXPECT_EQ(ws.mp.keyboard.Pending(), 1u);
}

TEST(BrowseTest, OPrintsTheShownRecordAndBrowseStaysOnIt) {
  Workstation ws;
  ws.Install(NumberedLog(45));
  ASSERT_TRUE(ws.Open());
  // Both cases of the letter print, and the empty looks show that printing draws no record anew.
  // The last Down reaches 3, so the position was still 2.
  EXPECT_EQ(ShownAfterEachKey(ws, {"<Down>", "o", "O", "<Down>"}),
            (std::vector<std::string>{"Rec 1", "Rec 2", "", "", "Rec 3"}));
  const std::string head = "Record Number:    2\r\n";
  const std::string& out = ws.mp.printer.output;
  ASSERT_EQ(out.substr(0, head.size()), head);
  // Searching from 1 skips the heading at the start; a second one at exactly half the output means
  // two print-outs of equal length.
  EXPECT_EQ(out.find(head, 1), out.size() / 2);  // printed twice, alike
  EXPECT_NE(out.find("memo of 2\r\n"), std::string::npos);
}

TEST(BrowseTest, NetworkModeReachesRecordsAddedElsewhereOnlyMovingForward) {
  Workstation ws;
  ws.Install(NumberedLog(45));
  ASSERT_TRUE(ws.Open());
  ws.state.NetworkMode = true;
  ws.state.BrowseFirst = false;
  ws.state.BrowseResume = 10;
  // The second workstation opens the same file store, so what it appends is in the files the first
  // one reads.
  Workstation other(ws.mp.files.Store());
  ASSERT_TRUE(other.Open());
  other.state.NetworkMode = true;

  std::vector<std::string> totals;
  auto look = [&] { totals.push_back(ws.RowText(1, 3, 15) + " " + TakeShownValue(ws)); };
  // This runs once browse has started and before its first key, so browse begins with a count of
  // 45 while the table already holds 46.
  ws.mp.keyboard.Then([&] {
    other.state.TransferRecord.FN01 = "Rec 46";
    PutRecordValues(other.context);
    ClearMemoText(other.state);
    AppendLogRecord(other.context);
  });
  for (const char* key : {"<Up>", "<Home>", "<End>", "<Down>"}) {
    ws.mp.keyboard.Type(key);
    ws.mp.keyboard.Then(look);
  }
  ws.mp.keyboard.Type("<Esc>");
  BrowseRecords(ws.context);
  // Checked only now because the append ran inside BrowseRecords; had it failed, the totals below
  // would prove nothing.
  ASSERT_EQ(other.Last(), dbf::EngineStatus::Ok);
  // Up and Home leave the total at 45. End still lands on record 45 though the total then reads
  // 46, and the next Down reaches the new record.
  EXPECT_EQ(totals, (std::vector<std::string>{"TotalRec#  45 Rec 9", "TotalRec#  45 Rec 1",
                                              "TotalRec#  46 Rec 45", "TotalRec#  46 Rec 46"}));
}

}  // namespace
}  // namespace vortan::screens
