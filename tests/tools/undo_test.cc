// undo: each kind of change taken back to the bytes before it, the refusal
// once another writer changed a record, the listing and its bound, a log's
// journal kept apart from another's, the old memo, and every failing file
// call leaving a sound log and a true report.
#include <gtest/gtest.h>

#include <functional>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::Lines;
using testing::LogFixture;

class Undo : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  Undo() {
    clock.Set(2026, 12, 20, 18, 0, 1);
    environment["NETNAME"] = "kim";
    environment["XDG_STATE_HOME"] = "/state";
    LogFixture log;
    const std::map<std::string, std::string> a = {
        {"FN01", "A-100"}, {"FN15", "kim"}, {"STARTDATE", "12/14/26"}, {"STOPDATE", "12/14/26"}};
    auto with = [](std::map<std::string, std::string> m, const char* start, const char* stop, const char* e) {
      m["STARTTIME"] = start;
      m["STOPTIME"] = stop;
      m["ELAPSETIME"] = e;
      return m;
    };
    log.Add(with(a, "09:15", "12:40", "03:25"), "first memo");
    log.Add(with(a, "12:40", "14:00", "01:20"), "second");
    log.Add({{"FN01", "B-7"}, {"STARTDATE", "12/19/26"}, {"STARTTIME", "13:00"}}, "", true);
    Put(log);
    table0 = Table();
    memo0 = Memo();
    // The editor of edit --editor changes field 1.
    programs.play = [this](const std::vector<std::string>& argv) {
      std::string form = files.FileBytes(argv.back());
      form.replace(form.find("A-100"), 5, "Z-9");
      files.PutFile(argv.back(), form);
      return 0;
    };
  }
  int Run(Command command, std::vector<std::string> args, const std::string& dir = "/log") {
    args.push_back(dir);
    return ToolTestEnv::Run(command, args);
  }
  std::string Table() const { return files.FileBytes("/log/Q7k.DBF"); }
  std::string Memo() const { return files.FileBytes("/log/Q7k.DBT"); }
  static std::string RecordOf(const std::string& table, int recNo) {
    return std::string(logrec::testing::TableView(table).Record(recNo));
  }
  std::string Field(int recNo, std::string_view name) const {
    std::string value = logrec::testing::TableView(Table()).Field(recNo, name);
    return value.substr(0, value.find_last_not_of(' ') + 1);
  }
  std::string MemoOf(int recNo) const {
    const std::string block = Field(recNo, "MEMOFLD");
    return block.empty() ? "" : logrec::testing::MemoView(Memo()).At(block);
  }
  std::uint32_t Count() const { return logrec::testing::TableView(Table()).RecordCount(); }
  bool Deleted(int recNo) const { return RecordOf(Table(), recNo)[0] == '*'; }
  void ExpectSound() {
    CheckSummary summary;
    for (const CheckProblem& p : CheckLogBytes(Table(), Memo(), summary)) EXPECT_TRUE(p.note) << p.message;
  }
  // The records 1 to 3 are byte for byte those of the fixture.
  void ExpectFirstThreeAsAtFirst() {
    for (int recNo = 1; recNo <= 3; ++recNo)
      EXPECT_EQ(RecordOf(Table(), recNo), RecordOf(table0, recNo)) << recNo;
  }
  // The entry file's bytes, or "none".
  std::string Entry() {
    std::string bytes;
    return logrec::ReadEntryFile(files, StatePaths(), bytes) == 0 ? bytes : std::string("none");
  }
  // What undo printed after the change's name and time.
  std::string Undid() const {
    const std::string text = out.str();
    const std::size_t at = text.find(": ");
    return at == std::string::npos ? text : text.substr(at + 2);
  }

  // The undo of the journal's last change with each file call failing in
  // turn, after reset() puts back the files as the change left them: once
  // the next command has opened the log it is sound and check(exit code,
  // what undo said) holds; then a second undo with every call working
  // finishes it (or finds nothing left), and finished() holds.
  void EachFailingUndo(const std::function<void()>& reset,
                       const std::function<void(int, const std::string&)>& check,
                       const std::function<void()>& finished) {
    platform::FaultyFileSystem faulty(files);
    through = &faulty;
    faulty.Reset();
    ASSERT_EQ(Run(RunUndo, {}), kExitOk) << err.str();
    const int calls = faulty.TotalCalls();
    for (int op = 0; op < platform::kFileOpKinds; ++op) {
      for (int nth = 1; nth <= calls; ++nth) {
        reset();
        (void)files.Remove("/log/Q7k.INT");
        faulty.Reset();
        faulty.FailNth(static_cast<platform::FileOp>(op), nth, 101);
        const int r = Run(RunUndo, {});
        const std::string said = out.str() + err.str();
        SCOPED_TRACE("op " + std::to_string(op) + " call " + std::to_string(nth) + ": " + said);
        faulty.Reset();
        ASSERT_EQ(Run(RunList, {}), kExitOk) << err.str();
        ExpectSound();
        check(r, said);
        const int again = Run(RunUndo, {});
        SCOPED_TRACE("then: " + out.str() + err.str());
        EXPECT_TRUE(again == kExitOk || again == kExitNothingToDo);
        finished();
      }
    }
    through = nullptr;
  }

  std::string table0, memo0;
};

