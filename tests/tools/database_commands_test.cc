// Every subcommand on a log kept on the tests' PostgreSQL server, through
// the store the tool's main registers: the same words, outputs and exit
// codes as on a folder, the refusal of a record changed meanwhile, and a
// role that may only read.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pgstore/pgstore.h"
#include "tests/pgstore/pg_test_server.h"
#include "tests/tools/tool_test_env.h"
#include "toolbase/record_store.h"
#include "tools/tool_commands.h"

namespace vortan::tools {
namespace {

using pgstore::testing::TestDatabase;
using testing::ToolTestEnv;

class DatabaseCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db.Error(), "");
    stores.Register(pgstore::PostgresBackend());
    t.clock.Set(2026, 12, 18, 12, 0);
    t.environment = {{"HOME", "/home/kim"}, {"NETNAME", "kim"}, {"TZ", "UTC"}};
    t.files.AddFolder("/home/kim");
    address = db.Address("team");
    ASSERT_EQ(Run(RunInit, {address}), kExitOk) << t.err.str();
    ASSERT_EQ(Run(RunAdd, {"FN01=T-1", "FN04=Acme", "--date", "2026-12-17", "--start", "09:00", "--stop",
                           "10:30", "--memo", "first \xC3\xA9", address}),
              kExitOk)
        << t.err.str();
    ASSERT_EQ(Run(RunAdd, {"FN01=T-2", "FN04=Zeta", "--date", "2026-12-17", "--start", "11:00", "--stop",
                           "12:00", address}),
              kExitOk)
        << t.err.str();
  }
  // A subcommand as vortan-tool's main runs it: the server's store known.
  int Run(ToolTestEnv::Command command, const std::vector<std::string>& args, ToolEnv* with = nullptr) {
    t.out.str("");
    t.err.str("");
    ToolEnv env = t.Env();
    env.stores = &stores;
    return command(with ? *with : env, args);
  }

  TestDatabase db;
  logrec::StoreBackends stores;
  ToolTestEnv t;
  std::string address;
};

