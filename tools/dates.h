// The dates and times of the log and of the command line: stored
// "mm/dd/yy" dates and "hh:mm" times, dates given as arguments or as words
// (today, -2w, 2026-W51), and the range of --from and --to.  The calendar
// itself is textkit's.
#pragma once

#include <optional>
#include <string_view>

#include "textkit/textkit.h"
#include "tools/options.h"
#include "tools/tool_env.h"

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
// Which end of a range a date of --from or --to gives: a week or a month
// stands for its first day at the start and its last day at the end.
enum class RangeEnd { First, Last };
// A date of --from or --to: what ParseDateArgument reads, or, in any letter
// case, today, yesterday, a weekday name (monday ... sunday: the latest such
// day on or before today), -Nd or -Nw (N days or weeks before today), an ISO
// week YYYY-Www, or a month YYYY-MM.
std::optional<CalendarDate> ParseDateWord(std::string_view text, const CalendarDate& today,
                                          RangeEnd end);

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
bool ParseDateRange(ToolEnv& env, std::string_view command, const ParsedArgs& parsed,
                    DateRange& range);

}  // namespace vortan::tools
