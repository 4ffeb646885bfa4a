// Several processes append log records at once through the storage
// operations, on one log in one folder; then every record and memo is
// checked.  With --network the processes lock and refresh as /N does, and
// the log must come out whole; without it they share the files unguarded,
// and the driver reports what was lost.
//
//   vortan_stress_driver [--network] [--procs P] [--records R] [--dir DIR]
//
// Exit status: 0 when the log is whole (or, without --network, whatever it
// found), 1 when a network-mode run lost or damaged anything.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "logrec/logrec.h"
#include "platform/memory_platform.h"
#include "tests/logrec/log_fixture.h"

namespace vortan::logrec {
namespace {

using testing::LogBuilder;
using testing::MemoView;
using testing::TableView;
using testing::Workstation;

struct Options {
  bool network = false;
  int procs = 8;
  int records = 200;
  std::filesystem::path dir;
};

std::string RecordName(int proc, int record) {
  std::string name = "P";
  name += std::to_string(proc);
  name += 'R';
  name += std::to_string(record);
  return name;
}

// Memos of different lengths, so that appends take one to three blocks.
std::string MemoFor(int proc, int record) {
  std::string text = "memo of " + RecordName(proc, record) + ":";
  const std::size_t length = 60 + static_cast<std::size_t>((proc * 131 + record * 37) % 1200);
  while (text.size() < length) text += static_cast<char>('a' + text.size() % 26);
  return text;
}

// One workstation appending its records; the exit status counts failures.
int RunWorkstation(const Options& o, int proc) {
  Workstation ws(nullptr, false, [](platform::FileSystem&) { return platform::MakePosixFileSystem(); });
  ws.config.TablePath = (o.dir / "Q7k.DBF").string();
  ws.config.MemoPath = (o.dir / "Q7k.DBT").string();
  ws.state.NetworkMode = o.network;
  if (!OpenLogFiles(ws.context)) return 100;
  int failures = 0;
  for (int r = 0; r < o.records; ++r) {
    ws.state.TransferRecord = LogRecord{};
    ws.state.TransferRecord.FN01 = RecordName(proc, r);
    ws.state.TransferRecord.FN15 = "stress";
    PutRecordValues(ws.context);
    SetMemoText(ws.state.MemoText, MemoFor(proc, r));
    AppendLogRecord(ws.context);
    if (ws.Last() != dbf::EngineStatus::Ok) ++failures;
  }
  CloseLogFiles(ws.context);
  return failures > 99 ? 99 : failures;
}

struct Findings {
  int stored = 0;      // records in the table
  int intact = 0;      // records found once with their own memo
  int missing = 0;     // records never found
  int duplicated = 0;  // records found more than once
  int badMemo = 0;     // records whose memo is not their own
};

Findings Check(const Options& o) {
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const TableView table(read(o.dir / "Q7k.DBF"));
  const MemoView memo(read(o.dir / "Q7k.DBT"));
  Findings f;
  f.stored = static_cast<int>(table.RecordCount());
  std::map<std::string, int> seen;
  const std::size_t recordsInFile = (table.bytes().size() - table.HeaderLength()) / table.RecordLength();
  for (int recNo = 1; recNo <= f.stored && static_cast<std::size_t>(recNo) <= recordsInFile; ++recNo) {
    std::string name = table.Field(recNo, "FN01");
    name = name.substr(0, name.find(' '));
    const int times = ++seen[name];
    if (times == 2) ++f.duplicated;
    const std::size_t p = name.find('R');
    if (name.size() < 4 || name[0] != 'P' || p == std::string::npos) {
      ++f.badMemo;
      continue;
    }
    const int proc = std::atoi(name.c_str() + 1), rec = std::atoi(name.c_str() + p + 1);
    const std::string block = table.Field(recNo, "MEMOFLD");
    const bool ownMemo = block.find_first_not_of(' ') != std::string::npos &&
                         memo.At(std::atoi(block.c_str())) == MemoFor(proc, rec);
    if (!ownMemo) ++f.badMemo;
    if (ownMemo && times == 1) ++f.intact;
  }
  for (int proc = 0; proc < o.procs; ++proc) {
    for (int r = 0; r < o.records; ++r) {
      if (!seen.count(RecordName(proc, r))) ++f.missing;
    }
  }
  return f;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--network") {
      o.network = true;
    } else if (arg == "--procs" || arg == "--records" || arg == "--dir") {
      const char* value = next();
      if (!value) return false;
      if (arg == "--procs") o.procs = std::atoi(value);
      if (arg == "--records") o.records = std::atoi(value);
      if (arg == "--dir") o.dir = value;
    } else {
      return false;
    }
  }
  return o.procs > 0 && o.records > 0;
}

int Main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr, "usage: %s [--network] [--procs P] [--records R] [--dir DIR]\n", argv[0]);
    return 2;
  }
  const bool ownDir = o.dir.empty();
  if (ownDir) {
    std::random_device random;
    o.dir = std::filesystem::temp_directory_path() / ("vortan-stress-" + std::to_string(random()));
  }
  std::filesystem::create_directories(o.dir);
  const LogBuilder fresh;
  std::ofstream(o.dir / "Q7k.DBF", std::ios::binary) << fresh.table;
  std::ofstream(o.dir / "Q7k.DBT", std::ios::binary) << fresh.memo;

  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> children;
  for (int proc = 0; proc < o.procs; ++proc) {
    const pid_t pid = fork();
    if (pid == 0) _exit(RunWorkstation(o, proc));
    if (pid > 0) children.push_back(pid);
  }
  int failedAppends = 0;
  for (pid_t pid : children) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) failedAppends += WEXITSTATUS(status);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const Findings f = Check(o);
  const int expected = o.procs * o.records;
  std::printf(
      "%s: %d processes x %d records = %d appends in %.2f s (%.0f appends/s)\n"
      "  table holds %d records; intact %d, missing %d, duplicated %d, wrong memo %d; "
      "appends that reported a failure %d\n",
      o.network ? "network mode (/N)" : "without /N", o.procs, o.records, expected, seconds,
      expected / seconds, f.stored, f.intact, f.missing, f.duplicated, f.badMemo, failedAppends);
  if (ownDir) std::filesystem::remove_all(o.dir);
  const bool whole = f.stored == expected && f.intact == expected && failedAppends == 0;
  return o.network && !whole ? 1 : 0;
}

}  // namespace
}  // namespace vortan::logrec

int main(int argc, char** argv) { return vortan::logrec::Main(argc, argv); }
