// What a record must be to be stored truthfully, asked by every writer.
#include "logrec/logrec.h"

namespace vortan::logrec {

namespace {

// Wall-clock order of two stamps as their texts are written.
std::int64_t WallMinutes(const DateTimeStamp& stamp) {
  return std::int64_t{stamp.day} * 24 * 60 + stamp.time / 60;
}

// No date is no day the log can hold: the calendar gives none past 2078.
bool StorableDay(DayNumber day) {
  return day != textkit::kNoDate && StorableYear(textkit::DateParts(day).year);
}

}  // namespace

bool StorableYear(int year) { return year >= kFirstStorableYear && year <= kLastStorableYear; }

SpanRule CheckStart(const DateTimeStamp& start, const DateTimeStamp& now) {
  if (!StorableDay(start.day)) return SpanRule::DateOutside;
  if (WallMinutes(start) > WallMinutes(now)) return SpanRule::StartInFuture;
  return SpanRule::Sound;
}

SpanVerdict CheckSpan(const DateTimeStamp& start, const DateTimeStamp& stop, const DateTimeStamp* now) {
  if (!StorableDay(start.day) || !StorableDay(stop.day)) return {SpanRule::DateOutside};
  if (now != nullptr && WallMinutes(start) > WallMinutes(*now)) return {SpanRule::StartInFuture};
  if (now != nullptr && WallMinutes(stop) > WallMinutes(*now)) return {SpanRule::StopInFuture};
  if (WallMinutes(stop) < WallMinutes(start)) return {SpanRule::StopBeforeStart};
  // What really passed, on the zone's timeline (a day across a change of
  // daylight saving is 23 or 25 hours), as the stored elapsed time counts.
  const std::int64_t minutes = ElapsedMinutes(start, stop);
  if (minutes >= kSpanLimitMinutes) return {SpanRule::TooLong, minutes};
  return {SpanRule::Sound, minutes};
}

bool FitsField(std::size_t field, std::string_view value) {
  return field < kLogFieldCount && value.size() <= kLogTableFields[field].Width;
}

std::size_t MemoEndingByte(std::string_view memo) {
  // Two searches for one byte each: a search for either of two asks the
  // set about every byte of the memo.
  const std::size_t nul = memo.find('\0');
  const std::size_t mark = memo.substr(0, nul).find(static_cast<char>(kMemoEndMark));
  return mark != std::string_view::npos ? mark : nul;
}

bool MemoFits(std::string_view memo) { return memo.size() <= kMemoTextLimit; }

}  // namespace vortan::logrec
