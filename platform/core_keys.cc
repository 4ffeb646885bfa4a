// One table maps key names, PC key codes and the byte sequences terminals
// send, so that scripted tests and the real terminal agree.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/key_decoder.h"

namespace vortan::platform {

namespace {

struct NamedKey {
  const char* name;
  KeyCode code;
  // Terminal byte sequences for the key, separated by '|'; "" for none.
  const char* sequences;
};

// Terminals send several forms of the same key, and all of them must work
// whatever TERM says: xterm's SS3 and CSI forms, the vt220 tilde forms of
// tmux, screen, the Linux console and PuTTY, rxvt's forms, and the CSI u and
// modifyOtherKeys forms of Ctrl-Enter.
constexpr NamedKey kNamedKeys[] = {
    {"Up", keys::kUp, "\x1b[A|\x1bOA"},
    {"Down", keys::kDown, "\x1b[B|\x1bOB"},
    {"Right", keys::kRight, "\x1b[C|\x1bOC"},
    {"Left", keys::kLeft, "\x1b[D|\x1bOD"},
    {"Home", keys::kHome, "\x1b[H|\x1bOH|\x1b[1~|\x1b[7~"},
    {"End", keys::kEnd, "\x1b[F|\x1bOF|\x1b[4~|\x1b[8~"},
    {"PgUp", keys::kPgUp, "\x1b[5~"},
    {"PgDn", keys::kPgDn, "\x1b[6~"},
    {"Ins", keys::kIns, "\x1b[2~"},
    {"Del", keys::kDel, "\x1b[3~"},
    {"F1", keys::kF1, "\x1bOP|\x1b[11~|\x1b[[A"},
    {"F2", keys::kF2, "\x1bOQ|\x1b[12~|\x1b[[B"},
    {"F3", keys::kF3, "\x1bOR|\x1b[13~|\x1b[[C"},
    {"F4", keys::kF4, "\x1bOS|\x1b[14~|\x1b[[D"},
    {"F5", keys::kF5, "\x1b[15~|\x1b[[E"},
    {"F6", keys::kF6, "\x1b[17~"},
    {"F7", keys::kF7, "\x1b[18~"},
    {"F8", keys::kF8, "\x1b[19~"},
    {"F9", keys::kF9, "\x1b[20~"},
    {"F10", keys::kF10, "\x1b[21~"},
    {"CtrlUp", keys::kCtrlUp, "\x1b[1;5A|\x1bOa"},
    {"CtrlDown", keys::kCtrlDown, "\x1b[1;5B|\x1bOb"},
    {"CtrlRight", keys::kCtrlRight, "\x1b[1;5C|\x1bOc|\x1b[5C"},
    {"CtrlLeft", keys::kCtrlLeft, "\x1b[1;5D|\x1bOd|\x1b[5D"},
    {"CtrlHome", keys::kCtrlHome, "\x1b[1;5H|\x1b[7^|\x1b[1;5~"},
    {"CtrlEnd", keys::kCtrlEnd, "\x1b[1;5F|\x1b[8^|\x1b[4;5~"},
    {"CtrlPgUp", keys::kCtrlPgUp, "\x1b[5;5~|\x1b[5^"},
    {"CtrlPgDn", keys::kCtrlPgDn, "\x1b[6;5~|\x1b[6^"},
    {"ShiftTab", keys::kShiftTab, "\x1b[Z"},
    {"Enter", keys::kEnter, "\r"},
    {"CtrlEnter", keys::kCtrlEnter, "\n|\x1b[13;5u|\x1b[27;5;13~"},
    {"Esc", keys::kEsc, ""},
    {"Backspace", keys::kBackspace, "\x08|\x7f"},
    {"Tab", keys::kTab, "\t"},
    {"CtrlBreak", keys::kCtrlBreak, "\x1c"},
};

// Scan codes of the letter keys, a to z.
constexpr std::array<std::uint8_t, 26> kLetterScan = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                      0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                      0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

std::uint8_t PunctuationScan(char c) {
  static constexpr const char* kKeys[] = {"1!", "2@", "3#", "4$", "5%",  "6^", "7&",  "8*", "9(", "0)", "-_",
                                          "=+", "[{", "]}", ";:", "'\"", "`~", "\\|", ",<", ".>", "/?"};
  static constexpr std::uint8_t kScans[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                            0x0D, 0x1A, 0x1B, 0x27, 0x28, 0x29, 0x2B, 0x33, 0x34, 0x35};
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    if (kKeys[i][0] == c || kKeys[i][1] == c) return kScans[i];
  }
  return c == ' ' ? 0x39 : 0;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

KeyCode CtrlLetter(char lower) {
  return static_cast<KeyCode>(kLetterScan[lower - 'a'] << 8 | (lower - 'a' + 1));
}

KeyCode AltLetter(char lower) { return static_cast<KeyCode>(kLetterScan[lower - 'a'] << 8); }

// Alt with any other key of the typewriter block: the extended code a PC
// keyboard gives (Alt-1 to Alt-= have codes of their own), which no screen
// binds, so it is ignored as Alt with a letter is.
KeyCode AltKey(std::uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return AltLetter(static_cast<char>(ch));
  if (ch >= 'A' && ch <= 'Z') return AltLetter(static_cast<char>(ch - 'A' + 'a'));
  static constexpr const char* kTopRow = "1234567890-=";
  for (int i = 0; kTopRow[i]; ++i) {
    if (kTopRow[i] == ch) return static_cast<KeyCode>((0x78 + i) << 8);
  }
  return static_cast<KeyCode>(PunctuationScan(static_cast<char>(ch)) << 8);
}

// The key a single control byte stands for.
KeyCode ControlByteKey(std::uint8_t b) {
  // Terminals send NUL for Ctrl-Space, Ctrl-@ and Ctrl-2.  Ctrl-Space is the
  // one pressed most, often by accident (the Emacs mark, a switch of input
  // method), and on a PC it types a space; NUL is never Ctrl-Break.
  if (b == 0) return keys::kSpace;
  for (const NamedKey& k : kNamedKeys) {
    const char* seq = k.sequences;
    while (*seq) {
      const char* end = std::strchr(seq, '|');
      const std::size_t len = end ? static_cast<std::size_t>(end - seq) : std::strlen(seq);
      if (len == 1 && static_cast<std::uint8_t>(seq[0]) == b) return k.code;
      if (!end) break;
      seq = end + 1;
    }
  }
  if (b >= 1 && b <= 26) return CtrlLetter(static_cast<char>('a' + b - 1));
  return b;
}

// The parameters of a control sequence from its third byte: numbers split
// by ';' (the first of ':'-joined sub-parameters kept), up to the final byte
// at end.  False when a byte is neither.
bool SequenceParameters(std::string_view body, std::array<std::uint32_t, 4>& params, int& count) {
  count = 0;
  params = {};
  bool inSub = false;
  bool any = false;
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      if (!inSub && count < 4) params[count] = params[count] * 10 + static_cast<std::uint32_t>(c - '0');
      if (params[count < 4 ? count : 3] > 0x10FFFF) return false;
      any = true;
    } else if (c == ';') {
      if (count < 4) ++count;
      inSub = false;
    } else if (c == ':') {
      inSub = true;
    } else {
      return false;
    }
  }
  if (any || count > 0) ++count;
  if (count > 4) count = 4;
  return true;
}

