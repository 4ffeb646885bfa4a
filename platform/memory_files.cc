// The in-memory file system shared between workstations of one test, and
// the fault-injecting wrapper.
#include "platform/memory_files.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/memory_platform.h"

namespace vortan::platform {

namespace {

// Holds files as byte vectors in a store that several file system objects can share, and wraps a
// file system so that chosen calls fail. Each MemoryFileSystem has its own handle table and
// instance number, and its locks sit on the shared file data, where other instances meet them. An
// open handle shares ownership of that data, so removing or renaming the path leaves the handle
// usable. Failures return a nonzero code and record a text for it. The wrapper counts calls by
// kind, looks for a matching rule, and then either returns an injected code or forwards the call
// to its target.
struct LockEntry {
  int instance;
  // Handle numbers repeat between instances, each starting at 3, so a lock's owner is the pair of
  // instance and handle.
  FileHandle handle;
  std::uint64_t offset;
  std::uint64_t end;  // exclusive; saturates for "to the end and beyond"
  bool shared;        // taken through a read-only handle
};

struct MemoryFileData {
  std::vector<std::uint8_t> bytes;
  // Raised by each write that stores bytes and by PutFile; it is a count, not a time.
  std::int64_t changes = 0;  // ChangeStamp
  // Looked at only when a file is opened for writing; handles already open keep the access they
  // were given.
  bool readOnly = false;
  std::vector<LockEntry> locks;
};

// Length 0 means everything from offset on, and a sum that would overflow is treated the same way.
// Offset 100 with length 20 ends at 120; with length 0 it ends at UINT64_MAX.
std::uint64_t RangeEnd(std::uint64_t offset, std::uint64_t length) {
  if (length == 0 || offset > UINT64_MAX - length) return UINT64_MAX;
  return offset + length;
}

// "a/b/c.dat" gives "a/b", while "c.dat" and "/c.dat" both give the empty string, which Exists
// accepts as a folder.
std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Folds only A to Z, whatever the locale; other bytes must match exactly.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Codes 2 and 3 share a text, so only the code tells a missing file from a missing folder.
const char* TextOf(int code) {
  switch (code) {
    case 2:
      return "No such file or directory";
    case 3:
      return "No such file or directory";
    case 4:
      return "Too many open files";
    case 5:
      return "Permission denied";
    case kLockViolation:
      return "Resource temporarily unavailable";
    case kFileExists:
      return "File exists";
    case 100:
      return "Short read";
    case 101:
      return "No space left on device";
    case 103:
      return "Bad file descriptor";
    default:
      return "Input/output error";
  }
}

}  // namespace

struct MemoryFileStore {
  std::map<std::string, std::shared_ptr<MemoryFileData>> files;
  // Holds only folders made explicitly; a folder also exists by having a file below it, as Exists
  // works out.
  std::set<std::string> folders;
  // Only goes up, so a later file system cannot pass for the owner of an earlier one's locks.
  int nextInstance = 1;
  // When off, locks conflict only with other locks; when on, ReadAt and WriteAt respect them too.
  bool locksBlockIo = false;
  // Writes past this size are refused as a full disk, so a wild offset
  // does not turn into a huge allocation.
  std::uint64_t capacityBytes = std::uint64_t{256} << 20;
};

struct MemoryFileSystem::OpenFile {
  std::shared_ptr<MemoryFileData> data;
  // How this handle was opened, separate from the file's own flag. It decides whether WriteAt is
  // refused and whether Lock takes a shared lock.
  bool readOnly = false;
};

// Without a store the object gets one of its own. instance_ is read from store_, so store_ has to
// be declared before it in the class.
MemoryFileSystem::MemoryFileSystem(std::shared_ptr<MemoryFileStore> store)
    : store_(store ? std::move(store) : std::make_shared<MemoryFileStore>()),
      instance_(store_->nextInstance++) {}

// Closing each handle also takes its locks out of the shared store, where they would otherwise
// keep blocking other instances.
MemoryFileSystem::~MemoryFileSystem() {
  while (!handles_.empty()) (void)Close(handles_.begin()->first);
}

MemoryPlatform::MemoryPlatform(std::shared_ptr<MemoryFileStore> store) : files(std::move(store)) {}

// Returns the code it was given, so a caller can record the text and fail in one statement.
int MemoryFileSystem::Fail(int code) {
  lastError_ = TextOf(code);
  return code;
}

MemoryFileSystem::OpenFile* MemoryFileSystem::Find(FileHandle handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : it->second.get();
}

int MemoryFileSystem::Open(const std::string& path, FileHandle& handle) {
  return OpenWith(path, false, handle);
}

int MemoryFileSystem::OpenReadOnly(const std::string& path, FileHandle& handle) {
  return OpenWith(path, true, handle);
}

int MemoryFileSystem::OpenWith(const std::string& path, bool readOnly, FileHandle& handle) {
  handle = kNoFile;
  auto it = store_->files.find(path);
  // Code 2 says the folder is there but the file is not; 3 says the folder is missing as well.
  if (it == store_->files.end()) return Fail(Exists(FolderOf(path)) ? 2 : 3);
  if (it->second->readOnly && !readOnly) return Fail(5);
  // The limit is per instance, not for the whole store.
  if (static_cast<int>(handles_.size()) >= kMaxOpen) return Fail(4);
  // The lowest free number, as the operating system hands them out, so a
  // handle kept after its close would meet the next file opened.
  FileHandle h = 3;
  while (handles_.count(h)) ++h;
  handles_[h] = std::make_unique<OpenFile>(OpenFile{it->second, readOnly});
  handle = h;
  return 0;
}

int MemoryFileSystem::Close(FileHandle handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return Fail(103);
  auto& locks = it->second->data->locks;
  std::erase_if(locks, [&](const LockEntry& l) { return l.instance == instance_ && l.handle == handle; });
  // Comes after the locks are removed: for a file already removed from the store this handle may
  // be the last owner, and erasing it would destroy the list that locks refers to.
  handles_.erase(it);
  return 0;
}

// Shared locks keep out only exclusive ones (and writes); two readers'
// locks do not meet.
bool MemoryFileSystem::BlockedByOthers(FileHandle handle, const OpenFile& f, std::uint64_t offset,
                                       std::uint64_t length, bool shared) const {
  std::uint64_t end = RangeEnd(offset, length);
  for (const auto& l : f.data->locks) {
    // A handle is not blocked by its own locks, but it is by those of another handle in the same
    // instance.
    bool mine = l.instance == instance_ && l.handle == handle;
    // Ends are exclusive, so 100 to 110 and 110 to 120 do not meet.
    if (!mine && !(shared && l.shared) && l.offset < end && offset < l.end) return true;
  }
  return false;
}

int MemoryFileSystem::ReadAt(FileHandle handle, std::uint64_t offset, void* buf, std::size_t n) {
  OpenFile* f = Find(handle);
  if (!f) return Fail(103);
  // Must come before the lock test, because BlockedByOthers takes length 0 as the whole rest of
  // the file.
  if (n == 0) return 0;
  if (store_->locksBlockIo && BlockedByOthers(handle, *f, offset, n, true)) return Fail(kLockViolation);
  const auto& bytes = f->data->bytes;
  std::size_t got = 0;
  // The test keeps the subtraction from wrapping. In a 10-byte file, reading 5 bytes at offset 8
  // copies two and returns 100, so buf can be partly filled on failure.
  if (offset < bytes.size())
    got = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes.size() - offset));
  if (got) std::memcpy(buf, bytes.data() + offset, got);
  return got == n ? 0 : Fail(100);
}

