// The stamps --at, --start and --stop take: a time of day, a date word with
// a time ("yesterday 18:00", "2026-12-18 17:30"), or an offset before now
// ("-15m", "-1h30m"); and the checks every stamped span passes before it is
// stored, so that nothing is written that the log would hold falsely.
#include <cctype>
#include <cstdio>
#include <string>

#include "logrec/logrec.h"
#include "toolbase/dates.h"
#include "toolbase/record_values.h"

namespace vortan::tools {

namespace {

// -1h30m, -2h, -45m: the minutes before now, or -1.
long OffsetMinutes(std::string_view text) {
  // The shortest offset is a sign, a digit and a unit, as in "-5m".
  if (text.size() < 3 || text[0] != '-') return -1;
  // number is -1 while no digits are waiting for their unit, which tells "-h" from "-0h".
  long total = 0, number = -1;
  bool hours = false, minutes = false;
  for (char c : text.substr(1)) {
    if (c >= '0' && c <= '9') {
      // A number above 99999 takes no further digit, so it ends at 999999 at most, and its 60-fold
      // as hours still fits a 32-bit long.
      if (number > 99999) return -1;
      // "-1h30m" runs as 1, then 60 in total, then 30, then 90. Hours must come before minutes,
      // and each unit comes once.
      number = (number < 0 ? 0 : number * 10) + (c - '0');
    } else if ((c == 'h' || c == 'H') && number >= 0 && !hours && !minutes) {
      total += number * 60;
      hours = true;
      number = -1;
    } else if ((c == 'm' || c == 'M') && number >= 0 && !minutes) {
      total += number;
      minutes = true;
      number = -1;
    } else {
      return -1;
    }
  }
  // Digits still waiting here had no unit, so "-1h30" is refused.
  return number < 0 ? total : -1;
}

}  // namespace

// The sign is swapped for the '-' that OffsetMinutes demands and applied again afterwards:
// "+1h30m" gives 90, "-15m" gives -15. A second sign is refused there.
std::optional<long> ShiftMinutes(std::string_view text) {
  if (text.empty() || (text[0] != '-' && text[0] != '+')) return std::nullopt;
  const long minutes = OffsetMinutes("-" + std::string(text.substr(1)));
  if (minutes < 0) return std::nullopt;
  return text[0] == '-' ? -minutes : minutes;
}

std::optional<StampWord> ParseStampWord(std::string_view text, const platform::LocalTime& now) {
  const CalendarDate today{now.year, now.month, now.day};
  // Days and minutes are joined in one count so that an offset can cross midnight: at 00:10,
  // "-15m" gives 23:55 of the day before.
  const long nowMinutes = DaysFromCivil(today) * 1440 + now.hour * 60 + now.minute;
  auto at = [](long minutes) { return StampWord{minutes / 1440, static_cast<int>(minutes % 1440)}; };
  if (text == "now") return at(nowMinutes);
  if (const long before = OffsetMinutes(text); before >= 0) return at(nowMinutes - before);
  // A bare time leaves the day open; ResolveSpan works it out from the other end or the date.
  if (const std::optional<int> minute = ParseClockMinutes(text)) return StampWord{std::nullopt, *minute};
  // A date and a time, apart by blanks or by ISO 8601's T.
  std::size_t split = text.find_last_of(" T");
  // The last blank or T splits the text, so a date may hold blanks itself. With text after the
  // split the answer falls here: both halves parse, or the word is refused without trying it as a
  // date alone.
  if (split != std::string_view::npos && split + 1 < text.size()) {
    std::string_view date = text.substr(0, split);
    while (!date.empty() && date.back() == ' ') date.remove_suffix(1);
    const std::optional<int> minute = ParseClockMinutes(text.substr(split + 1));
    const std::optional<CalendarDate> day = minute ? ParseDateWord(date, today, RangeEnd::First)
                                                   : std::nullopt;
    if (day) return StampWord{DaysFromCivil(*day), *minute};
    return std::nullopt;
  }
  // A date alone comes back without a minute, which lets ResolveSpan ask for the time of day
  // rather than call the word unreadable.
  if (const std::optional<CalendarDate> day = ParseDateWord(text, today, RangeEnd::First))
    return StampWord{DaysFromCivil(*day), std::nullopt};
  return std::nullopt;
}

bool StorableDay(long day) { return logrec::StorableYear(CivilFromDays(day).year); }

// Goes through year, month and day, so nothing relies on how the two day counts relate.
long DaysOf(textkit::DayNumber day) {
  const textkit::DateParts3 d = textkit::DateParts(day);
  return DaysFromCivil({d.year, d.month, d.day});
}

textkit::DateTimeStamp NowStamp(const platform::LocalTime& now) {
  // The time is in seconds since midnight: 18:30:15 is 66615.
  return {textkit::DayNumberOf(now.day, now.month, now.year), now.hour * 3600 + now.minute * 60 + now.second,
          now.utcOffset};
}

std::string UnstorableDateText(long day) {
  return "the date " + IsoDate(CivilFromDays(day)) + " cannot be stored (the log's two-digit years hold " +
         std::to_string(logrec::kFirstStorableYear) + " to " + std::to_string(logrec::kLastStorableYear) +
         ")";
}

std::string StampText(long day, int minute) {
  // Room for any int: the compiler cannot tell that minute is of one day.
  char time[32];
  std::snprintf(time, sizeof time, " %02d:%02d", minute / 60, minute % 60);
  return IsoDate(CivilFromDays(day)) + time;
}

// Seconds are dropped, so 66615 shows as 18:30, and a negative time shows as 00:00.
std::string StampText(const textkit::DateTimeStamp& stamp) {
  if (stamp.day == textkit::kNoDate) return "";
  const textkit::DateParts3 d = textkit::DateParts(stamp.day);
  return StampText(DaysFromCivil({d.year, d.month, d.day}), stamp.time < 0 ? 0 : stamp.time / 60);
}

// An empty result means the span may be stored. Both days are tested before StoredStamp is called
// on them.
std::string SpanProblem(const StampedSpan& s, const platform::LocalTime& now, std::string_view longSpanHint) {
  // A day outside the window has no stamp to ask about.
  for (const long day : {s.startDay, s.stopDay})
    if (!StorableDay(day)) return UnstorableDateText(day);
  const textkit::DateTimeStamp nowStamp = NowStamp(now);
  const logrec::SpanVerdict verdict = logrec::CheckSpan(StoredStamp(s.startDay, s.startMinute),
                                                        StoredStamp(s.stopDay, s.stopMinute), &nowStamp);
  switch (verdict.rule) {
    case logrec::SpanRule::Sound:
      return "";
    case logrec::SpanRule::DateOutside:
      return UnstorableDateText(s.startDay);
    case logrec::SpanRule::StartInFuture:
      return "the start " + StampText(s.startDay, s.startMinute) + " is in the future";
    case logrec::SpanRule::StopInFuture:
      return "the stop " + StampText(s.stopDay, s.stopMinute) + " is in the future";
    case logrec::SpanRule::StopBeforeStart:
      return "the stop " + StampText(s.stopDay, s.stopMinute) + " comes before the start " +
             StampText(s.startDay, s.startMinute);
    // Leaves the switch for the message below it, which takes the length from the verdict.
    case logrec::SpanRule::TooLong:
      break;
  }
  return "the span " + StampText(s.startDay, s.startMinute) + " to " + StampText(s.stopDay, s.stopMinute) +
         " is " + HoursMinutes(static_cast<long>(verdict.minutes)) +
         " long; the elapsed time holds less than 24 hours, " + std::string(longSpanHint);
}

// The order of the steps counts: the stop's minute, the start's minute, the start's day, then
// whichever day is still open. Each step reads what the ones before it settled.
int ResolveSpan(ToolEnv& env, std::string_view command, const ParsedArgs& parsed,
                const SpanDefaults& defaults, StampedSpan& span) {
  const platform::LocalTime now = env.clock.Now();
  const long today = DaysFromCivil({now.year, now.month, now.day});
  const int nowMinute = now.hour * 60 + now.minute;
  auto refuse = [&](const std::string& message) { return RefuseValue(env, command, message); };
  StampWord start, stop;
  std::optional<long> date = defaults.date;
  if (const auto text = parsed.Value("--date")) {
    const std::optional<CalendarDate> day = ParseDateWord(*text, {now.year, now.month, now.day},
                                                          RangeEnd::First);
    if (!day) return refuse("--date " + *text + " is not a date; " + std::string(kDateWordsHint));
    date = DaysFromCivil(*day);
  }
  for (const auto& [option, target] : {std::pair{"--start", &start}, std::pair{"--stop", &stop}}) {
    const auto text = parsed.Value(option);
    if (!text) continue;
    const std::optional<StampWord> word = ParseStampWord(*text, now);
    if (!word)
      return refuse(std::string(option) + " " + *text + " is not a time; " + std::string(kStampHint));
    if (!word->minute)
      return refuse(std::string(option) + " " + *text +
                    " has no time of day; add one, as in \"yesterday 18:00\"");
    // "now" and offsets carry a day too, so "--start -15m" together with --date is refused. A date
    // from defaults does not clash; the word's own day wins.
    if (word->day && parsed.Has("--date"))
      return refuse(std::string(option) + " " + *text + " has a date of its own; give the date once");
    *target = *word;
  }
  const bool startDated = start.day.has_value();
  if (!stop.minute && defaults.stopMinute) {
    stop.minute = defaults.stopMinute;  // edit: the stored stop time, on the start's day
  } else if (!stop.minute) {
    // add: now, today unless --date puts the record on another day.
    stop.minute = nowMinute;
    // With "--start yesterday 18:00" and no stop, the record runs until now, today. With a date
    // and a bare start, the stop's day stays open and follows the start's below.
    if (startDated || !date) stop.day = today;
  }
  // With no start given and no default, the start equals the stop, a span of no length.
  if (!start.minute) start.minute = defaults.startMinute.value_or(*stop.minute);
  if (!start.day) start.day = date;
  // Only whole minutes are stored, so the midnight rule goes by them: a
  // bare time before the other end's falls on the next (or the day before).
  const bool overMidnight = *stop.minute < *start.minute;
  // With a date, start 23:30 and stop 00:15 put the stop on the day after, as minute 15 is less
  // than 1410.
  if (start.day && !stop.day) stop.day = *start.day + (overMidnight ? 1 : 0);
  // Without a date the stop leads: the same times put the stop today and the start yesterday.
  if (!start.day) {
    if (!stop.day) stop.day = today;
    start.day = *stop.day - (overMidnight ? 1 : 0);
  }
  // Filled before the check, so a refused span is left in the caller's variable; go by the exit
  // code.
  span = {*start.day, *start.minute, *stop.day, *stop.minute};
  if (const std::string problem = SpanProblem(span, now,
                                              "so it cannot be stored as one record: store it as two");
      !problem.empty())
    return refuse(problem);
  return kExitOk;
}

// Holds whole minutes as seconds, 17:30 being 63000, and sets no UTC offset, unlike NowStamp. Ask
// StorableDay first, as SpanProblem does.
textkit::DateTimeStamp StoredStamp(long day, int minute) {
  const CalendarDate d = CivilFromDays(day);
  return {textkit::DayNumberOf(d.day, d.month, d.year), minute * 60};
}

}  // namespace vortan::tools
