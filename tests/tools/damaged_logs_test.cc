// Logs that are damaged, or that other dBASE writers made: the program's
// browse and find over each answer keys again right after one error box,
// nothing changes either file, and the tool says what it found.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "screens/screens.h"
#include "tests/logrec/log_fixture.h"
#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

constexpr int kBoxMs = 3000;

// Three records "Rec 1" to "Rec 3", each with a memo "memo of <n>".
LogFixture ThreeRecords() {
  LogFixture log;
  for (int i = 1; i <= 3; ++i)
    log.Add({{"FN01", "Rec " + std::to_string(i)}}, "memo of " + std::to_string(i));
  return log;
}

void SetCount(LogFixture& log, std::int32_t count) { LogFixture::Put32(log.table, 4, count); }

void SetMemoField(LogFixture& log, int recNo, const std::string& text) {
  log.table.replace(log.RecordOffset(recNo) + LogFixture::FieldOffset("MEMOFLD"), 10, text);
}

// What one browse step did: the record value drawn (or ""), how many error
// boxes it showed, and how long it took until the next key was read.
struct Step {
  std::string shown;
  int boxes = 0;
  std::uint64_t elapsedMs = 0;
};

// Browses with the keys, then Escape.  The first step is the start.  A
// browse that never reads a key again would run on without end: after 20
// boxes the table is made to look empty, which ends any such loop, so the
// test fails instead of hanging.
std::vector<Step> Browse(logrec::testing::Workstation& ws, const std::vector<std::string>& keys) {
  std::vector<Step> steps;
  std::size_t pausesSeen = 0;
  std::uint64_t lastMs = ws.mp.clock.MonotonicMs();
  int boxesInAll = 0;
  ws.mp.speaker.onPause = [&](int ms) {
    dbf::DbfTable* table = ws.Files().Table();
    if (ms == kBoxMs && ++boxesInAll > 20 && table) table->RecordCount = 0;
  };
  auto look = [&] {
    Step step;
    step.shown = ws.RowText(3, 12, 21);
    ws.mp.screen.WriteAt(std::string(10, ' '), 3, 12, ws.state.Colours.NormalAttr);
    const std::vector<int>& pauses = ws.mp.speaker.pauses;
    for (std::size_t i = pausesSeen; i < pauses.size(); ++i) step.boxes += pauses[i] == kBoxMs;
    pausesSeen = pauses.size();
    step.elapsedMs = ws.mp.clock.MonotonicMs() - lastMs;
    lastMs = ws.mp.clock.MonotonicMs();
    steps.push_back(step);
  };
  ws.mp.keyboard.Then(look);
  for (const std::string& k : keys) {
    ws.mp.keyboard.Type(k);
    ws.mp.keyboard.Then(look);
  }
  ws.mp.keyboard.Type("<Esc>");
  screens::BrowseRecords(ws.context);
  ws.mp.speaker.onPause = nullptr;
  return steps;
}

struct DamageCase {
  const char* name;
  std::function<void(LogFixture&)> damage;
  // Browse from record 1 with kKeys: the record drawn and the boxes shown
  // at the start and after each key.
  std::vector<std::string> shown;
  std::vector<int> boxes;
  int findBoxes;      // a find for a text no record holds
  bool findFinished;  // ... ran past record 1
  int checkExit;
  std::string checkLine;  // the first line check writes on standard output
  int exportExit;
  std::string exportError;  // the first line export writes on standard error
};

const std::vector<std::string> kKeys = {"<Down>", "<Down>", "<Down>", "<End>", "<PgDn>", "<Home>"};

