#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "platform/memory_files.h"
#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

class ImportCommand : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  ImportCommand() { environment["NETNAME"] = "kim"; }
  int Import(const std::string& input, std::vector<std::string> args) {
    userFiles["-"] = input;
    return ToolTestEnv::Run(RunImport, args);
  }
  std::string Export(const std::vector<std::string>& args) {
    EXPECT_EQ(ToolTestEnv::Run(RunExport, args), kExitOk) << err.str();
    return out.str();
  }
  std::string Table(const std::string& dir) const { return files.FileBytes(dir + "/Q7k.DBF"); }
  std::string Memo(const std::string& dir) const { return files.FileBytes(dir + "/Q7k.DBT"); }
  std::string Field(const std::string& dir, int recNo, std::string_view name) const {
    return logrec::testing::TableView(Table(dir)).Field(recNo, name);
  }

  // What other writers and damaged stamps leave: leading blanks, a time
  // and an elapsed time that cannot be read, no stamps at all, control
  // bytes, code page 437 letters, memos of several lines and a lone CR.
  static LogFixture VariedLog() {
    LogFixture log;
    log.Add({{"FN01", "A-100"},
             {"FN02", "Survey, \"phase\" 2"},
             {"FN08", "    42"},
             {"FN15", "ann"},
             {"STARTDATE", "05/06/24"},
             {"STARTTIME", "09:15"},
             {"STOPDATE", "05/06/24"},
             {"STOPTIME", "10:40"},
             {"ELAPSETIME", "01:25"}},
            "first line\r\nsecond \x84 line\r\n\r\nlast");
    log.Add({{"FN01", "B"},
             {"FN03", "M\x81ller \x01\x1B[2J"},
             {"STARTDATE", "02/29/24"},
             {"STARTTIME", "bad"},
             {"STOPDATE", "13/45/99"},
             {"ELAPSETIME", "xx"}},
            "a\rb\tc");
    log.Add({{"FN01", "OLD"}, {"STARTDATE", "05/07/24"}}, "gone", /*deleted=*/true);
    log.Add({{"FN14", "no stamps"}});
    return log;
  }
};

// export | import into a new log gives the same records in each of the
// three forms export writes; export of both logs then matches.
TEST_F(ImportCommand, WhatExportWroteComesBackAsTheSameRecords) {
  Labels({"ACME", "File No:", "File Desc:"});
  Put(VariedLog(), "/old");
  for (const char* form : {"--jsonl", "--json", "--csv"}) {
    SCOPED_TRACE(form);
    Put(LogFixture(), "/new");
    const std::string exported = Export({form, "--deleted", "/old"});
    std::vector<std::string> args = {"/new"};
    if (std::string_view(form) == "--csv") args.insert(args.begin(), "--csv");
    ASSERT_EQ(Import(exported, args), kExitOk) << err.str();
    EXPECT_EQ(out.str(), "4 records imported as records 1 to 4\n");
    for (const char* again : {"--jsonl", "--csv"}) {
      EXPECT_EQ(Export({again, "--deleted", "/new"}), Export({again, "--deleted", "/old"})) << again;
    }
    // The stored bytes are the fields as they were, leading blanks kept.
    EXPECT_EQ(Field("/new", 1, "FN08"), Field("/old", 1, "FN08"));
    EXPECT_EQ(Field("/new", 2, "FN03"), Field("/old", 2, "FN03"));
    EXPECT_EQ(logrec::testing::TableView(Table("/new")).RecordCount(), 4u);
  }
}

