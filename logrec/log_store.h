// The one interface to a log's records, whatever keeps them: the screens,
// the shell and the tool's commands read and change the log through a
// LogStore and nothing else.  The log's own folder of two dBASE files is
// the first kind of store; a store on a database server registers beside
// it (StoreBackends), so a new kind touches its own folder and the main
// that registers it, never its users.
//
// The currency is the 512-byte record buffer (RecordBytes): byte 0 is the
// deletion flag (' ' live, '*' deleted), then the fields of kLogTableFields
// at their full widths, code page 437, as the table file holds them.  The
// screens, the entry file and the undo journal's digests work on those
// bytes, so every store hands out and takes the same ones.  A memo is a
// MemoArea (its text up to the end mark 26).
//
// Every call returns its whole result (StorageResult, or a StoreStatus for
// a step that cannot fail for a reason worth telling); nothing is left in
// a last-status variable for the caller to fetch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logrec/logrec.h"

namespace vortan::logrec {

// The result codes of every store: the numbers the error box's " Error #"
// line and the tool's "Error #N Name" show.  0 is success; a store that is
// not the files maps its failures onto these (a lost connection is a read
// or write error, a refused login ErrAccessDenied, a missing log
// ErrFileNotFound).
using StoreStatus = dbf::EngineStatus;
using dbf::StatusCode;  // the number of a status
using dbf::StatusName;  // its name ("ErrNotFound"; "OsError" for a bare number)
// For changes or for reading only.  A read-only store refuses every
// change with ErrAccessDenied, and its readers keep no writer waiting.
using StoreAccess = dbf::Access;

// The box of a rewrite refused because another workstation changed the
// record since it was read (also the tool's words for undo's refusal).
inline constexpr std::string_view kRecordChangedMessage = " Values Not Saved! Someone Changed Your Record! ";
// The program's box texts for the steps every store has, so that a log on
// a server fails in the words the files' boxes use.
inline constexpr std::string_view kOpenFailedMessage = "Problem Opening DBF's";
inline constexpr std::string_view kMemoReadFailedMessage = " - Can\x60t Get the Memo Field! ";
inline constexpr std::string_view kRecordReadFailedMessage = " - Can\x60t Get the Record!";
inline constexpr std::string_view kRereadFailedMessage = " - Can\x60t Re-Get the Record! ";
inline constexpr std::string_view kRefreshFailedMessage = " - Can\x60t Refresh the Database! ";
inline constexpr std::string_view kAppendFailedMessage = " Values Not Appended to DBF! ";
inline constexpr std::string_view kRewriteFailedMessage = " Values Not Re-Saved to DBF! ";

// One error box that is due: the status its " Error #" line shows and the
// operation's message.
struct StorageMessage {
  StoreStatus status = StoreStatus::Ok;
  std::string_view text;
};

struct StorageResult {
  // The operation's outcome: the first step that failed, else Ok.
  StoreStatus status = StoreStatus::Ok;
  // The operation's own message for the error box; empty when nothing is
  // to be shown (success, or a failure the program keeps quiet about).
  std::string_view message;
  // Why the step failed, in the system's or the server's words ("No such
  // file or directory", the numbers of a damaged header); may be empty.
  std::string reason;
  // What the failure met: the file (or the server's object) it names.
  std::string where;
  std::int32_t recNo = 0;  // the record read, appended or rewritten
  // Boxes due before the operation's own, in order: a failed refresh ahead
  // of an append or rewrite, a failed re-read ahead of a refused rewrite.
  std::vector<StorageMessage> earlier;
  // The data step itself worked: the record or memo was read, the record
  // stored (a reopening after it may still have failed).
  bool done = false;
  // Written, but the flush to the disk failed: it may be lost to a power
  // failure.
  bool unsynced = false;
  // A memo read had no end mark within the memo area: it was cut there.
  bool memoCut = false;
  bool changed = false;  // a rewrite refused: the record on disk is not the snapshot
  // A rewrite refused because the record could not be read again to be
  // compared (status and reason are that read's): nothing was written,
  // and nobody is known to have changed it.
  bool rereadFailed = false;
  // Inside a change section: the change is taken and reaches the log with
  // the section's Commit (whose results tell how it went), not before.
  bool pending = false;
  // A commit whose answer the server never gave (the connection was lost
  // after it was sent): the change may or may not be in the log.
  bool unknown = false;
  std::string memoBlock;  // the block a memo was appended at, 10 columns
  bool Ok() const { return status == StoreStatus::Ok && message.empty(); }
};

// How a store tells what it is doing while it works.  Each may be empty.
struct StorageProgress {
  // A live record was read: the log's record count and its number.
  std::function<void(std::int32_t recordCount, std::int32_t recNo)> recordRead;
  // A lock wait has lasted longer than a second (true); the lock has been
  // taken after such a wait (false).  The wait itself has no limit.
  std::function<void(bool waiting)> lockWait;
  // An open met another workstation's lock and is asked again (from 1).
  std::function<void(int attempt)> openRetry;
  // The open met a change that a process ending midway left (see
  // change_intent.h): the one line that tells what became of it.
  std::function<void(const std::string& line)> changeCutShort;
};

// What a rewrite needs: the record as read when it was taken into
// revision, the new record bytes and memo, and how the memo is stored.
struct RewriteRequest {
  std::int32_t recNo = 0;
  const RecordBytes* snapshot = nullptr;  // the bytes as they were read
  RecordBytes* record = nullptr;          // the new bytes; MEMOFLD set when the memo moves
  RecordBytes* reread = nullptr;          // receives the bytes read again
  MemoArea* memo = nullptr;
  bool writeMemo = false;  // the memo was edited in this entry: stored in new blocks
  // The record was read with its deletion mark (to clear it): the mark on
  // disk is then what was read, not a change.
  bool takenDeleted = false;
};

// Where a log is.  location is a folder (the two files in it, "" the
// current one) or a server's address (postgresql://... or postgres://...).
struct LogAddress {
  std::string location = {};
  // The files only: the table's and memo file's paths when the caller has
  // them already (a share made on DOS holds Q7K.DBF); empty, the folder's
  // Q7k.DBF and Q7k.DBT.
  std::string tablePath = {}, memoPath = {};
};

// What a store is given to work with.
struct StoreServices {
  platform::FileSystem& files;
  platform::Memory& memory;
  platform::Clock& clock;
  // Waits between the tries of an open that met a lock.
  std::function<void(int ms)> pause;
};

struct StoreOptions {
  StoreAccess access = StoreAccess::ReadWrite;
  // Sharing with other workstations: every read and change under the
  // locks, the headers refreshed before each change (the files); a server
  // shares by itself.
  bool network = false;
  // The largest memo read or stored, in bytes, its end mark included.
  std::int32_t memoLimit = static_cast<std::int32_t>(kMemoAreaSize);
  StorageProgress progress;
};

// The locks one locked section took (LockGuard).
struct StoreLocks {
  bool memo = false, table = false;
};

// ---- questions a store with indexes of its own answers by itself ----

// The period a start stamp falls in, for sums kept per period.
enum class StartPeriod { Day, Week, Month };

// What a report needs summed: the live records' elapsed minutes kept
// apart by the stored texts of some fields and by the period of their
// start, of the records that start on the days from .. to (ISO dates,
// "YYYY-MM-DD"; either may be absent).
struct SumQuestion {
  std::vector<std::size_t> fields;  // indexes into kLogTableFields
  StartPeriod period = StartPeriod::Month;
  std::optional<std::string> from, to;
  // What a record must hold to be summed at all, which the store may ask
  // before it sums (the caller still checks every answer, so this only
  // spares sums it would drop): each field, its letter case folded as
  // find folds it (code page 437), holds one of the texts, or is one of
  // them where whole, or is empty for an empty text.
  struct Holds {
    std::size_t field = 0;
    struct Text {
      std::string folded;
      bool whole = false;
    };
    std::vector<Text> any;
  };
  std::vector<Holds> holds;
};

// One answer of SumRecords: records alike in the question's fields and
// their start's period, or one record on its own.
struct RecordSums {
  // The lowest record number among them, for an order of first sightings.
  std::int32_t firstRecNo = 0;
  // Record bytes with the question's fields, the start stamps and the
  // elapsed time; for records summed together the start of one of them
  // and a stop on the same date.
  const std::uint8_t* record = nullptr;
  std::int64_t records = 0;
  // The minutes of those whose elapsed time reads as a clock time (hh:mm
  // up to 23:59), and how many of them do not.
  std::int64_t minutes = 0, unreadable = 0;
  // One record whose time reaches past the midnight after its start: its
  // own stamps and elapsed time in record, to be split as a pass splits it.
  bool whole = false;
};

class LogStore {
 public:
  virtual ~LogStore() = default;

