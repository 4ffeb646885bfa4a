// The entry in progress kept on disk: encoding and decoding an entry with
// full fields and a 4000-character memo, and the replacement of the real
// file (temporary file, fsync, rename) that every field exit pays for.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "logrec/logrec.h"
#include "platform/platform.h"

namespace vortan::logrec {
namespace {

EntryInProgress FullEntry() {
  EntryInProgress e;
  e.LogFolder = "/srv/log";
  e.Start = {textkit::DayNumberOf(20, 12, 2026), 9 * 3600};
  for (const LogFieldBinding& f : kLogFields) {
    BoundedText& member = e.Snapshot.Record.*f.member;
    member = std::string(member.capacity(), '\x84');
  }
  std::string memo;
  while (memo.size() < 4000) memo += "a line of the memo \xB3 with glyphs\r\n";
  SetMemoText(e.Snapshot.MemoText, memo.substr(0, 4000), 2);
  e.MemoEdited = true;
  e.NewMemoPending = false;
  return e;
}

void BM_EncodeEntry(benchmark::State& state) {
  const EntryInProgress e = FullEntry();
  for (auto _ : state) benchmark::DoNotOptimize(EncodeEntry(e));
}
BENCHMARK(BM_EncodeEntry);

void BM_DecodeEntry(benchmark::State& state) {
  const std::string text = EncodeEntry(FullEntry());
  EntryInProgress e;
  std::string error;
  for (auto _ : state) {
    if (!DecodeEntry(text, e, error)) state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_DecodeEntry);

void BM_WriteEntryFileReal(benchmark::State& state) {
  std::random_device random;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("vortan-entry-bench-" + std::to_string(random()));
  auto files = platform::MakePosixFileSystem();
  const std::string folder = (dir / "vortan").string();
  const EntryFilePaths paths{folder, folder + "/entry.json", folder + "/entry.json.lock", "/srv/log"};
  const std::string bytes = EncodeEntry(FullEntry());
  for (auto _ : state) {
    if (WriteEntryFile(*files, paths, bytes) != 0) state.SkipWithError("write failed");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteEntryFileReal)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vortan::logrec
