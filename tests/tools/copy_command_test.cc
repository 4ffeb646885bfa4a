// copy FROM TO and init ADDRESS against the tests' PostgreSQL server: the
// round trip folder -> database -> folder byte for byte, the refusals,
// and the lines that tell a server's faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pgstore/pgstore.h"
#include "tests/pgstore/pg_test_server.h"
#include "tests/tools/tool_test_env.h"
#include "toolbase/toolbase.h"
#include "tools/tool_commands.h"

namespace vortan::tools {
namespace {

using pgstore::testing::TestDatabase;
using testing::LogFixture;
using testing::ToolTestEnv;

// Every record of a folder's log as it is stored: the flag, the fields but
// MEMOFLD (the memo's block, which a copy may place elsewhere) and the
// memo text.
std::vector<std::string> StoredRecords(ToolTestEnv& t, const std::string& folder) {
  std::vector<std::string> records;
  ToolEnv env = t.Env();
  LogReader reader(env, "test", false);
  EXPECT_TRUE(reader.Open(ResolveLogPaths(env, folder))) << t.err.str();
  EXPECT_EQ(reader.ForEach(true, true,
                           [&](const StoredRecord& r) {
                             std::string text = r.deleted ? "*" : " ";
                             for (std::size_t i = 0; i + 1 < r.values.size(); ++i)
                               text += std::string(r.values[i]) + "|";
                             records.push_back(text + "memo:" + std::string(r.memo));
                           }),
            kExitOk);
  return records;
}

// A sound log with what a copy could lose: code page 437 letters, CR LF
// in a memo, a memo of the full 4,095 characters, an empty memo, a
// deleted record, a record across midnight, trailing and leading blanks.
LogFixture SoundLog() {
  LogFixture log;
  log.Add({{"FN01", "T-1"},
           {"FN04", "Caf\x82 M\x81ller"},
           {"FN15", "kim"},
           {"STARTDATE", "12/17/26"},
           {"STARTTIME", "09:15"},
           {"STOPDATE", "12/17/26"},
           {"STOPTIME", "10:45"},
           {"ELAPSETIME", "01:30"}},
          "first line\r\nsecond \xAB \x9C line");
  log.Add({{"FN02", "  indented"},
           {"FN04", "Zeta"},
           {"STARTDATE", "12/17/26"},
           {"STARTTIME", "23:30"},
           {"STOPDATE", "12/18/26"},
           {"STOPTIME", "00:30"},
           {"ELAPSETIME", "01:00"}},
          std::string(4095, 'x'), true);
  log.Add({{"FN04", "Acme"},
           {"STARTDATE", "01/02/27"},
           {"STARTTIME", "08:00"},
           {"STOPDATE", "01/02/27"},
           {"STOPTIME", "08:00"},
           {"ELAPSETIME", "00:00"}},
          "");
  return log;
}

class CopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db.Error(), "");
    t.clock.Set(2027, 1, 4, 9, 0);
  }
  TestDatabase db;
  ToolTestEnv t;
};

TEST_F(CopyTest, FolderToDatabaseToFolderGivesTheSameRecordsByteForByte) {
  t.Put(SoundLog(), "/a");
  t.userFiles["/a/Q7FNAMES.CFG"] = "MY LOG\r\nTicket:\r\n";
  const std::string address = db.Address("moved");
  ASSERT_EQ(t.Run(RunCopy, {"/a", address}), kExitOk) << t.err.str();
  EXPECT_NE(t.out.str().find("copied 3 records"), std::string::npos) << t.out.str();
  // The typed columns outside readers see.
  EXPECT_EQ(db.Value("SELECT fn04 FROM vortan_moved WHERE recno = 1"), "Café Müller");
  EXPECT_EQ(db.Value("SELECT elapsed_minutes FROM vortan_moved WHERE recno = 1"), "90");
  EXPECT_EQ(db.Value("SELECT deleted FROM vortan_moved WHERE recno = 2"), "t");
  EXPECT_EQ(db.Value("SELECT stop_at FROM vortan_moved WHERE recno = 2"), "2026-12-18 00:30:00");
  EXPECT_EQ(db.Value("SELECT title FROM vortan_moved_meta"), "MY LOG");
  EXPECT_EQ(db.Value("SELECT count(*) FROM vortan_moved WHERE raw IS NOT NULL"), "0");

  // On to another log of the database, then back to a new folder.
  ASSERT_EQ(t.Run(RunCopy, {address, db.Address("second")}), kExitOk) << t.err.str();
  ASSERT_EQ(t.Run(RunCopy, {db.Address("second"), "/b/new"}), kExitOk) << t.err.str();
  EXPECT_EQ(StoredRecords(t, "/b/new"), StoredRecords(t, "/a"));
  EXPECT_EQ(t.files.FileBytes("/b/new/Q7FNAMES.CFG").substr(0, 16), "MY LOG\r\nTicket:\r");
}