TEST(DamagedLogs, TheProgramAnswersKeysAfterOneBoxAndNothingIsWritten) {
  const LogFixture sound = ThreeRecords();
  const std::size_t cut = sound.RecordOffset(3) + 200;
  const std::string memo2 = std::to_string(sound.RecordOffset(2) + LogFixture::FieldOffset("MEMOFLD"));
  const DamageCase cases[] = {
      {"a count beyond the records the file holds",
       [](LogFixture& l) { SetCount(l, 5); },
       {"Rec 1", "Rec 2", "Rec 3", "", "", "", "Rec 1"},
       {0, 0, 0, 1, 1, 1, 0},
       1,
       false,
       kExitProblem,
       "/log/Q7k.DBF: offset 4: record count 5, but the file holds only 3 whole records",
       kExitUnreadable,
       "vortan-tool export: the table file ends before record 4 of the 5 its header "
       "counts: Error #100 ErrReadPastEnd (Short read)"},
      {"a file cut in the middle of its last record",
       [&](LogFixture& l) { l.table.resize(cut); },
       {"Rec 1", "Rec 2", "", "", "", "", "Rec 1"},
       {0, 0, 1, 1, 1, 1, 0},
       1,
       false,
       kExitProblem,
       "/log/Q7k.DBF: offset 4: record count 3, but the file holds only 2 whole records",
       kExitUnreadable,
       "vortan-tool export: the table file ends before record 3 of the 3 its header "
       "counts: Error #100 ErrReadPastEnd (Short read)"},
      {"a count of 2^31-1",
       [](LogFixture& l) { SetCount(l, INT32_MAX); },
       {"Rec 1", "Rec 2", "Rec 3", "", "", "", "Rec 1"},
       {0, 0, 0, 1, 1, 1, 0},
       1,
       false,
       kExitProblem,
       "/log/Q7k.DBF: offset 4: record count 2147483647, but the file holds only 3 whole records",
       kExitUnreadable,
       "vortan-tool export: the table file ends before record 4 of the 2147483647 "
       "its header counts: Error #100 ErrReadPastEnd (Short read)"},
      {"a memo block beyond the memo file",
       [](LogFixture& l) { SetMemoField(l, 2, "        99"); },
       {"Rec 1", "Rec 2", "Rec 3", "", "", "", "Rec 1"},
       {0, 1, 0, 0, 0, 0, 0},
       0,
       true,
       kExitProblem,
       "/log/Q7k.DBF: record 2, offset " + memo2 + ": memo block 99 lies beyond",
       kExitUnreadable,
       "vortan-tool export: cannot read the memo of record 2: Error #100 "
       "ErrReadPastEnd (memo block beyond the end of the file)"},
      {"a memo block 0, the memo file's header",
       [](LogFixture& l) { SetMemoField(l, 2, "         0"); },
       {"Rec 1", "Rec 2", "Rec 3", "", "", "", "Rec 1"},
       {0, 1, 0, 0, 0, 0, 0},
       0,
       true,
       kExitProblem,
       "/log/Q7k.DBF: record 2, offset " + memo2 + ": memo block number 0 does not",
       kExitUnreadable,
       "vortan-tool export: cannot read the memo of record 2: Error #515 ErrNotFound"},
      {"a blank memo field, as other writers leave it",
       [](LogFixture& l) { SetMemoField(l, 2, std::string(10, ' ')); },
       {"Rec 1", "Rec 2", "Rec 3", "", "", "", "Rec 1"},
       {0, 0, 0, 0, 0, 0, 0},
       0,
       true,
       kExitOk,
       // The memo it named stays behind, named by nobody.
       "/log/Q7k.DBT: offset 1024: note: 1 memo block no record uses (1 KB)\n"
       "sound: 3 records, 0 deleted, 3 memo blocks, ",
       kExitOk,
       ""},
  };
  for (const bool network : {false, true}) {
    for (const DamageCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (network ? ", network mode" : ""));
      LogFixture log = ThreeRecords();
      c.damage(log);

      logrec::testing::Workstation ws;
      ws.Install(log);
      ws.state.NetworkMode = network;
      ASSERT_TRUE(ws.Open());
      const std::vector<Step> steps = Browse(ws, kKeys);
      std::vector<std::string> shown;
      std::vector<int> boxes;
      for (const Step& s : steps) {
        shown.push_back(s.shown);
        boxes.push_back(s.boxes);
        // Each key is answered within a second of the box it caused.
        EXPECT_LE(s.elapsedMs, static_cast<std::uint64_t>(s.boxes * kBoxMs + 1000));
      }
      EXPECT_EQ(shown, c.shown);
      EXPECT_EQ(boxes, c.boxes);
      EXPECT_EQ(ws.mp.keyboard.overruns, 0);
      EXPECT_EQ(ws.mp.keyboard.Pending(), 0u);

      // Find for a text no record holds: a record that cannot be read ends
      // the scan after one box.
      const std::size_t pausesBefore = ws.mp.speaker.pauses.size();
      ws.mp.keyboard.Type("1zzz<Enter>");
      ws.mp.keyboard.IdlePasses(10);  // no key waits while the scan runs
      bool finished = false;
      ws.mp.keyboard.Then([&] { finished = ws.RowText(23, 3) == "Finished, press a key to continue..."; });
      ws.mp.keyboard.Type("x");
      screens::FindMenu(ws.context);
      int findBoxes = 0;
      for (std::size_t i = pausesBefore; i < ws.mp.speaker.pauses.size(); ++i)
        findBoxes += ws.mp.speaker.pauses[i] == kBoxMs;
      EXPECT_EQ(findBoxes, c.findBoxes);
      EXPECT_EQ(finished, c.findFinished);
      EXPECT_EQ(ws.mp.keyboard.overruns, 0);

      EXPECT_EQ(ws.mp.files.FileBytes(logrec::testing::kTablePath), log.table);
      EXPECT_EQ(ws.mp.files.FileBytes(logrec::testing::kMemoPath), log.memo);
      // No lock is left behind: another workstation takes both at once.
      platform::MemoryFileSystem other(ws.mp.files.Store());
      for (const std::string& path : {logrec::testing::kMemoPath, logrec::testing::kTablePath}) {
        platform::FileHandle h = platform::kNoFile;
        ASSERT_EQ(other.Open(path, h), 0);
        EXPECT_EQ(other.Lock(h, 0, 0x7FFFFFFF), 0) << path;
        EXPECT_EQ(other.Close(h), 0);
      }

      testing::ToolTestEnv tool;
      tool.Put(log);
      EXPECT_EQ(tool.Run(RunCheck, {"/log"}), c.checkExit) << tool.out.str();
      const std::string checkOut = tool.out.str();
      EXPECT_EQ(checkOut.substr(0, c.checkLine.size()), c.checkLine) << checkOut;
      EXPECT_EQ(tool.Run(RunExport, {"/log"}), c.exportExit) << tool.err.str();
      const std::string exportErr = tool.err.str();
      EXPECT_EQ(exportErr.substr(0, exportErr.find('\n')), c.exportError);
      EXPECT_EQ(tool.files.FileBytes("/log/Q7k.DBF"), log.table);
      EXPECT_EQ(tool.files.FileBytes("/log/Q7k.DBT"), log.memo);
    }
  }
}

