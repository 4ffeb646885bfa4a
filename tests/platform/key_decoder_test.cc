#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/memory_platform.h"

namespace vortan::platform {
namespace {

struct Case {
  const char* bytes;
  KeyCode key;
};

std::vector<KeyCode> Codes(const std::vector<InputKey>& keys) {
  std::vector<KeyCode> codes;
  for (const InputKey& k : keys) codes.push_back(k.code);
  return codes;
}

// Each entry must be consumed whole as one key, with no more bytes expected, so even a lone Esc is
// settled. hasKey is checked apart from the code because 0x0000 is a real result, as for \x1c
// below.
void ExpectKeys(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const DecodedKey d = DecodeTerminalKey(c.bytes, true);
    EXPECT_EQ(d.consumed, std::strlen(c.bytes)) << KeyName(c.key);
    EXPECT_TRUE(d.hasKey) << KeyName(c.key);
    EXPECT_EQ(d.key, c.key) << KeyName(c.key) << " got " << KeyName(d.key);
  }
}

TEST(KeyDecoderTest, ControlBytes) {
  // The high byte is the scan code and the low byte the character: Enter is key 1C with 0D,
  // Ctrl-Enter the same key with 0A.
  ExpectKeys({{"\r", 0x1C0D},
              {"\n", 0x1C0A},
              {"\x1b", 0x011B},
              {"\x08", 0x0E08},
              {"\x7f", 0x0E08},
              {"\t", 0x0F09},
              {"\x14", 0x1414},
              {"\x10", 0x1910},
              {"\x0f", 0x180F},
              {"\x03", 0x2E03},
              {"\x13", 0x1F13},
              {"\x1a", 0x2C1A},
              {"\x1c", 0x0000}});
}

TEST(KeyDecoderTest, EveryFormOfTheEditingKeys) {
  ExpectKeys({{"\x1b[A", 0x4800},
              {"\x1bOA", 0x4800},
              {"\x1b[B", 0x5000},
              {"\x1b[C", 0x4D00},
              {"\x1b[D", 0x4B00},
              {"\x1b[H", 0x4700},
              {"\x1bOH", 0x4700},
              {"\x1b[1~", 0x4700},
              {"\x1b[7~", 0x4700},
              {"\x1b[F", 0x4F00},
              {"\x1bOF", 0x4F00},
              {"\x1b[4~", 0x4F00},
              {"\x1b[8~", 0x4F00},
              {"\x1b[5~", 0x4900},
              {"\x1b[6~", 0x5100},
              {"\x1b[2~", 0x5200},
              {"\x1b[3~", 0x5300}});
}

TEST(KeyDecoderTest, FunctionAndControlModifiedKeys) {
  // The number after the first semicolon is one plus a sum of Shift 1, Alt 2 and Ctrl 4, so 5
  // means Ctrl. Alt-R has no character in its low byte, hence r and R give the same code.
  ExpectKeys({{"\x1bOP", 0x3B00},
              {"\x1b[11~", 0x3B00},
              {"\x1b[[A", 0x3B00},
              {"\x1b[21~", 0x4400},
              {"\x1b[1;5C", 0x7400},
              {"\x1b[1;5D", 0x7300},
              {"\x1b[1;5H", 0x7700},
              {"\x1b[1;5F", 0x7500},
              {"\x1b[5;5~", 0x8400},
              {"\x1b[6;5~", 0x7600},
              {"\x1b[13;5u", 0x1C0A},
              {"\x1b[27;5;13~", 0x1C0A},
              {"\x1br", 0x1300},
              {"\x1bR", 0x1300}});
}

TEST(KeyDecoderTest, PrintableAndUtf8) {
  ExpectKeys({{"a", 0x1E61}, {"T", 0x1454}, {"1", 0x0231}, {" ", 0x3920}, {"\xC3\xA9", 0x0082}});
  // A character with no PC code is dropped as a whole: all three bytes are consumed, so none of
  // them is read later as a key.
  const DecodedKey euro = DecodeTerminalKey("\xE2\x82\xAC", true);
  EXPECT_EQ(euro.consumed, 3u);
  EXPECT_FALSE(euro.hasKey);
}

TEST(KeyDecoderTest, WaitsForTheRestOfASequenceUntilTheDelayRunsOut) {
  // Zero consumed means that the bytes may still grow into a longer sequence and must stay in the
  // buffer.
  EXPECT_EQ(DecodeTerminalKey("\x1b", false).consumed, 0u);
  EXPECT_EQ(DecodeTerminalKey("\x1b[", false).consumed, 0u);
  EXPECT_EQ(DecodeTerminalKey("\x1b[1;5", false).consumed, 0u);
  EXPECT_EQ(DecodeTerminalKey("\xC3", false).consumed, 0u);  // half a UTF-8 character
  EXPECT_EQ(DecodeTerminalKey("\xC3", true).consumed, 1u);
  EXPECT_EQ(DecodeTerminalKey("\xE2\x41", true).consumed, 1u);  // the A after it is a key of its own
  const DecodedKey unknown = DecodeTerminalKey("\x1b[99zX", false);
  EXPECT_EQ(unknown.consumed, 5u);
  EXPECT_FALSE(unknown.hasKey);
}

// The Esc decision goes by when the bytes arrived, not by when they are
// looked at: keys typed during a pause come out as they were typed.
TEST(TimedKeyDecoderTest, ArrivalTimesDecideBetweenEscAndASequence) {
  struct Arrival {
    const char* bytes;
    std::uint64_t atMs;
  };
  struct Case {
    const char* what;
    std::vector<Arrival> arrivals;
    std::vector<KeyCode> keys;
  };
  // The literal for Alt-F is in two parts because f is a hex digit and would otherwise be read as
  // part of the \x1b escape.
  const std::vector<Case> cases = {
      {"Esc then F, typed apart", {{"\x1b", 0}, {"f", 150}}, {0x011B, 0x2166}},
      {"Alt-F sent at once",
       {{"\x1b"
         "f",
         0}},
       {0x2100}},
      {"an arrow split across two reads", {{"\x1b", 0}, {"[A", 5}}, {0x4800}},
      {"Esc, Esc and an arrow", {{"\x1b", 0}, {"\x1b", 40}, {"\x1b[B", 90}}, {0x011B, 0x011B, 0x5000}},
      {"text after a lone Esc", {{"\x1b", 0}, {"ab", 30}}, {0x011B, 0x1E61, 0x3062}},
  };
  for (const Case& c : cases) {
    // With a delay of 25 ms, an f at 150 comes too late to join the Esc of 0, so Esc comes out as
    // a key first; the [A at 5 still completes the arrow.
    TimedKeyDecoder decoder(25);
    std::vector<InputKey> keys;
    for (const Arrival& a : c.arrivals) decoder.Add(a.bytes, a.atMs, keys);
    // Looked at long after the last byte, as after a pause.
    decoder.Expire(10000, keys);
    EXPECT_EQ(Codes(keys), c.keys) << c.what;
    EXPECT_EQ(decoder.MsUntilExpiry(10000), -1) << c.what;
  }
}

TEST(TimedKeyDecoderTest, AWaitingEscIsDueAfterTheDelay) {
  TimedKeyDecoder decoder(25);
  std::vector<InputKey> keys;
  EXPECT_EQ(decoder.MsUntilExpiry(0), -1);
  decoder.Add("\x1b", 100, keys);
  EXPECT_TRUE(keys.empty());
  // The Esc of 100 is due at 125, which leaves 15 ms at 110. Expire at exactly 125 must already
  // release it.
  EXPECT_EQ(decoder.MsUntilExpiry(110), 15);
  decoder.Expire(110, keys);
  EXPECT_TRUE(keys.empty());
  decoder.Expire(125, keys);
  EXPECT_EQ(Codes(keys), std::vector<KeyCode>{0x011B});
}

// Under xterm's modifyOtherKeys 2 and the CSI u protocols every key comes in
// an extended form, and each must be the key a PC keyboard gives.
TEST(KeyDecoderTest, ExtendedFormsOfEveryKey) {
  // Two layouts carry the same facts: 27;modifier;code~ and code;modifier u. In 27;6;84 the 6 is 1
  // + Shift 1 + Ctrl 4, and the result is plain Ctrl-T. In 106:74;5u the 74 after the colon is the
  // shifted letter J, and the key is still Ctrl-J.
  ExpectKeys({{"\x1b[27;5;106~", 0x1C0A},                              // Ctrl-J stores
              {"\x1b[106;5u", 0x1C0A},    {"\x1b[27;5;112~", 0x1910},  // Ctrl-P
              {"\x1b[116;5u", 0x1414},    {"\x1b[27;5;115~", 0x1F13},  // Ctrl-T, Ctrl-S
              {"\x1b[100;5u", 0x2004},    {"\x1b[27;5;103~", 0x2207},  // Ctrl-D, Ctrl-G
              {"\x1b[27;6;84~", 0x1414},                               // Ctrl-Shift-T
              {"\x1b[27;2;84~", 0x1454},  {"\x1b[84;2u", 0x1454},      // Shift-T
              {"\x1b[116;2u", 0x1454},                                 // kitty names the key unshifted
              {"\x1b[114;3u", 0x1300},    {"\x1b[27;3;114~", 0x1300},  // Alt-R
              {"\x1b[27;5;13~", 0x1C0A},  {"\x1b[13;5u", 0x1C0A},     {"\x1b[13u", 0x1C0D},
              {"\x1b[27u", 0x011B},       {"\x1b[27;2;9~", 0x0F00},   {"\x1b[127;5u", 0x0E7F},
              {"\x1b[27;5;92~", 0x0000},                              // Ctrl-\\ is Ctrl-Break
              {"\x1b[233;1u", 0x0082},    {"\x1b[27;2;33~", 0x0221},  // e acute, !
              {"\x1b[49;3u", 0x7800},     {"\x1b[106:74;5u", 0x1C0A}});
  // Combinations without a PC key are taken and ignored.
  for (const char* bytes : {"\x1b[27;5;49~", "\x1b[8364u", "\x1b[106;7u", "\x1b[57399u"}) {
    const DecodedKey d = DecodeTerminalKey(bytes, false);
    EXPECT_EQ(d.consumed, std::strlen(bytes)) << bytes + 1;
    EXPECT_FALSE(d.hasKey) << bytes + 1;
  }
}

// Alt with any key of the typewriter block is one key that no screen binds:
// never an Esc followed by the character.
TEST(KeyDecoderTest, AltWithADigitPunctuationOrSpaceIsOneKey) {
  ExpectKeys({{"\x1b"
               "1",
               0x7800},
              {"\x1b"
               "0",
               0x8100},
              {"\x1b-", 0x8200},
              {"\x1b=", 0x8300},
              {"\x1b]", 0x1B00},
              {"\x1b ", 0x3900},
              {"\x1b.", 0x3400}});
  // Esc and [ also opens longer sequences, so unlike the punctuation above it gives no key, even
  // when the wait is over.
  EXPECT_FALSE(DecodeTerminalKey("\x1b[", true).hasKey);
  for (KeyCode k : {0x7800, 0x8200, 0x1B00, 0x3900}) EXPECT_EQ(k & 0xFF, 0) << k;
}

TEST(KeyDecoderTest, EightBitCharsetsTakeTheLocalesLetters) {
  InputCharset latin1;
  // In UTF-8 the byte E9 would open a three-byte character and wait for the rest; here it is a
  // letter by itself. A4, left unset in the table, is consumed without a key.
  latin1.utf8 = false;
  latin1.high[0xE9 - 0x80] = 0x82;  // e acute
  const DecodedKey e = DecodeTerminalKey("\xE9", false, latin1);
  EXPECT_EQ(e.consumed, 1u);
  EXPECT_EQ(e.key, 0x0082);
  const DecodedKey none = DecodeTerminalKey("\xA4", false, latin1);
  EXPECT_EQ(none.consumed, 1u);
  EXPECT_FALSE(none.hasKey);
}

TEST(TimedKeyDecoderTest, APasteIsTextWithLineBreaksAsEnter) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::vector<KeyCode> keys;
  };
  // Inside the marks 200~ and 201~ a line feed is Enter, 0x1C0D, not the 0x1C0A it is when typed,
  // and CR LF counts once even when a read ends between them. In the second case 14, Esc and 10
  // vanish, leaving Enter and x.
  const std::vector<Case> cases = {
      {"text and each kind of line break",
       {"\x1b[200~a\rb\nc\r\nd\x1b[201~"},
       {0x1E61, 0x1C0D, 0x3062, 0x1C0D, 0x2E63, 0x1C0D, 0x2064}},
      {"controls and Esc are not commands", {"\x1b[200~\x14\x0a\x1b\x10x\x1b[201~"}, {0x1C0D, 0x2D78}},
      {"the marks split across reads", {"\x1b[20", "0~T\r", "\n\x1b[2", "01~T"}, {0x1454, 0x1C0D, 0x1454}},
      {"UTF-8 inside", {"\x1b[200~\xC3", "\xA9\t\x1b[201~"}, {0x0082, 0x0F09}},
  };
  for (const Case& c : cases) {
    TimedKeyDecoder decoder(25);
    std::vector<InputKey> keys;
    std::uint64_t at = 0;
    for (const std::string& r : c.reads) decoder.Add(r, at++, keys);
    EXPECT_EQ(Codes(keys), c.keys) << c.what;
  }
  // Every key of one paste carries its number, a typed key none.
  TimedKeyDecoder decoder(25);
  std::vector<InputKey> keys;
  decoder.Add("\x1b[200~ab\x1b[201~c\x1b[200~d\x1b[201~", 0, keys);
  EXPECT_EQ(keys, (std::vector<InputKey>{{0x1E61, 1}, {0x3062, 1}, {0x2E63, 0}, {0x2064, 2}}));
}