// Export reads a server log by other ways than a folder's (a long pass
// streams), yet writes the same bytes for the same records: deleted ones,
// memos, code page 437 letters, and values only the kept bytes hold (a
// damaged stamp, a NUL), over more records than one window.
TEST_F(CopyTest, ExportWritesTheSameBytesFromTheServerAsFromTheFolder) {
  LogFixture log;
  for (int i = 1; i <= 4500; ++i) {
    std::map<std::string, std::string> values = {{"FN01", "T-" + std::to_string(i)},
                                                 {"FN04", i % 4 ? "Acme" : "Caf\x82 M\x81ller \xAB\x9C"},
                                                 {"STARTDATE", "12/17/26"},
                                                 {"STARTTIME", "09:15"},
                                                 {"STOPDATE", "12/17/26"},
                                                 {"STOPTIME", "10:45"},
                                                 {"ELAPSETIME", "01:30"}};
    if (i == 2222) values["STARTDATE"] = "13/45/26";         // no date: kept as bytes
    if (i == 3333) values["FN05"] = std::string("a\0b", 3);  // a NUL: kept as bytes
    if (i == 4444) values["STOPTIME"] = "";                  // half a stamp: kept as bytes
    std::optional<std::string> memo = std::string();
    if (i % 5 == 0) memo = "line " + std::to_string(i) + "\r\n\"quoted\", \x94 and \xE1";
    log.Add(values, memo, i % 7 == 0);
  }
  t.Put(log, "/a");
  t.userFiles["/a/Q7FNAMES.CFG"] = "OUR LOG\r\nTicket:\r\nTask \x82:\r\n";
  const std::string address = db.Address("same");
  ASSERT_EQ(t.Run(RunCopy, {"/a", address}), kExitOk) << t.err.str();
  ASSERT_EQ(db.Value("SELECT count(raw) FROM vortan_same"), "3");
  // Export as the tool's main runs it, with the server's store known.
  logrec::StoreBackends stores;
  stores.Register(pgstore::PostgresBackend());
  auto exportOf = [&](const std::vector<std::string>& args) {
    t.out.str("");
    t.err.str("");
    ToolEnv env = t.Env();
    env.stores = &stores;
    return FinishCommand(env, RunExport(env, args));
  };
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{"--csv"}, {"--csv", "--deleted"}, {"--jsonl", "--deleted"}}) {
    std::vector<std::string> files = form, server = form;
    files.push_back("/a");
    server.push_back(address);
    SCOPED_TRACE(form.back());
    const int fromFiles = exportOf(files);
    const std::string expected = t.out.str();
    EXPECT_EQ(exportOf(server), fromFiles) << t.err.str().substr(0, 2000);
    // Compared whole, told by the first line that differs.
    const std::string got = t.out.str();
    const std::size_t differs =
        std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin();
    EXPECT_EQ(differs, expected.size()) << got.substr(got.rfind('\n', differs) + 1, 300) << "\n"
                                        << expected.substr(expected.rfind('\n', differs) + 1, 300);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_GT(expected.size(), 300000u);
  }
  // And back to a folder through the same reading.
  ASSERT_EQ(t.Run(RunCopy, {address, "/b/new"}), kExitOk) << t.err.str();
  EXPECT_EQ(StoredRecords(t, "/b/new"), StoredRecords(t, "/a"));
}

