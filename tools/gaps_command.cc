// vortan-tool gaps: per day, the stretches of the working day no record
// covers, and the day's untracked total: where the holes in a week are.
#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>

#include "platform/platform.h"
#include "reports/reports.h"
#include "settings/settings.h"
#include "toolbase/toolbase.h"
#include "tools/command_context.h"
#include "tools/tool_commands.h"

namespace vortan::tools {

namespace {

// A range of days longer than this is refused rather than printed.
constexpr long kLongestRange = 366 * 2;

// Takes minutes from midnight: 510 gives "08:30", and 1440, the end of a working day that runs to
// midnight, gives "24:00".
std::string ClockText(long minutes) {
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld", minutes / 60, minutes % 60);
  return text;
}

// The covered stretches of one day's working hours, kept merged, so a day
// holds at most as many as it has holes.
class Coverage {
 public:
  // Absorbs the spans the new stretch overlaps or touches: with 480-540 held, 540-600 makes
  // 480-600. An empty or reversed stretch is ignored, which is how time outside the working hours,
  // clipped to nothing, drops out.
  void Cover(long from, long to) {
    if (to <= from) return;
    std::vector<std::pair<long, long>> merged;
    for (const auto& [a, b] : spans_) {
      // from and to may widen during the loop, yet one pass is enough: the held spans lie apart,
      // so one already copied to merged cannot meet the wider stretch.
      if (b < from || a > to) {
        merged.emplace_back(a, b);
      } else {
        from = std::min(from, a);
        to = std::max(to, b);
      }
    }
    merged.emplace_back(from, to);
    // The new stretch was appended last, and Holes depends on the spans being in order.
    std::sort(merged.begin(), merged.end());
    spans_ = std::move(merged);
  }
  // The holes between begin and end.
  std::vector<std::pair<long, long>> Holes(long begin, long end) const {
    std::vector<std::pair<long, long>> holes;
    // at is the first minute not yet accounted for. From 480 to 1080 with 540-600 and 660-1080
    // covered, the holes are 480-540 and 600-660. The spans must lie within begin and end, as
    // RunGaps makes them by clipping.
    long at = begin;
    for (const auto& [a, b] : spans_) {
      if (a > at) holes.emplace_back(at, a);
      at = std::max(at, b);
    }
    if (at < end) holes.emplace_back(at, end);
    return holes;
  }