TEST(TimedKeyDecoderTest, APasteWithoutItsEndMarkEndsAfterASecond) {
  TimedKeyDecoder decoder(25);
  std::vector<InputKey> keys;
  decoder.Add("\x1b[200~ab", 0, keys);
  EXPECT_EQ(decoder.MsUntilExpiry(10), 990);
  decoder.Expire(1000, keys);
  // The line feed shows that the paste is over: it comes out as 0x1C0A, the typed form, where a
  // paste would give 0x1C0D.
  decoder.Add("\n", 1500, keys);
  EXPECT_EQ(Codes(keys), (std::vector<KeyCode>{0x1E61, 0x3062, 0x1C0A}));
  EXPECT_EQ(keys.back().paste, 0u);
}

// NUL comes from Ctrl-Space, Ctrl-@ and Ctrl-2: a space, as Ctrl-Space is on
// a PC, never Ctrl-Break (which would park the entry or leave the memo).
// Where the terminal tells the keys apart, each is the PC's own.
TEST(KeyDecoderTest, NulAndTheKeysThatSendItAreThePcsKeys) {
  ExpectKeys({{"\x1b[32;5u", keys::kSpace},
              {"\x1b[27;5;32~", keys::kSpace},
              {"\x1b[50;5u", keys::kCtrl2},
              {"\x1b[27;5;50~", keys::kCtrl2},
              {"\x1b[27;6;64~", keys::kCtrl2},
              {"\x1b[50;6u", keys::kCtrl2}});
  const DecodedKey nul = DecodeTerminalKey(std::string_view("\0", 1), false);
  EXPECT_EQ(nul.consumed, 1u);
  EXPECT_EQ(nul.key, keys::kSpace);
  const DecodedKey altNul = DecodeTerminalKey(std::string_view("\x1b\0", 2), false);
  EXPECT_EQ(altNul.consumed, 2u);
  EXPECT_EQ(altNul.key & 0xFF, 0);
  EXPECT_NE(altNul.key, keys::kCtrlBreak);
}

