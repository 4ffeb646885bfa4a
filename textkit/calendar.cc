// The civil calendar both programs count dates in: leap years, month
// lengths, days from a date and back, weekdays and ISO weeks.
#include <array>
#include <cstdio>

#include "textkit/textkit.h"

namespace vortan::textkit {

bool LeapYear(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // This also guards the array index. With a length of 0, CheckedDate refuses every day of such a
  // month.
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0);
}

std::optional<CalendarDate> CheckedDate(int year, int month, int day) {
  if (day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  return CalendarDate{year, month, day};
}

// Howard Hinnant's civil-calendar algorithms.
long DaysFromCivil(const CalendarDate& date) {
  // Years run from March here, so a leap day comes last and shifts no later month; January and
  // February belong to the year before.
  const long y = date.year - (date.month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are lowered first: -1 gives era -1 and yoe
  // 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long mp = (date.month + 9) % 12;
  const long doy = (153 * mp + 2) / 5 + date.day - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The offset makes 1970-01-01 day 0; CivilFromDays adds it back.
  return era * 146097 + doe - 719468;
}

CalendarDate CivilFromDays(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  // Leap days are taken out before dividing, or a cycle's last day would spill over: doe 1460
  // gives year 3, not 4.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

std::string IsoDate(const CalendarDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

// Monday is 0 and Sunday 6. Day 0, a Thursday, gives 3; the second modulo keeps days before 1970
// in range, so -4 gives 6.
int IsoWeekday(long days) { return static_cast<int>(((days + 3) % 7 + 7) % 7); }

IsoWeek IsoWeekOf(const CalendarDate& date) {
  // The week belongs to the year of its Thursday.
  const long days = DaysFromCivil(date);
  // 2021-01-01, a Friday, moves to 2020-12-31, day 365 counted from 0, hence week 53 of 2020.
  const CalendarDate thursday = CivilFromDays(days - IsoWeekday(days) + 3);
  const long dayOfYear = DaysFromCivil(thursday) - DaysFromCivil({thursday.year, 1, 1});
  return {thursday.year, static_cast<int>(dayOfYear / 7 + 1)};
}

// Tries every pairing of readings. The shortest span that doesn't run backward wins, even over a
// shorter backward one: start 60 with stops 50 and 120 gives 60. Backward spans count only when no
// other exists, and come back positive; no readings give 0.
std::int64_t MinutesBetween(const TimelineReadings& start, const TimelineReadings& stop) {
  std::optional<std::int64_t> forward, backward;
  for (int i = 0; i < start.count; ++i) {
    for (int j = 0; j < stop.count; ++j) {
      const std::int64_t span = stop.minutes[j] - start.minutes[i];
      std::optional<std::int64_t>& best = span >= 0 ? forward : backward;
      const std::int64_t length = span >= 0 ? span : -span;
      if (!best || length < *best) best = length;
    }
  }
  return forward ? *forward : backward.value_or(0);
}

}  // namespace vortan::textkit
