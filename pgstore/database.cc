// One log on a PostgreSQL server through libpq: its two tables (the
// records, and the row of its schema version, record count and labels),
// every value a bound parameter, every change one transaction.  Appends
// count the record number up in the log's row, whose row lock keeps the
// numbers dense while any number of writers append at once.
#include <poll.h>

#include <cstdlib>
#include <cstring>

#include "pgstore/libpq_library.h"
#include "pgstore/pgstore.h"

namespace vortan::pgstore {

namespace {

using Params = std::vector<std::optional<std::string>>;
using Rows = std::vector<std::vector<std::optional<std::string>>>;

// The columns of a record row, in the order every statement names them.
constexpr const char* kRowColumns =
    "deleted, fn01, fn02, fn03, fn04, fn05, fn06, fn07, fn08, fn09, fn10, fn11, fn12, fn13, fn14, fn15, "
    "start_at, stop_at, elapsed_minutes, raw";
// Tied to kRowColumns: one flag, fifteen fields, two stamps, the elapsed minutes and the raw
// bytes, 1 + 15 + 2 + 1 + 1 = 20. Append's casts, Rewrite's parameter numbers and the place of
// recno in NewRowValues rest on it, so a new column changes the lists, this count, AddRowParams
// and kTypes together.
constexpr int kRowColumnCount = 20;
// How a row is read: the stamps in one form whatever the session's
// DateStyle, the memo's presence beside it.
constexpr const char* kReadColumns =
    "recno, deleted, fn01, fn02, fn03, fn04, fn05, fn06, fn07, fn08, fn09, fn10, fn11, fn12, fn13, fn14, "
    "fn15, "
    "to_char(start_at, 'YYYY-MM-DD HH24:MI:SS'), to_char(stop_at, 'YYYY-MM-DD HH24:MI:SS'), elapsed_minutes, "
    "raw, memo_key, revision";

// The hex input form of bytea: a backslash and an x, then two digits a byte, high half first, so
// the bytes 0x4F 0x0A become \x4f0a. An empty input gives the bare prefix, which the server stores
// as an empty value and not as NULL.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "\\x";
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The reverse of Hex. Text without the prefix gives an empty string, and a last digit without a
// partner is dropped by the loop's bound.
std::string Unhex(std::string_view text) {
  std::string out;
  if (text.substr(0, 2) != "\\x") return out;
  // Expects a hex digit. In ASCII the digits sort before the letters, so one comparison parts
  // them, and setting bit 0x20 folds upper case into lower: 'F' becomes 'f', and 'f' - 'a' + 10 is
  // 15.
  auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 2; i + 1 < text.size(); i += 2)
    out += static_cast<char>(value(text[i]) * 16 + value(text[i + 1]));
  return out;
}

// The row's values as parameters, in kRowColumns' order.
void AddRowParams(const Row& row, Params& params) {
  params.push_back(row.deleted ? "true" : "false");
  for (const std::string& field : row.fields) params.push_back(field);
  params.push_back(row.start);
  params.push_back(row.stop);
  // An elapsed time that is not there goes as NULL, which keeps it apart from an elapsed time of 0
  // minutes.
  params.push_back(row.elapsedMinutes ? std::optional<std::string>(std::to_string(*row.elapsedMinutes))
                                      : std::nullopt);
  // Parameters are sent as C strings without lengths, where a NUL byte would end the value early;
  // as hex digits the raw bytes get through whole.
  params.push_back(row.raw ? std::optional<std::string>(Hex(*row.raw)) : std::nullopt);
}

// A value of COPY's text form, the characters COPY gives a meaning
// escaped; runs of plain characters go in one append.
void AppendCopyValue(std::string_view value, std::string& out) {
  // Start of the run not yet copied. For a, tab, b: the tab at place 1 flushes "a", adds a
  // backslash and t, and sets from to 2; the append after the loop then adds "b".
  std::size_t from = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c != '\\' && c != '\t' && c != '\n' && c != '\r') continue;
    out.append(value, from, i - from);
    out += '\\';
    out += c == '\\' ? '\\' : c == '\t' ? 't' : c == '\n' ? 'n' : 'r';
    from = i + 1;
  }
  out.append(value, from, value.size() - from);
}

// A row of COPY's text form: the values by tabs, \\N for none.
void AppendCopyLine(const Params& values, std::string& out) {
  bool first = true;
  for (const auto& value : values) {
    if (!first) out += '\t';
    first = false;
    // A value whose own text is a backslash and N leaves AppendCopyValue with its backslash
    // doubled, so it cannot be taken for the NULL mark written below.
    if (value) {
      AppendCopyValue(*value, out);
    } else {
      out += "\\N";
    }
  }
  out += '\n';
}

// "$first, $first+1, ..." for count parameters.
std::string Placeholders(int first, int count) {
  // Placeholders(3, 15) gives "$3, $4" and so on up to "$17"; a count of 0 gives an empty string.
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += "$" + std::to_string(first + i);
  }
  return out;
}

// A row as read with kReadColumns.
StoredRow StoredOf(const std::vector<std::optional<std::string>>& values) {
  // The indexes follow kReadColumns: 0 recno, 1 deleted, 2 to 16 the fields, 17 and 18 the stamps,
  // 19 elapsed, 20 raw, 21 memo_key, 22 revision. A memo asked for besides stands at 23 and is
  // left to the caller. NextStreamed uses the same places, so the two orders must change together.
  Row row;
  row.deleted = values[1].value_or("f") == "t";
  for (std::size_t i = 0; i < 15; ++i) row.fields[i] = values[2 + i].value_or("");
  row.start = values[17];
  row.stop = values[18];
  if (values[19]) row.elapsedMinutes = std::atoi(values[19]->c_str());
  if (values[20]) row.raw = Unhex(*values[20]);
  StoredRow stored;
  stored.recNo = std::atoi(values[0].value_or("0").c_str());
  // Whether a record has a memo is told by its key and not by the memo's text. Without one the key
  // reads as 0 beside hasMemo false, and both go into the memo field of the record's bytes.
  stored.hasMemo = values[21].has_value();
  stored.memoKey = std::atoll(values[21].value_or("0").c_str());
  stored.revision = std::atoll(values[22].value_or("0").c_str());
  RecordOfRow(row, MemoFieldOf(stored.memoKey, stored.hasMemo), stored.bytes);
  return stored;
}

// Code page 437 memo text to what the row holds, and back, at most the
// memo area's text.
std::string MemoFromRow(std::string_view utf8) {
  std::string memo = Cp437OfUtf8(utf8);
  // Cut after the conversion, because the limit counts code page 437 bytes. A character such as é
  // takes two bytes in UTF-8 but one here, so a cut made earlier would come at the wrong place and
  // could split a character.
  if (memo.size() > logrec::kMemoAreaSize - 1) memo.resize(logrec::kMemoAreaSize - 1);
  return memo;
}

