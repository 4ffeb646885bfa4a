// The text entry and date kit: command key tables, the one-line field
// editor and its prompts, the memo editor with word wrap, the calendar both
// programs count dates in, and the date and time conversions and pictures.
// May use platform/ only.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vortan::textkit {

// ---- the calendar (calendar.cc) ------------------------------------------

// A date of the proleptic Gregorian calendar.
struct CalendarDate {
  int year = 0, month = 0, day = 0;
};
bool LeapYear(int year);
// 0 for a month outside 1-12.
int DaysInMonth(int year, int month);
// The date, when the month and day exist in that year.
std::optional<CalendarDate> CheckedDate(int year, int month, int day);
// Days since 1 January 1970 (a Thursday), for ordering and week arithmetic.
long DaysFromCivil(const CalendarDate& date);
CalendarDate CivilFromDays(long days);
// "YYYY-MM-DD".
std::string IsoDate(const CalendarDate& date);
// 0 for a Monday ... 6 for a Sunday, of a DaysFromCivil day.
int IsoWeekday(long days);
// The ISO 8601 week of a date: weeks start on Monday and belong to the
// year of their Thursday.
struct IsoWeek {
  int year = 0, week = 0;
};
IsoWeek IsoWeekOf(const CalendarDate& date);

// The places on the zone's timeline a local time can stand for, in minutes
// since 1970 UTC: one, or two in the hour the autumn change repeats.
struct TimelineReadings {
  std::array<std::int64_t, 2> minutes{};
  int count = 0;
};
// The minutes that passed from start to stop: of the readings, the pair
// with the shortest span that does not go backwards; when every pair goes
// backwards (a clock set back), the shortest such span, as a positive
// count.  0 when either side has no reading.
std::int64_t MinutesBetween(const TimelineReadings& start, const TimelineReadings& stop);

// ---- date and time text (date_time.cc) ---------------------------------

// Day numbers count the civil calendar's days from 1 January 1900.
using DayNumber = std::uint16_t;  // days since 1 January 1900; 0xFFFF = no date
using TimeOfDay = std::int32_t;   // seconds since midnight; -1 = no time
constexpr DayNumber kNoDate = 0xFFFF;
constexpr TimeOfDay kNoTime = -1;

struct DateTimeStamp {
  DayNumber day = kNoDate;
  TimeOfDay time = kNoTime;
  // Seconds east of UTC when the stamp was taken, when known (the
  // program's clock); a stamp read from its text has none.
  std::int32_t utcOffset = platform::kNoUtcOffset;
};

struct ClockParts {
  int hours = 0, minutes = 0, seconds = 0;
};

struct DateParts3 {
  int day = 0, month = 0, year = 0;
};

// The month's length; a two-digit year is one of 1900 to 1999.
int MonthLength(int month, int year);  // 0 for a month outside 1-12
bool DateIsValid(int day, int month, int year);
DayNumber DayNumberOf(int day, int month, int year);  // 0xFFFF if invalid
DateParts3 DateParts(DayNumber n);
DayNumber TodayNumber(platform::Clock& clock);
std::string FormatDate(std::string_view picture, DayNumber n);
ClockParts SplitTime(TimeOfDay t);
TimeOfDay JoinTime(int hours, int minutes, int seconds);
bool TimeIsValid(int hours, int minutes, int seconds);
bool ParseTimeParts(std::string_view picture, std::string_view text, ClockParts& parts);
TimeOfDay ParseTime(std::string_view picture, std::string_view text);  // -1 if invalid
std::string FormatTime(std::string_view picture, TimeOfDay t);
// Hours on a 12-hour dial; without a t in the picture no am/pm letter.
std::string FormatClockTime(std::string_view picture, TimeOfDay t);
ClockParts TimeSpan(TimeOfDay first, TimeOfDay second);
struct StampSpanResult {
  std::uint16_t days = 0;
  std::int32_t seconds = 0;
};
StampSpanResult StampSpan(const DateTimeStamp& a, const DateTimeStamp& b);

// ---- command key tables (command_keys.cc) -------------------------------

// Where an editor gets its keys: waits for one key and returns it.  Unset
// means the keyboard's own ReadKeyCode (see ReadKey).
using KeySource = std::function<KeyCode()>;

// An editor command number; the two editors give the numbers their own names.
using EditCommand = std::uint8_t;

namespace LineCommand {
constexpr EditCommand None = 0, InsertChar = 1, LiteralNext = 2, Accept = 3, Escape = 4, Restore = 5,
                      Reserved6 = 6, Reserved7 = 7, CharLeft = 8, CharRight = 9, Reserved10 = 10,
                      Reserved11 = 11, DeleteLeft = 12, DeleteHere = 13, Reserved14 = 14, Reserved15 = 15,
                      Reserved16 = 16, Reserved17 = 17, ToggleInsert = 18, Reserved19 = 19, Exit20 = 20,
                      Exit29 = 29;
}  // namespace LineCommand

