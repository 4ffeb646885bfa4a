// Command key tables: the packed byte tables that turn keys and two-key
// sequences into editor commands, their default contents, lookup, reading
// and run-time binding.
#include <algorithm>
#include <tuple>

#include "textkit/textkit.h"

namespace vortan::textkit {
namespace {

// Stores editor key bindings as entries packed back to back: a length byte, one to four key bytes
// and a command byte, with a zero length ending the table. Default lists are sorted and appended
// through BindCommand, the same routine that changes a table at run time. ReadCommand takes keys
// one at a time and hands the bytes gathered so far to MatchKeys, which answers with a command, a
// wait for more keys, or no match. This works because no entry's keys may be the start of
// another's, and BindCommand refuses a binding that would break that.
constexpr std::uint8_t kRemovedKeyByte = 0xFF;
// The longest sequence is two keys without a character, each packed as a zero byte and a scan
// code.
constexpr int kMaxKeyBytes = 4;

// A Ctrl letter as the tables match it: by its character alone.
constexpr KeyCode Ctl(char letter) { return static_cast<KeyCode>(letter - 64); }

using keys::kAltR, keys::kCtrlBackspace, keys::kCtrlBreak, keys::kCtrlEnd, keys::kCtrlHome;
using keys::kCtrlLeft, keys::kCtrlPgDn, keys::kCtrlPgUp, keys::kCtrlRight, keys::kDel, keys::kDown;
using keys::kEnd, keys::kEsc, keys::kF1, keys::kHome, keys::kIns, keys::kLeft, keys::kPgDn;
using keys::kPgUp, keys::kRight, keys::kUp;

// keyCount decides whether second counts at all; one-key rows leave it at 0. A command has one row
// for each way of reaching it.
struct DefaultBinding {
  EditCommand command;
  int keyCount;
  KeyCode first;
  KeyCode second = 0;
};

// The command lists as the editors document them, by command.
constexpr DefaultBinding kLineDefaults[] = {
    {LineCommand::LiteralNext, 1, Ctl('P')},  {LineCommand::Accept, 1, Ctl('M')},
    {LineCommand::Escape, 1, kEsc},           {LineCommand::Escape, 1, kCtrlBreak},
    {LineCommand::Restore, 1, Ctl('R')},      {LineCommand::Restore, 2, Ctl('Q'), Ctl('L')},
    {LineCommand::Reserved6, 1, kHome},       {LineCommand::Reserved6, 2, Ctl('Q'), Ctl('S')},
    {LineCommand::Reserved7, 1, kEnd},        {LineCommand::Reserved7, 2, Ctl('Q'), Ctl('D')},
    {LineCommand::CharLeft, 1, kLeft},        {LineCommand::CharLeft, 1, Ctl('S')},
    {LineCommand::CharRight, 1, kRight},      {LineCommand::CharRight, 1, Ctl('D')},
    {LineCommand::Reserved10, 1, kCtrlLeft},  {LineCommand::Reserved10, 1, Ctl('A')},
    {LineCommand::Reserved11, 1, kCtrlRight}, {LineCommand::Reserved11, 1, Ctl('F')},
    {LineCommand::DeleteLeft, 1, Ctl('H')},   {LineCommand::DeleteLeft, 1, kCtrlBackspace},
    {LineCommand::DeleteHere, 1, kDel},       {LineCommand::DeleteHere, 1, Ctl('G')},
    {LineCommand::Reserved14, 1, kCtrlEnd},   {LineCommand::Reserved14, 2, Ctl('Q'), Ctl('Y')},
    {LineCommand::Reserved15, 1, kCtrlHome},  {LineCommand::Reserved16, 1, Ctl('X')},
    {LineCommand::Reserved16, 1, Ctl('Y')},   {LineCommand::Reserved17, 1, Ctl('T')},
    {LineCommand::ToggleInsert, 1, kIns},     {LineCommand::Reserved19, 1, kF1},
};

// Rows may stand in any order, since MakeTable sorts them. What matters is that a key opening a
// two-key row has no row of its own: here that rules out binding Ctl('Q') or Ctl('O') alone.
constexpr DefaultBinding kMemoDefaults[] = {
    {MemoCommand::LiteralNext, 1, Ctl('P')},
    {MemoCommand::NewLine, 1, Ctl('M')},
    {MemoCommand::Escape, 1, kEsc},
    {MemoCommand::Escape, 1, kCtrlBreak},
    {MemoCommand::RestoreLine, 2, Ctl('Q'), Ctl('L')},
    {MemoCommand::LineStart, 1, kHome},
    {MemoCommand::LineStart, 2, Ctl('Q'), Ctl('S')},
    {MemoCommand::LineEnd, 1, kEnd},
    {MemoCommand::LineEnd, 2, Ctl('Q'), Ctl('D')},
    {MemoCommand::CharLeft, 1, kLeft},
    {MemoCommand::CharLeft, 1, Ctl('S')},
    {MemoCommand::CharRight, 1, kRight},
    {MemoCommand::CharRight, 1, Ctl('D')},
    {MemoCommand::LineUp, 1, kUp},
    {MemoCommand::LineUp, 1, Ctl('E')},
    {MemoCommand::LineDown, 1, kDown},
    {MemoCommand::LineDown, 1, Ctl('X')},
    {MemoCommand::ScrollBack, 1, Ctl('W')},
    {MemoCommand::ScrollForward, 1, Ctl('Z')},
    {MemoCommand::PageUp, 1, kPgUp},
    {MemoCommand::PageUp, 1, Ctl('R')},
    {MemoCommand::PageDown, 1, kPgDn},
    {MemoCommand::PageDown, 1, Ctl('C')},
    {MemoCommand::WindowTop, 1, kCtrlHome},
    {MemoCommand::WindowTop, 2, Ctl('Q'), Ctl('E')},
    {MemoCommand::WindowBottom, 1, kCtrlEnd},
    {MemoCommand::WindowBottom, 2, Ctl('Q'), Ctl('X')},
    {MemoCommand::TextTop, 1, kCtrlPgUp},
    {MemoCommand::TextTop, 2, Ctl('Q'), Ctl('R')},
    {MemoCommand::TextBottom, 1, kCtrlPgDn},
    {MemoCommand::TextBottom, 2, Ctl('Q'), Ctl('C')},
    {MemoCommand::WordLeft, 1, kCtrlLeft},
    {MemoCommand::WordLeft, 1, Ctl('A')},
    {MemoCommand::WordRight, 1, kCtrlRight},
    {MemoCommand::WordRight, 1, Ctl('F')},
    {MemoCommand::DeleteLeft, 1, Ctl('H')},
    {MemoCommand::DeleteLeft, 1, kCtrlBackspace},
    {MemoCommand::DeleteHere, 1, kDel},
    {MemoCommand::DeleteHere, 1, Ctl('G')},
    {MemoCommand::DeleteToEnd, 2, Ctl('Q'), Ctl('Y')},
    {MemoCommand::DeleteLine, 1, Ctl('Y')},
    {MemoCommand::DeleteWord, 1, Ctl('T')},
    {MemoCommand::Tab, 1, Ctl('I')},
    {MemoCommand::ToggleInsert, 1, kIns},
    {MemoCommand::ToggleInsert, 1, Ctl('V')},
    {MemoCommand::ToggleIndent, 2, Ctl('O'), Ctl('I')},
    {MemoCommand::ToggleWrap, 2, Ctl('O'), Ctl('W')},
    {MemoCommand::ReformatParagraph, 1, Ctl('B')},
    {MemoCommand::ReformatAll, 1, kAltR},
    {MemoCommand::Help, 1, kF1},
};

// The stored order of default entries, which fixes every byte of a default
// table: extended keys by scan code, then single characters, then two-key
// sequences by first and second character.
auto StoredOrder(const DefaultBinding& b) {
  // A key code holds the character in its low byte and the scan code above it, so a zero low byte
  // marks a key without a character.
  const bool extended = (b.first & 0xFF) == 0;
  const int group = b.keyCount == 2 ? 2 : (extended ? 0 : 1);
  const int first = extended ? (b.first >> 8) : (b.first & 0xFF);
  const int second = b.keyCount == 2 ? (b.second & 0xFF) : 0;
  // Tuples compare from left to right: Ctl('P') gives (1, 16, 0) and the pair Ctl('Q'), Ctl('L')
  // gives (2, 17, 12), so the pair is stored later.
  return std::tuple(group, first, second);
}

// N follows the list by itself, but sizeBytes does not: it must leave room for three to six bytes
// per row and the closing zero.
template <std::size_t N>
CommandKeyTable MakeTable(const char* marker, std::size_t sizeBytes, const DefaultBinding (&list)[N]) {
  // Because all bytes start at zero, the byte after the last appended entry already reads as the
  // end of the table.
  CommandKeyTable table{marker, std::vector<std::uint8_t>(sizeBytes, 0)};
  std::array<DefaultBinding, N> sorted;
  std::copy(std::begin(list), std::end(list), sorted.begin());
  std::sort(sorted.begin(), sorted.end(),
            [](const DefaultBinding& a, const DefaultBinding& b) { return StoredOrder(a) < StoredOrder(b); });
  // Appending in stored order through BindCommand lays the entries out one
  // after another, and would refuse a list that broke the prefix rule.
  for (const DefaultBinding& b : sorted) {
    BindCommand(table, static_cast<int>(sizeBytes) - 1, b.command, b.keyCount, b.first, b.second);
  }
  return table;
}

// A removed binding keeps its place with 0xFF key bytes and command 0.  It
// must not take part in lookups: character 255 would otherwise read as
// None, or, behind a removed two-byte entry, swallow the following key.
bool IsRemoved(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  const std::uint8_t len = bytes[at];
  // Command 0 alone does not make an entry removed. One with ordinary key bytes and command 0
  // still takes part in matching and yields 0.
  if (bytes[at + len] != 0) return false;
  for (std::size_t k = at + 1; k < at + len; ++k) {
    if (bytes[k] != kRemovedKeyByte) return false;
  }
  return true;
}

// The entry at `at` lies wholly inside the table with a sane length.
bool EntryFits(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  // The length byte is read at once, so the caller must first have checked that `at` is inside the
  // table. In a table of 10 bytes, an entry at 6 may have length 3 (its command is byte 9) but not
  // 4.
  const std::uint8_t len = bytes[at];
  return len >= 2 && len <= kMaxKeyBytes + 1 && at + len < bytes.size();
}

}  // namespace

// Each call builds a fresh table, so rebinding keys in one result leaves the next one at its
// defaults.
CommandKeyTable DefaultLineEditKeys() {
  return MakeTable("lnedit key array", kLineEditKeysBytes, kLineDefaults);
}

CommandKeyTable DefaultMemoKeys() { return MakeTable("mmedit key array", kMemoKeysBytes, kMemoDefaults); }

// A key with a character becomes that one byte and its scan code is dropped; any other key becomes
// 0 and the scan code. Ctl('Q'), Ctl('L') packs as 17, 12, while the code 0x4700 packs as 0, 0x47.
// MatchKeys compares exactly these bytes.
PackedKeys PackKeys(int keyCount, KeyCode first, KeyCode second) {
  PackedKeys packed;
  const KeyCode keys[2] = {first, second};
  for (int k = 0; k < keyCount && k < 2; ++k) {
    const std::uint8_t ch = keys[k] & 0xFF;
    if (ch == 0) {
      packed.bytes[packed.count++] = 0;
      packed.bytes[packed.count++] = static_cast<std::uint8_t>(keys[k] >> 8);
    } else {
      packed.bytes[packed.count++] = ch;
    }
  }
  return packed;
}

// 'd' (100) is first raised to 'D' (68) and then lowered to 4. Codes 65 to 95 end up as 1 to 31;
// digits, '@' and characters that are control characters already come back unchanged.
std::uint8_t ToControlChar(std::uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') ch = static_cast<std::uint8_t>(ch - 32);
  if (ch >= 65 && ch <= 95) return static_cast<std::uint8_t>(ch - 64);
  return ch;
}

// Walks the entries in stored order and stops at the first that agrees over the shorter of the two
// lengths. entryIndex is set on a full match only and is the offset of the entry's length byte,
// which BindCommand uses to change the entry in place.
KeyMatch MatchKeys(const CommandKeyTable& table, std::span<const std::uint8_t> keyBytes, EditCommand& command,
                   int& entryIndex) {
  command = 0;
  const std::vector<std::uint8_t>& bytes = table.Bytes;
  std::size_t at = 0;
  // The walk also stops at an entry that does not fit, so a bad length byte cannot carry it
  // outside the vector.
  while (at < bytes.size() && bytes[at] != 0 && EntryFits(bytes, at)) {
    const std::size_t keyCount = bytes[at] - 1u;
    if (!IsRemoved(bytes, at)) {
      const std::size_t span = std::min(keyCount, keyBytes.size());
      if (std::equal(keyBytes.begin(), keyBytes.begin() + static_cast<std::ptrdiff_t>(span),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + 1))) {
        // The shared bytes agree but the lengths differ, in either direction. With 17, 12 bound,
        // the input 17 lands here and ReadCommand waits for another key; with 16 bound alone, so
        // does the input 16, 5, which lets BindCommand see that clash too.
        if (keyCount != keyBytes.size()) return KeyMatch::PrefixMatch;
        command = bytes[at + keyCount + 1];
        entryIndex = static_cast<int>(at);
        return KeyMatch::FullMatch;
      }
    }
    // Steps over the length byte, the keys and the command: three bytes for a single character,
    // four for a pair of them.
    at += keyCount + 2;
  }
  return KeyMatch::NoMatch;
}

