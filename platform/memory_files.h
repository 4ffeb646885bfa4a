// In-memory and fault-injecting file systems (tests and benchmarks only).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vortan::platform {

// Byte vectors by path, shared by every MemoryFileSystem made over it, so
// two MemoryPlatforms over one store are two workstations on one drive.
struct MemoryFileStore;

class MemoryFileSystem : public FileSystem {
 public:
  explicit MemoryFileSystem(std::shared_ptr<MemoryFileStore> store = nullptr);
  ~MemoryFileSystem() override;

  int Open(const std::string& path, FileHandle& handle) override;
  int OpenReadOnly(const std::string& path, FileHandle& handle) override;
  int Close(FileHandle handle) override;
  int ReadAt(FileHandle handle, std::uint64_t offset, void* buf, std::size_t n) override;
  int WriteAt(FileHandle handle, std::uint64_t offset, const void* buf, std::size_t n) override;
  int Size(FileHandle handle, std::uint64_t& size) override;
  // Counts the writes to the file: every write and PutFile moves it on.
  int ChangeStamp(FileHandle handle, std::int64_t& stamp) override;
  int Lock(FileHandle handle, std::uint64_t offset, std::uint64_t length) override;
  int Unlock(FileHandle handle, std::uint64_t offset, std::uint64_t length) override;
  int GetAttribute(const std::string& path, std::uint8_t& attr) override;
  int SetAttribute(const std::string& path, std::uint8_t attr) override;
  std::string FindCaseVariant(const std::string& path) override;
  std::vector<std::string> FilesIn(const std::string& folder) override;
  std::string LastErrorText() const override { return lastError_; }
  void PauseBeforeLockRetry() override;
  int CreateNew(const std::string& path, FileHandle& handle) override;
  int Sync(FileHandle handle) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  int MakePrivateFolder(const std::string& path) override;
  int CreateShared(const std::string& path, FileHandle& handle) override { return CreateNew(path, handle); }
  int MakeFolders(const std::string& path) override;
  // The path without trailing slashes ("." for the current folder); "" when
  // nothing is there.
  std::string RealPath(const std::string& path) override;

  // Test helpers: put or read a whole file, make a folder exist.
  void PutFile(const std::string& path, std::string bytes);
  std::string FileBytes(const std::string& path) const;
  bool Exists(const std::string& path) const;
  void AddFolder(const std::string& path);
  // A read-only file opens with 5, as a file without write permission
  // does; OpenReadOnly still opens it.
  void SetReadOnly(const std::string& path, bool readOnly);
  // Like an SMB server, refuse (kLockViolation) reads and writes inside ranges that
  // another handle holds locked.  Store-wide: it is the server's behaviour.
  void SetLocksBlockIo(bool on);
  // No file may grow past this many bytes (then 101, a full disk); 256 MiB
  // unless set.
  void SetCapacity(std::uint64_t bytes);
  // Runs on every PauseBeforeLockRetry, so a single-threaded test can let
  // the other workstation release its lock while this one waits.
  std::function<void()> onLockRetry;
  int OpenHandles() const { return static_cast<int>(handles_.size()); }
  std::shared_ptr<MemoryFileStore> Store() const { return store_; }

 private:
  struct OpenFile;
  OpenFile* Find(FileHandle handle);
  int Fail(int code);
  int OpenWith(const std::string& path, bool readOnly, FileHandle& handle);
  bool BlockedByOthers(FileHandle handle, const OpenFile& f, std::uint64_t offset, std::uint64_t length,
                       bool shared) const;

  std::shared_ptr<MemoryFileStore> store_;
  std::map<FileHandle, std::unique_ptr<OpenFile>> handles_;
  int instance_;
  // How many handles this instance may hold open at once (then 4).
  static constexpr int kMaxOpen = 200;
  std::string lastError_;
};

