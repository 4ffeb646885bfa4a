// The dates --from and --to take besides plain dates: words counted from
// today, ISO weeks and months, as time trackers' users type them.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "toolbase/dates.h"

namespace vortan::tools {

namespace {

constexpr std::array<std::string_view, 7> kWeekdays = {"monday", "tuesday",  "wednesday", "thursday",
                                                       "friday", "saturday", "sunday"};

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// 1 to 5 digits and nothing else: their number, or -1.
long Number(std::string_view text) {
  if (text.empty() || text.size() > 5) return -1;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The Monday of ISO week 1: the week that holds 4 January.
long FirstIsoMonday(int year) {
  const long january4 = DaysFromCivil({year, 1, 4});
  return january4 - IsoWeekday(january4);
}

}  // namespace

std::optional<CalendarDate> ParseDateWord(std::string_view text, const CalendarDate& today, RangeEnd end) {
  if (const std::optional<CalendarDate> date = ParseDateArgument(text)) return date;
  const std::string word = Lower(text);
  const long now = DaysFromCivil(today);
  if (word == "today") return today;
  if (word == "yesterday") return CivilFromDays(now - 1);
  if (const auto day = std::find(kWeekdays.begin(), kWeekdays.end(), word); day != kWeekdays.end()) {
    const long back = (IsoWeekday(now) - (day - kWeekdays.begin()) + 7) % 7;
    return CivilFromDays(now - back);
  }
  // -Nd, -Nw: days or weeks before today.
  if (word.size() >= 3 && word[0] == '-' && (word.back() == 'd' || word.back() == 'w')) {
    const long count = Number(std::string_view(word).substr(1, word.size() - 2));
    if (count < 0) return std::nullopt;
    return CivilFromDays(now - count * (word.back() == 'w' ? 7 : 1));
  }
  if (word.size() < 7 || word[4] != '-') return std::nullopt;
  const long year = Number(std::string_view(word).substr(0, 4));
  if (year < 0) return std::nullopt;
  // YYYY-Www: Monday to Sunday of an ISO week; week 53 only in the years that have one.
  if (word.size() == 8 && word[5] == 'w') {
    const long week = Number(std::string_view(word).substr(6, 2));
    if (week < 1 || week > 53) return std::nullopt;
    const long monday = FirstIsoMonday(static_cast<int>(year)) + (week - 1) * 7;
    if (IsoWeekOf(CivilFromDays(monday)).week != week) return std::nullopt;
    return CivilFromDays(end == RangeEnd::First ? monday : monday + 6);
  }
  // YYYY-MM: its first or its last day.
  if (word.size() == 7) {
    const long month = Number(std::string_view(word).substr(5, 2));
    if (month < 1 || month > 12) return std::nullopt;
    const int y = static_cast<int>(year), m = static_cast<int>(month);
    if (end == RangeEnd::First) return CalendarDate{y, m, 1};
    const CalendarDate next = m == 12 ? CalendarDate{y + 1, 1, 1} : CalendarDate{y, m + 1, 1};
    return CivilFromDays(DaysFromCivil(next) - 1);
  }
  return std::nullopt;
}

}  // namespace vortan::tools
