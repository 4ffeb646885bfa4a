// report's sums and its chart of them.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace vortan::tools {

// Minutes summed per value of the report's field and, within a value, per
// period of the start date.
using ReportSums = std::map<std::string, std::map<std::string, long>>;

// "h:mm", the hours as many digits as they take.
std::string HoursMinutes(long minutes);

struct ChartStyle {
  int columns = 80;      // OutputColumns
  bool utf8 = false;     // Utf8Locale: eighth blocks, else '#'
  bool periods = false;  // a line per period under each value
};
// Each value's total as a horizontal bar, all bars on one scale: the
// longest fills the columns left after the value and the total.  The value,
// its total and the bar make one line; `periods` (in the report's column
// order) gives each value a line per period it has time in; a last line
// holds the grand total.
void WriteChart(std::ostream& out, const ReportSums& sums, const std::vector<std::string>& periods,
                const ChartStyle& style);

}  // namespace vortan::tools
