// The printer on Linux.  VORTAN_PRINTER names it (default /dev/lp0, the
// first parallel port):
//   - a character device: the parallel-port driver, its status register
//     read with LPGETSTATUS and turned into the BIOS printer status;
//   - any other path: a file the print-out is appended to (print to file);
//   - "|command": a command run through /bin/sh that gets the print-out on
//     its standard input (a spooler such as "lp -o raw").
// Bytes pass unchanged in every case.
#include <fcntl.h>
#include <linux/lp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

extern char** environ;

namespace vortan::platform {
namespace {

constexpr std::uint8_t kReady = 0x90;
// What a port that cannot be reached reports: the BIOS I/O error bit.
constexpr std::uint8_t kUnreachable = 0x08;

// The BIOS reports acknowledge and error the other way round from the
// port's status register, and drops the three reserved low bits.
std::uint8_t BiosStatusFromRegister(int reg) { return static_cast<std::uint8_t>((reg & 0xF8) ^ 0x48); }

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

class PosixPrinter : public Printer {
 public:
  // portOnly: the default port, which is never created as a file when the
  // machine has no parallel port.
  PosixPrinter(std::string target, bool portOnly) : target_(std::move(target)), portOnly_(portOnly) {}
  ~PosixPrinter() override {
    EndJob();
    CloseDevice();
  }

  std::uint8_t Status() override {
    if (!target_.empty() && target_[0] == '|') return StartCommand() ? kReady : kUnreachable;
    if (fd_ < 0 && !OpenTarget()) return kUnreachable;
    if (!isDevice_) return kReady;
    int reg = 0;
    if (::ioctl(fd_, LPGETSTATUS, &reg) != 0) {
      // Not a parallel port after all, or it went away: open afresh next time.
      CloseDevice();
      return kUnreachable;
    }
    return BiosStatusFromRegister(reg);
  }

  bool Write(std::string_view bytes) override {
    if (fd_ < 0) return false;
    if (WriteAll(fd_, bytes)) return true;
    // A failed channel is dropped at once, so the rest of this print-out
    // and nothing after it sees the failure again.
    if (isDevice_)
      CloseDevice();
    else
      EndJob();
    return false;
  }

  void EndJob() override {
    if (child_ > 0) {
      CloseDevice();
      int status = 0;
      while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
      }
      child_ = -1;
      // Only now: a spooler that quit early must not kill us with SIGPIPE
      // while the rest of the print-out is written.
      ::sigaction(SIGPIPE, &savedPipeAction_, nullptr);
      return;
    }
    // A file is closed after each print-out, so it can be moved or read
    // between them; a device stays open.
    if (!isDevice_) CloseDevice();
  }

 private:
  bool OpenTarget() {
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
      // O_NONBLOCK only for the open: the driver then lets a port that is
      // off line be opened so its status can be read.  Writes block.
      fd_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd_ < 0) return false;
      int flags = ::fcntl(fd_, F_GETFL);
      if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
      isDevice_ = true;
      return true;
    }
    if (portOnly_) return false;
    fd_ = ::open(target_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    isDevice_ = false;
    return fd_ >= 0;
  }

  bool StartCommand() {
    if (child_ > 0) return true;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    // What a spooler says ("request id is ...") would land in the middle of
    // the full screen; the user's command redirects it if it is wanted.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attrs;
    posix_spawnattr_init(&attrs);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attrs, &defaults);
    posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSIGDEF);

    std::string command = target_.substr(1);
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    char* argv[] = {sh, dashC, command.data(), nullptr};
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, sh, &actions, &attrs, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attrs);
    ::close(pipeFds[0]);
    if (rc != 0) {
      ::close(pipeFds[1]);
      return false;
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &savedPipeAction_);
    child_ = pid;
    fd_ = pipeFds[1];
    isDevice_ = false;
    return true;
  }

  void CloseDevice() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  const std::string target_;  // the path, or "|command"
  const bool portOnly_;
  int fd_ = -1;
  bool isDevice_ = false;
  pid_t child_ = -1;  // the running command of a "|command" print-out
  struct sigaction savedPipeAction_ {};
};

}  // namespace

std::unique_ptr<Printer> MakePrinter() {
  const char* name = std::getenv("VORTAN_PRINTER");
  if (name == nullptr || *name == '\0') return std::make_unique<PosixPrinter>("/dev/lp0", true);
  return std::make_unique<PosixPrinter>(name, false);
}

}  // namespace vortan::platform
