// The system clock: the local date and time of day, and a steady count of
// milliseconds.
#include <errno.h>
#include <time.h>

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

std::optional<std::int64_t> InstantOfLocalTime(const LocalTime& local) {
  struct tm tm = BrokenDown(local, -1);  // the zone's rules decide
  errno = 0;
  const time_t seconds = mktime(&tm);
  // -1 is also the valid instant one second before the epoch, so errno, cleared beforehand, tells
  // the two apart.
  if (seconds == static_cast<time_t>(-1) && errno != 0) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

int InstantsOfLocalTime(const LocalTime& local, std::int64_t (&instants)[2]) {
  int count = 0;
  // Each reading of the time, standard and summer, that gives the time back.
  for (int dst : {1, 0}) {
    struct tm tm = BrokenDown(local, dst);
    errno = 0;
    const time_t seconds = mktime(&tm);
    if (seconds == static_cast<time_t>(-1) && errno != 0) continue;
    // mktime normalises tm in place, so a wrong reading shows as a changed field: noon in winter
    // read as summer time comes back as 11:00 and is dropped.
    if (tm.tm_hour != local.hour || tm.tm_min != local.minute || tm.tm_mday != local.day) continue;
    if (count == 1 && instants[0] == seconds) continue;
    instants[count++] = seconds;
  }
  if (count == 2 && instants[1] < instants[0]) std::swap(instants[0], instants[1]);
  // A time skipped when clocks go forward matches neither reading; the library's pick stands in,
  // and the count stays 0 only if that fails too.
  if (count == 0) {
    const std::optional<std::int64_t> taken = InstantOfLocalTime(local);
    if (taken) instants[count++] = *taken;
  }
  return count;
}

std::unique_ptr<Clock> MakeSystemClock() { return std::make_unique<SystemClock>(); }

}  // namespace vortan::platform