// One character typed in the terminal's charset, with the combining marks
// that came right after it, composed as NFC would compose them.
struct TypedChar {
  // Bytes used; 0: the input ends inside it (or where a mark may follow)
  // and more may come; -n: n bytes that form no character.
  int length = 0;
  std::uint8_t ch = 0;  // its code page 437 character; 0: it has none
};

TypedChar CharsetChar(std::string_view input, const InputCharset& charset, bool final, bool waitForMarks) {
  const auto first = static_cast<std::uint8_t>(input[0]);
  if (!charset.utf8) return {1, first < 0x80 ? first : charset.high[first - 0x80]};
  char32_t base = 0;
  const int length = DecodeUtf8(input, base);
  if (length <= 0) return {length, 0};
  std::size_t used = static_cast<std::size_t>(length);
  char32_t mark = 0;
  int marks = 0;
  while (true) {
    if (used == input.size()) {
      if (waitForMarks && !final) return {0, 0};
      break;
    }
    char32_t next = 0;
    const int n = DecodeUtf8(input.substr(used), next);
    if (n == 0 && !final) return {0, 0};  // perhaps a mark, half arrived
    if (n <= 0 || !IsCombiningMark(next)) break;
    mark = next;
    ++marks;
    used += static_cast<std::size_t>(n);
  }
  // A mark with no letter before it, or a letter with marks that code page
  // 437 has no letter for, is one character that cannot be stored.
  std::uint8_t ch = 0;
  if (IsCombiningMark(base) || marks > 1 || !ComposeToCp437(base, mark, ch)) ch = 0;
  // The glyphs that stand for control codes on screen are not typed as those.
  if (base >= 0x80 && (ch < 0x20 || ch == 0x7F)) ch = 0;
  return {static_cast<int>(used), ch};
}

