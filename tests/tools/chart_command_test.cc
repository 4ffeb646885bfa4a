// chart: the cells of a known day at 80 and 160 columns, with and without
// colour, ASCII outside UTF-8, and a record across midnight on both days.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;
using testing::Lines;

std::string Times(int n, std::string_view what) {
  std::string text;
  for (int i = 0; i < n; ++i) text += what;
  return text;
}

class ChartCommand : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  ChartCommand() {
    clock.Set(2026, 12, 16, 12, 0);  // a Wednesday
    environment["TZ"] = "Europe/Berlin";
    environment["LANG"] = "C";
    LogFixture log;
    auto add = [&](std::string client, std::string start, std::string stop, std::string elapsed) {
      log.Add({{"FN01", client},
               {"STARTDATE", "12/14/26"},
               {"STARTTIME", start},
               {"STOPDATE", "12/14/26"},
               {"STOPTIME", stop},
               {"ELAPSETIME", elapsed}});
    };
    add("Acme", "09:00", "10:30", "01:30");
    add("Zeta", "10:45", "12:00", "01:15");
    add("acme", "13:15", "17:00", "03:45");
    log.Add({{"FN01", "Zeta"}, {"STARTDATE", "12/10/26"}, {"STARTTIME", "09:00"}, {"ELAPSETIME", "01:00"}});
    Put(log);
  }
  int Chart(std::vector<std::string> args) {
    args.push_back("/log");
    return ToolTestEnv::Run(RunChart, args);
  }
};

TEST_F(ChartCommand, AKnownDayAt80ColumnsReadsToTheQuarterHour) {
  environment["COLUMNS"] = "80";
  ASSERT_EQ(Chart({"--day", "--from", "2026-12-14"}), kExitOk) << err.str();
  // 06:00 to 22:00 in 64 cells of 15 minutes; '.' marks an empty hour.
  EXPECT_EQ(out.str(),
            "2026-12-14, FN01; times in Europe/Berlin\n"
            "          06  07  08  09  10  11  12  13  14  15  16  17  18  19  20  21\n"
            "Mon 12-14 .   .   .   AAAAAA BBBBB.   ." +
                Times(15, "A") + Times(5, ".   ") +
                "  6:30\n"
                "A Acme  B Zeta\n"
                "One cell: 15 minutes.\n");
  EXPECT_EQ(Lines(out.str())[2].size(), 80u);
}

TEST_F(ChartCommand, At160ColumnsTheCellsAreTenMinutes) {
  environment["COLUMNS"] = "160";
  ASSERT_EQ(Chart({"--from", "2026-12-14", "--to", "2026-12-14"}), kExitOk) << err.str();
  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 5u) << out.str();
  const std::string& day = lines[2];
  EXPECT_EQ(day.size(), 10u + 96 + 6);
  // 09:00-10:30 in nine cells from the 18th; a cell the record only
  // touches (10:40-10:50 for 10:45) is drawn.
  EXPECT_EQ(day.substr(10 + 18, 9), Times(9, "A"));
  EXPECT_EQ(day.substr(10 + 27, 9), " " + Times(8, "B"));
  EXPECT_EQ(std::count(day.begin(), day.end(), 'A'), 9 + 23);
  EXPECT_EQ(lines[4], "One cell: 10 minutes.");
}

TEST_F(ChartCommand, ColourOnAColourTerminalOnly) {
  environment["COLUMNS"] = "80";
  environment["TERM"] = "xterm-256color";
  ASSERT_EQ(Chart({"--day", "--from", "2026-12-14"}), kExitOk);
  const std::string plain = out.str();  // not a terminal: no colour
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  terminalColumns = 80;
  ASSERT_EQ(Chart({"--day", "--from", "2026-12-14"}), kExitOk);
  const std::string coloured = out.str();
  // Each drawn cell keeps its letter, on its value's background; so does
  // the legend.
  const std::string a = "\x1b[30;41mA\x1b[0m", b = "\x1b[30;42mB\x1b[0m";
  std::vector<std::string> lines = Lines(plain);
  std::string day;
  for (char c : lines[2]) day += c == 'A' ? a : c == 'B' ? b : std::string(1, c);
  const std::string expected = lines[0] + "\n" + lines[1] + "\n" + day + "\n" + a + " Acme  " + b +
                               " Zeta\n" + lines[4] + "\n";
  EXPECT_EQ(coloured, expected);
  environment["NO_COLOR"] = "1";
  ASSERT_EQ(Chart({"--day", "--from", "2026-12-14"}), kExitOk);
  EXPECT_EQ(out.str(), plain);
  // UTF-8 marks the empty hours with a middle dot.
  environment["LANG"] = "en_US.UTF-8";
  ASSERT_EQ(Chart({"--day", "--from", "2026-12-14"}), kExitOk);
  EXPECT_EQ(Lines(out.str())[2].substr(0, 15), "Mon 12-14 \u00B7   ");
}

TEST_F(ChartCommand, ARecordAcrossMidnightIsDrawnOnBothDays) {
  LogFixture log;
  log.Add({{"FN01", "Night"},
           {"STARTDATE", "12/14/26"},
           {"STARTTIME", "22:00"},
           {"STOPDATE", "12/15/26"},
           {"STOPTIME", "01:30"},
           {"ELAPSETIME", "03:30"}});
  Put(log, "/night");
  environment["COLUMNS"] = "80";
  ASSERT_EQ(ToolTestEnv::Run(RunChart, {"--from", "2026-12-14", "--to", "2026-12-15", "/night"}), kExitOk)
      << err.str();
  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 6u) << out.str();
  // The hours widen to the whole day: 48 cells of 30 minutes.
  EXPECT_EQ(lines[2], "Mon 12-14 " + Times(22, ". ") + "AAAA  2:00");
  EXPECT_EQ(lines[3], "Tue 12-15 AAA " + Times(22, ". ") + "  1:30");
  EXPECT_EQ(lines[5], "One cell: 30 minutes.");
  EXPECT_EQ(ToolTestEnv::Run(RunChart, {"--day", "--week", "/night"}), kExitUsage);
}

// --to alone draws the ISO week that holds it, as report --html does, and
// the field comes from the settings' by (its first field) unless --by is
// given.
TEST_F(ChartCommand, TheWeekOfToAndTheFieldOfTheSettings) {
  environment["COLUMNS"] = "80";
  environment["XDG_CONFIG_HOME"] = "/cfg";
  files.AddFolder("/cfg/vortan");
  files.PutFile("/cfg/vortan/config", "by = FN02,FN01\n");
  ASSERT_EQ(Chart({"--to", "2026-12-16"}), kExitOk) << err.str();
  std::vector<std::string> lines = Lines(out.str());
  EXPECT_EQ(lines[0], "2026-12-14 to 2026-12-20, FN02; times in Europe/Berlin");
  EXPECT_TRUE(lines[2].starts_with("Mon 12-14")) << lines[2];
  EXPECT_TRUE(lines[8].starts_with("Sun 12-20")) << lines[8];
  ASSERT_EQ(Chart({"--to", "2026-12-20", "--by", "FN01"}), kExitOk) << err.str();
  lines = Lines(out.str());
  EXPECT_EQ(lines[0], "2026-12-14 to 2026-12-20, FN01; times in Europe/Berlin");
  EXPECT_EQ(lines[9], "A Acme  B Zeta");
}

}  // namespace
}  // namespace vortan::tools