  // ---- settings ----
  virtual void SetProgress(StorageProgress progress) = 0;
  virtual void SetNetwork(bool on) = 0;
  virtual bool Network() const = 0;
  // Whether each change waits for the log to reach the disk (on unless
  // turned off); Sync does it for all changes so far.
  virtual void SetSyncEachChange(bool on) = 0;

  // ---- opening and closing ----
  // Opens the log at the address the store was made for; on failure
  // nothing stays open and the result's where names what failed.  Opening
  // an open store closes it first.
  virtual StorageResult Open(StoreAccess access = StoreAccess::ReadWrite) = 0;
  // Ends an open AppendBatch and forgets an open section's changes, then
  // lets go of the log.
  virtual StorageResult Close() = 0;
  virtual bool IsOpen() const = 0;
  // A text that names this log and no other, the same in every run and on
  // every workstation that shares it: the real path of the files' folder;
  // a server's host, port, database and schema (never a password).  The
  // entry file and the undo journal are kept under it.  "" when unknown.
  virtual std::string Identity() const = 0;
  // The names messages give the log's records and memos: the files' paths
  // as found (in the letter case found); a server's address without its
  // password.
  virtual const std::string& TableName() const = 0;
  virtual const std::string& MemoName() const = 0;

  // ---- the records' shape and count ----
  // Bytes of a record in the buffers (at most kRecordBufferSize).
  virtual std::size_t RecordLength() const = 0;
  // The records the log counted at the last look (open, Refresh, a change).
  virtual std::int32_t RecordCount() const = 0;
  // The whole records the log really holds, which a damaged header may
  // count more of; without a lock.
  virtual StoreStatus RecordsPresent(std::int64_t& records) = 0;
  // Looks at the count again under the locks (network mode).
  virtual StorageResult Refresh() = 0;
  // The table file's size and change stamp (FileSystem::ChangeStamp), for
  // a cache kept beside the log that must notice any change to it; false
  // for a store that keeps no such file (a server answers from its own
  // indexes).
  virtual bool TableFileStamp(std::uint64_t& size, std::int64_t& stamp) {
    size = 0;
    stamp = 0;
    return false;
  }

