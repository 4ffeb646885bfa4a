/*
 * Runs the PostgreSQL store against a real server: making and opening logs, appending, reading,
 * rewriting and streaming records, and the fault by which each failure is told. Every fixture test
 * has a new database and one Database connected to the log team; further Database objects play
 * other workstations, while db.Sql and db.Value look in from outside over connections of their
 * own. Connecting does not make the log, so Create comes before the first append. Record numbers
 * start at 1 in each log, and the expected numbers rest on that.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "pgstore/pgstore.h"
#include "tests/pgstore/pg_test_server.h"

namespace vortan::pgstore {
namespace {

using testing::TestDatabase;

// Builds a blank-filled record: the deletion flag in byte 0, FN01 from byte 1 cut at ten
// characters, then the start date and time. start should be eight characters, as in 12/17/26,
// because the time is put at a fixed eight bytes after it. The memo field stays blank, as the
// store fills it in.
logrec::RecordBytes Fields(std::string_view fn01, std::string_view start = "12/17/26", char flag = ' ') {
  logrec::RecordBytes bytes;
  bytes.fill(' ');
  bytes[0] = static_cast<std::uint8_t>(flag);
  std::memcpy(bytes.data() + 1, fn01.data(), std::min<std::size_t>(fn01.size(), 10));
  // STARTDATE and STARTTIME follow the fifteen fields.
  std::size_t at = 1;
  for (std::size_t i = 0; i < 15; ++i) at += logrec::kLogTableFields[i].Width;
  std::memcpy(bytes.data() + at, start.data(), start.size());
  std::memcpy(bytes.data() + at + 8, "09:15", 5);
  return bytes;
}

class DatabaseTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
  // database and connection.
  void SetUp() override {
    ASSERT_EQ(db.Error(), "");
    ASSERT_TRUE(Connect(log, db.Address("team"))) << "the test server is not there";
  }
  // Gives false for a bad address and for a failed connection alike, and asserts nothing itself,
  // so that writer threads can count the failure in their own way.
  static bool Connect(Database& into, const std::string& uri) {
    Address address;
    std::string error;
    if (!ParseAddress(uri, address, error)) return false;
    return into.Connect(address).Ok();
  }
  // Sends all the names in one Append, so they are stored together under consecutive numbers;
  // first receives the number of the first of them.
  Outcome Add(Database& to, std::vector<std::string> names, std::int32_t& first) {
    std::vector<NewRow> rows;
    for (const std::string& name : names) rows.push_back({Fields(name), "memo of " + name, ""});
    return to.Append(rows, first);
  }

  // Members are destroyed in reverse order, so log goes before db drops the database.
  TestDatabase db;
  Database log;
};

TEST_F(DatabaseTest, InitMakesTheLogOnceAndOpenFindsItsLabels) {
  // Connecting to a log that does not exist succeeds; it is Open that tells it is missing.
  EXPECT_EQ(log.Open().fault, Fault::NoLog);
  Labels labels;
  labels.title = "Office \x82t\x82";  // été
  labels.labels[3] = "Client";
  ASSERT_TRUE(log.Create(labels).Ok());
  // A second Create must refuse and leave the log alone, and its message must name the log.
  const Outcome again = log.Create(labels);
  EXPECT_EQ(again.fault, Fault::Exists);
  EXPECT_NE(again.message.find("team"), std::string::npos) << again.message;

  Database other;
  ASSERT_TRUE(Connect(other, db.Address("team")));
  ASSERT_TRUE(other.Open().Ok());
  EXPECT_EQ(other.LogLabels().title, labels.title);
  EXPECT_EQ(other.LogLabels().labels[3], "Client");
  EXPECT_EQ(other.KnownCount(), 0);
  // Outside readers see typed columns and one version row.
  EXPECT_EQ(db.Value("SELECT title FROM vortan_team_meta"), "Office été");
  EXPECT_EQ(db.Value("SELECT schema_version FROM vortan_team_meta"), "1");
  EXPECT_EQ(
      db.Value(
          "SELECT count(*) FROM pg_indexes WHERE tablename = 'vortan_team' AND indexdef LIKE '%start_at%'"),
      "1");
  // A second log in the same database is a log of its own.
  Database second;
  ASSERT_TRUE(Connect(second, db.Address("second")));
  EXPECT_EQ(second.Open().fault, Fault::NoLog);
  EXPECT_TRUE(second.Create({}).Ok());
}

TEST_F(DatabaseTest, AppendReadAndTheCheckedRewrite) {
  ASSERT_TRUE(log.Create({}).Ok());
  std::int32_t first = 0;
  ASSERT_TRUE(Add(log, {"one", "two", "three"}, first).Ok());
  EXPECT_EQ(first, 1);
  // The flag * marks a deleted record, and nullopt stands for a record without a memo.
  std::vector<NewRow> noMemo = {{Fields("four", "12/18/26", '*'), std::nullopt, ""}};
  ASSERT_TRUE(log.Append(noMemo, first).Ok());
  EXPECT_EQ(first, 4);

  std::vector<StoredRow> rows;
  // Ten records are asked for from number 2, but the log ends at 4: three come back, and asking
  // past the end is no failure.
  ASSERT_TRUE(log.Read(2, 10, true, rows).Ok());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].recNo, 2);
  EXPECT_EQ(rows[0].memo, "memo of two");
  EXPECT_TRUE(rows[0].hasMemo);
  EXPECT_FALSE(rows[2].hasMemo);
  EXPECT_EQ(rows[2].bytes[0], '*');
  EXPECT_EQ(db.Value("SELECT deleted FROM vortan_team WHERE recno = 4"), "t");
  // The record's 12/18/26 and 09:15 become one timestamp, with the two-digit year 26 read as 2026.
  EXPECT_EQ(db.Value("SELECT start_at FROM vortan_team WHERE recno = 4"), "2026-12-18 09:15:00");

  // Two workstations take record 2; the first one's rewrite wins, the
  // second is refused, also when only the memo changed.
  const logrec::RecordBytes snapshot = rows[0].bytes;
  const std::string memo = "a new memo";
  // Rewrite takes the record number, the bytes the caller read before, the bytes to store and the
  // memo, where nullptr means no new memo. Here the same bytes are given twice, so only the memo
  // changes.
  ASSERT_TRUE(log.Rewrite({2, &snapshot, &snapshot, &memo}).Ok());
  logrec::RecordBytes mine = Fields("mine");
  // The ordinary fields still equal the snapshot, yet the rewrite is refused, because the memo was
  // replaced after the snapshot was taken.
  EXPECT_EQ(log.Rewrite({2, &snapshot, &mine, nullptr}).fault, Fault::Changed);
  ASSERT_TRUE(log.Read(2, 1, true, rows).Ok());
  EXPECT_EQ(rows[0].memo, "a new memo");
  EXPECT_EQ(rows[0].bytes[1], 't') << "the refused rewrite wrote nothing";
  // The same change goes through once the expected bytes come from a fresh Read.
  EXPECT_TRUE(log.Rewrite({2, &rows[0].bytes, &mine, nullptr}).Ok());
  EXPECT_EQ(log.Rewrite({9, &snapshot, &mine, nullptr}).fault, Fault::NoRecord);
}

// A batch goes to the server as COPY, single records as INSERT: both
// give back every byte, the characters COPY escapes and a record kept as
// bytes included.
TEST_F(DatabaseTest, BatchesAndSingleRecordsKeepEveryByte) {
  ASSERT_TRUE(log.Create({}).Ok());
  std::vector<NewRow> rows;
  for (int i = 0; i < 12; ++i) {
    // In COPY's text form a tab ends a column, a line end ends the row and \N means null, so any
    // of these left unescaped would split or change the row.
    NewRow row{Fields("r" + std::to_string(i)), "tab\tback\\slash\\N\r\nline \x82\xAB\x01", ""};
    if (i == 3) row.bytes[20] = 0;        // no character: kept as bytes
    if (i == 4) row.memo = std::nullopt;  // no memo
    if (i == 5) row.memo = std::string(4095, '\xDB');
    if (i == 6) row.bytes[0] = '*';
    rows.push_back(row);
  }
  std::int32_t first = 0;
  const Outcome batch = log.Append(rows, first);  // one batch
  ASSERT_TRUE(batch.Ok()) << batch.message;
  for (const NewRow& row : rows) ASSERT_TRUE(log.Append({row}, first).Ok());  // one by one
  // first now holds the number of the last single append: 12 from the batch and 12 more make 24.
  EXPECT_EQ(first, 24);
  std::vector<StoredRow> back;
  ASSERT_TRUE(log.Read(1, 24, true, back).Ok());
  ASSERT_EQ(back.size(), 24u);
  for (std::size_t i = 0; i < 24; ++i) {
    // The second dozen repeats the first: back[15] is record 16 and was sent as rows[3].
    const NewRow& sent = rows[i % 12];
    logrec::RecordBytes expected = sent.bytes;
    // The store writes a memo field into the last ten bytes of the record, which were sent blank.
    // The expected bytes need the same field before the whole records can be compared.
    const std::string memoField = MemoFieldOf(back[i].memoKey, sent.memo.has_value());
    std::copy(memoField.begin(), memoField.end(), expected.end() - 10);
    EXPECT_EQ(back[i].bytes, expected) << i;
    EXPECT_EQ(back[i].hasMemo, sent.memo.has_value()) << i;
    EXPECT_EQ(back[i].memo, sent.memo.value_or("")) << i;
    if (back[i].hasMemo) {
      std::string memo;
      ASSERT_TRUE(log.ReadMemo(back[i].memoKey, memo).Ok());
      EXPECT_EQ(memo, back[i].memo) << "the key finds the memo";
    }
  }
}

TEST_F(DatabaseTest, EightWritersAtOnceKeepTheNumbersDense) {
  ASSERT_TRUE(log.Create({}).Ok());
  constexpr int kWriters = 8, kEach = 25;
  std::vector<std::thread> writers;
  // Each thread writes only its own element and the vector keeps its size while they run, so the
  // counts need no lock. They are checked after the join.
  std::vector<int> failures(kWriters, 0);
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&, w] {
      // Each writer has its own connection, since one libpq connection cannot be used by two
      // threads at once.
      Database mine;
      if (!Connect(mine, db.Address("team"))) {
        failures[w] = kEach;
        return;
      }
      for (int i = 0; i < kEach; ++i) {
        std::int32_t first = 0;
        // Single records and pairs, so batches interleave too.
        std::vector<std::string> names = {"w" + std::to_string(w)};
        if (i % 5 == 0) names.push_back("w" + std::to_string(w) + "b");
        if (!Add(mine, names, first).Ok()) ++failures[w];
      }
    });
  for (std::thread& t : writers) t.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  // i = 0, 5, 10, 15 and 20 add a second record, so each writer stores 25 + 5 = 30 and all eight
  // store 240.
  const int expected = kWriters * (kEach + kEach / 5);
  std::int32_t count = 0;
  ASSERT_TRUE(log.Count(count).Ok());
  EXPECT_EQ(count, expected);
  EXPECT_EQ(db.Value("SELECT count(*) FROM vortan_team"), std::to_string(expected));
  // Rows and highest number are both 240, so as long as no number is used twice, none is missing.
  EXPECT_EQ(db.Value("SELECT max(recno) FROM vortan_team"), std::to_string(expected));
  std::vector<std::string> faults;
  ASSERT_TRUE(log.Check(faults).Ok());
  EXPECT_TRUE(faults.empty());
}

TEST_F(DatabaseTest, AFailedChangeLeavesNothingAndCheckTellsOutsideDamage) {
  ASSERT_TRUE(log.Create({}).Ok());
  std::int32_t first = 0;
  ASSERT_TRUE(Add(log, {"one"}, first).Ok());
  // A change that fails half way (here the second of two appends inside
  // one transaction) leaves the log as it was.
  const Outcome failed = log.InTransaction([&]() -> Outcome {
    // This append succeeds, but inside the open transaction that is not yet a commit. The outcome
    // the callback returns decides, and the Refused below takes the record back.
    Outcome o = Add(log, {"two"}, first);
    if (!o.Ok()) return o;
    return {Fault::Refused, "stopped"};
  });
  EXPECT_EQ(failed.fault, Fault::Refused);
  std::int32_t count = 0;
  ASSERT_TRUE(log.Count(count).Ok());
  EXPECT_EQ(count, 1);
  EXPECT_EQ(db.Value("SELECT count(*) FROM vortan_team"), "1");

  // Does two kinds of damage behind the store's back: an FN01 of eleven characters where the
  // record has room for ten, and a record count of 3 over a single row.
  ASSERT_EQ(
      db.Sql("UPDATE vortan_team SET fn01 = repeat('x', 11); UPDATE vortan_team_meta SET record_count = 3"),
      "");
  std::vector<std::string> faults;
  // Check is Ok although the log is damaged: the outcome tells whether the check could run, and
  // faults lists what it found.
  ASSERT_TRUE(log.Check(faults).Ok());
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_NE(faults[0].find("record count is 3"), std::string::npos) << faults[0];
  EXPECT_NE(faults[1].find("record 1"), std::string::npos) << faults[1];
}

// A writer kept waiting by another one's open batch says so after a
// second, and goes on, numbered after it, once that one commits.
TEST_F(DatabaseTest, AWriterKeptWaitingIsTold) {
  ASSERT_TRUE(log.Create({}).Ok());
  // The changes stay open until CommitChanges, and other writers to this log wait that long.
  ASSERT_TRUE(log.BeginChanges().Ok());
  std::int32_t first = 0;
  ASSERT_TRUE(Add(log, {"held"}, first).Ok());
  Database other;
  ASSERT_TRUE(Connect(other, db.Address("team")));
  std::vector<bool> told;
  other.SetWaitNotice([&](bool waiting) { told.push_back(waiting); });
  std::int32_t otherFirst = 0;
  Outcome added;
  std::thread waiting([&] { added = Add(other, {"waits"}, otherFirst); });
  // Must be longer than the second after which the notice comes, or told would stay empty.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(log.CommitChanges().Ok());
  waiting.join();
  EXPECT_TRUE(added.Ok()) << added.message;
  // The held record has number 1. The waiting one gets its number when its turn comes, so it is 2
  // and leaves no gap.
  EXPECT_EQ(otherFirst, 2);
  // One call when the wait grows long and one when it is over, with none repeated in between.
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST_F(DatabaseTest, AReadingRoleReadsAndIsRefusedAWrite) {
  ASSERT_TRUE(log.Create({}).Ok());
  std::int32_t first = 0;
  ASSERT_TRUE(Add(log, {"one"}, first).Ok());
  // Roles belong to the whole server and not to one database, so the role's name carries the
  // database's name to keep tests running at once apart.
  ASSERT_EQ(db.Sql("CREATE ROLE reader_" + db.Name() +
                   " LOGIN; GRANT SELECT ON vortan_team, vortan_team_meta TO reader_" + db.Name()),
            "");
  Database reader;
  ASSERT_TRUE(Connect(reader, db.Address("team", "reader_" + db.Name())));
  ASSERT_TRUE(reader.Open().Ok());
  std::vector<StoredRow> rows;
  EXPECT_TRUE(reader.Read(1, 5, true, rows).Ok());
  EXPECT_EQ(rows.size(), 1u);
  const Outcome refused = Add(reader, {"two"}, first);
  EXPECT_EQ(refused.fault, Fault::ReadOnlyRole);
  EXPECT_NE(refused.message.find("may only read"), std::string::npos) << refused.message;
  (void)db.Sql("DROP OWNED BY reader_" + db.Name() + "; DROP ROLE reader_" + db.Name());
}

TEST_F(DatabaseTest, AReadOnlyServerAndADroppedConnectionAreTold) {
  ASSERT_TRUE(log.Create({}).Ok());
  // A standby refuses every write as a read-only transaction does.
  ASSERT_EQ(db.Sql("ALTER DATABASE " + db.Name() + " SET default_transaction_read_only = on"), "");
  // The setting is taken up when a session starts, so it needs a connection made after the ALTER.
  Database standby;
  ASSERT_TRUE(Connect(standby, db.Address("team")));
  std::int32_t first = 0;
  EXPECT_EQ(Add(standby, {"one"}, first).fault, Fault::Standby);
  std::vector<StoredRow> rows;
  EXPECT_TRUE(standby.Read(1, 5, true, rows).Ok());

  // The server ends the connection: the next statement says so, and a new
  // connection works.
  const std::string pid = db.Value("SELECT pid FROM pg_stat_activity WHERE datname = '" + db.Name() +
                                   "' AND pid <> pg_backend_pid() LIMIT 1");
  // Makes sure there is a session to end, so that the drop below really happens.
  ASSERT_FALSE(pid.empty());
  (void)db.Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + db.Name() +
               "' AND pid <> pg_backend_pid()");
  // log was connected before its session was ended and learns of it only with this statement,
  // which fails with Dropped instead of being quietly repeated.
  const Outcome dropped = log.Count(first);
  EXPECT_EQ(dropped.fault, Fault::Dropped) << dropped.message;
  // The next statement connects again.
  EXPECT_TRUE(log.Count(first).Ok());
  Database again;
  EXPECT_TRUE(Connect(again, db.Address("team")));
  EXPECT_TRUE(again.Open().Ok());
}

// A stream the server ends in its middle is a failure, never a pass that
// ended early; a stream left early lets the connection go on.
TEST_F(DatabaseTest, AStreamCutOffFailsAndOneLeftEarlyLetsTheNextStatementRun) {
  ASSERT_TRUE(log.Create({}).Ok());
  ASSERT_TRUE(log.Open().Ok());
  std::vector<NewRow> rows;
  for (int i = 1; i <= 4000; ++i)
    rows.push_back({Fields("r" + std::to_string(i)), std::string(1000, 'm'), ""});
  std::int32_t first = 0;
  ASSERT_TRUE(log.Append(rows, first).Ok());

  StoredRow row;
  Outcome o;
  // Left after a few rows: the next statement is answered.
  ASSERT_TRUE(log.StartStream(1, 4000, true).Ok());
  for (int i = 1; i <= 10; ++i) {
    // NextStreamed gives false both at the end of a stream and at a failure; only the outcome
    // tells them apart.
    ASSERT_TRUE(log.NextStreamed(row, o)) << o.message;
    EXPECT_EQ(row.recNo, i);
    EXPECT_EQ(row.memo.size(), 1000u);
  }
  std::int32_t count = 0;
  // 3990 rows are still unread here, and libpq takes no new command on a connection before the
  // last one's results are done with, so Count has to end the stream first.
  EXPECT_TRUE(log.Count(count).Ok());
  EXPECT_EQ(count, 4000);
  EXPECT_FALSE(log.NextStreamed(row, o)) << "another statement ended it";
  EXPECT_TRUE(o.Ok());

  // Four megabytes do not fit in the socket's buffers: the server that
  // ends the connection leaves the rest unsent.
  ASSERT_TRUE(log.StartStream(1, 4000, true).Ok());
  // One row is taken first, so the stream is known to be running when the connection is ended.
  ASSERT_TRUE(log.NextStreamed(row, o));
  (void)db.Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + db.Name() +
               "' AND pid <> pg_backend_pid()");
  int taken = 1;
  while (log.NextStreamed(row, o)) ++taken;
  // Fewer than 4000 rows shows that the cut fell inside the stream; without the fault below, a
  // caller would take it for a complete pass.
  EXPECT_LT(taken, 4000);
  EXPECT_EQ(o.fault, Fault::Dropped) << o.message;
  // The next statement connects again.
  EXPECT_TRUE(log.Count(count).Ok());
}

// A long pass takes the stamps in the server's binary form: each must
// read as the text form the windows ask for gives it.
TEST_F(DatabaseTest, AStampInBinaryReadsAsTheServerWritesIt) {
  PGconn* conn = PQconnectdb(
      ("dbname=" + db.Name() + " host=" + testing::ServerSocketFolder() + " user=postgres").c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  for (const char* stamp :
       {"2026-12-17 09:15", "1979-01-01 00:00", "2078-12-31 23:59", "2000-01-01 00:00", "1999-12-31 23:59:59",
        "2000-02-29 12:00", "1900-03-01 01:02:03", "2100-02-28 00:00", "0001-01-01 00:00",
        "0044-03-15 12:00 BC", "9999-12-31 23:59:59", "12345-06-07 08:09", "infinity", "-infinity"}) {
    const char* values[] = {stamp};
    // The last argument asks for binary results. Text has the same bytes in either form, so the
    // to_char column can still be read as a string. Where to_char gives null, coalesce makes it
    // empty, and StampText must then give empty text too.
    PGresult* res = PQexecParams(conn,
                                 "SELECT $1::timestamp, coalesce(to_char($1::timestamp, "
                                 "'YYYY-MM-DD HH24:MI:SS'), '')",
                                 1, nullptr, values, nullptr, nullptr, 1);
    ASSERT_EQ(PQresultStatus(res), PGRES_TUPLES_OK) << PQresultErrorMessage(res);
    ASSERT_EQ(PQgetlength(res, 0, 0), 8);
    // The server sends a timestamp as a signed count of microseconds from 2000-01-01, high byte
    // first: that midnight is 0, and 1999-12-31 23:59:59 is -1000000.
    std::int64_t micros = 0;
    // For a stamp before 2000 the last shift reaches the sign bit, so the shifting is done
    // unsigned and the result cast back.
    for (int i = 0; i < 8; ++i)
      micros = static_cast<std::int64_t>(static_cast<std::uint64_t>(micros) << 8 |
                                         static_cast<unsigned char>(PQgetvalue(res, 0, 0)[i]));
    std::array<char, 32> text{};
    EXPECT_EQ(StampText(micros, text), std::string_view(PQgetvalue(res, 0, 1))) << stamp;
    PQclear(res);
  }
  PQfinish(conn);
}

TEST(DatabaseConnect, AServerThatIsNotThereIsToldWithItsReason) {
  Address address;
  std::string error;
  // The socket folder does not exist, so this needs no server. The URI carries a password so that
  // the last check has something to look for in the message.
  ASSERT_TRUE(ParseAddress("postgresql://kim:s3cret@/v?host=/nonexistent-socket-folder&connect_timeout=2",
                           address, error));
  Database log;
  const Outcome o = log.Connect(address);
  EXPECT_EQ(o.fault, Fault::Unreachable);
  EXPECT_NE(o.message.find("No such file or directory"), std::string::npos) << o.message;
  EXPECT_EQ(o.message.find("s3cret"), std::string::npos) << o.message;
}

}  // namespace
}  // namespace vortan::pgstore
