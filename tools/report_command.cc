// vortan-tool report: the elapsed time summed per value of one field and per
// day, week or month of the start date, with row, column and grand totals.
#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <unordered_map>

#include "tools/tools.h"

namespace vortan::tools {

namespace {

constexpr std::string_view kHelp =
    "Usage: vortan-tool report [--by FIELD] [--period day|week|month] [--from DATE]\n"
    "                          [--to DATE] [--csv | --chart] [--network] [DIR]\n"
    "Sums the elapsed time of the live records of the log in DIR (default:\n"
    "$NETDRIVE, else the current folder) per value of FIELD (a label of\n"
    "Q7FNAMES.CFG or a field name FN01 ... FN15; default field 1) and per period\n"
    "of the start date, as an aligned table with totals per row and column.\n"
    "\n"
    "  --by FIELD     the field whose values make the rows\n"
    "  --period P     day, week (ISO 8601, Monday first) or month (the default)\n"
    "  --from DATE    only records started on or after DATE\n"
    "  --to DATE      only records started on or before DATE\n"
    "  --csv          the same table as CSV (RFC 4180)\n"
    "  --chart        each value's total as a bar, with a line per period under\n"
    "                 it when --period is given; as wide as $COLUMNS or the terminal\n"
    "  --network      take the program's locks around every read\n"
    "  --help         show this help\n"
    "\n"
    "Times are hours:minutes.  Records whose start date cannot be read are summed\n"
    "under \"no date\" (left out when --from or --to is given).\n"
    "Exit status: 0 done, 2 usage error, 3 files unreadable, 4 output not written.\n";

constexpr std::string_view kNoDate = "no date";
constexpr std::string_view kNoValue = "(none)";
constexpr std::string_view kTotal = "Total";

enum class Period { Day, Week, Month };

std::string PeriodOf(const CalendarDate& date, Period period) {
  char text[32];
  switch (period) {
    case Period::Day: return IsoDate(date);
    case Period::Month:
      std::snprintf(text, sizeof text, "%04d-%02d", date.year, date.month);
      return text;
    case Period::Week: {
      const IsoWeek week = IsoWeekOf(date);
      std::snprintf(text, sizeof text, "%04d-W%02d", week.year, week.week);
      return text;
    }
  }
  return "";
}

// The table as rows of texts: a header, one row per value, the totals.
using Grid = std::vector<std::vector<std::string>>;

Grid BuildGrid(const std::string& fieldColumn,
               const std::map<std::string, std::map<std::string, long>>& sums,
               const std::vector<std::string>& periods) {
  Grid grid;
  std::vector<std::string> header{fieldColumn};
  header.insert(header.end(), periods.begin(), periods.end());
  header.emplace_back(kTotal);
  grid.push_back(header);
  std::map<std::string, long> columnTotals;
  long grand = 0;
  for (const auto& [value, byPeriod] : sums) {
    std::vector<std::string> row{value};
    long rowTotal = 0;
    for (const std::string& p : periods) {
      const auto it = byPeriod.find(p);
      row.push_back(it == byPeriod.end() ? "" : HoursMinutes(it->second));
      if (it != byPeriod.end()) {
        rowTotal += it->second;
        columnTotals[p] += it->second;
      }
    }
    row.push_back(HoursMinutes(rowTotal));
    grand += rowTotal;
    grid.push_back(row);
  }
  std::vector<std::string> totals{std::string(kTotal)};
  for (const std::string& p : periods) totals.push_back(HoursMinutes(columnTotals[p]));
  totals.push_back(HoursMinutes(grand));
  grid.push_back(totals);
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

void WriteCsv(std::ostream& out, const Grid& grid) {
  for (const auto& row : grid) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) line += ',';
      AppendCsvField(line, row[i]);
    }
    out << line << "\r\n";
  }
}

}  // namespace

std::string HoursMinutes(long minutes) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld:%02ld", minutes / 60, minutes % 60);
  return text;
}

