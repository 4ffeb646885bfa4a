// The terminal's key reader thread and the wake pipe of the program's waits.
#include "platform/terminal_input.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/key_decoder.h"

namespace vortan::platform {

namespace {

bool MakePipe(int fds[2]) { return pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0; }

void ClosePipe(int fds[2]) {
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) close(fds[i]);
    fds[i] = -1;
  }
}

void Drain(int fd) {
  char buf[64];
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

std::uint64_t SteadyMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

WakePipe::WakePipe() {
  if (!MakePipe(fds_)) fds_[0] = fds_[1] = -1;
}

WakePipe::~WakePipe() { ClosePipe(fds_); }

void WakePipe::Notify(int writeEnd) {
  if (writeEnd < 0) return;
  // A full pipe already holds a wake-up; errno belongs to the code a signal
  // handler interrupted.
  const int saved = errno;
  const char byte = 1;
  (void)!write(writeEnd, &byte, 1);
  errno = saved;
}

void WakePipe::Wait(int ms) {
  struct pollfd pfd {
    fds_[0], POLLIN, 0
  };
  // A signal ends the poll early too; the caller looks at the flags either way.
  if (poll(&pfd, fds_[0] >= 0 ? 1 : 0, ms) > 0) Drain(fds_[0]);
}

KeyReader::KeyReader(int inputFd, int wakeFd, int escDelayMs, InputCharset charset)
    : inputFd_(inputFd), wakeFd_(wakeFd), escDelayMs_(escDelayMs), charset_(charset) {}

KeyReader::~KeyReader() { Stop(); }

void KeyReader::Start() {
  if (thread_.joinable() || !MakePipe(stopFds_)) return;
  // Signals go to the program's thread, whose waits they must end.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  thread_ = std::thread(&KeyReader::Run, this, stopFds_[0]);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void KeyReader::Stop() {
  if (!thread_.joinable()) return;
  WakePipe::Notify(stopFds_[1]);
  thread_.join();
  ClosePipe(stopFds_);
}

bool KeyReader::KeyWaiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !keys_.empty();
}

bool KeyReader::TakeKey(KeyCode& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (keys_.empty()) return false;
  key = keys_.front().code;
  lastPaste_ = keys_.front().paste;
  keys_.pop_front();
  return true;
}

void KeyReader::Queue(const std::vector<InputKey>& keys) {
  if (keys.empty()) return;
  if (dropping_) {
    // A bell for each key typed, one for a whole paste.
    for (const InputKey& k : keys) {
      if (k.paste == 0 || k.paste != droppedPaste_) ++dropped_;
      droppedPaste_ = k.paste;
    }
  } else {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const InputKey& k : keys) {
      if (!k.refused) {
        keys_.push_back(k);
      } else if (k.paste == 0 || k.paste != refusedPaste_) {
        ++refused_;
        refusedPaste_ = k.paste;
      }
    }
  }
  WakePipe::Notify(wakeFd_);
}

void KeyReader::Run(int stopFd) {
  TimedKeyDecoder decoder(escDelayMs_, charset_);
  std::vector<InputKey> keys;
  struct pollfd pfds[2] = {{inputFd_, POLLIN, 0}, {stopFd, POLLIN, 0}};
  if (!preload_.empty()) {
    decoder.Add(preload_, SteadyMs(), keys);
    preload_.clear();
    Queue(keys);
  }
  while (true) {
    const int ready = poll(pfds, 2, decoder.MsUntilExpiry(SteadyMs()));
    if (ready < 0 && errno != EINTR) break;
    if (pfds[1].revents != 0) return;
    keys.clear();
    if (ready > 0 && pfds[0].revents != 0) {
      char buf[256];
      const ssize_t n = read(inputFd_, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
      if (n > 0) decoder.Add(std::string_view(buf, static_cast<std::size_t>(n)), SteadyMs(), keys);
    } else {
      decoder.Expire(SteadyMs(), keys);
    }
    Queue(keys);
  }
  // End of file or an error on the terminal: it is gone.
  lost_ = true;
  WakePipe::Notify(wakeFd_);
}

}  // namespace vortan::platform
