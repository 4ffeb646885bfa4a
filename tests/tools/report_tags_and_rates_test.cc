// report over a field of tags, with amounts at the settings' rates, and
// decimal hours whose rows add up to the totals shown.
#include <gtest/gtest.h>

#include "reports/reports.h"
#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

class ReportTagsAndRates : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  ReportTagsAndRates() {
    environment["XDG_CONFIG_HOME"] = "/cfg";
    files.AddFolder("/cfg/vortan");
    files.AddFolder("/out");
    clock.Set(2026, 12, 20, 12, 0);
  }
  void Settings(const std::string& text) { files.PutFile("/cfg/vortan/config", text); }
  static void Add(LogFixture& log, std::string client, std::string tags, std::string user, std::string date,
                  std::string elapsed) {
    log.Add({{"FN01", client}, {"FN03", tags}, {"FN15", user}, {"STARTDATE", date}, {"ELAPSETIME", elapsed}});
  }
  // Tags that a plain text search would confuse: css in cssx, a tag twice,
  // letter case, and a record without tags.
  static LogFixture TaggedLog() {
    LogFixture log;
    Add(log, "Acme", "css html", "kim", "12/14/26", "01:00");
    Add(log, "Acme", "CSS css", "kim", "12/15/26", "00:30");
    Add(log, "Zeta", "cssx", "lee", "12/15/26", "00:15");
    Add(log, "Zeta", "", "kim", "12/16/26", "00:10");
    return log;
  }
  std::string Report(std::vector<std::string> args) {
    args.push_back("/log");
    EXPECT_EQ(ToolTestEnv::Run(RunReport, args), kExitOk) << err.str();
    return out.str();
  }
  std::string File(const std::string& path) {
    std::string bytes;
    platform::FileHandle h = platform::kNoFile;
    if (files.Open(path, h) != 0) return "";
    std::uint64_t size = 0;
    (void)files.Size(h, size);
    bytes.resize(size);
    (void)files.ReadAt(h, 0, bytes.data(), bytes.size());
    (void)files.Close(h);
    return bytes;
  }
};

TEST_F(ReportTagsAndRates, AFilterOnTheFieldOfTagsMatchesWholeTags) {
  Put(TaggedLog());
  Settings("tags = FN03\n");
  const struct {
    std::vector<std::string> words;
    std::string total;
  } kCases[] = {
      {{"FN03=css"}, "1:30"},                // not cssx
      {{"FN03=CSS"}, "1:30"},                // letter case aside
      {{"FN03!=css"}, "0:25"},               // cssx and the untagged one
      {{"FN03=html", "FN03=cssx"}, "1:15"},  // either tag
      {{"FN03="}, "0:10"},                   // no tags at all
      {{"FN03==css html"}, "1:00"},          // == still wants the whole value
  };
  for (const auto& c : kCases) {
    const std::string total = testing::Lines(Report(c.words)).back();
    EXPECT_TRUE(total.starts_with("Total") && total.ends_with(" " + c.total + "   " + c.total))
        << c.words[0] << ": " << total;
  }
  // Without the setting the field is plain text: css is found in cssx.
  Settings("");
  EXPECT_EQ(testing::Lines(Report({"FN03=css"})).back(), "Total     1:45   1:45");
}

TEST_F(ReportTagsAndRates, EachTagGetsTheTimeOfItsRecordsAndTheTotalIsTheRealTime) {
  Put(TaggedLog());
  Settings("tags = FN03\n");
  EXPECT_EQ(Report({"--by", "FN03"}),
            "FN03    2026-12  Total\n"
            "(none)     0:10   0:10\n"
            "css        1:30   1:30\n"
            "cssx       0:15   0:15\n"
            "html       1:00   1:00\n"
            "Total      1:55   1:55\n");
  // Under a client, its tags; the client's own subtotal counts each record once.
  EXPECT_EQ(Report({"--by", "FN01,FN03", "--period", "day"}),
            "FN01 / FN03  2026-12-14  2026-12-15  2026-12-16  Total\n"
            "Acme               1:00        0:30               1:30\n"
            "  css              1:00        0:30               1:30\n"
            "  html             1:00                           1:00\n"
            "Zeta                           0:15        0:10   0:25\n"
            "  (none)                                   0:10   0:10\n"
            "  cssx                         0:15               0:15\n"
            "Total              1:00        0:45        0:10   1:55\n");
  const std::string chart = testing::Lines(Report({"--by", "FN03", "--chart"})).back();
  EXPECT_TRUE(chart.starts_with("Total") && chart.ends_with(" 1:55")) << chart;
  EXPECT_EQ(Report({"--by", "FN03", "--csv", "FN01=acme"}),
            "FN03,period,minutes,hours,running\r\n"
            "css,2026-12,90,1:30,false\r\n"
            "html,2026-12,60,1:00,false\r\n");
}

