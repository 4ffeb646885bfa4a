// vortan-tool undo: takes back one of the tool's own last changes to a log
// from the journal, by the program's checked rewrite, and only while every
// record it touched still holds what it wrote.
#include <algorithm>
#include <ostream>

#include "logrec/log_store.h"
#include "logrec/logrec.h"
#include "toolbase/toolbase.h"
#include "tools/command_context.h"
#include "tools/tool_commands.h"

namespace vortan::tools {

namespace {

// Where a record of a change stands now.
enum class RecordState : std::uint8_t { Holds, Undone, Changed };

std::string Bytes(logrec::LogStore& storage, const logrec::RecordBytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), RecordLengthOf(storage));
}

RecordState StateOf(logrec::LogStore& storage, const JournalRewrite& j, const TakenRecord& now) {
  if (RecordDigest(storage, now.snapshot) == j.written) return RecordState::Holds;
  // Undone already: an undo cut short, or one whose journal could not be
  // written after it.
  if (Bytes(storage, now.snapshot) == j.before) return RecordState::Undone;
  return RecordState::Changed;
}

std::string Describe(const JournalChange& c) { return c.command + " of " + c.when; }

// "records 7 to 9" of a change, for the listing.
std::string RecordsOf(const JournalChange& c) {
  std::vector<std::int32_t> numbers;
  for (const JournalRewrite& r : c.rewrites) numbers.push_back(r.recNo);
  RecordRanges ranges;
  std::sort(numbers.begin(), numbers.end());
  std::size_t next = 0;
  // The runs of appended records come after the rewritten ones they follow.
  for (const JournalAppends& a : c.appends) {
    for (; next < numbers.size() && numbers[next] < a.first; ++next) ranges.Add(numbers[next]);
    for (std::int32_t n = a.first; n <= a.last; ++n) ranges.Add(n);
  }
  for (; next < numbers.size(); ++next) ranges.Add(numbers[next]);
  if (!c.entry) return ranges.Empty() ? "no records" : ranges.Text();
  return (c.rewrites.empty() && c.appends.empty() ? "" : ranges.Text() + ", ") + "the entry in progress";
}

// "the entry begun 2026-12-20 17:30" of an entry file's bytes.
std::string EntryNamed(const std::string& bytes) {
  logrec::EntryInProgress e;
  std::string error;
  if (!logrec::DecodeEntry(bytes, e, error)) return "the entry";
  return "the entry begun " + StampText(e.Start);
}

// What an undo did so far: "record 5 restored; records 7 to 9 deleted".
struct UndoReport {
  std::vector<std::int32_t> restored, deleted;
  std::string entry;      // what became of the entry in progress, or ""
  bool already = false;   // every record held what the undo writes
  bool unsynced = false;  // all written, but the flush to the disk failed
  std::string Text() const {
    std::string text;
    if (!restored.empty()) text = Ranges(restored) + " restored";
    if (!deleted.empty()) text += (text.empty() ? "" : "; ") + Ranges(deleted) + " deleted";
    if (!entry.empty()) text += (text.empty() ? "" : "; ") + entry;
    return text.empty() ? "nothing written" : text;
  }
  bool Empty() const { return restored.empty() && deleted.empty() && entry.empty(); }
  static std::string Ranges(std::vector<std::int32_t> numbers) {
    std::sort(numbers.begin(), numbers.end());
    RecordRanges ranges;
    for (const std::int32_t n : numbers) ranges.Add(n);
    return ranges.Text();
  }
};

