// The files' store: the log's dBASE table and memo file behind the
// LogStore interface.  It owns the engine, the two handles, the locking
// order of network mode (memo lock, then table lock, released in the same
// order), the refresh of both headers and the reopening after a change.
// Inside this folder only; everyone else reaches it through log_store.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf.h"
#include "logrec/log_store.h"

namespace vortan::logrec {

class FileLogStore final : public LogStore {
 public:
  FileLogStore(const LogAddress& address, const StoreOptions& options, const StoreServices& services);
  ~FileLogStore() override;
  FileLogStore(const FileLogStore&) = delete;
  FileLogStore& operator=(const FileLogStore&) = delete;

  void SetProgress(StorageProgress progress) override { progress_ = std::move(progress); }
  void SetNetwork(bool on) override { network_ = on; }
  bool Network() const override { return network_; }
  void SetSyncEachChange(bool on) override { syncEachChange_ = on; }

  // Opens the table, then the memo file, shared; a name not found as
  // given is looked for in other letter cases, and an open that meets
  // another's lock is asked again for a while.  A record longer than the
  // record buffers is refused (ErrRecordTooLong).
  StorageResult Open(StoreAccess access = StoreAccess::ReadWrite) override;
  // Closes the memo file, then the table; the table's result counts.
  StorageResult Close() override;
  bool IsOpen() const override { return table_ && memo_; }
  std::string Identity() const override;
  const std::string& TableName() const override { return tablePath_; }
  const std::string& MemoName() const override { return memoPath_; }

  std::size_t RecordLength() const override;
  std::int32_t RecordCount() const override { return table_ ? table_->RecordCount : 0; }
  StoreStatus RecordsPresent(std::int64_t& records) override;
  StorageResult Refresh() override;
  bool TableFileStamp(std::uint64_t& size, std::int64_t& stamp) override;

  StorageResult ReadRecord(std::int32_t recNo, RecordBytes& bytes, std::int16_t& deleted) override;
  StoreStatus ReadRecords(std::int32_t first, std::int32_t count, std::uint8_t* buffer) override;
  StorageResult ReadMemo(std::string_view blockText, MemoArea& memo) override;
  std::unique_ptr<Scanner> NewScanner(std::int32_t firstWindow) override;

  StoreStatus GetField(std::string_view name, const RecordBytes& bytes, std::string& value) override;
  StoreStatus PutField(std::string_view name, RecordBytes& bytes, std::string_view value) override;
  StoreStatus PutLogField(std::size_t i, RecordBytes& bytes, std::string_view value) override;
  using LogStore::LogField;
  bool LogField(std::size_t i, const std::uint8_t* record, std::string_view& value) const override;

  StorageResult Append(RecordBytes& record, MemoArea& memo) override;
  StorageResult CheckAppend() override;
  StorageResult Rewrite(const RewriteRequest& request) override;
  StorageResult SetDeleted(std::int32_t recNo, const RecordBytes& snapshot, bool deleted) override;
  StorageResult Sync() override;

  StorageResult BeginSection() override;
  StorageResult CommitSection(std::vector<StorageResult>* results = nullptr) override;
  void AbortSection() override;
  bool InSection() const override { return inSection_; }

  StoreStatus TakeLocks(bool memo, bool table, StoreLocks& taken) override;
  StoreStatus ReleaseLocks(StoreLocks& taken) override;
  StoreStatus BeginBatch(bool held = false) override;
  StorageResult EndBatch(std::vector<StorageResult>* results = nullptr) override;

  // For the scanner of this folder: the engine and the open handles
  // (nullptr before opening, after closing and after a failed reopening).
  dbf::DbfEngine& Engine() { return engine_; }
  dbf::DbfTable* Table() const { return table_.get(); }
  dbf::DbtMemoFile* Memo() const { return memo_.get(); }
  const StorageProgress& Progress() const { return progress_; }
  // Every Open fails with ErrPathNotFound and this reason: an address that
  // names a server no store of this build serves.
  void RefuseOpen(std::string reason) { refusal_ = std::move(reason); }

 private:
  // A change of a section, kept until its commit.
  struct PendingChange {
    bool append = false;  // else a checked rewrite
    RecordBytes record{};
    MemoArea memo{};
    RewriteRequest request;  // a rewrite's; its pointers go to the members below
    RecordBytes snapshot{};
    RecordBytes reread{};
  };