int MemoryFileSystem::WriteAt(FileHandle handle, std::uint64_t offset, const void* buf, std::size_t n) {
  OpenFile* f = Find(handle);
  if (!f) return Fail(103);
  if (f->readOnly) return Fail(5);
  if (n == 0) return 0;
  if (store_->locksBlockIo && BlockedByOthers(handle, *f, offset, n, false)) return Fail(kLockViolation);
  std::uint64_t cap = store_->capacityBytes;
  // Written as a subtraction so that offset + n cannot overflow: with a cap of 100, 20 bytes at
  // offset 90 exceed the 10 left. Nothing is written on refusal.
  if (offset > cap || n > cap - offset) return Fail(101);
  auto& bytes = f->data->bytes;
  // The file only grows here, and a gap between the old end and offset is filled with zeros.
  if (bytes.size() < offset + n) bytes.resize(offset + n, 0);
  std::memcpy(bytes.data() + offset, buf, n);
  ++f->data->changes;
  return 0;
}

int MemoryFileSystem::Size(FileHandle handle, std::uint64_t& size) {
  OpenFile* f = Find(handle);
  if (!f) return Fail(103);
  size = f->data->bytes.size();
  return 0;
}

// The count belongs to the data, so it follows a file through Rename.
int MemoryFileSystem::ChangeStamp(FileHandle handle, std::int64_t& stamp) {
  OpenFile* f = Find(handle);
  if (!f) return Fail(103);
  stamp = f->data->changes;
  return 0;
}

