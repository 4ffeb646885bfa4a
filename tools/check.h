// check's reading of a log's bytes: the problems it finds and its summary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vortan::tools {

struct CheckProblem {
  bool inMemo = false;  // false: the table file
  std::uint64_t offset = 0;
  std::int64_t recNo = 0;  // 0: not about one record
  std::string message;     // UTF-8
  bool note = false;       // worth naming, but the log is sound
};

struct CheckSummary {
  std::int64_t records = 0;
  std::int64_t deleted = 0;
  std::int64_t memoBlocks = 0;
  std::uint64_t bytes = 0;  // both files
};

// Every problem of a log given as the bytes of its two files, in file order
// of the table, then the memo file's header problems.
std::vector<CheckProblem> CheckLogBytes(std::string_view table, std::string_view memo, CheckSummary& summary);

}  // namespace vortan::tools
