// The log as a subcommand reads and changes it, through the store
// interface the program uses: the store with its reports, the records
// read, and the taking and rewriting of one stored record.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logrec/log_store.h"
#include "logrec/logrec.h"
#include "toolbase/dates.h"
#include "toolbase/log_fields.h"
#include "toolbase/tool_env.h"

namespace vortan::tools {

class ChangeNote;

// The log's store as a subcommand uses it: made by the one factory from
// the log's address (a folder's files, or a server a backend of main's
// serves), pauses that sleep, and a line on stderr when a lock wait lasts
// (the wait itself has no limit).
class ToolLog {
 public:
  ToolLog(ToolEnv& env, std::string_view command, bool network);
  // Makes the store that paths name and opens it.
  logrec::StorageResult Open(const LogPaths& paths,
                             logrec::StoreAccess access = logrec::StoreAccess::ReadWrite);
  // The store of the last Open; before one, a store of no log, whose every
  // call fails with ErrNotOpen.
  logrec::LogStore& Storage();
  // Whether each change waits for the disk (the store's setting, kept for
  // the stores Open makes).
  void SetSyncEachChange(bool on);
  // One line on stderr: "vortan-tool COMMAND: what: Error #N Name (why)",
  // then tail; why is the result's reason, when it has one.
  void Report(const std::string& what, logrec::StoreStatus status, std::string_view tail = {});
  void Report(const std::string& what, const logrec::StorageResult& result, std::string_view tail = {});
  // The line for an Open of paths that failed.
  void ReportOpenFailure(const LogPaths& paths, const logrec::StorageResult& opened);
  // One line on stderr: "vortan-tool COMMAND: line".
  void Complain(const std::string& line);

 private:
  void Line(const std::string& what, logrec::StoreStatus status, const std::string& why,
            std::string_view tail);

  ToolEnv& env_;
  std::string command_;
  bool network_;
  bool syncEachChange_ = true;
  std::unique_ptr<logrec::LogStore> store_;
};

// "No log" is said first, before any other fault of the command line, and
// in the words the open of the log says it: false after that line when
// the log's table is not there (the folder has no log, or there is no such
// folder); true otherwise, any other fault being left to the open.
bool LogIsThere(ToolEnv& env, std::string_view command, const LogPaths& paths);
// Opens the log's files for a change; false after the message.
bool OpenForChange(ToolLog& log, const LogPaths& paths);
// Closes them; a failed close is told, and result stays the outcome.
int CloseAfterChange(ToolLog& log, int result);

// ---- changing a stored record (edit, delete, undelete) -------------------

// A record taken for a change, as the program takes one into revision: its
// bytes as read, the snapshot its rewrite is checked against.
struct TakenRecord {
  std::int32_t recNo = 0;
  logrec::RecordBytes snapshot{};
  bool deleted = false;  // read with its deletion mark
};
// Reads record recNo of the open log: kExitOk, or after a message
// kExitUsage (no such record) or kExitUnreadable.
int TakeRecord(ToolEnv& env, ToolLog& log, std::string_view command, std::int32_t recNo, TakenRecord& taken);
// Writes bytes (and the memo, when given, in new blocks at the end of the
// memo file) over the taken record by the program's rewrite: under the
// locks in network mode, refused with the program's message and
// kExitChanged, nothing written, when the record on disk is no longer the
// snapshot.  kExitOk, or kExitWriteFailed after a message.  A record
// written is noted in note, when given, for the journal of undo.
int StoreRecord(ToolEnv& env, ToolLog& log, std::string_view command, const TakenRecord& taken,
                logrec::RecordBytes& bytes, logrec::MemoArea* memo, ChangeNote* note = nullptr);

// One stored record as read: the 21 fields at their full stored width (code
// page 437) in the order of logrec::kLogTableFields, and the memo text up to
// its end mark.  The views point into the reader's buffers and are valid
// only during the visit.
struct StoredRecord {
  std::int32_t recNo = 0;
  bool deleted = false;  // the flag is not a blank
  std::array<std::string_view, logrec::kLogFieldCount> values;
  std::string_view memo;
  bool memoUnread = false;  // its memo could not be read: memo is empty, not the memo
};

// A stored record that owns its texts, for a command that keeps records
// beyond their visit.
struct KeptRecord {
  explicit KeptRecord(const StoredRecord& r);
  // Views into this record, valid while it lives unchanged.
  StoredRecord View() const;

