// Stored code page 437 text and UTF-8: the conversions both ways, the
// glyphs of control bytes in output meant for a terminal, and CSV fields
// as they are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vortan::tools {

// Stored text to UTF-8 for output: the control bytes stay as they are.
std::string ToUtf8(std::string_view cp437);
// A memo as output text: its CR LF line breaks become "\n".
std::string MemoToUtf8(std::string_view cp437);
// Stored text appended to out in UTF-8.  Text meant for a terminal (CSV,
// the report) takes controlGlyphs: its control bytes (1 to 31, 127) become
// the symbols the program shows for them, so that a cat of the output
// cannot clear the screen.  A memo's CR LF line breaks become "\n" and
// stay line breaks.
void AppendOutputText(std::string& out, std::string_view cp437, bool controlGlyphs);
void AppendOutputMemo(std::string& out, std::string_view cp437, bool controlGlyphs);
// A stored text field appended as a CSV field (RFC 4180), with glyphs for
// its control bytes; quoted when it holds a comma, a quote or (a memo) a
// line break.
void AppendCsvStored(std::string& out, std::string_view cp437, bool memo);
// UTF-8 to code page 437, refusing what the program could not store: false,
// with the reason in error, on bad UTF-8 or a character that code page 437
// lacks (unless a replacement is given: it stands for each such character).
bool FromUtf8(std::string_view utf8, std::string& cp437, std::string& error,
              const std::optional<std::string>& replacement = std::nullopt);
// The text up to its trailing blanks (a view into text).  Inline: the
// passes over the log call it for every field of every record.
inline std::string_view WithoutTrailingBlanks(std::string_view text) {
  // Most fields are blank-filled far: eight blanks at a time.
  constexpr std::uint64_t kBlanks = 0x2020202020202020;
  while (text.size() >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + text.size() - 8, sizeof word);
    if (word != kBlanks) break;
    text.remove_suffix(8);
  }
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}
// Appends a CSV field as RFC 4180 writes it: quoted when it holds a comma,
// a quote or a line break, with its quotes doubled.
void AppendCsvField(std::string& line, std::string_view text);

}  // namespace vortan::tools
