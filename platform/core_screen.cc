// The text screen's cell arithmetic, shared by every backend so that tests
// run exactly the drawing code the terminal shows.
#include <algorithm>

#include "platform/platform.h"

namespace vortan::platform {

namespace {
// Keeps a grid of character and attribute cells and changes it through clipped writes, frames,
// clears, scrolls and restored rectangles. Rows and columns count from 1 and become an offset into
// one array laid out row by row. Writing off the screen does nothing, while reading there through
// At gives an edge cell. A write raises generation_ only when a cell really changes, and a cursor
// move only when the position does, so redrawing the same content leaves the number alone. Window
// coordinates are first turned into screen coordinates and then take the same path. The tick
// arithmetic at the end uses no screen state.
bool OnScreen(int row, int col) { return row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols; }
// Does no range check, so callers clip or clamp first. Row 1, column 1 gives 0; row 2, column 1
// gives kScreenCols.
int Index(int row, int col) { return (row - 1) * kScreenCols + (col - 1); }
}  // namespace

Screen::Screen() = default;

// Frames, toggled text and restored rectangles pass their coordinates unchecked and rely on the
// clipping here.
void Screen::Put(int row, int col, std::uint8_t ch, std::uint8_t attr) {
  if (!OnScreen(row, col)) return;
  Cell& cell = cells_[Index(row, col)];
  if (cell.Char != ch || cell.Attr != attr) {
    cell.Char = ch;
    cell.Attr = attr;
    ++generation_;
  }
}

// The clamp means the reference is to a real cell whatever is asked: row 0 reads as row 1.
const Cell& Screen::At(int row, int col) const {
  row = std::clamp(row, 1, kScreenRows);
  col = std::clamp(col, 1, kScreenCols);
  return cells_[Index(row, col)];
}

void Screen::WriteAt(std::string_view text, int row, int col, std::uint8_t attr) {
  // Clipped once for the run, not per cell: the scans write their counters
  // for every record they read.
  if (row < 1 || row > kScreenRows || text.empty()) return;
  // The span is worked out in 64 bits so that a large column plus a long text cannot overflow.
  // With col -2 and five characters, first is 1 and last is 2, and ch starts three characters in,
  // so the fourth and fifth land in columns 1 and 2.
  const std::int64_t first = std::max<std::int64_t>(col, 1);
  const std::int64_t last = std::min<std::int64_t>(
      std::int64_t{col} + static_cast<std::int64_t>(text.size()) - 1, kScreenCols);
  if (first > last) return;
  Cell* cell = &cells_[static_cast<std::size_t>(Index(row, static_cast<int>(first)))];
  const char* ch = text.data() + (first - col);
  bool changed = false;
  for (std::int64_t n = last - first + 1; n > 0; --n, ++cell, ++ch) {
    const auto byte = static_cast<std::uint8_t>(*ch);
    if (cell->Char != byte || cell->Attr != attr) {
      cell->Char = byte;
      cell->Attr = attr;
      changed = true;
    }
  }
  // One step for the whole run, where Put would count each changed cell.
  if (changed) ++generation_;
}

// Window position 1,1 is the window's own corner: with winLeft_ 10, column 3 becomes 12. Clipping
// is still at the screen edge, not at winRight_.
void Screen::WriteAtWindow(std::string_view text, int row, int col, std::uint8_t attr) {
  WriteAt(text, winTop_ + row - 1, winLeft_ + col - 1, attr);
}

void Screen::WriteAtWithToggles(std::string_view text, int row, int col,
                                const std::array<std::uint8_t, 4>& attrs) {
  // Each toggle byte remembers the attribute it switched away from, so the
  // same byte again goes back to exactly that one.
  int current = 0;
  std::array<int, 4> before{0, 0, 0, 0};
  std::array<bool, 4> active{false, false, false, false};
  for (char c : text) {
    auto b = static_cast<std::uint8_t>(c);
    // Toggle bytes take no column. For 1 A 2 B 2 C 1 D the letters get attrs 1, 2, 1 and 0,
    // because the second 2 returns to the 1 that was current when it was switched on.
    if (b >= 1 && b <= 3) {
      if (active[b]) {
        current = before[b];
        active[b] = false;
      } else {
        before[b] = current;
        current = b;
        active[b] = true;
      }
      continue;
    }
    Put(row, col++, b, attrs[current]);
  }
}

void Screen::DrawFrame(int left, int top, int right, int bottom, std::uint8_t frameAttr,
                       std::uint8_t headerAttr, std::string_view header) {
  // At least two columns and two rows are needed; this also keeps width - 2 from going negative
  // before the cast below.
  if (right <= left || bottom <= top) return;
  const int width = right - left + 1;
  Put(top, left, 0xD5, frameAttr);
  Put(top, right, 0xB8, frameAttr);
  Put(bottom, left, 0xD4, frameAttr);
  Put(bottom, right, 0xBE, frameAttr);
  for (int c = left + 1; c < right; ++c) {
    Put(top, c, 0xCD, frameAttr);
    Put(bottom, c, 0xCD, frameAttr);
  }
  for (int r = top + 1; r < bottom; ++r) {
    Put(r, left, 0xB3, frameAttr);
    Put(r, right, 0xB3, frameAttr);
  }
  // The cut leaves both corners visible, however long the header is.
  if (header.size() > static_cast<std::size_t>(width - 2)) header = header.substr(0, width - 2);
  // An odd spare cell goes to the right: left 1, right 20 and a five-letter header give column 8,
  // with seven cells before it and eight after.
  const int at = left + (width - static_cast<int>(header.size())) / 2;
  WriteAt(header, top, at, headerAttr);
}

// The buffer must hold every cell of the rectangle, row by row. Places off the screen are stored
// as default cells, so the layout stays the same as the one RestoreRect walks.
void Screen::SaveRect(int left, int top, int right, int bottom, Cell* buffer) const {
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      *buffer++ = OnScreen(r, c) ? cells_[Index(r, c)] : Cell{};
    }
  }
}

