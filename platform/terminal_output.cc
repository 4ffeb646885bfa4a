// The terminal's output: cells, attributes and the cursor as terminfo
// says to send them, with the terminal's state tracked so that nothing is
// sent twice.
#include "platform/terminal_output.h"

#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <curses.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <vector>

// Last: its capability macros (lines, columns, ...) must not reach the
// headers above.
#include <term.h>

namespace vortan::platform {

namespace {

// The 256-colour indices nearest the sixteen CGA colours, so that brown
// stays brown (ANSI yellow is far lighter) and the texts on light grey read.
constexpr std::array<int, 16> kCgaTo256 = {16,  19, 34, 37, 124, 127, 130, 250,
                                           240, 63, 83, 87, 203, 207, 227, 231};
// CGA colour numbers (blue 1, green 2, red 4) in ANSI order (red 1, blue 4).
constexpr std::array<int, 8> kCgaToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kAnsiRed = 1;

// A capability sent by hand: the delays ($<2>) that tputs would pad are
// left out, since no terminal today needs them.
std::string WithoutPadding(std::string text) {
  for (std::size_t at = text.find("$<"); at != std::string::npos; at = text.find("$<", at)) {
    const std::size_t end = text.find('>', at);
    if (end == std::string::npos) break;
    text.erase(at, end - at + 1);
  }
  return text;
}

}  // namespace

std::string TerminfoString(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (!value || value == reinterpret_cast<char*>(-1)) return "";
  return WithoutPadding(value);
}

TerminalCapabilities TerminalCapabilities::FromTerminfo(bool utf8, bool colour) {
  TerminalCapabilities c;
  c.clear = TerminfoString("clear");
  c.cup = TerminfoString("cup");
  c.civis = TerminfoString("civis");
  c.cnorm = TerminfoString("cnorm");
  c.cvvis = TerminfoString("cvvis");
  c.sgr0 = TerminfoString("sgr0");
  c.bold = TerminfoString("bold");
  c.rev = TerminfoString("rev");
  c.setaf = TerminfoString("setaf");
  c.setab = TerminfoString("setab");
  c.smacs = TerminfoString("smacs");
  c.rmacs = TerminfoString("rmacs");
  c.enacs = TerminfoString("enacs");
  c.smcup = TerminfoString("smcup");
  c.rmcup = TerminfoString("rmcup");
  c.smam = TerminfoString("smam");
  c.rmam = TerminfoString("rmam");
  c.ss = TerminfoString("Ss");
  c.se = TerminfoString("Se");
  const int colours = tigetnum(const_cast<char*>("colors"));
  c.colours = colour && colours >= 8 && !c.setaf.empty() && !c.setab.empty() ? colours : 0;
  c.autoMargin = tigetflag(const_cast<char*>("am")) > 0;
  c.eatsNewline = tigetflag(const_cast<char*>("xenl")) > 0;
  c.utf8 = utf8;
  const std::string acsc = TerminfoString("acsc");
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
    const auto letter = static_cast<unsigned char>(acsc[i]);
    if (letter < 128) c.acs[letter] = acsc[i + 1];
  }
  return c;
}

CellWriter::CellWriter(const TerminalCapabilities& caps) : caps_(caps) {
  // How each code page 437 character is sent: its Unicode glyph in a UTF-8
  // locale; elsewhere box and block pieces from the terminal's line-drawing
  // set, other characters as the locale's own when it has them, else their
  // ASCII stand-ins.
  for (int ch = 0; ch < 256; ++ch) {
    Glyph& g = glyphs_[static_cast<std::size_t>(ch)];
    const auto byte = static_cast<std::uint8_t>(ch);
    const char32_t cp = ch == 0 ? U' ' : Cp437ToUnicode(byte);
    const char piece = caps_.utf8 && !caps_.lineDrawingByAcs ? 0 : Cp437BoxPiece(byte);
    const char shown = piece ? caps_.acs[static_cast<unsigned char>(piece)] : 0;
    if (cp < 0x80) {
      g.bytes = std::string(1, static_cast<char>(cp));
    } else if (shown && !caps_.smacs.empty()) {
      g = {std::string(1, shown), true};
    } else if (caps_.utf8) {
      AppendUtf8(g.bytes, cp);
    } else if (piece) {
      g.bytes = std::string(1, Cp437StandIn(byte));
    } else {
      char bytes[MB_LEN_MAX];
      std::mbstate_t state{};
      const std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(cp), &state);
      g.bytes = n == static_cast<std::size_t>(-1) || n == 0 ? std::string(1, Cp437StandIn(byte))
                                                            : std::string(bytes, n);
    }
  }
}

void CellWriter::Resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  valid_ = false;
}

CellWriter::Pen CellWriter::PenFor(const Cell& cell) const {
  Pen pen;
  const int fg = cell.Attr & 0x0F;
  const int bg = (cell.Attr >> 4) & 0x07;
  if (caps_.colours >= 256) {
    pen.fg = kCgaTo256[static_cast<std::size_t>(fg)];
    pen.bg = kCgaTo256[static_cast<std::size_t>(bg)];
  } else if (caps_.colours >= 8) {
    pen.fg = kCgaToAnsi[static_cast<std::size_t>(fg & 0x07)];
    pen.bg = kCgaToAnsi[static_cast<std::size_t>(bg)];
    // Colour 3 is yellow in most palettes: 1.35:1 on light grey.  Red keeps
    // the PC's contrast of brown and reads as the darker colour it is.
    if (!caps_.brownInPalette) {
      if (fg == 6) pen.fg = kAnsiRed;
      if (bg == 6) pen.bg = kAnsiRed;
    }
    // The bright ones: the terminal's own where it has sixteen, else bold.
    if (fg & 0x08) {
      if (caps_.colours >= 16) {
        pen.fg += 8;
      } else {
        pen.bold = true;
      }
    }
  } else {
    pen.reverse = bg != 0 && (fg & 0x07) == 0;
    pen.bold = (fg & 0x08) != 0;
  }
  return pen;
}

