// The log on a PostgreSQL server behind the one interface every user of a
// log goes through: the record buffers and memo areas the files give, from
// and to the typed rows of Database.  The server keeps writers apart, so
// the locks are nothing here; a change section and an append batch are one
// transaction each.
#include <algorithm>
#include <cstring>

#include "pgstore/pgstore.h"

namespace vortan::pgstore {

namespace {

using logrec::MemoArea;
using logrec::RecordBytes;
using logrec::StorageResult;
using logrec::StoreStatus;

// The program's own box texts, as the files give them.
constexpr std::string_view kOpenMessage = logrec::kOpenFailedMessage;
constexpr std::string_view kMemoMessage = logrec::kMemoReadFailedMessage;
constexpr std::string_view kRecordMessage = logrec::kRecordReadFailedMessage;
constexpr std::string_view kRereadMessage = logrec::kRereadFailedMessage;
constexpr std::string_view kRefreshMessage = logrec::kRefreshFailedMessage;
constexpr std::string_view kAppendMessage = logrec::kAppendFailedMessage;
constexpr std::string_view kRewriteMessage = logrec::kRewriteFailedMessage;

// A fault as the status codes every store shares tell it: a log not there
// as a missing file, a server not reached or a login refused as access
// denied, a lost connection or a refused write as a write error.
StoreStatus StatusOf(const Outcome& o, bool writing) {
  switch (o.fault) {
    case Fault::None:
      return StoreStatus::Ok;
    case Fault::NoLog:
      return StoreStatus::ErrFileNotFound;
    case Fault::Unreachable:
    case Fault::ReadOnlyRole:
    case Fault::Standby:
      return StoreStatus::ErrAccessDenied;
    case Fault::NoRecord:
      return StoreStatus::ErrRecordRange;
    case Fault::Exists:
    case Fault::NotEmpty:
    case Fault::Changed:
    case Fault::Dropped:
    case Fault::Refused:
      break;
  }
  return writing ? StoreStatus::ErrDiskWrite : StoreStatus::ErrReadPastEnd;
}

StorageResult Failed(const Outcome& o, std::string_view message, const std::string& where, bool writing) {
  StorageResult r;
  r.status = StatusOf(o, writing);
  r.message = message;
  r.reason = o.message;
  r.where = where;
  return r;
}

// The layout is fixed: the log's fields in their order at their widths.
struct Place {
  std::size_t at = 0, width = 0;
};
constexpr std::array<Place, logrec::kLogFieldCount> FieldPlaces() {
  std::array<Place, logrec::kLogFieldCount> places{};
  std::size_t at = 1;
  for (std::size_t i = 0; i < logrec::kLogFieldCount; ++i) {
    places[i] = {at, logrec::kLogTableFields[i].Width};
    at += logrec::kLogTableFields[i].Width;
  }
  return places;
}
constexpr std::array<Place, logrec::kLogFieldCount> kPlaces = FieldPlaces();

int FieldIndex(std::string_view name) {
  for (std::size_t i = 0; i < logrec::kLogFieldCount; ++i)
    if (logrec::kLogTableFields[i].Name == name) return static_cast<int>(i);
  return -1;
}

// MEMOFLD's number: digits with blanks before them; 0 when it names none.
std::int64_t MemoKeyOf(std::string_view blockText) {
  while (!blockText.empty() && blockText.front() == ' ') blockText.remove_prefix(1);
  while (!blockText.empty() && blockText.back() == ' ') blockText.remove_suffix(1);
  if (blockText.empty() || blockText.size() > 18) return 0;
  std::int64_t key = 0;
  for (char c : blockText) {
    if (c < '0' || c > '9') return 0;
    key = key * 10 + (c - '0');
  }
  return key;
}

std::int16_t DeletedOf(const RecordBytes& bytes) { return bytes[0] == ' ' ? 0 : bytes[0] == '*' ? 1 : -1; }

class PgLogStore;

class PgScanner final : public logrec::LogStore::Scanner {
 public:
  PgScanner(PgLogStore& store, std::int32_t firstWindow, std::vector<StoredRow> given)
      : store_(store), next_(firstWindow > 0 ? firstWindow : kFull), given_(std::move(given)) {}
  ~PgScanner() override;
  StorageResult Record(std::int32_t recNo, const std::uint8_t*& record, std::int16_t& deleted,
                       RecordBytes* into) override;
  StorageResult Memo(std::string_view blockText, std::string_view& text) override;

