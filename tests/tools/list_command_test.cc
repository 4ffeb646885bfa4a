// vortan-tool list: newest first, the fields that fit the width, filters
// folded as find folds, the range words, --limit and --json.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

class ListCommand : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  ListCommand() {
    LogFixture log;
    auto add = [&](std::string fn01, std::string fn02, std::string fn03, std::string date, std::string start,
                   std::string elapsed, bool deleted = false) {
      log.Add({{"FN01", fn01},
               {"FN02", fn02},
               {"FN03", fn03},
               {"FN15", "kim"},
               {"STARTDATE", date},
               {"STARTTIME", start},
               {"ELAPSETIME", elapsed}},
              "memo of " + fn01, deleted);
    };
    add("A-100", "M\x9ALLER & S\x99HNE", "Jo", "12/14/26", "09:15", "01:25");  // MÜLLER & SÖHNE
    add("B-7", "Blacksmith", "", "12/19/26", "13:00", "00:45");
    add("OLD", "m\x81ller", "", "12/20/26", "08:00", "02:00", /*deleted=*/true);
    add("C-3", "Caf\x82 cr\x8Ame", "Someone with a long name", "12/20/26", "10:30", "00:05");  // Café crème
    Put(log);
    clock.Set(2026, 12, 20, 18, 0);  // a Sunday
    environment["COLUMNS"] = "80";
    environment["LANG"] = "C.UTF-8";
  }
  int List(std::vector<std::string> args) {
    args.push_back("/log");
    return ToolTestEnv::Run(RunList, args);
  }
  // The record numbers of the lines listed, in their order.
  std::vector<int> Shown() const {
    std::vector<int> shown;
    const std::string text = out.str();
    for (std::size_t at = text.find('\n'); at != std::string::npos && at + 1 < text.size();
         at = text.find('\n', at + 1))
      shown.push_back(std::stoi(text.substr(at + 1)));
    return shown;
  }
};

TEST_F(ListCommand, NewestFirstWithTheFieldsThatFitTheWidth) {
  Labels({"ACME", "File No:", "Client:"});
  ASSERT_EQ(List({}), kExitOk) << err.str();
  EXPECT_EQ(out.str(),
            "#  start             elapsed  File No  Client          FN03\n"
            "4  2026-12-20 10:30  00:05    C-3      Caf\xC3\xA9 cr\xC3\xA8me      Someone with a long name\n"
            "2  2026-12-19 13:00  00:45    B-7      Blacksmith\n"
            "1  2026-12-14 09:15  01:25    A-100    M\xC3\x9CLLER & S\xC3\x96HNE  Jo\n");
  // Narrower: the third field cut to the rest (the column as wide as the
  // records shown need), then not at all.
  environment["COLUMNS"] = "60";
  ASSERT_EQ(List({"--limit", "1"}), kExitOk);
  EXPECT_EQ(out.str(),
            "#  start             elapsed  File No  Client      FN03\n"
            "4  2026-12-20 10:30  00:05    C-3      Caf\xC3\xA9 cr\xC3\xA8me  Someone \xE2\x80\xA6\n");
  environment["COLUMNS"] = "47";
  environment["LANG"] = "C";
  ASSERT_EQ(List({"--limit", "1"}), kExitOk);
  EXPECT_EQ(out.str(),
            "#  start             elapsed  File No  Client\n"
            "4  2026-12-20 10:30  00:05    C-3      Cafe cr~\n");  // as the program shows it there
  environment["COLUMNS"] = "46";                                   // too little for a cut field
  ASSERT_EQ(List({"--limit", "1"}), kExitOk);
  EXPECT_EQ(out.str(), "#  start             elapsed  File No\n4  2026-12-20 10:30  00:05    C-3\n");
  // Without COLUMNS, the terminal's width, else 80.
  environment.erase("COLUMNS");
  // At a terminal a heading names the range and the zone the times are in.
  terminalColumns = 37;
  environment["TZ"] = ":America/Chicago";
  ASSERT_EQ(List({"--limit", "1", "--from", "-1w"}), kExitOk);
  EXPECT_EQ(out.str(),
            "Records: from 2026-12-13; times in America/Chicago\n"
            "#  start             elapsed  File No\n4  2026-12-20 10:30  00:05    C-3\n");
}