// One line of a server's message: its line breaks and tabs become blanks.
std::string OneLine(const char* text) {
  std::string out;
  // A null pointer reads as an empty text, so a missing error field can be passed straight in.
  // Runs of blanks shrink to one: "a", two line breaks and "b" come out as "a b".
  for (const char* p = text ? text : ""; *p; ++p) {
    const char c = (*p == '\n' || *p == '\t' || *p == '\r') ? ' ' : *p;
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

// Owns the loaded libpq entry points together with the connection made through them. The
// destructor's body runs before its members go, so PQfinish can still be called through pq.
struct Database::Connection {
  Libpq pq;
  PGconn* conn = nullptr;
  ~Connection() {
    if (conn) pq.PQfinish(conn);
  }
};

Database::Database() = default;
// The held message must be given back through the connection's PQfreemem, and the body of the
// destructor runs while connection_ is still there.
Database::~Database() { FreeStreamMessage(); }

// The log's name becomes part of a quoted identifier, which no bound parameter can stand for. That
// is why Connect puts it through ValidLogName before a statement can be built from it.
std::string Database::RecordsTable() const { return "\"vortan_" + address_.log + "\""; }
std::string Database::MetaTable() const { return "\"vortan_" + address_.log + "_meta\""; }
std::string Database::MemoKeys() const { return "\"vortan_" + address_.log + "_memo\""; }

bool Database::Connected() const {
  return connection_ && connection_->pq.PQstatus(connection_->conn) == CONNECTION_OK;
}

// Resets the stream's reading state as one. streamView_ looks either into streamMessage_ or into
// streamData_, so it must not outlive them, and streamAt_ counts within that view.
void Database::FreeStreamMessage() {
  // A message is only ever held while its connection is.
  if (streamMessage_ && connection_) connection_->pq.PQfreemem(streamMessage_);
  streamMessage_ = nullptr;
  streamData_.clear();
  streamView_ = {};
  streamAt_ = 0;
}

void Database::Disconnect() {
  // The order matters: the message goes back through the connection's own function, so it is freed
  // before connection_ is reset. Clearing depth_ forgets an open change, which the server rolls
  // back when its connection ends.
  streaming_ = false;
  FreeStreamMessage();
  connection_.reset();
  depth_ = 0;
}

Outcome Database::Connect(const Address& address) {
  // A second Connect drops the first connection along with its stream and open change, even when
  // the new address is then refused.
  Disconnect();
  address_ = address;
  if (!ValidLogName(address_.log))
    return {Fault::Refused, address_.shown + ": not a log name: " + address_.log};
  // The URI goes to libpq whole (expand_dbname), so its parameters and
  // PG* variables work as everywhere; the texts travel as UTF-8.
  const char* keys[] = {"dbname", "client_encoding", "fallback_application_name", nullptr};
  // Paired with keys by position, both ended by a null pointer. client_encoding stands after
  // dbname, so it wins over one given inside the URI; the conversions to and from code page 437
  // count on UTF-8 arriving.
  const char* values[] = {address_.connection.c_str(), "UTF8", "vortan", nullptr};
  connection_ = std::make_unique<Connection>();
  if (std::string why; !LoadLibpq(connection_->pq, why)) {
    Disconnect();
    return {Fault::Unreachable, address_.shown + ": " + why};
  }
  connection_->conn = connection_->pq.PQconnectdbParams(keys, values, 1);
  if (connection_->pq.PQstatus(connection_->conn) != CONNECTION_OK) {
    // The message is copied into the outcome before Disconnect, since libpq's error text belongs
    // to the connection that Disconnect closes.
    Outcome failed{Fault::Unreachable, address_.shown + ": cannot connect: " +
                                           OneLine(connection_->pq.PQerrorMessage(connection_->conn))};
    Disconnect();
    return failed;
  }
  return {};
}

// For failures that come with no result to read. A missing or lost connection is reported as
// Dropped and leaves `what` unused, which is why callers that have just found Connected() false
// pass an empty text.
Outcome Database::Fail(const std::string& what) {
  if (!connection_) return {Fault::Dropped, address_.shown + ": not connected"};
  PGconn* conn = connection_->conn;
  if (connection_->pq.PQstatus(conn) != CONNECTION_OK)
    return {Fault::Dropped, address_.shown + ": the connection to the server was lost: " +
                                OneLine(connection_->pq.PQerrorMessage(conn))};
  return {Fault::Refused,
          address_.shown + ": " + what + ": " + OneLine(connection_->pq.PQerrorMessage(conn))};
}

// Takes over res and clears it, so a caller must not clear it again. A null res, as Run gives when
// a statement could not be sent, has no fields; the text then comes from the connection instead.
Outcome Database::FailureOf(PGresult* res) {
  const char* state = connection_->pq.PQresultErrorField(res, PG_DIAG_SQLSTATE);
  // The state and the message are copied out first, because their memory belongs to the result
  // cleared just below.
  const std::string code = state ? state : "";
  const std::string reason = OneLine(connection_->pq.PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY));
  connection_->pq.PQclear(res);
  // The server has ended the transaction's work: only a rollback is left.
  if (depth_ > 0) aborted_ = true;
  // A server shutting down may still deliver an error while the connection looks sound, so the
  // state is looked at too: class 08 is the connection exceptions, and the 57P codes are a
  // shutdown, a crash and a server not yet taking connections.
  if (connection_->pq.PQstatus(connection_->conn) != CONNECTION_OK || code.substr(0, 2) == "08" ||
      code == "57P01" || code == "57P02" || code == "57P03")
    return {Fault::Dropped,
            address_.shown + ": the connection to the server was lost: " +
                (reason.empty() ? OneLine(connection_->pq.PQerrorMessage(connection_->conn)) : reason)};
  if (code == "42501")
    return {Fault::ReadOnlyRole, address_.shown + ": this role may only read the log (" + reason + ")"};
  if (code == "25006")
    return {Fault::Standby,
            address_.shown +
                ": the server takes no changes (a hot standby, or a read-only database); changes go "
                "to the primary"};
  if (code == "42P01") return {Fault::NoLog, address_.shown + ": " + reason};
  // 42P07 is a table that is there already, 23505 a unique value stored twice. An entry id
  // appended a second time therefore comes back as Exists, just like a log created twice.
  if (code == "42P07" || code == "23505") return {Fault::Exists, address_.shown + ": " + reason};
  return {Fault::Refused,
          address_.shown + ": " +
              (reason.empty() ? OneLine(connection_->pq.PQerrorMessage(connection_->conn)) : reason)};
}

// The path of nearly all statements: it ends a running stream, makes a lost connection again when
// no change is open, runs the SQL and copies the rows out. Without `result` the rows are dropped;
// on failure *result keeps what it held before.
Outcome Database::Exec(const std::string& sql, const Params& params, Rows* result) {
  EndStream();
  if (depth_ == 0) ConnectAgainWhenLost();
  if (!Connected()) return Fail("");
  std::vector<const char*> values;
  values.reserve(params.size());
  // These pointers borrow from params, which must stay unchanged until Run returns. A null pointer
  // is how libpq is told of SQL NULL.
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  PGresult* res = Run(sql, values);
  const ExecStatusType status = connection_->pq.PQresultStatus(res);
  // libpq reads the status of a null result as a fatal error, so a statement that Run could not
  // send ends up in FailureOf as well.
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return FailureOf(res);
  if (result) {
    result->clear();
    const int rows = connection_->pq.PQntuples(res), columns = connection_->pq.PQnfields(res);
    result->reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      std::vector<std::optional<std::string>> row;
      row.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c)
        row.push_back(connection_->pq.PQgetisnull(res, r, c)
                          ? std::nullopt
                          : std::optional<std::string>(std::string(
                                connection_->pq.PQgetvalue(res, r, c),
                                static_cast<std::size_t>(connection_->pq.PQgetlength(res, r, c)))));
      result->push_back(std::move(row));
    }
  }
  connection_->pq.PQclear(res);
  return {};
}

