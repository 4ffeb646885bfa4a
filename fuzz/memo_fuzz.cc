// Arbitrary bytes as a memo file: read the memo at every block number the
// file could name, and at a few that lie outside it, then append one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbf/dbf.h"
#include "platform/memory_platform.h"

using namespace vortan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose MemoLimit; the rest is the file.
  std::int32_t limit = static_cast<std::int32_t>(data[0] | (data[1] << 8)) % 9000 - 10;
  platform::MemoryFileSystem files;
  platform::FakeMemory memory;
  files.SetCapacity(1 << 20);
  files.PutFile("M.DBT", std::string(reinterpret_cast<const char*>(data + 2), size - 2));
  dbf::EngineState state;
  state.MemoLimit = limit;
  dbf::DbfEngine engine(state, files, memory);
  std::unique_ptr<dbf::DbtMemoFile> memo;
  if (engine.OpenMemo("M.DBT", dbf::kModeShared, memo) != dbf::EngineStatus::Ok) return 0;
  std::vector<std::uint8_t> buffer(limit > 0 ? limit : 1);
  std::int64_t blocks = static_cast<std::int64_t>(size) / 512 + 2;
  const std::string extra[] = {"        -1", "2147483647", "-2147483648",
                               "9999999999", "          ", std::to_string(memo->NextFreeBlock)};
  for (std::int64_t b = 0; b < blocks && b < 64; ++b) {
    std::string text = std::to_string(b);
    (void)engine.ReadMemo(*memo, buffer.data(), std::string(10 - text.size(), ' ') + text);
  }
  for (const auto& text : extra) (void)engine.ReadMemo(*memo, buffer.data(), text);
  std::vector<std::uint8_t> area(buffer.size() + 1, 'x');
  area.back() = 0;
  std::string blockText;
  (void)engine.AppendMemo(*memo, area.data(), blockText);
  (void)engine.RefreshMemo(*memo);
  (void)engine.CloseMemo(memo);
  return 0;
}