void Screen::RestoreRect(int left, int top, int right, int bottom, const Cell* buffer) {
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      // Advances even where Put drops the cell; otherwise everything after an off-screen cell
      // would shift.
      const Cell& cell = *buffer++;
      Put(r, c, cell.Char, cell.Attr);
    }
  }
}

void Screen::SetWindow(int left, int top, int right, int bottom) {
  // A bad rectangle leaves the previous window in force.
  if (left < 1 || top < 1 || right > kScreenCols || bottom > kScreenRows || left > right || top > bottom) {
    return;
  }
  winLeft_ = left;
  winTop_ = top;
  winRight_ = right;
  winBottom_ = bottom;
}

void Screen::ClearWindow() {
  for (int r = winTop_; r <= winBottom_; ++r) {
    for (int c = winLeft_; c <= winRight_; ++c) Put(r, c, ' ', ConsoleAttr);
  }
}

void Screen::Scroll(int left, int top, int right, int bottom, int lines, bool up) {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, kScreenCols);
  bottom = std::min(bottom, kScreenRows);
  if (left > right || top > bottom) return;
  const int height = bottom - top + 1;
  // A count of zero or less, or one that would move every row out, clears the whole rectangle.
  if (lines <= 0 || lines >= height) {
    for (int r = top; r <= bottom; ++r) {
      for (int c = left; c <= right; ++c) Put(r, c, ' ', ConsoleAttr);
    }
    return;
  }
  if (up) {
    // Goes from the top so each source row is read before it is overwritten: rows 1 to 5 by 2 copy
    // 3, 4, 5 to 1, 2, 3, then blank 4 and 5.
    for (int r = top; r <= bottom - lines; ++r) {
      for (int c = left; c <= right; ++c) {
        const Cell from = cells_[Index(r + lines, c)];
        Put(r, c, from.Char, from.Attr);
      }
    }
    for (int r = bottom - lines + 1; r <= bottom; ++r) {
      for (int c = left; c <= right; ++c) Put(r, c, ' ', ConsoleAttr);
    }
  } else {
    // Goes from the bottom for the same reason: 3, 2, 1 move to 5, 4, 3, then 1 and 2 are blanked.
    for (int r = bottom; r >= top + lines; --r) {
      for (int c = left; c <= right; ++c) {
        const Cell from = cells_[Index(r - lines, c)];
        Put(r, c, from.Char, from.Attr);
      }
    }
    for (int r = top; r < top + lines; ++r) {
      for (int c = left; c <= right; ++c) Put(r, c, ' ', ConsoleAttr);
    }
  }
}

void Screen::ScrollUp(int left, int top, int right, int bottom, int lines) {
  Scroll(left, top, right, bottom, lines, true);
}

void Screen::ScrollDown(int left, int top, int right, int bottom, int lines) {
  Scroll(left, top, right, bottom, lines, false);
}

void Screen::MoveCursor(int col, int row) {
  const int absCol = winLeft_ + col - 1;
  const int absRow = winTop_ + row - 1;
  // A target outside the window is ignored, not pulled to its edge.
  if (col < 1 || row < 1 || absCol > winRight_ || absRow > winBottom_) return;
  MoveCursorAbs(absCol, absRow);
}

void Screen::MoveCursorAbs(int col, int row) {
  if (!OnScreen(row, col)) return;
  if (cursor_.row != row || cursor_.col != col) ++generation_;
  cursor_.row = row;
  cursor_.col = col;
}

// Relative to the current window, so it can be below 1 when MoveCursorAbs put the cursor left of
// it.
int Screen::WhereX() const { return cursor_.col - winLeft_ + 1; }

std::uint32_t TickCounter::At(const LocalTime& t) {
  // The constants and their order are the ones the counter has always been
  // set with, summed in floating point and truncated.
  double ticks = t.hour * 65543.3333;
  ticks += t.minute * 1092.3889;
  ticks += t.second * 18.2065;
  ticks += t.hundredths * 0.182065;
  // Only the sum is truncated. 12:30:00.00 gives 786519.9996 + 32771.667, so 819291; truncating
  // each term would give 819290.
  return static_cast<std::uint32_t>(ticks);
}

}  // namespace vortan::platform
