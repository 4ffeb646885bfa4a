// The date index: the range questions (report, chart, gaps, list) give,
// byte for byte, what a full pass gives, over random logs and edits, with
// and without the locks, and with the index missing, cut short, damaged,
// of another format, or stale after an edit, a deletion or an append; a
// warm index reads only the records in the range, and a file system that
// fails at any call never gives a different answer as a success.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <random>

#include "platform/memory_files.h"
#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "toolbase/toolbase.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using platform::FileOp;
using testing::LogFixture;

struct Question {
  const char* name;
  testing::ToolTestEnv::Command command;
  std::vector<std::string> args;
};

// The questions, each about 2026-11-16 to 11-22 (the clock's week).
std::vector<Question> Questions(bool network) {
  std::vector<Question> questions = {
      {"report", RunReport, {"--from", "2026-11-16", "--to", "2026-11-22"}},
      {"report --by", RunReport, {"--from", "2026-11-18", "--to", "2026-11-18", "--by", "FN01"}},
      {"chart --week", RunChart, {"--week"}},
      {"chart --day", RunChart, {"--day"}},
      {"gaps", RunGaps, {"--from", "2026-11-16", "--to", "2026-11-22"}},
      {"list", RunList, {"--from", "2026-11-16", "--to", "2026-11-22"}},
      {"list --limit", RunList, {"--from", "2026-11-19", "--limit", "3"}},
      {"list --from", RunList, {"--from", "2026-11-20"}},
  };
  for (Question& q : questions) {
    if (network) q.args.push_back("--network");
    q.args.push_back("/log");
  }
  return questions;
}

std::string Date(std::mt19937& random, int firstDay, int days) {
  const int day = firstDay + static_cast<int>(random() % static_cast<unsigned>(days));
  // November 2026 and December 2026 only.
  const int inMonth = day <= 30 ? day : day - 30;
  return std::string(day <= 30 ? "11/" : "12/") + (inMonth < 10 ? "0" : "") + std::to_string(inMonth) + "/26";
}

// A record nearly in the order of time: now and then one kept afterwards
// for an earlier day, one deleted, one whose start date is no date.
void AddRandom(LogFixture& log, std::mt19937& random, int n) {
  static const char* kClients[] = {"Acme", "Beta", "Zeta", "Acme Corp"};
  const int day = std::min(1 + n / 3, 55);
  const unsigned kind = random() % 20;
  std::string start = kind == 0 ? Date(random, 1, 55) : Date(random, day, 2);
  if (kind == 1) start = "";
  if (kind == 2) start = "13/45/26";
  const int hour = 7 + static_cast<int>(random() % 12), minutes = 15 + static_cast<int>(random() % 200);
  char startTime[8], stopTime[8], elapsed[8];
  std::snprintf(startTime, sizeof startTime, "%02d:%02d", hour, static_cast<int>(random() % 60));
  std::snprintf(stopTime, sizeof stopTime, "%02d:%02d", std::min(hour + minutes / 60, 23), minutes % 60);
  std::snprintf(elapsed, sizeof elapsed, "%02d:%02d", minutes / 60, minutes % 60);
  log.Add({{"FN01", kClients[random() % 4]},
           {"FN15", random() % 2 ? "kim" : "lee"},
           {"STARTDATE", start},
           {"STARTTIME", startTime},
           {"STOPDATE", start},
           {"STOPTIME", stopTime},
           {"ELAPSETIME", elapsed}},
          random() % 3 ? std::string("a memo") : std::string(), kind == 3);
}

