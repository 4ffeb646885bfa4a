// Arbitrary bytes as a table file: open it with both window settings, read
// every record and every field, and append one record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbf/dbf.h"
#include "platform/memory_platform.h"

using namespace vortan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks the window settings, the rest is the file.
  std::uint8_t knobs = data[0];
  platform::MemoryFileSystem files;
  platform::FakeMemory memory;
  files.SetCapacity(1 << 20);
  files.PutFile("T.DBF", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  dbf::EngineState state;
  state.WindowRecords = knobs & 0x07;
  state.ReloadMode = (knobs >> 3) & 1;
  state.WriteThrough = (knobs >> 4) & 1;
  dbf::DbfEngine engine(state, files, memory);
  std::unique_ptr<dbf::DbfTable> table;
  std::uint16_t mode = (knobs >> 5) & 1 ? dbf::kModeShared : dbf::kModeExclusive;
  if (engine.OpenTable("T.DBF", mode, table) != dbf::EngineStatus::Ok) return 0;
  std::vector<std::uint8_t> record(table->RecordLength);
  std::int32_t last = std::min<std::int32_t>(table->RecordCount, 300);
  for (std::int32_t n = 0; n <= last + 1; ++n) {
    std::int16_t deleted = 0;
    (void)engine.ReadRecord(*table, n, record.data(), deleted);
    for (const auto& d : table->Descriptors) {
      char type = 0;
      std::string value;
      (void)engine.GetField(*table, d.Name, type, record.data(), value);
      (void)engine.PutField(*table, d.Name, type, record.data(), "fuzz");
    }
  }
  (void)engine.AppendRecord(*table, dbf::kAppendAtEnd, record.data());
  if (table->RecordCount >= 2) (void)engine.AppendRecord(*table, 1, record.data());
  (void)engine.RefreshTable(*table);
  (void)engine.CloseTable(table);
  if (table) table.reset();
  return 0;
}
