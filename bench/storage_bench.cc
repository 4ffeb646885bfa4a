// The storage operations on real files: AppendLogRecord and
// RewriteLogRecord of a record with a 1000-character memo, alone and with
// the locks and refreshes of network mode, each including the close and
// reopen of both files that ends it.  items_per_second is saves a second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "logrec/logrec.h"
#include "platform/memory_platform.h"
#include "screens/screens.h"
#include "tests/logrec/log_fixture.h"

namespace vortan::logrec {
namespace {

using testing::LogBuilder;
using screens::LogState;
using testing::MemoOfLength;
using testing::Workstation;

// A fresh log with one record in a folder of its own, opened by a
// workstation that works on the real file system.
class RealLog {
 public:
  explicit RealLog(bool network)
      : ws(nullptr, false, [](platform::FileSystem&) { return platform::MakePosixFileSystem(); }) {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() / ("vortan-storage-bench-" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    LogBuilder log;
    log.Add({{"FN01", "bench"}}, MemoOfLength(1000));
    Write(dir_ / "Q7k.DBF", log.table);
    Write(dir_ / "Q7k.DBT", log.memo);
    ws.config.TablePath = (dir_ / "Q7k.DBF").string();
    ws.config.MemoPath = (dir_ / "Q7k.DBT").string();
    ws.state.NetworkMode = network;
    ok = OpenLogFiles(ws.context);
  }
  ~RealLog() {
    CloseLogFiles(ws.context);
    std::filesystem::remove_all(dir_);
  }

  Workstation ws;
  bool ok = false;

 private:
  static void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::filesystem::path dir_;
};

void BM_AppendLogRecord(benchmark::State& bench) {
  RealLog log(bench.range(0) != 0);
  if (!log.ok) {
    bench.SkipWithError("cannot open the log");
    return;
  }
  LogState& s = log.ws.state;
  s.TransferRecord.FN01 = "appended";
  const std::string memo = MemoOfLength(1000);
  for (auto _ : bench) {
    PutRecordValues(log.ws.context);
    SetMemoText(s.MemoText, memo);
    AppendLogRecord(log.ws.context);
    if (log.ws.Last() != dbf::EngineStatus::Ok) {
      bench.SkipWithError("append failed");
      break;
    }
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_AppendLogRecord)->ArgName("network")->Arg(0)->Arg(1);

void BM_RewriteLogRecord(benchmark::State& bench) {
  RealLog log(bench.range(0) != 0);
  LogState& s = log.ws.state;
  s.CurrentRecNo = 1;
  if (!log.ok || !LoadRecord(log.ws.context)) {
    bench.SkipWithError("cannot read the log");
    return;
  }
  s.WorkRecord = s.TransferRecord;
  s.MemoEdited = true;
  const std::string memo = MemoOfLength(1000);
  for (auto _ : bench) {
    s.TransferRecord = s.WorkRecord;
    PutRecordValues(log.ws.context);
    SetMemoText(s.MemoText, memo);
    if (!RewriteLogRecord(log.ws.context) || log.ws.Last() != dbf::EngineStatus::Ok) {
      bench.SkipWithError("rewrite failed");
      break;
    }
    // The stored record is now the one just written, as a new take would see.
    s.ReadSnapshot = s.RecordBuffer;
  }
  bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_RewriteLogRecord)->ArgName("network")->Arg(0)->Arg(1);

}  // namespace
}  // namespace vortan::logrec
