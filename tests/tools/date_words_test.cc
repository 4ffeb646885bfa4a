// The dates of --from and --to: words counted from a fixed today at the
// edges of months, years and ISO weeks, and the range they give a command.
#include <gtest/gtest.h>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

struct WordCase {
  CalendarDate today;
  std::string word;
  std::optional<std::string> first, last;  // IsoDate at --from and at --to
};

std::optional<std::string> Iso(const std::optional<CalendarDate>& date) {
  return date ? std::optional(IsoDate(*date)) : std::nullopt;
}

TEST(DateWords, CountFromTodayAcrossMonthYearAndWeekEdges) {
  const CalendarDate sunday{2026, 12, 20}, newYear{2027, 1, 1}, leapDay{2024, 3, 1};
  const CalendarDate monday{2024, 12, 30};  // ISO week 1 of 2025
  const WordCase cases[] = {
      // Plain dates pass through, at either end.
      {sunday, "2026-02-28", "2026-02-28", "2026-02-28"},
      {sunday, "02/28/26", "2026-02-28", "2026-02-28"},
      {sunday, "today", "2026-12-20", "2026-12-20"},
      {sunday, "TODAY", "2026-12-20", "2026-12-20"},
      {sunday, "Sunday", "2026-12-20", "2026-12-20"},  // today itself
      {sunday, "monday", "2026-12-14", "2026-12-14"},
      {sunday, "saturday", "2026-12-19", "2026-12-19"},
      {sunday, "-0d", "2026-12-20", "2026-12-20"},
      {sunday, "-1w", "2026-12-13", "2026-12-13"},
      // Over the year's end.
      {newYear, "yesterday", "2026-12-31", "2026-12-31"},
      {newYear, "friday", "2027-01-01", "2027-01-01"},
      {newYear, "thursday", "2026-12-31", "2026-12-31"},
      {newYear, "monday", "2026-12-28", "2026-12-28"},
      {newYear, "-1d", "2026-12-31", "2026-12-31"},
      {newYear, "-52w", "2026-01-02", "2026-01-02"},
      {newYear, "-366d", "2025-12-31", "2025-12-31"},
      // Over a leap day and a month's end.
      {leapDay, "yesterday", "2024-02-29", "2024-02-29"},
      {leapDay, "-29d", "2024-02-01", "2024-02-01"},
      {leapDay, "tuesday", "2024-02-27", "2024-02-27"},
      {monday, "sunday", "2024-12-29", "2024-12-29"},
      {monday, "monday", "2024-12-30", "2024-12-30"},
      // ISO weeks: Monday at the start, Sunday at the end, across years.
      {sunday, "2026-W51", "2026-12-14", "2026-12-20"},
      {sunday, "2026-w53", "2026-12-28", "2027-01-03"},  // 2026 began on a Thursday
      {sunday, "2025-W01", "2024-12-30", "2025-01-05"},
      {sunday, "2021-W01", "2021-01-04", "2021-01-10"},
      {sunday, "2020-W53", "2020-12-28", "2021-01-03"},
      {sunday, "2027-W53", std::nullopt, std::nullopt},  // 2027 has 52 weeks
      {sunday, "2026-W00", std::nullopt, std::nullopt},
      {sunday, "2026-W54", std::nullopt, std::nullopt},
      // Months: first and last day, February in leap and common years.
      {sunday, "2026-12", "2026-12-01", "2026-12-31"},
      {sunday, "2024-02", "2024-02-01", "2024-02-29"},
      {sunday, "2100-02", "2100-02-01", "2100-02-28"},
      {sunday, "2000-02", "2000-02-01", "2000-02-29"},
      {sunday, "2026-04", "2026-04-01", "2026-04-30"},
      {sunday, "2026-13", std::nullopt, std::nullopt},
      {sunday, "2026-00", std::nullopt, std::nullopt},
      // Not dates.
      {sunday, "someday", std::nullopt, std::nullopt},
      {sunday, "mon", std::nullopt, std::nullopt},
      {sunday, "-d", std::nullopt, std::nullopt},
      {sunday, "-3x", std::nullopt, std::nullopt},
      {sunday, "3d", std::nullopt, std::nullopt},
      {sunday, "-1.5w", std::nullopt, std::nullopt},
      {sunday, "2026-1", std::nullopt, std::nullopt},
      {sunday, "2026-W5", std::nullopt, std::nullopt},
      {sunday, "", std::nullopt, std::nullopt},
  };
  for (const WordCase& c : cases) {
    EXPECT_EQ(Iso(ParseDateWord(c.word, c.today, RangeEnd::First)), c.first)
        << c.word << " at " << IsoDate(c.today);
    EXPECT_EQ(Iso(ParseDateWord(c.word, c.today, RangeEnd::Last)), c.last)
        << c.word << " at " << IsoDate(c.today);
  }
}

