// Outside programs spawned on the real system (programs.h).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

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
  std::string LastErrorText() const override { return error_; }

 private:
  std::string error_;
};

}  // namespace

std::unique_ptr<Programs> MakePosixPrograms() { return std::make_unique<PosixPrograms>(); }

}  // namespace vortan::platform
