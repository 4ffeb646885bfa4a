// export --sqlite: the rows and their SQL types, sums equal to report's,
// labels that try to be SQL, and the database replaced only when complete.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

// Every row of a query, each value as text ("NULL" for null) and its type.
std::vector<std::vector<std::string>> Query(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::vector<std::string>> rows;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << path;
    return rows;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const auto* text = sqlite3_column_text(statement, i);
        row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      rows.push_back(row);
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

class SqliteExport : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  SqliteExport() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vortan-sqlite-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    db = dir + "/time.db";
    LogFixture log;
    log.Add({{"FN01", "A-100"}, {"FN04", "M\x81ller"}, {"STARTDATE", "05/06/24"}, {"STARTTIME", "09:15"},
             {"STOPDATE", "05/06/24"}, {"STOPTIME", "10:40"}, {"ELAPSETIME", "01:25"}},
            "first\r\nsecond");
    log.Add({{"FN01", "OLD"}, {"STARTDATE", "05/07/24"}, {"ELAPSETIME", "02:00"}}, "", true);
    log.Add({{"FN01", "B-7"}, {"STARTDATE", "05/31/24"}, {"STARTTIME", "??"}, {"ELAPSETIME", "xx"}});
    log.Add({{"FN01", "A-100"}, {"STARTDATE", "06/01/24"}, {"STARTTIME", "08:00"},
             {"STOPDATE", "06/01/24"}, {"STOPTIME", "08:50"}, {"ELAPSETIME", "00:50"}});
    log.Add({{"FN01", "C"}, {"STARTDATE", "  /  /  "}, {"ELAPSETIME", "00:30"}});
    Put(log);
  }
  ~SqliteExport() override { std::filesystem::remove_all(dir); }

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir, db;
};

