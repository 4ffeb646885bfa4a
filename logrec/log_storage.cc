// The storage layer: the log's two files, their locks, refreshes and
// reopenings, with results instead of drawing.
#include <algorithm>
#include <vector>

#include "logrec/change_intent.h"
#include "logrec/logrec_steps.h"

namespace vortan::logrec {

using dbf::EngineStatus;

namespace {

constexpr std::string_view kOpenMessage = "Problem Opening DBF's";
constexpr std::string_view kCloseMessage = "Problem Closing DBF's.";
constexpr std::string_view kMemoMessage = " - Can\x60t Get the Memo Field! ";
constexpr std::string_view kRecordMessage = " - Can\x60t Get the Record!";
constexpr std::string_view kRereadMessage = " - Can\x60t Re-Get the Record! ";
constexpr std::string_view kRefreshMessage = " - Can\x60t Refresh the Database! ";
constexpr std::string_view kAppendMemoMessage = " Values Not Appended to DBT! ";
constexpr std::string_view kAppendRecordMessage = " Values Not Appended to DBF! ";
constexpr std::string_view kRewriteMemoMessage = " Values Not Re-Saved to DBT! ";
constexpr std::string_view kRewriteRecordMessage = " Values Not Re-Saved to DBF! ";
constexpr std::string_view kChangedMessage = kRecordChangedMessage;
constexpr std::string_view kDamagedMessage = " Nothing Saved! Run vortan-tool check! ";
constexpr std::string_view kSyncMessage = " Values Not Flushed to Disk! ";

// How long an open keeps asking while a share answers with a lock
// violation: on SMB the reopen after a write (outside the locks) can meet
// another workstation's lock for a moment.
constexpr std::uint64_t kOpenRetryLimitMs = 10000;
constexpr int kOpenRetryPauseMs = 50;
// A lock wait longer than this is told, so the user knows why nothing moves.
constexpr std::uint64_t kLockWaitNoticeMs = 1000;

bool Ok(EngineStatus s) { return s == EngineStatus::Ok; }

// A header the engine refuses to write by: the user is sent to check.
bool DamagedHeader(EngineStatus s) {
  return s == EngineStatus::ErrMemoNextFree || s == EngineStatus::ErrRecordCount ||
         s == EngineStatus::ErrFieldsTooWide;
}

// The first failure of two steps.
EngineStatus FirstFailure(EngineStatus first, EngineStatus second) { return Ok(first) ? second : first; }

// Block 0 is the memo file's header, never a memo.
bool NamesBlockZero(std::string_view blockText) {
  while (!blockText.empty() && blockText.front() == ' ') blockText.remove_prefix(1);
  return !blockText.empty() && blockText.find_first_not_of('0') == std::string_view::npos;
}

// The block a memo field names: its digits after leading blanks; -1 for
// anything else (blank, a sign, letters), which names no block.
std::int64_t BlockNumber(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  if (field.empty()) return -1;
  std::int64_t block = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return -1;
    block = block * 10 + (c - '0');
  }
  return block;
}

}  // namespace

// ---- the lock guard ---------------------------------------------------------

LockGuard::LockGuard(LogStorage& storage, bool memo, bool table) : storage_(storage) {
  if (!storage.network_) return;
  dbf::DbfEngine& engine = storage.engine_;
  if (memo) {
    if (!storage.memo_) {
      status_ = EngineStatus::ErrNotOpen;
    } else if (!dbf::HoldsLock(*storage.memo_)) {
      status_ = engine.LockMemo(*storage.memo_, dbf::kLockWait);
      storage.EndLockWait();
      memo_ = Ok(status_);
    }
  }
  // A missing handle is not made good by the other lock.
  if (table && status_ != EngineStatus::ErrNotOpen) {
    if (!storage.table_) {
      status_ = EngineStatus::ErrNotOpen;
    } else if (!dbf::HoldsLock(*storage.table_)) {
      status_ = engine.LockTable(*storage.table_, dbf::kLockWait);
      storage.EndLockWait();
      table_ = Ok(status_);
    } else {
      status_ = EngineStatus::Ok;
    }
  }
}

LockGuard::~LockGuard() {
  // A section left early has nobody to tell; the lock is let go all the
  // same, and a refused release ends with the handle's close.
  if (memo_ || table_) static_cast<void>(Release());
}

