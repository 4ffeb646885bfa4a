// export --sqlite: the rows and their SQL types, sums equal to report's,
// labels that try to be SQL, and the database replaced only when complete,
// with every call of the file system failing in turn.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/memory_files.h"
#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

using Rows = std::vector<std::vector<std::string>>;

// Every row of a query over a database's bytes, each value as text ("NULL"
// for null).
Rows QueryBytes(const std::string& bytes, const std::string& sql) {
  sqlite3* db = nullptr;
  Rows rows;
  // The buffer must come from SQLite's own allocator because FREEONCLOSE makes SQLite free it. The
  // extra byte keeps the request above zero for empty input, where the allocator would return
  // null; it is not counted in the sizes passed on.
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size() + 1));
  std::copy(bytes.begin(), bytes.end(), copy);
  if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
      sqlite3_deserialize(db, "main", copy, static_cast<sqlite3_int64>(bytes.size()),
                          static_cast<sqlite3_int64>(bytes.size()),
                          SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) != SQLITE_OK) {
    // A failed open can still hand back a connection, so it is closed on this path too.
    sqlite3_close(db);
    ADD_FAILURE() << "cannot read the database";
    return rows;
  }
  sqlite3_stmt* statement = nullptr;
  // An SQL error is recorded as a test failure and gives no rows, so the message names the query
  // and SQLite's reason.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const auto* text = sqlite3_column_text(statement, i);
        // SQL null comes back as a null pointer and an empty text as "", so the two stay apart.
        // The text is copied at once, since SQLite's pointer is good only until the next step. A
        // stored text "NULL" would look like a null here.
        row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      rows.push_back(row);
    }
  }
  // The statement has to go before the connection, which SQLite will not close while one is open.
  // After a failed prepare it is still null, and finalizing null does nothing.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// Fixture with a log of five records, numbered from 1 in the order added, each standing for a
// different case of dates, times and deletion. Tests export it to the path in db and query the
// bytes that were written. The minutes that count are 85 + 50 + 30 = 165, from records 1, 4 and 5.
class SqliteExport : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  SqliteExport() {
    files.AddFolder("/out");
    LogFixture log;
    // Record 1 has everything filled in: a code page 437 letter that must come out as UTF-8, a
    // memo with a CR LF break, and 01:25, which is 85 minutes.
    log.Add({{"FN01", "A-100"},
             {"FN04", "M\x81ller"},
             {"STARTDATE", "05/06/24"},
             {"STARTTIME", "09:15"},
             {"STOPDATE", "05/06/24"},
             {"STOPTIME", "10:40"},
             {"ELAPSETIME", "01:25"}},
            "first\r\nsecond");
    // Record 2 is marked deleted, so its two hours must stay out of the sums and its row out of an
    // export without --deleted.
    log.Add({{"FN01", "OLD"}, {"STARTDATE", "05/07/24"}, {"ELAPSETIME", "02:00"}}, "", true);
    // Record 3 has a good date but an unreadable time and elapsed time: its start is exported as
    // the date alone and its minutes as null, not 0.
    log.Add({{"FN01", "B-7"}, {"STARTDATE", "05/31/24"}, {"STARTTIME", "??"}, {"ELAPSETIME", "xx"}});
    log.Add({{"FN01", "A-100"},
             {"STARTDATE", "06/01/24"},
             {"STARTTIME", "08:00"},
             {"STOPDATE", "06/01/24"},
             {"STOPTIME", "08:50"},
             {"ELAPSETIME", "00:50"}});
    // Record 5 has a blank start date. Its 30 minutes count when no range is given, but a range
    // leaves it out.
    log.Add({{"FN01", "C"}, {"STARTDATE", "  /  /  "}, {"ELAPSETIME", "00:30"}});
    Put(log);
  }

  // A query over the database export wrote into the in-memory files.
  Rows Query(const std::string& path, const std::string& sql) const {
    return QueryBytes(files.FileBytes(path), sql);
  }

  const std::string db = "/out/time.db";
};

