/*
 * Builds small logs from a fixture, runs the export command on them and compares exit codes,
 * messages and the CSV or JSON text. A test fills a LogFixture, patches its table bytes where it
 * wants damage, then hands it to Put; a patch made after Put needs another Put before the command
 * can see it. Run leaves its results in out and err, which hold only the latest run, so they must
 * be checked or copied before the next one.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

class ExportCommand : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  // Hides the base Run so that the tests here name only arguments; the command is fixed to
  // RunExport.
  int Run(const std::vector<std::string>& args) { return ToolTestEnv::Run(RunExport, args); }

  // Two live records and a deleted one between them.
  static LogFixture ThreeRecords() {
    LogFixture log;
    log.Add({{"FN01", "A-100"},
             {"FN02", "Survey, phase \"1\""},
             {"FN15", "kim"},
             {"STARTDATE", "05/06/24"},
             {"STARTTIME", "09:15"},
             {"STOPDATE", "05/06/24"},
             {"STOPTIME", "10:40"},
             {"ELAPSETIME", "01:25"}},
            "first line\r\nsecond \x84 line");
    log.Add({{"FN01", "OLD"}, {"STARTDATE", "05/07/24"}}, "", /*deleted=*/true);
    // The stop falls on the next day and the stored elapsed time disagrees with the 45 minutes
    // between the stamps. Export must pass on what is stored: 23:15 gives 23 * 60 + 15 = 1395
    // minutes.
    log.Add({{"FN01", "B-7"},
             {"STARTDATE", "12/31/99"},
             {"STARTTIME", "23:30"},
             {"STOPDATE", "01/01/00"},
             {"STOPTIME", "00:15"},
             {"ELAPSETIME", "23:15"}});
    return log;
  }
};