// Answers at once instead of waiting. The range is not compared with the file size, so bytes past
// the end can be locked, and overlapping locks of one handle are kept as separate entries.
int MemoryFileSystem::Lock(FileHandle handle, std::uint64_t offset, std::uint64_t length) {
  OpenFile* f = Find(handle);
  if (!f) return Fail(103);
  if (BlockedByOthers(handle, *f, offset, length, f->readOnly)) return Fail(kLockViolation);
  f->data->locks.push_back({instance_, handle, offset, RangeEnd(offset, length), f->readOnly});
  return 0;
}

int MemoryFileSystem::Unlock(FileHandle handle, std::uint64_t offset, std::uint64_t length) {
  OpenFile* f = Find(handle);
  if (!f) return Fail(103);
  // Like fcntl: the range is cut out of this handle's locks, splitting a
  // lock that reaches past it on either side; unlocking nothing succeeds.
  std::uint64_t end = RangeEnd(offset, length);
  std::vector<LockEntry> kept;
  for (const auto& l : f->data->locks) {
    bool mine = l.instance == instance_ && l.handle == handle;
    if (!mine || l.end <= offset || end <= l.offset) {
      kept.push_back(l);
      continue;
    }
    // A lock on 100 to 200 with 120 to 150 unlocked leaves 100 to 120 and 150 to 200, both still
    // shared or exclusive as before.
    if (l.offset < offset) kept.push_back({l.instance, l.handle, l.offset, offset, l.shared});
    if (end < l.end) kept.push_back({l.instance, l.handle, end, l.end, l.shared});
  }
  f->data->locks = std::move(kept);
  return 0;
}

// The shareable attribute has no counterpart here, as on Linux.
int MemoryFileSystem::GetAttribute(const std::string&, std::uint8_t& attr) {
  attr = 0;
  return 0;
}

int MemoryFileSystem::SetAttribute(const std::string&, std::uint8_t) { return 0; }

// The folder part must match exactly; only the file name may differ in case. With several
// candidates the first in the map's order is returned.
std::string MemoryFileSystem::FindCaseVariant(const std::string& path) {
  std::string folder = FolderOf(path);
  for (const auto& [name, data] : store_->files) {
    if (name != path && FolderOf(name) == folder && SameIgnoringCase(name, path)) return name;
  }
  return "";
}

// Gives bare names in sorted order, direct children only: for "data/", the file "data/a.dat" gives
// "a.dat" and "data/sub/b.dat" is left out.
std::vector<std::string> MemoryFileSystem::FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::string prefix = folder;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  for (const auto& [name, data] : store_->files)
    if (FolderOf(name) == prefix) names.push_back(name.substr(name.rfind('/') + 1));
  return names;
}

// Does not sleep; the hook is the place to change the store between two tries, such as by
// releasing the lock.
void MemoryFileSystem::PauseBeforeLockRetry() {
  if (onLockRetry) onLockRetry();
}

