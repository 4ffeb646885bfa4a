// The tool's journal of its own changes to a log, for undo: for each of the
// last changes, the bytes each record held before it and a digest of what
// it wrote, in a private file beside the entry files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logrec/log_store.h"
#include "logrec/logrec.h"
#include "toolbase/log_fields.h"
#include "toolbase/tool_env.h"

namespace vortan::tools {

// How many changes the journal keeps; the oldest goes when one more comes.
inline constexpr std::size_t kJournalChanges = 20;

// A record a change rewrote.
struct JournalRewrite {
  std::int32_t recNo = 0;
  std::uint64_t written = 0;  // RecordDigest of the bytes the change wrote
  std::string before;         // the bytes it replaced, the record's length
  // A rewrite that moved the memo to new blocks: the memo the old bytes
  // name, as it was read then.
  std::optional<std::string> beforeMemo;
};

// Records a change appended one after the other (an import's thousands
// are one line); undone, they are marked deleted.
struct JournalAppends {
  std::int32_t first = 0, last = 0;
  // AppendsDigest of the records' bytes after their deletion flags, in order.
  std::uint64_t written = 0;
  std::vector<std::int32_t> storedDeleted;  // those the change stored deleted
};

// The entry in progress a change began or dropped (start, continue,
// cancel): undone, the entry file holds its old bytes again, or is gone.
struct JournalEntry {
  std::optional<std::string> before;     // the file's bytes before the change; nullopt: none
  std::optional<std::uint64_t> written;  // TextDigest of what it left; nullopt: it removed the file
};

// The records of a batch of appends kept ahead of its writes (an
// import's), not yet known stored: each by its content, for they have no
// number before they are stored.  A kill leaves of them those that reached
// the log, in order, after record `after`.
struct JournalPending {
  std::int32_t after = 0;                  // the log held at least these records before
  std::vector<std::uint64_t> contents;     // ContentDigest of each, in order
  std::vector<std::size_t> storedDeleted;  // indexes into contents of those stored deleted
};

struct JournalChange {
  std::string when;       // local time, "2026-12-18 09:15:01"
  std::string command;    // "edit"
  std::string logFolder;  // the real path of the log's folder
  // Undone appends first, the last first, then the rewrites, the last first,
  // then the entry.
  std::vector<JournalRewrite> rewrites;
  std::vector<JournalAppends> appends;
  std::optional<JournalEntry> entry;
  // An import kept batch by batch: the batch on its way to the log.
  std::optional<JournalPending> pending;
  // Kept ahead of its writes (or, for undo, of the writes that take it
  // back): a kill may have kept it from the log, which then holds every
  // record as it was before it.
  bool ahead = false;
  bool Empty() const { return rewrites.empty() && appends.empty() && !entry && !pending; }
};

// The record's length in the open table (the log's 512 when it is closed).
std::size_t RecordLengthOf(logrec::LogStore& storage);
// A 64-bit FNV-1a digest of the record's bytes, its length as the table has it.
std::uint64_t RecordDigest(logrec::LogStore& storage, const logrec::RecordBytes& bytes);
// The same digest of any bytes (an entry file's).
std::uint64_t TextDigest(std::string_view bytes);
// The digest of appended records so far (kDigestStart before the first)
// with one more record's bytes after its deletion flag.
using logrec::kDigestStart;
std::uint64_t AppendsDigest(std::uint64_t sofar, logrec::LogStore& storage, const logrec::RecordBytes& bytes);

// A digest of what a record holds that is known before it is stored: its
// fields but the memo's block number, and its memo's text.
std::uint64_t ContentDigest(logrec::LogStore& storage, const logrec::RecordBytes& bytes,
                            std::string_view memo);
// Finds in the log the records of change's pending batch that reached it
// and makes them runs of its appends, as if noted when stored; the pending
// batch is then gone.  Records that other changes of the journal appended
// are not its own, whatever they hold (the same input imported again).
// A record that cannot be read ends the search there.
void SettlePending(logrec::LogStore& storage, JournalChange& change,
                   const std::vector<JournalChange>& journal);

// The journal's text, oldest change first, and back; false with why for
// anything but a whole journal of a known version.
std::string EncodeJournal(const std::vector<JournalChange>& changes);
bool DecodeJournal(std::string_view text, std::vector<JournalChange>& changes, std::string& why);

// The journal of one log, read and replaced whole under its own lock (a
// writer of the log holds the log's locks only while it writes the log).
class Journal {
 public:
  Journal(ToolEnv& env, std::string_view command);
  // Finds the place for the log of paths and takes the lock, waiting a
  // little for another command.  False with why; why is empty when there
  // is no place at all (neither XDG_STATE_HOME nor HOME is set).
  bool Lock(const LogPaths& paths, std::string& why);
  // The changes of this log, oldest first (another log's are passed over).
  // 2 when there is no journal yet (no changes), 0, or another code with why.
  int Read(std::vector<JournalChange>& changes, std::string& why);
  // Replaces it with changes (only the last kJournalChanges kept); false with why.
  bool Write(std::vector<JournalChange> changes, std::string& why);
  // Sets an unreadable journal aside; its new name, or "".
  std::string SetAside();
  const std::string& Path() const { return file_; }
  const std::string& LogFolder() const { return paths_.logFolder; }