EngineStatus LockGuard::Release() {
  EngineStatus result = EngineStatus::Ok;
  dbf::DbfEngine& engine = storage_.engine_;
  // An unlock frees the handle's claim even when the system refuses it.
  if (memo_ && storage_.memo_) result = engine.LockMemo(*storage_.memo_, dbf::kLockRelease);
  if (table_ && storage_.table_)
    result = FirstFailure(result, engine.LockTable(*storage_.table_, dbf::kLockRelease));
  memo_ = table_ = false;
  return result;
}

// ---- a batch of appends ------------------------------------------------------

AppendBatch::AppendBatch(LogStorage& storage) : storage_(storage) {
  if (!storage.network_ || storage.batch_) {
    // Nothing to share without the locks; a batch inside one adds nothing.
    ended_ = true;
    return;
  }
  storage.batch_ = this;
  locks_.emplace(storage, true, true);
  begun_ = storage.IsOpen() ? locks_->Status() : EngineStatus::ErrNotOpen;
  // Through the open descriptors, as Refresh does: what other writers
  // stored before the locks were taken is seen.
  if (Ok(begun_)) begun_ = storage.engine_.RefreshMemo(*storage.memo_);
  if (Ok(begun_)) begun_ = storage.engine_.RefreshTable(*storage.table_);
  // A batch that cannot append keeps nobody waiting.
  if (!Ok(begun_)) static_cast<void>(locks_->Release());
}

AppendBatch::~AppendBatch() {
  if (!ended_) static_cast<void>(End());
}

StorageResult AppendBatch::Start() const {
  StorageResult r;
  r.status = begun_;
  if (!Ok(begun_)) r.earlier.push_back({begun_, kRefreshMessage});
  r.message = kAppendMemoMessage;
  return r;
}

StorageResult AppendBatch::End() {
  StorageResult r;
  if (ended_) {
    r.done = true;
    return r;
  }
  ended_ = true;
  storage_.batch_ = nullptr;
  r.status = locks_->Release();
  // As after each append on its own: the next operation sees the files as
  // they are on disk.  After a failure the handles stay as the failure
  // left them, for the caller to report.
  if (Ok(r.status) && appended_ && !failed_) r.status = storage_.Reopen();
  r.done = Ok(r.status);
  return r;
}

// ---- opening and closing ----------------------------------------------------

LogStorage::LogStorage(dbf::DbfEngine& engine, platform::FileSystem& files, platform::Clock& clock,
                       std::function<void(int ms)> pause)
    : engine_(engine), files_(files), clock_(clock), pause_(std::move(pause)) {
  engine_.SetLockRetryHook([this] { OnLockRetry(); });
}

LogStorage::~LogStorage() {
  engine_.SetLockRetryHook(nullptr);
  // Whoever ends without closing has nobody left to tell of a failure.
  if (memo_) static_cast<void>(engine_.CloseMemo(memo_));
  if (table_) static_cast<void>(engine_.CloseTable(table_));
}

void LogStorage::OnLockRetry() {
  const std::uint64_t now = clock_.MonotonicMs();
  if (!waiting_) {
    waiting_ = true;
    waitStartMs_ = now;
    return;
  }
  if (!waitTold_ && now - waitStartMs_ >= kLockWaitNoticeMs) {
    waitTold_ = true;
    if (progress_.lockWait) progress_.lockWait(true);
  }
}

void LogStorage::EndLockWait() {
  if (waitTold_ && progress_.lockWait) progress_.lockWait(false);
  waiting_ = waitTold_ = false;
}

EngineStatus LogStorage::RetryWhileLocked(const std::function<EngineStatus()>& open) {
  const std::uint64_t startMs = clock_.MonotonicMs();
  for (int attempt = 1;; ++attempt) {
    EngineStatus st = open();
    // The table's open takes its header lock, which may have waited.
    EndLockWait();
    // Bounded by the tries too, so a clock that stands still cannot keep
    // it asking for ever.
    if (st != EngineStatus::ErrLockViolation || clock_.MonotonicMs() - startMs >= kOpenRetryLimitMs ||
        static_cast<std::uint64_t>(attempt) > kOpenRetryLimitMs / kOpenRetryPauseMs)
      return st;
    if (progress_.openRetry) progress_.openRetry(attempt);
    pause_(kOpenRetryPauseMs);
  }
}