// Whether every record of change holds what it held before the change (an
// appended one: not there, another's, or deleted): so it is for a change
// kept ahead of its writes that a kill kept from the log, and for one
// undone already.  Reads only.
bool AsBefore(ToolEnv& env, const LogPaths& paths, const JournalChange& change) {
  ToolLog log(env, "undo", kWriterLocks);
  if (!log.Open(paths, logrec::StoreAccess::ReadOnly).Ok()) return false;
  logrec::LogStore& storage = log.Storage();
  // A record that cannot be read tells nothing: the change is then not
  // taken as cut short, and stays for undo.
  bool unreadable = false;
  auto read = [&](std::int32_t recNo, TakenRecord& t) {
    std::int16_t deleted = -1;
    t.recNo = recNo;
    if (recNo > storage.RecordCount()) return false;
    const bool done = storage.ReadRecord(recNo, t.snapshot, deleted).done;
    unreadable = unreadable || !done;
    t.deleted = deleted != 0;
    return done;
  };
  bool asBefore = true;
  for (const JournalRewrite& j : change.rewrites) {
    TakenRecord t;
    asBefore = asBefore && read(j.recNo, t) && StateOf(storage, j, t) == RecordState::Undone;
  }
  for (const JournalAppends& a : change.appends) {
    std::uint64_t digest = kDigestStart;
    bool live = false, there = true;
    for (std::int32_t recNo = a.first; there && recNo <= a.last; ++recNo) {
      TakenRecord t;
      there = read(recNo, t);
      if (!there) break;
      digest = AppendsDigest(digest, storage, t.snapshot);
      live = live || !t.deleted;
    }
    if (there && digest == a.written && live) asBefore = false;
  }
  (void)storage.Close();
  return asBefore && !unreadable;
}

// Each change that an import left with a batch on its way to the log gets
// the records of that batch the log holds; which changes had one, in
// order.  Reads only.
std::vector<bool> SettleCutShort(ToolEnv& env, const LogPaths& paths, std::vector<JournalChange>& changes) {
  std::vector<bool> had(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) had[i] = changes[i].pending.has_value();
  if (std::find(had.begin(), had.end(), true) == had.end()) return had;
  ToolLog log(env, "undo", kWriterLocks);
  if (!log.Open(paths, logrec::StoreAccess::ReadOnly).Ok()) return had;
  for (JournalChange& c : changes) SettlePending(log.Storage(), c, changes);
  (void)log.Storage().Close();
  return had;
}

int List(ToolEnv& env, const LogPaths& paths, std::vector<JournalChange> changes) {
  const std::vector<bool> cutShort = SettleCutShort(env, paths, changes);
  if (changes.empty()) {
    env.out << "no changes to undo\n";
    return kExitOk;
  }
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const std::size_t at = changes.size() - 1 - i;
    const JournalChange& c = changes[at];
    // An import stopped part way shows what of it reached the log.
    const bool notThere = c.ahead && AsBefore(env, paths, c);
    const std::string cut = notThere ? "  (cut short: not in the log)" : cutShort[at] ? "  (cut short)" : "";
    // The commands' column as wide as the longest name ("undelete").
    const std::string command = c.command + std::string(c.command.size() < 8 ? 8 - c.command.size() : 0, ' ');
    const std::string number = std::to_string(i + 1);
    env.out << ForLocale(number + std::string(number.size() < 2 ? 2 - number.size() : 0, ' ') + "  " +
                             c.when + "  " + command + "  " + c.logFolder + "  " + RecordsOf(c) + cut,
                         Utf8Locale(env))
            << "\n";
  }
  return kExitOk;
}