TEST_F(SqliteExport, RowsHoldTheExportsValuesWithSqlTypes) {
  Labels({"ACME", "File No:", "", "", "Company:"});
  ASSERT_EQ(ToolTestEnv::Run(RunExport, {"--sqlite", db, "/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "");
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(Query(db, "SELECT record, \"File No\", Company, start, stop, elapsed_minutes, memo, "
                      "deleted, typeof(record), typeof(elapsed_minutes) FROM records ORDER BY record"),
            (Rows{{"1", "A-100", "M\xC3\xBCller", "2024-05-06T09:15", "2024-05-06T10:40", "85",
                   "first\nsecond", "0", "integer", "integer"},
                  {"3", "B-7", "", "2024-05-31", "NULL", "NULL", "", "0", "integer", "null"},
                  {"4", "A-100", "", "2024-06-01T08:00", "2024-06-01T08:50", "50", "", "0",
                   "integer", "integer"},
                  {"5", "C", "", "NULL", "NULL", "30", "", "0", "integer", "integer"}}));
  EXPECT_EQ(Query(db, "SELECT field, position, label, name FROM labels WHERE position IN (1, 2, 15)"),
            (Rows{{"FN01", "1", "File No:", "File No"}, {"FN02", "2", "", "FN02"},
                  {"FN15", "15", "", "FN15"}}));

  // --deleted brings the marked one with deleted = 1; the range keeps what
  // export's range keeps.
  ASSERT_EQ(ToolTestEnv::Run(RunExport, {"--sqlite", db, "--deleted", "--from", "2024-05", "--to", "2024-05", "/log"}),
            kExitOk);
  EXPECT_EQ(Query(db, "SELECT record, deleted FROM records ORDER BY record"),
            (Rows{{"1", "0"}, {"2", "1"}, {"3", "0"}}));
}

TEST_F(SqliteExport, SumsOfElapsedMinutesEqualReportsTotals) {
  struct Case {
    std::vector<std::string> range;
    std::string total;  // report's grand total
  };
  const Case cases[] = {{{}, "2:45"}, {{"--from", "2024-05-07"}, "0:50"}, {{"--to", "2024-05"}, "1:25"}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--sqlite", db, "/log"};
    args.insert(args.end(), c.range.begin(), c.range.end());
    ASSERT_EQ(ToolTestEnv::Run(RunExport, args), kExitOk) << err.str();
    const auto sum = Query(db, "SELECT coalesce(sum(elapsed_minutes), 0) FROM records WHERE deleted = 0");
    std::vector<std::string> reportArgs = {"--csv", "/log"};
    reportArgs.insert(reportArgs.end(), c.range.begin(), c.range.end());
    ASSERT_EQ(ToolTestEnv::Run(RunReport, reportArgs), kExitOk) << err.str();
    const std::string report = out.str();
    const std::string lastLine = report.substr(report.rfind("\r\n", report.size() - 3) + 2);
    EXPECT_EQ(lastLine.substr(lastLine.rfind(',') + 1), c.total + "\r\n");
    const long minutes = std::stol(sum[0][0]);
    EXPECT_EQ(HoursMinutes(minutes), c.total) << minutes;
  }
}

TEST_F(SqliteExport, LabelsThatLookLikeSqlBecomeColumnNames) {
  std::array<std::string, kTextFieldCount> labels;
  labels[0] = "x\"); DROP TABLE labels; --";
  labels[1] = "a'b";
  labels[2] = "[c]";
  labels[3] = "elapsed_minutes";  // export's own column: the field keeps its name
  labels[4] = "DELETED";
  {
    ToolEnv env = Env();
    LogReader reader(env, "export", false);
    ASSERT_TRUE(reader.Open(ResolveLogPaths(env, std::string("/log"))));
    ASSERT_EQ(WriteSqliteExport(env, reader, {db, false, {}, labels}), kExitOk) << err.str();
  }
  const auto columns = Query(db, "SELECT name FROM pragma_table_info('records') LIMIT 6");
  EXPECT_EQ(columns, (std::vector<std::vector<std::string>>{
                         {"record"}, {"x\"); DROP TABLE labels; --"}, {"a'b"}, {"[c]"}, {"FN04"}, {"FN05"}}));
  EXPECT_EQ(Query(db, "SELECT count(*) FROM labels"), (std::vector<std::vector<std::string>>{{"15"}}));
  EXPECT_EQ(Query(db, "SELECT \"x\"\"); DROP TABLE labels; --\" FROM records WHERE record = 4"),
            (std::vector<std::vector<std::string>>{{"A-100"}}));
}

TEST_F(SqliteExport, ReplacesTheFileOnlyWhenComplete) {
  std::ofstream(db) << "not a database";
  ASSERT_EQ(ToolTestEnv::Run(RunExport, {"--sqlite", db, "/log"}), kExitOk) << err.str();
  EXPECT_EQ(Query(db, "SELECT count(*) FROM records"), (std::vector<std::vector<std::string>>{{"4"}}));
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"time.db"});  // no scratch file left

  // A folder in the way: the write fails, nothing is left behind.
  std::filesystem::create_directory(dir + "/taken.db");
  std::ofstream(dir + "/taken.db/keep") << "x";
  EXPECT_EQ(ToolTestEnv::Run(RunExport, {"--sqlite", dir + "/taken.db", "/log"}), kExitWriteFailed);
  EXPECT_NE(err.str().find("taken.db: cannot replace it"), std::string::npos) << err.str();
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"taken.db", "time.db"}));
  EXPECT_EQ(ToolTestEnv::Run(RunExport, {"--sqlite", dir + "/no/such/folder.db", "/log"}), kExitWriteFailed);
  EXPECT_NE(err.str().find("cannot make a file beside it"), std::string::npos) << err.str();
  EXPECT_EQ(ToolTestEnv::Run(RunExport, {"--sqlite", db, "--csv", "/log"}), kExitUsage);
  EXPECT_EQ(ToolTestEnv::Run(RunExport, {"--sqlite", "-", "/log"}), kExitUsage);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"taken.db", "time.db"}));
}

}  // namespace
}  // namespace vortan::tools
