// Stored code page 437 text to UTF-8 and back, and CSV fields as written.
#include "toolbase/text_output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace vortan::tools {

std::string ToUtf8(std::string_view cp437) { return platform::Cp437ToUtf8(cp437); }

std::string MemoToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 4);
  AppendOutputMemo(out, cp437, false);
  return out;
}

void AppendOutputText(std::string& out, std::string_view cp437, bool controlGlyphs) {
  platform::AppendCp437AsUtf8(out, cp437, controlGlyphs);
}

void AppendOutputMemo(std::string& out, std::string_view cp437, bool controlGlyphs) {
  if (!controlGlyphs) {
    // Without glyphs every CR LF of the output is one of the text, so the
    // text is converted in one run and its line breaks closed up after.
    const std::size_t from = out.size();
    platform::AppendCp437AsUtf8(out, cp437, false);
    std::size_t w = out.find("\r\n", from);
    if (w == std::string::npos) return;
    for (std::size_t r = w + 1;;) {
      const std::size_t next = out.find("\r\n", r + 1);
      const std::size_t runEnd = next == std::string::npos ? out.size() : next;
      std::memmove(out.data() + w, out.data() + r, runEnd - r);
      w += runEnd - r;
      if (next == std::string::npos) break;
      r = next + 1;
    }
    out.resize(w);
    return;
  }
  // Line by line, without a copy of the memo: only CR LF is a line break;
  // a CR of its own shows as its glyph.
  for (std::size_t at = 0;;) {
    const std::size_t lineEnd = cp437.find("\r\n", at);
    platform::AppendCp437AsUtf8(out, cp437.substr(at, lineEnd - at), controlGlyphs);
    if (lineEnd == std::string_view::npos) return;
    out += '\n';
    at = lineEnd + 2;
  }
}

void AppendCsvStored(std::string& out, std::string_view cp437, bool memo) {
  const auto append = memo ? AppendOutputMemo : AppendOutputText;
  // Control bytes come out as glyphs, so only a memo can hold a line break.
  // Single-character searches: they run as memchr, where a search for any
  // of a set tests every byte against the set.
  const bool quoted = cp437.find(',') != std::string_view::npos ||
                      cp437.find('"') != std::string_view::npos ||
                      (memo && cp437.find("\r\n") != std::string_view::npos);
  if (!quoted) {
    append(out, cp437, true);
    return;
  }
  out += '"';
  for (std::size_t at = 0;;) {
    const std::size_t quote = cp437.find('"', at);
    append(out, cp437.substr(at, quote - at), true);
    if (quote == std::string_view::npos) break;
    out += "\"\"";
    at = quote + 1;
  }
  out += '"';
}

bool FromUtf8(std::string_view utf8, std::string& cp437, std::string& error,
              const std::optional<std::string>& replacement) {
  cp437.clear();
  std::size_t i = 0;
  while (i < utf8.size()) {
    // ASCII is the same in both: such runs are copied whole.
    std::size_t run = i;
    while (run < utf8.size() && static_cast<unsigned char>(utf8[run]) < 0x80) ++run;
    cp437.append(utf8, i, run - i);
    i = run;
    if (i == utf8.size()) break;
    char32_t cp = 0;
    const int length = platform::DecodeUtf8(utf8.substr(i), cp);
    if (length <= 0) {
      // Where, as an editor counts: lines from 1, columns in bytes from 1.
      const std::size_t lineStart = utf8.rfind('\n', i) == std::string_view::npos ? 0
                                                                                  : utf8.rfind('\n', i) + 1;
      const auto line = 1 + std::count(utf8.begin(), utf8.begin() + static_cast<std::ptrdiff_t>(i), '\n');
      error = "the text is not valid UTF-8 (line " + std::to_string(line) + ", column " +
              std::to_string(i - lineStart + 1) + ")";
      return false;
    }
    std::uint8_t byte = 0;
    if (platform::UnicodeToCp437(cp, byte)) {
      cp437 += static_cast<char>(byte);
    } else if (replacement) {
      cp437 += *replacement;
    } else {
      error = "code page 437 has no character '" + std::string(utf8.substr(i, length)) + "'";
      return false;
    }
    i += static_cast<std::size_t>(length);
  }
  return true;
}

void AppendCsvField(std::string& line, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    line += text;
    return;
  }
  line += '"';
  for (char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

}  // namespace vortan::tools
