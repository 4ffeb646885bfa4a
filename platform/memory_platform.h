// In-memory backends of the platform interfaces, for tests and benchmarks:
// an 80 x 25 grid that tests read back row by row, a scripted keyboard, a
// settable clock, a recording speaker and printer, a settable heap size,
// and (below) an in-memory and a fault-injecting file system.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vortan::platform {

class MemoryScreen : public Screen {
 public:
  int VideoMode() const override { return videoMode; }
  void WriteConsoleLine(std::string_view text) override { consoleLines.emplace_back(text); }

  // The 80 characters of a row, as Unicode glyphs (UTF-8).
  std::string RowText(int row) const;
  // Columns first..last of a row as raw code page 437 bytes.
  std::string RowBytes(int row, int first = 1, int last = kScreenCols) const;
  // One letter per cell from the legend (attribute -> letter); '?' otherwise.
  std::string RowAttrs(int row, const std::map<std::uint8_t, char>& legend) const;

  int videoMode = 3;
  std::vector<std::string> consoleLines;
};

// Plays a script of keys.  Each entry is a key, or a number of idle passes
// (KeyWaiting answers false that many times, so a clock can be seen to run),
// or an action run when the script reaches it (set the clock, ...).
// Reading past the end of the script records an overrun and returns Esc,
// so a test never blocks.
class FakeClock;

class ScriptedKeyboard : public Keyboard {
 public:
  // With a clock, every idle call moves it on by 55 ms, one timer tick.
  explicit ScriptedKeyboard(FakeClock* clock = nullptr) : clock_(clock) {}

  // "T", "Acme<Down>", "<CtrlEnter>", "<Esc>", "<F1>", "<AltR>", "<<>" for "<".
  void Type(std::string_view script);
  void Key(KeyCode key);
  void IdlePasses(int passes);
  void Then(std::function<void()> action);

  bool KeyWaiting() override;
  KeyCode ReadKeyCode() override;
  void Idle() override;

  std::size_t Pending() const { return script_.size(); }
  int overruns = 0;  // reads after the script ended
  std::uint64_t idleCalls = 0;
  // Called on every Idle; the fake clock advances through it.
  std::function<void()> onIdle;

 private:
  struct Entry {
    KeyCode key = 0;
    int idles = 0;
    std::function<void()> action;
  };
  void RunActions();
  std::deque<Entry> script_;
  FakeClock* clock_;
};

// Parses a key script into key codes; false on an unknown <Name>.
bool ParseKeyScript(std::string_view script, std::vector<KeyCode>& keys);

class FakeClock : public Clock {
 public:
  LocalTime Now() override { return now; }
  std::uint64_t MonotonicMs() override { return monotonicMs; }
  // Moves both the wall clock and the steady clock on.
  void Advance(std::uint64_t ms);
  void Set(int year, int month, int day, int hour, int minute, int second = 0, int hundredths = 0);

  LocalTime now;
  std::uint64_t monotonicMs = 1000000;
};

class RecordingSpeaker : public Speaker {
 public:
  explicit RecordingSpeaker(FakeClock* clock = nullptr) : clock_(clock) {}
  void ToneOn(int hz) override { tones.push_back(hz); }
  void ToneOff() override { ++toneOffs; }
  // Records the pause and advances the fake clock instead of sleeping.
  void PauseMs(int ms) override;

  std::vector<int> tones;
  std::vector<int> pauses;
  // Called at each pause, so a test can read a timed notice while it shows.
  std::function<void(int ms)> onPause;
  int toneOffs = 0;

 private:
  FakeClock* clock_;
};

class RecordingPrinter : public Printer {
 public:
  std::uint8_t Status() override { return status; }
  bool Write(std::string_view bytes) override;
  void EndJob() override { ++jobs; }

  std::uint8_t status = 0x90;
  std::string output;
  int failAfterWrites = -1;  // >= 0: that many writes succeed, then all fail
  int jobs = 0;
};

class FakeMemory : public Memory {
 public:
  std::size_t LargestFreeBlock() override { return largestFreeBlock; }
  std::size_t largestFreeBlock = 1 << 20;
};

// ---- files --------------------------------------------------------------
// MemoryFileSystem and FaultyFileSystem are declared in memory_files.h.

}  // namespace vortan::platform

#include "platform/memory_files.h"

namespace vortan::platform {

// Everything a test program needs, over one file store that several
// MemoryPlatforms may share (two workstations on one network drive).
struct MemoryPlatform {
  explicit MemoryPlatform(std::shared_ptr<MemoryFileStore> store = nullptr);
  MemoryScreen screen;
  ScriptedKeyboard keyboard{&clock};
  FakeClock clock;
  RecordingSpeaker speaker{&clock};
  RecordingPrinter printer;
  MemoryFileSystem files;
  FakeMemory memory;
  Platform platform{screen, keyboard, clock, speaker, printer, files, memory};
};

}  // namespace vortan::platform
