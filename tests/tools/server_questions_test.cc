// The questions a log on the server answers by itself (report's sums per
// group, and the records of a range of days from its index on the stamps)
// give byte for byte what the same records give in a folder, where every
// record is read: over randomised logs with records out of time order,
// across midnight, deleted, edited, with unreadable elapsed times and
// stamps, and with a record the server keeps as raw bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pgstore/pgstore.h"
#include "platform/memory_platform.h"
#include "tests/pgstore/pg_test_server.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tool_commands.h"

namespace vortan::tools {
namespace {

using pgstore::testing::TestDatabase;
using testing::LogFixture;
using testing::ToolTestEnv;

std::string Stored(int year, int month, int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", month, day, year % 100);
  return text;
}
std::string Clock(int minutes) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60 % 100, minutes % 60);
  return text;
}

// Records over December 2026 and January 2027 in no order of time: a few
// values in several letter cases (code page 437's é and É among them), a
// field of tags, some across midnight, some stopping on a blank stop, an
// elapsed time that is no clock time (25:00, blank), a record without
// stamps, and deleted ones.  damaged: one record with a stamp no calendar
// has, which the server keeps as raw bytes.
LogFixture RandomLog(unsigned seed, int count, bool damaged) {
  std::mt19937 random(seed);
  const std::vector<std::string> clients = {"Acme",    "acme", "ACME", "Caf\x82",
                                            "CAF\x90", "",     "Zeta", " Beta"};
  const std::vector<std::string> tags = {"x y", "y", "", "Z x", "y  y"};
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  LogFixture log;
  for (int i = 0; i < count; ++i) {
    const int day = pick(62);  // from 2026-12-01
    const int start = pick(24 * 60), length = pick(8) == 0 ? 0 : pick(400);
    auto date = [](int d) { return d < 31 ? Stored(2026, 12, d + 1) : Stored(2027, 1, d - 30); };
    const int stop = start + length;
    std::map<std::string, std::string> values = {{"FN01", "T-" + std::to_string(i)},
                                                 {"FN04", clients[static_cast<std::size_t>(pick(8))]},
                                                 {"FN05", tags[static_cast<std::size_t>(pick(5))]},
                                                 {"FN15", "kim"},
                                                 {"STARTDATE", date(day)},
                                                 {"STARTTIME", Clock(start)},
                                                 {"STOPDATE", date(day + stop / (24 * 60))},
                                                 {"STOPTIME", Clock(stop % (24 * 60))},
                                                 {"ELAPSETIME", Clock(length)}};
    switch (pick(25)) {
      case 0:
        values["ELAPSETIME"] = "25:00";
        break;
      case 1:
        values["ELAPSETIME"] = "";
        break;
      case 2:
        values["STOPDATE"] = values["STOPTIME"] = "";
        break;
      case 3:
        values["STARTDATE"] = values["STARTTIME"] = values["STOPDATE"] = values["STOPTIME"] = "";
        break;
      default:
        break;
    }
    if (damaged && i == count / 2) values["STARTDATE"] = "12/45/26";
    log.Add(values, std::nullopt, pick(10) == 0);
  }
  return log;
}