TEST_F(DatabaseCommands, EveryCommandWorksOnAnAddress) {
  struct Case {
    ToolTestEnv::Command command;
    std::vector<std::string> args;
    const char* shows;  // in standard output
  };
  t.userFiles["-"] =
      "{\"FN01\": \"T-9\", \"FN04\": \"Imp\", \"start\": \"2026-12-16T08:00\", \"stop\": "
      "\"2026-12-16T09:00\", "
      "\"memo\": \"imported\"}\n";
  const Case cases[] = {
      {RunList, {}, "T-2"},
      {RunList, {"--json", "--limit", "1"}, "\"File No\": \"T-2\""},  // the labels init gave
      {RunExport, {"--csv"}, "first é"},
      {RunExport, {"--jsonl", "FN04=acme"}, "\"minutes\": 90"},
      {RunExport, {"--ical", "-"}, "BEGIN:VEVENT"},
      {RunReport, {"--by", "FN04", "--from", "2026-12"}, "Acme"},
      {RunReport, {"--csv", "--by", "FN04", "--decimal"}, "Zeta"},
      {RunGaps, {"--from", "2026-12-17", "--to", "2026-12-17"}, "10:30-11:00"},
      {RunChart, {"--week", "--from", "2026-12-14"}, "Thu 12-17"},
      {RunCheck, {}, "sound: 2 records, 0 deleted, 2 memos"},
      {RunCheck, {"--overlaps"}, "sound"},
      {RunImport, {}, "imported as record 3"},
      {RunEdit, {"1", "FN05=Site"}, "record 1 changed"},
      {RunDelete, {"2"}, "record 2 deleted"},
      {RunUndelete, {"2"}, "record 2 undeleted"},
      {RunSplit, {"1", "--at", "09:30"}, "record 4 09:30-10:30"},
      {RunJoin, {"1", "4"}, "record 1 09:00-10:30"},
      {RunUndo, {"--list"}, "join"},
      {RunUndo, {}, "undid the join"},
      {RunStart, {"FN04=Live", "--at", "11:30"}, "entry started"},
      {RunStatus, {}, "Live"},
      {RunStop, {}, "added"},
      {RunContinue, {}, "entry started"},
      {RunCancel, {}, "cancelled"},
      {RunList, {"--network", "FN04=live"}, "Live"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(address);
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(Run(c.command, args), kExitOk) << t.err.str();
    EXPECT_NE(t.out.str().find(c.shows), std::string::npos) << t.out.str();
  }
  // The labels are the database's; nothing was made in the current folder.
  EXPECT_FALSE(t.files.Exists("postgresql:"));
  EXPECT_EQ(db.Value("SELECT count(*) FROM vortan_team"), "5");
  EXPECT_EQ(db.Value("SELECT fn05 FROM vortan_team WHERE recno = 1"), "Site");
}

// A log on the server is read for overlaps and for records by their place
// as a folder's is: a span over record 1 is refused and nothing stored,
// and @1 is the record with the latest start.
TEST_F(DatabaseCommands, OverlapsAndPlacesAreFoundOnTheServer) {
  EXPECT_EQ(Run(RunAdd, {"FN01=x", "--date", "2026-12-17", "--start", "10:00", "--stop", "11:00", address}),
            kExitUsage);
  EXPECT_NE(t.err.str().find("overlaps record 1 (2026-12-17 09:00-10:30) of kim"), std::string::npos)
      << t.err.str();
  EXPECT_EQ(db.Value("SELECT count(*) FROM vortan_team"), "2");
  ASSERT_EQ(Run(RunEdit, {"@1", "FN05=latest", address}), kExitOk) << t.err.str();
  EXPECT_EQ(t.out.str(), "record 2 changed\n");
}

TEST_F(DatabaseCommands, ARecordChangedMeanwhileIsNotOverwritten) {
  t.programs.play = [this](const std::vector<std::string>& argv) {
    // Another command changes the record while the form is open.
    std::ostringstream o, e;
    ToolEnv other = t.SecondCommand(o, e);
    other.stores = &stores;
    EXPECT_EQ(RunEdit(other, std::vector<std::string>{"1", "FN02=theirs", address}), kExitOk) << e.str();
    std::string form = t.files.FileBytes(argv.back());
    form.replace(form.find("T-1"), 3, "mine");
    t.files.PutFile(argv.back(), form);
    return 0;
  };
  t.environment["EDITOR"] = "vi";
  EXPECT_EQ(Run(RunEdit, {"1", "--editor", address}), kExitChanged);
  EXPECT_NE(t.err.str().find("Someone Changed Your Record"), std::string::npos) << t.err.str();
  EXPECT_EQ(db.Value("SELECT fn01 || '/' || fn02 FROM vortan_team WHERE recno = 1"), "T-1/theirs");
}

// The server ends the connection while the form is open: the change is
// told as not stored (exit 4), nothing of it reaches the log, and the next
// command works.
TEST_F(DatabaseCommands, AConnectionLostInTheMiddleStoresNothing) {
  t.programs.play = [this](const std::vector<std::string>& argv) {
    (void)db.Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + db.Name() +
                 "' AND pid <> pg_backend_pid()");
    std::string form = t.files.FileBytes(argv.back());
    form.replace(form.find("T-1"), 3, "mine");
    t.files.PutFile(argv.back(), form);
    return 0;
  };
  t.environment["EDITOR"] = "vi";
  EXPECT_EQ(Run(RunEdit, {"1", "--editor", address}), kExitWriteFailed);
  EXPECT_NE(t.err.str().find("connection to the server was lost"), std::string::npos) << t.err.str();
  EXPECT_EQ(db.Value("SELECT fn01 FROM vortan_team WHERE recno = 1"), "T-1");
  EXPECT_EQ(Run(RunList, {address}), kExitOk) << t.err.str();
}

