#include <gtest/gtest.h>

#include "screens/screens.h"
#include "screens/screens_steps.h"
#include "tests/logrec/log_fixture.h"

namespace vortan::screens {
namespace {

using logrec::DayNumber;
using logrec::TimeOfDay;
using logrec::testing::Workstation;

TEST(TickClockTest, TicksBecomeTheTimeOfDay) {
  struct Case {
    std::uint32_t ticks;
    int h, m, s;
  } cases[] = {{0, 0, 0, 0}, {1573039, 23, 59, 59}, {18, 0, 0, 0}, {19, 0, 0, 1}, {786519, 11, 59, 59}};
  for (const Case& c : cases) {
    const textkit::ClockParts p = TicksToClock(c.ticks);
    EXPECT_EQ(p.hours * 3600 + p.minutes * 60 + p.seconds, c.h * 3600 + c.m * 60 + c.s) << c.ticks;
  }
  EXPECT_EQ(platform::TickCounter::At({2024, 5, 6, 12, 0, 0, 0}), 786519u);
  EXPECT_EQ(platform::TickCounter::At({2024, 5, 6, 23, 59, 59, 99}), 1573039u);
}

class StatusLineTest : public ::testing::Test {
 protected:
  std::string At(int col, int width) { return ws.mp.screen.RowBytes(2, col, col + width - 1); }
  void SetTime(int day, int hour, int minute, int second = 0) {
    // Half a second in, as a clock read at any moment is: the counter is
    // worked out by truncation, so a whole second on the dot shows one
    // second less.
    ws.mp.clock.Set(2024, 5, day, hour, minute, second, 50);
  }
  Workstation ws;
};

TEST_F(StatusLineTest, PlaceholdersAndATwelveHourClock) {
  SetTime(6, 13, 5, 9);
  UpdateStatusLine(ws.context);
  EXPECT_EQ(At(10, 8), "01/01/80");
  EXPECT_EQ(At(21, 5), "00:00");
  EXPECT_EQ(At(34, 8), "01/01/80");
  EXPECT_EQ(At(45, 5), "00:00");
  EXPECT_EQ(At(57, 5), "00:00");
  EXPECT_EQ(At(71, 8), "01:05:09");
  EXPECT_EQ(ws.mp.screen.At(2, 71).Attr, ws.state.Colours.NormalAttr);
  SetTime(6, 0, 30, 0);
  UpdateStatusLine(ws.context);
  EXPECT_EQ(At(71, 8), "12:30:00");
}

// The running elapsed time is what a save at that moment would store: the
// whole minutes from the start stamp to now, the dates counted (today read
// afresh, whatever day the main loop last saw), modulo 24 hours.
TEST_F(StatusLineTest, ElapsedTimeCountsTheDatesAsTheStoredRecordDoes) {
  const DayNumber d = textkit::DayNumberOf(6, 5, 2024);
  struct Case {
    TimeOfDay start;
    int nowDay;  // day of May
    int hour, minute, second;
    const char* elapsed;
    const char* nowDate;
  } cases[] = {{23 * 3600 + 50 * 60, 7, 0, 20, 0, "00:30", "05/07/24"},
               {23 * 3600 + 58 * 60 + 40, 7, 0, 1, 10, "00:03", "05/07/24"},  // by whole minutes
               {10 * 3600, 7, 11, 0, 0, "01:00", "05/07/24"},                 // 25 hours
               {10 * 3600, 8, 9, 0, 0, "23:00", "05/08/24"},
               {10 * 3600 + 30 * 60, 6, 10, 0, 0, "00:30", "05/06/24"}};  // a clock set back
  for (const Case& c : cases) {
    ws.state.Start = {d, c.start};
    ws.state.TimerOn = true;
    ws.state.Now.day = d;  // the main loop's last pass was before midnight
    SetTime(c.nowDay, c.hour, c.minute, c.second);
    UpdateStatusLine(ws.context);
    EXPECT_EQ(At(57, 5), c.elapsed) << c.start << " to day " << c.nowDay;
    EXPECT_EQ(At(34, 8), c.nowDate) << c.start << " to day " << c.nowDay;
    EXPECT_EQ(ws.state.Now.day, textkit::DayNumberOf(c.nowDay, 5, 2024));
  }
  EXPECT_EQ(At(10, 8), "05/06/24");
  EXPECT_EQ(At(21, 5), "10:30");
}

// The clock is the system's: a jump of the system clock (a daylight-saving
// change, a correction, a resume from suspend) shows at the next update,
// with nothing re-synchronised in between.
TEST_F(StatusLineTest, TheClockFollowsTheSystemClockWhenItJumps) {
  struct Step {
    int day, hour, minute, second;
    const char* clock;
  } steps[] = {{29, 1, 59, 55, "01:59:55"},
               {29, 3, 0, 5, "03:00:05"},   // spring forward: 02:00 never shows
               {29, 2, 30, 0, "02:30:00"},  // set back
               {30, 0, 0, 1, "12:00:01"}};
  for (const Step& step : steps) {
    ws.mp.clock.Set(2026, 3, step.day, step.hour, step.minute, step.second, 50);
    UpdateStatusLine(ws.context);
    EXPECT_EQ(At(71, 8), step.clock);
    EXPECT_EQ(ws.state.Now.day, textkit::DayNumberOf(step.day, 3, 2026)) << step.clock;
    EXPECT_EQ(ws.state.Now.time, (step.hour * 60 + step.minute) * 60 + step.second) << step.clock;
  }
}

TEST_F(StatusLineTest, TogglesAndModesThatKeepTheStamps) {
  ws.state.FindMode = true;
  ws.state.Start = {100, 3600};
  ws.mp.screen.WriteAt("KEPT....", 2, 10, 0x71);
  UpdateStatusLine(ws.context);
  EXPECT_EQ(ws.mp.screen.RowBytes(24, 35, 39), "<ON >");
  EXPECT_EQ(ws.mp.screen.At(24, 35).Attr, ws.state.Colours.HighlightAttr);
  EXPECT_EQ(ws.mp.screen.RowBytes(24, 48, 52), "<OFF>");
  EXPECT_EQ(ws.mp.screen.At(24, 48).Attr, ws.state.Colours.NormalAttr);
  EXPECT_EQ(At(10, 8), "KEPT....");
}

TEST_F(StatusLineTest, PausedClockIsNotRedrawnWhileWaiting) {
  SetTime(6, 10, 0, 0);
  UpdateStatusLine(ws.context);
  const std::string before = ws.mp.screen.RowBytes(2);
  ws.state.ClockPaused = true;
  ws.state.FindMode = true;
  ws.mp.keyboard.Then([&] { ws.mp.clock.Advance(5000); });
  ws.mp.keyboard.IdlePasses(3);
  ws.mp.keyboard.Type("x");
  EXPECT_EQ(ReadKeyWithClock(ws.context) & 0xFF, 'x');
  EXPECT_EQ(ws.mp.screen.RowBytes(2), before);
  EXPECT_EQ(ws.mp.screen.RowBytes(24, 35, 39), "<OFF>");
  ws.state.ClockPaused = false;
  ws.mp.keyboard.IdlePasses(1);
  ws.mp.keyboard.Type("y");
  (void)ReadKeyWithClock(ws.context);
  EXPECT_EQ(At(71, 8), "10:00:05");
}

// After a store the timer's toggle and the stamps show at once, as the wait
// for the next key begins; only the clock waits for its tick.
TEST_F(StatusLineTest, ModesShowAsTheWaitBeginsAndTheClockAtItsTick) {
  SetTime(6, 10, 0, 0);
  ws.state.TimerOn = true;
  UpdateStatusLine(ws.context);
  ASSERT_EQ(ws.mp.screen.RowBytes(24, 48, 52), "<ON >");
  ws.state.TimerOn = false;
  ws.mp.clock.Advance(1000);
  std::string toggle, clock;
  ws.mp.keyboard.Then([&] {
    toggle = ws.mp.screen.RowBytes(24, 48, 52);
    clock = At(71, 8);
  });
  ws.mp.keyboard.IdlePasses(1);
  ws.mp.keyboard.Type("x");
  (void)ReadKeyWithClock(ws.context);
  EXPECT_EQ(toggle, "<OFF>");
  EXPECT_EQ(clock, "10:00:00");
  EXPECT_EQ(At(71, 8), "10:00:01");
}

TEST_F(StatusLineTest, TimedNotices) {
  ShowTimerOffNotice(ws.context, "Log Record added");
  EXPECT_EQ(ws.RowText(6, 16), "Log Record added. TIMER IS NOW TOGGLED OFF!");
  ShowReturningNotice(ws.context, "changing from BROWSE to EDIT mode!");
  EXPECT_EQ(ws.RowText(6, 13), "changing from BROWSE to EDIT mode!. returning...");
  EXPECT_EQ(ws.mp.speaker.pauses, (std::vector<int>{2000, 2000}));
  EXPECT_EQ(ws.mp.screen.Cursor().shape, platform::CursorShape::Hidden);
}

}  // namespace
}  // namespace vortan::screens