class ServerQuestions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(db.Error(), "");
    stores.Register(pgstore::PostgresBackend());
    t.stores = &stores;
    t.clock.Set(2027, 1, 20, 12, 0);
    t.environment = {{"HOME", "/home/kim"}, {"NETNAME", "kim"}, {"TZ", "UTC"}, {"XDG_CONFIG_HOME", "/cfg"}};
    t.files.AddFolder("/home/kim");
    t.files.AddFolder("/cfg/vortan");
  }
  // The log on the server, edited there, and the same records copied back
  // into a folder (back).
  void Make(unsigned seed, int count, bool damaged) {
    const std::string made = "/made" + std::to_string(seed);
    back = "/back" + std::to_string(seed);
    t.Put(RandomLog(seed, count, damaged), made);
    address = db.Address("log" + std::to_string(seed));
    ASSERT_EQ(t.Run(RunCopy, {made, address}), kExitOk) << t.err.str();
    // Edits on the server: a client renamed, a record moved to another
    // day, one undeleted and one deleted.
    (void)t.Run(RunUndelete, {"3", address});
    (void)t.Run(RunUndelete, {"7", address});
    (void)t.Run(RunUndelete, {"11", address});
    ASSERT_EQ(t.Run(RunEdit, {"3", "FN04=acme", address}), kExitOk) << t.err.str();
    ASSERT_EQ(t.Run(RunEdit, {"7", "--start", "2026-12-31 23:10", "--stop", "2027-01-01 01:20",
                              "--allow-overlap", address}),
              kExitOk)
        << t.err.str();
    (void)t.Run(RunDelete, {"12", address});
    ASSERT_EQ(t.Run(RunCopy, {address, back}), kExitOk) << t.err.str();
    // The labels copy wrote beside the folder's log, where the tool looks.
    ASSERT_TRUE(t.files.Exists(back + "/Q7FNAMES.CFG"));
    t.userFiles[back + "/Q7FNAMES.CFG"] = t.files.FileBytes(back + "/Q7FNAMES.CFG");
  }
  struct Answer {
    int code = 0;
    std::string out, err;
  };
  Answer Ask(ToolTestEnv::Command command, std::vector<std::string> args, const std::string& place) {
    args.push_back(place);
    Answer a;
    a.code = t.Run(command, args);
    a.out = t.out.str();
    a.err = t.err.str();
    return a;
  }
  // Every question, on the server and on the folder.
  void ExpectTheSameAnswers() {
    struct Question {
      ToolTestEnv::Command command;
      std::vector<std::string> args;
    };
    const Question questions[] = {
        {RunReport, {"--by", "FN04"}},
        {RunReport, {"--by", "FN04,FN05"}},
        {RunReport, {"--by", "FN05,FN04", "--period", "day"}},
        {RunReport, {"--by", "FN04", "--period", "week", "--decimal"}},
        {RunReport, {"--by", "FN04,FN05", "--decimal", "--csv"}},
        {RunReport, {"--by", "FN04", "--exact", "--json"}},
        {RunReport, {"--by", "FN04", "--chart"}},
        {RunReport, {"--by", "FN05", "FN04=acme"}},
        {RunReport, {"--by", "FN04", "FN05!=x", "FN04==caf\xC3\xA9"}},
        // Filters the server asks first: a part of a value, é against É,
        // alternatives, an empty field, a field not grouped.
        {RunReport, {"--by", "FN04,FN05", "FN04=\xC3\xA9", "FN05=y"}},
        {RunReport, {"--by", "FN05", "FN04=zeta", "FN04=BET", "FN04="}},
        {RunReport, {"--by", "FN04", "FN01=T-1", "--period", "day", "--csv"}},
        {RunReport, {"--by", "FN04", "--from", "2026-12-31", "--to", "2027-01-01"}},
        {RunReport, {"--by", "FN04,FN05", "--period", "day", "--from", "2026-12-20", "--to", "2026-12-26"}},
        {RunReport, {"--by", "FN04", "--from", "2027-01-10"}},
        {RunReport, {"--by", "FN04", "--to", "2026-12-05", "--decimal"}},
        {RunList, {"--from", "2026-12-31", "--to", "2027-01-01"}},
        {RunList, {"--from", "2027-01-25"}},
        {RunList, {"--limit", "10"}},
        {RunChart, {"--day", "--from", "2027-01-01"}},
        {RunChart, {"--week", "--from", "2026-12-28"}},
        {RunGaps, {"--from", "2026-12-14", "--to", "2026-12-18"}},
    };
    for (const Question& q : questions) {
      std::string shown;
      for (const std::string& a : q.args) shown += a + " ";
      SCOPED_TRACE(shown);
      const Answer folder = Ask(q.command, q.args, back);
      const Answer server = Ask(q.command, q.args, address);
      EXPECT_EQ(server.out, folder.out);
      EXPECT_EQ(server.err, folder.err);
      EXPECT_EQ(server.code, folder.code);
      EXPECT_NE(folder.out, "") << folder.err;
    }
  }

  TestDatabase db;
  logrec::StoreBackends stores;
  ToolTestEnv t;
  std::string address, back;
};

TEST_F(ServerQuestions, GiveWhatEveryRecordReadGivesOnRandomLogs) {
  for (const unsigned seed : {1U, 2U, 3U}) {
    SCOPED_TRACE(seed);
    ASSERT_NO_FATAL_FAILURE(Make(seed, 400, false));
    ExpectTheSameAnswers();
  }
}

TEST_F(ServerQuestions, FollowTheFieldOfTags) {
  t.files.PutFile("/cfg/vortan/config", "tags = FN05\n");
  ASSERT_NO_FATAL_FAILURE(Make(4, 300, false));
  ExpectTheSameAnswers();
}