// add asks a server only for the records that may meet its span, yet
// refuses what it refuses on a folder: a record across midnight, one of
// many days, one without a stop, one kept as bytes; not another person's
// nor a deleted one.
TEST_F(CopyTest, AddRefusesTheSameOverlapsOnTheServerAsOnTheFolder) {
  t.environment = {{"HOME", "/home/kim"}, {"NETNAME", "kim"}, {"TZ", "UTC"}};
  t.files.AddFolder("/home/kim");
  t.clock.Set(2027, 1, 4, 9, 0);
  auto span = [](const char* startDate, const char* start, const char* stopDate, const char* stop,
                 const char* elapsed) {
    return std::map<std::string, std::string>{{"FN15", "kim"},      {"STARTDATE", startDate},
                                              {"STARTTIME", start}, {"STOPDATE", stopDate},
                                              {"STOPTIME", stop},   {"ELAPSETIME", elapsed}};
  };
  LogFixture log;
  log.Add(span("12/10/26", "09:00", "12/10/26", "10:00", "01:00"));
  log.Add(span("12/16/26", "23:00", "12/17/26", "01:00", "02:00"));  // 2: across midnight
  log.Add(span("12/01/26", "08:00", "12/17/26", "06:30", "22:30"));  // 3: many days
  log.Add(span("12/17/26", "12:00", "", "", "02:00"));               // 4: no stop
  auto kept = span("12/17/26", "15:00", "12/17/26", "16:00", "01:00");
  kept["FN05"] = std::string("a\0b", 3);  // 5: kept as bytes
  log.Add(kept);
  auto other = span("12/17/26", "17:00", "12/17/26", "18:00", "01:00");
  other["FN15"] = "ann";
  log.Add(other);
  log.Add(span("12/17/26", "19:00", "12/17/26", "20:00", "01:00"), std::string(), true);
  t.Put(log, "/a");
  const std::string address = db.Address("spans");
  ASSERT_EQ(t.Run(RunCopy, {"/a", address}), kExitOk) << t.err.str();
  logrec::StoreBackends stores;
  stores.Register(pgstore::PostgresBackend());
  auto add = [&](const std::string& where, const char* start, const char* stop) {
    t.out.str("");
    t.err.str("");
    ToolEnv env = t.Env();
    env.stores = &stores;
    const std::vector<std::string> args = {"FN01=new", "--date", "2026-12-17", "--start",
                                           start,      "--stop", stop,         where};
    return FinishCommand(env, RunAdd(env, args));
  };
  const struct {
    const char *start, *stop;
    int refusedBy;  // 0: stored
  } cases[] = {{"00:30", "00:45", 2}, {"05:00", "06:00", 3}, {"13:00", "13:30", 4}, {"15:30", "15:45", 5},
               {"17:00", "17:30", 0}, {"19:00", "19:30", 0}, {"10:00", "11:00", 0}, {"10:30", "10:45", 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + "-" + c.stop);
    const int onFiles = add("/a", c.start, c.stop);
    const std::string told = t.err.str();
    EXPECT_EQ(add(address, c.start, c.stop), onFiles) << t.err.str();
    EXPECT_EQ(t.err.str(), told);
    EXPECT_EQ(onFiles, c.refusedBy ? kExitUsage : kExitOk) << told;
    if (c.refusedBy) {
      EXPECT_NE(told.find("overlaps record " + std::to_string(c.refusedBy) + " "), std::string::npos) << told;
    }
  }
  EXPECT_EQ(db.Value("SELECT count(*) FROM vortan_spans"), "10");
}

TEST_F(CopyTest, ATargetWithRecordsIsRefusedAndKeptAsItWas) {
  t.Put(SoundLog(), "/a");
  const std::string address = db.Address();
  ASSERT_EQ(t.Run(RunCopy, {"/a", address}), kExitOk) << t.err.str();
  EXPECT_EQ(t.Run(RunCopy, {"/a", address}), kExitUsage);
  EXPECT_NE(t.err.str().find("holds 3 records; copy goes only into an empty log"), std::string::npos)
      << t.err.str();
  EXPECT_EQ(db.Value("SELECT count(*) FROM vortan_main"), "3");
  EXPECT_EQ(db.Value("SELECT record_count FROM vortan_main_meta"), "3");
  // A folder with records too.
  EXPECT_EQ(t.Run(RunCopy, {address, "/a"}), kExitUsage);
  EXPECT_EQ(StoredRecords(t, "/a").size(), 3u);
}

