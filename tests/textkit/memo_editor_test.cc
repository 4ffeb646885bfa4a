/*
 * Plays scripted keys and command lists through the memo editor and compares the stored text, the
 * cursor, the window and the reported error numbers with fixed results. A test opens a text with a
 * setup, lets Edit run until a key ends the call, then reads memo, the screen rows and errors,
 * which the fixture shares between these steps. Two tests walk tables of cases, one for text and
 * cursor, one for window scrolling; the others take limits, long lines, hooks, modes and display
 * one at a time. Positions, lines and columns count from 1, and the end mark takes a byte of the
 * buffer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/textkit/memo_test_support.h"

namespace vortan::textkit {
namespace {

using ::testing::ElementsAre;

// The program's command list: to the end of the text, then the keyboard.
const std::vector<std::uint8_t> kToEnd = {MemoCommand::TextBottom, 0};

struct KeyCase {
  const char* name;
  const char* start;
  std::string keys;  // played from line 1, column 1; <Esc> is added
  // A nullptr leaves the text unchecked. The two tab cases on the long line use it, and
  // TabInsertsUpToTheNextStop checks the text that one of them gives.
  const char* text;  // expected text, lines split by \n
  int line;
  int col;
  // Error numbers in the order they are reported. Left empty, the case must report none, because
  // the whole vector is compared.
  std::vector<int> errors = {};
  MemoSetup setup = {};
};

class MemoKeysTest : public MemoTest {};

TEST_F(MemoKeysTest, KeySequencesGiveTextAndCursor) {
  MemoSetup overtype;
  overtype.insert = false;
  MemoSetup noIndent;
  noIndent.indent = false;
  MemoSetup tiny;
  // Typing stops before these 8 bytes are full: "abcdx" and its end mark take 6, and y and z are
  // then refused with error 1 each. Enter on "abcde", also 6 bytes, is refused in the same way.
  tiny.bufferBytes = 8;
  // The cases keep only the pointer from c_str(), so this string has to outlive the table and stay
  // unmodified.
  const std::string seventy(70, 'x');
  // The cursor may stand past the end of its line. Four times right on "ab" gives column 5, so Del
  // there first fills columns 3 and 4 with blanks and then joins "cd", which makes "ab  cd". The
  // limit is one column after the longest line: 90 times right ends at 81.
  const std::vector<KeyCase> cases = {
      {"typing", "", "abc", "abc", 1, 4},
      {"typing inserts", "ac", "<Right>b", "abc", 1, 3},
      {"overtype replaces", "abc", "<Right>X", "aXc", 1, 3, {}, overtype},
      {"blank past the end in insert only moves", "ab", "<End>  c", "ab  c", 1, 6},
      {"enter splits at the cursor", "hello world", Repeat("<Right>", 6) + "<Enter>", "hello\nworld", 2, 1},
      {"enter keeps the indentation", "  ab cd", "<End><Left><Left><Enter>", "  ab\n  cd", 2, 3},
      {"enter without auto-indent", "  ab cd", "<End><Left><Left><Enter>", "  ab\ncd", 2, 1, {}, noIndent},
      {"enter past the end adds an empty line", "ab", "<End><Right><Right><Enter>", "ab\n", 2, 1},
      {"enter in overtype on the last line only moves", "abc", "<End><Enter>", "abc", 1, 1, {}, overtype},
      {"enter in overtype goes down", "abc\ndef", "<End><Enter>", "abc\ndef", 2, 1, {}, overtype},
      {"backspace joins to the line above", "ab\ncd", "<Down><BS>", "abcd", 1, 3},
      {"backspace deletes left", "abc", "<End><BS>", "ab", 1, 3},
      {"backspace past the end only moves", "ab", "<End><Right><Right><BS>", "ab", 1, 4},
      {"delete past the end joins with blanks", "ab\ncd", Repeat("<Right>", 4) + "<Del>", "ab  cd", 1, 5},
      {"delete on a character", "abc", "<Del>", "bc", 1, 1},
      {"^Y on the last line empties it", "ab\ncd", "<Down><Right><CtrlY>", "ab\n", 2, 1},
      {"^Y on another line removes it", "ab\ncd", "<Right><CtrlY>", "cd", 1, 1},
      {"^Q^Y cuts at the cursor", "abcdef", "<Right><Right><CtrlQ><CtrlY>", "ab", 1, 3},
      {"^T deletes a word and its blanks", "one two three", "<CtrlT>", "two three", 1, 1},
      {"^T on blanks deletes only them", "one   two", "<Right><Right><Right><CtrlT>", "onetwo", 1, 4},
      {"^T past the end joins", "ab\ncd", "<End><CtrlT>", "abcd", 1, 3},
      {"word right", "one two  three", "<CtrlF><CtrlF>", "one two  three", 1, 10},
      {"word right past the end goes down", "ab\ncd", "<End><CtrlF>", "ab\ncd", 2, 1},
      {"word left", "one two  three", "<End><CtrlA><CtrlA>", "one two  three", 1, 5},
      {"word left at column 1 goes up", "ab\ncd", "<Down><CtrlA>", "ab\ncd", 1, 3},
      {"restore line", "abc", "<End>xyz<CtrlQ><CtrlL>", "abc", 1, 1},
      {"up and down keep the column", "abcdef\nab\nabcdef", "<End><Down>", "abcdef\nab\nabcdef", 2, 7},
      {"right stops after the longest line", "", Repeat("<Right>", 90), "", 1, 81},
      {"tab in insert inserts blanks", seventy.c_str(), Repeat("<Right>", 4) + "<Tab>", nullptr, 1, 9},
      {"tab at column 1 of a long line does nothing", seventy.c_str(), "<Tab>", nullptr, 1, 1},
      {"tab past the end moves", "ab", "<End><Tab>", "ab", 1, 9},
      {"typing without room", "abcd", "<End>xyz", "abcdx", 1, 6, {1, 1}, tiny},
      {"overtype past the end without room still moves",
       "abcd",
       "<End><Right>xy",
       "abcd",
       1,
       8,
       {1, 1},
       [] {
         MemoSetup s;
         // "abcd" and its end mark fill 5 of these 6 bytes. An x in column 6 would need a blank
         // before it as well, 7 bytes in all, so it is refused, and so is y. The cursor still goes
         // from 6 to 8.
         s.bufferBytes = 6;
         s.insert = false;
         return s;
       }()},
      {"enter without room", "abcde", "<Right><Enter>", "abcde", 1, 2, {1}, tiny},
      {"literal ^P^A puts a control character", "", "<CtrlP><CtrlA>", "\x01", 1, 2},
      {"literal line feed and end mark stay out", "", "a<CtrlP><CtrlJ><CtrlP><CtrlZ>b", "ab", 1, 3},
      {"literal carriage return is a new line", "", "a<CtrlP><CtrlM>b", "a\nb", 2, 2},
      {"literal extended key stays out", "", "a<CtrlP><F2>b", "ab", 1, 3},
      {"ctrl-j selects nothing by default", "ab", "<CtrlJ>", "ab", 1, 1},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared before Open, so whatever is reported from there on counts for this case.
    errors.clear();
    Open(c.start, c.setup);
    // The added <Esc> ends the call, and the returned command proves that no earlier key ended it
    // with another one.
    EXPECT_EQ(Edit(c.keys + "<Esc>"), MemoCommand::Escape);
    if (c.text != nullptr) {
      EXPECT_EQ(Text(), c.text);
    }
    EXPECT_EQ(memo.CursorLine, c.line);
    EXPECT_EQ(memo.CursorCol, c.col);
    EXPECT_EQ(errors, c.errors);
  }
}

TEST_F(MemoKeysTest, TabInsertsUpToTheNextStop) {
  Open(std::string(70, 'x'));
  Edit(Repeat("<Right>", 4) + "<Tab><Esc>");
  // Four times right puts the cursor in column 5 and the next stop is column 9, so four blanks go
  // in between the first 4 and the other 66 letters.
  EXPECT_EQ(Text(), "xxxx    " + std::string(66, 'x'));
}

TEST_F(MemoKeysTest, ProgramListStartsAtTheEndOfTheText) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + (i < 30 ? "\n" : "");
  Open(text);
  Edit("<Esc>", kToEnd);
  EXPECT_EQ(memo.CursorLine, 30);
  EXPECT_EQ(memo.CursorCol, 8);
  EXPECT_EQ(memo.FirstShownLine, 21);
  EXPECT_EQ(Row(1), "line 21");
  EXPECT_EQ(Row(10), "line 30");
  EXPECT_EQ(shown.row, 21);
  EXPECT_EQ(shown.col, 3 + 7);
}

TEST_F(MemoKeysTest, SaveKeyEndsEditingOnceBound) {
  Open("ab");
  // An ASSERT, because the key sequences below hold no <Esc> and rely on the bound key to end the
  // call.
  ASSERT_TRUE(BindMemoCommand(editors, MemoCommand::Exit35, 1, 0x1C0A));
  EXPECT_EQ(Edit("x<CtrlJ>", kToEnd), MemoCommand::Exit35);
  EXPECT_EQ(Text(), "abx");
  // Binding it again finds it in place.
  EXPECT_TRUE(BindMemoCommand(editors, MemoCommand::Exit35, 1, 0x1C0A));
  EXPECT_EQ(Edit("<CtrlEnter>", kToEnd), MemoCommand::Exit35);
}

TEST_F(MemoKeysTest, LiteralRunsOfTheCommandList) {
  Open("");
  // Line feed and end mark are dropped, carriage return breaks the line,
  // a 0 inside the run is typed.
  const std::vector<std::uint8_t> list = {1, 'a', 10, 26, 13, 'b', 0, 1, MemoCommand::LineStart, 0};
  Edit("<Esc>", list);
  // The 0 is appended as a character because a string built from a literal would stop at it. The 1
  // after it closes the run, LineStart takes the cursor back to column 1, and the last 0 hands
  // over to the keyboard.
  EXPECT_EQ(Text(), std::string("a\nb") + '\0');
  EXPECT_EQ(memo.CursorCol, 1);
}

TEST_F(MemoKeysTest, EmptyOrUnmarkedBufferOpensEmpty) {
  for (const std::vector<std::uint8_t>& start :
       {std::vector<std::uint8_t>(8, ' '), std::vector<std::uint8_t>{26, 'a', 'b', 26}}) {
    buffer = start;
    // Eight blanks hold no end mark, and the second buffer has one in its first byte. Both become
    // an empty text, which still counts as one line, and writing the mark does not count as a
    // change.
    AttachMemoText(memo, static_cast<std::uint16_t>(buffer.size()), buffer.data());
    EXPECT_EQ(buffer[0], MemoEndMark);
    EXPECT_EQ(memo.EndMarkPos, 1);
    EXPECT_EQ(memo.LineTotal, 1);
    EXPECT_FALSE(memo.Changed);
  }
}

TEST_F(MemoKeysTest, AttachCountsLinesUpToTheFirstEndMark) {
  buffer = {'a', '\r', '\n', '\r', '\n', 'b', 26, '\r', '\n', 26};
  AttachMemoText(memo, static_cast<std::uint16_t>(buffer.size()), buffer.data());
  // The first mark is the seventh byte. The two line ends before it make three lines, the middle
  // one empty; the line end after it is not part of the text and must not be counted.
  EXPECT_EQ(memo.EndMarkPos, 7);
  EXPECT_EQ(memo.LineTotal, 3);
}

TEST_F(MemoKeysTest, LineLimitRefusesNewLines) {
  MemoSetup setup;
  setup.lineLimit = 3;
  Open("a\nb\nc", setup);
  Edit("<Enter><End><Enter><Esc>");
  EXPECT_EQ(Text(), "a\nb\nc");
  EXPECT_THAT(errors, ElementsAre(3, 3));
  EXPECT_EQ(memo.CursorCol, 2);
}

TEST_F(MemoKeysTest, HundredLinesAddNoMore) {
  Open(Repeat("x\n", 99) + "x");
  Edit("<Enter><Esc>", kToEnd);
  EXPECT_EQ(memo.LineTotal, 100);
  EXPECT_THAT(errors, ElementsAre(3));
}

// At the line limit the indentation NewLine puts in stays; pressed again
// and again it would double the line each time.
TEST_F(MemoKeysTest, RefusedIndentedNewLinesStayWithinTheWorkingCopy) {
  MemoSetup setup;
  setup.lineLimit = 1;
  Open(std::string(60, ' ') + "ab", setup);
  Edit(Repeat("<Right>", 60) + Repeat("<Enter>", 4) + "<Esc>");
  // The first <Enter> takes the 60 blanks to 120 and the second to 240, each with error 3. Another
  // doubling to 480 would not fit the working copy, so the last two add nothing and report
  // nothing.
  EXPECT_EQ(Text(), std::string(240, ' ') + "ab");
  EXPECT_THAT(errors, ElementsAre(3, 3));
}

TEST_F(MemoKeysTest, TooManyLinesAreReportedAtTheStart) {
  MemoSetup setup;
  setup.lineLimit = 2;
  Open("a\nb\nc", setup);
  Edit("x<Esc>");
  EXPECT_EQ(Text(), "xa\nb\nc");
  // Too many lines are reported once and nothing is cut off; typing within a line still works.
  EXPECT_THAT(errors, ElementsAre(4));
}

TEST_F(MemoKeysTest, LongLineIsBrokenWhenTheCursorComesToIt) {
  Open("short\n" + std::string(100, 'a'));
  Edit("<Down><Esc>");
  // With no blank to break at, the first part gets 79 letters and the other 21 go to a new line.
  // This counts as a change although no key altered the text.
  EXPECT_EQ(Text(), "short\n" + std::string(79, 'a') + "\n" + std::string(21, 'a'));
  EXPECT_THAT(errors, ElementsAre(2));
  EXPECT_TRUE(memo.Changed);
}

TEST_F(MemoKeysTest, LongLineBreaksAtItsLastBlankWithinTheLimit) {
  Open(std::string(70, 'a') + " " + std::string(40, 'b'));
  Edit("<Esc>");
  // The only blank is in column 71. The break comes before it, so it is kept as the first
  // character of the new line.
  EXPECT_EQ(Text(), std::string(70, 'a') + "\n " + std::string(40, 'b'));
}

// A full buffer has no room for the line end; the line is still broken
// and the text stays within the buffer.
TEST_F(MemoKeysTest, LongLineInAFullBufferIsBrokenWithinIt) {
  MemoSetup setup;
  setup.bufferBytes = 101;
  std::string letters;
  // Changing letters show which ones are lost; a row of equal letters would only show how many.
  for (int i = 0; i < 100; ++i) letters += static_cast<char>('a' + i % 26);
  Open(letters, setup);
  Edit("<Esc>");
  // 100 letters and the mark fill all 101 bytes. The line end takes two bytes, so letters 78 and
  // 79 give way to it: 77 + 2 + 21 + 1 is 101 again.
  EXPECT_EQ(Text(), letters.substr(0, 77) + "\n" + letters.substr(79));
  EXPECT_EQ(memo.EndMarkPos, 101);
  EXPECT_THAT(errors, ElementsAre(1, 2));
}

// With the line limit reached the break cannot add a line the regular way,
// but a line longer than the working copy must still be cut.
TEST_F(MemoKeysTest, LongLineAtTheLineLimitIsBrokenAllTheSame) {
  MemoSetup setup;
  setup.lineLimit = 1;
  Open("a\n" + std::string(300, 'z'), setup);
  Edit("<Down><Esc>");
  EXPECT_EQ(Text(), "a\n" + std::string(79, 'z') + "\n" + std::string(221, 'z'));
  // In order: too many lines at the start, the new line refused at the limit, then the long line
  // broken.
  EXPECT_THAT(errors, ElementsAre(4, 3, 2));
}

TEST_F(MemoKeysTest, ViewOnlyIgnoresChangesButMoves) {
  Open("one\ntwo");
  // The list {0} goes straight to the keyboard and true asks for view only. The changing keys come
  // first, so the final position rests on <Down> and <End>.
  Edit("x<Enter><Del><CtrlY><Tab><AltR><Down><End><Esc>", {0}, true);
  EXPECT_EQ(Text(), "one\ntwo");
  EXPECT_EQ(memo.CursorLine, 2);
  EXPECT_EQ(memo.CursorCol, 4);
  EXPECT_FALSE(memo.Changed);
  EXPECT_TRUE(memo.ViewOnly);
}

TEST_F(MemoKeysTest, HooksSeeTheStateAndTheHelpNumber) {
  std::vector<int> endMarks;
  // Four calls are expected for four keys: 3 for "ab" as opened, 4 after x, 5 after y and 5 again
  // after <F1>. <Esc> ends the call without another one.
  editors.MemoStatusHook = [&](const MemoEditState& s) { endMarks.push_back(s.EndMarkPos); };
  std::vector<int> help;
  editors.MemoHelpHook = [&](int caller, const MemoEditState&, std::uint16_t number) {
    help = {caller, number};
  };
  Open("ab");
  memo.HelpNumber = 9;
  Edit("xy<F1><Esc>");
  // The pending characters of the cursor's line already count.
  EXPECT_EQ(endMarks, (std::vector<int>{3, 4, 5, 5}));
  EXPECT_EQ(help, (std::vector<int>{6, 9}));
}

TEST_F(MemoKeysTest, ChangedFollowsTheText) {
  Open("ab");
  Edit("<Right><Esc>");
  EXPECT_FALSE(memo.Changed);
  // Typing a character and deleting it gives the old text back, so Changed stays false: it goes by
  // the text and not by the keys pressed.
  Edit("x<BS><Esc>");
  EXPECT_FALSE(memo.Changed);
  Edit("x<Esc>");
  EXPECT_TRUE(memo.Changed);
  // The state carries over; a fresh attach clears it.
  AttachMemoText(memo, memo.BufferBytes, buffer.data());
  EXPECT_FALSE(memo.Changed);
}

TEST_F(MemoKeysTest, ModesToggleWithCursorShapeAndInsertBit) {
  Open("abc");
  Edit("<Ins>X<CtrlO><CtrlI><CtrlO><CtrlW><Esc>");
  EXPECT_EQ(Text(), "Xbc");
  EXPECT_FALSE(memo.InsertOn);
  EXPECT_FALSE(plat.keyboard.InsertOn);
  EXPECT_EQ(shown.shape, platform::CursorShape::Line);
  EXPECT_FALSE(memo.IndentOn);
  EXPECT_FALSE(memo.WrapOn);
  // The second call goes on in column 2, where X left the cursor, so with insert on again Y lands
  // between X and b.
  Edit("<CtrlV>Y<Esc>");
  EXPECT_TRUE(plat.keyboard.InsertOn);
  EXPECT_EQ(shown.shape, platform::CursorShape::Thick);
  EXPECT_EQ(Text(), "XYbc");
}

struct MoveCase {
  const char* name;
  std::string keys;
  int line;
  int top;
};

// 40 numbered lines in the ten-row window.
TEST_F(MemoKeysTest, MovesScrollTheWindow) {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "L" + std::to_string(i) + (i < 40 ? "\n" : "");
  const std::vector<MoveCase> cases = {
      {"down past the window scrolls", Repeat("<Down>", 12), 13, 4},
      {"page down", "<PgDn>", 10, 10},
      {"page down twice keeps the distance", "<Down><Down><PgDn><PgDn>", 21, 19},
      {"page up from the middle", "<PgDn><PgDn><Down><PgUp>", 11, 10},
      {"page up near the top", "<PgDn><Up><PgUp>", 1, 1},
      {"scroll forward drags the cursor", "<CtrlZ><CtrlZ>", 3, 3},
      {"scroll back drags the cursor", "<PgDn><PgDn><CtrlEnd><CtrlW>", 27, 18},
      {"window bottom and top", "<CtrlZ><CtrlEnd>", 11, 2},
      {"window top", "<PgDn><Down><CtrlHome>", 10, 10},
      {"text bottom", "<CtrlPgDn>", 40, 31},
      {"text top", "<CtrlPgDn><CtrlPgUp>", 1, 1},
      {"up above the window scrolls", "<CtrlPgDn>" + Repeat("<Up>", 10), 30, 30},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Open(text);
    Edit(c.keys + "<Esc>");
    EXPECT_EQ(memo.CursorLine, c.line);
    EXPECT_EQ(memo.FirstShownLine, c.top);
    EXPECT_EQ(Row(1), "L" + std::to_string(c.top));
    EXPECT_EQ(Row(10), "L" + std::to_string(c.top + 9));
    EXPECT_EQ(shown.row, 12 + c.line - c.top);
  }
}

TEST_F(MemoKeysTest, EditedLineAboveTheWindowKeepsTheTopLineRight) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "L" + std::to_string(i) + (i < 30 ? "\n" : "");
  Open(text);
  // Type on line 1, scroll it out of sight: the top line moves by the
  // typed bytes when line 1 is stored.
  Edit("abc<CtrlZ><CtrlZ><Home>xy<Esc>");
  EXPECT_EQ(memo.FirstShownLine, 3);
  EXPECT_EQ(Text().substr(0, 15), "abcL1\nL2\nxyL3\nL");
  // If the top line's position had not moved by the three typed bytes, the rows would start at the
  // wrong place in the text.
  EXPECT_EQ(Row(1), "xyL3");
  EXPECT_EQ(Row(2), "L4");
}

TEST_F(MemoKeysTest, LongLinesScrollSideways) {
  Open("");
  Edit(Repeat("abcdefghij", 8) + "<Esc>", {0});
  // 80 typed characters wrap at the margin.
  EXPECT_EQ(memo.LineTotal, 2);
  MemoSetup noWrap;
  noWrap.wrap = false;
  Open(std::string(79, 'q') + "w", noWrap);
  Edit("<End><Esc>");
  // The window is 76 columns wide, 3 to 78, and <End> after 80 characters is column 81. Shifting
  // by 5 puts the cursor in the last window column and leaves 75 characters in view, 74 q and the
  // w.
  EXPECT_EQ(memo.ShiftCols, 81 - 76);
  EXPECT_EQ(Row(1), std::string(74, 'q') + "w");
  EXPECT_EQ(shown.col, 78);
}

TEST_F(MemoKeysTest, ControlCharactersShowAsLettersInTheControlAttribute) {
  // The b is joined on separately because "\x01b" would be read as one hexadecimal escape.
  Open(std::string("a\x01") + "b");
  Edit("<Esc>");
  EXPECT_EQ(Row(1), "aAb");
  const std::map<std::uint8_t, char> legend = {{kTextAttr, 'N'}, {kControlAttr, 'C'}};
  // Offset 2 is screen column 3, the window's left edge. The byte 1 shows as 1 + 64, the letter A,
  // and alone has the control attribute; the blank after b is plain text.
  EXPECT_EQ(plat.screen.RowAttrs(12, legend).substr(2, 4), "NCNN");
}

TEST_F(MemoKeysTest, EqualAttributesShowGlyphsAndRefuseLiterals) {
  MemoSetup setup;
  // With equal attributes a letter standing for a control character could not be told from a real
  // one, so the byte itself is expected on the screen.
  setup.controlAttr = kTextAttr;
  Open(std::string("a\x01") + "b", setup);
  Edit("<CtrlP>x<Esc>");
  // ^P did nothing, so x is typed as itself.
  EXPECT_EQ(Text(),
            "xa\x01"
            "b");
  EXPECT_EQ(Row(1),
            "xa\x01"
            "b");
}

}  // namespace
}  // namespace vortan::textkit
