// vortan-tool start, status, stop and cancel over in-memory files: stop
// stores what the program's Ctrl-Enter stores, the commands share one entry
// with the program and leave alone what it holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using logrec::testing::Workstation;
using testing::LogFixture;

class EntryCommands : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  EntryCommands() {
    clock.Set(2024, 5, 6, 9, 0, 12);
    environment["NETNAME"] = "kim";
    environment["XDG_STATE_HOME"] = "/state";
    log.Add({{"FN01", "OLD-1"}, {"ELAPSETIME", "00:30"}}, "an earlier memo");
    Put(log);
  }
  int Run(Command command, std::vector<std::string> args) {
    args.push_back("/log");
    return ToolTestEnv::Run(command, args);
  }
  void At(int hour, int minute) { clock.Set(2024, 5, 6, hour, minute, 0); }
  std::string Field(int recNo, std::string_view name) const {
    std::string value = logrec::testing::TableView(files.FileBytes("/log/Q7k.DBF")).Field(recNo, name);
    return value.substr(0, value.find_last_not_of(' ') + 1);
  }
  logrec::EntryFilePaths Paths() {
    logrec::EntryFilePaths paths;
    EXPECT_TRUE(logrec::LocateEntryFile(files, [](const std::string& n) -> std::optional<std::string> {
      return n == "XDG_STATE_HOME" ? std::optional<std::string>("/state") : std::nullopt;
    }, "/log", paths));
    return paths;
  }
  // A workstation over the same files whose program keeps its entry there.
  std::unique_ptr<Workstation> Program() {
    auto w = std::make_unique<Workstation>(files.Store());
    w->environment["XDG_STATE_HOME"] = "/state";
    w->environment["NETNAME"] = "kim";
    EXPECT_TRUE(w->Open());
    logrec::StartEntryKeeping(w->context);
    return w;
  }

  LogFixture log;
};

