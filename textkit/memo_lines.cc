// The memo editor's text model: finding, storing, loading, splitting and
// joining lines in the caller's buffer, scrolling, and drawing the window.
#include <algorithm>
#include <cstring>

#include "textkit/memo_session.h"

namespace vortan::textkit {
namespace {

constexpr std::uint8_t kCR = 13;
constexpr std::uint8_t kLF = 10;
constexpr std::string_view kLineEnd = "\r\n";
constexpr int kWorkCapacity = 255;

}  // namespace

int MemoSession::Longest() const {
  // Two columns at least, so that breaking a long line always makes
  // progress; at most 254, so that the cursor column fits its byte.
  return std::clamp(editors_.LongestLine, 2, kWorkCapacity - 1);
}

int MemoSession::Margin() const {
  // A margin beyond the longest line would have reformatting make lines
  // that the next move breaks again, and the two would take turns for ever.
  return std::clamp(static_cast<int>(memo_.RightMargin), 1, Longest());
}

int MemoSession::LineStart(int n) {
  if (n <= 1) {
    memo_.MarkLine = 1;
    memo_.MarkPos = 1;
    return 1;
  }
  const int end = memo_.EndMarkPos;
  if (n > memo_.LineTotal) return end;
  int line = memo_.MarkLine;
  int pos = memo_.MarkPos;
  if (line < 1 || line > memo_.LineTotal || pos < 1 || pos > end) {
    line = 1;
    pos = 1;
  }
  while (line < n) {
    int q = pos;
    while (q + 1 < end && !(At(q) == kCR && At(q + 1) == kLF)) ++q;
    if (q + 1 >= end) return end;
    pos = q + 2;
    ++line;
  }
  while (line > n) {
    // The line end before this line sits at pos - 2; look for the one
    // before that.
    int q = pos - 3;
    while (q >= 2 && !(At(q) == kLF && At(q - 1) == kCR)) --q;
    pos = q >= 2 ? q + 1 : 1;
    --line;
  }
  memo_.MarkLine = static_cast<std::int16_t>(line);
  memo_.MarkPos = static_cast<std::uint16_t>(pos);
  return pos;
}

int MemoSession::LineLength(int n) {
  if (n < 1 || n > memo_.LineTotal) return 0;
  const int start = LineStart(n);
  const int end = memo_.EndMarkPos;
  int q = start;
  while (q + 1 < end && !(At(q) == kCR && At(q + 1) == kLF)) ++q;
  return q + 1 < end ? q - start : std::max(0, end - start);
}

std::string_view MemoSession::LineBytes(int n) {
  const int length = std::min(LineLength(n), kWorkCapacity);
  if (length == 0) return {};
  return {reinterpret_cast<const char*>(Buf()) + LineStart(n) - 1, static_cast<std::size_t>(length)};
}

bool MemoSession::ReplaceBytes(int pos, int oldLen, std::string_view bytes) {
  const int end = memo_.EndMarkPos;
  const int delta = static_cast<int>(bytes.size()) - oldLen;
  if (pos < 1 || oldLen < 0 || pos + oldLen > end || end + delta > memo_.BufferBytes) {
    return false;
  }
  std::uint8_t* at = Buf() + pos - 1;
  // The rest of the text moves together with its end mark.
  std::memmove(at + bytes.size(), at + oldLen, static_cast<std::size_t>(end - (pos + oldLen) + 1));
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  memo_.EndMarkPos = static_cast<std::uint16_t>(end + delta);
  // A line stored above the window (after ScrollForward) moves the top line.
  if (pos < memo_.FirstShownPos) {
    memo_.FirstShownPos = static_cast<std::uint16_t>(memo_.FirstShownPos + delta);
  }
  memo_.MarkLine = memo_.FirstShownLine;
  memo_.MarkPos = memo_.FirstShownPos;
  return true;
}

bool MemoSession::Fits(int growth) const {
  return memo_.EndMarkPos + Pending() + growth <= memo_.BufferBytes;
}

bool MemoSession::RoomFor(int growth) {
  if (growth <= 0) return true;
  if (memo_.BufferBytes >= memo_.EndMarkPos + 2 + Pending() + growth) return true;
  ReportError(MemoError::NoRoom);
  return false;
}

void MemoSession::ReportError(int code) {
  if (editors_.MemoErrorHook) editors_.MemoErrorHook(memo_, code);
}

void MemoSession::MarkChanged() {
  memo_.Changed = true;
  localChanged_ = true;
}

void MemoSession::TrimWork() {
  const std::size_t last = work_.find_last_not_of(' ');
  work_.resize(last == std::string::npos ? 0 : last + 1);
}

void MemoSession::Store(bool trim) {
  if (trim) TrimWork();
  if (work_ == stored_) return;
  if (!ReplaceBytes(memo_.CursorLinePos, static_cast<int>(stored_.size()), work_)) {
    // The room rule keeps this from happening; should it, the buffer stays
    // valid and the line as stored.
    work_ = stored_;
    return;
  }
  stored_ = work_;
  MarkChanged();
}

void MemoSession::Load(int n, int limit) {
  // The previous line is stored or given up by now, so nothing is pending.
  work_.clear();
  stored_.clear();
  memo_.CursorLine = static_cast<std::int16_t>(n);
  memo_.CursorLinePos = static_cast<std::uint16_t>(LineStart(n));
  if (LineLength(n) > limit) {
    BreakOnLoad(n, limit);
    ReportError(MemoError::LineBroken);
    redraw_ = true;
  }
  work_.assign(LineBytes(n));
  stored_ = work_;
  restoreCol_ = memo_.CursorCol;
  memo_.Changed = localChanged_;
}

void MemoSession::BreakOnLoad(int n, int limit) {
  const int start = LineStart(n);
  int col = limit;
  for (int c = limit; c >= 2; --c) {
    if (At(start + c - 1) == ' ') {
      col = c;
      break;
    }
  }
  if (Split(n, col, memo_.LineLimit + 1)) return;
  // The working copy cannot hold the whole line, so it is broken all the
  // same, past the line limit if need be; when the buffer is short of
  // room, the characters just before the break give their bytes to the
  // line end, so the text never grows beyond the buffer.
  const int p = start + col - 1;
  int dropped = 0;
  while (p - dropped - 1 >= start && At(p - dropped - 1) == ' ') ++dropped;
  const int need = 2 - dropped;
  int before = 0;
  int after = 0;
  if (need > 0 && !Fits(need)) {
    before = std::min(need, p - dropped - start);
    after = need - before;
  }
  if (ReplaceBytes(p - dropped - before, dropped + before + after, kLineEnd)) {
    ++memo_.LineTotal;
    MarkChanged();
  }
}

bool MemoSession::Split(int n, int col, int lineLimit) {
  if (memo_.LineTotal >= lineLimit) {
    ReportError(MemoError::LineLimit);
    ok_ = false;
    return false;
  }
  const int start = LineStart(n);
  const int p = start + std::clamp(col, 1, LineLength(n) + 1) - 1;
  int dropped = 0;
  while (p - dropped - 1 >= start && At(p - dropped - 1) == ' ') ++dropped;
  if (!RoomFor(2 - dropped) || !ReplaceBytes(p - dropped, dropped, kLineEnd)) {
    ok_ = false;
    return false;
  }
  ++memo_.LineTotal;
  MarkChanged();
  return true;
}

void MemoSession::Join(int n) {
  if (n < 2 || n > memo_.LineTotal) return;
  if (ReplaceBytes(LineStart(n) - 2, 2, {})) {
    --memo_.LineTotal;
    MarkChanged();
  }
}

void MemoSession::DeleteLineAt(int n) {
  if (n < 1 || n >= memo_.LineTotal) return;
  if (ReplaceBytes(LineStart(n), LineLength(n) + 2, {})) {
    --memo_.LineTotal;
    MarkChanged();
  }
}

void MemoSession::GoTo(int n, bool typing) {
  n = std::clamp(n, 1, static_cast<int>(memo_.LineTotal));
  Store(typing);
  if (n < memo_.FirstShownLine) {
    ScrollBy(n - memo_.FirstShownLine);
  } else if (n > LastShownLine()) {
    ScrollBy(n - LastShownLine());
  }
  Load(n, typing ? Longest() : kWorkCapacity);
}

void MemoSession::ScrollBy(int rows) {
  memo_.FirstShownLine = static_cast<std::int16_t>(memo_.FirstShownLine + rows);
  memo_.FirstShownPos = static_cast<std::uint16_t>(LineStart(memo_.FirstShownLine));
  const int count = std::abs(rows);
  if (drawHeld_) return;
  if (count >= Rows()) {
    DrawWindow();
    return;
  }
  platform::Screen& screen = ctx_.screen;
  const std::uint8_t console = screen.ConsoleAttr;
  screen.ConsoleAttr = memo_.BodyAttr;
  if (rows > 0) {
    screen.ScrollUp(memo_.WinLeft, memo_.WinTop, memo_.WinRight, memo_.WinBottom, count);
  } else {
    screen.ScrollDown(memo_.WinLeft, memo_.WinTop, memo_.WinRight, memo_.WinBottom, count);
  }
  screen.ConsoleAttr = console;
  const int first = rows > 0 ? Rows() - count + 1 : 1;
  for (int row = first; row < first + count; ++row) DrawRow(row);
}

void MemoSession::SetTop(int n) {
  n = std::clamp(n, 1, static_cast<int>(memo_.LineTotal));
  Store(true);
  memo_.FirstShownLine = static_cast<std::int16_t>(n);
  memo_.FirstShownPos = static_cast<std::uint16_t>(LineStart(n));
  DrawWindow();
}

void MemoSession::DrawRow(int row) {
  if (drawHeld_) return;
  const int n = memo_.FirstShownLine + row - 1;
  std::string_view text;
  if (n == memo_.CursorLine) {
    text = std::string_view(work_).substr(0, std::min<std::size_t>(work_.size(), kWorkCapacity));
  } else if (n <= memo_.LineTotal) {
    text = LineBytes(n);
  }
  const bool controls = memo_.ControlAttr != memo_.BodyAttr;
  const int cols = Cols();
  std::string run;
  run.reserve(static_cast<std::size_t>(cols));
  std::uint8_t runAttr = memo_.BodyAttr;
  int runCol = memo_.WinLeft;
  const int screenRow = memo_.WinTop + row - 1;
  for (int i = 0; i < cols; ++i) {
    const std::size_t index = static_cast<std::size_t>(memo_.ShiftCols + i);
    std::uint8_t ch = index < text.size() ? static_cast<std::uint8_t>(text[index]) : ' ';
    std::uint8_t attr = memo_.BodyAttr;
    if (controls && ch < 32) {
      ch = static_cast<std::uint8_t>(ch + 64);
      attr = memo_.ControlAttr;
    }
    if (attr != runAttr && !run.empty()) {
      ctx_.screen.WriteAt(run, screenRow, runCol, runAttr);
      runCol += static_cast<int>(run.size());
      run.clear();
    }
    runAttr = attr;
    run.push_back(static_cast<char>(ch));
  }
  ctx_.screen.WriteAt(run, screenRow, runCol, runAttr);
}

void MemoSession::DrawLine(int n) {
  if (n >= memo_.FirstShownLine && n <= LastShownLine()) DrawRow(n - memo_.FirstShownLine + 1);
}

void MemoSession::DrawWindow() {
  for (int row = 1; row <= Rows(); ++row) DrawRow(row);
  redraw_ = false;
}

void MemoSession::ShowModeCursor() {
  if (memo_.InsertOn) {
    ctx_.screen.ThickCursor();
  } else {
    ctx_.screen.LineCursor();
  }
  // The keyboard's own insert state follows the editor's mode.
  ctx_.keyboard.InsertOn = memo_.InsertOn;
}

}  // namespace vortan::textkit