  // The live records whose stored span may share a minute with start ..
  // stop (local minutes: days since 1970-01-01 times 1,440 plus the
  // minute of the day), in record order, together with every record the
  // store could not file by its stamps: a superset of what a pass that
  // compares each record's span would find.  nullopt when the store has no
  // index of its own on the stamps (the files).
  virtual std::optional<std::vector<std::int32_t>> RecordsMeeting(std::int64_t start, std::int64_t stop) {
    static_cast<void>(start);
    static_cast<void>(stop);
    return std::nullopt;
  }

  // What a search of field i (of kLogTableFields) may find, asked of a
  // store that can look itself: in `maybe` the live records whose field
  // may hold, at some place, a byte of each of classes[0], classes[1], ...
  // in a row (code page 437; blanks after the stored text not counted),
  // with every record the store could not give by its typed columns; in
  // `deleted` the other records marked deleted.  Both newest first.  A
  // superset for a search that then reads and compares each record it
  // names; nullopt when the store cannot ask (the files).
  struct Candidates {
    std::vector<std::int32_t> maybe, deleted;
  };
  virtual std::optional<Candidates> RecordsHolding(std::size_t i, const std::vector<std::string>& classes) {
    static_cast<void>(i);
    static_cast<void>(classes);
    return std::nullopt;
  }

