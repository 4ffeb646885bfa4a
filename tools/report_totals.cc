// Sums per group and period, gathered one record at a time; the intervals
// records cover; the entry in progress as a record.
#include "tools/report_totals.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "logrec/logrec.h"
#include "tools/record_filter.h"

namespace vortan::tools {

// Month and week texts are zero-padded, so with four-digit years they sort by time as plain
// strings: 2024-09 comes before 2024-10.
std::string PeriodOf(const CalendarDate& date, ReportPeriod period) {
  char text[32];
  switch (period) {
    case ReportPeriod::Day:
      return IsoDate(date);
    case ReportPeriod::Month:
      std::snprintf(text, sizeof text, "%04d-%02d", date.year, date.month);
      return text;
    case ReportPeriod::Week: {
      // The year printed is the ISO week's own, which can differ from the date's: 2024-12-30 falls
      // in 2025-W01.
      const IsoWeek week = IsoWeekOf(date);
      std::snprintf(text, sizeof text, "%04d-W%02d", week.year, week.week);
      return text;
    }
  }
  return "";
}

std::string FormatHours(long minutes, bool decimal) {
  if (!decimal) return HoursMinutes(minutes);
  // Hundredths of an hour, rounded half up: 10 minutes are 0.17.
  const long hundredths = (minutes * 100 + 30) / 60;
  char text[32];
  // The padded remainder keeps 63 minutes, 105 hundredths, as 1.05 and not 1.5.
  std::snprintf(text, sizeof text, "%ld.%02ld", hundredths / 100, hundredths % 100);
  return text;
}

// fields must hold at least one index, because Add reads fields_[0] unchecked. A second index
// turns on the nested groups.
ReportTotals::ReportTotals(std::vector<std::size_t> fields, bool exact, ReportPeriod period)
    : fields_(std::move(fields)), exact_(exact), period_(period) {}

// Decides which values share a group. By default those equal after FoldedText do; in exact mode
// those with the same output text do, and values that show as nothing gather under kNoValue.
std::string ReportTotals::Key(std::string_view value) const {
  if (!exact_) return FoldedText(value);
  // Byte grouping in the order of the text shown, as report always had it.
  std::string shown;
  AppendOutputText(shown, WithoutTrailingBlanks(value), true);
  return shown.empty() ? std::string(kNoValue) : shown;
}

void ReportTotals::Sums::Add(std::string_view spelling, const std::string& period, long minutes,
                             bool isRunning, long order) {
  auto [at, added] = spellings.try_emplace(std::string(spelling));
  // Set only on the first sight of a spelling, since Label breaks ties by it.
  if (added) at->second.firstSeen = order;
  ++at->second.count;
  byPeriod[period] += minutes;
  total += minutes;
  running = running || isRunning;
}

// Picks the spelling with the most records, and on a tie the one met first. With two spellings at
// 2 records each, first seen at 0 and 3, the one from 0 wins wherever it stands in the map.
std::string ReportTotals::Sums::Label() const {
  const std::pair<const std::string, Spelling>* best = nullptr;
  for (const auto& s : spellings)
    if (!best || s.second.count > best->second.count ||
        (s.second.count == best->second.count && s.second.firstSeen < best->second.firstSeen))
      best = &s;
  std::string label;
  if (best) AppendOutputText(label, best->first, true);
  return label.empty() ? std::string(kNoValue) : label;
}

// Books the same minutes under the first field's group, the second field's inner group if there is
// one, the period and the grand total, so the sums agree at all levels.
void ReportTotals::Add(const std::array<std::string_view, 21>& values, long minutes, bool running) {
  const std::optional<CalendarDate> start = ParseStoredDate(values[kStartDateField]);
  static const std::string kNoDate(kNoDatePeriod);
  const std::string* period = &kNoDate;
  if (start) {
    // Caches the period text by day number, so records of the same day format it once. The pointer
    // taken below stays good because nothing more is inserted during this call.
    auto [at, added] = periodOfDay_.try_emplace(DaysFromCivil(*start));
    if (added) at->second = PeriodOf(*start, period_);
    period = &at->second;
  }
  // One number per record, shared by the outer and the inner sums, so both judge "first seen"
  // alike.
  const long order = added_++;
  const std::string_view first = WithoutTrailingBlanks(values[fields_[0]]);
  Group& group = groups_[Key(first)];
  group.sums.Add(first, *period, minutes, running, order);
  if (fields_.size() > 1) {
    const std::string_view second = WithoutTrailingBlanks(values[fields_[1]]);
    group.inner[Key(second)].Add(second, *period, minutes, running, order);
  }
  periodTotals_[*period] += minutes;
  grand_ += minutes;
}

// Gives each outer group's line followed at once by its inner lines. The flag after running is
// true for lines with nothing below them; adding up only those counts a record's minutes once.
std::vector<GroupLine> ReportTotals::Lines() const {
  std::vector<GroupLine> lines;
  const bool nested = fields_.size() > 1;
  for (const auto& [key, group] : groups_) {
    GroupLine line{0, group.sums.Label(), group.sums.byPeriod, group.sums.total, group.sums.running, !nested,
                   ""};
    // Copied before the move below empties line.label; the inner lines still need it.
    const std::string parent = line.label;
    lines.push_back(std::move(line));
    for (const auto& [innerKey, sums] : group.inner)
      lines.push_back({1, sums.Label(), sums.byPeriod, sums.total, sums.running, true, parent});
  }
  return lines;
}

// Keeps the order of periodTotals_, except that the period for undated records goes last, and
// appears only if such a record was added.
std::vector<std::string> ReportTotals::Periods() const {
  std::vector<std::string> periods;
  for (const auto& [p, minutes] : periodTotals_)
    if (p != kNoDatePeriod) periods.push_back(p);
  if (periodTotals_.count(std::string(kNoDatePeriod)) != 0) periods.emplace_back(kNoDatePeriod);
  return periods;
}

// ---- intervals ----------------------------------------------------------

std::optional<Interval> RecordInterval(const std::array<std::string_view, 21>& values) {
  const std::optional<CalendarDate> startDate = ParseStoredDate(values[kStartDateField]);
  const std::optional<int> startTime = ParseClockMinutes(values[kStartTimeField]);
  if (!startDate || !startTime) return std::nullopt;
  Interval interval;
  // Minutes on one scale across days, so 23:30 to 00:30 the next day is simply 60 apart.
  interval.start = DaysFromCivil(*startDate) * kMinutesPerDay + *startTime;
  const std::optional<CalendarDate> stopDate = ParseStoredDate(values[kStopDateField]);
  const std::optional<int> stopTime = ParseClockMinutes(values[kStopTimeField]);
  // Both halves of the stop are needed. Otherwise the elapsed time stands in: a start at minute
  // 540 with 90 elapsed stops at 630, and an unreadable elapsed time leaves a length of zero.
  if (stopDate && stopTime) {
    interval.stop = DaysFromCivil(*stopDate) * kMinutesPerDay + *stopTime;
  } else {
    interval.stop = interval.start + ParseClockMinutes(values[kElapsedField]).value_or(0);
  }
  // A stop before the start says nothing sound about the stretch.
  if (interval.stop < interval.start) interval.stop = interval.start;
  // Here stop is at or after start. Zero length is possible, and both OverlapFinder::Add and
  // TimelineBuilder::Add skip it.
  return interval;
}

// ---- the entry in progress ------------------------------------------------

std::array<std::string_view, 21> RunningEntry::Views() const {
  // The views point into values, so they hold only while this entry lives and its values stay
  // unchanged.
  std::array<std::string_view, 21> views;
  for (std::size_t i = 0; i < values.size(); ++i) views[i] = values[i];
  return views;
}

// Presents the open entry as a record that stops now. An entry that cannot be located, read or
// decoded, or that is revising, gives nullopt.
std::optional<RunningEntry> ReadRunningEntry(ToolEnv& env, const LogPaths& paths) {
  logrec::EntryFilePaths where;
  if (!logrec::LocateEntryFile(env.files, env.getenv, logrec::FolderOfPath(paths.table), where))
    return std::nullopt;
  std::string bytes, error;
  if (logrec::ReadEntryFile(env.files, where, bytes) != 0) return std::nullopt;
  logrec::EntryInProgress entry;
  if (!logrec::DecodeEntry(bytes, entry, error) || entry.Revising) return std::nullopt;
  // The clock is read once, so the elapsed minutes, stop date and stop time describe the same
  // moment.
  const platform::LocalTime now = env.clock.Now();
  textkit::DateTimeStamp stamp;
  stamp.day = textkit::DayNumberOf(now.day, now.month, now.year);
  // Seconds since midnight: 14:05:30 is 50730.
  stamp.time = now.hour * 3600 + now.minute * 60 + now.second;
  RunningEntry running;
  // Copies all the snapshot's fields first; the stop and elapsed fields are then overwritten, so
  // this must come before them.
  for (std::size_t i = 0; i < running.values.size(); ++i)
    running.values[i] = (entry.Snapshot.Record.*logrec::kLogFields[i].member).str();
  // Part minutes are dropped, 119 seconds being 1, and a start later than the clock counts as 0.
  running.minutes = std::max<long>(0, logrec::EntryElapsedSeconds(entry, stamp) / 60);
  char text[16];
  // Month, day, two-digit year: 7 March 2025 is 03/07/25.
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", now.month, now.day, now.year % 100);
  running.values[kStopDateField] = text;
  std::snprintf(text, sizeof text, "%02d:%02d", now.hour, now.minute);
  running.values[kStopTimeField] = text;
  running.values[kElapsedField].clear();
  return running;
}

}  // namespace vortan::tools

