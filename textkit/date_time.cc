// Dates as day numbers from 1 January 1900 and times as seconds since
// midnight, with the small pictures ("mm/dd/yy", "hh:mm:ss") that format and
// parse them.
#include <cstdlib>
#include <string>

#include "textkit/textkit.h"

namespace vortan::textkit {

namespace {

// Never changed by the program; kept as named values so the pictures read
// as they do on screen.
constexpr char kDateSeparator = '/';
constexpr char kTimeSeparator = ':';
// A year below 100 is taken as counted from 1900, so 85 means 1985 and 5 means 1905.
constexpr int kCenturyBase = 1900;
// This affects output alone: ParseTimeParts raises the typed letter to upper case and accepts
// both.
constexpr bool kUpperAmPm = false;
// A longer picture is cut to this length rather than refused.
constexpr std::size_t kPictureLimit = 20;
// Day number 0, 1 January 1900, in the calendar's days.
const long kDayNumberBase = DaysFromCivil({1900, 1, 1});

// Years of 100 and more pass unchanged, so a completed year can go through again, as it does when
// DayNumberOf hands its year to DateIsValid.
int FullYear(int year) {
  if (year < 100) {
    year += 1900;
    if (year < kCenturyBase) year += 100;
  }
  return year;
}

// These two change plain ASCII letters and do not depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string CutPicture(std::string_view picture) {
  return std::string(picture.substr(0, std::min(picture.size(), kPictureLimit)));
}

// The first run of a letter: the lower-case letter is looked for first, the
// upper-case one only when the lower-case one is absent; the run goes on
// while the letter follows in either case.
bool FindRun(const std::string& pic, char lower, std::size_t& start, std::size_t& length) {
  std::size_t at = pic.find(lower);
  if (at == std::string::npos) at = pic.find(Upper(lower));
  if (at == std::string::npos) return false;
  std::size_t end = at;
  while (end < pic.size() && Lower(pic[end]) == lower) ++end;
  start = at;
  length = end - at;
  return true;
}

// The length of the run decides how many digits appear: 1985 becomes "85" in "yy" and "1985" in
// "yyyy". A picture without the letter is left alone.
void FillPictureNumber(std::string& pic, char lower, long value) {
  std::size_t start = 0, length = 0;
  if (!FindRun(pic, lower, start, length)) return;
  std::string digits = std::to_string(value < 0 ? -value : value);
  // Right-aligned in 20 positions; the run takes the low-order ones.
  for (std::size_t k = 0; k < length; ++k) {
    const std::size_t pos = start + length - 1 - k;
    if (k < digits.size()) {
      pic[pos] = digits[digits.size() - 1 - k];
    } else {
      // The picture letter's case picks the padding, so it is read before it is overwritten: 7
      // gives "07" in "mm" and " 7" in "MM".
      pic[pos] = (pic[pos] == lower) ? '0' : ' ';
    }
  }
}

// Replaces the letter wherever it occurs, in both cases, while FillPictureNumber touches a single
// run.
void ReplacePictureLetter(std::string& pic, char lower, char with) {
  for (char& c : pic) {
    if (Lower(c) == lower) c = with;
  }
}

void ReplaceChar(std::string& pic, char from, char to) {
  for (char& c : pic) {
    if (c == from) c = to;
  }
}

// The first run of a letter for parsing: whichever case comes first.
bool FindParseRun(std::string_view pic, char lower, std::size_t& start, std::size_t& length) {
  std::size_t at = std::string_view::npos;
  for (std::size_t i = 0; i < pic.size(); ++i) {
    if (Lower(pic[i]) == lower) {
      at = i;
      break;
    }
  }
  if (at == std::string_view::npos) return false;
  std::size_t end = at;
  while (end < pic.size() && Lower(pic[end]) == lower) ++end;
  start = at;
  length = end - at;
  return true;
}

// Picture and text are matched by position: the digits are those standing under the letter's run.
// A letter the picture lacks gives 0, so "hh:mm" leaves the seconds at 0, while -1 means the text
// there cannot be read as a number.
int ParsePart(std::string_view pic, std::string_view text, char lower) {
  std::size_t start = 0, length = 0;
  if (!FindParseRun(pic, lower, start, length) || text.size() != pic.size()) return 0;
  std::string digits;
  for (std::size_t i = start; i < start + length; ++i) {
    // Blanks are skipped, so " 9" reads as 9; a part made of blanks alone has no digits and gives
    // -1 below.
    if (text[i] == ' ') continue;
    if (text[i] < '0' || text[i] > '9') return -1;
    digits += text[i];
  }
  if (digits.empty()) return -1;
  return std::atoi(digits.c_str());
}

}  // namespace

