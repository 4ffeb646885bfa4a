// The one-line field editor and the two prompts that share its settings
// and key source: a character out of a set, and a yes/no question.
#include <algorithm>

#include "textkit/textkit.h"

namespace vortan::textkit {
namespace {

// Edits one line of text in a screen field and asks questions answered with a single key. EditLine
// writes the prompt and runs a LineSession, whose loop shows the field, has ReadCommand turn keys
// into a command, and applies it to a working copy until a command ends the edit. AskYesNo
// prepares the prompt and the accepted keys and leaves the reading to AskChar. The options, the
// key source and the last key read live in the shared editor state. The cursor is saved before
// anything is drawn and restored at the end.
constexpr int kMaxFieldLength = 254;
constexpr std::size_t kWorkCapacity = 255;
constexpr int kBeepHz = 245;
constexpr int kBeepMs = 5;
constexpr std::uint8_t kEnter = 13;

// Writes and cursor moves in screen or window coordinates, as the options say.
class Placement {
 public:
  Placement(platform::Screen& screen, bool window) : screen_(screen), window_(window) {}
  void Write(std::string_view text, int row, int col, std::uint8_t attr) {
    if (window_) {
      screen_.WriteAtWindow(text, row, col, attr);
    } else {
      screen_.WriteAt(text, row, col, attr);
    }
  }
  // Column comes before row here, the reverse of Write, so the two calls must not be given the
  // same argument order.
  void MoveCursor(int col, int row) {
    if (window_) {
      screen_.MoveCursor(col, row);
    } else {
      screen_.MoveCursorAbs(col, row);
    }
  }

 private:
  platform::Screen& screen_;
  bool window_;
};

// Insert mode has the thick cursor and overwrite mode the line cursor. Run calls this again after
// the solid cursor of a literal key.
void ShowModeCursor(platform::Screen& screen, platform::Keyboard& keyboard, bool insert) {
  if (insert) {
    screen.ThickCursor();
  } else {
    screen.LineCursor();
  }
  // The keyboard's own insert state follows the editor's mode.
  keyboard.InsertOn = insert;
}

// Blanks means spaces alone; those between words stay, and a text of nothing but spaces becomes
// empty.
std::string StripOuterBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// One EditLine call: the working copy, cursor (1-based), scroll offset and mode.
class LineSession {
 public:
  LineSession(EditorContext& ctx, int row, int fieldCol, int maxLength, std::uint8_t textAttr,
              std::uint8_t controlAttr, const std::string& original)
      : ctx_(ctx),
        opt_(ctx.state.LineOptions),
        place_(ctx.screen, opt_.WindowCoordinates),
        row_(row),
        fieldCol_(fieldCol),
        max_(std::clamp(maxLength, 0, kMaxFieldLength)),
        textAttr_(textAttr),
        controlAttr_(controlAttr),
        original_(original.substr(0, static_cast<std::size_t>(max_))) {
    // The extra column gives the cursor a place behind the last character of a full field.
    fieldWidth_ = max_ + (opt_.AllowCursorPastMax ? 1 : 0);
    // A VisibleWidth of 0 shows the whole field. With max_ 10 and the extra column the field takes
    // 11: a VisibleWidth of 5 shows 5 columns and scrolls, one of 20 still shows 11.
    visible_ = (opt_.VisibleWidth != 0 && opt_.VisibleWidth < fieldWidth_) ? opt_.VisibleWidth : fieldWidth_;
    work_.reserve(kWorkCapacity);
    work_ = original_;
    // The text has to be in place first, since StartAtEnd puts the cursor behind its last
    // character.
    cursor_ = StartCursor();
  }

