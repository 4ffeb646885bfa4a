// The log kept in a PostgreSQL database: the address that names it (a
// libpq connection URI with our own log= parameter), the typed rows that
// outside readers see and their conversion from and to the program's
// 512-byte record buffers, and the operations on one log through libpq,
// each change one transaction with its values bound as parameters; the
// questions the server answers itself (a report's sums, the records of a
// range of days from its index on the stamps); and the store of such a
// log behind the interface every user of a log has.
// May use logrec/, textkit/ and platform/; nothing here draws.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "logrec/log_store.h"
#include "logrec/logrec.h"
#include "textkit/textkit.h"

// libpq's result, named without its header.
struct pg_result;

namespace vortan::pgstore {

// ---- the address (address.cc) -------------------------------------------

// Whether a log's place names a database (postgresql:// or postgres://)
// rather than a folder.  Such a text is never taken as a path.
bool IsDatabaseAddress(std::string_view place);

constexpr std::size_t kLogNameMax = 31;
// Letters, digits and '_', 1 to kLogNameMax of them: the log's name becomes
// part of its tables' names.
bool ValidLogName(std::string_view name);

struct Address {
  std::string connection;  // the URI without log=, for libpq as it is
  std::string log = "main";
  std::string shown;  // the URI for messages: any password left out
};
// Takes log=NAME out of the URI's parameters (the first one counts; a
// second is refused) and checks it.  False with the reason in error.
bool ParseAddress(std::string_view place, Address& address, std::string& error);
// The URI without the password of its user part or of a password=
// parameter, for every message that names the server.
std::string ShownAddress(std::string_view uri);

// ---- typed rows (rows.cc) -----------------------------------------------

// A record as its row holds it.  The fields and the memo are UTF-8; the
// stamps are the local times the record holds, "YYYY-MM-DD HH:MM:00", and
// elapsed the record's hh:mm as whole minutes.  A record whose bytes the
// typed columns cannot give back exactly (a damaged stamp, a byte that is
// no character) keeps those bytes in raw as well, so nothing is lost on
// the way to the server and back.
struct Row {
  bool deleted = false;
  std::array<std::string, 15> fields;
  std::optional<std::string> start, stop;
  std::optional<std::int32_t> elapsedMinutes;
  std::optional<std::string> raw;  // the 512 bytes, only when needed
};

// bytes -> row; MEMOFLD is not part of it (the memo is in the row itself).
Row RowOfRecord(const logrec::RecordBytes& bytes);
// row -> bytes; MEMOFLD gets memoField (10 columns, right-aligned).
void RecordOfRow(const Row& row, std::string_view memoField, logrec::RecordBytes& bytes);
// A row as a binary result gives it, its values seen where they lie: the
// same conversion as RecordOfRow, without a copy of each value.
struct RowView {
  bool deleted = false;
  std::array<std::string_view, 15> fields;      // UTF-8
  std::optional<std::string_view> start, stop;  // "YYYY-MM-DD HH:MM:SS"
  std::optional<std::int32_t> elapsedMinutes;
  std::optional<std::string_view> raw;
};
void RecordOfView(const RowView& row, std::string_view memoField, logrec::RecordBytes& bytes);
// A timestamp's binary value (microseconds from 2000-01-01) as the text
// to_char(..., 'YYYY-MM-DD HH24:MI:SS') gives, in text; empty for the
// infinities.
// days, when given, keeps the last day's date: the records of a log come
// many to a day.
struct StampDays {
  std::int64_t days = INT64_MIN;
  textkit::CalendarDate date;
};
std::string_view StampText(std::int64_t micros, std::array<char, 32>& text, StampDays* days = nullptr);
// UTF-8 as code page 437, as platform::Utf8ToCp437 gives it; plain ASCII
// is taken as it is.
std::string Cp437OfUtf8(std::string_view utf8);
// What MEMOFLD holds in a record read from the database: its memo's key
// where it has a memo, blank where it has none.  Each memo stored gets a
// key of its own, as each memo the files store gets blocks of its own, so
// a record whose memo was changed meanwhile differs in its bytes, and the
// checked rewrite's comparison of bytes sees it; the key finds the memo.
std::string MemoFieldOf(std::int64_t memoKey, bool hasMemo);

// ---- the log on a server (database.cc) ----------------------------------

enum class Fault {
  None,
  Unreachable,   // no connection: the server's reason
  NoLog,         // the database holds no such log
  Exists,        // init of a log that is there
  NotEmpty,      // copy into a log with records
  Dropped,       // the connection broke in the middle
  ReadOnlyRole,  // the role may not write
  Standby,       // the server is a read-only standby
  Changed,       // a rewrite found the record changed meanwhile
  NoRecord,      // no record of that number
  Refused,       // any other answer of the server
};

struct Outcome {
  Fault fault = Fault::None;
  std::string message;  // one line, naming the server; never a password
  bool Ok() const { return fault == Fault::None; }
};

// A record as read: its bytes (MEMOFLD as MemoFieldOf gives it), its memo
// in code page 437 when it has one, and its revision (counted up by every
// change, for outside readers that cache rows).
struct StoredRow {
  std::int32_t recNo = 0;
  logrec::RecordBytes bytes{};
  bool hasMemo = false;
  std::string memo;
  std::int64_t revision = 0;
  std::int64_t memoKey = 0;
};

// A record to append: its bytes (MEMOFLD is not stored), its memo in code
// page 437 (none: nullopt) and, for an entry stored from the entry file,
// the entry's id, so that a store that reached the server before a kill
// is found again instead of made twice.
struct NewRow {
  logrec::RecordBytes bytes{};
  std::optional<std::string> memo;
  std::string entryId;
};

// The title line and fifteen labels of Q7FNAMES.CFG, code page 437.
struct Labels {
  std::string title;
  std::array<std::string, 15> labels;
};

// The title and labels of a Q7FNAMES.CFG's bytes, as the program reads
// them, and the file's bytes for them (each line ended by CR LF).
Labels LabelsOfConfig(std::string_view configBytes);
std::string ConfigOfLabels(const Labels& labels);

// A rewrite: the record's bytes as read (the check), the new bytes, and
// the new memo when it was edited.
struct RowRewrite {
  std::int32_t recNo = 0;
  const logrec::RecordBytes* snapshot = nullptr;
  const logrec::RecordBytes* bytes = nullptr;
  const std::string* memo = nullptr;      // nullptr: the memo stays
  logrec::RecordBytes* reread = nullptr;  // when given: the bytes found (also when refused)
  std::int64_t* memoKey = nullptr;        // when given: the memo's key after the rewrite
  // The record was taken with its deletion mark (to clear it): the mark
  // found is not a change.
  bool anyFlag = false;
};

class Database {
 public:
  Database();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Connects; Unreachable with the server's reason.
  Outcome Connect(const Address& address);
  bool Connected() const;
  void Disconnect();
  const Address& Where() const { return address_; }