int MonthLength(int month, int year) { return DaysInMonth(FullYear(year), month); }

bool DateIsValid(int day, int month, int year) {
  year = FullYear(year);
  // The month is tested before MonthLength is asked about it. The last accepted date, 31 December
  // 2078, has day number 65378, which still fits in 16 bits.
  return day >= 1 && year >= 1900 && year <= 2078 && month >= 1 && month <= 12 &&
         day <= MonthLength(month, year);
}

// 1 January 1900 gives 0 and 1 February 1900 gives 31. Since 0 is a real date, callers must
// compare with kNoDate to detect a failure.
DayNumber DayNumberOf(int day, int month, int year) {
  year = FullYear(year);
  if (!DateIsValid(day, month, year)) return kNoDate;
  return static_cast<DayNumber>(DaysFromCivil({year, month, day}) - kDayNumberBase);
}

// kNoDate is a marker and not a count of days, so it must be caught before the calendar
// conversion.
DateParts3 DateParts(DayNumber n) {
  if (n == kNoDate) return {};
  const CalendarDate date = CivilFromDays(kDayNumberBase + n);
  return {date.day, date.month, date.year};
}

DayNumber TodayNumber(platform::Clock& clock) {
  // The clock is read once, so day, month and year belong to the same moment even around midnight.
  const platform::LocalTime now = clock.Now();
  return DayNumberOf(now.day, now.month, now.year);
}

std::string FormatDate(std::string_view picture, DayNumber n) {
  std::string pic = CutPicture(picture);
  if (n == kNoDate) {
    // Without a date the letters turn to blanks and the separators stay, so "mm/dd/yy" keeps its
    // width and its two slashes.
    for (char letter : {'m', 'd', 'y'}) ReplacePictureLetter(pic, letter, ' ');
  } else {
    const DateParts3 p = DateParts(n);
    FillPictureNumber(pic, 'm', p.month);
    FillPictureNumber(pic, 'd', p.day);
    FillPictureNumber(pic, 'y', p.year);
  }
  ReplaceChar(pic, '/', kDateSeparator);
  return pic;
}

// 45296 gives 12 hours (43200), leaving 2096 seconds, which are 34 minutes (2040) and 56 seconds.
// kNoTime is caught first and returns the parts as ClockParts starts them.
ClockParts SplitTime(TimeOfDay t) {
  ClockParts p;
  if (t == kNoTime) return p;
  p.hours = t / 3600;
  p.minutes = (t - 3600 * p.hours) / 60;
  p.seconds = t - 3600 * p.hours - 60 * p.minutes;
  return p;
}

// The sum is reduced as well as the hours, because 60 seconds can carry past midnight: 23, 59, 60
// adds up to 86400 and becomes 0.
TimeOfDay JoinTime(int hours, int minutes, int seconds) {
  hours %= 24;
  return (minutes * 60 + hours * 3600 + seconds) % 86400;
}

// JoinTime carries the extra 60 onwards: 10, 60, 0 becomes 39600, which is 11:00:00.
bool TimeIsValid(int hours, int minutes, int seconds) {
  // 60 passes for minutes and seconds, as it always has.
  return hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 60 && seconds >= 0 && seconds <= 60;
}

// parts is filled in even when the result is false, and may then hold -1.
bool ParseTimeParts(std::string_view picture, std::string_view text, ClockParts& parts) {
  const std::string pic = CutPicture(picture);
  parts.hours = ParsePart(pic, text, 'h');
  parts.minutes = ParsePart(pic, text, 'm');
  parts.seconds = ParsePart(pic, text, 's');
  // This test has to precede the am/pm step: adding 12 to an hour of -1 would give 11, which looks
  // valid.
  if (parts.hours < 0 || parts.minutes < 0 || parts.seconds < 0) return false;
  auto charAt = [&](std::size_t pos) { return pos < text.size() ? Upper(text[pos]) : ' '; };
  const std::size_t t = pic.find('t');
  if (t != std::string::npos) {
    const char c = charAt(t);
    if (c == 'P') {
      // 1 to 11 pm become 13 to 23 and 12 pm stays 12; a larger hour contradicts the mark and is
      // rejected.
      if (parts.hours < 12) {
        parts.hours += 12;
      } else if (parts.hours != 12) {
        parts.hours = -1;
      }
    } else if (c == 'A' || c == ' ') {
      // A blank counts as am. 12 am is midnight, hour 0, while a typed 0 or 13 does not exist on a
      // twelve-hour clock.
      if (parts.hours == 12) {
        parts.hours = 0;
      } else if (parts.hours == 0 || parts.hours > 12) {
        parts.hours = -1;
      }
    } else {
      parts.hours = -1;
    }
  }
  const std::size_t e = pic.find('e');
  if (e != std::string::npos) {
    const char c = charAt(e);
    // An hour of -1 is the failure mark here, which the closing TimeIsValid turns into false.
    if (c != 'M' && c != ' ') parts.hours = -1;
  }
  return TimeIsValid(parts.hours, parts.minutes, parts.seconds);
}