// The first rate that keeps a record counts; each group's amount is its
// minutes times its rates, rounded to cents once: three minutes at 1.00
// an hour are 0.05, not three times 0.02.
TEST_F(ReportTagsAndRates, AmountsAtTheFirstMatchingRateRoundedOnce) {
  LogFixture log;
  Add(log, "Acme", "", "kim", "12/14/26", "01:00");
  Add(log, "Acme", "", "lee", "12/14/26", "00:20");
  Add(log, "Zeta", "", "kim", "12/15/26", "00:30");
  Add(log, "Nemo", "", "lee", "12/15/26", "00:45");
  for (int i = 0; i < 3; ++i) Add(log, "Tiny", "", "lee", "12/16/26", "00:01");
  Put(log);
  Settings(
      "rate FN01==Tiny 1\n"
      "rate FN01=acme 90\n"
      "rate FN15=kim 60.50\n"
      "currency = eur\n");
  EXPECT_EQ(Report({"--amount"}),
            "FN01   2026-12  Total  Amount EUR\n"
            "Acme      1:20   1:20      120.00\n"
            "Nemo      0:45   0:45        0.00\n"
            "Tiny      0:03   0:03        0.05\n"
            "Zeta      0:30   0:30       30.25\n"
            "Total     2:38   2:38      150.30\n");
  EXPECT_EQ(err.str(), "vortan-tool report: 1 record that no rate of the settings names counted at 0.00\n");
  EXPECT_EQ(Report({"--amount", "--csv", "--by", "FN01,FN15", "FN01!=tiny", "FN01!=nemo"}),
            "FN01,FN15,period,minutes,hours,running,amount\r\n"
            "Acme,kim,2026-12,60,1:00,false,90.00\r\n"
            "Acme,lee,2026-12,20,0:20,false,30.00\r\n"
            "Zeta,kim,2026-12,30,0:30,false,30.25\r\n");
  EXPECT_EQ(
      Report({"--amount", "--json", "FN01=zeta"}),
      "[\n{\"FN01\": \"Zeta\", \"period\": \"2026-12\", \"minutes\": 30, \"hours\": \"0:30\", \"running\": "
      "false, \"amount\": 30.25, \"currency\": \"EUR\"}\n]\n");
  ASSERT_EQ(ToolTestEnv::Run(RunReport, {"--amount", "--html", "/out/r.html", "/log"}), kExitOk) << err.str();
  const std::string page = File("/out/r.html");
  EXPECT_NE(page.find("<th>Total</th><th>Amount EUR</th>"), std::string::npos) << page;
  EXPECT_NE(page.find("<td class=\"amount\">0.05</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("<td class=\"amount\">150.30</td></tr></tfoot>"), std::string::npos) << page;

  // Without a rate, or with one whose field is unknown, nothing is summed.
  Settings("");
  EXPECT_EQ(ToolTestEnv::Run(RunReport, {"--amount", "/log"}), kExitUsage);
  EXPECT_NE(err.str().find("--amount needs a rate in the settings /cfg/vortan/config"), std::string::npos)
      << err.str();
  Settings("rate client=Acme 90\n");
  EXPECT_EQ(ToolTestEnv::Run(RunReport, {"--amount", "/log"}), kExitUsage);
  EXPECT_NE(err.str().find("/cfg/vortan/config: rate client=Acme: no field client"), std::string::npos)
      << err.str();
}

// Three rows of ten minutes are 0.17 each when rounded alone, 0.51 in all,
// against a total of 0.50: rounded once and shared out they add up.
TEST_F(ReportTagsAndRates, DecimalRowsAddUpToTheTotalsShownAtEveryLevel) {
  LogFixture log;
  for (const char* project : {"A", "B", "C"}) {
    log.Add({{"FN01", "Acme"}, {"FN02", project}, {"STARTDATE", "12/14/26"}, {"ELAPSETIME", "00:10"}});
    log.Add({{"FN01", std::string("Z") + project},
             {"FN02", project},
             {"STARTDATE", "12/15/26"},
             {"ELAPSETIME", "00:10"}});
  }
  Put(log);
  EXPECT_EQ(Report({"--decimal", "--by", "FN01,FN02", "--period", "day"}),
            "FN01 / FN02  2026-12-14  2026-12-15  Total\n"
            "Acme               0.50               0.50\n"
            "  A                0.17               0.17\n"
            "  B                0.17               0.17\n"
            "  C                0.16               0.16\n"
            "ZA                             0.17   0.17\n"
            "  A                            0.17   0.17\n"
            "ZB                             0.17   0.17\n"
            "  B                            0.17   0.17\n"
            "ZC                             0.16   0.16\n"
            "  C                            0.16   0.16\n"
            "Total              0.50        0.50   1.00\n");
  // The rows for scripts carry the same shares.
  EXPECT_EQ(Report({"--decimal", "--by", "FN01,FN02", "--csv", "FN01=acme"}),
            "FN01,FN02,period,minutes,hours,running\r\n"
            "Acme,A,2026-12,10,0.17,false\r\n"
            "Acme,B,2026-12,10,0.17,false\r\n"
            "Acme,C,2026-12,10,0.16,false\r\n");
}

TEST(SharedHundredths, PartsAddUpToTheTargetAndStayWithinAHundredthOfTheirOwn) {
  const struct {
    std::vector<long> minutes;
    long target;
    std::vector<long> shares;
  } kCases[] = {
      {{10, 10, 10}, 50, {17, 17, 16}},  // the earlier row on a tie
      {{1, 59}, 100, {2, 98}},           // 1.67 and 98.33
      {{45, 15}, 100, {75, 25}},         // exact parts stay exact
      {{10, 10}, 35, {18, 17}},          // a target above the rounded sum
      {{10, 10}, 32, {16, 16}},          // and below
      {{0, 10}, 15, {0, 15}},            // nothing goes below zero
      {{}, 0, {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(SharedHundredths(c.minutes, c.target), c.shares) << c.target;
}

}  // namespace
}  // namespace vortan::tools