 private:
  static constexpr std::int32_t kFull = 2000;
  PgLogStore& store_;
  std::int32_t next_;
  std::vector<StoredRow> rows_;
  std::int32_t first_ = 0;  // rows_[0]'s number
  // The window's memos, read at the first memo asked of it: a pass that
  // needs none (a report) reads none.
  std::unordered_map<std::int64_t, std::string> memos_;
  bool memosRead_ = false;
  std::string memo_;
  // The records a question of days has read already (in record order).
  std::vector<StoredRow> given_;
  // A pass that goes on past its full window upwards takes the rest of
  // the log as one stream (Database::StartStream): current_ is its row
  // last taken, with its memo when the pass had asked for memos before.
  bool streaming_ = false, streamMemos_ = false, memosWanted_ = false, streamDown_ = false;
  std::int32_t streamLast_ = 0;
  StoredRow current_;
  bool haveCurrent_ = false;
  StorageResult FromStream(std::int32_t recNo, const std::uint8_t*& record, std::int16_t& deleted,
                           RecordBytes* into);
};

class PgLogStore final : public logrec::LogStore {
 public:
  PgLogStore(const logrec::LogAddress& address, const logrec::StoreOptions& options)
      : place_(address.location), progress_(options.progress), access_(options.access) {
    memoLimit_ = static_cast<std::size_t>(std::max<std::int32_t>(1, options.memoLimit));
  }

  void SetProgress(logrec::StorageProgress progress) override {
    progress_ = std::move(progress);
    db_.SetWaitNotice(progress_.lockWait);
  }
  void SetNetwork(bool on) override { network_ = on; }
  bool Network() const override { return network_; }
  void SetSyncEachChange(bool) override {}

  StorageResult Open(logrec::StoreAccess access) override {
    if (IsOpen()) (void)Close();
    access_ = access;
    Address address;
    std::string error;
    if (!ParseAddress(place_, address, error)) {
      StorageResult r;
      r.status = StoreStatus::ErrPathNotFound;
      r.message = kOpenMessage;
      r.reason = error;
      r.where = ShownAddress(place_);
      return r;
    }
    name_ = address.shown + " (log " + address.log + ")";
    Outcome o = db_.Connect(address);
    if (o.Ok()) o = db_.Open();
    if (!o.Ok()) {
      db_.Disconnect();
      return Failed(o, kOpenMessage, name_, false);
    }
    db_.SetWaitNotice(progress_.lockWait);
    open_ = true;
    return {};
  }
  StorageResult Close() override {
    // Held appends never ended were reported to nobody: none is stored.
    held_ = false;
    heldRows_.clear();
    given_.clear();
    holding_ = false;
    if (db_.InChanges()) db_.AbortChanges();
    db_.Disconnect();
    open_ = false;
    return {};
  }
  bool IsOpen() const override { return open_ && db_.Connected(); }
  // The address as given, less its password: what the tool's entry
  // commands name the log by before they open it.
  std::string Identity() const override { return logrec::ServerIdentity(place_); }
  const std::string& TableName() const override { return name_; }
  const std::string& MemoName() const override { return name_; }

  std::size_t RecordLength() const override { return logrec::kLogRecordLength; }
  std::int32_t RecordCount() const override { return db_.KnownCount(); }
  StoreStatus RecordsPresent(std::int64_t& records) override {
    std::int32_t count = 0;
    const Outcome o = db_.Count(count);
    records = count;
    return StatusOf(o, false);
  }
  StorageResult Refresh() override {
    std::int32_t count = 0;
    const Outcome o = db_.Count(count);
    if (!o.Ok()) return Failed(o, kRefreshMessage, name_, false);
    // Done, as the files' refresh: the finding of an entry stored before a
    // kill asks for it.
    StorageResult r;
    r.done = true;
    return r;
  }

