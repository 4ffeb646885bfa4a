// export --sqlite of a log of 32767 records with memos into a database in
// the in-memory file system: SQLite's own work and the conversions, without
// the disk.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "platform/memory_platform.h"
#include "tests/tools/log_fixture.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

// The log is built once, before the timed loop, so an iteration costs one RunExport call and
// nothing of the setup.
void BM_ExportSqlite(benchmark::State& st) {
  constexpr int kFullLog = 32767;
  platform::MemoryFileSystem files;
  {
    // The fixture lives only in this block; the loop below reads the log through the file system.
    tools::testing::LogFixture log;
    // The remainder gives FN04 40 distinct values: records 1 and 41 both get "Acme 1", record 40
    // gets "Acme 0".
    for (int i = 1; i <= kFullLog; ++i)
      log.Add({{"FN01", "F-" + std::to_string(i)},
               {"FN04", "Acme " + std::to_string(i % 40)},
               {"STARTDATE", "05/06/24"},
               {"STARTTIME", "09:15"},
               {"STOPDATE", "05/06/24"},
               {"STOPTIME", "10:40"},
               {"ELAPSETIME", "01:25"}},
              "Called about the renewal.\r\nSent the price list #" + std::to_string(i));
    files.AddFolder("/log");
    files.PutFile("/log/Q7k.DBF", log.table);
    files.PutFile("/log/Q7k.DBT", log.memo);
  }
  files.AddFolder("/out");
  platform::FakeClock clock;
  platform::FakeMemory memory;
  std::ostringstream out, err;
  // Both callbacks give fixed answers, no value and false, whatever they are asked.
  ToolEnv env{files,
              clock,
              memory,
              out,
              err,
              [](const std::string&) -> std::optional<std::string> { return std::nullopt; },
              [](const std::string&, std::string&) { return false; }};
  // The database path stays the same, so later iterations meet whatever the one before left there.
  const std::vector<std::string> args = {"--sqlite", "/out/time.db", "/log"};
  for (auto _ : st) {
    if (RunExport(env, args) != kExitOk) st.SkipWithError(err.str().c_str());
  }
  // Counting records, not exports, makes items_per_second records a second.
  st.SetItemsProcessed(st.iterations() * kFullLog);
}
BENCHMARK(BM_ExportSqlite)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vortan::tools