// A log as other dBASE writers leave it: the fields in another order, one
// end mark behind the records, a blank memo field for a record without a
// memo, memos ended by two 0x1A and padded to their block.
LogFixture ForeignLog(const std::vector<std::string>& memos) {
  std::vector<dbf::FieldDef> fields(logrec::kLogTableFields.rbegin(), logrec::kLogTableFields.rend());
  LogFixture log(fields);
  for (std::size_t i = 0; i < memos.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const std::map<std::string, std::string> values = {
        {"FN01", "F-" + n},       {"FN02", "Desc " + n},     {"FN14", "follow " + n},
        {"FN15", "ann"},          {"STARTDATE", "05/06/24"}, {"STARTTIME", "09:0" + n},
        {"STOPDATE", "05/06/24"}, {"STOPTIME", "10:00"},     {"ELAPSETIME", "00:5" + n}};
    if (memos[i].empty()) {
      log.Add(values, std::nullopt);
      continue;
    }
    log.Add(values, memos[i] + '\x1A');  // the builder adds the first mark
    log.memo.resize((log.memo.size() + 511) / 512 * 512, '\0');
  }
  log.table.resize(log.HeaderLength() + memos.size() * log.RecordLength());
  log.table += '\x1A';
  return log;
}

TEST(ForeignLogs, PassCheckAndExportEveryFieldAndMemo) {
  const std::vector<std::string> memos = {"first memo\r\nsecond line", "", std::string(700, 'm'), "", "last"};
  const LogFixture log = ForeignLog(memos);

  testing::ToolTestEnv tool;
  tool.Put(log);
  EXPECT_EQ(tool.Run(RunCheck, {"/log"}), kExitOk) << tool.out.str();
  EXPECT_EQ(tool.out.str().substr(0, 20), "sound: 5 records, 0 ") << tool.out.str();
  ASSERT_EQ(tool.Run(RunExport, {"--jsonl", "/log"}), kExitOk) << tool.err.str();
  std::vector<std::string> lines;
  std::istringstream out(tool.out.str());
  for (std::string l; std::getline(out, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), memos.size());
  for (std::size_t i = 0; i < memos.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    std::string memo = memos[i];
    for (std::size_t at; (at = memo.find("\r\n")) != std::string::npos;) memo.replace(at, 2, "\\n");
    EXPECT_EQ(lines[i], "{\"record\": " + n + ", \"FN01\": \"F-" + n + "\", \"FN02\": \"Desc " + n +
                            "\", \"FN03\": \"\", \"FN04\": \"\", \"FN05\": \"\", \"FN06\": \"\", "
                            "\"FN07\": \"\", \"FN08\": \"\", \"FN09\": \"\", \"FN10\": \"\", "
                            "\"FN11\": \"\", \"FN12\": \"\", \"FN13\": \"\", \"FN14\": \"follow " +
                            n + "\", \"FN15\": \"ann\", \"start\": \"2024-05-06T09:0" + n +
                            "\", \"stop\": \"2024-05-06T10:00\", \"elapsed\": \"00:5" + n +
                            "\", \"minutes\": 5" + n + ", \"memo\": \"" + memo + "\"}");
  }

  // The program shows each record with its memo and no error box.
  logrec::testing::Workstation ws;
  ws.Install(log);
  ASSERT_TRUE(ws.Open());
  std::vector<std::string> shownMemos;
  for (int i = 0; i < static_cast<int>(memos.size()); ++i) {
    ws.mp.keyboard.Then([&] { shownMemos.push_back(ws.RowText(12, 3, 78)); });
    ws.mp.keyboard.Type("<Down>");
  }
  ws.mp.keyboard.Type("<Esc>");
  screens::BrowseRecords(ws.context);
  EXPECT_EQ(shownMemos, (std::vector<std::string>{"first memo", "", std::string(76, 'm'), "", "last"}));
  EXPECT_TRUE(ws.mp.speaker.pauses.empty());
  EXPECT_EQ(ws.mp.files.FileBytes(logrec::testing::kTablePath), log.table);
  EXPECT_EQ(ws.mp.files.FileBytes(logrec::testing::kMemoPath), log.memo);
}

