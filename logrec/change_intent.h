// A change of several writes to the log, made whole or not at all.  Its
// writes are gathered first (StagedFiles), seen by its own reads and by
// nobody else's; then its intent -- each write with the bytes it replaces
// -- is put beside the log and synced, then the writes are made and
// synced, and the intent goes.  The intent lies in the log's folder, the
// one place every workstation sharing the log sees, so whoever opens the
// log next finds one that a process ending midway left, and finishes it
// (FinishCutShortChange, which LogStorage::Open calls).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vortan::logrec {

// The intent of the log whose table is tablePath: "Q7k.INT" beside
// "Q7k.DBF", in the table's letter case.
std::string IntentPath(const std::string& tablePath);

// One place of one of the log's two files that a change writes.
struct IntentWrite {
  int file = 0;  // 0 the table, 1 the memo file
  std::uint64_t offset = 0;
  std::string before;  // what was there when the change read it; shorter where the file ended
  std::string after;   // what the change puts there
};

struct Intent {
  std::string command;  // what made it ("split"), to tell of it
  std::string when;     // local time it was made, "2026-12-18 09:15:01"
  std::vector<IntentWrite> writes;
};

// The intent's bytes, ended by a digest of all before it, and back; a
// torn or foreign file is not decoded.
std::string EncodeIntent(const Intent& intent);
// The same into out, whose room is kept for the next.
void EncodeIntent(const Intent& intent, std::string& out);
bool DecodeIntent(std::string_view bytes, Intent& intent);

// The log's two files as a change sees them while it is being gathered:
// every call goes to files, except that writes to the table and the memo
// file are kept here and shown by reads and sizes through this view only,
// and syncs of them do nothing.  No intent is seen through it.
class StagedFiles : public platform::FileSystem {
 public:
  StagedFiles(platform::FileSystem& files, std::string tablePath, std::string memoPath);

  // The writes gathered, each place once: the memo file's, then the
  // table's, each from the end of the file to its header.
  std::vector<IntentWrite> Writes() const;
  bool Empty() const { return staged_[0].empty() && staged_[1].empty(); }

  int Open(const std::string& path, platform::FileHandle& handle) override;
  int OpenReadOnly(const std::string& path, platform::FileHandle& handle) override;
  int Close(platform::FileHandle handle) override;
  int ReadAt(platform::FileHandle handle, std::uint64_t offset, void* buf, std::size_t n) override;
  int WriteAt(platform::FileHandle handle, std::uint64_t offset, const void* buf, std::size_t n) override;
  int Size(platform::FileHandle handle, std::uint64_t& size) override;
  // While the change holds the log's locks itself, its own sections on the
  // log's files are within them: taken and let go at once.
  void LocksHeld(bool held) { locksHeld_ = held; }
  int Lock(platform::FileHandle handle, std::uint64_t offset, std::uint64_t length) override {
    return locksHeld_ && handles_.count(handle) ? 0 : files_.Lock(handle, offset, length);
  }
  int Unlock(platform::FileHandle handle, std::uint64_t offset, std::uint64_t length) override {
    return locksHeld_ && handles_.count(handle) ? 0 : files_.Unlock(handle, offset, length);
  }
  int GetAttribute(const std::string& path, std::uint8_t& attr) override {
    return files_.GetAttribute(path, attr);
  }
  int SetAttribute(const std::string& path, std::uint8_t attr) override {
    return files_.SetAttribute(path, attr);
  }
  std::string FindCaseVariant(const std::string& path) override { return files_.FindCaseVariant(path); }
  std::string LastErrorText() const override { return error_.empty() ? files_.LastErrorText() : error_; }
  void PauseBeforeLockRetry() override { files_.PauseBeforeLockRetry(); }
  int CreateNew(const std::string& path, platform::FileHandle& handle) override {
    return files_.CreateNew(path, handle);
  }
  int Sync(platform::FileHandle handle) override;
  int Rename(const std::string& from, const std::string& to) override { return files_.Rename(from, to); }
  int Remove(const std::string& path) override { return files_.Remove(path); }
  int OpenPrivate(const std::string& path, platform::FileHandle& handle) override {
    return files_.OpenPrivate(path, handle);
  }
  int CheckPrivateFolder(const std::string& path) override { return files_.CheckPrivateFolder(path); }
  int MakePrivateFolder(const std::string& path) override { return files_.MakePrivateFolder(path); }
  int CreateShared(const std::string& path, platform::FileHandle& handle) override {
    return files_.CreateShared(path, handle);
  }
  int MakeFolders(const std::string& path) override { return files_.MakeFolders(path); }
  std::string RealPath(const std::string& path) override { return files_.RealPath(path); }
  std::vector<std::string> FilesIn(const std::string& folder) override { return files_.FilesIn(folder); }
  int OpenUserFile(const std::string& path, platform::FileHandle& handle) override {
    return files_.OpenUserFile(path, handle);
  }
  int CreateOutput(const std::string& path, platform::FileHandle& handle, std::string& part) override {
    return files_.CreateOutput(path, handle, part);
  }
  int PutOutput(const std::string& part, const std::string& path, platform::FileHandle handle) override {
    return files_.PutOutput(part, path, handle);
  }