TEST_F(ListCommand, FiltersFoldCaseAsFindAndRangesTakeDateWords) {
  struct Case {
    std::vector<std::string> args;
    std::vector<int> records;
  };
  const Case cases[] = {
      {{"FN02=m\xC3\xBCller"}, {1}},  // ü matches Ü; the deleted record stays out
      {{"fn02=SMITH"}, {2}},
      {{"FN02=caf\xC3\xA9 creme"}, {4}},  // è folds to plain E, é to É, as find folds them
      {{"FN02=cafe"}, {}},
      {{"FN02=e", "FN03=o"}, {4, 1}},  // every filter must hold
      {{"FN03="}, {2}},                // an empty value keeps the empty field
      {{"--from", "saturday"}, {4, 2}},
      {{"--from", "2026-W51", "--to", "yesterday"}, {2, 1}},
      {{"--to", "-6d"}, {1}},
      {{"--to", "-1w"}, {}},
      {{"--limit", "2"}, {4, 2}},
      {{"--limit", "9", "--from", "today"}, {4}},
      {{"FN01=nothing"}, {}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(List(c.args), kExitOk) << c.args[0] << ": " << err.str();
    EXPECT_EQ(Shown(), c.records) << c.args[0];
  }
}

TEST_F(ListCommand, JsonGivesTheExportObjectsNewestFirst) {
  ASSERT_EQ(ToolTestEnv::Run(RunExport, {"--jsonl", "/log"}), kExitOk);
  std::vector<std::string> objects;
  for (std::size_t at = 0; at < out.str().size();) {
    const std::size_t end = out.str().find('\n', at);
    objects.insert(objects.begin(), out.str().substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(List({"--json", "--limit", "2"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "[\n" + objects[0] + ",\n" + objects[1] + "\n]\n");
  EXPECT_NE(objects[0].find("\"memo\": \"memo of C-3\""), std::string::npos);
}

// The stop beside the start, its date only when it is another day's; by
// start stamp (--sort start, or sort = start in the settings) the latest
// start first, whatever the records' numbers.
TEST_F(ListCommand, TheStopBesideTheStartAndTheOrderOfTheStamps) {
  LogFixture log;
  auto add = [&](std::string fn01, std::string date, std::string start, std::string stopDate,
                 std::string stop, std::string elapsed) {
    log.Add({{"FN01", fn01},
             {"STARTDATE", date},
             {"STARTTIME", start},
             {"STOPDATE", stopDate},
             {"STOPTIME", stop},
             {"ELAPSETIME", elapsed}});
  };
  add("A", "12/14/26", "09:15", "12/14/26", "10:40", "01:25");
  add("B", "12/19/26", "23:30", "12/20/26", "00:15", "00:45");
  add("C", "12/15/26", "08:00", "12/15/26", "08:30", "00:30");
  log.Add({{"FN01", "D"}, {"STARTDATE", "12/16/26"}, {"STARTTIME", "07:00"}});  // no stop yet
  Put(log);
  ASSERT_EQ(List({}), kExitOk) << err.str();
  EXPECT_EQ(out.str(),
            "#  start             stop              elapsed  FN01\n"
            "4  2026-12-16 07:00                             D\n"
            "3  2026-12-15 08:00  08:30             00:30    C\n"
            "2  2026-12-19 23:30  2026-12-20 00:15  00:45    B\n"
            "1  2026-12-14 09:15  10:40             01:25    A\n");
  auto order = [&](std::vector<std::string> args) {
    EXPECT_EQ(List(args), kExitOk) << err.str();
    return Shown();
  };
  EXPECT_EQ(order({"--sort", "start"}), (std::vector<int>{2, 4, 3, 1}));
  EXPECT_EQ(order({"--sort", "start", "--limit", "2"}), (std::vector<int>{2, 4}));
  EXPECT_EQ(order({"--sort", "start", "FN01!=B"}), (std::vector<int>{4, 3, 1}));
  environment["XDG_CONFIG_HOME"] = "/cfg";
  files.AddFolder("/cfg/vortan");
  files.PutFile("/cfg/vortan/config", "sort = start\n");
  EXPECT_EQ(order({}), (std::vector<int>{2, 4, 3, 1}));
  EXPECT_EQ(order({"--sort", "number"}), (std::vector<int>{4, 3, 2, 1}));
  ASSERT_EQ(List({"--json", "--limit", "1"}), kExitOk);
  EXPECT_NE(out.str().find("\"FN01\": \"B\""), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("\"FN01\": \"D\""), std::string::npos) << out.str();
}

// By start stamp the records are kept between the passes: each line, and
// each object with its memo, is the one the order of the numbers shows.
TEST_F(ListCommand, TheRecordsSortedByStartAreShownWhole) {
  LogFixture log;
  const std::string longMemo(3000, 'm');
  const struct {
    const char *fn01, *fn04, *date, *memo;
  } kRecords[] = {
      {"Acme", "Widgets \201ber", "12/14/26", "short"}, {"", "", "12/19/26", ""},
      {"Beta Corp", "x", "12/01/26", longMemo.c_str()}, {"C", "", "", "no start"},
      {"D", "y", "12/16/26", "line one\r\nline two"},
  };
  for (const auto& r : kRecords)
    log.Add({{"FN01", r.fn01}, {"FN04", r.fn04}, {"STARTDATE", r.date}, {"STARTTIME", "09:00"}}, r.memo);
  Put(log);
  auto sortedLines = [&](std::vector<std::string> args) {
    EXPECT_EQ(List(args), kExitOk) << err.str();
    std::vector<std::string> lines = testing::Lines(out.str());
    for (std::string& l : lines)
      if (!l.empty() && l.back() == ',') l.pop_back();
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--json"}}) {
    std::vector<std::string> byNumber = extra, byStart = extra;
    byStart.insert(byStart.end(), {"--sort", "start"});
    const std::vector<std::string> expected = sortedLines(byNumber);
    EXPECT_EQ(sortedLines(byStart), expected) << (extra.empty() ? "lines" : "--json");
    EXPECT_NE(out.str().find(extra.empty() ? "Beta Corp" : longMemo), std::string::npos);
  }
}

TEST_F(ListCommand, UsageErrors) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"Nope=x"}, "no field Nope (the fields: FN01"},
      {{"--limit", "0"}, "--limit 0: give a number of records, 1 or more"},
      {{"--limit", "many"}, "--limit many: give a number"},
      {{"--sort", "stop"}, "--sort stop: give start or number"},
      {{"--from", "someday"}, "--from someday: give a date"},
      {{"FN01=\xE2\x82\xAC"}, "code page 437 has no character"},
  };
  for (const auto& [args, message] : cases) {
    EXPECT_EQ(List(args), kExitUsage) << message;
    EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
  }
}

// A field holding an escape sequence (here one that sets the window title)
// is shown as glyphs in every locale: no stored control byte reaches the
// terminal.
TEST(ListControlBytes, AStoredEscapeSequenceIsShownNotSent) {
  for (const char* lang : {"C.UTF-8", "C"}) {
    testing::ToolTestEnv tool;
    LogFixture log;
    log.Add({{"FN01", "\x1B]0;owned\x07"},
             {"FN15", "kim"},
             {"STARTDATE", "12/20/26"},
             {"STARTTIME", "09:00"},
             {"ELAPSETIME", "00:10"}},
            "");
    tool.Put(log);
    tool.environment["COLUMNS"] = "80";
    tool.environment["LANG"] = lang;
    ASSERT_EQ(tool.Run(RunList, {"/log"}), kExitOk) << tool.err.str();
    const std::string shown = tool.out.str();
    EXPECT_EQ(shown.find('\x1B'), std::string::npos) << lang << ": " << shown;
    EXPECT_EQ(shown.find('\x07'), std::string::npos) << lang << ": " << shown;
    EXPECT_NE(shown.find("]0;owned"), std::string::npos) << lang << ": " << shown;
  }
}

}  // namespace
}  // namespace vortan::tools