  // Asked of the server's indexes on the stamps; a failed question is no
  // answer, and the caller reads every record.
  std::optional<std::vector<std::int32_t>> RecordsMeeting(std::int64_t start, std::int64_t stop) override {
    std::vector<std::int32_t> recNos;
    if (!db_.RecordsMeeting(start, stop, recNos).Ok()) return std::nullopt;
    return recNos;
  }

  std::optional<Candidates> RecordsHolding(std::size_t i, const std::vector<std::string>& classes) override {
    Candidates found;
    if (i >= 15 || classes.empty() || !db_.RecordsHolding(i, classes, found).Ok()) return std::nullopt;
    return found;
  }

  // One record, or a failure told as the files tell it.
  StorageResult ReadRecord(std::int32_t recNo, RecordBytes& bytes, std::int16_t& deleted) override {
    deleted = -1;
    std::vector<StoredRow> rows;
    const Outcome o = db_.Read(recNo, 1, false, rows);
    if (!o.Ok()) return Failed(o, kRecordMessage, name_, false);
    if (rows.empty() || rows[0].recNo != recNo) {
      StorageResult r;
      r.status = StoreStatus::ErrRecordRange;
      r.message = kRecordMessage;
      r.where = name_;
      return r;
    }
    bytes = rows[0].bytes;
    deleted = DeletedOf(bytes);
    StorageResult r;
    r.done = true;
    r.recNo = recNo;
    if (deleted == 0 && progress_.recordRead) progress_.recordRead(db_.KnownCount(), recNo);
    return r;
  }
  StoreStatus ReadRecords(std::int32_t first, std::int32_t count, std::uint8_t* buffer) override {
    std::vector<StoredRow> rows;
    const Outcome o = db_.Read(first, count, false, rows);
    if (!o.Ok()) return StatusOf(o, false);
    if (rows.size() != static_cast<std::size_t>(count)) return StoreStatus::ErrRecordRange;
    for (std::size_t i = 0; i < rows.size(); ++i)
      std::memcpy(buffer + i * logrec::kLogRecordLength, rows[i].bytes.data(), logrec::kLogRecordLength);
    return StoreStatus::Ok;
  }
  StorageResult ReadMemo(std::string_view blockText, MemoArea& memo) override {
    std::string text;
    StorageResult r = ReadMemoText(blockText, text);
    if (r.status != StoreStatus::Ok) return r;
    r.memoCut = PutMemo(text, memo);
    return r;
  }
  StorageResult ReadMemoText(std::string_view blockText, std::string& text) {
    const std::int64_t key = MemoKeyOf(blockText);
    StorageResult r;
    if (key <= 0) {
      r.status = StoreStatus::ErrRecordRange;
      r.message = kMemoMessage;
      r.where = name_;
      return r;
    }
    const Outcome o = db_.ReadMemo(key, text);
    if (!o.Ok()) return Failed(o, kMemoMessage, name_, false);
    r.done = true;
    return r;
  }
  // The memo into the area, cut so that its end mark fits; true when cut.
  bool PutMemo(std::string_view text, MemoArea& memo) const {
    const std::size_t room = std::min(memoLimit_, memo.size()) - 1;
    const bool cut = text.size() > room;
    logrec::SetMemoText(memo, text.substr(0, room));
    return cut;
  }
  std::unique_ptr<Scanner> NewScanner(std::int32_t firstWindow) override {
    return std::make_unique<PgScanner>(*this, firstWindow, std::move(given_));
  }

