// The dates and times of the log and of the command line: stored
// "mm/dd/yy" dates and "hh:mm" times, dates given as arguments or as words
// (today, -2w, 2026-W51), and the range of --from and --to.  The calendar
// itself is textkit's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "textkit/textkit.h"
#include "toolbase/options.h"
#include "toolbase/tool_env.h"

namespace vortan::tools {

using textkit::CalendarDate;
using textkit::CivilFromDays;
using textkit::DaysFromCivil;
using textkit::IsoDate;
using textkit::IsoWeek;
using textkit::IsoWeekday;
using textkit::IsoWeekOf;

// A stored "mm/dd/yy" date; two-digit years up to 78 are 2000 + yy, above
// 78 they are 1900 + yy, which covers every date the program can write.
std::optional<CalendarDate> ParseStoredDate(std::string_view text);
// A date given on the command line: YYYY-MM-DD or MM/DD/YY.
std::optional<CalendarDate> ParseDateArgument(std::string_view text);
// A stored or given "hh:mm" time (also h:mm): minutes since midnight.
std::optional<int> ParseClockMinutes(std::string_view text);
// "h:mm" of a span, the hours as many digits as they take.
std::string HoursMinutes(long minutes);
// Which end of a range a date of --from or --to gives: a week or a month
// stands for its first day at the start and its last day at the end.
enum class RangeEnd { First, Last };
// A date of --from or --to: what ParseDateArgument reads, or, in any letter
// case, today, yesterday, a weekday name (monday ... sunday: the latest such
// day on or before today), -Nd or -Nw (N days or weeks before today), an ISO
// week YYYY-Www, or a month YYYY-MM.
std::optional<CalendarDate> ParseDateWord(std::string_view text, const CalendarDate& today, RangeEnd end);

// The date range of --from and --to (ParseDateWord, today from the
// clock), inclusive; false after a usage message when a date cannot be read.
struct DateRange {
  std::optional<long> from, to;  // DaysFromCivil
  bool Limited() const { return from || to; }
  bool Contains(const std::optional<CalendarDate>& date) const;
};
// What the help of a command with --from and --to says of the dates.
inline constexpr std::string_view kDateHelp =
    "DATE: YYYY-MM-DD, MM/DD/YY, today, yesterday, monday ... sunday, -Nd, -Nw\n"
    "(days, weeks ago), YYYY-Www or YYYY-MM (a week or month: its first day for\n"
    "--from, its last for --to).\n";
// What a usage message says a date of --from or --to may be.
inline constexpr std::string_view kDateWordsHint =
    "give a date as YYYY-MM-DD, MM/DD/YY, today, yesterday, a weekday name, -Nd, -Nw, "
    "YYYY-Www or YYYY-MM";
bool ParseDateRange(ToolEnv& env, std::string_view command, const ParsedArgs& parsed, DateRange& range);

// ---- stamps (stamp_words.cc) --------------------------------------------

// A stamp as --at, --start or --stop give it: a day (DaysFromCivil), a time
// of day (minutes since midnight), or both.
struct StampWord {
  std::optional<long> day;
  std::optional<int> minute;
};
// HH:MM (a time alone); a date word of --from (ParseDateWord: YYYY-MM-DD,
// MM/DD/YY, today, yesterday, monday ..., -Nd, -Nw) alone or followed by a
// time ("yesterday 18:00", "2026-12-18 17:30", "2026-12-18T17:30"); "now";
// or an offset before now (-15m, -2h, -1h30m), which gives both.
std::optional<StampWord> ParseStampWord(std::string_view text, const platform::LocalTime& now);
// A signed shift of a stored stamp, as edit's --start, --stop and --move
// take it: -10m, +15m, +1h30m; nullopt for any other text.
std::optional<long> ShiftMinutes(std::string_view text);
// What a usage message says a stamp may be.
inline constexpr std::string_view kStampHint =
    "give HH:MM, a date (YYYY-MM-DD, MM/DD/YY, today, yesterday, a weekday name, -Nd) and a time "
    "(\"yesterday 18:00\"), or an offset before now (-15m, -1h30m)";
// A day the log's two-digit years can hold: 1979 to 2078.
bool StorableDay(long day);
// Why day cannot be stored: "the date ... cannot be stored (...)".
std::string UnstorableDateText(long day);
// The DaysFromCivil day of a stored day number.
long DaysOf(textkit::DayNumber day);
// Now as a stamp of the record model, with its place on the zone's timeline.
textkit::DateTimeStamp NowStamp(const platform::LocalTime& now);
// "2026-12-18 17:30".
std::string StampText(long day, int minute);
// The same of a stamp the program keeps ("" when it has no date).
std::string StampText(const textkit::DateTimeStamp& stamp);
// A span about to be stored, in whole minutes as the log keeps it.
struct StampedSpan {
  long startDay = 0;
  int startMinute = 0;
  long stopDay = 0;
  int stopMinute = 0;
};
// "" when the span can be stored truthfully; otherwise why not: a date
// outside 1979 to 2078, a start or stop after now, a stop before its start,
// or 24 hours or more, which the five-character elapsed time cannot hold
// (longSpanHint then says how to store it).
std::string SpanProblem(const StampedSpan& span, const platform::LocalTime& now,
                        std::string_view longSpanHint);
// The stamp as the record model takes it.
textkit::DateTimeStamp StoredStamp(long day, int minute);
// The start and stop of --date, --start and --stop (ParseStampWord), for
// add and edit.  A bare time falls on --date's day, else today's; a stop
// before its start on the same day falls on the next day.  Edit gives the
// stored values as defaults.  Refused (SpanProblem) with nothing written.
struct SpanDefaults {
  std::optional<long> date;  // the stored start date
  std::optional<int> startMinute, stopMinute;
};
int ResolveSpan(ToolEnv& env, std::string_view command, const ParsedArgs& parsed,
                const SpanDefaults& defaults, StampedSpan& span);

}  // namespace vortan::tools
