// report --chart: where the time went, as bars of eighth blocks.
#include "reports/report_chart.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <ostream>

#include "reports/report_totals.h"
#include "toolbase/toolbase.h"

namespace vortan::tools {

namespace {

// Bars never get narrower than this, whatever the terminal.
constexpr std::size_t kMinimumBar = 10;

// U+2589 ... U+258F: seven to one eighths of a cell, U+2588 the full one.
constexpr std::string_view kFullBlock = "\u2588";
constexpr std::array<std::string_view, 8> kEighths = {"",       "\u258F", "\u258E", "\u258D",
                                                      "\u258C", "\u258B", "\u258A", "\u2589"};

}  // namespace

// "h:mm" or decimal hours, appended; and its width, without the text.
void AppendHours(std::string& out, long minutes, bool decimal) {
  if (minutes < 0) {
    out += decimal ? FormatHours(minutes, true) : HoursMinutes(minutes);
    return;
  }
  const long hundredths = decimal ? (minutes * 100 + 30) / 60 : 0;
  const long whole = decimal ? hundredths / 100 : minutes / 60;
  const long part = decimal ? hundredths % 100 : minutes % 60;
  char text[24];
  const auto written = std::to_chars(text, text + sizeof text, whole);
  out.append(text, written.ptr);
  out += decimal ? '.' : ':';
  out += static_cast<char>('0' + part / 10);
  out += static_cast<char>('0' + part % 10);
}

std::size_t HoursWidth(long minutes, bool decimal) {
  if (minutes < 0) return (decimal ? FormatHours(minutes, true) : HoursMinutes(minutes)).size();
  long whole = decimal ? (minutes * 100 + 30) / 60 / 100 : minutes / 60;
  std::size_t digits = 1;
  while (whole >= 10) {
    whole /= 10;
    ++digits;
  }
  return digits + 3;
}

void WriteChart(std::ostream& out, const std::vector<ChartLine>& lines, const ChartStyle& style) {
  long longest = 0;
  const auto columns = static_cast<std::size_t>(std::max(style.columns, 1));
  std::size_t labelWidth = 0, totalWidth = 0;
  for (const ChartLine& l : lines) {
    if (l.kind == ChartLine::Kind::Value) longest = std::max(longest, l.minutes);
    labelWidth = std::max(labelWidth, DisplayWidth(l.label));
    totalWidth = std::max(totalWidth, HoursWidth(l.minutes, false));
  }
  // A long value gives way to the bars, down to a third of the line.
  labelWidth = std::min(labelWidth, std::max<std::size_t>(columns / 3, 5));
  const std::size_t used = labelWidth + 2 + totalWidth + 2;
  const std::size_t barCells = columns > used + kMinimumBar ? columns - used : kMinimumBar;
  const std::int64_t scale = static_cast<std::int64_t>(barCells) * (style.utf8 ? 8 : 1);

  // No bar is longer than the scale: its whole cells are a piece of this.
  std::string fullBars;
  for (std::size_t i = 0; i < barCells; ++i) fullBars += style.utf8 ? kFullBlock : "#";
  const std::size_t cellBytes = style.utf8 ? kFullBlock.size() : 1;

  std::string text;
  for (const ChartLine& l : lines) {
    // A label that fits is shown as it is (FitToWidth's copy is for the
    // one cut short or shown in another locale).
    const std::size_t width = DisplayWidth(l.label);
    if (style.utf8 && width <= labelWidth) {
      text += l.label;
      text.append(labelWidth - width, ' ');
    } else {
      const std::string label = FitToWidth(l.label, labelWidth, style.utf8);
      text += label;
      text.append(labelWidth - DisplayWidth(label), ' ');
    }
    text.append(2 + totalWidth - HoursWidth(l.minutes, false), ' ');
    AppendHours(text, l.minutes, false);
    if (l.kind != ChartLine::Kind::Total && longest > 0) {
      // Rounded to the nearest unit; any time at all shows as one.
      std::int64_t units = (l.minutes * scale + longest / 2) / longest;
      if (l.minutes > 0) units = std::max<std::int64_t>(units, 1);
      if (units > 0) {
        text += "  ";
        const auto whole = static_cast<std::size_t>(style.utf8 ? units / 8 : units);
        if (whole <= barCells) {
          text.append(fullBars, 0, whole * cellBytes);
        } else {
          for (std::size_t i = 0; i < whole; ++i) text += style.utf8 ? kFullBlock : "#";
        }
        if (style.utf8) text += kEighths[static_cast<std::size_t>(units % 8)];
      }
    }
    text += '\n';
    if (text.size() >= (1U << 16)) {
      out << text;
      text.clear();
    }
  }
  out << text;
}

}  // namespace vortan::tools