// Damage that reading would pass over in silence (every memo empty, records
// left out, a field empty) makes each reading command say what is missing
// in one line and end with 3, as an unreadable memo does.
TEST(DamagedLogs, WhatReadingWouldLeaveOutIsToldAndEndsWithThree) {
  struct Case {
    std::string name;
    std::function<void(LogFixture&)> damage;
    std::string line;  // the part of the one line on stderr
  };
  auto rename = [](std::string from, std::string to) {
    return [from, to](LogFixture& log) {
      const std::size_t at = log.table.find(from);
      log.table.replace(at, to.size(), to);
    };
  };
  const Case cases[] = {
      {"a renamed MEMOFLD", rename("MEMOFLD", "MEMOXLD"),
       "lacks the log's field MEMOFLD; run vortan-tool check"},
      {"a renamed field", rename("FN03", "FX03"), "lacks the log's field FN03;"},
      {"a count of 0", [](LogFixture& log) { SetCount(log, 0); }, "counts 0 records where the file holds 3"},
      {"a count below 0", [](LogFixture& log) { SetCount(log, -5); },
       "counts -5 records where the file holds 3"},
      {"a deletion flag of 'X'", [](LogFixture& log) { log.table[log.RecordOffset(2)] = 'X'; },
       "record 2 has the deletion flag 0x58, neither blank nor '*'"},
      {"a memo without an end mark",
       [](LogFixture& log) {
         log.memo.resize(512);
         log.memo += std::string(5000, 'z');
         LogFixture::Put32(log.memo, 0, 11);
         for (int i = 1; i <= 3; ++i) SetMemoField(log, i, "         1");
       },
       "the memo of record 1 has no end mark in its first 4096 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogFixture log = ThreeRecords();
    c.damage(log);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"--jsonl"}, std::vector<std::string>{"--csv"}}) {
      testing::ToolTestEnv tool;
      tool.Put(log);
      std::vector<std::string> args = command;
      args.push_back("/log");
      EXPECT_EQ(tool.Run(RunExport, args), kExitUnreadable);
      const std::string err = tool.err.str();
      EXPECT_NE(err.find(c.line), std::string::npos) << err;
      if (c.name != "a memo without an end mark") {
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      }
    }
  }
  // A foreign table without the log's fields: one line naming them.
  LogFixture people(std::vector<dbf::FieldDef>{{"NAME", 20, 'C'}, {"CITY", 20, 'C'}});
  people.LogBuilder::Add({{"NAME", "Ann"}, {"CITY", "Rome"}}, std::nullopt);
  testing::ToolTestEnv tool;
  tool.Put(people);
  EXPECT_EQ(tool.Run(RunList, {"/log"}), kExitUnreadable);
  EXPECT_EQ(tool.err.str(),
            "vortan-tool list: /log/Q7k.DBF lacks the log's fields FN01, FN02, FN03, FN04, FN05, FN06, "
            "FN07, FN08, FN09, FN10, FN11, FN12, FN13, FN14, FN15, STARTDATE, STARTTIME, STOPDATE, "
            "STOPTIME, ELAPSETIME, MEMOFLD; run vortan-tool check\n");
}

}  // namespace
}  // namespace vortan::tools