// With no notice set, one blocking call does it. Otherwise the statement is sent and waited for
// here, and waitNotice_ hears true once after a quiet second and false once when the wait is over;
// a quick statement brings no call.
PGresult* Database::Run(const std::string& sql, const std::vector<const char*>& values) {
  PGconn* conn = connection_->conn;
  if (!waitNotice_)
    return connection_->pq.PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                        values.data(), nullptr, nullptr, 0);
  // Sent, then waited for a second at a time, so that a statement kept
  // waiting (for another writer's lock, a busy server) is told.
  if (!connection_->pq.PQsendQueryParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                         values.data(), nullptr, nullptr, 0))
    return nullptr;
  bool told = false;
  // A failing PQconsumeInput also ends the loop; PQgetResult below then delivers the error, so it
  // needs no handling here.
  while (connection_->pq.PQconsumeInput(conn) && connection_->pq.PQisBusy(conn)) {
    pollfd ready{connection_->pq.PQsocket(conn), POLLIN, 0};
    if (poll(&ready, 1, 1000) == 0 && !told) {
      told = true;
      waitNotice_(true);
    }
  }
  if (told) waitNotice_(false);
  // The statement's result is the last one before the end.
  PGresult* last = nullptr;
  // PQgetResult must be called until it gives null, or the connection would not take the next
  // statement. Earlier results are cleared so that one result is left for the caller to own.
  while (PGresult* res = connection_->pq.PQgetResult(conn)) {
    if (last) connection_->pq.PQclear(last);
    last = res;
  }
  return last;
}

void Database::ConnectAgainWhenLost() {
  // A connection lost between two changes (a restart of the server) is
  // made again for the next one; inside a transaction the loss is the
  // change's failure, and nothing of it was stored.
  if (connection_ && connection_->pq.PQstatus(connection_->conn) == CONNECTION_BAD)
    connection_->pq.PQreset(connection_->conn);
}

Outcome Database::Begin() {
  // Must come before depth_ rises: from then on Exec makes no new connection, since a new session
  // would know nothing of the open transaction.
  if (depth_ == 0) ConnectAgainWhenLost();
  if (depth_++ > 0) return {};
  aborted_ = false;
  Outcome begun = Exec("BEGIN", {});
  // A change that never began must not count as open, or later calls would join a transaction the
  // server does not have.
  if (!begun.Ok()) depth_ = 0;
  return begun;
}

// Ends one level of a change; the outermost level alone talks to the server. If a statement failed
// at an inner level and its caller went on to report success, aborted_ still forces the ROLLBACK
// and turns the outcome into Refused. A refusal made by the code itself, such as Changed in
// Rewrite, leaves aborted_ alone, so an outer change may carry on and commit.
Outcome Database::Finish(Outcome outcome) {
  if (depth_ == 0) return outcome;
  if (--depth_ > 0) return outcome;
  if (outcome.Ok() && !aborted_) return Exec("COMMIT", {});
  const bool aborted = aborted_;
  aborted_ = false;
  // The rollback's own outcome is dropped in favour of the failure that led to it. With the
  // connection lost there is nothing to send, as the server discards the transaction itself.
  if (Connected()) (void)Exec("ROLLBACK", {});
  if (outcome.Ok() && aborted)
    return {Fault::Refused, address_.shown + ": a step of the change failed; nothing of it was stored"};
  return outcome;
}

// Calls may nest: an inner one joins the transaction already open, so Append or Rewrite between
// BeginChanges and CommitChanges is stored or dropped with the rest. `change` is not run when
// BEGIN fails.
Outcome Database::InTransaction(const std::function<Outcome()>& change) {
  Outcome begun = Begin();
  if (!begun.Ok()) return begun;
  return Finish(change());
}

Outcome Database::BeginChanges() { return Begin(); }
Outcome Database::CommitChanges() { return Finish({}); }
void Database::AbortChanges() {
  if (depth_ > 0) {
    // Drops to one level, so that Finish reaches 0 and rolls back however deeply the changes were
    // nested.
    depth_ = 1;
    (void)Finish({Fault::Refused, "abandoned"});
  }
}

Outcome Database::Create(const Labels& labels) {
  // Tables, sequence and indexes are made in one transaction, which PostgreSQL allows for such
  // statements, so a failure halfway leaves no half-made log behind.
  return InTransaction([&]() -> Outcome {
    Rows encoding;
    Outcome o = Exec("SELECT current_setting('server_encoding')", {}, &encoding);
    if (!o.Ok()) return o;
    if (encoding.empty() || encoding[0][0].value_or("") != "UTF8")
      return {Fault::Refused, address_.shown + ": the database's encoding is " + encoding[0][0].value_or("") +
                                  "; a log needs a UTF8 database (createdb -E UTF8)"};
    o = Exec("CREATE TABLE " + MetaTable() +
                 " (schema_version integer NOT NULL, record_count integer NOT NULL, title text NOT NULL, "
                 "labels text[] NOT NULL)",
             {});
    if (o.fault == Fault::Exists)
      return {Fault::Exists, address_.shown + ": the database holds a log \"" + address_.log + "\" already"};
    if (!o.Ok()) return o;
    // memo_key and entry_id are unique but may be NULL, and NULLs do not clash, so rows without a
    // memo or an entry id can be many. The CHECK keeps 0 out of recno, which lets FindEntry use 0
    // for "not found".
    o = Exec(
        "CREATE TABLE " + RecordsTable() +
            " (recno integer PRIMARY KEY CHECK (recno > 0), deleted boolean NOT NULL,"
            " fn01 text NOT NULL, fn02 text NOT NULL, fn03 text NOT NULL, fn04 text NOT NULL,"
            " fn05 text NOT NULL, fn06 text NOT NULL, fn07 text NOT NULL, fn08 text NOT NULL,"
            " fn09 text NOT NULL, fn10 text NOT NULL, fn11 text NOT NULL, fn12 text NOT NULL,"
            " fn13 text NOT NULL, fn14 text NOT NULL, fn15 text NOT NULL,"
            " start_at timestamp, stop_at timestamp, elapsed_minutes integer, memo text,"
            " memo_key bigint UNIQUE, revision bigint NOT NULL DEFAULT 1, entry_id text UNIQUE, raw bytea)",
        {});
    if (!o.Ok()) return o;
    o = Exec("CREATE SEQUENCE " + MemoKeys(), {});
    if (!o.Ok()) return o;
    o = Exec("CREATE INDEX ON " + RecordsTable() + " (start_at)", {});
    if (!o.Ok()) return o;
    o = Exec("CREATE INDEX ON " + RecordsTable() + " (stop_at)", {});
    if (!o.Ok()) return o;
    // Numbered to fit the INSERT below: $1 the schema version, $2 the title, $3 to $17 the fifteen
    // labels. The record count starts as a plain 0.
    Params params = {std::to_string(kSchemaVersion), platform::Cp437ToUtf8(labels.title)};
    for (const std::string& label : labels.labels) params.push_back(platform::Cp437ToUtf8(label));
    o = Exec("INSERT INTO " + MetaTable() + " VALUES ($1, 0, $2, ARRAY[" + Placeholders(3, 15) + "])",
             params);
    if (!o.Ok()) return o;
    labels_ = labels;
    count_ = 0;
    return {};
  });
}