// Puts the records of change back; kExitOk or the code after a message.
int Restore(ToolEnv& env, const LogPaths& paths, const JournalChange& change, UndoReport& report) {
  ToolLog log(env, "undo", kWriterLocks);
  if (!OpenForChange(log, paths)) return kExitUnreadable;
  logrec::LogStore& storage = log.Storage();
  auto refuse = [&](const std::string& which, bool several) {
    env.err << "vortan-tool undo: " << which << ": " << Stripped(logrec::kRecordChangedMessage) << " ("
            << (several ? "one of them" : "it") << " changed after the " << Describe(change)
            << "; nothing was written)\n";
    return CloseAfterChange(log, kExitChanged);
  };
  auto take = [&](std::int32_t recNo, TakenRecord& taken) {
    const int r = TakeRecord(env, log, "undo", recNo, taken);
    if (r != kExitOk)
      env.err << "vortan-tool undo: the " << Describe(change) << " cannot be undone; nothing was written\n";
    return r == kExitUsage ? kExitChanged : r;
  };
  // Every record is looked at before any is written: one that another
  // command changed since refuses the whole undo.
  std::vector<TakenRecord> taken(change.rewrites.size());
  std::vector<RecordState> states(change.rewrites.size());
  for (std::size_t i = 0; i < change.rewrites.size(); ++i) {
    const JournalRewrite& j = change.rewrites[i];
    if (int r = take(j.recNo, taken[i]); r != kExitOk) return CloseAfterChange(log, r);
    states[i] = StateOf(storage, j, taken[i]);
    if (states[i] == RecordState::Changed) return refuse("record " + std::to_string(j.recNo), false);
  }
  // An appended record is taken back by its deletion mark: the records of a
  // run, read one by one, must still hold what the change wrote after their
  // marks; a live one gets the mark (checked once more against the bytes
  // read here), a deleted one stays as it is (stored so, undone already, or
  // deleted since).
  struct Mark {
    std::int32_t recNo;
    std::uint64_t digest;  // of the record as read here
  };
  std::vector<Mark> marks;
  for (const JournalAppends& a : change.appends) {
    std::uint64_t digest = kDigestStart;
    const std::string which = a.first == a.last
                                  ? "record " + std::to_string(a.first)
                                  : "records " + std::to_string(a.first) + " to " + std::to_string(a.last);
    for (std::int32_t recNo = a.first; recNo <= a.last; ++recNo) {
      TakenRecord t;
      if (int r = take(recNo, t); r != kExitOk) return CloseAfterChange(log, r);
      digest = AppendsDigest(digest, storage, t.snapshot);
      const bool storedDeleted = std::binary_search(a.storedDeleted.begin(), a.storedDeleted.end(), recNo);
      if (t.deleted) {
        report.deleted.push_back(recNo);
      } else if (storedDeleted) {
        return refuse(which, a.first != a.last);  // undeleted since
      } else {
        marks.push_back({recNo, RecordDigest(storage, t.snapshot)});
      }
    }
    if (digest != a.written) return refuse(which, a.first != a.last);
  }
  report.already = marks.empty() && std::all_of(states.begin(), states.end(),
                                                [](RecordState s) { return s == RecordState::Undone; });
  // One flush at the end, as import does: an undo of an import rewrites
  // many records.
  storage.SetSyncEachChange(false);
  int result = kExitOk;
  // The last record written first, so that what is left of a change cut
  // short is its beginning: the appended records, then the rewritten ones.
  for (std::size_t k = marks.size(); k-- > 0 && result == kExitOk;) {
    TakenRecord t;
    result = take(marks[k].recNo, t);
    if (result == kExitOk && RecordDigest(storage, t.snapshot) != marks[k].digest) {
      env.err << "vortan-tool undo: record " << marks[k].recNo << ": "
              << Stripped(logrec::kRecordChangedMessage) << " (it changed while the " << Describe(change)
              << " was undone)\n";
      result = kExitChanged;
    }
    if (result != kExitOk) break;
    logrec::RecordBytes bytes = t.snapshot;
    bytes[0] = '*';
    result = StoreRecord(env, log, "undo", t, bytes, nullptr);
    if (result == kExitOk) report.deleted.push_back(marks[k].recNo);
  }
  for (std::size_t k = change.rewrites.size(); k-- > 0 && result == kExitOk;) {
    const JournalRewrite& j = change.rewrites[k];
    if (states[k] != RecordState::Holds) continue;
    logrec::RecordBytes bytes = taken[k].snapshot;
    logrec::MemoArea memo = logrec::EmptyMemoArea();
    bool writeMemo = false;
    std::copy(j.before.begin(), j.before.end(), bytes.begin());
    // The change wrote its memo to new blocks and left the old ones as they
    // were; a memo file packed since may hold something else there, and
    // then the old memo is written anew.
    std::string oldBlock, newBlock;
    (void)storage.GetField("MEMOFLD", bytes, oldBlock);
    (void)storage.GetField("MEMOFLD", taken[k].snapshot, newBlock);
    if (j.beforeMemo && oldBlock != newBlock) {
      logrec::MemoArea there = logrec::EmptyMemoArea();
      const logrec::StorageResult read = storage.ReadMemo(oldBlock, there);
      // No such block any more is a memo file packed too; a read that
      // fails tells nothing, and the undo stops there.
      const bool gone = !read.done && (read.status == logrec::StoreStatus::ErrNotFound ||
                                       read.status == logrec::StoreStatus::ErrReadPastEnd);
      if (!read.done && !gone) {
        log.Report("record " + std::to_string(j.recNo) + ": cannot read its old memo", read);
        result = kExitUnreadable;
        break;
      }
      if (gone || logrec::MemoTextView(there) != *j.beforeMemo) {
        logrec::SetMemoText(memo, *j.beforeMemo, 2);
        writeMemo = true;
      }
    }
    result = StoreRecord(env, log, "undo", taken[k], bytes, writeMemo ? &memo : nullptr);
    if (result == kExitOk) report.restored.push_back(j.recNo);
  }
  if (const logrec::StorageResult synced = storage.Sync(); !synced.Ok() && result == kExitOk) {
    log.Report("the records are written but not on the disk", synced);
    report.unsynced = true;
    result = kExitWriteFailed;
  }
  return CloseAfterChange(log, result);
}