// The stamps of --at, --start and --stop, ten minutes into a new year, so
// that every offset and "yesterday" crosses the day, month and year.
TEST(StampWords, TimesDatesAndOffsetsBeforeNow) {
  const platform::LocalTime now{2024, 1, 1, 0, 10, 30};
  const std::pair<std::string, std::string> cases[] = {
      {"09:15", "time 09:15"},
      {"now", "2024-01-01 00:10"},
      {"-15m", "2023-12-31 23:55"},
      {"-1h30m", "2023-12-31 22:40"},
      {"-2H", "2023-12-31 22:10"},
      {"-90m", "2023-12-31 22:40"},
      {"yesterday 18:00", "2023-12-31 18:00"},
      {"2026-12-18 17:30", "2026-12-18 17:30"},
      {"2026-12-18T17:30", "2026-12-18 17:30"},
      {"12/18/26  7:05", "2026-12-18 07:05"},
      {"-2d 08:00", "2023-12-30 08:00"},
      {"Friday 16:00", "2023-12-29 16:00"},
      {"yesterday", "day 2023-12-31"},
      {"2024-02-29", "day 2024-02-29"},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<StampWord> word = ParseStampWord(text, now);
    ASSERT_TRUE(word) << text;
    std::string got = word->day && word->minute ? StampText(*word->day, *word->minute)
                      : word->day               ? "day " + IsoDate(CivilFromDays(*word->day))
                                                : "time " + StampText(0, *word->minute).substr(11);
    EXPECT_EQ(got, expected) << text;
  }
  for (const char* bad : {"", "-", "-h", "-15", "-1m30h", "-15x", "25:00", "yesterday 25:00",
                          "2023-02-29 10:00", "soon", "18:00 yesterday"})
    EXPECT_FALSE(ParseStampWord(bad, now)) << bad;
}

TEST(DateWords, IsoWeeksOfTheDaysAroundNewYear) {
  const std::pair<CalendarDate, std::pair<int, int>> weeks[] = {
      {{2024, 12, 29}, {2024, 52}}, {{2024, 12, 30}, {2025, 1}}, {{2021, 1, 3}, {2020, 53}},
      {{2021, 1, 4}, {2021, 1}},    {{2027, 1, 3}, {2026, 53}},  {{2027, 1, 4}, {2027, 1}},
  };
  for (const auto& [date, week] : weeks) {
    const IsoWeek got = IsoWeekOf(date);
    EXPECT_EQ(std::make_pair(got.year, got.week), week) << IsoDate(date);
  }
}

// Every command reads its range through the same words, today from its clock.
class DateRangeOfACommand : public ::testing::Test, protected testing::ToolTestEnv {};

TEST_F(DateRangeOfACommand, WordsTakeTodayFromTheClockAndIncludeBothEnds) {
  testing::LogFixture log;
  for (const char* date : {"12/13/26", "12/14/26", "12/19/26", "12/20/26", "12/21/26"})
    log.Add({{"FN01", date}, {"STARTDATE", date}, {"ELAPSETIME", "00:01"}});
  Put(log);
  clock.Set(2026, 12, 20, 23, 59);
  struct Case {
    std::vector<std::string> range;
    std::string header;
  };
  const Case cases[] = {
      {{"--from", "monday", "--to", "today"}, "FN01,2026-12-14,2026-12-19,2026-12-20,Total"},
      {{"--from=-1w", "--to", "yesterday"}, "FN01,2026-12-13,2026-12-14,2026-12-19,Total"},
      {{"--from", "2026-W52"}, "FN01,2026-12-21,Total"},
      {{"--to", "2026-W50"}, "FN01,2026-12-13,Total"},
      {{"--from", "2026-12", "--to", "2026-12"},
       "FN01,2026-12-13,2026-12-14,2026-12-19,2026-12-20,2026-12-21,Total"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--period", "day", "--csv", "/log"};
    args.insert(args.begin(), c.range.begin(), c.range.end());
    ASSERT_EQ(ToolTestEnv::Run(RunReport, args), kExitOk) << err.str();
    // One CSV row per day with time, in order here: the table's columns.
    std::string header = "FN01", rows = out.str();
    for (std::size_t at = rows.find("\r\n") + 2; at < rows.size(); at = rows.find("\r\n", at) + 2) {
      const std::size_t comma = rows.find(',', at) + 1;
      header += "," + rows.substr(comma, rows.find(',', comma) - comma);
    }
    EXPECT_EQ(header + ",Total", c.header) << c.range[1];
  }
  EXPECT_EQ(ToolTestEnv::Run(RunExport, {"--to", "2027-W53", "/log"}), kExitUsage);
  EXPECT_NE(err.str().find("--to 2027-W53: give a date as YYYY-MM-DD, MM/DD/YY, today"), std::string::npos)
      << err.str();
  // A reversed range is refused, not taken as an empty one; one day is a range.
  EXPECT_EQ(ToolTestEnv::Run(RunList, {"--from", "today", "--to", "yesterday", "/log"}), kExitUsage);
  EXPECT_EQ(err.str().substr(0, err.str().find('\n')),
            "vortan-tool list: --from 2026-12-20 comes after --to 2026-12-19; give the earlier date first");
  EXPECT_EQ(ToolTestEnv::Run(RunList, {"--from", "today", "--to", "today", "/log"}), kExitOk) << err.str();
}

}  // namespace
}  // namespace vortan::tools
