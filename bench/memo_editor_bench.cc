// The memo editor at the program's size: typing a whole 4000-character memo
// key by key with word wrap on, and reformatting all of a 100-line memo.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/memory_platform.h"
#include "textkit/textkit.h"

namespace vortan::textkit {
namespace {

// Drives the memo editor on an in-memory platform, with input supplied by the benchmark. Each pass
// refills the buffer, calls Prepare to set up the memo on it, and runs EditMemoText until an
// escape ends the session. Refill and setup are therefore part of the measured time.
constexpr int kMemoBytes = 4096;
constexpr KeyCode kEsc = 0x011B;

struct MemoBench {
  platform::MemoryPlatform plat;
  EditorState editors;
  EditorContext ctx{plat.screen, plat.keyboard, plat.speaker, editors};
  // Prepare hands the editor a raw pointer into this buffer, so it is refilled in place and must
  // not be resized while a memo uses it.
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kMemoBytes, ' ');
  MemoEditState memo;

  // The program's memo window and settings.
  void Prepare() {
    const MemoSettings settings{.left = 3,
                                .top = 12,
                                .right = 78,
                                .bottom = 21,
                                .textAttr = 0x07,
                                .controlAttr = 0x70,
                                .insert = true,
                                .autoIndent = true,
                                .wordWrap = true,
                                .tabWidth = 8,
                                .helpNumber = 0,
                                .margin = 76,
                                .lineLimit = 100};
    PrepareMemo(editors, memo, settings, kMemoBytes, buffer.data());
  }
};

std::string Words(std::size_t length) {
  static const char* const kWords[] = {"call",   "customer", "about",  "the", "invoice", "and",
                                       "agreed", "to",       "follow", "up",  "next",    "week"};
  std::string text;
  // Whole words are added until the length is reached, then the surplus is cut, perhaps within a
  // word: Words(6) builds "call customer " and returns "call c".
  for (std::size_t i = 0; text.size() < length; ++i) {
    text += kWords[i % std::size(kWords)];
    text += ' ';
  }
  text.resize(length);
  return text;
}

void BM_TypeMemoWithWordWrap(benchmark::State& state) {
  const std::string typed = Words(4000);
  MemoBench bench;
  std::size_t next = 0;
  // Hands out one typed character per call and Esc once they run out. The cast through an unsigned
  // byte keeps a character from becoming a negative key code.
  bench.editors.MemoKeySource = [&]() -> KeyCode {
    return next < typed.size() ? static_cast<std::uint8_t>(typed[next++]) : kEsc;
  };
  const std::vector<std::uint8_t> list = {0};
  for (auto _ : state) {
    std::fill(bench.buffer.begin(), bench.buffer.end(), ' ');
    bench.Prepare();
    // Without this reset, every pass after the first would get Esc at once and type nothing.
    next = 0;
    benchmark::DoNotOptimize(EditMemoText(bench.ctx, bench.memo, false, list));
  }
  // An editor that stopped taking keys early would look fast, so a short memo turns the result
  // into an error. Only the last pass is checked.
  if (bench.memo.EndMarkPos < 4000) state.SkipWithError("the memo did not take every key");
  // The inverted rate is seconds per key: 10 passes of 4000 keys in 0.2 s give 200,000 keys a
  // second, shown as 5 microseconds.
  state.counters["per_key"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(typed.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["lines"] = bench.memo.LineTotal;
}
BENCHMARK(BM_TypeMemoWithWordWrap)->Unit(benchmark::kMillisecond);

// 100 lines of 20 to 60 characters, paragraphs of five lines.
std::string HundredLines() {
  std::string text;
  for (int line = 1; line <= 100; ++line) {
    if (line > 1) text += "\r\n";
    if (line % 6 != 0) text += Words(20 + (line * 7) % 41);
  }
  return text + static_cast<char>(MemoEndMark);
}

void BM_ReformatAllOfHundredLines(benchmark::State& state) {
  const std::string original = HundredLines();
  MemoBench bench;
  const std::vector<std::uint8_t> list = {MemoCommand::ReformatAll, MemoCommand::Escape};
  for (auto _ : state) {
    // Puts back the unformatted text, since the last pass left it reformatted. Bytes beyond it are
    // not cleared; the end mark copied with it closes the text.
    std::copy(original.begin(), original.end(), bench.buffer.begin());
    bench.Prepare();
    benchmark::DoNotOptimize(EditMemoText(bench.ctx, bench.memo, false, list));
  }
  state.counters["lines_after"] = bench.memo.LineTotal;
}
BENCHMARK(BM_ReformatAllOfHundredLines)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vortan::textkit
