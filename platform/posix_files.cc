// The real file system: existing files opened read/write, positioned
// reads and writes, open-file-description byte-range locks.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/lock_wait.h"
#include "platform/platform.h"

namespace vortan::platform {

namespace {

enum class Step { Open, Read, Write, Lock, Other };

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The one place where errno becomes the engine's number.  A read or write
// refused inside another's lock (SMB enforces locks on I/O) is a lock
// violation, as DOS reported it.
int MapErrno(int err, Step step, const std::string& path) {
  switch (err) {
    case EAGAIN:
    case EACCES:
      return (step == Step::Read || step == Step::Write || step == Step::Lock) ? kLockViolation : 5;
    case EBADF:
      return 103;
    case EEXIST:
      return kFileExists;
    case EMFILE:
    case ENFILE:
      return 4;
    case ENOENT: {
      if (step != Step::Open) break;
      struct stat st {};
      return ::stat(FolderOf(path).c_str(), &st) == 0 ? 2 : 3;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      if (step == Step::Open) return 3;
      break;
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      if (step == Step::Open) return 5;
      break;
    default:
      break;
  }
  switch (step) {
    case Step::Read:
      return 100;
    case Step::Write:
      return 101;
    case Step::Open:
      return 5;
    default:
      return 5;
  }
}

class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(std::function<void()> betweenTries) : betweenTries_(std::move(betweenTries)) {}

  // In a shared folder a link could send the log's writes, or its reading,
  // into any file of the user's: none is followed.
  int Open(const std::string& path, FileHandle& handle) override {
    return OpenRegular(path, O_RDWR | O_NOFOLLOW, handle);
  }

  int OpenReadOnly(const std::string& path, FileHandle& handle) override {
    return OpenRegular(path, O_RDONLY | O_NOFOLLOW, handle);
  }

  // A link here is somebody else's doing: the private files are never
  // reached through one.
  int OpenPrivate(const std::string& path, FileHandle& handle) override {
    if (int r = OpenRegular(path, O_RDWR | O_NOFOLLOW, handle); r != 0) return r;
    // A file of another user in the private folder was put there by
    // someone who could, and is not taken for the user's own.
    struct stat st {};
    const bool own = ::fstat(handle, &st) == 0 && st.st_uid == ::geteuid();
    if (own) return 0;
    (void)Close(handle);
    handle = kNoFile;
    lastError_ = path + " belongs to another user; it is not used";
    return 5;
  }

  int OpenUserFile(const std::string& path, FileHandle& handle) override {
    if (int r = OpenRegular(path, O_RDONLY | O_NOFOLLOW, handle); r != 0) return r;
    struct stat st {};
    std::string why;
    if (::fstat(handle, &st) != 0) {
      why = std::strerror(errno);
    } else if (st.st_uid != ::geteuid()) {
      why = "belongs to another user";
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      why = "may be written by other users";
    }
    if (why.empty()) return 0;
    (void)Close(handle);
    handle = kNoFile;
    lastError_ = path + " " + why + "; it is not used";
    return 5;
  }

  int CheckPrivateFolder(const std::string& path) override {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return 2;
      return Fail(errno, Step::Open, path);
    }
    std::string why;
    if (S_ISLNK(st.st_mode)) {
      why = "is a symbolic link";
    } else if (!S_ISDIR(st.st_mode)) {
      why = "is not a folder";
    } else if (st.st_uid != ::geteuid()) {
      why = "belongs to another user";
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      why = "may be written by other users";
    }
    if (why.empty()) return 0;
    lastError_ = "the folder " + path + " " + why + "; it is not used";
    return 5;
  }

  int Close(FileHandle handle) override {
    if (handle < 0) return Fail(EBADF, Step::Other);
    Forget(handle);
    // On Linux the descriptor is gone even when close reports EINTR.
    if (::close(handle) != 0 && errno != EINTR) return Fail(errno, Step::Other);
    return 0;
  }

  int ReadAt(FileHandle handle, std::uint64_t offset, void* buf, std::size_t n) override {
    auto* p = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < n) {
      ssize_t got = ::pread(handle, p + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Fail(errno, Step::Read);
      if (got == 0) {
        lastError_ = "fewer bytes than asked (end of file)";
        return 100;
      }
      done += static_cast<std::size_t>(got);
    }
    return 0;
  }