namespace MemoCommand {
constexpr EditCommand None = 0, InsertChar = 1, LiteralNext = 2, NewLine = 3, Escape = 4, RestoreLine = 5,
                      LineStart = 6, LineEnd = 7, CharLeft = 8, CharRight = 9, LineUp = 10, LineDown = 11,
                      ScrollBack = 12, ScrollForward = 13, PageUp = 14, PageDown = 15, WindowTop = 16,
                      WindowBottom = 17, TextTop = 18, TextBottom = 19, WordLeft = 20, WordRight = 21,
                      DeleteLeft = 22, DeleteHere = 23, DeleteToEnd = 24, DeleteLine = 25, DeleteWord = 26,
                      Tab = 27, ToggleInsert = 28, ToggleIndent = 29, ToggleWrap = 30, ReformatParagraph = 31,
                      ReformatAll = 32, Help = 33, Exit35 = 35, Exit54 = 54;
}  // namespace MemoCommand

// Bytes of the two tables and the most bytes their bindings may use.
constexpr std::size_t kLineEditKeysBytes = 151;
constexpr int kLineEditKeysLimit = 150;
constexpr std::size_t kMemoKeysBytes = 251;
constexpr int kMemoKeysLimit = 250;

// Binds keys and two-key sequences to commands.  Entries follow one another
// from Bytes[0]: a length byte L (key bytes + 1), the key bytes (a character,
// or 0 and the scan code of an extended key), the command.  A length byte 0
// ends the table and every byte after the last entry is 0.  A removed
// binding keeps its place with key bytes 0xFF and command 0.  Bytes never
// changes size after the table is made.
struct CommandKeyTable {
  std::string Marker;               // "lnedit key array" / "mmedit key array"; never read
  std::vector<std::uint8_t> Bytes;  // kLineEditKeysBytes or kMemoKeysBytes
};

CommandKeyTable DefaultLineEditKeys();  // 30 entries in 106 bytes
CommandKeyTable DefaultMemoKeys();      // 50 entries in 179 bytes

enum class KeyMatch : std::uint8_t { NoMatch, PrefixMatch, FullMatch };

struct PackedKeys {
  std::array<std::uint8_t, 4> bytes{};
  int count = 0;  // 1 to 4
};

// Key bytes of a one- or two-key sequence (keyCount 1 ignores second).
PackedKeys PackKeys(int keyCount, KeyCode first, KeyCode second);
// a-z upper-cased; then 65..95 become the control character 64 below.
std::uint8_t ToControlChar(std::uint8_t ch);
// The first entry whose key bytes agree with keyBytes over the shorter of
// the two decides: FullMatch (command, entryIndex set) when the lengths
// agree, PrefixMatch otherwise.  command is 0 unless FullMatch.
KeyMatch MatchKeys(const CommandKeyTable& table, std::span<const std::uint8_t> keyBytes, EditCommand& command,
                   int& entryIndex);
// Reads keys from source until the table decides.  lastKey receives every
// key read.  An unbound printable character (32..255 but 127) alone gives
// InsertChar (1); every other unbound sequence gives None (0), consumed whole.
// controlAfterPrefix: a character after the first key reads as ToControlChar.
EditCommand ReadCommand(const CommandKeyTable& table, const KeySource& source, KeyCode& lastKey,
                        bool controlAfterPrefix);
// Binds (command != 0) or removes (command 0) a sequence of keyCount (1 or
// 2) keys, using at most the table's first `limit` bytes.  False, with the
// table unchanged, for a bad count, a prefix clash or no room.
bool BindCommand(CommandKeyTable& table, int limit, EditCommand command, int keyCount, KeyCode first,
                 KeyCode second);

// The key source if set, else the keyboard's ReadKeyCode.
KeyCode ReadKey(const KeySource& source, platform::Keyboard& keyboard);

struct EditorState;
// BindCommand on the line editor's table (limit 150) and the memo
// editor's (limit 250).
bool BindLineCommand(EditorState& state, EditCommand command, int keyCount, KeyCode first,
                     KeyCode second = 0);
bool BindMemoCommand(EditorState& state, EditCommand command, int keyCount, KeyCode first,
                     KeyCode second = 0);

// ---- line editor and prompts (line_editor.cc) ---------------------------

