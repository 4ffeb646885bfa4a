// Test helpers for the table engine: status printing and checks, and small
// builders that make table and memo files byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dbf/dbf.h"
#include "logrec/logrec.h"

namespace vortan::dbf {

// So a failed check reads "ErrLockFailed (540)".
inline void PrintTo(EngineStatus s, std::ostream* os) {
  *os << StatusName(s) << " (" << StatusCode(s) << ")";
}

}  // namespace vortan::dbf

#define EXPECT_STATUS(expr, code) EXPECT_EQ((expr), ::vortan::dbf::EngineStatus::code)
#define ASSERT_STATUS(expr, code) ASSERT_EQ((expr), ::vortan::dbf::EngineStatus::code)

// The engine's tests use the log's own table as their realistic table.
namespace vortan::dbf {
using logrec::kLogRecordLength;
using logrec::kLogTableFields;
}  // namespace vortan::dbf

namespace vortan::dbf::testing {

inline void PutLe(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

struct FieldDescriptor {
  std::string name;  // written as given, up to 11 bytes
  char type = 'C';
  std::uint8_t length = 1;
  std::uint8_t decimals = 0;
};

// A dBASE III table as bytes.  Header and record lengths follow from the
// fields unless set; records are padded with blanks to the record length.
struct TableBuilder {
  std::uint8_t version = 0x03;
  std::vector<FieldDescriptor> fields;
  std::vector<std::string> records;
  std::optional<std::int32_t> recordCount;  // default: records.size()
  int headerLength = -1;                    // -1: 32 + 32 * fields + 1
  int recordLength = -1;                    // -1: 1 + sum of the field lengths
  bool terminator = true;
  bool eofMarks = true;

  TableBuilder& Field(std::string name, std::uint8_t length, char type = 'C', std::uint8_t decimals = 0) {
    fields.push_back({std::move(name), type, length, decimals});
    return *this;
  }
  TableBuilder& Record(std::string bytes) {
    records.push_back(std::move(bytes));
    return *this;
  }
  int RecordLength() const {
    if (recordLength >= 0) return recordLength;
    int n = 1;
    for (const auto& f : fields) n += f.length;
    return n;
  }
  int HeaderLength() const {
    return headerLength >= 0 ? headerLength : 32 + 32 * static_cast<int>(fields.size()) + 1;
  }
  std::string Build() const {
    std::string out(32, '\0');
    out[0] = static_cast<char>(version);
    out[1] = 126, out[2] = 5, out[3] = 17;  // 2026-05-17
    PutLe(out, 4, static_cast<std::uint32_t>(recordCount.value_or(static_cast<std::int32_t>(records.size()))),
          4);
    PutLe(out, 8, HeaderLength(), 2);
    PutLe(out, 10, RecordLength(), 2);
    for (const auto& f : fields) {
      std::string d(32, '\0');
      d.replace(0, std::min<std::size_t>(f.name.size(), 11), f.name.substr(0, 11));
      d[11] = f.type;
      d[16] = static_cast<char>(f.length);
      d[17] = static_cast<char>(f.decimals);
      out += d;
    }
    if (terminator) out += '\x0D';
    out.resize(HeaderLength(), '\0');
    for (const auto& r : records) {
      std::string rec = r;
      rec.resize(RecordLength(), ' ');
      out += rec;
    }
    if (eofMarks) out += std::string(5, '\x1A');
    return out;
  }
};

// A memo file: header block with the next free block, then blocks as given.
inline std::string MemoFile(std::int32_t nextFree, const std::vector<std::string>& blocks = {}) {
  std::string out(512, '\0');
  PutLe(out, 0, static_cast<std::uint32_t>(nextFree), 4);
  for (const auto& b : blocks) {
    std::string block = b;
    block.resize(std::max<std::size_t>(1, (block.size() + 511) / 512) * 512, '\0');
    out += block;
  }
  return out;
}

inline std::string Bytes(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace vortan::dbf::testing

#include "platform/memory_platform.h"

namespace vortan::dbf::testing {

// One workstation over an in-memory drive, with the engine's default
// settings and a table "T.DBF" and memo file "T.DBT" to open.
class EngineTest : public ::testing::Test {
 protected:
  EngineStatus OpenTable(const TableBuilder& b, std::uint16_t mode = kModeExclusive) {
    files.PutFile("T.DBF", b.Build());
    return engine.OpenTable("T.DBF", mode, table);
  }
  EngineStatus OpenMemo(const std::string& bytes, std::uint16_t mode = kModeExclusive) {
    files.PutFile("T.DBT", bytes);
    return engine.OpenMemo("T.DBT", mode, memo);
  }
  std::string TableBytes() const { return files.FileBytes("T.DBF"); }
  std::string MemoBytes() const { return files.FileBytes("T.DBT"); }

  platform::MemoryFileSystem files;
  platform::FakeMemory memory;
  EngineState state;
  DbfEngine engine{state, files, memory};
  std::unique_ptr<DbfTable> table;
  std::unique_ptr<DbtMemoFile> memo;
};

// Three fields of widths 4, 8, 5: a record of 18 bytes.
inline TableBuilder SmallTable() {
  TableBuilder b;
  b.Field("CODE", 4).Field("NAME", 8).Field("QTY", 5, 'N', 2);
  return b;
}

}  // namespace vortan::dbf::testing