TEST_F(ImportCommand, RefusesEveryBadLineAndWritesNothing) {
  Put(VariedLog());
  const std::string tableBefore = Table("/log"), memoBefore = Memo("/log");
  struct Case {
    const char* line;
    const char* error;  // the part of the refusal after "line 2: "
  };
  const Case cases[] = {
      {R"({"FN99": "x"})", "\"FN99\" is not a field of the log"},
      {R"({"FN01": "12345678901"})", "FN01: the value is 11 characters long; the field holds 10"},
      {R"({"FN01": "\u20ac"})", "FN01: code page 437 has no character"},
      {R"({"FN01": 5})", "\"FN01\": give a text in double quotes"},
      {R"({"FN01": "a", "fn01": "b"})", "\"fn01\" is given twice"},
      {R"({"start": "2024-13-01T10:00"})", "\"start\": \"2024-13-01T10:00\" is not a date and time"},
      {R"({"stop": "2024-05-06T24:00"})", "\"stop\": \"2024-05-06T24:00\" is not a date and time"},
      {R"({"start": "1950-01-01"})", "\"start\": \"1950-01-01\": the log holds dates from 1979 to 2078"},
      {R"({"start": "2024-05-06T10:00:60"})", "\"start\": \"2024-05-06T10:00:60\" is not a date and time"},
      {R"({"elapsed": "25:00"})", "\"elapsed\": give hh:mm"},
      {R"({"start": "2024-05-06T09:00", "stop": "2024-05-07T10:00"})",
       "the span from start to stop is 25:00 long; the elapsed time holds less than 24 hours: split it into "
       "two records"},
      {R"({"elapsed": "01:00", "minutes": 61})", "\"elapsed\" 01:00 and \"minutes\" 61 disagree"},
      {R"({"minutes": -5})", "\"minutes\": give a whole number"},
      {R"({"memo": "a\u001ab"})", "\"memo\": the memo holds a character that ends a memo (code 26)"},
      {R"({"deleted": "yes"})", "\"deleted\": give true or false"},
      {R"({"FN01": "a"} {"FN01": "b"})", "text after the object"},
      {R"({"FN01": "a)", "a text is not closed"},
      {R"(["FN01"])", "a JSON object ({...}) was expected"},
      // RFC 8259: control characters escaped, and nothing but UTF-8.
      {"{\"FN01\": \"a\tb\"}", "a control character in a text (column 12); write it as \\u0009"},
      {"{\"FN01\": \"..\xC0\xAF\"}", "a text that is not valid UTF-8 (column 13)"},
      {"{\"FN01\": \"\xED\xA0\x80\"}", "a text that is not valid UTF-8 (column 11)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A good line before the bad one: nothing of either is stored.
    EXPECT_EQ(Import(std::string(R"({"FN01": "fine"})") + "\n" + c.line + "\n", {"/log"}), kExitUsage);
    EXPECT_NE(err.str().find(std::string("vortan-tool import: line 2: ") + c.error), std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("; nothing was written\n"), std::string::npos) << err.str();
    EXPECT_EQ(Table("/log"), tableBefore);
    EXPECT_EQ(Memo("/log"), memoBefore);
  }
  // Every refused line is named, each once.
  EXPECT_EQ(Import("{\"FN99\": 1}\n\n{\"FN01\": \"ok\"}\n{\"FN02\": []}\n", {"/log"}), kExitUsage);
  EXPECT_EQ(err.str(),
            "vortan-tool import: line 1: \"FN99\" is not a field of the log (the fields: FN01, FN02, "
            "FN03, FN04, FN05, FN06, FN07, FN08, FN09, FN10, FN11, FN12, FN13, FN14, FN15; and record, "
            "deleted, start, stop, elapsed, minutes, memo)\n"
            "vortan-tool import: line 4: \"FN02\": give a text in double quotes\n"
            "vortan-tool import: 2 records refused; nothing was written\n");
  EXPECT_EQ(Table("/log"), tableBefore);
}

// Objects of a JSON array and rows of a CSV are refused with the line they
// start on; a CSV row whose memo spans lines counts them.
TEST_F(ImportCommand, ArrayAndCsvLinesAreNumberedWhereEachRecordStarts) {
  Put(LogFixture());
  EXPECT_EQ(Import("[\n{\"FN01\": \"a\"},\n\n  {\"FN01\":\n \"much too long\"}\n]\n", {"/log"}), kExitUsage);
  EXPECT_NE(err.str().find("line 4: FN01: the value is 13 characters long"), std::string::npos) << err.str();
  EXPECT_EQ(Import("FN01,memo\r\nA,\"two\nlines\"\r\nmuch too long,\r\nB\r\n", {"--csv", "/log"}),
            kExitUsage);
  EXPECT_NE(err.str().find("line 4: FN01: the value is 13 characters long"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("line 5: 1 fields, the header has 2"), std::string::npos) << err.str();
  // A column the log lacks is the header's fault: line 1, once.
  EXPECT_EQ(Import("FN01,FN99\r\nA,x\r\nB,y\r\n", {"--csv", "/log"}), kExitUsage);
  const std::string refused = err.str();
  EXPECT_EQ(refused.substr(0, 52), "vortan-tool import: line 1: \"FN99\" is not a field of") << refused;
  EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1) << refused;
  EXPECT_EQ(logrec::testing::TableView(Table("/log")).RecordCount(), 0u);
}

// In an array on one line the line tells no element apart: each refusal
// names its element's place too, a fault of JSON as well as a bad value.
TEST_F(ImportCommand, ARefusalInAOneLineArrayNamesTheElement) {
  Put(LogFixture());
  EXPECT_EQ(Import("[{\"FN01\": \"a\"}, {\"FN01\": \"much too long\"}, {\"FN01\": \"b\"},\n"
                   "{\"FN01\": \"also too long\"}]",
                   {"/log"}),
            kExitUsage);
  EXPECT_NE(err.str().find("line 1 (element 2): FN01: the value is 13 characters long"), std::string::npos)
      << err.str();
  EXPECT_NE(err.str().find("line 2: FN01: the value is 13 characters long"), std::string::npos) << err.str();
  EXPECT_EQ(Import("[{\"FN01\": \"a\"}, {\"FN01\" \"b\"}]", {"/log"}), kExitUsage);
  EXPECT_NE(err.str().find("line 1 (element 2): "), std::string::npos) << err.str();
  EXPECT_EQ(logrec::testing::TableView(Table("/log")).RecordCount(), 0u);
}

// The stamps of every form go by the same rules as add's where import works
// out the elapsed time from them: a stop before its start is refused, and
// the 24 hours are counted on the zone's timeline, so both daylight-saving
// nights in Berlin come out as add has them.
TEST_F(ImportCommand, StampsFollowAddsRulesInEveryForm) {
  const logrec::testing::ZoneForTest berlin("Europe/Berlin");
  struct Case {
    const char* start;
    const char* stop;
    const char* refusal;  // after the line, or nullptr: stored with this elapsed time
    const char* elapsed;
  };
  const Case cases[] = {
      {"2026-03-02T09:00", "2026-03-01T10:00",
       "the stop 2026-03-01T10:00 comes before the start 2026-03-02T09:00", nullptr},
      {"2026-03-02T09:00", "2026-03-02T08:00",
       "the stop 2026-03-02T08:00 comes before the start 2026-03-02T09:00", nullptr},
      // The autumn night has 25 hours: 00:00 to 23:30 is really 24:30.
      {"2026-10-25T00:00", "2026-10-25T23:30",
       "the span from start to stop is 24:30 long; the elapsed time holds less than 24 hours", nullptr},
      // The spring night has 23: 00:00 to 00:10 the next day is 23:10.
      {"2026-03-29T00:00", "2026-03-30T00:10", nullptr, "23:10"},
  };
  for (const Case& c : cases) {
    const std::string object = std::string("{\"FN01\": \"x\", \"start\": \"") + c.start + "\", \"stop\": \"" +
                               c.stop + "\"}";
    // A good record before the bad one, which is on line 2 (the CSV's on
    // line 3, after its header): nothing of either is stored.
    struct Form {
      std::string input;
      std::vector<std::string> args;
      const char* line;
    };
    const Form forms[] = {
        {"{\"FN01\": \"fine\"}\n" + object + "\n", {"/log"}, "line 2: "},
        {"[{\"FN01\": \"fine\"},\n" + object + "]\n", {"/log"}, "line 2: "},
        {std::string("FN01,start,stop\r\nfine,,\r\nx,") + c.start + "," + c.stop + "\r\n",
         {"--csv", "/log"},
         "line 3: "},
    };
    for (const auto& [input, args, line] : forms) {
      SCOPED_TRACE(input);
      Put(LogFixture());
      if (c.refusal) {
        EXPECT_EQ(Import(input, args), kExitUsage);
        EXPECT_NE(err.str().find(std::string("vortan-tool import: ") + line + c.refusal), std::string::npos)
            << err.str();
        EXPECT_EQ(logrec::testing::TableView(Table("/log")).RecordCount(), 0u);
      } else {
        EXPECT_EQ(Import(input, args), kExitOk) << err.str();
        EXPECT_EQ(Field("/log", 2, "ELAPSETIME"), c.elapsed);
      }
    }
  }
  // An elapsed time given is a history stored as it was, as export wrote
  // it of a record whatever wrote its stamps: the round trip keeps it.
  Put(LogFixture());
  EXPECT_EQ(Import(R"({"start": "2026-03-02T09:00", "stop": "2026-03-01T10:00", "elapsed": "01:00"})"
                   "\n",
                   {"/log"}),
            kExitOk)
      << err.str();
  EXPECT_EQ(Field("/log", 1, "ELAPSETIME"), "01:00");
}

// An input that ends inside an object or the array is told where it ends:
// the line of its last byte and the column after it, not the line after the
// closing line break (or the blank lines behind it).
TEST_F(ImportCommand, AnInputCutShortIsToldWhereItEnds) {
  Put(LogFixture());
  const std::string good = "{\"FN01\": \"a\"}\n{\"FN01\": \"b\"}\n";
  struct Case {
    std::string input;
    std::string error;
  };
  const Case cases[] = {
      {good + "{\"FN01\": \"c\"\n", "line 3: the input ends inside an object (column 13)"},
      {good + "{\"FN01\": \"c\",\r\n\n  \n", "line 3: the input ends inside an object (column 14)"},
      {good + "{\"FN01\":", "line 3: the input ends inside an object (column 9)"},
      {good + "{\"FN01\": [1,\n2\n", "line 4: the input ends inside an object (column 2)"},
      {good + "{\n", "line 3: the input ends inside an object (column 2)"},
      {"[\n{\"FN01\": \"a\"},\n{\"FN01\": \"b\"}\n", "line 3: the input ends inside the array (column 14)"},
      {"[\n{\"FN01\": \"a\"},\n\n", "line 2: the input ends inside the array (column 15)"},
      {"[\n{\"FN01\": \"a\"\n", "line 2: the input ends inside an object (column 13)"},
      {"[\n{\"FN01\": \"a\"\n]", "line 3: ',' or '}' was expected"},
      // Cut by the next line's object, which is read on its own.
      {good + "{\"FN01\": \"c\",\n{\"FN01\": 7}\n",
       "line 3: the object is not closed (column 14)\n"
       "vortan-tool import: line 4: \"FN01\": give a text"},
      {good + "{\"FN01\": \"c\"\n  {\"FN01\": \"d\"}\n",
       "line 3: the object is not closed (column 13)\n"
       "vortan-tool import: the input cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Import(c.input, {"/log"}), kExitUsage);
    EXPECT_EQ(err.str().substr(0, c.error.size() + 20), "vortan-tool import: " + c.error);
  }
}

// A CSV header naming a column the log lacks is refused on line 1, once,
// whatever its rows hold: none, or rows that are themselves wrong.
TEST_F(ImportCommand, AnUnknownCsvColumnIsToldOnceOnLineOne) {
  Put(LogFixture());
  const std::string tableBefore = Table("/log");
  for (const std::string rows : {"", "A\r\n", "A,x,y\r\nB,\"open\r\n"}) {
    SCOPED_TRACE(rows);
    EXPECT_EQ(Import("FN01,FN99\r\n" + rows, {"--csv", "/log"}), kExitUsage);
    const std::string refused = err.str();
    EXPECT_EQ(refused.substr(0, 52), "vortan-tool import: line 1: \"FN99\" is not a field of") << refused;
    EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1) << refused;
    EXPECT_EQ(Table("/log"), tableBefore);
  }
}

// A hand-written record: labels as names, no elapsed time (taken from the
// stamps as the program's save takes it, over midnight too), FN15 from NETNAME, the memo's line breaks as the
// memo editor keeps them.
TEST_F(ImportCommand, FillsWhatIsNotGivenAsAddDoes) {
  Put(LogFixture());
  Labels({"ACME", "File No:"});
  ASSERT_EQ(Import(R"([{"file no": "  7", "start": "2024-05-06T23:30:59", "stop": "2024-05-07T00:15",)"
                   "\n"
                   R"("memo": "one\ntwo"}, {"FN01": "x", "minutes": 90}])",
                   {"/log"}),
            kExitOk)
      << err.str();
  EXPECT_EQ(out.str(), "2 records imported as records 1 to 2\n");
  EXPECT_EQ(Field("/log", 1, "FN01"), "  7       ");
  EXPECT_EQ(Field("/log", 1, "STARTDATE") + Field("/log", 1, "STARTTIME"), "05/06/2423:30");
  EXPECT_EQ(Field("/log", 1, "STOPDATE") + Field("/log", 1, "STOPTIME"), "05/07/2400:15");
  EXPECT_EQ(Field("/log", 1, "ELAPSETIME"), "00:45");
  EXPECT_EQ(Field("/log", 1, "FN15"), "kim    ");
  EXPECT_EQ(Field("/log", 2, "ELAPSETIME"), "01:30");
  EXPECT_NE(Memo("/log").find("one\r\ntwo\x1A"), std::string::npos);
  // Nothing to import is no error and touches nothing.
  EXPECT_EQ(Import("", {"/log"}), kExitOk);
  EXPECT_EQ(out.str(), "no records imported\n");
  EXPECT_EQ(Import("{}", {"/missing"}), kExitUnreadable);
}

// A disk on which every write takes a while, and which sees how many
// locks are held: each time the count falls back to none, one locked
// section has ended.
class SlowDisk : public platform::FileSystemWrapper {
 public:
  SlowDisk(platform::FileSystem& target, platform::FakeClock& clock)
      : FileSystemWrapper(target), clock_(clock) {}
  int WriteAt(platform::FileHandle handle, std::uint64_t offset, const void* buf, std::size_t n) override {
    clock_.Advance(writeMs);
    ++writes;
    return FileSystemWrapper::WriteAt(handle, offset, buf, n);
  }
  int Lock(platform::FileHandle handle, std::uint64_t offset, std::uint64_t length) override {
    const int result = FileSystemWrapper::Lock(handle, offset, length);
    if (result == 0) ++held;
    return result;
  }
  int Unlock(platform::FileHandle handle, std::uint64_t offset, std::uint64_t length) override {
    const int result = FileSystemWrapper::Unlock(handle, offset, length);
    if (result == 0 && held > 0 && --held == 0) {
      ++sections;
      if (afterSection) afterSection();
    }
    return result;
  }
  std::uint64_t writeMs = 0;
  std::function<void()> afterSection;  // once a locked section has ended
  int held = 0, sections = 0, writes = 0;

 private:
  platform::FakeClock& clock_;
};

// The records are stored in locked sections of a batch each, short ones:
// a batch's records wait in memory and go to the files in a few writes at
// its end, however slow the disk, so the program and other workstations
// get their turn between two; an import that lasts tells how far it got,
// about once a second.
TEST_F(ImportCommand, LocksBatchesOfRecordsAndReportsProgressWhenItLasts) {
  Put(LogFixture());
  SlowDisk disk(files, clock);
  through = &disk;
  std::string input;
  for (int i = 1; i <= 6; ++i) input += "{\"FN01\": \"r" + std::to_string(i) + "\"}\n";
  ASSERT_EQ(Import(input, {"--network", "/log"}), kExitOk) << err.str();
  EXPECT_EQ(disk.held, 0);
  EXPECT_EQ(err.str(), "");  // quick: no progress

  const int batch = RecordStore::kBatchRecords;
  std::string many;
  for (int i = 1; i <= 2 * batch + 88; ++i) many += "{\"FN01\": \"m" + std::to_string(i) + "\"}\n";
  disk.sections = 0;
  disk.writes = 0;
  disk.writeMs = 125;  // a batch's few writes: more than half a second
  ASSERT_EQ(Import(many, {"/log"}), kExitOk) << err.str();
  // A section for each of the three batches, and one for each reopening
  // after one; far fewer writes than records.
  EXPECT_GE(disk.sections, 3);
  EXPECT_LE(disk.sections, 8);
  EXPECT_LE(disk.writes, 100);
  EXPECT_EQ(disk.held, 0);
  EXPECT_EQ(out.str(), std::to_string(2 * batch + 88) + " records imported as records 7 to " +
                           std::to_string(2 * batch + 94) + "\n");
  const std::string progress = err.str();
  // Told a batch at a time, each line a count of whole batches.
  const std::regex told("vortan-tool import: (\\d+) of " + std::to_string(2 * batch + 88) +
                        " records stored\n");
  std::size_t lines = 0;
  for (auto m = std::sregex_iterator(progress.begin(), progress.end(), told); m != std::sregex_iterator();
       ++m) {
    EXPECT_EQ(std::stoi((*m)[1]) % batch, 0) << progress;
    ++lines;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(std::count(progress.begin(), progress.end(), '\n'))) << progress;
  EXPECT_GE(lines, 1u) << progress;
  EXPECT_LE(lines, 3u) << progress;
}

// Another workstation's records between an import's: the report names the
// records the import got, not the span from its first to its last.
TEST_F(ImportCommand, TheReportNamesTheRecordsUsedWhenAnotherWriterAddsBetween) {
  Put(LogFixture());
  SlowDisk disk(files, clock);
  const int batch = RecordStore::kBatchRecords;
  std::ostringstream otherOut, otherErr;
  ToolEnv other = SecondCommand(otherOut, otherErr);
  int added = 0;
  disk.afterSection = [&] {
    // After the import's first and second batches.
    const std::string table = files.FileBytes("/log/Q7k.DBF");
    const int count = static_cast<unsigned char>(table[4]) | static_cast<unsigned char>(table[5]) << 8;
    if ((count == batch && added == 0) || (count == 2 * batch + 1 && added == 1)) {
      const std::vector<std::string> args = {"FN01=other", "--network", "/log"};
      EXPECT_EQ(RunAdd(other, args), kExitOk) << otherErr.str();
      ++added;
    }
  };
  through = &disk;
  std::string input;
  for (int i = 1; i <= 2 * batch + 5; ++i) input += "{\"FN01\": \"r" + std::to_string(i) + "\"}\n";
  ASSERT_EQ(Import(input, {"--network", "/log"}), kExitOk) << err.str();
  through = nullptr;
  ASSERT_EQ(added, 2);
  const auto n = [](int i) { return std::to_string(i); };
  EXPECT_EQ(out.str(), n(2 * batch + 5) + " records imported as records 1 to " + n(batch) + ", " +
                           n(batch + 2) + " to " + n(2 * batch + 1) + " and " + n(2 * batch + 3) + " to " +
                           n(2 * batch + 7) + "\n");
}

// Quick records go in batches of RecordStore::kBatchRecords: between two,
// the locks are free, another writer takes them and stores its record, and
// the report names the records each side got.
TEST_F(ImportCommand, AnotherWriterTakesTheLocksBetweenTwoBatches) {
  Put(LogFixture());
  SlowDisk disk(files, clock);
  std::ostringstream otherOut, otherErr;
  ToolEnv other = SecondCommand(otherOut, otherErr);
  const int batch = RecordStore::kBatchRecords;
  std::vector<int> countsBetween;
  disk.afterSection = [&] {
    const std::string table = files.FileBytes("/log/Q7k.DBF");
    const int count = static_cast<unsigned char>(table[4]) | static_cast<unsigned char>(table[5]) << 8;
    // The count each time one of the import's sections ends.
    if (countsBetween.empty() || countsBetween.back() != count) countsBetween.push_back(count);
    if (count == batch && otherOut.str().empty()) {
      const std::vector<std::string> args = {"FN01=other", "/log"};
      EXPECT_EQ(RunAdd(other, args), kExitOk) << otherErr.str();
    }
  };
  through = &disk;
  std::string input;
  for (int i = 1; i <= batch + 44; ++i) input += "{\"FN01\": \"r" + std::to_string(i) + "\"}\n";
  ASSERT_EQ(Import(input, {"/log"}), kExitOk) << err.str();
  through = nullptr;
  EXPECT_EQ(otherOut.str(), "record " + std::to_string(batch + 1) + " added\n");
  EXPECT_EQ(out.str(), std::to_string(batch + 44) + " records imported as records 1 to " +
                           std::to_string(batch) + " and " + std::to_string(batch + 2) + " to " +
                           std::to_string(batch + 45) + "\n");
  // No section ended part way through a batch.
  for (const int count : countsBetween)
    EXPECT_TRUE(count == 0 || count == batch || count == batch + 1 || count == batch + 45) << count;
  EXPECT_EQ(Field("/log", batch + 1, "FN01"), "other     ");
  EXPECT_EQ(Field("/log", batch + 2, "FN01"), "r257      ");
  EXPECT_EQ(disk.held, 0);
}

}  // namespace
}  // namespace vortan::tools