  // The server answers from its own index and its own sums; a record kept
  // as its bytes may hold what the typed columns cannot say (a damaged
  // stamp, a mark that is neither), so a log with one among the records
  // asked of is read by the caller.
  bool SumRecords(const logrec::SumQuestion& question,
                  const std::function<void(const logrec::RecordSums&)>& visit) override {
    if (!IsOpen()) return false;
    bool raw = false;
    RecordBytes bytes{};
    logrec::RecordSums sums;
    const Outcome o = db_.Sum(question, [&](const Database::Sums& s) {
      raw = raw || s.raw;
      if (raw) return;
      RecordOfRow(s.row, "", bytes);
      sums.firstRecNo = s.firstRecNo;
      sums.record = bytes.data();
      sums.records = s.records;
      sums.minutes = s.minutes;
      sums.unreadable = s.unreadable;
      sums.whole = s.whole;
      visit(sums);
    });
    return o.Ok() && !raw;
  }
  std::optional<std::vector<std::int32_t>> RecordsStartingIn(const std::optional<std::string>& from,
                                                             const std::optional<std::string>& to,
                                                             bool includeDeleted) override {
    given_.clear();
    std::vector<std::int32_t> recNos;
    // A range that holds most of the log is read as a whole pass reads it:
    // the list of its numbers would only add to that.
    const std::int64_t most = std::max<std::int64_t>(RecordCount() / 2, kGivenMost);
    if (!IsOpen() || !db_.StartingIn(from, to, includeDeleted, most, recNos).Ok() ||
        static_cast<std::int64_t>(recNos.size()) > most)
      return std::nullopt;
    // A few days' records are read now in one question, for the pass that
    // follows; many are left to its windows, so memory stays small.
    if (recNos.size() <= kGivenMost && !db_.ReadNumbered(recNos, given_).Ok()) given_.clear();
    return recNos;
  }

  StoreStatus GetField(std::string_view name, const RecordBytes& bytes, std::string& value) override {
    const int i = FieldIndex(name);
    if (i < 0) return StoreStatus::ErrNotFound;
    value.assign(reinterpret_cast<const char*>(bytes.data()) + kPlaces[i].at, kPlaces[i].width);
    return StoreStatus::Ok;
  }
  StoreStatus PutField(std::string_view name, RecordBytes& bytes, std::string_view value) override {
    const int i = FieldIndex(name);
    if (i < 0) return StoreStatus::ErrNotFound;
    const std::size_t n = std::min(value.size(), kPlaces[i].width);
    std::memcpy(bytes.data() + kPlaces[i].at, value.data(), n);
    std::memset(bytes.data() + kPlaces[i].at + n, ' ', kPlaces[i].width - n);
    return StoreStatus::Ok;
  }
  bool LogField(std::size_t i, const std::uint8_t* record, std::string_view& value) const override {
    if (i >= logrec::kLogFieldCount) {
      value = {};
      return false;
    }
    value = {reinterpret_cast<const char*>(record) + kPlaces[i].at, kPlaces[i].width};
    return true;
  }

