// In-memory screen, keyboard, clock, speaker and printer for tests.
#include <cstdio>
#include <cstdlib>

#include "platform/key_decoder.h"
#include "platform/memory_platform.h"

namespace vortan::platform {

namespace {

// Lets a test drive the program from a key script and look at what it drew, paused for or printed.
// Type, IdlePasses and Then queue keys, idle passes and actions, which KeyWaiting and ReadKeyCode
// take from the front in order. Idling and speaker pauses move an attached fake clock, so time
// passes without real waiting. The clock turns its date into a day count and back, so one advance
// can cross midnight, a month or a year.
void AppendGlyph(std::string& out, std::uint8_t ch) { AppendUtf8(out, ch == 0 ? U' ' : Cp437ToUnicode(ch)); }

// Days since 1970-01-01 of a civil date, and back.
std::int64_t DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before. An era is 400 years or 146097 days, and 719468 makes 1970-01-01 day 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = static_cast<int>(y - era * 400);
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  // Division truncates towards zero, so a negative day is shifted first to round down to its era.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = static_cast<int>(z - era * 146097);
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y = static_cast<int>(yoe + era * 400) + (m <= 2);
}

// How many reads past the script's end get an Esc before the run is aborted; a program that never
// stops reading would otherwise hang the test.
constexpr int kMaxOverruns = 1000;

}  // namespace

std::string MemoryScreen::RowText(int row) const {
  std::string out;
  for (int col = 1; col <= kScreenCols; ++col) AppendGlyph(out, At(row, col).Char);
  return out;
}

std::string MemoryScreen::RowBytes(int row, int first, int last) const {
  std::string out;
  for (int col = first; col <= last; ++col) out += static_cast<char>(At(row, col).Char);
  return out;
}

std::string MemoryScreen::RowAttrs(int row, const std::map<std::uint8_t, char>& legend) const {
  std::string out;
  for (int col = 1; col <= kScreenCols; ++col) {
    const auto it = legend.find(At(row, col).Attr);
    // An attribute missing from the legend shows as '?', so the string keeps one character per
    // column.
    out += it == legend.end() ? '?' : it->second;
  }
  return out;
}

// On false, keys may already hold those parsed before the error.
bool ParseKeyScript(std::string_view script, std::vector<KeyCode>& keys) {
  std::size_t i = 0;
  while (i < script.size()) {
    if (script[i] == '<') {
      const std::size_t close = script.find('>', i + 1);
      if (close == i + 1 || close == std::string_view::npos) return false;
      if (close == i + 2 && script[i + 1] == '<') {  // "<<>" is a literal "<"
        keys.push_back(KeyCodeForChar('<'));
        i = close + 1;
        continue;
      }
      const std::string_view name = script.substr(i + 1, close - i - 1);
      const KeyCode key = KeyCodeFromName(name);
      // Ctrl-Break's code is 0, the same value an unknown name gives, so only its name tells them
      // apart.
      if (key == 0 && name != "CtrlBreak") return false;
      keys.push_back(key);
      i = close + 1;
      continue;
    }
    // Decoded as final, since no more bytes will come to finish a sequence.
    const DecodedKey decoded = DecodeTerminalKey(script.substr(i), true);
    if (decoded.consumed == 0) return false;
    if (decoded.hasKey) keys.push_back(decoded.key);
    i += decoded.consumed;
  }
  return true;
}

void ScriptedKeyboard::Type(std::string_view script) {
  std::vector<KeyCode> keys;
  if (!ParseKeyScript(script, keys)) {
    std::fprintf(stderr, "bad key script: %.*s\n", static_cast<int>(script.size()), script.data());
    std::abort();
  }
  for (KeyCode k : keys) Key(k);
}

void ScriptedKeyboard::Key(KeyCode key) { script_.push_back(Entry{key, 0, nullptr}); }

void ScriptedKeyboard::IdlePasses(int passes) {
  // A count of 0 must not be queued: an entry with neither passes nor action reads as key 0,
  // Ctrl-Break.
  if (passes > 0) script_.push_back(Entry{0, passes, nullptr});
}

void ScriptedKeyboard::Then(std::function<void()> action) {
  script_.push_back(Entry{0, 0, std::move(action)});
}

void ScriptedKeyboard::RunActions() {
  while (!script_.empty() && script_.front().action) {
    // Taken off the queue before it runs, because the action may itself queue entries or read
    // keys.
    auto action = std::move(script_.front().action);
    script_.pop_front();
    action();
  }
}

bool ScriptedKeyboard::KeyWaiting() {
  RunActions();
  if (script_.empty()) return true;  // the overrun read ends the wait
  Entry& front = script_.front();
  if (front.idles > 0) {
    // Each poll uses up one pass: after IdlePasses(2) two polls answer false and the third sees
    // the next entry.
    if (--front.idles == 0) script_.pop_front();
    return false;
  }
  return true;
}

KeyCode ScriptedKeyboard::ReadKeyCode() {
  while (true) {
    RunActions();
    if (script_.empty()) {
      if (++overruns > kMaxOverruns) {
        std::fprintf(stderr, "key script overrun: the program kept reading keys\n");
        std::abort();
      }
      return keys::kEsc;
    }
    Entry front = script_.front();
    script_.pop_front();
    // A blocking read takes the entry as one Idle call, whatever passes remain in it.
    if (front.idles > 0) {
      Idle();
      continue;
    }
    return front.key;
  }
}

void ScriptedKeyboard::Idle() {
  ++idleCalls;
  // The clock moves first, so onIdle sees the new time.
  if (clock_) clock_->Advance(55);
  if (onIdle) onIdle();
}

void FakeClock::Advance(std::uint64_t ms) {
  monotonicMs += ms;
  // Hundredths since midnight, 8640000 to a day. 23:59:59.50 plus 1000 ms makes 8640050: one day
  // over, and 00:00:00.50.
  std::int64_t totalCs = ((now.hour * 60 + now.minute) * 60 + now.second) * 100LL + now.hundredths +
                         static_cast<std::int64_t>(ms / 10);
  std::int64_t days = DaysFromCivil(now.year, now.month, now.day) + totalCs / 8640000;
  totalCs %= 8640000;
  CivilFromDays(days, now.year, now.month, now.day);
  now.hundredths = static_cast<int>(totalCs % 100);
  now.second = static_cast<int>(totalCs / 100 % 60);
  now.minute = static_cast<int>(totalCs / 6000 % 60);
  now.hour = static_cast<int>(totalCs / 360000);
}

// Sets the wall time only; monotonicMs keeps its value, so measured intervals do not jump.
void FakeClock::Set(int year, int month, int day, int hour, int minute, int second, int hundredths) {
  now = LocalTime{year, month, day, hour, minute, second, hundredths};
}

void RecordingSpeaker::PauseMs(int ms) {
  pauses.push_back(ms);
  if (onPause) onPause(ms);
  // onPause has run by now and saw the time before the pause. A pause of zero or less is recorded
  // but moves nothing.
  if (clock_ && ms > 0) clock_->Advance(static_cast<std::uint64_t>(ms));
}

bool RecordingPrinter::Write(std::string_view bytes) {
  // At 0 the write fails, a positive count allows that many more, and a negative one never runs
  // out.
  if (failAfterWrites == 0) return false;
  if (failAfterWrites > 0) --failAfterWrites;
  output.append(bytes);
  return true;
}

}  // namespace vortan::platform
