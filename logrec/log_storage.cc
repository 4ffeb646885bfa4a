// The files' store: the log's two files, their locks, refreshes and
// reopenings, with results instead of drawing.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "logrec/change_intent.h"
#include "logrec/file_store.h"
#include "logrec/logrec_steps.h"

namespace vortan::logrec {

using dbf::EngineStatus;

namespace {

constexpr std::string_view kOpenMessage = kOpenFailedMessage;
constexpr std::string_view kCloseMessage = "Problem Closing DBF's.";
constexpr std::string_view kMemoMessage = kMemoReadFailedMessage;
constexpr std::string_view kRecordMessage = kRecordReadFailedMessage;
constexpr std::string_view kRereadMessage = kRereadFailedMessage;
constexpr std::string_view kRefreshMessage = kRefreshFailedMessage;
constexpr std::string_view kAppendMemoMessage = " Values Not Appended to DBT! ";
constexpr std::string_view kAppendRecordMessage = kAppendFailedMessage;
constexpr std::string_view kRewriteMemoMessage = " Values Not Re-Saved to DBT! ";
constexpr std::string_view kRewriteRecordMessage = kRewriteFailedMessage;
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

}  // namespace

// ---- locks and batches ------------------------------------------------------

EngineStatus FileLogStore::TakeLocks(bool memo, bool table, StoreLocks& taken) {
  taken = StoreLocks{};
  if (!network_) return EngineStatus::Ok;
  EngineStatus status = EngineStatus::Ok;
  if (memo) {
    if (!memo_) {
      status = EngineStatus::ErrNotOpen;
    } else if (!dbf::HoldsLock(*memo_)) {
      status = engine_.LockMemo(*memo_, dbf::kLockWait);
      EndLockWait();
      taken.memo = Ok(status);
    }
  }
  // A missing handle is not made good by the other lock.
  if (table && status != EngineStatus::ErrNotOpen) {
    if (!table_) {
      status = EngineStatus::ErrNotOpen;
    } else if (!dbf::HoldsLock(*table_)) {
      status = engine_.LockTable(*table_, dbf::kLockWait);
      EndLockWait();
      taken.table = Ok(status);
    } else {
      status = EngineStatus::Ok;
    }
  }
  return status;
}

EngineStatus FileLogStore::ReleaseLocks(StoreLocks& taken) {
  EngineStatus result = EngineStatus::Ok;
  // An unlock frees the handle's claim even when the system refuses it.
  if (taken.memo && memo_) result = engine_.LockMemo(*memo_, dbf::kLockRelease);
  if (taken.table && table_) result = FirstFailure(result, engine_.LockTable(*table_, dbf::kLockRelease));
  taken = StoreLocks{};
  return result;
}

EngineStatus FileLogStore::BeginBatch(bool held) {
  // Without the locks and without holding there is nothing to share; a
  // batch inside one (or inside a section, which holds its own) adds
  // nothing.
  if ((!network_ && !held) || batchOpen_ || inSection_) return EngineStatus::Ok;
  batchOpen_ = true;
  batchHeld_ = held;
  heldCount_ = 0;
  holdOpen_ = true;
  batchAppended_ = batchFailed_ = false;
  batchBegun_ = IsOpen() ? TakeLocks(true, true, batchLocks_) : EngineStatus::ErrNotOpen;
  // Through the open descriptors, as Refresh does: what other writers
  // stored before the locks were taken is seen.
  if (network_ && Ok(batchBegun_)) batchBegun_ = engine_.RefreshMemo(*memo_);
  if (network_ && Ok(batchBegun_)) batchBegun_ = engine_.RefreshTable(*table_);
  // A batch that cannot append keeps nobody waiting.
  if (!Ok(batchBegun_)) static_cast<void>(ReleaseLocks(batchLocks_));
  return batchBegun_;
}

StorageResult FileLogStore::EndBatch(std::vector<StorageResult>* results) {
  if (results) results->clear();
  StorageResult r;
  if (!batchOpen_) {
    r.done = true;
    return r;
  }
  if (batchHeld_ && heldCount_ > 0) r = CommitHeld(results);
  heldCount_ = 0;
  batchHeld_ = false;
  batchOpen_ = false;
  holdOpen_ = false;
  const EngineStatus released = ReleaseLocks(batchLocks_);
  if (Ok(r.status)) r.status = released;
  // As after each append on its own: the next operation sees the files as
  // they are on disk.  After a failure the handles stay as the failure
  // left them, for the caller to report.
  if (Ok(r.status) && batchAppended_ && !batchFailed_) r.status = Reopen();
  if (Ok(r.status)) r.message = {};
  r.done = r.done || Ok(r.status);
  if (!Ok(r.status)) Explain(r, tablePath_);
  return r;
}

StorageResult FileLogStore::CommitHeld(std::vector<StorageResult>* results) {
  StorageResult r;
  r.message = kAppendMemoMessage;
  // The batch holds the locks from its refresh of both headers on: the
  // count and the next free block the plan goes by are the files' own, and
  // the count its caller saw at its start is the one its records follow.
  r.status = batchBegun_;
  if (!Ok(r.status)) r.earlier.push_back({r.status, kRefreshMessage});
  if (Ok(r.status) && !IsOpen()) r.status = EngineStatus::ErrNotOpen;
  std::string_view where = memoPath_;
  std::vector<std::uint8_t*> records, memos;
  records.reserve(heldCount_);
  memos.reserve(heldCount_);
  for (std::size_t i = 0; i < heldCount_; ++i) {
    records.push_back(held_[i].record.data());
    memos.push_back(held_[i].memo.data());
  }
  dbf::AppendPlan& plan = heldPlan_;
  const dbf::FieldLocation& memoField = logFieldPlaces_[kLogFields.size() - 1];
  if (Ok(r.status)) {
    r.status = engine_.PlanAppends(*table_, *memo_, memoField, records, memos,
                                   dbf::DbfEngine::MemoTail::Refuse, plan);
    // As one append passes over the leftover of a memo append cut short.
    if (r.status == EngineStatus::ErrMemoNextFree) {
      const std::string why = engine_.State().LastOsErrorText;
      if (TailUnused(memo_->NextFreeBlock))
        r.status = engine_.PlanAppends(*table_, *memo_, memoField, records, memos,
                                       dbf::DbfEngine::MemoTail::Unused, plan);
      if (r.status == EngineStatus::ErrMemoNextFree) engine_.State().LastOsErrorText = why;
    }
    if (r.status == EngineStatus::ErrRecordCount || r.status == EngineStatus::ErrFieldsTooWide)
      where = tablePath_;
    if (DamagedHeader(r.status)) r.message = kDamagedMessage;
  }
  // Each write is tried twice: one that fails once and then goes through
  // leaves the batch whole.
  auto write = [&](std::size_t i) {
    const dbf::PlannedWrite& w = plan.writes[i];
    where = w.memo ? memoPath_ : tablePath_;
    if (i == 2) r.message = kAppendRecordMessage;
    r.status = engine_.WritePlanned(*table_, *memo_, w);
    if (!Ok(r.status)) r.status = engine_.WritePlanned(*table_, *memo_, w);
    return Ok(r.status);
  };
  // The memos first, behind the next free block, where no record names
  // them until the memo header says so: cut short there, they are blocks
  // every writer passes over, and they need no place in the intent.
  if (Ok(r.status)) static_cast<void>(write(0));
  // The intent: the other writes with what they replace, so that a
  // process ending among them leaves a change the next opener finishes.
  // It is not synced: what an import writes reaches the disk with its
  // last sync, and a kill leaves what was written in the system's hands.
  Intent intent;
  if (Ok(r.status)) {
    const platform::LocalTime now = clock_.Now();
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    intent.command = "append of " + std::to_string(heldCount_) + " records";
    intent.when = when;
    for (std::size_t i = 1; i < plan.writes.size(); ++i) {
      const dbf::PlannedWrite& w = plan.writes[i];
      IntentWrite iw;
      iw.file = w.memo ? 1 : 0;
      iw.offset = w.offset;
      if (r.status = engine_.ReadBefore(*table_, *memo_, w, iw.before); !Ok(r.status)) {
        where = w.memo ? memoPath_ : tablePath_;
        break;
      }
      intent.writes.push_back(std::move(iw));
    }
  }
  const std::string intentPath = IntentPath(tablePath_);
  bool intentPut = false;
  if (Ok(r.status)) {
    std::string& bytes = intentBytes_;
    {
      // The intent's bytes are the plan's: they are borrowed for the
      // encoding and given back.
      for (std::size_t i = 0; i < intent.writes.size(); ++i)
        intent.writes[i].after.swap(plan.writes[i + 1].bytes);
      EncodeIntent(intent, bytes);
      for (std::size_t i = 0; i < intent.writes.size(); ++i)
        intent.writes[i].after.swap(plan.writes[i + 1].bytes);
    }
    platform::FileHandle h = platform::kNoFile;
    int put = files_.CreateShared(intentPath, h);
    intentPut = put == 0;
    if (put == 0) put = files_.WriteAt(h, 0, bytes.data(), bytes.size());
    const int closed = h != platform::kNoFile ? files_.Close(h) : 0;
    if (put == 0) put = closed;
    if (put != 0) {
      r.status = static_cast<EngineStatus>(put);
      r.reason = files_.LastErrorText();
      r.where = intentPath;
      // Nothing of it reached the log but the memos: a torn intent goes.
      if (intentPut) static_cast<void>(files_.Remove(intentPath));
      intentPut = false;
    }
  }
  for (std::size_t i = 1; Ok(r.status) && i < plan.writes.size(); ++i)
    if (!write(i)) break;
  if (!Ok(r.status)) {
    Explain(r, std::string(where));
    // One that failed again leaves the rest to the intent.
    if (intentPut)
      r.reason += (r.reason.empty() ? "" : "; ") +
                  std::string("the change is not whole yet; the next command that opens the log finishes it");
    return r;
  }
  engine_.AdoptPlan(*table_, *memo_, plan);
  // Whole in the log: the intent has nothing left to finish, and one left
  // by a failed removal is found whole by the next opener.
  static_cast<void>(files_.Remove(intentPath));
  batchAppended_ = true;
  r.message = {};
  r.done = true;
  r.recNo = plan.firstRecNo + static_cast<std::int32_t>(heldCount_) - 1;
  if (results)
    for (std::size_t i = 0; i < heldCount_; ++i) {
      StorageResult one;
      one.done = true;
      one.recNo = plan.firstRecNo + static_cast<std::int32_t>(i);
      one.memoBlock = plan.memoBlocks[i];
      results->push_back(std::move(one));
    }
  SyncBoth(r);
  Explain(r, tablePath_);
  return r;
}

// ---- opening and closing ----------------------------------------------------

FileLogStore::FileLogStore(const LogAddress& address, const StoreOptions& options,
                           const StoreServices& services)
    : engine_(engineState_, services.files, services.memory),
      files_(services.files),
      clock_(services.clock),
      pause_(services.pause),
      folder_(address.location),
      progress_(options.progress),
      network_(options.network),
      access_(options.access) {
  engineState_.MemoLimit = options.memoLimit;
  std::string prefix = address.location;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  tablePath_ = address.tablePath.empty() ? prefix + "Q7k.DBF" : address.tablePath;
  memoPath_ = address.memoPath.empty() ? prefix + "Q7k.DBT" : address.memoPath;
  if (folder_.empty()) folder_ = FolderOfPath(tablePath_);
  engine_.SetLockRetryHook([this] { OnLockRetry(); });
}

FileLogStore::~FileLogStore() {
  engine_.SetLockRetryHook(nullptr);
  // Whoever ends without closing has nobody left to tell of a failure.
  if (memo_) static_cast<void>(engine_.CloseMemo(memo_));
  if (table_) static_cast<void>(engine_.CloseTable(table_));
}

std::string FileLogStore::Identity() const { return files_.RealPath(FolderOfPath(tablePath_)); }

std::size_t FileLogStore::RecordLength() const {
  return table_ && table_->RecordLength <= kRecordBufferSize ? table_->RecordLength : kLogRecordLength;
}

void FileLogStore::Explain(StorageResult& r, const std::string& where) {
  if (Ok(r.status)) return;
  if (r.reason.empty()) r.reason = engineState_.LastOsErrorText;
  if (r.where.empty()) r.where = where;
}

void FileLogStore::OnLockRetry() {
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

void FileLogStore::EndLockWait() {
  if (waitTold_ && progress_.lockWait) progress_.lockWait(false);
  waiting_ = waitTold_ = false;
}

EngineStatus FileLogStore::RetryWhileLocked(const std::function<EngineStatus()>& open) {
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

EngineStatus FileLogStore::OpenTableRetrying(const std::string& path) {
  const EngineStatus st =
      RetryWhileLocked([&] { return engine_.OpenTable(path, dbf::kModeShared, table_, access_); });
  if (Ok(st)) LocateLogFields();
  return st;
}

void FileLogStore::LocateLogFields() {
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

EngineStatus FileLogStore::OpenMemoRetrying(const std::string& path) {
  return RetryWhileLocked([&] { return engine_.OpenMemo(path, dbf::kModeShared, memo_, access_); });
}

StorageResult FileLogStore::Open(StoreAccess access) {
  // Opening again lets go of the files opened before, never of their
  // descriptors alone.
  if (table_ || memo_) static_cast<void>(Close());
  access_ = access;
  engineState_.LastOsErrorText.clear();
  if (!refusal_.empty()) {
    StorageResult refused;
    refused.status = EngineStatus::ErrPathNotFound;
    refused.message = kOpenMessage;
    refused.reason = refusal_;
    refused.where = folder_;
    return refused;
  }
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
  std::string failed;
  r.status = findingCase(tablePath_, &FileLogStore::OpenTableRetrying);
  // The record buffers hold 512 bytes; a longer record would overrun them.
  if (Ok(r.status) && table_->RecordLength > kRecordBufferSize) {
    r.status = EngineStatus::ErrRecordTooLong;
  }
  if (Ok(r.status)) {
    r.status = findingCase(memoPath_, &FileLogStore::OpenMemoRetrying);
    if (!Ok(r.status)) failed = memoPath_;
  } else {
    failed = tablePath_;
  }
  if (!Ok(r.status)) {
    // The reason is the open's; a close of the table opened before it
    // only lets go of the handle.
    r.reason = engineState_.LastOsErrorText;
    if (table_) static_cast<void>(engine_.CloseTable(table_));
    engineState_.LastOsErrorText = r.reason;
    r.where = failed;
    r.message = kOpenMessage;
  }
  r.done = Ok(r.status);
  return r;
}

StorageResult FileLogStore::Close() {
  StorageResult r;
  if (inSection_) AbortSection();
  if (batchOpen_) r.status = EndBatch().status;
  // A handle lost to a failed reopen was reported when it was next used.
  if (memo_) r.status = engine_.CloseMemo(memo_);
  if (table_) r.status = engine_.CloseTable(table_);
  if (!Ok(r.status)) r.message = kCloseMessage;
  r.done = Ok(r.status);
  Explain(r, tablePath_);
  return r;
}

// Closing and opening both files again re-reads their headers, so the next
// operation sees the files as they are on disk.  A failure leaves the
// handle missing; the next operation on it reports it.
void FileLogStore::FinishChangeLeft() {
  // Before anything is read: what the log holds is the change whole.
  auto named = [&](const std::string& path) {
    if (!files_.RealPath(path).empty()) return path;
    const std::string variant = files_.FindCaseVariant(path);
    return variant.empty() ? path : variant;
  };
  const IntentOutcome outcome = FinishCutShortChange(files_, named(tablePath_), named(memoPath_));
  if (!outcome.line.empty() && progress_.changeCutShort) progress_.changeCutShort(outcome.line);
}

EngineStatus FileLogStore::Reopen() {
  EngineStatus st = engine_.CloseMemo(memo_);
  if (Ok(st)) st = OpenMemoRetrying(memoPath_);
  if (Ok(st)) st = engine_.CloseTable(table_);
  if (Ok(st)) st = OpenTableRetrying(tablePath_);
  return st;
}

// ---- reading ------------------------------------------------------------------

StorageResult FileLogStore::ReadRecord(std::int32_t recNo, RecordBytes& bytes, std::int16_t& deleted) {
  StorageResult r;
  r.recNo = recNo;
  deleted = -1;
  if (!table_) {
    r.status = EngineStatus::ErrNotOpen;
    r.message = kRecordMessage;
    r.where = tablePath_;
    return r;
  }
  LockGuard lock(*this, false, true);
  r.status = lock.Status();
  if (!Ok(r.status)) {
    Explain(r, tablePath_);
    return r;  // a failed lock is not shown
  }
  r.status = engine_.ReadRecord(*table_, recNo, bytes.data(), deleted);
  r.done = Ok(r.status);
  if (!r.done) {
    r.message = kRecordMessage;
    Explain(r, tablePath_);
  }
  // The first failure decides: an unlock after a failed read must not make
  // the read look good.
  r.status = FirstFailure(r.status, lock.Release());
  Explain(r, tablePath_);
  if (Ok(r.status) && deleted == 0 && progress_.recordRead) progress_.recordRead(RecordCount(), recNo);
  return r;
}

EngineStatus FileLogStore::ReadRecords(std::int32_t first, std::int32_t count, std::uint8_t* buffer) {
  return table_ ? engine_.ReadRecords(*table_, first, count, buffer) : EngineStatus::ErrNotOpen;
}

EngineStatus FileLogStore::RecordsPresent(std::int64_t& records) {
  records = 0;
  return table_ ? engine_.RecordsInFile(*table_, records) : EngineStatus::ErrNotOpen;
}

bool FileLogStore::TableFileStamp(std::uint64_t& size, std::int64_t& stamp) {
  size = 0;
  stamp = 0;
  if (!table_ || table_->File == platform::kNoFile) return false;
  return files_.Size(table_->File, size) == 0 && files_.ChangeStamp(table_->File, stamp) == 0;
}

StorageResult FileLogStore::ReadMemo(std::string_view blockText, MemoArea& memo) {
  StorageResult r;
  if (!memo_) {
    r.status = EngineStatus::ErrNotOpen;
    r.message = kMemoMessage;
    r.where = memoPath_;
    return r;
  }
  LockGuard lock(*this, true, false);
  r.status = lock.Status();
  if (!Ok(r.status)) {
    Explain(r, memoPath_);
    return r;  // a failed lock is not shown; the read is skipped
  }
  // Read aside first, since a failed read leaves the area as it was; only
  // the memo's own blocks are read, the text scanned once as it comes.
  MemoArea& scratch = memoScratch_;
  std::size_t length = 0;
  std::int64_t block = 0;
  // Block 0 is the memo file's header, never a memo.
  r.status = dbf::ParseBlockText(blockText, block) && block == 0
                 ? EngineStatus::ErrNotFound
                 : engine_.ReadMemoText(*memo_, scratch.data(), kMemoAreaSize, blockText, length);
  r.done = Ok(r.status);
  if (!r.done) {
    r.message = kMemoMessage;
    Explain(r, memoPath_);
  }
  r.status = FirstFailure(r.status, lock.Release());
  Explain(r, memoPath_);
  if (!r.done) return r;
  // A memo written by another tool may be longer than the area: it is cut
  // so that the area always holds its end mark.
  r.memoCut = length >= kMemoAreaSize;
  length = std::min(length, kMemoAreaSize - 1);
  std::copy_n(scratch.begin(), length, memo.begin());
  memo[length] = kMemoEndMark;
  return r;
}

EngineStatus FileLogStore::GetField(std::string_view name, const RecordBytes& bytes, std::string& value) {
  value.clear();
  if (!table_) return EngineStatus::ErrNotOpen;
  char type = 0;
  return engine_.GetField(*table_, name, type, bytes.data(), value);
}

bool FileLogStore::LogField(std::size_t i, const std::uint8_t* record, std::string_view& value) const {
  const dbf::FieldLocation& place = logFieldPlaces_[i];
  if (!table_ || place.Number == 0) {
    value = {};
    return false;
  }
  value = {reinterpret_cast<const char*>(record) + place.Offset, place.Length};
  return true;
}

EngineStatus FileLogStore::PutField(std::string_view name, RecordBytes& bytes, std::string_view value) {
  if (!table_) return EngineStatus::ErrNotOpen;
  char type = 0;
  return engine_.PutField(*table_, name, type, bytes.data(), value);
}

EngineStatus FileLogStore::PutLogField(std::size_t i, RecordBytes& bytes, std::string_view value) {
  // Where the last opening found it, as PutField would find it again; also
  // after a reopening that failed, so that the bytes of records a batch
  // stored before it can still be made whole.
  const dbf::FieldLocation& place = logFieldPlaces_[i];
  if (place.Number == 0) return PutField(kLogFields[i].name, bytes, value);
  std::fill_n(bytes.begin() + place.Offset, place.Length, static_cast<std::uint8_t>(' '));
  std::copy_n(value.begin(), std::min<std::size_t>(place.Length, value.size()), bytes.begin() + place.Offset);
  return EngineStatus::Ok;
}

// ---- refreshing and changing ----------------------------------------------------

StorageResult FileLogStore::Refresh() {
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
  Explain(r, tablePath_);
  return r;
}

StorageResult FileLogStore::BeginChange(std::string_view memoMessage) {
  StorageResult r;
  // A section's commit refreshed once under the locks it holds throughout.
  if (network_ && !inCommit_) {
    // Its own box, if it fails, comes before the change's.
    StorageResult refresh = Refresh();
    r.status = refresh.status;
    r.reason = refresh.reason;
    r.where = refresh.where;
    if (!refresh.message.empty()) r.earlier.push_back({refresh.status, refresh.message});
  }
  r.message = memoMessage;
  return r;
}

void FileLogStore::EndChange(StorageResult& r) {
  if (!Ok(r.status)) return;
  r.message = {};
  // The changes of a batch or a section's commit reopen once, at its end.
  if (holdOpen_) return;
  // A failure of the reopening is not shown; it stays in the status.
  r.status = Reopen();
  Explain(r, tablePath_);
}

StorageResult FileLogStore::Append(RecordBytes& record, MemoArea& memo) {
  if (batchOpen_ && batchHeld_) {
    if (heldCount_ == held_.size()) held_.emplace_back();
    HeldAppend& kept = held_[heldCount_++];
    kept.record = record;
    // The memo up to its end mark: the rest of the area is never read.
    const std::size_t n = std::min<std::size_t>(
        kMemoAreaSize,
        static_cast<std::size_t>(std::find(memo.begin(), memo.end(), kMemoEndMark) - memo.begin()) + 1);
    std::copy_n(memo.begin(), n, kept.memo.begin());
    StorageResult r;
    r.pending = true;
    return r;
  }
  if (!inSection_) return AppendNow(record, memo);
  auto change = std::make_unique<PendingChange>();
  change->append = true;
  change->record = record;
  change->memo = memo;
  pending_.push_back(std::move(change));
  StorageResult r;
  r.pending = true;
  return r;
}

StorageResult FileLogStore::AppendNow(RecordBytes& record, MemoArea& memo) {
  const bool batch = batchOpen_;
  StorageResult r;
  if (batch) {
    r.status = batchBegun_;
    if (!Ok(batchBegun_)) r.earlier.push_back({batchBegun_, kRefreshMessage});
    r.message = kAppendMemoMessage;
  } else {
    r = BeginChange(kAppendMemoMessage);
  }
  if (Ok(r.status) && !IsOpen()) r.status = EngineStatus::ErrNotOpen;
  std::string_view where = memoPath_;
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
    if (Ok(r.status)) {
      r.status = engine_.CheckRecordCount(*table_);
      if (!Ok(r.status)) where = tablePath_;
    }
    if (Ok(r.status)) r.status = AppendMemo(memo, r.memoBlock);
    if (DamagedHeader(r.status)) r.message = kDamagedMessage;
    if (!Ok(r.status)) r.memoBlock.clear();
    r.recNo = RecordCount();
    if (Ok(r.status)) {
      r.message = kAppendRecordMessage;
      where = tablePath_;
      r.status = PutField("MEMOFLD", record, r.memoBlock);
    }
    if (Ok(r.status)) {
      r.status = engine_.AppendRecord(*table_, dbf::kAppendAtEnd, record.data());
      r.recNo = table_->RecordCount;
      r.done = Ok(r.status);
    }
    if (r.done) SyncBoth(r);
    Explain(r, std::string(where));
    r.status = FirstFailure(r.status, locks.Release());
    Explain(r, tablePath_);
  }
  if (!batch) {
    EndChange(r);
  } else if (Ok(r.status)) {
    r.message = {};
    batchAppended_ = true;
  } else {
    batchFailed_ = true;
  }
  return r;
}

StorageResult FileLogStore::CheckAppend() {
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
  if (!Ok(r.status)) {
    engine_.State().LastOsErrorText = why;
    Explain(r, tablePath_);
  }
  return r;
}

EngineStatus FileLogStore::AppendMemo(MemoArea& memo, std::string& block) {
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

bool FileLogStore::TailUnused(std::int32_t nextFree) {
  if (nextFree <= 0) return false;
  const EngineStatus last = engine_.State().LastStatus;
  bool unused = true;
  RecordBytes bytes{};
  for (std::int32_t recNo = 1; unused && recNo <= table_->RecordCount; ++recNo) {
    std::int16_t deleted = -1;
    std::string_view field;
    std::int64_t block = 0;
    // The field is read as the engine reads it when it shows the memo, so
    // a block it would read is one a record names ("+7" is block 7).
    if (engine_.ReadRecord(*table_, recNo, bytes.data(), deleted) != EngineStatus::Ok)
      unused = false;
    else if (LogField(kLogFields.size() - 1, bytes, field))
      unused = !dbf::ParseBlockText(field, block) || block < nextFree;
  }
  engine_.State().LastStatus = last;
  return unused;
}

void FileLogStore::SyncBoth(StorageResult& r) {
  if (!syncEachChange_) return;
  r.status = engine_.SyncMemo(*memo_);
  if (Ok(r.status)) r.status = engine_.SyncTable(*table_);
  if (!Ok(r.status)) {
    r.message = kSyncMessage;
    r.unsynced = true;
  }
}

StorageResult FileLogStore::Sync() {
  StorageResult r;
  r.status = IsOpen() ? EngineStatus::Ok : EngineStatus::ErrNotOpen;
  if (Ok(r.status)) r.status = engine_.SyncMemo(*memo_);
  if (Ok(r.status)) r.status = engine_.SyncTable(*table_);
  if (!Ok(r.status)) r.message = kSyncMessage;
  r.done = Ok(r.status);
  Explain(r, tablePath_);
  return r;
}

StorageResult FileLogStore::Rewrite(const RewriteRequest& q) {
  if (!inSection_) return RewriteNow(q);
  auto change = std::make_unique<PendingChange>();
  change->record = *q.record;
  if (q.memo) change->memo = *q.memo;
  change->snapshot = *q.snapshot;
  change->request = q;
  change->request.snapshot = &change->snapshot;
  change->request.record = &change->record;
  change->request.reread = &change->reread;
  change->request.memo = &change->memo;
  pending_.push_back(std::move(change));
  StorageResult r;
  r.recNo = q.recNo;
  r.pending = true;
  return r;
}

StorageResult FileLogStore::SetDeleted(std::int32_t recNo, const RecordBytes& snapshot, bool deleted) {
  RecordBytes record = snapshot, reread{};
  record[0] = deleted ? '*' : ' ';
  RewriteRequest q;
  q.recNo = recNo;
  q.snapshot = &snapshot;
  q.record = &record;
  q.reread = &reread;
  q.takenDeleted = snapshot[0] == '*';
  return Rewrite(q);
}

bool FileLogStore::RecordAsTaken(const RewriteRequest& q, StorageResult& r) {
  // Any change by another workstation since the record was read, even
  // one that left the visible values alone, refuses the rewrite.
  std::int16_t deleted = -1;
  r.status = table_ ? engine_.ReadRecord(*table_, q.recNo, q.reread->data(), deleted)
                    : EngineStatus::ErrNotOpen;
  if (!Ok(r.status)) {
    // Not a change anybody made: the program shows the read's box before
    // the refusal, and a caller that can tell it tells the read.
    r.earlier.push_back({r.status, kRereadMessage});
    r.rereadFailed = true;
    Explain(r, tablePath_);
  } else if (deleted != (q.takenDeleted ? 1 : 0) || *q.reread != *q.snapshot) {
    r.changed = true;
  } else {
    return true;
  }
  r.message = kChangedMessage;
  return false;
}

StorageResult FileLogStore::RewriteNow(const RewriteRequest& q) {
  StorageResult r = BeginChange(kRewriteMemoMessage);
  r.recNo = q.recNo;
  {
    LockGuard locks(*this, network_, network_);
    // The section's own locks decide, whatever the refresh before met.
    if (network_) {
      r.status = IsOpen() ? locks.Status() : EngineStatus::ErrNotOpen;
      if (Ok(r.status)) r.status = engine_.RefreshTable(*table_);
      r.reason.clear();
      r.where.clear();
    }
    if (!network_ || Ok(r.status)) {
      if (!RecordAsTaken(q, r)) {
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
      Explain(r, memoPath_);
      if (Ok(r.status)) r.message = kRewriteRecordMessage;
      if (Ok(r.status) && q.writeMemo) r.status = PutField("MEMOFLD", *q.record, r.memoBlock);
      if (Ok(r.status)) r.status = engine_.WriteRecord(*table_, q.recNo, q.record->data());
      r.done = Ok(r.status);
      if (r.done) SyncBoth(r);
    }
    Explain(r, tablePath_);
    r.status = FirstFailure(r.status, locks.Release());
    Explain(r, tablePath_);
  }
  EndChange(r);
  return r;
}

// ---- the change section ---------------------------------------------------------

StorageResult FileLogStore::BeginSection() {
  StorageResult r;
  if (inSection_ || batchOpen_) {
    r.status = EngineStatus::ErrLockHeld;
    r.reason = inSection_ ? "a change section is open already" : "an append batch is open";
    return r;
  }
  if (!IsOpen()) {
    r.status = EngineStatus::ErrNotOpen;
    r.where = tablePath_;
    return r;
  }
  inSection_ = true;
  pending_.clear();
  r.done = true;
  return r;
}

void FileLogStore::AbortSection() {
  inSection_ = false;
  pending_.clear();
}

StorageResult FileLogStore::CommitSection(std::vector<StorageResult>* results) {
  if (results) results->clear();
  StorageResult r;
  if (!inSection_) {
    r.status = EngineStatus::ErrNotLocked;
    r.reason = "no change section is open";
    return r;
  }
  inSection_ = false;
  std::vector<std::unique_ptr<PendingChange>> changes = std::move(pending_);
  pending_.clear();
  if (changes.empty()) {
    r.done = true;
    return r;
  }
  // Everything from the checks to the last write is one locked section,
  // so no other workstation comes between them.
  r = BeginChange(kAppendMemoMessage);
  if (Ok(r.status) && !IsOpen()) r.status = EngineStatus::ErrNotOpen;
  StoreLocks locks;
  if (Ok(r.status)) r.status = TakeLocks(true, true, locks);
  if (Ok(r.status) && network_) r.status = engine_.RefreshTable(*table_);
  // Every check before the first write: a refusal leaves the log as it was.
  for (std::size_t i = 0; Ok(r.status) && i < changes.size(); ++i) {
    if (changes[i]->append) continue;
    StorageResult check;
    check.recNo = changes[i]->request.recNo;
    if (!RecordAsTaken(changes[i]->request, check)) {
      static_cast<void>(ReleaseLocks(locks));
      if (results) results->push_back(check);
      return check;
    }
  }
  Explain(r, tablePath_);
  if (!Ok(r.status)) {
    static_cast<void>(ReleaseLocks(locks));
    return r;
  }
  // Here the intent of the whole section is to be written and synced, so
  // that a crash among the writes below is finished or rolled back by the
  // next opener; without it such a crash leaves the writes made so far.
  holdOpen_ = inCommit_ = true;
  r.message = {};
  for (std::unique_ptr<PendingChange>& change : changes) {
    StorageResult one = change->append ? AppendNow(change->record, change->memo)
                                       : RewriteNow(change->request);
    const bool ok = Ok(one.status) && one.done;
    if (results) results->push_back(one);
    if (!ok) {
      one.earlier.insert(one.earlier.begin(), r.earlier.begin(), r.earlier.end());
      r = one;
      break;
    }
    r.recNo = one.recNo;
    r.unsynced = r.unsynced || one.unsynced;
  }
  holdOpen_ = inCommit_ = false;
  r.done = Ok(r.status);
  r.status = FirstFailure(r.status, ReleaseLocks(locks));
  // Once, after the last write, as after a change on its own.
  if (r.done && Ok(r.status)) {
    r.status = Reopen();
    Explain(r, tablePath_);
  }
  return r;
}

std::unique_ptr<LogStore::Scanner> FileLogStore::NewScanner(std::int32_t firstWindow) {
  return NewFileScanner(*this, firstWindow);
}

}  // namespace vortan::logrec
