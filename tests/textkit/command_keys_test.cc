/*
 * Pins the byte images of the editor's two command key tables and the way keys are looked up in
 * them. A test makes a fresh EditorState, may change its tables through the bind functions, then
 * compares raw bytes with values written by hand or plays a KeyList through ReadCommand. An entry
 * is a length byte, the key bytes and a command byte, and a zero length ends the table. Stored
 * order is compared too, so the order of the bind calls matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "textkit/textkit.h"

namespace vortan::textkit {
namespace {

// The scan code goes in the high byte and the character byte stays zero, which marks an extended
// key: Ext(0x47) is 0x4700.
constexpr KeyCode Ext(std::uint8_t scan) { return static_cast<KeyCode>(scan << 8); }
// Takes capitals only: 'Q' is 81 and gives 17, while a small 'q' would give 49, the digit '1'.
constexpr KeyCode Ctl(char letter) { return static_cast<KeyCode>(letter - 64); }

// Plays a fixed list of keys; reading past the end fails the test.
struct KeyList {
  std::vector<KeyCode> keys;
  std::size_t next = 0;
  // The returned function keeps a pointer to this list, so the list must outlive it and stay at
  // its address. The counter next then tells the test how many keys were taken.
  KeySource Source() {
    return [this]() -> KeyCode {
      if (next >= keys.size()) {
        ADD_FAILURE() << "read past the end of the keys";
        // ADD_FAILURE does not stop the test, so the reader still needs a key; 27 is Esc, a
        // complete one-key entry in the default line table, which asks for no further key.
        return 27;
      }
      return keys[next++];
    };
  }
};

struct TableShape {
  int entries = 0;
  int bytesUsed = 0;
  bool zerosAfter = true;
};

// Walks the table by its length bytes. The length counts the bytes after itself, so the entry 3,
// 0, 0x47, 6 moves the position on by 4. bytesUsed is the offset of the closing zero.
TableShape Shape(const CommandKeyTable& table) {
  TableShape shape;
  std::size_t at = 0;
  while (at < table.Bytes.size() && table.Bytes[at] != 0) {
    ++shape.entries;
    at += table.Bytes[at] + 1u;
  }
  shape.bytesUsed = static_cast<int>(at);
  for (; at < table.Bytes.size(); ++at) shape.zerosAfter &= table.Bytes[at] == 0;
  return shape;
}

// The program's eight start-up exit keys of the line editor.
void BindStartupKeys(EditorState& state) {
  BindLineCommand(state, 20, 1, 0x4800);
  BindLineCommand(state, 21, 1, 0x5000);
  BindLineCommand(state, 22, 1, 0x4700);
  BindLineCommand(state, 23, 1, 0x4F00);
  BindLineCommand(state, 24, 1, 0x1C0A);
  BindLineCommand(state, 25, 1, 0x1414);
  BindLineCommand(state, 26, 1, 0x1910);
  BindLineCommand(state, 27, 1, 0x180F);
}

// The line table written out by hand, entry by entry, in stored order.
std::vector<std::uint8_t> ExpectedLineTable(bool withStartupKeys) {
  const std::uint8_t home = withStartupKeys ? 22 : 6, end = withStartupKeys ? 23 : 7;
  const std::uint8_t ctrlT = withStartupKeys ? 25 : 17, ctrlP = withStartupKeys ? 26 : 2;
  std::vector<std::uint8_t> bytes = {
      3,    0,  0x00, 4,  3,    0,     0x3B, 19, 3,    0,  0x47, home, 3,    0,  0x4B,  8,  3,    0,
      0x4D, 9,  3,    0,  0x4F, end,   3,    0,  0x52, 18, 3,    0,    0x53, 13, 3,     0,  0x73, 10,
      3,    0,  0x74, 11, 3,    0,     0x75, 14, 3,    0,  0x77, 15,   2,    1,  10,    2,  4,    9,
      2,    6,  11,   2,  7,    13,    2,    8,  12,   2,  13,   3,    2,    16, ctrlP, 2,  18,   5,
      2,    19, 8,    2,  20,   ctrlT, 2,    24, 16,   2,  25,   16,   2,    27, 4,     2,  127,  12,
      3,    17, 4,    7,  3,    17,    12,   5,  3,    17, 19,   6,    3,    17, 25,    14,
  };
  if (withStartupKeys) {
    for (std::uint8_t b : {3, 0, 0x48, 20, 3, 0, 0x50, 21, 2, 10, 24, 2, 15, 27}) bytes.push_back(b);
  }
  // Padding to the full size makes a comparison cover the unused tail too, which must be zero.
  bytes.resize(kLineEditKeysBytes, 0);
  return bytes;
}

TEST(CommandKeyTableTest, DefaultTablesHaveTheirFixedImages) {
  const EditorState state;
  EXPECT_EQ(state.LineEditKeys.Bytes, ExpectedLineTable(false));
  EXPECT_EQ(state.LineEditKeys.Marker, "lnedit key array");
  EXPECT_EQ(state.MemoKeys.Marker, "mmedit key array");

  const TableShape line = Shape(state.LineEditKeys);
  EXPECT_EQ(line.entries, 30);
  EXPECT_EQ(line.bytesUsed, 106);
  const TableShape memo = Shape(state.MemoKeys);
  ASSERT_EQ(state.MemoKeys.Bytes.size(), kMemoKeysBytes);
  EXPECT_EQ(memo.entries, 50);
  EXPECT_EQ(memo.bytesUsed, 179);
  EXPECT_TRUE(memo.zerosAfter);
  // The memo table's stored order: extended keys first (Ctrl-Break, then
  // Alt-R), single characters from ^A, two-key sequences from ^O ^I, and
  // ^Q ^Y (DeleteToEnd) as the last entry.
  const std::vector<std::uint8_t>& m = state.MemoKeys.Bytes;
  // The offsets fix the size of each group: 19 extended entries of 4 bytes end at 76, 21 single
  // characters of 3 bytes end at 139, and 10 two-key sequences of 4 bytes end at 179, 50 entries
  // in all.
  EXPECT_EQ(std::vector<std::uint8_t>(m.begin(), m.begin() + 8),
            (std::vector<std::uint8_t>{3, 0, 0x00, 4, 3, 0, 0x13, 32}));
  EXPECT_EQ(std::vector<std::uint8_t>(m.begin() + 76, m.begin() + 79), (std::vector<std::uint8_t>{2, 1, 20}));
  EXPECT_EQ(std::vector<std::uint8_t>(m.begin() + 139, m.begin() + 143),
            (std::vector<std::uint8_t>{3, 15, 9, 29}));
  EXPECT_EQ(std::vector<std::uint8_t>(m.begin() + 175, m.begin() + 179),
            (std::vector<std::uint8_t>{3, 17, 25, 24}));
}

// The 106 default bytes grow by two extended entries of 4 bytes and two character entries of 3,
// which makes 120.
TEST(CommandKeyTableTest, StartupBindingsGiveThirtyFourEntriesInOneHundredTwentyBytes) {
  EditorState state;
  BindStartupKeys(state);
  EXPECT_EQ(state.LineEditKeys.Bytes, ExpectedLineTable(true));
  const TableShape line = Shape(state.LineEditKeys);
  EXPECT_EQ(line.entries, 34);
  EXPECT_EQ(line.bytesUsed, 120);
}

TEST(CommandKeyTableTest, EveryMemoDefaultReadsAsItsCommand) {
  const EditorState state;
  struct Case {
    std::vector<KeyCode> keys;
    EditCommand command;
  };
  // Second keys are given as plain letters, small or capital. With the mapping switched on they
  // become control characters before the lookup: 'l' is taken as 12, so ^Q l matches ^Q ^L.
  const Case cases[] = {
      {{Ctl('P')}, MemoCommand::LiteralNext},
      {{0x1C0D}, MemoCommand::NewLine},
      {{0x011B}, MemoCommand::Escape},
      {{0}, MemoCommand::Escape},
      {{Ctl('Q'), 'l'}, MemoCommand::RestoreLine},
      {{Ext(0x47)}, MemoCommand::LineStart},
      {{Ctl('Q'), 's'}, MemoCommand::LineStart},
      {{Ext(0x4F)}, MemoCommand::LineEnd},
      {{Ctl('Q'), 'd'}, MemoCommand::LineEnd},
      {{Ext(0x4B)}, MemoCommand::CharLeft},
      {{Ctl('S')}, MemoCommand::CharLeft},
      {{Ext(0x4D)}, MemoCommand::CharRight},
      {{Ctl('D')}, MemoCommand::CharRight},
      {{Ext(0x48)}, MemoCommand::LineUp},
      {{Ctl('E')}, MemoCommand::LineUp},
      {{Ext(0x50)}, MemoCommand::LineDown},
      {{Ctl('X')}, MemoCommand::LineDown},
      {{Ctl('W')}, MemoCommand::ScrollBack},
      {{Ctl('Z')}, MemoCommand::ScrollForward},
      {{Ext(0x49)}, MemoCommand::PageUp},
      {{Ctl('R')}, MemoCommand::PageUp},
      {{Ext(0x51)}, MemoCommand::PageDown},
      {{Ctl('C')}, MemoCommand::PageDown},
      {{Ext(0x77)}, MemoCommand::WindowTop},
      {{Ctl('Q'), 'e'}, MemoCommand::WindowTop},
      {{Ext(0x75)}, MemoCommand::WindowBottom},
      {{Ctl('Q'), 'x'}, MemoCommand::WindowBottom},
      {{Ext(0x84)}, MemoCommand::TextTop},
      {{Ctl('Q'), 'r'}, MemoCommand::TextTop},
      {{Ext(0x76)}, MemoCommand::TextBottom},
      {{Ctl('Q'), 'c'}, MemoCommand::TextBottom},
      {{Ext(0x73)}, MemoCommand::WordLeft},
      {{Ctl('A')}, MemoCommand::WordLeft},
      {{Ext(0x74)}, MemoCommand::WordRight},
      {{Ctl('F')}, MemoCommand::WordRight},
      {{0x0E08}, MemoCommand::DeleteLeft},
      {{127}, MemoCommand::DeleteLeft},
      {{Ext(0x53)}, MemoCommand::DeleteHere},
      {{Ctl('G')}, MemoCommand::DeleteHere},
      {{Ctl('Q'), 'y'}, MemoCommand::DeleteToEnd},
      {{Ctl('Y')}, MemoCommand::DeleteLine},
      {{Ctl('T')}, MemoCommand::DeleteWord},
      {{0x0F09}, MemoCommand::Tab},
      {{Ext(0x52)}, MemoCommand::ToggleInsert},
      {{Ctl('V')}, MemoCommand::ToggleInsert},
      {{Ctl('O'), 'i'}, MemoCommand::ToggleIndent},
      {{Ctl('O'), 'W'}, MemoCommand::ToggleWrap},
      {{Ctl('B')}, MemoCommand::ReformatParagraph},
      {{Ext(0x13)}, MemoCommand::ReformatAll},
      {{Ext(0x3B)}, MemoCommand::Help},
  };
  for (const Case& c : cases) {
    KeyList keys{c.keys};
    // The start value is no key in the cases, so the one whose only key is 0 proves that last is
    // really written.
    KeyCode last = 0xFFFF;
    EXPECT_EQ(ReadCommand(state.MemoKeys, keys.Source(), last, true), c.command)
        << "first key 0x" << std::hex << c.keys[0];
    EXPECT_EQ(keys.next, c.keys.size());
    // last keeps the key as it was read: after ^Q l it is 'l', not the mapped 12.
    EXPECT_EQ(last, c.keys.back());
  }
}

TEST(CommandKeyTableTest, ReadCommandOnTheProgramsLineTable) {
  EditorState state;
  BindStartupKeys(state);
  struct Case {
    const char* what;
    std::vector<KeyCode> keys;
    // Matters only for a key after a prefix: the single key 0x1E61, 'a', is still text to insert
    // and not ^A, though the flag is set.
    bool controlAfterPrefix;
    EditCommand command;
  };
  // An unmatched first key gives InsertChar when its character is printable, 128 and 255 included,
  // and None when it is a control character or an extended key. After ^Q an unmatched key gives
  // None even when printable, so the 'z' of ^Q z is not inserted.
  const Case cases[] = {
      {"Ctrl-Enter", {0x1C0A}, true, 24},
      {"Ctrl-J yields the same character 10", {0x240A}, true, 24},
      {"Home now ends editing", {Ext(0x47)}, true, 22},
      {"^Q ^S keeps its command", {Ctl('Q'), Ctl('S')}, true, 6},
      {"^Q d", {Ctl('Q'), 'd'}, true, 7},
      {"^Q D", {Ctl('Q'), 'D'}, true, 7},
      {"^Q ^D", {Ctl('Q'), Ctl('D')}, true, 7},
      {"^Q d without the mapping", {Ctl('Q'), 'd'}, false, LineCommand::None},
      {"^Q ^D without the mapping", {Ctl('Q'), Ctl('D')}, false, 7},
      {"^Q then an unbound key", {Ctl('Q'), 'z'}, true, LineCommand::None},
      {"^Q then an extended key", {Ctl('Q'), Ext(0x4B)}, true, LineCommand::None},
      {"unbound letter", {0x1E61}, true, LineCommand::InsertChar},
      {"blank", {0x3920}, true, LineCommand::InsertChar},
      {"character 128", {0x0080}, true, LineCommand::InsertChar},
      {"character 255", {0x00FF}, true, LineCommand::InsertChar},
      {"unbound ^K", {Ctl('K')}, true, LineCommand::None},
      {"unbound F2", {Ext(0x3C)}, true, LineCommand::None},
      {"Ctrl-Break", {0x0000}, true, LineCommand::Escape},
      {"Esc", {0x011B}, true, LineCommand::Escape},
      {"^P is now an exit key", {0x1910}, true, 26},
  };
  for (const Case& c : cases) {
    KeyList keys{c.keys};
    KeyCode last = 0;
    EXPECT_EQ(ReadCommand(state.LineEditKeys, keys.Source(), last, c.controlAfterPrefix), c.command)
        << c.what;
    EXPECT_EQ(keys.next, c.keys.size()) << c.what << ": every key is consumed";
    EXPECT_EQ(last, c.keys.back()) << c.what;
  }
}

TEST(CommandKeyTableTest, PackKeysAndToControlChar) {
  struct Pack {
    int count;
    KeyCode first, second;
    std::vector<std::uint8_t> bytes;
  };
  // A key packs to its character byte alone when that is not zero, so the scan code 0x1E is
  // dropped; an extended key packs to 0 and its scan code. With a count of 1 the second key, here
  // 0x1234, is ignored.
  const Pack packs[] = {
      {1, 0x1E61, 0x1234, {0x61}},
      {1, Ext(0x4B), 0, {0, 0x4B}},
      {1, 0x0000, 0, {0, 0}},
      {2, Ctl('Q'), Ctl('D'), {17, 4}},
      {2, Ext(0x4B), Ext(0x4D), {0, 0x4B, 0, 0x4D}},
  };
  for (const Pack& p : packs) {
    const PackedKeys packed = PackKeys(p.count, p.first, p.second);
    EXPECT_EQ(std::vector<std::uint8_t>(packed.bytes.begin(), packed.bytes.begin() + packed.count), p.bytes)
        << "keys 0x" << std::hex << p.first << " 0x" << p.second;
  }
  // Small letters are folded to capitals, then 64 is taken off: 'd' goes from 100 to 68 to 4. The
  // neighbours '@' (64), '`' (96) and '{' (123) mark the limits and stay as they are.
  const std::pair<std::uint8_t, std::uint8_t> controls[] = {
      {'a', 1},  {'d', 4},   {'D', 4},   {'z', 26},  {'@', '@'}, {'_', 31},
      {'[', 27}, {'`', '`'}, {'{', '{'}, {'1', '1'}, {4, 4},     {0x84, 0x84},
  };
  for (const auto& [in, out] : controls) EXPECT_EQ(ToControlChar(in), out) << int(in);
}

TEST(CommandKeyTableTest, BindingsThatBreakTheTableAreRefused) {
  EditorState state;
  const EditorState pristine;
  struct Case {
    const char* what;
    bool memo;
    int count;
    KeyCode first, second;
  };
  // A bound key must not also be the start of a longer bound sequence, whichever comes first: with
  // ^Q bound alone, a reader could not tell whether to stop or wait for ^S. The last two cases
  // break the count, which must be 1 or 2.
  const Case cases[] = {
      {"^Q alone in the line table", false, 1, Ctl('Q'), 0},
      {"^Q alone in the memo table", true, 1, Ctl('Q'), 0},
      {"^O alone in the memo table", true, 1, Ctl('O'), 0},
      {"a sequence behind the bound ^P", false, 2, Ctl('P'), 'a'},
      {"a sequence behind bound Left", true, 2, Ext(0x4B), Ext(0x4B)},
      {"no keys", false, 0, 'a', 0},
      {"three keys", true, 3, 'a', 'b'},
  };
  for (const Case& c : cases) {
    const bool bound = c.memo ? BindMemoCommand(state, 30, c.count, c.first, c.second)
                              : BindLineCommand(state, 20, c.count, c.first, c.second);
    EXPECT_FALSE(bound) << c.what;
  }
  EXPECT_EQ(state.LineEditKeys.Bytes, pristine.LineEditKeys.Bytes);
  EXPECT_EQ(state.MemoKeys.Bytes, pristine.MemoKeys.Bytes);
}

TEST(CommandKeyTableTest, RebindRemoveAndReuseKeepPlaces) {
  EditorState state;
  KeyCode last = 0;
  // ^R sits at byte 69 of the line table (the eighth single-key entry).
  ASSERT_EQ(state.LineEditKeys.Bytes[69 + 1], 18);
  // Byte 69 is the length, 70 the key and 71 the command. Binding a present key rewrites only its
  // command, so no entry moves.
  EXPECT_TRUE(BindLineCommand(state, 20, 1, Ctl('R')));
  EXPECT_EQ(state.LineEditKeys.Bytes[69 + 2], 20);
  EXPECT_EQ(Shape(state.LineEditKeys).bytesUsed, 106);

  // Command 0 removes the binding. The key byte becomes 0xFF and the length stays 2, so a walk of
  // the table still steps over the place to the next entry.
  EXPECT_TRUE(BindLineCommand(state, 0, 1, Ctl('R')));
  EXPECT_EQ(
      std::vector<std::uint8_t>(state.LineEditKeys.Bytes.begin() + 69, state.LineEditKeys.Bytes.begin() + 72),
      (std::vector<std::uint8_t>{2, 0xFF, 0}));
  KeyList r{{Ctl('R')}};
  EXPECT_EQ(ReadCommand(state.LineEditKeys, r.Source(), last, true), LineCommand::None);

  // A new one-key binding fills the removed place; the table does not grow.
  EXPECT_TRUE(BindLineCommand(state, 21, 1, Ctl('K')));
  EXPECT_EQ(
      std::vector<std::uint8_t>(state.LineEditKeys.Bytes.begin() + 69, state.LineEditKeys.Bytes.begin() + 72),
      (std::vector<std::uint8_t>{2, Ctl('K'), 21}));
  EXPECT_EQ(Shape(state.LineEditKeys).bytesUsed, 106);

  // The place goes by the number of key bytes: an extended key (0 and its
  // scan code) takes the place of a removed two-character sequence, and a
  // one-character binding does not.
  EXPECT_TRUE(BindLineCommand(state, 0, 2, Ctl('Q'), Ctl('L')));
  // The free place at byte 94 has two key bytes and this character needs one, so a 3-byte entry
  // goes to the end: 106 + 3 = 109.
  EXPECT_TRUE(BindLineCommand(state, 23, 1, 0x00E1));
  EXPECT_EQ(Shape(state.LineEditKeys).bytesUsed, 109);
  EXPECT_TRUE(BindLineCommand(state, 22, 1, Ext(0x3C)));
  EXPECT_EQ(
      std::vector<std::uint8_t>(state.LineEditKeys.Bytes.begin() + 94, state.LineEditKeys.Bytes.begin() + 98),
      (std::vector<std::uint8_t>{3, 0, 0x3C, 22}));
  EXPECT_EQ(Shape(state.LineEditKeys).bytesUsed, 109);

  // The memo editor's save key: appended once, found in place afterwards.
  EXPECT_TRUE(BindMemoCommand(state, 35, 1, 0x1C0A));
  EXPECT_TRUE(BindMemoCommand(state, 35, 1, 0x1C0A));
  EXPECT_EQ(Shape(state.MemoKeys).entries, 51);
  EXPECT_EQ(Shape(state.MemoKeys).bytesUsed, 182);
}

TEST(CommandKeyTableTest, RemovedBindingsDoNotCatchCharacter255) {
  EditorState state;
  ASSERT_TRUE(BindLineCommand(state, 0, 2, Ctl('Q'), Ctl('L')));  // leaves FF FF
  ASSERT_TRUE(BindLineCommand(state, 0, 1, Ctl('R')));            // leaves FF
  // A plain byte match would take 255 for the removed ^R, or for the first half of the removed
  // pair and then swallow 0x1E61 as its second key.
  KeyList keys{{0x00FF, 0x1E61}};
  KeyCode last = 0;
  EXPECT_EQ(ReadCommand(state.LineEditKeys, keys.Source(), last, true), LineCommand::InsertChar);
  EXPECT_EQ(keys.next, 1u) << "the key after character 255 must stay unread";
  EXPECT_EQ(last, 0x00FF);
}

TEST(CommandKeyTableTest, ABindingMustLeaveAZeroByteAtTheEnd) {
  EditorState state;
  // One-key entries of 3 bytes fit while limit 150 - start >= 3: starts
  // 106, 109, ... 145 take 14 entries and end the table at byte 148.
  for (int k = 0; k < 14; ++k) {
    ASSERT_TRUE(BindLineCommand(state, 20, 1, static_cast<KeyCode>(0x80 + k))) << k;
  }
  // Kept to show that the refusals below change nothing. From byte 148 only 2 bytes remain below
  // the limit of 150, too few for a 3-byte or a 4-byte entry.
  const CommandKeyTable full = state.LineEditKeys;
  EXPECT_EQ(Shape(full).bytesUsed, 148);
  EXPECT_FALSE(BindLineCommand(state, 20, 1, 0x00A0));
  EXPECT_FALSE(BindLineCommand(state, 20, 1, Ext(0x3C)));
  EXPECT_EQ(state.LineEditKeys.Bytes, full.Bytes);
  EXPECT_TRUE(Shape(state.LineEditKeys).zerosAfter);
  // A limit beyond the table's size still keeps its last byte zero.
  EXPECT_FALSE(BindCommand(state.LineEditKeys, 1000, 20, 1, 0x00A0, 0));
  EXPECT_EQ(state.LineEditKeys.Bytes.back(), 0);
}

}  // namespace
}  // namespace vortan::textkit
