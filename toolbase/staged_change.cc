// A command's change of several writes, gathered and then committed with
// its intent.
#include "toolbase/staged_change.h"

#include <cstdio>
#include <ostream>

namespace vortan::tools {

namespace {

std::string Now(ToolEnv& env) {
  const platform::LocalTime t = env.clock.Now();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

}  // namespace

struct StagedChange::Held {
  const logrec::StoreBackend* serving = nullptr;  // the server's own kind of store
  std::unique_ptr<logrec::LogStore> store;
  logrec::StorageResult opened;  // its open and the transaction's begin
  bool tried = false;
  bool holding = false;         // the transaction is open
  const void* owner = nullptr;  // the opening whose progress the store tells
};

namespace {

using logrec::StorageResult;
using logrec::StoreStatus;

// The store opened for changes at the first opening, and its transaction
// begun; every opening after it gets the same answer.
void OpenHeld(StagedChange::Held& held) {
  if (held.tried) return;
  held.tried = true;
  held.opened = held.store->Open(logrec::StoreAccess::ReadWrite);
  if (!held.opened.Ok()) return;
  StorageResult began;
  const bool holds = held.store->HoldChange(began);
  if (holds && !began.done) {
    held.opened = began;
    static_cast<void>(held.store->Close());
    return;
  }
  held.holding = holds;
}

// One opening of a server's log through a change's view: every call goes
// to the change's one store, in its one transaction, so the change's
// reads see its own writes and all of them reach the log at its commit.
// Closing it keeps the store open for the next opening.
class HeldStore final : public logrec::LogStore {
 public:
  HeldStore(std::shared_ptr<StagedChange::Held> held, const logrec::LogAddress& address,
            const logrec::StoreOptions& options, const logrec::StoreServices& services)
      : held_(std::move(held)), progress_(options.progress) {
    if (!held_->store) held_->store = held_->serving->make(address, options, services);
  }
  ~HeldStore() override {
    // Its progress may reach into the opener, which goes with it.
    if (held_->owner == this) {
      held_->store->SetProgress({});
      held_->owner = nullptr;
    }
  }

  void SetProgress(logrec::StorageProgress progress) override {
    progress_ = std::move(progress);
    held_->owner = nullptr;
    Own();
  }
  void SetNetwork(bool on) override { S().SetNetwork(on); }
  bool Network() const override { return held_->store->Network(); }
  void SetSyncEachChange(bool on) override { S().SetSyncEachChange(on); }

  StorageResult Open(logrec::StoreAccess) override {
    Own();
    OpenHeld(*held_);
    open_ = held_->opened.Ok();
    return held_->opened;
  }
  StorageResult Close() override {
    open_ = false;
    return {};
  }
  bool IsOpen() const override { return open_ && held_->store->IsOpen(); }
  std::string Identity() const override { return held_->store->Identity(); }
  const std::string& TableName() const override { return held_->store->TableName(); }
  const std::string& MemoName() const override { return held_->store->MemoName(); }

  std::size_t RecordLength() const override { return held_->store->RecordLength(); }
  std::int32_t RecordCount() const override { return held_->store->RecordCount(); }
  StoreStatus RecordsPresent(std::int64_t& records) override { return S().RecordsPresent(records); }
  StorageResult Refresh() override { return S().Refresh(); }
  bool TableFileStamp(std::uint64_t& size, std::int64_t& stamp) override {
    return S().TableFileStamp(size, stamp);
  }

  StorageResult ReadRecord(std::int32_t recNo, logrec::RecordBytes& bytes, std::int16_t& deleted) override {
    return S().ReadRecord(recNo, bytes, deleted);
  }
  StoreStatus ReadRecords(std::int32_t first, std::int32_t count, std::uint8_t* buffer) override {
    return S().ReadRecords(first, count, buffer);
  }
  StorageResult ReadMemo(std::string_view blockText, logrec::MemoArea& memo) override {
    return S().ReadMemo(blockText, memo);
  }
  std::unique_ptr<Scanner> NewScanner(std::int32_t firstWindow) override {
    return S().NewScanner(firstWindow);
  }

  StoreStatus GetField(std::string_view name, const logrec::RecordBytes& bytes, std::string& value) override {
    return held_->store->GetField(name, bytes, value);
  }
  StoreStatus PutField(std::string_view name, logrec::RecordBytes& bytes, std::string_view value) override {
    return held_->store->PutField(name, bytes, value);
  }
  bool LogField(std::size_t i, const std::uint8_t* record, std::string_view& value) const override {
    return held_->store->LogField(i, record, value);
  }

  StorageResult Append(logrec::RecordBytes& record, logrec::MemoArea& memo) override {
    return S().Append(record, memo);
  }
  StorageResult CheckAppend() override { return S().CheckAppend(); }
  StorageResult Rewrite(const logrec::RewriteRequest& request) override { return S().Rewrite(request); }
  StorageResult SetDeleted(std::int32_t recNo, const logrec::RecordBytes& snapshot, bool deleted) override {
    return S().SetDeleted(recNo, snapshot, deleted);
  }
  StorageResult Sync() override { return S().Sync(); }

  StorageResult BeginSection() override { return S().BeginSection(); }
  StorageResult CommitSection(std::vector<StorageResult>* results) override {
    return S().CommitSection(results);
  }
  void AbortSection() override { S().AbortSection(); }
  bool InSection() const override { return held_->store->InSection(); }
  // The change's one transaction is the StagedChange's to end.
  bool HoldChange(StorageResult& began) override {
    began = {};
    began.done = held_->holding;
    return true;
  }
  StorageResult FinishHeldChange(bool) override { return {}; }

