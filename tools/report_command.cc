// vortan-tool report: the elapsed time summed per value of one field (or
// per value of a second field within each of a first: client, then
// project) and per day, week or month of the start date, with subtotals
// and totals; as a table, CSV, JSON, a chart or a page for the browser.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>

#include "logrec/logrec.h"
#include "platform/platform.h"
#include "reports/reports.h"
#include "settings/settings.h"
#include "toolbase/toolbase.h"
#include "tools/command_context.h"
#include "tools/tool_commands.h"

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

// What --amount adds: the sums again with each record's minutes weighted
// by its rate in cents an hour, so a group's amount is its weighted sum
// over 60, rounded to a cent once.
struct Amounts {
  const ReportTotals* weighted = nullptr;
  std::string currency;  // "" when the settings name none
};

// The table: a header, a row per group, the totals; the first column reads
// from the left, the times align right.  The widths come from a first look
// over the rows, then each line is written as it is made.
void WriteTable(std::ostream& out, const std::string& fieldColumn, const ReportTotals& totals,
                const ShownHours& shown, const Amounts& amounts) {
  const std::vector<std::string>& periods = totals.Periods();
  const bool withAmount = amounts.weighted != nullptr;
  const std::string amountColumn = amounts.currency.empty() ? "Amount" : "Amount " + amounts.currency;
  std::vector<std::size_t> widths(periods.size() + 2 + (withAmount ? 1 : 0), 0);
  const std::size_t totalColumn = periods.size() + 1;
  widths[0] = std::max(DisplayWidth(fieldColumn), kTotal.size());
  for (std::size_t p = 0; p < periods.size(); ++p)
    widths[p + 1] = std::max(DisplayWidth(periods[p]), shown.Width(shown.Period(p)));
  widths[totalColumn] = std::max(kTotal.size(), shown.Width(shown.Grand()));
  if (withAmount) widths.back() = std::max(amountColumn.size(), AmountText(amounts.weighted->Grand()).size());
  for (std::size_t row = 0; row < totals.RowCount(); ++row) {
    const ReportTotals::Row r = totals.RowAt(row);
    widths[0] = std::max(widths[0], static_cast<std::size_t>(r.depth) * 2 + totals.LabelWidth(row) +
                                        (r.running ? kRunningMark.size() : 0));
    for (std::size_t c = 0; c < r.cells.size(); ++c)
      widths[r.cells[c].period + 1] = std::max(widths[r.cells[c].period + 1],
                                               shown.Width(shown.Cell(row, c)));
    widths[totalColumn] = std::max(widths[totalColumn], shown.Width(shown.Total(row)));
    if (withAmount)
      widths.back() = std::max(widths.back(), AmountText(amounts.weighted->RowAt(row).total).size());
  }

  std::string text, label;
  std::size_t lineAt = 0;
  auto endLine = [&] {
    while (text.size() > lineAt && text.back() == ' ') text.pop_back();
    text += '\n';
    Flush(out, text, false);
    lineAt = text.size();
  };
  auto first = [&](std::string_view text_) {
    text += text_;
    text.append(widths[0] - DisplayWidth(text_), ' ');
  };
  auto column = [&](std::size_t c, std::string_view text_) {
    text.append(2 + widths[c] - text_.size(), ' ');
    text += text_;
  };
  auto hours = [&](std::size_t c, long units) {
    text.append(2 + widths[c] - shown.Width(units), ' ');
    shown.Append(text, units);
  };
  first(fieldColumn);
  for (std::size_t p = 0; p < periods.size(); ++p)
    text.append(2 + widths[p + 1] - DisplayWidth(periods[p]), ' ') += periods[p];
  column(totalColumn, kTotal);
  if (withAmount) column(widths.size() - 1, amountColumn);
  endLine();
  // The columns' places from the first period's, so that a row's empty
  // periods (most of them, over years by month) go in as one run of
  // blanks and a row costs its cells, not every period.
  std::vector<std::size_t> periodAt(periods.size() + 1, 0);
  for (std::size_t p = 0; p < periods.size(); ++p) periodAt[p + 1] = periodAt[p] + 2 + widths[p + 1];
  for (std::size_t row = 0; row < totals.RowCount(); ++row) {
    const ReportTotals::Row r = totals.RowAt(row);
    label.clear();
    AppendRowLabel(label, totals, row, r);
    first(label);
    std::size_t next = 0;  // the first period not yet written
    for (std::size_t cell = 0; cell < r.cells.size(); ++cell) {
      const std::size_t p = r.cells[cell].period;
      if (p < next || p >= periods.size()) continue;  // the cells come in the periods' order
      text.append(periodAt[p] - periodAt[next], ' ');
      hours(p + 1, shown.Cell(row, cell));
      next = p + 1;
    }
    text.append(periodAt[periods.size()] - periodAt[next], ' ');
    hours(totalColumn, shown.Total(row));
    if (withAmount) column(widths.size() - 1, AmountText(amounts.weighted->RowAt(row).total));
    endLine();
  }
  first(kTotal);
  for (std::size_t p = 0; p < periods.size(); ++p) hours(p + 1, shown.Period(p));
  hours(totalColumn, shown.Grand());
  if (withAmount) column(widths.size() - 1, AmountText(amounts.weighted->Grand()));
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
  // Tags share their records' time, so their lines add up to more than
  // the time spent, which the total line shows.
  if (totals.TagsAt(0)) grand = totals.Grand();
  lines.push_back({"Total", grand, ChartLine::Kind::Total});
  return lines;
}

