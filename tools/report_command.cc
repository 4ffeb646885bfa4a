// vortan-tool report: the elapsed time summed per value of one field (or
// per value of a second field within each of a first: client, then
// project) and per day, week or month of the start date, with subtotals
// and totals; as a table, CSV, JSON, a chart or a page for the browser.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <ostream>

#include "logrec/logrec.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "tools/dates.h"
#include "tools/log_fields.h"
#include "tools/options.h"
#include "tools/record_filter.h"
#include "tools/report_chart.h"
#include "tools/report_page.h"
#include "tools/report_totals.h"
#include "tools/terminal_output.h"
#include "tools/text_output.h"
#include "tools/tool_commands.h"
#include "tools/tool_env.h"
#include "tools/tool_log.h"

namespace vortan::tools {

namespace {

constexpr std::string_view kTotal = "Total";
constexpr std::string_view kRunningMark = " *";

// A row's first column: indented under its group, marked when it holds
// the entry in progress.
void AppendRowLabel(std::string& out, const ReportTotals& totals, std::size_t row,
                    const ReportTotals::Row& r) {
  out.append(static_cast<std::size_t>(r.depth) * 2, ' ');
  totals.AppendLabel(out, row);
  if (r.running) out += kRunningMark;
}

// Hands the text on when it has grown, so the output is written as it is
// made and never held whole.
void Flush(std::ostream& out, std::string& text, bool always) {
  if (!always && text.size() < (1U << 16)) return;
  out << text;
  text.clear();
}

// The table: a header, a row per group, the totals; the first column reads
// from the left, the times align right.  The widths come from a first look
// over the rows, then each line is written as it is made.
void WriteTable(std::ostream& out, const std::string& fieldColumn, const ReportTotals& totals, bool decimal) {
  const std::vector<std::string>& periods = totals.Periods();
  std::vector<std::size_t> widths(periods.size() + 2, 0);
  widths[0] = std::max(DisplayWidth(fieldColumn), kTotal.size());
  for (std::size_t p = 0; p < periods.size(); ++p)
    widths[p + 1] = std::max(DisplayWidth(periods[p]), HoursWidth(totals.PeriodTotals()[p], decimal));
  widths.back() = std::max(kTotal.size(), HoursWidth(totals.Grand(), decimal));
  for (std::size_t row = 0; row < totals.RowCount(); ++row) {
    const ReportTotals::Row r = totals.RowAt(row);
    widths[0] = std::max(widths[0], static_cast<std::size_t>(r.depth) * 2 + totals.LabelWidth(row) +
                                        (r.running ? kRunningMark.size() : 0));
    for (const ReportTotals::Cell& c : r.cells)
      widths[c.period + 1] = std::max(widths[c.period + 1], HoursWidth(c.minutes, decimal));
    widths.back() = std::max(widths.back(), HoursWidth(r.total, decimal));
  }

  std::string text, label;
  std::size_t lineAt = 0;
  auto endLine = [&] {
    while (text.size() > lineAt && text.back() == ' ') text.pop_back();
    text += '\n';
    Flush(out, text, false);
    lineAt = text.size();
  };
  auto first = [&](std::string_view shown) {
    text += shown;
    text.append(widths[0] - DisplayWidth(shown), ' ');
  };
  auto column = [&](std::size_t c, std::string_view shown) {
    text.append(2 + widths[c] - shown.size(), ' ');
    text += shown;
  };
  auto hours = [&](std::size_t c, long minutes) {
    text.append(2 + widths[c] - HoursWidth(minutes, decimal), ' ');
    AppendHours(text, minutes, decimal);
  };
  first(fieldColumn);
  for (std::size_t p = 0; p < periods.size(); ++p)
    text.append(2 + widths[p + 1] - DisplayWidth(periods[p]), ' ') += periods[p];
  column(widths.size() - 1, kTotal);
  endLine();
  for (std::size_t row = 0; row < totals.RowCount(); ++row) {
    const ReportTotals::Row r = totals.RowAt(row);
    label.clear();
    AppendRowLabel(label, totals, row, r);
    first(label);
    std::size_t cell = 0;
    for (std::size_t p = 0; p < periods.size(); ++p) {
      if (cell < r.cells.size() && r.cells[cell].period == p) {
        hours(p + 1, r.cells[cell++].minutes);
      } else {
        text.append(2 + widths[p + 1], ' ');
      }
    }
    hours(widths.size() - 1, r.total);
    endLine();
  }
  first(kTotal);
  for (std::size_t p = 0; p < periods.size(); ++p) hours(p + 1, totals.PeriodTotals()[p]);
  hours(widths.size() - 1, totals.Grand());
  endLine();
  Flush(out, text, true);
}

// The chart's lines: a value's total per group of the first field (and its
// periods under it), in the order of the labels shown, and the grand total.
std::vector<ChartLine> ChartLines(const ReportTotals& totals, bool withPeriods) {
  std::vector<ChartLine> values;  // a line per group of the first field
  std::vector<std::size_t> rows;  // the row each comes from
  long grand = 0;
  for (std::size_t row = 0; row < totals.RowCount(); ++row) {
    const ReportTotals::Row r = totals.RowAt(row);
    if (r.depth != 0) continue;
    ChartLine line;
    totals.AppendLabel(line.label, row);
    if (r.running) line.label += kRunningMark;
    for (const ReportTotals::Cell& c : r.cells) line.minutes += c.minutes;
    values.push_back(std::move(line));
    rows.push_back(row);
  }
  // In the order of the labels shown, which mostly is the groups' already;
  // two groups shown alike make one line: the later group's.
  std::vector<std::size_t> order(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto byLabel = [&](std::size_t a, std::size_t b) { return values[a].label < values[b].label; };
  const bool sorted = std::is_sorted(order.begin(), order.end(), byLabel);
  if (!sorted) std::stable_sort(order.begin(), order.end(), byLabel);
  // Lines in the order of the groups without periods stay where they are,
  // moved up over the ones dropped; otherwise they go to a new list.
  const bool inPlace = sorted && !withPeriods;
  std::vector<ChartLine> lines;
  if (!inPlace) lines.reserve(values.size() * (withPeriods ? 2 : 1) + 1);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && values[order[i + 1]].label == values[order[i]].label) continue;
    ChartLine& value = values[order[i]];
    grand += value.minutes;
    if (inPlace) {
      if (i != kept) values[kept] = std::move(value);
      ++kept;
      continue;
    }
    lines.push_back(std::move(value));
    if (withPeriods)
      for (const ReportTotals::Cell& c : totals.RowAt(rows[order[i]]).cells)
        lines.push_back({"  " + totals.Periods()[c.period], c.minutes, ChartLine::Kind::Period});
  }
  if (inPlace) {
    values.resize(kept);
    lines = std::move(values);
  }
  lines.push_back({"Total", grand, ChartLine::Kind::Total});
  return lines;
}

// The column names of the rows for scripts: the fields', then ours; a
// field named like one of ours is called by its field name.
std::vector<std::string> ScriptColumns(const ReportTotals& totals, const FieldNames& names) {
  static constexpr std::array<std::string_view, 4> kOwn = {"period", "minutes", "hours", "running"};
  std::vector<std::string> columns;
  for (const std::size_t f : totals.Fields()) {
    std::string name = names.columns[f];
    for (const std::string_view own : kOwn)
      if (FoldedText(name) == FoldedText(own)) name = std::string(logrec::kLogTableFields[f].Name);
    columns.push_back(name);
  }
  columns.insert(columns.end(), kOwn.begin(), kOwn.end());
  return columns;
}

// Each group of the last field given, one row per period it has time in:
// visit(labels, period ("" for no date), minutes, running).
template <typename Visit>
void ForEachScriptRow(const ReportTotals& totals, Visit visit) {
  std::vector<std::string> values;
  for (std::size_t row = 0; row < totals.RowCount(); ++row) {
    const ReportTotals::Row r = totals.RowAt(row);
    if (!r.leaf) continue;
    values.assign(r.depth == 1 ? 2 : 1, "");
    if (r.depth == 1) totals.AppendLabel(values[0], r.parent);
    totals.AppendLabel(values.back(), row);
    for (const ReportTotals::Cell& c : r.cells) {
      const std::string& period = totals.Periods()[c.period];
      visit(values, period == kNoDatePeriod ? std::string_view() : std::string_view(period), c.minutes,
            r.running);
    }
  }
}

void WriteCsv(std::ostream& out, const std::vector<std::string>& columns, const ReportTotals& totals,
              bool decimal) {
  std::string text;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) text += ',';
    AppendCsvField(text, columns[i]);
  }
  text += "\r\n";
  ForEachScriptRow(totals, [&](const std::vector<std::string>& values, std::string_view period, long minutes,
                               bool running) {
    for (const std::string& v : values) {
      AppendCsvField(text, v);
      text += ',';
    }
    AppendCsvField(text, period);
    text += ',' + std::to_string(minutes) + ',';
    AppendHours(text, minutes, decimal);
    text += running ? ",true\r\n" : ",false\r\n";
    Flush(out, text, false);
  });
  Flush(out, text, true);
}

