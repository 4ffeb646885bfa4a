// Find over small logs built by the tests: what matches, the order of the
// matches, keys during the scan and at the match prompt, the hand-over to
// record entry and its refusal while an entry is parked.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "screens/screens.h"
#include "screens/screens_steps.h"
#include "tests/logrec/log_fixture.h"

namespace vortan::screens {
namespace {

using logrec::testing::LogBuilder;
using logrec::testing::Workstation;

constexpr const char* kMatchPrompt = "press <ANY KEY> for more, or <ENTER> for edit";
constexpr const char* kFinished = "Finished, press a key to continue...";

// Logs whose records hold these FN02 values; a value starting with '*' is
// stored (without the star) in a record marked deleted.
LogBuilder Fn02Log(const std::vector<std::string>& values) {
  LogBuilder log;
  int n = 0;
  for (const std::string& v : values) {
    bool deleted = !v.empty() && v[0] == '*';
    log.Add({{"FN01", "F" + std::to_string(++n)}, {"FN02", deleted ? v.substr(1) : v}}, "memo",
            deleted ? '*' : ' ');
  }
  return log;
}

std::string Asked(int recNo) { return std::to_string(recNo) + ": " + kMatchPrompt; }
std::string Finished(int recNo) { return std::to_string(recNo) + ": " + kFinished; }

// One workstation over a log, and what the program asked when it waited.
struct FindRun {
  explicit FindRun(const LogBuilder& log) {
    ws.Install(log);
    opened = ws.Open();
  }
  // A key that arrives only once the program waits for one, after noting
  // which record is tested and what row 23 asks.
  void Answer(const std::string& key) {
    ws.mp.keyboard.IdlePasses(100);
    ws.mp.keyboard.Then(
        [this] { seen.push_back(std::to_string(ws.state.CurrentRecNo) + ": " + ws.RowText(23, 3)); });
    ws.mp.keyboard.Type(key);
  }

  Workstation ws;
  bool opened = false;
  std::vector<std::string> seen;
};

TEST(FindTest, MatchesAreShownNewestFirstWhateverTheCase) {
  FindRun run(Fn02Log({"J. SMITH & SONS", "Jones Ltd", "*Smith Deleted", "Blacksmith", "Smyth"}));
  ASSERT_TRUE(run.opened);
  Workstation& ws = run.ws;
  std::vector<std::string>& seen = run.seen;
  ws.mp.keyboard.Type("2");
  ws.mp.keyboard.Then([&] { seen.push_back(ws.RowText(23, 17)); });
  ws.mp.keyboard.Type("smith<Enter>");
  run.Answer("o");  // printing shows the same prompt again
  ws.mp.keyboard.Type(" ");
  run.Answer(" ");
  run.Answer(" ");
  FindMenu(ws.context);

  EXPECT_EQ(seen, (std::vector<std::string>{"Enter a File Desc", Asked(4), Asked(1), Finished(1)}));
  EXPECT_EQ(ws.mp.printer.output.substr(0, 21), "Record Number:    4\r\n");
  EXPECT_EQ(ws.RowText(23), "");  // the lower divider blanked the prompt row
  EXPECT_FALSE(ws.state.FindMode);
  EXPECT_FALSE(ws.state.EditRequested);
  EXPECT_EQ(ws.mp.keyboard.overruns, 0);
}

// A scan that finds nothing leaves what loading each record in turn would
// leave: the last live record's bytes and values and the first record's
// deletion mark, with /N and without, also with deleted records read after
// the last live one.
TEST(FindTest, AScanThatFindsNothingLeavesTheLastLiveRecordLoaded) {
  const LogBuilder log = Fn02Log({"*gone", "*also gone", "Alpha", "*mid", "Beta", "*x", "*y", "Gamma"});
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "/N" : "alone");
    Workstation ws;
    ws.Install(log);
    ws.state.NetworkMode = network;
    ASSERT_TRUE(ws.Open());
    ws.mp.keyboard.IdlePasses(100);
    ws.mp.keyboard.Key(' ');  // answers "Finished, ..."
    ws.state.FindChoice = '2';
    ws.state.FindGoOn = true;
    std::string text = "nowhere";
    ScanForMatch(ws.context, text);
    EXPECT_EQ(ws.state.CurrentRecNo, 1);
    EXPECT_EQ(ws.state.DeletedMark, 1);
    EXPECT_EQ(std::string(ws.state.ReadSnapshot.begin(), ws.state.ReadSnapshot.end()), ws.Table().Record(3));
    EXPECT_EQ(ws.state.RecordBuffer, ws.state.ReadSnapshot);
    EXPECT_EQ(ws.state.WorkRecord.FN02.view().substr(0, 5), "Alpha");
  }
}

TEST(FindTest, KeysDuringTheScanAndAtTheMatchPrompt) {
  struct Case {
    const char* name;
    std::vector<std::string> keysAfterFirstMatch;  // typed at once: waiting during the scan
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"a key skips the next record", {"x"}, {Asked(4), Asked(2), Asked(1), Finished(1)}},
      {"Escape during the scan stops it", {"<Esc>"}, {Asked(4)}},
      {"Escape at the prompt stops it", {}, {Asked(4)}},
  };
  for (const Case& tc : cases) {
    FindRun run(Fn02Log({"smith 1", "smith 2", "smith 3", "smith 4"}));
    ASSERT_TRUE(run.opened);
    Workstation& ws = run.ws;
    ws.mp.keyboard.Type("2smith<Enter>");
    run.Answer(tc.keysAfterFirstMatch.empty() ? "<Esc>" : " ");
    for (const std::string& k : tc.keysAfterFirstMatch) ws.mp.keyboard.Type(k);
    for (std::size_t i = 1; i < tc.seen.size(); ++i) run.Answer(" ");
    FindMenu(ws.context);
    EXPECT_EQ(run.seen, tc.seen) << tc.name;
    EXPECT_FALSE(ws.state.FindMode) << tc.name;
    EXPECT_EQ(ws.mp.keyboard.overruns, 0) << tc.name;  // no "Finished" key was waited for
  }
}