  std::int32_t recNo = 0;
  bool deleted = false;
  std::array<std::string, logrec::kLogFieldCount> values;
  std::string memo;
};

// Reads the log through the program's store interface, by the program's
// rules: both files opened shared (for reading only, so a user who may
// only read the log can still export it) and, in network mode, the memo
// lock and then the table lock held around the reading of each record and
// its memo.  A memo the program could not show (block 0, a negative block,
// one beyond the file) is not read.
class LogReader {
 public:
  LogReader(ToolEnv& env, std::string_view command, bool network);
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // Opens both files; false after a message on stderr.
  bool Open(const LogPaths& paths);
  // Calls visit for every record (the deleted ones too when asked), in
  // record order.  A record that cannot be read is reported on stderr and
  // skipped, one whose memo cannot be read is reported and given without
  // memo; the result is then kExitUnreadable, otherwise kExitOk.  Reading
  // ends at the end of the file or at a lock that cannot be taken.
  // REQUIRES: Open succeeded.
  // Without readMemos every memo is left empty, unread.
  int ForEach(bool includeDeleted, bool readMemos, const std::function<void(const StoredRecord&)>& visit);

  // Which records a pass gives, and in which order.
  struct Pass {
    bool includeDeleted = false;
    bool readMemos = true;
    // From the last record down.  A table file that ends before the last
    // record its header counts is told once, and the pass goes on down
    // from the last record it holds.
    bool newestFirst = false;
    // Records the first read takes at most (0: as many as a read takes),
    // for a pass that may end early.
    std::int32_t firstWindow = 0;
    // Nothing told on stderr: a second pass over the records a first one
    // has told of already.
    bool quiet = false;
  };
  // As ForEach; the pass ends early when visit returns false.
  int Scan(const Pass& pass, const std::function<bool(const StoredRecord&)>& visit);
  // The records the table's header counts.  REQUIRES: Open succeeded.
  std::int32_t RecordCount() { return log_.Storage().RecordCount(); }
  // Passes without memos (of the deleted records too when asked) from now
  // on read only the records whose start day lies in range, as the date
  // index names them: they give what a full pass gives, every record the
  // range keeps and every complaint the reading makes.  Without an index
  // that serves (another kind of store, no cache, a damaged table), every
  // record is read.  REQUIRES: Open succeeded.
  void ReadOnlyRange(const DateRange& range, bool includeDeleted = false);
  // Passes of live records without memos from now on read only those the
  // store names as possibly sharing a minute with start .. stop (local
  // minutes, LogStore::RecordsMeeting): they give what a full pass gives
  // to a visit that looks for such records.  A store that cannot answer
  // leaves every record read.  REQUIRES: Open succeeded.
  void ReadOnlyMeeting(std::int64_t start, std::int64_t stop);
  // The records both the header counts and the file holds, the most a pass
  // can give: what to size anything by, as a damaged header may count
  // billions.  REQUIRES: Open succeeded.
  std::int32_t RecordsHeld();
  // The sums of the records as a store with sums of its own (a server)
  // gives them (see LogStore::SumRecords), each with the values of its
  // record bytes.  false when the store cannot answer exactly: visit may
  // have had part of an answer, to be thrown away, and the caller makes
  // a pass instead.  REQUIRES: Open succeeded.
  bool SumRecords(
      const logrec::SumQuestion& question,
      const std::function<void(const logrec::RecordSums& sums,
                               const std::array<std::string_view, logrec::kLogFieldCount>& values)>& visit);

 private:
  int ReadOne(logrec::RecordScan& scan, std::int32_t recNo, bool readMemo, StoredRecord& record);

  ToolEnv& env_;
  ToolLog log_;
  // ReadOnlyRange's records, and whether deleted ones are among them.
  std::optional<std::vector<std::int32_t>> only_;
  bool onlyWithDeleted_ = false;
  bool stop_ = false;   // the rest of the records cannot be read either
  bool quiet_ = false;  // the pass tells nothing
  // ToolLog::Report, unless the pass is quiet.
  void Report(const std::string& what, logrec::StoreStatus status);
  void Report(const std::string& what, const logrec::StorageResult& result);
};

}  // namespace vortan::tools