  StoreStatus TakeLocks(bool memo, bool table, logrec::StoreLocks& taken) override {
    return S().TakeLocks(memo, table, taken);
  }
  StoreStatus ReleaseLocks(logrec::StoreLocks& taken) override { return S().ReleaseLocks(taken); }
  StoreStatus BeginBatch(bool held) override { return S().BeginBatch(held); }
  StorageResult EndBatch(std::vector<StorageResult>* results) override { return S().EndBatch(results); }

 private:
  void Own() {
    if (held_->owner == this) return;
    held_->store->SetProgress(progress_);
    held_->owner = this;
  }
  logrec::LogStore& S() {
    Own();
    return *held_->store;
  }

  std::shared_ptr<StagedChange::Held> held_;
  logrec::StorageProgress progress_;
  bool open_ = false;
};

}  // namespace

StagedChange::StagedChange(ToolEnv& env, std::string_view command, const LogPaths& paths)
    : env_(env),
      command_(command),
      paths_(paths),
      files_(env.files, paths.table, paths.memo),
      staged_{files_,       env.clock,    env.memory,          env.out,       env.err,
              env.getenv,   env.readFile, env.terminalColumns, env.readInput, env.userSettings,
              env.programs, {},           env.stores} {
  if (const logrec::StoreBackend* serving = logrec::IsServerAddress(paths.location) && env.stores
                                                ? env.stores->Serving(paths.location)
                                                : nullptr;
      serving && serving->make) {
    // The server keeps writers apart and a change whole by itself: no
    // intent, no locks of the files.
    held_ = std::make_shared<Held>();
    held_->serving = serving;
    logrec::StoreBackend one = *serving;
    one.make = [held = held_](const logrec::LogAddress& address, const logrec::StoreOptions& options,
                              const logrec::StoreServices& services) -> std::unique_ptr<logrec::LogStore> {
      return std::make_unique<HeldStore>(held, address, options, services);
    };
    heldStores_.Register(std::move(one));
    staged_.stores = &heldStores_;
    return;
  }
  const logrec::IntentOutcome left = logrec::FinishCutShortChange(env.files, paths.table, paths.memo);
  if (!left.line.empty()) env.err << "vortan-tool " << command_ << ": " << left.line << "\n";
  // A log that cannot be opened for writing is told by the command's own
  // opening of it.
  locks_ = std::make_unique<logrec::LogLocks>(env.files, paths.table, paths.memo);
  files_.LocksHeld(locks_->Status() == 0);
}

StagedChange::~StagedChange() {
  // A change not committed leaves nothing of itself on the server.
  if (!held_ || !held_->store) return;
  if (held_->holding) static_cast<void>(held_->store->FinishHeldChange(false));
  held_->holding = false;
  static_cast<void>(held_->store->Close());
}

int StagedChange::Commit(const std::function<void()>& beforeIntent) {
  return held_ ? CommitHeld(beforeIntent) : CommitWrites(beforeIntent);
}

int StagedChange::Commit(ChangeNote& note) {
  const int result = Commit([&] { note.KeepAhead(); });
  if (result == kExitOk) {
    // The records the change stored are told to the hook once they are in
    // the log, and only then.
    note.TellStored(env_.stored);
  } else {
    // Not stored, or not known to be: the hook hears nothing of it.
    note.Forget();
  }
  return result;
}

int StagedChange::CommitWrites(const std::function<void()>& beforeIntent) {
  logrec::Intent intent;
  intent.command = command_;
  intent.when = Now(env_);
  intent.writes = files_.Writes();
  if (intent.writes.empty()) {
    if (beforeIntent) beforeIntent();
    return kExitOk;
  }
  if (locks_->Status() != 0) {
    env_.err << "vortan-tool " << command_ << ": cannot lock the log: Error #" << locks_->Status() << " ("
             << locks_->Why() << "); nothing was written\n";
    return kExitWriteFailed;
  }
  const logrec::IntentOutcome done = logrec::CommitChange(env_.files, *locks_, paths_.table, intent,
                                                          beforeIntent);
  if (done.finished && done.status == 0) return kExitOk;
  if (done.finished) return kExitOk;  // only the intent's removal failed; the next opening drops it
  if (done.changed) {
    env_.err << "vortan-tool " << command_
             << ": the log changed while the change was made; nothing was written\n";
    return kExitChanged;
  }
  env_.err << "vortan-tool " << command_ << ": cannot write the log: Error #" << done.status << " ("
           << done.why << "); " << (done.line.empty() ? "nothing was written" : done.line) << "\n";
  return kExitWriteFailed;
}

// The journal of undo first, then the commit: a change that reaches the
// server is always in the journal, and one kept there that a kill stopped
// before its commit is found as it was before, and passed over.
int StagedChange::CommitHeld(const std::function<void()>& beforeIntent) {
  Held& held = *held_;
  if (beforeIntent) beforeIntent();
  if (!held.holding) return kExitOk;  // never opened: nothing written
  held.holding = false;
  const logrec::StorageResult done = held.store->FinishHeldChange(true);
  static_cast<void>(held.store->Close());
  if (done.done) return kExitOk;
  env_.err << "vortan-tool " << command_ << ": cannot write the log: Error #"
           << logrec::StatusCode(done.status) << " " << logrec::StatusName(done.status) << " (" << done.reason
           << "); " << (done.unknown ? kCommitAnswerLost : std::string_view("nothing was written")) << "\n";
  return kExitWriteFailed;
}

}  // namespace vortan::tools
