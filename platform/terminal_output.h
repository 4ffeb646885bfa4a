// Inside platform only: the bytes that bring a terminal from what it shows
// to the 80 x 25 grid, built from its terminfo description, so that one
// flush is one write and a clock tick sends only the cells that changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vortan::platform {

// A string capability of the terminfo entry set up (setupterm), with the
// delays ($<2>) that tputs would pad left out, since no terminal today needs
// them; "" when the terminal has none.
std::string TerminfoString(const char* name);

// What the terminal description and the locale say, read once.  Strings
// are terminfo's (with their delays left out); "" when the terminal has
// no such capability.
struct TerminalCapabilities {
  std::string clear, cup, civis, cnorm, cvvis, sgr0, bold, rev, setaf, setab;
  std::string smacs, rmacs, enacs, smcup, rmcup, smam, rmam, ss, se;
  int colours = 0;           // 0: monochrome (NO_COLOR, or fewer than eight)
  bool autoMargin = true;    // am: the last column moves the cursor on
  bool eatsNewline = false;  // xenl: ... but only at the next character
  bool utf8 = true;          // the locale's charset
  // NCURSES_NO_UTF8_ACS: the frame from the line-drawing set even in a
  // UTF-8 locale, for fonts without the box glyphs or with wide ones.
  bool lineDrawingByAcs = false;
  // Colour 3 shows the PC's brown (set so while running); where it cannot
  // be set, brown is drawn in red, which reads on light grey as brown does.
  bool brownInPalette = false;
  // The terminal's character for each letter of the vt100 line-drawing
  // set (terminfo acsc), 0 where it has none.
  std::array<char, 128> acs{};

  // From the terminfo entry set up for standard output (setupterm).
  static TerminalCapabilities FromTerminfo(bool utf8, bool colour);
};

// The grid as the terminal shows it, and the bytes that change it.
class CellWriter {
 public:
  explicit CellWriter(const TerminalCapabilities& caps);

  // The terminal's size; the next Render draws everything.
  void Resize(int rows, int cols);
  void Invalidate() { valid_ = false; }
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }

  // Appends to out what makes the terminal show the grid's first
  // min(25, rows) rows and its cursor: only the cells that changed, the
  // attributes sent only when they change.
  void Render(const Screen& grid, std::string& out);
  // Appends a clear screen with lines of plain text from the top.
  void Notice(const std::vector<std::string>& text, std::string& out);
  // What the terminal needs before the program leaves: attributes reset,
  // the screen cleared, the cursor visible in its own shape.
  void Leave(std::string& out);
  // Whether a hidden cursor is really hidden (vt100 has no civis).
  bool CanHideCursor() const { return !caps_.civis.empty(); }

 private:
  struct Pen {
    int fg = -1, bg = -1;
    bool bold = false, reverse = false, acs = false;
    bool operator==(const Pen&) const = default;
  };
  struct Glyph {
    std::string bytes;
    bool acs = false;
  };

  Pen PenFor(const Cell& cell) const;
  void SetPen(const Pen& pen, std::string& out);
  void MoveTo(int row, int col, std::string& out);
  void ShowCursor(const CursorState& cursor, std::string& out);

  TerminalCapabilities caps_;
  std::array<Glyph, 256> glyphs_;
  std::array<Cell, kScreenRows * kScreenCols> shown_{};
  bool valid_ = false;
  int rows_ = kScreenRows, cols_ = kScreenCols;
  // The terminal's state as the bytes sent left it; -1 and unknown after
  // a clear or a write into the last column.
  Pen pen_;
  bool penKnown_ = false;
  int row_ = -1, col_ = -1;
  CursorShape shape_ = CursorShape::Line;
  bool shapeKnown_ = false;
};

}  // namespace vortan::platform
