/*
 * Runs the report command on small logs and compares its tables, CSV, JSON and messages, mostly
 * byte for byte, with text worked out by hand or by a second, plain sum. A test fills a
 * LogFixture, hands it over with Put, sets labels, clock or environment where it needs them, and
 * calls Run, which returns the exit code and leaves its texts in out and err. Those two hold the
 * last command's text alone, so they must be checked before the next command runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

// googletest builds a new object for each test, so labels, clock and environment set in one test
// do not reach the next.
class ReportCommand : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  // Hides the environment's own Run, which takes the command as well; a test that needs another
  // command, such as start, must write ToolTestEnv::Run.
  int Run(const std::vector<std::string>& args) { return ToolTestEnv::Run(RunReport, args); }

  // The sums expected in the first test are worked out from these records, so a change here means
  // working them out again.
  static LogFixture Log() {
    LogFixture log;
    auto add = [&](std::string client, std::string user, std::string date, std::string elapsed,
                   bool deleted = false) {
      log.Add({{"FN01", client}, {"FN15", user}, {"STARTDATE", date}, {"ELAPSETIME", elapsed}}, "", deleted);
    };
    add("Acme", "kim", "04/29/24", "01:25");  // Monday of ISO week 18
    add("Acme", "lee", "05/05/24", "00:50");  // Sunday, same week
    add("Zeta", "kim", "05/06/24", "10:05");  // week 19
    add("", "kim", "05/06/24", "00:05");
    // Acme's May cell is 0:50 below; it would be 9:50 if deleted records counted.
    add("Acme", "kim", "05/07/24", "09:00", /*deleted=*/true);
    add("Acme", "kim", "  /  /  ", "00:30");  // no readable date
    add("Zeta", "lee", "05/07/24", "xx:xx");  // no readable elapsed time
    return log;
  }
};

TEST_F(ReportCommand, SumsPerValueAndPeriodWithTotals) {
  Put(Log());
  Labels({"ACME", "Client:"});
  ASSERT_EQ(Run({"/log"}), kExitOk) << err.str();
  // Acme is 85 + 50 + 30 = 165 minutes, or 2:45, and the whole log 85 + 660 + 30 = 775, or 12:55.
  // The undated record gets a column of its own, and a cell without records stays blank.
  EXPECT_EQ(out.str(),
            "Client  2024-04  2024-05  no date  Total\n"
            "(none)              0:05            0:05\n"
            "Acme       1:25     0:50     0:30   2:45\n"
            "Zeta               10:05           10:05\n"
            "Total      1:25    11:00     0:30  12:55\n");
  EXPECT_EQ(err.str(), "vortan-tool report: 1 record without a readable elapsed time counted as 0:00\n");

  // A date bound leaves the undated record out: kim has 85 + 605 + 5 = 695 minutes, 11:35, without
  // the 0:30. The 0:00 of lee in week 19 is the record with the unreadable time: a cell that has a
  // record prints zero, not a blank.
  ASSERT_EQ(Run({"--by", "fn15", "--period", "week", "--from", "2024-04-29", "/log"}), kExitOk);
  EXPECT_EQ(out.str(),
            "FN15   2024-W18  2024-W19  Total\n"
            "kim        1:25     10:10  11:35\n"
            "lee        0:50      0:00   0:50\n"
            "Total      2:15     10:10  12:25\n");

  // A bound may also be written month first, as the log stores its dates. An upper bound alone
  // drops the undated record too, which leaves the 85 minutes of 04/29.
  ASSERT_EQ(Run({"--by", "Client", "--period", "day", "--to", "04/30/24", "--csv", "/log"}), kExitOk);
  EXPECT_EQ(out.str(), "Client,period,minutes,hours,running\r\nAcme,2024-04-29,85,1:25,false\r\n");
}

// A value holding an escape sequence must not reach the terminal raw.
TEST_F(ReportCommand, ControlBytesOfAValueShowAsTheProgramsGlyphs) {
  LogFixture log;
  log.Add({{"FN01", "\x1B[2J\x07"}, {"STARTDATE", "05/06/24"}, {"ELAPSETIME", "00:10"}});
  Put(log);
  ASSERT_EQ(Run({"/log"}), kExitOk) << err.str();
  // The value shown is five characters but nine bytes in UTF-8; the columns line up only if the
  // padding counts characters.
  EXPECT_EQ(out.str(),
            "FN01   2024-05  Total\n"
            "\u2190[2J\u2022     0:10   0:10\n"
            "Total     0:10   0:10\n");
}

