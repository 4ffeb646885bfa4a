// Code page 437, the character set of the screen, the keyboard and the
// data files, and its Unicode glyphs (the control codes included, since the
// screen shows them as symbols: 7 is the bullet of the status line).
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/platform.h"

namespace vortan::platform {

namespace {
constexpr std::array<char16_t, 256> kGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The ASCII character that stands for each code page 437 character where
// the locale has no character for it: a letter without its accent, a Greek
// letter as the Latin one it looks like, box and block pieces as + - | = #.
constexpr char kStandIns[] =
    " oo******oo*****><|!PS_|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--//!<>###|++++++|+++++"
    "++++-++++++++=+++++++++++++#####"
    "aBGpSsutFOOd8fen=+><()/~o..vn2# ";
static_assert(sizeof kStandIns == 257);

}  // namespace

char Cp437StandIn(std::uint8_t ch) { return kStandIns[ch]; }

char Cp437BoxPiece(std::uint8_t ch) {
  // The single-line piece of the same shape: the line-drawing set has no
  // double lines.
  static constexpr struct {
    const char* members;
    char piece;
  } kPieces[] = {
      {"\xC4\xCD", 'q'},
      {"\xB3\xBA", 'x'},
      {"\xDA\xC9\xD5\xD6", 'l'},
      {"\xBF\xBB\xB8\xB7", 'k'},
      {"\xC0\xC8\xD4\xD3", 'm'},
      {"\xD9\xBC\xBE\xBD", 'j'},
      {"\xC3\xCC\xC6\xC7", 't'},
      {"\xB4\xB9\xB5\xB6", 'u'},
      {"\xC2\xCB\xD1\xD2", 'w'},
      {"\xC1\xCA\xCF\xD0", 'v'},
      {"\xC5\xCE\xD8\xD7", 'n'},
      {"\xB0\xB1\xB2", 'a'},
      {"\xDB\xDC\xDD\xDE\xDF\xFE", '0'},
  };
  for (const auto& p : kPieces) {
    if (std::strchr(p.members, static_cast<char>(ch)) && ch != 0) return p.piece;
  }
  return 0;
}

bool LocaleIsUtf8(std::string_view codeset) { return codeset == "UTF-8" || codeset == "utf8"; }

void AppendCp437InLocale(std::string& out, std::string_view cp437, bool utf8) {
  if (utf8) {
    AppendCp437AsUtf8(out, cp437, false);
    return;
  }
  for (char c : cp437) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) {
      out += c;
      continue;
    }
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(kGlyphs[b]), &state);
    if (n == static_cast<std::size_t>(-1) || n == 0) {
      out += kStandIns[b];
    } else {
      out.append(bytes, n);
    }
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

int DecodeUtf8(std::string_view text, char32_t& cp) {
  if (text.empty()) return 0;
  const auto lead = static_cast<std::uint8_t>(text[0]);
  const int extra = lead < 0x80             ? 0
                    : (lead & 0xE0) == 0xC0 ? 1
                    : (lead & 0xF0) == 0xE0 ? 2
                    : (lead & 0xF8) == 0xF0 ? 3
                                            : -1;
  if (extra < 0) return -1;
  cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if (static_cast<std::size_t>(k) >= text.size()) return 0;
    const auto next = static_cast<std::uint8_t>(text[k]);
    if ((next & 0xC0) != 0x80) return -k;
    cp = (cp << 6) | (next & 0x3F);
  }
  // A longer form than the character needs (C0 AF for '/'), a surrogate or
  // a value beyond U+10FFFF is no character: accepting the first would let
  // a '/' or a quote slip past every check made on the text.
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return -1;
  return extra + 1;
}

char32_t Cp437ToUnicode(std::uint8_t ch) { return kGlyphs[ch]; }

namespace {
// The characters beyond ASCII by code point, each with the byte that
// stands for it: the letters and signs of 128..255 first, then the
// symbols of the control codes, then the house of 127, the first byte of
// a character that two stand for kept.  Looked up by halves: a search of
// the glyphs one by one cost an import a few percent of its time.
struct GlyphByte {
  char32_t cp;
  std::uint8_t byte;
};
const std::vector<GlyphByte>& GlyphBytes() {
  static const std::vector<GlyphByte> table = [] {
    std::vector<GlyphByte> t;
    for (int i = 128; i < 256; ++i) t.push_back({kGlyphs[i], static_cast<std::uint8_t>(i)});
    for (int i = 1; i < 32; ++i) t.push_back({kGlyphs[i], static_cast<std::uint8_t>(i)});
    t.push_back({0x2302, 127});
    std::stable_sort(t.begin(), t.end(), [](const GlyphByte& a, const GlyphByte& b) { return a.cp < b.cp; });
    t.erase(
        std::unique(t.begin(), t.end(), [](const GlyphByte& a, const GlyphByte& b) { return a.cp == b.cp; }),
        t.end());
    return t;
  }();
  return table;
}
}  // namespace

