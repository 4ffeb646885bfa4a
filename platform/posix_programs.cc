// Outside programs spawned on the real system (programs.h).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/programs.h"

extern char** environ;

namespace vortan::platform {

namespace {

class PosixPrograms : public Programs {
 public:
  int Run(const std::vector<std::string>& argv) override {
    error_.clear();
    if (argv.empty()) {
      error_ = "no program named";
      return -1;
    }
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);

    // As system() does: while the program runs, Ctrl-C and Ctrl-\ are its
    // own (an editor takes them as keys), and the waiting parent outlives
    // them so it can still clean up; the child starts with the defaults.
    struct sigaction ignore {
    }, savedInt{}, savedQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &savedInt);
    ::sigaction(SIGQUIT, &ignore, &savedQuit);
    posix_spawnattr_t attrs;
    posix_spawnattr_init(&attrs);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attrs, &defaults);
    posix_spawnattr_setsigmask(&attrs, &none);
    posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, pointers[0], nullptr, &attrs, pointers.data(), environ);
    posix_spawnattr_destroy(&attrs);
    int result = -1;
    if (rc != 0) {
      error_ = std::strerror(rc);
    } else {
      int status = 0;
      pid_t got;
      do {
        got = ::waitpid(pid, &status, 0);
      } while (got < 0 && errno == EINTR);
      if (got < 0) {
        error_ = std::strerror(errno);
      } else if (WIFEXITED(status)) {
        result = WEXITSTATUS(status);
      } else if (WIFSIGNALED(status)) {
        result = 128 + WTERMSIG(status);
      }
    }
    ::sigaction(SIGINT, &savedInt, nullptr);
    ::sigaction(SIGQUIT, &savedQuit, nullptr);
    return result;
  }
  int RunWithInput(const std::vector<std::string>& argv, std::string_view input, int timeoutMs) override {
    error_.clear();
    if (argv.empty()) {
      error_ = "no program named";
      return kNotStarted;
    }
    if (::access(argv[0].c_str(), F_OK) != 0 && (errno == ENOENT || errno == ENOTDIR)) return kNotThere;
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      error_ = std::strerror(errno);
      return kNotStarted;
    }
    // The program reads the pipe and writes to our standard error, so what
    // it prints never mixes with a command's output that a script reads.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    // A group of its own, so a time limit ends what it started too.
    posix_spawnattr_t attrs;
    posix_spawnattr_init(&attrs);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attrs, &defaults);
    posix_spawnattr_setsigmask(&attrs, &none);
    posix_spawnattr_setpgroup(&attrs, 0);
    posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, pointers[0], &actions, &attrs, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attrs);
    ::close(fds[0]);
    if (rc != 0) {
      ::close(fds[1]);
      error_ = std::strerror(rc);
      return kNotStarted;
    }
    // A program that stops reading must not end us with SIGPIPE.
    struct sigaction ignore {
    }, savedPipe{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &savedPipe);
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    int writer = fds[1];
    std::size_t written = 0;
    const std::uint64_t deadline = NowMs() + static_cast<std::uint64_t>(std::max(timeoutMs, 0));
    int status = 0;
    int result = kTimedOut;
    while (true) {
      const pid_t got = ::waitpid(pid, &status, WNOHANG);
      if (got == pid) {
        result = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
        break;
      }
      const std::uint64_t now = NowMs();
      if (now >= deadline) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        error_ = "ran longer than " + std::to_string(timeoutMs) + " ms";
        break;
      }
      // Feed the input as the program takes it; then wait for its end a
      // few milliseconds at a time.
      const int wait = static_cast<int>(std::min<std::uint64_t>(deadline - now, 10));
      if (writer >= 0) {
        pollfd p{writer, POLLOUT, 0};
        if (::poll(&p, 1, wait) > 0) {
          const ssize_t n = ::write(writer, input.data() + written, input.size() - written);
          if (n > 0) written += static_cast<std::size_t>(n);
          if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
            ::close(writer);
            writer = -1;
          }
        }
      } else {
        ::poll(nullptr, 0, wait);
      }
    }
    if (writer >= 0) ::close(writer);
    ::sigaction(SIGPIPE, &savedPipe, nullptr);
    return result;
  }

  std::string LastErrorText() const override { return error_; }

 private:
  static std::uint64_t NowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
  }

  std::string error_;
};

}  // namespace

std::unique_ptr<Programs> MakePosixPrograms() { return std::make_unique<PosixPrograms>(); }

}  // namespace vortan::platform