// An import's records go to the server a batch at a time, each batch one
// transaction: a batch the server refuses (here a trigger's error on one of
// its rows) stores none of its records, and the import reports exactly the
// whole batches before it, which are all the log holds.
TEST_F(DatabaseCommands, AnImportStoppedByARefusedBatchReportsTheWholeBatchesStored) {
  const std::size_t total = 3 * RecordStore::kBatchRecords;
  const std::size_t refusedAt = RecordStore::kBatchRecords + 17;  // in the second batch
  std::string input;
  for (std::size_t i = 1; i <= total; ++i)
    input += "{\"FN01\": \"" + std::string(i == refusedAt ? "BAD" : "I-" + std::to_string(i)) +
             "\", \"start\": \"2026-12-16T08:00\", \"stop\": \"2026-12-16T09:00\", \"memo\": \"m" +
             std::to_string(i) + "\"}\n";
  t.userFiles["-"] = input;
  ASSERT_EQ(db.Sql("CREATE FUNCTION refuse_bad() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                   "IF NEW.fn01 = 'BAD' THEN RAISE EXCEPTION 'refused row'; END IF; RETURN NEW; END $$"),
            "");
  ASSERT_EQ(db.Sql("CREATE TRIGGER refuse_bad BEFORE INSERT ON vortan_team FOR EACH ROW EXECUTE FUNCTION "
                   "refuse_bad()"),
            "");
  EXPECT_EQ(Run(RunImport, {address}), kExitWriteFailed);
  const std::size_t kept = RecordStore::kBatchRecords;
  EXPECT_NE(t.err.str().find("stopped at input record " + std::to_string(kept + 1) + " of " +
                             std::to_string(total) + "; the " + std::to_string(kept) +
                             " before it are stored as records 3 to " + std::to_string(kept + 2) + "\n"),
            std::string::npos)
      << t.err.str();
  EXPECT_NE(t.err.str().find("refused row"), std::string::npos) << t.err.str();
  EXPECT_EQ(t.out.str(), "");
  EXPECT_EQ(db.Value("SELECT count(*) FROM vortan_team"), std::to_string(kept + 2));
  EXPECT_EQ(db.Value("SELECT record_count FROM vortan_team_meta"), std::to_string(kept + 2));
  EXPECT_EQ(db.Value("SELECT fn01 || ' ' || memo FROM vortan_team WHERE recno = " + std::to_string(kept + 2)),
            "I-" + std::to_string(kept) + " m" + std::to_string(kept));
  // Without the trigger the same import stores every record after them.
  ASSERT_EQ(db.Sql("DROP TRIGGER refuse_bad ON vortan_team"), "");
  EXPECT_EQ(Run(RunImport, {address}), kExitOk) << t.err.str();
  // The first line: the overlaps of the same stamps are told after it.
  EXPECT_EQ(t.out.str().substr(0, t.out.str().find('\n') + 1),
            std::to_string(total) + " records imported as records " + std::to_string(kept + 3) + " to " +
                std::to_string(kept + 2 + total) + "\n");
}

// Two imports at once into one log: the numbers stay dense, each batch's
// records are numbered together, and each import's report names exactly
// the records the log holds from it.
TEST_F(DatabaseCommands, ImportsAtOnceKeepTheNumbersDenseAndEachReportTrue) {
  const std::size_t each = 2 * RecordStore::kBatchRecords + 10;
  auto inputOf = [&](const std::string& prefix) {
    std::string input;
    for (std::size_t i = 1; i <= each; ++i)
      input += "{\"FN01\": \"" + prefix + std::to_string(i) +
               "\", \"start\": \"2026-12-16T08:00\", \"stop\": \"2026-12-16T09:00\"}\n";
    return input;
  };
  ToolTestEnv other;
  other.clock.Set(2026, 12, 18, 12, 0);
  other.environment = t.environment;
  other.files.AddFolder("/home/kim");
  t.out.str("");
  t.userFiles["-"] = inputOf("A-");
  other.userFiles["-"] = inputOf("B-");
  ToolEnv mine = t.Env(), theirs = other.Env();
  mine.stores = theirs.stores = &stores;
  const std::vector<std::string> args = {address};
  int mineResult = -1, theirsResult = -1;
  std::thread second([&] { theirsResult = RunImport(theirs, args); });
  mineResult = RunImport(mine, args);
  second.join();
  ASSERT_EQ(mineResult, kExitOk) << t.err.str();
  ASSERT_EQ(theirsResult, kExitOk) << other.err.str();
  const std::string total = std::to_string(2 + 2 * each);
  EXPECT_EQ(
      db.Value("SELECT count(DISTINCT recno) || ' ' || min(recno) || ' ' || max(recno) FROM vortan_team"),
      total + " 1 " + total);
  EXPECT_EQ(db.Value("SELECT record_count FROM vortan_team_meta"), total);
  for (const auto& [prefix, out] : {std::pair{std::string("A-"), t.out.str()}, {"B-", other.out.str()}}) {
    // The report's ranges are the import's records as the log holds them,
    // in input order.
    const std::string numbers =
        db.Value("SELECT string_agg(recno::text, ',' ORDER BY recno) FROM vortan_team WHERE fn01 LIKE '" +
                 prefix + "%'");
    RecordRanges ranges;
    std::size_t from = 0;
    while (from < numbers.size()) {
      const std::size_t comma = std::min(numbers.find(',', from), numbers.size());
      ranges.Add(std::stoi(numbers.substr(from, comma - from)));
      from = comma + 1;
    }
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
              std::to_string(each) + " records imported as " + ranges.Text() + "\n")
        << prefix;
    EXPECT_EQ(db.Value("SELECT bool_and(fn01 = '" + prefix +
                       "' || rank) FROM (SELECT fn01, rank() OVER (ORDER BY "
                       "recno) FROM vortan_team WHERE fn01 LIKE '" +
                       prefix + "%') AS r"),
              "t")
        << prefix;
  }
}