Outcome Database::Open() {
  std::string columns = "schema_version, record_count, title";
  // Array subscripts in PostgreSQL start at 1. The labels come back as columns 3 to 17, behind
  // version, count and title.
  for (int i = 1; i <= 15; ++i) columns += ", labels[" + std::to_string(i) + "]";
  // Asked first, so that a log not there is no error that would end the
  // transaction Open may be part of (copy's, which makes the log then).
  Rows rows;
  Outcome o = Exec("SELECT to_regclass($1) IS NOT NULL", {MetaTable()}, &rows);
  if (!o.Ok()) return o;
  if (!rows.empty() && rows[0][0] == "t")
    o = Exec("SELECT " + columns + " FROM " + MetaTable(), {}, &rows);
  else
    rows.clear();
  // No log is found in three ways: to_regclass knew no such table, the table went away between the
  // two questions, or it is there without its row.
  if (o.fault == Fault::NoLog || (o.Ok() && rows.empty()))
    return {Fault::NoLog, address_.shown + ": the database holds no log \"" + address_.log + "\""};
  if (!o.Ok()) return o;
  const int version = std::atoi(rows[0][0].value_or("0").c_str());
  if (version != kSchemaVersion)
    return {Fault::Refused, address_.shown + ": the log \"" + address_.log + "\" has schema version " +
                                std::to_string(version) + "; this release reads version " +
                                std::to_string(kSchemaVersion)};
  count_ = std::atoi(rows[0][1].value_or("0").c_str());
  labels_.title = platform::Utf8ToCp437(rows[0][2].value_or(""));
  for (std::size_t i = 0; i < 15; ++i) labels_.labels[i] = platform::Utf8ToCp437(rows[0][3 + i].value_or(""));
  return {};
}

Outcome Database::Count(std::int32_t& count) {
  Rows rows;
  Outcome o = Exec("SELECT record_count FROM " + MetaTable(), {}, &rows);
  if (!o.Ok()) return o;
  if (rows.empty())
    return {Fault::NoLog, address_.shown + ": the log \"" + address_.log + "\" has no count row"};
  count = count_ = std::atoi(rows[0][0].value_or("0").c_str());
  return {};
}

// Gives the rows that exist in the range, so fewer than count may come back: first 101 and count
// 50 ask for 101 to 150. With withMemos the memo is a column behind kReadColumns' 23, at index 23.
Outcome Database::Read(std::int32_t first, std::int32_t count, bool withMemos, std::vector<StoredRow>& rows) {
  rows.clear();
  if (count <= 0) return {};
  Rows result;
  const std::string columns = std::string(kReadColumns) + (withMemos ? ", memo" : "");
  Outcome o = Exec(
      "SELECT " + columns + " FROM " + RecordsTable() + " WHERE recno BETWEEN $1 AND $2 ORDER BY recno",
      {std::to_string(first), std::to_string(static_cast<std::int64_t>(first) + count - 1)}, &result);
  if (!o.Ok()) return o;
  rows.reserve(result.size());
  for (const auto& values : result) {
    rows.push_back(StoredOf(values));
    if (withMemos && values[23]) rows.back().memo = MemoFromRow(*values[23]);
  }
  return {};
}

// Hands rows to visit as they arrive instead of gathering them. The views point into the current
// result and die when visit returns. visit must not ask this Database anything, as the statement
// is still being read. A failure can come after some rows were visited.
Outcome Database::Stream(const std::string& sql, const Params& params,
                         const std::function<void(const Values&)>& visit) {
  if (depth_ == 0) ConnectAgainWhenLost();
  if (!Connected()) return Fail("");
  PGconn* conn = connection_->conn;
  const Libpq& pq = connection_->pq;
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  if (!pq.PQsendQueryParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                            nullptr, nullptr, 0) ||
      !pq.PQsetSingleRowMode(conn))
    return Fail("cannot ask");
  Outcome outcome;
  Values row;
  while (PGresult* res = pq.PQgetResult(conn)) {
    const ExecStatusType status = pq.PQresultStatus(res);
    if (status == PGRES_SINGLE_TUPLE && outcome.Ok()) {
      const int columns = pq.PQnfields(res);
      row.assign(static_cast<std::size_t>(columns), std::nullopt);
      for (int c = 0; c < columns; ++c)
        if (!pq.PQgetisnull(res, 0, c))
          row[static_cast<std::size_t>(c)] = std::string_view(
              pq.PQgetvalue(res, 0, c), static_cast<std::size_t>(pq.PQgetlength(res, 0, c)));
      visit(row);
    } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && outcome.Ok()) {
      // The rest of the results is read to the end, so the connection is
      // ready for the next statement.
      outcome = FailureOf(res);
      continue;
    }
    pq.PQclear(res);
  }
  return outcome;
}

// The rows come in order of their number and not in the order asked. A number given twice yields
// one row, and a number without a record yields none.
Outcome Database::ReadNumbered(const std::vector<std::int32_t>& recNos, std::vector<StoredRow>& rows) {
  rows.clear();
  if (recNos.empty()) return {};
  std::string list = "{";
  // Builds PostgreSQL's array text as one parameter, whatever the count: 3 and 7 become {3,7}. The
  // size is above 1 once something follows the brace, which places the commas.
  for (const std::int32_t recNo : recNos) list += (list.size() > 1 ? "," : "") + std::to_string(recNo);
  list += "}";
  Rows result;
  Outcome o = Exec("SELECT " + std::string(kReadColumns) + " FROM " + RecordsTable() +
                       " WHERE recno = ANY($1::integer[]) ORDER BY recno",
                   {list}, &result);
  if (!o.Ok()) return o;
  rows.reserve(result.size());
  for (const auto& values : result) rows.push_back(StoredOf(values));
  return {};
}