// A record across midnight counts the time after midnight in the next
// day's period when that is another period, as chart and gaps draw it;
// each record's time is its elapsed time all the same.  Friday 05/31/24
// 23:00 to 01:30 crosses a day and a month, Sunday 06/02/24 23:30 to 00:15
// a day and an ISO week.
TEST_F(ReportCommand, EveryPeriodSplitsARecordAtItsEdge) {
  LogFixture log;
  auto add = [&](const char* day, const char* start, const char* stopDay, const char* stop,
                 const char* elapsed) {
    log.Add({{"FN01", "Acme"},
             {"STARTDATE", day},
             {"STARTTIME", start},
             {"STOPDATE", stopDay},
             {"STOPTIME", stop},
             {"ELAPSETIME", elapsed}});
  };
  add("05/31/24", "23:00", "06/01/24", "01:30", "02:30");
  add("06/02/24", "23:30", "06/03/24", "00:15", "00:45");
  add("06/03/24", "09:00", "06/03/24", "09:10", "00:10");
  Put(log);
  // By day the minutes are 60, 90, 30 and 15 + 10 = 25. Week 22 takes 60 + 90 + 30 = 180 and week
  // 23 the other 25; May keeps 60 and June gets 90 + 45 + 10 = 145. Each way adds up to the 205
  // minutes of elapsed time.
  const struct {
    const char* period;
    const char* csv;
  } cases[] = {
      {"day",
       "Acme,2024-05-31,60,1:00,false\r\nAcme,2024-06-01,90,1:30,false\r\n"
       "Acme,2024-06-02,30,0:30,false\r\nAcme,2024-06-03,25,0:25,false\r\n"},
      {"week", "Acme,2024-W22,180,3:00,false\r\nAcme,2024-W23,25,0:25,false\r\n"},
      {"month", "Acme,2024-05,60,1:00,false\r\nAcme,2024-06,145,2:25,false\r\n"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Run({"--period", c.period, "--csv", "/log"}), kExitOk) << err.str();
    EXPECT_EQ(out.str(), std::string("FN01,period,minutes,hours,running\r\n") + c.csv) << c.period;
  }
  ASSERT_EQ(Run({"--period", "day", "/log"}), kExitOk) << err.str();
  EXPECT_NE(out.str().find("Total        1:00        1:30        0:30        0:25   3:25\n"),
            std::string::npos)
      << out.str();
}

TEST_F(ReportCommand, WeeksFollowIso8601AcrossYearEnds) {
  LogFixture log;
  // The dates are out of order, but the columns must come sorted by ISO year and week. Each date
  // is also the client, which makes the first column eight characters wide.
  for (const char* date : {"12/29/24", "12/30/24", "01/01/21", "01/04/21", "12/31/20"})
    log.Add({{"FN01", date}, {"STARTDATE", date}, {"ELAPSETIME", "00:01"}});
  Put(log);
  ASSERT_EQ(Run({"--period", "week", "/log"}), kExitOk) << err.str();
  // 2024-12-29 is a Sunday of week 52, 2024-12-30 a Monday of 2025's week
  // 1; 2020-12-31 and 2021-01-01 lie in 2020's week 53.
  EXPECT_EQ(out.str().substr(0, out.str().find("\n")),
            "FN01      2020-W53  2021-W01  2024-W52  2025-W01  Total");
}

// "Acme" and "acme " are one row, spelled as most of its records spell it;
// --exact keeps the bytes apart.
TEST_F(ReportCommand, GroupingFoldsCaseAndTrailingBlanksUnlessExact) {
  LogFixture log;
  for (const char* client : {"acme ", "Acme", "Acme", "ACME", "Zeta"})
    log.Add({{"FN01", client}, {"STARTDATE", "05/06/24"}, {"ELAPSETIME", "00:15"}});
  Put(log);
  ASSERT_EQ(Run({"/log"}), kExitOk) << err.str();
  // Four records of 15 minutes fold into one row of 1:00, named "Acme" by two records against one
  // for each other spelling.
  EXPECT_EQ(out.str(),
            "FN01   2024-05  Total\n"
            "Acme      1:00   1:00\n"
            "Zeta      0:15   0:15\n"
            "Total     1:15   1:15\n");
  ASSERT_EQ(Run({"--exact", "/log"}), kExitOk) << err.str();
  // With --exact the rows sort by byte value, capitals before small letters, so "acme" lands after
  // "Zeta".
  EXPECT_EQ(out.str(),
            "FN01   2024-05  Total\n"
            "ACME      0:15   0:15\n"
            "Acme      0:30   0:30\n"
            "Zeta      0:15   0:15\n"
            "acme      0:15   0:15\n"
            "Total     1:15   1:15\n");
}

