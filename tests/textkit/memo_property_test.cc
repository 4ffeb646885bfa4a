// Random key sequences on random texts, windows, buffers and limits: after
// every command the buffer must still hold a valid text that agrees with
// the editor's state.  VORTAN_PROPERTY_SEQUENCES sets the number of
// sequences (a longer run), VORTAN_PROPERTY_SEED the first seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/textkit/memo_test_support.h"

namespace vortan::textkit {
namespace {

constexpr int kDefaultSequences = 250;

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

class Dice {
 public:
  explicit Dice(std::uint64_t seed) : rng_(seed) {}
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool Chance(int percent) { return Between(1, 100) <= percent; }

 private:
  std::mt19937_64 rng_;
};

// A byte that may stand in a line: anything but CR, LF and the end mark
// (foreign: anything but the end mark, as a memo file written elsewhere).
std::uint8_t LineByte(Dice& dice, bool foreign) {
  const int kind = dice.Between(1, 100);
  if (kind <= 25) return ' ';
  if (kind <= 85) return static_cast<std::uint8_t>(dice.Between('a', 'z'));
  for (;;) {
    const auto b = static_cast<std::uint8_t>(dice.Between(0, 255));
    if (b != MemoEndMark && (foreign || (b != '\r' && b != '\n'))) return b;
  }
}

std::string RandomText(Dice& dice, int maxBytes, bool foreign) {
  std::string text;
  const int lines = dice.Between(1, dice.Chance(20) ? 60 : 12);
  for (int i = 0; i < lines; ++i) {
    if (i > 0) text += "\r\n";
    const int longest = dice.Chance(10) ? 300 : (dice.Chance(30) ? 100 : 40);
    const int length = dice.Chance(15) ? 0 : dice.Between(1, longest);
    for (int k = 0; k < length; ++k) text += static_cast<char>(LineByte(dice, foreign));
  }
  if (static_cast<int>(text.size()) > maxBytes) {
    text.resize(static_cast<std::size_t>(std::max(maxBytes, 0)));
    // Never leave half a line end.
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  return text;
}

KeyCode RandomKey(Dice& dice) {
  static constexpr std::uint8_t kScans[] = {0x47, 0x4F, 0x4B, 0x4D, 0x48, 0x50, 0x49, 0x51, 0x77, 0x75,
                                            0x84, 0x76, 0x73, 0x74, 0x53, 0x52, 0x13, 0x3B, 0x3C, 0x44};
  const int kind = dice.Between(1, 100);
  if (kind <= 40) return static_cast<KeyCode>(dice.Between('a', 'z'));
  if (kind <= 55) return ' ';
  if (kind <= 58) return static_cast<KeyCode>(dice.Between(128, 255));
  if (kind <= 75) return static_cast<KeyCode>(dice.Between(1, 31));
  if (kind <= 80) return 0x1C0D;  // Enter
  if (kind <= 95) return static_cast<KeyCode>(kScans[dice.Between(0, std::size(kScans) - 1)] << 8);
  if (kind <= 98) return 127;
  // Esc, Ctrl-Break and (once bound) Ctrl-Enter end the call; keep them
  // rare so calls run long.
  if (dice.Chance(90)) return static_cast<KeyCode>(dice.Between('a', 'z'));
  static constexpr KeyCode kEnds[] = {0x011B, 0, 0x1C0A};
  return kEnds[dice.Between(0, 2)];
}

std::vector<std::uint8_t> RandomList(Dice& dice) {
  std::vector<std::uint8_t> list;
  const int items = dice.Between(0, 6);
  for (int i = 0; i < items; ++i) {
    if (dice.Chance(40)) {
      list.push_back(1);
      const int run = dice.Between(0, 12);
      for (int k = 0; k < run; ++k) {
        const auto b = static_cast<std::uint8_t>(dice.Chance(70) ? dice.Between('a', 'z')
                                                                 : dice.Between(0, 255));
        list.push_back(b == 1 ? 2 : b);
      }
      list.push_back(1);
    } else {
      list.push_back(static_cast<std::uint8_t>(dice.Between(2, 33)));
    }
  }
  list.push_back(0);
  return list;
}

// Checks the buffer against the state; "" when all holds.  exact: the
// cursor's line is stored (after EditMemoText), so EndMarkPos is the
// buffer's; otherwise it also counts the pending change of that line.
std::string Violation(const MemoEditState& s, const std::vector<std::uint8_t>& buffer, int longest,
                      bool exact, bool foreign) {
  std::ostringstream out;
  const int size = s.BufferBytes;
  for (std::size_t i = static_cast<std::size_t>(size); i < buffer.size(); ++i) {
    if (buffer[i] != kGuardByte) return "written past the buffer";
  }
  int end = 0;
  while (end < size && buffer[end] != MemoEndMark) ++end;
  if (end == size) return "no end mark within the buffer";
  // Lone CR and LF bytes make lines the editor cannot count; it need only
  // stay within the buffer then.
  if (foreign) return s.EndMarkPos > size ? "EndMarkPos past the buffer" : "";
  const int endMark = end + 1;
  std::vector<int> starts = {1};
  for (int i = 0; i < end; ++i) {
    const bool cr = buffer[i] == '\r';
    const bool lf = buffer[i] == '\n';
    const bool pairCr = cr && i + 1 < end && buffer[i + 1] == '\n';
    const bool pairLf = lf && i > 0 && buffer[i - 1] == '\r';
    if ((cr && !pairCr) || (lf && !pairLf)) out << "lone CR or LF at " << i + 1 << "; ";
    if (pairLf) starts.push_back(i + 2);
  }
  const int lines = static_cast<int>(starts.size());
  if (s.LineTotal != lines) out << "LineTotal " << s.LineTotal << " but " << lines << " lines; ";
  if (exact && s.EndMarkPos != endMark) {
    out << "EndMarkPos " << s.EndMarkPos << " but the mark is at " << endMark << "; ";
  }
  if (s.EndMarkPos > size) out << "EndMarkPos " << s.EndMarkPos << " past the buffer; ";
  const auto startOf = [&](int n) { return n >= 1 && n <= lines ? starts[n - 1] : -1; };
  if (s.CursorLine < 1 || s.CursorLine > lines) {
    out << "CursorLine " << s.CursorLine << " outside the text; ";
  } else if (s.CursorLinePos != startOf(s.CursorLine)) {
    out << "CursorLinePos " << s.CursorLinePos << " is not line " << s.CursorLine << "; ";
  } else if (!exact) {
    // What the working line will be once stored: it fits the working copy.
    const int next = s.CursorLine < lines ? startOf(s.CursorLine + 1) - 2 : endMark;
    const int working = s.EndMarkPos - endMark + (next - s.CursorLinePos);
    if (working < 0 || working > 255) out << "working line of " << working << " bytes; ";
  }
  if (s.FirstShownPos != startOf(s.FirstShownLine)) {
    out << "FirstShownPos " << s.FirstShownPos << " is not line " << s.FirstShownLine << "; ";
  }
  if (s.MarkLine >= 1 && s.MarkLine <= lines && s.MarkPos != startOf(s.MarkLine)) {
    out << "MarkPos " << s.MarkPos << " is not line " << s.MarkLine << "; ";
  }
  const int rows = s.WinBottom - s.WinTop + 1;
  if (s.CursorLine < s.FirstShownLine || s.CursorLine >= s.FirstShownLine + rows) {
    out << "cursor line " << s.CursorLine << " outside the window from " << s.FirstShownLine << "; ";
  }
  if (s.CursorCol < 1 || s.CursorCol > longest + 1) out << "CursorCol " << +s.CursorCol << "; ";
  return out.str();
}

// The window shows the text from FirstShownLine and ShiftCols, control
// characters as letters when their attribute differs.  While editing goes
// on the cursor's row shows the working line, which the test cannot see.
std::string WindowViolation(const MemoEditState& s, const std::vector<std::uint8_t>& buffer,
                            const platform::MemoryScreen& screen, bool skipCursorRow) {
  std::vector<std::string> lines(1);
  for (int i = 0; buffer[static_cast<std::size_t>(i)] != MemoEndMark; ++i) {
    const auto b = static_cast<char>(buffer[static_cast<std::size_t>(i)]);
    if (b == '\r' && buffer[static_cast<std::size_t>(i) + 1] == '\n') {
      lines.emplace_back();
      ++i;
    } else {
      lines.back() += b;
    }
  }
  const int width = s.WinRight - s.WinLeft + 1;
  for (int row = s.WinTop; row <= s.WinBottom; ++row) {
    if (skipCursorRow && row == s.WinTop + s.CursorLine - s.FirstShownLine) continue;
    const std::size_t n = static_cast<std::size_t>(s.FirstShownLine + row - s.WinTop);
    std::string text = n <= lines.size() ? lines[n - 1].substr(0, 255) : "";
    text = s.ShiftCols < text.size() ? text.substr(s.ShiftCols) : "";
    text.resize(static_cast<std::size_t>(width), ' ');
    if (s.ControlAttr != s.BodyAttr) {
      for (char& c : text) {
        if (static_cast<std::uint8_t>(c) < 32) c = static_cast<char>(c + 64);
      }
    }
    if (screen.RowBytes(row, s.WinLeft, s.WinRight) != text) {
      return "window row " + std::to_string(row) + " does not show line " + std::to_string(n);
    }
  }
  return "";
}

void RunSequences(long sequences, long firstSeed, bool foreign) {
  long commands = 0;
  long keys = 0;
  for (long sequence = 0; sequence < sequences; ++sequence) {
    const std::uint64_t seed = static_cast<std::uint64_t>(firstSeed + sequence);
    // A sequence that never ends shows its seed this way.
    if (std::getenv("VORTAN_PROPERTY_TRACE") != nullptr) std::cerr << "seed " << seed << '\n';
    Dice dice(seed);
    platform::MemoryPlatform plat;
    EditorState editors;
    EditorContext ctx{plat.screen, plat.keyboard, plat.speaker, editors};
    editors.LongestLine = dice.Chance(70) ? 80 : dice.Between(2, 120);
    editors.BlankStartsParagraph = dice.Chance(30);
    editors.DeleteJoinsLines = dice.Chance(70);
    if (dice.Chance(30)) BindMemoCommand(editors, MemoCommand::Exit35, 1, 0x1C0A);

    // Small buffers, exactly full ones and the program's 4096 bytes.
    const int shape = dice.Between(1, 4);
    const int bufferBytes = shape == 1 ? dice.Between(1, 64) : shape == 2 ? dice.Between(64, 600) : 4096;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bufferBytes) + kGuardBytes, kGuardByte);
    std::string text = RandomText(dice, bufferBytes - 1, foreign);
    if (shape == 3) text.resize(static_cast<std::size_t>(bufferBytes - 1), 'f');
    std::copy(text.begin(), text.end(), buffer.begin());
    buffer[text.size()] = MemoEndMark;
    if (dice.Chance(5)) std::fill_n(buffer.begin(), bufferBytes, 'u');  // no end mark at all

    MemoEditState memo;
    const bool programWindow = dice.Chance(50);
    const int left = programWindow ? 3 : dice.Between(1, 80);
    const int right = programWindow ? 78 : dice.Between(left, std::min(80, left + 30));
    const int top = programWindow ? 12 : dice.Between(1, 25);
    const int bottom = programWindow ? 21 : dice.Between(top, std::min(25, top + 6));
    const std::uint8_t controlAttr = dice.Chance(30) ? kTextAttr : kControlAttr;
    const int lineLimit = dice.Chance(40) ? 100 : dice.Between(0, 8);
    MemoSettings settings{.left = left,
                          .top = top,
                          .right = right,
                          .bottom = bottom,
                          .textAttr = kTextAttr,
                          .controlAttr = controlAttr};
    // Drawn one by one: the order no longer rests on how a compiler orders
    // the arguments of one call.
    settings.insert = dice.Chance(70);
    settings.autoIndent = dice.Chance(50);
    settings.wordWrap = dice.Chance(70);
    settings.tabWidth = dice.Between(0, 10);
    settings.margin = dice.Between(0, 90);
    settings.lineLimit = lineLimit;
    PrepareMemo(editors, memo, settings, static_cast<std::uint16_t>(bufferBytes), buffer.data());

    const int longest = std::clamp(editors.LongestLine, 2, 254);
    std::string failure;
    editors.MemoStatusHook = [&](const MemoEditState& s) {
      ++commands;
      if (failure.empty()) failure = Violation(s, buffer, longest, false, foreign);
      if (failure.empty() && !foreign) failure = WindowViolation(s, buffer, plat.screen, true);
    };
    const int calls = dice.Between(1, 4);
    for (int call = 0; call < calls && failure.empty(); ++call) {
      const int budget = dice.Between(1, 400);
      int played = 0;
      editors.MemoKeySource = [&]() -> KeyCode {
        ++keys;
        return played++ < budget ? RandomKey(dice) : KeyCode{0x011B};
      };
      const std::vector<std::uint8_t> list = RandomList(dice);
      const EditCommand result = EditMemoText(ctx, memo, dice.Chance(10), list);
      EXPECT_TRUE(result == MemoCommand::Escape || result == MemoCommand::Exit35) << +result;
      if (failure.empty()) failure = Violation(memo, buffer, longest, true, foreign);
      if (failure.empty() && !foreign) {
        failure = WindowViolation(memo, buffer, plat.screen, false);
      }
      if (dice.Chance(20)) AttachMemoText(memo, memo.BufferBytes, buffer.data());
    }
    ASSERT_EQ(failure, "") << "seed " << seed << " (sequence " << sequence << ")";
  }
  std::cout << "[ property ] " << (foreign ? "foreign bytes: " : "") << sequences << " sequences, "
            << commands << " commands, " << keys << " keys\n";
}

TEST(MemoPropertyTest, RandomEditingKeepsTheTextValid) {
  RunSequences(EnvNumber("VORTAN_PROPERTY_SEQUENCES", kDefaultSequences),
               EnvNumber("VORTAN_PROPERTY_SEED", 20261220), false);
}

// A memo from the file may hold lone CR and LF bytes; editing it must still
// never write past the buffer or lose its end mark.
TEST(MemoPropertyTest, ForeignBytesNeverBreakTheBuffer) {
  RunSequences(EnvNumber("VORTAN_PROPERTY_SEQUENCES", kDefaultSequences) / 2,
               EnvNumber("VORTAN_PROPERTY_SEED", 20261220), true);
}

}  // namespace
}  // namespace vortan::textkit
