// A change of several writes made whole or not at all: the gathering view,
// the intent's file and the two ways it ends, committed or finished after
// a process that ended midway.
#include "logrec/change_intent.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "dbf/dbf.h"
#include "logrec/logrec.h"

namespace vortan::logrec {

namespace {

using platform::FileHandle;
using platform::kNoFile;

constexpr std::string_view kMagic = "VORTAN-INTENT 1\n";

// Reads a line up to '\n' from at; false at the end.
bool Line(std::string_view bytes, std::size_t& at, std::string_view& line) {
  const std::size_t end = bytes.find('\n', at);
  if (end == std::string_view::npos) return false;
  line = bytes.substr(at, end - at);
  at = end + 1;
  return true;
}

// What the file holds at [offset, offset + n), cut where the file ends.
int ReadUpTo(platform::FileSystem& files, FileHandle h, std::uint64_t offset, std::size_t n,
             std::string& out) {
  std::uint64_t size = 0;
  if (int r = files.Size(h, size); r != 0) return r;
  out.clear();
  if (offset >= size) return 0;
  out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset)));
  return out.empty() ? 0 : files.ReadAt(h, offset, out.data(), out.size());
}

int LockWaiting(platform::FileSystem& files, FileHandle h, const dbf::LockRegion& region) {
  int r;
  while ((r = files.Lock(h, region.Offset, region.Length)) == platform::kLockViolation)
    files.PauseBeforeLockRetry();
  return r;
}

// Reads the whole intent file; 2 when there is none.
int ReadIntentFile(platform::FileSystem& files, const std::string& path, std::string& bytes) {
  FileHandle h = kNoFile;
  if (int r = files.OpenReadOnly(path, h); r != 0) return r;
  std::uint64_t size = 0;
  int r = files.Size(h, size);
  bytes.assign(r == 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (r == 0 && !bytes.empty()) r = files.ReadAt(h, 0, bytes.data(), bytes.size());
  (void)files.Close(h);
  return r;
}

const char* FileName(int file) { return file == 0 ? "table" : "memo file"; }

}  // namespace

std::string IntentPath(const std::string& tablePath) {
  const std::size_t slash = tablePath.rfind('/');
  const std::size_t dot = tablePath.rfind('.');
  const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                               ? tablePath.substr(0, dot)
                               : tablePath;
  // Q7k.DBF gives Q7k.INT, q7k.dbf gives q7k.int.
  const bool lower = dot != std::string::npos && dot + 1 < tablePath.size() &&
                     std::islower(static_cast<unsigned char>(tablePath[dot + 1]));
  return stem + (lower ? ".int" : ".INT");
}

std::string EncodeIntent(const Intent& intent) {
  std::string out;
  EncodeIntent(intent, out);
  return out;
}

void EncodeIntent(const Intent& intent, std::string& out) {
  std::size_t size = kMagic.size() + intent.command.size() + intent.when.size() + 128;
  for (const IntentWrite& w : intent.writes) size += 64 + w.before.size() + w.after.size();
  out.clear();
  out.reserve(size);
  out += kMagic;
  out += intent.command + "\n" + intent.when + "\n" + std::to_string(intent.writes.size()) + "\n";
  for (const IntentWrite& w : intent.writes) {
    out += std::to_string(w.file) + " " + std::to_string(w.offset) + " " + std::to_string(w.before.size()) +
           " " + std::to_string(w.after.size()) + "\n";
    out += w.before;
    out += w.after;
  }
  out += DigestHex(Fnv1a(kDigestStart, out)) + "\n";
}

bool DecodeIntent(std::string_view bytes, Intent& intent) {
  intent = Intent{};
  if (bytes.size() < kMagic.size() + 17 || bytes.substr(0, kMagic.size()) != kMagic) return false;
  const std::string_view body = bytes.substr(0, bytes.size() - 17);
  if (bytes.back() != '\n' || DigestHex(Fnv1a(kDigestStart, body)) != bytes.substr(body.size(), 16))
    return false;
  std::size_t at = kMagic.size();
  std::string_view command, when, count;
  if (!Line(body, at, command) || !Line(body, at, when) || !Line(body, at, count)) return false;
  intent.command = command;
  intent.when = when;
  unsigned long long n = 0;
  if (std::sscanf(std::string(count).c_str(), "%llu", &n) != 1) return false;
  for (unsigned long long i = 0; i < n; ++i) {
    std::string_view head;
    if (!Line(body, at, head)) return false;
    IntentWrite w;
    unsigned long long offset = 0, before = 0, after = 0;
    if (std::sscanf(std::string(head).c_str(), "%d %llu %llu %llu", &w.file, &offset, &before, &after) != 4 ||
        (w.file != 0 && w.file != 1) || before + after > body.size() - at)
      return false;
    w.offset = offset;
    w.before = body.substr(at, before);
    w.after = body.substr(at + before, after);
    at += before + after;
    intent.writes.push_back(std::move(w));
  }
  return at == body.size();
}

