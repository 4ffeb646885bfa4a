// The rules every writer asks before it stores a record: the first rule a
// span breaks, in their order, and its length on the zone's timeline.
#include <gtest/gtest.h>

#include <string>

#include "logrec/logrec.h"
#include "tests/logrec/log_fixture.h"

namespace vortan::logrec {
namespace {

DateTimeStamp At(int year, int month, int day, int hour, int minute) {
  return {textkit::DayNumberOf(day, month, year), hour * 3600 + minute * 60};
}

TEST(RecordRules, TheFirstRuleASpanBreaksAndHowLongItIs) {
  // The autumn and spring nights of Berlin make the wall clock's 24 hours
  // 25 and 23.
  const testing::ZoneForTest berlin("Europe/Berlin");
  const DateTimeStamp now = At(2026, 12, 1, 12, 0);
  struct Case {
    const char* what;
    DateTimeStamp start, stop;
    bool history;  // told as it was: no now to be after
    SpanRule rule;
    std::int64_t minutes;
  };
  const Case cases[] = {
      {"a working hour", At(2026, 11, 30, 9, 0), At(2026, 11, 30, 10, 0), false, SpanRule::Sound, 60},
      {"before the years", At(1978, 12, 31, 9, 0), At(1978, 12, 31, 10, 0), false, SpanRule::DateOutside, 0},
      {"the start after now", At(2026, 12, 1, 12, 1), At(2026, 12, 1, 12, 30), false, SpanRule::StartInFuture,
       0},
      {"the stop after now", At(2026, 12, 1, 11, 0), At(2026, 12, 1, 12, 1), false, SpanRule::StopInFuture,
       0},
      {"a future history", At(2027, 1, 5, 9, 0), At(2027, 1, 5, 10, 0), true, SpanRule::Sound, 60},
      {"the stop first", At(2026, 3, 2, 9, 0), At(2026, 3, 1, 10, 0), true, SpanRule::StopBeforeStart, 0},
      {"autumn, 24:30 really", At(2026, 10, 25, 0, 0), At(2026, 10, 25, 23, 30), false, SpanRule::TooLong,
       24 * 60 + 30},
      {"spring, 23:10 really", At(2026, 3, 29, 0, 0), At(2026, 3, 30, 0, 10), false, SpanRule::Sound,
       23 * 60 + 10},
  };
  for (const Case& c : cases) {
    const SpanVerdict verdict = CheckSpan(c.start, c.stop, c.history ? nullptr : &now);
    EXPECT_EQ(verdict.rule, c.rule) << c.what;
    if (c.rule == SpanRule::Sound || c.rule == SpanRule::TooLong) {
      EXPECT_EQ(verdict.minutes, c.minutes) << c.what;
    }
  }
  EXPECT_EQ(CheckStart(At(2026, 12, 1, 12, 0), now), SpanRule::Sound);
  EXPECT_EQ(CheckStart(At(2026, 12, 1, 12, 1), now), SpanRule::StartInFuture);
  EXPECT_EQ(CheckStart(At(2079, 1, 1, 0, 0), now), SpanRule::DateOutside);
}

TEST(RecordRules, WidthsAndMemos) {
  EXPECT_TRUE(FitsField(0, "1234567890"));
  EXPECT_FALSE(FitsField(0, "12345678901"));
  EXPECT_FALSE(FitsField(kLogFieldCount, ""));
  EXPECT_TRUE(MemoFits(std::string(kMemoTextLimit, 'a')));
  EXPECT_FALSE(MemoFits(std::string(kMemoTextLimit + 1, 'a')));
  EXPECT_EQ(MemoEndingByte("plain text\r\nline"), std::string_view::npos);
  EXPECT_EQ(MemoEndingByte(std::string("ab\x1A", 3)), 2u);
  EXPECT_EQ(MemoEndingByte(std::string("a\0b", 3)), 1u);
}

}  // namespace
}  // namespace vortan::logrec
