// export --csv and report over a log of 32767 records with memos, beside
// the same table and memos read with the engine alone (every record, its 21
// fields and its memo): the floor the subcommands build their output on.
// Each runs over the in-memory file system and over real files in a
// temporary folder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/sample_log.h"
#include "dbf/dbf.h"
#include "platform/memory_platform.h"
#include "tests/tools/log_fixture.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

constexpr int kRecords = 32767;

tools::testing::LogFixture MakeLog() {
  tools::testing::LogFixture log;
  const std::string memo =
      "Called about the renewal of the maintenance contract.\r\n"
      "Sent the price list; follow up next week with the signed offer\r\n"
      "and the delivery dates for the second site.";
  for (int i = 1; i <= kRecords; ++i) {
    log.Add(bench::SampleFields(i), memo + " #" + std::to_string(i));
  }
  return log;
}

// One log on one backend, with a ToolEnv whose output goes to a string.
struct BenchLog {
  explicit BenchLog(bool realFiles) {
    const tools::testing::LogFixture log = MakeLog();
    if (realFiles) {
      dir = std::filesystem::temp_directory_path() /
            ("vortan_tools_bench_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
      std::filesystem::create_directories(dir);
      std::ofstream(dir / "Q7k.DBF", std::ios::binary) << log.table;
      std::ofstream(dir / "Q7k.DBT", std::ios::binary) << log.memo;
      posix = platform::MakePosixFileSystem();
      folder = dir.string();
    } else {
      memoryFiles.AddFolder("/log");
      memoryFiles.PutFile("/log/Q7k.DBF", log.table);
      memoryFiles.PutFile("/log/Q7k.DBT", log.memo);
      folder = "/log";
    }
  }
  ~BenchLog() {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  platform::FileSystem& Files() { return posix ? *posix : memoryFiles; }

  int Run(ToolCommand command, std::vector<std::string> args) {
    out.str("");
    args.push_back(folder);
    ToolEnv env{Files(),
                clock,
                memory,
                out,
                err,
                [](const std::string&) -> std::optional<std::string> { return std::nullopt; },
                [](const std::string&, std::string&) { return false; }};
    return command(env, args);
  }

  std::filesystem::path dir;
  std::string folder;
  platform::MemoryFileSystem memoryFiles;
  std::unique_ptr<platform::FileSystem> posix;
  platform::FakeClock clock;
  platform::FakeMemory memory;
  std::ostringstream out, err;
};

void BM_ExportCsv(benchmark::State& st) {
  BenchLog log(st.range(0) != 0);
  for (auto _ : st) {
    if (log.Run(RunExport, {"--csv"}) != kExitOk) st.SkipWithError(log.err.str().c_str());
    benchmark::DoNotOptimize(log.out.tellp());
  }
  st.SetItemsProcessed(st.iterations() * kRecords);
  st.SetLabel(st.range(0) ? "real files" : "memory files");
}
BENCHMARK(BM_ExportCsv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Report(benchmark::State& st) {
  BenchLog log(st.range(0) != 0);
  for (auto _ : st) {
    if (log.Run(RunReport, {"--by", "FN04"}) != kExitOk) st.SkipWithError(log.err.str().c_str());
    benchmark::DoNotOptimize(log.out.tellp());
  }
  st.SetItemsProcessed(st.iterations() * kRecords);
  st.SetLabel(st.range(0) ? "real files" : "memory files");
}
BENCHMARK(BM_Report)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The engine alone: open, every record with its 21 fields (and its memo,
// second argument 1), close; what export (with memos) and report (without)
// cannot do with less.
void BM_EngineRead(benchmark::State& st) {
  const bool memos = st.range(1) != 0;
  BenchLog log(st.range(0) != 0);
  dbf::EngineState state;
  state.MemoLimit = kMemoLimit;
  dbf::DbfEngine engine(state, log.Files(), log.memory);
  std::vector<std::uint8_t> record(logrec::kLogRecordLength), memo(kMemoLimit);
  std::string value;
  for (auto _ : st) {
    std::unique_ptr<dbf::DbfTable> table;
    std::unique_ptr<dbf::DbtMemoFile> memoFile;
    if (engine.OpenTable(log.folder + "/Q7k.DBF", dbf::kModeShared, table) != dbf::EngineStatus::Ok ||
        engine.OpenMemo(log.folder + "/Q7k.DBT", dbf::kModeShared, memoFile) != dbf::EngineStatus::Ok) {
      st.SkipWithError("log did not open");
      return;
    }
    std::size_t bytes = 0;
    for (std::int32_t recNo = 1; recNo <= table->RecordCount; ++recNo) {
      std::int16_t deleted = 0;
      (void)engine.ReadRecord(*table, recNo, record.data(), deleted);
      char type = 0;
      for (const dbf::FieldDef& f : logrec::kLogTableFields) {
        (void)engine.GetField(*table, f.Name, type, record.data(), value);
        bytes += value.size();
      }
      if (memos) {
        (void)engine.ReadMemo(*memoFile, memo.data(), value);
        bytes += memo[0];
      }
    }
    benchmark::DoNotOptimize(bytes);
    (void)engine.CloseMemo(memoFile);
    (void)engine.CloseTable(table);
  }
  st.SetItemsProcessed(st.iterations() * kRecords);
  st.SetLabel(std::string(st.range(0) ? "real files" : "memory files") + (memos ? ", memos" : ""));
}
BENCHMARK(BM_EngineRead)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vortan::tools
