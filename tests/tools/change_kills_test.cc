// The changes of several writes killed at every call of the file system:
// once the next command has opened the log, it passes check, the change is
// wholly there or wholly absent (no time lost or counted twice), and the
// next undo takes back the newest change that reached the log.
#include <gtest/gtest.h>

#include <functional>

#include "platform/memory_files.h"
#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

class ChangeKills : public ::testing::Test, protected testing::ToolTestEnv {
 public:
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
    dying.DieAt(nth);
    through = &dying;
    (void)Run(command, args);
    through = nullptr;
  }
  int Calls(ToolCommand command, const std::vector<std::string>& args) {
    platform::MemoryFileSystem process(files.Store());
    platform::FaultyFileSystem counting(process);
    through = &counting;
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
    logrec::EntryFilePaths paths;
    ASSERT_TRUE(logrec::LocateEntryFile(
        files, [](const std::string& n) { return n == "XDG_STATE_HOME" ? std::optional<std::string>("/state") : std::nullopt; },
        "/log", paths));
    const std::string journal = logrec::JournalFileOf(paths);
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

}  // namespace
}  // namespace vortan::tools