// ---- gathering -----------------------------------------------------------

StagedFiles::StagedFiles(platform::FileSystem& files, std::string tablePath, std::string memoPath)
    : files_(files), paths_{std::move(tablePath), std::move(memoPath)} {
  for (int i = 0; i < 2; ++i) realPaths_[i] = files_.RealPath(paths_[i]);
}

int StagedFiles::FileOf(const std::string& path) {
  for (int i = 0; i < 2; ++i)
    if (path == paths_[i]) return i;
  const std::string real = files_.RealPath(path);
  for (int i = 0; i < 2; ++i)
    if (!real.empty() && real == realPaths_[i]) return i;
  return -1;
}

int StagedFiles::Open(const std::string& path, FileHandle& handle) {
  const int r = files_.Open(path, handle);
  if (r == 0) {
    if (const int file = FileOf(path); file >= 0) handles_[handle] = file;
  }
  return r;
}

int StagedFiles::OpenReadOnly(const std::string& path, FileHandle& handle) {
  // The change was started after any intent was finished, and its own is
  // not written yet.
  if (path == IntentPath(paths_[0])) return 2;
  const int r = files_.OpenReadOnly(path, handle);
  if (r == 0) {
    if (const int file = FileOf(path); file >= 0) handles_[handle] = file;
  }
  return r;
}

int StagedFiles::Close(FileHandle handle) {
  handles_.erase(handle);
  return files_.Close(handle);
}

int StagedFiles::Size(FileHandle handle, std::uint64_t& size) {
  if (int r = files_.Size(handle, size); r != 0) return r;
  const auto it = handles_.find(handle);
  if (it == handles_.end() || staged_[it->second].empty()) return 0;
  const auto& last = *staged_[it->second].rbegin();
  size = std::max<std::uint64_t>(size, last.first + last.second.after.size());
  return 0;
}

int StagedFiles::ReadAt(FileHandle handle, std::uint64_t offset, void* buf, std::size_t n) {
  const auto it = handles_.find(handle);
  if (it == handles_.end() || staged_[it->second].empty()) return files_.ReadAt(handle, offset, buf, n);
  std::string base;
  if (int r = ReadUpTo(files_, handle, offset, n, base); r != 0) return r;
  auto* out = static_cast<char*>(buf);
  std::memcpy(out, base.data(), base.size());
  std::memset(out + base.size(), 0, n - base.size());
  std::uint64_t end = offset + base.size();
  const Pieces& pieces = staged_[it->second];
  for (auto p = pieces.begin(); p != pieces.end(); ++p) {
    const std::uint64_t from = p->first, to = p->first + p->second.after.size();
    if (to <= offset || from >= offset + n) continue;
    const std::uint64_t a = std::max(from, offset), b = std::min<std::uint64_t>(to, offset + n);
    std::memcpy(out + (a - offset), p->second.after.data() + (a - from), static_cast<std::size_t>(b - a));
    end = std::max(end, b);
  }
  // A read past what the staged file holds is short, as on the disk.
  return end < offset + n ? 100 : 0;
}

int StagedFiles::WriteAt(FileHandle handle, std::uint64_t offset, const void* buf, std::size_t n) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return files_.WriteAt(handle, offset, buf, n);
  return Stage(it->second, handle, offset, std::string_view(static_cast<const char*>(buf), n));
}

