// JSON strings: plain runs go out eight bytes at a time, every other byte
// as its escape or its UTF-8 form.  The export, the entry file and the tool's status
// all write their strings here.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "logrec/logrec.h"

namespace vortan::logrec {

namespace {

// DEL is escaped with the control bytes, so no JSON text carries it raw to a
// terminal.
bool NeedsJsonEscape(unsigned char b) { return b < 0x20 || b == 0x7F || b == '"' || b == '\\'; }

void AppendJsonEscape(std::string& out, unsigned char b) {
  switch (b) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char esc[] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
      out.append(esc, sizeof esc);
    }
  }
}

}  // namespace

void AppendJsonUtf8(std::string& out, std::string_view text) {
  out += '"';
  std::size_t at = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (!NeedsJsonEscape(b)) continue;
    out.append(text, at, i - at);
    AppendJsonEscape(out, b);
    at = i + 1;
  }
  out.append(text, at);
  out += '"';
}

namespace {

// What each byte of code page 437 text becomes in a JSON string: itself,
// its escape, or its character in UTF-8; at most six bytes.
struct JsonForm {
  std::array<char, 6> bytes{};
  std::uint8_t length = 0;
};

std::array<JsonForm, 256> MakeJsonForms() {
  std::array<JsonForm, 256> forms{};
  for (int b = 0; b < 256; ++b) {
    std::string text;
    if (b >= 0x80) {
      platform::AppendUtf8(text, platform::Cp437ToUnicode(static_cast<std::uint8_t>(b)));
    } else if (NeedsJsonEscape(static_cast<unsigned char>(b))) {
      AppendJsonEscape(text, static_cast<unsigned char>(b));
    } else {
      text = static_cast<char>(b);
    }
    std::memcpy(forms[static_cast<std::size_t>(b)].bytes.data(), text.data(), text.size());
    forms[static_cast<std::size_t>(b)].length = static_cast<std::uint8_t>(text.size());
  }
  return forms;
}

// Made at the first use: the code page's table lives in another unit.
const std::array<JsonForm, 256>& JsonForms() {
  static const std::array<JsonForm, 256> forms = MakeJsonForms();
  return forms;
}

// A byte's high bit set in each byte of word that is 0x80 or above, below
// 0x20, a quote, a backslash or DEL: the ones that are not themselves.
std::uint64_t NotPlain(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighBits = 0x8080808080808080;
  const std::uint64_t quote = word ^ (kOnes * '"'), backslash = word ^ (kOnes * '\\'),
                      del = word ^ (kOnes * 0x7F);
  return (word | ((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) |
          ((backslash - kOnes) & ~backslash) | ((del - kOnes) & ~del)) &
         kHighBits;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view cp437, bool memo) {
  // One pass, written into a chunk on the stack that goes to out whole:
  // plain runs eight bytes at a time, every other byte by its form.
  constexpr std::size_t kChunk = 4096, kRoom = 8 * 6 + 1;  // eight forms and the closing quote
  char chunk[kChunk];
  const std::array<JsonForm, 256>& forms = JsonForms();
  char* w = chunk;
  *w++ = '"';
  const auto* p = reinterpret_cast<const unsigned char*>(cp437.data());
  const auto* const end = p + cp437.size();
  while (p < end) {
    if (w + kRoom > chunk + kChunk) {
      out.append(chunk, static_cast<std::size_t>(w - chunk));
      w = chunk;
    }
    if (end - p >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, sizeof word);
      if (NotPlain(word) == 0) {
        std::memcpy(w, p, 8);
        w += 8;
        p += 8;
        continue;
      }
    }
    // Up to eight bytes one by one, then the fast test again.
    for (const auto* stop = std::min(end, p + 8); p < stop; ++p) {
      if (memo && *p == '\r' && p + 1 < end && p[1] == '\n') {
        *w++ = '\\';
        *w++ = 'n';
        ++p;  // the loop steps over the LF
        continue;
      }
      const JsonForm& form = forms[*p];
      std::memcpy(w, form.bytes.data(), 6);
      w += form.length;
    }
  }
  *w++ = '"';
  out.append(chunk, static_cast<std::size_t>(w - chunk));
}

void JsonCursor::SkipBlanks() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == '\n') {
      ++line_;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      return;
    }
    ++pos_;
  }
}

JsonCursor::Place JsonCursor::PlaceBeforeBlanks() const {
  const std::size_t last = pos_ == 0 ? std::string_view::npos : text_.find_last_not_of(" \t\r\n", pos_ - 1);
  const std::size_t from = last == std::string_view::npos ? 0 : last + 1;
  Place place;
  // line_ counts every line break before the position; those after that
  // byte are taken off again.
  place.line = line_ - static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(from),
                                                   text_.begin() + static_cast<std::ptrdiff_t>(pos_), '\n'));
  if (last != std::string_view::npos) place.column = ColumnOf(last) + 1;
  return place;
}

std::size_t JsonCursor::ColumnOf(std::size_t at) const {
  const std::size_t newline = text_.rfind('\n', at);
  return newline == std::string_view::npos ? columnsBefore_ + at + 1 : at - newline;
}

bool JsonCursor::Hex4(char32_t& unit) {
  if (pos_ + 4 > text_.size()) return false;
  char32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = text_[pos_ + i];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return false;
    value = value * 16 + static_cast<char32_t>(d);
  }
  pos_ += 4;
  unit = value;
  return true;
}

JsonCursor::Escape JsonCursor::ReadEscape(char32_t& cp) {
  const char e = text_[pos_++];
  switch (e) {
    case '"':
    case '\\':
    case '/':
      cp = static_cast<char32_t>(e);
      break;
    case 'b':
      cp = '\b';
      break;
    case 'f':
      cp = '\f';
      break;
    case 'n':
      cp = '\n';
      break;
    case 'r':
      cp = '\r';
      break;
    case 't':
      cp = '\t';
      break;
    case 'u':
      return Hex4(cp) ? Escape::Ok : Escape::BadHex;
    default:
      return Escape::Unknown;
  }
  return Escape::Ok;
}

}  // namespace vortan::logrec