// The entry file of the log, under its lock for the whole undo, and where
// it stands against the change's entry.
class EntryUndo {
 public:
  // log: the outside world of the undo's own change, under whose locks
  // (or transaction) the log is read.
  EntryUndo(ToolEnv& env, ToolEnv& log) : env_(env), log_(log), lock_(env.files) {}
  // kExitOk when the entry holds what the change left (or holds its old
  // bytes already); the code after a message otherwise.  Nothing written.
  // withRecords: the change stored records too (a switch), which are taken
  // back even when the entry is no longer the one it left (a switch cut
  // short before it replaced the entry leaves the one it switched from).
  int Check(const LogPaths& paths, const JournalEntry& j, const std::string& change, bool withRecords) {
    auto fail = [&](int code, const std::string& why) {
      env_.err << "vortan-tool undo: " << why << "; nothing was written\n";
      return code;
    };
    if (!logrec::LocateEntryFile(env_.files, env_.getenv, logrec::FolderOfPath(paths.table), paths_))
      return fail(kExitUnreadable, "no place for the entry in progress: set XDG_STATE_HOME or HOME");
    int r = lock_.Take(paths_);
    for (int tries = 0; r == platform::kLockViolation && tries < 200; ++tries) {
      env_.files.PauseBeforeLockRetry();
      r = lock_.Take(paths_);
    }
    if (r == platform::kLockViolation)
      return fail(kExitChanged,
                  "the entry in progress is open in the program, so the " + change + " cannot be undone");
    if (r != 0)
      return fail(kExitUnreadable, "cannot lock " + paths_.lock + ": " + env_.files.LastErrorText());
    std::string bytes;
    r = logrec::ReadEntryFile(env_.files, paths_, bytes);
    if (r != 0 && r != 2)
      return fail(kExitUnreadable, "cannot read " + paths_.file + ": " + env_.files.LastErrorText());
    if (r == 0) now_ = std::move(bytes);
    if (now_) SeeThroughStoring(paths);
    holds_ = j.written ? now_ && TextDigest(*now_) == *j.written : !now_;
    already_ = j.before ? now_ == j.before : !now_;
    if (holds_ || already_) return kExitOk;
    if (withRecords) {
      already_ = true;  // left as it is
      return kExitOk;
    }
    return fail(kExitChanged,
                (now_ ? EntryNamed(*now_) + " is in progress" : std::string("no entry is in progress")) +
                    ", not the one the " + change + " left");
  }
  bool Already() const { return already_ && !holds_; }
  // An entry whose store was cut short (a kill between the mark "being
  // stored" and the file's removal) is, for undo, what the store made of
  // it: gone when its record reached the log (or the entry that follows it,
  // a switch's), else the entry without the mark, as the change before
  // wrote it.
  void SeeThroughStoring(const LogPaths& paths) {
    logrec::EntryInProgress e;
    std::string error;
    if (!logrec::DecodeEntry(*now_, e, error) || !e.Storing.Active) return;
    ToolLog look(log_, "undo", false);
    if (!look.Open(paths, logrec::StoreAccess::ReadOnly).Ok()) return;
    const std::int32_t stored = logrec::FindStoredEntry(look.Storage(), e.Storing);
    (void)look.Storage().Close();
    if (stored > 0) {
      if (e.Storing.Then.empty())
        now_.reset();
      else
        now_ = e.Storing.Then;
      return;
    }
    e.Storing = {};
    now_ = logrec::EncodeEntry(e);
  }
  // Puts the old entry back (or removes the one the change began);
  // kExitOk or kExitWriteFailed after a message.
  int Restore(const JournalEntry& j, UndoReport& report) {
    if (!holds_) return kExitOk;
    const int r = j.before ? logrec::WriteEntryFile(env_.files, paths_, *j.before)
                           : logrec::RemoveEntryFile(env_.files, paths_);
    if (r != 0) {
      env_.err << "vortan-tool undo: cannot " << (j.before ? "write " : "remove ") << paths_.file << ": "
               << env_.files.LastErrorText() << "\n";
      return kExitWriteFailed;
    }
    if (now_) report.entry = EntryNamed(*now_) + " dropped";
    if (j.before) report.entry += (now_ ? "; " : "") + EntryNamed(*j.before) + " in progress again";
    return kExitOk;
  }