// lastKey receives the latest key as it came from the source, before any change to a control
// character. A caller that gets InsertChar takes the character to insert from there.
EditCommand ReadCommand(const CommandKeyTable& table, const KeySource& source, KeyCode& lastKey,
                        bool controlAfterPrefix) {
  // Six bytes are enough: the loop goes on with at most four collected, and one key adds at most
  // two.
  std::array<std::uint8_t, 6> collected{};
  std::size_t count = 0;
  for (;;) {
    const KeyCode key = source();
    lastKey = key;
    std::uint8_t ch = key & 0xFF;
    if (ch == 0) {
      collected[count++] = 0;
      collected[count++] = static_cast<std::uint8_t>(key >> 8);
    } else {
      // The first key is left alone, so a plain 'd' remains text. After Ctrl-Q, a 'd' turns into 4
      // and gives the same bytes, 17 and 4, as Ctrl-D would.
      if (count > 0 && controlAfterPrefix) ch = ToControlChar(ch);
      collected[count++] = ch;
    }
    EditCommand command = 0;
    int entry = 0;
    switch (MatchKeys(table, std::span(collected.data(), count), command, entry)) {
      case KeyMatch::FullMatch:
        return command;
      case KeyMatch::PrefixMatch:
        // No entry is longer than four key bytes, so this only guards the
        // buffer should the table ever be damaged.
        if (count > kMaxKeyBytes) return LineCommand::None;
        break;
      case KeyMatch::NoMatch:
        // Text is a single unbound character from 32 up, except 127. When a sequence fails, its
        // keys are all dropped: after Ctrl-Q, a letter with no such pair bound is not inserted.
        if (count == 1 && ch >= 32 && ch != 127) return LineCommand::InsertChar;
        return LineCommand::None;
    }
  }
}

