// A record on the screen: moving it between the table's record buffer and
// the program's records, and showing it and its memo.
#include <algorithm>

#include "screens/screens_steps.h"

namespace vortan::screens {

using EngineStatus = logrec::StoreStatus;

namespace {

struct ValuePlace {
  BoundedText LogRecord::*member;
  int row;
  int col;
};

// The value columns of the labels, in the order the values are written.
constexpr std::array<ValuePlace, 15> kValuePlaces{{
    {&LogRecord::FN01, 3, 12},
    {&LogRecord::FN02, 3, 35},
    {&LogRecord::FN15, 3, 72},
    {&LogRecord::FN03, 4, 12},
    {&LogRecord::FN04, 5, 12},
    {&LogRecord::FN05, 6, 12},
    {&LogRecord::FN06, 7, 9},
    {&LogRecord::FN07, 7, 36},
    {&LogRecord::FN08, 7, 57},
    {&LogRecord::FN09, 7, 70},
    {&LogRecord::FN10, 8, 12},
    {&LogRecord::FN11, 8, 39},
    {&LogRecord::FN12, 8, 64},
    {&LogRecord::FN13, 9, 11},
    {&LogRecord::FN14, 10, 15},
}};

constexpr int kFirstMemoRow = 12;

void TrimTrailingControls(BoundedText& text) {
  std::string_view v = text.view();
  while (!v.empty() && static_cast<std::uint8_t>(v.back()) <= 32) v.remove_suffix(1);
  text = std::string(v);
}

// Shows up to ten lines of a memo area from its first byte.
void ShowMemoLines(LogContext& c, const MemoArea& text) {
  std::size_t position = 0;
  bool atEnd = false;
  std::string line;
  for (int i = 0; i < kMemoRows && !atEnd; ++i) {
    NextMemoLine(text, position, line, atEnd);
    c.platform.screen.WriteAt(line, kFirstMemoRow + i, 3, c.state.Colours.NormalAttr);
  }
}

// Leaves the memo field's status in LastStatus and reports only its
// failure: a table written by another program may lack one of the text
// fields, and its records are still stored and shown with the fields it has.
void FinishFieldPass(LogContext& c, EngineStatus memoStatus, std::string_view message) {
  c.state.LastStatus = memoStatus;
  if (memoStatus != EngineStatus::Ok) ShowStorageError(c, message);
}

}  // namespace

void PutRecordValues(LogContext& c) {
  EngineStatus memoStatus = EngineStatus::Ok;
  static_cast<void>(PutRecordFields(Store(c), c.state.TransferRecord, c.state.RecordBuffer, &memoStatus));
  FinishFieldPass(c, memoStatus, " Values Not Put into Buffer!");
}

void GetRecordValues(LogContext& c) {
  LogState& s = c.state;
  if (!Store(c).IsOpen()) {
    FinishFieldPass(c, EngineStatus::ErrNotOpen, " Values Not Got from Buffer!");
    return;
  }
  // Each member in turn; the status left is the last field's, MEMOFLD's.
  EngineStatus status = EngineStatus::Ok;
  for (std::size_t i = 0; i < kLogFields.size(); ++i) {
    std::string_view value;
    status = Store(c).LogField(i, s.RecordBuffer, value) ? EngineStatus::Ok : EngineStatus::ErrNotFound;
    s.TransferRecord.*kLogFields[i].member = value;
  }
  FinishFieldPass(c, status, " Values Not Got from Buffer!");
}

void TrimRecordFields(LogContext& c) {
  for (std::size_t i = 0; i < 14; ++i) TrimTrailingControls(c.state.WorkRecord.*kLogFields[i].member);
}

void ShowWholeRecord(LogContext& c) {
  TrimTrailingControls(c.state.WorkRecord.FN15);
  DrawFieldLabels(c);
  ShowRecordValues(c);
  ShowStoredMemo(c);
}

void ShowRecordValues(LogContext& c) {
  const LogRecord& r = c.state.WorkRecord;
  const std::uint8_t attr = c.state.Colours.NormalAttr;
  if (c.state.FindMode || c.state.BrowseMode) {
    for (const StampColumn& p : kStampColumns)
      c.platform.screen.WriteAt(r.*p.member, kStatusRow, p.col, attr);
  }
  for (const ValuePlace& p : kValuePlaces) c.platform.screen.WriteAt(r.*p.member, p.row, p.col, attr);
}

void ClearMemoArea(LogContext& c) {
  const std::string blanks(78, ' ');
  for (int row = kFirstMemoRow; row < kFirstMemoRow + kMemoRows; ++row) {
    c.platform.screen.WriteAt(blanks, row, 2, c.state.Colours.NormalAttr);
  }
}

void NextMemoLine(const MemoArea& text, std::size_t& position, std::string& line, bool& atEnd) {
  line.clear();
  while (true) {
    if (position >= text.size()) {
      atEnd = true;
      return;
    }
    const std::uint8_t ch = text[position];
    if (ch == '\r') {
      ++position;
      // A lone carriage return ends the line too; only a following line
      // feed belongs to it.
      if (position < text.size() && text[position] == '\n') ++position;
      return;
    }
    if (ch == 0 || ch == kMemoEndMark) {
      atEnd = true;
      return;
    }
    if (line.size() < static_cast<std::size_t>(kMemoLineWidth)) line.push_back(static_cast<char>(ch));
    ++position;
  }
}

void ShowStoredMemo(LogContext& c) {
  // Cleared before the read, so that a memo that cannot be read shows its
  // error box over an empty memo area, not over another record's memo.
  ClearMemoArea(c);
  LoadMemo(c);
  ShowMemoLines(c, c.state.MemoText);
}

void ShowEditedMemo(LogContext& c) { ShowMemoLines(c, c.state.MemoEditBuffer); }

}  // namespace vortan::screens