TEST_F(ExportCommand, CsvHasLabelsAsHeaderAndQuotesWhereNeeded) {
  Put(ThreeRecords());
  // The first label is no column heading, so the second one belongs to FN01. Headings lose the
  // trailing colon and blanks, and a column whose label is empty or absent keeps its field name,
  // as FN03 and FN05 do.
  Labels({"ACME", "File No: ", "File Desc: ", "", "Company:"});
  ASSERT_EQ(Run({"/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(),
            "record,File No,File Desc,FN03,Company,FN05,FN06,FN07,FN08,FN09,FN10,FN11,FN12,FN13,"
            "FN14,FN15,start,stop,elapsed,minutes,memo\r\n"
            "1,A-100,\"Survey, phase \"\"1\"\"\",,,,,,,,,,,,,kim,2024-05-06T09:15,"
            "2024-05-06T10:40,01:25,85,\"first line\nsecond \xC3\xA4 line\"\r\n"
            "3,B-7,,,,,,,,,,,,,,,1999-12-31T23:30,2000-01-01T00:15,23:15,1395,\r\n");
}

TEST_F(ExportCommand, JsonAndJsonLines) {
  LogFixture log;
  // An unreadable start time costs only the time: start comes out as the bare date. Stamps and
  // elapsed time left blank become null, while blank text fields stay empty strings.
  log.Add({{"FN01", "A\\1"}, {"STARTDATE", "02/29/24"}, {"STARTTIME", "bad"}}, "tab\there");
  Put(log);
  ASSERT_EQ(Run({"--json", "/log"}), kExitOk) << err.str();
  const std::string object =
      "{\"record\": 1, \"FN01\": \"A\\\\1\", \"FN02\": \"\", \"FN03\": \"\", \"FN04\": \"\", "
      "\"FN05\": \"\", \"FN06\": \"\", \"FN07\": \"\", \"FN08\": \"\", \"FN09\": \"\", \"FN10\": "
      "\"\", \"FN11\": \"\", \"FN12\": \"\", \"FN13\": \"\", \"FN14\": \"\", \"FN15\": \"\", "
      "\"start\": \"2024-02-29\", \"stop\": null, \"elapsed\": null, \"minutes\": null, "
      "\"memo\": \"tab\\there\"}";
  EXPECT_EQ(out.str(), "[\n" + object + "\n]\n");
  ASSERT_EQ(Run({"--jsonl", "/log"}), kExitOk);
  EXPECT_EQ(out.str(), object + "\n");
  Put(LogFixture(), "/empty");
  ASSERT_EQ(Run({"--json", "/empty"}), kExitOk);
  EXPECT_EQ(out.str(), "[]\n");
}

// A cat of the CSV must not let a stored escape sequence or bell reach the
// terminal: control bytes come out as the program's glyphs, memo line
// breaks stay line breaks; JSON escapes them instead.
TEST_F(ExportCommand, ControlBytesAreGlyphsInCsvAndEscapedInJson) {
  LogFixture log;
  // The literal is split because a hex escape takes every hex digit after it: written in one
  // piece, the b would become part of the escape.
  log.Add({{"FN01",
            "a\x01"
            "b"},
           {"FN02", "\x1B[2J"},
           {"FN03", "x\x7F\t"}},
          "one\r\ntwo\x07\rz\n");
  Put(log);
  ASSERT_EQ(Run({"--csv", "/log"}), kExitOk) << err.str();
  const std::string csv = out.str();
  const std::string row = csv.substr(csv.find("\r\n") + 2);
  // Only the CR LF pair counts as a memo line break and becomes a plain LF. The lone CR before z
  // and the lone LF at the end are control bytes like any other and come out as glyphs.
  EXPECT_EQ(row,
            "1,a\u263Ab,\u2190[2J,x\u2302\u25CB,,,,,,,,,,,,,,,,,"
            "\"one\ntwo\u2022\u266Az\u25D9\"\r\n");
  ASSERT_EQ(Run({"--jsonl", "/log"}), kExitOk) << err.str();
  EXPECT_NE(out.str().find("\"FN01\": \"a\\u0001b\", \"FN02\": \"\\u001b[2J\""), std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("\"memo\": \"one\\ntwo\\u0007\\rz\\n\""), std::string::npos) << out.str();
}

// Long values are looked through eight bytes at a time: escapes and
// letters beyond ASCII at every position of a word come out right.
TEST_F(ExportCommand, JsonEscapesAtAnyPositionOfALongValue) {
  // Eight shifts move each special byte through all eight offsets within a word. The quote at
  // index 10, for example, sits at offset 2 unshifted and reaches offset 0 with shift 6.
  const std::string stored = "0123456789\"abcdefgh\\ijklmn\x84opq\x01rstuvwxyz\x1F!\x7F.";
  // The accented letter is expected as itself in UTF-8, whereas the doubled backslashes stand for
  // escapes spelled out in the output. DEL is escaped too, although JSON would allow it raw.
  const std::string json = "0123456789\\\"abcdefgh\\\\ijklmn\u00e4opq\\u0001rstuvwxyz\\u001f!\\u007f.";
  for (std::size_t shift = 0; shift < 8; ++shift) {
    LogFixture log;
    log.Add({{"FN13", std::string(shift, 'x') + stored}}, std::string(shift, 'y') + stored);
    Put(log);
    ASSERT_EQ(Run({"--jsonl", "/log"}), kExitOk) << err.str();
    EXPECT_NE(out.str().find("\"FN13\": \"" + std::string(shift, 'x') + json + "\""), std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("\"memo\": \"" + std::string(shift, 'y') + json + "\""), std::string::npos)
        << out.str();
  }
}

TEST_F(ExportCommand, DateRangeAndDeletedRecords) {
  Put(ThreeRecords());
  // Record numbers of the rows, one JSON line each.
  auto records = [&] {
    // The number starts at index 11, just after the opening brace, the quoted key, the colon and a
    // blank, and runs to the first comma. This relies on record being the first member of each
    // object.
    std::string numbers;
    std::istringstream lines(out.str());
    std::string line;
    while (std::getline(lines, line)) numbers += line.substr(11, line.find(',') - 11) + " ";
    return numbers;
  };
  struct Case {
    std::vector<std::string> args;
    std::string records;
  };
  // Both bounds are inclusive: record 1 starts on 2024-05-06 and passes as the lower and as the
  // upper limit. Record 2 has a start date but no stop, so its start alone must place it in the
  // range, and it still needs --deleted to appear.
  const Case cases[] = {
      {{"/log"}, "1 3 "},
      {{"--deleted", "/log"}, "1 2 3 "},
      {{"--from", "2024-05-06", "/log"}, "1 "},
      {{"--from", "05/07/24", "--deleted", "/log"}, "2 "},
      {{"--to", "2000-01-01", "/log"}, "3 "},
      {{"--from=1999-12-31", "--to=2024-05-06", "/log"}, "1 3 "},
      {{"--from", "2025-01-01", "/log"}, ""},
  };
  // Taken by value, since the format option is inserted into the arguments.
  for (Case c : cases) {
    c.args.insert(c.args.begin(), "--jsonl");
    ASSERT_EQ(Run(c.args), kExitOk) << ::testing::PrintToString(c.args) << err.str();
    EXPECT_EQ(records(), c.records) << ::testing::PrintToString(c.args);
  }
  // The deleted column exists only when --deleted is given; the plain CSV header goes straight
  // from record to the first field.
  ASSERT_EQ(Run({"--deleted", "/log"}), kExitOk);
  EXPECT_EQ(out.str().substr(0, 22), "record,deleted,FN01,FN");
  EXPECT_NE(out.str().find("\r\n2,true,OLD,"), std::string::npos);
}

TEST_F(ExportCommand, FailuresAndUsageErrors) {
  // The memo number written below is padded to ten characters, the length it replaces, so the
  // offsets of everything behind it stay valid.
  LogFixture log = ThreeRecords();
  // Record 3's memo points past the end of the memo file: reported, the
  // record still exported without memo, and the exit code says so.
  log.table.replace(log.RecordOffset(3) + LogFixture::FieldOffset("MEMOFLD"), 10, "        77");
  Put(log);
  EXPECT_EQ(Run({"/log"}), kExitUnreadable);
  EXPECT_NE(err.str().find("cannot read the memo of record 3"), std::string::npos) << err.str();
  EXPECT_NE(out.str().find("\r\n3,B-7,"), std::string::npos);

  // A header that counts far more records than the file holds: the records
  // there are exported, one line says where the file ends.
  LogFixture::Put32(log.table, 4, 2000000000);
  // The damaged memo number is still in this table, so the run has two faults to report. Three
  // records are really there, which makes record 4 the first one missing.
  Put(log, "/counted");
  EXPECT_EQ(Run({"--jsonl", "/counted"}), kExitUnreadable);
  const std::string rows = out.str(), messages = err.str();
  // Two rows, not three, because record 2 is deleted and was not asked for.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2);
  EXPECT_NE(messages.find("the table file ends before record 4 of the 2000000000"), std::string::npos)
      << messages;
  EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 2) << messages;  // + the memo

  EXPECT_EQ(Run({"/nowhere"}), kExitUnreadable);
  EXPECT_NE(err.str().find("cannot open /nowhere/Q7k.DBF: Error #3"), std::string::npos) << err.str();
  struct Usage {
    std::vector<std::string> args;
    std::string message;
  };
  const Usage usages[] = {
      {{"--csv", "--json"}, "give one of --csv, --json, --jsonl, --sqlite and --ical"},
      {{"--from", "2024-13-01"}, "--from 2024-13-01: give a date as YYYY-MM-DD, MM/DD/YY"},
      {{"--to"}, "--to needs a value"},
      {{"/a", "/b"}, "give at most one folder"},
  };
  for (const Usage& u : usages) {
    // On a log: "no log" would come first.
    std::vector<std::string> args = u.args;
    // The folder goes in front so that a trailing --to really lacks its value; appended, the
    // folder would be taken as that value.
    args.insert(args.begin(), "/log");
    EXPECT_EQ(Run(args), kExitUsage) << u.message;
    EXPECT_NE(err.str().find(u.message), std::string::npos) << err.str();
  }
}

}  // namespace
}  // namespace vortan::tools