// A record the server keeps as its bytes (a start on 12/45/26) cannot be
// summed there: the report reads every record, and tells of it as on the
// folder.
TEST_F(ServerQuestions, ARecordKeptAsBytesIsReadByTheClient) {
  ASSERT_NO_FATAL_FAILURE(Make(5, 200, true));
  ASSERT_EQ(db.Value("SELECT count(*) FROM vortan_log5 WHERE raw IS NOT NULL"), "1");
  // The server's sums came in part before the record kept as bytes, so
  // the report has thrown a part of an answer away.
  platform::MemoryPlatform mp;
  const logrec::OpenedStore opened = logrec::OpenLogStore(
      {address}, {}, {mp.files, mp.memory, mp.clock, [](int) {}}, stores);
  ASSERT_TRUE(opened.result.Ok()) << opened.result.reason;
  logrec::SumQuestion question;
  question.fields = {3};
  int given = 0;
  EXPECT_FALSE(opened.store->SumRecords(question, [&](const logrec::RecordSums&) { ++given; }));
  EXPECT_GT(given, 0);
  ExpectTheSameAnswers();
}

// The store's own answers: sums only where they are exact, and the records
// of a range of days, those without a start in the typed column among them.
TEST_F(ServerQuestions, TheStoreAnswersOnlyWhatItCanAnswerExactly) {
  LogFixture log;
  auto add = [&](const std::string& client, const std::string& date, const std::string& from,
                 const std::string& stopDate, const std::string& to, const std::string& elapsed,
                 bool deleted) {
    log.Add({{"FN04", client},
             {"STARTDATE", date},
             {"STARTTIME", from},
             {"STOPDATE", stopDate},
             {"STOPTIME", to},
             {"ELAPSETIME", elapsed}},
            std::nullopt, deleted);
  };
  add("Acme", "12/17/26", "09:00", "12/17/26", "10:00", "01:00", false);
  add("acme", "12/18/26", "09:00", "12/18/26", "09:30", "00:30", false);
  add("Acme", "12/18/26", "23:30", "12/19/26", "00:30", "01:00", false);  // across midnight
  add("Acme", "12/18/26", "08:00", "12/18/26", "09:00", "01:00", true);   // deleted
  add("Acme", "", "", "", "", "25:00", false);                            // no stamps, no clock time
  t.Put(log, "/made");
  address = db.Address("small");
  ASSERT_EQ(t.Run(RunCopy, {"/made", address}), kExitOk) << t.err.str();

  platform::MemoryPlatform mp;
  const logrec::StoreServices services{mp.files, mp.memory, mp.clock, [](int) {}};
  const logrec::OpenedStore opened = logrec::OpenLogStore({address}, {}, services, stores);
  ASSERT_TRUE(opened.result.Ok()) << opened.result.reason;
  logrec::LogStore& store = *opened.store;
  logrec::SumQuestion question;
  question.fields = {3};
  struct Sum {
    std::int32_t first;
    std::int64_t records, minutes, unreadable;
    bool whole;
    bool operator<(const Sum& o) const { return first < o.first; }
    bool operator==(const Sum&) const = default;
  };
  std::vector<Sum> sums;
  ASSERT_TRUE(store.SumRecords(question, [&](const logrec::RecordSums& s) {
    sums.push_back({s.firstRecNo, s.records, s.minutes, s.unreadable, s.whole});
  }));
  std::sort(sums.begin(), sums.end());
  // Acme and acme apart (the client folds them), the record across
  // midnight on its own, the deleted one nowhere.
  const std::vector<Sum> expected = {
      {1, 1, 60, 0, false}, {2, 1, 30, 0, false}, {3, 1, 60, 0, true}, {5, 1, 0, 1, false}};
  EXPECT_EQ(sums, expected);
  const auto inRange = store.RecordsStartingIn(std::string("2026-12-18"), std::string("2026-12-18"), false);
  ASSERT_TRUE(inRange);
  EXPECT_EQ(*inRange, (std::vector<std::int32_t>{2, 3, 5}));
  EXPECT_EQ(store.RecordsStartingIn(std::nullopt, std::string("2026-12-18"), true),
            (std::vector<std::int32_t>{1, 2, 3, 4, 5}));

  // A question the server refuses (its table gone for a moment) is no
  // answer, and the connection serves the next one.
  ASSERT_EQ(db.Sql("ALTER TABLE vortan_small RENAME TO elsewhere"), "");
  EXPECT_FALSE(store.SumRecords(question, [](const logrec::RecordSums&) {}));
  EXPECT_FALSE(store.RecordsStartingIn(std::nullopt, std::string("2026-12-18"), true));
  ASSERT_EQ(db.Sql("ALTER TABLE elsewhere RENAME TO vortan_small"), "");
  EXPECT_TRUE(store.SumRecords(question, [](const logrec::RecordSums&) {}));

  // A record kept as bytes: no sums, the client reads the records.
  ASSERT_EQ(db.Sql("UPDATE vortan_small SET raw = '\\x00'::bytea WHERE recno = 4"), "");
  EXPECT_FALSE(store.SumRecords(question, [](const logrec::RecordSums&) {}));
}

}  // namespace
}  // namespace vortan::tools