  StorageResult Append(RecordBytes& record, MemoArea& memo) override {
    if (StorageResult refused = RefusedWhenReadOnly(kAppendMessage); !refused.message.empty()) return refused;
    if (section_) {
      // Taken now, stored with the others at the commit.
      pending_.push_back({true, record, std::string(logrec::MemoTextView(memo)), {}, {}, false, false});
      StorageResult r;
      r.pending = true;
      return r;
    }
    if (held_) {
      heldRows_.push_back({record, std::string(logrec::MemoTextView(memo)), ""});
      StorageResult r;
      r.pending = true;
      return r;
    }
    return StoreAppend(record, memo);
  }
  StorageResult StoreAppend(RecordBytes& record, const MemoArea& memo) {
    std::vector<NewRow> rows = {{record, std::string(logrec::MemoTextView(memo)), ""}};
    std::int32_t recNo = 0;
    std::vector<std::int64_t> keys;
    const Outcome o = db_.Append(rows, recNo, &keys);
    if (!o.Ok()) return Failed(o, kAppendMessage, name_, true);
    // The record as stored: MEMOFLD names its memo's key.
    StorageResult r;
    r.memoBlock = MemoFieldOf(keys.empty() ? 0 : keys[0], true);
    std::memcpy(record.data() + kPlaces[20].at, r.memoBlock.data(), kPlaces[20].width);
    r.done = true;
    r.recNo = recNo;
    return r;
  }
  StorageResult Rewrite(const logrec::RewriteRequest& request) override {
    if (StorageResult refused = RefusedWhenReadOnly(kRewriteMessage); !refused.message.empty())
      return refused;
    if (section_) {
      Pending change{false,
                     *request.record,
                     {},
                     *request.snapshot,
                     {},
                     request.writeMemo && request.memo,
                     request.takenDeleted};
      if (change.withMemo) change.memo = std::string(logrec::MemoTextView(*request.memo));
      change.recNo = request.recNo;
      pending_.push_back(std::move(change));
      StorageResult r;
      r.pending = true;
      r.recNo = request.recNo;
      return r;
    }
    return StoreRewrite(request);
  }
  StorageResult StoreRewrite(const logrec::RewriteRequest& request) {
    RecordBytes snapshot = *request.snapshot;
    RecordBytes reread{};
    std::string memo;
    RowRewrite rewrite;
    rewrite.recNo = request.recNo;
    rewrite.snapshot = &snapshot;
    rewrite.bytes = request.record;
    rewrite.reread = &reread;
    if (request.writeMemo && request.memo) {
      memo = std::string(logrec::MemoTextView(*request.memo));
      rewrite.memo = &memo;
    }
    std::int64_t memoKey = 0;
    rewrite.memoKey = &memoKey;
    // Taken with its mark to clear it: the mark found is the one read.
    if (request.takenDeleted) rewrite.anyFlag = true;
    const Outcome o = db_.Rewrite(rewrite);
    if (request.reread) *request.reread = reread;
    StorageResult r;
    r.recNo = request.recNo;
    if (o.fault == Fault::Changed) {
      r.changed = true;
      r.message = logrec::kRecordChangedMessage;
      r.reason = o.message;
      r.where = name_;
      return r;
    }
    if (o.fault == Fault::NoRecord) {
      StorageResult failed = Failed(o, kRereadMessage, name_, false);
      failed.rereadFailed = true;
      return failed;
    }
    if (!o.Ok()) return Failed(o, kRewriteMessage, name_, true);
    if (rewrite.memo && memoKey > 0) {
      const std::string field = MemoFieldOf(memoKey, true);
      std::memcpy(request.record->data() + kPlaces[20].at, field.data(), field.size());
      r.memoBlock = field;
    }
    r.done = true;
    return r;
  }
  StorageResult SetDeleted(std::int32_t recNo, const RecordBytes& snapshot, bool deleted) override {
    RecordBytes record = snapshot;
    record[0] = deleted ? '*' : ' ';
    logrec::RewriteRequest request;
    request.recNo = recNo;
    request.snapshot = &snapshot;
    request.record = &record;
    return Rewrite(request);
  }
  StorageResult Sync() override { return {}; }

  // A section's changes are kept until its commit, then made in one
  // transaction: a refused check rolls back all of them, and nothing of
  // the section holds a lock another workstation waits for before then.
  StorageResult BeginSection() override {
    pending_.clear();
    section_ = true;
    StorageResult r;
    r.done = true;
    return r;
  }
  StorageResult CommitSection(std::vector<StorageResult>* results) override {
    section_ = false;
    std::vector<Pending> changes = std::move(pending_);
    pending_.clear();
    std::vector<StorageResult> made;
    StorageResult refused;
    const Outcome o = db_.InTransaction([&]() -> Outcome {
      for (Pending& change : changes) {
        StorageResult r;
        if (change.append) {
          MemoArea memo = logrec::EmptyMemoArea();
          logrec::SetMemoText(memo, change.memo);
          r = StoreAppend(change.record, memo);
        } else {
          MemoArea memo = logrec::EmptyMemoArea();
          logrec::SetMemoText(memo, change.memo);
          logrec::RewriteRequest request{change.recNo, &change.snapshot, &change.record,     &change.reread,
                                         &memo,        change.withMemo,  change.takenDeleted};
          r = StoreRewrite(request);
        }
        made.push_back(r);
        if (!r.done) {
          refused = r;
          return {Fault::Refused, "a change of the section failed"};
        }
      }
      return {};
    });
    if (results) *results = made;
    if (!o.Ok()) {
      if (refused.changed || refused.rereadFailed || refused.status != StoreStatus::Ok) return refused;
      return Failed(o, kAppendMessage, name_, true);
    }
    StorageResult r;
    r.done = true;
    return r;
  }
  void AbortSection() override {
    section_ = false;
    pending_.clear();
  }
  bool InSection() const override { return section_; }

