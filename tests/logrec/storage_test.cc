// The storage operations: opening the log, loading records and memos,
// appending and rewriting with the locks of network mode, and the error box.
#include <gtest/gtest.h>

#include <map>

#include "tests/logrec/log_fixture.h"

namespace vortan::logrec {
namespace {

using dbf::EngineStatus;
using platform::FileOp;
using testing::BlockText;
using testing::LogBuilder;
using testing::MemoOfLength;
using testing::RegionFree;
using testing::Workstation;

EngineStatus Status(int code) { return static_cast<EngineStatus>(code); }

// The error box's three lines and what came with them.
struct BoxShown {
  std::string heading, number, message;
};
BoxShown Box(const Workstation& ws) { return {ws.RowText(13, 21), ws.RowText(15, 27), ws.RowText(17, 21)}; }

TEST(StorageErrorBox, ShowsTheFirstThreeCharactersOfTheStatusAndTheMessage) {
  struct Case {
    int status;
    std::string line;
  };
  const Case cases[] = {
      {502, " Error #502."}, {-1, " Error #-1."}, {2, " Error #2."}, {1234, " Error #123."}};
  for (const Case& c : cases) {
    Workstation ws;
    ws.state.LastStatus = Status(c.status);
    ShowStorageError(ws.context, " - Can\x60t Get the Record!");
    EXPECT_EQ(ws.RowText(13, 21), " ERROR WITH DBF FILES") << c.status;
    EXPECT_EQ(ws.RowText(15, 27), c.line) << c.status;
    EXPECT_EQ(ws.RowText(17, 21), " - Can`t Get the Record!");
    EXPECT_EQ(ws.mp.screen.RowAttrs(15, {{ws.state.Colours.HeaderAttr, 'D'}}).substr(26, c.line.size()),
              std::string(c.line.size(), 'D'));
    EXPECT_EQ(ws.mp.screen.consoleLines, std::vector<std::string>{"\a"}) << "the beep";
    EXPECT_EQ(ws.mp.speaker.pauses, std::vector<int>{3000});
  }
}

// ---- opening and closing ------------------------------------------------

TEST(OpenLogFiles, OpensBothFilesSharedAndClosesThemAgain) {
  Workstation ws;
  LogBuilder log;
  log.Add({{"FN01", "one"}});
  ws.Install(log);
  ASSERT_TRUE(ws.Open());
  EXPECT_EQ(ws.RowText(5, 25), " Please Wait - Opening Files");
  ASSERT_TRUE(ws.Files().Table() && ws.Files().Memo());
  EXPECT_EQ(ws.Files().Table()->RecordCount, 1);
  EXPECT_EQ(ws.Files().Table()->ShareMode, dbf::kShareMode1);
  EXPECT_EQ(ws.state.OpenFailureLine, "");
  CloseLogFiles(ws.context);
  EXPECT_EQ(ws.RowText(5, 25).substr(0, 27), "Please Wait - Closing Files");
  EXPECT_FALSE(ws.Files().Table() || ws.Files().Memo());
  EXPECT_EQ(ws.mp.files.OpenHandles(), 0);
  EXPECT_TRUE(ws.mp.speaker.pauses.empty());
}

TEST(OpenLogFiles, FindsFilesWhoseNamesDifferInLetterCase) {
  Workstation ws;
  LogBuilder log;
  ws.mp.files.AddFolder("/log");
  ws.mp.files.PutFile("/log/Q7K.DBF", log.table);
  ws.mp.files.PutFile("/log/q7k.dbt", log.memo);
  ASSERT_TRUE(ws.Open());
  // The names found are the ones the reopenings after a save use.
  EXPECT_EQ(ws.config.TablePath, "/log/Q7K.DBF");
  EXPECT_EQ(ws.config.MemoPath, "/log/q7k.dbt");
}

TEST(OpenLogFiles, AFailureShowsTheBoxAndLeavesTheLineForStandardError) {
  LogBuilder wide;
  {
    // 21 fields of the log plus one: 520 bytes a record.
    std::vector<dbf::FieldDef> fields(logrec::kLogTableFields.begin(), logrec::kLogTableFields.end());
    fields.push_back({"EXTRA", 8, 'C'});
    wide = LogBuilder(fields);
  }
  struct Case {
    std::string name;
    bool table, memo;
    const LogBuilder* log;
    std::string number;
    std::string line;
  };
  const LogBuilder plain;
  const Case cases[] = {
      {"no table", false, true, &plain, " Error #2.",
       "vortan: Problem Opening DBF's: Error #2 (/log/Q7k.DBF: No such file or directory)"},
      {"no memo file", true, false, &plain, " Error #2.",
       "vortan: Problem Opening DBF's: Error #2 (/log/Q7k.DBT: No such file or directory)"},
      {"record longer than the buffers", true, true, &wide, " Error #534.",
       "vortan: Problem Opening DBF's: Error #534 (/log/Q7k.DBF: ErrRecordTooLong)"},
  };
  for (const Case& c : cases) {
    Workstation ws;
    ws.mp.files.AddFolder("/log");
    if (c.table) ws.mp.files.PutFile(testing::kTablePath, c.log->table);
    if (c.memo) ws.mp.files.PutFile(testing::kMemoPath, c.log->memo);
    EXPECT_FALSE(ws.Open()) << c.name;
    EXPECT_EQ(ws.RowText(15, 27), c.number) << c.name;
    EXPECT_EQ(ws.RowText(17, 21), "Problem Opening DBF's") << c.name;
    EXPECT_EQ(ws.state.OpenFailureLine, c.line) << c.name;
    EXPECT_EQ(ws.mp.files.OpenHandles(), 0) << c.name;
  }
}

// ---- loading --------------------------------------------------------------

class StorageTest : public ::testing::Test {
 protected:
  void Open(Workstation& w, bool network = false) {
    w.state.NetworkMode = network;
    if (&w == &ws) ws.Install(log);
    ASSERT_TRUE(w.Open());
  }
  // Reads record recNo and shows it as browse does.
  bool Show(Workstation& w, int recNo) {
    w.state.CurrentRecNo = recNo;
    if (!LoadRecord(w.context)) return false;
    w.state.WorkRecord = w.state.TransferRecord;
    return true;
  }
  // Prepares a revision of the shown record as record entry's save does.
  void PrepareRewrite(Workstation& w, std::string_view memo, bool edited) {
    SetMemoText(w.state.MemoText, memo, 2);
    w.state.MemoEdited = edited;
    w.state.TransferRecord = w.state.WorkRecord;
    PutRecordValues(w.context);
  }