TEST_F(CopyTest, ADatabaseTargetIsAllOrNothing) {
  // A source whose second record cannot be read: its table ends inside it.
  LogFixture log = SoundLog();
  log.table.resize(log.HeaderLength() + log.RecordLength() + 100);
  t.Put(log, "/a");
  EXPECT_NE(t.Run(RunCopy, {"/a", db.Address()}), kExitOk);
  EXPECT_EQ(db.Value("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'vortan_%'"), "0")
      << "not even the log was made";
}

TEST_F(CopyTest, InitOnAnAddress) {
  t.Labels({"TEAM LOG", "Ticket:", "Task:"});
  const std::string address = db.Address("ops");
  ASSERT_EQ(t.Run(RunInit, {address}), kExitOk) << t.err.str();
  EXPECT_EQ(db.Value("SELECT labels[2] FROM vortan_ops_meta"), "Task:");
  EXPECT_EQ(db.Value("SELECT title FROM vortan_ops_meta"), "TEAM LOG");
  // Nothing is made in the current folder: an address is no path.
  EXPECT_FALSE(t.files.Exists("postgresql:"));
  EXPECT_EQ(t.Run(RunInit, {address}), kExitUsage);
  EXPECT_NE(t.err.str().find("holds a log \"ops\" already"), std::string::npos) << t.err.str();

  t.userFiles["/etc/labels.cfg"] = "OTHER\r\nA:\r\n";
  ASSERT_EQ(t.Run(RunInit, {"--labels", "/etc/labels.cfg", db.Address("two")}), kExitOk) << t.err.str();
  EXPECT_EQ(db.Value("SELECT labels[1] FROM vortan_two_meta"), "A:");
  EXPECT_EQ(t.Run(RunInit, {"--labels", "/etc/labels.cfg", "/log"}), kExitUsage);
  EXPECT_EQ(t.Run(RunInit, {db.Address("bad-name")}), kExitUsage);
}

TEST_F(CopyTest, AServerNotReachedAndALogNotThereAreToldWithExit3) {
  EXPECT_EQ(t.Run(RunCopy, {"postgresql://kim:s3cret@/x?host=/nonexistent-folder", "/b"}), kExitUnreadable);
  EXPECT_NE(t.err.str().find("cannot connect"), std::string::npos) << t.err.str();
  EXPECT_NE(t.err.str().find("No such file or directory"), std::string::npos) << t.err.str();
  EXPECT_EQ(t.err.str().find("s3cret"), std::string::npos) << t.err.str();

  EXPECT_EQ(t.Run(RunCopy, {db.Address("nothing"), "/b"}), kExitUnreadable);
  EXPECT_NE(t.err.str().find("holds no log \"nothing\"; make one with 'vortan-tool init postgresql:///"),
            std::string::npos)
      << t.err.str();
  EXPECT_EQ(t.Run(RunCopy, {"/a"}), kExitUsage);
}

TEST_F(CopyTest, ALargeLogShowsItsProgressOnATerminalOnly) {
  LogFixture log;
  for (int i = 0; i < 2000; ++i) log.Add({{"FN01", "R" + std::to_string(i)}}, "m");
  t.Put(log, "/a");
  t.terminalColumns = 80;
  ASSERT_EQ(t.Run(RunCopy, {"/a", db.Address("shown")}), kExitOk) << t.err.str();
  EXPECT_NE(t.out.str().find("\rcopied 1000 of 2000 records\rcopied 2000 of 2000 records\n"),
            std::string::npos)
      << t.out.str();
  t.terminalColumns = 0;
  ASSERT_EQ(t.Run(RunCopy, {"/a", db.Address("quiet")}), kExitOk) << t.err.str();
  EXPECT_EQ(t.out.str().find('\r'), std::string::npos) << t.out.str();
  EXPECT_EQ(db.Value("SELECT count(*) FROM vortan_quiet"), "2000");
}

}  // namespace
}  // namespace vortan::tools