// The column names of the rows for scripts: the fields', then ours; a
// field named like one of ours is called by its field name.
std::vector<std::string> ScriptColumns(const ReportTotals& totals, const FieldNames& names, bool amount) {
  static constexpr std::array<std::string_view, 5> kOwn = {"period", "minutes", "hours", "running", "amount"};
  const std::size_t own = amount ? kOwn.size() : kOwn.size() - 1;
  std::vector<std::string> columns;
  for (const std::size_t f : totals.Fields()) {
    std::string name = names.columns[f];
    for (const std::string_view o : kOwn)
      if (FoldedText(name) == FoldedText(o)) name = std::string(logrec::kLogTableFields[f].Name);
    columns.push_back(name);
  }
  columns.insert(columns.end(), kOwn.begin(), kOwn.begin() + static_cast<std::ptrdiff_t>(own));
  return columns;
}

// Each group of the last field given, one row per period it has time in:
// visit(labels, period ("" for no date), minutes, running, row, cell).
template <typename Visit>
void ForEachScriptRow(const ReportTotals& totals, Visit visit) {
  std::vector<std::string> values;
  for (std::size_t row = 0; row < totals.RowCount(); ++row) {
    const ReportTotals::Row r = totals.RowAt(row);
    if (!r.leaf) continue;
    values.assign(r.depth == 1 ? 2 : 1, "");
    if (r.depth == 1) totals.AppendLabel(values[0], r.parent);
    totals.AppendLabel(values.back(), row);
    for (std::size_t cell = 0; cell < r.cells.size(); ++cell) {
      const ReportTotals::Cell& c = r.cells[cell];
      const std::string& period = totals.Periods()[c.period];
      visit(values, period == kNoDatePeriod ? std::string_view() : std::string_view(period), c.minutes,
            r.running, row, cell);
    }
  }
}

void WriteCsv(std::ostream& out, const std::vector<std::string>& columns, const ReportTotals& totals,
              const ShownHours& shown, const Amounts& amounts) {
  std::string text;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) text += ',';
    AppendCsvField(text, columns[i]);
  }
  text += "\r\n";
  ForEachScriptRow(totals, [&](const std::vector<std::string>& values, std::string_view period, long minutes,
                               bool running, std::size_t row, std::size_t cell) {
    for (const std::string& v : values) {
      AppendCsvField(text, v);
      text += ',';
    }
    AppendCsvField(text, period);
    text += ',' + std::to_string(minutes) + ',';
    shown.Append(text, shown.Cell(row, cell));
    text += running ? ",true" : ",false";
    if (amounts.weighted) text += "," + AmountText(amounts.weighted->RowAt(row).cells[cell].minutes);
    text += "\r\n";
    Flush(out, text, false);
  });
  Flush(out, text, true);
}

