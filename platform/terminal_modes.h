// Inside platform only: what the program asks of a terminal while it runs
// (the extended keys, bracketed paste, Esc-prefixed Alt, the brown of the
// palette) and what takes it back, sent only where the terminal's
// description or its own answer says it understands them.
#pragma once

#include <string>

namespace vortan::platform {

// The questions asked before the full screen starts.  Every terminal
// answers the first (device attributes); the second only goes to one that
// said it is a VT220 or later, since an older parser would show its bytes.
constexpr const char* kIdentityQuestions = "\x1b[>c\x1b[c";
constexpr const char* kModeQuestions = "\x1b[?1036$p\x1b[?2004$p\x1b[c";

// What the answers said; they come in any order, other bytes among them.
struct TerminalAnswers {
  bool answered = false;  // the primary device attributes came: nothing more follows
  int level = 0;          // its first parameter: 62 and up are VT220 and later
  int identity = -1;      // the secondary attributes' first parameter: 41 xterm, 84 tmux
  int metaMode = 0;       // DECRPM of mode 1036: 1 set, 2 reset, 0 unknown
  int pasteMode = 0;      // DECRPM of mode 2004
};

// Takes the answers out of input and leaves the other bytes (keys typed
// meanwhile) where they were.  An answer cut off at the end stays in input.
void TakeTerminalAnswers(std::string& input, TerminalAnswers& answers);

// What the terminal's description says.
struct TerminfoModes {
  bool xtermLike = false;         // XT
  std::string pasteOn, pasteOff;  // BE, BD
  // Changing a colour: ccc with initc, and oc to put the palette back.
  bool canSetColours = false;
  std::string initc, resetColours;
  int colours = 0;
};

struct ModeBytes {
  std::string enter, leave;
  bool brownSet = false;  // colour 3 is the PC's brown while running
};

// The requests for the full screen and what takes each back, on leaving,
// on a crash and while stopped.
ModeBytes ChooseTerminalModes(const TerminfoModes& terminfo, const TerminalAnswers& answers);

}  // namespace vortan::platform