EngineStatus LogStorage::OpenTableRetrying(const std::string& path) {
  const EngineStatus st =
      RetryWhileLocked([&] { return engine_.OpenTable(path, dbf::kModeShared, table_, access_); });
  if (Ok(st)) LocateLogFields();
  return st;
}

void LogStorage::LocateLogFields() {
  // The lookups must not change the result the opening left.
  const EngineStatus last = engine_.State().LastStatus;
  for (std::size_t i = 0; i < kLogFields.size(); ++i) {
    dbf::FieldLocation& place = logFieldPlaces_[i];
    // A place beyond the record buffers cannot be read from them.
    if (!Ok(engine_.FindField(*table_, kLogFields[i].name, place)) ||
        place.Offset + place.Length > kRecordBufferSize)
      place = dbf::FieldLocation{};
  }
  engine_.State().LastStatus = last;
}

EngineStatus LogStorage::OpenMemoRetrying(const std::string& path) {
  return RetryWhileLocked([&] { return engine_.OpenMemo(path, dbf::kModeShared, memo_, access_); });
}

StorageResult LogStorage::Open(const std::string& tablePath, const std::string& memoPath,
                               dbf::Access access) {
  // Opening again lets go of the files opened before, never of their
  // descriptors alone.
  if (table_ || memo_) static_cast<void>(Close());
  access_ = access;
  tablePath_ = tablePath;
  memoPath_ = memoPath;
  failedPath_.clear();
  FinishChangeLeft();
  // Shares made on DOS hold upper-case names: a file that is not found as
  // named is looked for in other letter cases, and the name found is kept
  // for the reopenings.
  auto findingCase = [&](std::string& path, auto open) {
    EngineStatus st = (this->*open)(path);
    if (st != EngineStatus::ErrFileNotFound) return st;
    const std::string variant = files_.FindCaseVariant(path);
    if (variant.empty()) return st;
    st = (this->*open)(variant);
    if (Ok(st)) path = variant;
    return st;
  };
  StorageResult r;
  r.status = findingCase(tablePath_, &LogStorage::OpenTableRetrying);
  // The record buffers hold 512 bytes; a longer record would overrun them.
  if (Ok(r.status) && table_->RecordLength > kRecordBufferSize) {
    r.status = EngineStatus::ErrRecordTooLong;
  }
  if (Ok(r.status)) {
    r.status = findingCase(memoPath_, &LogStorage::OpenMemoRetrying);
    if (!Ok(r.status)) failedPath_ = memoPath_;
  } else {
    failedPath_ = tablePath_;
  }
  if (!Ok(r.status)) {
    // The reason is the open's; a close of the table opened before it
    // only lets go of the handle.
    const std::string why = engine_.State().LastOsErrorText;
    if (table_) static_cast<void>(engine_.CloseTable(table_));
    engine_.State().LastOsErrorText = why;
    r.message = kOpenMessage;
  }
  r.done = Ok(r.status);
  return r;
}

StorageResult LogStorage::Close() {
  StorageResult r;
  if (batch_) r.status = batch_->End().status;
  // A handle lost to a failed reopen was reported when it was next used.
  if (memo_) r.status = engine_.CloseMemo(memo_);
  if (table_) r.status = engine_.CloseTable(table_);
  if (!Ok(r.status)) r.message = kCloseMessage;
  r.done = Ok(r.status);
  return r;
}

// Closing and opening both files again re-reads their headers, so the next
// operation sees the files as they are on disk.  A failure leaves the
// handle missing; the next operation on it reports it.
void LogStorage::FinishChangeLeft() {
  // Before anything is read: what the log holds is the change whole.
  auto named = [&](const std::string& path) {
    if (!files_.RealPath(path).empty()) return path;
    const std::string variant = files_.FindCaseVariant(path);
    return variant.empty() ? path : variant;
  };
  const IntentOutcome outcome = FinishCutShortChange(files_, named(tablePath_), named(memoPath_));
  if (!outcome.line.empty() && progress_.changeCutShort) progress_.changeCutShort(outcome.line);
}

EngineStatus LogStorage::Reopen() {
  EngineStatus st = engine_.CloseMemo(memo_);
  if (Ok(st)) st = OpenMemoRetrying(memoPath_);
  if (Ok(st)) st = engine_.CloseTable(table_);
  if (Ok(st)) st = OpenTableRetrying(tablePath_);
  return st;
}

