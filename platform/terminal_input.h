// Inside platform only: the real terminal's input, read all the time by a
// thread of its own, as a PC keyboard buffer fills while the program is
// busy, and the pipe that wakes the program's waits.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/key_decoder.h"
#include "platform/platform.h"

namespace vortan::platform {

// Every wait of the program's thread sleeps on this pipe.  The key reader
// writes to it when a key arrives or the terminal is lost, the signal
// handlers when a signal arrives, so a wait ends at once for either.
class WakePipe {
 public:
  WakePipe();
  ~WakePipe();
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  // The end to write to; safe to use from a signal handler.
  int WriteEnd() const { return fds_[1]; }
  static void Notify(int writeEnd);
  // Sleeps until a notification or for ms, whichever comes first.
  void Wait(int ms);

 private:
  int fds_[2] = {-1, -1};
};

// Decodes the terminal's input (standard input) into key codes on its own
// thread, keeping the arrival time of each byte for the Esc decision.
class KeyReader {
 public:
  KeyReader(int inputFd, int wakeFd, int escDelayMs, InputCharset charset = {});
  ~KeyReader();
  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

  // Starting a running reader, or stopping a stopped one, does nothing.
  void Start();
  void Stop();
  bool Running() const { return thread_.joinable(); }
  // Bytes read from the terminal before the reader started (typed while
  // the terminal was being asked about itself), decoded first when it starts.
  void Preload(std::string bytes) { preload_ += bytes; }

  // A look at the queue, no system call.
  bool KeyWaiting() const;
  bool TakeKey(KeyCode& key);
  // The paste the key last taken came from, 0 when it was typed.
  std::uint32_t LastPaste() const { return lastPaste_; }
  // While set, keys are dropped as they arrive (the screen cannot be shown),
  // and counted, so that the program can ring for each.
  void SetDropping(bool on) { dropping_ = on; }
  int TakeDroppedCount() { return dropped_.exchange(0); }
  // Characters typed that code page 437 cannot hold, one for each since
  // the last look (one for a whole paste), for a bell each.
  int TakeRefusedCount() { return refused_.exchange(0); }
  // The terminal reported end of file or an error: nobody can type any more.
  bool TerminalLost() const { return lost_; }

 private:
  void Run(int stopFd);
  void Queue(const std::vector<InputKey>& keys);

  const int inputFd_;
  const int wakeFd_;
  const int escDelayMs_;
  const InputCharset charset_;
  std::string preload_;  // taken by the reader's thread when it starts
  std::thread thread_;
  int stopFds_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::deque<InputKey> keys_;       // guarded by mutex_
  std::uint32_t lastPaste_ = 0;     // the program's thread only
  std::uint32_t droppedPaste_ = 0;  // the reader's thread only
  std::uint32_t refusedPaste_ = 0;  // the reader's thread only
  std::atomic<bool> dropping_{false};
  std::atomic<int> dropped_{0};
  std::atomic<int> refused_{0};
  std::atomic<bool> lost_{false};
};

}  // namespace vortan::platform
