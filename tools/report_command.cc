// vortan-tool report: the elapsed time summed per value of one field (or
// per value of a second field within each of a first: client, then
// project) and per day, week or month of the start date, with subtotals
// and totals; as a table, CSV, JSON, a chart or a page for the browser.
#include <algorithm>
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

// The table as rows of texts: a header, a row per group, the totals.
using Grid = std::vector<std::vector<std::string>>;

Grid BuildGrid(const std::string& fieldColumn, const ReportTotals& totals,
               const std::vector<std::string>& periods, bool decimal) {
  Grid grid;
  std::vector<std::string> header{fieldColumn};
  header.insert(header.end(), periods.begin(), periods.end());
  header.emplace_back(kTotal);
  grid.push_back(header);
  for (const GroupLine& line : totals.Lines()) {
    std::vector<std::string> row{std::string(line.depth * 2, ' ') + line.label +
                                 (line.running ? std::string(kRunningMark) : "")};
    for (const std::string& p : periods) {
      const auto it = line.byPeriod.find(p);
      row.push_back(it == line.byPeriod.end() ? "" : FormatHours(it->second, decimal));
    }
    row.push_back(FormatHours(line.total, decimal));
    grid.push_back(row);
  }
  const std::map<std::string, long> periodTotals = totals.PeriodTotals();
  std::vector<std::string> last{std::string(kTotal)};
  for (const std::string& p : periods) {
    const auto it = periodTotals.find(p);
    last.push_back(FormatHours(it == periodTotals.end() ? 0 : it->second, decimal));
  }
  last.push_back(FormatHours(totals.Grand(), decimal));
  grid.push_back(last);
  return grid;
}

void WriteAligned(std::ostream& out, const Grid& grid) {
  std::vector<std::size_t> widths(grid.front().size(), 0);
  for (const auto& row : grid)
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
  for (const auto& row : grid) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string pad(widths[i] - DisplayWidth(row[i]), ' ');
      // The first column is text and reads from the left; times align right.
      line += i == 0 ? row[i] + pad : "  " + pad + row[i];
    }
    out << WithoutTrailingBlanks(line) << "\n";
  }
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

// The groups of the last field given, one row per period they have time in.
struct ScriptRow {
  std::vector<std::string> values;  // the group's labels, UTF-8
  std::string period;               // "" for no date
  long minutes = 0;
  bool running = false;
};

std::vector<ScriptRow> ScriptRows(const ReportTotals& totals, const std::vector<std::string>& periods) {
  std::vector<ScriptRow> rows;
  for (const GroupLine& line : totals.Lines()) {
    if (!line.leaf) continue;
    std::vector<std::string> values;
    if (line.depth == 1) values.push_back(line.parent);
    values.push_back(line.label);
    for (const std::string& p : periods)
      if (const auto it = line.byPeriod.find(p); it != line.byPeriod.end())
        rows.push_back({values, p == kNoDatePeriod ? "" : p, it->second, line.running});
  }
  return rows;
}

void WriteCsv(std::ostream& out, const std::vector<std::string>& columns, const std::vector<ScriptRow>& rows,
              bool decimal) {
  std::string text;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) text += ',';
    AppendCsvField(text, columns[i]);
  }
  text += "\r\n";
  for (const ScriptRow& r : rows) {
    for (const std::string& v : r.values) {
      AppendCsvField(text, v);
      text += ',';
    }
    AppendCsvField(text, r.period);
    text += ',' + std::to_string(r.minutes) + ',' + FormatHours(r.minutes, decimal) + ',' +
            (r.running ? "true" : "false") + "\r\n";
  }
  out << text;
}

void WriteJson(std::ostream& out, const std::vector<std::string>& columns, const std::vector<ScriptRow>& rows,
               bool decimal) {
  std::string text = "[";
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const ScriptRow& r = rows[n];
    text += n ? ",\n" : "\n";
    std::size_t c = 0;
    for (const std::string& v : r.values) {
      text += c ? ", " : "{";
      logrec::AppendJsonUtf8(text, columns[c++]);
      text += ": ";
      logrec::AppendJsonUtf8(text, v);
    }
    text += ", ";
    logrec::AppendJsonUtf8(text, columns[c++]);
    text += ": ";
    if (r.period.empty()) {
      text += "null";
    } else {
      logrec::AppendJsonUtf8(text, r.period);
    }
    text += ", ";
    logrec::AppendJsonUtf8(text, columns[c++]);
    text += ": " + std::to_string(r.minutes) + ", ";
    logrec::AppendJsonUtf8(text, columns[c++]);
    text += ": ";
    // Decimal hours are a number for a script; hours:minutes a text.
    if (decimal) {
      text += FormatHours(r.minutes, true);
    } else {
      logrec::AppendJsonUtf8(text, FormatHours(r.minutes, false));
    }
    text += ", ";
    logrec::AppendJsonUtf8(text, columns[c++]);
    text += r.running ? ": true}" : ": false}";
  }
  text += rows.empty() ? "]\n" : "\n]\n";
  out << text;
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
  std::vector<std::string> filterWords;
  std::optional<std::string> folder;
  if (!AssignmentsAndFolder(env, "report", parsed.positional, filterWords, folder)) return kExitUsage;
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
  ReportTotals totals(fields, parsed.Has("--exact"), period);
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

  const std::vector<std::string> periods = totals.Periods();
  std::string fieldColumn;
  for (const std::size_t f : fields)
    fieldColumn += (fieldColumn.empty() ? "" : " / ") + selection.names.columns[f];
  const bool terminal = env.terminalColumns && env.terminalColumns() > 0;
  if (parsed.Has("--chart")) {
    ReportSums sums;
    for (const GroupLine& line : totals.Lines())
      if (line.depth == 0) sums[line.label + (line.running ? std::string(kRunningMark) : "")] = line.byPeriod;
    WriteChart(env.out, sums, periods, {OutputColumns(env), Utf8Locale(env), parsed.Has("--period")});
  } else if (parsed.Has("--csv")) {
    WriteCsv(env.out, ScriptColumns(totals, selection.names), ScriptRows(totals, periods), decimal);
  } else if (parsed.Has("--json")) {
    WriteJson(env.out, ScriptColumns(totals, selection.names), ScriptRows(totals, periods), decimal);
  } else if (!parsed.Has("--html")) {
    // The heading is for the reader at a terminal; a pipe or a file gets
    // the table alone, as it always did.
    if (terminal) env.out << SelectionHeading(env, selection) << "\n";
    WriteAligned(env.out, BuildGrid(fieldColumn, totals, periods, decimal));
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
  if (overlaps) {
    const std::vector<Overlap> found = overlapFinder.Find();
    env.out << "\n"
            << (found.empty() ? "No records of one network name overlap.\n"
                              : "Records of one network name that overlap:\n");
    WriteOverlaps(env.out, found);
  }
  env.out.flush();
  if (running && !parsed.Has("--running"))
    env.err << "vortan-tool report: the entry in progress is not counted; --running counts it up to now\n";
  if (unreadableElapsed != 0)
    env.err << "vortan-tool report: " << unreadableElapsed
            << (unreadableElapsed == 1 ? " record" : " records")
            << " without a readable elapsed time counted as 0:00\n";
  return result;
}

}  // namespace vortan::tools