// ---- reading ------------------------------------------------------------------

StorageResult LogStorage::ReadRecord(std::int32_t recNo, RecordBytes& bytes, std::int16_t& deleted) {
  StorageResult r;
  r.recNo = recNo;
  deleted = -1;
  if (!table_) {
    r.status = EngineStatus::ErrNotOpen;
    r.message = kRecordMessage;
    return r;
  }
  LockGuard lock(*this, false, true);
  r.status = lock.Status();
  if (!Ok(r.status)) return r;  // a failed lock is not shown
  r.status = engine_.ReadRecord(*table_, recNo, bytes.data(), deleted);
  r.done = Ok(r.status);
  if (!r.done) r.message = kRecordMessage;
  // The first failure decides: an unlock after a failed read must not make
  // the read look good.
  r.status = FirstFailure(r.status, lock.Release());
  if (Ok(r.status) && deleted == 0 && progress_.recordRead) progress_.recordRead(RecordCount(), recNo);
  return r;
}

EngineStatus LogStorage::RecordsInFile(std::int64_t& records) {
  records = 0;
  return table_ ? engine_.RecordsInFile(*table_, records) : EngineStatus::ErrNotOpen;
}

StorageResult LogStorage::ReadMemo(std::string_view blockText, MemoArea& memo) {
  StorageResult r;
  if (!memo_) {
    r.status = EngineStatus::ErrNotOpen;
    r.message = kMemoMessage;
    return r;
  }
  LockGuard lock(*this, true, false);
  r.status = lock.Status();
  if (!Ok(r.status)) return r;  // a failed lock is not shown; the read is skipped
  // Read aside first, since a failed read leaves the area as it was; only
  // the memo's own blocks are read, the text scanned once as it comes.
  MemoArea& scratch = memoScratch_;
  std::size_t length = 0;
  r.status = NamesBlockZero(blockText)
                 ? EngineStatus::ErrNotFound
                 : engine_.ReadMemoText(*memo_, scratch.data(), kMemoAreaSize, blockText, length);
  r.done = Ok(r.status);
  if (!r.done) r.message = kMemoMessage;
  r.status = FirstFailure(r.status, lock.Release());
  if (!r.done) return r;
  // A memo written by another tool may be longer than the area: it is cut
  // so that the area always holds its end mark.
  r.memoCut = length >= kMemoAreaSize;
  length = std::min(length, kMemoAreaSize - 1);
  std::copy_n(scratch.begin(), length, memo.begin());
  memo[length] = kMemoEndMark;
  return r;
}

EngineStatus LogStorage::GetField(std::string_view name, const RecordBytes& bytes, std::string& value) {
  value.clear();
  if (!table_) return EngineStatus::ErrNotOpen;
  char type = 0;
  return engine_.GetField(*table_, name, type, bytes.data(), value);
}

bool LogStorage::LogField(std::size_t i, const std::uint8_t* record, std::string_view& value) const {
  const dbf::FieldLocation& place = logFieldPlaces_[i];
  if (!table_ || place.Number == 0) {
    value = {};
    return false;
  }
  value = {reinterpret_cast<const char*>(record) + place.Offset, place.Length};
  return true;
}

EngineStatus LogStorage::PutField(std::string_view name, RecordBytes& bytes, std::string_view value) {
  if (!table_) return EngineStatus::ErrNotOpen;
  char type = 0;
  return engine_.PutField(*table_, name, type, bytes.data(), value);
}

// ---- refreshing and changing ----------------------------------------------------

StorageResult LogStorage::Refresh() {
  StorageResult r;
  if (!IsOpen()) {
    r.status = EngineStatus::ErrNotOpen;
  } else {
    LockGuard locks(*this, true, true);
    r.status = locks.Status();
    // Through the open descriptors: the memo lock stays held across it.
    if (Ok(r.status)) r.status = engine_.RefreshMemo(*memo_);
    if (Ok(r.status)) r.status = engine_.RefreshTable(*table_);
    r.status = FirstFailure(r.status, locks.Release());
  }
  if (!Ok(r.status)) r.message = kRefreshMessage;
  r.done = Ok(r.status);
  return r;
}