int RunReport(ToolEnv& env, std::span<const std::string> args) {
  static constexpr std::array<OptionDef, 8> kOptions = {{{"--by", true},
                                                          {"--period", true},
                                                          {"--from", true},
                                                          {"--to", true},
                                                          {"--csv"},
                                                          {"--chart"},
                                                          {"--network"},
                                                          {"--help"}}};
  ParsedArgs parsed;
  if (auto done = StartCommand(env, "report", args, kOptions, kHelp, parsed)) return *done;
  if (parsed.Has("--csv") && parsed.Has("--chart"))
    return UsageError(env, "report", "give either --csv or --chart");
  std::optional<std::string> folder;
  if (!FolderArgument(env, "report", parsed.positional, folder)) return kExitUsage;
  DateRange range;
  if (!ParseDateRange(env, "report", parsed, range)) return kExitUsage;
  Period period = Period::Month;
  // The user's settings give the defaults the command line may override.
  const settings::UserSettings& defaults = UserSettingsOf(env);
  if (const auto p = parsed.Has("--period") ? parsed.Value("--period") : defaults.period) {
    if (*p == "day") {
      period = Period::Day;
    } else if (*p == "week") {
      period = Period::Week;
    } else if (*p != "month") {
      return UsageError(env, "report", "--period " + *p + ": give day, week or month");
    }
  }
  const std::array<std::string, kTextFieldCount> columns = LoadColumnNames(env, folder);
  int field = 0;
  if (const auto by = parsed.Has("--by") ? parsed.Value("--by") : defaults.by) {
    field = FindNamedField(env, *by, columns);
    if (field < 0) {
      std::string known;
      for (const std::string& c : columns) known += (known.empty() ? "" : ", ") + c;
      return UsageError(env, "report", "--by " + *by + ": no such field (the fields: " + known + ")");
    }
  }

  LogReader reader(env, "report", ReadUnderLocks(env, parsed));
  if (!reader.Open(ResolveLogPaths(env, folder))) return kExitUnreadable;
  std::map<std::string, std::map<std::string, long>> sums;
  std::map<std::string, bool> periodsSeen;  // sorted; "no date" is put last below
  long unreadableElapsed = 0;
  // Many records share a day: each day's period is worked out once.
  std::unordered_map<long, std::string> periodOfDay;
  const std::string noDate(kNoDate);
  std::string value;
  const int result = reader.ForEach(false, false, [&](const StoredRecord& r) {
    const std::optional<CalendarDate> start = ParseStoredDate(r.values[kStartDateField]);
    if (!range.Contains(start)) return;
    const std::optional<int> minutes = ParseClockMinutes(r.values[kElapsedField]);
    if (!minutes) ++unreadableElapsed;
    // The report is read on a terminal: control bytes show as the program's glyphs.
    value.clear();
    AppendOutputText(value, WithoutTrailingBlanks(r.values[static_cast<std::size_t>(field)]), true);
    if (value.empty()) value = kNoValue;
    const std::string* key = &noDate;
    if (start) {
      auto [at, added] = periodOfDay.try_emplace(DaysFromCivil(*start));
      if (added) at->second = PeriodOf(*start, period);
      key = &at->second;
    }
    periodsSeen[*key] = true;
    sums[value][*key] += minutes.value_or(0);
  });
  std::vector<std::string> periods;
  for (const auto& [p, seen] : periodsSeen)
    if (p != kNoDate) periods.push_back(p);
  if (periodsSeen.count(std::string(kNoDate)) != 0) periods.emplace_back(kNoDate);

  const Grid grid = BuildGrid(columns[static_cast<std::size_t>(field)], sums, periods);
  if (parsed.Has("--chart")) {
    WriteChart(env.out, sums, periods, {OutputColumns(env), Utf8Locale(env), parsed.Has("--period")});
  } else if (parsed.Has("--csv")) {
    WriteCsv(env.out, grid);
  } else {
    WriteAligned(env.out, grid);
  }
  env.out.flush();
  if (unreadableElapsed != 0)
    env.err << "vortan-tool report: " << unreadableElapsed
            << (unreadableElapsed == 1 ? " record" : " records")
            << " without a readable elapsed time counted as 0:00\n";
  return result;
}

}  // namespace vortan::tools