void WriteJson(std::ostream& out, const std::vector<std::string>& columns, const ReportTotals& totals,
               const ShownHours& shown, const Amounts& amounts) {
  std::string text = "[";
  bool any = false;
  ForEachScriptRow(totals, [&](const std::vector<std::string>& values, std::string_view period, long minutes,
                               bool running, std::size_t row, std::size_t cell) {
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
    if (shown.Decimal()) {
      shown.Append(text, shown.Cell(row, cell));
    } else {
      logrec::AppendJsonUtf8(text, FormatHours(minutes, false));
    }
    text += ", ";
    logrec::AppendJsonUtf8(text, columns[c++]);
    text += running ? ": true" : ": false";
    if (amounts.weighted) {
      text += ", ";
      logrec::AppendJsonUtf8(text, columns[c++]);
      text += ": " + AmountText(amounts.weighted->RowAt(row).cells[cell].minutes);
      if (!amounts.currency.empty()) {
        text += ", \"currency\": ";
        logrec::AppendJsonUtf8(text, amounts.currency);
      }
    }
    text += "}";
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

int RunReport(ToolEnv& env, std::span<const std::string> args) {
  CommandContext c("report", env);
  if (auto done = c.Begin(args)) return *done;
  ParsedArgs& parsed = c.parsed;
  if (parsed.Has("--csv") + parsed.Has("--json") + parsed.Has("--chart") + parsed.Has("--html") > 1)
    return UsageError(env, c.name, "give one of --csv, --json, --chart and --html");
  if (const auto html = parsed.Value("--html"); html && (html->empty() || *html == "-"))
    return UsageError(env, c.name, "--html needs a file to write the page to");
  const std::vector<std::string>& filterWords = parsed.fieldWords;
  const std::optional<std::string>& folder = parsed.folder;
  if (!LogIsThere(env, c.name, c.Log())) return kExitUnreadable;
  RecordSelection selection;
  if (!ParseSelection(env, c.name, parsed, filterWords, folder, selection)) return kExitUsage;
  ReportPeriod period = ReportPeriod::Month;
  // The user's settings give the defaults the command line may override.
  const settings::UserSettings& defaults = UserSettingsOf(env);
  if (const auto p = parsed.Has("--period") ? parsed.Value("--period") : defaults.period) {
    if (*p == "day") {
      period = ReportPeriod::Day;
    } else if (*p == "week") {
      period = ReportPeriod::Week;
    } else if (*p != "month") {
      return UsageError(env, c.name, "--period " + *p + ": give day, week or month");
    }
  }
  std::vector<std::size_t> fields;
  if (!ParseByFields(env, parsed.Has("--by") ? parsed.Value("--by") : defaults.by, selection.names, fields))
    return kExitUsage;
  const bool decimal = parsed.Has("--decimal");
  const bool overlaps = parsed.Has("--overlaps");
  const bool amount = parsed.Has("--amount");
  if (amount && parsed.Has("--chart"))
    return UsageError(env, "report", "--amount goes with the table, --csv, --json or --html");
  std::vector<std::pair<RecordFilter, long>> rates;
  if (amount) {
    if (defaults.rates.empty())
      return UsageError(
          env, "report",
          "--amount needs a rate in the settings " + defaults.path + " (rate FIELD=VALUE AMOUNT)");
    for (const settings::HourlyRate& rate : defaults.rates) {
      RecordFilter condition;
      std::string error;
      if (!condition.Parse(selection.names, {rate.condition}, error))
        return UsageError(env, "report", defaults.path + ": rate " + rate.condition + ": " + error);
      rates.emplace_back(std::move(condition), rate.centsPerHour);
    }
  }
  // The rate of a record: the first whose condition keeps it; 0 and
  // counted as unrated when none does.
  long unrated = 0;
  auto rateOf = [&](const std::array<std::string_view, logrec::kLogFieldCount>& values) {
    for (const auto& [condition, cents] : rates)
      if (condition.Keeps(values)) return cents;
    ++unrated;
    return 0L;
  };
  if (overlaps && (parsed.Has("--csv") || parsed.Has("--json") || parsed.Has("--html")))
    return UsageError(env, c.name, "--overlaps goes with the table or the chart");
  const std::optional<std::string> htmlPath = parsed.Value("--html");
  // The page's timeline: the week of the range's last day, else this week.
  const platform::LocalTime now = env.clock.Now();
  const long lastDay = selection.range.to.value_or(DaysFromCivil({now.year, now.month, now.day}));
  TimelineBuilder week(lastDay - IsoWeekday(lastDay), lastDay - IsoWeekday(lastDay) + 6, fields[0]);

  const LogPaths& paths = c.Log();
  LogReader reader(env, c.name, ReadUnderLocks(env, parsed));
  if (!reader.Open(paths)) return kExitUnreadable;
  // The chart shows the groups of the first field only.
  const std::vector<std::size_t> grouped = parsed.Has("--chart") ? std::vector<std::size_t>{fields[0]}
                                                                 : fields;
  auto newTotals = [&](const std::vector<std::size_t>& by) {
    ReportTotals made(by, parsed.Has("--exact"), period);
    if (selection.names.tagsField >= 0)
      made.SetTagsField(static_cast<std::size_t>(selection.names.tagsField));
    return made;
  };
  ReportTotals totals = newTotals(grouped);
  std::optional<ReportTotals> weighted;
  if (amount) weighted.emplace(newTotals(fields));
  // Both sums see the same records in the same order, so their rows and
  // cells lie alike.
  auto add = [&](const std::array<std::string_view, logrec::kLogFieldCount>& values, long minutes,
                 bool running) {
    totals.Add(values, minutes, running);
    if (weighted) weighted->Add(values, minutes * rateOf(values), running);
  };
  OverlapFinder overlapFinder;
  long unreadableElapsed = 0;
  // A server sums the records itself where the report needs of them no
  // more than the grouped fields, the filter's fields, the start's period
  // and the time: the page (every record's interval for its week), the
  // overlaps and the amounts (a rate per record) need the records.  The
  // sums are counted as a pass counts each record, so the output is the
  // same byte for byte; what the server cannot answer exactly is read.
  auto summedByStore = [&] {
    if (htmlPath || overlaps || amount) return false;
    logrec::SumQuestion question;
    question.fields = grouped;
    for (const std::size_t f : selection.filter.Fields()) question.fields.push_back(f);
    question.holds = selection.filter.Needed();
    question.period = period == ReportPeriod::Day    ? logrec::StartPeriod::Day
                      : period == ReportPeriod::Week ? logrec::StartPeriod::Week
                                                     : logrec::StartPeriod::Month;
    if (selection.range.from) question.from = IsoDate(CivilFromDays(*selection.range.from));
    if (selection.range.to) question.to = IsoDate(CivilFromDays(*selection.range.to));
    bool reserved = false;
    return reader.SumRecords(question, [&](const logrec::RecordSums& sums, const auto& values) {
      if (!reserved) totals.Reserve(static_cast<std::size_t>(std::max(reader.RecordCount(), 0)) + 1);
      reserved = true;
      if (!selection.Keeps(values)) return;
      const auto order = static_cast<std::uint32_t>(sums.firstRecNo);
      if (sums.whole) {
        const std::optional<int> minutes = ParseClockMinutes(values[kElapsedField]);
        if (!minutes) ++unreadableElapsed;
        totals.AddRecords(values, minutes.value_or(0), false, 1, order);
        return;
      }
      unreadableElapsed += static_cast<long>(sums.unreadable);
      totals.AddRecords(values, static_cast<long>(sums.minutes), false,
                        static_cast<std::uint32_t>(sums.records), order);
    });
  };
  int result = kExitOk;
  if (!summedByStore()) {
    // Whatever part of an answer came is dropped: every record is read.
    totals = newTotals(grouped);
    unreadableElapsed = 0;
    // The page's week may lie outside the range: it needs every record.
    if (!htmlPath) reader.ReadOnlyRange(selection.range);
    totals.Reserve(static_cast<std::size_t>(reader.RecordsHeld()) + 1);
    result = reader.ForEach(false, false, [&](const StoredRecord& r) {
      if (htmlPath && selection.filter.Keeps(r.values)) week.Add(r.values);
      if (!selection.Keeps(r)) return;
      if (overlaps) overlapFinder.Add(r.recNo, r.values);
      const std::optional<int> minutes = ParseClockMinutes(r.values[kElapsedField]);
      if (!minutes) ++unreadableElapsed;
      add(r.values, minutes.value_or(0), false);
    });
  }
  std::optional<RunningEntry> running = ReadRunningEntry(env, paths);
  if (running && !selection.Keeps(running->Views())) running.reset();
  if (running && parsed.Has("--running")) add(running->Views(), running->minutes, true);

  if (totals.OutOfMemory()) {
    return c.Fail(kExitUnreadable, "not enough memory for the totals of the log's groups");
  }
  totals.Finish();
  if (weighted) weighted->Finish();
  const ShownHours shown(totals, decimal);
  const Amounts amounts{weighted ? &*weighted : nullptr, defaults.currency.value_or("")};
  const std::vector<std::string>& periods = totals.Periods();
  std::string fieldColumn;
  for (const std::size_t f : fields)
    fieldColumn += (fieldColumn.empty() ? "" : " / ") + selection.names.columns[f];
  const bool terminal = env.terminalColumns && env.terminalColumns() > 0;
  if (parsed.Has("--chart")) {
    WriteChart(env.out, ChartLines(totals, parsed.Has("--period")),
               {OutputColumns(env), Utf8Locale(env), parsed.Has("--period")});
  } else if (parsed.Has("--csv")) {
    WriteCsv(env.out, ScriptColumns(totals, selection.names, amount), totals, shown, amounts);
  } else if (parsed.Has("--json")) {
    WriteJson(env.out, ScriptColumns(totals, selection.names, amount), totals, shown, amounts);
  } else if (!parsed.Has("--html")) {
    // The heading is for the reader at a terminal; a pipe or a file gets
    // the table alone, as it always did.
    if (terminal) env.out << SelectionHeading(env, selection) << "\n";
    WriteTable(env.out, fieldColumn, totals, shown, amounts);
  }
  if (!parsed.Has("--csv") && !parsed.Has("--json") && !parsed.Has("--html")) {
    if (running && parsed.Has("--running")) {
      env.out << "* holds the entry in progress, begun " << ToUtf8(running->values[kStartDateField]) << " "
              << ToUtf8(running->values[kStartTimeField]) << ", counted up to now\n";
    }
  }
  if (htmlPath) {
    const Timeline timeline = week.Build();
    const std::string html = ReportPageHtml({SelectionHeading(env, selection), fieldColumn, decimal, &totals,
                                             periods, &timeline, &shown, amounts.weighted, amounts.currency});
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
  if (amount && unrated != 0)
    env.err << "vortan-tool report: " << unrated << (unrated == 1 ? " record" : " records")
            << " that no rate of the settings names counted at 0.00\n";
  if (unreadableElapsed != 0)
    env.err << "vortan-tool report: " << unreadableElapsed
            << (unreadableElapsed == 1 ? " record" : " records")
            << " without a readable elapsed time counted as 0:00\n";
  // As check --overlaps: a script can tell that some were found.
  return result == kExitOk && overlapsFound ? kExitProblem : result;
}

}  // namespace vortan::tools