namespace vortan::tools {

std::string StampText(LocalMinute minute) {
  // Rounds down for minutes before day 0 too. Minute -1 gives day -1 and 1439 within it, 23:59,
  // where plain division would give day 0 and a negative time.
  const long day = static_cast<long>(minute >= 0 ? minute / kMinutesPerDay
                                                 : (minute - kMinutesPerDay + 1) / kMinutesPerDay);
  const long inDay = static_cast<long>(minute - static_cast<LocalMinute>(day) * kMinutesPerDay);
  char text[48];
  // WriteOverlaps cuts this text by position, the date in the first ten characters and the time
  // from index 11, so the leading blank matters.
  std::snprintf(text, sizeof text, " %02ld:%02ld", inDay / 60, inDay % 60);
  return IsoDate(CivilFromDays(day)) + text;
}

void OverlapFinder::Add(std::int32_t recNo, const std::array<std::string_view, 21>& values) {
  const std::optional<Interval> interval = RecordInterval(values);
  if (!interval || interval->stop <= interval->start) return;
  const std::string_view name = WithoutTrailingBlanks(values[kTextFieldCount - 1]);
  // Names equal after folding share one list of spans; the first spelling met is the one shown.
  auto [at, added] = names_.try_emplace(FoldedText(name));
  if (added) AppendOutputText(at->second.shown, name, true);
  at->second.spans.push_back({*interval, recNo});
}

// Compares each span only with the one reaching furthest, so a span is reported at most once as
// the later one, not for every pair. With 540-720, 550-560 and 600-660, the first stays the reach
// and overlaps the others by 10 and 60; measured against the second, the third would be missed.
std::vector<Overlap> OverlapFinder::Find() const {
  std::vector<Overlap> overlaps;
  for (const auto& [key, name] : names_) {
    std::vector<Span> spans = name.spans;
    // Stable, so spans with equal starts stay in the order they were added.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.interval.start < b.interval.start; });
    // The span reaching furthest so far: whatever starts before its end
    // overlaps it.
    const Span* reach = nullptr;
    for (const Span& s : spans) {
      // Strict, so a record starting at the minute another stops does not overlap it.
      if (reach && s.interval.start < reach->interval.stop) {
        const LocalMinute shared = std::min(s.interval.stop, reach->interval.stop) - s.interval.start;
        overlaps.push_back({name.shown.empty() ? std::string(kNoValue) : name.shown, reach->recNo, s.recNo,
                            reach->interval, s.interval, static_cast<long>(shared)});
      }
      if (!reach || s.interval.stop > reach->interval.stop) reach = &s;
    }
  }
  return overlaps;
}

void WriteOverlaps(std::ostream& out, const std::vector<Overlap>& overlaps) {
  // Gives "2024-03-01 09:00-10:30" within a day and "2024-03-01 23:30-2024-03-02 00:15" over
  // midnight.
  auto span = [](const Interval& i) {
    const std::string start = StampText(i.start), stop = StampText(i.stop);
    // The stop's date only when it is another day.
    return start + "-" + (stop.substr(0, 10) == start.substr(0, 10) ? stop.substr(11) : stop);
  };
  for (const Overlap& o : overlaps)
    out << o.name << ": record " << o.first << " (" << span(o.firstSpan) << ") overlaps record " << o.second
        << " (" << span(o.secondSpan) << ") by " << HoursMinutes(o.minutes) << "\n";
}

}  // namespace vortan::tools

