#include <gtest/gtest.h>

#include "platform/memory_platform.h"

namespace vortan::platform {
namespace {

const std::map<std::uint8_t, char> kLegend = {{0x07, 'n'}, {0x71, 'N'}, {0x74, 'H'}, {0x6F, 'D'}};

TEST(ScreenTest, TogglesSwitchAttributeWithoutTakingACell) {
  MemoryScreen s;
  // The 0x01 bytes take no column: the first switches from 0x71 to 0x74 for ESC, the second
  // switches back, so the bracket lands in column 7 and not 9.
  s.WriteAtWithToggles(
      "[\x01"
      "ESC\x01] x",
      1, 3, {0x71, 0x74, 0, 0});
  EXPECT_EQ(s.RowText(1).substr(0, 12), "  [ESC] x   ");
  EXPECT_EQ(s.RowAttrs(1, kLegend).substr(2, 7), "NHHHNNN");
}

// A write is clipped to the screen, on either side and off its rows; the
// generation moves only when a cell changes.
TEST(ScreenTest, WritesAreClippedAndCountOnlyChanges) {
  MemoryScreen s;
  // Columns count from 1, so at column -2 the letters a, b and c fall on -2, -1 and 0 and are
  // lost; d and e reach columns 1 and 2.
  s.WriteAt("abcde", 1, -2, 0x07);
  s.WriteAt("vwxyz", 1, 78, 0x07);
  s.WriteAt("gone", 0, 5, 0x07);
  s.WriteAt("gone", 26, 5, 0x07);
  s.WriteAt("gone", 2, 81, 0x07);
  s.WriteAt("gone", 2, -10, 0x07);
  EXPECT_EQ(s.RowBytes(1, 1, 3), "de ");
  EXPECT_EQ(s.RowBytes(1, 77, 80), " vwx");
  EXPECT_EQ(s.RowBytes(2, 1, 80), std::string(80, ' '));
  EXPECT_EQ(s.RowBytes(25, 1, 80), std::string(80, ' '));
  const std::uint64_t before = s.Generation();
  s.WriteAt("vwx", 1, 78, 0x07);
  s.WriteAt("", 1, 1, 0x74);
  EXPECT_EQ(s.Generation(), before);
  // The same letters in another attribute count as a change, since a cell is its character and
  // attribute together.
  s.WriteAt("vwx", 1, 78, 0x74);
  EXPECT_NE(s.Generation(), before);
  EXPECT_EQ(s.At(1, 80).Attr, 0x74);
}

TEST(ScreenTest, FrameCentresAndCutsTheHeader) {
  MemoryScreen s;
  s.WriteAt("inside", 2, 2, 0x07);
  // The frame takes column before row for both corners, while WriteAt and At take row before
  // column.
  s.DrawFrame(1, 1, 80, 25, 0x71, 0x6F, std::string(18, 'T'));
  EXPECT_EQ(s.At(1, 1).Char, 0xD5);
  EXPECT_EQ(s.At(1, 80).Char, 0xB8);
  EXPECT_EQ(s.At(25, 1).Char, 0xD4);
  EXPECT_EQ(s.At(25, 80).Char, 0xBE);
  EXPECT_EQ(s.At(13, 80).Char, 0xB3);
  EXPECT_EQ(s.At(1, 31).Char, 0xCD);
  EXPECT_EQ(s.At(1, 32).Char, 'T');  // 1 + (80 - 18) / 2
  EXPECT_EQ(s.At(1, 32).Attr, 0x6F);
  EXPECT_EQ(s.RowBytes(2, 2, 7), "inside");  // inside untouched

  MemoryScreen small;
  // Ten columns less two corners leave eight for the header, so the last four of its twelve
  // letters are cut and the corners survive.
  small.DrawFrame(1, 1, 10, 3, 0x07, 0x07, "ABCDEFGHIJKL");
  EXPECT_EQ(small.RowBytes(1, 1, 10),
            "\xD5"
            "ABCDEFGH"
            "\xB8");
}

TEST(ScreenTest, SaveRestoreAndScrollWithinWindow) {
  MemoryScreen s;
  for (int r = 1; r <= 5; ++r) s.WriteAt(std::string(3, static_cast<char>('0' + r)), r, 1, 0x07);
  // Fifteen cells hold the rectangle of columns 1 to 3 and rows 1 to 5; the buffer must be at
  // least that large.
  std::vector<Cell> saved(15);
  s.SaveRect(1, 1, 3, 5, saved.data());

  // Lines uncovered by a scroll are filled with ConsoleAttr, so it is set to differ from the 0x07
  // of the text.
  s.ConsoleAttr = 0x71;
  s.ScrollUp(1, 1, 3, 5, 2);
  EXPECT_EQ(s.RowBytes(1, 1, 3), "333");
  EXPECT_EQ(s.RowBytes(4, 1, 3), "   ");
  EXPECT_EQ(s.At(5, 1).Attr, 0x71);
  s.ScrollDown(1, 1, 3, 5, 1);
  EXPECT_EQ(s.RowBytes(1, 1, 3), "   ");
  EXPECT_EQ(s.RowBytes(2, 1, 3), "333");
  s.ScrollUp(1, 1, 3, 5, 0);  // zero lines blanks the rectangle
  EXPECT_EQ(s.RowBytes(2, 1, 3), "   ");

  s.RestoreRect(1, 1, 3, 5, saved.data());
  EXPECT_EQ(s.RowBytes(5, 1, 3), "555");

  s.SetWindow(10, 5, 20, 8);
  s.SetWindow(0, 1, 90, 30);  // impossible: ignored
  s.ClearWindow();
  EXPECT_EQ(s.At(5, 10).Attr, 0x71);
  EXPECT_EQ(s.At(4, 10).Attr, 0x07);
  // Window positions count from 1 at its corner: column 10 + 2 - 1 = 11, row 5 + 3 - 1 = 7.
  s.MoveCursor(2, 3);
  EXPECT_EQ(s.Cursor().col, 11);
  EXPECT_EQ(s.Cursor().row, 7);
  EXPECT_EQ(s.WhereX(), 2);
  s.MoveCursor(30, 1);  // outside the window: ignored
  EXPECT_EQ(s.WhereX(), 2);
  s.WriteAtWindow("w", 1, 1, 0x74);
  EXPECT_EQ(s.At(5, 10).Char, 'w');
}

TEST(TickCounterTest, AdvancesAtTheTimerRateAndWrapsAtMidnight) {
  FakeClock clock;
  clock.Set(2024, 5, 6, 0, 0, 5, 50);
  // 5.5 s times 18.2 is 100.1, and the fraction is cut off.
  EXPECT_EQ(TickCounter::Read(clock), 100u);
  clock.Advance(1000);
  EXPECT_EQ(TickCounter::Read(clock), 118u);  // 18.2 ticks a second
  clock.Set(2024, 5, 6, 23, 59, 59, 99);
  EXPECT_EQ(TickCounter::Read(clock), TickCounter::kTicksPerDay - 1);
  clock.Advance(1000);
  EXPECT_EQ(TickCounter::Read(clock), 18u);  // 0.99 s after midnight
}

TEST(FakeClockTest, AdvanceCarriesIntoTheDate) {
  FakeClock clock;
  clock.Set(1999, 12, 31, 23, 59, 59, 50);
  // 59.50 s plus 0.60 s is 60.10 s, which carries through minute, hour, day, month and year and
  // leaves 10 hundredths.
  clock.Advance(600);
  EXPECT_EQ(clock.now.year, 2000);
  EXPECT_EQ(clock.now.month, 1);
  EXPECT_EQ(clock.now.day, 1);
  EXPECT_EQ(clock.now.hour, 0);
  EXPECT_EQ(clock.now.second, 0);
  EXPECT_EQ(clock.now.hundredths, 10);
}

TEST(Cp437Test, RoundTripsEveryByteThroughUtf8Glyphs) {
  for (int b = 0x80; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(one)), one) << b;
  }
  // Asked for directly, byte 7 gives its glyph, a bullet, although Cp437ToUtf8 passes control
  // bytes through as they are.
  EXPECT_EQ(Cp437ToUnicode(7), U'\u2022');
  EXPECT_EQ(Utf8ToCp437("caf\xC3\xA9 \xE2\x82\xAC!"), "caf\x82 !");  // the euro sign is dropped
  // Stray, malformed and cut-off bytes are dropped, the rest kept.
  EXPECT_EQ(Utf8ToCp437("a\x80"
                        "b\xC3"
                        "c\xC3"),
            "abc");
}

