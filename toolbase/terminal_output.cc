// How wide the output may be and what it may draw with: the terminal's
// width and the locale's character set, for the listing and the chart.
#include "toolbase/terminal_output.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/platform.h"
#include "toolbase/tool_env.h"

namespace vortan::tools {

namespace {

constexpr int kDefaultColumns = 80;

bool Utf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

int OutputColumns(ToolEnv& env) {
  if (const std::optional<std::string> columns = env.getenv("COLUMNS")) {
    if (!columns->empty() && columns->size() <= 5 &&
        std::all_of(columns->begin(), columns->end(), [](unsigned char c) { return std::isdigit(c); })) {
      const int value = std::stoi(*columns);
      if (value > 0) return value;
    }
  }
  const int terminal = env.terminalColumns ? env.terminalColumns() : 0;
  return terminal > 0 ? terminal : kDefaultColumns;
}

bool Utf8Locale(ToolEnv& env) {
  // The first of these that is set and not empty decides, as setlocale does.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::optional<std::string> value = env.getenv(name);
    if (!value || value->empty()) continue;
    std::string lower(*value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return false;
}

std::size_t DisplayWidth(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return !Utf8Continuation(c); }));
}

// One column for each character, as before.
std::string ForLocale(std::string_view utf8, bool utf8Locale) {
  if (utf8Locale) return std::string(utf8);
  std::string out;
  std::size_t at = 0;
  while (at < utf8.size()) {
    char32_t cp = 0;
    const int length = platform::DecodeUtf8(utf8.substr(at), cp);
    if (length <= 0) {
      out += '?';
      at += length < 0 ? static_cast<std::size_t>(-length) : utf8.size() - at;
      continue;
    }
    at += static_cast<std::size_t>(length);
    std::uint8_t ch = 0;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp == 0x2026) {
      out += '~';  // the mark of a cut text, as FitToWidth writes it here
    } else {
      out += platform::UnicodeToCp437(cp, ch) ? platform::Cp437StandIn(ch) : '?';
    }
  }
  return out;
}

std::string FitToWidth(std::string_view text, std::size_t columns, bool utf8Locale) {
  const std::string shown = ForLocale(text, utf8Locale);
  const std::string_view utf8 = shown;
  if (DisplayWidth(utf8) <= columns) return shown;
  if (columns == 0) return "";
  // Keep columns - 1 characters, then the mark of the cut.
  std::size_t kept = 0, end = 0;
  while (end < utf8.size()) {
    if (!Utf8Continuation(utf8[end]) && kept == columns - 1) break;
    if (!Utf8Continuation(utf8[end])) ++kept;
    ++end;
  }
  return std::string(utf8.substr(0, end)) + (utf8Locale ? "\u2026" : "~");
}

}  // namespace vortan::tools
