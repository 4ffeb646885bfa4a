// gaps: the holes of a working day at both ends and between records, a
// record across midnight on both days; overlaps of one network name, and
// none between different ones.
#include <gtest/gtest.h>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;
using testing::Lines;

// The clock stands at 20:00, past the 18:00 end of the default working day, so 15 December is a
// complete day in the first run, and a range with no --to ends on it.
class GapsAndOverlaps : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  GapsAndOverlaps() {
    clock.Set(2026, 12, 15, 20, 0);
    environment["TZ"] = "Europe/Berlin";
  }
  // Dates go in as MM/DD/YY. The elapsed time is stored as given, not worked out from the stamps,
  // so each caller keeps the two in step. Records are numbered in the order of the calls, which
  // the expected overlap lines rely on.
  static void Add(LogFixture& log, std::string client, std::string user, std::string startDate,
                  std::string start, std::string stopDate, std::string stop, std::string elapsed) {
    log.Add({{"FN01", client},
             {"FN15", user},
             {"STARTDATE", startDate},
             {"STARTTIME", start},
             {"STOPDATE", stopDate},
             {"STOPTIME", stop},
             {"ELAPSETIME", elapsed}});
  }
};

TEST_F(GapsAndOverlaps, GapsOfADayWithHolesAtBothEndsAndARecordAcrossMidnight) {
  LogFixture log;
  Add(log, "Acme", "kim", "12/14/26", "09:00", "12/14/26", "10:00", "01:00");
  Add(log, "Acme", "kim", "12/14/26", "09:30", "12/14/26", "11:15", "01:45");  // overlapping covers once
  Add(log, "Zeta", "kim", "12/14/26", "13:00", "12/14/26", "17:00", "04:00");
  Add(log, "Zeta", "kim", "12/14/26", "22:00", "12/15/26", "09:30", "11:30");  // across midnight
  Add(log, "Beta", "kim", "12/15/26", "12:00", "12/15/26", "13:00", "01:00");
  Put(log);
  ASSERT_EQ(ToolTestEnv::Run(RunGaps, {"--from", "2026-12-14", "/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(),
            "Working days Mon-Fri, 08:00-18:00; times in Europe/Berlin\n"
            "Mon 2026-12-14  untracked 3:45\n"
            "  08:00-09:00  1:00\n"
            "  11:15-13:00  1:45\n"
            "  17:00-18:00  1:00\n"
            "Tue 2026-12-15  untracked 7:30\n"
            "  09:30-12:00  2:30\n"
            "  13:00-18:00  5:00\n"
            "Untracked in all: 11:15 in 2 working days (Mon-Fri, 08:00-18:00)\n");
  // The night's record covers the morning of a working day that starts early.
  ASSERT_EQ(ToolTestEnv::Run(RunGaps, {"--from", "2026-12-15", "--to", "2026-12-15", "--day", "06:00-24:00",
                                       "FN01!=beta", "/log"}),
            kExitOk)
      << err.str();
  EXPECT_EQ(out.str(),
            "Working days Mon-Fri, 06:00-24:00; times in Europe/Berlin\n"
            "Tue 2026-12-15  untracked 14:30\n"
            "  09:30-24:00  14:30\n");
  // The entry begun with start covers the time up to now with --running.
  environment["HOME"] = "/home/kim";
  files.AddFolder("/home/kim");
  clock.Set(2026, 12, 15, 15, 0);
  ASSERT_EQ(ToolTestEnv::Run(RunStart, {"FN01=acme", "/log"}), kExitOk) << err.str();
  clock.Set(2026, 12, 15, 16, 30);
  ASSERT_EQ(ToolTestEnv::Run(RunGaps, {"--running", "/log"}), kExitOk) << err.str();
  EXPECT_NE(out.str().find("Tue 2026-12-15  untracked 6:00\n  09:30-12:00  2:30\n  13:00-15:00  2:00\n"
                           "  16:30-18:00  1:30\n"),
            std::string::npos)
      << out.str();
  for (const char* day : {"18:00-08:00", "8-18", "08:00"}) {
    EXPECT_EQ(ToolTestEnv::Run(RunGaps, {"--day", day, "/log"}), kExitUsage) << day;
    EXPECT_NE(err.str().find("give the working day as HH:MM-HH:MM"), std::string::npos) << err.str();
  }
}

// The settings' working week: the days outside it are named and count
// nothing, the hours are the day's unless --day is given, and the totals
// say which days and hours they count.
TEST_F(GapsAndOverlaps, OnlyTheWorkingDaysAndHoursOfTheSettingsCount) {
  LogFixture log;
  Add(log, "Acme", "kim", "12/18/26", "09:00", "12/18/26", "12:00", "03:00");  // a Friday
  Add(log, "Acme", "kim", "12/19/26", "10:00", "12/19/26", "11:00", "01:00");  // Saturday
  Put(log);
  environment["XDG_CONFIG_HOME"] = "/cfg";
  files.AddFolder("/cfg/vortan");
  const auto gaps = [&](std::vector<std::string> args) {
    args.push_back("/log");
    EXPECT_EQ(ToolTestEnv::Run(RunGaps, args), kExitOk) << err.str();
    return out.str();
  };
  // The default week: Monday to Friday, 08:00 to 18:00.
  EXPECT_EQ(gaps({"--from", "2026-12-18", "--to", "2026-12-20"}),
            "Working days Mon-Fri, 08:00-18:00; times in Europe/Berlin\n"
            "Fri 2026-12-18  untracked 7:00\n"
            "  08:00-09:00  1:00\n"
            "  12:00-18:00  6:00\n"
            "Sat 2026-12-19  not a working day\n"
            "Sun 2026-12-20  not a working day\n"
            "Untracked in all: 7:00 in 1 working day (Mon-Fri, 08:00-18:00)\n");
  files.PutFile("/cfg/vortan/config", "workdays = tue-thu, sat\nworkhours = 09:30-12:00\n");
  EXPECT_EQ(gaps({"--from", "2026-12-18", "--to", "2026-12-19"}),
            "Working days Tue-Thu, Sat, 09:30-12:00; times in Europe/Berlin\n"
            "Fri 2026-12-18  not a working day\n"
            "Sat 2026-12-19  untracked 1:30\n"
            "  09:30-10:00  0:30\n"
            "  11:00-12:00  1:00\n"
            "Untracked in all: 1:30 in 1 working day (Tue-Thu, Sat, 09:30-12:00)\n");
  // --day wins over the settings' hours.
  EXPECT_EQ(gaps({"--from", "2026-12-19", "--to", "2026-12-19", "--day", "10:00-11:30"}),
            "Working days Tue-Thu, Sat, 10:00-11:30; times in Europe/Berlin\n"
            "Sat 2026-12-19  untracked 0:30\n"
            "  11:00-11:30  0:30\n");
  files.PutFile("/cfg/vortan/config", "workdays = mon-sun\n");
  EXPECT_EQ(Lines(gaps({"--from", "2026-12-19", "--to", "2026-12-20"})).back(),
            "Untracked in all: 19:00 in 2 working days (every day, 08:00-18:00)");
}

TEST_F(GapsAndOverlaps, OverlapsOfTheSameNetworkNameOnly) {
  LogFixture log;
  Add(log, "Acme", "kim", "12/14/26", "09:00", "12/14/26", "10:30", "01:30");
  Add(log, "Zeta", "lee", "12/14/26", "09:15", "12/14/26", "10:00", "00:45");  // another person: normal
  Add(log, "Zeta", "KIM", "12/14/26", "10:00", "12/14/26", "11:00", "01:00");  // kim twice
  Add(log, "Beta", "kim", "12/14/26", "10:30", "12/14/26", "12:00", "01:30");  // touches, starts after 10:30
  Add(log, "Beta", "kim", "12/14/26", "23:00", "12/15/26", "01:00", "02:00");
  Add(log, "Acme", "kim", "12/15/26", "00:30", "12/15/26", "01:30", "01:00");  // after midnight
  Put(log);
  ASSERT_EQ(ToolTestEnv::Run(RunCheck, {"--overlaps", "/log"}), kExitProblem) << err.str();
  EXPECT_EQ(out.str().substr(out.str().find('\n') + 1),
            "kim: record 1 (2026-12-14 09:00-10:30) overlaps record 3 (2026-12-14 10:00-11:00) by 0:30\n"
            "kim: record 3 (2026-12-14 10:00-11:00) overlaps record 4 (2026-12-14 10:30-12:00) by 0:30\n"
            "kim: record 5 (2026-12-14 23:00-2026-12-15 01:00) overlaps record 6 (2026-12-15 00:30-01:30) by "
            "0:30\n");
  EXPECT_EQ(err.str(), "vortan-tool check: 3 overlaps of one network name found\n");
  ASSERT_EQ(ToolTestEnv::Run(RunCheck, {"/log"}), kExitOk) << err.str();  // without it, the files alone
  ASSERT_EQ(ToolTestEnv::Run(RunReport, {"--overlaps", "FN15=lee", "/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str().substr(out.str().find("\n\n")), "\n\nNo records of one network name overlap.\n");
  // Found, they make the exit status 1, as check's.
  ASSERT_EQ(ToolTestEnv::Run(RunReport, {"--overlaps", "--to", "2026-12-14", "/log"}), kExitProblem)
      << err.str();
  EXPECT_NE(out.str().find("Records of one network name that overlap:\nkim: record 1 "), std::string::npos)
      << out.str();
}

}  // namespace
}  // namespace vortan::tools

namespace vortan::tools {
namespace {

// Every command that stores a span refuses one that shares time with a
// live record of the same network name (folded, as check compares them),
// names that record and writes nothing; --allow-overlap stores it.  A
// record of another person, a deleted one, the record being changed and a
// span that only touches one are no overlap.
TEST_F(GapsAndOverlaps, ASpanOverlappingARecordOfTheSamePersonIsRefused) {
  environment["NETNAME"] = "kim";
  environment["XDG_STATE_HOME"] = "/state";
  LogFixture log;
  Add(log, "Acme", "kim", "12/14/26", "09:00", "12/14/26", "10:00", "01:00");
  Add(log, "Beta", "lee", "12/14/26", "09:00", "12/14/26", "10:00", "01:00");
  log.Add({{"FN15", "kim"},
           {"STARTDATE", "12/14/26"},
           {"STARTTIME", "11:00"},
           {"STOPDATE", "12/14/26"},
           {"STOPTIME", "12:00"},
           {"ELAPSETIME", "01:00"}},
          "", /*deleted=*/true);
  Add(log, "Zeta", "kim", "12/15/26", "18:00", "12/15/26", "19:00", "01:00");
  using Step = std::pair<Command, std::vector<std::string>>;
  const std::vector<std::string> day14 = {"--date", "2026-12-14"};
  auto on14 = [&](std::vector<std::string> more) {
    more.insert(more.begin(), day14.begin(), day14.end());
    return more;
  };
  const struct {
    std::vector<Step> before;
    Step step;
    const char* refused;  // what follows "vortan-tool CMD: ", or "" when stored
  } cases[] = {
      {{},
       {RunAdd, on14({"--start", "09:30", "--stop", "10:30"})},
       "2026-12-14 09:30-10:30 overlaps record 1 (2026-12-14 09:00-10:00) of kim"},
      {{},
       {RunAdd, on14({"FN15=KIM ", "--start", "08:00", "--stop", "09:01"})},
       "2026-12-14 08:00-09:01 overlaps record 1 (2026-12-14 09:00-10:00) of KIM"},
      {{}, {RunAdd, on14({"--start", "10:00", "--stop", "11:00"})}, ""},
      {{}, {RunAdd, on14({"--start", "08:00", "--stop", "09:00"})}, ""},
      {{}, {RunAdd, on14({"--start", "11:00", "--stop", "12:00"})}, ""},
      {{}, {RunAdd, on14({"FN15=max", "--start", "09:30", "--stop", "10:30"})}, ""},
      {{}, {RunAdd, on14({"--start", "09:30", "--stop", "10:30", "--allow-overlap"})}, ""},
      {{},
       {RunEdit, {"2", "FN15=kim"}},
       "2026-12-14 09:00-10:00 overlaps record 1 (2026-12-14 09:00-10:00) of kim"},
      {{}, {RunEdit, {"1", "--stop", "10:30"}}, ""},
      {{},
       {RunEdit, {"1", "--date", "2026-12-15", "--start", "18:30", "--stop", "19:30"}},
       "2026-12-15 18:30-19:30 overlaps record 4 (2026-12-15 18:00-19:00) of kim"},
      {{}, {RunSplit, {"1", "--at", "09:30"}}, ""},
      {{},
       {RunStart, {"--at", "18:30"}},
       "2026-12-15 18:30-20:00 overlaps record 4 (2026-12-15 18:00-19:00) of kim"},
      {{}, {RunStart, {"--at", "19:00"}}, ""},
      {{},
       {RunContinue, {"1", "--at", "18:59"}},
       "2026-12-15 18:59-20:00 overlaps record 4 (2026-12-15 18:00-19:00) of kim"},
      {{{RunStart, {"--at", "19:05"}}, {RunAdd, {"--start", "19:10", "--stop", "19:20", "--allow-overlap"}}},
       {RunStop, {"--at", "19:30"}},
       "2026-12-15 19:05-19:30 overlaps record 5 (2026-12-15 19:10-19:20) of kim"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.step.second));
    Put(log);
    (void)ToolTestEnv::Run(RunCancel, {"/log"});
    for (const Step& s : c.before) {
      std::vector<std::string> args = s.second;
      args.push_back("/log");
      ASSERT_EQ(ToolTestEnv::Run(s.first, args), kExitOk) << err.str();
    }
    const std::string before = files.FileBytes("/log/Q7k.DBF");
    std::vector<std::string> args = c.step.second;
    args.push_back("/log");
    const int r = ToolTestEnv::Run(c.step.first, args);
    if (*c.refused == '\0') {
      EXPECT_EQ(r, kExitOk) << err.str();
      continue;
    }
    EXPECT_EQ(r, kExitUsage);
    EXPECT_NE(err.str().find(std::string(": ") + c.refused +
                             ", a live record of the same network name (--allow-overlap stores it all the "
                             "same); nothing was written\n"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(files.FileBytes("/log/Q7k.DBF"), before);
  }
}

// import stores a history as it was and says how many overlaps it brought:
// one with a record already there, one between two of its own.
TEST_F(GapsAndOverlaps, ImportStoresOverlapsAndSaysHowMany) {
  environment["NETNAME"] = "kim";
  environment["XDG_STATE_HOME"] = "/state";
  LogFixture log;
  Add(log, "Acme", "kim", "12/14/26", "09:00", "12/14/26", "10:00", "01:00");
  Put(log);
  userFiles["-"] =
      "{\"start\": \"2026-12-14T09:30\", \"stop\": \"2026-12-14T09:45\"}\n"
      "{\"start\": \"2026-12-14T13:00\", \"stop\": \"2026-12-14T14:00\"}\n"
      "{\"start\": \"2026-12-14T13:30\", \"stop\": \"2026-12-14T15:00\"}\n"
      "{\"start\": \"2026-12-14T15:00\", \"stop\": \"2026-12-14T16:00\"}\n";
  ASSERT_EQ(ToolTestEnv::Run(RunImport, {"/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(),
            "4 records imported as records 2 to 5\n"
            "2 overlaps of one network name among them (check --overlaps lists them)\n");
  EXPECT_EQ(ToolTestEnv::Run(RunCheck, {"--overlaps", "/log"}), kExitProblem);
}

}  // namespace
}  // namespace vortan::tools
