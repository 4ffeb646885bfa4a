// The log record model: the binding of LogRecord to the table's record
// buffer by field name, the capacities, and showing a record and its memo.
#include <gtest/gtest.h>

#include "screens/screens.h"
#include "tests/logrec/log_fixture.h"

namespace vortan::logrec {
namespace {

using dbf::EngineStatus;
using testing::BlockText;
using screens::LogState;
using screens::NextMemoLine;
using testing::LogBuilder;
using testing::Workstation;

// Checks how a LogRecord's values travel to and from the 512-byte record buffer, and how records
// and memos reach the screen. Values go from TransferRecord through PutRecordValues into
// RecordBuffer, and come back through GetRecordValues or LoadRecord; the show and trim functions
// work on WorkRecord, so a test fills that or copies TransferRecord into it first. The fixture's
// workstation carries this shared state, and a log has to be installed and opened before records
// are moved. The memo line tests without the fixture work on a bare MemoArea.
std::string BufferText(const RecordBytes& b) { return std::string(b.begin(), b.end()); }

class RecordModelTest : public ::testing::Test {
 protected:
  // The ASSERT leaves only this helper when it fails; the calling test runs on.
  void Open(const LogBuilder& log) {
    ws.Install(log);
    ASSERT_TRUE(ws.Open());
  }
  Workstation ws;
  // Bound to ws.state, so it must stay declared after ws.
  LogState& s = ws.state;
};

TEST_F(RecordModelTest, PutPadsValuesGetKeepsTheFullWidthAndTrimCutsIt) {
  Open(LogBuilder());
  s.TransferRecord.FN01 = "abc";
  s.TransferRecord.FN15 = "usr";
  s.TransferRecord.MEMOFLD = BlockText(7);
  PutRecordValues(ws.context);
  EXPECT_EQ(ws.Last(), EngineStatus::Ok);
  const std::string bytes = BufferText(s.RecordBuffer);
  EXPECT_EQ(bytes.substr(0, 11), " abc       ");  // active flag, FN01 padded to 10
  EXPECT_EQ(bytes.substr(512 - 10), "         7");

  // Emptied so that the values checked below can only have come from the buffer.
  s.TransferRecord = LogRecord{};
  GetRecordValues(ws.context);
  EXPECT_EQ(s.TransferRecord.FN01, "abc       ");
  EXPECT_EQ(s.TransferRecord.FN03, std::string(67, ' '));
  EXPECT_EQ(s.TransferRecord.MEMOFLD, "         7");
  s.WorkRecord = s.TransferRecord;
  TrimRecordFields(ws.context);
  EXPECT_EQ(s.WorkRecord.FN01, "abc");
  EXPECT_EQ(s.WorkRecord.FN03, "");
  EXPECT_EQ(s.WorkRecord.FN15, "usr    ");  // only FN01..FN14 are trimmed
  EXPECT_TRUE(ws.mp.speaker.pauses.empty()) << "no error box";
}

TEST_F(RecordModelTest, AnEmptyRecordIsPutAsBlanksOnly) {
  Open(LogBuilder());
  // Filled with a visible byte so that any position the put leaves alone, the leading flag
  // included, would show up.
  s.RecordBuffer.fill('x');
  PutRecordValues(ws.context);
  EXPECT_EQ(BufferText(s.RecordBuffer), std::string(512, ' '));
}

TEST(RecordMembers, KeepTheirCapacityWhenAssignedOrCopied) {
  LogRecord r;
  r.FN01 = "0123456789abcdef";
  EXPECT_EQ(r.FN01, "0123456789");
  // Both assignments cut: FN03 keeps 67 of the 80 characters, and FN15 keeps 7 of those.
  r.FN15 = r.FN03 = std::string(80, 'z');
  EXPECT_EQ(r.FN03.size(), 67u);
  EXPECT_EQ(r.FN15.size(), 7u);
  LogRecord copy = r;
  copy.FN08 = copy.FN03;
  EXPECT_EQ(copy.FN08, "zzzzzz");
  for (const LogFieldBinding& f : kLogFields) {
    // Ties each member's capacity to the width of the table field with the same name, so changing
    // one without the other fails here.
    EXPECT_EQ((LogRecord{}.*f.member).capacity(),
              std::find_if(logrec::kLogTableFields.begin(), logrec::kLogTableFields.end(),
                           [&](const dbf::FieldDef& t) { return t.Name == f.name; })
                  ->Width)
        << f.name;
  }
}

// A table another program wrote may lack one of the text fields: the
// other values still move and nothing is reported; only a failure on the
// memo field, the last one, reaches the error box.
TEST_F(RecordModelTest, AMissingTextFieldIsSkippedSilentlyAMissingMemoFieldIsReported) {
  struct Case {
    const char* missing;
    EngineStatus status;
    const char* putMessage;  // "" when no box may show
    const char* getMessage;
  } cases[] = {
      {"FN05", EngineStatus::Ok, "", ""},
      {"FN15", EngineStatus::Ok, "", ""},
      {"MEMOFLD", EngineStatus::ErrNotFound, " Values Not Put into Buffer!", " Values Not Got from Buffer!"},
  };
  for (const Case& c : cases) {
    // A new workstation for each case, so no buffer content or error box carries over from the
    // case before.
    Workstation w;
    std::vector<dbf::FieldDef> fields;
    for (const auto& f : logrec::kLogTableFields) {
      if (f.Name != c.missing) fields.push_back(f);
    }
    LogBuilder log(fields);
    log.Add({{"FN01", "kept"}, {"FN06", "six"}}, std::nullopt);
    w.Install(log);
    ASSERT_TRUE(w.Open()) << c.missing;
    LogState& st = w.state;

    st.TransferRecord.FN01 = "one";
    // Set even where the table has no FN05, to show that the put goes on to FN06 after it.
    st.TransferRecord.FN05 = "lost";
    st.TransferRecord.FN06 = "six";
    PutRecordValues(w.context);
    EXPECT_EQ(w.Last(), c.status) << c.missing;
    EXPECT_EQ(w.RowText(17, 21), c.putMessage) << c.missing;
    const std::string bytes = BufferText(st.RecordBuffer);
    EXPECT_EQ(bytes.substr(1, 3), "one") << c.missing;
    // Searched for rather than read at a fixed offset, because FN06 moves forward when FN05 is
    // left out of the table.
    EXPECT_NE(bytes.find("six"), std::string::npos) << c.missing;

    // The box stays on the screen after the put, so its message is blanked; otherwise the check
    // after the load could read the old text.
    w.mp.screen.WriteAt(std::string(48, ' '), 17, 21, st.Colours.NormalAttr);
    st.CurrentRecNo = 1;
    // The load counts as done even when the memo field is missing; only the status and the box
    // tell of it.
    EXPECT_TRUE(LoadRecord(w.context)) << c.missing;
    EXPECT_EQ(w.Last(), c.status) << c.missing;
    EXPECT_EQ(w.RowText(17, 21), c.getMessage) << c.missing;
    EXPECT_EQ(st.TransferRecord.FN01, "kept      ") << c.missing;
    EXPECT_EQ(st.TransferRecord.FN06.view().substr(0, 3), "six") << c.missing;
    // The load empties the member of a missing field: in the FN05 case the "lost" set above is
    // gone, not kept as if it had been read.
    EXPECT_EQ(std::string(st.TransferRecord.*
                          std::find_if(kLogFields.begin(), kLogFields.end(),
                                       [&](const LogFieldBinding& f) { return f.name == c.missing; })
                              ->member),
              "")
        << c.missing;
  }
}

// In a table without FN05 every new entry is stored, with the fields the
// table has.
TEST_F(RecordModelTest, ATableWithoutATextFieldStillStoresNewRecords) {
  std::vector<dbf::FieldDef> fields;
  for (const auto& f : logrec::kLogTableFields) {
    if (f.Name != "FN05") fields.push_back(f);
  }
  Open(LogBuilder(fields));
  s.TransferRecord.FN01 = "new one";
  s.TransferRecord.FN05 = "not stored";
  PutRecordValues(ws.context);
  SetMemoText(s.MemoText, "its memo", 2);
  // MEMOFLD was still empty at the put; the append stores the memo and fills in its block number,
  // which the last check follows.
  AppendLogRecord(ws.context);
  EXPECT_EQ(ws.Last(), EngineStatus::Ok);
  EXPECT_TRUE(ws.mp.speaker.pauses.empty()) << "no error box";
  ASSERT_EQ(ws.Table().RecordCount(), 1u);
  EXPECT_EQ(ws.Table().Field(1, "FN01"), "new one   ");
  EXPECT_EQ(ws.Memo().At(ws.Table().Field(1, "MEMOFLD")), "its memo");
}

// The bytes must fit in the area, as the copy has no bound of its own. The rest stays zero.
MemoArea AreaOf(std::string_view bytes) {
  MemoArea area{};
  std::copy(bytes.begin(), bytes.end(), area.begin());
  return area;
}

std::vector<std::string> ShownLines(const MemoArea& area) {
  std::vector<std::string> lines;
  std::size_t position = 0;
  bool atEnd = false;
  // The limit of 20 ends the loop even if atEnd is never set. The line that sets atEnd is still
  // kept, so a lone end mark gives one empty line.
  while (!atEnd && lines.size() < 20) {
    std::string line;
    NextMemoLine(area, position, line, atEnd);
    lines.push_back(line);
  }
  return lines;
}

TEST(NextMemoLine, TakesDisplayLinesUpToTheEndOfTheText) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::string hundred(100, 'a');
  // A display line holds 76 characters and the rest up to the line end is dropped: of 100 a's, 24
  // vanish and "next" follows. A NUL ends the text like the end mark; the explicit length 4 keeps
  // it inside the string.
  const Case cases[] = {
      {"abc\r\ndef\x1A", {"abc", "def"}},
      {hundred + "\r\nnext\x1A", {std::string(76, 'a'), "next"}},
      {"one\rtwo\x1A", {"one", "two"}},  // a lone CR ends the line, takes nothing more
      {"one\r\n\r\nthree\x1A", {"one", "", "three"}},
      {std::string("x\0y\x1A", 4), {"x"}},
      {"\x1A"
       "after",
       {""}},
      {std::string(kMemoAreaSize, 'z'), {std::string(76, 'z')}},  // no end mark at all
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownLines(AreaOf(c.text)), c.lines) << c.text.substr(0, 20);
  }
}

