// export --sqlite: the log as an SQLite database, for queries in SQL and
// the many tools that read SQLite.  The column names come from the user's
// labels, so every name is quoted as an identifier and every value bound as
// a parameter: nothing of the log ever becomes SQL text of its own.
#include <sqlite3.h>

#include <ostream>

#include "formats/formats.h"
#include "logrec/logrec.h"
#include "toolbase/toolbase.h"
#include "tools/export.h"

namespace vortan::tools {

namespace {

// "name" with its double quotes doubled: an SQL identifier, whatever it holds.
std::string QuotedIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// One database being written: the connection, the statements, the first
// failure.  Ends closed, whatever happened.
class Database {
 public:
  Database(const std::string& path, const char* vfs) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        vfs) != SQLITE_OK)
      Fail("cannot open");
  }
  ~Database() { Close(); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  void Execute(const std::string& sql) {
    if (Ok() && sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (Ok() &&
        sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK)
      Fail(sql);
    return statement;
  }
  // Binds values 1, 2, ... in order and runs the statement once.
  class Row {
   public:
    // buffer keeps the converted texts of the row; it is the caller's, so
    // a pass over many rows allocates nothing per row.
    Row(Database& db, sqlite3_stmt* statement, std::string* buffer = nullptr)
        : db_(db), statement_(statement), buffer_(buffer) {
      if (buffer_) buffer_->clear();
    }
    // A text that lives until the row is inserted: SQLite takes it as it is.
    Row& Text(std::string_view text) {
      if (statement_)
        Check(sqlite3_bind_text(statement_, ++index_, text.data(), static_cast<int>(text.size()),
                                SQLITE_STATIC));
      return *this;
    }
    // Stored text (a memo: its CR LF as line breaks), converted to UTF-8
    // into the row's buffer and bound when the row is inserted.
    Row& StoredText(std::string_view cp437, bool memo = false) {
      const std::size_t at = buffer_->size();
      if (memo) {
        AppendOutputMemo(*buffer_, cp437, false);
      } else {
        AppendOutputText(*buffer_, cp437, false);
      }
      pending_[pendingCount_++] = {++index_, at, buffer_->size() - at};
      return *this;
    }
    Row& TextOrNull(std::string_view text) { return text.empty() ? Null() : Text(text); }
    Row& Integer(std::optional<long> value) {
      if (!value) return Null();
      if (statement_) Check(sqlite3_bind_int64(statement_, ++index_, *value));
      return *this;
    }
    Row& Null() {
      if (statement_) Check(sqlite3_bind_null(statement_, ++index_));
      return *this;
    }
    void Insert() {
      if (!statement_ || !db_.Ok()) return;
      // The buffer has stopped growing: its texts stay where they are now
      // until the step has read them.
      for (std::size_t i = 0; i < pendingCount_; ++i) {
        const Pending& p = pending_[i];
        Check(sqlite3_bind_text(statement_, p.index, buffer_->data() + p.offset, static_cast<int>(p.length),
                                SQLITE_STATIC));
      }
      if (!db_.Ok()) return;
      if (sqlite3_step(statement_) != SQLITE_DONE) db_.Fail("cannot insert a row");
      // Every row binds every value, so the bindings need no clearing.
      sqlite3_reset(statement_);
    }

   private:
    void Check(int result) {
      if (result != SQLITE_OK) db_.Fail("cannot bind a value");
    }
    struct Pending {
      int index = 0;
      std::size_t offset = 0, length = 0;
    };
    Database& db_;
    sqlite3_stmt* statement_;
    std::string* buffer_;
    int index_ = 0;
    std::array<Pending, kTextFieldCount + 1> pending_{};
    std::size_t pendingCount_ = 0;
  };

  void Finish(sqlite3_stmt* statement) { sqlite3_finalize(statement); }

  void Close() {
    if (db_ && sqlite3_close(db_) != SQLITE_OK && Ok()) error_ = "cannot close the database";
    db_ = nullptr;
  }

  void Fail(std::string_view what) {
    if (!Ok()) return;
    error_ = std::string(what.substr(0, what.find(' ', 20))) + ": " +
             (db_ ? sqlite3_errmsg(db_) : "out of memory");
  }

 private:
  sqlite3* db_ = nullptr;
  std::string error_;
};

void WriteTables(Database& db, LogReader& reader, const SqliteExport& what, int& readResult) {
  const std::array<std::string, kTextFieldCount>& labels = what.labels;
  std::array<std::string, kTextFieldCount> names = ColumnNames(labels, kExportColumns);
  // A NUL would end the statement's text early; the field name stands in.
  for (int i = 0; i < kTextFieldCount; ++i)
    if (names[i].find('\0') != std::string::npos) names[i] = logrec::kLogTableFields[i].Name;

  // The file is renamed into place only when whole and removed on any
  // failure, so it needs no journal and no syncs before the last.
  db.Execute("PRAGMA journal_mode = OFF");
  db.Execute("PRAGMA synchronous = OFF");
  db.Execute("PRAGMA temp_store = MEMORY");
  // Large pages: most rows, memo and all, fit one, so fewer pages are
  // split, linked and written.  A small cache: the transaction spills to
  // the file, which costs a write of each full page once (they are filled
  // in record order and not touched again), where holding the whole
  // database in memory cost its size in memory and the page faults to get
  // it.
  db.Execute("PRAGMA page_size = 65536");
  db.Execute("PRAGMA cache_size = -2048");
  db.Execute("PRAGMA locking_mode = EXCLUSIVE");
  db.Execute("BEGIN");
  std::string create = "CREATE TABLE \"records\" (\"record\" INTEGER PRIMARY KEY";
  std::string insert = "INSERT INTO \"records\" VALUES (?";
  for (const std::string& name : names) {
    create += ", " + QuotedIdentifier(name) + " TEXT";
    insert += ", ?";
  }
  create +=
      ", \"start\" TEXT, \"stop\" TEXT, \"elapsed_minutes\" INTEGER, \"memo\" TEXT,"
      " \"deleted\" INTEGER NOT NULL)";
  insert += ", ?, ?, ?, ?, ?)";
  db.Execute(create);
  db.Execute(
      "CREATE TABLE \"labels\" (\"field\" TEXT PRIMARY KEY, \"position\" INTEGER NOT NULL,"
      " \"label\" TEXT NOT NULL, \"name\" TEXT NOT NULL)");

  sqlite3_stmt* records = db.Prepare(insert);
  std::string texts, start, stop;
  readResult = reader.ForEach(what.withDeleted, true, [&](const StoredRecord& r) {
    if (!db.Ok() || (what.keeps && !what.keeps(r))) return;
    Database::Row row(db, records, &texts);
    row.Integer(r.recNo);
    for (int i = 0; i < kTextFieldCount; ++i) row.StoredText(WithoutTrailingBlanks(r.values[i]));
    const std::optional<int> minutes = ParseClockMinutes(r.values[kElapsedField]);
    start = IsoStamp(r.values[kStartDateField], r.values[kStartTimeField]);
    stop = IsoStamp(r.values[kStopDateField], r.values[kStopTimeField]);
    row.TextOrNull(start)
        .TextOrNull(stop)
        .Integer(minutes ? std::optional<long>(*minutes) : std::nullopt)
        .StoredText(r.memo, true)
        .Integer(r.deleted ? 1 : 0)
        .Insert();
  });
  db.Finish(records);

  sqlite3_stmt* labelRows = db.Prepare("INSERT INTO \"labels\" VALUES (?, ?, ?, ?)");
  for (int i = 0; i < kTextFieldCount; ++i) {
    Database::Row(db, labelRows)
        .Text(logrec::kLogTableFields[i].Name)
        .Integer(i + 1)
        .Text(ToUtf8(WithoutTrailingBlanks(labels[i])))
        .Text(names[i])
        .Insert();
  }
  db.Finish(labelRows);
  db.Execute("COMMIT");
}

}  // namespace

