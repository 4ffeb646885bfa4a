// Every pass over a whole log, beside its floor measured in the same run:
// a 32767-record log with memos (54 MB: 16.7 MB of table, memos of two and
// three blocks) in real files, and the floor one pread of each record and
// one of each memo block it names, in record order, nothing else.  Each
// benchmark runs its floor beside every pass and reports x_floor, its best
// time per pass divided by the floor's best.
//
//   export --csv, --json   goal x_floor <= 2, <= 2.5
//   report, check          goal x_floor <= 1.5 (report's floor reads no memos)
//   check peak memory      goal <= 16 MB whatever the log's size: the real
//                          vortan-tool, run on this log and on one half its
//                          size, peak resident set from /usr/bin/time
//   find in the program    goal x_floor <= 2, <= 3 with /N (floor: the table;
//                          with /N also x_locked_floor, against a floor that
//                          takes and lets go the table lock around each read)
//   import                 goal >= 10,000 records/s, within 1.5x of that with
//                          --network (items_per_second)
//   add's flush            vortan-tool add as a process, and what flushing both
//                          files before "added" costs it (flush_ms)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>

#include "bench/sample_log.h"
#include "dbf/dbf.h"
#include "logrec/logrec.h"
#include "platform/memory_platform.h"
#include "screens/screens.h"
#include "tests/logrec/log_fixture.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

constexpr int kRecords = 32767;
constexpr std::size_t kTableHeader = 32 + 21 * 32 + 1;

std::filesystem::path TempFolder(const std::string& what) {
  std::random_device random;
  return std::filesystem::temp_directory_path() / ("vortan-passes-" + what + "-" + std::to_string(random()));
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A log of `records` records in a folder of its own, removed at the end.
class BigLog {
 public:
  explicit BigLog(int records) : dir(TempFolder("log")) {
    std::filesystem::create_directories(dir);
    logrec::testing::LogBuilder log;
    const std::string line = "Called about the renewal of the maintenance contract; sent the price list.\r\n";
    for (int i = 1; i <= records; ++i) {
      const std::string n = std::to_string(i);
      // Memos of two and three blocks, about 2.25 blocks each.
      std::string memo;
      const std::size_t length = i % 4 == 0 ? 1300 : 800;
      while (memo.size() + line.size() < length) memo += line;
      memo += "Follow up #" + n;
      std::map<std::string, std::string> fields = bench::SampleFields(i);
      fields["FN13"] = "Renewal of the maintenance contract for the second site";
      log.Add(fields, memo);
    }
    WriteFile(dir / "Q7k.DBF", log.table);
    WriteFile(dir / "Q7k.DBT", log.memo);
    bytes = log.table.size() + log.memo.size();
  }
  ~BigLog() { std::filesystem::remove_all(dir); }
  std::string Table() const { return (dir / "Q7k.DBF").string(); }
  std::string Memo() const { return (dir / "Q7k.DBT").string(); }

  std::filesystem::path dir;
  std::size_t bytes = 0;
};

BigLog& TheLog() {
  static BigLog log(kRecords);
  return log;
}

// ---- the floors -------------------------------------------------------------

// One pass of plain preads: every record, and with memos every block of the
// memo it names up to the block with the end mark.
std::size_t FloorPass(const BigLog& log, bool memos) {
  const int table = ::open(log.Table().c_str(), O_RDONLY);
  const int memo = ::open(log.Memo().c_str(), O_RDONLY);
  std::size_t bytes = 0;
  char record[512], block[512];
  for (int recNo = 1; recNo <= kRecords; ++recNo) {
    if (::pread(table, record, sizeof record, static_cast<off_t>(kTableHeader + (recNo - 1) * 512UL)) != 512)
      break;
    bytes += static_cast<unsigned char>(record[1]);
    if (!memos) continue;
    long number = std::strtol(std::string(record + 502, 10).c_str(), nullptr, 10);
    for (;; ++number) {
      const ssize_t got = ::pread(memo, block, sizeof block, static_cast<off_t>(number * 512));
      if (got <= 0 || std::find(block, block + got, '\x1A') != block + got) break;
    }
    bytes += static_cast<unsigned char>(block[0]);
  }
  ::close(memo);
  ::close(table);
  return bytes;
}

// The table's floor with the per-record lock of network mode: the table
// lock region taken and let go around each pread, two fcntl calls the
// program cannot do without.
std::size_t LockedFloorPass(const BigLog& log) {
  const int table = ::open(log.Table().c_str(), O_RDWR);
  std::size_t bytes = 0;
  char record[512];
  struct flock region {};
  region.l_whence = SEEK_SET;
  region.l_start = 4;
  region.l_len = 4;
  for (int recNo = 1; recNo <= kRecords; ++recNo) {
    region.l_type = F_WRLCK;
    if (::fcntl(table, F_OFD_SETLK, &region) != 0) break;
    const ssize_t got = ::pread(table, record, sizeof record,
                                static_cast<off_t>(kTableHeader + (recNo - 1) * 512UL));
    region.l_type = F_UNLCK;
    (void)::fcntl(table, F_OFD_SETLK, &region);
    if (got != 512) break;
    bytes += static_cast<unsigned char>(record[1]);
  }
  ::close(table);
  return bytes;
}

double Seconds(const std::function<void()>& pass) {
  const auto start = std::chrono::steady_clock::now();
  pass();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double FloorSeconds(const BigLog& log, bool memos) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i)
    best = std::min(best, Seconds([&] { benchmark::DoNotOptimize(FloorPass(log, memos)); }));
  return best;
}

