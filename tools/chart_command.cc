// vortan-tool chart: one line per day with the hours across and each record
// drawn over its interval, so the shape of a day shows at a glance.
#include <algorithm>
#include <cstdio>
#include <ostream>

#include "platform/platform.h"
#include "reports/reports.h"
#include "settings/settings.h"
#include "toolbase/toolbase.h"
#include "tools/command_context.h"
#include "tools/tool_commands.h"

namespace vortan::tools {

namespace {

constexpr long kLongestRange = 92;  // days: a quarter
// "Mon 05-06 " before the cells, " 10:05" after them.
constexpr int kPrefix = 10, kSuffix = 6;
// The cell lengths a line may use, finest first.
constexpr std::array<int, 6> kCellMinutes = {5, 10, 15, 20, 30, 60};
// Background colours (SGR 41 ... 46, 101 ... 106), black letters on them.
constexpr std::array<int, 12> kColours = {41, 42, 43, 44, 45, 46, 101, 102, 103, 104, 105, 106};
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Groups from the 63rd on share '+', so past that point the letter no longer tells two values
// apart.
char Letter(std::size_t group) { return group < kLetters.size() ? kLetters[group] : '+'; }

struct Style {
  bool colour = false;
  bool utf8 = false;
};

// The reset follows each piece, so a colour cannot run on into the next cell or the day's total.
// The escape bytes take no columns on screen; callers must count width from the text, not from the
// result's length. Colours repeat after twelve groups: group 12 has the colour of group 0 but the
// letter M.
std::string Painted(std::size_t group, std::string_view text, const Style& style) {
  if (!style.colour) return std::string(text);
  return "\x1b[30;" + std::to_string(kColours[group % kColours.size()]) + "m" + std::string(text) + "\x1b[0m";
}

}  // namespace

void WriteTimeline(std::ostream& out, const Timeline& timeline, int columns, bool colour, bool utf8) {
  const Style style{colour, utf8};
  const int minutesShown = (timeline.hourTo - timeline.hourFrom) * 60;
  const int room = std::max(columns - kPrefix - kSuffix, 1);
  int cell = kCellMinutes.back();
  // The finest cell that fits wins. With 80 columns there is room for 64 cells: a span of 24 hours
  // needs 72 cells at 20 minutes and 48 at 30, so 30 is taken. If even 60 is too coarse to fit, it
  // stays in use and the lines run past the width.
  for (const int c : kCellMinutes) {
    if (minutesShown / c <= room) {
      cell = c;
      break;
    }
  }
  // Exact, because each cell length divides 60. For the same reason each hour begins on a cell
  // boundary, which the scale and the hour marks below rely on.
  const int cells = minutesShown / cell;
  const int begin = timeline.hourFrom * 60;

  // The hours over the cells, each where its first cell is, as many as fit.
  std::string scale(static_cast<std::size_t>(kPrefix + cells), ' ');
  int freeFrom = 0;
  for (int hour = timeline.hourFrom; hour < timeline.hourTo; ++hour) {
    const int at = kPrefix + (hour * 60 - begin) / cell;
    if (at < freeFrom) continue;
    char label[16];
    std::snprintf(label, sizeof label, "%02d", hour);
    scale.replace(static_cast<std::size_t>(at), 2, label);
    // Two digits and one blank. With 60-minute cells an hour is one column wide, so only every
    // third hour gets a label.
    freeFrom = at + 3;
  }
  out << WithoutTrailingBlanks(scale) << "\n";

  // Both ends count, and a day without spans still gets its line.
  for (long day = timeline.firstDay; day <= timeline.lastDay; ++day) {
    const CalendarDate date = CivilFromDays(day);
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%s %02d-%02d ", WeekdayAbbreviation(day).data(), date.month,
                  date.day);
    std::string line = prefix;
    for (int c = 0; c < cells; ++c) {
      const int from = begin + c * cell, to = from + cell;
      // The value with the most minutes in the cell draws it.
      std::size_t best = 0;
      int bestMinutes = 0;
      for (const Timeline::Span& s : timeline.spans) {
        if (s.day != day) continue;
        // Zero or negative when the span lies outside the cell, so it can never win. At equal
        // minutes the lower group wins, which keeps the picture independent of the order of the
        // spans.
        const int shared = std::min(to, s.to) - std::max(from, s.from);
        if (shared > bestMinutes || (shared == bestMinutes && shared > 0 && s.group < best)) {
          best = s.group;
          bestMinutes = shared;
        }
      }
      if (bestMinutes > 0) {
        line += Painted(best, std::string(1, Letter(best)), style);
      } else if (from % 60 == 0) {
        // The middle dot is two bytes but one column, so the total after the cells stays aligned.
        line += utf8 ? "\u00B7" : ".";  // the hour's first cell
      } else {
        line += ' ';
      }
    }
    // The total comes from the timeline, not from the painted cells, where a single minute is
    // enough to fill a cell.
    const long minutes = timeline.DayMinutes(day);
    char total[16];
    std::snprintf(total, sizeof total, " %5s", minutes ? HoursMinutes(minutes).c_str() : "");
    line += total;
    out << WithoutTrailingBlanks(line) << "\n";
  }