bool UnicodeToCp437(char32_t cp, std::uint8_t& out) {
  // Plain ASCII maps to itself, control codes included, so that text typed
  // or stored as bytes survives a round trip.
  if (cp < 0x80) {
    out = static_cast<std::uint8_t>(cp);
    return true;
  }
  const std::vector<GlyphByte>& table = GlyphBytes();
  const auto at = std::lower_bound(table.begin(), table.end(), cp,
                                   [](const GlyphByte& g, char32_t c) { return g.cp < c; });
  if (at != table.end() && at->cp == cp) {
    out = at->byte;
    return true;
  }
  out = 0;
  return false;
}

namespace {

// The UTF-8 bytes of every code page 437 character, worked out at compile
// time, so that a conversion is a table lookup and a copy.  Every glyph
// lies below U+10000: at most three bytes.
struct Utf8Forms {
  std::array<std::array<char, 3>, 256> bytes{};
  std::array<std::uint8_t, 256> length{};
};

constexpr Utf8Forms MakeUtf8Forms() {
  Utf8Forms forms;
  for (std::size_t b = 0; b < 256; ++b) {
    const char32_t cp = kGlyphs[b];
    auto& out = forms.bytes[b];
    if (b < 0x7F && (b >= 0x20 || b == 0)) {
      out[0] = static_cast<char>(b);
      forms.length[b] = 1;
    } else if (cp < 0x800) {
      out[0] = static_cast<char>(0xC0 | (cp >> 6));
      out[1] = static_cast<char>(0x80 | (cp & 0x3F));
      forms.length[b] = 2;
    } else {
      out[0] = static_cast<char>(0xE0 | (cp >> 12));
      out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (cp & 0x3F));
      forms.length[b] = 3;
    }
  }
  return forms;
}

constexpr Utf8Forms kUtf8Forms = MakeUtf8Forms();

// Byte 0 is not among them: the screen shows it as a blank, data keeps it.
bool IsControl(std::uint8_t b) { return (b >= 1 && b < 0x20) || b == 0x7F; }

// The high bit of each of the eight bytes of word that may need more than
// a copy: one of 0x80 and above, or with glyphs one below 0x20 (NUL too,
// which the byte step then copies) or 0x7F.  The lowest bit set is exact;
// above it a borrow may mark a byte that needs nothing, which the byte step
// then copies.
std::uint64_t LookupMask(std::uint64_t word, bool controlGlyphs) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighBits = 0x8080808080808080;
  const std::uint64_t high = word & kHighBits;
  if (!controlGlyphs) return high;
  // A byte below 0x20 without its high bit borrows into its own high bit.
  const std::uint64_t below20 = (word - 0x20 * kOnes) & ~word & kHighBits;
  const std::uint64_t del = word ^ (0x7F * kOnes);
  return high | below20 | ((del - kOnes) & ~del & kHighBits);
}

}  // namespace

void AppendCp437AsUtf8(std::string& out, std::string_view cp437, bool controlGlyphs) {
  const Utf8Forms& forms = kUtf8Forms;
  // Written into a chunk on the stack that goes to out whole: eight bytes
  // are copied at a time up to the first that needs its form (three bytes
  // at most, copied as three), which is written next.
  constexpr std::size_t kChunk = 4096, kRoom = 8 + 3;
  char chunk[kChunk];
  char* w = chunk;
  const auto* p = reinterpret_cast<const std::uint8_t*>(cp437.data());
  const auto* const end = p + cp437.size();
  while (p < end) {
    if (w + kRoom > chunk + kChunk) {
      out.append(chunk, static_cast<std::size_t>(w - chunk));
      w = chunk;
    }
    if (end - p >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, sizeof word);
      const std::uint64_t mask = LookupMask(word, controlGlyphs);
      std::memcpy(w, p, 8);
      if (mask == 0) {
        w += 8;
        p += 8;
        continue;
      }
      // The bytes before the first marked one, the lowest in memory.
      const int plain =
          (std::endian::native == std::endian::little ? std::countr_zero(mask) : std::countl_zero(mask)) / 8;
      w += plain;
      p += plain;
    }
    const std::uint8_t b = *p++;
    if (b < 0x80 && !(controlGlyphs && IsControl(b))) {
      *w++ = static_cast<char>(b);
    } else {
      std::memcpy(w, forms.bytes[b].data(), 3);
      w += forms.length[b];
    }
  }
  out.append(chunk, static_cast<std::size_t>(w - chunk));
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 4);
  // Data text keeps its control bytes as they are (tab, line breaks);
  // only the screen shows them as glyphs.
  AppendCp437AsUtf8(out, cp437, false);
  return out;
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    const int length = DecodeUtf8(utf8.substr(i), cp);
    if (length <= 0) {
      // A malformed byte is skipped; a character cut off at the end is dropped.
      i = length == 0 ? utf8.size() : i + static_cast<std::size_t>(-length);
      continue;
    }
    i += static_cast<std::size_t>(length);
    std::uint8_t ch = 0;
    if (UnicodeToCp437(cp, ch)) out += static_cast<char>(ch);
  }
  return out;
}

}  // namespace vortan::platform