  // Runs the edit to its end; returns whether it ended with Escape.
  bool Run() {
    EditorState& state = ctx_.state;
    // The source is looked up again for each key, so a change of LineKeySource during the edit
    // takes effect with the next one.
    const KeySource keys = [this] { return ReadKey(ctx_.state.LineKeySource, ctx_.keyboard); };
    insert_ = opt_.InsertAtStart;
    ShowModeCursor(ctx_.screen, ctx_.keyboard, insert_);
    bool first = true;
    bool escaped = false;
    bool done = false;
    while (!done) {
      Show();
      EditCommand command = ReadCommand(state.LineEditKeys, keys, state.LastLineKey,
                                        state.ControlAfterPrefix);
      // Stored before the literal-key step may change command, so the state shows what the key
      // table gave.
      state.LastLineCommand = command;
      std::uint8_t ch = state.LastLineKey & 0xFF;
      if (command == LineCommand::LiteralNext) {
        // With equal attributes a control character would look like its
        // letter, so it is not let in.
        if (controlAttr_ == textAttr_ && opt_.ShowControlLetters) {
          command = LineCommand::None;
        } else {
          ctx_.screen.SolidCursor();
          // This key skips the table, so Ctrl-M goes into the text as character 13 instead of
          // accepting the line.
          state.LastLineKey = keys();
          ch = state.LastLineKey & 0xFF;
          command = LineCommand::InsertChar;
          ShowModeCursor(ctx_.screen, ctx_.keyboard, insert_);
        }
      }
      if (command == LineCommand::InsertChar && opt_.UpperCaseInput) ch = UpperCp437(ch);
      if (first) {
        first = false;
        // Just the first command can replace the old text. If it is a cursor movement, the text
        // stays and later typing edits it.
        if (opt_.ReplaceOnFirstKey && command == LineCommand::InsertChar) {
          work_.clear();
          cursor_ = 1;
          offset_ = 0;
        }
      }
      done = Carry(command, ch, escaped);
    }
    // The last command has changed the cursor after the previous drawing if it was Escape, so the
    // field is shown once more.
    Show();
    return escaped;
  }

  // Stripping applies to the returned copy; the working text that LiveLineText points to keeps its
  // blanks.
  std::string Result() const { return opt_.StripBlanks ? StripOuterBlanks(work_) : work_; }
  const std::string& Work() const { return work_; }

 private:
  int Length() const { return static_cast<int>(work_.size()); }
  int StartCursor() const { return opt_.StartAtEnd ? Length() + 1 : 1; }

  // Keeps the cursor inside the field and the field scrolled to show it,
  // then draws the field and puts the cursor in it.
  void Show() {
    const int last = opt_.AllowCursorPastMax ? max_ + 1 : max_;
    // A field of length 0 still has position 1; a cursor at 0 would index
    // in front of the text.
    cursor_ = std::max(1, std::min(cursor_, last));
    // Scrolls no further than needed. With 5 visible columns, cursor 8 gives offset 3 and shows
    // positions 4 to 8; moving back to 3 then gives offset 2.
    if (cursor_ > offset_ + visible_) {
      offset_ = cursor_ - visible_;
    } else if (cursor_ < offset_ + 1) {
      offset_ = cursor_ - 1;
    }
    offset_ = std::max(offset_, 0);
    Draw();
    place_.MoveCursor(fieldCol_ + cursor_ - 1 - offset_, row_);
  }

  void Draw() {
    for (int i = 1; i <= visible_; ++i) {
      const int pos = offset_ + i;
      std::uint8_t glyph = opt_.FillGlyph;
      std::uint8_t attr = textAttr_;
      // The empty part of the field always shows the fill glyph in the text
      // attribute, masked or not; only characters of the text are masked.
      if (pos <= Length()) {
        const std::uint8_t ch = static_cast<std::uint8_t>(work_[static_cast<std::size_t>(pos - 1)]);
        if (opt_.MaskInput) {
          glyph = opt_.MaskGlyph;
        } else if (ch < 32) {
          // Character 1 is shown as 'A', and the control attribute tells it from a real 'A'.
          glyph = opt_.ShowControlLetters ? static_cast<std::uint8_t>(ch + 64) : ch;
          attr = controlAttr_;
        } else {
          glyph = ch;
        }
      }
      const char cell = static_cast<char>(glyph);
      // Cells are written one by one because the attribute can change from one character to the
      // next.
      place_.Write(std::string_view(&cell, 1), row_, fieldCol_ + i - 1, attr);
    }
  }

