// The text entry and date kit: command key tables, the one-line field
// editor and its prompts, the memo editor with word wrap, and the date and
// time conversions and pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vortan::textkit {

// ---- date and time text (date_time.cc) ---------------------------------

using DayNumber = std::uint16_t;  // days since 1 January 1900; 0xFFFF = no date
using TimeOfDay = std::int32_t;   // seconds since midnight; -1 = no time
constexpr DayNumber kNoDate = 0xFFFF;
constexpr TimeOfDay kNoTime = -1;

struct DateTimeStamp {
  DayNumber day = kNoDate;
  TimeOfDay time = kNoTime;
};

struct ClockParts {
  int hours = 0, minutes = 0, seconds = 0;
};

struct DateParts3 {
  int day = 0, month = 0, year = 0;
};

bool LeapYear(int year);
int MonthLength(int month, int year);  // 0 for a month outside 1-12
bool DateIsValid(int day, int month, int year);
DayNumber DayNumberOf(int day, int month, int year);  // 0xFFFF if invalid
DateParts3 DateParts(DayNumber n);
DayNumber TodayNumber(platform::Clock& clock);
std::string FormatDate(std::string_view picture, DayNumber n);
ClockParts SplitTime(TimeOfDay t);
TimeOfDay JoinTime(int hours, int minutes, int seconds);
bool TimeIsValid(int hours, int minutes, int seconds);
bool ParseTimeParts(std::string_view picture, std::string_view text, ClockParts& parts);
TimeOfDay ParseTime(std::string_view picture, std::string_view text);  // -1 if invalid
std::string FormatTime(std::string_view picture, TimeOfDay t);
// Hours on a 12-hour dial; without a t in the picture no am/pm letter.
std::string FormatClockTime(std::string_view picture, TimeOfDay t);
ClockParts TimeSpan(TimeOfDay first, TimeOfDay second);
struct StampSpanResult {
  std::uint16_t days = 0;
  std::int32_t seconds = 0;
};
StampSpanResult StampSpan(const DateTimeStamp& a, const DateTimeStamp& b);

// ---- command key tables (command_keys.cc) -------------------------------

// ---- line editor and prompts (line_editor.cc) ---------------------------

// ---- memo editor and word wrap (memo_editor.cc, word_wrap.cc) -----------

}  // namespace vortan::textkit