StorageResult LogStorage::BeginChange(std::string_view memoMessage) {
  StorageResult r;
  if (network_) {
    // Its own box, if it fails, comes before the change's.
    StorageResult refresh = Refresh();
    r.status = refresh.status;
    if (!refresh.message.empty()) r.earlier.push_back({refresh.status, refresh.message});
  }
  r.message = memoMessage;
  return r;
}

void LogStorage::EndChange(StorageResult& r) {
  if (!Ok(r.status)) return;
  r.message = {};
  // A failure of the reopening is not shown; it stays in the status.
  r.status = Reopen();
}

StorageResult LogStorage::Append(RecordBytes& record, MemoArea& memo) {
  AppendBatch* const batch = batch_;
  StorageResult r = batch ? batch->Start() : BeginChange(kAppendMemoMessage);
  if (Ok(r.status) && !IsOpen()) r.status = EngineStatus::ErrNotOpen;
  {
    // One locked section from the refresh of the table header to the last
    // write, so the record count AppendRecord goes by is the one in the
    // file even when another workstation added a record meanwhile.  A
    // batch holds its section from its refresh on.
    const bool lock = network_ && Ok(r.status) && !batch;
    LockGuard locks(*this, lock, lock);
    if (lock) {
      r.status = locks.Status();
      if (Ok(r.status)) r.status = engine_.RefreshTable(*table_);
    }
    // Both headers are checked before anything is written, so a damaged
    // one leaves both files as they were.
    if (Ok(r.status)) r.status = engine_.CheckRecordCount(*table_);
    if (Ok(r.status)) r.status = AppendMemo(memo, r.memoBlock);
    if (DamagedHeader(r.status)) r.message = kDamagedMessage;
    if (!Ok(r.status)) r.memoBlock.clear();
    r.recNo = RecordCount();
    if (Ok(r.status)) {
      r.message = kAppendRecordMessage;
      r.status = PutField("MEMOFLD", record, r.memoBlock);
    }
    if (Ok(r.status)) {
      r.status = engine_.AppendRecord(*table_, dbf::kAppendAtEnd, record.data());
      r.recNo = table_->RecordCount;
      r.done = Ok(r.status);
    }
    if (r.done) SyncBoth(r);
    r.status = FirstFailure(r.status, locks.Release());
  }
  if (!batch) {
    EndChange(r);
  } else if (Ok(r.status)) {
    r.message = {};
    batch->appended_ = true;
  } else {
    batch->failed_ = true;
  }
  return r;
}

StorageResult LogStorage::CheckAppend() {
  StorageResult r;
  r.status = IsOpen() ? EngineStatus::Ok : EngineStatus::ErrNotOpen;
  LockGuard locks(*this, network_ && Ok(r.status), network_ && Ok(r.status));
  if (network_ && Ok(r.status)) {
    r.status = locks.Status();
    if (Ok(r.status)) r.status = engine_.RefreshTable(*table_);
  }
  if (Ok(r.status)) r.status = engine_.CheckRecordCount(*table_);
  if (Ok(r.status)) {
    r.status = engine_.CheckMemoPlace(*memo_);
    if (r.status == EngineStatus::ErrMemoNextFree && TailUnused(memo_->NextFreeBlock))
      r.status = engine_.CheckMemoPlace(*memo_, dbf::DbfEngine::MemoTail::Unused);
  }
  if (DamagedHeader(r.status)) r.message = kDamagedMessage;
  const std::string why = engine_.State().LastOsErrorText;
  r.status = FirstFailure(r.status, locks.Release());
  engine_.State().LastStatus = r.status;
  if (!Ok(r.status)) engine_.State().LastOsErrorText = why;
  return r;
}

EngineStatus LogStorage::AppendMemo(MemoArea& memo, std::string& block) {
  EngineStatus st = engine_.AppendMemo(*memo_, memo.data(), block);
  // A crash between a memo's text and its header leaves blocks behind the
  // next free one that no record names; they are passed over, not left to
  // refuse every later save.  Blocks a record names are another matter.
  if (st != EngineStatus::ErrMemoNextFree) return st;
  const std::string why = engine_.State().LastOsErrorText;
  if (TailUnused(memo_->NextFreeBlock))
    st = engine_.AppendMemo(*memo_, memo.data(), block, dbf::DbfEngine::MemoTail::Unused);
  if (st == EngineStatus::ErrMemoNextFree) {
    engine_.State().LastStatus = st;
    engine_.State().LastOsErrorText = why;
  }
  return st;
}