  StoreStatus RetryWhileLocked(const std::function<StoreStatus()>& open);
  StoreStatus OpenTableRetrying(const std::string& path);
  StoreStatus OpenMemoRetrying(const std::string& path);
  StoreStatus Reopen();
  void LocateLogFields();
  // An append's or rewrite's start (the refresh of network mode) and end
  // (the reopening after a section that went well).
  StorageResult BeginChange(std::string_view memoMessage);
  void EndChange(StorageResult& r);
  // The appends and rewrites themselves, outside a section.
  StorageResult AppendNow(RecordBytes& record, MemoArea& memo);
  StorageResult RewriteNow(const RewriteRequest& request);
  // The rewrite's check: the record read again and compared with its
  // snapshot.  Ok when it may be written; else r tells why not.
  bool RecordAsTaken(const RewriteRequest& q, StorageResult& r);
  // Finishes a change of several writes that a process ending midway left.
  void FinishChangeLeft();
  void OnLockRetry();
  void EndLockWait();
  // After the writes of a change: both files to the disk, when asked.
  void SyncBoth(StorageResult& r);
  // The engine's AppendMemo, passing over the leftover of a memo append
  // cut short; block gets the memo's block.
  StoreStatus AppendMemo(MemoArea& memo, std::string& block);
  // No record names a memo block from nextFree on.
  bool TailUnused(std::int32_t nextFree);
  // A held batch's appends made at its end: planned into two writes per
  // file, put beside the log as an intent first, so that a process ending
  // among the writes leaves a change the next opener finishes.
  StorageResult CommitHeld(std::vector<StorageResult>* results);
  // A failed result's reason and where, from the engine's last words.
  void Explain(StorageResult& r, const std::string& where);

  // ---- constant after construction ----
  dbf::EngineState engineState_;
  dbf::DbfEngine engine_;
  platform::FileSystem& files_;
  platform::Clock& clock_;
  std::function<void(int ms)> pause_;
  std::string folder_;   // the log's folder as given
  std::string refusal_;  // RefuseOpen's reason

  // ---- settings ----
  StorageProgress progress_;
  bool network_ = false;
  bool syncEachChange_ = true;
  StoreAccess access_ = StoreAccess::ReadWrite;

  // ---- the open log ----
  std::unique_ptr<dbf::DbfTable> table_;
  std::unique_ptr<dbf::DbtMemoFile> memo_;
  std::string tablePath_, memoPath_;
  // Where each field of kLogFields lies in a record (Number 0: missing).
  std::array<dbf::FieldLocation, kLogFieldCount> logFieldPlaces_{};
  MemoArea memoScratch_{};  // what ReadMemo reads into
  // The lock wait in progress: when it began, and whether it was told.
  std::uint64_t waitStartMs_ = 0;
  bool waiting_ = false, waitTold_ = false;

  // ---- the append batch, while one is open ----
  bool batchOpen_ = false;
  StoreLocks batchLocks_;
  StoreStatus batchBegun_ = StoreStatus::Ok;  // the locks' and refresh's result
  bool batchAppended_ = false, batchFailed_ = false;
  // A held batch: its appends kept (heldCount_ of held_, whose room is
  // kept for the next batch) until its end.
  struct HeldAppend {
    RecordBytes record;
    MemoArea memo;
  };
  bool batchHeld_ = false;
  std::vector<HeldAppend> held_;
  std::size_t heldCount_ = 0;
  // Kept from batch to batch with the room of their bytes.
  dbf::AppendPlan heldPlan_;
  std::string intentBytes_;
  // The changes hold both locks and reopen once at their end (a batch, a
  // section's commit): closing a descriptor would let go of its lock.
  bool holdOpen_ = false;
  bool inCommit_ = false;  // a section's commit holds the locks and refreshed under them

  // ---- the change section, while one is open ----
  bool inSection_ = false;
  std::vector<std::unique_ptr<PendingChange>> pending_;
};

// The scanner of a pass over the files (record_scan.cc).
std::unique_ptr<LogStore::Scanner> NewFileScanner(FileLogStore& store, std::int32_t firstWindow);

}  // namespace vortan::logrec
