// Word wrap at the right margin and the pouring of paragraphs anew into
// lines that fit it.
#include <algorithm>

#include "textkit/memo_session.h"

namespace vortan::textkit {
namespace {

constexpr int kNoLineLimit = 32767;
constexpr int kWorkCapacity = 255;

}  // namespace

MarginSplit SplitAtMargin(std::string_view line, int margin) {
  const int n = static_cast<int>(line.size());
  const int m = std::max(margin, 1);
  if (n <= m) return {line, {}};
  const auto blank = [line](int col) { return line[static_cast<std::size_t>(col - 1)] == ' '; };
  int at = m;
  while (at <= n && !blank(at)) ++at;
  int headEnd = at - 1;
  while (headEnd >= 1 && blank(headEnd)) --headEnd;
  if (headEnd > m) {
    // The word reaches across the margin: the head ends before it.
    int before = headEnd;
    while (before >= 1 && !blank(before)) --before;
    if (before < 1) {
      headEnd = m;  // a word longer than the margin is cut at it
    } else {
      while (before >= 1 && blank(before)) --before;
      headEnd = before;  // 0 when only blanks precede the word
    }
  }
  int restStart = headEnd + 1;
  while (restStart <= n && blank(restStart)) ++restStart;
  return {line.substr(0, static_cast<std::size_t>(headEnd)),
          line.substr(static_cast<std::size_t>(restStart - 1))};
}

void MemoSession::WrapCursorLine(bool typing) {
  if (memo_.LineTotal >= memo_.LineLimit) {
    ReportError(MemoError::LineLimit);
    ok_ = false;
    return;
  }
  const std::string copy = work_;
  const MarginSplit cut = SplitAtMargin(copy, Margin());
  int indent = 0;
  if (memo_.IndentOn) {
    const std::size_t first = cut.head.find_first_not_of(' ');
    if (first != std::string_view::npos) indent = static_cast<int>(first);
  }
  if (indent > 0 && !RoomFor(indent)) {
    ok_ = false;
    return;
  }
  // The wrap as a whole must fit the buffer too: with no blank between head
  // and rest the line end is pure growth.
  const int growth = static_cast<int>(cut.head.size() + 2 + indent + cut.rest.size()) -
                     static_cast<int>(copy.size());
  if (!Fits(growth)) {
    ReportError(MemoError::NoRoom);
    ok_ = false;
    return;
  }
  std::string rest(static_cast<std::size_t>(indent), ' ');
  rest.append(cut.rest);
  // The cursor keeps its place in the text: as many characters follow it
  // on the new line as followed it before.
  const int following = static_cast<int>(copy.size()) - memo_.CursorCol;
  const int newCol = std::clamp(static_cast<int>(rest.size()) - following, 1, kWorkCapacity);

  work_.assign(cut.head);
  Store(true);
  DrawLine(memo_.CursorLine);
  if (!Split(memo_.CursorLine, Len() + 1, memo_.LineLimit)) {
    work_ = copy;
    Store(false);
    return;
  }
  GoTo(memo_.CursorLine + 1, typing);
  work_ = rest;
  Store(true);
  memo_.ShiftCols = 0;
  memo_.CursorCol = static_cast<std::uint8_t>(newCol);
  restoreCol_ = newCol;
}

void MemoSession::WrapWhileLong() {
  while (ok_ && Len() > Margin()) WrapCursorLine(false);
}

void MemoSession::ReformatParagraph() {
  Store(true);
  if (work_.empty()) {
    GoTo(memo_.CursorLine + 1);
    return;
  }
  const std::int16_t savedLimit = memo_.LineLimit;
  memo_.LineLimit = kNoLineLimit;
  while (memo_.CursorLine < memo_.LineTotal && ok_) {
    WrapWhileLong();
    if (!ok_) break;
    const int next = memo_.CursorLine + 1;
    const bool goesOn = LineLength(next) > 0 &&
                        !(editors_.BlankStartsParagraph && At(LineStart(next)) == ' ');
    if (!goesOn) {
      ok_ = false;
      break;
    }
    // One blank between the parts; it goes in with the join as a single
    // change, so the text never grows on the way.
    const int joinCol = Len() + 2;
    // A joined line too long for the working copy is broken again on
    // loading, and joining it once more would go round for ever: the
    // paragraph's joining ends there.
    const bool breaksOnLoad = joinCol - 1 + LineLength(next) > kWorkCapacity;
    work_.push_back(' ');
    if (!ReplaceBytes(memo_.CursorLinePos, static_cast<int>(stored_.size()) + 2, work_)) {
      work_.pop_back();
      ok_ = false;
      break;
    }
    --memo_.LineTotal;
    MarkChanged();
    Load(memo_.CursorLine, kWorkCapacity);
    if (breaksOnLoad) ok_ = false;
    while (joinCol < Len() && work_[static_cast<std::size_t>(joinCol - 1)] == ' ') {
      work_.erase(static_cast<std::size_t>(joinCol - 1), 1);
    }
    TrimWork();
  }
  ok_ = true;
  WrapWhileLong();
  DrawWindow();
  GoTo(memo_.CursorLine + 1);
  memo_.CursorCol = static_cast<std::uint8_t>(memo_.CursorLine == memo_.LineTotal ? Len() + 1 : 1);
  restoreCol_ = memo_.CursorCol;
  memo_.LineLimit = savedLimit;
}

void MemoSession::ReformatAll() {
  if (memo_.EndMarkPos + Pending() <= 1) return;
  SetTop(1);
  GoTo(1);
  memo_.CursorCol = 1;
  DrawWindow();
  while (memo_.CursorLine < memo_.LineTotal) ReformatParagraph();
}

}  // namespace vortan::textkit