 private:
  // Which of the two files a path names, or -1.
  int FileOf(const std::string& path);
  struct Piece {
    std::string before, after;
  };
  // Non-overlapping pieces by offset.
  using Pieces = std::map<std::uint64_t, Piece>;
  int Stage(int file, platform::FileHandle handle, std::uint64_t offset, std::string_view bytes);

  platform::FileSystem& files_;
  std::string paths_[2];
  std::string realPaths_[2];
  std::map<platform::FileHandle, int> handles_;  // handle -> file
  Pieces staged_[2];
  std::string error_;
  bool locksHeld_ = false;
};

// What CommitChange and FinishCutShortChange did.
struct IntentOutcome {
  int status = 0;         // 0, or the file system's number of the first failure
  bool changed = false;   // CommitChange: the log changed since the change read it; nothing written
  bool found = false;     // FinishCutShortChange: an intent was there
  bool finished = false;  // ... and the change it names is now whole in the log
  std::string line;       // what to tell, one line without line end ("" for nothing)
  std::string why;        // the file system's words for the failure
};

// Both of the log's files opened for writing under its locks (the memo
// lock, then the table lock, as every writer takes them, waiting), let go
// and closed at the end: held for a whole change, so that no other writer
// comes between its reading and its writing.
class LogLocks {
 public:
  LogLocks(platform::FileSystem& files, const std::string& tablePath, const std::string& memoPath);
  ~LogLocks();
  LogLocks(const LogLocks&) = delete;
  LogLocks& operator=(const LogLocks&) = delete;
  // 0, or the first failure (with why).
  int Status() const { return status_; }
  const std::string& Why() const { return why_; }
  platform::FileHandle Handle(int file) const { return h_[file]; }
  // Each write's after bytes in place, then both files synced.
  int Write(const std::vector<IntentWrite>& writes);

 private:
  platform::FileSystem& files_;
  platform::FileHandle h_[2] = {platform::kNoFile, platform::kNoFile};
  int status_ = 0;
  std::string why_;
  bool memoLocked_ = false, tableLocked_ = false;
};

// Makes the gathered writes under log (held, REQUIRES: Status() 0): checks that every place still holds what
// the change read, calls beforeIntent (the journal of undo is written there: a change that reaches the log is
// always in it, and one kept there that a kill stopped before its intent left the log as it was), puts the
// intent beside the log and syncs it, makes the writes, syncs both files,
// removes the intent and lets the locks go.
IntentOutcome CommitChange(platform::FileSystem& files, LogLocks& log, const std::string& tablePath,
                           const Intent& intent, const std::function<void()>& beforeIntent);

// An intent that a process ending midway left: under the log's locks, a
// change whose every place holds what it wrote or what it replaced is made
// whole and its intent removed; a torn intent (the process ended while
// writing it, before any write to the log) is removed.  One whose places
// hold anything else is left, and told.  Nothing is found (found false,
// cheaply: one failed open) when there is no intent.
IntentOutcome FinishCutShortChange(platform::FileSystem& files, const std::string& tablePath,
                                   const std::string& memoPath);

// Whether an intent lies beside the log, and what it says ("" when none;
// "unreadable" for one that cannot be decoded).
bool IntentLeft(platform::FileSystem& files, const std::string& tablePath, Intent& intent, bool& readable);

}  // namespace vortan::logrec
