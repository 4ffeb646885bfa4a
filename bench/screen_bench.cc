// The cost of keeping the screen alive: one status-line pass (done every
// 55 ms while idle), one whole frame drawn from nothing, and one reading of
// the wall clock.
#include <benchmark/benchmark.h>

#include "platform/memory_platform.h"
#include "screens/screens_steps.h"

namespace {

using namespace vortan;

struct ScreenRig {
  platform::MemoryPlatform mp;
  textkit::EditorState editor;
  logrec::LogConfig config;
  screens::LogState state;
  screens::LogContext context{mp.platform, editor, config, state};

  ScreenRig() {
    config.ScreenTitle = " ACTIVITY LOG VORTAN ver 1.02 ";
    for (int i = 0; i < 15; ++i) config.FieldLabels[i] = std::string(logrec::kLabelCapacity[i], 'L');
    screens::ChooseColours(context);
    mp.clock.Set(2026, 12, 20, 9, 15, 0, 50);
    screens::RefreshNowTime(context);
    state.Start = {state.Now.day, 9 * 3600};
    state.TimerOn = true;
  }
};

void BM_UpdateStatusLine(benchmark::State& s) {
  ScreenRig rig;
  for (auto _ : s) {
    rig.mp.clock.Advance(55);
    screens::UpdateStatusLine(rig.context);
    benchmark::DoNotOptimize(rig.mp.screen.Generation());
  }
}
BENCHMARK(BM_UpdateStatusLine);

void BM_FullFrame(benchmark::State& s) {
  ScreenRig rig;
  for (auto _ : s) {
    rig.mp.screen.ClearWindow();
    screens::DrawScreenFrame(rig.context);
    screens::ClearWorkArea(rig.context);
    screens::DrawFieldLabels(rig.context);
    screens::UpdateStatusLine(rig.context);
    benchmark::DoNotOptimize(rig.mp.screen.Generation());
  }
}
BENCHMARK(BM_FullFrame);

// The tick counter read from the system's local time, as every status-line
// pass does it.
void BM_TickCounterFromTheSystemClock(benchmark::State& s) {
  const std::unique_ptr<platform::Clock> clock = platform::MakeSystemClock();
  for (auto _ : s) benchmark::DoNotOptimize(platform::TickCounter::Read(*clock));
}
BENCHMARK(BM_TickCounterFromTheSystemClock);

}  // namespace
