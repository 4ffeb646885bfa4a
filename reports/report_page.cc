// report --html: the page's text and its careful writing.
#include "reports/report_page.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>

#include "toolbase/toolbase.h"

namespace vortan::tools {

namespace {

// The class and id names here must match what Table, Week and ReportPageHtml write: group and sub
// on table rows, range on the heading, legend under the timeline.
constexpr std::string_view kStyle =
    "@page{size:A4;margin:12mm}\n"
    "body{font:14px/1.4 sans-serif;color:#222;background:#fff;margin:1.5em auto;max-width:186mm;padding:0 "
    "1em}\n"
    "h1{font-size:1.4em;margin:0 0 .2em}h2{font-size:1.1em;margin:1.4em 0 .4em}\n"
    "p.range{color:#555;margin:0 0 1em}\n"
    "table{border-collapse:collapse;width:100%}\n"
    "th,td{padding:.25em .6em;border-bottom:1px solid #ddd;text-align:right;white-space:nowrap}\n"
    "th:first-child,td:first-child{text-align:left;white-space:normal}\n"
    "tr.group td{font-weight:bold;border-top:1px solid #bbb}\n"
    "tr.sub td:first-child{padding-left:1.8em}\n"
    "tfoot td{font-weight:bold;border-top:2px solid #222}\n"
    "svg{display:block;max-width:100%;height:auto}\n"
    "svg text{font:12px sans-serif;fill:#222}\n"
    ".legend span{display:inline-block;margin-right:1.2em}\n"
    ".legend i{display:inline-block;width:.9em;height:.9em;margin-right:.3em;vertical-align:-.1em}\n"
    "@media print{section{break-inside:avoid}body{margin:0}}\n";

// The bars' colour, and one per value of the timeline (as chart's).
constexpr std::string_view kBarColour = "#1f5fa8";
// Indexed by a group's number modulo the twelve entries, so a thirteenth value takes the first
// colour again. Week's spans and legend both index this way, which keeps them in agreement.
constexpr std::array<std::string_view, 12> kPalette = {"#d62728", "#2ca02c", "#e6b400", "#1f77b4",
                                                       "#9467bd", "#17becf", "#ff7f0e", "#8c564b",
                                                       "#e377c2", "#7f7f7f", "#bcbd22", "#393b79"};

std::string Number(long value) { return std::to_string(value); }

// An end of day of 1440 minutes comes out as 24:00, which a span running up to midnight needs. The
// modulo holds the hours to two digits.
std::string ClockText(int minutes) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60 % 100, minutes % 60);
  return text;
}

// The attribute carries the exact minutes while the cell shows possibly rounded text. That text
// goes in unescaped, so callers may pass only hours text, not a label.
void Cell(std::string& html, long minutes, const std::string& shown) {
  html += "<td data-minutes=\"" + Number(minutes) + "\">" + shown + "</td>";
}

void AmountCell(std::string& html, long centMinutes) {
  html += "<td class=\"amount\">" + AmountText(centMinutes) + "</td>";
}

void Table(std::string& html, const ReportPage& page) {
  std::optional<ShownHours> own;
  // Without a ShownHours from the caller one is built into own, which must live as long as the
  // reference, to the end of this function.
  const ShownHours& shown = page.shown ? *page.shown : own.emplace(*page.totals, page.decimal);
  const ReportTotals& totals = *page.totals;
  html += "<table id=\"totals\">\n<thead><tr><th>" + HtmlEscaped(page.fieldColumn) + "</th>";
  for (const std::string& p : page.periods) html += "<th>" + HtmlEscaped(p) + "</th>";
  html += "<th>Total</th>";
  if (page.amounts)
    html += "<th>Amount" + (page.currency.empty() ? "" : " " + HtmlEscaped(page.currency)) + "</th>";
  html += "</tr></thead>\n<tbody>\n";
  // With one field every row has depth 0 and gets the class row; only with two do the tops become
  // group rows above their sub rows.
  const bool nested = totals.Fields().size() > 1;
  for (std::size_t row = 0; row < totals.RowCount(); ++row) {
    const ReportTotals::Row r = totals.RowAt(row);
    std::string label;
    totals.AppendLabel(label, row);
    html += std::string("<tr class=\"") +
            (r.depth == 1 ? "sub"
             : nested     ? "group"
                          : "row") +
            "\"><td>" + HtmlEscaped(label) + (r.running ? " *" : "") + "</td>";
    // Walks the row's cells in step with the columns and moves on only at a match, so the cells
    // must lie in ascending period order. Cells for periods 0 and 2 of three columns give a
    // filled, an empty and a filled cell.
    std::size_t cell = 0;
    for (std::size_t p = 0; p < page.periods.size(); ++p) {
      if (cell < r.cells.size() && r.cells[cell].period == p) {
        Cell(html, r.cells[cell].minutes, shown.Text(shown.Cell(row, cell)));
        ++cell;
      } else {
        html += "<td></td>";
      }
    }
    Cell(html, r.total, shown.Text(shown.Total(row)));
    // Looked up by the same row number, so the amounts must hold the same groups in the same order
    // as the totals.
    if (page.amounts) AmountCell(html, page.amounts->RowAt(row).total);
    html += "</tr>\n";
  }
  html += "</tbody>\n<tfoot><tr class=\"grand\"><td>Total</td>";
  // Counts the totals' own periods while the head counts page.periods; the two must have equal
  // length and order for the columns to line up.
  for (std::size_t p = 0; p < totals.PeriodTotals().size(); ++p)
    Cell(html, totals.PeriodTotals()[p], shown.Text(shown.Period(p)));
  Cell(html, totals.Grand(), shown.Text(shown.Grand()));
  if (page.amounts) AmountCell(html, page.amounts->Grand());
  html += "</tr></tfoot>\n</table>\n";
}