int MemoryFileSystem::CreateNew(const std::string& path, FileHandle& handle) {
  handle = kNoFile;
  if (store_->files.count(path)) return Fail(kFileExists);
  if (!Exists(FolderOf(path))) return Fail(3);
  // Checked before the file is added, since otherwise Open would refuse the handle and leave an
  // empty file behind.
  if (static_cast<int>(handles_.size()) >= kMaxOpen) return Fail(4);
  store_->files[path] = std::make_shared<MemoryFileData>();
  return Open(path, handle);
}

// There is nothing to flush, so only the handle is checked.
int MemoryFileSystem::Sync(FileHandle handle) { return Find(handle) ? 0 : Fail(103); }

int MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  auto it = store_->files.find(from);
  if (it == store_->files.end()) return Fail(2);
  if (!Exists(FolderOf(to))) return Fail(3);
  // Handles open on the replaced file keep its bytes, as on Linux.
  std::shared_ptr<MemoryFileData> data = it->second;
  // Erasing before storing lets a rename onto the same name keep the file; the other way round it
  // would be lost.
  store_->files.erase(it);
  store_->files[to] = std::move(data);
  return 0;
}

int MemoryFileSystem::Remove(const std::string& path) {
  if (store_->files.erase(path) == 0) return Fail(Exists(FolderOf(path)) ? 2 : 3);
  return 0;
}

// Walks up the path, so "a/b/c" adds "a/b/c", "a/b" and "a". An existing folder is no error here,
// unlike in MakeFolders.
int MemoryFileSystem::MakePrivateFolder(const std::string& path) {
  if (store_->files.count(path)) return Fail(5);
  for (std::string folder = path; !folder.empty() && folder != "/"; folder = FolderOf(folder)) {
    store_->folders.insert(folder);
  }
  return 0;
}

int MemoryFileSystem::MakeFolders(const std::string& path) {
  if (store_->files.count(path)) return Fail(5);
  if (Exists(path)) return Fail(kFileExists);
  // A full pass before anything is added, so a file standing in the way of a parent folder leaves
  // the store unchanged.
  for (std::string folder = path; !folder.empty() && folder != "/"; folder = FolderOf(folder))
    if (store_->files.count(folder)) return Fail(5);
  for (std::string folder = path; !folder.empty() && folder != "/"; folder = FolderOf(folder))
    store_->folders.insert(folder);
  return 0;
}

// Only trailing slashes are removed; an empty result means the path does not exist.
std::string MemoryFileSystem::RealPath(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return ".";
  return Exists(p) ? p : "";
}

// Replaces the bytes inside the existing data object, so open handles see the new content and
// locks stay. Locks, the read-only flag and capacity are not consulted.
void MemoryFileSystem::PutFile(const std::string& path, std::string bytes) {
  auto& data = store_->files[path];
  if (!data) data = std::make_shared<MemoryFileData>();
  data->bytes.assign(bytes.begin(), bytes.end());
  ++data->changes;
}

// A missing file and an empty one give the same result.
std::string MemoryFileSystem::FileBytes(const std::string& path) const {
  auto it = store_->files.find(path);
  if (it == store_->files.end()) return "";
  return std::string(it->second->bytes.begin(), it->second->bytes.end());
}

bool MemoryFileSystem::Exists(const std::string& path) const {
  if (path.empty() || store_->files.count(path) || store_->folders.count(path)) return true;
  for (const auto& [name, data] : store_->files) {
    // The slash has to follow the prefix: "data/a.dat" makes "data" exist, "database.dat" does
    // not.
    if (name.size() > path.size() && name.compare(0, path.size(), path) == 0 && name[path.size()] == '/')
      return true;
  }
  return false;
}

void MemoryFileSystem::AddFolder(const std::string& path) { store_->folders.insert(path); }

void MemoryFileSystem::SetReadOnly(const std::string& path, bool readOnly) {
  auto it = store_->files.find(path);
  if (it != store_->files.end()) it->second->readOnly = readOnly;
}

