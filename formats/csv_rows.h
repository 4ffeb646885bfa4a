// Reading CSV as RFC 4180 writes it, for import and the readers of other
// trackers' exports.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vortan::tools {

// The next row of RFC 4180 CSV from text at pos into cells: a line may end
// with LF or CR LF, a quoted cell may hold line breaks, and line counts the
// line breaks passed.  False at the end of the text, and with error set
// when a quoted cell is not closed.
bool ReadCsvRow(std::string_view text, std::size_t& pos, int& line, std::vector<std::string>& cells,
                std::string& error);

}  // namespace vortan::tools
