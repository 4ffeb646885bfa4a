// Reading the terminal's answers and choosing the modes to ask for.
#include "platform/terminal_modes.h"

#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <curses.h>

#include <array>

// Last: its capability macros must not reach the headers above.
#include <term.h>

namespace vortan::platform {

namespace {

// A control sequence at input[at]: Esc [, private marker, numbers, an
// intermediate and the final byte.  Returns its length, 0 when input ends
// inside it, -1 when it is not one of the answers asked for.
int ParseAnswer(std::string_view input, std::size_t at, char& marker, char& final, std::array<int, 3>& params,
                char& intermediate) {
  if (input.size() - at < 2) return 0;
  if (input[at + 1] != '[') return -1;
  std::size_t i = at + 2;
  if (i == input.size()) return 0;
  marker = input[i];
  if (marker != '?' && marker != '>') return -1;
  ++i;
  params = {-1, -1, -1};
  int count = 0;
  intermediate = 0;
  for (; i < input.size(); ++i) {
    const char c = input[i];
    if (c >= '0' && c <= '9') {
      if (count < 3) params[count] = (params[count] < 0 ? 0 : params[count] * 10) + (c - '0');
    } else if (c == ';') {
      ++count;
    } else if (c == '$' && !intermediate) {
      intermediate = c;
    } else if (c >= 0x40 && c <= 0x7E) {
      final = c;
      return static_cast<int>(i - at + 1);
    } else {
      return -1;
    }
  }
  return 0;
}

}  // namespace

void TakeTerminalAnswers(std::string& input, TerminalAnswers& answers) {
  std::string rest;
  std::size_t at = 0;
  while (at < input.size()) {
    if (input[at] != '\x1b') {
      rest += input[at++];
      continue;
    }
    char marker = 0, final = 0, intermediate = 0;
    std::array<int, 3> p{};
    const int length = ParseAnswer(input, at, marker, final, p, intermediate);
    if (length == 0) {
      rest.append(input, at, std::string::npos);
      break;
    }
    if (length < 0) {
      rest += input[at++];
      continue;
    }
    if (marker == '?' && final == 'c' && !intermediate) {
      answers.answered = true;
      answers.level = p[0];
    } else if (marker == '>' && final == 'c' && !intermediate) {
      answers.identity = p[0];
    } else if (marker == '?' && final == 'y' && intermediate == '$') {
      if (p[0] == 1036) answers.metaMode = p[1] < 0 ? 0 : p[1];
      if (p[0] == 2004) answers.pasteMode = p[1] < 0 ? 0 : p[1];
    } else {
      rest.append(input, at, static_cast<std::size_t>(length));
    }
    at += static_cast<std::size_t>(length);
  }
  input = std::move(rest);
}

ModeBytes ChooseTerminalModes(const TerminfoModes& terminfo, const TerminalAnswers& answers) {
  ModeBytes m;
  // Extended keys (xterm's modifyOtherKeys level 1; tmux passes them on
  // only to a program that asks): xterm and its kind say so in terminfo,
  // tmux by its answer.
  if (terminfo.xtermLike || answers.identity == 41 || answers.identity == 84) {
    m.enter += "\x1b[>4;1m";
    m.leave += "\x1b[>4m";  // back to the terminal's own setting
  }
  const bool pasteUnderstood = answers.pasteMode == 1 || answers.pasteMode == 2;
  if (!terminfo.pasteOn.empty() && !terminfo.pasteOff.empty()) {
    m.enter += terminfo.pasteOn;
    m.leave += terminfo.pasteOff;
  } else if (pasteUnderstood) {
    m.enter += "\x1b[?2004h";
    m.leave += "\x1b[?2004l";
  }
  // Alt as Esc and the key, not the key's character with its top bit set
  // (xterm's default types a character for Alt-1); put back as it was.
  if (answers.metaMode == 2) {
    m.enter += "\x1b[?1036h";
    m.leave += "\x1b[?1036l";
  }
  // On 8 and 16 colours the CGA brown is colour 3, which most palettes show
  // as yellow: the PC's brown (#AA5500) is put there while running.
  if (terminfo.colours >= 8 && terminfo.colours < 256 && terminfo.canSetColours && !terminfo.initc.empty() &&
      !terminfo.resetColours.empty()) {
    // initc takes each part in thousandths: 667 and 334 give 0xAA and 0x55 back.
    m.enter += tiparm(terminfo.initc.c_str(), 3, 667, 334, 0);
    m.leave += terminfo.resetColours;
    m.brownSet = true;
  }
  return m;
}

}  // namespace vortan::platform
