// Stored and given dates and times, and the range of --from and --to.
#include "toolbase/dates.h"

#include <cstdio>
#include <optional>
#include <string>

namespace vortan::tools {

namespace {

// Reads exactly count decimal digits and accepts no sign or blank. It tests the length itself, so
// callers may ask past the end of text. After false, value can hold a partial number ("1x" leaves
// 1) and must not be used.
bool Digits(std::string_view text, std::size_t from, std::size_t count, int& value) {
  if (from + count > text.size()) return false;
  value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

// Widths are fixed: "01/02/26" is read, "1/2/26" is not. The size test comes first because text[2]
// and text[5] would otherwise be read past the end of a short text.
std::optional<CalendarDate> ParseStoredDate(std::string_view text) {
  int month = 0, day = 0, yy = 0;
  if (text.size() != 8 || text[2] != '/' || text[5] != '/' || !Digits(text, 0, 2, month) ||
      !Digits(text, 3, 2, day) || !Digits(text, 6, 2, yy))
    return std::nullopt;
  return textkit::CheckedDate(yy <= 78 ? 2000 + yy : 1900 + yy, month, day);
}

std::optional<CalendarDate> ParseDateArgument(std::string_view text) {
  int year = 0, month = 0, day = 0;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-' && Digits(text, 0, 4, year) &&
      Digits(text, 5, 2, month) && Digits(text, 8, 2, day))
    return textkit::CheckedDate(year, month, day);
  // A slashed date may also carry a four-digit year. Whatever the first form left in the three
  // numbers does no harm, since each is written again before it is used here.
  if (text.size() == 10 && text[2] == '/' && text[5] == '/' && Digits(text, 0, 2, month) &&
      Digits(text, 3, 2, day) && Digits(text, 6, 4, year))
    return textkit::CheckedDate(year, month, day);
  return ParseStoredDate(text);
}

// The size must be colon + 3, which forces two minute digits: "9:05" gives 545, while "9:5" and
// "24:00" are refused.
std::optional<int> ParseClockMinutes(std::string_view text) {
  int hours = 0, minutes = 0;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 1 || colon > 2 || text.size() != colon + 3 ||
      !Digits(text, 0, colon, hours) || !Digits(text, colon + 1, 2, minutes) || hours > 23 || minutes > 59)
    return std::nullopt;
  return hours * 60 + minutes;
}

// Hours do not wrap at a day: 125 gives "2:05" and 1500 gives "25:00".
std::string HoursMinutes(long minutes) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld:%02ld", minutes / 60, minutes % 60);
  return text;
}

// A missing date passes only when neither end is set; with either one set it is left out.
bool DateRange::Contains(const std::optional<CalendarDate>& date) const {
  if (!Limited()) return true;
  if (!date) return false;
  const long day = DaysFromCivil(*date);
  return (!from || day >= *from) && (!to || day <= *to);
}

bool ParseDateRange(ToolEnv& env, std::string_view command, const ParsedArgs& parsed, DateRange& range) {
  range = DateRange{};
  for (const char* option : {"--from", "--to"}) {
    const std::optional<std::string> text = parsed.Value(option);
    if (!text) continue;
    // The same month given to both options covers it whole: 2026-02 is 1 February for --from and
    // 28 February for --to.
    const bool from = std::string_view(option) == "--from";
    const platform::LocalTime now = env.clock.Now();
    const std::optional<CalendarDate> date = ParseDateWord(*text, {now.year, now.month, now.day},
                                                           from ? RangeEnd::First : RangeEnd::Last);
    if (!date) {
      (void)UsageError(env, command, std::string(option) + " " + *text + ": " + std::string(kDateWordsHint));
      // Range may already hold --from when --to fails, so callers must not use it after false.
      return false;
    }
    (from ? range.from : range.to) = DaysFromCivil(*date);
  }
  // A range that ends before it begins would quietly hold nothing.
  if (range.from && range.to && *range.from > *range.to) {
    (void)UsageError(env, command,
                     "--from " + IsoDate(CivilFromDays(*range.from)) + " comes after --to " +
                         IsoDate(CivilFromDays(*range.to)) + "; give the earlier date first");
    return false;
  }
  return true;
}

}  // namespace vortan::tools
