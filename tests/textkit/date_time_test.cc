/*
 * Checks the calendar and clock functions against worked values: dates to day numbers and back,
 * the same days against a second calendar, pictures to text and text to times, and differences
 * between times. Day 0 is 1 January 1900 and the last day, 65378, is 31 December 2078; times are
 * seconds since midnight.
 */
#include <gtest/gtest.h>

#include "textkit/textkit.h"

namespace vortan::textkit {
namespace {

TEST(DayNumberTest, KnownDates) {
  // 1900 is no leap year, so 28 February is day 58 and 1 March day 59. 1 January 1980 is 80 * 365
  // days plus the 19 leap days from 1904 to 1976, 29219.
  struct Case {
    int day, month, year;
    DayNumber expected;
  } cases[] = {
      {1, 1, 1900, 0},       {28, 2, 1900, 58},     {1, 3, 1900, 59},       {1, 1, 1980, 29219},
      {29, 2, 2000, 36583},  {31, 12, 2078, 65378}, {29, 2, 1900, kNoDate}, {31, 4, 1990, kNoDate},
      {1, 1, 2079, kNoDate}, {1, 1, 80, 29219},     {0, 1, 1990, kNoDate},  {1, 13, 1990, kNoDate},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayNumberOf(c.day, c.month, c.year), c.expected) << c.day << "/" << c.month << "/" << c.year;
  }
}

TEST(DayNumberTest, DatePartsInvertsDayNumberOverTheWholeRange) {
  for (std::uint32_t n = 0; n <= 65378; ++n) {
    const DateParts3 p = DateParts(static_cast<DayNumber>(n));
    ASSERT_EQ(DayNumberOf(p.day, p.month, p.year), n) << n;
  }
  const DateParts3 none = DateParts(kNoDate);
  EXPECT_EQ(none.day + none.month + none.year, 0);
}

// The program's day numbers and the tools' civil days are one calendar.
TEST(CalendarTest, DayNumbersCountTheCalendarsDays) {
  // DaysFromCivil counts from 1 January 1970, so the start of 1900 is -25567 and has to be taken
  // off before the counts agree.
  const long base = DaysFromCivil({1900, 1, 1});
  for (std::uint32_t n = 0; n <= 65378; ++n) {
    const DateParts3 p = DateParts(static_cast<DayNumber>(n));
    ASSERT_EQ(DaysFromCivil({p.year, p.month, p.day}) - base, static_cast<long>(n)) << n;
  }
  for (int year : {1900, 2100, 2001}) EXPECT_FALSE(LeapYear(year)) << year;
  for (int year : {2000, 2024, 4000}) EXPECT_TRUE(LeapYear(year)) << year;
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2024, 13), 0);
  EXPECT_FALSE(CheckedDate(2023, 2, 29));
  EXPECT_EQ(IsoDate(CivilFromDays(0)), "1970-01-01");
}

// The shortest span that does not go backwards; only when all do, the
// shortest backwards one.
TEST(CalendarTest, MinutesBetweenTakesTheShortestForwardReading) {
  struct Case {
    TimelineReadings start, stop;
    std::int64_t minutes;
  };
  // Starts 100 and 160 with the stop 161 give spans of 61 and 1, so 1 wins. With only 100 to 90
  // the size of the backward span, 10, is returned, and a stop without readings gives 0.
  const Case cases[] = {
      {{{100, 0}, 1}, {{160, 0}, 1}, 60},
      {{{100, 160}, 2}, {{161, 0}, 1}, 1},    // a start in the repeated hour
      {{{100, 0}, 1}, {{101, 161}, 2}, 1},    // a stop in it
      {{{159, 219}, 2}, {{100, 160}, 2}, 1},  // both: 02:59 to 02:00
      {{{100, 0}, 1}, {{90, 0}, 1}, 10},      // backwards only
      {{{100, 0}, 1}, {{0, 0}, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MinutesBetween(c.start, c.stop), c.minutes);
}

TEST(PictureTest, FormatsAndParses) {
  // Small picture letters pad with zeros, capitals with blanks. FormatTime counts 24 hours unless
  // the picture has "te", while FormatClockTime counts 12 without it: 47109 is 13:05:09 and prints
  // 01:05:09.
  struct Format {
    const char* picture;
    std::int32_t value;
    bool isDate;
    bool clock;
    const char* expected;
  } cases[] = {
      {"mm/dd/yy", 29219, true, false, "01/01/80"},
      {"mm/dd/yy", 65378, true, false, "12/31/78"},
      {"mm/dd/yy", kNoDate, true, false, "  /  /  "},
      {"MM/DD/YYYY", 29219, true, false, " 1/ 1/1980"},
      {"hh:mm", 0, false, false, "00:00"},
      {"hh:mm", 45000, false, false, "12:30"},
      {"hh:mm te", 45000, false, false, "12:30 pm"},
      {"hh:mm te", 0, false, false, "12:00 am"},
      {"hh:mm:ss", -1, false, false, "  :  :  "},
      {"HH:MM", 32700, false, false, " 9: 5"},
      {"hh:mm:ss", 47109, false, true, "01:05:09"},
      {"hh:mm", 0, false, true, "12:00"},
      {"hh:mm:ss", 1800, false, true, "12:30:00"},
  };
  for (const Format& c : cases) {
    const std::string got = c.isDate  ? FormatDate(c.picture, static_cast<DayNumber>(c.value))
                            : c.clock ? FormatClockTime(c.picture, c.value)
                                      : FormatTime(c.picture, c.value);
    EXPECT_EQ(got, c.expected) << c.picture << " " << c.value;
  }

  // 24:00 is refused with -1, but 23:60 passes and its 86400 seconds wrap to 0. With "te", 12:15
  // am is a quarter past midnight, 900.
  struct Parse {
    const char* picture;
    const char* text;
    TimeOfDay expected;
  } parses[] = {
      {"hh:mm", "09:30", 34200},       {"hh:mm", "9:30", 0},         {"hh:mm", "  :30", -1},
      {"hh:mm", "24:00", -1},          {"hh:mm", "23:60", 0},        {"hh:mm te", "12:15 am", 900},
      {"hh:mm te", "12:15 pm", 44100}, {"hh:mm te", "00:15 am", -1}, {"hh:mm", "0x:30", -1},
  };
  for (const Parse& c : parses) {
    EXPECT_EQ(ParseTime(c.picture, c.text), c.expected) << c.picture << " '" << c.text << "'";
  }
}

TEST(SpanTest, DifferencesDropWholeDays) {
  for (auto [a, b] : {std::pair{0, 3600}, std::pair{3600, 0}}) {
    const ClockParts p = TimeSpan(a, b);
    EXPECT_EQ(p.hours, 1);
    EXPECT_EQ(p.minutes + p.seconds, 0);
  }
  // 23:00 on day 10 to 01:00 on day 11 is 7200 seconds and no whole day, in either order of the
  // arguments.
  const DateTimeStamp x{10, 82800}, y{11, 3600};
  for (auto [a, b] : {std::pair{x, y}, std::pair{y, x}}) {
    const StampSpanResult r = StampSpan(a, b);
    EXPECT_EQ(r.days, 0);
    EXPECT_EQ(r.seconds, 7200);
  }
  EXPECT_EQ(JoinTime(25, 0, 0), 3600);
  EXPECT_EQ(JoinTime(23, 60, 0), 0);
}

}  // namespace
}  // namespace vortan::textkit