TEST_F(SqliteExport, RowsHoldTheExportsValuesWithSqlTypes) {
  // The first entry belongs to no field; the second labels FN01 and the fifth FN04. The empty ones
  // leave FN02 and FN03 under their own names.
  Labels({"ACME", "File No:", "", "", "Company:"});
  ASSERT_EQ(ToolTestEnv::Run(RunExport, {"--sqlite", db, "/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "");
  // Record 2 is missing because it is deleted. The typeof columns prove that minutes are stored as
  // integers and that a missing value is a real null, which the text form alone could not show.
  EXPECT_EQ(
      Query(db,
            "SELECT record, \"File No\", Company, start, stop, elapsed_minutes, memo, "
            "deleted, typeof(record), typeof(elapsed_minutes) FROM records ORDER BY record"),
      (Rows{{"1", "A-100", "M\xC3\xBCller", "2024-05-06T09:15", "2024-05-06T10:40", "85", "first\nsecond",
             "0", "integer", "integer"},
            {"3", "B-7", "", "2024-05-31", "NULL", "NULL", "", "0", "integer", "null"},
            {"4", "A-100", "", "2024-06-01T08:00", "2024-06-01T08:50", "50", "", "0", "integer", "integer"},
            {"5", "C", "", "NULL", "NULL", "30", "", "0", "integer", "integer"}}));
  // The label keeps its colon as given, while the column name made from it drops the colon. FN15
  // lies beyond the labels given and falls back to its field name.
  EXPECT_EQ(
      Query(db, "SELECT field, position, label, name FROM labels WHERE position IN (1, 2, 15)"),
      (Rows{{"FN01", "1", "File No:", "File No"}, {"FN02", "2", "", "FN02"}, {"FN15", "15", "", "FN15"}}));

  // --deleted brings the marked one with deleted = 1; the range keeps what
  // export's range keeps.
  ASSERT_EQ(ToolTestEnv::Run(RunExport,
                             {"--sqlite", db, "--deleted", "--from", "2024-05", "--to", "2024-05", "/log"}),
            kExitOk);
  // Record 4 starts in June and record 5 has no start date, so the range for May drops both.
  EXPECT_EQ(Query(db, "SELECT record, deleted FROM records ORDER BY record"),
            (Rows{{"1", "0"}, {"2", "1"}, {"3", "0"}}));
}

// The minutes column of report --csv, summed; and the rows themselves, split.
std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (std::size_t at = 0; at < text.size();) {
    // Every line must end in CR LF, the last one too, because the scan moves on by the two
    // characters of that ending.
    const std::size_t end = text.find("\r\n", at);
    std::vector<std::string> row;
    std::string line = text.substr(at, end - at);
    for (std::size_t from = 0;;) {
      // Each comma splits, and quotes have no meaning here, so this suits only values without
      // commas. Two commas in a row give an empty field between them, and the last field runs to
      // the end of the line.
      const std::size_t comma = line.find(',', from);
      row.push_back(line.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    rows.push_back(row);
    at = end + 2;
  }
  return rows;
}

TEST_F(SqliteExport, SumsOfElapsedMinutesEqualReportsTotals) {
  struct Case {
    std::vector<std::string> range;
    long minutes;  // report's grand total
  };
  // From May 7 on only record 4 adds minutes, 50, as record 2 is deleted and record 3 has none. Up
  // to the end of May only record 1 does, 85. Without a range record 5 joins them: 85 + 50 + 30 =
  // 165.
  const Case cases[] = {{{}, 165}, {{"--from", "2024-05-07"}, 50}, {{"--to", "2024-05"}, 85}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--sqlite", db, "/log"};
    args.insert(args.end(), c.range.begin(), c.range.end());
    ASSERT_EQ(ToolTestEnv::Run(RunExport, args), kExitOk) << err.str();
    // A sum over no values is null in SQL, which would arrive as the text "NULL" and make stol
    // throw; coalesce turns it into 0.
    const auto sum = Query(db, "SELECT coalesce(sum(elapsed_minutes), 0) FROM records WHERE deleted = 0");
    std::vector<std::string> reportArgs = {"--csv", "/log"};
    reportArgs.insert(reportArgs.end(), c.range.begin(), c.range.end());
    ASSERT_EQ(ToolTestEnv::Run(RunReport, reportArgs), kExitOk) << err.str();
    const auto rows = CsvRows(out.str());
    // Checking the header first ties index 2 below to the minutes column.
    ASSERT_EQ(rows[0], (std::vector<std::string>{"FN01", "period", "minutes", "hours", "running"}));
    long reported = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) reported += std::stol(rows[i][2]);
    EXPECT_EQ(reported, c.minutes);
    EXPECT_EQ(std::stol(sum[0][0]), c.minutes);
  }
}

// Client, then project, under the same filter and range in both: every
// group's minutes are what SQL sums for it.
TEST_F(SqliteExport, TwoLevelReportMatchesSqlGroupsForTheSameFilterAndRange) {
  LogFixture log;
  auto add = [&](std::string client, std::string project, std::string date, std::string elapsed) {
    log.Add({{"FN01", client}, {"FN04", project}, {"STARTDATE", date}, {"ELAPSETIME", elapsed}});
  };
  add("Acme", "Site", "05/02/24", "01:00");
  add("acme ", "site", "05/03/24", "00:30");  // the same groups, folded
  add("Acme", "Internal", "05/03/24", "02:00");
  add("Acme", "Logo", "05/20/24", "00:45");
  add("Zeta", "Audit", "05/21/24", "03:15");
  add("Zeta", "Audit", "06/01/24", "01:00");  // outside the range
  add("Beta", "Site", "05/05/24", "00:20");   // filtered out by client
  Put(log, "/two");
  // The two FN01 terms are alternatives, so either client passes, while the FN04 term takes away
  // the project Internal, which "intern" matches in part. What remains is Acme's Site and Logo and
  // Zeta's Audit of May.
  const std::vector<std::string> selection = {"--from",    "2024-05-01", "--to",        "2024-05-31",
                                              "FN01=acme", "FN01=zeta",  "FN04!=intern"};
  std::vector<std::string> exportArgs = {"--sqlite", db, "/two"};
  exportArgs.insert(exportArgs.end(), selection.begin(), selection.end());
  ASSERT_EQ(ToolTestEnv::Run(RunExport, exportArgs), kExitOk) << err.str();
  // Grouping by upper case folds "Acme" and "acme " together as the report does, provided the
  // export drops the trailing space.
  const auto groups = Query(db,
                            "SELECT upper(FN01), upper(FN04), sum(elapsed_minutes) FROM records "
                            "GROUP BY upper(FN01), upper(FN04) ORDER BY 1, 2");
  std::vector<std::string> reportArgs = {"--csv", "--by", "FN01,FN04", "--period", "day", "/two"};
  reportArgs.insert(reportArgs.end(), selection.begin(), selection.end());
  ASSERT_EQ(ToolTestEnv::Run(RunReport, reportArgs), kExitOk) << err.str();
  std::map<std::pair<std::string, std::string>, long> reported;
  for (const auto& row : CsvRows(out.str())) {
    if (row[0] == "FN01") continue;
    std::string client = row[0], project = row[1];
    // The cast is needed because toupper is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (char& ch : client) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (char& ch : project) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // With a period of one day a group has a row for each day, so the rows are added up: ACME/SITE
    // gets 60 from May 2 and 30 from May 3, 90 in all. The second grouping field moves the minutes
    // to index 3.
    reported[{client, project}] += std::stol(row[3]);
  }
  std::map<std::pair<std::string, std::string>, long> summed;
  for (const auto& g : groups) summed[{g[0], g[1]}] = std::stol(g[2]);
  EXPECT_EQ(reported, summed);
  // Without this count two empty maps would compare equal and the test would pass on nothing.
  EXPECT_EQ(summed.size(), 3u);  // ACME/LOGO, ACME/SITE, ZETA/AUDIT

  // The table shows each client's subtotal with its projects under it.
  ASSERT_EQ(ToolTestEnv::Run(
                RunReport, {"--by", "FN01,FN04", "/two", "--to", "2024-05-31", "FN04!=intern", "FN01!=beta"}),
            kExitOk);
  // This selection is worded differently but keeps the same records. Acme's 2:15 is 0:45 + 1:30,
  // and the total of 5:30 adds the client rows only, 2:15 + 3:15; counting the project rows as
  // well would double it.
  EXPECT_EQ(out.str(),
            "FN01 / FN04  2024-05  Total\n"
            "Acme            2:15   2:15\n"
            "  Logo          0:45   0:45\n"
            "  Site          1:30   1:30\n"
            "Zeta            3:15   3:15\n"
            "  Audit         3:15   3:15\n"
            "Total           5:30   5:30\n");
}

TEST_F(SqliteExport, LabelsThatLookLikeSqlBecomeColumnNames) {
  std::array<std::string, kTextFieldCount> labels;
  // The quote would end a quoted column name early and let the rest run as a statement, unless the
  // export doubles it.
  labels[0] = "x\"); DROP TABLE labels; --";
  labels[1] = "a'b";
  labels[2] = "[c]";
  labels[3] = "elapsed_minutes";  // export's own column: the field keeps its name
  // SQLite compares column names without regard to case, so this would clash with the export's
  // deleted column, and FN05 keeps its field name.
  labels[4] = "DELETED";
  {
    ToolEnv env = Env();
    LogReader reader(env, "export", false);
    ASSERT_TRUE(reader.Open(ResolveLogPaths(env, std::string("/log"))));
    // The labels are handed to the writer directly, so these exact strings are what it has to turn
    // into column names.
    ASSERT_EQ(WriteSqliteExport(env, reader, {db, false, {}, labels}), kExitOk) << err.str();
  }
  // The first six columns are the record number and the five labelled fields; the two labels that
  // clash appear as FN04 and FN05.
  const auto columns = Query(db, "SELECT name FROM pragma_table_info('records') LIMIT 6");
  EXPECT_EQ(columns, (std::vector<std::vector<std::string>>{
                         {"record"}, {"x\"); DROP TABLE labels; --"}, {"a'b"}, {"[c]"}, {"FN04"}, {"FN05"}}));
  // The labels table still exists with a row for each of the 15 text fields, so the DROP in the
  // first label was never run.
  EXPECT_EQ(Query(db, "SELECT count(*) FROM labels"), (std::vector<std::vector<std::string>>{{"15"}}));
  EXPECT_EQ(Query(db, "SELECT \"x\"\"); DROP TABLE labels; --\" FROM records WHERE record = 4"),
            (std::vector<std::vector<std::string>>{{"A-100"}}));
}

TEST_F(SqliteExport, ReplacesTheFileOnlyWhenComplete) {
  files.PutFile(db, "not a database");
  files.PutFile(db + ".part", "left by an export that was stopped");
  ASSERT_EQ(ToolTestEnv::Run(RunExport, {"--sqlite", db, "/log"}), kExitOk) << err.str();
  EXPECT_EQ(Query(db, "SELECT count(*) FROM records"), (Rows{{"4"}}));
  // A part of that fixed name may be anybody's: it is left alone.
  EXPECT_EQ(files.FileBytes(db + ".part"), "left by an export that was stopped");
  EXPECT_EQ(ToolTestEnv::Run(RunExport, {"--sqlite", db, "--csv", "/log"}), kExitUsage);
  EXPECT_EQ(ToolTestEnv::Run(RunExport, {"--sqlite", "-", "/log"}), kExitUsage);
}

// Each call of the file system failing in turn, from the log's opening to
// the rename: a failure of the database's own calls leaves the earlier
// file as it was and no part, tells the call, and exits 4; one of the log's
// reads is told as such (exit 3), the records read still written whole.
// Over the small log, and over one whose database outgrows SQLite's cache,
// so that pages written out are read back through the file system too.
TEST_F(SqliteExport, EachFailingCallLeavesTheEarlierFileAndNoPart) {
  using platform::FileOp;
  {
    // 3,000 memos of 1,000 bytes make about 3 MB of text, enough to push pages out of the cache.
    LogFixture big;
    const std::string memo(1000, 'm');
    for (int i = 1; i <= 3000; ++i) big.Add({{"FN01", "R-" + std::to_string(i)}}, memo);
    Put(big, "/big");
  }
  platform::FaultyFileSystem faulty(files);
  struct Log {
    std::string path;
    int records;
  };
  for (const Log& log : {Log{"/log", 4}, Log{"/big", 3000}}) {
    // A run without faults gives the bytes that later successful runs must match exactly, so the
    // export has to be repeatable for the same log. EXPECT is used because ASSERT returns no value
    // and cannot stand in a lambda that returns a string.
    const std::string whole = [&] {
      EXPECT_EQ(ToolTestEnv::Run(RunExport, {"--sqlite", db, log.path}), kExitOk) << err.str();
      return files.FileBytes(db);
    }();
    EXPECT_EQ(QueryBytes(whole, "SELECT count(*) FROM records"), (Rows{{std::to_string(log.records)}}));
    if (log.records > 4) {
      // The database reads back some of what it wrote: more reads than
      // the same pass writing JSON Lines.
      through = &faulty;
      faulty.Reset();
      ASSERT_EQ(ToolTestEnv::Run(RunExport, {"--jsonl", log.path}), kExitOk);
      // The JSON Lines run reads only the log, so its count is the base that the database run must
      // exceed.
      const int logReads = faulty.Calls(FileOp::Read);
      faulty.Reset();
      ASSERT_EQ(ToolTestEnv::Run(RunExport, {"--sqlite", db, log.path}), kExitOk);
      EXPECT_GT(faulty.Calls(FileOp::Read), logReads);
      through = nullptr;
    }
    for (const bool stalePart : {false, true}) {
      for (const FileOp op : {FileOp::Open, FileOp::Read, FileOp::Write, FileOp::Size, FileOp::Lock,
                              FileOp::Close, FileOp::Create, FileOp::Sync, FileOp::Rename, FileOp::Remove}) {
        // The loop has no fixed end: it goes on until a run makes fewer calls of this kind than
        // nth.
        for (int nth = 1;; ++nth) {
          // Every round starts from the same files, since the round before may have replaced the
          // database or left a part.
          files.PutFile(db, "earlier");
          if (stalePart) {
            files.PutFile(db + ".part", "stale");
          } else if (files.Exists(db + ".part")) {
            (void)files.Remove(db + ".part");
          }
          faulty.Reset();
          faulty.FailNth(op, nth, op == FileOp::Write ? 101 : 5);
          // The faults are in force only while the command runs; the setup before and the checks
          // after go straight to the files.
          through = &faulty;
          const int result = ToolTestEnv::Run(RunExport, {"--sqlite", db, log.path});
          through = nullptr;
          // The nth call was never made, so no fault struck and every call of this kind has had
          // its turn. A kind that is not used at all ends at nth = 1.
          if (faulty.Calls(op) < nth) break;
          SCOPED_TRACE(log.path + ": call " + std::to_string(nth) + " of kind " +
                       std::to_string(static_cast<int>(op)) + (stalePart ? " with a stale part" : "") +
                       "; stderr: " + err.str());
          // A part left is the stale one, untouched: the log could not be
          // opened, or the stale part could not be removed.
          if (files.Exists(db + ".part")) {
            EXPECT_EQ(files.FileBytes(db + ".part"), "stale");
          }
          if (result == kExitWriteFailed) {
            // A failed write must leave the old contents untouched, and the message must name both
            // the database and the injected cause.
            EXPECT_EQ(files.FileBytes(db), "earlier");
            EXPECT_NE(err.str().find("vortan-tool export: /out/time.db: cannot "), std::string::npos);
            EXPECT_NE(err.str().find("(injected fault)"), std::string::npos);
            continue;
          }
          if (result == kExitOk) {
            // If the command reports success in spite of the fault, the database must be complete,
            // byte for byte.
            EXPECT_EQ(files.FileBytes(db), whole);
            continue;
          }
          ASSERT_EQ(result, kExitUnreadable);
          // The text stops at "DB" so that it matches both the table, .DBF, and the memo file,
          // .DBT.
          EXPECT_NE(err.str().find(log.path + "/Q7k.DB"), std::string::npos);
          const std::string now = files.FileBytes(db);
          if (now != "earlier") {
            // If the log could not be opened, the earlier file stays. Otherwise the new one must
            // be a readable database holding no more records than the log has.
            EXPECT_LE(std::stoi(QueryBytes(now, "SELECT count(*) FROM records")[0][0]), log.records);
          }
        }
      }
    }
  }
}

// On the real file system: a new database gets the permissions of a new
// file of the user, a folder in the way or a missing folder writes nothing.
TEST_F(SqliteExport, OnTheRealFileSystem) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vortan-sqlite-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's in place, which is why the pattern is a string
  // that can be changed.
  const std::string dir = mkdtemp(pattern.data());
  std::filesystem::create_directory(dir + "/log");
  std::ofstream(dir + "/log/Q7k.DBF", std::ios::binary) << files.FileBytes("/log/Q7k.DBF");
  std::ofstream(dir + "/log/Q7k.DBT", std::ios::binary) << files.FileBytes("/log/Q7k.DBT");
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    // A directory is listed in no set order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  };
  std::unique_ptr<platform::FileSystem> real = platform::MakePosixFileSystem();
  // From here the command works on the real disk, where the log has been copied; the object must
  // outlive each run that uses this pointer.
  through = real.get();
  const std::string path = dir + "/time.db";
  ASSERT_EQ(ToolTestEnv::Run(RunExport, {"--sqlite", path, dir + "/log"}), kExitOk) << err.str();
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(QueryBytes(bytes, "SELECT count(*) FROM records"), (Rows{{"4"}}));
  // The mask can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a mask of 022, for example, 0666 becomes 0644. A temporary file's private 0600 carried
  // over to the result would fail here.
  EXPECT_EQ(std::filesystem::status(path).permissions(), static_cast<std::filesystem::perms>(0666 & ~mask));

  std::filesystem::create_directory(dir + "/taken.db");
  // The file inside keeps the folder from being empty, and finding the folder in the way must be a
  // write failure.
  std::ofstream(dir + "/taken.db/keep") << "x";
  EXPECT_EQ(ToolTestEnv::Run(RunExport, {"--sqlite", dir + "/taken.db", dir + "/log"}), kExitWriteFailed);
  EXPECT_NE(err.str().find("taken.db: cannot replace it"), std::string::npos) << err.str();
  EXPECT_EQ(ToolTestEnv::Run(RunExport, {"--sqlite", dir + "/no/such/folder.db", dir + "/log"}),
            kExitWriteFailed);
  EXPECT_NE(err.str().find("cannot make a file beside it"), std::string::npos) << err.str();
  // The exact list shows that neither failed export left a temporary file in the folder.
  EXPECT_EQ(entries(), (std::vector<std::string>{"log", "taken.db", "time.db"}));
  through = nullptr;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vortan::tools