namespace vortan::tools {
namespace {

using testing::LogFixture;

// Three records of one working morning, each with a memo.
LogFixture Morning(std::vector<dbf::FieldDef> fields = {logrec::kLogTableFields.begin(),
                                                        logrec::kLogTableFields.end()}) {
  LogFixture log(std::move(fields));
  for (int i = 1; i <= 3; ++i)
    log.Add({{"FN02", "Rec " + std::to_string(i)},
             {"STARTDATE", "05/06/24"},
             {"STARTTIME", "0" + std::to_string(6 + i) + ":00"},
             {"STOPDATE", "05/06/24"},
             {"STOPTIME", "0" + std::to_string(6 + i) + ":50"},
             {"ELAPSETIME", "00:50"}},
            "memo of " + std::to_string(i));
  return log;
}

// Damage that would make a writer bury records, drop a value or write over
// a memo: every command that writes refuses it before its first write,
// says it is damage (never a failing disk), and leaves both files as they
// were.
TEST(DamagedLogs, EveryWriterRefusesDamageBeforeItsFirstWrite) {
  std::vector<dbf::FieldDef> narrow(logrec::kLogTableFields.begin(), logrec::kLogTableFields.end());
  narrow[0].Width = 0;  // FN01
  std::vector<dbf::FieldDef> shorter = narrow;
  shorter[0].Width = 9;
  struct Damage {
    const char* name;
    std::function<LogFixture()> make;
    const char* why;  // in the one line on stderr
  };
  const Damage damages[] = {
      {"a count two below the records the file holds",
       [] {
         LogFixture log = Morning();
         LogFixture::Put32(log.table, 4, 1);
         return log;
       },
       "counts 1 records where the file holds 3"},
      {"a field of width 0", [&] { return Morning(narrow); }, "a field of the table has width 0"},
      {"fields that do not fill the record",
       [&] {
         // FN01 a byte narrower, and each record a byte longer than its
         // fields: that byte belongs to no field.
         LogFixture log = Morning(shorter);
         std::string table = log.table.substr(0, log.HeaderLength());
         for (int i = 1; i <= 3; ++i)
           table += log.table.substr(log.RecordOffset(i), log.RecordLength()) + ' ';
         table += std::string(5, '\x1A');
         LogFixture::Put16(table, 10, static_cast<unsigned>(log.RecordLength() + 1));
         log.table = table;
         return log;
       },
       "fields take 511 bytes of its 512-byte records"},
      {"a memo header whose next free block is -7",
       [] {
         LogFixture log = Morning();
         LogFixture::Put32(log.memo, 0, -7);
         return log;
       },
       "next free block is -7"},
  };
  struct Writer {
    const char* name;
    ToolCommand command;
    std::vector<std::string> args;
    bool entryFirst;  // an entry in progress, begun on the sound log
  };
  const Writer writers[] = {
      {"add", RunAdd, {"FN02=new", "--memo", "text", "/log"}, false}, {"import", RunImport, {"/log"}, false},
      {"split", RunSplit, {"1", "--at", "07:20", "/log"}, false},     {"stop", RunStop, {"/log"}, true},
      {"start, a switch", RunStart, {"FN02=next", "/log"}, true},
  };
  for (const Damage& d : damages) {
    for (const Writer& w : writers) {
      SCOPED_TRACE(std::string(d.name) + ", " + w.name);
      testing::ToolTestEnv tool;
      tool.clock.Set(2024, 5, 6, 11, 0, 0);
      tool.environment["XDG_STATE_HOME"] = "/state";
      tool.userFiles["-"] = "{\"FN02\": \"imported\", \"memo\": \"m\"}\n";
      if (w.entryFirst) {
        tool.Put(Morning());
        ASSERT_EQ(tool.Run(RunStart, {"FN02=running", "--at", "10:00", "/log"}), kExitOk) << tool.err.str();
      }
      const LogFixture log = d.make();
      tool.Put(log);
      EXPECT_NE(tool.Run(w.command, w.args), kExitOk) << tool.out.str();
      const std::string err = tool.err.str();
      EXPECT_NE(err.find(d.why), std::string::npos) << err;
      EXPECT_NE(err.find("run vortan-tool check"), std::string::npos) << err;
      EXPECT_EQ(err.find("ErrDiskWrite"), std::string::npos) << err;
      EXPECT_EQ(tool.files.FileBytes("/log/Q7k.DBF"), log.table);
      EXPECT_EQ(tool.files.FileBytes("/log/Q7k.DBT"), log.memo);
    }
  }
}

// A header that counts far more records than the file holds is told in one
// line by every reader, which sizes nothing by that count first.
TEST(DamagedLogs, ReadersToldOfAHugeCountSizeNothingByIt) {
  LogFixture log = Morning();
  LogFixture::Put32(log.table, 4, INT32_MAX);
  for (const ToolCommand command : {RunReport, RunList, RunChart, RunGaps}) {
    testing::ToolTestEnv tool;
    tool.clock.Set(2024, 5, 6, 11, 0, 0);
    tool.Put(log);
    EXPECT_EQ(tool.Run(command, {"--from", "2024-05-06", "--to", "2024-05-06", "/log"}), kExitUnreadable);
    EXPECT_NE(tool.err.str().find("ends before record 4 of the 2147483647"), std::string::npos)
        << tool.err.str();
  }
}

}  // namespace
}  // namespace vortan::tools
