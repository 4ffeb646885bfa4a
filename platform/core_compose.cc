// Composing a letter and its combining mark into the one code page 437
// character that holds both.  Input methods and pastes may send "e" and
// U+0301 for "é"; the log stores one byte for it.  Code page 437's letters
// are few and fixed, so the pairs are listed here rather than taken from a
// full Unicode normaliser.
#include <iterator>

#include "platform/key_decoder.h"

namespace vortan::platform {

namespace {

struct Composition {
  char32_t base;
  char32_t mark;
  char32_t composed;
};

constexpr char32_t kGrave = 0x300, kAcute = 0x301, kCircumflex = 0x302, kTilde = 0x303;
constexpr char32_t kDiaeresis = 0x308, kRing = 0x30A, kCedilla = 0x327;

// Every letter of code page 437 with its decomposed form.
constexpr Composition kCompositions[] = {
    {U'C', kCedilla, U'\u00C7'},    {U'u', kDiaeresis, U'\u00FC'}, {U'e', kAcute, U'\u00E9'},
    {U'a', kCircumflex, U'\u00E2'}, {U'a', kDiaeresis, U'\u00E4'}, {U'a', kGrave, U'\u00E0'},
    {U'a', kRing, U'\u00E5'},       {U'c', kCedilla, U'\u00E7'},   {U'e', kCircumflex, U'\u00EA'},
    {U'e', kDiaeresis, U'\u00EB'},  {U'e', kGrave, U'\u00E8'},     {U'i', kDiaeresis, U'\u00EF'},
    {U'i', kCircumflex, U'\u00EE'}, {U'i', kGrave, U'\u00EC'},     {U'A', kDiaeresis, U'\u00C4'},
    {U'A', kRing, U'\u00C5'},       {U'E', kAcute, U'\u00C9'},     {U'o', kCircumflex, U'\u00F4'},
    {U'o', kDiaeresis, U'\u00F6'},  {U'o', kGrave, U'\u00F2'},     {U'u', kCircumflex, U'\u00FB'},
    {U'u', kGrave, U'\u00F9'},      {U'y', kDiaeresis, U'\u00FF'}, {U'O', kDiaeresis, U'\u00D6'},
    {U'U', kDiaeresis, U'\u00DC'},  {U'a', kAcute, U'\u00E1'},     {U'i', kAcute, U'\u00ED'},
    {U'o', kAcute, U'\u00F3'},      {U'u', kAcute, U'\u00FA'},     {U'n', kTilde, U'\u00F1'},
    {U'N', kTilde, U'\u00D1'},
};

// Characters that stand for a code page 437 one by canonical equivalence
// alone: the Angstrom sign, the Ohm sign, the Kelvin sign.
constexpr Composition kSingletons[] = {
    {U'\u212B', 0, U'\u00C5'},
    {U'\u2126', 0, U'\u03A9'},
    {U'\u212A', 0, U'K'},
};

}  // namespace

bool ComposeToCp437(char32_t base, char32_t mark, std::uint8_t& ch) {
  if (mark == 0) {
    for (const Composition& s : kSingletons) {
      if (s.base == base) base = s.composed;
    }
    return UnicodeToCp437(base, ch);
  }
  for (const Composition& c : kCompositions) {
    if (c.base == base && c.mark == mark) return UnicodeToCp437(c.composed, ch);
  }
  return false;
}

}  // namespace vortan::platform
