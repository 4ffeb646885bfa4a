#include "platform/terminal_modes.h"

#include <gtest/gtest.h>

namespace vortan::platform {
namespace {

// The answers are taken out wherever they fall among typed keys, and half
// an answer waits for its rest.
TEST(TerminalAnswersTest, AnswersAreTakenFromAmongTypedKeys) {
  TerminalAnswers a;
  std::string input =
      "T\x1b[>41;379;0c"
      "ab\x1b[?1036;2$y\x1b[A\x1b[?2004;1$y\x1b[?64;1;2;6c"
      "c\x1b[?6";
  TakeTerminalAnswers(input, a);
  EXPECT_EQ(input, "Tab\x1b[Ac\x1b[?6");
  EXPECT_TRUE(a.answered);
  EXPECT_EQ(a.level, 64);
  EXPECT_EQ(a.identity, 41);
  EXPECT_EQ(a.metaMode, 2);
  EXPECT_EQ(a.pasteMode, 1);

  TerminalAnswers tmux;
  std::string fromTmux = "\x1b[>84;0;0c\x1b[?1;2c";
  TakeTerminalAnswers(fromTmux, tmux);
  EXPECT_EQ(fromTmux, "");
  EXPECT_EQ(tmux.identity, 84);
  EXPECT_EQ(tmux.level, 1);
}

// Each mode goes only where the description or the answer says it is
// understood, and whatever is asked for is taken back.
TEST(TerminalModesTest, EachModeOnlyWhereItIsUnderstood) {
  TerminfoModes xterm16;
  xterm16.xtermLike = true;
  xterm16.pasteOn = "\x1b[?2004h";
  xterm16.pasteOff = "\x1b[?2004l";
  xterm16.canSetColours = true;
  xterm16.initc =
      "\x1b]4;%p1%d;rgb:%p2%{255}%*%{1000}%/%2.2X/%p3%{255}%*%{1000}%/%2.2X/%p4%{255}%*%{1000}%/%2.2X\x1b\\";
  xterm16.resetColours = "\x1b]104\a";
  xterm16.colours = 16;
  TerminfoModes linux;
  linux.canSetColours = true;
  linux.initc = "\x1b]P%p1%x%p2%{255}%*%{1000}%/%02x%p3%{255}%*%{1000}%/%02x%p4%{255}%*%{1000}%/%02x";
  linux.resetColours = "\x1b]R";
  linux.colours = 8;
  TerminfoModes screen8;  // GNU screen: eight colours and nothing else said
  screen8.colours = 8;
  TerminfoModes xterm256 = xterm16;
  xterm256.colours = 256;

  TerminalAnswers none, xtermAnswers, tmuxAnswers, pasteOnly;
  xtermAnswers.identity = 41;
  xtermAnswers.metaMode = 2;
  tmuxAnswers.identity = 84;
  pasteOnly.pasteMode = 2;

  struct Case {
    const char* what;
    const TerminfoModes& terminfo;
    const TerminalAnswers& answers;
    std::string enter, leave;
    bool brown;
  };
  const std::vector<Case> cases = {
      {"xterm-16color, no answers", xterm16, none, "\x1b[>4;1m\x1b[?2004h\x1b]4;3;rgb:AA/55/00\x1b\\",
       "\x1b[>4m\x1b[?2004l\x1b]104\a", true},
      {"xterm answering", xterm256, xtermAnswers, "\x1b[>4;1m\x1b[?2004h\x1b[?1036h",
       "\x1b[>4m\x1b[?2004l\x1b[?1036l", false},
      {"the Linux console", linux, none, "\x1b]P3aa5500", "\x1b]R", true},
      {"GNU screen", screen8, none, "", "", false},
      {"tmux by its answer", screen8, tmuxAnswers, "\x1b[>4;1m", "\x1b[>4m", false},
      {"bracketed paste by the answer", screen8, pasteOnly, "\x1b[?2004h", "\x1b[?2004l", false},
  };
  for (const Case& c : cases) {
    const ModeBytes m = ChooseTerminalModes(c.terminfo, c.answers);
    EXPECT_EQ(m.enter, c.enter) << c.what;
    EXPECT_EQ(m.leave, c.leave) << c.what;
    EXPECT_EQ(m.brownSet, c.brown) << c.what;
  }
  // Alt already sending Esc is left alone.
  TerminalAnswers metaSet = xtermAnswers;
  metaSet.metaMode = 1;
  EXPECT_EQ(ChooseTerminalModes(screen8, metaSet).enter, "\x1b[>4;1m");
}

}  // namespace
}  // namespace vortan::platform
