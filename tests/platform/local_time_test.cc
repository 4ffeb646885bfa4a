// The instants of local times, checked against the zone itself: every
// instant of the minutes around a zone's changes (and of days without one)
// is looked at with localtime_r, and the instants whose local time is the
// stamp are the answer, whatever shortcut the code takes.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/platform.h"

namespace vortan::platform {
namespace {

class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* tz = getenv("TZ")) saved_ = tz;
    setenv("TZ", zone, 1);  // no tzset: the code must notice by itself
  }
  ~ZoneScope() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

LocalTime Broken(std::int64_t utc, int shift) {
  const auto seconds = static_cast<time_t>(utc + shift);
  struct tm tm;
  gmtime_r(&seconds, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

// Every instant within a day of the stamp whose local time is the stamp, on
// the quarter hours that every zone here changes on.
std::vector<std::int64_t> Truth(const LocalTime& local) {
  tzset();
  struct tm want {};
  want.tm_year = local.year - 1900;
  want.tm_mon = local.month - 1;
  want.tm_mday = local.day;
  want.tm_hour = local.hour;
  want.tm_min = local.minute;
  const time_t asUtc = timegm(&want);
  std::vector<std::int64_t> found;
  for (std::int64_t t = asUtc - 26 * 3600; t <= asUtc + 26 * 3600; t += 15 * 60) {
    const auto seconds = static_cast<time_t>(t);
    struct tm tm;
    localtime_r(&seconds, &tm);
    if (tm.tm_year == want.tm_year && tm.tm_mon == want.tm_mon && tm.tm_mday == want.tm_mday &&
        tm.tm_hour == want.tm_hour && tm.tm_min == want.tm_min)
      found.push_back(t);
  }
  return found;
}

TEST(LocalTimeTest, InstantsAreTheZonesOwnAroundEveryKindOfChange) {
  struct Case {
    const char* zone;
    const char* day;  // a day of a change, or of none; the days around it are walked too
  };
  const Case cases[] = {
      {"Europe/Berlin", "2026-03-29"},       {"Europe/Berlin", "2026-10-25"},
      {"America/New_York", "2026-03-08"},    {"America/New_York", "2026-11-01"},
      {"Australia/Lord_Howe", "2026-04-05"},                                // a change of half an hour
      {"Australia/Lord_Howe", "2026-10-04"}, {"Asia/Tokyo", "1951-09-08"},  // summer time once kept
      {"Asia/Tokyo", "2026-06-15"},          {"UTC", "2026-03-29"},
      {"Pacific/Apia", "2011-12-29"},  // a whole day left out
  };
  for (const Case& c : cases) {
    ZoneScope zone(c.zone);
    struct tm day {};
    ASSERT_NE(strptime(c.day, "%Y-%m-%d", &day), nullptr);
    const std::int64_t midnight = timegm(&day);
    for (std::int64_t at = midnight - 86400; at < midnight + 2 * 86400; at += 15 * 60) {
      const LocalTime local = Broken(at, 0);
      const std::vector<std::int64_t> truth = Truth(local);
      std::int64_t instants[2] = {0, 0};
      const int count = InstantsOfLocalTime(local, instants);
      const std::optional<std::int64_t> one = InstantOfLocalTime(local);
      SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(local.year) + "-" +
                   std::to_string(local.month) + "-" + std::to_string(local.day) + " " +
                   std::to_string(local.hour) + ":" + std::to_string(local.minute));
      ASSERT_TRUE(one.has_value());
      if (truth.empty()) {
        // A time the change skips: the one mktime gives.
        EXPECT_EQ(count, 1);
        continue;
      }
      ASSERT_EQ(count, static_cast<int>(truth.size()));
      for (int i = 0; i < count; ++i) EXPECT_EQ(instants[i], truth[static_cast<std::size_t>(i)]);
      EXPECT_NE(std::find(truth.begin(), truth.end(), *one), truth.end());
    }
  }
}

TEST(LocalTimeTest, AChangedZoneIsTakenAtOnce) {
  const LocalTime noon{2026, 6, 15, 12, 0, 0, 0};
  std::int64_t instants[2];
  std::optional<std::int64_t> tokyo, utc;
  {
    ZoneScope zone("Asia/Tokyo");
    ASSERT_EQ(InstantsOfLocalTime(noon, instants), 1);
    tokyo = instants[0];
  }
  {
    ZoneScope zone("UTC");
    ASSERT_EQ(InstantsOfLocalTime(noon, instants), 1);
    utc = instants[0];
    EXPECT_EQ(InstantOfLocalTime(noon), utc);
  }
  EXPECT_EQ(*utc - *tokyo, 9 * 3600);
}

TEST(LocalTimeTest, DatesThatAreNotOrdinaryAreNormalisedAsBefore) {
  ZoneScope zone("UTC");
  // February 30 is March 2, as the system has always taken it.
  const std::optional<std::int64_t> feb30 = InstantOfLocalTime({2026, 2, 30, 8, 0, 0, 0});
  const std::optional<std::int64_t> mar2 = InstantOfLocalTime({2026, 3, 2, 8, 0, 0, 0});
  EXPECT_EQ(feb30, mar2);
  const std::optional<std::int64_t> leapless = InstantOfLocalTime({2025, 2, 29, 8, 0, 0, 0});
  EXPECT_EQ(leapless, InstantOfLocalTime({2025, 3, 1, 8, 0, 0, 0}));
}

}  // namespace
}  // namespace vortan::platform