void WriteJson(std::ostream& out, const std::vector<std::string>& columns, const ReportTotals& totals,
               bool decimal) {
  std::string text = "[";
  bool any = false;
  ForEachScriptRow(totals, [&](const std::vector<std::string>& values, std::string_view period, long minutes,
                               bool running) {
    text += any ? ",\n" : "\n";
    any = true;
    std::size_t c = 0;
    for (const std::string& v : values) {
      text += c ? ", " : "{";
      logrec::AppendJsonUtf8(text, columns[c++]);
      text += ": ";
      logrec::AppendJsonUtf8(text, v);
    }
    text += ", ";
    logrec::AppendJsonUtf8(text, columns[c++]);
    text += ": ";
    if (period.empty()) {
      text += "null";
    } else {
      logrec::AppendJsonUtf8(text, period);
    }
    text += ", ";
    logrec::AppendJsonUtf8(text, columns[c++]);
    text += ": " + std::to_string(minutes) + ", ";
    logrec::AppendJsonUtf8(text, columns[c++]);
    text += ": ";
    // Decimal hours are a number for a script; hours:minutes a text.
    if (decimal) {
      AppendHours(text, minutes, true);
    } else {
      logrec::AppendJsonUtf8(text, FormatHours(minutes, false));
    }
    text += ", ";
    logrec::AppendJsonUtf8(text, columns[c++]);
    text += running ? ": true}" : ": false}";
    Flush(out, text, false);
  });
  text += any ? "\n]\n" : "]\n";
  Flush(out, text, true);
}