 private:
  std::vector<std::pair<long, long>> spans_;
};

// "Mon-Fri", "Mon-Thu, Sat", "every day".
std::string WorkingDaysText(const settings::WorkingDays& days) {
  std::string text;
  for (long d = 0; d < 7;) {
    if (!days[static_cast<std::size_t>(d)]) {
      ++d;
      continue;
    }
    // With Monday to Thursday and Saturday set, the runs are 0 to 3 and 5 to 5, giving "Mon-Thu,
    // Sat".
    long last = d;
    while (last + 1 < 7 && days[static_cast<std::size_t>(last + 1)]) ++last;
    // Day 0 of the calendar, 1 January 1970, was a Thursday: day 4 is a Monday.
    text += (text.empty() ? "" : ", ") + std::string(WeekdayAbbreviation(4 + d));
    if (last > d) text += "-" + std::string(WeekdayAbbreviation(4 + last));
    d = last + 1;
  }
  return text == "Mon-Sun" ? "every day" : text;
}

}  // namespace

// Gathers the covered time of each day in a map, then walks the range and prints what is left. The
// working hours come from --day first, then the user's settings, then 08:00-18:00.
int RunGaps(ToolEnv& env, std::span<const std::string> args) {
  CommandContext c("gaps", env);
  if (auto done = c.Begin(args)) return *done;
  ParsedArgs& parsed = c.parsed;
  const std::vector<std::string>& filterWords = parsed.fieldWords;
  const std::optional<std::string>& folder = parsed.folder;
  if (!LogIsThere(env, c.name, c.Log())) return kExitUnreadable;
  RecordSelection selection;
  if (!ParseSelection(env, c.name, parsed, filterWords, folder, selection)) return kExitUsage;
  const settings::UserSettings& settings = UserSettingsOf(env);
  long dayBegin = 8 * 60, dayEnd = 18 * 60;
  if (settings.workhours) {
    dayBegin = settings.workhours->first;
    dayEnd = settings.workhours->second;
  }
  const settings::WorkingDays workdays =
      settings.workdays.value_or(settings::WorkingDays{true, true, true, true, true, false, false});
  if (const auto span = parsed.Value("--day")) {
    // Without a dash the whole text is parsed as the start and the end stays unset, so the check
    // below refuses it.
    const std::size_t dash = span->find('-');
    const std::optional<int> a = ParseClockMinutes(span->substr(0, dash));
    const std::optional<int> b = dash == std::string::npos ? std::nullopt
                                                           : ParseClockMinutes(span->substr(dash + 1));
    // 24:00 is the end of the day, which ParseClockMinutes does not read.
    const std::optional<int> end = dash != std::string::npos && span->substr(dash + 1) == "24:00" ? 24 * 60
                                                                                                  : b;
    if (!a || !end || *end <= *a)
      return UsageError(env, c.name, "--day " + *span + ": give the working day as HH:MM-HH:MM, start first");
    dayBegin = *a;
    dayEnd = *end;
  }
  const platform::LocalTime now = env.clock.Now();
  const long today = DaysFromCivil({now.year, now.month, now.day});
  DateRange& range = selection.range;
  // With no range given both ends are today. A range with only a start runs to today, or covers
  // just its start day when that lies ahead; one with only an end is that single day.
  const long last = range.to ? *range.to : std::max(today, range.from.value_or(today));
  const long first = range.from ? *range.from : last;
  if (!SelectDays(env, c.name, first, last, kLongestRange, selection)) return kExitUsage;

  const LogPaths& paths = c.Log();
  LogReader reader(env, c.name, ReadUnderLocks(env, parsed));
  if (!reader.Open(paths)) return kExitUnreadable;
  reader.ReadOnlyRange(selection.range);
  // Holds only days that a kept interval touches; a day missing here is one hole over the whole
  // working day.
  std::map<long, Coverage> days;
  auto cover = [&](const std::array<std::string_view, logrec::kLogFieldCount>& values) {
    if (!selection.Keeps(values)) return;
    const std::optional<Interval> interval = RecordInterval(values);
    if (!interval) return;
    // Each day the interval touches, clipped to that day's working hours.
    for (long day = static_cast<long>(interval->start / kMinutesPerDay);
         day <= static_cast<long>((interval->stop - 1) / kMinutesPerDay) && day <= last; ++day) {
      if (day < first) continue;
      const LocalMinute base = static_cast<LocalMinute>(day) * kMinutesPerDay;
      // Monday 17:00 to Tuesday 09:30 with hours 08:00-18:00 covers 1020-1080 on Monday; on
      // Tuesday the start is -420, raised to 480, and the stop 570, so 480-570.
      const long from = static_cast<long>(std::max<LocalMinute>(interval->start - base, dayBegin));
      const long to = static_cast<long>(std::min<LocalMinute>(interval->stop - base, dayEnd));
      days[day].Cover(from, to);
    }
  };
  // Whatever ForEach returns, the report is printed and result becomes the exit code.
  const int result = reader.ForEach(false, false, [&](const StoredRecord& r) { cover(r.values); });
  // The entry in progress covers its time up to now.
  if (parsed.Has("--running"))
    if (const std::optional<RunningEntry> running = ReadRunningEntry(env, paths)) cover(running->Views());
  std::string text;
  long untracked = 0, workingDays = 0;
  for (long day = first; day <= last; ++day) {
    // Days off add nothing to the totals, even when records cover part of them.
    if (!workdays[static_cast<std::size_t>(IsoWeekday(day))]) {
      text += std::string(WeekdayAbbreviation(day)) + " " + IsoDate(CivilFromDays(day)) +
              "  not a working day\n";
      continue;
    }
    ++workingDays;
    const auto it = days.find(day);
    const std::vector<std::pair<long, long>> holes =
        it == days.end() ? std::vector<std::pair<long, long>>{{dayBegin, dayEnd}}
                         : it->second.Holes(dayBegin, dayEnd);
    long dayHoles = 0;
    for (const auto& [a, b] : holes) dayHoles += b - a;
    untracked += dayHoles;
    text += std::string(WeekdayAbbreviation(day)) + " " + IsoDate(CivilFromDays(day)) + "  untracked " +
            HoursMinutes(dayHoles) + "\n";
    for (const auto& [a, b] : holes)
      text += "  " + ClockText(a) + "-" + ClockText(b) + "  " + HoursMinutes(b - a) + "\n";
  }
  // For a single day the sum would add nothing to that day's own line.
  if (last > first)
    text += "Untracked in all: " + HoursMinutes(untracked) + " in " + std::to_string(workingDays) +
            (workingDays == 1 ? " working day" : " working days") + " (" + WorkingDaysText(workdays) + ", " +
            ClockText(dayBegin) + "-" + ClockText(dayEnd) + ")\n";
  env.out << "Working days " << WorkingDaysText(workdays) << ", " << ClockText(dayBegin) << "-"
          << ClockText(dayEnd) << "; times in " << TimeZoneName(env) << "\n"
          << text;
  env.out.flush();
  return result;
}

}  // namespace vortan::tools