// x_floor: the benchmark's time per pass over its floor's, both measured
// the same way in the same run.
void ReportRatio(benchmark::State& st, double floor, double passSeconds) {
  st.counters["floor_ms"] = floor * 1000;
  st.counters["pass_ms"] = passSeconds * 1000;
  st.counters["x_floor"] = passSeconds / floor;
}

void BM_FloorRecordsAndMemoBlocks(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(FloorPass(TheLog(), st.range(0) != 0));
  st.SetItemsProcessed(st.iterations() * kRecords);
  st.SetLabel(st.range(0) ? "records and memo blocks" : "records");
}
BENCHMARK(BM_FloorRecordsAndMemoBlocks)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// ---- the subcommands --------------------------------------------------------

// Output thrown away: the cost measured is the subcommand's, not a copy.
class NullBuffer : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int overflow(int c) override { return c; }
};

struct ToolRun {
  int Run(ToolCommand command, std::vector<std::string> args, const std::string& input = "") {
    err.str("");
    ToolEnv env{*files,
                clock,
                memory,
                out,
                err,
                [](const std::string&) -> std::optional<std::string> { return std::nullopt; },
                [&input](const std::string& path, std::string& bytes) {
                  if (path != "-") return false;
                  bytes = input;
                  return true;
                }};
    return command(env, args);
  }
  std::unique_ptr<platform::FileSystem> files = platform::MakePosixFileSystem();
  platform::FakeClock clock;
  platform::FakeMemory memory;
  NullBuffer sink;
  std::ostream out{&sink};
  std::ostringstream err;
};

// Runs pass in every iteration and the floor beside it (timing paused), and
// compares the best of each: on a shared machine the best pass is the one
// least disturbed.
void AgainstFloor(benchmark::State& st, bool memoFloor, const std::function<void()>& pass) {
  BigLog& log = TheLog();
  double floor = FloorSeconds(log, memoFloor), best = 1e9;
  for (auto _ : st) {
    best = std::min(best, Seconds(pass));
    st.PauseTiming();
    floor = std::min(floor, Seconds([&] { benchmark::DoNotOptimize(FloorPass(log, memoFloor)); }));
    st.ResumeTiming();
  }
  ReportRatio(st, floor, best);
  st.SetItemsProcessed(st.iterations() * kRecords);
}

void PassAgainstFloor(benchmark::State& st, ToolCommand command, std::vector<std::string> args,
                      bool memoFloor) {
  args.push_back(TheLog().dir.string());
  ToolRun run;
  AgainstFloor(st, memoFloor, [&] {
    if (run.Run(command, args) != kExitOk) st.SkipWithError(run.err.str().c_str());
  });
}

void BM_ExportCsvAgainstFloor(benchmark::State& st) { PassAgainstFloor(st, RunExport, {"--csv"}, true); }
BENCHMARK(BM_ExportCsvAgainstFloor)->Unit(benchmark::kMillisecond);

