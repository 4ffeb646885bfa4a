// The PC key codes the program names, each once: scan code in the high
// byte, character in the low byte; extended keys have character 0.  The
// terminal's key table, the editors' command tables, browse, record entry
// and the shell's bindings all take their keys from here, so a key that
// ends an edit cannot drift from the binding that sends it.
#pragma once

#include <cstdint>

namespace vortan {

using KeyCode = std::uint16_t;

namespace keys {

constexpr std::uint8_t ScanOf(KeyCode key) { return static_cast<std::uint8_t>(key >> 8); }
constexpr std::uint8_t CharOf(KeyCode key) { return static_cast<std::uint8_t>(key & 0xFF); }

// Cursor and editing keys.
constexpr KeyCode kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;
constexpr KeyCode kHome = 0x4700, kEnd = 0x4F00, kPgUp = 0x4900, kPgDn = 0x5100;
constexpr KeyCode kIns = 0x5200, kDel = 0x5300;
constexpr KeyCode kCtrlUp = 0x8D00, kCtrlDown = 0x9100, kCtrlLeft = 0x7300, kCtrlRight = 0x7400;
constexpr KeyCode kCtrlHome = 0x7700, kCtrlEnd = 0x7500, kCtrlPgUp = 0x8400, kCtrlPgDn = 0x7600;
constexpr KeyCode kShiftTab = 0x0F00;

// Function keys and Alt-R.
constexpr KeyCode kF1 = 0x3B00, kF2 = 0x3C00, kF3 = 0x3D00, kF4 = 0x3E00, kF5 = 0x3F00;
constexpr KeyCode kF6 = 0x4000, kF7 = 0x4100, kF8 = 0x4200, kF9 = 0x4300, kF10 = 0x4400;
constexpr KeyCode kAltR = 0x1300;

// Keys with a character.
constexpr KeyCode kEnter = 0x1C0D, kCtrlEnter = 0x1C0A, kEsc = 0x011B;
constexpr KeyCode kBackspace = 0x0E08, kCtrlBackspace = 0x0E7F, kTab = 0x0F09, kSpace = 0x3920;
constexpr KeyCode kCtrlO = 0x180F, kCtrlP = 0x1910, kCtrlT = 0x1414;
// Ctrl-2 (and Ctrl-@, Shift being the same key): an extended key no
// screen binds.
constexpr KeyCode kCtrl2 = 0x0300;
// Ctrl-Break: the code 0.
constexpr KeyCode kCtrlBreak = 0x0000;

}  // namespace keys
}  // namespace vortan