  // ---- reading ----
  // Record recNo (1..count) under the lock; deleted is 0 (live), 1
  // (marked) or -1 (neither, or a failure).  Progress: recordRead for a
  // live record.
  virtual StorageResult ReadRecord(std::int32_t recNo, RecordBytes& bytes, std::int16_t& deleted) = 0;
  // Records first..first+count-1 (all within 1..count), RecordLength()
  // bytes each, into buffer in one step, with no lock: for a pass that
  // only reads.  No progress is told.
  virtual StoreStatus ReadRecords(std::int32_t first, std::int32_t count, std::uint8_t* buffer) = 0;
  // The memo MEMOFLD's text names, under the memo lock, cut so that the
  // area holds its end mark (memoCut).  A field that names no memo (0, a
  // negative number, letters, beyond the log) is not readable.  On failure the area
  // is untouched; a failed lock is not shown and skips the read.
  virtual StorageResult ReadMemo(std::string_view blockText, MemoArea& memo) = 0;
  // A pass over many records for reading only (RecordScan).
  class Scanner;
  virtual std::unique_ptr<Scanner> NewScanner(std::int32_t firstWindow) = 0;

  // ---- questions answered from the store's own indexes ----
  // A server sums the live records itself (SumQuestion): visit gets each
  // answer, in no particular order.  false when the store cannot answer
  // exactly what a pass over the records would find (the files; a log
  // holding records kept as raw bytes; a failed question); visit may then
  // have been given part of an answer, which the caller throws away.
  virtual bool SumRecords(const SumQuestion& question, const std::function<void(const RecordSums&)>& visit) {
    static_cast<void>(question);
    static_cast<void>(visit);
    return false;
  }
  // The records whose start lies on the days from .. to (ISO dates; either
  // may be absent), in record order, the deleted ones only when asked,
  // together with every record the store could not file by its start (a
  // damaged stamp): a superset of what a pass keeps by those days, for a
  // pass that reads only those.  The store may keep the records read for
  // the next scanner.  nullopt when the store has no index of its own on
  // the stamps (the files, which keep one in the user's cache).
  virtual std::optional<std::vector<std::int32_t>> RecordsStartingIn(const std::optional<std::string>& from,
                                                                     const std::optional<std::string>& to,
                                                                     bool includeDeleted) {
    static_cast<void>(from);
    static_cast<void>(to);
    static_cast<void>(includeDeleted);
    return std::nullopt;
  }

  // ---- fields of record bytes ----
  // A field by name, its full width; ErrNotFound for a field the log lacks.
  virtual StoreStatus GetField(std::string_view name, const RecordBytes& bytes, std::string& value) = 0;
  // Blank-fills the field and puts the value's first characters into it.
  virtual StoreStatus PutField(std::string_view name, RecordBytes& bytes, std::string_view value) = 0;
  // PutField of field i of kLogFields; a store that knows where its fields
  // lie puts it there without a lookup by name.
  virtual StoreStatus PutLogField(std::size_t i, RecordBytes& bytes, std::string_view value) {
    return PutField(kLogFields[i].name, bytes, value);
  }
  // Field i of kLogFields in bytes, its full width, without a lookup by
  // name; false, with value empty, when the log lacks it.
  virtual bool LogField(std::size_t i, const std::uint8_t* record, std::string_view& value) const = 0;
  bool LogField(std::size_t i, const RecordBytes& bytes, std::string_view& value) const {
    return LogField(i, bytes.data(), value);
  }

  // ---- changing ----
  // Stores the memo, puts its block into MEMOFLD of record and appends the
  // record; recNo is the new record's.  A damaged log (a count of records
  // it lacks, a memo header that does not fit) refuses it with nothing
  // written.  Done once it is on the disk (unless SetSyncEachChange(false)).
  virtual StorageResult Append(RecordBytes& record, MemoArea& memo) = 0;
  // What Append refuses for a damaged header, refused the same way with
  // nothing written, for a change that must know before its first write
  // that its append will not be refused.  A store whose appends cannot
  // meet a damaged header answers Ok.
  virtual StorageResult CheckAppend() { return {}; }
  // The checked rewrite: writes the request's record over record recNo
  // unless the bytes stored differ from the snapshot (changed, nothing
  // written) or cannot be read again (rereadFailed, nothing written).  An
  // edited memo goes to new blocks first.  Synced as an append is.
  virtual StorageResult Rewrite(const RewriteRequest& request) = 0;
  // Sets or clears record recNo's deletion flag, checked as Rewrite checks
  // (snapshot: the bytes as read).
  virtual StorageResult SetDeleted(std::int32_t recNo, const RecordBytes& snapshot, bool deleted) = 0;
  // Everything written so far to the disk.
  virtual StorageResult Sync() = 0;