  int WriteAt(FileHandle handle, std::uint64_t offset, const void* buf, std::size_t n) override {
    const auto* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    // The system may complete a write only in part: carry on from there.
    while (done < n) {
      ssize_t put = ::pwrite(handle, p + done, n - done, static_cast<off_t>(offset + done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno == EBADF && ReadOnly(handle)) {
        lastError_ = "the file is open for reading only";
        return 5;
      }
      if (put < 0) return Fail(errno, Step::Write);
      if (put == 0) return Fail(ENOSPC, Step::Write);
      done += static_cast<std::size_t>(put);
    }
    return 0;
  }

  int Size(FileHandle handle, std::uint64_t& size) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return Fail(errno, Step::Other);
    size = static_cast<std::uint64_t>(st.st_size);
    return 0;
  }

  int ChangeStamp(FileHandle handle, std::int64_t& stamp) override {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return Fail(errno, Step::Other);
    // The status-change time moves with every write and cannot be set
    // back by a program, as the modification time can.
    stamp = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return 0;
  }

  // Open-file-description locks belong to the handle, not the process: two
  // handles of one process conflict, and closing one keeps the other's.  A
  // handle open for reading only may hold only a shared (read) lock.
  int Lock(FileHandle handle, std::uint64_t offset, std::uint64_t length) override {
    return SetLock(handle, OpenedReadOnly(handle) ? F_RDLCK : F_WRLCK, offset, length);
  }
  int Unlock(FileHandle handle, std::uint64_t offset, std::uint64_t length) override {
    return SetLock(handle, F_UNLCK, offset, length);
  }

  // Linux has no shareable attribute: nothing to read or change.
  int GetAttribute(const std::string&, std::uint8_t& attr) override {
    attr = 0;
    return 0;
  }
  int SetAttribute(const std::string&, std::uint8_t) override { return 0; }

  std::string FindCaseVariant(const std::string& path) override {
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return "";
    std::string found;
    while (dirent* e = ::readdir(dir)) {
      if (name != e->d_name && ::strcasecmp(name.c_str(), e->d_name) == 0) {
        found = (slash == std::string::npos ? std::string() : folder) + e->d_name;
        break;
      }
    }
    ::closedir(dir);
    return found;
  }

  std::vector<std::string> FilesIn(const std::string& folder) override {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    ::closedir(dir);
    return names;
  }

  std::string LastErrorText() const override { return lastError_; }

  int CreateNew(const std::string& path, FileHandle& handle) override {
    handle = kNoFile;
    int fd;
    do fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return Fail(errno, Step::Open, path);
    // The umask may take bits away, never add them; a umask that took the
    // owner's own would leave a file the program cannot rewrite.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
      const int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return Fail(err, Step::Open, path);
    }
    handle = fd;
    Remember(fd, false);
    return 0;
  }

  int Sync(FileHandle handle) override {
    int r;
    // The data and what reading it back needs (the size), not the times.
    do r = ::fdatasync(handle);
    while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : Fail(errno, Step::Write);
  }

  int Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return Fail(errno, Step::Open, from);
    // The new name lives in the folder's own blocks.
    int dir;
    do dir = ::open(FolderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (dir < 0 && errno == EINTR);
    if (dir < 0) return 0;  // renamed; only the extra safety is missing
    const int r = ::fsync(dir);
    const int err = errno;
    ::close(dir);
    // Some file systems cannot sync a folder (EINVAL); the rename stands.
    return r == 0 || err == EINVAL ? 0 : Fail(err, Step::Write);
  }

  int PutOutput(const std::string& part, const std::string& path, FileHandle handle) override {
    if (int r = Rename(part, path); r != 0) return r;
    // Whoever may write the folder may rename a file of his over path in
    // the moment after: what path names now must be the file written.
    struct stat written {
    }, there{};
    if (::fstat(handle, &written) != 0) return Fail(errno, Step::Other, path);
    if (::lstat(path.c_str(), &there) != 0) return Fail(errno, Step::Open, path);
    if (written.st_dev == there.st_dev && written.st_ino == there.st_ino) return 0;
    lastError_ = path + " is not the file written: another file was put in its place";
    return 5;
  }

