// The status line's clock and the mode toggles, kept alive while the
// program waits for a key, and the two timed notices.
#include <string>

#include "screens/screens_steps.h"

namespace vortan::screens {

using textkit::FormatClockTime;
using textkit::FormatDate;
using textkit::FormatTime;

textkit::ClockParts TicksToClock(std::uint32_t ticks) {
  // Hundredths of a second since midnight, exactly floor(5T * 65536 / 59659)
  // (59659 x 20 is the timer's 1193180 Hz input), done in unsigned
  // arithmetic wide enough for a whole day of ticks.
  const std::uint64_t v = 5ULL * ticks;
  const std::uint64_t q = v / 59659, r = v % 59659;
  const std::uint64_t x = q * 65536 + (r * 65536) / 59659;
  const std::uint64_t s = 2 * (x / 200) + (x % 200 >= 100 ? 1 : 0);
  textkit::ClockParts p;
  p.hours = static_cast<int>(s / 3600);
  p.minutes = static_cast<int>((s / 60) % 60);
  p.seconds = static_cast<int>(s % 60);
  return p;
}

void RefreshNowTime(LogContext& c) {
  // One reading of the system clock gives both, so a refresh at midnight
  // never pairs the new day with the old time or the other way round.
  const platform::LocalTime now = c.platform.clock.Now();
  const textkit::ClockParts p = TicksToClock(platform::TickCounter::At(now));
  c.state.Now.time = textkit::JoinTime(p.hours, p.minutes, p.seconds);
  c.state.Now.day = textkit::DayNumberOf(now.day, now.month, now.year);
  // Where the stamp lies on the zone's timeline, for the elapsed time
  // across a daylight-saving change.
  c.state.Now.utcOffset = now.utcOffset;
}

namespace {

// The mode toggles and the stamps: all of the status line but the clock.
void DrawModesAndStamps(LogContext& c) {
  platform::Screen& s = c.platform.screen;
  LogState& st = c.state;
  const ScreenColours& colours = st.Colours;
  auto toggle = [&](bool on, int col) {
    if (on) {
      s.WriteAt("<ON >", 24, col, colours.HighlightAttr);
    } else {
      s.WriteAt("<OFF>", 24, col, colours.NormalAttr);
    }
  };
  toggle(st.FindMode, 35);
  toggle(st.TimerOn, 48);
  toggle(st.BrowseMode, 62);

  RefreshNowTime(c);

  // Browse, find and a parked entry keep the stamps they last showed.
  if (!st.BrowseMode && !st.FindMode && !st.EditEscaped) {
    const std::uint8_t normal = colours.NormalAttr;
    auto stamp = [&](StampIndex i, std::string_view text) {
      s.WriteAt(text, kStatusRow, kStampColumns[i].col, normal);
    };
    if (st.Start.time == textkit::kNoTime) {
      stamp(kStartDateStamp, "01/01/80");
      stamp(kStartTimeStamp, "00:00");
      stamp(kStopDateStamp, "01/01/80");
      stamp(kStopTimeStamp, "00:00");
    } else {
      stamp(kStartDateStamp, FormatDate("mm/dd/yy", st.Start.day));
      stamp(kStartTimeStamp, FormatClockTime("hh:mm", st.Start.time));
      stamp(kStopDateStamp, FormatDate("mm/dd/yy", st.Now.day));
      stamp(kStopTimeStamp, FormatClockTime("hh:mm", st.Now.time));
    }
    stamp(kElapsedStamp, st.TimerOn ? FormatTime("hh:mm", ElapsedSeconds(st.Start, st.Now)) : "00:00");
  }
}

}  // namespace

void UpdateStatusLine(LogContext& c) {
  DrawModesAndStamps(c);
  c.platform.screen.WriteAt(FormatClockTime("hh:mm:ss", c.state.Now.time), kStatusRow, kClockColumn,
                            c.state.Colours.NormalAttr);
}

KeyCode ReadKeyWithClock(LogContext& c) {
  platform::Keyboard& keyboard = c.platform.keyboard;
  // What the last step changed (a timer stopped by a store, a mode left)
  // shows as the wait begins, not at the clock's next second; the clock
  // itself keeps to its tick.
  if (!c.state.ClockPaused) DrawModesAndStamps(c);
  while (!keyboard.KeyWaiting()) {
    keyboard.Idle();
    if (!c.state.ClockPaused) UpdateStatusLine(c);
    KeepEntryWhileIdle(c);
  }
  NoteEntryKey(c);
  return keyboard.ReadKeyCode();
}

void ShowTimerOffNotice(LogContext& c, std::string_view text) {
  c.platform.screen.HideCursor();
  ClearWorkArea(c);
  c.platform.screen.WriteAt(std::string(text) + ". TIMER IS NOW TOGGLED OFF! ", 6, 16,
                            c.state.Colours.HighlightAttr);
  c.platform.speaker.PauseMs(2000);
}

void ShowReturningNotice(LogContext& c, std::string_view text) {
  std::string notice = std::string(text) + ". returning...";
  if (notice.size() > 80) notice.resize(80);
  ShowNotice(c, notice);
  c.platform.speaker.PauseMs(2000);
}

}  // namespace vortan::screens
