// Turning terminal input bytes into PC key codes (inside platform only).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vortan::platform {

struct DecodedKey {
  std::size_t consumed = 0;  // 0: the bytes so far may begin a longer sequence
  bool hasKey = false;       // false: the bytes were consumed and ignored
  KeyCode key = 0;
  // A character was typed that code page 437 cannot hold: it is dropped,
  // with a bell.
  bool refused = false;
};

// How the terminal encodes the characters typed, as the locale says: UTF-8,
// or one byte each, with the code page 437 character of each byte from
// 0x80 up (0: none).
struct InputCharset {
  bool utf8 = true;
  std::array<std::uint8_t, 128> high{};
};

// Decodes the first key at the front of input.  With final set, no more
// bytes are coming soon (the escape delay ran out), so a lone Esc or an
// unfinished sequence is taken as it stands.
DecodedKey DecodeTerminalKey(std::string_view input, bool final, const InputCharset& charset = {});

// The key of the xterm modifyOtherKeys and CSI u forms: a character code and
// the modifier parameter (1 + 1 Shift, 2 Alt, 4 Ctrl); false when the
// combination has no PC key, such as Ctrl with a digit.
bool ModifiedCharKey(std::uint32_t code, int modifier, KeyCode& key);

// A key as the reader queues it: typed, or part of a bracketed paste (each
// paste numbered, so that what it rings for can be rung once).
struct InputKey {
  KeyCode code = 0;
  std::uint32_t paste = 0;  // 0: typed
  bool refused = false;     // no key: a character code page 437 cannot hold
  bool operator==(const InputKey&) const = default;
};

// The key code a PC keyboard gives for a code page 437 character typed.
KeyCode KeyCodeForChar(std::uint8_t ch);

// Whether cp is a combining mark (U+0300 to U+036F), which belongs to the
// character before it.
constexpr bool IsCombiningMark(char32_t cp) { return cp >= 0x300 && cp <= 0x36F; }
// The code page 437 character that base followed by mark composes to
// (mark 0: base alone, its canonical equivalent taken), as NFC would give
// it; false when code page 437 has no such letter.
bool ComposeToCp437(char32_t base, char32_t mark, std::uint8_t& ch);

// Terminal bytes in, keys out, with the time at which each byte arrived: an
// Esc followed by nothing for escDelayMs is a key of its own, and bytes
// that came together are one key, however late anyone looks at them.
//
// Between the bracketed paste marks (CSI 200 ~ and CSI 201 ~) every byte is
// text: a line break (CR, LF or CR LF) is Enter, a tab is Tab, other control
// bytes are dropped, so that no pasted byte can store or abandon a record.
class TimedKeyDecoder {
 public:
  explicit TimedKeyDecoder(int escDelayMs, InputCharset charset = {})
      : escDelayMs_(escDelayMs), charset_(charset) {}
  // Bytes that arrived at nowMs; the keys they complete are appended to out.
  void Add(std::string_view bytes, std::uint64_t nowMs, std::vector<InputKey>& out);
  // An Esc or an unfinished sequence whose delay has run out by nowMs is
  // taken as it stands; a paste whose end mark never came ends a second
  // after its last byte.
  void Expire(std::uint64_t nowMs, std::vector<InputKey>& out);
  // Milliseconds from nowMs until Expire has something to decide; -1 when
  // nothing waits.
  int MsUntilExpiry(std::uint64_t nowMs) const;

 private:
  void Decode(bool final, std::vector<InputKey>& out);
  // One step inside a paste; false when the rest may follow.
  bool DecodePasted(bool final, std::vector<InputKey>& out);

  std::string pending_;
  std::uint64_t lastByteMs_ = 0;
  int escDelayMs_;
  InputCharset charset_;
  std::uint32_t paste_ = 0;  // the paste being read; 0 outside one
  std::uint32_t pastes_ = 0;
  bool afterCr_ = false;  // the last pasted byte was CR, so an LF is its pair
};

}  // namespace vortan::platform