TEST_F(RecordModelTest, TheStoredMemoShowsItsFirstTenLinesAndAnEmptyMemoBlanksTheArea) {
  LogBuilder log;
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += "line " + std::to_string(i) + (i < 12 ? "\r\n" : "");
  log.Add({}, twelve);
  log.Add({}, "");
  Open(log);

  // Each memo added above fits in one block, so they lie in blocks 1 and 2.
  s.WorkRecord.MEMOFLD = BlockText(1);
  ShowStoredMemo(ws.context);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(ws.RowText(12 + i, 2, 79), " line " + std::to_string(i + 1)) << "row " << 12 + i;
  }
  EXPECT_EQ(ws.mp.screen.RowAttrs(12, {{s.Colours.NormalAttr, 'N'}}).substr(1, 78), std::string(78, 'N'));

  // Shown over the ten lines still on the screen, so the blank rows prove they were cleared.
  s.WorkRecord.MEMOFLD = BlockText(2);
  ShowStoredMemo(ws.context);
  for (int row = 12; row <= 21; ++row) EXPECT_EQ(ws.RowText(row, 2, 79), "") << row;
}

TEST_F(RecordModelTest, RecordValuesGoToTheirValueColumnsAndTheStampsOnlyInBrowseOrFind) {
  Open(LogBuilder());
  s.WorkRecord.FN01 = "F-1       ";
  s.WorkRecord.FN15 = "usr";
  s.WorkRecord.FN06 = "six";
  s.WorkRecord.FN14 = "fourteen";
  s.WorkRecord.STARTDATE = "04/01/24";
  s.WorkRecord.ELAPSETIME = "01:25";
  // Taken before the first showing, to prove that row 2 stays untouched outside browse mode.
  const std::string statusLine = ws.Row(2);
  ShowRecordValues(ws.context);
  EXPECT_EQ(ws.Row(2), statusLine);
  // Row gives a string counted from 0, so offset 11 is screen column 12.
  EXPECT_EQ(ws.Row(3).substr(11, 10), "F-1       ");
  EXPECT_EQ(ws.Row(3).substr(71, 3), "usr");
  EXPECT_EQ(ws.Row(7).substr(8, 3), "six");
  EXPECT_EQ(ws.Row(10).substr(14, 8), "fourteen");

  s.BrowseMode = true;
  ShowRecordValues(ws.context);
  EXPECT_EQ(ws.Row(2).substr(9, 8), "04/01/24");
  EXPECT_EQ(ws.Row(2).substr(56, 5), "01:25");
}

}  // namespace
}  // namespace vortan::logrec