TEST_F(ReportCommand, DecimalHoursAndRowsForScripts) {
  LogFixture log;
  log.Add({{"FN01", "Acme"}, {"FN04", "Site"}, {"STARTDATE", "05/06/24"}, {"ELAPSETIME", "01:15"}});
  log.Add({{"FN01", "Acme"}, {"FN04", "Logo"}, {"STARTDATE", "05/07/24"}, {"ELAPSETIME", "00:10"}});
  log.Add({{"FN01", "Z\"q"}, {"FN04", ""}, {"STARTDATE", "  /  /  "}, {"ELAPSETIME", "00:20"}});
  Put(log);
  Labels({"ACME", "Client:", "", "", "Project:"});
  ASSERT_EQ(Run({"--decimal", "--by", "client,project", "/log"}), kExitOk) << err.str();
  // Decimal hours are minutes / 60 to two places: 75 gives 1.25, 10 gives 0.17, 85 gives 1.42. A
  // client row is the subtotal of the projects indented below it, so the total adds client rows
  // only: 85 + 20 = 105 minutes, 1.75.
  EXPECT_EQ(out.str(),
            "Client / Project  2024-05  no date  Total\n"
            "Acme                 1.42            1.42\n"
            "  Logo               0.17            0.17\n"
            "  Site               1.25            1.25\n"
            "Z\"q                           0.33   0.33\n"
            "  (none)                      0.33   0.33\n"
            "Total                1.42     0.33   1.75\n");
  ASSERT_EQ(Run({"--csv", "--decimal", "--by", "client,project", "--period", "day", "/log"}), kExitOk);
  // CSV has no subtotal rows, so a script can add up the lines without counting time twice. An
  // undated record leaves the period empty, while an empty field reads (none).
  EXPECT_EQ(out.str(),
            "Client,Project,period,minutes,hours,running\r\n"
            "Acme,Logo,2024-05-07,10,0.17,false\r\n"
            "Acme,Site,2024-05-06,75,1.25,false\r\n"
            "\"Z\"\"q\",(none),,20,0.33,false\r\n");
  ASSERT_EQ(Run({"--json", "/log"}), kExitOk);
  // Here minutes is a number but hours a string, and a missing date is null.
  EXPECT_EQ(
      out.str(),
      "[\n"
      "{\"Client\": \"Acme\", \"period\": \"2024-05\", \"minutes\": 85, \"hours\": \"1:25\", \"running\": "
      "false},\n"
      "{\"Client\": \"Z\\\"q\", \"period\": null, \"minutes\": 20, \"hours\": \"0:20\", \"running\": false}\n"
      "]\n");
  ASSERT_EQ(Run({"--json", "--decimal", "Client=nobody", "/log"}), kExitOk);
  EXPECT_EQ(out.str(), "[]\n");
}