int StagedFiles::Stage(int file, FileHandle handle, std::uint64_t offset, std::string_view bytes) {
  if (bytes.empty()) return 0;
  Pieces& pieces = staged_[file];
  // The pieces this write touches or adjoins become one.
  std::uint64_t from = offset, to = offset + bytes.size();
  auto first = pieces.lower_bound(from);
  if (first != pieces.begin()) {
    auto prev = std::prev(first);
    if (prev->first + prev->second.after.size() >= from) first = prev;
  }
  auto last = first;
  while (last != pieces.end() && last->first <= to) {
    from = std::min(from, last->first);
    to = std::max<std::uint64_t>(to, last->first + last->second.after.size());
    ++last;
  }
  Piece merged;
  // What the file held there before this change wrote anything.
  if (int r = ReadUpTo(files_, handle, from, static_cast<std::size_t>(to - from), merged.before); r != 0) {
    error_ = files_.LastErrorText();
    return r;
  }
  merged.after.assign(static_cast<std::size_t>(to - from), '\0');
  std::memcpy(merged.after.data(), merged.before.data(), merged.before.size());
  // Nothing of the change reaches the file before the commit, so the file
  // read now is what the change read; a write of another meanwhile is
  // caught when the commit compares.
  for (auto p = first; p != last; ++p)
    merged.after.replace(static_cast<std::size_t>(p->first - from), p->second.after.size(), p->second.after);
  merged.after.replace(static_cast<std::size_t>(offset - from), bytes.size(), bytes);
  pieces.erase(first, last);
  pieces.emplace(from, std::move(merged));
  return 0;
}

int StagedFiles::Sync(FileHandle handle) { return handles_.count(handle) ? 0 : files_.Sync(handle); }

std::vector<IntentWrite> StagedFiles::Writes() const {
  // In the order the storage writes an append: the memo file before the
  // table, and in each the header last, so that a log whose writes stopped
  // part way still reads as it was where the intent cannot be finished.
  std::vector<IntentWrite> writes;
  for (int file = 1; file >= 0; --file)
    for (auto p = staged_[file].rbegin(); p != staged_[file].rend(); ++p)
      writes.push_back({file, p->first, p->second.before, p->second.after});
  return writes;
}

// ---- the log under its locks ---------------------------------------------

LogLocks::LogLocks(platform::FileSystem& files, const std::string& table, const std::string& memo)
    : files_(files) {
  status_ = files_.Open(memo, h_[1]);
  if (status_ == 0) status_ = files_.Open(table, h_[0]);
  // A lock that cannot be taken is the engine's ErrLockFailed, as a
  // writer's section tells it.
  constexpr int kLockFailed = static_cast<int>(dbf::EngineStatus::ErrLockFailed);
  if (status_ == 0) {
    status_ = LockWaiting(files_, h_[1], dbf::kMemoLockRegion) == 0 ? 0 : kLockFailed;
    memoLocked_ = status_ == 0;
  }
  if (status_ == 0) {
    status_ = LockWaiting(files_, h_[0], dbf::kTableLockRegion) == 0 ? 0 : kLockFailed;
    tableLocked_ = status_ == 0;
  }
  if (status_ != 0) {
    why_ = files_.LastErrorText();
    // Not held whole is not held at all: a memo lock kept would keep the
    // command's own sections waiting.
    if (memoLocked_) (void)files_.Unlock(h_[1], dbf::kMemoLockRegion.Offset, dbf::kMemoLockRegion.Length);
    memoLocked_ = false;
  }
}

// The locks go before the descriptors that hold them.
LogLocks::~LogLocks() {
  if (memoLocked_) (void)files_.Unlock(h_[1], dbf::kMemoLockRegion.Offset, dbf::kMemoLockRegion.Length);
  if (tableLocked_) (void)files_.Unlock(h_[0], dbf::kTableLockRegion.Offset, dbf::kTableLockRegion.Length);
  for (FileHandle h : h_)
    if (h != kNoFile) (void)files_.Close(h);
}

int LogLocks::Write(const std::vector<IntentWrite>& writes) {
  for (const IntentWrite& w : writes)
    if (int r = files_.WriteAt(h_[w.file], w.offset, w.after.data(), w.after.size()); r != 0) return r;
  for (FileHandle h : h_)
    if (int r = files_.Sync(h); r != 0) return r;
  return 0;
}

// ---- committing and finishing ----------------------------------------------

