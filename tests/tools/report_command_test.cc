#include <gtest/gtest.h>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

class ReportCommand : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  int Run(const std::vector<std::string>& args) { return ToolTestEnv::Run(RunReport, args); }

  static LogFixture Log() {
    LogFixture log;
    auto add = [&](std::string client, std::string user, std::string date, std::string elapsed,
                   bool deleted = false) {
      log.Add({{"FN01", client}, {"FN15", user}, {"STARTDATE", date}, {"ELAPSETIME", elapsed}},
              "", deleted);
    };
    add("Acme", "kim", "04/29/24", "01:25");  // Monday of ISO week 18
    add("Acme", "lee", "05/05/24", "00:50");  // Sunday, same week
    add("Zeta", "kim", "05/06/24", "10:05");  // week 19
    add("", "kim", "05/06/24", "00:05");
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
  EXPECT_EQ(out.str(),
            "Client  2024-04  2024-05  no date  Total\n"
            "(none)              0:05            0:05\n"
            "Acme       1:25     0:50     0:30   2:45\n"
            "Zeta               10:05           10:05\n"
            "Total      1:25    11:00     0:30  12:55\n");
  EXPECT_EQ(err.str(), "vortan-tool report: 1 record without a readable elapsed time counted as 0:00\n");

  ASSERT_EQ(Run({"--by", "fn15", "--period", "week", "--from", "2024-04-29", "/log"}), kExitOk);
  EXPECT_EQ(out.str(),
            "FN15   2024-W18  2024-W19  Total\n"
            "kim        1:25     10:10  11:35\n"
            "lee        0:50      0:00   0:50\n"
            "Total      2:15     10:10  12:25\n");

  ASSERT_EQ(Run({"--by", "Client", "--period", "day", "--to", "04/30/24", "--csv", "/log"}), kExitOk);
  EXPECT_EQ(out.str(), "Client,2024-04-29,Total\r\nAcme,1:25,1:25\r\nTotal,1:25,1:25\r\n");
}

// A value holding an escape sequence must not reach the terminal raw.
TEST_F(ReportCommand, ControlBytesOfAValueShowAsTheProgramsGlyphs) {
  LogFixture log;
  log.Add({{"FN01", "\x1B[2J\x07"}, {"STARTDATE", "05/06/24"}, {"ELAPSETIME", "00:10"}});
  Put(log);
  ASSERT_EQ(Run({"/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(),
            "FN01   2024-05  Total\n"
            "\u2190[2J\u2022     0:10   0:10\n"
            "Total     0:10   0:10\n");
}

TEST_F(ReportCommand, WeeksFollowIso8601AcrossYearEnds) {
  LogFixture log;
  for (const char* date : {"12/29/24", "12/30/24", "01/01/21", "01/04/21", "12/31/20"})
    log.Add({{"FN01", date}, {"STARTDATE", date}, {"ELAPSETIME", "00:01"}});
  Put(log);
  ASSERT_EQ(Run({"--period", "week", "--csv", "/log"}), kExitOk) << err.str();
  // 2024-12-29 is a Sunday of week 52, 2024-12-30 a Monday of 2025's week
  // 1; 2020-12-31 and 2021-01-01 lie in 2020's week 53.
  EXPECT_EQ(out.str().substr(0, out.str().find("\r\n")),
            "FN01,2020-W53,2021-W01,2024-W52,2025-W01,Total");
}

TEST_F(ReportCommand, UsageErrors) {
  Put(Log());
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--by", "Nope"}, "--by Nope: no such field (the fields: FN01, FN02"},
      {{"--period", "year"}, "--period year: give day, week or month"},
      {{"--from", "someday"}, "--from someday: give a date"},
      {{"--csv=yes"}, "--csv takes no value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.args), kExitUsage) << c.message;
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
  }
}

}  // namespace
}  // namespace vortan::tools
