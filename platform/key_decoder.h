// Turning terminal input bytes into PC key codes (inside platform only).
#pragma once

#include <cstddef>
#include <string_view>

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

}  // namespace vortan::platform