namespace vortan::tools {

// Overlapping spans are each counted in full, so the sum can exceed the time actually covered.
long Timeline::DayMinutes(long day) const {
  long minutes = 0;
  for (const Span& s : spans)
    if (s.day == day) minutes += s.to - s.from;
  return minutes;
}

// Both days are inclusive.
TimelineBuilder::TimelineBuilder(long firstDay, long lastDay, std::size_t field) : field_(field) {
  timeline_.firstDay = firstDay;
  timeline_.lastDay = lastDay;
}

void TimelineBuilder::Add(const std::array<std::string_view, 21>& values) {
  const std::optional<Interval> interval = RecordInterval(values);
  if (!interval || interval->stop <= interval->start) return;
  const long firstDay = std::max(timeline_.firstDay, static_cast<long>(interval->start / kMinutesPerDay));
  // The stop is exclusive, hence the minus one: a record ending at midnight, minute 2880, has its
  // last day at 2879 / 1440 = 1 and puts no empty span on day 2.
  const long lastDay = std::min(timeline_.lastDay, static_cast<long>((interval->stop - 1) / kMinutesPerDay));
  if (firstDay > lastDay) return;  // not a minute of it in the range
  const std::string_view value = WithoutTrailingBlanks(values[field_]);
  // Reached only with time inside the range, so no group is made without a span.
  auto [at, added] = groupOf_.try_emplace(FoldedText(value));
  if (added) {
    // A provisional number in the order met, taken after the insertion, so the first is 0. Build
    // replaces it.
    at->second.first = groupOf_.size() - 1;
    AppendOutputText(at->second.second, value, true);
  }
  // Cuts the record at midnights: 22:00 to 02:00 becomes 1320-1440 on the first day and 0-120 on
  // the next.
  for (long day = firstDay; day <= lastDay; ++day) {
    const LocalMinute base = static_cast<LocalMinute>(day) * kMinutesPerDay;
    const int from = static_cast<int>(std::max<LocalMinute>(interval->start - base, 0));
    const int to = static_cast<int>(std::min<LocalMinute>(interval->stop - base, kMinutesPerDay));
    timeline_.spans.push_back({day, from, to, at->second.first});
  }
}

// Works on a copy, so the builder keeps its provisional numbers and can take more records
// afterwards.
Timeline TimelineBuilder::Build() const {
  Timeline timeline = timeline_;
  // Letters follow the values' order, not the order they were met in.
  std::vector<std::size_t> renumbered(groupOf_.size());
  for (const auto& [key, group] : groupOf_) {
    // Maps old number to new: if the value met second comes first in groupOf_, renumbered[1] is 0.
    renumbered[group.first] = timeline.groups.size();
    timeline.groups.push_back(group.second.empty() ? std::string(kNoValue) : group.second);
  }
  for (Timeline::Span& s : timeline.spans) {
    s.group = renumbered[s.group];
    // The hours only widen from their starting values. The end rounds up, so a span to 17:01,
    // minute 1021, needs hour 18, while one to 17:00 needs 17.
    timeline.hourFrom = std::min(timeline.hourFrom, s.from / 60);
    timeline.hourTo = std::max(timeline.hourTo, (s.to + 59) / 60);
  }
  return timeline;
}

}  // namespace vortan::tools