TEST(FindTest, BlankSearchTextOrEscapeEndsFindAtOnce) {
  for (const char* script : {"2   <Enter>", "2smith<Esc>", "x<F1><Esc>"}) {
    Workstation local;
    local.Install(Fn02Log({"smith"}));
    ASSERT_TRUE(local.Open());
    local.mp.keyboard.Type(script);
    FindMenu(local.context);
    EXPECT_FALSE(local.state.FindMode) << script;
    EXPECT_EQ(local.RowText(1), "") << script;  // no record was read
    EXPECT_EQ(local.RowText(23), "") << script;
    EXPECT_EQ(local.mp.keyboard.overruns, 0) << script;
  }
}

TEST(FindTest, EmptyTableFinishesAtOnce) {
  FindRun run{LogBuilder()};
  ASSERT_TRUE(run.opened);
  run.ws.mp.keyboard.Type("1x<Enter>");
  run.Answer(" ");
  FindMenu(run.ws.context);
  EXPECT_EQ(run.seen, std::vector<std::string>{Finished(0)});
  EXPECT_FALSE(run.ws.state.FindMode);
}

TEST(FindTest, EnterTakesTheRecordUnlessAnEntryIsParked) {
  for (bool parked : {false, true}) {
    Workstation local;
    local.Install(Fn02Log({"Acme", "Blacksmith", "Other"}));
    ASSERT_TRUE(local.Open());
    local.state.EditEscaped = parked;
    local.state.FieldPosition = 7;
    local.mp.keyboard.Type("2SMITH<Enter>");
    local.mp.keyboard.IdlePasses(10);
    local.mp.keyboard.Type("<Enter>");
    FindMenu(local.context);

    EXPECT_TRUE(local.state.FindMode) << parked;
    EXPECT_EQ(local.state.FieldPosition, 1) << parked;
    EXPECT_EQ(local.state.CurrentRecNo, 2) << parked;
    EXPECT_EQ(local.state.WorkRecord.FN02.view().substr(0, 10), "Blacksmith") << parked;
    EXPECT_EQ(local.state.EditRequested, !parked) << parked;
    EXPECT_EQ(local.state.Revising, !parked) << parked;
    EXPECT_EQ(local.RowText(6, 13),
              parked ? "ERROR! You can't choose a find in ESCAPE mode. returning..." : "")
        << parked;
    EXPECT_EQ(local.mp.keyboard.overruns, 0) << parked;
  }
}

// TestRecord alone: which stored values a search text matches.
TEST(FindMatchTest, UpperCaseAndTheFirst61Characters) {
  struct Case {
    char choice;
    std::string field;
    std::string value;
    std::string text;
    bool matches;
  };
  const std::string x55(55, 'x');
  const Case cases[] = {
      {'2', "FN02", "J. SMITH & SONS", "smith", true},
      {'2', "FN02", "Blacksmith", "SMITH", true},
      {'2', "FN02", "Jones", "smith", false},
      {'1', "FN02", "Blacksmith", "smith", false},                // another field is searched
      {'3', "FN03", x55 + "TARGET", "target", true},              // characters 56-61
      {'3', "FN03", x55 + "xTARGET", "target", false},            // 57-62: cut at 61
      {'3', "FN03", x55 + "xxxxxx" + "TARGET", "target", false},  // 62-67
      {'4', "FN04", "M\x81ller GmbH",
       "M\x9A"
       "LLER",
       true},                                     // u-umlaut
      {'4', "FN04", "CAF\x90", "caf\x82", true},  // e-acute
      {'4', "FN04",
       "Cr\x8Ame br\x81l\x82"
       "e",
       "CREME BR\x9AL\x90"
       "E",
       true},
      {'4', "FN04", "Ni\xA4o", "NI\xA5O", true},
      {'4', "FN04", "\xA0\x85\x83\xA6", "aaaa", true},    // accents folded to A
      {'1', "FN01", "ABCDEFGHIJ", "abcdefghijk", false},  // longer than the field
      {'1', "FN01", "ABCDEFGHIJ", "", false},
  };
  for (const Case& tc : cases) {
    Workstation ws;
    LogBuilder log;
    log.Add({{tc.field, tc.value}});
    ws.Install(log);
    ASSERT_TRUE(ws.Open());
    ws.state.CurrentRecNo = 1;
    ws.state.FindChoice = tc.choice;
    ws.state.FindGoOn = true;
    ws.mp.keyboard.IdlePasses(1);  // no key waits when the record is tested
    ws.mp.keyboard.Type(" ");
    std::string text = tc.text;
    TestRecord(ws.context, text);
    EXPECT_EQ(ws.mp.keyboard.Pending() == 0, tc.matches) << tc.value << " / " << tc.text;
    EXPECT_TRUE(ws.state.FindGoOn);
  }
}

}  // namespace
}  // namespace vortan::screens