  LogBuilder log;
  Workstation ws;
};

TEST_F(StorageTest, LoadRecordShowsTheCountersAndSkipsADeletedRecord) {
  log.Add({{"FN01", "first"}}, "memo one");
  log.Add({{"FN01", "gone"}}, "memo two", '*');
  log.Add({{"FN01", "third"}}, "memo three");
  Open(ws);
  ASSERT_TRUE(Show(ws, 3));
  EXPECT_EQ(ws.state.DeletedMark, 0);
  EXPECT_EQ(ws.RowText(1, 3, 15), "TotalRec#   3");
  EXPECT_EQ(ws.RowText(1, 67, 78), "ReadRec#   3");
  EXPECT_EQ(ws.state.TransferRecord.FN01, "third     ");
  EXPECT_EQ(std::string(ws.state.ReadSnapshot.begin(), ws.state.ReadSnapshot.end()), ws.Table().Record(3));
  EXPECT_EQ(ws.state.RecordBuffer, ws.state.ReadSnapshot);

  const std::string rowOne = ws.Row(1);
  const RecordBytes snapshot = ws.state.ReadSnapshot;
  EXPECT_FALSE(Show(ws, 2));
  EXPECT_EQ(ws.state.DeletedMark, 1);
  EXPECT_EQ(ws.Row(1), rowOne) << "no counters for a deleted record";
  EXPECT_EQ(ws.state.TransferRecord.FN01, "third     ");
  EXPECT_EQ(ws.state.ReadSnapshot, snapshot);
}

// Row 1 after each pair of counters is drawn, one after the other: a
// shorter number leaves nothing of a longer one, a long one shows whole and
// never reaches the title.
TEST(RecordCounters, LeaveNoStaleDigitsAndNeverCoverTheTitle) {
  const std::string frame(1, '\xCD');
  auto line = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += frame;
    return s;
  };
  const std::string longTitle = " " + std::string(29, 'T') + " VORTAN ver 1.02";  // 47
  struct Case {
    std::string title;
    std::int32_t count, recNo;
    std::string left, right;  // columns 2-16 and 64-79 afterwards
  } cases[] = {
      {longTitle, 10005, 10005, frame + "TotalRec#10005", line(2) + "ReadRec#10005" + line(1)},
      {longTitle, 10005, 1, frame + "TotalRec#10005", line(3) + "ReadRec#   1" + line(1)},
      {longTitle, 15, 1, frame + "TotalRec#  15" + line(1), line(3) + "ReadRec#   1" + line(1)},
      {longTitle, INT32_MAX, INT32_MAX, frame + "Tot#2147483647", "Read#2147483647" + line(1)},
      {longTitle, 9999, 9999, frame + "TotalRec#9999" + line(1), line(3) + "ReadRec#9999" + line(1)},
  };
  Workstation ws;
  for (const Case& c : cases) {
    ws.config.ScreenTitle = c.title;
    DrawScreenFrame(ws.context);
    const std::string title = ws.RowText(1, 17, 63);
    DrawRecordCounters(ws.context, c.count, c.recNo);
    EXPECT_EQ(ws.Row(1).substr(1, 15), c.left) << c.count << " " << c.recNo;
    EXPECT_EQ(ws.Row(1).substr(63, 16), c.right) << c.count << " " << c.recNo;
    EXPECT_EQ(ws.RowText(1, 17, 63), title);
  }
  // A short title leaves room for the full labels.
  ws.config.ScreenTitle = " VORTAN ver 1.02 ";
  DrawScreenFrame(ws.context);
  DrawRecordCounters(ws.context, INT32_MAX, INT32_MAX);
  EXPECT_EQ(ws.RowText(1, 3, 21), "TotalRec#2147483647");
  EXPECT_EQ(ws.RowText(1, 61, 78), "ReadRec#2147483647");
}

// The counters drawn one after another, as a scan draws them, with no
// frame drawn between: whatever came before, row 1 ends as the frame drawn
// once and the last counters over it.
TEST(RecordCounters, EachDrawingLeavesRowOneAsIfTheFrameWereNew) {
  Workstation ws;
  const std::int32_t values[] = {INT32_MAX, 15, 10005, 1, 9999, 100000, 7};
  for (const char* title : {" VORTAN ver 1.02 ", " A longer title of the log, VORTAN ver 1.02 "}) {
    ws.config.ScreenTitle = title;
    DrawScreenFrame(ws.context);
    for (std::int32_t count : values) {
      for (std::int32_t recNo : values) {
        DrawRecordCounters(ws.context, count, recNo);
        const std::string drawn = ws.Row(1);
        Workstation fresh;
        fresh.config.ScreenTitle = title;
        DrawScreenFrame(fresh.context);
        DrawRecordCounters(fresh.context, count, recNo);
        EXPECT_EQ(drawn, fresh.Row(1)) << title << " " << count << " " << recNo;
      }
    }
  }
}

// A scan redraws only the number while nothing else draws between; a
// drawing over row 1, other colours or another title between two counters
// give the counters' places (and their colours) as a first drawing would.
TEST(RecordCounters, WhatOthersDrawBetweenIsDrawnOverWhole) {
  const std::function<void(Workstation&)> between[] = {
      [](Workstation& ws) { ws.mp.screen.WriteAt(std::string(80, 'x'), 1, 1, 0x07); },
      [](Workstation& ws) { ws.mp.screen.WriteAt("77", 1, 60, ws.mp.screen.ConsoleAttr); },
      [](Workstation& ws) { ws.mp.screen.ConsoleAttr = 0x4F; },
      [](Workstation& ws) { ws.state.Colours.NormalAttr = 0x1E; },
      [](Workstation& ws) { ws.config.ScreenTitle = " Shorter "; },
  };
  for (std::size_t i = 0; i < std::size(between); ++i) {
    Workstation ws;
    DrawScreenFrame(ws.context);
    DrawRecordCounters(ws.context, 15000, 10005);
    between[i](ws);
    DrawRecordCounters(ws.context, 15000, 10004);
    Workstation fresh;
    between[i](fresh);
    DrawScreenFrame(fresh.context);
    DrawRecordCounters(fresh.context, 15000, 10004);
    // Where the counters and the frame beside them go; the rest of row 1 is
    // DrawScreenFrame's.
    for (int col = 3; col <= 78; ++col) {
      if (col > 22 && col < 59) continue;
      EXPECT_EQ(ws.mp.screen.At(1, col).Char, fresh.mp.screen.At(1, col).Char) << i << " " << col;
      EXPECT_EQ(ws.mp.screen.At(1, col).Attr, fresh.mp.screen.At(1, col).Attr) << i << " " << col;
    }
  }
}

// The unlock after a failed read must not make the read look good.
TEST_F(StorageTest, AFailedReadInNetworkModeKeepsItsStatus) {
  log.Add({{"FN01", "only"}});
  Open(ws, true);
  EXPECT_FALSE(Show(ws, 2));
  EXPECT_EQ(ws.Last(), EngineStatus::ErrRecordRange);
  EXPECT_EQ(Box(ws).number, " Error #502.");
  EXPECT_EQ(Box(ws).message, " - Can`t Get the Record!");
  EXPECT_EQ(ws.Files().Table()->LockState, 0);
}

TEST_F(StorageTest, AMemoThatCannotBeReadLeavesTheAreaEmptyNotThePreviousMemo) {
  log.Add({}, "the first memo");
  Open(ws);
  for (const std::string& memofld : {BlockText(0), BlockText(99), std::string("   12a    ")}) {
    ws.state.WorkRecord.MEMOFLD = BlockText(1);
    LoadMemo(ws.context);
    ASSERT_TRUE(ws.state.MemoLoaded);
    ASSERT_EQ(MemoTextView(ws.state.MemoText), "the first memo");

    ws.state.WorkRecord.MEMOFLD = memofld;
    LoadMemo(ws.context);
    EXPECT_FALSE(ws.state.MemoLoaded) << "'" << memofld << "'";
    EXPECT_EQ(MemoTextView(ws.state.MemoText), "") << "'" << memofld << "'";
    EXPECT_EQ(Box(ws).message, " - Can`t Get the Memo Field!") << "'" << memofld << "'";
    ws.mp.screen.WriteAt(std::string(48, ' '), 17, 21, ws.state.Colours.NormalAttr);
  }
}

// The memo rows are cleared before the read: while the box shows, nothing
// of the record shown before is left under it.
TEST_F(StorageTest, TheBoxOfAnUnreadableMemoShowsOverAnEmptyMemoArea) {
  log.Add({}, "the first memo");
  Open(ws);
  ws.state.WorkRecord.MEMOFLD = BlockText(1);
  ShowStoredMemo(ws.context);
  ASSERT_EQ(ws.RowText(12, 2, 79), " the first memo");
  std::vector<std::string> underTheBox;
  ws.mp.speaker.onPause = [&](int) { underTheBox = {ws.RowText(12, 2, 79), ws.RowText(14, 2, 79)}; };
  ws.state.WorkRecord.MEMOFLD = BlockText(99);
  ShowStoredMemo(ws.context);
  EXPECT_EQ(underTheBox, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(ws.mp.speaker.pauses, std::vector<int>{3000});
  EXPECT_EQ(Box(ws).message, " - Can`t Get the Memo Field!") << "the box stays after the pause";
}

// Other dBASE writers leave MEMOFLD blank in a record without a memo: the
// empty memo, shown and printed without a box.
TEST_F(StorageTest, ABlankMemoFieldIsTheEmptyMemo) {
  log.Add({{"FN01", "with memo"}}, "a memo");
  log.Add({{"FN01", "foreign"}}, std::nullopt);
  Open(ws);
  ASSERT_TRUE(Show(ws, 1));
  ShowStoredMemo(ws.context);
  ASSERT_TRUE(Show(ws, 2));
  ASSERT_EQ(ws.state.WorkRecord.MEMOFLD, std::string(10, ' '));
  ShowStoredMemo(ws.context);
  EXPECT_EQ(ws.RowText(12, 2, 79), "");
  EXPECT_EQ(MemoTextView(ws.state.MemoText), "");
  EXPECT_FALSE(ws.state.MemoLoaded) << "no blocks of its own to rewrite";
  EXPECT_EQ(ws.Last(), EngineStatus::Ok);

  ws.state.BrowseMode = true;
  PrintRecord(ws.context);
  const std::string& out = ws.mp.printer.output;
  EXPECT_NE(out.find("foreign"), std::string::npos);
  EXPECT_EQ(out.find("a memo"), std::string::npos) << out;
  EXPECT_TRUE(ws.mp.speaker.pauses.empty()) << "no error box";
}

TEST_F(StorageTest, AForeignMemoLongerThanTheAreaIsCutWithItsEndMarkInside) {
  log.Add({}, MemoOfLength(5000));
  Open(ws);
  ws.state.WorkRecord.MEMOFLD = BlockText(1);
  LoadMemo(ws.context);
  EXPECT_TRUE(ws.state.MemoLoaded);
  EXPECT_EQ(MemoTextView(ws.state.MemoText), MemoOfLength(4095));
  EXPECT_EQ(ws.state.MemoText.back(), kMemoEndMark);
}

// ---- appending --------------------------------------------------------------

TEST_F(StorageTest, AppendWritesTheMemoThenTheRecordAndReopensBothFiles) {
  for (bool network : {false, true}) {
    SCOPED_TRACE(network ? "network" : "local");
    LogBuilder fresh;
    fresh.Add({{"FN01", "old"}}, "old memo");
    Workstation w;
    w.Install(fresh);
    w.state.NetworkMode = network;
    ASSERT_TRUE(w.Open());
    w.state.TransferRecord.FN01 = "new";
    PutRecordValues(w.context);
    SetMemoText(w.state.MemoText, "hello\r\nworld");
    AppendLogRecord(w.context);

    EXPECT_EQ(w.Last(), EngineStatus::Ok);
    EXPECT_EQ(w.state.CurrentRecNo, 2);
    EXPECT_EQ(w.state.WorkRecord.MEMOFLD, BlockText(2));
    EXPECT_EQ(w.state.TransferRecord.MEMOFLD, BlockText(2));
    const auto table = w.Table();
    EXPECT_EQ(table.RecordCount(), 2u);
    EXPECT_EQ(table.Field(2, "FN01"), "new       ");
    EXPECT_EQ(table.Field(2, "MEMOFLD"), BlockText(2));
    EXPECT_EQ(table.Field(1, "FN01"), "old       ");
    EXPECT_EQ(table.bytes().substr(table.HeaderLength() + 2 * 512), std::string(5, '\x1A'));
    EXPECT_EQ(w.Memo().At(2), "hello\r\nworld");
    EXPECT_EQ(w.Memo().NextFreeBlock(), 3u);
    // Reopened: a new handle with the count of the file, no lock kept.
    ASSERT_TRUE(w.Files().Table() && w.Files().Memo());
    EXPECT_EQ(w.Files().Table()->RecordCount, 2);
    EXPECT_EQ(w.Files().Table()->LockState | w.Files().Memo()->LockState, 0);
    EXPECT_FALSE(w.state.ClockPaused);
    EXPECT_TRUE(w.mp.speaker.pauses.empty());
  }
}

// Two workstations with /N: each append refreshes under the locks, so a
// stale view of the header never overwrites the other's record or memo.
TEST_F(StorageTest, AppendsOfTwoWorkstationsInNetworkModeInterleave) {
  Workstation other(ws.mp.files.Store());
  Open(ws, true);
  Open(other, true);
  for (int round = 0; round < 3; ++round) {
    for (Workstation* w : {&ws, &other}) {
      const std::string name = (w == &ws ? "A" : "B") + std::to_string(round);
      w->state.TransferRecord = LogRecord{};
      w->state.TransferRecord.FN01 = name;
      PutRecordValues(w->context);
      SetMemoText(w->state.MemoText, "memo of " + name + std::string(600, '.'));
      AppendLogRecord(w->context);
      ASSERT_EQ(w->Last(), EngineStatus::Ok) << name;
    }
  }
  const auto table = ws.Table();
  ASSERT_EQ(table.RecordCount(), 6u);
  for (int recNo = 1; recNo <= 6; ++recNo) {
    const std::string name = std::string(recNo % 2 ? "A" : "B") + std::to_string((recNo - 1) / 2);
    EXPECT_EQ(table.Field(recNo, "FN01").substr(0, 2), name);
    EXPECT_EQ(ws.Memo().At(table.Field(recNo, "MEMOFLD")), "memo of " + name + std::string(600, '.'));
  }
  EXPECT_EQ(ws.Memo().NextFreeBlock(), 13u);
}

// ---- rewriting --------------------------------------------------------------

// An edited memo goes to new blocks at the end, whatever its size, so the
// old record keeps its own memo until the record's write.
TEST_F(StorageTest, RewriteAppendsAnEditedMemoAnewAndLeavesAnUneditedOne) {
  struct Case {
    std::string name;
    std::string memo;
    bool edited;
    std::string memofld;  // after the rewrite
    std::uint32_t nextFree;
  };
  const std::string old = MemoOfLength(100);
  const Case cases[] = {
      {"same size", MemoOfLength(90), true, BlockText(3), 4},
      {"grown", MemoOfLength(600), true, BlockText(3), 5},
      {"not edited", "ignored", false, BlockText(1), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogBuilder fresh;
    fresh.Add({{"FN01", "rev"}, {"ELAPSETIME", "01:25"}}, old);
    fresh.Add({{"FN01", "next"}}, "second");  // block 2: an in-place memo must not spill
    Workstation w;
    w.Install(fresh);
    ASSERT_TRUE(w.Open());
    ASSERT_TRUE(Show(w, 1));
    w.state.WorkRecord.FN02 = "changed";
    PrepareRewrite(w, c.memo, c.edited);
    EXPECT_TRUE(RewriteLogRecord(w.context));
    EXPECT_EQ(w.Last(), EngineStatus::Ok);
    const auto table = w.Table();
    EXPECT_EQ(table.RecordCount(), 2u);
    EXPECT_EQ(table.Field(1, "FN02").substr(0, 7), "changed");
    EXPECT_EQ(table.Field(1, "MEMOFLD"), c.memofld);
    EXPECT_EQ(w.Memo().At(1), old) << "the old blocks are never written";
    EXPECT_EQ(w.Memo().At(table.Field(1, "MEMOFLD")), c.edited ? c.memo : old);
    EXPECT_EQ(w.Memo().At(2), "second");
    EXPECT_EQ(w.Memo().NextFreeBlock(), c.nextFree);
  }
}

// Any byte another workstation changed since the record was read refuses
// the rewrite, and nothing is written.
TEST_F(StorageTest, RewriteOfARecordAnotherWorkstationChangedIsRefused) {
  struct Change {
    std::string name;
    std::size_t offset;  // in the record
    char byte;
  };
  const Change changes[] = {
      {"a byte of FN03", 1 + 10 + 31 + 5, 'x'},
      {"the deletion mark", 0, '*'},
      {"the memo block", 511, '9'},
  };
  for (const Change& ch : changes) {
    SCOPED_TRACE(ch.name);
    LogBuilder fresh;
    fresh.Add({{"FN01", "rev"}}, "memo");
    Workstation a;
    a.Install(fresh);
    a.state.NetworkMode = true;
    ASSERT_TRUE(a.Open());
    Workstation b(a.mp.files.Store());
    b.state.NetworkMode = true;
    ASSERT_TRUE(b.Open());

    ASSERT_TRUE(Show(a, 1));
    ASSERT_TRUE(Show(b, 1));
    b.state.RecordBuffer[ch.offset] = static_cast<std::uint8_t>(ch.byte);
    ASSERT_EQ(b.Files().Engine().WriteRecord(*b.Files().Table(), 1, b.state.RecordBuffer.data()),
              EngineStatus::Ok);

    const std::string tableBefore = a.Table().bytes(), memoBefore = a.Memo().bytes();
    a.state.WorkRecord.FN02 = "mine";
    PrepareRewrite(a, "my memo", true);
    EXPECT_FALSE(RewriteLogRecord(a.context));
    EXPECT_EQ(Box(a).message, " Values Not Saved! Someone Changed Your Record!");
    EXPECT_EQ(Box(a).number, " Error #0.");
    EXPECT_EQ(a.Table().bytes(), tableBefore);
    EXPECT_EQ(a.Memo().bytes(), memoBefore);
    EXPECT_EQ(a.Files().Table()->LockState | a.Files().Memo()->LockState, 0);
    EXPECT_FALSE(a.state.ClockPaused);
  }
}

// A record that cannot be read again counts as changed in the program:
// the read's own box, then the refusal's, and nothing written.
TEST_F(StorageTest, ARewriteWhoseReReadFailsShowsTheReadThenTheRefusal) {
  log.Add({{"FN01", "rev"}}, "memo");
  Workstation w(nullptr, true);
  w.Install(log);
  ASSERT_TRUE(w.Open());
  ASSERT_TRUE(Show(w, 1));
  PrepareRewrite(w, "edited", true);
  std::vector<std::string> boxes;
  w.mp.speaker.onPause = [&](int) { boxes.push_back(w.RowText(15, 27) + "|" + w.RowText(17, 21)); };
  const std::string table = w.Table().bytes(), memo = w.Memo().bytes();
  w.faulty->Reset();
  w.faulty->FailNth(FileOp::Read, 1, 5);
  EXPECT_FALSE(RewriteLogRecord(w.context));
  EXPECT_FALSE(w.state.RecordUnchanged);
  EXPECT_EQ(boxes, (std::vector<std::string>{" Error #5.| - Can`t Re-Get the Record!",
                                             " Error #5.| Values Not Saved! Someone Changed Your Record!"}));
  EXPECT_EQ(w.Table().bytes(), table);
  EXPECT_EQ(w.Memo().bytes(), memo);
}

// Blocks behind the memo header's next free one are the leftover of an
// append cut short only when no record names them, whichever way its
// field writes the number: then the append passes over them; otherwise
// the header is damaged and nothing is written.
TEST(MemoTail, AppendPassesOverOnlyBlocksNoRecordNames) {
  struct Case {
    const char* name;
    std::optional<std::string> secondMemoField;  // record 2's MEMOFLD, if there is one
    bool refused;
  };
  const Case cases[] = {
      {"no record names the tail", std::nullopt, false},
      {"a record names it", BlockText(2), true},
      {"a record names it with a sign", std::string("        +2"), true},
      {"a record names a block before it", BlockText(1), false},
  };
  for (const Case& c : cases) {
    LogBuilder log;
    log.Add({{"FN01", "one"}}, "memo one");
    if (c.secondMemoField) log.Add({{"FN01", "two"}, {"MEMOFLD", *c.secondMemoField}}, std::nullopt);
    // Two blocks written behind the next free one (2), the header not.
    log.memo += std::string(2 * 512, 'x');
    Workstation ws;
    ws.Install(log);
    ASSERT_TRUE(ws.Open()) << c.name;
    const std::string table = ws.Table().bytes(), memo = ws.Memo().bytes();
    RecordBytes bytes{};
    ASSERT_EQ(PutRecordFields(ws.Store(), LogRecord{}, bytes), EngineStatus::Ok);
    MemoArea area = EmptyMemoArea();
    SetMemoText(area, "new");
    const StorageResult r = ws.Store().Append(bytes, area);
    EXPECT_EQ(r.done, !c.refused) << c.name;
    if (c.refused) {
      EXPECT_EQ(r.status, EngineStatus::ErrMemoNextFree) << c.name;
      EXPECT_EQ(r.message, " Nothing Saved! Run vortan-tool check! ") << c.name;
      EXPECT_FALSE(r.reason.empty()) << c.name;
      EXPECT_EQ(ws.Table().bytes(), table) << c.name;
      EXPECT_EQ(ws.Memo().bytes(), memo) << c.name;
    } else {
      EXPECT_EQ(ws.Memo().At(r.memoBlock), "new") << c.name;
      EXPECT_GE(std::stoi(r.memoBlock), 4) << c.name << ": behind the leftover";
    }
  }
}

// A memo field is read one way by every reader: the store's own read and
// the window of a pass (with and without network mode) give the same memo,
// or the same refusal, for each way of writing a block number.
TEST(MemoFieldReading, TheStoreAndAPassReadEveryFieldAlike) {
  const std::string fields[] = {BlockText(1), "        +1", "1         ", "  +1      ",
                                BlockText(0), "        -1", "   1a     ", "        +0"};
  for (const bool network : {false, true}) {
    for (const std::string& field : fields) {
      LogBuilder log;
      log.Add({{"FN01", "one"}, {"MEMOFLD", field}}, "the memo");
      Workstation ws;
      ws.Install(log);
      ws.state.NetworkMode = network;
      ASSERT_TRUE(ws.Open());
      MemoArea area = EmptyMemoArea();
      const StorageResult own = ws.Store().ReadMemo(field, area);
      RecordScan scan(ws.Store());
      const std::uint8_t* record = nullptr;
      std::int16_t deleted = -1;
      ASSERT_TRUE(scan.Record(1, record, deleted).done);
      std::string_view text;
      const StorageResult pass = scan.Memo(field, text);
      EXPECT_EQ(pass.done, own.done) << "'" << field << "' " << network;
      if (own.done) {
        EXPECT_EQ(MemoTextView(area), "the memo") << "'" << field << "'";
        EXPECT_EQ(text, "the memo") << "'" << field << "' " << network;
      }
    }
  }
}

// ---- locks ------------------------------------------------------------------

TEST_F(StorageTest, WithoutNetworkModeNothingIsLockedOrRefreshed) {
  log.Add({{"FN01", "one"}}, "memo");
  Workstation w(nullptr, true);
  w.Install(log);
  ASSERT_TRUE(w.Open());
  // What opening the table itself locks around its header read.
  w.faulty->Reset();
  std::unique_ptr<dbf::DbfTable> probe;
  ASSERT_EQ(w.Files().Engine().OpenTable(testing::kTablePath, dbf::kModeShared, probe), EngineStatus::Ok);
  const int openLocks = w.faulty->Calls(FileOp::Lock);
  ASSERT_EQ(w.Files().Engine().CloseTable(probe), EngineStatus::Ok);

  w.faulty->Reset();
  ASSERT_TRUE(Show(w, 1));
  LoadMemo(w.context);
  EXPECT_EQ(w.faulty->Calls(FileOp::Lock), 0);
  PrepareRewrite(w, "edited", true);
  EXPECT_TRUE(RewriteLogRecord(w.context));
  PutRecordValues(w.context);
  AppendLogRecord(w.context);
  EXPECT_EQ(w.Last(), EngineStatus::Ok);
  EXPECT_EQ(w.faulty->Calls(FileOp::Lock), 2 * openLocks) << "only the reopenings' own";
}

// Notes the lock and unlock calls in order, by file ("lock DBT"), and
// which of the lock-kind calls are unlocks.
class LockCallLog : public platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  int Open(const std::string& path, platform::FileHandle& h) override {
    const int result = target_.Open(path, h);
    if (result == 0) names_[h] = path.substr(path.size() - 3);
    return result;
  }
  int Lock(platform::FileHandle h, std::uint64_t offset, std::uint64_t length) override {
    unlocks.push_back(false);
    calls.push_back("lock " + names_[h]);
    return target_.Lock(h, offset, length);
  }
  int Unlock(platform::FileHandle h, std::uint64_t offset, std::uint64_t length) override {
    unlocks.push_back(true);
    calls.push_back("unlock " + names_[h]);
    return target_.Unlock(h, offset, length);
  }
  std::vector<bool> unlocks;
  std::vector<std::string> calls;

 private:
  std::map<platform::FileHandle, std::string> names_;
};

// The calls of each kind an operation makes when none fails, counted from
// after prepare, and which of the lock-kind calls are unlocks.
struct CallCount {
  int calls[platform::kFileOpKinds] = {};
  std::vector<bool> unlocks;
};
template <typename Prepare, typename Run>
CallCount CountCalls(Prepare prepare, Run run) {
  CallCount counted;
  LockCallLog* lockLog = nullptr;
  Workstation clean(nullptr, true, [&](platform::FileSystem& inner) {
    auto wrapper = std::make_unique<LockCallLog>(inner);
    lockLog = wrapper.get();
    return wrapper;
  });
  prepare(clean);
  lockLog->unlocks.clear();
  run(clean);
  for (int k = 0; k < platform::kFileOpKinds; ++k) counted.calls[k] = clean.faulty->Calls(FileOp(k));
  counted.unlocks = lockLog->unlocks;
  EXPECT_EQ(counted.unlocks.size(), static_cast<std::size_t>(counted.calls[int(FileOp::Lock)]));
  return counted;
}

// Runs an operation in network mode once cleanly to count its file calls,
// then again for every call, failing that one.  Each time no lock may be
// left held and `check` sees the files; `setup` runs before the counting.
template <typename Setup, typename Run, typename Check>
void FailEachCall(const LogBuilder& log, Setup setup, Run run, Check check) {
  auto prepare = [&](Workstation& w) {
    w.Install(log);
    w.state.NetworkMode = true;
    ASSERT_TRUE(w.Open());
    setup(w);
    w.faulty->Reset();
  };
  const CallCount counted = CountCalls(prepare, [&](Workstation& w) {
    run(w);
    ASSERT_EQ(w.Last(), EngineStatus::Ok);
  });
  const int* calls = counted.calls;
  const std::vector<bool>& unlocks = counted.unlocks;
  const int codes[platform::kFileOpKinds] = {5, 100, 101, 5, 5, 5};  // by FileOp
  int failuresSeen = 0;
  for (int k = 0; k < platform::kFileOpKinds; ++k) {
    // A failed close here keeps the handle and its locks, where on Linux
    // close always frees the descriptor and its locks with it.
    if (FileOp(k) == FileOp::Close) continue;
    for (int nth = 1; nth <= calls[k]; ++nth) {
      SCOPED_TRACE("call " + std::to_string(nth) + " of kind " + std::to_string(k));
      Workstation w(nullptr, true);
      prepare(w);
      w.faulty->FailNth(FileOp(k), nth, codes[k]);
      run(w);
      if (w.Last() != EngineStatus::Ok) ++failuresSeen;
      if (w.Last() != EngineStatus::Ok && w.mp.speaker.pauses.empty()) {
        // Only the reopening fails unseen; a handle is then gone.
        EXPECT_FALSE(w.Files().Table() && w.Files().Memo());
      }
      // A refused unlock keeps its lock until the handle closes.
      if (!(FileOp(k) == FileOp::Lock && unlocks[nth - 1])) {
        EXPECT_TRUE(RegionFree(w.mp.files, testing::kTablePath, 4, 4));
        EXPECT_TRUE(RegionFree(w.mp.files, testing::kMemoPath, 0, 0x7FFFFFFF));
      }
      check(w);
    }
  }
  EXPECT_GT(failuresSeen, 10);
}

// The files hold either the old log or the old log plus the whole record.
TEST_F(StorageTest, AFailureAtAnyCallOfAnAppendLeavesTheLogSound) {
  log.Add({{"FN01", "old"}}, "old memo");
  FailEachCall(
      log, [](Workstation&) {},
      [](Workstation& w) {
        w.state.TransferRecord = LogRecord{};
        w.state.TransferRecord.FN01 = "new";
        PutRecordValues(w.context);
        SetMemoText(w.state.MemoText, "new memo");
        AppendLogRecord(w.context);
      },
      [](Workstation& w) {
        const auto table = w.Table();
        ASSERT_GE(table.RecordCount(), 1u);
        ASSERT_LE(table.RecordCount(), 2u);
        EXPECT_EQ(table.Field(1, "FN01"), "old       ");
        EXPECT_EQ(w.Memo().At(table.Field(1, "MEMOFLD")), "old memo");
        if (table.RecordCount() == 2) {
          EXPECT_EQ(table.Field(2, "FN01"), "new       ");
          EXPECT_EQ(w.Memo().At(table.Field(2, "MEMOFLD")), "new memo");
        }
      });
}

// The record is either the old one with its memo or the new one with the
// memo appended for it; the old memo is never touched.
TEST_F(StorageTest, AFailureAtAnyCallOfARewriteLeavesTheLogSound) {
  log.Add({{"FN01", "old"}}, "old memo");
  FailEachCall(
      log,
      [&](Workstation& w) {
        ASSERT_TRUE(Show(w, 1));
        w.state.WorkRecord.FN02 = "changed";
        PrepareRewrite(w, "new memo", true);
      },
      [](Workstation& w) { (void)RewriteLogRecord(w.context); },
      [](Workstation& w) {
        const auto table = w.Table();
        ASSERT_EQ(table.RecordCount(), 1u);
        EXPECT_EQ(w.Memo().At(1), "old memo");
        const bool rewritten = table.Field(1, "FN02").substr(0, 7) == "changed";
        EXPECT_EQ(w.Memo().At(table.Field(1, "MEMOFLD")), rewritten ? "new memo" : "old memo");
      });
}

// Memo lock first, then table lock, released in the same order: around the
// refresh, then around the writes; the reopened table takes its own header
// lock.
TEST_F(StorageTest, NetworkModeLocksMemoThenTableAroundTheRefreshAndTheWrites) {
  log.Add({{"FN01", "old"}}, "old memo");
  LockCallLog* lockLog = nullptr;
  Workstation w(nullptr, false, [&](platform::FileSystem& inner) {
    auto wrapper = std::make_unique<LockCallLog>(inner);
    lockLog = wrapper.get();
    return wrapper;
  });
  w.state.NetworkMode = true;
  w.Install(log);
  ASSERT_TRUE(w.Open());
  const std::vector<std::string> pair = {"lock DBT", "lock DBF", "unlock DBT", "unlock DBF"};
  std::vector<std::string> expected = pair;
  expected.insert(expected.end(), pair.begin(), pair.end());
  expected.insert(expected.end(), {"lock DBF", "unlock DBF"});

  lockLog->calls.clear();
  PutRecordValues(w.context);
  AppendLogRecord(w.context);
  EXPECT_EQ(lockLog->calls, expected) << "append";

  ASSERT_TRUE(Show(w, 1));
  PrepareRewrite(w, "edited", true);
  lockLog->calls.clear();
  EXPECT_TRUE(RewriteLogRecord(w.context));
  EXPECT_EQ(lockLog->calls, expected) << "rewrite";

  lockLog->calls.clear();
  ASSERT_TRUE(Show(w, 1));
  LoadMemo(w.context);
  EXPECT_EQ(lockLog->calls, (std::vector<std::string>{"lock DBF", "unlock DBF", "lock DBT", "unlock DBT"}))
      << "a record read holds only the table lock, a memo read only the memo lock";
}

// On SMB a reopening outside the locks can meet another workstation's lock
// for a moment: the opens ask again for up to 10 s, then give up, and the
// next operation reports the missing file.
TEST_F(StorageTest, TheReopeningRetriesALockViolationForABoundedTime) {
  log.Add({{"FN01", "old"}}, "old memo");
  for (int refusals : {3, 1000}) {
    SCOPED_TRACE(refusals);
    Workstation w(nullptr, true);
    w.Install(log);
    ASSERT_TRUE(w.Open());
    w.faulty->Reset();
    for (int nth = 1; nth <= refusals; ++nth) w.faulty->FailNth(FileOp::Open, nth, 33);
    PutRecordValues(w.context);
    AppendLogRecord(w.context);
    EXPECT_EQ(w.Table().RecordCount(), 2u) << "the record is stored either way";
    if (refusals == 3) {
      EXPECT_EQ(w.Last(), EngineStatus::Ok);
      ASSERT_TRUE(w.Files().Table() && w.Files().Memo());
      EXPECT_EQ(w.mp.speaker.pauses, std::vector<int>(3, 50));
    } else {
      EXPECT_EQ(w.Last(), EngineStatus::ErrLockViolation);
      EXPECT_FALSE(w.Files().Memo());
      EXPECT_EQ(w.mp.speaker.pauses.size(), 200u);
      w.mp.speaker.pauses.clear();
      // The table was not reopened and still reads; the memo file is gone.
      EXPECT_TRUE(Show(w, 1));
      LoadMemo(w.context);
      EXPECT_EQ(Box(w).number, " Error #506.");
      EXPECT_EQ(Box(w).message, " - Can`t Get the Memo Field!");
    }
  }
}

}  // namespace
}  // namespace vortan::logrec