// Settings shared by EditLine, AskChar and AskYesNo; the program keeps the
// defaults.
struct LineEditOptions {
  bool UpperCaseInput = false;     // typed characters upper-cased (UpperCp437)
  bool StartAtEnd = true;          // cursor starts (and returns on Escape/Restore) after the text
  bool StripBlanks = true;         // leading and trailing blanks removed from the result
  bool InsertAtStart = true;       // each EditLine starts in insert mode
  std::uint8_t VisibleWidth = 0;   // most columns shown; 0 = the whole field
  bool ReplaceOnFirstKey = false;  // a character as first command empties the text first
  bool MaskInput = false;          // every character shown as MaskGlyph
  std::uint8_t MaskGlyph = 7;      // a bullet in code page 437
  bool ShowControlLetters = true;  // a control character shown as its letter (code + 64)
  std::uint8_t FillGlyph = ' ';    // shown in the empty part of the field
  bool AllowCursorPastMax = true;  // cursor may stand after the maximum; field one wider
  bool EchoAnswer = true;          // AskChar writes the accepted character
  bool HideCursorOnAsk = false;    // AskChar hides the cursor while waiting
  bool WindowCoordinates = false;  // rows and columns relative to the active window
};

// What the editors work with: the platform pieces and the program-wide
// editor state (defined below).
struct EditorContext {
  platform::Screen& screen;
  platform::Keyboard& keyboard;
  platform::Speaker& speaker;
  EditorState& state;
};

// The refusal tone: 245 Hz for 5 ms.
void EditBeep(platform::Speaker& speaker);

// Code page 437 upper case: a-z, the accented letters with a capital form
// (u-umlaut, e-acute, ...) and the rest folded to A, E, I, O, U, Y.
std::uint8_t UpperCp437(std::uint8_t ch);

// Edits text in place behind prompt at (row, col); the field starts at col +
// prompt length.  maxLength 0..255 (above 254 counts as 254); text is cut to
// it on entry.  Ends on Accept, Escape or an exit command 20..29, left in
// state.LastLineCommand; escaped is true only after Escape.  The edited
// text comes back either way (stripped of outer blanks if StripBlanks).
void EditLine(EditorContext& ctx, std::string_view prompt, int row, int col, int maxLength,
              std::uint8_t promptAttr, std::uint8_t textAttr, std::uint8_t controlAttr, bool& escaped,
              std::string& text);

// A set of the 256 character values.
using CharSet = std::bitset<256>;

// Waits for a key whose answer is in accepted: an extended key answers its
// scan code | 0x80 (F1 gives 0xBB), any other key its UpperCp437 character.
void AskChar(EditorContext& ctx, std::string_view prompt, int row, int col, std::uint8_t attr,
             const CharSet& accepted, std::uint8_t& answer);
// A Y/N question; a default of y or n is shown as " [Y] " / " [N] " and
// taken on Enter.  True for yes.
bool AskYesNo(EditorContext& ctx, std::string_view prompt, int row, int col, std::uint8_t attr,
              std::uint8_t defaultChar);

// ---- memo editor and word wrap (memo_editor.cc, word_wrap.cc) -----------

// The memo text in the caller's buffer: lines joined by CR LF (no CR LF
// after the last), ended by the first byte 26.  An empty text is the single
// byte 26.  Positions count from 1.
constexpr std::uint8_t MemoEndMark = platform::kEndMark;

// One memo being edited; it lives with the caller between EditMemoText calls.
struct MemoEditState {
  std::uint8_t WinLeft = 1, WinTop = 1, WinRight = 80, WinBottom = 25;  // screen, from 1
  std::uint8_t* TextBuffer = nullptr;  // the caller's buffer, BufferBytes long
  std::uint16_t BufferBytes = 0;
  std::int16_t LineLimit = 32767;  // most lines the text may have
  std::uint16_t EndMarkPos = 1;    // position of the end mark = text bytes + 1
  std::int16_t LineTotal = 1;
  std::int16_t FirstShownLine = 1;  // line in the window's top row
  std::uint16_t FirstShownPos = 1;  // where that line starts
  std::int16_t CursorLine = 1;
  std::uint16_t CursorLinePos = 1;  // where the cursor's line starts
  std::uint8_t CursorCol = 1;       // from 1; at most LongestLine + 1
  std::uint8_t ShiftCols = 0;       // columns hidden left of the window
  std::int16_t MarkLine = 1;        // the line lookup's remembered place
  std::uint16_t MarkPos = 1;
  std::uint8_t BodyAttr = 0x07;
  std::uint8_t ControlAttr = 0x07;  // control characters; equal to BodyAttr: shown as themselves
  bool InsertOn = true;
  bool IndentOn = false;
  bool ViewOnly = false;
  bool WrapOn = false;
  bool Changed = false;           // changed since AttachMemoText
  std::uint8_t TabWidth = 8;      // at least 1
  std::uint8_t RightMargin = 76;  // typed text wraps after this column
  std::uint16_t HelpNumber = 0;
};

// Codes handed to MemoErrorHook.
namespace MemoError {
constexpr int NoRoom = 1;        // the buffer has no room for the change
constexpr int LineBroken = 2;    // a line longer than the limit was broken in two
constexpr int LineLimit = 3;     // no line can be added
constexpr int TooManyLines = 4;  // the text has more lines than LineLimit
}  // namespace MemoError