void MemoryFileSystem::SetLocksBlockIo(bool on) { store_->locksBlockIo = on; }

// Bounds where a single write may end in one file, not the total of the store; files already
// larger are not cut.
void MemoryFileSystem::SetCapacity(std::uint64_t bytes) { store_->capacityBytes = bytes; }

// ---- FaultyFileSystem ---------------------------------------------------

void FaultyFileSystem::FailNth(FileOp op, int nth, int code) { rules_.push_back({op, nth, code, 0}); }

// Code 0 marks the rule as a short transfer. Only ReadAt and WriteAt use shortBy; other calls
// return their own default code for such a rule.
void FaultyFileSystem::ShortNth(FileOp op, int nth, std::size_t shortBy) {
  rules_.push_back({op, nth, 0, shortBy});
}

void FaultyFileSystem::Reset() {
  rules_.clear();
  dieAt_ = 0;
  calls_ = {};
  injected_ = false;
}

int FaultyFileSystem::TotalCalls() const {
  int total = 0;
  for (int c : calls_) total += c;
  return total;
}

// Called once at the start of each wrapped operation, so injected failures count too. nth starts
// at 1 and is counted per kind, and the first matching rule added wins.
const FaultyFileSystem::Rule* FaultyFileSystem::Count(FileOp op) {
  int n = ++calls_[static_cast<int>(op)];
  // The comparison is >=, so with dieAt_ 3 the third counted call of any kind fails and so does
  // each one after it, ahead of the rules.
  if (dieAt_ > 0 && TotalCalls() >= dieAt_) {
    injected_ = true;
    // Kept in a member because the caller uses the returned pointer after this call ends. Its
    // nonzero code means no part of a read or write is carried out.
    dead_ = {op, n, 5, 0};
    return &dead_;
  }
  for (const auto& r : rules_) {
    if (r.op == op && r.nth == n) {
      injected_ = true;
      return &r;
    }
  }
  return nullptr;
}

std::string FaultyFileSystem::LastErrorText() const {
  // injected_ is cleared whenever a call is forwarded, so the text belongs to the latest counted
  // call.
  return injected_ ? "injected fault" : target_.LastErrorText();
}

int FaultyFileSystem::Open(const std::string& path, FileHandle& handle) {
  if (const Rule* r = Count(FileOp::Open)) {
    handle = kNoFile;
    return r->code ? r->code : 5;
  }
  injected_ = false;
  return target_.Open(path, handle);
}

// Shares one counter with Open and OpenPrivate: after one Open, this is the second call of that
// kind.
int FaultyFileSystem::OpenReadOnly(const std::string& path, FileHandle& handle) {
  if (const Rule* r = Count(FileOp::Open)) {
    handle = kNoFile;
    return r->code ? r->code : 5;
  }
  injected_ = false;
  return target_.OpenReadOnly(path, handle);
}

int FaultyFileSystem::OpenPrivate(const std::string& path, FileHandle& handle) {
  if (const Rule* r = Count(FileOp::Open)) {
    handle = kNoFile;
    return r->code ? r->code : 5;
  }
  injected_ = false;
  return target_.OpenPrivate(path, handle);
}

int FaultyFileSystem::Close(FileHandle handle) {
  if (const Rule* r = Count(FileOp::Close)) return r->code ? r->code : 103;
  injected_ = false;
  return target_.Close(handle);
}

int FaultyFileSystem::ReadAt(FileHandle handle, std::uint64_t offset, void* buf, std::size_t n) {
  if (const Rule* r = Count(FileOp::Read)) {
    if (r->code) return r->code;
    // With n 100 and shortBy 30, 70 bytes are really read before the failure is returned; if
    // shortBy is n or more, the target is not called.
    std::size_t part = n > r->shortBy ? n - r->shortBy : 0;
    if (part) (void)target_.ReadAt(handle, offset, buf, part);
    return 100;
  }
  injected_ = false;
  return target_.ReadAt(handle, offset, buf, n);
}

