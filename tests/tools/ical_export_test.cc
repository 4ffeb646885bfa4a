// export --ical over in-memory files: folding at 75 octets between whole
// characters, the RFC's escapes, the events of odd records, and the file
// left as it was when any call of its writing fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "formats/formats.h"
#include "platform/memory_files.h"
#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

TEST(IcalText, FoldsAt75OctetsAndNeverInsideACharacter) {
  struct Case {
    std::string line;
    std::string folded;
  };
  const std::string a75(75, 'a'), a74(74, 'a'), b74(74, 'b');
  const Case cases[] = {
      {a75, a75 + "\r\n"},
      {a75 + "b", a75 + "\r\n b\r\n"},
      {a75 + b74 + "c", a75 + "\r\n " + b74 + "\r\n c\r\n"},
      // A two-octet letter across the 75th octet goes whole to the next line.
      {a74 + "\xC3\xA9" + "z", a74 + "\r\n \xC3\xA9z\r\n"},
      // A four-octet character ending exactly at octet 75 stays.
      {std::string(71, 'a') + "\xF0\x9F\x98\x80" + "z", std::string(71, 'a') + "\xF0\x9F\x98\x80\r\n z\r\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendFoldedLine(out, c.line);
    EXPECT_EQ(out, c.folded);
  }
  std::string escaped;
  AppendIcalText(escaped, "a,b;c\\d\ne:f\"g");
  EXPECT_EQ(escaped, "a\\,b\\;c\\\\d\\ne:f\"g");
  // Each escaped byte at every place of a text read eight bytes a step,
  // next to a letter beyond ASCII, and two of them in one step.
  for (const char special : {',', ';', '\\', '\n'}) {
    const std::string named = special == '\n' ? "\\n" : std::string("\\") + special;
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text = "\xC3\xA9" + std::string(17, 'x'), want = text;
      text.insert(at, 1, special);
      want.insert(at, named);
      text += special;
      want += named;
      std::string got = "DESCRIPTION:";
      AppendIcalText(got, text);
      EXPECT_EQ(got, "DESCRIPTION:" + want) << at;
    }
  }
}