// The entry begun with start counts up to now with --running, marked; the
// heading on a terminal names the range and the zone.
TEST_F(ReportCommand, RunningEntryAndTheHeadingOnATerminal) {
  LogFixture log;
  log.Add({{"FN01", "Acme"}, {"STARTDATE", "12/20/26"}, {"ELAPSETIME", "01:00"}});
  Put(log);
  environment["HOME"] = "/home/kim";
  environment["NETNAME"] = "kim";
  files.AddFolder("/home/kim");
  clock.Set(2026, 12, 20, 9, 0);
  // The entry begins at 09:00 and the reports run at 09:45, so it is worth 45 minutes. Its client
  // "acme" must fold into the Acme row.
  ASSERT_EQ(ToolTestEnv::Run(RunStart, {"FN01=acme", "/log"}), kExitOk) << err.str();
  clock.Set(2026, 12, 20, 9, 45);
  ASSERT_EQ(Run({"/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "FN01   2026-12  Total\nAcme      1:00   1:00\nTotal     1:00   1:00\n");
  EXPECT_EQ(err.str(),
            "vortan-tool report: the entry in progress is not counted; --running counts it up to now\n");
  environment["TZ"] = "Europe/Berlin";
  // From here on the output counts as a terminal, which brings the heading; the CSV below must
  // still come without it.
  terminalColumns = 80;
  ASSERT_EQ(Run({"--running", "--from", "2026-12", "--to", "2026-12", "/log"}), kExitOk) << err.str();
  // 60 minutes recorded and 45 running make 105, or 1:45. A month given as --from means its first
  // day, as --to its last.
  EXPECT_EQ(out.str(),
            "Records: 2026-12-01 to 2026-12-31; times in Europe/Berlin\n"
            "FN01    2026-12  Total\n"
            "Acme *     1:45   1:45\n"
            "Total      1:45   1:45\n"
            "* holds the entry in progress, begun 12/20/26 09:00, counted up to now\n");
  EXPECT_EQ(err.str(), "");
  ASSERT_EQ(Run({"--running", "--csv", "/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "FN01,period,minutes,hours,running\r\nAcme,2026-12,105,1:45,true\r\n");
}

// Thousands of groups, most of one period and some of many, spelt in
// several ways: the rows are the ones a plain sum per folded value gives,
// in the order of the folded values, each named by its commonest spelling
// (the first seen on a tie).
TEST_F(ReportCommand, ManyGroupsAgreeWithAPlainSum) {
  struct Spellings {
    // The record number is negated so that the greatest pair has the highest count and, on a tie,
    // the earliest record: (2, -3) beats (2, -5).
    std::map<std::string, std::pair<int, int>> seen;  // spelling -> count, -first record
    void Add(const std::string& spelling, int record) {
      // try_emplace leaves an existing entry as it is, so the first record's number stays while
      // the count grows.
      auto [at, added] = seen.try_emplace(spelling, 0, -record);
      ++at->second.first;
    }
    std::string Label() const {
      const auto best = std::max_element(seen.begin(), seen.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
      return best->first.empty() ? "(none)" : best->first;
    }
  };
  struct Project {
    Spellings spellings;
    std::map<std::string, long> byDay;
  };
  struct Client {
    Spellings spellings;
    std::map<std::string, Project> projects;  // by folded value
  };
  std::map<std::string, Client> expected;  // by folded value
  // Gives the map keys, and with them the expected row order; an empty project keeps an empty key
  // and sorts first.
  auto fold = [](std::string v) {
    while (!v.empty() && v.back() == ' ') v.pop_back();
    for (char& ch : v) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return v;
  };
  LogFixture log;
  // The fixed seed makes a failure repeatable. The product wraps at 32 bits, which is well defined
  // for unsigned numbers, and the shift drops the low bits, which repeat soonest in such a
  // generator.
  std::uint32_t seed = 7;
  auto next = [&](std::uint32_t n) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % n;
  };
  for (int i = 0; i < 2500; ++i) {
    // The last records fall on a few groups seen already, in more periods.
    std::string client = "c" + std::to_string(next(i < 2000 ? 1800 : 40)) + "x";
    if (next(3) == 0) client[0] = 'C';
    const std::string project = next(2) ? "Site" : (next(3) ? "site" : "");
    char date[16];
    // Days stop at 28, so the date exists in whichever month is drawn, March to May.
    std::snprintf(date, sizeof date, "%02u/%02u/24", 3 + next(3), 1 + next(28));
    const long minutes = 1 + static_cast<long>(next(600));
    char elapsed[8];
    std::snprintf(elapsed, sizeof elapsed, "%02ld:%02ld", minutes / 60, minutes % 60);
    // The blanks go into the log only; the spelling counted below is without them, as report
    // prints it.
    const std::string stored = next(4) == 0 ? client + "  " : client;
    log.Add({{"FN01", stored}, {"FN04", project}, {"STARTDATE", date}, {"ELAPSETIME", elapsed}});
    Client& c = expected[fold(client)];
    c.spellings.Add(client, i);
    Project& p = c.projects[fold(project)];
    p.spellings.Add(project, i);
    // Picks month and day out of the text: 05/17/24 becomes 2024-05-17, a form whose text order is
    // date order.
    p.byDay[std::string("2024-") + date[0] + date[1] + "-" + date[3] + date[4]] += minutes;
  }
  Put(log);
  ASSERT_EQ(Run({"--by", "FN01,FN04", "--period", "day", "--csv", "/log"}), kExitOk) << err.str();
  std::string rows = "FN01,FN04,period,minutes,hours,running\r\n";
  // The nested maps yield client, project and day in the order report must print. No label holds a
  // comma or a quote, so nothing needs quoting. HoursMinutes is not spelled out here, so this
  // checks the sums; the tests above check the hour format against literal text.
  for (const auto& [key, c] : expected)
    for (const auto& [projectKey, p] : c.projects)
      for (const auto& [day, minutes] : p.byDay)
        rows += c.spellings.Label() + "," + p.spellings.Label() + "," + day + "," + std::to_string(minutes) +
                "," + HoursMinutes(minutes) + ",false\r\n";
  EXPECT_EQ(out.str(), rows);
}

TEST_F(ReportCommand, UsageErrors) {
  Put(Log());
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each message is looked for as a part of the error text, so what follows it, such as the rest
  // of the field list, is not checked.
  const Case cases[] = {
      {{"--by", "Nope"}, "--by Nope: no such field (the fields: FN01, FN02"},
      {{"--period", "year"}, "--period year: give day, week or month"},
      {{"--from", "someday"}, "--from someday: give a date"},
      {{"--csv=yes"}, "--csv takes no value"},
      {{"--by", "FN01,FN02,FN03"}, "give one field, or two separated by a comma"},
      {{"--by", "FN01,Nope"}, "no such field Nope"},
      {{"--csv", "--json"}, "give one of --csv, --json, --chart"},
  };
  for (const Case& c : cases) {
    // On a log: "no log" would come first.
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "/log");
    EXPECT_EQ(Run(args), kExitUsage) << c.message;
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
  }
}

}  // namespace
}  // namespace vortan::tools
