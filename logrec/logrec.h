// Log records: the screen the records are shown on, the timer and clock,
// the record model and its binding to the table, record entry, storage
// operations, browse, find and the print-out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dbf/dbf.h"
#include "platform/platform.h"
#include "textkit/textkit.h"

namespace vortan::logrec {

using textkit::DateTimeStamp;
using textkit::DayNumber;
using textkit::TimeOfDay;

// ---- settings fixed at start-up -----------------------------------------

struct LogConfig {
  std::string ConfigTitle;                  // capacity 30
  std::array<std::string, 15> FieldLabels;  // capacities kLabelCapacity
  std::string ScreenTitle = " VORTAN ver 1.02 ";  // capacity 47
  std::string DataPrefix;                   // NETDRIVE
  std::string TablePath = "Q7k.DBF";
  std::string MemoPath = "Q7k.DBT";
  std::string NetNameVariable = "NETNAME";  // capacity 7
};

constexpr std::array<int, 15> kLabelCapacity = {9, 11, 9, 9, 9, 6, 7, 9, 5, 9, 9, 8, 8, 12, 4};

struct ScreenColours {
  std::uint8_t NormalAttr = 0x07;
  std::uint8_t HighlightAttr = 0x0F;
  std::uint8_t HeaderAttr = 0x70;
};

// ---- record model (records.cc) ------------------------------------------

// ---- program-wide state of the log records ------------------------------

struct LogState {
  bool NetworkMode = false;
  bool TimerOn = false;
  bool FindMode = false;
  bool BrowseMode = false;
  bool EditEscaped = false;
  bool EditRequested = false;
  bool Revising = false;
  bool BrowseFirst = true;
  bool ClockPaused = false;
  DateTimeStamp Start;  // StartDay / StartTime
  DateTimeStamp Now;    // NowDay / NowTime

  ScreenColours Colours;
  std::array<std::uint8_t, 4> MenuAttrs{};
  platform::TickCounter Ticks;

  // ---- record state (records.cc, storage.cc, record_entry.cc) ----
};

// Everything the operations of this folder work on.
struct LogContext {
  platform::Platform& platform;
  dbf::DbfEngine& engine;
  textkit::EditorState& editor;
  LogConfig& config;
  LogState& state;
};

// ---- screen layout (screen_layout.cc) -----------------------------------

void ChooseColours(LogContext& c);
void DrawScreenFrame(LogContext& c);
void ClearWorkArea(LogContext& c);
void DrawLowerDivider(LogContext& c);
void ShowNotice(LogContext& c, std::string_view text);
void DrawFieldLabels(LogContext& c);

// ---- timer and clock (clock.cc) -----------------------------------------

textkit::ClockParts TicksToClock(std::uint32_t ticks);
// The tick count the operating system's time of day gives.
std::uint32_t TickCountFor(const platform::LocalTime& t);
void SyncTickCount(LogContext& c);
std::int32_t ElapsedSeconds(const DateTimeStamp& first, const DateTimeStamp& second);
void UpdateStatusLine(LogContext& c);
KeyCode ReadKeyWithClock(LogContext& c);
void ShowTimerOffNotice(LogContext& c, std::string_view text);
void ShowReturningNotice(LogContext& c, std::string_view text);

// ---- storage operations (storage.cc) ------------------------------------

// ---- record entry (record_entry.cc) -------------------------------------

// ---- browse, find, print-out (browse.cc, find.cc, print.cc) -------------

}  // namespace vortan::logrec