// An entry parked in the program and left by a crash, stored once by the
// program after a restart and once by stop, on two copies of one store:
// the same bytes.
TEST_F(EntryCommands, StopStoresWhatTheProgramsCtrlEnterStores) {
  {
    auto program = Program();
    program->SetClock(9, 15, 30);
    program->mp.keyboard.Type("A-100<Enter>Survey<CtrlP>first<Enter>second<Esc><Esc>");
    logrec::RecordEntry(program->context);
    ASSERT_TRUE(program->state.EditEscaped);
  }  // the program is gone; its entry file stays
  const std::string entryFile = Paths().file;
  ASSERT_TRUE(files.Exists(entryFile));

  platform::MemoryFileSystem copy;
  copy.AddFolder("/log");
  for (const std::string& path : {std::string("/log/Q7k.DBF"), std::string("/log/Q7k.DBT"), entryFile})
    copy.PutFile(path, files.FileBytes(path));
  Workstation restarted(copy.Store());
  restarted.environment["XDG_STATE_HOME"] = "/state";
  ASSERT_TRUE(restarted.Open());
  restarted.SetClock(10, 40, 5);
  logrec::StartEntryKeeping(restarted.context);
  ASSERT_TRUE(restarted.state.EditEscaped);
  restarted.mp.keyboard.Type("<CtrlEnter>");
  logrec::RecordEntry(restarted.context);
  ASSERT_EQ(restarted.Last(), dbf::EngineStatus::Ok);

  clock.Set(2024, 5, 6, 10, 40, 5);
  ASSERT_EQ(Run(RunStop, {}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "record 2 added\n");
  EXPECT_EQ(files.FileBytes("/log/Q7k.DBF"), restarted.Table().bytes());
  EXPECT_EQ(files.FileBytes("/log/Q7k.DBT"), restarted.Memo().bytes());
  EXPECT_EQ(Field(2, "STARTTIME"), "09:15");
  EXPECT_EQ(Field(2, "ELAPSETIME"), "01:25");
  EXPECT_FALSE(files.Exists(entryFile));
  EXPECT_FALSE(copy.Exists(entryFile));
}

TEST_F(EntryCommands, StartStatusStopAndCancelShareOneEntry) {
  EXPECT_EQ(Run(RunStatus, {}), kExitProblem);
  EXPECT_EQ(out.str(), "no entry in progress\n");
  EXPECT_EQ(Run(RunStop, {}), kExitProblem);
  EXPECT_EQ(err.str(), "vortan-tool stop: no entry in progress\n");
  EXPECT_EQ(Run(RunCancel, {}), kExitProblem);

  ASSERT_EQ(Run(RunStart, {"FN01=B-7", "FN03=  Acme \xC3\xA4  ", "--at", "08:30", "--memo", "a\nb\n"}), kExitOk)
      << err.str();
  EXPECT_EQ(out.str(), "entry started 05/06/24 08:30\n");
  EXPECT_EQ(Run(RunStart, {"FN01=again"}), kExitProblem);
  EXPECT_EQ(err.str(), "vortan-tool start: an entry begun 05/06/24 08:30 (B-7) is in progress; "
                       "stop or cancel it first\n");

  At(9, 45);
  // Under LANG=C the letter is the stand-in the program shows there.
  ASSERT_EQ(Run(RunStatus, {}), kExitOk);
  EXPECT_NE(out.str().find("  FN03: Acme a\n"), std::string::npos) << out.str();
  environment["LANG"] = "C.UTF-8";
  ASSERT_EQ(Run(RunStatus, {}), kExitOk);
  EXPECT_EQ(out.str(),
            "entry in progress since 05/06/24 08:30, elapsed 01:15\n"
            "  FN01: B-7\n  FN03: Acme \xC3\xA4\n  FN15: kim\n  memo: 2 lines\n");
  ASSERT_EQ(Run(RunStatus, {"--json"}), kExitOk);
  EXPECT_EQ(out.str(), "{\"start\": \"2024-05-06T08:30\", \"elapsed\": \"01:15\", \"minutes\": 75, "
                       "\"revision\": false, \"record\": 0, \"open\": false, \"fields\": {\"FN01\": "
                       "\"B-7\", \"FN03\": \"Acme \xC3\xA4\", \"FN15\": \"kim\"}, \"memo\": \"a\\nb\"}\n");

  // The program takes the entry up with T and goes on with it.
  {
    auto program = Program();
    EXPECT_TRUE(program->state.EditEscaped);
    EXPECT_EQ(Run(RunStatus, {}), kExitOk);
    EXPECT_NE(out.str().find("(open in the program)"), std::string::npos) << out.str();
    for (Command command : {RunStop, RunCancel, RunStart}) {
      EXPECT_EQ(Run(command, {}), kExitProblem);
      EXPECT_NE(err.str().find("the entry is open in the program"), std::string::npos) << err.str();
    }
  }
  EXPECT_EQ(Run(RunCancel, {}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "cancelled an entry begun 05/06/24 08:30 (B-7)\n");
  EXPECT_EQ(Run(RunStatus, {}), kExitProblem);
  EXPECT_EQ(logrec::testing::TableView(files.FileBytes("/log/Q7k.DBF")).RecordCount(), 1u);

  ASSERT_EQ(Run(RunStart, {"FN01=C-1"}), kExitOk);
  At(10, 30);
  ASSERT_EQ(Run(RunStop, {"FN02=done", "--at", "10:15"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "record 2 added\n");
  EXPECT_EQ(Field(2, "FN01"), "C-1");
  EXPECT_EQ(Field(2, "FN02"), "done");
  EXPECT_EQ(Field(2, "FN15"), "kim");
  EXPECT_EQ((std::vector<std::string>{Field(2, "STARTTIME"), Field(2, "STOPTIME"), Field(2, "ELAPSETIME")}),
            (std::vector<std::string>{"09:45", "10:15", "00:30"}));
  EXPECT_EQ(logrec::testing::MemoView(files.FileBytes("/log/Q7k.DBT")).At(Field(2, "MEMOFLD")), "")
      << "no memo was typed";
}

// A stop that stored the record but could not remove the entry's file
// leaves an entry the next stop finds in the log: removed, never stored a
// second time.
TEST_F(EntryCommands, AStopWhoseEntryFileStaysIsNotStoredAgain) {
  ASSERT_EQ(Run(RunStart, {"FN01=once", "--memo", "m"}), kExitOk) << err.str();
  platform::FaultyFileSystem faulty(files);
  faulty.FailNth(platform::FileOp::Remove, 2, 5);  // the first is the temporary file's
  through = &faulty;
  EXPECT_EQ(Run(RunStop, {}), kExitWriteFailed);
  EXPECT_EQ(out.str(), "record 2 added\n");
  EXPECT_NE(err.str().find("the record is stored, but"), std::string::npos) << err.str();
  through = nullptr;
  ASSERT_TRUE(files.Exists(Paths().file));
  At(9, 30);
  EXPECT_EQ(Run(RunStop, {}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "record 2 was stored already; the entry is removed\n");
  EXPECT_FALSE(files.Exists(Paths().file));
  EXPECT_EQ(logrec::testing::TableView(files.FileBytes("/log/Q7k.DBF")).RecordCount(), 2u);
  // The program finds it the same way: the file goes with a notice.
  ASSERT_EQ(Run(RunStart, {"FN01=twice"}), kExitOk);
  faulty.Reset();
  faulty.FailNth(platform::FileOp::Remove, 2, 5);  // the first is the temporary file's
  through = &faulty;
  EXPECT_EQ(Run(RunStop, {}), kExitWriteFailed);
  through = nullptr;
  auto program = Program();
  EXPECT_EQ(program->state.Keeping.Notice, "Unsaved entry of 05/06/24 09:30 was saved as record 3");
  EXPECT_FALSE(program->state.EditEscaped);
  EXPECT_FALSE(files.Exists(Paths().file));
}

// A stop killed at any call of its work and then run again stores the
// entry exactly once, and the log stays sound.
TEST_F(EntryCommands, AStopKilledAtAnyCallStoresTheEntryOnce) {
  const std::string entryFile = Paths().file;
  for (int dieAt = 1;; ++dieAt) {
    SCOPED_TRACE("killed at call " + std::to_string(dieAt));
    Put(log);
    (void)files.Remove(entryFile);
    ASSERT_EQ(Run(RunStart, {"FN01=kill", "--memo", std::string(700, 'k')}), kExitOk) << err.str();
    bool finished = false;
    {
      // The process: its own handles and locks, gone with it.
      platform::MemoryFileSystem process(files.Store());
      platform::FaultyFileSystem dying(process);
      dying.DieAt(dieAt);
      through = &dying;
      (void)Run(RunStop, {});
      through = nullptr;
      finished = dying.TotalCalls() < dieAt;
    }
    // A stop killed once its work was done leaves no entry for the next.
    const int again = Run(RunStop, {});
    EXPECT_TRUE(again == kExitOk || again == kExitProblem) << again << err.str();
    const std::string table = files.FileBytes("/log/Q7k.DBF"), memo = files.FileBytes("/log/Q7k.DBT");
    ASSERT_EQ(logrec::testing::TableView(table).RecordCount(), 2u);
    EXPECT_EQ(Field(2, "FN01"), "kill");
    EXPECT_EQ(logrec::testing::MemoView(memo).At(Field(2, "MEMOFLD")), std::string(700, 'k'));
    EXPECT_FALSE(files.Exists(entryFile));
    CheckSummary summary;
    for (const CheckProblem& p : CheckLogBytes(table, memo, summary))
      EXPECT_TRUE(p.note) << p.message;
    if (finished) break;
  }
}

// Real files, whose process is killed (SIGKILL) just before its nth call
// that changes a file.
class KilledAtWrite : public platform::FileSystemWrapper {
 public:
  KilledAtWrite(platform::FileSystem& target, int killAt) : FileSystemWrapper(target), killAt_(killAt) {}
  int WriteAt(platform::FileHandle h, std::uint64_t at, const void* buf, std::size_t n) override {
    Point();
    return target_.WriteAt(h, at, buf, n);
  }
  int Sync(platform::FileHandle h) override { return Point(), target_.Sync(h); }
  int CreateNew(const std::string& path, platform::FileHandle& h) override {
    return Point(), target_.CreateNew(path, h);
  }
  int Rename(const std::string& from, const std::string& to) override { return Point(), target_.Rename(from, to); }
  int Remove(const std::string& path) override { return Point(), target_.Remove(path); }

 private:
  void Point() {
    if (++calls_ == killAt_) ::raise(SIGKILL);
  }
  int killAt_, calls_ = 0;
};

// Two processes on real files: a stop killed at each of its writing calls,
// then a stop in another process.  The entry is stored exactly once.
TEST_F(EntryCommands, AStopKilledAtEachWriteInAnotherProcessIsStoredOnce) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vortan-kill-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  const std::unique_ptr<platform::FileSystem> posix = platform::MakePosixFileSystem();
  environment["XDG_STATE_HOME"] = dir + "/state";
  through = posix.get();
  for (int killAt = 1;; ++killAt) {
    SCOPED_TRACE("killed at writing call " + std::to_string(killAt));
    {
      std::ofstream(dir + "/Q7k.DBF", std::ios::binary) << log.table;
      std::ofstream(dir + "/Q7k.DBT", std::ios::binary) << log.memo;
    }
    std::filesystem::remove_all(dir + "/state");
    ASSERT_EQ(ToolTestEnv::Run(RunStart, {"FN01=twice?", dir}), kExitOk) << err.str();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KilledAtWrite dying(*posix, killAt);
      through = &dying;
      ::_exit(ToolTestEnv::Run(RunStop, {dir}));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool killed = WIFSIGNALED(status);
    const int again = ToolTestEnv::Run(RunStop, {dir});
    EXPECT_TRUE(again == kExitOk || again == kExitProblem) << err.str();
    std::ifstream in(dir + "/Q7k.DBF", std::ios::binary);
    const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(logrec::testing::TableView(table).RecordCount(), 2u);
    EXPECT_EQ(logrec::testing::TableView(table).Field(2, "FN01").substr(0, 7), "twice? ");
    EXPECT_EQ(ToolTestEnv::Run(RunStatus, {dir}), kExitProblem) << "no entry left";
    if (!killed) break;
  }
  through = nullptr;
  std::filesystem::remove_all(dir);
}

// The entry file has its own lock, so --network changes nothing here; it
// is taken all the same, as every other subcommand takes it.
TEST_F(EntryCommands, NetworkIsAcceptedByEveryEntryCommand) {
  EXPECT_EQ(Run(RunStart, {"FN01=N-1", "--network"}), kExitOk) << err.str();
  EXPECT_EQ(Run(RunStatus, {"--network"}), kExitOk) << err.str();
  EXPECT_EQ(Run(RunCancel, {"--network"}), kExitOk) << err.str();
  EXPECT_EQ(Run(RunStart, {"FN01=N-2", "--network"}), kExitOk) << err.str();
  EXPECT_EQ(Run(RunStop, {"--network"}), kExitOk) << err.str();
}

TEST_F(EntryCommands, AnEntryStoppedAfterMidnightCountsTheDates) {
  clock.Set(2024, 5, 6, 23, 30, 40);
  ASSERT_EQ(Run(RunStart, {"FN01=late"}), kExitOk) << err.str();
  clock.Set(2024, 5, 7, 0, 15, 2);
  ASSERT_EQ(Run(RunStatus, {}), kExitOk);
  EXPECT_NE(out.str().find("elapsed 00:45"), std::string::npos) << out.str();
  ASSERT_EQ(Run(RunStop, {}), kExitOk) << err.str();
  EXPECT_EQ((std::vector<std::string>{Field(2, "STARTDATE"), Field(2, "STARTTIME"), Field(2, "STOPDATE"),
                                      Field(2, "STOPTIME"), Field(2, "ELAPSETIME")}),
            (std::vector<std::string>{"05/06/24", "23:30", "05/07/24", "00:15", "00:45"}));
}

TEST_F(EntryCommands, WhatCannotBeStartedOrStoppedIsRefused) {
  struct Case {
    Command command;
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {RunStart, {"FN01=far too long for it"}, kExitUsage, "FN01: the value is 19 characters long; the field holds 10"},
      {RunStart, {"NOPE=1"}, kExitUsage, "unknown field NOPE"},
      {RunStart, {"--at", "25:00"}, kExitUsage, "--at 25:00 is not a time of day"},
      {RunStart, {"--memo", "x", "--memo-file", "m.txt"}, kExitUsage, "give either --memo or --memo-file"},
      {RunStop, {"--at", "9"}, kExitUsage, "--at 9 is not a time of day"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(Run(c.command, c.args), c.code);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    EXPECT_FALSE(files.Exists(Paths().file));
  }
  EXPECT_EQ(ToolTestEnv::Run(RunStart, {"/nowhere"}), kExitUnreadable);
  EXPECT_EQ(err.str(), "vortan-tool start: the log folder /nowhere does not exist\n");

  // A revision begun in the program is left to it.
  {
    auto program = Program();
    program->state.CurrentRecNo = 1;
    ASSERT_TRUE(logrec::LoadRecord(program->context));
    program->state.WorkRecord = program->state.TransferRecord;
    program->state.BrowseMode = program->state.EditRequested = program->state.Revising = true;
    program->mp.keyboard.Type("+<Esc>");
    logrec::RecordEntry(program->context);
  }
  EXPECT_EQ(Run(RunStop, {}), kExitProblem);
  EXPECT_EQ(err.str(), "vortan-tool stop: the entry revises record 1; finish it in the program "
                       "(T, then Ctrl-Enter)\n");
  EXPECT_EQ(Field(1, "FN01"), "OLD-1");

  // A damaged entry file is reported, and cancel may drop it.
  files.PutFile(Paths().file, "{");
  EXPECT_EQ(Run(RunStatus, {}), kExitUnreadable);
  EXPECT_EQ(Run(RunCancel, {}), kExitOk);
  EXPECT_FALSE(files.Exists(Paths().file));
}

}  // namespace
}  // namespace vortan::tools