class DateIndex : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  DateIndex() {
    clock.Set(2026, 11, 18, 20, 0);
    environment["TZ"] = "Europe/Berlin";
    environment["LANG"] = "C";
    environment["XDG_CACHE_HOME"] = "/home/kim/.cache";
    files.AddFolder("/home/kim");
  }

  // The exit code, standard output and standard error of a question.
  std::string Answer(const Question& q) {
    const int code = ToolTestEnv::Run(q.command, q.args);
    return std::to_string(code) + "\n" + out.str() + "--- stderr\n" + err.str();
  }
  // The same with no cache folder at all: the full pass.
  std::string FullPass(const Question& q) {
    const auto saved = environment;
    environment.erase("XDG_CACHE_HOME");
    environment.erase("HOME");
    std::string answer = Answer(q);
    environment = saved;
    return answer;
  }
  void ExpectAllAgree(const std::string& when, bool network = false) {
    for (const Question& q : Questions(network)) {
      const std::string full = FullPass(q);
      EXPECT_EQ(Answer(q), full) << when << ": " << q.name;
      // Once more, from the index the first question left.
      EXPECT_EQ(Answer(q), full) << when << ": " << q.name << ", again";
    }
  }
  std::string IndexFile() {
    ToolEnv env = Env();
    const std::string path = DateIndexFileOf(env, files.RealPath("/log"));
    EXPECT_FALSE(path.empty());
    return path;
  }
  std::string Table() { return files.FileBytes("/log/Q7k.DBF"); }
  // The log of all's first count records, as another writer that appends
  // them one by one would leave it (the memo file holds all's memos).
  static std::string TableOf(const LogFixture& all, const std::string& first, int count) {
    const std::size_t head = all.HeaderLength(), length = all.RecordLength();
    const std::size_t kept = first.empty() ? 0 : (first.size() - head - 5) / length;
    std::string table = (first.empty() ? all.table.substr(0, head) : first.substr(0, head + kept * length)) +
                        all.table.substr(head + kept * length,
                                         (static_cast<std::size_t>(count) - kept) * length) +
                        std::string(5, '\x1A');
    LogFixture::Put32(table, 4, count);
    return table;
  }
  void SetStartDate(LogFixture& log, std::string& table, int recNo, std::string_view date) {
    table.replace(log.RecordOffset(recNo) + LogFixture::FieldOffset("STARTDATE"), date.size(), date);
  }
};

TEST_F(DateIndex, RandomLogsAndEditsGiveWhatAFullPassGives) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    LogFixture all;
    for (int n = 0; n < 200; ++n) AddRandom(all, random, n);
    int count = 150;
    files.AddFolder("/log");
    files.PutFile("/log/Q7k.DBT", all.memo);
    files.PutFile("/log/Q7k.DBF", TableOf(all, "", count));
    const bool network = seed == 2;
    ExpectAllAgree("seed " + std::to_string(seed) + ", new", network);
    ASSERT_TRUE(files.Exists(IndexFile()));
    for (int edit = 0; edit < 6; ++edit) {
      std::string table = Table();
      const int recNo = 1 + static_cast<int>(random() % static_cast<unsigned>(count));
      std::string what;
      switch (edit % 3) {
        case 0:  // a record in the middle moved into or out of the week
          SetStartDate(all, table, recNo, Date(random, 14, 10));
          what = "edited " + std::to_string(recNo);
          break;
        case 1:  // deleted, or brought back
          table[all.RecordOffset(recNo)] = table[all.RecordOffset(recNo)] == '*' ? ' ' : '*';
          what = "deletion of " + std::to_string(recNo);
          break;
        default:  // another writer appends a few
          count += 8 * (edit + 1) / 3;
          table = TableOf(all, table, count);
          what = "appended up to " + std::to_string(count);
      }
      files.PutFile("/log/Q7k.DBF", table);
      ExpectAllAgree("seed " + std::to_string(seed) + ", " + what, network);
    }
  }
}