TEST_F(DatabaseCommands, AReadingRoleReadsAndIsRefusedEveryWriteWithOneLine) {
  const std::string role = "reader_" + db.Name();
  ASSERT_EQ(
      db.Sql("CREATE ROLE " + role + " LOGIN; GRANT SELECT ON vortan_team, vortan_team_meta TO " + role), "");
  const std::string reader = db.Address("team", role);
  EXPECT_EQ(Run(RunReport, {"--by", "FN04", reader}), kExitOk) << t.err.str();
  EXPECT_EQ(Run(RunExport, {"--jsonl", reader}), kExitOk) << t.err.str();
  EXPECT_EQ(Run(RunAdd, {"FN01=x", "--date", "2026-12-17", "--start", "13:00", "--stop", "14:00", reader}),
            kExitWriteFailed);
  EXPECT_NE(t.err.str().find("may only read the log"), std::string::npos) << t.err.str();
  const std::string told = t.err.str();
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
  EXPECT_EQ(Run(RunDelete, {"1", reader}), kExitWriteFailed);
  EXPECT_NE(t.err.str().find("may only read the log"), std::string::npos) << t.err.str();
  EXPECT_EQ(db.Value("SELECT count(*) FROM vortan_team WHERE NOT deleted"), "2");
  (void)db.Sql("DROP OWNED BY " + role + "; DROP ROLE " + role);
}

