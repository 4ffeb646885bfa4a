/*
 * Runs the line editor and the one-key prompts against a screen, keyboard and speaker held in
 * memory. A test first sets options and bindings, then queues keys and checks, and only then calls
 * the editor, which plays the queue; a check queued with Then runs in the middle of the edit, when
 * the keys before it are used up. Results are read from the returned text, the screen cells, the
 * recorded tones and the EditorState. That state lives as long as the fixture, so options and
 * bindings last from one edit to the next within a test.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/memory_platform.h"
#include "textkit/textkit.h"

namespace vortan::textkit {
namespace {

constexpr std::uint8_t kPromptAttr = 0x70;
constexpr std::uint8_t kTextAttr = 0x1E;
constexpr std::uint8_t kControlAttr = 0x0F;
// Each attribute gets its own letter so that a row of attributes compares as text; one that is not
// listed shows as '?'.
const std::map<std::uint8_t, char> kLegend = {{kPromptAttr, 'P'}, {kTextAttr, 'T'}, {kControlAttr, 'C'}};

// The program's eight start-up exit keys of the line editor.
void BindStartupKeys(EditorState& state) {
  const KeyCode keys[] = {0x4800, 0x5000, 0x4700, 0x4F00, 0x1C0A, 0x1414, 0x1910, 0x180F};
  for (int k = 0; k < 8; ++k) BindLineCommand(state, static_cast<EditCommand>(20 + k), 1, keys[k]);
}

class LineEditorTest : public ::testing::Test {
 protected:
  struct Outcome {
    std::string text;
    bool escaped = false;
    EditCommand command = 0;
  };

  // Edits `text` behind the prompt "Name: " at row 5, column 10 (the field
  // starts at column 16), playing `script`; every key must be read.
  Outcome Edit(std::string text, int maxLength, std::string_view script,
               std::uint8_t controlAttr = kTextAttr) {
    // Goes behind whatever the test has queued already, so earlier keys and checks are played
    // first.
    keyboard.Type(script);
    Outcome out;
    EditLine(ctx, "Name: ", 5, 10, maxLength, kPromptAttr, kTextAttr, controlAttr, out.escaped, text);
    out.text = text;
    out.command = state.LastLineCommand;
    EXPECT_EQ(keyboard.Pending(), 0u) << "keys left unread";
    EXPECT_EQ(keyboard.overruns, 0) << "read past the script";
    return out;
  }

  // Columns of row 5 from the field's start.
  std::string Field(int width) const { return screen.RowBytes(5, 16, 16 + width - 1); }
  std::string FieldAttrs(int width) const {
    // RowAttrs gives the whole row as a zero-based string, so column 16 is at index 15.
    return screen.RowAttrs(5, kLegend).substr(15, static_cast<std::size_t>(width));
  }
  // Where the cursor stands in the field (1 = field start) at this point of the script.
  void ExpectCursorAt(int fieldCol, const char* when) {
    // The check runs later, inside EditLine, hence the captures by value; `when` must point to
    // text that lasts until then, such as a literal.
    keyboard.Then([this, fieldCol, when] {
      EXPECT_EQ(screen.Cursor().row, 5) << when;
      EXPECT_EQ(screen.Cursor().col, 15 + fieldCol) << when;
    });
  }
  // One beep is one tone, so a test that counts beeps for several edits must clear the list
  // between them.
  int Beeps() const { return static_cast<int>(speaker.tones.size()); }

  platform::MemoryScreen screen;
  platform::ScriptedKeyboard keyboard;
  platform::RecordingSpeaker speaker;
  EditorState state;
  // Declared last because it is built from the four members above and C++ constructs members in
  // the order of declaration.
  EditorContext ctx{screen, keyboard, speaker, state};
};

TEST_F(LineEditorTest, KeySequencesWithTheDefaults) {
  struct Case {
    const char* what;
    std::string start;
    int max;
    const char* script;
    std::string text;
    bool escaped;
    EditCommand command;
    int beeps;
  };
  // In "^S and ^D move" the cursor goes from 4 back to 2, x makes axbc, ^D and y make axbyc, and
  // of the next two ^D only the first can move, so z lands at the end. Command 3 is Enter and 4 is
  // Escape, which still hands back the edited text. The cases share one state, yet overtyping does
  // not carry over, since an edit starts in the mode set by InsertAtStart.
  const Case cases[] = {
      {"typing into an empty field", "", 10, "abc<Enter>", "abc", false, 3, 0},
      {"the cursor starts after the text", "abc", 10, "de<Enter>", "abcde", false, 3, 0},
      {"insert before the cursor", "abc", 10, "<Left><Left>X<Enter>", "aXbc", false, 3, 0},
      {"overtype after Ins", "abc", 10, "<Left><Left><Ins>XY<Enter>", "aXY", false, 3, 0},
      {"overtype at the end appends", "abc", 10, "<Ins>de<Enter>", "abcde", false, 3, 0},
      {"backspace", "abc", 10, "<BS><Enter>", "ab", false, 3, 0},
      {"backspace at the start", "abc", 10, "<Left><Left><Left><BS><Enter>", "abc", false, 3, 0},
      {"Del on a character", "abc", 10, "<Left><Del><Enter>", "ab", false, 3, 0},
      {"Del after the end", "abc", 10, "<Del><CtrlG><Enter>", "abc", false, 3, 0},
      {"^S and ^D move", "abc", 10, "<CtrlS><CtrlS>x<CtrlD>y<CtrlD><CtrlD>z<Enter>", "axbycz", false, 3, 0},
      {"Right stops after the end", "ab", 10, "<Right><Right>c<Enter>", "abc", false, 3, 0},
      {"^R restores", "abc", 10, "<BS>xy<CtrlR>z<Enter>", "abcz", false, 3, 0},
      {"^Q ^L restores", "abc", 10, "<BS><BS><CtrlQ>l<Enter>", "abc", false, 3, 0},
      {"Esc returns the edited text", "abc", 10, "de<Esc>", "abcde", true, 4, 0},
      {"Ctrl-Break acts as Esc", "abc", 10, "d<CtrlBreak>", "abcd", true, 4, 0},
      {"outer blanks are stripped", "  ab c  ", 10, "<Enter>", "ab c", false, 3, 0},
      {"blank text strips to empty", "   ", 10, "<Enter>", "", false, 3, 0},
      {"full text: insert beeps", "abcde", 5, "x<Enter>", "abcde", false, 3, 1},
      {"full text: overtype past the end beeps", "abcde", 5, "<Ins>x<Enter>", "abcde", false, 3, 1},
      {"full text: overtype inside replaces", "abcde", 5, "<Ins><Left>x<Enter>", "abcdx", false, 3, 0},
      {"a longer start is cut", "abcdefgh", 5, "<Enter>", "abcde", false, 3, 0},
      {"restore brings the cut text back", "abcdefgh", 5, "<BS><BS><CtrlR><Enter>", "abcde", false, 3, 0},
      {"unbound and reserved keys do nothing", "abc", 10,
       "<CtrlK><F2><CtrlQ>z<Home><End><CtrlLeft><CtrlA><CtrlX><CtrlT><F1><Up><Enter>", "abc", false, 3, 0},
      {"^P with equal attributes does nothing", "abc", 10, "<CtrlP><Enter>", "abc", false, 3, 0},
      {"maximum 0: any character beeps", "abc", 0, "x<Ins>y<Enter>", "", false, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    speaker.tones.clear();
    const Outcome out = Edit(c.start, c.max, c.script);
    EXPECT_EQ(out.text, c.text);
    EXPECT_EQ(out.escaped, c.escaped);
    EXPECT_EQ(out.command, c.command);
    EXPECT_EQ(Beeps(), c.beeps);
  }
}

TEST_F(LineEditorTest, OptionsChangeTheKeystrokes) {
  struct Case {
    const char* what;
    void (*set)(LineEditOptions&);
    std::string start;
    int max;
    const char* script;
    std::string text;
    int beeps;
  };
  // With AllowCursorPastMax off, the full text "abc" starts with the cursor on c at place 3, not
  // at 4, so overtyping gives abx where the default would beep. ReplaceOnFirstKey looks at the
  // first key alone: x clears abc and y is then added, but after <Left> the x is inserted as
  // usual.
  const Case cases[] = {
      {"start on the first character", [](LineEditOptions& o) { o.StartAtEnd = false; }, "abc", 10,
       "x<Enter>", "xabc", 0},
      {"restore puts the cursor at 1", [](LineEditOptions& o) { o.StartAtEnd = false; }, "abc", 10,
       "<Right>x<CtrlR>y<Enter>", "yabc", 0},
      {"blanks kept", [](LineEditOptions& o) { o.StripBlanks = false; }, " a ", 10, "<Enter>", " a ", 0},
      {"overtype from the start", [](LineEditOptions& o) { o.InsertAtStart = false; }, "abc", 10,
       "<Left><Left>XY<Enter>", "aXY", 0},
      {"upper case input", [](LineEditOptions& o) { o.UpperCaseInput = true; }, "", 10, "ab1<Enter>", "AB1",
       0},
      {"first character replaces", [](LineEditOptions& o) { o.ReplaceOnFirstKey = true; }, "abc", 10,
       "xy<Enter>", "xy", 0},
      {"first command a move: no replace", [](LineEditOptions& o) { o.ReplaceOnFirstKey = true; }, "abc", 10,
       "<Left>x<Enter>", "abxc", 0},
      {"no place past the maximum: overtype the last",
       [](LineEditOptions& o) { o.AllowCursorPastMax = false; }, "abc", 3, "<Ins>x<Enter>", "abx", 0},
      {"no place past the maximum: insert beeps", [](LineEditOptions& o) { o.AllowCursorPastMax = false; },
       "abc", 3, "x<Enter>", "abc", 1},
      {"no place past the maximum, maximum 0", [](LineEditOptions& o) { o.AllowCursorPastMax = false; }, "",
       0, "x<Ins>x<Enter>", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores the defaults so that an option set by the previous case cannot act in this one.
    state.LineOptions = LineEditOptions{};
    c.set(state.LineOptions);
    speaker.tones.clear();
    const Outcome out = Edit(c.start, c.max, c.script);
    EXPECT_EQ(out.text, c.text);
    EXPECT_EQ(Beeps(), c.beeps);
  }
}

TEST_F(LineEditorTest, UpperCaseInputFollowsCodePage437) {
  state.LineOptions.UpperCaseInput = true;
  for (KeyCode k : {0x0082, 0x0083, 0x0098, 0x00E1}) keyboard.Key(k);  // é â ÿ ß
  const Outcome out = Edit("", 10, "<Enter>");
  // The literal is split because a hex escape takes every hex digit that follows: "\x90AY" would
  // read the A as part of the number.
  EXPECT_EQ(out.text,
            "\x90"
            "AY\xE1");
}

TEST_F(LineEditorTest, LiteralNextWithAControlAttribute) {
  // A control attribute different from the text attribute switches ^P on. The key after it is
  // stored by its character byte: ^A as 1, Enter as 13 and Left, an extended key, as 0. On screen
  // each is shown 64 higher, as A, M and @, in the control attribute.
  const Outcome out = Edit("ab", 10, "<CtrlP><CtrlA><CtrlP><Enter><CtrlP><Left><Enter>", kControlAttr);
  EXPECT_EQ(out.text, std::string("ab\x01\x0D", 4) + '\0');
  EXPECT_EQ(Field(6), "abAM@ ");
  EXPECT_EQ(FieldAttrs(6), "TTCCCT");
}

TEST_F(LineEditorTest, ProgramBindingsEndEditing) {
  BindStartupKeys(state);
  struct Case {
    const char* script;
    EditCommand command;
  };
  // Commands 20 to 27 end the edit without setting escaped. In the last case ^Q s and ^Q ^D still
  // stand for commands 6 and 7, which do nothing here, so it takes Enter to finish.
  const Case cases[] = {
      {"<Up>", 20},        {"<Down>", 21},
      {"<Home>", 22},      {"<End>", 23},
      {"<CtrlEnter>", 24}, {"<CtrlJ>", 24},
      {"<CtrlT>", 25},     {"<CtrlP>", 26},
      {"<CtrlO>", 27},     {"<CtrlQ>s<CtrlQ><CtrlD><Enter>", 3},
  };
  for (const Case& c : cases) {
    const Outcome out = Edit("abc", 10, c.script);
    EXPECT_EQ(out.command, c.command) << c.script;
    EXPECT_FALSE(out.escaped) << c.script;
    EXPECT_EQ(out.text, "abc") << c.script;
  }
}

TEST_F(LineEditorTest, DrawsPromptFieldAndFill) {
  state.LineOptions.FillGlyph = '.';
  ExpectCursorAt(3, "after the text");
  Edit("ab", 5, "<Ins><Enter>");
  // A maximum of 5 gives a field of 6 places, one more for the cursor behind full text: two
  // letters and four fill glyphs, in columns 16 to 21. Column 22 is outside the field, hence the
  // '?' in the attributes below.
  EXPECT_EQ(screen.RowBytes(5, 10, 23), "Name: ab....  ");
  EXPECT_EQ(screen.RowAttrs(5, kLegend).substr(9, 13), "PPPPPPTTTTTT?");
}

TEST_F(LineEditorTest, ControlCharactersAndMasking) {
  Edit(std::string("a\x02z", 3), 5, "<Enter>", kControlAttr);
  EXPECT_EQ(Field(6), "aBz   ");
  EXPECT_EQ(FieldAttrs(6), "TCTTTT");

  // Only the glyph changes: byte 2 is written as it is instead of as B, still in the control
  // attribute.
  state.LineOptions.ShowControlLetters = false;
  Edit(std::string("a\x02z", 3), 5, "<Enter>", kControlAttr);
  EXPECT_EQ(Field(6), "a\x02z   ");
  EXPECT_EQ(FieldAttrs(6), "TCTTTT");

  state.LineOptions.MaskInput = true;
  state.LineOptions.FillGlyph = '_';
  Edit("secret", 8, "<Enter>", kControlAttr);
  EXPECT_EQ(Field(9), "\x07\x07\x07\x07\x07\x07___");
  EXPECT_EQ(FieldAttrs(9), "TTTTTTTTT");
}

TEST_F(LineEditorTest, MaskedScrolledFieldShowsOnlyTheTextsCharacters) {
  state.LineOptions.MaskInput = true;
  state.LineOptions.FillGlyph = '_';
  state.LineOptions.VisibleWidth = 4;
  // Ten characters, cursor after them: positions 8 to 11 are shown, the
  // last of them empty.
  Edit("0123456789", 20, "<Enter>");
  // The fifth column lies outside the 4 visible places and stays blank.
  EXPECT_EQ(Field(5), "\x07\x07\x07_ ");
}

TEST_F(LineEditorTest, ScrollingAndBackwardDeleteSlideTheField) {
  state.LineOptions.VisibleWidth = 5;
  // Queues a check at this point of the script; the keys and checks are all played by the single
  // Edit call at the end.
  const auto shows = [this](const char* text, int cursorCol, const char* when) {
    keyboard.Then([this, text, cursorCol, when] {
      EXPECT_EQ(Field(5), text) << when;
      EXPECT_EQ(screen.Cursor().col, 15 + cursorCol) << when;
    });
  };
  // Ten letters put the cursor at 11, so places 7 to 11 show. After one deletion it is at 10 and
  // places 6 to 10 show: the cursor stays in column 5 while the text slides.
  shows("ghij ", 5, "start: the end of the text in view");
  keyboard.Type("<BS>");
  shows("fghi ", 5, "one deleted: slid right");
  keyboard.Type("<BS><BS><BS>");
  shows("cdef ", 5, "four deleted");
  keyboard.Type("<BS>");
  shows("bcde ", 5, "five deleted");
  keyboard.Type("<BS>");
  shows("abcd ", 5, "six deleted: fits, no offset");
  keyboard.Type("<Left><Left><Left><Left>");
  shows("abcd ", 1, "at the first character");
  keyboard.Type("<End>");  // reserved: no action
  const Outcome out = Edit("abcdefghij", 20, "<Enter>");
  EXPECT_EQ(out.text, "abcd");
}

TEST_F(LineEditorTest, ScrollsLeftWhenTheCursorPassesTheFieldsStart) {
  state.LineOptions.VisibleWidth = 3;
  // The cursor starts at 6 with places 4 to 6 in view. Two steps left stay inside the view; the
  // third, to c at 3, and the fourth, to b at 2, each move it by one place.
  keyboard.Type("<Left><Left><Left>");
  keyboard.Then([this] { EXPECT_EQ(Field(4), "cde ") << "cursor on c, at column 1"; });
  keyboard.Type("<Left>");
  keyboard.Then([this] { EXPECT_EQ(Field(4), "bcd ") << "cursor on b, at column 1"; });
  Edit("abcde", 10, "<Enter>");
}

TEST_F(LineEditorTest, MaximumAbove254CountsAs254) {
  const std::string longText(300, 'q');
  const Outcome out = Edit(longText, 255, "x<Enter>");
  EXPECT_EQ(out.text, std::string(254, 'q'));
  EXPECT_EQ(Beeps(), 1);

  state.LineOptions.VisibleWidth = 20;
  Edit(longText, 255, "<Enter>");
  // Cursor at 255, the field's last place: the last 19 characters and it.
  EXPECT_EQ(Field(20), std::string(19, 'q') + " ");
}

TEST_F(LineEditorTest, InsertStateCursorAndWindowPlacement) {
  keyboard.Then([this] {
    EXPECT_EQ(screen.Cursor().shape, platform::CursorShape::Thick);
    EXPECT_TRUE(keyboard.InsertOn);
  });
  keyboard.Type("<Ins>");
  keyboard.Then([this] {
    EXPECT_EQ(screen.Cursor().shape, platform::CursorShape::Line);
    EXPECT_FALSE(keyboard.InsertOn);
  });
  // Column first, then row. The edit must put back both this place and the hidden shape, although
  // it shows its own cursor meanwhile.
  screen.MoveCursorAbs(70, 20);
  screen.HideCursor();
  Edit("abc", 10, "<Enter>");
  EXPECT_FALSE(keyboard.InsertOn) << "the keyboard keeps the mode the editor left";
  EXPECT_EQ(screen.Cursor().shape, platform::CursorShape::Hidden);
  EXPECT_EQ(screen.Cursor().col, 70);
  EXPECT_EQ(screen.Cursor().row, 20);
  // The next edit starts in insert mode again.
  keyboard.Then([this] { EXPECT_TRUE(keyboard.InsertOn); });
  Edit("abc", 10, "<Enter>");

  state.LineOptions.WindowCoordinates = true;
  // The window starts at column 11, row 3. Its row 5 is therefore screen row 3 + 5 - 1 = 7, and
  // its column 10 is 11 + 10 - 1 = 20; the prompt takes 6 columns and the text 2.
  screen.SetWindow(11, 3, 60, 10);
  keyboard.Then([this] {
    EXPECT_EQ(screen.Cursor().row, 7);
    EXPECT_EQ(screen.Cursor().col, 20 + 6 + 2);
  });
  Edit("ab", 5, "<Enter>");
  EXPECT_EQ(screen.RowBytes(7, 20, 31), "Name: ab    ");
}

TEST(UpperCp437Test, FoldsTheCodePageLetters) {
  // Letters with a capital of their own in code page 437 go to it, such as 0x82 to 0x90. Accented
  // ones without it fall back to the plain letter, such as 0x83 to A, and the remaining bytes stay
  // the same.
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'1', '1'},   {'{', '{'},   {0x81, 0x9A},
      {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99},
      {0xA4, 0xA5}, {0x83, 'A'},  {0x85, 'A'},  {0xA0, 'A'},  {0xA6, 'A'},  {0x88, 'E'},
      {0x89, 'E'},  {0x8A, 'E'},  {0x8B, 'I'},  {0x8C, 'I'},  {0x8D, 'I'},  {0xA1, 'I'},
      {0x93, 'O'},  {0x95, 'O'},  {0xA2, 'O'},  {0xA7, 'O'},  {0x96, 'U'},  {0x97, 'U'},
      {0xA3, 'U'},  {0x98, 'Y'},  {0x80, 0x80}, {0x9A, 0x9A}, {0xE1, 0xE1}, {0xFF, 0xFF},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(UpperCp437(in), out) << int(in);
}

class PromptTest : public ::testing::Test {
 protected:
  platform::MemoryScreen screen;
  platform::ScriptedKeyboard keyboard;
  platform::RecordingSpeaker speaker;
  EditorState state;
  EditorContext ctx{screen, keyboard, speaker, state};
};

TEST_F(PromptTest, EditBeepIsAShortTone) {
  EditBeep(speaker);
  EXPECT_EQ(speaker.tones, std::vector<int>{245});
  EXPECT_EQ(speaker.pauses, std::vector<int>{5});
  EXPECT_EQ(speaker.toneOffs, 1);
}

TEST_F(PromptTest, AskCharWaitsForAMemberAndEchoesIt) {
  CharSet set;
  // 0xBB stands for F1: an extended key is tested as its scan code plus 128, and 0x3B + 0x80 is
  // 0xBB. F2 gives 0xBC, which is not in the set.
  set.set('A').set(0x90).set(0xBB);
  state.LastLineCommand = 24;
  keyboard.Type("xq<F2>a");
  std::uint8_t answer = 0;
  AskChar(ctx, "Pick:", 3, 10, 0x70, set, answer);
  EXPECT_EQ(answer, 'A');
  EXPECT_EQ(screen.RowBytes(3, 10, 16), "Pick:A ");
  EXPECT_EQ(state.LastLineKey, 0x1E61);
  EXPECT_EQ(state.LastLineCommand, 24) << "prompts leave the last line command alone";

  keyboard.Key(0x0082);  // é answers É
  AskChar(ctx, "Pick:", 4, 10, 0x70, set, answer);
  EXPECT_EQ(answer, 0x90);

  keyboard.Type("<F1>");
  AskChar(ctx, "Pick:", 6, 10, 0x70, set, answer);
  EXPECT_EQ(answer, 0xBB);
  EXPECT_EQ(screen.RowBytes(6, 10, 16), "Pick:  ") << "an extended key is never echoed";
  EXPECT_EQ(keyboard.overruns, 0);
}

TEST_F(PromptTest, AskCharCursorAndNoEcho) {
  CharSet set;
  set.set('B');
  keyboard.Then([this] {
    EXPECT_EQ(screen.Cursor().shape, platform::CursorShape::Line);
    EXPECT_EQ(screen.Cursor().col, 15);
    EXPECT_EQ(screen.Cursor().row, 2);
  });
  keyboard.Type("b");
  std::uint8_t answer = 0;
  AskChar(ctx, "Go? ", 2, 11, 0x70, set, answer);

  state.LineOptions.HideCursorOnAsk = true;
  state.LineOptions.EchoAnswer = false;
  // Hiding can only be seen while AskChar waits for the key; afterwards the earlier shape is back.
  keyboard.Then([this] { EXPECT_EQ(screen.Cursor().shape, platform::CursorShape::Hidden); });
  keyboard.Type("b");
  AskChar(ctx, "Go? ", 8, 11, 0x70, set, answer);
  EXPECT_EQ(answer, 'B');
  EXPECT_EQ(screen.RowBytes(8, 11, 16), "Go?   ");
  EXPECT_EQ(screen.Cursor().shape, platform::CursorShape::Line) << "cursor restored";
}

TEST_F(PromptTest, AskYesNoWithAndWithoutADefault) {
  struct Case {
    const char* what;
    std::uint8_t fallback;
    std::vector<KeyCode> keys;
    bool yes;
    std::string shown;  // columns 5 to 20 of the row
  };
  // A fallback of y or n in either case adds the hint [Y] or [N] and makes Enter count as that
  // answer; with 'x' or 0 there is no hint, and the 'x' case shows Enter passed over. 0x98 counts
  // as yes because y-umlaut folds to Y.
  const Case cases[] = {
      {"default n, Enter", 'n', {0x1C0D}, false, "Sure? [N] N     "},
      {"default N, y", 'N', {0x1579}, true, "Sure? [N] Y     "},
      {"default y, Enter", 'y', {0x1C0D}, true, "Sure? [Y] Y     "},
      {"default n, Y", 'n', {0x1559}, true, "Sure? [N] Y     "},
      {"default n, y-umlaut", 'n', {0x0098}, true, "Sure? [N] Y     "},
      {"default n, other keys ignored", 'n', {0x1071, 0x3C00, 0x316E}, false, "Sure? [N] N     "},
      {"no default: Enter is not an answer", 'x', {0x1C0D, 0x316E}, false, "Sure?N          "},
      {"no default: y", 0, {0x1579}, true, "Sure?Y          "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Blanks the row first, since a case without a hint writes fewer columns and would leave the
    // end of the one before it.
    screen.WriteAt(std::string(20, ' '), 9, 5, 0x07);
    for (KeyCode k : c.keys) keyboard.Key(k);
    EXPECT_EQ(AskYesNo(ctx, "Sure?", 9, 5, 0x70, c.fallback), c.yes);
    EXPECT_EQ(screen.RowBytes(9, 5, 20), c.shown);
    EXPECT_EQ(keyboard.Pending(), 0u);
    EXPECT_TRUE(state.LineOptions.EchoAnswer) << "the echo setting is put back";
  }
  EXPECT_EQ(keyboard.overruns, 0);
}

}  // namespace
}  // namespace vortan::textkit