TEST_F(DateIndex, OurOwnCommandsThatRewriteAnOldRecordAndAppendChangeNoAnswer) {
  // Between two questions, a record the check's sample does not look at
  // is rewritten and another is appended: the count grew, so only the
  // appended record tells that the table changed.
  const struct {
    const char* name;
    std::vector<std::vector<std::string>> before;  // run, then asked once
    std::vector<std::vector<std::string>> between;
  } kCases[] = {
      {"edit moves an old record into the week, then add",
       {},
       {{"edit", "7", "--date", "2026-11-17"},
        {"add", "FN01=new", "--date", "2026-11-18", "--start", "08:00", "--stop", "09:00"}}},
      {"import, then edit", {}, {{"import"}, {"edit", "13", "--date", "2026-11-18"}}},
      {"split of a record, then an old one moved into the week",
       {},
       {{"split", "41", "--at", "13:30"}, {"edit", "24", "--date", "2026-11-17"}}},
      {"a deletion taken back by undo, then add",
       {{"delete", "42"}},
       {{"undo"}, {"add", "FN01=new", "--date", "2026-11-18", "--start", "08:00", "--stop", "09:00"}}},
  };
  const std::map<std::string, Command> commands = {{"edit", RunEdit},     {"add", RunAdd},
                                                   {"import", RunImport}, {"split", RunSplit},
                                                   {"delete", RunDelete}, {"undo", RunUndo}};
  environment["XDG_STATE_HOME"] = "/home/kim/.local/state";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LogFixture log;
    for (int n = 0; n < 40; ++n)
      log.Add({{"FN01", "old"},
               {"STARTDATE", "03/02/19"},
               {"STARTTIME", "09:00"},
               {"STOPDATE", "03/02/19"},
               {"STOPTIME", "10:00"},
               {"ELAPSETIME", "01:00"}});
    for (const char* day : {"11/16/26", "11/17/26", "11/18/26"})
      log.Add({{"FN01", "Acme"},
               {"STARTDATE", day},
               {"STARTTIME", "13:00"},
               {"STOPDATE", day},
               {"STOPTIME", "14:00"},
               {"ELAPSETIME", "01:00"}});
    Put(log);
    if (files.Exists(IndexFile())) {
      ASSERT_EQ(files.Remove(IndexFile()), 0);
    }
    userFiles["-"] =
        "{\"FN01\": \"imported\", \"start\": \"2026-11-18T07:00\", \"stop\": \"2026-11-18T07:30\"}\n";
    auto run = [&](const std::vector<std::vector<std::string>>& steps) {
      for (const std::vector<std::string>& step : steps) {
        std::vector<std::string> args(step.begin() + 1, step.end());
        args.push_back("/log");
        ASSERT_EQ(ToolTestEnv::Run(commands.at(step[0]), args), kExitOk) << step[0] << ": " << err.str();
      }
    };
    const std::vector<Question> questions = Questions(false);
    run(c.before);
    ASSERT_EQ(Answer(questions[0]), FullPass(questions[0]));
    ASSERT_TRUE(files.Exists(IndexFile()));
    run(c.between);
    for (const Question& q : questions) {
      const std::string full = FullPass(q);
      EXPECT_EQ(Answer(q), full) << q.name;
      EXPECT_EQ(Answer(q), full) << q.name << ", again";
    }
  }
}

