// The tools' writing paths with each call of the file system failing in
// turn: after every failure the log passes check, the message names the
// failure, and what the command reported as stored is in the log exactly
// once.
#include <gtest/gtest.h>

#include <regex>

#include "logrec/change_intent.h"
#include "platform/memory_files.h"
#include "tests/pgstore/pg_test_server.h"
#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using platform::FileOp;
using testing::LogFixture;

// The kinds of call a command makes, each with the code its failure gives.
struct Failure {
  FileOp op;
  int code;
  const char* name;
};
constexpr Failure kFailures[] = {
    {FileOp::Open, 5, "open"},     {FileOp::Read, 100, "read"}, {FileOp::Write, 101, "write"},
    {FileOp::Size, 5, "size"},     {FileOp::Lock, 5, "lock"},   {FileOp::Close, 5, "close"},
    {FileOp::Create, 5, "create"}, {FileOp::Sync, 101, "sync"}, {FileOp::Rename, 5, "rename"},
    {FileOp::Remove, 5, "remove"},
};

using testing::SlowWrites;

class FaultLoops : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  std::uint64_t writeMs = 0;  // what each write takes
  FaultLoops() {
    environment["NETNAME"] = "kim";
    environment["HOME"] = "/home/kim";
    files.AddFolder("/home/kim");
  }

  static LogFixture ThreeRecords() {
    LogFixture log;
    log.Add({{"FN01", "A-1"},
             {"STARTDATE", "05/06/24"},
             {"STARTTIME", "09:00"},
             {"STOPDATE", "05/06/24"},
             {"STOPTIME", "10:00"},
             {"ELAPSETIME", "01:00"}},
            "memo one");
    log.Add({{"FN01", "B-2"}, {"STARTDATE", "05/07/24"}, {"STARTTIME", "09:00"}}, "");
    log.Add({{"FN01", "C-3"}, {"STARTDATE", "05/08/24"}}, "memo three");
    return log;
  }

  // Runs `run` with the nth call of each kind failing, for every n that is
  // reached, from a fresh copy of the log each time; `after` judges each.
  void EachCallFailing(const std::function<void()>& setUp, const std::function<int()>& run,
                       const std::function<void(const Failure&, int nth, int result)>& after) {
    platform::FaultyFileSystem faulty(files);
    SlowWrites slow(faulty, clock, writeMs);
    for (const Failure& f : kFailures) {
      for (int nth = 1;; ++nth) {
        setUp();
        faulty.Reset();
        faulty.FailNth(f.op, nth, f.code);
        through = writeMs > 0 ? static_cast<platform::FileSystem*>(&slow) : &faulty;
        const int result = run();
        through = nullptr;
        if (faulty.Calls(f.op) < nth) break;  // no such call: this kind is done
        // The next command to open the log finishes a change the failure
        // left half made.
        (void)logrec::FinishCutShortChange(files, "/log/Q7k.DBF", "/log/Q7k.DBT");
        SCOPED_TRACE(std::string(f.name) + " call " + std::to_string(nth) + " failing; stderr: " + err.str());
        ExpectSound();
        if (result != kExitOk) ExpectNamed(f);
        after(f, nth, result);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }

  // check finds nothing wrong with the log.
  void ExpectSound() {
    CheckSummary summary;
    const std::vector<CheckProblem> problems = CheckLogBytes(files.FileBytes("/log/Q7k.DBF"),
                                                             files.FileBytes("/log/Q7k.DBT"), summary);
    for (const CheckProblem& p : problems) EXPECT_TRUE(p.note) << p.message;
  }
  // A failure is told as itself: with the engine's status of the code the
  // failed call gave, or with the system's words for that call's failure.
  // Any other text (a refusal, "someone changed your record") hides it.
  void ExpectNamed(const Failure& f) {
    const std::string message = err.str();
    // A lock the engine could not take is its own status whatever the code.
    const int code = f.op == FileOp::Lock ? 540 : f.code;
    const bool status = message.find("Error #" + std::to_string(code) + " ") != std::string::npos;
    const bool words = message.find(": injected fault") != std::string::npos;
    // "cannot read the form back from /home/...": the file whose call failed.
    static const std::regex kNamesFile(R"(cannot [a-z ]+ (from |to )?/|/[^ ]+ could not be)");
    const bool file = std::regex_search(message, kNamesFile);
    EXPECT_TRUE(status || words || file) << message;
  }

  // The three records, and an entry with `fields` begun an hour ago.
  void RunningSinceAnHour(const std::string& fields) {
    Put(ThreeRecords());
    (void)ToolTestEnv::Run(RunCancel, {"/log"});
    clock.Set(2024, 5, 9, 9, 0);
    ASSERT_EQ(ToolTestEnv::Run(RunStart, {fields, "/log"}), kExitOk) << err.str();
    clock.Set(2024, 5, 9, 10, 0);
  }

  // The live records' FN01 values in record order.
  std::vector<std::string> Fn01s() {
    logrec::testing::TableView view(files.FileBytes("/log/Q7k.DBF"));
    std::vector<std::string> values;
    for (int r = 1; r <= static_cast<int>(view.RecordCount()); ++r) {
      std::string v = view.Field(r, "FN01");
      v.erase(v.find_last_not_of(' ') + 1);
      values.push_back(v);
    }
    return values;
  }
};

// import: the records reported stored are in the log once each, and no
// other record of the input is; with quick writes all in one batch, with
// slow ones in batches of a few records, so failures fall inside a batch,
// at its start and at its end.
TEST_F(FaultLoops, ImportStoresWhatItReports) {
  std::string input;
  for (int i = 1; i <= 6; ++i)
    input += "{\"FN01\": \"IMP-" + std::to_string(i) + "\", \"start\": \"2024-05-09T09:00\", \"memo\": \"m" +
             std::to_string(i) + "\"}\n";
  for (const std::uint64_t ms : {0, 1}) {
    writeMs = ms;
    SCOPED_TRACE("each write " + std::to_string(ms) + " ms");
    EachCallFailing(
        [&] { Put(ThreeRecords()); },
        [&] {
          userFiles["-"] = input;
          return ToolTestEnv::Run(RunImport, {"/log"});
        },
        [&](const Failure&, int, int result) {
          const std::vector<std::string> fn01 = Fn01s();
          ASSERT_GE(fn01.size(), 3u);
          EXPECT_EQ(std::vector<std::string>(fn01.begin(), fn01.begin() + 3),
                    (std::vector<std::string>{"A-1", "B-2", "C-3"}));
          std::size_t stored = 0;
          std::smatch m;
          const std::string text = out.str() + err.str();
          if (result == kExitOk) {
            stored = 6;
          } else if (std::regex_search(text, m,
                                       std::regex(R"(the (\d+) (before it are|records are written))"))) {
            stored = std::stoul(m[1]);
          }
          ASSERT_EQ(fn01.size(), 3 + stored) << text;
          for (std::size_t i = 0; i < stored; ++i) {
            EXPECT_EQ(fn01[3 + i], "IMP-" + std::to_string(i + 1));
          }
          // The next undo takes back what it stored, unless it said it
          // could not keep it for undo.
          if (stored == 0 || text.find("cannot be undone") != std::string::npos) return;
          ASSERT_EQ(ToolTestEnv::Run(RunUndo, {"/log"}), kExitOk) << err.str();
          EXPECT_EQ(out.str().find("undid the import"), 0u) << out.str();
          const logrec::testing::TableView view(files.FileBytes("/log/Q7k.DBF"));
          for (std::size_t i = 0; i < stored; ++i) EXPECT_EQ(view.Record(static_cast<int>(4 + i))[0], '*');
        });
  }
}

// edit: the record is the new one or the old one, whole, and the report
// says which.
TEST_F(FaultLoops, EditRewritesWholeOrNotAtAll) {
  EachCallFailing(
      [&] { Put(ThreeRecords()); },
      [&] {
        return ToolTestEnv::Run(RunEdit, {"2", "FN01=NEW", "--memo", "a longer memo than before", "/log"});
      },
      [&](const Failure&, int, int result) {
        const std::vector<std::string> fn01 = Fn01s();
        ASSERT_EQ(fn01.size(), 3u);
        // A failure leaves the old record, unless it came after the
        // change's intent, which the next command finishes, as it says.
        if (result != kExitOk && err.str().find("finishes it") == std::string::npos) {
          EXPECT_EQ(fn01[1], "B-2");
          return;
        }
        EXPECT_EQ(fn01[1], "NEW");
        const std::string block =
            logrec::testing::TableView(files.FileBytes("/log/Q7k.DBF")).Field(2, "MEMOFLD");
        EXPECT_EQ(logrec::testing::MemoView(files.FileBytes("/log/Q7k.DBT")).At(block),
                  "a longer memo than before");
        if (err.str().find("could not be opened again") != std::string::npos) {
          EXPECT_NE(err.str().find("record 2: stored"), std::string::npos);
        }
      });
}

// edit --editor: the same, and the form's file is gone afterwards unless
// its removal is the call that failed.
TEST_F(FaultLoops, EditInAnEditorRewritesWholeOrNotAtAll) {
  std::string form;
  programs.play = [&](const std::vector<std::string>& argv) {
    form = argv.back();
    std::string text = files.FileBytes(form);
    text.replace(text.find("FN01: B-2"), 9, "FN01: NEW");
    files.PutFile(form, text + "a longer memo than before\n");
    return 0;
  };
  EachCallFailing([&] { Put(ThreeRecords()); },
                  [&] {
                    return ToolTestEnv::Run(RunEdit, {"2", "--editor", "/log"});
                  },
                  [&](const Failure& f, int, int result) {
                    const std::vector<std::string> fn01 = Fn01s();
                    ASSERT_EQ(fn01.size(), 3u);
                    const bool whole = result == kExitOk ||
                                       err.str().find("finishes it") != std::string::npos;
                    EXPECT_EQ(fn01[1], whole ? "NEW" : "B-2");
                    if (result == kExitOk) {
                      EXPECT_EQ(out.str(), "record 2 changed\n");
                    }
                    if (f.op != FileOp::Remove && !form.empty()) {
                      EXPECT_FALSE(files.Exists(form));
                    }
                    form.clear();
                  });
}

// delete and undelete: each record's mark is what the report says.
TEST_F(FaultLoops, DeleteAndUndeleteMarkWhatTheyReport) {
  for (const bool deleting : {true, false}) {
    SCOPED_TRACE(deleting ? "delete" : "undelete");
    EachCallFailing(
        [&] {
          LogFixture log = ThreeRecords();
          if (!deleting) {
            log = LogFixture();
            log.Add({{"FN01", "A-1"}}, "", true);
            log.Add({{"FN01", "B-2"}}, "", true);
            log.Add({{"FN01", "C-3"}}, "", true);
          }
          Put(log);
        },
        [&] {
          return ToolTestEnv::Run(deleting ? RunDelete : RunUndelete, {"1", "3", "/log"});
        },
        [&](const Failure&, int, int) {
          logrec::testing::TableView view(files.FileBytes("/log/Q7k.DBF"));
          for (int recNo : {1, 3}) {
            const bool reported = out.str().find("record " + std::to_string(recNo) +
                                                 (deleting ? " deleted" : " undeleted")) != std::string::npos;
            const bool marked = view.Record(recNo)[0] == '*';
            if (reported) {
              EXPECT_EQ(marked, deleting) << recNo;
            }
          }
          EXPECT_EQ(view.Record(2)[0] == '*', !deleting);
        });
  }
}

// check --network takes and lets go of the locks around its reads: with
// any call failing it writes nothing and says why.
TEST_F(FaultLoops, CheckUnderTheLocksWritesNothing) {
  Put(ThreeRecords());
  const std::string table = files.FileBytes("/log/Q7k.DBF"), memo = files.FileBytes("/log/Q7k.DBT");
  EachCallFailing([] {},
                  [&] {
                    return ToolTestEnv::Run(RunCheck, {"--network", "/log"});
                  },
                  [&](const Failure&, int, int result) {
                    EXPECT_EQ(files.FileBytes("/log/Q7k.DBF"), table);
                    EXPECT_EQ(files.FileBytes("/log/Q7k.DBT"), memo);
                    if (result == kExitOk) {
                      EXPECT_NE(out.str().find("3 records"), std::string::npos) << out.str();
                    }
                  });
}

// add: the record is in the log once when add says so, and at most once
// whatever failed.
TEST_F(FaultLoops, AddStoresOnceWhatItReports) {
  EachCallFailing(
      [&] { Put(ThreeRecords()); },
      [&] {
        return ToolTestEnv::Run(RunAdd, {"FN01=ADD", "--start", "09:00", "--memo", "new memo", "/log"});
      },
      [&](const Failure&, int, int result) {
        const std::vector<std::string> fn01 = Fn01s();
        ASSERT_GE(fn01.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(fn01.begin(), fn01.begin() + 3),
                  (std::vector<std::string>{"A-1", "B-2", "C-3"}));
        const long added = std::count(fn01.begin(), fn01.end(), "ADD");
        EXPECT_EQ(added, result == kExitOk ? 1 : added);
        EXPECT_LE(added, 1);
        if (added == 1) {
          const std::string block =
              logrec::testing::TableView(files.FileBytes("/log/Q7k.DBF")).Field(4, "MEMOFLD");
          EXPECT_EQ(logrec::testing::MemoView(files.FileBytes("/log/Q7k.DBT")).At(block), "new memo");
        }
      });
}

// start and continue, each beginning an entry while another runs: the
// running one is stored at most once, also by a stop after the failure;
// the new one runs when the command says so.
TEST_F(FaultLoops, StartAndContinueSwitchWholeOrNotAtAll) {
  for (const bool continuing : {false, true}) {
    SCOPED_TRACE(continuing ? "continue" : "start");
    EachCallFailing([&] { RunningSinceAnHour("FN01=OLD"); },
                    [&] {
                      return continuing ? ToolTestEnv::Run(RunContinue, {"1", "/log"})
                                        : ToolTestEnv::Run(RunStart, {"FN01=NEW", "/log"});
                    },
                    [&](const Failure&, int, int result) {
                      const std::vector<std::string> fn01 = Fn01s();
                      const long stored = std::count(fn01.begin(), fn01.end(), "OLD");
                      EXPECT_LE(stored, 1);
                      const int status = ToolTestEnv::Run(RunStatus, {"/log"});
                      const std::string running = status == kExitOk ? out.str() : "";
                      const std::string expected = continuing ? "FN01: A-1\n" : "FN01: NEW\n";
                      if (result == kExitOk) {
                        EXPECT_EQ(stored, 1);
                        EXPECT_NE(running.find(expected), std::string::npos) << running;
                      }
                      // An entry left behind, stored or not, is stored once by its stop.
                      if (running.find("FN01: OLD\n") != std::string::npos) {
                        (void)ToolTestEnv::Run(RunStop, {"/log"});
                        const std::vector<std::string> again = Fn01s();
                        EXPECT_EQ(std::count(again.begin(), again.end(), "OLD"), 1) << out.str() << err.str();
                      }
                    });
  }
}

// cancel and stop: the entry is stored once or not at all, and is gone
// exactly when the command says it ended.
TEST_F(FaultLoops, StopAndCancelEndTheEntryAsTheyReport) {
  for (const bool stopping : {true, false}) {
    SCOPED_TRACE(stopping ? "stop" : "cancel");
    EachCallFailing([&] { RunningSinceAnHour("FN01=RUN"); },
                    [&] { return ToolTestEnv::Run(stopping ? RunStop : RunCancel, {"/log"}); },
                    [&](const Failure&, int, int result) {
                      const std::vector<std::string> fn01 = Fn01s();
                      const long runs = std::count(fn01.begin(), fn01.end(), "RUN");
                      EXPECT_LE(runs, 1);
                      if (!stopping) {
                        EXPECT_EQ(runs, 0);
                      }
                      if (stopping && result == kExitOk) {
                        EXPECT_EQ(runs, 1);
                      }
                      // Whether an entry is left: status tells.
                      const int status = ToolTestEnv::Run(RunStatus, {"/log"});
                      if (result == kExitOk) {
                        EXPECT_EQ(status, kExitEntryRefused) << out.str();
                      }
                      // An entry left behind after its record was stored would store it twice.
                      if (runs == 1 && status == kExitOk) {
                        (void)ToolTestEnv::Run(RunStop, {"/log"});
                        const std::vector<std::string> again = Fn01s();
                        EXPECT_EQ(std::count(again.begin(), again.end(), "RUN"), 1) << out.str() << err.str();
                      }
                    });
  }
}

// The hook after a store, with each call failing in turn: it runs only
// when the command changed the log, once, and every record it is told of
// is one the command changed, in the log as told; of an import stopped
// part way it hears of the records stored before.
TEST_F(FaultLoops, TheHookIsToldOnlyOfWhatIsStored) {
  environment["XDG_CONFIG_HOME"] = "/cfg";
  files.AddFolder("/cfg/vortan/hooks");
  files.PutFile("/cfg/vortan/hooks/on-store", "#!/bin/sh\n");
  programs.feed = [](const std::vector<std::string>&, std::string_view) { return 0; };
  clock.Set(2024, 5, 9, 12, 0);
  std::string input;
  for (int i = 1; i <= 4; ++i)
    input += "{\"FN01\": \"IMP-" + std::to_string(i) + "\", \"start\": \"2024-05-09T0" + std::to_string(i) +
             ":00\", \"stop\": \"2024-05-09T0" + std::to_string(i) + ":30\"}\n";
  const struct {
    const char* name;
    ToolCommand command;
    std::vector<std::string> args;
    bool running;  // an entry runs before it
  } kCases[] = {
      {"add", RunAdd, {"FN01=ADD", "--start", "09:00", "--memo", "new memo", "/log"}, false},
      {"edit", RunEdit, {"2", "FN01=NEW", "--memo", "a longer memo", "/log"}, false},
      {"delete", RunDelete, {"1", "3", "/log"}, false},
      {"split", RunSplit, {"1", "--at", "09:30", "/log"}, false},
      {"import", RunImport, {"/log"}, false},
      {"stop", RunStop, {"/log"}, true},
      {"switch", RunStart, {"FN01=NEXT", "/log"}, true},
      {"continue", RunContinue, {"1", "/log"}, true},
      {"cancel", RunCancel, {"/log"}, true},
  };
  // The log as export gives it, in both forms the hook's lines take.
  auto exported = [&] {
    EXPECT_EQ(ToolTestEnv::Run(RunExport, {"--jsonl", "--deleted", "/log"}), kExitOk);
    std::vector<std::string> lines = testing::Lines(out.str());
    EXPECT_EQ(ToolTestEnv::Run(RunExport, {"--jsonl", "/log"}), kExitOk);
    for (const std::string& line : testing::Lines(out.str())) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  std::vector<std::string> before;
  for (const std::uint64_t ms : {0, 1}) {
    writeMs = ms;
    for (const auto& c : kCases) {
      if (ms > 0 && c.command != RunImport) continue;
      SCOPED_TRACE(std::string(c.name) + ", each write " + std::to_string(ms) + " ms");
      EachCallFailing(
          [&] {
            if (c.running) {
              RunningSinceAnHour("FN01=RUN");
            } else {
              Put(ThreeRecords());
            }
            before = exported();
            programs.runs.clear();
            programs.inputs.clear();
          },
          [&] {
            userFiles["-"] = input;
            return ToolTestEnv::Run(c.command, c.args);
          },
          [&](const Failure&, int, int result) {
            const std::string said = out.str() + err.str();
            ASSERT_LE(programs.runs.size(), 1u) << said;
            const std::vector<std::string> after = exported();
            const std::vector<std::string> told = programs.inputs.empty()
                                                      ? std::vector<std::string>{}
                                                      : testing::Lines(programs.inputs[0]);
            for (const std::string& line : told) {
              EXPECT_TRUE(std::binary_search(after.begin(), after.end(), line))
                  << "told, not stored: " << line;
              EXPECT_FALSE(std::binary_search(before.begin(), before.end(), line))
                  << "told, not changed: " << line;
            }
            if (after == before || c.command == RunCancel) {
              EXPECT_TRUE(programs.runs.empty()) << said;
            } else if (result == kExitOk) {
              EXPECT_EQ(programs.runs.size(), 1u) << said;
            }
            std::smatch m;
            if (c.command == RunImport && result != kExitOk &&
                std::regex_search(said, m, std::regex(R"(the (\d+) before it are stored)"))) {
              EXPECT_EQ(told.size(), std::stoul(m[1])) << said;
            }
          });
    }
  }
}

// copy from a database into a folder's empty log: the log stays sound,
// and holds the source's first records in order, all of them when the copy
// says so.
TEST_F(FaultLoops, CopyIntoAFolderStoresAPrefixInOrder) {
  pgstore::testing::TestDatabase db;
  ASSERT_EQ(db.Error(), "");
  Put(ThreeRecords(), "/src");
  ASSERT_EQ(ToolTestEnv::Run(RunCopy, {"/src", db.Address()}), kExitOk) << err.str();
  const LogFixture empty;
  EachCallFailing([&] { Put(empty); },
                  [&] {
                    return ToolTestEnv::Run(RunCopy, {db.Address(), "/log"});
                  },
                  [&](const Failure&, int, int result) {
                    const std::vector<std::string> all = {"A-1", "B-2", "C-3"};
                    const std::vector<std::string> fn01 = Fn01s();
                    ASSERT_LE(fn01.size(), 3u);
                    EXPECT_EQ(fn01, std::vector<std::string>(all.begin(), all.begin() + fn01.size()));
                    if (result == kExitOk) {
                      EXPECT_EQ(fn01, all);
                    }
                  });
}

}  // namespace
}  // namespace vortan::tools