int FaultyFileSystem::WriteAt(FileHandle handle, std::uint64_t offset, const void* buf, std::size_t n) {
  if (const Rule* r = Count(FileOp::Write)) {
    if (r->code) return r->code;
    std::size_t part = n > r->shortBy ? n - r->shortBy : 0;
    // These bytes do reach the target, so the caller faces a half-written record along with the
    // error.
    if (part) (void)target_.WriteAt(handle, offset, buf, part);
    return 101;
  }
  injected_ = false;
  return target_.WriteAt(handle, offset, buf, n);
}

int FaultyFileSystem::Size(FileHandle handle, std::uint64_t& size) {
  if (const Rule* r = Count(FileOp::Size)) return r->code ? r->code : 100;
  injected_ = false;
  return target_.Size(handle, size);
}

int FaultyFileSystem::ChangeStamp(FileHandle handle, std::int64_t& stamp) {
  // Counted together with Size, so a rule for one can hit the other.
  if (const Rule* r = Count(FileOp::Size)) return r->code ? r->code : 100;
  injected_ = false;
  return target_.ChangeStamp(handle, stamp);
}

int FaultyFileSystem::Lock(FileHandle handle, std::uint64_t offset, std::uint64_t length) {
  return LockCall(false, handle, offset, length);
}

int FaultyFileSystem::Unlock(FileHandle handle, std::uint64_t offset, std::uint64_t length) {
  return LockCall(true, handle, offset, length);
}

// Lock and Unlock share a counter: in a lock, unlock sequence, a rule for the second call fails
// the unlock, and the target keeps the lock.
int FaultyFileSystem::LockCall(bool unlock, FileHandle handle, std::uint64_t offset, std::uint64_t length) {
  if (const Rule* r = Count(FileOp::Lock)) return r->code ? r->code : kLockViolation;
  injected_ = false;
  return unlock ? target_.Unlock(handle, offset, length) : target_.Lock(handle, offset, length);
}

}  // namespace vortan::platform

namespace vortan::platform {

int FaultyFileSystem::CreateNew(const std::string& path, FileHandle& handle) {
  // CreateNew, CreateShared, MakeFolders and MakePrivateFolder are all counted as Create. On
  // failure handle is set to kNoFile, as MemoryFileSystem does.
  if (const Rule* r = Count(FileOp::Create)) {
    handle = kNoFile;
    return r->code ? r->code : 5;
  }
  injected_ = false;
  return target_.CreateNew(path, handle);
}

int FaultyFileSystem::MakePrivateFolder(const std::string& path) {
  if (const Rule* r = Count(FileOp::Create)) return r->code ? r->code : 5;
  injected_ = false;
  return target_.MakePrivateFolder(path);
}

int FaultyFileSystem::CreateShared(const std::string& path, FileHandle& handle) {
  if (const Rule* r = Count(FileOp::Create)) {
    handle = kNoFile;
    return r->code ? r->code : 5;
  }
  injected_ = false;
  return target_.CreateShared(path, handle);
}

int FaultyFileSystem::MakeFolders(const std::string& path) {
  if (const Rule* r = Count(FileOp::Create)) return r->code ? r->code : 5;
  injected_ = false;
  return target_.MakeFolders(path);
}

int FaultyFileSystem::Sync(FileHandle handle) {
  // An injected failure does not undo earlier writes; they have already gone to the target.
  if (const Rule* r = Count(FileOp::Sync)) return r->code ? r->code : 101;
  injected_ = false;
  return target_.Sync(handle);
}

int FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  // The target is not called, so both names stay as they were, as if the rename had never begun.
  if (const Rule* r = Count(FileOp::Rename)) return r->code ? r->code : 5;
  injected_ = false;
  return target_.Rename(from, to);
}

int FaultyFileSystem::Remove(const std::string& path) {
  if (const Rule* r = Count(FileOp::Remove)) return r->code ? r->code : 5;
  injected_ = false;
  return target_.Remove(path);
}

}  // namespace vortan::platform