// A terminal's reply that comes late (a colour asked for by a program that
// has quit) is swallowed whole, never typed; alone, Esc and the same second
// byte stay an Alt key.
TEST(TimedKeyDecoderTest, TerminalStringsAreSwallowedUpToTheirEnd) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::vector<KeyCode> keys;
  };
  const std::vector<Case> cases = {
      {"OSC ended by ST", {"a\x1b]11;rgb:0/0/0\x1b\\b"}, {0x1E61, 0x3062}},
      {"OSC ended by BEL", {"\x1b]10;rgb:ff/ff/ff\ab"}, {0x3062}},
      {"DCS", {"\x1bP1$r0m\x1b\\b"}, {0x3062}},
      {"APC, PM, SOS", {"\x1b_Gi=1;OK\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\b"}, {0x3062}},
      {"split across reads", {"\x1b]11;rgb:", "0000/0000/0000\x1b", "\\b"}, {0x3062}},
      {"an Esc that is not ST ends the string", {"\x1b]11;rgb\x1b[Ab"}, {keys::kUp, 0x3062}},
  };
  for (const Case& c : cases) {
    TimedKeyDecoder decoder(25);
    std::vector<InputKey> keys;
    std::uint64_t at = 0;
    for (const std::string& r : c.reads) decoder.Add(r, at++, keys);
    EXPECT_EQ(Codes(keys), c.keys) << c.what;
  }
  // Typed, Esc ] waits for the delay and is Alt-]; an unfinished string is
  // dropped once nothing more comes.
  TimedKeyDecoder decoder(25);
  std::vector<InputKey> keys;
  decoder.Add("\x1b]", 0, keys);
  EXPECT_TRUE(keys.empty());
  decoder.Expire(25, keys);
  decoder.Add("\x1b]11;rgb:0", 100, keys);
  decoder.Expire(125, keys);
  decoder.Add("x", 200, keys);
  EXPECT_EQ(Codes(keys), (std::vector<KeyCode>{0x1B00, 0x2D78}));
}

