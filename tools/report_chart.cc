// report --chart: where the time went, as bars of eighth blocks.
#include "tools/report_chart.h"

#include <algorithm>
#include <cstdint>
#include <ostream>

#include "tools/terminal_output.h"

namespace vortan::tools {

namespace {

// Bars never get narrower than this, whatever the terminal.
constexpr std::size_t kMinimumBar = 10;

// U+2589 ... U+258F: seven to one eighths of a cell, U+2588 the full one.
constexpr std::string_view kFullBlock = "\u2588";
constexpr std::array<std::string_view, 8> kEighths = {"",       "\u258F", "\u258E", "\u258D",
                                                      "\u258C", "\u258B", "\u258A", "\u2589"};

// A bar of `units` eighths (utf8) or whole cells (#).
std::string Bar(std::int64_t units, bool utf8) {
  if (!utf8) return std::string(static_cast<std::size_t>(units), '#');
  std::string bar;
  for (std::int64_t i = 0; i < units / 8; ++i) bar += kFullBlock;
  return bar += kEighths[static_cast<std::size_t>(units % 8)];
}

struct ChartLine {
  std::string label;
  long minutes = 0;
  bool bar = true;
};

}  // namespace

void WriteChart(std::ostream& out, const ReportSums& sums, const std::vector<std::string>& periods,
                const ChartStyle& style) {
  std::vector<ChartLine> lines;
  long longest = 0, grand = 0;
  for (const auto& [value, byPeriod] : sums) {
    long total = 0;
    for (const auto& [period, minutes] : byPeriod) total += minutes;
    lines.push_back({value, total});
    for (const std::string& p : style.periods ? periods : std::vector<std::string>{})
      if (const auto it = byPeriod.find(p); it != byPeriod.end()) lines.push_back({"  " + p, it->second});
    longest = std::max(longest, total);
    grand += total;
  }
  lines.push_back({"Total", grand, false});

  const auto columns = static_cast<std::size_t>(std::max(style.columns, 1));
  std::size_t labelWidth = 0, totalWidth = 0;
  for (const ChartLine& l : lines) {
    labelWidth = std::max(labelWidth, DisplayWidth(l.label));
    totalWidth = std::max(totalWidth, HoursMinutes(l.minutes).size());
  }
  // A long value gives way to the bars, down to a third of the line.
  labelWidth = std::min(labelWidth, std::max<std::size_t>(columns / 3, 5));
  const std::size_t used = labelWidth + 2 + totalWidth + 2;
  const std::size_t barCells = columns > used + kMinimumBar ? columns - used : kMinimumBar;
  const std::int64_t scale = static_cast<std::int64_t>(barCells) * (style.utf8 ? 8 : 1);

  for (const ChartLine& l : lines) {
    std::string text = FitToWidth(l.label, labelWidth, style.utf8);
    text += std::string(labelWidth - DisplayWidth(text), ' ');
    const std::string total = HoursMinutes(l.minutes);
    text += "  " + std::string(totalWidth - total.size(), ' ') + total;
    if (l.bar && longest > 0) {
      // Rounded to the nearest unit; any time at all shows as one.
      std::int64_t units = (l.minutes * scale + longest / 2) / longest;
      if (l.minutes > 0) units = std::max<std::int64_t>(units, 1);
      if (units > 0) text += "  " + Bar(units, style.utf8);
    }
    out << text << "\n";
  }
}

}  // namespace vortan::tools