class IcalExportCommand : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  // The stored times are read in the zone of the process's TZ.
  IcalExportCommand() {
    if (const char* tz = std::getenv("TZ")) savedZone_ = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    clock.Set(2026, 4, 1, 12, 0, 0);
    LogFixture log;
    log.Add({{"FN04", "ACME"},
             {"FN05", "Night"},
             {"STARTDATE", "03/28/26"},
             {"STARTTIME", "23:30"},
             {"STOPDATE", "03/29/26"},
             {"STOPTIME", "00:45"},
             {"ELAPSETIME", "01:15"}},
            "line one\r\nline, two");
    log.Add({{"FN04", "gone"}, {"STARTDATE", "03/28/26"}}, "", /*deleted=*/true);
    // A stop before the start (a clock set back): the start plus the
    // elapsed time.  No time of day: a day's event.  No date: left out.
    log.Add({{"FN05", "back"},
             {"STARTDATE", "03/30/26"},
             {"STARTTIME", "10:00"},
             {"STOPDATE", "03/30/26"},
             {"STOPTIME", "09:00"},
             {"ELAPSETIME", "00:20"}});
    log.Add({{"FN04", "all day"}, {"STARTDATE", "03/31/26"}, {"STARTTIME", "xx"}});
    log.Add({{"FN04", "undated"}});
    Put(log);
  }
  ~IcalExportCommand() override {
    if (savedZone_) {
      setenv("TZ", savedZone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  int Run(const std::vector<std::string>& args) { return ToolTestEnv::Run(RunExport, args); }
  std::optional<std::string> savedZone_;
};

TEST_F(IcalExportCommand, OneEventPerLiveRecordAtItsLocalTimes) {
  ASSERT_EQ(Run({"--ical", "-", "/log"}), kExitOk) << err.str();
  const std::string calendar = out.str();
  const std::string uid = calendar.substr(calendar.find("UID:1-") + 6, 16);
  EXPECT_NE(calendar.find("BEGIN:VEVENT\r\nUID:1-" + uid + "@vortan\r\nDTSTAMP:20260401T"),
            std::string::npos);
  // 23:30 and 00:45 of winter time in Berlin; 10:00 of summer time.
  EXPECT_NE(calendar.find("DTSTART:20260328T223000Z\r\nDTEND:20260328T234500Z\r\nSUMMARY:ACME - Night\r\n"
                          "DESCRIPTION:line one\\nline\\, two\r\nEND:VEVENT\r\n"),
            std::string::npos)
      << calendar;
  EXPECT_EQ(calendar.find("gone"), std::string::npos);
  EXPECT_NE(calendar.find("UID:3-" + uid + "@vortan\r\n"), std::string::npos);
  EXPECT_NE(calendar.find("DTSTART:20260330T080000Z\r\nDTEND:20260330T082000Z\r\nSUMMARY:back\r\nEND:VEVENT"),
            std::string::npos)
      << calendar;
  EXPECT_NE(calendar.find("DTSTART;VALUE=DATE:20260331\r\nSUMMARY:all day\r\n"), std::string::npos)
      << calendar;
  EXPECT_EQ(err.str(), "vortan-tool export: record 5 has no start date a calendar can place; left out\n");
  EXPECT_TRUE(calendar.starts_with("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:"));
  EXPECT_TRUE(calendar.ends_with("END:VEVENT\r\nEND:VCALENDAR\r\n"));

  // The filters of export pick the events.
  ASSERT_EQ(Run({"--ical", "-", "--summary", "5,FN04", "FN04=acme", "/log"}), kExitOk) << err.str();
  EXPECT_NE(out.str().find("SUMMARY:Night - ACME\r\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("UID:3-"), std::string::npos) << out.str();

  EXPECT_EQ(Run({"--ical", "-", "--summary", "FN99", "/log"}), kExitUsage);
  EXPECT_EQ(Run({"--ical", "-", "--deleted", "/log"}), kExitUsage);
  EXPECT_EQ(Run({"--summary", "4", "/log"}), kExitUsage);
}

// Each file call failing in turn, of every kind: a failed export says so,
// leaves the old calendar as it was and nothing beside it; one that says it
// is done has written the whole new calendar; one that could not read a
// record names it.
// The autumn night repeats 02:00 to 03:00: a stamp there is read so that
// the span is the shorter one that does not go backwards.
TEST_F(IcalExportCommand, TheRepeatedHourGivesTheShorterSpan) {
  LogFixture log;
  const struct {
    const char *start, *stop, *utc;
  } kCases[] = {
      {"02:30", "02:45", "DTSTART:20261025T003000Z\r\nDTEND:20261025T004500Z\r\n"},  // both in summer time
      {"01:30", "02:30", "DTSTART:20261024T233000Z\r\nDTEND:20261025T003000Z\r\n"},  // an hour, not two
      {"02:30", "03:10", "DTSTART:20261025T013000Z\r\nDTEND:20261025T021000Z\r\n"},  // 02:30 of winter time
  };
  for (const auto& c : kCases)
    log.Add(
        {{"STARTDATE", "10/25/26"}, {"STARTTIME", c.start}, {"STOPDATE", "10/25/26"}, {"STOPTIME", c.stop}});
  Put(log, "/autumn");
  ASSERT_EQ(Run({"--ical", "-", "/autumn"}), kExitOk) << err.str();
  for (const auto& c : kCases)
    EXPECT_NE(out.str().find(c.utc), std::string::npos) << c.start << "\n" << out.str();
}

TEST_F(IcalExportCommand, EveryFailedCallLeavesTheOldCalendar) {
  ASSERT_EQ(Run({"--ical", "/cal.ics", "/log"}), kExitOk) << err.str();
  const std::string complete = files.FileBytes("/cal.ics");
  platform::FaultyFileSystem faulty(files);
  through = &faulty;
  faulty.Reset();
  ASSERT_EQ(Run({"--ical", "/cal.ics", "/log"}), kExitOk) << err.str();
  std::array<int, platform::kFileOpKinds> calls{};
  for (int op = 0; op < platform::kFileOpKinds; ++op)
    calls[op] = faulty.Calls(static_cast<platform::FileOp>(op));
  int failures = 0;
  for (int op = 0; op < platform::kFileOpKinds; ++op) {
    for (int nth = 1; nth <= calls[op]; ++nth) {
      SCOPED_TRACE(std::to_string(op) + " #" + std::to_string(nth));
      files.PutFile("/cal.ics", "old calendar");
      faulty.Reset();
      faulty.FailNth(static_cast<platform::FileOp>(op), nth, 5);
      const int r = Run({"--ical", "/cal.ics", "/log"});
      EXPECT_FALSE(files.Exists("/cal.ics.part"));
      if (r == kExitOk) {
        EXPECT_EQ(files.FileBytes("/cal.ics"), complete);
        continue;
      }
      EXPECT_NE(err.str(), "");
      const std::string now = files.FileBytes("/cal.ics");
      if (r == kExitUnreadable && now != "old calendar") {
        // A record that could not be read is told and left out, as export
        // leaves it out of every form; the calendar is whole all the same.
        EXPECT_TRUE(now.ends_with("END:VEVENT\r\nEND:VCALENDAR\r\n")) << now;
        EXPECT_NE(err.str().find("record"), std::string::npos) << err.str();
        continue;
      }
      ++failures;
      EXPECT_EQ(now, "old calendar") << r << err.str();
    }
  }
  through = nullptr;
  EXPECT_GE(failures, 5);  // the create, the write, the sync, the close and the rename at least
}

}  // namespace
}  // namespace vortan::tools