namespace {

// A new row's values in the order of kRowColumns, then recno's, the
// memo's, its key's and the entry id's.
Params NewRowValues(const NewRow& row, std::int32_t recNo, const std::optional<std::string>& memoKey) {
  Params values;
  values.reserve(kRowColumnCount + 4);
  AddRowParams(RowOfRecord(row.bytes), values);
  values.push_back(std::to_string(recNo));
  values.push_back(row.memo ? std::optional<std::string>(platform::Cp437ToUtf8(*row.memo)) : std::nullopt);
  values.push_back(memoKey);
  values.push_back(row.entryId.empty() ? std::nullopt : std::optional<std::string>(row.entryId));
  return values;
}
constexpr const char* kNewRowColumns = ", recno, memo, memo_key, entry_id";

}  // namespace

// One key for each row that has a memo, in row order, and none for the others; readers of `keys`
// must step forward on memo rows alone. A sequence does not take numbers back on rollback, so keys
// may have gaps.
Outcome Database::NewMemoKeys(const std::vector<NewRow>& rows, std::vector<std::string>& keys) {
  keys.clear();
  std::size_t memos = 0;
  for (const NewRow& row : rows) memos += row.memo.has_value();
  if (memos == 0) return {};
  Rows result;
  Outcome o = Exec("SELECT nextval($1::regclass) FROM generate_series(1, $2)",
                   {MemoKeys(), std::to_string(memos)}, &result);
  if (!o.Ok()) return o;
  for (const auto& value : result) keys.push_back(value[0].value_or("0"));
  return {};
}

Outcome Database::Append(const std::vector<NewRow>& rows, std::int32_t& firstRecNo,
                         std::vector<std::int64_t>* memoKeys) {
  firstRecNo = 0;
  if (memoKeys) memoKeys->clear();
  if (rows.empty()) return {};
  // A few rows go one statement each; from kCopyFrom on they go through COPY, which spares a round
  // trip for each row. Both ways run in one transaction and number the rows without gaps from
  // firstRecNo.
  if (rows.size() < kCopyFrom) {
    // One statement a record: its number counted up in the log's row,
    // whose lock the next writer waits for until this one commits.
    static constexpr const char* kTypes[kRowColumnCount] = {
        "boolean", "text", "text", "text", "text", "text", "text",      "text",      "text",    "text",
        "text",    "text", "text", "text", "text", "text", "timestamp", "timestamp", "integer", "bytea"};
    std::string columns;
    // The parameters stand in a SELECT list, where the target columns give them no type, so each
    // one is cast to its column's type.
    for (int i = 0; i < kRowColumnCount; ++i)
      columns += "$" + std::to_string(i + 1) + "::" + kTypes[i] + ", ";
    const std::string insert =
        "WITH n AS (UPDATE " + MetaTable() + " SET record_count = record_count + 1 RETURNING record_count) " +
        "INSERT INTO " + RecordsTable() + " (" + kRowColumns + kNewRowColumns + ") SELECT " + columns +
        "n.record_count, $21::text, CASE WHEN $21::text IS NULL THEN NULL ELSE nextval($22::regclass) END, "
        "$23::text FROM n RETURNING recno, coalesce(memo_key, 0)";
    return InTransaction([&]() -> Outcome {
      for (const NewRow& row : rows) {
        // MemoKeys() fills the key's slot because $22 here is the sequence's name, from which the
        // statement draws the key itself. With the number at index 20 erased, the memo is $21, the
        // sequence $22 and the entry id $23.
        Params values = NewRowValues(row, 0, MemoKeys());
        values.erase(values.begin() + kRowColumnCount);  // the number comes from the log's row
        Rows added;
        Outcome o = Exec(insert, values, &added);
        if (!o.Ok()) return o;
        if (added.empty())
          return {Fault::NoLog, address_.shown + ": the log \"" + address_.log + "\" has no count row"};
        count_ = std::atoi(added[0][0].value_or("0").c_str());
        // The row lock is held until the commit, so the numbers of the later rows follow this one
        // directly.
        if (firstRecNo == 0) firstRecNo = count_;
        if (memoKeys) memoKeys->push_back(std::atoll(added[0][1].value_or("0").c_str()));
      }
      return {};
    });
  }
  return InTransaction([&]() -> Outcome {
    Rows counted;
    Outcome o = Exec("UPDATE " + MetaTable() + " SET record_count = record_count + $1 RETURNING record_count",
                     {std::to_string(rows.size())}, &counted);
    if (!o.Ok()) return o;
    if (counted.empty())
      return {Fault::NoLog, address_.shown + ": the log \"" + address_.log + "\" has no count row"};
    // The count after the whole batch was added: with 100 records before and 50 new ones it is
    // 150, and the first new number is 150 - 50 + 1 = 101.
    const std::int32_t last = std::atoi(counted[0][0].value_or("0").c_str());
    firstRecNo = last - static_cast<std::int32_t>(rows.size()) + 1;
    std::vector<std::string> keys;
    o = NewMemoKeys(rows, keys);
    if (o.Ok()) o = CopyRows(rows, firstRecNo, keys);
    if (o.Ok() && memoKeys) {
      std::size_t key = 0;
      // One entry a row, with 0 for a row without a memo, so the caller can match keys to rows by
      // index.
      for (const NewRow& row : rows) memoKeys->push_back(row.memo ? std::atoll(keys[key++].c_str()) : 0);
    }
    if (o.Ok()) count_ = last;
    return o;
  });
}

// Needs the numbers counted up and the keys drawn already, inside Append's transaction. The column
// list and NewRowValues must keep one order, since COPY matches values to columns by position.
Outcome Database::CopyRows(const std::vector<NewRow>& rows, std::int32_t firstRecNo,
                           const std::vector<std::string>& keys) {
  EndStream();
  PGconn* conn = connection_->conn;
  PGresult* started = connection_->pq.PQexec(
      conn, ("COPY " + RecordsTable() + " (" + kRowColumns + kNewRowColumns + ") FROM STDIN").c_str());
  if (connection_->pq.PQresultStatus(started) != PGRES_COPY_IN) return FailureOf(started);
  connection_->pq.PQclear(started);
  std::string data;
  std::int32_t recNo = firstRecNo;
  std::size_t key = 0;
  bool sent = true;
  for (const NewRow& row : rows) {
    const std::optional<std::string> memoKey = row.memo ? std::optional<std::string>(keys[key++])
                                                        : std::nullopt;
    AppendCopyLine(NewRowValues(row, recNo++, memoKey), data);
    // Sent on in pieces, so that the server takes the first rows while
    // the rest are made.
    if (data.size() >= (1u << 16)) {
      // Once a piece fails, `sent` stays false and nothing more goes out. PQputCopyEnd then
      // carries an error text, which makes the server fail the COPY instead of keeping the part it
      // got.
      sent = sent && connection_->pq.PQputCopyData(conn, data.data(), static_cast<int>(data.size())) == 1;
      data.clear();
    }
  }
  if (!data.empty())
    sent = sent && connection_->pq.PQputCopyData(conn, data.data(), static_cast<int>(data.size())) == 1;
  (void)connection_->pq.PQputCopyEnd(conn, sent ? nullptr : "the rows could not be sent");
  Outcome outcome;
  // Whether the rows were stored is known only from these results; a duplicate entry id, for one,
  // shows up here and not while sending.
  while (PGresult* res = connection_->pq.PQgetResult(conn)) {
    if (connection_->pq.PQresultStatus(res) != PGRES_COMMAND_OK && outcome.Ok()) {
      outcome = FailureOf(res);
    } else {
      connection_->pq.PQclear(res);
    }
  }
  if (outcome.Ok() && !sent) return Fail("sending the rows");
  return outcome;
}