  // ---- a change section: whole or absent ----
  // The appends, rewrites and deletion marks made between BeginSection
  // and CommitSection reach the log together or not at all: on a server a
  // transaction; on the files they are taken (pending) and written at the
  // commit in one locked section, every rewrite's check made before the
  // first write (a write that fails among them leaves those made before it
  // until the files keep a written intent of the section).  What a read
  // inside a section sees of its own changes is the store's affair.  One
  // section at a time; not inside an AppendBatch.
  virtual StorageResult BeginSection() = 0;
  // Writes the section's changes; results, when given, receives each
  // change's own result in the order they were made.  A refused check
  // (changed, rereadFailed) writes none of them.
  virtual StorageResult CommitSection(std::vector<StorageResult>* results = nullptr) = 0;
  // Forgets the section's changes; nothing of them reaches the log.
  virtual void AbortSection() = 0;
  virtual bool InSection() const = 0;

  // ---- a change held in one transaction: a server's ----
  // From HoldChange to FinishHeldChange every change is made at once
  // inside one transaction of the server's: numbered, seen by this
  // store's own reads, the rows it wrote kept from other writers, and the
  // whole reaching the log only at FinishHeldChange(true) (not at all on
  // false, a kill or a lost connection).  A command of several writes
  // holds one so that it is whole or absent.  The files gather such a
  // change through their own view (StagedFiles) and answer false,
  // holding nothing.
  virtual bool HoldChange(StorageResult& began) {
    began = {};
    return false;
  }
  // Commits (true) or rolls back (false) the change held; done when it is
  // in the log.  Without a held change: Ok, nothing done.
  virtual StorageResult FinishHeldChange(bool commit) {
    static_cast<void>(commit);
    return {};
  }

  // ---- what LockGuard and AppendBatch are built on ----
  // Takes the memo lock and then the table lock, as asked, those not held
  // already (network mode only; else nothing): the table lock's result
  // replaces the memo lock's.  taken tells what to let go.
  virtual StoreStatus TakeLocks(bool memo, bool table, StoreLocks& taken) = 0;
  // Lets go of what was taken, memo first; the first refused release.
  virtual StoreStatus ReleaseLocks(StoreLocks& taken) = 0;
  // Appends that share one locked section (see AppendBatch).  held: the
  // store may keep the batch's appends (pending, no number yet) and make
  // them at EndBatch together or not at all; results then receives each
  // held append's result in order, and a failed EndBatch stored none.
  virtual StoreStatus BeginBatch(bool held = false) = 0;
  virtual StorageResult EndBatch(std::vector<StorageResult>* results = nullptr) = 0;
};

// The reading of one pass (RecordScan), as each store does it best.
class LogStore::Scanner {
 public:
  virtual ~Scanner() = default;
  // Record recNo as ReadRecord reads it: *record points at its bytes
  // (RecordLength() of them) until the next call.  Progress: recordRead
  // for a live record.  A record read on its own goes into `into` when it
  // is given.
  virtual StorageResult Record(std::int32_t recNo, const std::uint8_t*& record, std::int16_t& deleted,
                               RecordBytes* into) = 0;
  // The memo blockText names, as ReadMemo leaves it in a memo area (its
  // text up to the end mark); text is valid until the next call.
  virtual StorageResult Memo(std::string_view blockText, std::string_view& text) = 0;
};

// A pass over the records of an open log for reading only, in either
// direction: the files read many records and memos per call without
// network mode, one by one under the locks with it.
class RecordScan {
 public:
  // firstWindow: records the first read takes at most (0: a full window);
  // each read after it takes twice as many, so a pass that stops early
  // has read little more than it looked at.
  explicit RecordScan(LogStore& store, std::int32_t firstWindow = 0)
      : scanner_(store.NewScanner(firstWindow)) {}
  StorageResult Record(std::int32_t recNo, const std::uint8_t*& record, std::int16_t& deleted,
                       RecordBytes* into = nullptr) {
    return scanner_->Record(recNo, record, deleted, into);
  }
  StorageResult Memo(std::string_view blockText, std::string_view& text) {
    return scanner_->Memo(blockText, text);
  }