TEST_F(DateIndex, AChangeWithinOneTickOfTheFileSystemsClockIsNotMissed) {
  // Stamps kept in ticks of the file system's clock: a change in the same
  // tick as the one before it leaves the stamp as it was.
  class CoarseStamps : public platform::FileSystemWrapper {
   public:
    using FileSystemWrapper::FileSystemWrapper;
    int ChangeStamp(platform::FileHandle, std::int64_t& s) override {
      s = stamp;
      return 0;
    }
    std::int64_t stamp = 0;
  };
  clock.now.utcOffset = 3600;
  struct tm utc {};  // the clock's 2026-11-18 20:00 in Berlin
  utc.tm_year = 126;
  utc.tm_mon = 10;
  utc.tm_mday = 18;
  utc.tm_hour = 19;
  const std::int64_t now = static_cast<std::int64_t>(timegm(&utc)) * 1'000'000'000;
  LogFixture log;
  for (int n = 0; n < 40; ++n)
    log.Add({{"FN01", "old"}, {"STARTDATE", "03/02/19"}, {"STARTTIME", "09:00"}, {"ELAPSETIME", "01:00"}});
  log.Add({{"FN01", "Acme"}, {"STARTDATE", "11/17/26"}, {"STARTTIME", "13:00"}, {"ELAPSETIME", "01:00"}});
  Put(log);
  platform::FaultyFileSystem counted(files);
  CoarseStamps coarse(counted);
  through = &coarse;
  const Question q = Questions(false)[0];
  // Changed a millisecond ago; asked; then changed again in that tick.
  coarse.stamp = now - 1'000'000;
  ASSERT_EQ(Answer(q), FullPass(q));
  std::string table = Table();
  SetStartDate(log, table, 7, "11/17/26");  // a record the sample does not look at
  files.PutFile("/log/Q7k.DBF", table);
  const std::string full = FullPass(q);
  EXPECT_EQ(Answer(q), full);
  // A table quiet for longer than a tick: the index made now is kept, and
  // the next question uses it as it is (nothing put in its place).
  clock.Advance(10'000);
  counted.Reset();
  EXPECT_EQ(Answer(q), full);
  EXPECT_EQ(counted.Calls(FileOp::Rename), 1) << "made again";
  counted.Reset();
  EXPECT_EQ(Answer(q), full);
  EXPECT_EQ(counted.Calls(FileOp::Rename), 0) << "used as it was";
}

TEST_F(DateIndex, AnIndexThatCannotBeTrustedChangesNoAnswer) {
  std::mt19937 random(7);
  LogFixture log;
  for (int n = 0; n < 120; ++n) AddRandom(log, random, n);
  Put(log);
  const Question q = Questions(false)[0];
  const std::string full = FullPass(q);
  ASSERT_EQ(Answer(q), full);
  const std::string path = IndexFile();
  const std::string good = files.FileBytes(path);
  // The digest the file ends with, worked out again over changed bytes, so
  // that only the check of its content stands between it and its use.
  auto redigest = [](std::string bytes) {
    const std::uint64_t h = DateIndexDigest(std::string_view(bytes).substr(0, bytes.size() - 8));
    for (int i = 0; i < 8; ++i) bytes[bytes.size() - 8 + i] = static_cast<char>((h >> (8 * i)) & 0xFF);
    return bytes;
  };
  const std::size_t firstEntry = good.size() - 8 - 120 * 9;
  std::string otherFormat = good, wrongFirst = good, flipped = good;
  otherFormat[13] = 2;
  wrongFirst[firstEntry] ^= 0x55;  // record 1's start day, stamps still matching
  flipped[good.size() / 2] ^= 0x01;
  const struct {
    const char* name;
    std::optional<std::string> bytes;
  } kCases[] = {
      {"removed", std::nullopt},
      {"empty", std::string()},
      {"truncated", good.substr(0, good.size() / 2)},
      {"a byte flipped", flipped},
      {"another format", redigest(otherFormat)},
      {"a record that disagrees with the table", redigest(wrongFirst)},
      {"of another log", redigest(good.substr(0, 21) + "X" + good.substr(22))},
      {"garbage", std::string(4096, '\xAB')},
  };
  for (const auto& c : kCases) {
    if (c.bytes)
      files.PutFile(path, *c.bytes);
    else
      ASSERT_EQ(files.Remove(path), 0);
    EXPECT_EQ(Answer(q), full) << c.name;
    // It was made anew, and serves.
    EXPECT_EQ(files.FileBytes(path).size(), good.size()) << c.name;
    EXPECT_EQ(Answer(q), full) << c.name << ", again";
  }
}

TEST_F(DateIndex, AWarmIndexReadsTheWeekNotTheLog) {
  // Ten years' worth before the week and the same week of records: the
  // week's question reads as much on both.
  auto readsFor = [&](int before) {
    LogFixture log;
    for (int n = 0; n < before; ++n)
      log.Add({{"FN01", "old"}, {"STARTDATE", "03/02/19"}, {"STARTTIME", "09:00"}, {"ELAPSETIME", "01:00"}});
    for (int n = 0; n < 10; ++n)
      log.Add({{"FN01", "Acme"}, {"STARTDATE", "11/17/26"}, {"STARTTIME", "09:00"}, {"ELAPSETIME", "01:00"}});
    Put(log);
    platform::FaultyFileSystem counted(files);
    through = &counted;
    const Question q = Questions(false)[0];
    const std::string first = Answer(q);
    counted.Reset();
    EXPECT_EQ(Answer(q), first);
    through = nullptr;
    EXPECT_EQ(Answer(q), FullPass(q));
    return counted.Calls(FileOp::Read);
  };
  const int small = readsFor(20), large = readsFor(3000);
  EXPECT_EQ(large, small);
}

TEST_F(DateIndex, ARecordWithAFlagNeitherLiveNorDeletedIsStillTold) {
  LogFixture log;
  for (int n = 0; n < 30; ++n)
    log.Add({{"FN01", "old"}, {"STARTDATE", "03/02/19"}, {"STARTTIME", "09:00"}, {"ELAPSETIME", "01:00"}});
  log.Add({{"FN01", "Acme"}, {"STARTDATE", "11/17/26"}, {"STARTTIME", "09:00"}, {"ELAPSETIME", "01:00"}});
  Put(log);
  std::string table = Table();
  table[log.RecordOffset(4)] = 'X';
  files.PutFile("/log/Q7k.DBF", table);
  for (const Question& q : Questions(false)) {
    const std::string full = FullPass(q);
    EXPECT_NE(full.find("record 4 has the deletion flag"), std::string::npos) << q.name;
    EXPECT_EQ(Answer(q), full) << q.name;
    EXPECT_EQ(Answer(q), full) << q.name << ", again";
  }
}

TEST_F(DateIndex, AQuestionKilledAtAnyCallLeavesNoIndexThatChangesAnAnswer) {
  std::mt19937 random(13);
  LogFixture log;
  for (int n = 0; n < 90; ++n) AddRandom(log, random, n);
  Put(log);
  const Question q = Questions(false)[0];
  const std::string path = IndexFile();
  // A question as a process of its own, killed at call nth (every call
  // from then on does nothing); how many calls it makes when it is not.
  auto killedAt = [&](int nth) {
    platform::MemoryFileSystem process(files.Store());
    platform::FaultyFileSystem dying(process);
    if (nth > 0) dying.DieAt(nth);
    through = &dying;
    static_cast<void>(Answer(q));
    through = nullptr;
    return dying.TotalCalls();
  };
  // With no index, and with one the change of a record made stale.
  for (const bool cold : {true, false}) {
    std::string table = Table();
    SetStartDate(log, table, 37, cold ? "11/17/26" : "03/02/19");
    files.PutFile("/log/Q7k.DBF", table);
    static_cast<void>(Answer(q));
    const std::string before = files.Exists(path) ? files.FileBytes(path) : "";
    const int calls = killedAt(0);
    EXPECT_GT(calls, 10);
    for (int nth = 1; nth <= calls; ++nth) {
      if (cold) {
        static_cast<void>(files.Remove(path));
      } else {
        files.PutFile(path, before);
        table[log.RecordOffset(5)] = table[log.RecordOffset(5)] == '*' ? ' ' : '*';
        files.PutFile("/log/Q7k.DBF", table);
      }
      const std::string now = FullPass(q);
      killedAt(nth);
      EXPECT_EQ(Answer(q), now) << (cold ? "cold" : "stale") << ", killed at call " << nth;
    }
  }
}

TEST_F(DateIndex, AFailureAtAnyCallIsAnErrorOrTheSameAnswer) {
  std::mt19937 random(11);
  LogFixture log;
  for (int n = 0; n < 90; ++n) AddRandom(log, random, n);
  Put(log);
  const Question q = Questions(false)[0];
  const std::string full = FullPass(q);
  const std::string path = IndexFile();
  int runs = 0;
  for (const FileOp op : {FileOp::Open, FileOp::Read, FileOp::Write, FileOp::Size, FileOp::Lock,
                          FileOp::Close, FileOp::Create, FileOp::Sync, FileOp::Rename, FileOp::Remove}) {
    // Each failure met with no index yet and with the one the run before
    // left.
    for (const bool cold : {true, false}) {
      for (int nth = 1;; ++nth) {
        if (cold) static_cast<void>(files.Remove(path));
        platform::FaultyFileSystem faulty(files);
        faulty.FailNth(op, nth, op == FileOp::Read ? 100 : 5);
        through = &faulty;
        const std::string answer = Answer(q);
        through = nullptr;
        if (answer != full) {
          EXPECT_NE(answer.substr(0, 2), "0\n") << "call " << nth << ":\n" << answer;
        }
        // What a failure left behind is never trusted.
        EXPECT_EQ(Answer(q), full) << "after call " << nth;
        ++runs;
        if (faulty.Calls(op) < nth) break;
      }
    }
  }
  // Every kind of call was failed at each of its places, cold and warm.
  EXPECT_GT(runs, 60);
}

}  // namespace
}  // namespace vortan::tools