namespace {

// The values of COPY's binary form are in network order.
std::int64_t BigEndian(const char* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<unsigned char>(p[i]);
  // Sign extension: the two bytes FF FF give 65535, whose bit 15 is set, so the upper 48 bits are
  // filled and -1 comes out. Eight bytes already fill the value, and a shift by 64 would be
  // undefined.
  if (bytes < 8 && (value >> (bytes * 8 - 1)) != 0) value |= ~0ULL << (bytes * 8);  // the sign
  return static_cast<std::int64_t>(value);
}

constexpr char kCopySignature[] = "PGCOPY\n\377\r\n";  // and its NUL: 11 bytes
// Signature, 4 bytes of flags and the 4-byte length of the header extension: 19 bytes, with that
// length at offset 15.
constexpr std::size_t kCopyHeader = 11 + 4 + 4;
// recno, the row's columns but the stamps' form, the memo's key, the
// revision and, when asked, the memo.
constexpr int kStreamColumns = 23;

}  // namespace

Outcome Database::StartStream(std::int32_t first, std::int32_t last, bool withMemos, bool newestFirst) {
  // Only one stream runs at a time. Rows are then taken with NextStreamed until it returns false;
  // any Exec in between ends the stream through EndStream.
  EndStream();
  // Ending a stream early cancels its statement on the server, and a cancelled statement would
  // take the surrounding transaction down with it.
  if (depth_ > 0) return {Fault::Refused, address_.shown + ": a stream inside a change"};
  ConnectAgainWhenLost();
  if (!Connected()) return Fail("");
  // COPY takes no parameters; the two numbers are the scanner's own.
  const std::string sql = "COPY (SELECT recno, " + std::string(kRowColumns) + ", memo_key, revision" +
                          (withMemos ? ", memo" : "") + " FROM " + RecordsTable() + " WHERE recno BETWEEN " +
                          std::to_string(first) + " AND " + std::to_string(last) + " ORDER BY recno" +
                          (newestFirst ? " DESC" : "") + ") TO STDOUT (FORMAT binary)";
  PGresult* started = connection_->pq.PQexec(connection_->conn, sql.c_str());
  if (connection_->pq.PQresultStatus(started) != PGRES_COPY_OUT) return FailureOf(started);
  connection_->pq.PQclear(started);
  streaming_ = true;
  streamMemos_ = withMemos;
  streamHeader_ = false;
  FreeStreamMessage();
  return {};
}

void Database::EndStream() {
  if (!streaming_) return;
  // Cleared first, so the stream counts as over whatever the steps below bring. Until the COPY has
  // been read to its end the connection takes no other statement, which is why Exec calls this
  // before it does anything else.
  streaming_ = false;
  FreeStreamMessage();
  PGconn* conn = connection_->conn;
  // Rows not taken are not wanted: the server is asked to stop sending
  // them, and what it sent meanwhile is read away with the end.
  if (PGcancel* cancel = connection_->pq.PQgetCancel(conn)) {
    char error[256];
    (void)connection_->pq.PQcancel(cancel, error, sizeof error);
    connection_->pq.PQfreeCancel(cancel);
  }
  char* data = nullptr;
  while (connection_->pq.PQgetCopyData(conn, &data, 0) > 0) connection_->pq.PQfreemem(data);
  while (PGresult* res = connection_->pq.PQgetResult(conn)) connection_->pq.PQclear(res);
}

// False means no row: either the end, with outcome Ok, or a failure told in outcome. After either
// the stream is closed, and further calls return false with an Ok outcome.
bool Database::NextStreamed(StoredRow& row, Outcome& outcome) {
  outcome = {};
  if (!streaming_) return false;
  PGconn* conn = connection_->conn;
  // At least `bytes` beyond streamAt_ of what was received, more taken
  // while a tuple is cut.  A message is read where libpq put it; only the
  // rest of a cut tuple is copied, joined to the next message.
  auto have = [&](std::size_t bytes) {
    // With 10 unread bytes and 12 wanted, a further message of 30 is joined to the rest, giving a
    // view of 40 with streamAt_ at 0. Pointers into the old view are dead after that, so callers
    // work out addresses again after have().
    while (streamView_.size() - streamAt_ < bytes) {
      char* data = nullptr;
      const int got = connection_->pq.PQgetCopyData(conn, &data, 0);
      if (got <= 0) return false;
      if (streamAt_ == streamView_.size()) {
        FreeStreamMessage();
        streamMessage_ = data;
        streamView_ = {data, static_cast<std::size_t>(got)};
      } else {
        std::string joined(streamView_.substr(streamAt_));
        joined.append(data, static_cast<std::size_t>(got));
        connection_->pq.PQfreemem(data);
        FreeStreamMessage();
        // The view is taken after the move: a short string keeps its characters inside the object,
        // so a view of `joined` would be left dangling.
        streamData_ = std::move(joined);
        streamView_ = streamData_;
      }
      streamAt_ = 0;
    }
    return true;
  };
  auto finish = [&](bool atEnd) {
    streaming_ = false;
    FreeStreamMessage();
    Outcome ended;
    while (PGresult* res = connection_->pq.PQgetResult(conn)) {
      if (connection_->pq.PQresultStatus(res) != PGRES_COMMAND_OK && ended.Ok()) {
        ended = FailureOf(res);
      } else {
        connection_->pq.PQclear(res);
      }
    }
    if (ended.Ok() && !atEnd) ended = Fail("reading the rows");
    outcome = ended;
    return false;
  };
  if (!streamHeader_) {
    if (!have(kCopyHeader) || streamView_.substr(streamAt_, 11) != std::string_view(kCopySignature, 11))
      return finish(false);
    // The extension is skipped by its length; the header is read once a stream, before its first
    // tuple.
    const std::int64_t extension = BigEndian(streamView_.data() + streamAt_ + 15, 4);
    streamAt_ += kCopyHeader;
    if (extension < 0 || !have(static_cast<std::size_t>(extension))) return finish(false);
    streamAt_ += static_cast<std::size_t>(extension);
    streamHeader_ = true;
  }
  if (!have(2)) return finish(false);
  const std::int64_t columns = BigEndian(streamView_.data() + streamAt_, 2);
  streamAt_ += 2;
  // A tuple begins with its column count in two bytes; -1 in that place marks the end of the data.
  if (columns == -1) {
    // The trailer; the end of the data comes next.
    char* data = nullptr;
    while (connection_->pq.PQgetCopyData(conn, &data, 0) > 0) connection_->pq.PQfreemem(data);
    return finish(true);
  }
  if (columns != kStreamColumns + (streamMemos_ ? 1 : 0)) return finish(false);
  // The whole tuple first (have() may move it), then each column as a
  // view into it; places are counted from the tuple's start.
  std::size_t at = 0;
  // A length of -1 stands for NULL and has no bytes behind it. A four-byte integer moves `at` by
  // 8, a NULL by 4.
  for (std::int64_t c = 0; c < columns; ++c) {
    if (!have(at + 4)) return finish(false);
    const std::int64_t length = BigEndian(streamView_.data() + streamAt_ + at, 4);
    at += 4 + static_cast<std::size_t>(std::max<std::int64_t>(length, 0));
    if (!have(at)) return finish(false);
  }
  std::array<std::optional<std::string_view>, kStreamColumns + 1> values;
  // From here to the end of the row have() is not called, so this pointer and the views made from
  // it stay good.
  const char* tuple = streamView_.data() + streamAt_;
  at = 0;
  for (std::int64_t c = 0; c < columns; ++c) {
    const std::int64_t length = BigEndian(tuple + at, 4);
    at += 4;
    if (length < 0) continue;
    values[static_cast<std::size_t>(c)].emplace(tuple + at, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length);
  }
  streamAt_ += at;
  // Takes integers of 4 or 8 bytes, as recno and memo_key are; a NULL or another width gives
  // `none`.
  auto number = [&](std::size_t c, std::int64_t none) {
    return values[c] && (values[c]->size() == 4 || values[c]->size() == 8)
               ? BigEndian(values[c]->data(), static_cast<int>(values[c]->size()))
               : none;
  };
  RowView view;
  view.deleted = values[1] && values[1]->size() == 1 && (*values[1])[0] != 0;
  for (std::size_t i = 0; i < 15; ++i) view.fields[i] = values[2 + i].value_or(std::string_view());
  std::array<char, 32> startText{}, stopText{};
  if (values[17] && values[17]->size() == 8) {
    // The text is written into the local array and viewed from there. An empty text leaves the
    // stamp unset, as a NULL would.
    const std::string_view text = StampText(number(17, 0), startText, &stampDays_);
    if (!text.empty()) view.start = text;
  }
  if (values[18] && values[18]->size() == 8) {
    const std::string_view text = StampText(number(18, 0), stopText, &stampDays_);
    if (!text.empty()) view.stop = text;
  }
  if (values[19]) view.elapsedMinutes = static_cast<std::int32_t>(number(19, 0));
  view.raw = values[20];
  row.recNo = static_cast<std::int32_t>(number(0, 0));
  row.hasMemo = values[21].has_value();
  row.memoKey = number(21, 0);
  row.revision = number(22, 0);
  // The record is built before returning, because the fields in view look into the stream's
  // message and the stamps into local arrays; the next call may free the one, and the return ends
  // the other.
  RecordOfView(view, MemoFieldOf(row.memoKey, row.hasMemo), row.bytes);
  row.memo.clear();
  if (streamMemos_ && values[23]) row.memo = MemoFromRow(*values[23]);
  return true;
}