// A password given in the address works and is written nowhere: not in a
// message, not in the entry file or undo's journal, nor in their names.
TEST_F(DatabaseCommands, APasswordInTheAddressIsNeverWrittenDown) {
  const std::string withPassword = address + "&password=s3cret";
  EXPECT_EQ(
      Run(RunAdd, {"FN01=T-3", "--date", "2026-12-17", "--start", "13:00", "--stop", "14:00", withPassword}),
      kExitOk)
      << t.err.str();
  std::string told = t.out.str() + t.err.str();
  EXPECT_EQ(Run(RunStart, {"FN04=Live", withPassword}), kExitOk) << t.err.str();
  told += t.out.str() + t.err.str();
  EXPECT_EQ(Run(RunUndo, {"--list", withPassword}), kExitOk) << t.err.str();
  told += t.out.str() + t.err.str();
  EXPECT_EQ(Run(RunList, {"postgresql://kim:s3cret@/nowhere?host=/nonexistent"}), kExitUnreadable);
  told += t.out.str() + t.err.str();
  logrec::EntryFilePaths paths;
  ToolEnv env = t.Env();
  ASSERT_TRUE(logrec::LocateEntryFile(t.files, env.getenv, withPassword, paths));
  const std::string entry = t.files.FileBytes(paths.file),
                    journal = t.files.FileBytes(logrec::JournalFileOf(paths));
  EXPECT_FALSE(entry.empty());
  EXPECT_FALSE(journal.empty());
  for (const std::string& text : {told, entry, journal, paths.file, paths.logFolder})
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

// A command of several writes is one transaction on the server, its
// journal line written ahead: when the commit itself fails (a deferred
// trigger that raises there, or that ends the connection there), nothing
// of it is in the log, the command exits 4 with a line that is true, the
// entry in progress is kept, and undo --list tells the change cut short.
TEST_F(DatabaseCommands, ACommitThatFailsLeavesNothingOfTheChange) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> setup;  // made before the commits fail
    ToolTestEnv::Command command;
    std::vector<std::string> args;
  };
  using Args = std::vector<std::string>;
  const Case cases[] = {
      {"add", {}, RunAdd, {"FN01=T-3", "--date", "2026-12-17", "--start", "13:00", "--stop", "14:00"}},
      {"edit", {}, RunEdit, {"1", "FN02=edited", "--memo", "new memo"}},
      {"edit", {}, RunEdit, {"1", "--editor"}},
      {"delete", {}, RunDelete, {"2"}},
      {"undelete", {Args{"delete", "2"}}, RunUndelete, {"2"}},
      {"split", {}, RunSplit, {"1", "--at", "09:30"}},
      {"join", {Args{"split", "1", "--at", "09:30"}}, RunJoin, {"1", "3"}},
      {"undo", {Args{"edit", "2", "FN02=to undo"}}, RunUndo, {}},
      {"stop", {Args{"start", "FN04=Live", "--at", "11:30"}}, RunStop, {}},
      {"start", {Args{"start", "FN04=Live", "--at", "11:30"}}, RunStart, {"FN04=Next", "--at", "11:45"}},
  };
  auto rowsOf = [](const std::string& log) {
    return "SELECT string_agg(recno || ' ' || deleted || ' ' || fn01 || ' ' || fn02 || ' ' || fn04 || ' ' || "
           "coalesce(to_char(stop_at, 'HH24:MI'), '-') || ' ' || coalesce(memo, '-') || ' ' || revision, ', "
           "' "
           "ORDER BY recno) || ' / ' || (SELECT record_count FROM vortan_" +
           log + "_meta) FROM vortan_" + log;
  };
  int made = 0;
  // The editor of edit --editor changes the form's first field.
  t.programs.play = [this](const std::vector<std::string>& argv) {
    std::string form = t.files.FileBytes(argv.back());
    form.replace(form.find("T-1"), 3, "mine");
    t.files.PutFile(argv.back(), form);
    return 0;
  };
  t.environment["EDITOR"] = "vi";
  ASSERT_EQ(db.Sql("CREATE FUNCTION refuse_commit() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                   "IF current_setting('vortan.fault', true) = 'drop' THEN "
                   "PERFORM pg_terminate_backend(pg_backend_pid()); END IF; "
                   "RAISE EXCEPTION 'refused at the commit'; END $$"),
            "");
  for (const char* fault : {"raise", "drop"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(fault) + " " + c.name);
      // A log of its own, as the fixture's began.
      const std::string log = "c" + std::to_string(++made), rows = rowsOf(log), table = "vortan_" + log;
      const std::string address = db.Address(log);
      ASSERT_EQ(Run(RunInit, {address}), kExitOk) << t.err.str();
      ASSERT_EQ(Run(RunAdd, {"FN01=T-1", "--date", "2026-12-17", "--start", "09:00", "--stop", "10:30",
                             "--memo", "first", address}),
                kExitOk)
          << t.err.str();
      ASSERT_EQ(
          Run(RunAdd, {"FN01=T-2", "--date", "2026-12-17", "--start", "11:00", "--stop", "12:00", address}),
          kExitOk)
          << t.err.str();
      ASSERT_EQ(db.Sql(std::string("ALTER DATABASE ") + db.Name() + " SET vortan.fault = '" + fault + "'"),
                "");
      for (const Args& s : c.setup) {
        Args args(s.begin() + 1, s.end());
        args.push_back(address);
        const ToolTestEnv::Command setup = s[0] == "split"    ? RunSplit
                                           : s[0] == "edit"   ? RunEdit
                                           : s[0] == "delete" ? RunDelete
                                                              : RunStart;
        ASSERT_EQ(Run(setup, args), kExitOk) << t.err.str();
      }
      Run(RunStatus, {address});
      const std::string entryBefore = t.out.str();
      const std::string before = db.Value(rows);
      ASSERT_EQ(db.Sql("CREATE CONSTRAINT TRIGGER refuse_commit AFTER INSERT OR UPDATE ON " + table +
                       " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_commit()"),
                "");
      Args args = c.args;
      args.push_back(address);
      // The hook after a store hears nothing of it.
      ToolEnv failing = t.Env();
      failing.stores = &stores;
      EXPECT_EQ(Run(c.command, args, &failing), kExitWriteFailed) << t.out.str() << t.err.str();
      EXPECT_TRUE(failing.stored.empty());
      const std::string told = t.err.str();
      EXPECT_EQ(t.out.str(), "");
      if (std::string(fault) == "raise") {
        EXPECT_NE(told.find("refused at the commit); nothing was written"), std::string::npos) << told;
      } else {
        EXPECT_NE(told.find("connection to the server was lost"), std::string::npos) << told;
        EXPECT_NE(told.find("may have reached the log"), std::string::npos) << told;
      }
      ASSERT_EQ(db.Sql("DROP TRIGGER refuse_commit ON " + table), "");
      EXPECT_EQ(db.Value(rows), before);
      Run(RunStatus, {address});
      EXPECT_EQ(t.out.str(), entryBefore);
      if (std::string(c.name) != "undo") {
        EXPECT_EQ(Run(RunUndo, {"--list", address}), kExitOk) << t.err.str();
        const std::string list = t.out.str();
        const std::string first = list.substr(0, list.find('\n'));
        EXPECT_NE(first.find(c.name), std::string::npos) << list;
        EXPECT_NE(first.find("cut short"), std::string::npos) << list;
      }
      // The entry stands marked "being stored" by a store that never
      // reached the log: undo takes back the start before it all the same.
      if (!c.setup.empty() && c.setup[0][0] == "start") {
        EXPECT_EQ(Run(RunUndo, {address}), kExitOk) << t.err.str();
        EXPECT_NE(t.out.str().find("undid the start"), std::string::npos) << t.out.str();
        EXPECT_EQ(Run(RunStatus, {address}), kExitEntryRefused) << t.out.str();
      }
    }
  }
}