int WriteSqliteExport(ToolEnv& env, LogReader& reader, const SqliteExport& what) {
  platform::FileSystem& files = env.files;
  // The system's words are taken at once: the removal after a failure
  // would replace them.
  auto failed = [&](const std::string& doing, int result) {
    return doing + ": Error #" + std::to_string(result) + " (" + files.LastErrorText() + ")";
  };
  // SQLite's count of the memory it holds takes a lock on every
  // allocation; this process never asks for it.  Refused (and harmless)
  // once SQLite has started.
  (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  std::string part;
  platform::FileHandle handle = platform::kNoFile;
  std::string error;
  int r = files.CreateOutput(what.path, handle, part);
  if (r != 0) error = failed("cannot make a file beside it", r);
  int readResult = kExitOk;
  if (error.empty()) {
    SqliteFile file(files, handle);
    Database db(part, file.Vfs());
    WriteTables(db, reader, what, readResult);
    db.Close();
    error = file.FailedResult() != 0 ? file.Failure() : db.Error();
  }
  if (error.empty() && (r = files.Sync(handle)) != 0) error = failed("cannot write", r);
  // Put in place while still open, so that it is known to be the file
  // written.
  if (error.empty() && (r = files.PutOutput(part, what.path, handle)) != 0)
    error = failed("cannot replace it", r);
  // Synced and in place, the database is whole: a failing close cannot take
  // that back.
  if (handle != platform::kNoFile) (void)files.Close(handle);
  if (!error.empty()) {
    if (!part.empty()) (void)files.Remove(part);
    env.err << "vortan-tool export: " << what.path << ": " << error << "\n";
    return kExitWriteFailed;
  }
  return readResult;
}

}  // namespace vortan::tools