// Memos keyed by memo_key, the key that the rows carry, so they can be joined to records read
// without them.
Outcome Database::ReadMemos(std::int32_t first, std::int32_t count,
                            std::unordered_map<std::int64_t, std::string>& memos) {
  memos.clear();
  Rows rows;
  Outcome o = Exec("SELECT memo_key, memo FROM " + RecordsTable() +
                       " WHERE recno BETWEEN $1 AND $2 AND memo_key IS NOT NULL",
                   {std::to_string(first), std::to_string(static_cast<std::int64_t>(first) + count - 1)},
                   &rows);
  if (!o.Ok()) return o;
  for (const auto& row : rows)
    memos[std::atoll(row[0].value_or("0").c_str())] = MemoFromRow(row[1].value_or(""));
  return {};
}

Outcome Database::ReadMemo(std::int64_t key, std::string& memo) {
  memo.clear();
  Rows rows;
  Outcome o = Exec("SELECT memo FROM " + RecordsTable() + " WHERE memo_key = $1", {std::to_string(key)},
                   &rows);
  if (!o.Ok()) return o;
  if (rows.empty()) return {Fault::NoRecord, address_.shown + ": no record has memo " + std::to_string(key)};
  memo = MemoFromRow(rows[0][0].value_or(""));
  return {};
}

// An id that is not found is no failure: the outcome is Ok and recNo is 0, a number no row can
// have.
Outcome Database::FindEntry(std::string_view entryId, std::int32_t& recNo) {
  recNo = 0;
  Rows rows;
  Outcome o = Exec("SELECT recno FROM " + RecordsTable() + " WHERE entry_id = $1", {std::string(entryId)},
                   &rows);
  if (!o.Ok()) return o;
  if (!rows.empty()) recNo = std::atoi(rows[0][0].value_or("0").c_str());
  return {};
}

// Writes a record only if it still holds the bytes the caller last saw. FOR UPDATE locks the row
// until the transaction ends, so no other writer gets in between the comparison and the UPDATE.
// snapshot and bytes must be set; reread, memoKey and memo may be left null or empty.
Outcome Database::Rewrite(const RowRewrite& rewrite) {
  return InTransaction([&]() -> Outcome {
    Rows current;
    Outcome o = Exec(
        "SELECT " + std::string(kReadColumns) + " FROM " + RecordsTable() + " WHERE recno = $1 FOR UPDATE",
        {std::to_string(rewrite.recNo)}, &current);
    if (!o.Ok()) return o;
    if (current.empty())
      return {Fault::NoRecord, address_.shown + ": the log has no record " + std::to_string(rewrite.recNo)};
    const StoredRow found = StoredOf(current[0]);
    // Filled before the comparison, so that after Changed the caller has the record as it stands
    // now, and its memo key.
    if (rewrite.reread) *rewrite.reread = found.bytes;
    if (rewrite.memoKey) *rewrite.memoKey = found.memoKey;
    logrec::RecordBytes expected = *rewrite.snapshot;
    // With anyFlag the first byte, the record's flag, is taken from the stored row, so a
    // difference there alone does not count as a change.
    if (rewrite.anyFlag) expected[0] = found.bytes[0];
    if (found.bytes != expected)
      return {Fault::Changed,
              address_.shown + ": record " + std::to_string(rewrite.recNo) + " changed meanwhile"};
    Params params = {std::to_string(rewrite.recNo)};
    AddRowParams(RowOfRecord(*rewrite.bytes), params);
    std::string sets;
    const std::string names = kRowColumns;
    std::size_t from = 0;
    // Makes "deleted = $2, fn01 = $3" and so on to "raw = $21", as $1 is the record number. At the
    // last name no comma is found, and substr takes the rest of the list.
    for (int i = 0; i < kRowColumnCount; ++i) {
      const std::size_t comma = names.find(", ", from);
      sets += names.substr(from, comma - from) + " = $" + std::to_string(i + 2) + ", ";
      from = comma + 2;
    }
    if (rewrite.memo) {
      // A memo of its own key: a workstation holding the old bytes sees
      // the change.
      params.push_back(platform::Cp437ToUtf8(*rewrite.memo));
      // The memo is $22 and the sequence's name $23, right after the twenty columns. Without a new
      // memo both memo and memo_key stay as they are.
      params.push_back(MemoKeys());
      sets += "memo = $" + std::to_string(kRowColumnCount + 2) + ", memo_key = nextval($" +
              std::to_string(kRowColumnCount + 3) + "::regclass), ";
    }
    Rows changed;
    o = Exec("UPDATE " + RecordsTable() + " SET " + sets +
                 "revision = revision + 1 WHERE recno = $1 RETURNING coalesce(memo_key, 0)",
             params, &changed);
    if (o.Ok() && rewrite.memoKey && !changed.empty())
      *rewrite.memoKey = std::atoll(changed[0][0].value_or("0").c_str());
    return o;
  });
}