void CellWriter::SetPen(const Pen& want, std::string& out) {
  Pen have = pen_;
  if (!penKnown_ || (have.bold && !want.bold) || (have.reverse && !want.reverse)) {
    // Only sgr0 turns an attribute off; it also ends the line-drawing set.
    out += caps_.sgr0;
    have = Pen{};
  }
  if (want.bold && !have.bold) out += caps_.bold;
  if (want.reverse && !have.reverse) out += caps_.rev;
  if (want.fg >= 0 && want.fg != have.fg) out += tiparm(caps_.setaf.c_str(), want.fg);
  if (want.bg >= 0 && want.bg != have.bg) out += tiparm(caps_.setab.c_str(), want.bg);
  if (want.acs != have.acs) out += want.acs ? caps_.smacs : caps_.rmacs;
  pen_ = want;
  penKnown_ = true;
}

void CellWriter::MoveTo(int row, int col, std::string& out) {
  if (row == row_ && col == col_) return;
  out += tiparm(caps_.cup.c_str(), row - 1, col - 1);
  row_ = row;
  col_ = col;
}

void CellWriter::Render(const Screen& grid, std::string& out) {
  const int rows = std::min(kScreenRows, rows_);
  if (!valid_) {
    out += caps_.sgr0;
    out += caps_.clear;
    pen_ = Pen{};
    penKnown_ = true;
    row_ = col_ = -1;
  }
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      const Cell& cell = grid.At(row, col);
      Cell& shown = shown_[static_cast<std::size_t>((row - 1) * kScreenCols + (col - 1))];
      if (valid_ && shown.Char == cell.Char && shown.Attr == cell.Attr) continue;
      shown = cell;
      // The terminal's last cell: a character there would scroll it,
      // unless the automatic margin can be switched off around it.
      const bool lastCell = row == rows_ && col == cols_ && caps_.autoMargin && !caps_.eatsNewline;
      if (lastCell && caps_.rmam.empty()) continue;
      MoveTo(row, col, out);
      const Glyph& glyph = glyphs_[cell.Char];
      Pen pen = PenFor(cell);
      pen.acs = glyph.acs;
      SetPen(pen, out);
      if (lastCell) out += caps_.rmam;
      out += glyph.bytes;
      if (lastCell) out += caps_.smam;
      // After the last column the terminal may or may not have moved on.
      if (col >= cols_) {
        row_ = col_ = -1;
      } else {
        ++col_;
      }
    }
  }
  valid_ = true;
  ShowCursor(grid.Cursor(), out);
}

void CellWriter::ShowCursor(const CursorState& cursor, std::string& out) {
  if (cursor.shape == CursorShape::Hidden) {
    if (!shapeKnown_ || shape_ != CursorShape::Hidden) out += caps_.civis;
    shape_ = CursorShape::Hidden;
    shapeKnown_ = true;
    // A cursor that cannot be hidden (vt100) waits in the frame's corner,
    // not after the clock the last change drew.
    if (!CanHideCursor()) MoveTo(1, 1, out);
    return;
  }
  if (!shapeKnown_ || shape_ != cursor.shape) {
    // Made visible the ordinary way first: on many terminals the shape
    // does not undo the hiding.  Where terminfo has Ss (DECSCUSR) the
    // line, thick and solid cursors are an underline, a blinking
    // underline and a block.
    out += caps_.cnorm;
    if (!caps_.ss.empty()) {
      const int style = cursor.shape == CursorShape::Line ? 4 : cursor.shape == CursorShape::Thick ? 3 : 2;
      out += tiparm(caps_.ss.c_str(), style);
    } else if (cursor.shape != CursorShape::Line) {
      out += caps_.cvvis;  // the very visible cursor, where there is one
    }
    shape_ = cursor.shape;
    shapeKnown_ = true;
  }
  MoveTo(std::min(cursor.row, std::min(kScreenRows, rows_)), cursor.col, out);
}

void CellWriter::Notice(const std::vector<std::string>& text, std::string& out) {
  out += caps_.sgr0;
  out += caps_.clear;
  pen_ = Pen{};
  penKnown_ = true;
  row_ = col_ = -1;
  for (std::size_t i = 0; i < text.size() && static_cast<int>(i) < rows_; ++i) {
    MoveTo(static_cast<int>(i) + 1, 1, out);
    out += text[i];
    row_ = col_ = -1;
  }
  if (!shapeKnown_ || shape_ != CursorShape::Hidden) out += caps_.civis;
  shape_ = CursorShape::Hidden;
  shapeKnown_ = true;
  valid_ = false;
}

void CellWriter::Leave(std::string& out) {
  out += caps_.sgr0;
  out += caps_.clear;
  out += caps_.cnorm;
  out += caps_.se;
  valid_ = false;
  shapeKnown_ = false;
  penKnown_ = false;
}

}  // namespace vortan::platform