  // The legend: each letter (on its colour) and its value, as many a line
  // as fit; then what a cell stands for.
  std::string legend;
  // Columns used on the current legend line, kept apart from legend.size() because colour escapes
  // and multibyte names make the string longer than it looks.
  std::size_t width = 0;
  for (std::size_t g = 0; g < timeline.groups.size(); ++g) {
    const std::string name = FitToWidth(timeline.groups[g],
                                        static_cast<std::size_t>(std::max(columns / 2, 8)), utf8);
    const std::size_t entry = 2 + DisplayWidth(name);
    // The 2 is the gap between entries: at 80 columns, a width of 70 and an entry of 9 make 81, so
    // a new line starts. The first entry on a line is placed without this test, so no empty line
    // is written.
    if (width != 0 && width + 2 + entry > static_cast<std::size_t>(columns)) {
      out << legend << "\n";
      legend.clear();
      width = 0;
    }
    if (width != 0) {
      legend += "  ";
      width += 2;
    }
    legend += Painted(g, std::string(1, Letter(g)), style) + " " + name;
    width += entry;
  }
  if (!legend.empty()) out << legend << "\n";
  out << "One cell: " << cell << " minutes.\n";
}

int RunChart(ToolEnv& env, std::span<const std::string> args) {
  CommandContext c("chart", env);
  if (auto done = c.Begin(args)) return *done;
  ParsedArgs& parsed = c.parsed;
  if (parsed.Has("--day") + parsed.Has("--week") + parsed.Has("--month") > 1)
    return UsageError(env, c.name, "give one of --day, --week and --month");
  const std::vector<std::string>& filterWords = parsed.fieldWords;
  const std::optional<std::string>& folder = parsed.folder;
  if (!LogIsThere(env, c.name, c.Log())) return kExitUnreadable;
  RecordSelection selection;
  if (!ParseSelection(env, c.name, parsed, filterWords, folder, selection)) return kExitUsage;
  int field = 0;
  // As report: --by, else the first field of the settings' by.
  std::optional<std::string> by = parsed.Value("--by");
  if (!by && UserSettingsOf(env).by)
    by = UserSettingsOf(env).by->substr(0, UserSettingsOf(env).by->find(','));
  if (by) {
    field = selection.names.Find(*by);
    if (field < 0)
      return UsageError(env, c.name,
                        "--by " + *by + ": no such field (the fields: " + selection.names.Known() + ")");
  }
  const platform::LocalTime now = env.clock.Now();
  const long today = DaysFromCivil({now.year, now.month, now.day});
  DateRange& range = selection.range;
  // The day, week or month that holds today; one --from or --to alone is
  // the first or last day of such a stretch.
  auto monthEnd = [](long day) {
    const CalendarDate d = CivilFromDays(day);
    return (d.month == 12 ? DaysFromCivil({d.year + 1, 1, 1}) : DaysFromCivil({d.year, d.month + 1, 1})) - 1;
  };
  const bool month = parsed.Has("--month"), week = !month && !parsed.Has("--day");
  long first = today, last = today;
  if (range.from && range.to) {
    first = *range.from;
    last = *range.to;
  } else if (range.from) {
    first = *range.from;
    last = month ? monthEnd(first) : week ? first + 6 : first;
  } else if (range.to) {
    // The week that holds the day, Monday to Sunday, as report --html
    // draws it.
    last = *range.to;
    const CalendarDate d = CivilFromDays(last);
    if (week) last = last - IsoWeekday(last) + 6;
    first = month ? DaysFromCivil({d.year, d.month, 1}) : week ? last - 6 : last;
  } else if (month) {
    first = DaysFromCivil({now.year, now.month, 1});
    last = monthEnd(first);
  } else if (week) {
    first = today - IsoWeekday(today);
    last = first + 6;
  }
  if (!SelectDays(env, c.name, first, last, kLongestRange, selection)) return kExitUsage;

  const LogPaths& paths = c.Log();
  LogReader reader(env, c.name, ReadUnderLocks(env, parsed));
  if (!reader.Open(paths)) return kExitUnreadable;
  reader.ReadOnlyRange(selection.range);
  TimelineBuilder builder(first, last, static_cast<std::size_t>(field));
  const int result = reader.ForEach(false, false, [&](const StoredRecord& r) {
    if (selection.Keeps(r)) builder.Add(r.values);
  });
  // The entry in progress is drawn up to now.
  if (parsed.Has("--running"))
    if (const std::optional<RunningEntry> running = ReadRunningEntry(env, paths);
        running && selection.Keeps(running->Views()))
      builder.Add(running->Views());
  const bool terminal = env.terminalColumns && env.terminalColumns() > 0;
  const std::optional<std::string> noColour = env.getenv("NO_COLOR");
  const std::optional<std::string> term = env.getenv("TERM");
  const bool colour = terminal && (!noColour || noColour->empty()) && term && *term != "dumb";
  env.out << IsoDate(CivilFromDays(first)) << (last > first ? " to " + IsoDate(CivilFromDays(last)) : "")
          << ", " << selection.names.columns[static_cast<std::size_t>(field)] << "; times in "
          << TimeZoneName(env) << "\n";
  WriteTimeline(env.out, builder.Build(), OutputColumns(env), colour, Utf8Locale(env));
  env.out.flush();
  return result;
}

}  // namespace vortan::tools