// OSC, DCS, SOS, PM and APC: strings a terminal sends as replies (a colour
// asked for, a capability), which run to ST (Esc and a backslash) or BEL.
bool IntroducesString(std::uint8_t second) {
  return second == ']' || second == 'P' || second == 'X' || second == '^' || second == '_';
}

// The string at the front of input, Esc and its introducer already seen:
// consumed whole and ignored.  An Esc inside that is not ST ends it and
// begins what comes next.
DecodedKey SkipControlString(std::string_view input, bool final) {
  for (std::size_t i = 2; i < input.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(input[i]);
    if (b == 0x07) return {i + 1, false, 0};
    if (b != 0x1B) continue;
    if (i + 1 == input.size()) break;
    return {input[i + 1] == '\\' ? i + 2 : i, false, 0};
  }
  // Its end has not come: wait for it, or, once nothing more is coming,
  // drop what came rather than type it.
  if (!final) return {};
  return {input.size(), false, 0};
}

}  // namespace

bool ModifiedCharKey(std::uint32_t code, int modifier, KeyCode& key) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
  const bool shift = bits & 1, alt = bits & 2, ctrl = bits & 4;
  switch (code) {
    case 13:
      if (alt) return false;
      key = ctrl ? keys::kCtrlEnter : keys::kEnter;
      return true;
    case 27:
      key = keys::kEsc;
      return !alt;
    case 9:
      if (alt || ctrl) return false;
      key = shift ? keys::kShiftTab : keys::kTab;
      return true;
    case 8:
    case 127:
      if (alt) return false;
      key = ctrl ? keys::kCtrlBackspace : keys::kBackspace;
      return true;
    default:
      break;
  }
  if (ctrl && alt) return false;
  if (ctrl) {
    // Told apart here, these are the keys a PC gives: Ctrl-Space a space,
    // Ctrl-2 and Ctrl-@ an extended key of their own.
    if (code == ' ') {
      key = keys::kSpace;
      return true;
    }
    if (code == '2' || code == '@') {
      key = keys::kCtrl2;
      return true;
    }
    // The control byte the key gives without the extended form.
    if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
    if (code < '@' || code > '_') return false;
    if (code == '[') {
      key = keys::kEsc;
      return true;
    }
    key = ControlByteKey(static_cast<std::uint8_t>(code & 0x1F));
    return true;
  }
  std::uint8_t ch = 0;
  if (code < 0x20 || code == 0x7F) return false;
  // The kitty form names the letter key unshifted.
  if (shift && code >= 'a' && code <= 'z') code -= 'a' - 'A';
  if (code < 0x80) {
    ch = static_cast<std::uint8_t>(code);
  } else if (!UnicodeToCp437(static_cast<char32_t>(code), ch) || ch < 0x80) {
    return false;
  }
  if (alt) {
    if (ch >= 0x80) return false;
    key = AltKey(ch);
    return true;
  }
  key = KeyCodeForChar(ch);
  return true;
}