// Forwards every call to another FileSystem, so a double overrides only
// what it changes.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}
  int Open(const std::string& path, FileHandle& handle) override { return target_.Open(path, handle); }
  int OpenReadOnly(const std::string& path, FileHandle& handle) override {
    return target_.OpenReadOnly(path, handle);
  }
  int Close(FileHandle handle) override { return target_.Close(handle); }
  int ReadAt(FileHandle handle, std::uint64_t offset, void* buf, std::size_t n) override {
    return target_.ReadAt(handle, offset, buf, n);
  }
  int WriteAt(FileHandle handle, std::uint64_t offset, const void* buf, std::size_t n) override {
    return target_.WriteAt(handle, offset, buf, n);
  }
  int Size(FileHandle handle, std::uint64_t& size) override { return target_.Size(handle, size); }
  int ChangeStamp(FileHandle handle, std::int64_t& stamp) override {
    return target_.ChangeStamp(handle, stamp);
  }
  int Lock(FileHandle handle, std::uint64_t offset, std::uint64_t length) override {
    return target_.Lock(handle, offset, length);
  }
  int Unlock(FileHandle handle, std::uint64_t offset, std::uint64_t length) override {
    return target_.Unlock(handle, offset, length);
  }
  int GetAttribute(const std::string& path, std::uint8_t& attr) override {
    return target_.GetAttribute(path, attr);
  }
  int SetAttribute(const std::string& path, std::uint8_t attr) override {
    return target_.SetAttribute(path, attr);
  }
  std::string FindCaseVariant(const std::string& path) override { return target_.FindCaseVariant(path); }
  std::vector<std::string> FilesIn(const std::string& folder) override { return target_.FilesIn(folder); }
  std::string LastErrorText() const override { return target_.LastErrorText(); }
  void PauseBeforeLockRetry() override { target_.PauseBeforeLockRetry(); }
  int CreateNew(const std::string& path, FileHandle& handle) override {
    return target_.CreateNew(path, handle);
  }
  int Sync(FileHandle handle) override { return target_.Sync(handle); }
  int Rename(const std::string& from, const std::string& to) override { return target_.Rename(from, to); }
  int Remove(const std::string& path) override { return target_.Remove(path); }
  int OpenPrivate(const std::string& path, FileHandle& handle) override {
    return target_.OpenPrivate(path, handle);
  }
  int CheckPrivateFolder(const std::string& path) override { return target_.CheckPrivateFolder(path); }
  int MakePrivateFolder(const std::string& path) override { return target_.MakePrivateFolder(path); }
  int CreateShared(const std::string& path, FileHandle& handle) override {
    return target_.CreateShared(path, handle);
  }
  int MakeFolders(const std::string& path) override { return target_.MakeFolders(path); }
  std::string RealPath(const std::string& path) override { return target_.RealPath(path); }
  int OpenUserFile(const std::string& path, FileHandle& handle) override {
    return target_.OpenUserFile(path, handle);
  }

 protected:
  FileSystem& target_;
};

// Counts calls by kind and fails the ones a rule names.  Lock counts both
// Lock and Unlock, Create CreateNew, CreateShared, MakePrivateFolder and
// MakeFolders.  Attribute,
// case-variant and real-path calls are not counted.
enum class FileOp : std::uint8_t { Open, Read, Write, Size, Lock, Close, Create, Sync, Rename, Remove };
constexpr int kFileOpKinds = 10;

class FaultyFileSystem : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  // The nth call (from 1, counted since the last Reset) of kind op fails
  // with code, doing nothing.
  void FailNth(FileOp op, int nth, int code);
  // The nth read or write moves `shortBy` bytes fewer than asked and then
  // fails (100 for a read, 101 for a write), like an interrupted transfer.
  void ShortNth(FileOp op, int nth, std::size_t shortBy);
  // A kill: the nth call of any counted kind (from 1) and every one after
  // it fail with 5 doing nothing, as if the process had ended just before.
  void DieAt(int nthCall) { dieAt_ = nthCall; }
  // Drops the rules, the kill and the counts.
  void Reset();
  int Calls(FileOp op) const { return calls_[static_cast<int>(op)]; }
  int TotalCalls() const;

  int Open(const std::string& path, FileHandle& handle) override;
  int OpenReadOnly(const std::string& path, FileHandle& handle) override;
  int OpenPrivate(const std::string& path, FileHandle& handle) override;
  int Close(FileHandle handle) override;
  int ReadAt(FileHandle handle, std::uint64_t offset, void* buf, std::size_t n) override;
  int WriteAt(FileHandle handle, std::uint64_t offset, const void* buf, std::size_t n) override;
  int Size(FileHandle handle, std::uint64_t& size) override;
  int ChangeStamp(FileHandle handle, std::int64_t& stamp) override;  // counted as Size
  int Lock(FileHandle handle, std::uint64_t offset, std::uint64_t length) override;
  int Unlock(FileHandle handle, std::uint64_t offset, std::uint64_t length) override;
  std::string LastErrorText() const override;
  int CreateNew(const std::string& path, FileHandle& handle) override;
  int Sync(FileHandle handle) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  int MakePrivateFolder(const std::string& path) override;
  int CreateShared(const std::string& path, FileHandle& handle) override;
  int MakeFolders(const std::string& path) override;

 private:
  struct Rule {
    FileOp op;
    int nth;
    int code;  // 0 for a short transfer
    std::size_t shortBy;
  };
  // Counts the call; the rule it triggers, or nullptr.
  const Rule* Count(FileOp op);
  int LockCall(bool unlock, FileHandle handle, std::uint64_t offset, std::uint64_t length);

  std::vector<Rule> rules_;
  int dieAt_ = 0;
  Rule dead_{};
  std::array<int, kFileOpKinds> calls_{};
  bool injected_ = false;  // the last failure was ours
};

}  // namespace vortan::platform