// A bar per group of the first field, all on one scale.
void Bars(std::string& html, const ReportPage& page) {
  // Labels end 8 units before kLabel, and the 90 units left over after kLabel and kArea hold the
  // hours written behind the longest bar.
  constexpr int kLabel = 170, kArea = 380, kRow = 24, kBar = 16, kWidth = 640;
  // The groups below point into this vector, so it has to stay alive and unchanged until the bars
  // are written.
  const std::vector<GroupLine> lines = page.totals->Lines();
  std::vector<const GroupLine*> groups;
  long longest = 0;
  for (const GroupLine& line : lines) {
    if (line.depth != 0) continue;
    groups.push_back(&line);
    longest = std::max(longest, line.total);
  }
  const int height = static_cast<int>(groups.size()) * kRow + 8;
  html += "<svg id=\"bars\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + Number(kWidth) + " " +
          Number(height) + "\" width=\"" + Number(kWidth) + "\" height=\"" + Number(height) +
          "\" role=\"img\" aria-label=\"the totals as bars\">\n";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const GroupLine& g = *groups[i];
    const int y = 4 + static_cast<int>(i) * kRow;
    // The longest total fills kArea: 150 minutes against a longest of 600 give 150 * 380 / 600 =
    // 95 units. Any positive total gets at least 1, and no division happens when all totals are 0.
    const long width = longest > 0 ? std::max<long>(g.total > 0 ? 1 : 0, g.total * kArea / longest) : 0;
    html += "<text x=\"" + Number(kLabel - 8) + "\" y=\"" + Number(y + kBar - 3) + "\" text-anchor=\"end\">" +
            HtmlEscaped(g.label) + "</text>";
    html += "<rect class=\"bar\" x=\"" + Number(kLabel) + "\" y=\"" + Number(y) + "\" width=\"" +
            Number(width) + "\" height=\"" + Number(kBar) + "\" fill=\"" + std::string(kBarColour) +
            "\" data-minutes=\"" + Number(g.total) + "\"><title>" + HtmlEscaped(g.label) + ": " +
            FormatHours(g.total, page.decimal) + "</title></rect>";
    html += "<text x=\"" + Number(kLabel + width + 6) + "\" y=\"" + Number(y + kBar - 3) + "\">" +
            FormatHours(g.total, page.decimal) + "</text>\n";
  }
  html += "</svg>\n";
}