KeyCode KeyCodeForChar(std::uint8_t ch) {
  if (ch < 0x20 || ch == 0x7F) return ControlByteKey(ch);
  if (ch >= 'a' && ch <= 'z') return static_cast<KeyCode>(kLetterScan[ch - 'a'] << 8 | ch);
  if (ch >= 'A' && ch <= 'Z') return static_cast<KeyCode>(kLetterScan[ch - 'A'] << 8 | ch);
  if (ch < 0x80) return static_cast<KeyCode>(PunctuationScan(static_cast<char>(ch)) << 8 | ch);
  return ch;
}

KeyCode KeyCodeFromName(std::string_view name) {
  for (const NamedKey& k : kNamedKeys) {
    if (EqualsIgnoreCase(name, k.name)) return k.code;
  }
  if (EqualsIgnoreCase(name, "BS")) return keys::kBackspace;
  if (EqualsIgnoreCase(name, "Space")) return keys::kSpace;
  if (name.size() == 5) {
    const char letter = static_cast<char>(name[4] | 0x20);
    if (letter >= 'a' && letter <= 'z') {
      if (EqualsIgnoreCase(name.substr(0, 4), "Ctrl")) {
        // Ctrl-J and Ctrl-M are the line feed and carriage return bytes a
        // terminal cannot tell from Ctrl-Enter and Enter.
        if (letter == 'j') return keys::kCtrlEnter;
        if (letter == 'm') return keys::kEnter;
        if (letter == 'i') return keys::kTab;
        if (letter == 'h') return keys::kBackspace;
        return CtrlLetter(letter);
      }
    }
  }
  if (name.size() == 4 && EqualsIgnoreCase(name.substr(0, 3), "Alt")) {
    const char letter = static_cast<char>(name[3] | 0x20);
    if (letter >= 'a' && letter <= 'z') return AltLetter(letter);
  }
  return 0;
}

std::string KeyName(KeyCode key) {
  for (const NamedKey& k : kNamedKeys) {
    if (k.code == key) return std::string("<") + k.name + ">";
  }
  const std::uint8_t ch = key & 0xFF;
  const std::uint8_t scan = key >> 8;
  if (ch >= 1 && ch <= 26) return std::string("<Ctrl") + static_cast<char>('A' + ch - 1) + ">";
  if (ch == 0) {
    for (int i = 0; i < 26; ++i) {
      if (kLetterScan[i] == scan) return std::string("<Alt") + static_cast<char>('A' + i) + ">";
    }
    return "<0x" + std::to_string(key) + ">";
  }
  if (ch == '<') return "<<>";
  return std::string(1, static_cast<char>(ch));
}