// The number MemoHelpHook receives to say the memo editor is asking.
constexpr int kMemoHelpCaller = 6;

using MemoStatusFn = std::function<void(const MemoEditState&)>;
using MemoErrorFn = std::function<void(const MemoEditState&, int code)>;
using MemoHelpFn = std::function<void(int caller, const MemoEditState&, std::uint16_t helpNumber)>;
// A set of the 256 command numbers.
using CommandSet = std::bitset<256>;
// Commands 1, 2, 3, 5 and 22 to 32: the ones that change the text or modes.
constexpr unsigned long long kViewOnlyBlockedBits = 0x1FFC0002EULL;

// How a memo is edited: its window on the screen (from 1), attributes,
// modes and limits.
struct MemoSettings {
  int left = 1, top = 1, right = 80, bottom = 25;
  std::uint8_t textAttr = 0x07;
  std::uint8_t controlAttr = 0x70;  // control characters shown in the text
  bool insert = true;
  bool autoIndent = false;
  bool wordWrap = false;
  int tabWidth = 8;  // below 1 counts as 1
  std::uint16_t helpNumber = 0;
  int margin = 0;     // right margin; 0: the window's width
  int lineLimit = 0;  // lines the text may hold; 0 or less: no limit
};

// Stores the settings' window, attributes, modes, tab width and help
// number; clears ViewOnly; RightMargin is the window width for margin 0,
// else the smaller of margin and LongestLine; LineLimit 32767 for a limit of
// 0 or less; then AttachMemoText.  REQUIRES: left <= right, top <= bottom.
void PrepareMemo(const EditorState& editors, MemoEditState& memo, const MemoSettings& settings,
                 std::uint16_t bufferBytes, std::uint8_t* buffer);
// Takes buffer as the text: cursor to line 1, column 1, Changed off.  With
// no byte 26 within bufferBytes, or one at the start, the text is empty and
// byte 26 is written first.  REQUIRES: bufferBytes >= 1.
void AttachMemoText(MemoEditState& memo, std::uint16_t bufferBytes, std::uint8_t* buffer);
// Edits the text in place until Escape (4) or an exit command 35..54, which
// it returns.  Commands come first from commandList (0 ends it; 1 starts and
// ends a run of bytes typed as characters), then from the keyboard through
// MemoKeys and MemoKeySource.  The text stays valid and within BufferBytes.
EditCommand EditMemoText(EditorContext& ctx, MemoEditState& memo, bool viewOnly,
                         std::span<const std::uint8_t> commandList);

// A line cut after the last whole word that ends within margin: the head,
// and the rest from the first non-blank after it ("" if none).  A word
// longer than margin is cut at margin; blanks between the two are dropped.
struct MarginSplit {
  std::string_view head;
  std::string_view rest;
};
MarginSplit SplitAtMargin(std::string_view line, int margin);

// ---- program-wide editor state --------------------------------------------

// The editors' settings and state for the whole run; EditorState{} is the
// start state.
struct EditorState {
  // Both tables.
  bool ControlAfterPrefix = true;  // a character after a sequence's first key reads as control
  CommandKeyTable LineEditKeys = DefaultLineEditKeys();
  CommandKeyTable MemoKeys = DefaultMemoKeys();

  // Line editor and prompts.
  LineEditOptions LineOptions;
  EditCommand LastLineCommand = LineCommand::None;  // what ended the last EditLine
  KeyCode LastLineKey = 0;                          // last key any of the three read
  KeySource LineKeySource;                          // unset: the keyboard
  // While EditLine runs: its text as edited so far, for a caller that keeps
  // unsaved work safe while the user types; null otherwise.
  const std::string* LiveLineText = nullptr;

  // Memo editor (memo_editor.cc):
  int LongestLine = 80;               // longest typed line; the cursor stops at column + 1
  bool BlankStartsParagraph = false;  // reformatting: a line starting blank begins a paragraph
  bool DeleteJoinsLines = true;       // DeleteHere past a line's end joins the next line
  KeySource MemoKeySource;            // unset: the keyboard
  // While EditMemoText runs: the whole text as edited so far (the cursor
  // line's unstored changes too), for a caller that keeps unsaved work safe.
  std::function<std::string()> LiveMemoText;
  MemoStatusFn MemoStatusHook;  // before every command; EndMarkPos counts the cursor line
  MemoErrorFn MemoErrorHook;    // refusals (MemoError codes); unset: silent
  MemoHelpFn MemoHelpHook;      // the Help command; unset: nothing
  CommandSet ViewOnlyBlocked{kViewOnlyBlockedBits};  // ignored while ViewOnly
};

}  // namespace vortan::textkit
