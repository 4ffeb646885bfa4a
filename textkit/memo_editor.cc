// The memo editor: setting up a memo over the caller's buffer, and the
// command loop of EditMemoText with its commands.
#include <algorithm>

#include "textkit/memo_session.h"

namespace vortan::textkit {
namespace {

constexpr std::uint8_t kCR = 13;
constexpr std::uint8_t kLF = 10;
constexpr std::uint8_t kListEnd = 0;
constexpr std::uint8_t kLiteralRun = 1;
// The largest value LineLimit and LineTotal can hold, both being signed 16-bit fields, so capping
// to it keeps the casts from wrapping.
constexpr int kNoLineLimit = 32767;
constexpr int kWorkCapacity = 255;

bool IsExit(EditCommand command) {
  return command == MemoCommand::Escape || (command >= MemoCommand::Exit35 && command <= MemoCommand::Exit54);
}

}  // namespace

void PrepareMemo(const EditorState& editors, MemoEditState& memo, const MemoSettings& settings,
                 std::uint16_t bufferBytes, std::uint8_t* buffer) {
  const MemoSettings& m = settings;
  memo.WinLeft = static_cast<std::uint8_t>(m.left);
  memo.WinTop = static_cast<std::uint8_t>(m.top);
  memo.WinRight = static_cast<std::uint8_t>(m.right);
  memo.WinBottom = static_cast<std::uint8_t>(m.bottom);
  memo.BodyAttr = m.textAttr;
  memo.ControlAttr = m.controlAttr;
  memo.InsertOn = m.insert;
  memo.IndentOn = m.autoIndent;
  memo.WrapOn = m.wordWrap;
  // Tab divides by this width, so it must not be zero, and 255 is the most its byte can hold.
  memo.TabWidth = static_cast<std::uint8_t>(std::clamp(m.tabWidth, 1, 255));
  memo.HelpNumber = m.helpNumber;
  memo.ViewOnly = false;
  // Margin 0 takes the window's width, so columns 1 to 80 give 80. A margin of 100 with
  // LongestLine 80 also gives 80. Margin() clamps again at each use, because LongestLine may
  // change afterwards.
  memo.RightMargin = static_cast<std::uint8_t>(
      m.margin == 0 ? m.right - m.left + 1 : std::clamp(std::min(m.margin, editors.LongestLine), 1, 255));
  memo.LineLimit = static_cast<std::int16_t>(m.lineLimit > 0 ? std::min(m.lineLimit, kNoLineLimit)
                                                             : kNoLineLimit);
  AttachMemoText(memo, bufferBytes, buffer);
}

void AttachMemoText(MemoEditState& memo, std::uint16_t bufferBytes, std::uint8_t* buffer) {
  memo.Changed = false;
  memo.BufferBytes = bufferBytes;
  memo.TextBuffer = buffer;
  memo.CursorLine = 1;
  memo.CursorCol = 1;
  memo.ShiftCols = 0;
  memo.FirstShownLine = 1;
  memo.FirstShownPos = 1;
  memo.CursorLinePos = 1;
  memo.MarkLine = 1;
  memo.MarkPos = 1;
  const std::uint8_t* begin = buffer;
  const std::uint8_t* end = buffer + bufferBytes;
  // The first end mark decides where the text ends; whatever lies behind it in the buffer is
  // ignored.
  const std::uint8_t* mark = std::find(begin, end, MemoEndMark);
  // These are the values of an empty text, set beforehand so that the early return below leaves a
  // complete state.
  memo.EndMarkPos = 1;
  memo.LineTotal = 1;
  if (mark == end || mark == begin) {
    if (bufferBytes > 0) buffer[0] = MemoEndMark;
    return;
  }
  // Positions count from 1, so a mark at index 2, after the text "ab", gives 3.
  memo.EndMarkPos = static_cast<std::uint16_t>(mark - buffer + 1);
  int lines = 1;
  // Only a CR directly followed by LF ends a line; a lone CR or LF counts as a character. Lines
  // are one more than the pairs found, so "a" CR LF gives 2, the second line being empty.
  for (const std::uint8_t* p = buffer; p + 1 < mark; ++p) {
    if (p[0] == kCR && p[1] == kLF) ++lines;
  }
  memo.LineTotal = static_cast<std::int16_t>(std::min(lines, kNoLineLimit));
}

EditCommand EditMemoText(EditorContext& ctx, MemoEditState& memo, bool viewOnly,
                         std::span<const std::uint8_t> commandList) {
  MemoSession session(ctx, memo, viewOnly, commandList);
  // The callback set below refers to the local session, so it must be replaced before this
  // function returns. Putting the earlier one back also lets an edit started inside another leave
  // the outer one's callback intact.
  std::function<std::string()> outer = std::move(ctx.state.LiveMemoText);
  ctx.state.LiveMemoText = [&session] { return session.LiveText(); };
  const EditCommand command = session.Run();
  ctx.state.LiveMemoText = std::move(outer);
  return command;
}

std::string MemoSession::LiveText() const {
  const std::string_view text(reinterpret_cast<const char*>(Buf()), memo_.EndMarkPos - 1u);
  const std::size_t lineAt = std::min<std::size_t>(memo_.CursorLinePos - 1u, text.size());
  const std::size_t rest = std::min(text.size(), lineAt + stored_.size());
  return std::string(text.substr(0, lineAt)) + work_ + std::string(text.substr(rest));
}

// The session keeps only a view of commandList and references to ctx and memo, so all three must
// outlive it.
MemoSession::MemoSession(EditorContext& ctx, MemoEditState& memo, bool viewOnly,
                         std::span<const std::uint8_t> commandList)
    : ctx_(ctx), editors_(ctx.state), memo_(memo), list_(commandList) {
  memo_.ViewOnly = viewOnly;
  work_.reserve(256);
  stored_.reserve(256);
}

// Each round brings the window up to date, tells the status hook, fetches one command and carries
// it out. Changes within the cursor line stay in work_ until a move, a line operation or the exit
// stores them.
EditCommand MemoSession::Run() {
  platform::Screen& screen = ctx_.screen;
  // Ctrl-Break reaches the program as the key code 0 (bound to Escape)
  // whatever the check says, so there is no check to switch off here.
  const platform::CursorState savedCursor = screen.SaveCursor();
  ShowModeCursor();
  memo_.MarkLine = 1;
  memo_.MarkPos = 1;
  // Starting from the caller's flag keeps a change made in an earlier call from being forgotten
  // when Load writes localChanged_ back to Changed.
  localChanged_ = memo_.Changed;
  // The state may have been changed by the caller between calls; keep the
  // cursor's line in the text and in the window.
  const int cursorLine = std::clamp(static_cast<int>(memo_.CursorLine), 1, static_cast<int>(memo_.LineTotal));
  memo_.FirstShownLine = static_cast<std::int16_t>(
      std::clamp(static_cast<int>(memo_.FirstShownLine), std::max(1, cursorLine - Rows() + 1), cursorLine));
  memo_.FirstShownPos = static_cast<std::uint16_t>(LineStart(memo_.FirstShownLine));
  memo_.CursorCol = std::max<std::uint8_t>(memo_.CursorCol, 1);
  Load(cursorLine, Longest());
  redraw_ = true;
  CheckLineLimit();
  for (;;) {
    ok_ = true;
    const int longest = Longest();
    if (memo_.CursorCol > longest + 1) memo_.CursorCol = static_cast<std::uint8_t>(longest + 1);
    const int width = Cols();
    if (memo_.CursorCol > memo_.ShiftCols + width) {
      // Shifts just far enough to put the cursor in the last column: column 90 in a window 80 wide
      // gives a shift of 10.
      memo_.ShiftCols = static_cast<std::uint8_t>(memo_.CursorCol - width);
      DrawWindow();
    } else if (memo_.CursorCol < memo_.ShiftCols + 1) {
      memo_.ShiftCols = static_cast<std::uint8_t>(memo_.CursorCol - 1);
      DrawWindow();
    } else if (redraw_) {
      DrawWindow();
    } else {
      DrawLine(memo_.CursorLine);
    }
    screen.MoveCursorAbs(memo_.WinLeft + memo_.CursorCol - 1 - memo_.ShiftCols,
                         memo_.WinTop + memo_.CursorLine - memo_.FirstShownLine);
    // Trailing blanks are not kept in the line, but the cursor column stays where it is. It may
    // therefore stand past the line's end, and InsertChar and JoinAtCursor fill the gap when
    // needed.
    TrimWork();
    // Comparing with the stored line lets the flag go off again when an edit not yet stored is
    // undone, for example by RestoreLine.
    memo_.Changed = localChanged_ || work_ != stored_;
    if (editors_.MemoStatusHook) {
      // The hook sees the text's length as it will be once the line is stored.
      const std::uint16_t endMark = memo_.EndMarkPos;
      memo_.EndMarkPos = static_cast<std::uint16_t>(endMark + Pending());
      editors_.MemoStatusHook(memo_);
      // The true position must be back before the next command, since the line lookups and
      // ReplaceBytes take it as the end of the bytes in the buffer.
      memo_.EndMarkPos = endMark;
    }

    std::uint8_t ch = 0;
    EditCommand command = NextCommand(ch);
    if (memo_.ViewOnly && editors_.ViewOnlyBlocked.test(command)) command = MemoCommand::None;
    // A line feed or an end mark in a line would end the line or the text
    // at the next lookup; a literal NUL stands for an extended key.
    const auto filterChar = [&](bool literalKey) {
      if (command != MemoCommand::InsertChar) return;
      if (ch == kCR) {
        command = MemoCommand::NewLine;
      } else if (ch == kLF || ch == MemoEndMark || (literalKey && ch == 0)) {
        command = MemoCommand::None;
      }
    };
    // This matters for runs from the command list: a CR in a run becomes NewLine and the LF after
    // it is dropped, so CR LF breaks the line once.
    filterChar(false);
    if (command == MemoCommand::LiteralNext) {
      // With equal attributes a control character would not be shown as a marked letter, so
      // literal entry is turned off.
      if (memo_.ControlAttr == memo_.BodyAttr) {
        command = MemoCommand::None;
      } else {
        screen.SolidCursor();
        // The key is read from the key source even when LiteralNext itself came from the command
        // list.
        lastKey_ = ReadKey(editors_.MemoKeySource, ctx_.keyboard);
        ch = static_cast<std::uint8_t>(lastKey_ & 0xFF);
        command = MemoCommand::InsertChar;
        ShowModeCursor();
        filterChar(true);
      }
    }
    if (IsExit(command)) {
      Store(true);
      DrawWindow();
      screen.RestoreCursor(savedCursor);
      return command;
    }
    Carry(command, ch);
  }
}

// The list 6, 1, 72, 105, 1, 4 gives LineStart, then types "Hi", then gives Escape. Within a run a
// 0 is a character and does not end the list, while a 1 cannot be typed because it closes the run.
// The position survives between calls, so the keyboard takes over only when the list is used up or
// ended.
EditCommand MemoSession::NextCommand(std::uint8_t& ch) {
  while (!listEnded_ && listPos_ < list_.size()) {
    const std::uint8_t byte = list_[listPos_++];
    if (literalRun_) {
      if (byte == kLiteralRun) {
        literalRun_ = false;
        continue;
      }
      ch = byte;
      return MemoCommand::InsertChar;
    }
    if (byte == kListEnd) {
      listEnded_ = true;
    } else if (byte == kLiteralRun) {
      literalRun_ = true;
    } else {
      return byte;
    }
  }
  const KeySource keys = [this] { return ReadKey(editors_.MemoKeySource, ctx_.keyboard); };
  const EditCommand command = ReadCommand(editors_.MemoKeys, keys, lastKey_, editors_.ControlAfterPrefix);
  ch = static_cast<std::uint8_t>(lastKey_ & 0xFF);
  return command;
}

// Only reports the excess and leaves the text alone. The window is drawn first so that the error
// hook runs over a current picture.
void MemoSession::CheckLineLimit() {
  if (memo_.LineTotal > memo_.LineLimit) {
    DrawWindow();
    ReportError(MemoError::TooManyLines);
  }
}

void MemoSession::Carry(EditCommand command, std::uint8_t ch) {
  namespace C = MemoCommand;
  // col refers to the live cursor column, while line is a copy that keeps the old line number
  // after GoTo has moved the cursor.
  std::uint8_t& col = memo_.CursorCol;
  const int line = memo_.CursorLine;
  switch (command) {
    case C::InsertChar:
      InsertChar(ch);
      break;
    case C::NewLine:
      NewLine();
      break;
    case C::RestoreLine:
      work_ = stored_;
      col = static_cast<std::uint8_t>(restoreCol_);
      break;
    case C::LineStart:
      col = 1;
      break;
    case C::LineEnd:
      col = static_cast<std::uint8_t>(Len() + 1);
      break;
    case C::CharLeft:
      if (col > 1) --col;
      break;
    case C::CharRight:
      if (col <= Longest()) ++col;
      break;
    case C::LineUp:
      if (line > 1) GoTo(line - 1);
      break;
    case C::LineDown:
      if (line < memo_.LineTotal) GoTo(line + 1);
      break;
    case C::ScrollBack:
      if (memo_.FirstShownLine > 1) {
        ScrollBy(-1);
        if (memo_.CursorLine > LastShownLine()) GoTo(LastShownLine());
      }
      break;
    case C::ScrollForward:
      if (memo_.FirstShownLine < memo_.LineTotal) {
        ScrollBy(1);
        if (memo_.CursorLine < memo_.FirstShownLine) GoTo(memo_.FirstShownLine);
      }
      break;
    case C::PageUp:
      PageUp();
      break;
    case C::PageDown:
      PageDown();
      break;
    case C::WindowTop:
      GoTo(memo_.FirstShownLine);
      break;
    case C::WindowBottom:
      GoTo(std::min(LastShownLine(), static_cast<int>(memo_.LineTotal)));
      break;
    case C::TextTop:
      SetTop(1);
      GoTo(1);
      col = 1;
      DrawWindow();
      break;
    case C::TextBottom: {
      const int h = memo_.WinBottom - memo_.WinTop;
      if (line < memo_.LineTotal - h) SetTop(memo_.LineTotal - h);
      GoTo(memo_.LineTotal);
      col = static_cast<std::uint8_t>(Len() + 1);
      break;
    }
    case C::WordLeft:
      WordLeft();
      break;
    case C::WordRight:
      WordRight();
      break;
    case C::DeleteLeft:
      DeleteLeft();
      break;
    case C::DeleteHere:
      if (col <= Len()) {
        work_.erase(col - 1, 1);
      } else if (editors_.DeleteJoinsLines) {
        JoinAtCursor();
      }
      break;
    case C::DeleteToEnd:
      if (col <= Len()) work_.resize(col - 1);
      break;
    case C::DeleteLine:
      // The last line has no CR LF after it to remove, so it is only emptied, and the text keeps
      // at least one line.
      if (line >= memo_.LineTotal) {
        work_.clear();
        col = 1;
      } else {
        // This removes the line as stored in the buffer; edits still in work_ are discarded by
        // Load. The column is set before Load because Load records it for RestoreLine.
        DeleteLineAt(line);
        col = 1;
        Load(line, Longest());
        redraw_ = true;
      }
      break;
    case C::DeleteWord:
      DeleteWord();
      break;
    case C::Tab:
      Tab();
      break;
    case C::ToggleInsert:
      memo_.InsertOn = !memo_.InsertOn;
      ShowModeCursor();
      break;
    case C::ToggleIndent:
      memo_.IndentOn = !memo_.IndentOn;
      break;
    case C::ToggleWrap:
      memo_.WrapOn = !memo_.WrapOn;
      break;
    case C::ReformatParagraph:
    case C::ReformatAll:
      // Reformatting moves through many lines; the window is drawn once
      // when it is done rather than at every step.
      drawHeld_ = true;
      if (command == C::ReformatAll) {
        ReformatAll();
      } else {
        ReformatParagraph();
      }
      // Drawing must be released before CheckLineLimit, which may draw. DrawWindow clears redraw_
      // even while drawing is held, so the request has to be made again here.
      drawHeld_ = false;
      redraw_ = true;
      CheckLineLimit();
      break;
    case C::Help:
      if (editors_.MemoHelpHook) editors_.MemoHelpHook(kMemoHelpCaller, memo_, memo_.HelpNumber);
      break;
    default:
      break;
  }
}

void MemoSession::InsertChar(std::uint8_t ch) {
  std::uint8_t& col = memo_.CursorCol;
  if (col > Longest()) return;
  const int len = Len();
  const bool pastEnd = col > len;
  // With "ab" and the cursor in column 6 the gap is 3, so typing x gives "ab   x". A blank typed
  // past the end only moves the cursor, as it would be trimmed anyway.
  const int gap = col - 1 - len;  // blanks between the line's end and the cursor
  if (!memo_.InsertOn) {
    if (!pastEnd) {
      work_[col - 1] = static_cast<char>(ch);
    } else if (ch != ' ' && RoomFor(gap + 1)) {
      work_.append(static_cast<std::size_t>(gap), ' ');
      work_.push_back(static_cast<char>(ch));
    }
    ++col;
  } else {
    if (len >= Longest()) return;
    if (pastEnd) {
      if (ch == ' ') {
        ++col;
      } else if (RoomFor(gap + 1)) {
        work_.append(static_cast<std::size_t>(gap), ' ');
        work_.push_back(static_cast<char>(ch));
        ++col;
      }
    } else if (RoomFor(1)) {
      work_.insert(work_.begin() + (col - 1), static_cast<char>(ch));
      ++col;
    }
  }
  // The column has already advanced here. With margin 76, the 76th character leaves the length at
  // 76 and nothing wraps; the 77th does. Typing further left in an overlong line does not wrap it.
  const int margin = Margin();
  if (memo_.WrapOn && col > margin && Len() > margin) {
    WrapCursorLine(true);
    redraw_ = true;
  }
}

// In insert mode the line is split at the cursor; in overwrite mode the cursor just goes to the
// start of the next line, and on the last line GoTo's clamp keeps it there.
void MemoSession::NewLine() {
  std::uint8_t& col = memo_.CursorCol;
  const std::size_t firstChar = work_.find_first_not_of(' ');
  const int indent = firstChar == std::string::npos ? 0 : static_cast<int>(firstChar);
  const bool indented = memo_.IndentOn && memo_.InsertOn;
  if (memo_.InsertOn) {
    // The indentation is put in at the cursor so that the split carries it to the new line: "
    // abcd" broken before c becomes "  ab  cd", and Split drops the blanks before the break,
    // leaving "  ab" and "  cd".
    if (memo_.IndentOn && col <= Len() && indent > 0) {
      if (!RoomFor(indent)) return;
      // A refused line break leaves the indentation in; repeated, it must
      // not grow the line beyond the working copy.
      if (Len() + indent > kWorkCapacity) return;
      work_.insert(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(indent), ' ');
    }
    // Split works on the buffer, so the line must be stored first. It also makes work_ equal to
    // stored_, so the Store inside GoTo writes nothing over the line just shortened.
    Store(false);
    if (col > Len() + 1) col = static_cast<std::uint8_t>(Len() + 1);
    if (!Split(memo_.CursorLine, col, memo_.LineLimit)) return;
  }
  GoTo(memo_.CursorLine + 1);
  col = static_cast<std::uint8_t>(indented ? indent + 1 : 1);
  if (memo_.InsertOn) DrawWindow();
}

void MemoSession::WordLeft() {
  std::uint8_t& col = memo_.CursorCol;
  if (col == 1) {
    if (memo_.CursorLine > 1) {
      GoTo(memo_.CursorLine - 1);
      col = static_cast<std::uint8_t>(Len() + 1);
    }
    return;
  }
  // Columns past the line's end count as blank, and testing that first keeps the index within
  // work_.
  const auto blankAt = [this](int c) { return c > Len() || work_[c - 1] == ' '; };
  // Skips blanks to the left, then goes to the start of the word found: in "ab cd" column 5 leads
  // to 4, and column 4 to 1.
  int c = col - 1;
  while (c >= 1 && blankAt(c)) --c;
  if (c < 1) {
    col = 1;
    return;
  }
  while (c > 1 && !blankAt(c - 1)) --c;
  col = static_cast<std::uint8_t>(c);
}

void MemoSession::WordRight() {
  std::uint8_t& col = memo_.CursorCol;
  const int len = Len();
  if (col > len) {
    if (memo_.CursorLine < memo_.LineTotal) {
      GoTo(memo_.CursorLine + 1);
      col = 1;
    }
    return;
  }
  // In "ab cd" column 1 leads to 4. From the last word the cursor ends just after the line, and
  // the next call moves on to the following line.
  int c = col + 1;
  while (c <= len && work_[c - 1] != ' ') ++c;
  while (c <= len && work_[c - 1] == ' ') ++c;
  col = static_cast<std::uint8_t>(c);
}

void MemoSession::DeleteLeft() {
  std::uint8_t& col = memo_.CursorCol;
  if (col > 1) {
    --col;
    if (col <= Len()) work_.erase(col - 1, 1);
    return;
  }
  const int line = memo_.CursorLine;
  if (line == 1) return;
  // The line above is loaded first so that its length gives the column of the seam. After the join
  // it is loaded again, because work_ then lacks the text that was added, and Load may break the
  // result if it is too long.
  GoTo(line - 1);
  col = static_cast<std::uint8_t>(Len() + 1);
  Join(line);
  Load(line - 1, Longest());
  DrawWindow();
}

// Removes from the cursor to the start of the next word: in "ab cd ef" at column 4, "cd " goes and
// "ab ef" stays. On a blank only the blanks go, and past the end the next line is joined.
void MemoSession::DeleteWord() {
  const int col = memo_.CursorCol;
  const int len = Len();
  if (col > len) {
    JoinAtCursor();
    return;
  }
  int end = col;
  if (work_[col - 1] != ' ') {
    while (end <= len && work_[end - 1] != ' ') ++end;
  }
  while (end <= len && work_[end - 1] == ' ') ++end;
  work_.erase(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(end - col));
}

void MemoSession::JoinAtCursor() {
  const int line = memo_.CursorLine;
  if (line >= memo_.LineTotal) return;
  const int gap = memo_.CursorCol - 1 - Len();
  if (!RoomFor(gap)) return;
  // Blanks bring the next line to the cursor: "ab" with the cursor in column 5, joined with "cd",
  // gives "ab  cd". The line is then stored untrimmed, or these blanks would be lost before the
  // join.
  if (gap > 0) work_.append(static_cast<std::size_t>(gap), ' ');
  Store(false);
  Join(line + 1);
  Load(line, Longest());
  DrawWindow();
}

void MemoSession::Tab() {
  std::uint8_t& col = memo_.CursorCol;
  const int width = std::max<int>(memo_.TabWidth, 1);
  // Stops lie one past each multiple of the width: with width 8, column 1 leads to 9 and column 9
  // to 17.
  const int stop = width * ((col - 1) / width + 1) + 1;
  const int len = Len();
  if (!memo_.InsertOn || col > len) {
    col = static_cast<std::uint8_t>(std::min(stop, 255));
    return;
  }
  const int blanks = stop - col;
  // Up to the margin, a tab is refused unless the line stays shorter than the margin: with length
  // 70 and margin 76, 5 blanks fit but 6 do not.
  const int margin = Margin();
  // Beyond the margin nothing else would stop a run of tabs, so the line
  // is held to what the working copy can take.
  if (RoomFor(blanks) && (len > margin || margin - len > blanks) && len + blanks <= kWorkCapacity) {
    work_.insert(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(blanks), ' ');
    col = static_cast<std::uint8_t>(stop);
  }
}

void MemoSession::PageUp() {
  const int h = memo_.WinBottom - memo_.WinTop;
  if (memo_.FirstShownLine == 1) {
    GoTo(1);
  } else if (memo_.CursorLine < h) {
    SetTop(1);
    GoTo(1);
  } else {
    // Keeps the cursor in the same window row. With 25 rows, top 50 and cursor 55 become 26 and
    // 31, so the old top line stays visible as the bottom row.
    const int d = memo_.CursorLine - memo_.FirstShownLine;
    SetTop(std::max(1, memo_.FirstShownLine - h));
    GoTo(memo_.FirstShownLine + d);
  }
}

void MemoSession::PageDown() {
  const int w = Rows();
  const int total = memo_.LineTotal;
  if (memo_.ViewOnly && total <= w) return;
  if (memo_.FirstShownLine >= total) return;
  // A text that fits the window is moved until its last line is at the top, with the cursor on it.
  if (total <= w) {
    SetTop(total);
    GoTo(total);
    return;
  }
  const int d = memo_.CursorLine - memo_.FirstShownLine;
  SetTop(std::min(total, memo_.FirstShownLine + w - 1));
  GoTo(memo_.FirstShownLine + d);
}

}  // namespace vortan::textkit