  bool HoldChange(StorageResult& began) override {
    began = {};
    if (!IsOpen() || holding_ || section_ || held_) {
      began.status = holding_ ? StoreStatus::ErrLockHeld : StoreStatus::ErrNotOpen;
      began.message = kOpenMessage;
      began.where = name_;
      return true;
    }
    const Outcome o = db_.BeginChanges();
    if (!o.Ok()) {
      began = Failed(o, kOpenMessage, name_, false);
      return true;
    }
    holding_ = true;
    began.done = true;
    return true;
  }
  StorageResult FinishHeldChange(bool commit) override {
    if (!holding_) return {};
    holding_ = false;
    if (!commit) {
      db_.AbortChanges();
      return {};
    }
    // A connection lost before the commit was sent takes the change with
    // it; one lost after, while the answer was awaited, leaves it unknown.
    const bool sent = db_.Connected();
    const Outcome o = db_.CommitChanges();
    if (!o.Ok()) {
      StorageResult r = Failed(o, kRewriteMessage, name_, true);
      r.unknown = sent && o.fault == Fault::Dropped;
      return r;
    }
    StorageResult r;
    r.done = true;
    return r;
  }

  StoreStatus TakeLocks(bool, bool, logrec::StoreLocks& taken) override {
    taken = {};
    return StoreStatus::Ok;
  }
  StoreStatus ReleaseLocks(logrec::StoreLocks& taken) override {
    taken = {};
    return StoreStatus::Ok;
  }
  // A batch that is not held makes each append a transaction of its own,
  // committed before it reports the record stored.  A held one keeps its
  // appends and makes them at its end in one transaction (COPY): nothing
  // of it is reported stored before that commit, and a failed commit
  // stores none of it.  The count row's lock keeps the numbers dense
  // under other writers.
  StoreStatus BeginBatch(bool held) override {
    held_ = held && !section_;
    heldRows_.clear();
    return StoreStatus::Ok;
  }
  StorageResult EndBatch(std::vector<StorageResult>* results) override {
    if (results) results->clear();
    std::vector<NewRow> rows = std::move(heldRows_);
    heldRows_.clear();
    held_ = false;
    StorageResult r;
    if (!rows.empty()) {
      std::int32_t first = 0;
      std::vector<std::int64_t> keys;
      const Outcome o = db_.Append(rows, first, &keys);
      if (!o.Ok()) return Failed(o, kAppendMessage, name_, true);
      for (std::size_t i = 0; results && i < rows.size(); ++i) {
        StorageResult made;
        made.done = true;
        made.recNo = first + static_cast<std::int32_t>(i);
        made.memoBlock = MemoFieldOf(i < keys.size() ? keys[i] : 0, true);
        results->push_back(std::move(made));
      }
    }
    r.done = true;
    return r;
  }

  Database& Db() { return db_; }
  const std::string& Name() const { return name_; }
  std::size_t MemoLimit() const { return memoLimit_; }

 private:
  // A store opened for reading refuses every change as the files do.
  StorageResult RefusedWhenReadOnly(std::string_view message) const {
    StorageResult r;
    if (access_ == logrec::StoreAccess::ReadWrite) return r;
    r.status = StoreStatus::ErrAccessDenied;
    r.message = message;
    r.where = name_;
    return r;
  }