  // Carries out one command; true when it ends editing.
  bool Carry(EditCommand command, std::uint8_t ch, bool& escaped) {
    // Show has just raised cursor_ to at least 1, so this subtraction cannot go below zero.
    const std::size_t at = static_cast<std::size_t>(cursor_ - 1);
    switch (command) {
      case LineCommand::InsertChar:
        // Inserting makes the text longer, so its length is what counts; overwriting is limited by
        // the cursor position alone.
        if (insert_ ? Length() >= max_ : cursor_ > max_) {
          EditBeep(ctx_.speaker);
        } else if (insert_ || cursor_ > Length()) {
          // Overwriting behind the last character has nothing to replace and appends instead.
          work_.insert(at, 1, static_cast<char>(ch));
          ++cursor_;
        } else {
          work_[at] = static_cast<char>(ch);
          ++cursor_;
        }
        return false;
      case LineCommand::Accept:
        return true;
      case LineCommand::Escape:
        // The cursor moves back so that the last drawing shows the field from its starting
        // position. The working text is not reset.
        cursor_ = StartCursor();
        escaped = true;
        return true;
      case LineCommand::Restore:
        work_ = original_;
        cursor_ = StartCursor();
        return false;
      case LineCommand::CharLeft:
        if (cursor_ > 1) --cursor_;
        return false;
      case LineCommand::CharRight:
        // The cursor may stop one place behind the text, where typing appends; Show pulls it back
        // if the field does not allow that position.
        if (cursor_ <= Length()) ++cursor_;
        return false;
      case LineCommand::DeleteLeft:
        if (cursor_ > 1) {
          --cursor_;
          // `at` was computed before the cursor moved, so the character on its left is at - 1.
          work_.erase(at - 1, 1);
          // Slide a scrolled field right while the shortened text fits.
          if (offset_ > 0 && offset_ + visible_ >= Length()) --offset_;
        }
        return false;
      case LineCommand::DeleteHere:
        if (cursor_ <= Length()) work_.erase(at, 1);
        return false;
      case LineCommand::ToggleInsert:
        insert_ = !insert_;
        ShowModeCursor(ctx_.screen, ctx_.keyboard, insert_);
        return false;
      default:
        // The exit commands end the edit as Accept does, and the caller can tell them apart by
        // LastLineCommand. Other commands without a case do nothing.
        return command >= LineCommand::Exit20 && command <= LineCommand::Exit29;
    }
  }