// The --by fields: one, or two separated by a comma.
bool ParseByFields(ToolEnv& env, const std::optional<std::string>& by, const FieldNames& names,
                   std::vector<std::size_t>& fields) {
  fields = {0};
  if (!by) return true;
  fields.clear();
  std::string_view rest(*by);
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string name(rest.substr(0, comma));
    const int field = names.Find(name);
    if (field < 0) {
      std::string known;
      for (const std::string& c : names.columns) known += (known.empty() ? "" : ", ") + c;
      (void)UsageError(env, "report",
                       "--by " + *by + ": no such field" +
                           (by->find(',') == std::string::npos ? "" : " " + name) + " (the fields: " + known +
                           ")");
      return false;
    }
    fields.push_back(static_cast<std::size_t>(field));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (fields.size() > 2) {
    (void)UsageError(env, "report", "--by " + *by + ": give one field, or two separated by a comma");
    return false;
  }
  return true;
}

}  // namespace

std::string HoursMinutes(long minutes) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld:%02ld", minutes / 60, minutes % 60);
  return text;
}

int RunReport(ToolEnv& env, std::span<const std::string> args) {
  ParsedArgs parsed;
  if (auto done = StartCommand(env, "report", args, parsed)) return *done;
  if (parsed.Has("--csv") + parsed.Has("--json") + parsed.Has("--chart") + parsed.Has("--html") > 1)
    return UsageError(env, "report", "give one of --csv, --json, --chart and --html");
  if (const auto html = parsed.Value("--html"); html && (html->empty() || *html == "-"))
    return UsageError(env, "report", "--html needs a file to write the page to");
  const std::vector<std::string>& filterWords = parsed.fieldWords;
  const std::optional<std::string>& folder = parsed.folder;
  if (!LogIsThere(env, "report", ResolveLogPaths(env, folder))) return kExitUnreadable;
  RecordSelection selection;
  if (!ParseSelection(env, "report", parsed, filterWords, folder, selection)) return kExitUsage;
  ReportPeriod period = ReportPeriod::Month;
  // The user's settings give the defaults the command line may override.
  const settings::UserSettings& defaults = UserSettingsOf(env);
  if (const auto p = parsed.Has("--period") ? parsed.Value("--period") : defaults.period) {
    if (*p == "day") {
      period = ReportPeriod::Day;
    } else if (*p == "week") {
      period = ReportPeriod::Week;
    } else if (*p != "month") {
      return UsageError(env, "report", "--period " + *p + ": give day, week or month");
    }
  }
  std::vector<std::size_t> fields;
  if (!ParseByFields(env, parsed.Has("--by") ? parsed.Value("--by") : defaults.by, selection.names, fields))
    return kExitUsage;
  const bool decimal = parsed.Has("--decimal");
  const bool overlaps = parsed.Has("--overlaps");
  if (overlaps && (parsed.Has("--csv") || parsed.Has("--json") || parsed.Has("--html")))
    return UsageError(env, "report", "--overlaps goes with the table or the chart");
  const std::optional<std::string> htmlPath = parsed.Value("--html");
  // The page's timeline: the week of the range's last day, else this week.
  const platform::LocalTime now = env.clock.Now();
  const long lastDay = selection.range.to.value_or(DaysFromCivil({now.year, now.month, now.day}));
  TimelineBuilder week(lastDay - IsoWeekday(lastDay), lastDay - IsoWeekday(lastDay) + 6, fields[0]);

  const LogPaths paths = ResolveLogPaths(env, folder);
  LogReader reader(env, "report", ReadUnderLocks(env, parsed));
  if (!reader.Open(paths)) return kExitUnreadable;
  // The chart shows the groups of the first field only.
  ReportTotals totals(parsed.Has("--chart") ? std::vector<std::size_t>{fields[0]} : fields,
                      parsed.Has("--exact"), period);
  totals.Reserve(static_cast<std::size_t>(std::max(reader.RecordCount(), 0)) + 1);
  OverlapFinder overlapFinder;
  long unreadableElapsed = 0;
  const int result = reader.ForEach(false, false, [&](const StoredRecord& r) {
    if (htmlPath && selection.filter.Keeps(r.values)) week.Add(r.values);
    if (!selection.Keeps(r)) return;
    if (overlaps) overlapFinder.Add(r.recNo, r.values);
    const std::optional<int> minutes = ParseClockMinutes(r.values[kElapsedField]);
    if (!minutes) ++unreadableElapsed;
    totals.Add(r.values, minutes.value_or(0), false);
  });
  std::optional<RunningEntry> running = ReadRunningEntry(env, paths);
  if (running && !selection.Keeps(running->Views())) running.reset();
  if (running && parsed.Has("--running")) totals.Add(running->Views(), running->minutes, true);

  totals.Finish();
  const std::vector<std::string>& periods = totals.Periods();
  std::string fieldColumn;
  for (const std::size_t f : fields)
    fieldColumn += (fieldColumn.empty() ? "" : " / ") + selection.names.columns[f];
  const bool terminal = env.terminalColumns && env.terminalColumns() > 0;
  if (parsed.Has("--chart")) {
    WriteChart(env.out, ChartLines(totals, parsed.Has("--period")),
               {OutputColumns(env), Utf8Locale(env), parsed.Has("--period")});
  } else if (parsed.Has("--csv")) {
    WriteCsv(env.out, ScriptColumns(totals, selection.names), totals, decimal);
  } else if (parsed.Has("--json")) {
    WriteJson(env.out, ScriptColumns(totals, selection.names), totals, decimal);
  } else if (!parsed.Has("--html")) {
    // The heading is for the reader at a terminal; a pipe or a file gets
    // the table alone, as it always did.
    if (terminal) env.out << SelectionHeading(env, selection) << "\n";
    WriteTable(env.out, fieldColumn, totals, decimal);
  }
  if (!parsed.Has("--csv") && !parsed.Has("--json") && !parsed.Has("--html")) {
    if (running && parsed.Has("--running")) {
      env.out << "* holds the entry in progress, begun " << ToUtf8(running->values[kStartDateField]) << " "
              << ToUtf8(running->values[kStartTimeField]) << ", counted up to now\n";
    }
  }
  if (htmlPath) {
    const Timeline timeline = week.Build();
    const std::string html =
        ReportPageHtml({SelectionHeading(env, selection), fieldColumn, decimal, &totals, periods, &timeline});
    if (const int written = WriteReportPage(env, *htmlPath, html); written != kExitOk) return written;
  }
  bool overlapsFound = false;
  if (overlaps) {
    const std::vector<Overlap> found = overlapFinder.Find();
    env.out << "\n"
            << (found.empty() ? "No records of one network name overlap.\n"
                              : "Records of one network name that overlap:\n");
    WriteOverlaps(env.out, found);
    overlapsFound = !found.empty();
  }
  env.out.flush();
  if (running && !parsed.Has("--running"))
    env.err << "vortan-tool report: the entry in progress is not counted; --running counts it up to now\n";
  if (unreadableElapsed != 0)
    env.err << "vortan-tool report: " << unreadableElapsed
            << (unreadableElapsed == 1 ? " record" : " records")
            << " without a readable elapsed time counted as 0:00\n";
  // As check --overlaps: a script can tell that some were found.
  return result == kExitOk && overlapsFound ? kExitProblem : result;
}

}  // namespace vortan::tools