namespace vortan::logrec {
namespace {

// ---- the storage layer --------------------------------------------------------

class StorageLayerTest : public ::testing::Test {
 protected:
  StorageLayerTest() {
    log.Add({{"FN01", "one"}}, "memo one");
    ws.Install(log);
    ws.state.NetworkMode = true;
    EXPECT_TRUE(ws.Open());
  }
  // Another workstation's handle on a file, holding its lock region.
  platform::FileHandle HoldLock(const std::string& path, dbf::LockRegion region) {
    platform::FileHandle h = platform::kNoFile;
    EXPECT_EQ(otherFiles.Open(path, h), 0);
    EXPECT_EQ(otherFiles.Lock(h, region.Offset, region.Length), 0);
    return h;
  }

  testing::LogBuilder log;
  testing::Workstation ws;
  platform::MemoryFileSystem otherFiles{ws.mp.files.Store()};
};

// A lock another workstation holds for long: after a second row 23 says
// so, and once the lock is taken the row is as it was.  The wait itself
// has no limit.
TEST_F(StorageLayerTest, ALongLockWaitShowsANoticeOnRow23UntilTheLockIsTaken) {
  ws.mp.screen.WriteAt("what row 23 held", 23, 20, 0x07);
  const std::string before = ws.Row(23);
  const platform::FileHandle held = HoldLock(testing::kMemoPath, dbf::kMemoLockRegion);
  int retries = 0;
  std::vector<std::string> rowWhileWaiting;
  ws.mp.files.onLockRetry = [&] {
    ws.mp.clock.Advance(300);
    rowWhileWaiting.push_back(ws.Row(23));
    if (++retries == 8) {
      EXPECT_EQ(otherFiles.Unlock(held, 0, dbf::kMemoLockRegion.Length), 0);
    }
  };
  ws.state.WorkRecord.MEMOFLD = testing::BlockText(1);
  LoadMemo(ws.context);
  ws.mp.files.onLockRetry = nullptr;
  ASSERT_TRUE(ws.state.MemoLoaded);
  EXPECT_EQ(MemoTextView(ws.state.MemoText), "memo one");
  ASSERT_EQ(rowWhileWaiting.size(), 8u);
  EXPECT_EQ(rowWhileWaiting[2], before) << "not within the first second";
  EXPECT_NE(rowWhileWaiting[7].find("Waiting for another workstation ..."), std::string::npos)
      << rowWhileWaiting[7];
  EXPECT_EQ(ws.Row(23), before);
  EXPECT_TRUE(ws.mp.speaker.pauses.empty()) << "no error box";
}

// A refresh that fails ahead of an append shows its own box first; the
// append then stops and shows its memo message, both with the refresh's
// number, and writes nothing.
TEST_F(StorageLayerTest, AFailedRefreshShowsItsBoxBeforeTheAppendsOwn) {
  testing::Workstation w(nullptr, true);
  w.Install(log);
  w.state.NetworkMode = true;
  ASSERT_TRUE(w.Open());
  PutRecordValues(w.context);
  w.faulty->Reset();
  w.faulty->FailNth(platform::FileOp::Read, 1, 5);  // the memo header of the refresh
  std::vector<std::string> boxes;
  w.mp.speaker.onPause = [&](int) { boxes.push_back(w.RowText(15, 27) + "|" + w.RowText(17, 21)); };
  const std::string table = w.Table().bytes(), memo = w.Memo().bytes();
  AppendLogRecord(w.context);
  // The box is never erased: the second message stands over the first.
  EXPECT_EQ(boxes, (std::vector<std::string>{" Error #5.| - Can`t Refresh the Database!",
                                             " Error #5.| Values Not Appended to DBT! !"}));
  EXPECT_EQ(w.Last(), dbf::EngineStatus::ErrAccessDenied);
  EXPECT_EQ(w.Table().bytes(), table);
  EXPECT_EQ(w.Memo().bytes(), memo);
  EXPECT_EQ(w.Files().Table()->LockState | w.Files().Memo()->LockState, 0);
}

// Sections nest: a guard finds the locks its storage already holds and
// leaves them to the outer one; the order is memo, then table.
TEST_F(StorageLayerTest, LockGuardsTakeMemoThenTableAndNest) {
  FileLogStore& storage = ws.Files();
  storage.SetNetwork(true);
  {
    LockGuard outer(storage, true, true);
    ASSERT_EQ(outer.Status(), dbf::EngineStatus::Ok);
    EXPECT_EQ(storage.Memo()->LockState, 1);
    EXPECT_EQ(storage.Table()->LockState, 2);
    RecordBytes bytes{};
    std::int16_t deleted = -1;
    EXPECT_TRUE(storage.ReadRecord(1, bytes, deleted).Ok());
    MemoArea memo = EmptyMemoArea();
    EXPECT_TRUE(storage.ReadMemo(testing::BlockText(1), memo).Ok());
    EXPECT_EQ(MemoTextView(memo), "memo one");
    EXPECT_EQ(storage.Memo()->LockState | storage.Table()->LockState, 3) << "still held";
    platform::FileHandle h = platform::kNoFile;
    ASSERT_EQ(otherFiles.Open(testing::kTablePath, h), 0);
    EXPECT_EQ(otherFiles.Lock(h, 4, 4), platform::kLockViolation);
    EXPECT_EQ(otherFiles.Close(h), 0);
  }
  EXPECT_EQ(storage.Memo()->LockState | storage.Table()->LockState, 0) << "let go at the end";
  EXPECT_TRUE(RegionFree(ws.mp.files, testing::kMemoPath, 0, 0x7FFFFFFF));
  EXPECT_TRUE(RegionFree(ws.mp.files, testing::kTablePath, 4, 4));
}

// The memos the program cannot show are not read, whatever the bytes
// there: the header (block 0), a negative block, one beyond the file.
TEST_F(StorageLayerTest, MemosTheProgramCannotShowAreNotRead) {
  FileLogStore& storage = ws.Files();
  for (const std::string& block : {testing::BlockText(0), std::string("        -1"), testing::BlockText(9)}) {
    MemoArea memo = EmptyMemoArea();
    SetMemoText(memo, "kept");
    const StorageResult r = storage.ReadMemo(block, memo);
    EXPECT_FALSE(r.done) << block;
    EXPECT_EQ(r.message, " - Can\x60t Get the Memo Field! ") << block;
    EXPECT_EQ(MemoTextView(memo), "kept") << block;
  }
}

// Every call of a section's commit failing in turn.  A commit that says
// it is done holds both changes; one that is not done says why; a failure
// before the first write leaves both files as they were; no lock is left
// behind, but for a refused unlock, which keeps it until the handle closes.
TEST(ChangeSection, EveryFailingCallOfACommitIsToldAndLeavesNoLock) {
  LogBuilder log;
  log.Add({{"FN01", "one"}}, "memo one");
  // One section: a rewrite of record 1 and an append, taken before the
  // faults start.
  struct Section {
    RecordBytes snapshot{}, changed{}, reread{}, added{};
    MemoArea memo = EmptyMemoArea();
  };
  auto begin = [](Workstation& w, Section& c) {
    LogStore& store = w.Store();
    std::int16_t deleted = -1;
    ASSERT_TRUE(store.ReadRecord(1, c.snapshot, deleted).done);
    ASSERT_TRUE(store.BeginSection().done);
    c.changed = c.snapshot;
    ASSERT_EQ(store.PutField("FN01", c.changed, "revised"), EngineStatus::Ok);
    RewriteRequest q{1, &c.snapshot, &c.changed, &c.reread, nullptr, false, false};
    ASSERT_TRUE(store.Rewrite(q).pending);
    ASSERT_EQ(PutRecordFields(store, LogRecord{}, c.added), EngineStatus::Ok);
    SetMemoText(c.memo, "added");
    ASSERT_TRUE(store.Append(c.added, c.memo).pending);
  };
  for (const bool network : {false, true}) {
    Section clean;
    const CallCount counted = CountCalls(
        [&](Workstation& w) {
          w.Install(log);
          w.state.NetworkMode = network;
          ASSERT_TRUE(w.Open());
          begin(w, clean);
          w.faulty->Reset();
        },
        [](Workstation& w) {
          ASSERT_TRUE(w.Store().CommitSection().done);
          EXPECT_EQ(w.Table().RecordCount(), 2u);
        });
    const int* calls = counted.calls;
    const std::vector<bool>& unlocks = counted.unlocks;
    int failuresTold = 0;
    for (int k = 0; k < platform::kFileOpKinds; ++k) {
      // A failed close keeps the handle and its locks, where on Linux close
      // always frees the descriptor and its locks with it.
      if (FileOp(k) == FileOp::Close) continue;
      for (int nth = 1; nth <= calls[k]; ++nth) {
        SCOPED_TRACE("call " + std::to_string(nth) + " of kind " + std::to_string(k) +
                     (network ? " in network mode" : ""));
        Workstation w(nullptr, true);
        w.Install(log);
        w.state.NetworkMode = network;
        ASSERT_TRUE(w.Open());
        Section c;
        begin(w, c);
        w.faulty->Reset();
        w.faulty->FailNth(FileOp(k), nth, 101);
        const std::string table = w.Table().bytes(), memo = w.Memo().bytes();
        const StorageResult r = w.Store().CommitSection();
        EXPECT_FALSE(w.Store().InSection());
        if (!r.Ok()) ++failuresTold;
        if (r.done) {
          EXPECT_EQ(w.Table().RecordCount(), 2u);
          EXPECT_EQ(w.Table().Field(1, "FN01"), "revised   ");
        } else {
          EXPECT_NE(r.status, EngineStatus::Ok);
          EXPECT_FALSE(r.message.empty());
        }
        if (!r.done && w.faulty->Calls(FileOp::Write) < (FileOp(k) == FileOp::Write ? 2 : 1)) {
          EXPECT_EQ(w.Table().bytes(), table);
          EXPECT_EQ(w.Memo().bytes(), memo);
        }
        if (!(FileOp(k) == FileOp::Lock && unlocks[nth - 1])) {
          EXPECT_TRUE(RegionFree(w.mp.files, testing::kTablePath, 4, 4));
          EXPECT_TRUE(RegionFree(w.mp.files, testing::kMemoPath, 0, 0x7FFFFFFF));
        }
      }
    }
    EXPECT_GT(failuresTold, 10);
  }
}

}  // namespace
}  // namespace vortan::logrec