  // Makes the log in one transaction: its tables, its index and its
  // schema version row with the labels.  Exists when it is there.
  Outcome Create(const Labels& labels);
  // Finds the log and reads its record count and labels: NoLog when the
  // database holds no such log.
  Outcome Open();
  const Labels& LogLabels() const { return labels_; }
  // The record count as the server has it now.
  Outcome Count(std::int32_t& count);
  // The count read by the last Open, Count, Append or Read.
  std::int32_t KnownCount() const { return count_; }

  // Records first to first+count-1 with their memos, in record order
  // (fewer at the end of the log); memos are read only when asked.
  Outcome Read(std::int32_t first, std::int32_t count, bool withMemos, std::vector<StoredRow>& rows);
  // Appends the rows in one transaction: numbers count+1 onwards, dense
  // under any number of writers.  firstRecNo gets the first one's number.
  // memoKeys, when given, gets each row's memo key (0: no memo).
  Outcome Append(const std::vector<NewRow>& rows, std::int32_t& firstRecNo,
                 std::vector<std::int64_t>* memoKeys = nullptr);
  // A pass over records first to last in record order by one COPY, which
  // the server sends on while the rows are taken: no round trip and no
  // result held whole per window.  Only outside a transaction, since a
  // stream ended early is cancelled.  Memos are read only when asked.
  // newestFirst: from last down to first.
  Outcome StartStream(std::int32_t first, std::int32_t last, bool withMemos, bool newestFirst = false);
  // The stream's next row: false at its end, or once it was ended (by
  // EndStream, or by any other statement, which ends it first), with a
  // failure in outcome.
  bool NextStreamed(StoredRow& row, Outcome& outcome);
  bool Streaming() const { return streaming_; }
  bool StreamHasMemos() const { return streamMemos_; }
  void EndStream();
  // The memos of records first to first+count-1, by their keys.
  Outcome ReadMemos(std::int32_t first, std::int32_t count,
                    std::unordered_map<std::int64_t, std::string>& memos);
  // The memo of key (MEMOFLD's number); NoRecord when no record has it.
  Outcome ReadMemo(std::int64_t key, std::string& memo);
  // The live records whose span may meet local minutes start .. stop
  // (LogStore::RecordsMeeting), by the indexes on the stamps.
  Outcome RecordsMeeting(std::int64_t start, std::int64_t stop, std::vector<std::int32_t>& recNos);
  // What a search of field i may find (LogStore::RecordsHolding).
  Outcome RecordsHolding(std::size_t i, const std::vector<std::string>& classes,
                         logrec::LogStore::Candidates& found);
  // The record an entry with this id became, 0 when none did.
  Outcome FindEntry(std::string_view entryId, std::int32_t& recNo);
  // The checked rewrite: refused (Changed, nothing written) when the
  // record's bytes are no longer the snapshot, else written with its
  // revision counted up, in one transaction.
  Outcome Rewrite(const RowRewrite& rewrite);
  // What check reports: a line per fault of the schema, the numbering and
  // the values an outside writer may have left (empty when sound), and
  // the counts of a sound log.
  struct CheckCounts {
    std::int64_t records = 0, deleted = 0, memos = 0, keptAsBytes = 0;
  };
  Outcome Check(std::vector<std::string>& faults, CheckCounts* counts = nullptr);