// The week as chart draws it: a row per day, the hours across.
void Week(std::string& html, const Timeline& week) {
  constexpr int kLabel = 80, kArea = 540, kRow = 22, kTop = 18, kWidth = 640;
  const int hours = week.hourTo - week.hourFrom;
  // Both end days are included, so a range from one day to the same day is one row.
  const long days = week.lastDay - week.firstDay + 1;
  const int height = kTop + static_cast<int>(days) * kRow + 4;
  // Maps a minute of the day to its place across the drawing. With hours 8 to 18, 13:00 is minute
  // 780 and lands at 80 + 300 * 540 / 600 = 350. It divides by hours, so hourTo must be above
  // hourFrom.
  auto x = [&](int minute) { return kLabel + (minute - week.hourFrom * 60) * kArea / (hours * 60); };
  html += "<svg id=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + Number(kWidth) + " " +
          Number(height) + "\" width=\"" + Number(kWidth) + "\" height=\"" + Number(height) +
          "\" role=\"img\" aria-label=\"the week's records across the hours\">\n";
  // Runs up to and including hourTo to draw the closing edge as well.
  for (int h = week.hourFrom; h <= week.hourTo; ++h) {
    const int at = x(h * 60);
    html += "<line x1=\"" + Number(at) + "\" y1=\"" + Number(kTop - 4) + "\" x2=\"" + Number(at) +
            "\" y2=\"" + Number(height - 4) + "\" stroke=\"#ddd\"/>";
    // Beyond 12 hours only every second line is labelled to leave room for the digits, and the
    // closing line has no label.
    if ((h - week.hourFrom) % (hours > 12 ? 2 : 1) == 0 && h < week.hourTo)
      html += "<text x=\"" + Number(at + 2) + "\" y=\"12\">" + ClockText(h * 60).substr(0, 2) + "</text>";
  }
  html += "\n";
  for (long day = week.firstDay; day <= week.lastDay; ++day) {
    const int y = kTop + static_cast<int>(day - week.firstDay) * kRow;
    html += "<text x=\"0\" y=\"" + Number(y + 14) + "\">" + std::string(WeekdayAbbreviation(day)) + " " +
            IsoDate(CivilFromDays(day)).substr(5) + "</text>";
    // Each day scans all spans and takes its own, so the spans need no order by day.
    for (const Timeline::Span& s : week.spans) {
      if (s.day != day) continue;
      // The rectangle is cut to the hours drawn; its title below keeps the uncut times.
      const int from = std::max(s.from, week.hourFrom * 60), to = std::min(s.to, week.hourTo * 60);
      // Across 24 hours a minute is less than half a unit wide, so the minimum of 1 keeps a short
      // span visible.
      html += "<rect class=\"span\" x=\"" + Number(x(from)) + "\" y=\"" + Number(y + 3) + "\" width=\"" +
              Number(std::max(1, x(to) - x(from))) + "\" height=\"" + Number(kRow - 6) + "\" fill=\"" +
              std::string(kPalette[s.group % kPalette.size()]) + "\"><title>" +
              HtmlEscaped(week.groups[s.group]) + " " + ClockText(s.from) + "-" + ClockText(s.to) +
              "</title></rect>";
    }
    html += "\n";
  }
  html += "</svg>\n<p class=\"legend\">";
  for (std::size_t g = 0; g < week.groups.size(); ++g)
    html += "<span><i style=\"background:" + std::string(kPalette[g % kPalette.size()]) + "\"></i>" +
            HtmlEscaped(week.groups[g]) + "</span>";
  html += "</p>\n";
}

}  // namespace

// One pass over the bytes, so an ampersand written by a replacement is not escaped again. Only
// ASCII characters are replaced; the bytes of longer UTF-8 sequences pass through unchanged.
std::string HtmlEscaped(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string ReportPageHtml(const ReportPage& page) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Time report</title>\n<style>\n";
  html += kStyle;
  html += "</style>\n</head>\n<body>\n<h1>Time report</h1>\n<p class=\"range\">" + HtmlEscaped(page.heading) +
          "</p>\n<section>\n<h2>Totals</h2>\n";
  Table(html, page);
  html += "</section>\n<section>\n<h2>Totals as bars</h2>\n";
  Bars(html, page);
  // The week is optional: a null pointer leaves out the whole section, heading included.
  if (page.week) {
    html += "</section>\n<section>\n<h2>The week " + IsoDate(CivilFromDays(page.week->firstDay)) + " to " +
            IsoDate(CivilFromDays(page.week->lastDay)) + "</h2>\n";
    Week(html, *page.week);
  }
  html += "</section>\n</body>\n</html>\n";
  return html;
}

// r holds the first failure, and each later step runs only while it is 0, so an incomplete or
// unsynced file is not put in place.
int WriteReportPage(ToolEnv& env, const std::string& path, std::string_view html) {
  platform::FileSystem& files = env.files;
  std::string part;
  platform::FileHandle h = platform::kNoFile;
  int r = files.CreateOutput(path, h, part);
  // The error text is fetched right after the failing call, before Close and Remove make calls of
  // their own.
  std::string why = r != 0 ? files.LastErrorText() : "";
  if (r == 0) {
    r = files.WriteAt(h, 0, html.data(), html.size());
    if (r == 0) r = files.Sync(h);
    // Put in place while still open, so that it is known to be the file
    // written.
    if (r == 0) r = files.PutOutput(part, path, h);
    if (r != 0) why = files.LastErrorText();
    // Synced and in place, the page is whole: a failing close cannot take
    // that back.
    (void)files.Close(h);
    // Its result is dropped, since the message below is about the first failure.
    if (r != 0) (void)files.Remove(part);
  }
  if (r == 0) return kExitOk;
  env.err << "vortan-tool report: cannot write the page " << path << ": Error #" << r << " (" << why
          << "); nothing was written\n";
  return kExitWriteFailed;
}

}  // namespace vortan::tools
