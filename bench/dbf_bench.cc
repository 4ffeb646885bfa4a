// The table engine on real files: open, a full sequential read of the log
// layout (32767 records of 512 bytes), every field of a record, an append
// with memo, a rewrite in place; and the floor for the read, one plain
// 512-byte pread per record of the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dbf/dbf.h"
#include "logrec/logrec.h"

namespace vortan::dbf {

using logrec::kLogRecordLength;
using logrec::kLogTableFields;
using logrec::NewLogTableBytes;
namespace {

// Times the engine's table and memo calls on a generated log, with plain preads of the same layout
// beside them. An engine benchmark builds its own BenchLog and then an Engine; except in
// BM_OpenTable, OpenAndRead opens the table and fills a record buffer before timing starts.
// BenchLog is declared first so that it is destroyed last and its folder outlives the Engine.
constexpr int kRecords = 32767;

// A log table of kRecords records and its memo file in a fresh folder.
class BenchLog {
 public:
  BenchLog() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vortan-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern and returns a pointer into it, so dir_ keeps a copy.
    dir_ = mkdtemp(pattern.data());
    std::string table = NewLogTableBytes(platform::LocalTime{});
    // The record count sits at offset 4, low byte first: 32767 is stored as FF 7F 00 00. It must
    // agree with the number of records added below.
    for (int i = 0; i < 4; ++i) table[4 + i] = static_cast<char>(kRecords >> (8 * i));
    std::string record(kLogRecordLength, ' ');
    // Byte 0 stays blank, which marks the record as not deleted. The text is exactly ten
    // characters, so the record keeps its length.
    record.replace(1, 10, "FILE-00042");
    for (int n = 0; n < kRecords; ++n) table += record;
    table += std::string(5, '\x1A');
    // The temporary stream is closed at the end of the statement, so the whole table is on file
    // before a benchmark opens it.
    std::ofstream(TablePath(), std::ios::binary) << table;
    std::ofstream(MemoPath(), std::ios::binary) << NewMemoFileBytes();
  }
  ~BenchLog() { std::filesystem::remove_all(dir_); }
  std::string TablePath() const { return dir_ + "/Q7k.DBF"; }
  std::string MemoPath() const { return dir_ + "/Q7k.DBT"; }

 private:
  std::string dir_;
};

struct Engine {
  // The log table opened as the program opens it, with record `recNo` in
  // buffer; false (the benchmark skipped) when that fails.
  bool OpenAndRead(benchmark::State& s, const BenchLog& log, std::int32_t recNo, std::uint8_t* buffer) {
    std::int16_t deleted = 0;
    // The read runs only after a successful open, so table is not dereferenced while empty.
    if (engine.OpenTable(log.TablePath(), kModeShared, table) == EngineStatus::Ok &&
        engine.ReadRecord(*table, recNo, buffer, deleted) == EngineStatus::Ok)
      return true;
    s.SkipWithError("open");
    return false;
  }

  std::unique_ptr<platform::FileSystem> files = platform::MakePosixFileSystem();
  std::unique_ptr<platform::Memory> memory = platform::MakeSystemMemory();
  EngineState state;
  // The members it is built from must stay declared above it: they are initialised in order, and
  // *files and *memory need their pointers set.
  DbfEngine engine{state, *files, *memory};
  std::unique_ptr<DbfTable> table;
};

void BM_OpenTable(benchmark::State& s) {
  BenchLog log;
  Engine e;
  for (auto _ : s) {
    // A fresh pointer for each pass, closed again inside the loop, so the time is that of an open
    // and close pair and open tables do not pile up.
    std::unique_ptr<DbfTable> table;
    if (e.engine.OpenTable(log.TablePath(), kModeShared, table) != EngineStatus::Ok) s.SkipWithError("open");
    (void)e.engine.CloseTable(table);
  }
}
BENCHMARK(BM_OpenTable);

void BM_SequentialRead(benchmark::State& s) {
  BenchLog log;
  Engine e;
  std::uint8_t buffer[kLogRecordLength];
  if (!e.OpenAndRead(s, log, 1, buffer)) return;
  for (auto _ : s) {
    // Record numbers start at 1, so the last one is kRecords itself. One iteration is the whole
    // pass, and the item count below turns it into records per second.
    for (std::int32_t n = 1; n <= kRecords; ++n) {
      std::int16_t deleted = 0;
      if (e.engine.ReadRecord(*e.table, n, buffer, deleted) != EngineStatus::Ok) s.SkipWithError("read");
    }
    benchmark::DoNotOptimize(buffer);
  }
  s.SetItemsProcessed(s.iterations() * kRecords);
  (void)e.engine.CloseTable(e.table);
}
BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond);

