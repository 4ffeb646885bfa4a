// The changes of several writes killed at every call of the file system:
// once the next command has opened the log, it passes check, the change is
// wholly there or wholly absent (no time lost or counted twice), and the
// next undo takes back the newest change that reached the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "logrec/change_intent.h"
#include "platform/memory_files.h"
#include "screens/screens.h"
#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

class ChangeKills : public ::testing::Test, protected testing::ToolTestEnv {
 public:
  std::uint64_t writeMs = 0;  // what each write takes
  using testing::ToolTestEnv::Run;
  ChangeKills() {
    clock.Set(2026, 12, 20, 18, 0);
    environment["XDG_STATE_HOME"] = "/state";
    environment["NETNAME"] = "kim";
    LogFixture log;
    // Two adjacent records of one task, and a third.
    log.Add({{"FN01", "A-100"},
             {"STARTDATE", "12/14/26"},
             {"STARTTIME", "09:00"},
             {"STOPDATE", "12/14/26"},
             {"STOPTIME", "11:00"},
             {"ELAPSETIME", "02:00"}},
            "first memo");
    log.Add({{"FN01", "A-100"},
             {"STARTDATE", "12/14/26"},
             {"STARTTIME", "11:00"},
             {"STOPDATE", "12/14/26"},
             {"STOPTIME", "12:00"},
             {"ELAPSETIME", "01:00"}},
            "second memo");
    log.Add({{"FN01", "B-7"},
             {"STARTDATE", "12/15/26"},
             {"STARTTIME", "13:00"},
             {"STOPDATE", "12/15/26"},
             {"STOPTIME", "14:00"},
             {"ELAPSETIME", "01:00"}});
    Put(log);
  }
  std::string Table() const { return files.FileBytes("/log/Q7k.DBF"); }
  std::string Memo() const { return files.FileBytes("/log/Q7k.DBT"); }
  // The minutes of the live records, as report sums them.
  int LiveMinutes() const {
    const logrec::testing::TableView view(Table());
    int minutes = 0;
    for (std::uint32_t recNo = 1; recNo <= view.RecordCount(); ++recNo) {
      if (view.Record(static_cast<int>(recNo))[0] == '*') continue;
      const std::string e = view.Field(static_cast<int>(recNo), "ELAPSETIME");
      minutes += std::stoi(e.substr(0, 2)) * 60 + std::stoi(e.substr(3, 2));
    }
    return minutes;
  }
  void ExpectSound() {
    CheckSummary summary;
    for (const CheckProblem& p : CheckLogBytes(Table(), Memo(), summary)) EXPECT_TRUE(p.note) << p.message;
  }
  // One run of the command as a process of its own that is killed at call
  // nth: every call from then on does nothing, and at its end its files
  // are let go as the system lets go of a killed process's.
  void RunKilled(ToolCommand command, const std::vector<std::string>& args, int nth) {
    platform::MemoryFileSystem process(files.Store());
    platform::FaultyFileSystem dying(process);
    testing::SlowWrites slow(dying, clock, writeMs);
    dying.DieAt(nth);
    through = &slow;
    (void)Run(command, args);
    through = nullptr;
  }
  int Calls(ToolCommand command, const std::vector<std::string>& args) {
    platform::MemoryFileSystem process(files.Store());
    platform::FaultyFileSystem counting(process);
    testing::SlowWrites slow(counting, clock, writeMs);
    through = &slow;
    EXPECT_EQ(Run(command, args), kExitOk) << err.str();
    through = nullptr;
    return counting.TotalCalls();
  }
};