  // The changes up to CommitChanges in one transaction (the store's
  // change sections and append batches); AbortChanges rolls it back.
  Outcome BeginChanges();
  Outcome CommitChanges();
  void AbortChanges();
  bool InChanges() const { return depth_ > 0; }
  // Told true when a statement has waited a second for the server (another
  // writer's lock, a busy server), false once it is answered.
  void SetWaitNotice(std::function<void(bool waiting)> notice) { waitNotice_ = std::move(notice); }

  // ---- questions answered by the server (questions.cc) ----
  // The live records summed per the question's fields and start period,
  // each record that runs past the midnight after its start on its own.
  struct Sums {
    std::int32_t firstRecNo = 0;
    std::int64_t records = 0, minutes = 0, unreadable = 0;
    bool raw = false;    // among them a record kept as its bytes
    bool whole = false;  // one record on its own
    Row row;             // the question's fields, the start (and for one record its stop and elapsed time)
  };
  Outcome Sum(const logrec::SumQuestion& question, const std::function<void(const Sums&)>& visit);
  // The numbers of the records that start on the days from .. to (ISO
  // dates, either absent), live ones or all, and those whose start the
  // typed column lacks, in record order; at most most + 1 of them (more
  // than most: the caller reads every record instead).
  Outcome StartingIn(const std::optional<std::string>& from, const std::optional<std::string>& to,
                     bool includeDeleted, std::int64_t most, std::vector<std::int32_t>& recNos);
  // Those records (in record order) without their memos.
  Outcome ReadNumbered(const std::vector<std::int32_t>& recNos, std::vector<StoredRow>& rows);

  // Runs change inside one transaction of its own: committed when change
  // returns an Ok outcome, rolled back otherwise (copy's all or nothing).
  Outcome InTransaction(const std::function<Outcome()>& change);

  // The names of the log's two tables, quoted as identifiers.
  std::string RecordsTable() const;
  std::string MetaTable() const;
  std::string MemoKeys() const;

 private:
  struct Connection;
  Outcome Exec(const std::string& sql, const std::vector<std::optional<std::string>>& params,
               std::vector<std::vector<std::optional<std::string>>>* result = nullptr);
  pg_result* Run(const std::string& sql, const std::vector<const char*>& values);
  // A query whose rows are handed to visit one at a time as they arrive,
  // so that an answer of a million rows is never held whole.
  using Values = std::vector<std::optional<std::string_view>>;
  Outcome Stream(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                 const std::function<void(const Values&)>& visit);
  void ConnectAgainWhenLost();
  Outcome Begin();
  Outcome Finish(Outcome outcome);
  Outcome Fail(const std::string& what);
  // The outcome of a failed statement, by its SQLSTATE; clears res.
  Outcome FailureOf(pg_result* res);
  // Appends through COPY, numbered from firstRecNo (a batch of at least
  // kCopyFrom rows: one round trip instead of one per row).
  Outcome CopyRows(const std::vector<NewRow>& rows, std::int32_t firstRecNo,
                   const std::vector<std::string>& keys);
  // New memo keys, one for each row that has a memo.
  Outcome NewMemoKeys(const std::vector<NewRow>& rows, std::vector<std::string>& keys);
  static constexpr std::size_t kCopyFrom = 8;

  std::unique_ptr<Connection> connection_;
  Address address_;
  Labels labels_;
  std::int32_t count_ = 0;
  int depth_ = 0;         // transactions open (InTransaction nests the changes in one)
  bool aborted_ = false;  // a statement of the open transaction failed
  std::function<void(bool)> waitNotice_;
  // The open stream: what was received of it and not yet taken, in
  // libpq's message (streamMessage_) or, for a tuple cut between two
  // messages, joined in streamData_.
  bool streaming_ = false, streamMemos_ = false, streamHeader_ = false;
  char* streamMessage_ = nullptr;
  std::string streamData_;
  std::string_view streamView_;
  std::size_t streamAt_ = 0;
  StampDays stampDays_;
  void FreeStreamMessage();
};

constexpr int kSchemaVersion = 1;

// ---- behind the store interface (log_store.cc) ---------------------------

// The store of a log at a postgresql:// or postgres:// address, for the
// programs' mains to register (logrec::StoreBackends): the record buffers,
// memo areas and results every user of a log gets from the files.
logrec::StoreBackend PostgresBackend();

}  // namespace vortan::pgstore