  std::string place_;
  std::string name_;
  logrec::StorageProgress progress_;
  logrec::StoreAccess access_;
  std::size_t memoLimit_ = logrec::kMemoAreaSize;
  bool network_ = false;
  bool open_ = false;
  bool section_ = false;
  bool holding_ = false;          // a held change's transaction is open
  bool held_ = false;             // a held batch is open
  std::vector<NewRow> heldRows_;  // its appends, made at its end
  // A change of the open section, made at its commit.
  struct Pending {
    bool append = false;
    RecordBytes record{};
    std::string memo;
    RecordBytes snapshot{}, reread{};
    bool withMemo = false, takenDeleted = false;
    std::int32_t recNo = 0;
  };
  std::vector<Pending> pending_;
  // The records RecordsStartingIn read, for the next scanner.
  static constexpr std::size_t kGivenMost = 4096;
  std::vector<StoredRow> given_;
  Database db_;
};

PgScanner::~PgScanner() {
  if (streaming_) store_.Db().EndStream();
}

StorageResult PgScanner::FromStream(std::int32_t recNo, const std::uint8_t*& record, std::int16_t& deleted,
                                    RecordBytes* into) {
  Outcome o;
  while (!haveCurrent_ || (streamDown_ ? current_.recNo > recNo : current_.recNo < recNo)) {
    haveCurrent_ = store_.Db().NextStreamed(current_, o);
    if (!haveCurrent_) break;
  }
  if (haveCurrent_ && current_.recNo == streamLast_) {
    // The last row asked for: the stream's end is read now, so that
    // nothing is left to cancel.
    StoredRow after;
    Outcome ended;
    (void)store_.Db().NextStreamed(after, ended);
  }
  if (!haveCurrent_ && !o.Ok()) {
    streaming_ = false;
    return Failed(o, kRecordMessage, store_.Name(), false);
  }
  if (!haveCurrent_ || current_.recNo != recNo) {
    StorageResult r;
    r.status = StoreStatus::ErrRecordRange;
    r.message = kRecordMessage;
    r.where = store_.Name();
    return r;
  }
  if (into) *into = current_.bytes;
  record = into ? into->data() : current_.bytes.data();
  deleted = DeletedOf(current_.bytes);
  StorageResult r;
  r.done = true;
  r.recNo = recNo;
  return r;
}

StorageResult PgScanner::Record(std::int32_t recNo, const std::uint8_t*& record, std::int16_t& deleted,
                                RecordBytes* into) {
  deleted = -1;
  if (!given_.empty()) {
    const auto found = std::lower_bound(given_.begin(), given_.end(), recNo,
                                        [](const StoredRow& row, std::int32_t n) { return row.recNo < n; });
    if (found != given_.end() && found->recNo == recNo) {
      if (into) *into = found->bytes;
      record = into ? into->data() : found->bytes.data();
      deleted = DeletedOf(found->bytes);
      StorageResult r;
      r.done = true;
      r.recNo = recNo;
      return r;
    }
  }
  if (streaming_) {
    // Forwards through the stream while it is open (another statement
    // on the connection ends it; windows take over from there).
    // (In the stream's direction: newest first, its last row is the lowest.)
    const bool ahead = !haveCurrent_ || (streamDown_ ? recNo <= current_.recNo : recNo >= current_.recNo);
    const bool within = streamDown_ ? recNo >= streamLast_ : recNo <= streamLast_;
    if ((store_.Db().Streaming() || (haveCurrent_ && current_.recNo == recNo)) && ahead && within)
      return FromStream(recNo, record, deleted, into);
    if (store_.Db().Streaming()) store_.Db().EndStream();
    streaming_ = haveCurrent_ = false;
    rows_.clear();
  }
  const std::size_t at = static_cast<std::size_t>(recNo - first_);
  if (rows_.empty() || recNo < first_ || at >= rows_.size()) {
    // A window from here on, growing as the pass goes on; in either
    // direction the window holds recNo.
    const std::int32_t count = store_.RecordCount();
    const bool down = !rows_.empty() && recNo < first_;
    std::int32_t from = down ? std::max(1, recNo - next_ + 1) : recNo;
    const bool longer = down ? recNo > kFull : count - from + 1 > kFull;
    if (!rows_.empty() && next_ == kFull && longer && !store_.Db().InChanges()) {
      // The pass goes on past a full window: the rest in one stream.
      const Outcome o = down ? store_.Db().StartStream(1, recNo, memosWanted_, true)
                             : store_.Db().StartStream(from, count, memosWanted_);
      if (o.Ok()) {
        streaming_ = true;
        streamMemos_ = memosWanted_;
        streamDown_ = down;
        streamLast_ = down ? 1 : count;
        haveCurrent_ = false;
        rows_.clear();
        return FromStream(recNo, record, deleted, into);
      }
    }
    const std::int32_t size = std::min(next_, count - from + 1);
    next_ = std::min(next_ * 2, kFull);
    memosRead_ = false;
    const Outcome o = store_.Db().Read(from, std::max(size, 1), false, rows_);
    if (!o.Ok()) {
      rows_.clear();
      return Failed(o, kRecordMessage, store_.Name(), false);
    }
    first_ = from;
    if (rows_.empty() || recNo - first_ >= static_cast<std::int32_t>(rows_.size()) ||
        rows_[static_cast<std::size_t>(recNo - first_)].recNo != recNo) {
      rows_.clear();
      StorageResult r;
      r.status = StoreStatus::ErrRecordRange;
      r.message = kRecordMessage;
      r.where = store_.Name();
      return r;
    }
  }
  const StoredRow& row = rows_[static_cast<std::size_t>(recNo - first_)];
  if (into) *into = row.bytes;
  record = into ? into->data() : row.bytes.data();
  deleted = DeletedOf(row.bytes);
  StorageResult r;
  r.done = true;
  r.recNo = recNo;
  return r;
}

StorageResult PgScanner::Memo(std::string_view blockText, std::string_view& text) {
  const std::int64_t key = MemoKeyOf(blockText);
  const std::size_t room = std::min(store_.MemoLimit(), logrec::kMemoAreaSize) - 1;
  StorageResult r;
  memosWanted_ = true;
  if (streaming_ && streamMemos_ && haveCurrent_ && current_.hasMemo && key == current_.memoKey) {
    memo_ = current_.memo;
    r.memoCut = memo_.size() > room;
    if (r.memoCut) memo_.resize(room);
    text = memo_;
    r.done = true;
    return r;
  }
  if (!memosRead_ && !rows_.empty()) {
    memosRead_ = true;
    if (!store_.Db().ReadMemos(first_, static_cast<std::int32_t>(rows_.size()), memos_).Ok()) memos_.clear();
  }
  if (const auto found = memos_.find(key); key > 0 && found != memos_.end()) {
    memo_ = found->second;
    r.memoCut = memo_.size() > room;
    if (r.memoCut) memo_.resize(room);
    text = memo_;
    r.done = true;
    return r;
  }
  r = store_.ReadMemoText(blockText, memo_);
  if (r.status != StoreStatus::Ok) return r;
  r.memoCut = memo_.size() > room;
  if (r.memoCut) memo_.resize(room);
  text = memo_;
  return r;
}

}  // namespace

logrec::StoreBackend PostgresBackend() {
  return {"PostgreSQL",
          {"postgresql://", "postgres://"},
          [](const logrec::LogAddress& address, const logrec::StoreOptions& options,
             const logrec::StoreServices&) { return std::make_unique<PgLogStore>(address, options); },
          [](const std::string& place) -> std::optional<std::string> {
            Address address;
            std::string error;
            Database db;
            if (!ParseAddress(place, address, error) || !db.Connect(address).Ok() || !db.Open().Ok())
              return std::nullopt;
            return ConfigOfLabels(db.LogLabels());
          }};
}

}  // namespace vortan::pgstore