TEST_F(ChangeKills, SplitJoinAndUndoAreWholeOrAbsentAfterAKillAtAnyCall) {
  struct Case {
    const char* name;
    ToolCommand command;
    std::vector<std::string> args;
    std::function<bool(const ChangeKills&)> whole;  // the change is in the log
  };
  // Before each: record 1 given a memo of its own by edit, the change
  // undo takes back when the one killed never reached the log.
  const Case cases[] = {
      {"split",
       RunSplit,
       {"1", "--at", "10:00", "/log"},
       [](const ChangeKills& t) { return logrec::testing::TableView(t.Table()).RecordCount() == 4u; }},
      {"join",
       RunJoin,
       {"1", "2", "/log"},
       [](const ChangeKills& t) { return logrec::testing::TableView(t.Table()).Record(2)[0] == '*'; }},
      {"undo of a split",
       RunUndo,
       {"/log"},
       [](const ChangeKills& t) {
         const logrec::testing::TableView view(t.Table());
         return view.RecordCount() == 4u && view.Record(4)[0] == '*';
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool undoing = c.command == RunUndo;
    (void)files.Remove("/log/Q7k.INT");
    // The starting state: an edit, and for the undo a split after it.
    const std::string table0 = Table(), memo0 = Memo();
    ASSERT_EQ(Run(RunEdit, {"3", "FN02=edited", "/log"}), kExitOk) << err.str();
    if (undoing) {
      ASSERT_EQ(Run(RunSplit, {"1", "--at", "10:00", "/log"}), kExitOk) << err.str();
    }
    const std::string table1 = Table(), memo1 = Memo();
    const std::string journal = JournalPath();
    const std::string journal1 = files.FileBytes(journal);
    const int minutes1 = LiveMinutes();
    const int calls = Calls(c.command, c.args);
    for (int nth = 1; nth <= calls + 1; ++nth) {
      SCOPED_TRACE("killed at call " + std::to_string(nth));
      files.PutFile("/log/Q7k.DBF", table1);
      files.PutFile("/log/Q7k.DBT", memo1);
      files.PutFile(journal, journal1);
      (void)files.Remove("/log/Q7k.INT");
      RunKilled(c.command, c.args, nth);
      // The next command, any one, finishes what the kill left.
      ASSERT_EQ(Run(RunList, {"/log"}), kExitOk) << err.str();
      EXPECT_TRUE(files.FileBytes("/log/Q7k.INT").empty());
      ExpectSound();
      const bool whole = c.whole(*this);
      if (!whole) {
        EXPECT_EQ(Table().substr(0, logrec::testing::TableView(table1).HeaderLength() +
                                        3 * logrec::testing::TableView(table1).RecordLength() + 1),
                  table1.substr(0, logrec::testing::TableView(table1).HeaderLength() +
                                       3 * logrec::testing::TableView(table1).RecordLength() + 1));
      }
      // No time lost or counted twice, whichever it is.
      EXPECT_EQ(LiveMinutes(), minutes1);
      // The next undo takes back the newest change in the log: the one
      // killed when it got there, else the one before it.
      ASSERT_EQ(Run(RunUndo, {"/log"}), kExitOk) << err.str();
      const std::string undid = out.str();
      // A killed undo that reached the log took the split back, so the
      // next one takes back the edit before it.
      const std::string newest = undoing ? (whole ? "edit" : "split") : (whole ? c.name : "edit");
      EXPECT_EQ(undid.find("undid the " + newest), 0u) << undid;
    }
    files.PutFile("/log/Q7k.DBF", table0);
    files.PutFile("/log/Q7k.DBT", memo0);
    (void)files.Remove(journal);
  }
}

// An import of several batches killed at each call: the log holds the
// records before it and a prefix of its own, undo --list shows it (cut
// short where it was), and the next undo takes back exactly that prefix,
// or, when none of it reached the log, the change before it.
TEST_F(ChangeKills, AnImportKilledAtAnyCallIsUndoneByTheBatchesThatReachedTheLog) {
  const struct {
    int records;
    std::uint64_t writeMs;                  // with 1 ms a write, a batch of 10 ms holds two or three records
    int every;                              // killed at every such call
  } kCases[] = {{12, 1, 1}, {1300, 0, 1}};  // the second: batches of 256, and past the journal's first step
  ASSERT_EQ(Run(RunEdit, {"3", "FN02=edited", "/log"}), kExitOk) << err.str();
  const std::string table1 = Table(), memo1 = Memo();
  const std::string journal = JournalPath();
  const std::string journal1 = files.FileBytes(journal);
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.records) + " records");
    std::string input;
    for (int i = 1; i <= c.records; ++i)
      input += "{\"FN01\": \"IMP-" + std::to_string(i) + "\", \"start\": \"2026-12-16T0" +
               std::to_string(i % 10) + ":00\", \"stop\": \"2026-12-16T0" + std::to_string(i % 10) +
               ":30\", \"memo\": \"m" + std::to_string(i) + "\"}\n";
    userFiles["-"] = input;
    writeMs = c.writeMs;
    files.PutFile(journal, journal1);
    const int calls = Calls(RunImport, {"/log"});
    int cutShort = 0, pastFirstStep = 0;
    for (int nth = 1; nth <= calls + 1; nth += c.every) {
      SCOPED_TRACE("killed at call " + std::to_string(nth));
      files.PutFile("/log/Q7k.DBF", table1);
      files.PutFile("/log/Q7k.DBT", memo1);
      files.PutFile(journal, journal1);
      RunKilled(RunImport, {"/log"}, nth);
      ASSERT_EQ(Run(RunList, {"/log"}), kExitOk) << err.str();
      ExpectSound();
      const logrec::testing::TableView view(Table());
      ASSERT_GE(view.RecordCount(), 3u);
      const int stored = static_cast<int>(view.RecordCount()) - 3;
      EXPECT_EQ(view.Field(3, "FN02").substr(0, 6), "edited");
      for (int i = 1; i <= stored; ++i) {
        const std::string expected = "IMP-" + std::to_string(i) + " ";
        ASSERT_EQ(view.Field(3 + i, "FN01").substr(0, expected.size()), expected);
      }
      ASSERT_EQ(Run(RunUndo, {"--list", "/log"}), kExitOk);
      const std::string listed = out.str().substr(0, out.str().find('\n'));
      if (stored > 0) {
        EXPECT_NE(listed.find("import"), std::string::npos) << listed;
        if (stored < c.records) {
          const std::string records = stored == 1 ? "record 4" : "records 4 to " + std::to_string(3 + stored);
          EXPECT_NE(listed.find("import    /log  " + records + "  (cut short)"), std::string::npos) << listed;
          ++cutShort;
          if (stored > 1024) ++pastFirstStep;
        }
      }
      ASSERT_EQ(Run(RunUndo, {"/log"}), kExitOk) << err.str();
      EXPECT_EQ(out.str().find(stored > 0 ? "undid the import" : "undid the edit"), 0u) << out.str();
      const logrec::testing::TableView undone(Table());
      for (int i = 1; i <= stored; ++i) ASSERT_EQ(undone.Record(3 + i)[0], '*') << i;
      EXPECT_EQ(undone.Field(3, "FN02").substr(0, 6), stored > 0 ? "edited" : "      ");
    }
    // A batch reaches the log whole or not at all: one of a few records
    // is never cut short, one of several batches is between them.
    if (c.records > RecordStore::kBatchRecords) {
      EXPECT_GT(cutShort, 3);
    }
    if (c.records > 1024) {
      EXPECT_GT(pastFirstStep, 0);
    }
  }
}

