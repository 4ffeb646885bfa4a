// The rows of a CSV text, one at a time, with the lines they span.
#include "formats/csv_rows.h"

namespace vortan::tools {

// Scans byte by byte with one quoted flag, leaving pos and line past the row so the next call
// carries on there.
bool ReadCsvRow(std::string_view text, std::size_t& pos, int& line, std::vector<std::string>& cells,
                std::string& error) {
  cells.clear();
  if (pos >= text.size()) return false;
  std::string cell;
  bool quoted = false;
  for (;;) {
    if (pos >= text.size()) {
      if (quoted) {
        error = "a quoted field is not closed";
        return false;
      }
      // The last row needs no line break; a text ending in "a," still yields two cells, the second
      // empty.
      cells.push_back(std::move(cell));
      return true;
    }
    const char c = text[pos++];
    if (quoted) {
      if (c == '"') {
        if (pos < text.size() && text[pos] == '"') {
          cell += '"';
          ++pos;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        cell += c;
      }
    } else if (c == '"' && cell.empty()) {
      quoted = true;
    } else if (c == ',') {
      cells.push_back(std::move(cell));
      // A moved-from string has unspecified contents, and a quote opens a field only while cell is
      // empty.
      cell.clear();
    } else if (c == '\n' || (c == '\r' && pos < text.size() && text[pos] == '\n')) {
      if (c == '\r') ++pos;
      ++line;
      cells.push_back(std::move(cell));
      return true;
    } else {
      cell += c;
    }
  }
}

}  // namespace vortan::tools
