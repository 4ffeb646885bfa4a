// The VFS of sqlite_file.h.  SQLite asks for the file's size, reads and
// writes pages, and (were it told to) syncs; everything else a VFS may be
// asked for is refused or a no-op, because the database it serves is built
// in one transaction with journal_mode OFF and temp_store MEMORY.
#include "formats/sqlite_file.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace vortan::tools {

struct SqliteFile::State {
  State(platform::FileSystem& f, platform::FileHandle h) : files(f), handle(h) {}
  platform::FileSystem& files;
  platform::FileHandle handle;
  // Every byte of the file is one SQLite wrote through this VFS, so its
  // size is known here, without asking the file system.
  std::uint64_t size = 0;
  bool opened = false;
  int failedResult = 0;
  std::string failure;
  std::string name;
  sqlite3_vfs vfs{};
  bool registered = false;

  // Keeps the first failure: the later ones follow from it.
  int Fail(int result, const char* what, int sqliteCode) {
    if (failedResult == 0) {
      failedResult = result;
      failure = std::string("cannot ") + what + ": Error #" + std::to_string(result) + " (" +
                files.LastErrorText() + ")";
    }
    return sqliteCode;
  }
};

namespace {

using State = SqliteFile::State;

struct OpenFile {
  sqlite3_file base;
  State* state;
};

State& StateOf(sqlite3_file* file) { return *reinterpret_cast<OpenFile*>(file)->state; }
State& StateOf(sqlite3_vfs* vfs) { return *static_cast<State*>(vfs->pAppData); }

int Close(sqlite3_file* file) {
  StateOf(file).opened = false;
  return SQLITE_OK;
}

// Past the end of what was written the file reads as zeros, as SQLite
// expects of a short read.
int Read(sqlite3_file* file, void* buf, int amount, sqlite3_int64 offset) {
  State& s = StateOf(file);
  const auto at = static_cast<std::uint64_t>(offset);
  const auto n = static_cast<std::uint64_t>(amount);
  const std::uint64_t present = at >= s.size ? 0 : std::min(n, s.size - at);
  if (present > 0) {
    const int r = s.files.ReadAt(s.handle, at, buf, present);
    if (r != 0) return s.Fail(r, "read", SQLITE_IOERR_READ);
  }
  if (present == n) return SQLITE_OK;
  std::memset(static_cast<char*>(buf) + present, 0, n - present);
  return SQLITE_IOERR_SHORT_READ;
}

int Write(sqlite3_file* file, const void* buf, int amount, sqlite3_int64 offset) {
  State& s = StateOf(file);
  const auto at = static_cast<std::uint64_t>(offset);
  const int r = s.files.WriteAt(s.handle, at, buf, static_cast<std::size_t>(amount));
  if (r != 0) return s.Fail(r, "write", SQLITE_IOERR_WRITE);
  s.size = std::max(s.size, at + static_cast<std::uint64_t>(amount));
  return SQLITE_OK;
}

// A database built by appending never shrinks; the file system has no call
// to shorten a file, so a shrink is refused rather than left undone.
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  State& s = StateOf(file);
  return static_cast<std::uint64_t>(size) >= s.size ? SQLITE_OK : SQLITE_IOERR_TRUNCATE;
}

int Sync(sqlite3_file* file, int) {
  State& s = StateOf(file);
  const int r = s.files.Sync(s.handle);
  return r == 0 ? SQLITE_OK : s.Fail(r, "write", SQLITE_IOERR_FSYNC);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  *size = static_cast<sqlite3_int64>(StateOf(file).size);
  return SQLITE_OK;
}

int Lock(sqlite3_file*, int) { return SQLITE_OK; }
int CheckReservedLock(sqlite3_file*, int* reserved) {
  *reserved = 0;
  return SQLITE_OK;
}
int FileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int SectorSize(sqlite3_file*) { return 4096; }
int DeviceCharacteristics(sqlite3_file*) { return 0; }

const sqlite3_io_methods kMethods = [] {
  sqlite3_io_methods m{};
  m.iVersion = 1;
  m.xClose = Close;
  m.xRead = Read;
  m.xWrite = Write;
  m.xTruncate = Truncate;
  m.xSync = Sync;
  m.xFileSize = FileSize;
  m.xLock = Lock;
  m.xUnlock = Lock;
  m.xCheckReservedLock = CheckReservedLock;
  m.xFileControl = FileControl;
  m.xSectorSize = SectorSize;
  m.xDeviceCharacteristics = DeviceCharacteristics;
  return m;
}();

// The one main database, once; a journal or a temporary file is refused.
int Open(sqlite3_vfs* vfs, const char*, sqlite3_file* file, int flags, int* outFlags) {
  State& s = StateOf(vfs);
  file->pMethods = nullptr;
  if (!(flags & SQLITE_OPEN_MAIN_DB) || s.opened) return SQLITE_CANTOPEN;
  auto* open = reinterpret_cast<OpenFile*>(file);
  open->state = &s;
  open->base.pMethods = &kMethods;
  s.opened = true;
  if (outFlags) *outFlags = flags;
  return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; }
// Nothing beside the new file is SQLite's: no hot journal to look for.
int Access(sqlite3_vfs*, const char*, int, int* result) {
  *result = 0;
  return SQLITE_OK;
}
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  const std::size_t n = std::strlen(name);
  if (n + 1 > static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, n + 1);
  return SQLITE_OK;
}

// Randomness, sleep and time touch no file: the system's own VFS gives them.
sqlite3_vfs* SystemVfs() { return sqlite3_vfs_find(nullptr); }
int Randomness(sqlite3_vfs*, int n, char* out) { return SystemVfs()->xRandomness(SystemVfs(), n, out); }
int Sleep(sqlite3_vfs*, int microseconds) { return SystemVfs()->xSleep(SystemVfs(), microseconds); }
int CurrentTime(sqlite3_vfs*, double* now) { return SystemVfs()->xCurrentTime(SystemVfs(), now); }
int GetLastError(sqlite3_vfs*, int, char*) { return 0; }

}  // namespace

SqliteFile::SqliteFile(platform::FileSystem& files, platform::FileHandle handle)
    : state_(std::make_unique<State>(files, handle)) {
  State& s = *state_;
  s.name = "vortan-files-" + std::to_string(reinterpret_cast<std::uintptr_t>(&s));
  s.vfs.iVersion = 1;
  s.vfs.szOsFile = sizeof(OpenFile);
  s.vfs.mxPathname = 4096;
  s.vfs.zName = s.name.c_str();
  s.vfs.pAppData = &s;
  s.vfs.xOpen = Open;
  s.vfs.xDelete = Delete;
  s.vfs.xAccess = Access;
  s.vfs.xFullPathname = FullPathname;
  s.vfs.xRandomness = Randomness;
  s.vfs.xSleep = Sleep;
  s.vfs.xCurrentTime = CurrentTime;
  s.vfs.xGetLastError = GetLastError;
  s.registered = SystemVfs() != nullptr && sqlite3_vfs_register(&s.vfs, 0) == SQLITE_OK;
}

SqliteFile::~SqliteFile() {
  if (state_->registered) sqlite3_vfs_unregister(&state_->vfs);
}

const char* SqliteFile::Vfs() const { return state_->registered ? state_->name.c_str() : ""; }
int SqliteFile::FailedResult() const { return state_->failedResult; }
const std::string& SqliteFile::Failure() const { return state_->failure; }
std::uint64_t SqliteFile::Size() const { return state_->size; }

}  // namespace vortan::tools