DecodedKey DecodeTerminalKey(std::string_view input, bool final, const InputCharset& charset) {
  DecodedKey out;
  if (input.empty()) return out;
  const auto first = static_cast<std::uint8_t>(input[0]);

  if (first == 0x1B) {
    if (input.size() == 1) {
      if (!final) return out;
      out = {1, true, keys::kEsc};
      return out;
    }
    // Extended keys: CSI code ; modifier u (the CSI u form) and
    // CSI 27 ; modifier ; code ~ (xterm's modifyOtherKeys), for every key.
    if (input[1] == '[') {
      std::size_t end = 2;
      while (end < input.size() &&
             ((input[end] >= '0' && input[end] <= '9') || input[end] == ';' || input[end] == ':')) {
        ++end;
      }
      if (end < input.size() && (input[end] == 'u' || input[end] == '~')) {
        std::array<std::uint32_t, 4> p{};
        int count = 0;
        if (SequenceParameters(input.substr(2, end - 2), p, count)) {
          const bool csiU = input[end] == 'u';
          if (csiU || (count >= 3 && p[0] == 27)) {
            const std::uint32_t code = csiU ? p[0] : p[2];
            const int modifier = static_cast<int>(csiU ? (count >= 2 ? p[1] : 1) : p[1]);
            KeyCode key = 0;
            if (ModifiedCharKey(code, modifier, key)) return {end + 1, true, key};
            // A character typed without Ctrl or Alt that code page 437
            // lacks; the private-use codes are keys such as the keypad's.
            const bool typed = modifier <= 2 && code >= 0xA0 && !(code >= 0xE000 && code <= 0xF8FF);
            return {end + 1, false, 0, typed};
          }
        }
      }
    }
    const auto introducer = static_cast<std::uint8_t>(input[1]);
    if (IntroducesString(introducer)) {
      // Alone, the two bytes are Alt with a key; with more right behind them,
      // a terminal's reply.
      if (input.size() > 2) return SkipControlString(input, final);
      if (!final) return out;
    }
    // Alt-Ctrl-Space: one key, ignored as Alt-Space is.
    if (introducer == 0) return {2, true, AltKey(' ')};
    // The longest known sequence that the input starts with; a known
    // sequence that the input is a prefix of means wait for more.
    std::size_t best = 0;
    KeyCode bestKey = 0;
    bool prefixOfLonger = false;
    for (const NamedKey& k : kNamedKeys) {
      std::string_view seqs = k.sequences;
      while (!seqs.empty()) {
        const std::size_t bar = seqs.find('|');
        const std::string_view seq = seqs.substr(0, bar);
        if (seq.size() > 1 && seq[0] == 0x1B) {
          if (input.size() >= seq.size() && input.substr(0, seq.size()) == seq) {
            if (seq.size() > best) {
              best = seq.size();
              bestKey = k.code;
            }
          } else if (seq.size() > input.size() && seq.substr(0, input.size()) == input) {
            prefixOfLonger = true;
          }
        }
        if (bar == std::string_view::npos) break;
        seqs.remove_prefix(bar + 1);
      }
    }
    if (best > 0) return {best, true, bestKey};
    const auto second = static_cast<std::uint8_t>(input[1]);
    if (second == '[') {
      // An unknown control sequence: swallow it up to its final byte.
      for (std::size_t i = 2; i < input.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(input[i]);
        if (b >= 0x40 && b <= 0x7E && !(i == 2 && b == '[')) return {i + 1, false, 0};
      }
      if (!final) return out;
      return {input.size(), false, 0};
    }
    if (second == 'O' && input.size() >= 3) return {3, false, 0};
    if (prefixOfLonger && !final) return out;
    // Alt with a letter, a digit, punctuation or the space bar: one key.
    if (second >= 0x20 && second < 0x7F) return {2, true, AltKey(second)};
    // Esc followed by something else: the Esc alone.
    return {1, true, keys::kEsc};
  }

  if (first < 0x20 || first == 0x7F) return {1, true, KeyCodeForChar(first)};

  // One character of the terminal's charset, converted to code page 437 or
  // refused.
  const TypedChar typed = CharsetChar(input, charset, final, false);
  if (typed.length == 0) {
    if (!final) return out;
    return {input.size(), false, 0};
  }
  if (typed.length < 0) return {static_cast<std::size_t>(-typed.length), false, 0};
  if (typed.ch == 0) return {static_cast<std::size_t>(typed.length), false, 0, true};
  return {static_cast<std::size_t>(typed.length), true, KeyCodeForChar(typed.ch)};
}