// Each change, then undo: the records it rewrote hold their old bytes
// again (the memo with them), the ones it appended are marked deleted, and
// the change leaves the journal.
TEST_F(Undo, TakesBackEachKindOfChange) {
  using Step = std::pair<Command, std::vector<std::string>>;
  const Step startS{RunStart, {"FN01=S-1", "--at", "17:00"}};
  struct Case {
    const char* name;
    std::vector<Step> before;  // not changes of the log
    Step change;
    const char* undid;
  } cases[] = {
      {"add",
       {},
       {RunAdd, {"FN01=N-1", "--start", "09:00", "--stop", "10:00", "--memo", "m"}},
       "record 4 deleted\n"},
      {"import", {}, {RunImport, {}}, "records 4 to 5 deleted\n"},
      {"edit",
       {},
       {RunEdit, {"1", "FN01=Z-9", "--stop", "13:00", "--memo", "changed", "--allow-overlap"}},
       "record 1 restored\n"},
      {"edit", {}, {RunEdit, {"1", "--editor"}}, "record 1 restored\n"},
      {"delete", {}, {RunDelete, {"1", "2"}}, "records 1 to 2 restored\n"},
      {"undelete", {}, {RunUndelete, {"3"}}, "record 3 restored\n"},
      {"split", {}, {RunSplit, {"1", "--at", "10:30"}}, "record 1 restored; record 4 deleted\n"},
      {"join", {}, {RunJoin, {"2", "1"}}, "records 1 to 2 restored\n"},
      {"stop", {startS}, {RunStop, {}}, "record 4 deleted\n"},
      // The switch's record goes, and so does the entry the change began:
      // the one it switched from runs again.
      {"start",
       {startS},
       {RunStart, {"FN01=T-2", "--at", "17:30"}},
       "record 4 deleted; the entry begun 2026-12-20 17:30 dropped; the entry begun 2026-12-20 17:00 in "
       "progress again\n"},
      {"continue",
       {startS},
       {RunContinue, {"1", "--at", "17:30"}},
       "record 4 deleted; the entry begun 2026-12-20 17:30 dropped; the entry begun 2026-12-20 17:00 in "
       "progress again\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.PutFile("/log/Q7k.DBF", table0);
    files.PutFile("/log/Q7k.DBT", memo0);
    (void)files.Remove(JournalPath());
    userFiles["-"] =
        "{\"FN01\": \"I-1\", \"start\": \"2026-12-19T09:00\", \"stop\": \"2026-12-19T10:00\"}\n"
        "{\"FN01\": \"I-2\", \"memo\": \"imported\", \"deleted\": true}\n";
    for (const Step& s : c.before) ASSERT_EQ(Run(s.first, s.second), kExitOk) << err.str();
    ASSERT_EQ(Run(c.change.first, c.change.second), kExitOk) << err.str();
    ASSERT_NE(Table(), table0);
    ASSERT_EQ(Run(RunUndo, {}), kExitOk) << err.str();
    EXPECT_EQ(out.str().rfind(std::string("undid the ") + c.name + " of 2026-12-20 18:00:01: ", 0), 0u)
        << out.str();
    EXPECT_EQ(Undid(), c.undid);
    EXPECT_EQ(err.str(), "");
    ExpectFirstThreeAsAtFirst();
    EXPECT_EQ(MemoOf(1), "first memo");
    for (int recNo = 4; recNo <= static_cast<int>(Count()); ++recNo) EXPECT_TRUE(Deleted(recNo)) << recNo;
    ExpectSound();
    // What is left in the journal is the steps before, each a change of its
    // own (a start begins an entry).
    ASSERT_EQ(Run(RunUndo, {"--list"}), kExitOk);
    EXPECT_EQ(out.str(), c.before.empty()
                             ? "no changes to undo\n"
                             : "1   2026-12-20 18:00:01  start     /log  the entry in progress\n");
    (void)Run(RunCancel, {});
  }
}

// undo right after a start, a continue or a cancel takes back that one and
// nothing older: the entry begun is dropped, the entry cancelled runs
// again as it was.  An entry changed since (stopped, begun anew) refuses
// it and nothing is written.
TEST_F(Undo, TakesBackStartContinueAndCancelAndNotTheChangeBefore) {
  ASSERT_EQ(Run(RunEdit, {"2", "FN01=E-1"}), kExitOk) << err.str();
  const std::string edited = Table();
  const struct {
    Command command;
    std::vector<std::string> args;
    const char* undid;
  } cases[] = {
      {RunStart, {"FN01=Oops", "--at", "17:45"}, "the entry begun 2026-12-20 17:45 dropped\n"},
      {RunContinue, {"1", "--at", "17:45"}, "the entry begun 2026-12-20 17:45 dropped\n"},
      {RunCancel, {}, "the entry begun 2026-12-20 17:00 in progress again\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.undid);
    const bool cancel = c.command == RunCancel;
    if (cancel) {
      ASSERT_EQ(Run(RunStart, {"FN01=S-1", "--at", "17:00"}), kExitOk) << err.str();
    }
    const std::string before = Entry();
    ASSERT_EQ(Run(c.command, c.args), kExitOk) << err.str();
    ASSERT_NE(Entry(), before);
    ASSERT_EQ(Run(RunUndo, {}), kExitOk) << err.str();
    EXPECT_EQ(Undid(), c.undid);
    EXPECT_EQ(Entry(), before);
    EXPECT_EQ(Table(), edited);
    // Undone once; the one before is the edit (or the start of the cancelled entry).
    ASSERT_EQ(Run(RunUndo, {"--list"}), kExitOk);
    EXPECT_NE(Lines(out.str())[0].find(cancel ? "start" : "edit"), std::string::npos) << out.str();
    if (cancel) {
      ASSERT_EQ(Run(RunUndo, {}), kExitOk) << err.str();
      EXPECT_EQ(Entry(), "none");
    }
  }
  // A cancel whose place another start has taken since: its undo is
  // refused and writes nothing.
  ASSERT_EQ(Run(RunStart, {"FN01=S-2", "--at", "17:00"}), kExitOk) << err.str();
  ASSERT_EQ(Run(RunCancel, {}), kExitOk);
  ASSERT_EQ(Run(RunStart, {"FN01=S-3", "--at", "17:10"}), kExitOk) << err.str();
  const std::string third = Entry();
  ASSERT_EQ(Run(RunUndo, {"2"}), kExitChanged);
  EXPECT_EQ(err.str(),
            "vortan-tool undo: the entry begun 2026-12-20 17:10 is in progress, not the one the cancel of "
            "2026-12-20 18:00:01 left; nothing was written\n");
  EXPECT_EQ(Entry(), third);
  EXPECT_EQ(Table(), edited);
}

// Another writer (here another user's command, with a journal of its own)
// changed the record since: undo refuses with the program's message and
// writes nothing; an older change of other records can still be undone.
TEST_F(Undo, RefusesWhenAnotherWriterChangedTheRecord) {
  ASSERT_EQ(Run(RunAdd, {"FN01=N-1", "--start", "09:00", "--stop", "10:00"}), kExitOk);
  clock.Set(2026, 12, 20, 18, 5, 1);
  ASSERT_EQ(Run(RunEdit, {"1", "FN01=Z-9"}), kExitOk);
  environment["XDG_STATE_HOME"] = "/elsewhere";
  ASSERT_EQ(Run(RunEdit, {"1", "FN02=meanwhile"}), kExitOk);
  environment["XDG_STATE_HOME"] = "/state";
  const std::string table = Table(), memo = Memo();
  EXPECT_EQ(Run(RunUndo, {}), kExitChanged);
  EXPECT_EQ(
      err.str(),
      "vortan-tool undo: record 1: Values Not Saved! Someone Changed Your Record! (it changed after the edit "
      "of 2026-12-20 18:05:01; nothing was written)\n");
  EXPECT_EQ(Table(), table);
  EXPECT_EQ(Memo(), memo);
  ASSERT_EQ(Run(RunUndo, {"--list"}), kExitOk);
  EXPECT_EQ(Lines(out.str()).size(), 2u) << out.str();
  // The add before it is change 2, and its record is as the add left it.
  ASSERT_EQ(Run(RunUndo, {"2"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "undid the add of 2026-12-20 18:00:01: record 4 deleted\n");
  EXPECT_EQ(Field(1, "FN02"), "meanwhile");
  EXPECT_EQ(Run(RunUndo, {"2"}), kExitNothingToDo);
  EXPECT_EQ(err.str(), "vortan-tool undo: no change 2 (the journal holds 1; see undo --list)\n");

  // Appended records are checked as one run: one of them changed refuses
  // the lot.
  userFiles["-"] = "{\"FN01\": \"I-1\"}\n{\"FN01\": \"I-2\"}\n";
  ASSERT_EQ(Run(RunImport, {}), kExitOk);
  EXPECT_EQ(out.str(), "2 records imported as records 5 to 6\n");
  environment["XDG_STATE_HOME"] = "/elsewhere";
  ASSERT_EQ(Run(RunEdit, {"6", "FN02=meanwhile"}), kExitOk);
  environment["XDG_STATE_HOME"] = "/state";
  EXPECT_EQ(Run(RunUndo, {}), kExitChanged);
  EXPECT_NE(
      err.str().find("vortan-tool undo: records 5 to 6: Values Not Saved! Someone Changed Your Record! (one "
                     "of them changed after the import of"),
      std::string::npos)
      << err.str();
  EXPECT_FALSE(Deleted(5));
}

// The listing, newest first and bounded; undo twice takes back two changes;
// one log's journal is kept apart from another's.
TEST_F(Undo, ListsTheLastTwentyAndEachUndoTakesTheOneBefore) {
  for (int i = 0; i < 22; ++i) {
    clock.Set(2026, 12, 20, 17, 30 + i, 1);
    ASSERT_EQ(Run(RunAdd,
                  {"FN01=N-" + std::to_string(i), "--start", "09:00", "--stop", "10:00", "--allow-overlap"}),
              kExitOk);
  }
  Put(LogFixture(), "/log2");
  ASSERT_EQ(Run(RunAdd, {"FN01=OTHER", "--start", "09:00", "--stop", "10:00"}, "/log2"), kExitOk);
  ASSERT_EQ(Run(RunUndo, {"--list"}), kExitOk);
  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "1   2026-12-20 17:51:01  add       /log  record 25");
  EXPECT_EQ(lines[19], "20  2026-12-20 17:32:01  add       /log  record 6");

  ASSERT_EQ(Run(RunUndo, {}), kExitOk);
  EXPECT_EQ(Undid(), "record 25 deleted\n");
  ASSERT_EQ(Run(RunUndo, {}), kExitOk);
  EXPECT_EQ(Undid(), "record 24 deleted\n");
  EXPECT_FALSE(Deleted(23));
  ASSERT_EQ(Run(RunUndo, {"--list"}), kExitOk);
  EXPECT_EQ(Lines(out.str()).size(), 18u);
  EXPECT_EQ(Lines(out.str())[0], "1   2026-12-20 17:49:01  add       /log  record 23");

  // The other log's change is its own.
  ASSERT_EQ(Run(RunUndo, {}, "/log2"), kExitOk);
  EXPECT_EQ(Undid(), "record 1 deleted\n");
  EXPECT_EQ(Run(RunUndo, {}, "/log2"), kExitNothingToDo);
  EXPECT_EQ(err.str(), "vortan-tool undo: nothing to undo: no change of this log is in the journal\n");
  EXPECT_FALSE(Deleted(23));
}

// A changed memo went to new blocks, so the old ones still hold the old
// memo and the old bytes name it again; when they no longer do (a memo
// file packed by another program), the old memo is written anew.
TEST_F(Undo, BringsBackTheOldMemo) {
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "as written");
    files.PutFile("/log/Q7k.DBF", table0);
    files.PutFile("/log/Q7k.DBT", memo0);
    ASSERT_EQ(Run(RunEdit, {"1", "--memo", "changed"}), kExitOk);
    EXPECT_EQ(MemoOf(1), "changed");
    if (packed) {
      std::string memo = Memo();
      const std::size_t at = memo.find("first memo");
      ASSERT_NE(at, std::string::npos);
      memo.replace(at, 10, "other text");
      files.PutFile("/log/Q7k.DBT", memo);
    }
    ASSERT_EQ(Run(RunUndo, {}), kExitOk) << err.str();
    EXPECT_EQ(MemoOf(1), "first memo");
    EXPECT_EQ(RecordOf(Table(), 1) == RecordOf(table0, 1), !packed);
    ExpectSound();
  }
}

// The journal cannot be written after a change: the change stands, a
// warning says it cannot be undone, the exit status is the command's.
TEST_F(Undo, AChangeWhoseJournalCannotBeWrittenStandsWithAWarning) {
  platform::FaultyFileSystem faulty(files);
  through = &faulty;
  faulty.FailNth(platform::FileOp::Rename, 1, 101);
  ASSERT_EQ(Run(RunAdd, {"FN01=N-1", "--start", "09:00", "--stop", "10:00"}), kExitOk);
  EXPECT_EQ(out.str(), "record 4 added\n");
  EXPECT_NE(err.str().find(
                "vortan-tool add: warning: this change cannot be undone: cannot write /state/vortan/undo-"),
            std::string::npos)
      << err.str();
  EXPECT_EQ(Count(), 4u);
  through = nullptr;
  EXPECT_EQ(Run(RunUndo, {}), kExitNothingToDo);
}

// Every file call of an undo failing in turn: once the next command has
// opened the log, the log is sound, the undo is whole or absent as it
// said, and a second undo takes back what is then the last change.
TEST_F(Undo, EachFailingCallLeavesASoundLogAndATrueReport) {
  platform::FaultyFileSystem faulty(files);
  const std::vector<std::string> changes[] = {{"1", "--at", "10:30"}, {"1", "--memo", "changed"}};
  for (const auto& change : changes) {
    const bool split = change[1] == "--at";
    SCOPED_TRACE(split ? "split" : "edit");
    files.PutFile("/log/Q7k.DBF", table0);
    files.PutFile("/log/Q7k.DBT", memo0);
    (void)files.Remove(JournalPath());
    ASSERT_EQ(Run(split ? RunSplit : RunEdit, change), kExitOk);
    const std::string table1 = Table(), memo1 = Memo(), journal1 = files.FileBytes(JournalPath());
    through = &faulty;
    faulty.Reset();
    ASSERT_EQ(Run(RunUndo, {}), kExitOk) << err.str();
    const int calls = faulty.TotalCalls();
    for (int op = 0; op < platform::kFileOpKinds; ++op) {
      for (int nth = 1; nth <= calls; ++nth) {
        files.PutFile("/log/Q7k.DBF", table1);
        files.PutFile("/log/Q7k.DBT", memo1);
        files.PutFile(JournalPath(), journal1);
        (void)files.Remove("/log/Q7k.INT");
        faulty.Reset();
        faulty.FailNth(static_cast<platform::FileOp>(op), nth, 101);
        const int r = Run(RunUndo, {});
        const std::string said = out.str() + err.str();
        SCOPED_TRACE("op " + std::to_string(op) + " call " + std::to_string(nth) + ": " + said);
        faulty.Reset();
        ASSERT_EQ(Run(RunList, {}), kExitOk) << err.str();
        ExpectSound();
        const bool undone = r == kExitOk || said.find("finishes it") != std::string::npos;
        if (undone) {
          ExpectFirstThreeAsAtFirst();
          EXPECT_EQ(MemoOf(1), "first memo");
          if (split) {
            EXPECT_TRUE(Deleted(4));
          }
        } else {
          EXPECT_EQ(Table(), table1);
        }
        // A second undo, the calls all working: the change again when the
        // first left it whole; else there is nothing left (or, where the
        // journal could not let go of it, it was undone already).
        const int again = Run(RunUndo, {});
        EXPECT_TRUE(undone
                        ? again == kExitNothingToDo || out.str().find("undone already") != std::string::npos
                        : again == kExitOk)
            << out.str() << err.str();
        ExpectFirstThreeAsAtFirst();
        EXPECT_EQ(MemoOf(1), "first memo");
        if (split) {
          EXPECT_TRUE(Deleted(4));
        }
      }
    }
    through = nullptr;
  }
}

// Every file call of the undo of a switching start failing in turn: the
// entry is either the one the start began or the one it switched from,
// and a second undo finishes what the first left.
TEST_F(Undo, EachFailingCallOfTheUndoOfAStartLeavesOneEntryAndATrueReport) {
  ASSERT_EQ(Run(RunStart, {"FN01=S-1", "--at", "17:00"}), kExitOk) << err.str();
  const std::string first = Entry();
  (void)files.Remove(JournalPath());  // the switch is the one change
  ASSERT_EQ(Run(RunStart, {"FN01=T-2", "--at", "17:30"}), kExitOk) << err.str();
  const std::string table1 = Table(), memo1 = Memo(), journal1 = files.FileBytes(JournalPath()),
                    second = Entry();
  EachFailingUndo(
      [&] {
        files.PutFile("/log/Q7k.DBF", table1);
        files.PutFile("/log/Q7k.DBT", memo1);
        files.PutFile(JournalPath(), journal1);
        ASSERT_EQ(logrec::WriteEntryFile(files, StatePaths(), second), 0);
      },
      [&](int r, const std::string&) {
        // Whole when it says so; cut short, the entry is one of the two.
        if (r == kExitOk) {
          EXPECT_TRUE(Deleted(4));
          EXPECT_EQ(Entry(), first);
        } else {
          EXPECT_TRUE(Entry() == first || Entry() == second);
        }
      },
      [&] {
        EXPECT_TRUE(Deleted(4));
        EXPECT_EQ(Entry(), first);
      });
}

}  // namespace
}  // namespace vortan::tools
