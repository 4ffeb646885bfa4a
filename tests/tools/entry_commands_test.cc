// vortan-tool start, status, stop and cancel over in-memory files: stop
// stores what the program's Ctrl-Enter stores, the commands share one entry
// with the program and leave alone what it holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "screens/screens.h"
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
    EXPECT_TRUE(logrec::LocateEntryFile(
        files,
        [](const std::string& n) -> std::optional<std::string> {
          return n == "XDG_STATE_HOME" ? std::optional<std::string>("/state") : std::nullopt;
        },
        "/log", paths));
    return paths;
  }
  // A workstation over the same files whose program keeps its entry there.
  std::unique_ptr<Workstation> Program() {
    auto w = std::make_unique<Workstation>(files.Store());
    w->environment["XDG_STATE_HOME"] = "/state";
    w->environment["NETNAME"] = "kim";
    EXPECT_TRUE(w->Open());
    screens::StartEntryKeeping(w->context);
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
    screens::RecordEntry(program->context);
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
  screens::StartEntryKeeping(restarted.context);
  ASSERT_TRUE(restarted.state.EditEscaped);
  restarted.mp.keyboard.Type("<CtrlEnter>");
  screens::RecordEntry(restarted.context);
  ASSERT_EQ(restarted.Last(), dbf::EngineStatus::Ok);

  clock.Set(2024, 5, 6, 10, 40, 5);
  ASSERT_EQ(Run(RunStop, {}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "record 2 added: 2024-05-06 09:15-10:40 01:25\n");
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

  ASSERT_EQ(Run(RunStart, {"FN01=B-7", "FN03=  Acme \xC3\xA4  ", "--at", "08:30", "--memo", "a\nb\n"}),
            kExitOk)
      << err.str();
  EXPECT_EQ(out.str(), "entry started 2024-05-06 08:30\n");
  EXPECT_EQ(Run(RunStart, {"FN01=again", "--no-switch"}), kExitProblem);
  EXPECT_EQ(err.str(),
            "vortan-tool start: an entry begun 2024-05-06 08:30 (B-7) is in progress; "
            "stop or cancel it first\n");

  At(9, 45);
  // Under LANG=C the letter is the stand-in the program shows there.
  ASSERT_EQ(Run(RunStatus, {}), kExitOk);
  EXPECT_NE(out.str().find("  FN03: Acme a\n"), std::string::npos) << out.str();
  environment["LANG"] = "C.UTF-8";
  ASSERT_EQ(Run(RunStatus, {}), kExitOk);
  EXPECT_EQ(out.str(),
            "entry in progress since 2024-05-06 08:30, elapsed 01:15\n"
            "  FN01: B-7\n  FN03: Acme \xC3\xA4\n  FN15: kim\n  memo: 2 lines\n");
  ASSERT_EQ(Run(RunStatus, {"--json"}), kExitOk);
  EXPECT_EQ(out.str(),
            "{\"start\": \"2024-05-06T08:30\", \"elapsed\": \"01:15\", \"minutes\": 75, "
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
  EXPECT_EQ(out.str(), "cancelled an entry begun 2024-05-06 08:30 (B-7)\n");
  EXPECT_EQ(Run(RunStatus, {}), kExitProblem);
  EXPECT_EQ(logrec::testing::TableView(files.FileBytes("/log/Q7k.DBF")).RecordCount(), 1u);

  ASSERT_EQ(Run(RunStart, {"FN01=C-1"}), kExitOk);
  At(10, 30);
  ASSERT_EQ(Run(RunStop, {"FN02=done", "--at", "10:15"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "record 2 added: 2024-05-06 09:45-10:15 00:30\n");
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
// The removal of one file refused, every other call as it is.
class RemovalRefused : public platform::FileSystemWrapper {
 public:
  RemovalRefused(platform::FileSystem& target, std::string path)
      : FileSystemWrapper(target), path_(std::move(path)) {}
  int Remove(const std::string& path) override { return path == path_ ? 5 : target_.Remove(path); }

 private:
  std::string path_;
};

TEST_F(EntryCommands, AStopWhoseEntryFileStaysIsNotStoredAgain) {
  ASSERT_EQ(Run(RunStart, {"FN01=once", "--memo", "m"}), kExitOk) << err.str();
  RemovalRefused faulty(files, Paths().file);
  through = &faulty;
  EXPECT_EQ(Run(RunStop, {}), kExitWriteFailed);
  EXPECT_EQ(out.str(), "record 2 added: 2024-05-06 09:00-09:00 00:00\n");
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
  through = &faulty;
  EXPECT_EQ(Run(RunStop, {}), kExitWriteFailed);
  through = nullptr;
  auto program = Program();
  EXPECT_EQ(program->state.Keeping.Notice, "Unsaved entry of 05/06/24 09:30 was saved as record 3");
  EXPECT_FALSE(program->state.EditEscaped);
  EXPECT_FALSE(files.Exists(Paths().file));
}

// An entry file that is no entry, and an entry whose record is stored but
// whose file stayed: each is told for what it is.
TEST_F(EntryCommands, DamagedAndStoredEntriesAreToldForWhatTheyAre) {
  ASSERT_EQ(Run(RunStart, {"FN01=once"}), kExitOk) << err.str();
  const std::string entry = files.FileBytes(Paths().file);
  files.PutFile(Paths().file, std::string(70000, 'x'));
  EXPECT_EQ(Run(RunStart, {"FN01=other"}), kExitUnreadable);
  EXPECT_NE(err.str().find("cannot read " + Paths().file + ": it is not an entry file"), std::string::npos)
      << err.str();
  files.PutFile(Paths().file, entry);

  RemovalRefused refusing(files, Paths().file);
  through = &refusing;
  EXPECT_EQ(Run(RunStop, {}), kExitWriteFailed);
  through = nullptr;
  ASSERT_TRUE(files.Exists(Paths().file));
  EXPECT_EQ(Run(RunStatus, {}), kExitOk) << err.str();
  EXPECT_EQ(out.str().rfind("entry of 2024-05-06 09:00 is stored as record 2; its store was cut short", 0),
            0u)
      << out.str();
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
    for (const CheckProblem& p : CheckLogBytes(table, memo, summary)) EXPECT_TRUE(p.note) << p.message;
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
  int Rename(const std::string& from, const std::string& to) override {
    return Point(), target_.Rename(from, to);
  }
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

// start while an entry runs stores it, stopped where the new one begins;
// --no-switch keeps the refusal, and a switch that cannot be stored
// changes nothing.
TEST_F(EntryCommands, StartSwitchesFromTheRunningEntry) {
  ASSERT_EQ(Run(RunStart, {"FN01=A-1", "--at", "09:00"}), kExitOk) << err.str();
  At(10, 25);
  ASSERT_EQ(Run(RunStart, {"FN01=B-2"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "stored record 2 09:00-10:25 01:25; started 10:25\n");
  EXPECT_EQ((std::vector<std::string>{Field(2, "FN01"), Field(2, "STARTTIME"), Field(2, "STOPTIME"),
                                      Field(2, "ELAPSETIME")}),
            (std::vector<std::string>{"A-1", "09:00", "10:25", "01:25"}));
  ASSERT_EQ(Run(RunStatus, {}), kExitOk);
  EXPECT_EQ(out.str(), "entry in progress since 2024-05-06 10:25, elapsed 00:00\n  FN01: B-2\n  FN15: kim\n");

  const std::string entry = files.FileBytes(Paths().file), table = files.FileBytes("/log/Q7k.DBF");
  EXPECT_EQ(Run(RunStart, {"FN01=C-3", "--no-switch"}), kExitProblem);
  // Switching at a stamp before the running entry's start would store a
  // stop before its start.
  EXPECT_EQ(Run(RunStart, {"FN01=C-3", "--at", "10:00"}), kExitUsage);
  EXPECT_EQ(err.str(),
            "vortan-tool start: the stop 2024-05-06 10:00 comes before the start 2024-05-06 10:25; "
            "nothing was written\n");
  EXPECT_EQ(files.FileBytes(Paths().file), entry);
  EXPECT_EQ(files.FileBytes("/log/Q7k.DBF"), table);
}

// start (or continue) with exactly the running entry's fields keeps it
// running and says since when: no record stored, no twin begun.  Any other
// field, a memo or --at switches as before.
TEST_F(EntryCommands, StartingTheRunningEntryAgainKeepsItRunning) {
  ASSERT_EQ(Run(RunStart, {"FN01=A-1", "FN02=site", "--at", "09:00"}), kExitOk) << err.str();
  At(10, 25);
  const std::string entry = files.FileBytes(Paths().file), table = files.FileBytes("/log/Q7k.DBF");
  ASSERT_EQ(Run(RunStart, {"FN01=A-1", "FN02=site "}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "entry in progress since 2024-05-06 09:00 with these fields; it goes on\n");
  EXPECT_EQ(files.FileBytes(Paths().file), entry);
  EXPECT_EQ(files.FileBytes("/log/Q7k.DBF"), table);
  ASSERT_EQ(Run(RunStart, {"FN01=A-1"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "stored record 2 09:00-10:25 01:25; started 10:25\n");
  // continue of record 2 with its FN02 emptied gives the running entry's fields.
  ASSERT_EQ(Run(RunContinue, {"2", "FN02="}), kExitOk) << err.str();
  EXPECT_NE(out.str().find("it goes on"), std::string::npos) << out.str();
}

// status --format: one line for a shell prompt, its placeholders filled
// in; with no entry running nothing at all and exit status 1, so a prompt
// can leave it out.
TEST_F(EntryCommands, StatusFormatFillsATemplateForAPrompt) {
  Labels({"LOG", "File No:", "Client:"});
  environment["LANG"] = "C.UTF-8";  // the prompt's terminal
  ASSERT_EQ(Run(RunStart, {"FN01=A-1", "Client=Ac\xC3\xA9", "--at", "09:00"}), kExitOk) << err.str();
  At(10, 25);
  const std::pair<const char*, const char*> lines[] = {
      {"{elapsed}", "01:25\n"},
      {"{start} {minutes}m", "09:00 85m\n"},
      {"[{FN01}|{client}|{FN03}]", "[A-1|Ac\xC3\xA9|]\n"},
      {"{{x}} {elapsed}}}", "{x} 01:25}\n"},
      {"no placeholder", "no placeholder\n"},
  };
  for (const auto& [format, line] : lines) {
    ASSERT_EQ(Run(RunStatus, {"--format", format}), kExitOk) << format << err.str();
    EXPECT_EQ(out.str(), line) << format;
    EXPECT_EQ(err.str(), "") << format;
  }
  for (const char* bad : {"{nope}", "{elapsed", "elapsed}"}) {
    EXPECT_EQ(Run(RunStatus, {"--format", bad}), kExitUsage) << bad;
    EXPECT_EQ(out.str(), "") << bad;
  }
  EXPECT_EQ(Run(RunStatus, {"--format", "{elapsed}", "--json"}), kExitUsage);
  ASSERT_EQ(Run(RunCancel, {}), kExitOk);
  EXPECT_EQ(Run(RunStatus, {"--format", "{elapsed} {FN01}"}), kExitProblem);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
}

TEST_F(EntryCommands, ContinueTakesTheFieldsOfARecord) {
  At(12, 0);
  ASSERT_EQ(ToolTestEnv::Run(RunAdd, {"FN01=A-1", "FN02=Survey", "FN15=lee", "--start", "09:00", "--stop",
                                      "10:00", "--memo", "kept", "/log"}),
            kExitOk);
  ASSERT_EQ(ToolTestEnv::Run(RunAdd, {"FN01=B-2", "--start", "08:00", "--stop", "08:30", "/log"}), kExitOk);
  ASSERT_EQ(ToolTestEnv::Run(RunAdd, {"FN01=gone", "--start", "11:00", "--stop", "11:30", "/log"}), kExitOk);
  ASSERT_EQ(ToolTestEnv::Run(RunDelete, {"4", "/log"}), kExitOk);
  // The live record with the latest start is record 2, not the last one.
  ASSERT_EQ(Run(RunContinue, {}), kExitOk) << err.str();
  // It says which record it took and what of it (FN15 is the user's own).
  EXPECT_EQ(out.str(), "took record 2: FN01: A-1; FN02: Survey\nentry started 2024-05-06 12:00\n");
  ASSERT_EQ(Run(RunStatus, {"--json"}), kExitOk);
  EXPECT_NE(out.str().find(
                "\"fields\": {\"FN01\": \"A-1\", \"FN02\": \"Survey\", \"FN15\": \"kim\"}, \"memo\": null}"),
            std::string::npos)
      << out.str();
  // With an entry running it switches; --memo takes the memo too.
  At(12, 30);
  ASSERT_EQ(Run(RunContinue, {"3", "--memo", "FN02=more"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "took record 3: FN01: B-2\nstored record 5 12:00-12:30 00:30; started 12:30\n");
  ASSERT_EQ(Run(RunStatus, {"--json"}), kExitOk);
  EXPECT_NE(out.str().find("{\"FN01\": \"B-2\", \"FN02\": \"more\", \"FN15\": \"kim\"}, \"memo\": null"),
            std::string::npos)
      << out.str();
  ASSERT_EQ(Run(RunContinue, {"2", "--memo"}), kExitOk) << err.str();
  EXPECT_EQ(out.str().rfind("took record 2: FN01: A-1; FN02: Survey; its memo\n", 0), 0u) << out.str();
  ASSERT_EQ(Run(RunStatus, {"--json"}), kExitOk);
  EXPECT_NE(out.str().find("\"memo\": \"kept\""), std::string::npos) << out.str();

  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"0"}, "record numbers start at 1"},
      {{"9"}, "no record 9"},
      {{"4"}, "record 4 is deleted; undelete it first"},
  };
  for (const auto& [args, message] : refused) {
    EXPECT_EQ(Run(RunContinue, args), kExitUsage) << message;
    EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
  }
}

// A forgotten timer: status tells the true time past 24 hours and warns
// after 12; stop refuses what the elapsed time cannot hold and says how.
TEST_F(EntryCommands, AForgottenTimerIsToldAndNotStoredFalsely) {
  ASSERT_EQ(Run(RunStart, {"FN01=late", "--at", "yesterday 09:00"}), kExitOk) << err.str();
  clock.Set(2024, 5, 6, 20, 0, 0);
  ASSERT_EQ(Run(RunStatus, {}), kExitOk);
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')),
            "entry in progress since 2024-05-05 09:00, elapsed 35:00");
  EXPECT_EQ(err.str(),
            "vortan-tool status: warning: the entry has run for 35:00; if it was left running, store "
            "it with 'vortan-tool stop --at TIME' at the time it ended\n");
  clock.Set(2024, 5, 7, 2, 0, 0);
  ASSERT_EQ(Run(RunStatus, {"--json"}), kExitOk);
  EXPECT_NE(out.str().find("\"elapsed\": \"41:00\", \"minutes\": 2460"), std::string::npos) << out.str();

  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{},
       "the span 2024-05-05 09:00 to 2024-05-07 02:00 is 41:00 long; the elapsed time holds less than 24 "
       "hours, so it cannot be stored as one record: give the time it really ended with --at"},
      {{"--at", "03:00"}, "--at 2024-05-07 03:00 is in the future"},
      {{"--at", "2024-05-05 08:00"}, "the stop 2024-05-05 08:00 comes before the start 2024-05-05 09:00"},
  };
  const std::string entry = files.FileBytes(Paths().file);
  for (const auto& [args, message] : refused) {
    EXPECT_EQ(Run(RunStop, args), kExitUsage) << message;
    EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
    EXPECT_EQ(files.FileBytes(Paths().file), entry);
  }
  EXPECT_EQ(logrec::testing::TableView(files.FileBytes("/log/Q7k.DBF")).RecordCount(), 1u);
  ASSERT_EQ(Run(RunStop, {"--at", "2024-05-05 17:30"}), kExitOk) << err.str();
  EXPECT_EQ(Field(2, "ELAPSETIME"), "08:30");
  // Short runs are not warned of.
  ASSERT_EQ(Run(RunStart, {}), kExitOk);
  clock.Set(2024, 5, 7, 13, 59, 0);
  ASSERT_EQ(Run(RunStatus, {}), kExitOk);
  EXPECT_EQ(err.str(), "");
}

// The losing one of two stops at once waits for the winner's lock and then
// finds the entry gone: it says so, not that the program has it.
TEST_F(EntryCommands, TheLosingStopSaysAnotherCommandStoredTheEntry) {
  ASSERT_EQ(Run(RunStart, {"FN01=A-1"}), kExitOk);
  logrec::EntryLock winner(files);
  ASSERT_EQ(winner.Take(Paths()), 0);
  int waits = 0;
  files.onLockRetry = [&] {
    if (++waits < 3) return;
    ASSERT_EQ(logrec::RemoveEntryFile(files, Paths()), 0);
    winner.Release();
  };
  EXPECT_EQ(Run(RunStop, {}), kExitProblem);
  EXPECT_EQ(err.str(),
            "vortan-tool stop: no entry in progress: another command stored or dropped it just now\n");
  files.onLockRetry = nullptr;
}

TEST_F(EntryCommands, WhatCannotBeStartedOrStoppedIsRefused) {
  struct Case {
    Command command;
    std::vector<std::string> args;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {RunStart,
       {"FN01=far too long for it"},
       kExitUsage,
       "FN01: the value is 19 characters long; the field holds 10"},
      {RunStart, {"NOPE=1"}, kExitUsage, "unknown field NOPE"},
      {RunStart, {"--at", "25:00"}, kExitUsage, "--at 25:00 is not a time; give HH:MM"},
      {RunStart, {"--memo", "x", "--memo-file", "m.txt"}, kExitUsage, "give either --memo or --memo-file"},
      {RunStart,
       {"--at", "09:01"},
       kExitUsage,
       "--at 2024-05-06 09:01 is in the future; nothing was written"},
      {RunStart, {"--at", "yesterday"}, kExitUsage, "--at yesterday has no time of day"},
      {RunStart,
       {"--at", "1978-12-31 10:00"},
       kExitUsage,
       "the date 1978-12-31 cannot be stored (the log's two-digit years hold 1979 to 2078)"},
      {RunStop, {"--at", "9"}, kExitUsage, "--at 9 is not a time; give HH:MM"},
      {RunStop, {"--at", "-1m30h"}, kExitUsage, "--at -1m30h is not a time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(Run(c.command, c.args), c.code);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    EXPECT_FALSE(files.Exists(Paths().file));
  }
  // No log comes first, before any other fault of the command line.
  files.AddFolder("/empty");
  for (Command command : {RunStart, RunStatus, RunStop, RunContinue}) {
    for (const char* folder : {"/nowhere", "/empty"}) {
      std::vector<std::string> args = {folder};
      if (command != RunStatus) args.insert(args.begin(), "Company=Acme");
      EXPECT_EQ(ToolTestEnv::Run(command, args), kExitUnreadable);
      const std::string message = err.str();
      EXPECT_EQ(message.find(std::string(": cannot open ") + folder + "/Q7k.DBF: Error #"), message.find(':'))
          << message;
      EXPECT_TRUE(
          message.ends_with(std::string("; no log there: make one with 'vortan-tool init ") + folder + "'\n"))
          << message;
    }
  }

  // A revision begun in the program is left to it.
  {
    auto program = Program();
    program->state.CurrentRecNo = 1;
    ASSERT_TRUE(screens::LoadRecord(program->context));
    program->state.WorkRecord = program->state.TransferRecord;
    program->state.BrowseMode = program->state.EditRequested = program->state.Revising = true;
    program->mp.keyboard.Type("+<Esc>");
    screens::RecordEntry(program->context);
  }
  EXPECT_EQ(Run(RunStop, {}), kExitProblem);
  EXPECT_EQ(err.str(),
            "vortan-tool stop: the entry revises record 1; finish it in the program "
            "(T, then Ctrl-Enter)\n");
  EXPECT_EQ(Field(1, "FN01"), "OLD-1");

  // A log the user may only read is refused at start, not hours later at stop.
  files.SetReadOnly("/log/Q7k.DBF", true);
  EXPECT_EQ(Run(RunCancel, {}), kExitOk);
  EXPECT_EQ(Run(RunStart, {"FN01=x"}), kExitUnreadable);
  EXPECT_NE(err.str().find("cannot open /log/Q7k.DBF: Error #5"), std::string::npos) << err.str();
  EXPECT_FALSE(files.Exists(Paths().file));
  files.SetReadOnly("/log/Q7k.DBF", false);

  // A damaged entry file is reported, and cancel may drop it.
  files.PutFile(Paths().file, "{");
  EXPECT_EQ(Run(RunStatus, {}), kExitUnreadable);
  EXPECT_EQ(Run(RunCancel, {}), kExitOk);
  EXPECT_FALSE(files.Exists(Paths().file));
}

}  // namespace
}  // namespace vortan::tools
