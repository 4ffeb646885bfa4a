// Record entry: new records timed from T to Ctrl-Enter, revisions saved
// with R or N, field navigation, the abandon question, parking, the memo
// editor's exits and the memo block rules, each checked in the stored bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "screens/screens.h"
#include "screens/screens_steps.h"
#include "tests/logrec/log_fixture.h"

namespace vortan::screens {
namespace {

using dbf::EngineStatus;
using logrec::DayNumber;
using logrec::testing::BlockText;
using logrec::testing::LogBuilder;
using logrec::testing::Workstation;

// Trailing blanks of a stored field removed.
std::string Trimmed(std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

class RecordEntryTest : public ::testing::Test {
 protected:
  void Open(bool network = false) {
    ws.state.NetworkMode = network;
    ws.Install(log);
    ASSERT_TRUE(ws.Open());
  }
  void Keys(std::string_view script) { ws.mp.keyboard.Type(script); }
  // Browse's hand-over of record recNo to record entry.
  void TakeFromBrowse(Workstation& w, int recNo) {
    w.state.CurrentRecNo = recNo;
    ASSERT_TRUE(LoadRecord(w.context));
    w.state.WorkRecord = w.state.TransferRecord;
    w.state.BrowseMode = true;
    w.state.EditRequested = true;
    w.state.Revising = true;
  }
  void Run() {
    RecordEntry(ws.context);
    EXPECT_EQ(ws.mp.keyboard.Pending(), 0u) << "keys left unread";
    EXPECT_EQ(ws.mp.keyboard.overruns, 0) << "read past the script";
  }
  std::string Field(int recNo, std::string_view name) { return Trimmed(ws.Table().Field(recNo, name)); }
  std::string Notice() { return ws.RowText(6, 16); }

  LogBuilder log;
  Workstation ws;
  LogState& s = ws.state;
};

TEST_F(RecordEntryTest, ANewRecordIsTimedFromTToCtrlEnterAndAdded) {
  struct Case {
    int hour, minute, minutes;
    std::optional<std::string> netName;
    std::string startTime, stopTime, elapsed, fn15, stopDate;
  };
  const Case cases[] = {
      {9, 15, 85, "J\xC3\xB6rg", "09:15", "10:40", "01:25", "J\x94rg", "05/06/24"},
      // Across midnight, with the main loop last run before it: the stop is
      // the date of the save, and the elapsed time counts the date.
      {23, 30, 45, std::nullopt, "23:30", "00:15", "00:45", "", "05/07/24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startTime);
    Workstation w;
    w.Install(log);
    ASSERT_TRUE(w.Open());
    if (c.netName) w.environment["NETNAME"] = *c.netName;
    w.SetClock(c.hour, c.minute, 30);
    SetMemoText(w.state.MemoText, "a memo shown before");
    w.mp.keyboard.Type("F-1<Enter>Design<Enter>");
    w.AdvanceInScript(c.minutes);
    w.mp.keyboard.Type("<CtrlEnter>");
    RecordEntry(w.context);

    const auto table = w.Table();
    ASSERT_EQ(table.RecordCount(), 1u);
    EXPECT_EQ(Trimmed(table.Field(1, "FN01")), "F-1");
    EXPECT_EQ(Trimmed(table.Field(1, "FN02")), "Design");
    EXPECT_EQ(Trimmed(table.Field(1, "FN15")), c.fn15);
    EXPECT_EQ(table.Field(1, "STARTDATE"), "05/06/24");
    EXPECT_EQ(table.Field(1, "STARTTIME"), c.startTime);
    EXPECT_EQ(table.Field(1, "STOPDATE"), c.stopDate);
    EXPECT_EQ(table.Field(1, "STOPTIME"), c.stopTime);
    EXPECT_EQ(table.Field(1, "ELAPSETIME"), c.elapsed);
    EXPECT_EQ(table.Field(1, "MEMOFLD"), BlockText(1));
    EXPECT_EQ(w.Memo().At(1), "") << "a memo never opened is stored empty";
    EXPECT_EQ(w.RowText(6, 16), "Log Record added. TIMER IS NOW TOGGLED OFF!");
    EXPECT_EQ(w.mp.speaker.pauses.back(), 2000);
    EXPECT_FALSE(w.state.TimerOn);
    EXPECT_FALSE(w.state.Revising);
    EXPECT_EQ(w.state.Start.time, textkit::kNoTime);
    EXPECT_EQ(w.state.Start.day, textkit::kNoDate);
    EXPECT_EQ(w.state.CurrentRecNo, 1);
  }
}

// The stored elapsed time is the stored stop minus the stored start, in
// whole minutes with the dates counted, plus a revision's previous time,
// modulo 24 hours.
TEST(StampRecordStop, ElapsedTimeIsTheStoredStopMinusTheStoredStartPlusThePrevious) {
  const DayNumber d = textkit::DayNumberOf(6, 5, 2024);
  struct Case {
    int fromDay;  // days after d
    std::string from;
    int stopDay;
    int stopHour, stopMinute, stopSecond;
    textkit::ClockParts previous;
    std::string elapsed, stopDate;
  };
  const Case cases[] = {
      {0, "09:15", 0, 10, 40, 0, {0, 0, 0}, "01:25", "05/06/24"},
      {0, "14:00", 0, 14, 50, 0, {1, 25, 0}, "02:15", "05/06/24"},
      {0, "10:00", 0, 10, 30, 0, {0, 30, 0}, "01:00", "05/06/24"},
      {0, "10:00", 0, 11, 0, 0, {23, 30, 0}, "00:30", "05/06/24"},  // 24 hours wrap
      {0, "10:00", 0, 12, 0, 0, {23, 30, 0}, "01:30", "05/06/24"},  // 25 lose 24
      {0, "10:00", 0, 10, 1, 0, {0, 59, 0}, "01:00", "05/06/24"},   // 60 minutes make an hour
      {0, "10:00", 0, 10, 2, 0, {0, 59, 0}, "01:01", "05/06/24"},   // 61 carry one hour
      // Over midnight the date counts.
      {0, "23:58", 1, 0, 1, 0, {0, 0, 0}, "00:03", "05/07/24"},
      {0, "23:30", 1, 0, 15, 0, {0, 0, 0}, "00:45", "05/07/24"},
      {0, "23:50", 1, 0, 20, 0, {1, 25, 0}, "01:55", "05/07/24"},  // a revision over midnight
      {0, "23:50", 1, 0, 20, 0, {23, 45, 0}, "00:15", "05/07/24"},
      // By the whole minutes of the stored texts: 23:58:40 to 00:01:10 is
      // 00:03, as the stored 23:58 and 00:01 say, not 00:02.
      {0, "23:58", 1, 0, 1, 10, {0, 0, 0}, "00:03", "05/07/24"},
      // Over several days: modulo 24 hours, the field's width.
      {0, "10:00", 2, 9, 0, 0, {0, 0, 0}, "23:00", "05/08/24"},
      {0, "10:00", 1, 11, 0, 0, {0, 0, 0}, "01:00", "05/07/24"},
      {0, "10:00", 31, 10, 0, 0, {0, 0, 0}, "00:00", "06/06/24"},
      // A clock set back: a stop before the start on the same date gives
      // the difference the other way, as always; so does one a date before.
      {0, "23:30", 0, 0, 15, 0, {0, 0, 0}, "23:15", "05/06/24"},
      {0, "10:30", 0, 10, 0, 0, {0, 0, 0}, "00:30", "05/06/24"},
      {1, "00:05", 0, 23, 58, 0, {0, 0, 0}, "00:07", "05/06/24"},
  };
  for (const Case& c : cases) {
    const DateTimeStamp from{static_cast<DayNumber>(d + c.fromDay), textkit::ParseTime("hh:mm", c.from) + 40};
    const DateTimeStamp stop{static_cast<DayNumber>(d + c.stopDay),
                             textkit::JoinTime(c.stopHour, c.stopMinute, c.stopSecond)};
    LogRecord r;
    StampRecordStop(r, stop, from, c.previous);
    const std::string trace = c.from + " + " + std::to_string(c.stopDay) + "d " + std::to_string(c.stopHour) +
                              ":" + std::to_string(c.stopMinute) + " + " + std::to_string(c.previous.hours) +
                              ":" + std::to_string(c.previous.minutes);
    EXPECT_EQ(r.ELAPSETIME, c.elapsed) << trace;
    EXPECT_EQ(r.STOPDATE, c.stopDate) << trace;
    EXPECT_EQ(r.STOPTIME, textkit::FormatTime("hh:mm", stop.time)) << trace;
  }
}

// The time that passed on the zone's timeline across both changes of
// Europe/Berlin: from the offsets the clock gave (the program), and from the
// texts read in TZ (the tools), a repeated autumn hour read as the shorter
// span.  Every other night keeps the midnight rule.
TEST(StampRecordStop, ElapsedTimeFollowsTheZonesTimelineAcrossDaylightSavingChanges) {
  if (access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0) GTEST_SKIP() << "no tzdata";
  const char* before = std::getenv("TZ");
  const std::string saved = before ? before : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  const DayNumber spring = textkit::DayNumberOf(29, 3, 2026), autumn = textkit::DayNumberOf(25, 10, 2026);
  constexpr std::int32_t kCet = 3600, kCest = 7200, kText = platform::kNoUtcOffset;
  struct Case {
    DayNumber day;
    const char* from;
    std::int32_t fromOffset;
    int stopDays;
    const char* stop;
    std::int32_t stopOffset;
    const char* elapsed;
  };
  const Case cases[] = {
      {spring, "01:59", kCet, 0, "03:00", kCest, "00:01"},  // not 01:01
      {spring, "01:59", kText, 0, "03:00", kText, "00:01"},
      {spring, "01:00", kText, 0, "04:00", kText, "02:00"},
      {autumn, "02:59", kCest, 0, "02:00", kCet, "00:01"},   // not 00:59 backwards
      {autumn, "02:59", kText, 0, "02:00", kText, "00:01"},  // the shorter reading
      {autumn, "02:10", kText, 0, "02:40", kText, "00:30"},
      {autumn, "01:30", kText, 0, "03:30", kText, "03:00"},
      {autumn, "02:30", kCest, 0, "02:30", kCet, "01:00"},
      {spring, "10:00", kText, 0, "09:50", kText, "00:10"},  // a clock set back
      {autumn, "23:58", kText, 1, "00:01", kText, "00:03"},  // midnight after the change
  };
  for (const Case& c : cases) {
    DateTimeStamp from{c.day, textkit::ParseTime("hh:mm", c.from), c.fromOffset};
    DateTimeStamp stop{static_cast<DayNumber>(c.day + c.stopDays), textkit::ParseTime("hh:mm", c.stop),
                       c.stopOffset};
    LogRecord r;
    StampRecordStop(r, stop, from, {});
    EXPECT_EQ(r.ELAPSETIME, c.elapsed) << c.from << " (" << c.fromOffset << ") to " << c.stop;
  }
  if (before) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// A stored record with 01:25 revised from 14:00 to 14:50.
class RevisionTest : public RecordEntryTest {
 protected:
  void SetUp() override {
    log.Add({{"FN01", "rev"},
             {"STARTDATE", "05/01/24"},
             {"STARTTIME", "08:00"},
             {"STOPDATE", "05/01/24"},
             {"STOPTIME", "09:25"},
             {"ELAPSETIME", "01:25"}},
            "old memo");
    Open();
    ws.SetClock(14, 0, 30);
    TakeFromBrowse(ws, 1);
    ws.AdvanceInScript(50);
  }
};

TEST_F(RevisionTest, SavedWithRTheRecordIsRewrittenKeepingItsStart) {
  std::string question;
  Keys("<CtrlEnter>");
  ws.mp.keyboard.Then([&] { question = ws.RowText(23, 17, 62); });
  Keys("R");
  Run();
  EXPECT_EQ(question, "\xB3 Press <R> for Re-Write or <N> for New:" + std::string(5, ' ') + "\xB3");
  ASSERT_EQ(ws.Table().RecordCount(), 1u);
  EXPECT_EQ(Field(1, "FN01"), "rev");
  EXPECT_EQ(Field(1, "STARTDATE"), "05/01/24");
  EXPECT_EQ(Field(1, "STARTTIME"), "08:00");
  EXPECT_EQ(Field(1, "STOPDATE"), "05/06/24");
  EXPECT_EQ(Field(1, "STOPTIME"), "14:50");
  EXPECT_EQ(Field(1, "ELAPSETIME"), "02:15");
  EXPECT_EQ(ws.Table().Field(1, "MEMOFLD"), BlockText(1));
  EXPECT_EQ(ws.Memo().At(1), "old memo");
  EXPECT_EQ(Notice(), "Log Record revised. TIMER IS NOW TOGGLED OFF!");
  EXPECT_FALSE(s.TimerOn || s.Revising);
}

TEST_F(RevisionTest, SavedWithNItIsAddedAsANewRecordStartedWhenTheRevisionBegan) {
  const std::string before = ws.Table().Record(1);
  Keys("<CtrlEnter>n");
  Run();
  ASSERT_EQ(ws.Table().RecordCount(), 2u);
  EXPECT_EQ(ws.Table().Record(1), before);
  EXPECT_EQ(Field(2, "FN01"), "rev");
  EXPECT_EQ(Field(2, "STARTDATE"), "05/06/24");
  EXPECT_EQ(Field(2, "STARTTIME"), "14:00");
  EXPECT_EQ(Field(2, "STOPTIME"), "14:50");
  EXPECT_EQ(Field(2, "ELAPSETIME"), "00:50");
  EXPECT_EQ(ws.Table().Field(2, "MEMOFLD"), BlockText(2));
  EXPECT_EQ(ws.Memo().At(2), "old memo");
  EXPECT_EQ(Notice(), "Log Record added. TIMER IS NOW TOGGLED OFF!");
}

// Escape at the question, answered yes, abandons; it never saves.
TEST_F(RevisionTest, EscapeAtTheQuestionAbandonsOrAsksAgain) {
  const std::string table = ws.Table().bytes(), memo = ws.Memo().bytes();
  Keys("<CtrlEnter><Esc>y");
  Run();
  EXPECT_EQ(ws.Table().bytes(), table);
  EXPECT_EQ(ws.Memo().bytes(), memo);
  EXPECT_EQ(Notice(), "ABANDONING THE RECORD.. TIMER IS NOW TOGGLED OFF!");
  EXPECT_FALSE(s.TimerOn || s.Revising);
  EXPECT_EQ(s.Start.time, textkit::kNoTime);

  TakeFromBrowse(ws, 1);
  Keys("<CtrlEnter><Esc>nR");
  Run();
  EXPECT_EQ(Notice(), "Log Record revised. TIMER IS NOW TOGGLED OFF!");
  EXPECT_EQ(Field(1, "STOPDATE"), "05/06/24");
}

TEST_F(RevisionTest, ARewriteRefusedBecauseAnotherWorkstationChangedTheRecordKeepsTheEntry) {
  Workstation other(ws.mp.files.Store());
  ASSERT_TRUE(other.Open());
  other.state.CurrentRecNo = 1;
  ASSERT_TRUE(LoadRecord(other.context));
  other.state.RecordBuffer[20] = 'X';
  ASSERT_EQ(other.Files().Engine().WriteRecord(*other.Files().Table(), 1, other.state.RecordBuffer.data()),
            EngineStatus::Ok);
  const std::string table = ws.Table().bytes();
  Keys("Mine<CtrlEnter>R");
  Run();
  EXPECT_EQ(ws.Table().bytes(), table);
  EXPECT_EQ(ws.RowText(17, 21), " Values Not Saved! Someone Changed Your Record!");
  EXPECT_TRUE(s.TimerOn && s.Revising);
}

// ---- the field loop ---------------------------------------------------------

TEST_F(RecordEntryTest, TheEditingKeysMoveThroughTheFieldsInEntryOrder) {
  struct Case {
    std::string keys;
    int position;
    BoundedText LogRecord::*member;
  };
  const Case cases[] = {
      {"<Up>", 15, &LogRecord::FN14},
      {"<End><Down>", 1, &LogRecord::FN01},
      {"<End><Enter>", 1, &LogRecord::FN01},
      {"<Home>", 1, &LogRecord::FN01},
      {"<End><End>", 15, &LogRecord::FN14},
      {"<Enter><Enter>", 3, &LogRecord::FN15},
      {"<Down><Down><Down>", 4, &LogRecord::FN03},
      {"<Up><Up>", 14, &LogRecord::FN13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Workstation w;
    w.Install(log);
    ASSERT_TRUE(w.Open());
    w.mp.keyboard.Type(c.keys + "X<Esc>");
    RecordEntry(w.context);
    EXPECT_TRUE(w.state.EditEscaped) << "parked";
    EXPECT_EQ(w.state.FieldPosition, c.position);
    EXPECT_EQ(w.state.Parked.Record.*c.member, "X");
    EXPECT_EQ(w.Table().RecordCount(), 0u);
  }
}

// The prompts are the labels padded to their capacities, so that the
// field being edited stands where the record's values are shown.
TEST_F(RecordEntryTest, TheEditedFieldStandsAtItsValueColumn) {
  Open();
  std::string row3, row9;
  Keys("abc");
  ws.mp.keyboard.Then([&] { row3 = ws.Row(3); });
  Keys("<Up><Up>xyz");
  ws.mp.keyboard.Then([&] { row9 = ws.Row(9); });
  Keys("<Esc>");
  Run();
  EXPECT_EQ(row3.substr(2, 12), "File No  abc");
  EXPECT_EQ(row9.substr(2, 11), "Subject xyz");
}

TEST_F(RecordEntryTest, DecliningTheAbandonQuestionGoesOnAtTheFieldTheOrderGives) {
  struct Case {
    std::string reach;
    BoundedText LogRecord::*editedNext;
  };
  const Case cases[] = {
      {"", &LogRecord::FN02},                // position 1: on to FN02
      {"<Enter><Enter>", &LogRecord::FN15},  // position 3: FN15 again
      {"<End>", &LogRecord::FN01},           // position 15: back to FN01
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reach);
    Workstation w;
    w.Install(log);
    ASSERT_TRUE(w.Open());
    std::string question;
    w.mp.keyboard.Type(c.reach + "<CtrlT>");
    w.mp.keyboard.Then([&] { question = w.RowText(6, 16); });
    w.mp.keyboard.Type("nX<Esc>");
    RecordEntry(w.context);
    EXPECT_EQ(question, "Do you really want to ABANDON the record?  [N]");
    EXPECT_EQ(w.state.Parked.Record.*c.editedNext, "X");
  }

  Open();
  Keys("Typed<CtrlT>y");
  Run();
  EXPECT_EQ(Notice(), "ABANDONING THE RECORD.. TIMER IS NOW TOGGLED OFF!");
  EXPECT_FALSE(s.TimerOn);
  EXPECT_EQ(s.Start.time, textkit::kNoTime);
  EXPECT_EQ(ws.Table().RecordCount(), 0u);
  EXPECT_EQ(ws.Memo().NextFreeBlock(), 1u);
}

// The question clears the work area and the hint; declined, the entry
// comes back as it was: every label, value and memo row, and the hint.
TEST_F(RecordEntryTest, DecliningTheAbandonQuestionRedrawsWhatItCovered) {
  for (const std::string memo : {"", "<CtrlP>a memo line<Esc>"}) {
    SCOPED_TRACE(memo);
    Workstation w;
    w.Install(log);
    ASSERT_TRUE(w.Open());
    w.environment["NETNAME"] = "kim";
    DrawScreenFrame(w.context);  // the main screen, as T finds it
    ClearWorkArea(w.context);
    DrawFieldLabels(w.context);
    auto rows = [&] {
      std::vector<std::string> text;
      for (int row = 3; row <= 23; ++row) text.push_back(w.RowText(row));
      return text;
    };
    std::vector<std::string> before, after;
    w.mp.keyboard.Type("F-1<Enter>Design<Enter><Enter>Contact" + memo);
    w.mp.keyboard.Then([&] { before = rows(); });
    w.mp.keyboard.Type("<CtrlT>n");
    w.mp.keyboard.Then([&] { after = rows(); });
    w.mp.keyboard.Type("<Esc>");
    RecordEntry(w.context);
    // Row 3 as the labels are always drawn: the blanks after label 15 start
    // at its fourth character.
    EXPECT_EQ(after[0],
              "\xB3 File No  F-1         File Desc  Design" + std::string(27, ' ') + "Use kim     \xB3");
    after.erase(after.begin());
    before.erase(before.begin());
    EXPECT_EQ(after, before);
  }
}

// ---- memo -------------------------------------------------------------------

TEST_F(RecordEntryTest, CtrlEnterInTheMemoSavesAndEscapeReturnsToTheFieldWithTheMemo) {
  struct Case {
    std::string keys;
    std::string fn01, memo;
  };
  const Case cases[] = {
      {"<CtrlP>hello<CtrlEnter>", "", "hello"},
      {"<CtrlP>hi<Esc>X<CtrlEnter>", "X", "hi"},
      {"<CtrlP>one<Enter>two<Esc><CtrlP>!<CtrlEnter>", "", "one\r\ntwo!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Workstation w;
    w.Install(log);
    ASSERT_TRUE(w.Open());
    w.mp.keyboard.Type(c.keys);
    RecordEntry(w.context);
    ASSERT_EQ(w.Table().RecordCount(), 1u);
    EXPECT_EQ(Trimmed(w.Table().Field(1, "FN01")), c.fn01);
    EXPECT_EQ(w.Memo().At(w.Table().Field(1, "MEMOFLD")), c.memo);
  }
}

// Ctrl-2 (the PC's extended key, which a terminal that tells it from
// Ctrl-Space sends) neither parks the entry nor leaves the memo.
TEST_F(RecordEntryTest, CtrlTwoIsIgnoredByTheFieldsAndTheMemo) {
  Workstation w;
  w.Install(log);
  ASSERT_TRUE(w.Open());
  w.mp.keyboard.Type("ab");
  w.mp.keyboard.Key(keys::kCtrl2);
  w.mp.keyboard.Type("c<CtrlP>x");
  w.mp.keyboard.Key(keys::kCtrl2);
  w.mp.keyboard.Type("y<CtrlEnter>");
  RecordEntry(w.context);
  ASSERT_EQ(w.Table().RecordCount(), 1u);
  EXPECT_EQ(Trimmed(w.Table().Field(1, "FN01")), "abc");
  EXPECT_EQ(w.Memo().At(w.Table().Field(1, "MEMOFLD")), "xy");
  EXPECT_FALSE(w.state.EditEscaped);
}

// A text of exactly n bytes in lines of 40 letters.
std::string LinedText(std::size_t n) {
  std::string t;
  std::size_t col = 0;
  while (t.size() < n) {
    if (col >= 40 && n - t.size() >= 3) {
      t += "\r\n";
      col = 0;
    } else {
      t += static_cast<char>('a' + t.size() % 26);
      ++col;
    }
  }
  return t;
}

// Keys that add exactly `bytes` bytes at the end of a memo (new lines of
// at most 60 letters), and the text they add.
std::pair<std::string, std::string> KeysAdding(std::size_t bytes) {
  const std::size_t lines = (bytes + 61) / 62;
  std::size_t letters = bytes - 2 * lines;
  std::string keys, text;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t n = letters / (lines - i);
    letters -= n;
    keys += "<Enter>" + std::string(n, 'x');
    text += "\r\n" + std::string(n, 'x');
  }
  return {keys, text};
}

// A revised memo goes to new blocks whatever its size: a crash between its
// write and the record's leaves the old record with its old memo.
TEST_F(RecordEntryTest, ARevisedMemoGoesToNewBlocksAndTheOldOnesStay) {
  struct Case {
    std::size_t before, after;
    int block;  // where the record's memo is then
    std::uint32_t nextFree;
  };
  const Case cases[] = {
      {500, 600, 2, 4},
      {100, 200, 2, 3},
      {100, 511, 2, 4},  // 512 bytes with the end mark: the next block is one past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.after));
    LogBuilder fresh;
    const std::string old = LinedText(c.before);
    fresh.Add({{"FN01", "memo"}}, old);
    Workstation w;
    w.Install(fresh);
    ASSERT_TRUE(w.Open());
    TakeFromBrowse(w, 1);
    const auto [keys, added] = KeysAdding(c.after - c.before);
    w.mp.keyboard.Type("<CtrlP>" + keys + "<CtrlEnter>R");
    RecordEntry(w.context);
    ASSERT_EQ(w.Table().RecordCount(), 1u);
    EXPECT_EQ(w.Table().Field(1, "MEMOFLD"), BlockText(c.block));
    EXPECT_EQ(w.Memo().At(c.block), old + added);
    EXPECT_EQ((old + added).size(), c.after);
    EXPECT_EQ(w.Memo().NextFreeBlock(), c.nextFree);
    EXPECT_EQ(w.Memo().At(1), old) << "the old blocks are left alone";
  }
}

// A memo that could not be read is neither shown as another record's nor
// written over: untouched it stays as it was, edited it is stored anew.
TEST_F(RecordEntryTest, ARevisionOfARecordWhoseMemoCannotBeReadAppendsOnlyAnEditedMemo) {
  struct Case {
    std::string memofld;
    std::string keys;
    std::string storedMemofld;
    int boxes;  // a blank memo field is the empty memo: no box
  };
  const Case cases[] = {
      {std::string(10, ' '), "<CtrlEnter>R", std::string(10, ' '), 0},
      {std::string(10, ' '), "<CtrlP>new<CtrlEnter>R", BlockText(1), 0},
      {BlockText(0), "<CtrlEnter>R", BlockText(0), 1},
      {BlockText(0), "<CtrlP>new<CtrlEnter>R", BlockText(1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.memofld + "' " + c.keys);
    LogBuilder fresh;
    fresh.Add({{"FN01", "foreign"}, {"MEMOFLD", c.memofld}}, std::nullopt);
    Workstation w;
    w.Install(fresh);
    ASSERT_TRUE(w.Open());
    SetMemoText(w.state.MemoText, "the memo of the record shown before");
    TakeFromBrowse(w, 1);
    const std::string memoBefore = w.Memo().bytes();
    std::string shownMemo = "?";
    w.mp.keyboard.Then([&] { shownMemo = w.RowText(12, 2, 79); });
    w.mp.keyboard.Type(c.keys);
    RecordEntry(w.context);
    EXPECT_EQ(shownMemo, "");
    EXPECT_FALSE(w.state.MemoLoaded);
    EXPECT_EQ(std::count(w.mp.speaker.pauses.begin(), w.mp.speaker.pauses.end(), 3000), c.boxes);
    EXPECT_EQ(w.Table().Field(1, "MEMOFLD"), c.storedMemofld);
    if (c.storedMemofld == c.memofld) {
      EXPECT_EQ(w.Memo().bytes(), memoBefore);
    } else {
      EXPECT_EQ(w.Memo().At(1), "new");
      EXPECT_EQ(w.Memo().NextFreeBlock(), 2u) << "the header block is not a memo";
    }
  }
}

TEST(MemoBlockCount, CountsTheBlocksOfTheTextAndItsEndMark) {
  for (auto [length, blocks] : {std::pair{0, 1}, {511, 1}, {512, 2}, {600, 2}, {4095, 8}}) {
    MemoArea area;
    SetMemoText(area, std::string(static_cast<std::size_t>(length), 'm'));
    EXPECT_EQ(MemoBlockCount(area), blocks) << length;
  }
}

// ---- parking ----------------------------------------------------------------

TEST_F(RecordEntryTest, AParkedRevisionResumedAfterBrowsingRewritesTheRecordItTook) {
  log.Add({{"FN01", "one"}}, "memo one");
  log.Add({{"FN01", "two"}}, "memo two");
  log.Add({{"FN01", "three"}}, "memo three");
  Open();
  TakeFromBrowse(ws, 2);
  Keys("<CtrlP> more<Esc>Two<Esc>");
  Run();
  ASSERT_TRUE(s.EditEscaped);
  EXPECT_TRUE(s.TimerOn);

  // Browsing shows record 3: its number, bytes and memo are live now.
  ws.state.CurrentRecNo = 3;
  ASSERT_TRUE(LoadRecord(ws.context));
  s.WorkRecord = s.TransferRecord;
  ShowWholeRecord(ws.context);
  ASSERT_EQ(MemoTextView(s.MemoText), "memo three");
  const std::string three = ws.Table().Record(3);

  Keys("<CtrlEnter>R");
  Run();
  EXPECT_EQ(Notice(), "Log Record revised. TIMER IS NOW TOGGLED OFF!");
  EXPECT_EQ(Field(2, "FN01"), "twoTwo");
  EXPECT_EQ(ws.Memo().At(ws.Table().Field(2, "MEMOFLD")), "memo two more");
  EXPECT_EQ(ws.Table().Record(3), three);
  EXPECT_EQ(ws.Memo().At(3), "memo three");
}

TEST_F(RecordEntryTest, ANewEntryParkedAndResumedKeepsItsValuesAndTiming) {
  Open();
  Keys("First<Enter>Sec<Esc>");
  Run();
  ASSERT_TRUE(s.EditEscaped);
  EXPECT_EQ(s.FieldPosition, 2);
  ws.AdvanceInScript(10);
  Keys("ond<CtrlEnter>");
  Run();
  ASSERT_EQ(ws.Table().RecordCount(), 1u);
  EXPECT_EQ(Field(1, "FN01"), "First");
  EXPECT_EQ(Field(1, "FN02"), "Second");
  EXPECT_EQ(Field(1, "STARTTIME"), "09:15");
  EXPECT_EQ(Field(1, "ELAPSETIME"), "00:10");
  EXPECT_EQ(ws.Memo().At(1), "");
}

}  // namespace
}  // namespace vortan::screens