// A letter and its combining mark are the one code page 437 letter NFC
// makes of them; a character code page 437 cannot hold is refused, once.
TEST(KeyDecoderTest, DecomposedLettersComposeAndOthersAreRefused) {
  struct Case {
    const char* bytes;
    std::size_t consumed;
    KeyCode key;  // 0: refused
  };
  const std::vector<Case> cases = {
      {"e\xCC\x81", 3, 0x0082},     // e + acute
      {"E\xCC\x81x", 3, 0x0090},    // E + acute, then x
      {"n\xCC\x83", 3, 0x00A4},     // n + tilde
      {"A\xCC\x8A", 3, 0x008F},     // A + ring
      {"c\xCC\xA7", 3, 0x0087},     // c + cedilla
      {"\xE2\x84\xAB", 3, 0x008F},  // the Angstrom sign
      {"ex", 1, 0x1265},            // a letter alone
      {"o\xCC\x83", 3, 0},          // o + tilde: no such letter
      {"e\xCC\x81\xCC\x82", 5, 0},  // two marks
      {"\xCC\x81", 2, 0},           // a mark alone
      {"\xE2\x82\xAC", 3, 0},       // the euro sign
      {"\xE6\x97\xA5", 3, 0},       // a CJK character
      {"\xF0\x9F\x98\x80", 4, 0},   // an emoji
      {"\xE2\x98\xBA", 3, 0},       // the glyph of control 1 is not Ctrl-A
  };
  for (const Case& c : cases) {
    const DecodedKey d = DecodeTerminalKey(c.bytes, false);
    EXPECT_EQ(d.consumed, c.consumed) << c.bytes;
    EXPECT_EQ(d.hasKey, c.key != 0) << c.bytes;
    EXPECT_EQ(d.refused, c.key == 0) << c.bytes;
    if (c.key != 0) {
      EXPECT_EQ(d.key, c.key) << c.bytes << " got " << KeyName(d.key);
    }
  }
  // Half of a mark waits for the rest; a typed letter does not wait.
  EXPECT_EQ(DecodeTerminalKey("e\xCC", false).consumed, 0u);
  EXPECT_EQ(DecodeTerminalKey("e", false).consumed, 1u);
  InputCharset latin1;
  latin1.utf8 = false;
  EXPECT_TRUE(DecodeTerminalKey("\xA4", false, latin1).refused);

  // In a paste the marks may come in the next read; every refused
  // character is marked, in its place.
  TimedKeyDecoder decoder(25);
  std::vector<InputKey> keys;
  decoder.Add("\x1b[200~caf", 0, keys);
  decoder.Add("e\xCC\x81 \xE2\x82\xAC\x1b[201~\xE6\x97\xA5", 1, keys);
  EXPECT_EQ(
      keys,
      (std::vector<InputKey>{
          {0x2E63, 1}, {0x1E61, 1}, {0x2166, 1}, {0x0082, 1}, {0x3920, 1}, {0, 1, true}, {0, 0, true}}));
}

TEST(KeyScriptTest, NamesRoundTrip) {
  std::vector<KeyCode> keys;
  ASSERT_TRUE(ParseKeyScript("Ab<Up><CtrlEnter><F1><AltR><CtrlT><<><Esc>", keys));
  const std::vector<KeyCode> expected = {0x1E41, 0x3062, 0x4800, 0x1C0A, 0x3B00,
                                         0x1300, 0x1414, 0x333C, 0x011B};
  EXPECT_EQ(keys, expected);
  // The names are joined and parsed again, so KeyName must write each key, even the < key as <<>,
  // in the form that ParseKeyScript reads.
  std::string script;
  for (KeyCode k : keys) script += KeyName(k);
  std::vector<KeyCode> again;
  ASSERT_TRUE(ParseKeyScript(script, again));
  EXPECT_EQ(again, expected);
  EXPECT_FALSE(ParseKeyScript("<Nope>", keys));
}

}  // namespace
}  // namespace vortan::platform
