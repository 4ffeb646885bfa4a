// The log record model: memo areas, moving a record into the table's record
// buffer by field name, and the stamps and memo blocks of a stored record.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "logrec/logrec_steps.h"

namespace vortan::logrec {

using dbf::EngineStatus;

namespace {
constexpr std::int64_t kMinutesPerDay = 24 * 60;
}  // namespace

std::string NewLogTableBytes(const platform::LocalTime& date) {
  return dbf::NewTableBytes(date, kLogTableFields);
}

std::string NewLogMemoBytes() { return dbf::NewMemoFileBytes(); }

std::size_t MemoTextLength(const MemoArea& area) {
  auto end = std::find_if(area.begin(), area.end(),
                          [](std::uint8_t b) { return b == 0 || b == kMemoEndMark; });
  return static_cast<std::size_t>(end - area.begin());
}

std::string_view MemoTextView(const MemoArea& area) {
  return {reinterpret_cast<const char*>(area.data()), MemoTextLength(area)};
}

void SetMemoText(MemoArea& area, std::string_view text, int endMarks) {
  // One end mark always fits: the text keeps at most the area less one byte.
  std::size_t length = std::min(text.size(), area.size() - 1);
  std::copy_n(reinterpret_cast<const std::uint8_t*>(text.data()), length, area.begin());
  std::size_t marks = std::min<std::size_t>(std::max(endMarks, 1), area.size() - length);
  std::fill_n(area.begin() + length, marks, kMemoEndMark);
}

EngineStatus PutRecordFields(LogStore& storage, const LogRecord& record, RecordBytes& bytes,
                             EngineStatus* memoFieldStatus) {
  // Without an open log every put fails with ErrNotOpen.
  bytes.fill(' ');
  EngineStatus firstFailure = EngineStatus::Ok;
  EngineStatus status = EngineStatus::Ok;
  for (std::size_t i = 0; i < kLogFields.size(); ++i) {
    status = storage.PutLogField(i, bytes, (record.*kLogFields[i].member).view());
    if (firstFailure == EngineStatus::Ok) firstFailure = status;
  }
  // MEMOFLD is put last.
  if (memoFieldStatus) *memoFieldStatus = status;
  return firstFailure;
}

std::uint16_t MemoBlockCount(const MemoArea& text) {
  return static_cast<std::uint16_t>(MemoTextLength(text) / dbf::kMemoBlockBytes + 1);
}

void StampRecordStart(LogRecord& record, const DateTimeStamp& start) {
  record.STARTDATE = textkit::FormatDate("mm/dd/yy", start.day);
  record.STARTTIME = textkit::FormatTime("hh:mm", start.time);
}

void StampRecordStop(LogRecord& record, const DateTimeStamp& stop, const DateTimeStamp& from,
                     const textkit::ClockParts& previous) {
  record.STOPDATE = textkit::FormatDate("mm/dd/yy", stop.day);
  record.STOPTIME = textkit::FormatTime("hh:mm", stop.time);
  // JoinTime wraps the sum at 24 hours, as the five characters of the field
  // always have (a previous 23:30 plus an hour is 00:30).
  const textkit::TimeOfDay elapsed = textkit::JoinTime(previous.hours, previous.minutes,
                                                       previous.seconds + ElapsedSeconds(from, stop));
  record.ELAPSETIME = textkit::FormatTime("hh:mm", elapsed);
}

namespace {

// Where a stamp lies on the zone's timeline, by the whole minute it stores:
// from the offset the clock gave when it was taken, else by reading its
// text in the zone TZ names.
textkit::TimelineReadings Readings(const DateTimeStamp& stamp) {
  textkit::TimelineReadings r;
  const textkit::DateParts3 d = textkit::DateParts(stamp.day);
  const std::int64_t minuteOfDay = stamp.time / 60;
  const std::int64_t local = textkit::DaysFromCivil({d.year, d.month, d.day}) * kMinutesPerDay + minuteOfDay;
  if (stamp.utcOffset != platform::kNoUtcOffset) {
    r.minutes[r.count++] = local - stamp.utcOffset / 60;
    return r;
  }
  std::int64_t instants[2] = {0, 0};
  const platform::LocalTime time{
      d.year, d.month, d.day, static_cast<int>(minuteOfDay / 60), static_cast<int>(minuteOfDay % 60), 0, 0};
  r.count = platform::InstantsOfLocalTime(time, instants);
  for (int i = 0; i < r.count; ++i) r.minutes[static_cast<std::size_t>(i)] = instants[i] / 60;
  if (r.count == 0) r.minutes[r.count++] = local;
  return r;
}

}  // namespace

std::int32_t ElapsedSeconds(const DateTimeStamp& start, const DateTimeStamp& stop) {
  return static_cast<std::int32_t>(ElapsedMinutes(start, stop) % kMinutesPerDay * 60);
}

std::int64_t ElapsedMinutes(const DateTimeStamp& start, const DateTimeStamp& stop) {
  // By whole minutes, as the stamps are stored ("hh:mm"), so the running
  // time always equals what a save at that moment stores.
  std::int64_t minutes = 0;
  if (start.day == textkit::kNoDate || stop.day == textkit::kNoDate) {
    minutes = stop.time / 60 - start.time / 60;
    if (minutes < 0) minutes = -minutes;
  } else {
    // The time that passed, across a daylight-saving change too; a stop
    // before the start (a clock set back) counts the other way.
    minutes = textkit::MinutesBetween(Readings(start), Readings(stop));
  }
  return minutes;
}

std::optional<std::string> ProcessEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::uint64_t Fnv1a(std::uint64_t h, std::string_view bytes) {
  for (const char c : bytes) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string DigestHex(std::uint64_t digest) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
  return text;
}

}  // namespace vortan::logrec
