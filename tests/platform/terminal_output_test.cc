#include "platform/terminal_output.h"

#include <gtest/gtest.h>

#include "platform/memory_platform.h"

namespace vortan::platform {
namespace {

// xterm's strings, written out so that the test needs no terminfo entry.
TerminalCapabilities Xterm(int colours, bool utf8 = true) {
  TerminalCapabilities c;
  c.clear = "<clear>";
  c.cup = "\x1b[%i%p1%d;%p2%dH";
  c.civis = "<civis>";
  c.cnorm = "<cnorm>";
  c.sgr0 = "<sgr0>";
  c.bold = "<bold>";
  c.rev = "<rev>";
  c.setaf = "<fg%p1%d>";
  c.setab = "<bg%p1%d>";
  c.smacs = "<smacs>";
  c.rmacs = "<rmacs>";
  c.rmam = "<rmam>";
  c.smam = "<smam>";
  c.ss = "<ss%p1%d>";
  c.se = "<se>";
  c.colours = colours;
  c.eatsNewline = true;
  c.utf8 = utf8;
  c.acs['q'] = 'q';
  c.acs['x'] = 'x';
  return c;
}

// One tick of the clock in the memo sends the changed digit and puts the
// cursor back: no attributes (they did not change), no reset.
TEST(CellWriterTest, AClockTickSendsOnlyTheChangedCellAndTheCursor) {
  CellWriter writer(Xterm(256));
  MemoryScreen screen;
  screen.ConsoleAttr = 0x71;
  screen.ClearWindow();
  screen.WriteAt("Time: 09:15:07", 2, 65, 0x71);
  screen.MoveCursorAbs(3, 12);
  screen.LineCursor();
  std::string out;
  writer.Render(screen, out);
  EXPECT_EQ(out.rfind("<sgr0><clear>", 0), 0u) << out;
  // One pen for the whole screen, sent once.
  EXPECT_EQ(out.find("<fg"), out.rfind("<fg")) << out;
  EXPECT_NE(out.find("<fg19><bg250>"), std::string::npos) << out;
  EXPECT_NE(out.find("Time: 09:15:07"), std::string::npos) << out;
  EXPECT_NE(out.find("<cnorm><ss4>\x1b[12;3H"), std::string::npos) << out;

  screen.WriteAt("8", 2, 78, 0x71);
  out.clear();
  writer.Render(screen, out);
  EXPECT_EQ(out, "\x1b[2;78H8\x1b[12;3H");
  out.clear();
  writer.Render(screen, out);
  EXPECT_EQ(out, "") << "nothing changed";
}

TEST(CellWriterTest, AttributesChangeOnlyWhereTheCellsDiffer) {
  struct Case {
    int colours;
    std::uint8_t first, second;
    const char* between;  // what is sent between the two characters
    bool brownInPalette = false;
  };
  const Case cases[] = {
      {256, 0x71, 0x74, "<fg124>"},         // one colour changes
      {256, 0x71, 0x6F, "<fg231><bg130>"},  // bright white on brown
      {16, 0x71, 0x7F, "<fg15>"},           // sixteen: the bright colour itself
      {8, 0x71, 0x7F, "<bold><fg7>"},       // eight: bold
      {8, 0x7F, 0x71, "<sgr0><fg4><bg7>"},  // only sgr0 ends bold
      // Brown: colour 3 where the palette holds the PC's brown, else red,
      // not the yellow most palettes show as colour 3.
      {16, 0x71, 0x6F, "<fg15><bg3>", true},
      {16, 0x71, 0x6F, "<fg15><bg1>"},
      {8, 0x71, 0x76, "<fg1>"},
      {8, 0x71, 0x76, "<fg3>", true},
      {0, 0x07, 0x70, "<rev>"},  // monochrome: reverse
      {0, 0x70, 0x0F, "<sgr0><bold>"},
  };
  for (const Case& c : cases) {
    TerminalCapabilities caps = Xterm(c.colours);
    caps.brownInPalette = c.brownInPalette;
    CellWriter writer(caps);
    MemoryScreen screen;
    screen.HideCursor();
    screen.WriteAt("@", 1, 1, c.first);
    screen.WriteAt("#", 1, 2, c.second);
    std::string out;
    writer.Render(screen, out);
    const std::size_t a = out.find('@'), b = out.find('#');
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_EQ(out.substr(a + 1, b - a - 1), c.between)
        << c.colours << " " << int(c.first) << " " << int(c.second);
  }
}

TEST(CellWriterTest, FramePiecesComeFromTheLineDrawingSetOutsideUtf8) {
  MemoryScreen screen;
  screen.HideCursor();
  screen.WriteAt("\xCD\xB3\x07\x82", 1, 1, 0x07);
  std::string utf8, eightBit;
  CellWriter(Xterm(0)).Render(screen, utf8);
  CellWriter(Xterm(0, false)).Render(screen, eightBit);
  EXPECT_NE(utf8.find("\u2550\u2502\u2022\u00e9"), std::string::npos);
  // The C locale of the test has no e acute: its stand-in.
  EXPECT_NE(eightBit.find("<smacs>qx<rmacs>*e"), std::string::npos) << eightBit;
  // NCURSES_NO_UTF8_ACS: the frame from the line-drawing set, the rest UTF-8.
  TerminalCapabilities acs = Xterm(0);
  acs.lineDrawingByAcs = true;
  std::string mixed;
  CellWriter(acs).Render(screen, mixed);
  EXPECT_NE(mixed.find("<smacs>qx<rmacs>\u2022\u00e9"), std::string::npos) << mixed;
}

TEST(CellWriterTest, TheLastCellOfTheTerminalDoesNotScrollIt) {
  TerminalCapabilities caps = Xterm(0);
  caps.eatsNewline = false;
  MemoryScreen screen;
  screen.HideCursor();
  screen.WriteAt("Z", 24, 80, 0x07);
  std::string out;
  CellWriter writer(caps);
  writer.Resize(24, 80);
  writer.Render(screen, out);
  EXPECT_NE(out.find("<rmam>Z<smam>"), std::string::npos);
  caps.rmam.clear();
  CellWriter without(caps);
  without.Resize(24, 80);
  out.clear();
  without.Render(screen, out);
  EXPECT_EQ(out.find('Z'), std::string::npos) << "left out";
}

TEST(CellWriterTest, LeavingClearsAndPutsTheCursorBack) {
  CellWriter writer(Xterm(256));
  std::string out;
  writer.Leave(out);
  EXPECT_EQ(out, "<sgr0><clear><cnorm><se>");
}

}  // namespace
}  // namespace vortan::platform