 private:
  ToolEnv& env_;
  ToolEnv& log_;
  logrec::EntryFilePaths paths_;
  logrec::EntryLock lock_;
  std::optional<std::string> now_;  // the entry file's bytes as found
  bool holds_ = false, already_ = false;
};

}  // namespace

int RunUndo(ToolEnv& env, std::span<const std::string> args) {
  CommandContext c("undo", env);
  if (auto done = c.Begin(args)) return *done;
  ParsedArgs& parsed = c.parsed;
  std::optional<std::size_t> number;
  if (!parsed.records.empty()) number = static_cast<std::size_t>(parsed.records.front());
  const bool list = parsed.Has("--list");
  if (list && number) return UsageError(env, c.name, "give --list or a change, not both");
  const LogPaths& paths = c.Log();
  if (!LogIsThere(env, c.name, paths)) return kExitUnreadable;

  // The log's locks before the journal's, in the order every change takes
  // them, held until the undo is done.
  StagedChange staged(env, c.name, paths);
  Journal journal(env, c.name);
  std::string why;
  if (!journal.Lock(paths, why)) {
    env.err << "vortan-tool undo: "
            << (why.empty() ? std::string("no place for the journal: set XDG_STATE_HOME or HOME") : why)
            << "\n";
    return kExitUnreadable;
  }
  std::vector<JournalChange> changes;
  if (const int r = journal.Read(changes, why); r != 0 && r != 2) {
    env.err << "vortan-tool undo: " << why << "\n";
    return kExitUnreadable;
  }
  if (list) return List(staged.Env(), paths, changes);
  (void)SettleCutShort(staged.Env(), paths, changes);
  // A change kept ahead of its writes that a kill kept from the log (or an
  // undo that reached it) is passed over: undo takes back the last change
  // that reached the log.
  bool passedOver = false;
  while (!number && !changes.empty() && changes.back().ahead &&
         AsBefore(staged.Env(), paths, changes.back())) {
    env.err << "vortan-tool undo: the " << Describe(changes.back())
            << " was cut short before it reached the log; passed over\n";
    changes.pop_back();
    passedOver = true;
  }
  if (passedOver && !journal.Write(changes, why)) env.err << "vortan-tool undo: warning: " << why << "\n";
  const std::size_t n = number.value_or(1);
  if (n > changes.size()) {
    env.err << "vortan-tool undo: "
            << (changes.empty() ? std::string("nothing to undo: no change of this log is in the journal")
                                : "no change " + std::to_string(n) + " (the journal holds " +
                                      std::to_string(changes.size()) + "; see undo --list)")
            << "\n";
    return kExitNothingToDo;
  }
  const std::size_t at = changes.size() - n;
  const JournalChange change = changes[at];
  UndoReport report;
  // The entry is looked at before any record is written, and written once
  // the records are back.
  EntryUndo entry(env, staged.Env());
  const bool records = !change.rewrites.empty() || !change.appends.empty();
  if (change.entry)
    if (const int r = entry.Check(paths, *change.entry, Describe(change), records); r != kExitOk) return r;
  // Every record of the change comes back together or none does, and the
  // journal lets go of the change just before the log is written.
  int r = records ? Restore(staged.Env(), paths, change, report) : kExitOk;
  if (r != kExitOk) {
    if (!report.Empty()) env.err << "vortan-tool undo: nothing of the " << Describe(change) << " is undone\n";
    return r;
  }
  if (!records) report.already = true;
  if (change.entry) report.already = report.already && entry.Already();
  // Marked ahead before the intent: a kill after it leaves the change
  // taken back and the next undo passes it over.  The entry goes back just
  // before the intent too; when it cannot, the change stays unmarked, so
  // that the next undo, finding its records back, puts the entry back.
  std::vector<JournalChange> marked = changes, unmarked = changes;
  marked[at].ahead = true;
  unmarked[at].ahead = false;  // its records reached the log: not to be passed over
  int entryResult = kExitOk;
  auto restoreEntry = [&] {
    if (change.entry) entryResult = entry.Restore(*change.entry, report);
  };
  if (records) {
    r = staged.Commit([&] {
      restoreEntry();
      if (!report.already || entryResult != kExitOk)
        (void)journal.Write(entryResult == kExitOk ? marked : unmarked, why);
    });
    if (r != kExitOk) return r;
  } else {
    restoreEntry();
  }
  if (entryResult != kExitOk) {
    if (records)
      env.err << "vortan-tool undo: the records of the " << Describe(change) << " are back (" << report.Text()
              << "), the entry is not; undo it again for the rest\n";
    return entryResult;
  }
  // The records undo wrote back or marked deleted are stored records too,
  // for the hook.
  if (!report.restored.empty() || !report.deleted.empty()) {
    StoredChange stored{"undo", paths.table, paths.memo, report.restored};
    stored.recNos.insert(stored.recNos.end(), report.deleted.begin(), report.deleted.end());
    env.stored.push_back(std::move(stored));
  }
  // An undo is not a change of its own: it leaves the journal, and the
  // next undo takes back the change before it.
  changes.erase(changes.begin() + static_cast<std::ptrdiff_t>(at));
  if (!journal.Write(changes, why))
    env.err << "vortan-tool undo: warning: the change is undone, but " << why
            << "; undo --list still shows it\n";
  if (report.already) {
    env.out << "the " << Describe(change) << " was undone already\n";
  } else {
    env.out << "undid the " << Describe(change) << ": " << report.Text() << "\n";
  }
  return kExitOk;
}

}  // namespace vortan::tools
