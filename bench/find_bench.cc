// A find that matches nothing walks the whole table through the program's
// own path: the key check, LoadRecord with its counters on row 1, the
// field binding, upper-casing and the substring test.  Compared with the
// engine's plain sequential read of the same records.
#include <benchmark/benchmark.h>

#include <string>

#include "dbf/dbf.h"
#include "logrec/file_store.h"
#include "platform/memory_platform.h"
#include "screens/screens.h"
#include "screens/screens_steps.h"
#include "tests/tools/log_fixture.h"

namespace vortan::screens {
namespace {

constexpr int kRecords = 32767;  // the most a 16-bit record number reaches

struct BenchLog {
  BenchLog() {
    tools::testing::LogFixture files;
    for (int i = 1; i <= kRecords; ++i) {
      std::string n = std::to_string(i);
      files.Add({{"FN01", "F-" + n},
                 {"FN02", "Customer number " + n + " of the log"},
                 {"FN03", "Jo\x84rg M\x81ller, contact for the account " + n},
                 {"FN04", "Acme Widgets and Sons, Branch " + n},
                 {"STARTDATE", "05/06/24"},
                 {"STARTTIME", "09:15"}},
                "A short memo\r\nof two lines");
    }
    mp.files.PutFile("Q7k.DBF", files.table);
    mp.files.PutFile("Q7k.DBT", files.memo);
    ChooseColours(c);
    opened = OpenLogFiles(c);
  }

  platform::MemoryPlatform mp;
  textkit::EditorState editor;
  LogConfig config;
  LogState state;
  LogContext c{mp.platform, editor, config, state};
  bool opened = false;
};

void BM_FindScanNoMatch(benchmark::State& st) {
  BenchLog log;  // built before the timed loop
  if (!log.opened) {
    st.SkipWithError("log did not open");
    return;
  }
  for (auto _ : st) {
    // No key waits during the scan; one key answers "Finished, ...".
    log.mp.keyboard.IdlePasses(kRecords);
    log.mp.keyboard.Key(' ');
    log.state.FindChoice = '2';
    log.state.FindGoOn = true;
    std::string text = "nowhere";
    ScanForMatch(log.c, text);
    benchmark::DoNotOptimize(log.state.CurrentRecNo);
  }
  // The scan must have reached record 1 and read its closing key.
  if (log.state.CurrentRecNo != 1 || log.mp.keyboard.Pending() != 0) st.SkipWithError("scan stopped early");
  st.SetItemsProcessed(st.iterations() * kRecords);
}
BENCHMARK(BM_FindScanNoMatch)->Unit(benchmark::kMillisecond);

void BM_EngineSequentialRead(benchmark::State& st) {
  BenchLog log;  // built before the timed loop
  if (!log.opened) {
    st.SkipWithError("log did not open");
    return;
  }
  RecordBytes buffer{};
  auto& files = dynamic_cast<logrec::FileLogStore&>(*log.c.store);
  for (auto _ : st) {
    std::int16_t deleted = 0;
    for (std::int32_t recNo = 1; recNo <= kRecords; ++recNo) {
      (void)files.Engine().ReadRecord(*files.Table(), recNo, buffer.data(), deleted);
      benchmark::DoNotOptimize(buffer);
    }
  }
  st.SetItemsProcessed(st.iterations() * kRecords);
}
BENCHMARK(BM_EngineSequentialRead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vortan::screens