void BM_ExportJsonAgainstFloor(benchmark::State& st) { PassAgainstFloor(st, RunExport, {"--json"}, true); }
BENCHMARK(BM_ExportJsonAgainstFloor)->Unit(benchmark::kMillisecond);

void BM_ReportAgainstFloor(benchmark::State& st) { PassAgainstFloor(st, RunReport, {"--by", "FN04"}, false); }
BENCHMARK(BM_ReportAgainstFloor)->Unit(benchmark::kMillisecond);

void BM_CheckAgainstFloor(benchmark::State& st) { PassAgainstFloor(st, RunCheck, {}, true); }
BENCHMARK(BM_CheckAgainstFloor)->Unit(benchmark::kMillisecond);

// The real vortan-tool check in a process of its own; its peak resident
// set in MB as /usr/bin/time reports it (a process spawned from this one
// would count this one's memory: Linux keeps the high-water mark across
// exec, and time's own child starts from time's small one).  -1 when it
// cannot be measured.
double CheckPeakMegabytes(const BigLog& log) {
  const std::string dir = log.dir.string();
  const std::string report = (log.dir / "peak.txt").string();
  const char* argv[] = {"/usr/bin/time",  "-f",    "%M",        "-o",   report.c_str(),
                        VORTAN_TOOL_PATH, "check", dir.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  std::ifstream in(report);
  double kilobytes = -1;
  in >> kilobytes;
  return kilobytes < 0 ? -1 : kilobytes / 1024.0;
}

void BM_CheckPeakMemory(benchmark::State& st) {
  BigLog half(kRecords / 2);
  BigLog& whole = TheLog();
  double peakHalf = 0, peakWhole = 0;
  for (auto _ : st) {
    peakHalf = CheckPeakMegabytes(half);
    peakWhole = CheckPeakMegabytes(whole);
    if (peakHalf < 0 || peakWhole < 0) st.SkipWithError("no /usr/bin/time, or check did not run cleanly");
  }
  st.counters["log_MB"] = static_cast<double>(whole.bytes) / 1e6;
  st.counters["peak_MB"] = peakWhole;
  st.counters["half_log_MB"] = static_cast<double>(half.bytes) / 1e6;
  st.counters["half_peak_MB"] = peakHalf;
}
BENCHMARK(BM_CheckPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- find in the program ------------------------------------------------------

// The program's find over the whole log on real files, matching nothing:
// the key check, LoadRecord with its counters, the field binding, the
// upper-casing and the test of every record; with /N (argument 1) the
// refresh and the table lock around every read too.
void BM_FindScanAgainstFloor(benchmark::State& st) {
  BigLog& log = TheLog();
  logrec::testing::Workstation ws(nullptr, false,
                                  [](platform::FileSystem&) { return platform::MakePosixFileSystem(); });
  ws.config.TablePath = log.Table();
  ws.config.MemoPath = log.Memo();
  ws.state.NetworkMode = st.range(0) != 0;
  if (!screens::OpenLogFiles(ws.context)) {
    st.SkipWithError("log did not open");
    return;
  }
  AgainstFloor(st, false, [&] {
    ws.mp.keyboard.IdlePasses(kRecords);
    ws.mp.keyboard.Key(' ');  // answers "Finished, ..."
    ws.state.FindChoice = '2';
    ws.state.FindGoOn = true;
    std::string text = "nowhere";
    screens::ScanForMatch(ws.context, text);
    if (ws.state.CurrentRecNo != 1) st.SkipWithError("scan stopped early");
  });
  screens::CloseLogFiles(ws.context);
  if (st.range(0) != 0) {
    // Beside the table's floor, the one that also takes the lock per record.
    double locked = 1e9;
    for (int i = 0; i < 5; ++i)
      locked = std::min(locked, Seconds([&] { benchmark::DoNotOptimize(LockedFloorPass(log)); }));
    st.counters["locked_floor_ms"] = locked * 1000;
    st.counters["x_locked_floor"] = st.counters["pass_ms"] / (locked * 1000);
  }
  st.SetLabel(st.range(0) ? "/N" : "alone");
}
BENCHMARK(BM_FindScanAgainstFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- storing many records ---------------------------------------------------

// import of 2000 records as export --jsonl wrote them into a new, empty log
// on real files, alone and with --network (argument 1); items_per_second is
// records stored a second.
void BM_Import(benchmark::State& st) {
  constexpr int kImported = 2000;
  BigLog& log = TheLog();
  ToolRun run;
  std::ostringstream exported;
  {
    ToolEnv env{*run.files,
                run.clock,
                run.memory,
                exported,
                run.err,
                [](const std::string&) -> std::optional<std::string> { return std::nullopt; },
                [](const std::string&, std::string&) { return false; }};
    std::vector<std::string> args = {"--jsonl", log.dir.string()};
    (void)RunExport(env, args);
  }
  std::string input;
  {
    std::istringstream lines(exported.str());
    std::string line;
    for (int i = 0; i < kImported && std::getline(lines, line); ++i) input += line + "\n";
  }
  const std::filesystem::path dir = TempFolder("import");
  std::filesystem::create_directories(dir);
  std::vector<std::string> args = {dir.string()};
  if (st.range(0) != 0) args.insert(args.begin(), "--network");
  for (auto _ : st) {
    st.PauseTiming();
    WriteFile(dir / "Q7k.DBF", logrec::NewLogTableBytes(platform::LocalTime{}));
    WriteFile(dir / "Q7k.DBT", dbf::NewMemoFileBytes());
    st.ResumeTiming();
    if (run.Run(RunImport, args, input) != kExitOk) st.SkipWithError(run.err.str().c_str());
  }
  std::filesystem::remove_all(dir);
  st.SetItemsProcessed(st.iterations() * kImported);
  st.SetLabel(st.range(0) ? "--network" : "alone");
}
BENCHMARK(BM_Import)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- flushing what is stored -------------------------------------------------

// The file layer without the flush: what an append costs when it does not
// wait for the disk.
class WithoutSync : public platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  int Sync(platform::FileHandle) override { return 0; }
};

// Runs the real vortan-tool with args, its output thrown away; its exit
// code, or -1.
int SpawnTool(const std::vector<std::string>& args) {
  std::vector<char*> argv = {const_cast<char*>(VORTAN_TOOL_PATH)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// vortan-tool add as a process on a log of 32767 records, which flushes both
// files before it reports the record stored, beside its floor in the same
// run: the same add in this process with and without the flush.  Medians of
// interleaved runs; flush_ms is what the flush adds to one add.
void BM_AddFlushCost(benchmark::State& st) {
  BigLog log(kRecords);
  const std::string dir = log.dir.string();
  const std::vector<std::string> args = {"FN01=F-1", "--memo", "Called back; the offer stands.", dir};
  ToolRun run;
  WithoutSync unflushed(*run.files);
  std::vector<double> process, flushed, bare;
  for (auto _ : st) {
    process.push_back(Seconds([&] {
      if (SpawnTool([&] {
            std::vector<std::string> a = {"add"};
            a.insert(a.end(), args.begin(), args.end());
            return a;
          }()) != 0)
        st.SkipWithError("vortan-tool add failed");
    }));
    st.PauseTiming();
    flushed.push_back(Seconds([&] {
      if (run.Run(RunAdd, args) != kExitOk) st.SkipWithError(run.err.str().c_str());
    }));
    bare.push_back(Seconds([&] {
      ToolEnv env{unflushed,
                  run.clock,
                  run.memory,
                  run.out,
                  run.err,
                  [](const std::string&) -> std::optional<std::string> { return std::nullopt; },
                  [](const std::string&, std::string&) { return false; }};
      if (RunAdd(env, args) != kExitOk) st.SkipWithError(run.err.str().c_str());
    }));
    st.ResumeTiming();
  }
  st.counters["process_ms"] = Median(process) * 1000;
  st.counters["in_process_ms"] = Median(flushed) * 1000;
  st.counters["unflushed_ms"] = Median(bare) * 1000;
  st.counters["flush_ms"] = (Median(flushed) - Median(bare)) * 1000;
}
BENCHMARK(BM_AddFlushCost)->Unit(benchmark::kMillisecond)->Iterations(21);

}  // namespace
}  // namespace vortan::tools