 private:
  ToolEnv& env_;
  std::string command_;
  logrec::EntryFilePaths paths_;
  std::string file_;  // the journal
  logrec::EntryLock lock_;
  std::vector<JournalChange> others_;  // changes of another log in the file, kept as they are
};

// What one command changes in a log, kept in the journal when it is done.
class ChangeNote {
 public:
  ChangeNote(ToolEnv& env, std::string_view command, const LogPaths& paths);
  ChangeNote(const ChangeNote&) = delete;
  ChangeNote& operator=(const ChangeNote&) = delete;
  void Appended(logrec::LogStore& storage, std::int32_t recNo, const logrec::RecordBytes& written);
  void Rewritten(logrec::LogStore& storage, std::int32_t recNo, const logrec::RecordBytes& before,
                 const logrec::RecordBytes& written, std::optional<std::string> beforeMemo);
  // The entry file held before (nullopt: there was none) and holds now
  // (nullopt: removed).
  void EntryChanged(std::optional<std::string> before, const std::optional<std::string>& after);
  // What EntryChanged said is taken back: the entry was not written after all.
  void EntryUnchanged() { change_.entry.reset(); }
  // Puts the change into the journal (nothing when nothing was written),
  // made already, and tells the hook of its records.  A journal that
  // cannot be written is told on stderr as a warning: the change stands,
  // it cannot be undone, and the exit status is the command's own.
  void Keep();
  // An import between its batches: the change so far, and the batch about
  // to go to the log, kept ahead of it (replacing this change's last step
  // in the journal).  The hook hears of nothing yet.
  void KeepStep(JournalPending next);
  // The last step of such a change when it stopped part way: what it
  // stored, and its last batch, which may have reached the log in part.
  void KeepCutShort();
  // As Keep, for a change kept before its writes are made: the hook hears
  // of it only from TellStored, once the writes are in the log.
  void KeepAhead();
  // The records of the change kept ahead, for the hook (of the command's
  // outer world: a staged one is let go with its change).
  void TellStored(std::vector<StoredChange>& to);
  // What the note holds was not written after all (a change refused
  // before it was kept): nothing is kept or told of it.
  void Forget() {
    change_ = {};
    change_.command = command_;
    told_.reset();
  }

 private:
  ToolEnv& env_;
  std::string command_;
  LogPaths paths_;
  JournalChange change_;
  std::optional<StoredChange> told_;  // kept ahead, not yet told
  std::string lastStep_;              // the change as its last step kept it, encoded
  bool warned_ = false;
  StoredChange RecordsStored() const;
  void Write(bool step = false);
};

}  // namespace vortan::tools