namespace {
constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
// A paste whose end mark is lost must not swallow the typing after it.
constexpr std::uint64_t kPasteGapMs = 1000;
}  // namespace

void TimedKeyDecoder::Add(std::string_view bytes, std::uint64_t nowMs, std::vector<InputKey>& out) {
  // Bytes that waited the whole delay before these came were complete.
  Expire(nowMs, out);
  pending_.append(bytes);
  lastByteMs_ = nowMs;
  Decode(false, out);
}

void TimedKeyDecoder::Expire(std::uint64_t nowMs, std::vector<InputKey>& out) {
  if (MsUntilExpiry(nowMs) != 0) return;
  if (paste_ != 0 && nowMs >= lastByteMs_ + kPasteGapMs) {
    Decode(true, out);
    paste_ = 0;
  }
  Decode(true, out);
}

int TimedKeyDecoder::MsUntilExpiry(std::uint64_t nowMs) const {
  std::uint64_t due = 0;
  if (paste_ != 0) {
    due = lastByteMs_ + kPasteGapMs;
  } else if (!pending_.empty()) {
    due = lastByteMs_ + static_cast<std::uint64_t>(std::max(escDelayMs_, 0));
  } else {
    return -1;
  }
  return nowMs >= due ? 0 : static_cast<int>(due - nowMs);
}

bool TimedKeyDecoder::DecodePasted(bool final, std::vector<InputKey>& out) {
  const auto first = static_cast<std::uint8_t>(pending_[0]);
  std::size_t used = 1;
  KeyCode key = 0;
  if (first == 0x1B) {
    if (pending_.size() < kPasteEnd.size() && kPasteEnd.substr(0, pending_.size()) == pending_) {
      if (!final) return false;
    } else if (pending_.starts_with(kPasteEnd)) {
      pending_.erase(0, kPasteEnd.size());
      paste_ = 0;
      afterCr_ = false;
      return true;
    }
  } else if (first == '\r' || first == '\n') {
    if (!(first == '\n' && afterCr_)) key = keys::kEnter;
  } else if (first == '\t') {
    key = keys::kTab;
  } else if (first >= 0x20 && first != 0x7F) {
    // A paste's end mark always follows, so a letter waits for its marks.
    const TypedChar typed = CharsetChar(pending_, charset_, final, true);
    if (typed.length == 0 && !final) return false;
    used = typed.length > 0   ? static_cast<std::size_t>(typed.length)
           : typed.length < 0 ? static_cast<std::size_t>(-typed.length)
                              : pending_.size();
    if (typed.length > 0 && typed.ch != 0) key = KeyCodeForChar(typed.ch);
    if (typed.length > 0 && typed.ch == 0) out.push_back({0, paste_, true});
  }
  afterCr_ = first == '\r';
  pending_.erase(0, used);
  if (key != 0) out.push_back({key, paste_});
  return true;
}

void TimedKeyDecoder::Decode(bool final, std::vector<InputKey>& out) {
  while (!pending_.empty()) {
    if (paste_ != 0) {
      if (!DecodePasted(final, out)) return;
      continue;
    }
    if (pending_.starts_with(kPasteStart)) {
      pending_.erase(0, kPasteStart.size());
      paste_ = ++pastes_;
      if (paste_ == 0) paste_ = ++pastes_;
      afterCr_ = false;
      continue;
    }
    if (!final && pending_.size() < kPasteStart.size() &&
        kPasteStart.substr(0, pending_.size()) == pending_) {
      return;  // perhaps the start of a paste
    }
    const DecodedKey d = DecodeTerminalKey(pending_, final, charset_);
    if (d.consumed == 0) return;  // the rest of a sequence may follow
    pending_.erase(0, d.consumed);
    if (d.hasKey || d.refused) out.push_back({d.key, 0, d.refused});
  }
}

}  // namespace vortan::platform
