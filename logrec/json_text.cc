// JSON strings, written by runs: the bytes between two that need an escape
// go out in one piece.  The export, the entry file and the tool's status
// all write their strings here.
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
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char esc[] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
      out.append(esc, sizeof esc);
    }
  }
}

// The first byte at or after `from` that needs an escape, or the end; the
// text is looked through eight bytes at a time.
std::size_t NextJsonEscape(std::string_view text, std::size_t from) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighBits = 0x8080808080808080;
  while (text.size() - from >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + from, sizeof word);
    const std::uint64_t quote = word ^ (kOnes * '"'), backslash = word ^ (kOnes * '\\'),
                        del = word ^ (kOnes * 0x7F);
    // Each term has a byte's high bit set where that byte is below 0x20,
    // a quote, a backslash or DEL (and nowhere when none is).
    const std::uint64_t hits = ((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) |
                               ((backslash - kOnes) & ~backslash) | ((del - kOnes) & ~del);
    if ((hits & kHighBits) != 0) break;
    from += 8;
  }
  while (from < text.size() && !NeedsJsonEscape(static_cast<unsigned char>(text[from]))) ++from;
  return from;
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

void AppendJsonString(std::string& out, std::string_view cp437, bool memo) {
  out += '"';
  for (std::size_t at = 0;;) {
    std::size_t i = NextJsonEscape(cp437, at);
    platform::AppendCp437AsUtf8(out, cp437.substr(at, i - at), false);
    if (i == cp437.size()) break;
    const auto b = static_cast<unsigned char>(cp437[i]);
    const bool lineBreak = memo && b == '\r' && i + 1 < cp437.size() && cp437[i + 1] == '\n';
    if (lineBreak) ++i;
    AppendJsonEscape(out, lineBreak ? '\n' : b);
    at = i + 1;
  }
  out += '"';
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
    case '"': case '\\': case '/': cp = static_cast<char32_t>(e); break;
    case 'b': cp = '\b'; break;
    case 'f': cp = '\f'; break;
    case 'n': cp = '\n'; break;
    case 'r': cp = '\r'; break;
    case 't': cp = '\t'; break;
    case 'u': return Hex4(cp) ? Escape::Ok : Escape::BadHex;
    default: return Escape::Unknown;
  }
  return Escape::Ok;
}

}  // namespace vortan::logrec