  int Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return Fail(errno, Step::Open, path);
    return 0;
  }

  int MakePrivateFolder(const std::string& path) override {
    if (path.empty()) return Fail(ENOENT, Step::Open, path);
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
      const std::string part = path.substr(0, at);
      if (!part.empty() && ::mkdir(part.c_str(), S_IRWXU) == 0) {
        if (::chmod(part.c_str(), S_IRWXU) != 0) return Fail(errno, Step::Open, part);
      } else if (!part.empty() && errno != EEXIST) {
        return Fail(errno, Step::Open, part);
      }
      if (at == std::string::npos) break;
    }
    struct stat st {};
    // Never made private through a link: the chmod would go to its target.
    if (::lstat(path.c_str(), &st) != 0) return Fail(errno, Step::Open, path);
    if (!S_ISDIR(st.st_mode)) return Fail(ENOTDIR, Step::Open, path);
    if ((st.st_mode & 07777) != S_IRWXU && ::chmod(path.c_str(), S_IRWXU) != 0)
      return Fail(errno, Step::Open, path);
    return 0;
  }

  int CreateShared(const std::string& path, FileHandle& handle) override {
    handle = kNoFile;
    int fd;
    do fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return Fail(errno, Step::Open, path);
    handle = fd;
    Remember(fd, false);
    return 0;
  }

  int MakeFolders(const std::string& path) override {
    if (path.empty()) return Fail(ENOENT, Step::Open, path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
      return S_ISDIR(st.st_mode) ? kFileExists : Fail(ENOTDIR, Step::Open, path);
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
      const std::string part = path.substr(0, at);
      if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
        return Fail(errno, Step::Open, part);
      if (at == std::string::npos) break;
    }
    if (::stat(path.c_str(), &st) != 0) return Fail(errno, Step::Open, path);
    return S_ISDIR(st.st_mode) ? 0 : Fail(ENOTDIR, Step::Open, path);
  }

  std::string RealPath(const std::string& path) override {
    char* resolved = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
    if (!resolved) {
      lastError_ = std::strerror(errno);
      return "";
    }
    std::string result(resolved);
    std::free(resolved);
    return result;
  }

  // A blocking F_OFD_SETLKW is answered late on NFS, whose client polls for
  // blocked locks every few seconds; short sleeps between tries are better.
  void PauseBeforeLockRetry() override {
    if (betweenTries_) betweenTries_();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

 private:
  // Opens without waiting (a FIFO would block the open until a writer
  // came) and keeps only regular files.
  int OpenRegular(const std::string& path, int flags, FileHandle& handle) {
    handle = kNoFile;
    int fd;
    do fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == ELOOP && (flags & O_NOFOLLOW) != 0) {
        lastError_ = path + " is a symbolic link; it is not used";
        return 5;
      }
      return Fail(errno, Step::Open, path);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      return Fail(err, Step::Open, path);
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      lastError_ = path + " is not a regular file";
      return 5;
    }
    const bool readOnly = (flags & O_ACCMODE) == O_RDONLY;
    // A file without any write permission bit is read-only for the log,
    // even to root, who could open it anyway.
    if (!readOnly && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      ::close(fd);
      return Fail(EACCES, Step::Open, path);
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    handle = fd;
    Remember(fd, readOnly);
    return 0;
  }

  static bool ReadOnly(FileHandle handle) {
    const int flags = ::fcntl(handle, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) == O_RDONLY;
  }

  // How each descriptor this file system opened was opened, kept from the
  // open, so a lock (one per record in network mode) needs no system call
  // to ask; a descriptor it did not open is asked.
  enum class Mode : std::uint8_t { Unknown, ReadWrite, ReadOnly };
  void Remember(int fd, bool readOnly) {
    if (static_cast<std::size_t>(fd) >= modes_.size()) modes_.resize(static_cast<std::size_t>(fd) + 1);
    modes_[static_cast<std::size_t>(fd)] = readOnly ? Mode::ReadOnly : Mode::ReadWrite;
  }
  void Forget(int fd) {
    if (static_cast<std::size_t>(fd) < modes_.size()) modes_[static_cast<std::size_t>(fd)] = Mode::Unknown;
  }
  bool OpenedReadOnly(FileHandle handle) const {
    const Mode mode = handle >= 0 && static_cast<std::size_t>(handle) < modes_.size()
                          ? modes_[static_cast<std::size_t>(handle)]
                          : Mode::Unknown;
    return mode == Mode::Unknown ? ReadOnly(handle) : mode == Mode::ReadOnly;
  }

  int SetLock(FileHandle handle, short type, std::uint64_t offset, std::uint64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;  // required for OFD locks
    int r;
    do r = ::fcntl(handle, F_OFD_SETLK, &fl);
    while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : Fail(errno, Step::Lock);
  }

  int Fail(int err, Step step, const std::string& path = "") {
    lastError_ = std::strerror(err);
    return MapErrno(err, step, path);
  }

  std::function<void()> betweenTries_;
  std::string lastError_;
  std::vector<Mode> modes_;
};

}  // namespace

std::unique_ptr<FileSystem> MakePosixFileSystem() { return MakePosixFileSystem(nullptr); }

std::unique_ptr<FileSystem> MakePosixFileSystem(std::function<void()> betweenTries) {
  return std::make_unique<PosixFileSystem>(std::move(betweenTries));
}

}  // namespace vortan::platform