// The floor: what the engine's write-through reads cost at the least.
void BM_PreadFloor(benchmark::State& s) {
  BenchLog log;
  int fd = ::open(log.TablePath().c_str(), O_RDWR);
  // A 32-byte header, 32 bytes for each field and one closing byte: 21 fields give 705. Record 1
  // starts there and record 2 at 705 + 512 = 1217.
  const off_t headerLength = 32 + 32 * static_cast<off_t>(kLogTableFields.size()) + 1;
  std::uint8_t buffer[kLogRecordLength];
  for (auto _ : s) {
    for (std::int32_t n = 1; n <= kRecords; ++n) {
      if (::pread(fd, buffer, kLogRecordLength, headerLength + off_t{n - 1} * kLogRecordLength) !=
          kLogRecordLength)
        s.SkipWithError("pread");
    }
    benchmark::DoNotOptimize(buffer);
  }
  s.SetItemsProcessed(s.iterations() * kRecords);
  ::close(fd);
}
BENCHMARK(BM_PreadFloor)->Unit(benchmark::kMillisecond);

// The record is read once, before the loop, so this measures finding and extracting fields in
// memory, without file reads. Items are fields, not records.
void BM_GetAllFields(benchmark::State& s) {
  BenchLog log;
  Engine e;
  std::uint8_t buffer[kLogRecordLength];
  if (!e.OpenAndRead(s, log, 1, buffer)) return;
  std::string value;
  char type = 0;
  for (auto _ : s) {
    for (const auto& f : kLogTableFields) {
      (void)e.engine.GetField(*e.table, f.Name, type, buffer, value);
      benchmark::DoNotOptimize(value.data());
    }
  }
  s.SetItemsProcessed(s.iterations() * kLogTableFields.size());
}
BENCHMARK(BM_GetAllFields);

void BM_AppendWithMemo(benchmark::State& s) {
  BenchLog log;
  Engine e;
  e.state.MemoLimit = 4096;
  std::uint8_t buffer[kLogRecordLength];
  if (!e.OpenAndRead(s, log, 1, buffer)) return;
  std::unique_ptr<DbtMemoFile> memo;
  if (e.engine.OpenMemo(log.MemoPath(), kModeShared, memo) != EngineStatus::Ok)
    return s.SkipWithError("memo");
  std::string text = "Called the customer about the order.\r\nThey will ring back on Monday.";
  std::vector<std::uint8_t> area(4096, 0);
  for (auto _ : s) {
    // Text and terminator are set again in every pass, so each append gets the same memo whatever
    // the last one left in area. The text is 68 characters, so the zero goes to area[68].
    std::copy(text.begin(), text.end(), area.begin());
    area[text.size()] = 0;
    std::string blockText;
    char type = 0;
    // The order matters: AppendMemo yields the block text, PutField stores it in the record
    // buffer, and only then is the record appended. A failure stops the later steps. Both files
    // grow with every pass.
    if (e.engine.AppendMemo(*memo, area.data(), blockText) != EngineStatus::Ok ||
        e.engine.PutField(*e.table, "MEMOFLD", type, buffer, blockText) != EngineStatus::Ok ||
        e.engine.AppendRecord(*e.table, kAppendAtEnd, buffer) != EngineStatus::Ok)
      s.SkipWithError("append");
  }
  (void)e.engine.CloseMemo(memo);
  (void)e.engine.CloseTable(e.table);
}
BENCHMARK(BM_AppendWithMemo);

void BM_RewriteInPlace(benchmark::State& s) {
  BenchLog log;
  Engine e;
  std::uint8_t buffer[kLogRecordLength];
  if (!e.OpenAndRead(s, log, 100, buffer)) return;
  std::int32_t n = 1;
  for (auto _ : s) {
    if (e.engine.WriteRecord(*e.table, n, buffer) != EngineStatus::Ok) s.SkipWithError("write");
    // Steps through the table and wraps: 1 gives 2, and 32767 gives 0 + 1 = 1. The number stays
    // within the existing records, so the writes are rewrites and not appends.
    n = n % kRecords + 1;
  }
  (void)e.engine.CloseTable(e.table);
}
BENCHMARK(BM_RewriteInPlace);

}  // namespace
}  // namespace vortan::dbf