  EditorContext& ctx_;
  // A reference and not a copy: options changed during the edit apply at once, except those the
  // constructor has already used for placement and widths.
  const LineEditOptions& opt_;
  Placement place_;
  const int row_;
  const int fieldCol_;
  const int max_;
  const std::uint8_t textAttr_;
  const std::uint8_t controlAttr_;
  // Members are initialised in the order declared here, so max_ must stay above this one, which is
  // cut with it, just as opt_ must stay above place_.
  const std::string original_;  // the text passed in, cut to the maximum
  int fieldWidth_ = 0;          // columns the whole field takes
  int visible_ = 0;             // columns shown
  std::string work_;
  int cursor_ = 1;
  int offset_ = 0;  // characters hidden left of the field
  bool insert_ = true;
};

}  // namespace

// The pause falls between switching the tone on and off, so it sets the length of the beep and
// holds up the caller for that time.
void EditBeep(platform::Speaker& speaker) {
  speaker.ToneOn(kBeepHz);
  speaker.PauseMs(kBeepMs);
  speaker.ToneOff();
}

// Letters that have a capital in code page 437 get it, so 0x81 becomes 0x9A.
std::uint8_t UpperCp437(std::uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<std::uint8_t>(ch - 32);
  switch (ch) {
    case 0x81:
      return 0x9A;  // u umlaut
    case 0x82:
      return 0x90;  // e acute
    case 0x84:
      return 0x8E;  // a umlaut
    case 0x86:
      return 0x8F;  // a ring
    case 0x87:
      return 0x80;  // c cedilla
    case 0x91:
      return 0x92;  // ae
    case 0x94:
      return 0x99;  // o umlaut
    case 0xA4:
      return 0xA5;  // n tilde
    // From here on the code page has no matching capital, so the plain letter is returned and the
    // accent is lost: 0xA0 gives 'A'.
    case 0x83:
    case 0x85:
    case 0xA0:
    case 0xA6:
      return 'A';
    case 0x88:
    case 0x89:
    case 0x8A:
      return 'E';
    case 0x8B:
    case 0x8C:
    case 0x8D:
    case 0xA1:
      return 'I';
    case 0x93:
    case 0x95:
    case 0xA2:
    case 0xA7:
      return 'O';
    case 0x96:
    case 0x97:
    case 0xA3:
      return 'U';
    case 0x98:
      return 'Y';
    default:
      return ch;
  }
}

// The field begins in the column right after the prompt, so any gap between them must be part of
// the prompt. text is replaced whichever way the edit ends, and escaped tells the caller whether
// to use it.
void EditLine(EditorContext& ctx, std::string_view prompt, int row, int col, int maxLength,
              std::uint8_t promptAttr, std::uint8_t textAttr, std::uint8_t controlAttr, bool& escaped,
              std::string& text) {
  const platform::CursorState savedCursor = ctx.screen.SaveCursor();
  Placement(ctx.screen, ctx.state.LineOptions.WindowCoordinates).Write(prompt, row, col, promptAttr);
  LineSession session(ctx, row, col + static_cast<int>(prompt.size()), maxLength, textAttr, controlAttr,
                      text);
  // The outer pointer is kept so that an edit started while another is running can hand it back.
  // It must be put back before session, which owns the text pointed to, goes out of scope.
  const std::string* outer = ctx.state.LiveLineText;
  ctx.state.LiveLineText = &session.Work();
  escaped = session.Run();
  ctx.state.LiveLineText = outer;
  text = session.Result();
  ctx.screen.RestoreCursor(savedCursor);
}

// Waits until a key gives a member of accepted. Letters are raised to capitals before the test, so
// the set has to hold capitals.
void AskChar(EditorContext& ctx, std::string_view prompt, int row, int col, std::uint8_t attr,
             const CharSet& accepted, std::uint8_t& answer) {
  const LineEditOptions& opt = ctx.state.LineOptions;
  const platform::CursorState savedCursor = ctx.screen.SaveCursor();
  Placement place(ctx.screen, opt.WindowCoordinates);
  std::string shown(prompt);
  shown += ' ';
  place.Write(shown, row, col, attr);
  // This is the column of the blank added behind the prompt, where the echo will go.
  const int answerCol = col + static_cast<int>(prompt.size());
  if (opt.HideCursorOnAsk) {
    ctx.screen.HideCursor();
  } else {
    ctx.screen.LineCursor();
    place.MoveCursor(answerCol, row);
  }
  for (;;) {
    ctx.state.LastLineKey = ReadKey(ctx.state.LineKeySource, ctx.keyboard);
    const std::uint8_t ch = ctx.state.LastLineKey & 0xFF;
    if (ch == 0) {
      // A key without a character is reported as its scan code with the top bit set: scan code
      // 0x3B gives 0xBB, and accepted must hold that value to allow it.
      answer = static_cast<std::uint8_t>((ctx.state.LastLineKey >> 8) | 0x80);
    } else {
      answer = UpperCp437(ch);
      if (opt.EchoAnswer && accepted.test(answer)) {
        const char cell = static_cast<char>(answer);
        place.Write(std::string_view(&cell, 1), row, answerCol, attr);
      }
    }
    if (accepted.test(answer)) break;
  }
  ctx.screen.RestoreCursor(savedCursor);
}

// Enter is accepted when the default is a Y or N in either case; with another default the user has
// to press one of the two letters.
bool AskYesNo(EditorContext& ctx, std::string_view prompt, int row, int col, std::uint8_t attr,
              std::uint8_t defaultChar) {
  LineEditOptions& opt = ctx.state.LineOptions;
  const std::uint8_t fallback = UpperCp437(defaultChar);
  const bool savedEcho = opt.EchoAnswer;
  // Echo is switched off during the question because Enter would be shown as character 13. The
  // letter it stands for is written below, once the setting is back.
  opt.EchoAnswer = false;
  std::string shown(prompt);
  CharSet accepted;
  accepted.set('N').set('Y');
  const bool hasDefault = fallback == 'Y' || fallback == 'N';
  if (hasDefault) {
    shown += " [";
    shown += static_cast<char>(fallback);
    // "Save?" with default 'y' becomes "Save? [Y] ", ten characters, so the answer goes ten
    // columns to the right of col.
    shown += "] ";
    accepted.set(kEnter);
  }
  std::uint8_t answer = 0;
  AskChar(ctx, shown, row, col, attr, accepted, answer);
  // Enter can arrive here only when it was accepted above, so fallback is Y or N.
  if (answer == kEnter) answer = fallback;
  opt.EchoAnswer = savedEcho;
  if (opt.EchoAnswer) {
    const char cell = static_cast<char>(answer);
    Placement(ctx.screen, opt.WindowCoordinates)
        .Write(std::string_view(&cell, 1), row, col + static_cast<int>(shown.size()), attr);
  }
  return answer == 'Y';
}

}  // namespace vortan::textkit
