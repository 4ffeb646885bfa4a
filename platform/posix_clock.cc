// The system clock: the local date and time of day, and a steady count of
// milliseconds.
#include <errno.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/platform.h"

namespace vortan::platform {

namespace {

// Turns system time into local calendar fields and back by the C library's time zone rules, and
// reads a separate counter for intervals, which setting the wall clock does not disturb. Going
// from fields to an instant is ambiguous when clocks change: one function lets the library choose,
// the other tries both readings and falls back on that choice when neither fits.
class SystemClock : public Clock {
 public:
  LocalTime Now() override {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    // The nanoseconds become hundredths of a second, rounded down: 987654321 gives 98.
    return LocalTime{tm.tm_year + 1900,
                     tm.tm_mon + 1,
                     tm.tm_mday,
                     tm.tm_hour,
                     tm.tm_min,
                     tm.tm_sec,
                     static_cast<int>(ts.tv_nsec / 10000000),
                     static_cast<std::int32_t>(tm.tm_gmtoff)};
  }
  std::uint64_t MonotonicMs() override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
  }
};

}  // namespace

std::optional<LocalTime> LocalTimeAt(std::int64_t utcSeconds) {
  const auto seconds = static_cast<time_t>(utcSeconds);
  if (static_cast<std::int64_t>(seconds) != utcSeconds) return std::nullopt;
  struct tm tm;
  if (localtime_r(&seconds, &tm) == nullptr) return std::nullopt;
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

namespace {
struct tm BrokenDown(const LocalTime& local, int isDst) {
  struct tm tm {};
  tm.tm_year = local.year - 1900;
  tm.tm_mon = local.month - 1;
  tm.tm_mday = local.day;
  tm.tm_hour = local.hour;
  tm.tm_min = local.minute;
  tm.tm_sec = local.second;
  tm.tm_isdst = isDst;
  return tm;
}
}  // namespace

namespace {

// mktime asked for the summer-time reading of a stamp costs tens of
// microseconds in a zone that has none (it searches the zone's rules for
// one), and an import asks it twice a record.  Most days of any zone keep
// one offset from UTC all day long: for those a stamp's instant is the
// stamp less the offset, and only the days around a change of offset go to
// mktime.  A day is taken as steady when the offset is the same at every
// hour from the earliest instant any zone could call that day to the
// latest; no zone's rules change and change back within an hour.
class SteadyDays {
 public:
  // The day's one offset, or nullopt when it changes near that day.
  std::optional<std::int32_t> OffsetOf(std::int64_t day) {
    Follow();
    // A record's start and stop, and the next record's, mostly fall on
    // one day.
    if (lastDay_ && *lastDay_ == day) return lastOffset_;
    std::optional<std::int32_t> offset;
    if (const auto found = days_.find(day); found != days_.end()) {
      offset = found->second;
    } else {
      if (days_.size() >= kKept) days_.clear();
      offset = days_[day] = Measure(day);
    }
    lastDay_ = day;
    lastOffset_ = offset;
    return offset;
  }

 private:
  static constexpr std::size_t kKept = 1 << 16;
  // Offsets lie within 16 hours of UTC (today's extremes are -12 and +14).
  static constexpr std::int64_t kReach = 16 * 3600;

  // A changed TZ is a new zone: what was known of the old one goes.
  void Follow() {
    const char* tz = getenv("TZ");
    if (known_ && (tz ? tz_ && *tz_ == tz : !tz_)) return;
    tzset();  // localtime_r, unlike mktime, does not look at TZ again
    tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    known_ = true;
    days_.clear();
    hours_.clear();
    lastDay_.reset();
  }

  // Neighbouring days share most of the hours they look at (a day and the
  // 16 hours either side): each hour is asked of the system once, so a
  // pass over the days of ten years costs a call an hour, not 57 a day.
  std::optional<std::int32_t> Measure(std::int64_t day) {
    const std::int64_t first = day * 24 - kReach / 3600, last = (day + 1) * 24 + kReach / 3600;
    std::optional<std::int32_t> offset;
    for (std::int64_t hour = first; hour <= last; ++hour) {
      const std::optional<std::int32_t> here = OffsetAtHour(hour);
      if (!here || (offset && *offset != *here)) return std::nullopt;
      offset = here;
    }
    return offset;
  }

  std::optional<std::int32_t> OffsetAtHour(std::int64_t hour) {
    if (const auto found = hours_.find(hour); found != hours_.end()) return found->second;
    if (hours_.size() >= kKept) hours_.clear();
    const std::int64_t at = hour * 3600;
    const auto seconds = static_cast<time_t>(at);
    struct tm tm;
    if (static_cast<std::int64_t>(seconds) != at || localtime_r(&seconds, &tm) == nullptr)
      return hours_[hour] = std::nullopt;
    return hours_[hour] = static_cast<std::int32_t>(tm.tm_gmtoff);
  }

  std::unordered_map<std::int64_t, std::optional<std::int32_t>> days_, hours_;
  std::optional<std::string> tz_;
  bool known_ = false;
  std::optional<std::int64_t> lastDay_;
  std::optional<std::int32_t> lastOffset_;
};

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysSinceEpoch(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The instant of a local time on a day of one offset; nullopt when the
// day has a change near it, or the time is not an ordinary one (a day
// beyond its month, a leap second), which mktime normalises its own way.
std::optional<std::int64_t> SteadyInstant(const LocalTime& local) {
  static constexpr int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (local.month < 1 || local.month > 12 || local.day < 1 || local.day > kMonthDays[local.month - 1] ||
      local.hour < 0 || local.hour > 23 || local.minute < 0 || local.minute > 59 || local.second < 0 ||
      local.second > 59)
    return std::nullopt;
  const bool leap = (local.year % 4 == 0 && local.year % 100 != 0) || local.year % 400 == 0;
  if (local.month == 2 && local.day == 29 && !leap) return std::nullopt;
  thread_local SteadyDays days;
  const std::int64_t day = DaysSinceEpoch(local.year, local.month, local.day);
  const std::optional<std::int32_t> offset = days.OffsetOf(day);
  if (!offset) return std::nullopt;
  return day * 86400 + local.hour * 3600 + local.minute * 60 + local.second - *offset;
}

}  // namespace

std::optional<std::int64_t> InstantOfLocalTime(const LocalTime& local) {
  if (const std::optional<std::int64_t> steady = SteadyInstant(local)) return steady;
  struct tm tm = BrokenDown(local, -1);  // the zone's rules decide
  errno = 0;
  const time_t seconds = mktime(&tm);
  if (seconds == static_cast<time_t>(-1) && errno != 0) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

int InstantsOfLocalTime(const LocalTime& local, std::int64_t (&instants)[2]) {
  if (const std::optional<std::int64_t> steady = SteadyInstant(local)) {
    instants[0] = *steady;
    return 1;
  }
  int count = 0;
  // Each reading of the time, standard and summer, that gives the time back.
  for (int dst : {1, 0}) {
    struct tm tm = BrokenDown(local, dst);
    errno = 0;
    const time_t seconds = mktime(&tm);
    if (seconds == static_cast<time_t>(-1) && errno != 0) continue;
    if (tm.tm_hour != local.hour || tm.tm_min != local.minute || tm.tm_mday != local.day) continue;
    if (count == 1 && instants[0] == seconds) continue;
    instants[count++] = seconds;
  }
  if (count == 2 && instants[1] < instants[0]) std::swap(instants[0], instants[1]);
  if (count == 0) {
    const std::optional<std::int64_t> taken = InstantOfLocalTime(local);
    if (taken) instants[count++] = *taken;
  }
  return count;
}

std::unique_ptr<Clock> MakeSystemClock() { return std::make_unique<SystemClock>(); }

}  // namespace vortan::platform