bool LogStorage::TailUnused(std::int32_t nextFree) {
  if (nextFree <= 0) return false;
  const EngineStatus last = engine_.State().LastStatus;
  bool unused = true;
  RecordBytes bytes{};
  for (std::int32_t recNo = 1; unused && recNo <= table_->RecordCount; ++recNo) {
    std::int16_t deleted = -1;
    std::string_view field;
    if (engine_.ReadRecord(*table_, recNo, bytes.data(), deleted) != EngineStatus::Ok)
      unused = false;
    else if (LogField(kLogFields.size() - 1, bytes, field))
      unused = BlockNumber(field) < nextFree;
  }
  engine_.State().LastStatus = last;
  return unused;
}

void LogStorage::SyncBoth(StorageResult& r) {
  if (!syncEachChange_) return;
  r.status = engine_.SyncMemo(*memo_);
  if (Ok(r.status)) r.status = engine_.SyncTable(*table_);
  if (!Ok(r.status)) {
    r.message = kSyncMessage;
    r.unsynced = true;
  }
}

StorageResult LogStorage::Sync() {
  StorageResult r;
  r.status = IsOpen() ? EngineStatus::Ok : EngineStatus::ErrNotOpen;
  if (Ok(r.status)) r.status = engine_.SyncMemo(*memo_);
  if (Ok(r.status)) r.status = engine_.SyncTable(*table_);
  if (!Ok(r.status)) r.message = kSyncMessage;
  r.done = Ok(r.status);
  return r;
}

StorageResult LogStorage::AppendNotStarted(EngineStatus before) {
  StorageResult r;
  r.status = before;
  r.message = kAppendMemoMessage;
  return r;
}

StorageResult LogStorage::Rewrite(const RewriteRequest& q) {
  StorageResult r = BeginChange(kRewriteMemoMessage);
  r.recNo = q.recNo;
  {
    LockGuard locks(*this, network_, network_);
    // The section's own locks decide, whatever the refresh before met.
    if (network_) {
      r.status = IsOpen() ? locks.Status() : EngineStatus::ErrNotOpen;
      if (Ok(r.status)) r.status = engine_.RefreshTable(*table_);
    }
    if (!network_ || Ok(r.status)) {
      // Any change by another workstation since the record was read, even
      // one that left the visible values alone, refuses the rewrite.
      std::int16_t deleted = -1;
      r.status = table_ ? engine_.ReadRecord(*table_, q.recNo, q.reread->data(), deleted)
                        : EngineStatus::ErrNotOpen;
      if (!Ok(r.status)) r.earlier.push_back({r.status, kRereadMessage});
      if (!Ok(r.status) || deleted != (q.takenDeleted ? 1 : 0) || *q.reread != *q.snapshot) {
        r.changed = true;
        r.message = kChangedMessage;
        // The box shows the re-read's result; a refused release is lost
        // behind the refusal.
        static_cast<void>(locks.Release());
        return r;
      }
      if (Ok(r.status) && !memo_) r.status = EngineStatus::ErrNotOpen;
      if (Ok(r.status)) {
        r.status = engine_.CheckFieldsFill(*table_);
        if (DamagedHeader(r.status)) r.message = kDamagedMessage;
      }
      // A memo not edited in this entry is left as it is: a foreign memo
      // longer than the memo area would otherwise be cut.  An edited one
      // goes to new blocks at the end, never over its old ones, so that a
      // crash before the record's write leaves the old record with its own
      // memo.
      if (Ok(r.status) && q.writeMemo) {
        r.status = AppendMemo(*q.memo, r.memoBlock);
        if (DamagedHeader(r.status)) r.message = kDamagedMessage;
        if (!Ok(r.status)) r.memoBlock.clear();
      }
      if (Ok(r.status)) r.message = kRewriteRecordMessage;
      if (Ok(r.status) && q.writeMemo) r.status = PutField("MEMOFLD", *q.record, r.memoBlock);
      if (Ok(r.status)) r.status = engine_.WriteRecord(*table_, q.recNo, q.record->data());
      r.done = Ok(r.status);
      if (r.done) SyncBoth(r);
    }
    r.status = FirstFailure(r.status, locks.Release());
  }
  EndChange(r);
  return r;
}

}  // namespace vortan::logrec
