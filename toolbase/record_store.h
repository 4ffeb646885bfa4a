// New records stored as the program's save of a new record stores them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logrec/logrec.h"
#include "toolbase/log_fields.h"
#include "toolbase/tool_log.h"
#include "toolbase/undo_journal.h"

namespace vortan::tools {

// Every command that writes takes the program's locks, with or without
// --network: on a local disk two writers at once would otherwise both take
// the record number after the last, and one record would be lost.
inline constexpr bool kWriterLocks = true;

// Stores new records as the program's save of a new record stores them,
// through the store interface: the record binding and the append (in network
// mode with the memo and table locks around each record, and the files
// closed and opened again after it; or around a batch of records, see
// Batched).  Failures are reported on stderr with the program's message.
class RecordStore {
 public:
  RecordStore(ToolEnv& env, std::string_view command, bool network);
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Opens both files as the program does; false after a line on stderr.
  bool Open(const LogPaths& paths);
  // The user's network name (the variable the program reads) in code page
  // 437, for FN15 of a new record.
  std::string NetworkName();
  // Appends record (its members as they are to be stored) with memo (code
  // page 437, CR LF line breaks), marked deleted when asked.  kExitOk with
  // recNo set (0: held for the batch's commit, see TakeStored), or the exit
  // code after a line on stderr.  REQUIRES: Open succeeded.
  // Each record is on the disk before Append returns, unless
  // SyncEachRecord(false): then Sync puts every record so far there.
  int Append(const logrec::LogRecord& record, std::string_view memo, bool deleted, std::int32_t& recNo);
  // The same with the bytes BytesOf made of the record.
  int Append(const logrec::RecordBytes& bytes, std::string_view memo, std::int32_t& recNo);
  void SyncEachRecord(bool on) { log_.SetSyncEachChange(on); }
  // Whether the appends share locked sections (network mode): up to
  // kBatchRecords records or kBatchMs of work each, whichever comes first,
  // with the locks let go between two, so other writers and the program
  // wait at most one batch.  The batch open when a record fails, and the
  // last one, end before Append, Sync or Close return.  A store that makes
  // a batch one transaction holds its records until the batch's end:
  // stored all together or none of them.
  void Batched(bool on) { batched_ = on; }
  // The numbers of the records known stored since the last call, in the
  // order they were appended: each Append's at once, or a held batch's
  // when its commit succeeded.
  std::vector<std::int32_t> TakeStored() { return std::exchange(stored_, {}); }
  static constexpr int kBatchRecords = 256;
  static constexpr std::uint64_t kBatchMs = 10;
  // Every record written from now on (stored, or written and not synced)
  // is noted in note, for the journal of undo.
  void NoteChangesIn(ChangeNote* note) { note_ = note; }
  // Called as each batch begins, its locks taken, before any of its
  // records goes to the log (an import keeps the batch in the journal of
  // undo there).  At most kBatchRecords records follow before the next.
  void BeforeEachBatch(std::function<void()> call) { beforeBatch_ = std::move(call); }
  // The bytes Append would store of record (the memo's block not yet in
  // them); false when the table lacks a field of the log.
  bool BytesOf(const logrec::LogRecord& record, bool deleted, logrec::RecordBytes& bytes);
  // kExitOk, or kExitWriteFailed after a line on stderr.
  int Sync();
  // The storage the records go through, for a look at what it holds.
  logrec::LogStore& Storage() { return log_.Storage(); }
  // Closes both files; a failed close is told, and result stays the outcome.
  int Close(int result);

 private:
  ToolEnv& env_;
  std::string command_;
  ToolLog log_;
  logrec::RecordBytes bytes_{};
  logrec::MemoArea memo_ = logrec::EmptyMemoArea();
  ChangeNote* note_ = nullptr;
  std::function<void()> beforeBatch_;
  // Ends the batch open, if any; kExitWriteFailed after a line on stderr
  // when its held records are not stored (a failure after they were is
  // told and kExitOk).
  int EndBatch();
  int AppendMade(std::string_view memo, std::int32_t& recNo);  // of bytes_
  std::vector<logrec::RecordBytes> held_;                      // the open batch's held records
  std::vector<std::int32_t> stored_;
  bool batched_ = false;
  // After log_: ends before the storage goes.
  std::optional<logrec::AppendBatch> batch_;
  std::uint64_t batchStartMs_ = 0;
  int batchRecords_ = 0;
};

// The record numbers a command got, as runs: another workstation's
// records may lie between its own.
class RecordRanges {
 public:
  void Add(std::int32_t recNo);
  // "record 5", "records 2 to 9", "records 2 to 9, 12 and 15 to 20".
  std::string Text() const;
  bool Empty() const { return runs_.empty(); }

 private:
  std::vector<std::pair<std::int32_t, std::int32_t>> runs_;
};

}  // namespace vortan::tools