 private:
  std::unique_ptr<LogStore::Scanner> scanner_;
};

// The locks of one locked section: the memo lock (when asked) and then the
// table lock, each taken only in network mode and only when the store does
// not hold it already, so sections nest.  Released memo first, then table,
// by Release or at the end of the guard's scope.
class LockGuard {
 public:
  LockGuard(LogStore& store, bool memo, bool table) : store_(store) {
    status_ = store.TakeLocks(memo, table, taken_);
  }
  ~LockGuard() { static_cast<void>(Release()); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  StoreStatus Status() const { return status_; }
  // Lets go of what was taken; the first refused release, else Ok.
  StoreStatus Release() { return store_.ReleaseLocks(taken_); }

 private:
  LogStore& store_;
  StoreLocks taken_;
  StoreStatus status_ = StoreStatus::Ok;
};

// Appends that share one locked section (network mode): both locks taken
// and the count refreshed once when the batch starts; each Append made
// while it is open skips its own, and still checks the log and stores its
// memo as it always does.  End lets go of the locks.  Other writers wait
// for a whole batch, so a caller keeps it short.  Without network mode
// nothing is shared.  A held batch's appends wait for End, which makes
// them together.
class AppendBatch {
 public:
  explicit AppendBatch(LogStore& store, bool held = false) : store_(store), begun_(store.BeginBatch(held)) {}
  ~AppendBatch() {
    if (!ended_) static_cast<void>(End());
  }
  AppendBatch(const AppendBatch&) = delete;
  AppendBatch& operator=(const AppendBatch&) = delete;
  // The locks' and refresh's result (an Append in the batch reports it too).
  StoreStatus Begun() const { return begun_; }
  // Lets go of the locks (makes the held appends); status is the first
  // failure.  Once only.
  StorageResult End(std::vector<StorageResult>* results = nullptr) {
    ended_ = true;
    return store_.EndBatch(results);
  }

 private:
  LogStore& store_;
  StoreStatus begun_;
  bool ended_ = false;
};

// ---- the stores there are -----------------------------------------------

// A kind of store beside the files, served at the addresses that start
// with one of its schemes.
struct StoreBackend {
  std::string name;                  // for messages: "PostgreSQL"
  std::vector<std::string> schemes;  // "postgresql://", "postgres://"
  std::function<std::unique_ptr<LogStore>(const LogAddress& address, const StoreOptions& options,
                                          const StoreServices& services)>
      make;
  // The title and labels its log holds, as the bytes of a Q7FNAMES.CFG
  // (a server's log keeps them itself); nullopt when they cannot be had.
  // May be empty: the files beside the program then serve.
  std::function<std::optional<std::string>(const std::string& address)> config = {};
};

// The kinds of store a program knows beyond the files, filled by its main
// (the program's and the tool's) and handed down to whoever opens the log.
class StoreBackends {
 public:
  void Register(StoreBackend backend) { backends_.push_back(std::move(backend)); }
  // The backend serving address, or nullptr (the files, or no one).
  const StoreBackend* Serving(std::string_view address) const;

 private:
  std::vector<StoreBackend> backends_;
};

// Whether address names a server (scheme://...) rather than a folder.
bool IsServerAddress(std::string_view address);
// What names a server's log for the entry file and the undo journal when
// the log is not open (the tool's entry commands): the address as given,
// without a password in its user part or in a password= parameter.  A
// server's store gives the same as its Identity, so the program and the
// tool given one address share the entry.
std::string ServerIdentity(std::string_view address);

// The store for address, not yet open: a registered backend's for a
// server's address, the files' otherwise.  A server's address that no
// backend serves gets a store whose Open says so.
std::unique_ptr<LogStore> MakeLogStore(const LogAddress& address, const StoreOptions& options,
                                       const StoreServices& services, const StoreBackends& backends);

// MakeLogStore and Open in one: the store (also when the open failed, for
// its names) and the open's result.
struct OpenedStore {
  std::unique_ptr<LogStore> store;
  StorageResult result;
};
OpenedStore OpenLogStore(const LogAddress& address, const StoreOptions& options,
                         const StoreServices& services, const StoreBackends& backends);

}  // namespace vortan::logrec
