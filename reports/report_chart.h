// report's sums and its chart of them.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vortan::tools {

// That or, decimal, FormatHours's text, appended; and its width.
void AppendHours(std::string& out, long minutes, bool decimal);
std::size_t HoursWidth(long minutes, bool decimal);

struct ChartStyle {
  int columns = 80;      // OutputColumns
  bool utf8 = false;     // Utf8Locale: eighth blocks, else '#'
  bool periods = false;  // a line per period under each value
};

// A line of the chart: a value's total, one period of it, or the total of
// all, which has no bar.
struct ChartLine {
  enum class Kind { Value, Period, Total };
  std::string label;  // UTF-8
  long minutes = 0;
  Kind kind = Kind::Value;
};

// Each line's minutes as a horizontal bar, all bars on one scale: the
// longest value's fills the columns left after the label and the total.
// The label, its total and the bar make one line.
void WriteChart(std::ostream& out, const std::vector<ChartLine>& lines, const ChartStyle& style);

}  // namespace vortan::tools