TimeOfDay ParseTime(std::string_view picture, std::string_view text) {
  ClockParts parts;
  if (!ParseTimeParts(picture, text, parts)) return kNoTime;
  return JoinTime(parts.hours, parts.minutes, parts.seconds);
}

// A t in the picture switches to twelve-hour time: 47100 (13:05) reads "13:05" with "hh:mm" and
// "01:05pm" with "hh:mmte".
std::string FormatTime(std::string_view picture, TimeOfDay t) {
  std::string pic = CutPicture(picture);
  ClockParts p = SplitTime(t);
  std::size_t ePos = std::string::npos;
  const std::size_t tPos = pic.find('t');
  if (tPos != std::string::npos) {
    // The half of the day is written before the hour is reduced below, after which 1 and 13 could
    // not be told apart.
    pic[tPos] = p.hours < 12 ? (kUpperAmPm ? 'A' : 'a') : (kUpperAmPm ? 'P' : 'p');
    ePos = pic.find('e');
    if (p.hours == 0) {
      p.hours = 12;
    } else if (p.hours > 12) {
      p.hours -= 12;
    }
  }
  if (t != kNoTime) {
    FillPictureNumber(pic, 'h', p.hours);
    FillPictureNumber(pic, 'm', p.minutes);
    FillPictureNumber(pic, 's', p.seconds);
  } else {
    for (char letter : {'h', 'm', 's'}) ReplacePictureLetter(pic, letter, ' ');
  }
  ReplaceChar(pic, ':', kTimeSeparator);
  // Written last, so the m of "am" is never taken for a minutes letter.
  if (ePos != std::string::npos) pic[ePos] = kUpperAmPm ? 'M' : 'm';
  return pic;
}

std::string FormatClockTime(std::string_view picture, TimeOfDay t) {
  std::string pic = CutPicture(picture);
  const std::size_t length = pic.size();
  // The added t makes FormatTime use twelve hours, and the resize cuts the mark off again: 47100
  // with "hh:mm" gives "01:05". A picture that already fills the limit gets no t and keeps 24-hour
  // time.
  if (pic.find('t') == std::string::npos && pic.size() < kPictureLimit) pic += 't';
  std::string text = FormatTime(pic, t);
  text.resize(length);
  return text;
}

// The order of the arguments does not matter, and midnight is not taken into account: 23:00 and
// 01:00 are 22 hours apart.
ClockParts TimeSpan(TimeOfDay first, TimeOfDay second) {
  return SplitTime(first > second ? first - second : second - first);
}

StampSpanResult StampSpan(const DateTimeStamp& a, const DateTimeStamp& b) {
  const bool aFirst = a.day < b.day || (a.day == b.day && a.time < b.time);
  const DateTimeStamp& earlier = aFirst ? a : b;
  const DateTimeStamp& later = aFirst ? b : a;
  StampSpanResult r;
  std::uint16_t days = static_cast<std::uint16_t>(later.day - earlier.day);
  std::int32_t laterTime = later.time;
  if (laterTime < earlier.time) {
    // Borrows a day when the later stamp has the earlier clock time. From day 10 at 82800 to day
    // 11 at 3600, days drops from 1 to 0 and 90000 - 82800 leaves 7200 seconds. The days must
    // differ in this case, so the count cannot fall below 0.
    days = static_cast<std::uint16_t>(days - 1);
    laterTime += 86400;
  }
  r.days = days;
  r.seconds = laterTime - earlier.time;
  return r;
}

}  // namespace vortan::textkit
