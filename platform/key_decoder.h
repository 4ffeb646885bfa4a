// Turning terminal input bytes into PC key codes (inside platform only).
#pragma once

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
};

// Decodes the first key at the front of input.  With final set, no more
// bytes are coming soon (the escape delay ran out), so a lone Esc or an
// unfinished sequence is taken as it stands.
DecodedKey DecodeTerminalKey(std::string_view input, bool final);

// The key code a PC keyboard gives for a code page 437 character typed.
KeyCode KeyCodeForChar(std::uint8_t ch);

// Terminal bytes in, keys out, with the time at which each byte arrived: an
// Esc followed by nothing for escDelayMs is a key of its own, and bytes
// that came together are one key, however late anyone looks at them.
class TimedKeyDecoder {
 public:
  explicit TimedKeyDecoder(int escDelayMs) : escDelayMs_(escDelayMs) {}
  // Bytes that arrived at nowMs; the keys they complete are appended to out.
  void Add(std::string_view bytes, std::uint64_t nowMs, std::vector<KeyCode>& out);
  // An Esc or an unfinished sequence whose delay has run out by nowMs is
  // taken as it stands.
  void Expire(std::uint64_t nowMs, std::vector<KeyCode>& out);
  // Milliseconds from nowMs until Expire has something to decide; -1 when
  // no byte waits.
  int MsUntilExpiry(std::uint64_t nowMs) const;

 private:
  void Decode(bool final, std::vector<KeyCode>& out);

  std::string pending_;
  std::uint64_t lastByteMs_ = 0;
  int escDelayMs_;
};

}  // namespace vortan::platform
