// import --from over in-memory files, in TZ=Europe/Berlin: each tracker's
// format comes in as records with local stamps across midnight and across
// the spring change, by the documented maps; a refused line is named and
// nothing is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

class TrackerImport : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  TrackerImport() {
    environment["NETNAME"] = "kim";
    environment["XDG_STATE_HOME"] = "/state";
    clock.Set(2026, 4, 1, 12, 0, 0);
    Put(LogFixture());
    if (const char* tz = std::getenv("TZ")) savedZone_ = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  ~TrackerImport() override {
    if (savedZone_) {
      setenv("TZ", savedZone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  int Import(const std::string& input, std::vector<std::string> args) {
    userFiles["-"] = input;
    args.push_back("/log");
    return ToolTestEnv::Run(RunImport, args);
  }
  // The records as export's CSV rows, without the header and the empty
  // fields' commas squeezed out of sight.
  std::string Records() {
    EXPECT_EQ(ToolTestEnv::Run(RunExport, {"--jsonl", "/log"}), kExitOk) << err.str();
    return out.str();
  }
  std::string Table() const { return files.FileBytes("/log/Q7k.DBF"); }

 private:
  std::optional<std::string> savedZone_;
};

// What `timew export` prints (its form as Timewarrior 1.4 writes it): an
// interval across midnight, one across the spring change (01:30 CET to
// 04:00 CEST is 1:30), tags with a blank, an annotation with a line break.
constexpr std::string_view kTimewarrior =
    "[\n"
    R"({"id":3,"start":"20260327T080000Z","end":"20260327T090000Z","tags":["night","x","two words"]},)"
    "\n"
    R"({"id":2,"start":"20260328T223000Z","end":"20260328T234500Z","tags":["night"],"annotation":"late, long\nand done"},)"
    "\n"
    R"({"id":1,"start":"20260329T003000Z","end":"20260329T020000Z","tags":["dst"]})"
    "\n"
    "]\n";

TEST_F(TrackerImport, TimewarriorIntervalsBecomeLocalRecordsByTheDefaultMap) {
  ASSERT_EQ(Import(std::string(kTimewarrior), {"--from", "timewarrior"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "3 records imported as records 1 to 3\n");
  const std::string records = Records();
  // Every tag, in the export's order, joined by blanks to field 5, the
  // annotation to the memo, FN15 from NETNAME.
  EXPECT_NE(records.find(R"("FN04": "", "FN05": "night x two words")"), std::string::npos) << records;
  EXPECT_NE(records.find(R"("FN15": "kim", "start": "2026-03-27T09:00", "stop": "2026-03-27T10:00", )"
                         R"("elapsed": "01:00")"),
            std::string::npos)
      << records;
  // Across midnight: one record, stopped the next day, 1:15 by the
  // midnight rule.
  EXPECT_NE(records.find(R"("start": "2026-03-28T23:30", "stop": "2026-03-29T00:45", "elapsed": "01:15", )"
                         R"("minutes": 75, "memo": "late, long\nand done")"),
            std::string::npos)
      << records;
  // Across the spring change: the local texts, and the time that passed.
  EXPECT_NE(records.find(R"("start": "2026-03-29T01:30", "stop": "2026-03-29T04:00", "elapsed": "01:30")"),
            std::string::npos)
      << records;
}

// timew export read as it comes, in pieces of standard input: a long export
// on lines or on one line stores what it stores read whole, and a fault far
// into it, or at the end, is told alike and nothing is written; the same
// for Watson's frames.
TEST_F(TrackerImport, TimewarriorExportInPiecesStoresWhatTheWholeStores) {
  environment["TMPDIR"] = "/tmp";
  files.AddFolder("/tmp");
  std::vector<std::string> intervals;
  for (int i = 0; i < 4000; ++i) {
    const int day = 1 + i % 28, hour = i % 20;
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, R"("start":"202602%02dT%02d0000Z","end":"202602%02dT%02d4500Z")", day,
                  hour, day, hour);
    intervals.push_back("{\"id\":" + std::to_string(4000 - i) + "," + stamp + ",\"tags\":[\"t" +
                        std::to_string(i % 7) + "\",\"caf\\u00e9\"],\"annotation\":\"" +
                        std::string(static_cast<std::size_t>(i % 500), 'a') + "\"}");
  }
  auto join = [&](const char* between) {
    std::string text = "[";
    for (std::size_t i = 0; i < intervals.size(); ++i) text += (i ? between : "") + intervals[i];
    return text + "]\n";
  };
  std::string streamedFormat = "timewarrior";
  auto streamed = [&](const std::string& input, const std::string& dir) {
    Put(LogFixture(), dir);
    out.str("");
    err.str("");
    ToolEnv env = Env();
    std::size_t at = 0;
    env.readInput = [&](char* buffer, std::size_t size) {
      const std::size_t n = std::min(size, input.size() - at);
      std::copy_n(input.data() + at, n, buffer);
      at += n;
      return static_cast<long>(n);
    };
    const std::vector<std::string> args = {"--from", streamedFormat, dir};
    return RunImport(env, args);
  };
  const std::string lines = join(",\n"), oneLine = join(",");
  ASSERT_GT(oneLine.size(), 1u << 20) << "more than one piece";
  ASSERT_EQ(Import(lines, {"--from", "timewarrior"}), kExitOk) << err.str();
  const std::string whole = Records();
  for (const std::string* input : {&lines, &oneLine}) {
    ASSERT_EQ(streamed(*input, "/s"), kExitOk) << err.str();
    // The intervals share their times: the import says how many overlap.
    EXPECT_EQ(out.str(),
              "4000 records imported as records 1 to 4000\n"
              "3860 overlaps of one network name among them (check --overlaps lists them)\n");
    EXPECT_EQ(ToolTestEnv::Run(RunExport, {"--jsonl", "/s"}), kExitOk);
    EXPECT_EQ(out.str(), whole);
  }

  std::string badStart = oneLine, syntax = oneLine, cut = oneLine.substr(0, oneLine.size() - 3);
  badStart.replace(badStart.find("20260215T140000Z"), 16, "20260231T150000Z");
  syntax.insert(syntax.rfind("{\"id\":3,"), "{\"id\":x},");
  // The syntax fault is the one told: no interval of an input that is not
  // what timew export prints, not even the refused one before it.
  syntax.replace(syntax.find("20260202T010000Z"), 16, "nonsense");
  for (const std::string* input : {&badStart, &syntax, &cut}) {
    EXPECT_EQ(Import(*input, {"--from", "timewarrior"}), kExitUsage);
    const std::string told = err.str();
    EXPECT_EQ(streamed(*input, "/f"), kExitUsage);
    EXPECT_EQ(err.str(), told);
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 2) << told;
    EXPECT_EQ(logrec::testing::TableView(files.FileBytes("/f/Q7k.DBF")).RecordCount(), 0u);
  }
  // An annotation far longer than any memo is refused while it is read.
  const std::string huge = "[" + intervals[0] + ",\n" + intervals[1] + ",\n" +
                           R"({"start":"20260301T080000Z","end":"20260301T090000Z","annotation":")" +
                           std::string(9u << 20, 'a') + "\"}]\n";
  EXPECT_EQ(streamed(huge, "/h"), kExitUsage);
  EXPECT_EQ(err.str(),
            "vortan-tool import: line 3: longer than any record can be (8 MB and more)\n"
            "vortan-tool import: 1 record refused; nothing was written\n");

  // Watson's frames come as they are read too; Toggl's CSV is read whole,
  // and so only up to a bound.
  std::string frames = "[";
  for (int i = 0; i < 14000; ++i)
    frames += (i ? ", " : "") + std::string("[") + std::to_string(1772265600 + i * 3600) + ", " +
              std::to_string(1772265600 + i * 3600 + 1800) + ", \"a project of the frames, number " +
              std::to_string(i % 9) + "\", \"id" + std::to_string(i) + "\", [\"t\"], 0]";
  frames += "]";
  ASSERT_GT(frames.size(), 1u << 20) << "more than one piece";
  Put(LogFixture());
  ASSERT_EQ(Import(frames, {"--from", "watson"}), kExitOk) << err.str();
  const std::string watson = Records();
  streamedFormat = "watson";
  ASSERT_EQ(streamed(frames, "/w"), kExitOk) << err.str();
  EXPECT_EQ(ToolTestEnv::Run(RunExport, {"--jsonl", "/w"}), kExitOk);
  EXPECT_EQ(out.str(), watson);
  streamedFormat = "toggl";
  EXPECT_EQ(streamed("User,Start date,Start time,End date,End time\n" + std::string(17u << 20, ' '), "/t"),
            kExitUsage);
  EXPECT_EQ(
      err.str(),
      "vortan-tool import: the input is longer than 16 MB, more than import --from toggl reads at once; "
      "give it in parts (a year at a time); nothing was written\n");
}

// A running interval becomes the entry in progress; with one in progress
// already, or begun after now, it is refused and nothing is written.
TEST_F(TrackerImport, AnIntervalWithoutEndBecomesTheEntryInProgressWhenThereIsNone) {
  const std::string running =
      "[\n"
      R"({"id":2,"start":"20260328T080000Z","end":"20260328T090000Z","tags":["done"]},)"
      "\n"
      R"({"id":1,"start":"20260401T083000Z","tags":["running","now"],"annotation":"begun"})"
      "\n]\n";
  ASSERT_EQ(Import(running, {"--from", "timewarrior"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "1 record imported as record 1\nentry in progress since 2026-04-01 10:30\n");
  ASSERT_EQ(ToolTestEnv::Run(RunStatus, {"--json", "/log"}), kExitOk) << err.str();
  EXPECT_NE(out.str().find(R"("start": "2026-04-01T10:30", "elapsed": "01:30")"), std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find(R"("FN05": "running now", "FN15": "kim"}, "memo": "begun")"), std::string::npos)
      << out.str();

  const std::string before = Table();
  EXPECT_EQ(Import(running, {"--from", "timewarrior"}), kExitProblem);
  EXPECT_EQ(err.str(),
            "vortan-tool import: the interval without an end cannot become the entry in progress: an entry "
            "begun 2026-04-01 10:30 is in progress (stop or cancel it first); nothing was written\n");
  EXPECT_EQ(Table(), before);
  // Two running intervals: the second is refused.
  ASSERT_EQ(ToolTestEnv::Run(RunCancel, {"/log"}), kExitOk);
  EXPECT_EQ(Import(R"([{"start":"20260401T083000Z"},)"
                   "\n"
                   R"({"start":"20260401T093000Z"}])",
                   {"--from", "timewarrior"}),
            kExitUsage);
  EXPECT_NE(err.str().find("line 2: a second interval without an end (line 1 has one)"), std::string::npos)
      << err.str();
  EXPECT_EQ(Table(), before);
  // One that starts after now is refused as start --at refuses it: no
  // entry would count the hours until then.
  EXPECT_EQ(Import(R"([{"start":"20260328T080000Z","end":"20260328T090000Z"},)"
                   "\n"
                   R"({"start":"20260401T100100Z"}])",
                   {"--from", "timewarrior"}),
            kExitUsage);
  EXPECT_NE(err.str().find("line 2: the interval without an end starts at 2026-04-01 12:01, in the future"),
            std::string::npos)
      << err.str();
  EXPECT_EQ(Table(), before);
  EXPECT_EQ(ToolTestEnv::Run(RunStatus, {"/log"}), kExitProblem);
}

// undo of an import that began the entry in progress drops the entry with
// the records.
TEST_F(TrackerImport, UndoOfAnImportDropsTheEntryItBegan) {
  const std::string running =
      "[\n"
      R"({"id":2,"start":"20260328T080000Z","end":"20260328T090000Z","tags":["done"]},)"
      "\n"
      R"({"id":1,"start":"20260401T083000Z","tags":["running"]})"
      "\n]\n";
  ASSERT_EQ(Import(running, {"--from", "timewarrior"}), kExitOk) << err.str();
  ASSERT_EQ(ToolTestEnv::Run(RunUndo, {"/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(),
            "undid the import of 2026-04-01 12:00:00: record 1 deleted; the entry begun 2026-04-01 10:30 "
            "dropped\n");
  EXPECT_EQ(ToolTestEnv::Run(RunStatus, {"/log"}), kExitProblem);
}

// The refusals of each format: a bad time, a missing column or member, a
// value too long for its field, a character code page 437 lacks, bad JSON
// or CSV, 24 hours or more.  Each is one line with its line number; the
// good interval before it is not stored either.
TEST_F(TrackerImport, RefusesEveryBadLineOfEachFormatAndWritesNothing) {
  const std::string good = R"({"start":"20260327T080000Z","end":"20260327T090000Z","tags":["ok"]})";
  const std::string longTag(68, 'a');
  struct Case {
    const char* format;
    std::string input;
    std::string error;  // from "line N: " on
  };
  const Case cases[] = {
      {"timewarrior", "[" + good + ",\n" + R"({"start":"20261301T000000Z","end":"20261301T010000Z"}])",
       "line 2: \"start\": \"20261301T000000Z\" is not a time as YYYYMMDDTHHMMSSZ"},
      {"timewarrior", "[" + good + ",\n" + R"({"end":"20260327T090000Z"}])",
       "line 2: the interval has no \"start\" text"},
      {"timewarrior",
       "[" + good + ",\n" + R"({"start":"20260327T080000Z","end":"20260327T090000Z","tags":[")" + longTag +
           "\"]}]",
       "line 2: FN05: the value is 68 characters long; the field holds 67"},
      {"timewarrior",
       "[" + good + ",\n" +
           R"({"start":"20260327T080000Z","end":"20260327T090000Z","tags":["caf\u00e9 \u2603"]}])",
       "line 2: FN05: code page 437 has no character '\xE2\x98\x83'"},
      {"timewarrior", "[" + good + ",\n" + R"({"start":"20260327T080000Z","end":"20260328T080000Z"}])",
       "line 2: the interval lasts 24:00; a record holds less than 24 hours"},
      {"timewarrior", "[" + good + ",\n" + R"({"start":"20260327T080000Z","end":"20260327T070000Z"}])",
       "line 2: the interval ends before it starts"},
      {"timewarrior", "[" + good + ",\n" + R"({"start":"20260327T080000Z" "end":"x"}])",
       "line 2: ',' or '}' was expected"},
      {"timewarrior", "[" + good + ",\n" + R"({"start":"20900101T080000Z","end":"20900101T090000Z"}])",
       "line 2: the start (2090-01-01 UTC) is outside the dates the log holds, 1979 to 2078"},
      {"watson",
       "[[1774598400, 1774602000, \"ok\", \"a1\", [], 1774602000],\n[1774598400, \"later\", \"p\", \"b2\", "
       "[], 0]]",
       "line 2: the stop \"later\" is not seconds since 1970"},
      {"watson", "[[1774598400, 1774602000, \"" + longTag + "\", \"a1\", [], 1774602000]]",
       "line 1: FN04: the value is 68 characters long; the field holds 67"},
      {"watson",
       "[\n{\"start\": \"2026-03-27T09:00:00+01:00\", \"stop\": \"2026-03-27T10:00:00 CET\", \"project\": "
       "\"p\"}]",
       "line 2: the stop \"2026-03-27T10:00:00 CET\" is not an ISO 8601 time with its offset"},
      {"watson",
       "[[1774598400, 1774602000, \"ok\", \"a1\", [], 1774602000],\n[1774598400, 1774602000, \"ok\", ]]",
       "line 2: a value was expected"},
      // Cut at the end of the input: told on its last line, not the next.
      {"timewarrior", "[" + good + ",\n" + R"({"start":"20260327T080000Z")" + "\n\n",
       "line 2: the input ends inside an object (column 28)"},
      {"watson", "[[1774598400, 1774602000, \"ok\", \"a1\", [], 1774602000],\n[1774598400,\n",
       "line 2: the input ends inside an array (column 13)"},
      {"toggl", "User,Project,Start date,End date,End time\nkim,p,2026-03-27,2026-03-27,10:00:00\n",
       "line 1: the header has no column \"Start time\""},
      {"toggl",
       "User,Start date,Start time,End date,End time\nkim,2026-03-27,09:00:00,2026-03-27,10:00:00\n"
       "kim,2026-03-27,9 am,2026-03-27,10:00:00\n",
       "line 3: the start \"2026-03-27 9 am\" is not a local date and time as YYYY-MM-DD HH:MM:SS"},
      {"toggl",
       "User,Start date,Start time,End date,End time\nkim lee long,2026-03-27,09:00:00,2026-03-27,10:00:00\n",
       "line 2: FN15: the value is 12 characters long; the field holds 7"},
      {"toggl", "User,Start date,Start time,End date,End time\nkim,2026-03-27,09:00:00,2026-03-27\n",
       "line 2: 4 fields, the header has 5"},
      {"toggl",
       "User,Start date,Start time,End date,End time\n\"kim\",2026-03-27,09:00:00,2026-03-27,10:00:00\n"
       "\"kim,2026-03-27,09:00:00,2026-03-27,10:00:00\n",
       "line 3: a quoted field is not closed"},
      {"toggl", "", "line 1: the CSV has no header row"},
      {"timewarrior",
       "[" + good + ",\n" +
           R"({"start":"20260327T080000Z","end":"20260327T090000Z","annotation":"a\u001bb"}])",
       "line 2: memo: the text holds a control character (code 27)"},
  };
  const std::string before = Table();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Import(c.input, {"--from", c.format}), kExitUsage);
    EXPECT_NE(err.str().find("vortan-tool import: " + c.error), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("; nothing was written\n"), std::string::npos) << err.str();
    EXPECT_EQ(Table(), before);
  }
}

// --map sends parts elsewhere or nowhere; --replace stands in for the
// characters code page 437 lacks; a map naming no part is a usage error.
TEST_F(TrackerImport, MapAndReplaceChangeWhereAndWhatIsStored) {
  const std::string input =
      "["
      R"({"start":"20260327T080000Z","end":"20260327T090000Z","tags":["caf\u00e9 \u2603","b"],"annotation":"n\u00f6te \ud83d\ude00"}])";
  ASSERT_EQ(Import(input, {"--from", "timewarrior", "--map", "tags=3,first-tag=-", "--map", "annotation=FN14",
                           "--replace", "?"}),
            kExitOk)
      << err.str();
  const std::string records = Records();
  EXPECT_NE(records.find(R"("FN03": "café ? b", "FN04": "", "FN05": "")"), std::string::npos) << records;
  EXPECT_NE(records.find(R"("FN14": "nöte ?")"), std::string::npos) << records;
  EXPECT_NE(records.find(R"("memo": "")"), std::string::npos) << records;

  EXPECT_EQ(Import(input, {"--from", "timewarrior", "--map", "project=4"}), kExitUsage);
  EXPECT_NE(err.str().find("vortan-tool import: --map: the input has no part \"project\" (its parts: "
                           "first-tag, other-tags, tags, annotation, id)\n"),
            std::string::npos);
  EXPECT_EQ(Import(input, {"--from", "timewarrior", "--map", "tags=99"}), kExitUsage);
  EXPECT_EQ(Import(input, {"--from", "harvest"}), kExitUsage);
  EXPECT_NE(err.str().find("vortan-tool import: --from harvest: give timewarrior, watson or toggl\n"),
            std::string::npos);
}

// timew export sorts each interval's tags, so a client's tag is first on
// one interval and second on another: the tags named by --map tag: go to
// their field wherever they lie, and the rest to field 5, in the export's
// order.  A tag named by a later map goes there instead.
TEST_F(TrackerImport, TimewarriorTagsGoByNameNotByWhereTheSortPutsThem) {
  const std::string input =
      "[\n"
      R"({"start":"20260327T080000Z","end":"20260327T090000Z","tags":["acme","website"]},)"
      "\n"
      R"({"start":"20260327T100000Z","end":"20260327T110000Z","tags":["audit","zeta"]},)"
      "\n"
      R"({"start":"20260327T120000Z","end":"20260327T130000Z","tags":["call","mail","zeta"]}])";
  userFiles["/clients"] = "acme\r\nzeta\n\naudit\n";
  struct Case {
    std::vector<std::string> map;
    std::vector<std::string> expected;  // FN04 and FN05 of each record
  };
  const Case cases[] = {
      {{}, {"", "acme website", "", "audit zeta", "", "call mail zeta"}},
      {{"--map", "tag:acme,audit=FN04"}, {"acme", "website", "audit", "zeta", "", "call mail zeta"}},
      {{"--map", "tag:@/clients=4"}, {"acme", "website", "audit zeta", "", "zeta", "call mail"}},
      {{"--map", "tag:acme,audit=FN04,tag:call,mail=memo,annotation=-"},
       {"acme", "website", "audit", "zeta", "", "zeta"}},
      {{"--map", "tag:acme,zeta=4", "--map", "tag:zeta=-"},
       {"acme", "website", "", "audit", "", "call mail"}},
  };
  for (const Case& c : cases) {
    Put(LogFixture());
    std::vector<std::string> args = {"--from", "timewarrior"};
    args.insert(args.end(), c.map.begin(), c.map.end());
    ASSERT_EQ(Import(input, args), kExitOk) << err.str();
    const std::string records = Records();
    std::size_t at = 0;
    for (std::size_t i = 0; i < c.expected.size(); i += 2) {
      at = records.find(R"("FN04": ")" + c.expected[i] + R"(", "FN05": ")" + c.expected[i + 1] + "\"", at);
      EXPECT_NE(at, std::string::npos) << c.map.back() << " record " << i / 2 + 1 << "\n" << records;
    }
  }
  EXPECT_EQ(Import(input, {"--from", "timewarrior", "--map", "tag:@/none=4"}), kExitUsage);
  EXPECT_NE(err.str().find("--map tag:@/none: cannot read /none"), std::string::npos) << err.str();
  EXPECT_EQ(Import(input, {"--from", "timewarrior", "--map", "tag:acme"}), kExitUsage);
  EXPECT_EQ(Import("[]", {"--from", "watson", "--map", "tag:acme=4"}), kExitUsage);
  EXPECT_NE(err.str().find("this tracker's tags come as one part"), std::string::npos) << err.str();
}

// Watson's frames file and `watson log --json` of the same frames give the
// same records: the project to field 4, the tags joined to field 5.
TEST_F(TrackerImport, WatsonFramesAndItsLogJsonGiveTheSameRecords) {
  // 2026-03-28 23:30 CET to 2026-03-29 00:45 CET; 2026-03-29 01:30 CET to
  // 04:00 CEST.
  const std::string frames =
      "[\n [\n  1774737000,\n  1774741500,\n  \"night\",\n  \"3f1c\",\n  [\"a\", \"b\"],\n  1774741600\n ],\n"
      " [\n  1774744200,\n  1774749600,\n  \"dst\",\n  \"9e2d\",\n  [],\n  1774749600\n ]\n]\n";
  const std::string log =
      "[\n {\"id\": \"3f1c\", \"project\": \"night\", \"start\": \"2026-03-28T23:30:00+01:00\",\n"
      "  \"stop\": \"2026-03-29T00:45:00+01:00\", \"tags\": [\"a\", \"b\"]},\n"
      " {\"id\": \"9e2d\", \"project\": \"dst\", \"start\": \"2026-03-29T00:30:00Z\",\n"
      "  \"stop\": \"2026-03-29T04:00:00.000000+02:00\", \"tags\": []}\n]\n";
  ASSERT_EQ(Import(frames, {"--from", "watson"}), kExitOk) << err.str();
  const std::string fromFrames = Records();
  EXPECT_NE(fromFrames.find(R"("FN04": "night", "FN05": "a b")"), std::string::npos) << fromFrames;
  EXPECT_NE(fromFrames.find(R"("start": "2026-03-28T23:30", "stop": "2026-03-29T00:45", "elapsed": "01:15")"),
            std::string::npos)
      << fromFrames;
  EXPECT_NE(fromFrames.find(R"("start": "2026-03-29T01:30", "stop": "2026-03-29T04:00", "elapsed": "01:30")"),
            std::string::npos)
      << fromFrames;
  Put(LogFixture());
  ASSERT_EQ(Import(log, {"--from", "watson"}), kExitOk) << err.str();
  EXPECT_EQ(Records(), fromFrames);
}

// With a field of tags in the settings, the trackers' tags go there:
// Watson's all, Timewarrior's those no --map tag: names; --map still wins.
TEST_F(TrackerImport, TagsGoToTheFieldOfTagsOfTheSettings) {
  environment["XDG_CONFIG_HOME"] = "/cfg";
  files.AddFolder("/cfg/vortan");
  const std::string frames = "[[1774598400, 1774602000, \"web\", \"a1\", [\"css\", \"html\"], 1774602000]]";
  const struct {
    const char* settings;
    std::string format, input;
    std::vector<std::string> map;
    const char* stored;
  } kCases[] = {
      {"tags = FN06\n", "watson", frames, {}, R"("FN04": "web", "FN05": "", "FN06": "css html")"},
      {"tags = FN06\n",
       "watson",
       frames,
       {"--map", "tags=FN05"},
       R"("FN04": "web", "FN05": "css html", "FN06": "")"},
      {"tags = FN06\n",
       "timewarrior",
       std::string(kTimewarrior),
       {},
       R"("FN04": "", "FN05": "", "FN06": "night x two words")"},
      {"tags = FN06\n",
       "timewarrior",
       std::string(kTimewarrior),
       {"--map", "tag:night=FN04"},
       R"("FN04": "night", "FN05": "", "FN06": "x two words")"},
      {"tags = FN04\n",
       "timewarrior",
       std::string(kTimewarrior),
       {},
       R"("FN04": "night x two words", "FN05": "")"},
      {"", "watson", frames, {}, R"("FN04": "web", "FN05": "css html")"},
  };
  for (const auto& c : kCases) {
    files.PutFile("/cfg/vortan/config", c.settings);
    Put(LogFixture());
    std::vector<std::string> args = {"--from", c.format};
    args.insert(args.end(), c.map.begin(), c.map.end());
    ASSERT_EQ(Import(c.input, args), kExitOk) << err.str();
    const std::string records = Records();
    EXPECT_NE(records.find(c.stored), std::string::npos) << c.settings << c.format << "\n" << records;
  }
}

// Toggl's columns are found by name in any order, extra ones ignored; its
// times are local.  Client, Project, Description, Tags and User go to
// fields 4, 5, 2, 6 and 15; any column may be mapped.
TEST_F(TrackerImport, TogglColumnsAreMatchedByName) {
  const std::string csv =
      "\xEF\xBB\xBF"
      "Email,User,Client,Project,Task,Description,Billable,Start date,Start time,End date,End time,"
      "Duration,Tags,Amount ()\r\n"
      "kim@example.com,kim,ACME,Survey,,\"Site visit, north\",Yes,2026-03-28,23:30:00,2026-03-29,00:45:00,"
      "01:15:00,\"field, travel\",\r\n"
      "kim@example.com,kim,,Admin,,Mail,No,2026-03-29,01:30:00,2026-03-29,04:00:00,01:30:00,,\r\n";
  ASSERT_EQ(Import(csv, {"--from", "toggl", "--map", "Billable=FN07"}), kExitOk) << err.str();
  const std::string records = Records();
  EXPECT_NE(records.find(R"("FN02": "Site visit, north", "FN03": "", "FN04": "ACME", "FN05": "Survey", )"
                         R"("FN06": "field, travel", "FN07": "Yes")"),
            std::string::npos)
      << records;
  EXPECT_NE(records.find(R"("FN15": "kim", "start": "2026-03-28T23:30", "stop": "2026-03-29T00:45", )"
                         R"("elapsed": "01:15")"),
            std::string::npos)
      << records;
  // 01:30 to 04:00 on the spring night is 1:30 on the zone's timeline.
  EXPECT_NE(records.find(R"("start": "2026-03-29T01:30", "stop": "2026-03-29T04:00", "elapsed": "01:30")"),
            std::string::npos)
      << records;
}

}  // namespace
}  // namespace vortan::tools
