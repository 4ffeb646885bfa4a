// Small logs for the tool tests: the record tests' LogBuilder (the 21
// fields, records appended with their memos and the five end marks), with
// the offsets the check tests damage bytes at.
#pragma once

#include <string>
#include <string_view>

#include "tests/logrec/log_fixture.h"

namespace vortan::tools::testing {

class LogFixture : public logrec::testing::LogBuilder {
 public:
  using LogBuilder::LogBuilder;
  // A memo of nullopt leaves MEMOFLD blank, as other dBASE writers do.
  int Add(const std::map<std::string, std::string>& values,
          const std::optional<std::string>& memoText = std::string(), bool deleted = false) {
    return LogBuilder::Add(values, memoText, deleted ? '*' : ' ');
  }
  std::size_t RecordOffset(int recNo) const {
    return HeaderLength() + static_cast<std::size_t>(recNo - 1) * RecordLength();
  }
  // Offset of a field inside a record.
  static std::size_t FieldOffset(std::string_view name) {
    std::size_t at = 1;
    for (const dbf::FieldDef& f : logrec::kLogTableFields) {
      if (f.Name == name) return at;
      at += f.Width;
    }
    return 0;
  }
  static void Put16(std::string& s, std::size_t at, unsigned v) { logrec::testing::Put16(s, at, v); }
  static void Put32(std::string& s, std::size_t at, std::int32_t v) {
    logrec::testing::Put32(s, at, static_cast<std::uint32_t>(v));
  }
};

}  // namespace vortan::tools::testing
