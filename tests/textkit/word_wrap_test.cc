#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/textkit/memo_test_support.h"

namespace vortan::textkit {
namespace {

using ::testing::ElementsAre;

const std::vector<std::uint8_t> kToEnd = {MemoCommand::TextBottom, 0};

TEST(SplitAtMarginTest, HeadEndsWithAWordWithinTheMargin) {
  struct Case {
    const char* line;
    int margin;
    const char* head;
    const char* rest;
  };
  const Case cases[] = {
      {"short", 10, "short", ""},
      {"short", 5, "short", ""},
      {"hello world", 8, "hello", "world"},
      {"hello world", 5, "hello", "world"},
      {"hello world", 6, "hello", "world"},
      {"a b c d e", 4, "a b", "c d e"},
      {"ab   cd", 3, "ab", "cd"},
      {"ab     ", 3, "ab", ""},
      {"abcdefghij", 4, "abcd", "efghij"},
      {"xy abcdefghij", 6, "xy", "abcdefghij"},
      {"    abcdefgh", 6, "", "abcdefgh"},
      {"        ", 3, "", ""},
      {"ab", 0, "a", "b"},
  };
  for (const Case& c : cases) {
    const MarginSplit cut = SplitAtMargin(c.line, c.margin);
    EXPECT_EQ(cut.head, c.head) << '"' << c.line << "\" at " << c.margin;
    EXPECT_EQ(cut.rest, c.rest) << '"' << c.line << "\" at " << c.margin;
  }
}

class WordWrapTest : public MemoTest {
 protected:
  // Seven words of nine letters and a six-letter one: exactly 76 columns.
  static std::string FullLine(const std::string& lead = "") {
    std::string line = lead;
    while (line.size() + 10 <= 76) line += "abcdefghi ";
    line += std::string(76 - line.size(), 'z');
    return line;
  }
};

TEST_F(WordWrapTest, TypingPastTheMarginMovesTheLastWord) {
  const std::string line = FullLine();
  Open(line);
  Edit("xy<Esc>", kToEnd);
  EXPECT_EQ(Text(), line.substr(0, 69) + "\nzzzzzzxy");
  // The cursor stays just after what was typed.
  EXPECT_EQ(memo.CursorLine, 2);
  EXPECT_EQ(memo.CursorCol, 9);
  EXPECT_EQ(Row(2), "zzzzzzxy");
}

TEST_F(WordWrapTest, AWordLongerThanTheMarginIsCut) {
  Open("");
  Edit(std::string(80, 'w') + "<Esc>");
  EXPECT_EQ(Text(), std::string(76, 'w') + "\n" + std::string(4, 'w'));
  EXPECT_EQ(memo.CursorLine, 2);
  EXPECT_EQ(memo.CursorCol, 5);
}

// Only a cursor beyond the margin wraps; text pushed past it waits.
TEST_F(WordWrapTest, TypingInsideTheLineDoesNotWrap) {
  Open(FullLine());
  Edit("<Right>Q<Esc>");
  EXPECT_EQ(Text(), "aQ" + FullLine().substr(1));
  EXPECT_EQ(memo.CursorLine, 1);
  EXPECT_EQ(memo.CursorCol, 3);
}

TEST_F(WordWrapTest, AutoIndentCarriesTheIndentation) {
  const std::string line = FullLine("    ");
  for (bool indent : {true, false}) {
    SCOPED_TRACE(indent ? "auto-indent on" : "auto-indent off");
    MemoSetup setup;
    setup.indent = indent;
    Open(line, setup);
    Edit("x<Esc>", kToEnd);
    const std::string lead = indent ? "    " : "";
    EXPECT_EQ(Text(), line.substr(0, 73) + "\n" + lead + "zzx");
    EXPECT_EQ(memo.CursorCol, lead.size() + 4);
  }
}

TEST_F(WordWrapTest, AtTheLineLimitTheLineGrowsToTheLongest) {
  MemoSetup setup;
  setup.lineLimit = 1;
  Open(FullLine(), setup);
  Edit("123456<Esc>", kToEnd);
  EXPECT_EQ(Text(), FullLine() + "1234");
  EXPECT_THAT(errors, ElementsAre(3, 3, 3, 3));
}

// Overtyping a long line in a full buffer must not grow the text past the
// buffer when the wrap needs a line end with no blank to give it room.
TEST_F(WordWrapTest, WrapInAFullBufferIsRefused) {
  MemoSetup setup;
  setup.bufferBytes = 81;
  setup.insert = false;
  Open(std::string(80, 'a'), setup);
  Edit(Repeat("<Right>", 77) + "x<Esc>");
  EXPECT_EQ(Text(), std::string(77, 'a') + "x" + std::string(2, 'a'));
  EXPECT_THAT(errors, ElementsAre(1));
}

TEST_F(WordWrapTest, IndentWithoutRoomRefusesTheWrap) {
  MemoSetup setup;
  const std::string line = FullLine("  ");
  setup.bufferBytes = static_cast<int>(line.size()) + 4;
  Open(line, setup);
  Edit("x<Esc>", kToEnd);
  EXPECT_EQ(Text(), line + "x");
  EXPECT_THAT(errors, ElementsAre(1));
}

struct ReformatCase {
  const char* name;
  const char* start;
  std::string keys;
  const char* text;
  int line;
  int col;
  bool blankStartsParagraph = false;
};

TEST_F(WordWrapTest, ReformattingPoursParagraphsAnew) {
  const std::vector<ReformatCase> cases = {
      {"three short lines", "one two\nthree\nfour five\n\nnext", "<CtrlB>", "one two three four five\n\nnext",
       2, 1},
      {"an empty line only moves down", "\nabc", "<CtrlB>", "\nabc", 2, 1},
      {"leading blanks of joined parts go", "one\n   two", "<CtrlB>", "one two", 1, 8},
      {"a blank starts a paragraph", "one\n two", "<CtrlB>", "one\n two", 2, 5, true},
      {"the last line takes the cursor to its end", "a\nb", "<CtrlB>", "a b", 1, 4},
      {"from the cursor's line on", "keep\n\nx\ny", "<Down><Down><CtrlB>", "keep\n\nx y", 3, 4},
      {"reformat all on an empty text", "", "<AltR>", "", 1, 1},
      {"reformat all without empty lines", "a\nb\nc", "<End><AltR>", "a b c", 1, 6},
      {"reformat all paragraph by paragraph", "a\nb\n\nc\nd", "<AltR>", "a b\n\nc d", 3, 4},
  };
  for (const ReformatCase& c : cases) {
    SCOPED_TRACE(c.name);
    editors.BlankStartsParagraph = c.blankStartsParagraph;
    Open(c.start);
    Edit(c.keys + "<Esc>");
    if (c.text != nullptr) {
      EXPECT_EQ(Text(), c.text);
    }
    EXPECT_EQ(memo.CursorLine, c.line);
    EXPECT_EQ(memo.CursorCol, c.col);
  }
}

TEST_F(WordWrapTest, JoinedLinesWrapAtTheMargin) {
  const std::string a(30, 'a'), b(30, 'b'), c(30, 'c');
  Open(a + "\n" + b + "\n" + c + "\n\nend");
  Edit("<CtrlB><Esc>");
  EXPECT_EQ(Text(), a + " " + b + "\n" + c + "\n\nend");
  EXPECT_EQ(memo.CursorLine, 3);
  EXPECT_EQ(memo.CursorCol, 1);
}

TEST_F(WordWrapTest, ReformatLiftsTheLineLimitAndThenReportsIt) {
  MemoSetup setup;
  setup.lineLimit = 1;
  Open(FullLine() + " tail", setup);
  errors.clear();
  Edit("<AltR><Esc>");
  EXPECT_EQ(Text(), FullLine() + "\ntail");
  // The long line is broken on opening (2, then 4 for two lines against a
  // limit of one); the reformat joins and wraps it anyway, and reports 4.
  EXPECT_EQ(errors, (std::vector<int>{2, 4, 4}));
}

// Joined, the two lines are too long for the working copy and break again
// where they were joined; joining them once more would never end.
TEST_F(WordWrapTest, ReformatStopsJoiningALineTooLongToHold) {
  const std::string a(20, 'a'), w(250, 'w');
  Open(a + "\n" + w);
  Edit("<CtrlB><Esc>");
  EXPECT_EQ(Text(), a + "\n " + w.substr(0, 78) + "\n" + w.substr(78));
  EXPECT_EQ(memo.CursorLine, 2);
  EXPECT_THAT(errors, ElementsAre(2, 2));
}

// Margin 0 means the window's width, here beyond the longest line: the
// paragraph is poured into lines that the longest line allows, and ends.
TEST_F(WordWrapTest, ReformatWithAMarginBeyondTheLongestLineEnds) {
  editors.LongestLine = 18;
  MemoSetup setup;
  setup.margin = 0;
  Open(Repeat("word ", 20) + "\nend", setup);
  Edit("<AltR><Esc>");
  EXPECT_EQ(memo.RightMargin, 76);
  EXPECT_EQ(Text(), Repeat("word word word\n", 6) + "word word end");
}

}  // namespace
}  // namespace vortan::textkit
