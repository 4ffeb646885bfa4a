// The log record model: memo areas, moving a record into the table's record
// buffer by field name, and the stamps and memo blocks of a stored record.
#include <algorithm>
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

EngineStatus PutRecordFields(LogStorage& storage, const LogRecord& record, RecordBytes& bytes,
                             EngineStatus* memoFieldStatus) {
  bytes.fill(' ');
  if (!storage.Table()) {
    if (memoFieldStatus) *memoFieldStatus = EngineStatus::ErrNotOpen;
    return EngineStatus::ErrNotOpen;
  }
  EngineStatus firstFailure = EngineStatus::Ok;
  EngineStatus status = EngineStatus::Ok;
  for (const LogFieldBinding& field : kLogFields) {
    status = storage.PutField(field.name, bytes, (record.*field.member).view());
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
  const textkit::TimeOfDay elapsed =
      textkit::JoinTime(previous.hours, previous.minutes, previous.seconds + ElapsedSeconds(from, stop));
  record.ELAPSETIME = textkit::FormatTime("hh:mm", elapsed);
}

std::int32_t ElapsedSeconds(const DateTimeStamp& start, const DateTimeStamp& stop) {
  // By whole minutes, as the stamps are stored ("hh:mm"), so the running
  // time always equals what a save at that moment stores.
  const std::int64_t days =
      (start.day == textkit::kNoDate || stop.day == textkit::kNoDate) ? 0 : stop.day - start.day;
  std::int64_t minutes = days * kMinutesPerDay + stop.time / 60 - start.time / 60;
  // A stop before the start (a clock set back) counts the other way.
  if (minutes < 0) minutes = -minutes;
  return static_cast<std::int32_t>(minutes % kMinutesPerDay * 60);
}

std::optional<std::string> ProcessEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace vortan::logrec
