// The date index: for every record of a log's table its start and stop
// day and its deletion mark, kept in the user's cache
// ($XDG_CACHE_HOME/vortan, else ~/.cache/vortan) under the log's identity,
// so that a question about a range of days reads only the records that
// start in it.  The index is a cache and nothing more: it is checked
// against the table before each use (size, change stamp, record count and
// a sample of records), made anew in one pass when the table changed in
// any way (appends included, since an append can hide a rewrite of an old
// record), and an index that cannot be read, written or trusted only
// costs the time of a full pass.  Other programs sharing the log need
// know nothing of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logrec/log_store.h"
#include "toolbase/dates.h"
#include "toolbase/tool_env.h"

namespace vortan::tools {

// What the index keeps of one record.
struct DateIndexEntry {
  static constexpr std::int32_t kNoDay = INT32_MIN;  // the stored date is not a date
  std::int32_t start = kNoDay, stop = kNoDay;        // DaysFromCivil
  // 0 live, 1 marked deleted, 2 a flag that is neither (always read, so
  // the pass tells of it as a full pass does).
  std::uint8_t kind = 0;
  bool operator==(const DateIndexEntry&) const = default;
};

// The digest an index file ends with, of all its bytes before it.
std::uint64_t DateIndexDigest(std::string_view bytes);

// The index file of the log with that identity; "" when there is no cache
// folder (neither variable set) or no identity.
std::string DateIndexFileOf(ToolEnv& env, const std::string& identity);

// The records of the open store whose start day lies in range, in record
// order, the deleted ones only when asked (and every record whose flag is
// neither live nor deleted): exactly the records a full pass would visit
// and keep by the range, among 1..RecordCount() as the store counts them
// once this returns.  nullopt when the index cannot serve (a store without
// a table file, no cache folder, a header that counts records the file
// lacks, a record that cannot be read): the caller then reads every
// record.  In network mode the count and the table's stamp are looked at
// under the table lock, so the answer is as fresh as a full pass's.
std::optional<std::vector<std::int32_t>> RecordsInRange(ToolEnv& env, logrec::LogStore& store,
                                                        const DateRange& range, bool includeDeleted);

}  // namespace vortan::tools