// An import killed before its first record reached the log, then the same
// input imported again: the records alike are the second import's, and
// the first, taken back, takes none of them.
TEST_F(ChangeKills, AnImportCutShortDoesNotClaimTheSameRecordsImportedAgain) {
  userFiles["-"] =
      "{\"FN01\": \"IMP-1\", \"start\": \"2026-12-16T08:00\", \"stop\": \"2026-12-16T09:00\"}\n"
      "{\"FN01\": \"IMP-2\", \"start\": \"2026-12-16T09:00\", \"stop\": \"2026-12-16T10:00\"}\n";
  const std::string table0 = Table(), memo0 = Memo();
  bool found = false;
  for (int nth = 1; !found && nth < 400; ++nth) {
    files.PutFile("/log/Q7k.DBF", table0);
    files.PutFile("/log/Q7k.DBT", memo0);
    (void)files.Remove(JournalPath());
    RunKilled(RunImport, {"/log"}, nth);
    ASSERT_EQ(Run(RunUndo, {"--list", "/log"}), kExitOk);
    found = out.str().find("import    /log  no records  (cut short: not in the log)") != std::string::npos;
  }
  ASSERT_TRUE(found);
  ASSERT_EQ(Run(RunImport, {"/log"}), kExitOk) << err.str();
  ASSERT_EQ(Run(RunUndo, {"--list", "/log"}), kExitOk);
  EXPECT_NE(
      out.str().find("1   2026-12-20 18:00:00  import    /log  records 4 to 5\n"
                     "2   2026-12-20 18:00:00  import    /log  no records  (cut short: not in the log)\n"),
      std::string::npos)
      << out.str();
  ASSERT_EQ(Run(RunUndo, {"2", "/log"}), kExitOk) << err.str();
  const logrec::testing::TableView view(Table());
  ASSERT_EQ(view.RecordCount(), 5u);
  EXPECT_EQ(view.Record(4)[0], ' ');
  EXPECT_EQ(view.Record(5)[0], ' ');
  ASSERT_EQ(Run(RunUndo, {"/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "undid the import of 2026-12-20 18:00:00: records 4 to 5 deleted\n");
}

// An intent left beside the log is found by whoever opens the log next,
// the program on another workstation too; one that cannot be finished
// stays, is told by every command in one line and is damage to check.
TEST_F(ChangeKills, AnIntentLeftIsFinishedByTheNextOpenerOrToldByCheck) {
  const std::string table0 = Table(), memo0 = Memo();
  // A split killed just before its last call: its intent is on the disk,
  // its writes are not all made.
  const int calls = Calls(RunSplit, {"1", "--at", "10:00", "/log"});
  const std::string whole = Table();
  files.PutFile("/log/Q7k.DBF", table0);
  files.PutFile("/log/Q7k.DBT", memo0);
  int nth = calls;
  for (; nth > 0; --nth) {
    files.PutFile("/log/Q7k.DBF", table0);
    files.PutFile("/log/Q7k.DBT", memo0);
    (void)files.Remove("/log/Q7k.INT");
    RunKilled(RunSplit, {"1", "--at", "10:00", "/log"}, nth);
    if (!files.FileBytes("/log/Q7k.INT").empty() && Table() != whole) break;
  }
  ASSERT_GT(nth, 0);
  const std::string cutTable = Table(), cutMemo = Memo(), intent = files.FileBytes("/log/Q7k.INT");

  // The program on another workstation opens the log: the split is whole.
  {
    logrec::testing::Workstation ws(files.Store());
    ASSERT_TRUE(ws.Open());
    EXPECT_EQ(ws.state.Keeping.Notice, "A change cut short was finished in the log");
    EXPECT_EQ(Table(), whole);
    EXPECT_TRUE(files.FileBytes("/log/Q7k.INT").empty());
  }
  // A reader tells it in one line.
  files.PutFile("/log/Q7k.DBF", cutTable);
  files.PutFile("/log/Q7k.DBT", cutMemo);
  files.PutFile("/log/Q7k.INT", intent);
  EXPECT_EQ(Run(RunReport, {"/log"}), kExitOk) << err.str();
  EXPECT_EQ(err.str(),
            "vortan-tool report: the change of 'split' of 2026-12-20 18:00:00 was cut short; it is "
            "finished now\n");
  EXPECT_EQ(Table(), whole);

  // Record 1 changed by hand since: the intent cannot be finished.
  files.PutFile("/log/Q7k.INT", intent);
  std::string changed = cutTable;
  const std::size_t record1 = logrec::testing::TableView(cutTable).HeaderLength();
  changed[record1 + 1] = 'Z';
  logrec::Intent decoded;
  ASSERT_TRUE(logrec::DecodeIntent(intent, decoded));
  bool touchesRecord1 = false;
  for (const logrec::IntentWrite& w : decoded.writes)
    touchesRecord1 = touchesRecord1 ||
                     (w.file == 0 && w.offset <= record1 + 1 && record1 + 1 < w.offset + w.after.size());
  ASSERT_TRUE(touchesRecord1);
  files.PutFile("/log/Q7k.DBF", changed);
  EXPECT_EQ(Run(RunList, {"/log"}), kExitOk) << err.str();
  EXPECT_NE(err.str().find("cannot be finished"), std::string::npos) << err.str();
  const std::string told = err.str();
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
  EXPECT_EQ(Run(RunCheck, {"/log"}), kExitProblem);
  EXPECT_NE(out.str().find("a change cut short (split of 2026-12-20 18:00:00) lies in /log/Q7k.INT"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(Table(), changed);
  EXPECT_EQ(files.FileBytes("/log/Q7k.INT"), intent);

  // A torn intent never reached the log: it is dropped.
  files.PutFile("/log/Q7k.DBF", table0);
  files.PutFile("/log/Q7k.DBT", memo0);
  files.PutFile("/log/Q7k.INT", intent.substr(0, intent.size() / 2));
  EXPECT_EQ(Run(RunCheck, {"/log"}), kExitOk) << out.str();
  EXPECT_NE(err.str().find("a change cut short before it wrote to the log was dropped"), std::string::npos);
  EXPECT_TRUE(files.FileBytes("/log/Q7k.INT").empty());
  EXPECT_EQ(Table(), table0);
}

// A change kept in the journal whose writes a kill stopped before its
// intent is listed as cut short, and undo passes it over.
TEST_F(ChangeKills, UndoListShowsAChangeCutShortAndUndoPassesItOver) {
  const std::string table0 = Table(), memo0 = Memo();
  ASSERT_EQ(Run(RunEdit, {"3", "FN02=edited", "/log"}), kExitOk) << err.str();
  const std::string table1 = Table();
  // The kill that leaves the split in the journal but not in the log.
  bool found = false;
  for (int nth = 1; !found && nth < 400; ++nth) {
    files.PutFile("/log/Q7k.DBF", table1);
    RunKilled(RunSplit, {"1", "--at", "10:00", "/log"}, nth);
    ASSERT_EQ(Run(RunUndo, {"--list", "/log"}), kExitOk);
    found = out.str().find("split") != std::string::npos && Table() == table1;
    if (!found && out.str().find("split") != std::string::npos) {
      // It reached the log: undo it, so the journal is as before.
      ASSERT_EQ(Run(RunUndo, {"/log"}), kExitOk) << err.str();
    }
  }
  ASSERT_TRUE(found);
  EXPECT_NE(out.str().find("split     /log  records 1 and 4  (cut short: not in the log)"), std::string::npos)
      << out.str();
  ASSERT_EQ(Run(RunUndo, {"/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str().find("undid the edit"), 0u) << out.str();
  EXPECT_NE(err.str().find("was cut short before it reached the log; passed over"), std::string::npos);
  EXPECT_EQ(Table(), table0);
}

// A kill while edit --editor waits for the editor leaves its form; the next
// command removes it, and leaves alone a form whose command still runs.
TEST_F(ChangeKills, AFormLeftByAKilledEditIsRemovedByTheNextCommand) {
  std::string form;
  bool keptWhileEditing = false;
  {
    platform::MemoryFileSystem process(files.Store());
    platform::FaultyFileSystem dying(process);
    programs.play = [&](const std::vector<std::string>& argv) {
      form = argv.back();
      // Another command meanwhile leaves the form being edited alone.
      std::ostringstream o, e;
      ToolEnv other = SecondCommand(o, e);
      (void)RunList(other, std::vector<std::string>{"/log"});
      keptWhileEditing = files.Exists(form);
      // Killed while the editor runs: nothing from here on is done.
      dying.DieAt(dying.TotalCalls() + 1);
      return 0;
    };
    through = &dying;
    (void)Run(RunEdit, {"1", "--editor", "/log"});
    through = nullptr;
  }
  ASSERT_FALSE(form.empty());
  EXPECT_TRUE(keptWhileEditing);
  ASSERT_TRUE(files.Exists(form));
  EXPECT_EQ(Run(RunList, {"/log"}), kExitOk) << err.str();
  EXPECT_FALSE(files.Exists(form));
  EXPECT_FALSE(files.Exists(form + ".lock"));
}

}  // namespace
}  // namespace vortan::tools