// edit --editor on a server tells the hook of the record it changed, once
// its transaction is committed.
TEST_F(DatabaseCommands, AnEditInTheEditorIsToldToTheHookOnceCommitted) {
  t.programs.play = [this](const std::vector<std::string>& argv) {
    std::string form = t.files.FileBytes(argv.back());
    form.replace(form.find("T-2"), 3, "mine");
    t.files.PutFile(argv.back(), form);
    return 0;
  };
  t.environment["EDITOR"] = "vi";
  ToolEnv env = t.Env();
  env.stores = &stores;
  ASSERT_EQ(Run(RunEdit, {"2", "--editor", address}, &env), kExitOk) << t.err.str();
  ASSERT_EQ(env.stored.size(), 1u);
  EXPECT_EQ(env.stored[0].recNos, std::vector<std::int32_t>{2});
}

// The entry's "being stored" mark against the server: a stop whose record
// reached the log but whose entry file stayed (its removal failed, as a
// kill there leaves it) is found by the entry's id in the row; status
// tells it stored, and the next stop removes the file without storing the
// record again.
TEST_F(DatabaseCommands, AnEntryStoredBeforeItsFileWentIsNotStoredTwice) {
  ASSERT_EQ(Run(RunStart, {"FN04=Live", "--at", "11:30", address}), kExitOk) << t.err.str();
  logrec::EntryFilePaths paths;
  ToolEnv env = t.Env();
  ASSERT_TRUE(logrec::LocateEntryFile(t.files, env.getenv, address, paths));
  // The files, except that the entry's file cannot be removed.
  struct EntryStays : platform::FileSystemWrapper {
    using FileSystemWrapper::FileSystemWrapper;
    std::string entry;
    int Remove(const std::string& path) override {
      return path == entry ? 13 : FileSystemWrapper::Remove(path);
    }
  } stays(t.files);
  stays.entry = paths.file;
  t.through = &stays;
  EXPECT_EQ(Run(RunStop, {address}), kExitWriteFailed);
  EXPECT_NE(t.err.str().find("the record is stored, but " + paths.file + " could not be removed"),
            std::string::npos)
      << t.err.str();
  t.through = nullptr;
  EXPECT_EQ(db.Value("SELECT count(*) FROM vortan_team WHERE NOT deleted"), "3");
  EXPECT_EQ(Run(RunStatus, {address}), kExitOk) << t.err.str();
  EXPECT_NE(t.out.str().find("is stored as record 3"), std::string::npos) << t.out.str();
  EXPECT_EQ(Run(RunStop, {address}), kExitOk) << t.err.str();
  EXPECT_EQ(t.out.str(), "record 3 was stored already; the entry is removed\n");
  EXPECT_EQ(db.Value("SELECT count(*) FROM vortan_team"), "3");
}

}  // namespace
}  // namespace vortan::tools