// The outcome tells whether the log could be asked, and `faults` what is wrong with it; a log with
// faults still returns Ok.
Outcome Database::Check(std::vector<std::string>& faults, CheckCounts* counts) {
  faults.clear();
  Rows meta, numbers;
  Outcome o = Exec("SELECT schema_version, record_count FROM " + MetaTable(), {}, &meta);
  if (!o.Ok()) return o;
  // Without exactly one row there is no count to compare the records with, so the check ends here
  // and leaves counts untouched.
  if (meta.size() != 1) {
    faults.push_back("the log's version row is missing or doubled (" + std::to_string(meta.size()) +
                     " rows)");
    return {};
  }
  if (meta[0][0].value_or("") != std::to_string(kSchemaVersion))
    faults.push_back("schema version " + meta[0][0].value_or("none") + ", not " +
                     std::to_string(kSchemaVersion));
  o = Exec(
      "SELECT count(*), coalesce(min(recno), 0), coalesce(max(recno), 0), count(*) FILTER (WHERE deleted), "
      "count(memo_key), count(raw) FROM " +
          RecordsTable(),
      {}, &numbers);
  if (!o.Ok()) return o;
  if (counts) {
    counts->records = std::atoll(numbers[0][0].value_or("0").c_str());
    counts->deleted = std::atoll(numbers[0][3].value_or("0").c_str());
    counts->memos = std::atoll(numbers[0][4].value_or("0").c_str());
    counts->keptAsBytes = std::atoll(numbers[0][5].value_or("0").c_str());
  }
  const std::string count = meta[0][1].value_or("0");
  // Dense numbering means that count and highest number both equal the stored count and the lowest
  // is 1. With 5 records, a highest number of 6 shows a gap. An empty log reads 0, 0 and 0, so the
  // lowest is left out there.
  if (numbers[0][0] != count || numbers[0][2] != count || (count != "0" && numbers[0][1] != "1"))
    faults.push_back("the record count is " + count + " but the rows are " + numbers[0][0].value_or("0") +
                     " numbered " + numbers[0][1].value_or("0") + " to " + numbers[0][2].value_or("0"));
  // Values an outside writer may have put there that no record can hold.
  std::string tooLong;
  for (std::size_t i = 0; i < 15; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "fn%02zu", i + 1);
    tooLong += std::string(i ? " OR " : "") + "char_length(" + name + ") > " +
               std::to_string(logrec::kLogTableFields[i].Width);
  }
  Rows bad;
  // A NULL memo or elapsed time makes its test NULL, which does not pick the row. 1439 minutes is
  // 23 * 60 + 59. At most twenty records are listed.
  o = Exec(
      "SELECT recno FROM " + RecordsTable() + " WHERE " + tooLong +
          " OR char_length(memo) > 4095 OR elapsed_minutes NOT BETWEEN 0 AND 1439 ORDER BY recno LIMIT 20",
      {}, &bad);
  if (!o.Ok()) return o;
  for (const auto& row : bad)
    faults.push_back("record " + row[0].value_or("?") +
                     ": a value longer than its field, or an elapsed time beyond 23:59");
  return {};
}

// start and stop are minutes since 1970-01-01, turned into timestamps by the server.
Outcome Database::RecordsMeeting(std::int64_t start, std::int64_t stop, std::vector<std::int32_t>& recNos) {
  recNos.clear();
  // The typed stamps are the stored ones wherever they are there: a span
  // meets when it starts before the stop and ends after the start.  A
  // record without a typed start or stop (a damaged stamp, a stop left
  // blank) may still read as a span to the client: it is always given.
  // Three questions, each one index's range, instead of one that none serves.
  const std::string at = "timestamp '1970-01-01' + $1::bigint * interval '1 minute'";
  const std::string to = "timestamp '1970-01-01' + $2::bigint * interval '1 minute'";
  const std::string table = RecordsTable();
  Rows rows;
  // UNION drops doubles, so a record comes once, in order of number. Touching spans do not meet:
  // asked for minutes 60 to 120, a record that stops at 01:00 stays out, since stop_at must be
  // later than the start. A row without a stop is given when it starts before the asked stop.
  Outcome o = Exec("SELECT recno FROM " + table +
                       " WHERE NOT deleted AND start_at IS NULL UNION SELECT recno FROM " + table +
                       " WHERE NOT deleted AND stop_at IS NULL AND start_at < " + to +
                       " UNION SELECT recno FROM " + table + " WHERE NOT deleted AND stop_at > " + at +
                       " AND start_at < " + to + " ORDER BY 1",
                   {std::to_string(start), std::to_string(stop)}, &rows);
  if (!o.Ok()) return o;
  recNos.reserve(rows.size());
  for (const auto& row : rows) recNos.push_back(std::atoi(row[0].value_or("0").c_str()));
  return {};
}

Outcome Database::RecordsHolding(std::size_t i, const std::vector<std::string>& classes,
                                 logrec::LogStore::Candidates& found) {
  found = {};
  // One bracket of the characters each byte of a class is stored as, by
  // their code points, so that no character has a meaning in the pattern;
  // the pattern goes as a parameter.
  std::string pattern;
  for (const std::string& bytes : classes) {
    pattern += '[';
    for (char b : bytes) {
      if (b == '\0') continue;
      const std::string utf8 = platform::Cp437ToUtf8(std::string_view(&b, 1));
      char32_t cp = 0;
      if (platform::DecodeUtf8(utf8, cp) <= 0) continue;
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(cp));
      pattern += escape;
    }
    pattern += ']';
  }
  char column[8];
  std::snprintf(column, sizeof column, "fn%02zu", i + 1);
  Rows rows;
  // Rows with raw bytes are given whatever their column says, so `maybe` holds candidates whose
  // records the caller still has to test. Deleted rows come without a test too, and go to
  // `deleted` unless they have raw bytes. Both lists run from the highest number down.
  Outcome o = Exec("SELECT recno, raw IS NULL AND deleted FROM " + RecordsTable() +
                       " WHERE raw IS NOT NULL OR deleted OR " + column + " ~ $1 ORDER BY recno DESC",
                   {pattern}, &rows);
  if (!o.Ok()) return o;
  for (const auto& row : rows)
    (row[1] == "t" ? found.deleted : found.maybe).push_back(std::atoi(row[0].value_or("0").c_str()));
  return {};
}

}  // namespace vortan::pgstore
