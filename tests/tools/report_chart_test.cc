// report --chart: bar lengths against the totals, the line per period, the
// width the bars fill, and '#' outside a UTF-8 locale.
#include <gtest/gtest.h>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;
using testing::Lines;

// A chart line's bar in eighths of a cell ('#' counts 8).
long BarEighths(const std::string& line) {
  // Ordered from one eighth to the full block, so index k stands for k + 1 eighths: U+258D at
  // index 2 counts 3. Another order would falsify the sums.
  static const std::vector<std::string> kParts = {"\u258F", "\u258E", "\u258D", "\u258C",
                                                  "\u258B", "\u258A", "\u2589", "\u2588"};
  long eighths = 0;
  for (std::size_t i = 0; i < line.size();) {
    bool found = false;
    for (std::size_t k = 0; k < kParts.size(); ++k) {
      if (line.compare(i, kParts[k].size(), kParts[k]) == 0) {
        eighths += static_cast<long>(k) + 1;
        i += kParts[k].size();
        found = true;
        break;
      }
    }
    // A byte that starts no block moves the scan on by one and adds nothing unless it is '#', so
    // the label and the hours before the bar go uncounted. A label holding '#' would count as bar.
    if (!found) eighths += line[i++] == '#' ? 8 : 0;
  }
  return eighths;
}

class ReportChart : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  // Minutes per client: Acme 85 + 50 + 30 = 165, Zeta 605 and the empty name 5, together 775 or
  // 12:55. Zeta has the largest total, so the tests below use its bar as the one that fills the
  // width.
  ReportChart() {
    LogFixture log;
    auto add = [&](std::string client, std::string date, std::string elapsed) {
      log.Add({{"FN01", client}, {"STARTDATE", date}, {"ELAPSETIME", elapsed}});
    };
    add("Acme", "04/29/24", "01:25");
    add("Acme", "05/05/24", "00:50");
    add("Zeta", "05/06/24", "10:05");
    add("", "05/06/24", "00:05");
    add("Acme", "  /  /  ", "00:30");
    Put(log);
    environment["LANG"] = "en_US.UTF-8";
  }
  int Chart(std::vector<std::string> args) {
    args.insert(args.begin(), "--chart");
    args.push_back("/log");
    return ToolTestEnv::Run(RunReport, args);
  }
};

TEST_F(ReportChart, BarsFollowTheTotalsOnOneScaleAcrossTheWidth) {
  environment["COLUMNS"] = "60";
  ASSERT_EQ(Chart({}), kExitOk) << err.str();
  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 4u) << out.str();
  // Label 6, total 5, two gaps of 2: 45 cells of bar, 360 eighths.
  EXPECT_EQ(lines[0], "(none)   0:05  \u258D");  // 5/605 of 360: 3
  EXPECT_EQ(lines[1].substr(0, 15), "Acme     2:45  ");
  // 165 * 360 / 605 is 98.2, rounded to 98: twelve full blocks and one of two eighths.
  EXPECT_EQ(BarEighths(lines[1]), 98);  // 165/605 of 360
  std::string fullBar;
  for (int i = 0; i < 45; ++i) fullBar += "\u2588";
  EXPECT_EQ(lines[2], "Zeta    10:05  " + fullBar);
  EXPECT_EQ(DisplayWidth(lines[2]), 60u);
  EXPECT_EQ(lines[3], "Total   12:55");

  // Without UTF-8 whole cells of '#'; the smallest time still shows.
  environment["LANG"] = "C";
  environment["LC_ALL"] = "";
  ASSERT_EQ(Chart({}), kExitOk);
  // A '#' cannot show part of a cell: Acme's 12.3 cells become 12, while the 0.4 of a cell for
  // (none) is raised to one instead of vanishing.
  EXPECT_EQ(Lines(out.str())[0], "(none)   0:05  #");
  EXPECT_EQ(Lines(out.str())[1], "Acme     2:45  " + std::string(12, '#'));
  EXPECT_EQ(Lines(out.str())[2], "Zeta    10:05  " + std::string(45, '#'));
  // LANG is still "C" here, so the blocks can only come back through LC_ALL.
  environment["LC_ALL"] = "C.UTF-8";  // the first one set decides
  ASSERT_EQ(Chart({}), kExitOk);
  EXPECT_EQ(BarEighths(Lines(out.str())[2]), 360);
  EXPECT_NE(out.str().find("\u2588"), std::string::npos);
}

TEST_F(ReportChart, APeriodGivesALinePerPeriodUnderEachValue) {
  environment["COLUMNS"] = "40";
  ASSERT_EQ(Chart({"--period", "month", "--by", "FN01"}), kExitOk) << err.str();
  const std::vector<std::string> lines = Lines(out.str());
  std::vector<std::string> labels;
  // The search for the gap after the label starts at 2, past the two blanks that indent a period
  // line; from 0 it would find the indent and give an empty label.
  for (const std::string& l : lines) labels.push_back(l.substr(0, l.find("  ", 2)));
  EXPECT_EQ(labels, (std::vector<std::string>{"(none)", "  2024-05", "Acme", "  2024-04", "  2024-05",
                                              "  no date", "Zeta", "  2024-05", "Total"}));
  // Label 9, total 5: 22 cells, 176 eighths for Zeta's 605 minutes.
  const std::pair<std::size_t, long> bars[] = {{0, 1},  {1, 1}, {2, 48},  {3, 25},
                                               {4, 15}, {5, 9}, {6, 176}, {7, 176}};
  // Periods share the scale of the value lines and are rounded one by one: Acme's 85, 50 and 30
  // minutes are 24.7, 14.5 and 8.7 eighths, shown as 25, 15 and 9, which add up to one more than
  // the 48 on Acme's own line.
  for (const auto& [line, eighths] : bars) EXPECT_EQ(BarEighths(lines[line]), eighths) << lines[line];
  for (const std::string& l : lines) EXPECT_LE(DisplayWidth(l), 40u) << l;
}

TEST_F(ReportChart, WidthFromColumnsThenTheTerminalThen80) {
  struct Case {
    std::optional<std::string> columns;
    int terminal;
    long zetaEighths;
  };
  // The 15 is label 6, total 5 and two gaps of 2. COLUMNS goes before the terminal's width, and a
  // value that is no number is passed over. For 12 the remainder would be negative, so the minimum
  // of 10 cells applies.
  const Case cases[] = {
      {"100", 50, (100 - 15) * 8}, {std::nullopt, 50, (50 - 15) * 8},
      {"junk", 0, (80 - 15) * 8},  {std::nullopt, 0, (80 - 15) * 8},
      {"12", 0, 10 * 8},  // never narrower than 10 cells
  };
  for (const Case& c : cases) {
    if (c.columns) {
      environment["COLUMNS"] = *c.columns;
    } else {
      // The environment lasts from one case to the next, so the value set before has to be taken
      // out.
      environment.erase("COLUMNS");
    }
    terminalColumns = c.terminal;
    ASSERT_EQ(Chart({}), kExitOk);
    EXPECT_EQ(BarEighths(Lines(out.str())[2]), c.zetaEighths) << c.columns.value_or("-") << " " << c.terminal;
  }
  EXPECT_EQ(Chart({"--csv"}), kExitUsage);
}

}  // namespace
}  // namespace vortan::tools