// A character goes to the first byte whose glyph it is: a letter or sign
// of 128..255 before a control code's symbol; the house is 127; one that
// no byte shows is refused.
TEST(Cp437Test, EachCharacterGoesToTheFirstByteThatShowsIt) {
  for (char32_t cp = 0; cp < 0x10100; ++cp) {
    int expected = cp < 0x80 ? static_cast<int>(cp) : -1;
    for (int i = 128; expected < 0 && i < 256; ++i)
      if (Cp437ToUnicode(static_cast<std::uint8_t>(i)) == cp) expected = i;
    for (int i = 1; expected < 0 && i < 32; ++i)
      if (Cp437ToUnicode(static_cast<std::uint8_t>(i)) == cp) expected = i;
    if (expected < 0 && cp == 0x2302) expected = 127;
    std::uint8_t byte = 0xEE;
    const bool known = UnicodeToCp437(cp, byte);
    ASSERT_EQ(known, expected >= 0) << std::hex << static_cast<std::uint32_t>(cp);
    ASSERT_EQ(static_cast<int>(byte), known ? expected : 0) << std::hex << static_cast<std::uint32_t>(cp);
  }
}

// The run-by-run conversion gives, inside any text, what converting each
// byte by itself through its glyph gives.
TEST(Cp437Test, RunConversionMatchesEachByteAlone) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string text = "ab" + all + "cd" + all;
  // Plain runs of every length between single bytes that need their form,
  // so each falls at every place of an eight-byte step.
  std::string runs;
  for (int length = 0; length < 20; ++length)
    for (const char special : {'\x82', '\x01', '\x7F', '\0', '\xFF'})
      runs += std::string(length, 'a') + special;
  // Dropping three bytes shifts the later runs against the eight-byte steps once more.
  for (const std::string& t : {text, runs, runs.substr(3)}) {
    for (bool glyphs : {false, true}) {
      std::string expected;
      for (char c : t) {
        const auto b = static_cast<std::uint8_t>(c);
        // Zero is left out on purpose: it stays a NUL even when glyphs are asked for.
        const bool control = (b >= 1 && b < 0x20) || b == 0x7F;
        AppendUtf8(expected, b >= 0x80 || (glyphs && control) ? Cp437ToUnicode(b) : char32_t{b});
      }
      // The leading x shows that the conversion appends and keeps what the string already held.
      std::string out = "x";
      AppendCp437AsUtf8(out, t, glyphs);
      EXPECT_EQ(out, "x" + expected) << glyphs;
    }
  }
  EXPECT_EQ(Cp437ToUtf8(text), [&] {
    std::string out;
    AppendCp437AsUtf8(out, text, false);
    return out;
  }());
}

}  // namespace
}  // namespace vortan::platform