// Changes, removes or adds one binding. It returns false and leaves the table as it was when
// keyCount is not 1 or 2, when the keys clash with another entry, or when there is no room.
bool BindCommand(CommandKeyTable& table, int limit, EditCommand command, int keyCount, KeyCode first,
                 KeyCode second) {
  if (keyCount != 1 && keyCount != 2) return false;
  const PackedKeys packed = PackKeys(keyCount, first, second);
  std::vector<std::uint8_t>& bytes = table.Bytes;
  EditCommand old = 0;
  int entry = 0;
  switch (MatchKeys(table, std::span(packed.bytes.data(), packed.count), old, entry)) {
    case KeyMatch::FullMatch: {
      const std::size_t at = static_cast<std::size_t>(entry);
      if (command == 0) {
        // The length byte stays as it is, because later walks need it to step over this slot to
        // the entries behind.
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + 1), packed.count, kRemovedKeyByte);
      }
      bytes[at + packed.count + 1] = command;
      return true;
    }
    case KeyMatch::PrefixMatch:
      // If a key had a command and also opened a sequence, ReadCommand would act on the first key
      // and the longer entry could not be reached.
      return false;
    case KeyMatch::NoMatch:
      break;
  }
  const std::uint8_t entryLen = static_cast<std::uint8_t>(packed.count + 1);
  std::size_t at = 0;
  while (at < bytes.size() && bytes[at] != 0 && EntryFits(bytes, at)) {
    // A slot with command 0 is taken over if it has exactly the same length, since another length
    // would move the entries after it. Removing and rebinding thus need not use up the table.
    if (bytes[at] == entryLen && bytes[at + entryLen] == 0) break;
    at += bytes[at] + 1u;
  }
  // At least one zero byte must stay behind the last entry to end the table.
  const int usable = std::min(limit, static_cast<int>(bytes.size()) - 1);
  // An entry needs its key bytes plus two. With 200 usable bytes and `at` at 197, a single
  // character (3 bytes) just fits and a pair of characters (4 bytes) is refused.
  if (usable - static_cast<int>(at) < packed.count + 2) return false;
  bytes[at] = entryLen;
  std::copy_n(packed.bytes.begin(), packed.count, bytes.begin() + static_cast<std::ptrdiff_t>(at + 1));
  bytes[at + entryLen] = command;
  return true;
}

// A key source that is set replaces the keyboard completely; an empty one falls back to it.
KeyCode ReadKey(const KeySource& source, platform::Keyboard& keyboard) {
  return source ? source() : keyboard.ReadKeyCode();
}

// The limit caps how far new entries may reach, and BindCommand lowers it further if the table
// itself is shorter.
bool BindLineCommand(EditorState& state, EditCommand command, int keyCount, KeyCode first, KeyCode second) {
  return BindCommand(state.LineEditKeys, kLineEditKeysLimit, command, keyCount, first, second);
}

bool BindMemoCommand(EditorState& state, EditCommand command, int keyCount, KeyCode first, KeyCode second) {
  return BindCommand(state.MemoKeys, kMemoKeysLimit, command, keyCount, first, second);
}

}  // namespace vortan::textkit