IntentOutcome CommitChange(platform::FileSystem& files, LogLocks& log, const std::string& tablePath,
                           const Intent& intent, const std::function<void()>& beforeIntent) {
  IntentOutcome out;
  auto failed = [&] {
    out.why = files.LastErrorText();
    return out;
  };
  if ((out.status = log.Status()) != 0) return failed();
  for (const IntentWrite& w : intent.writes) {
    std::string now;
    if ((out.status = ReadUpTo(files, log.Handle(w.file), w.offset, w.after.size(), now)) != 0)
      return failed();
    if (now != w.before) {
      out.changed = true;
      return out;
    }
  }
  if (beforeIntent) beforeIntent();
  const std::string path = IntentPath(tablePath);
  const std::string part = path + "-new";
  // Under the locks no other change is being committed: a part file left
  // is a dead one's.
  (void)files.Remove(part);
  FileHandle h = kNoFile;
  if ((out.status = files.CreateShared(part, h)) != 0) return failed();
  const std::string bytes = EncodeIntent(intent);
  out.status = files.WriteAt(h, 0, bytes.data(), bytes.size());
  if (out.status == 0) out.status = files.Sync(h);
  if (out.status != 0) failed();
  (void)files.Close(h);
  // The rename syncs the folder, so the intent outlives a power failure.
  if (out.status == 0) out.status = files.Rename(part, path);
  if (out.status != 0) {
    if (out.why.empty()) failed();
    (void)files.Remove(part);
    return out;
  }
  if ((out.status = log.Write(intent.writes)) != 0) {
    failed();
    // Left for the next opening to finish: the writes may be half made.
    out.line = "the change is not whole yet; the next command that opens the log finishes it";
    return out;
  }
  out.finished = true;
  out.status = files.Remove(path);
  return out;
}

IntentOutcome FinishCutShortChange(platform::FileSystem& files, const std::string& tablePath,
                                   const std::string& memoPath) {
  IntentOutcome out;
  const std::string path = IntentPath(tablePath);
  std::string bytes;
  // No intent, or no folder at all.
  if (const int r = ReadIntentFile(files, path, bytes); r == 2 || r == 3) return out;
  LogLocks log(files, tablePath, memoPath);
  // Read again under the locks: a change being committed meanwhile has
  // removed its own.
  const int read = ReadIntentFile(files, path, bytes);
  if (read == 2 || read == 3) return out;
  out.found = true;
  Intent intent;
  if (read != 0 || log.Status() != 0) {
    out.status = read != 0 ? read : log.Status();
    out.line = "a change cut short lies in " + path + " and cannot be finished: " + files.LastErrorText();
    return out;
  }
  if (!DecodeIntent(bytes, intent)) {
    // Torn while it was written: nothing of it reached the log.
    out.status = files.Remove(path);
    out.finished = out.status == 0;
    out.line = "a change cut short before it wrote to the log was dropped (" + path + ")";
    return out;
  }
  std::vector<IntentWrite> pending;
  for (const IntentWrite& w : intent.writes) {
    std::string now;
    if ((out.status = ReadUpTo(files, log.Handle(w.file), w.offset, w.after.size(), now)) != 0) break;
    if (now == w.after) continue;
    if (now != w.before) {
      out.line = "the change of '" + intent.command + "' of " + intent.when +
                 " was cut short and cannot be finished: the " + FileName(w.file) + " at offset " +
                 std::to_string(w.offset) +
                 " holds neither what it wrote nor what it replaced; its intent stays in " + path +
                 "; run vortan-tool check";
      return out;
    }
    pending.push_back(w);
  }
  if (out.status == 0) out.status = log.Write(pending);
  if (out.status == 0) out.status = files.Remove(path);
  if (out.status != 0) {
    out.line = "the change of '" + intent.command + "' of " + intent.when +
               " was cut short and cannot be finished now: " + files.LastErrorText();
    return out;
  }
  out.finished = true;
  out.line = "the change of '" + intent.command + "' of " + intent.when +
             " was cut short; it is finished now";
  return out;
}

bool IntentLeft(platform::FileSystem& files, const std::string& tablePath, Intent& intent, bool& readable) {
  std::string bytes;
  if (ReadIntentFile(files, IntentPath(tablePath), bytes) != 0) return false;
  readable = DecodeIntent(bytes, intent);
  return true;
}

}  // namespace vortan::logrec
