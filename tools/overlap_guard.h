// The refusal of a span that overlaps a live record of the same person: one
// network name (FN15, folded as check --overlaps folds it) cannot work twice
// at once, so add, start --at, stop --at, edit and split look before they
// store, and store it anyway only when --allow-overlap is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "logrec/logrec.h"
#include "reports/reports.h"
#include "toolbase/toolbase.h"

namespace vortan::tools {

// A span about to be stored.
struct PlannedSpan {
  std::string_view name;             // FN15 as it will be stored, code page 437
  Interval span;                     // local minutes
  std::vector<std::int32_t> except;  // the records the change itself replaces
};
Interval IntervalOf(const StampedSpan& span);

// kExitOk when no live record of the name shares a minute with the span,
// or --allow-overlap is among parsed's options; kExitUsage after one line
// on stderr naming the record it overlaps; kExitUnreadable when the log
// cannot be read.
int RefuseOverlap(ToolEnv& env, std::string_view command, const ParsedArgs& parsed, const LogPaths& paths,
                  const PlannedSpan& planned);

// The same over the records of a log already open under a change's locks,
// read one by one through its store (a second opening would wait for them).
int RefuseOverlapIn(ToolEnv& env, std::string_view command, const ParsedArgs& parsed,
                    logrec::LogStore& storage, const PlannedSpan& planned);

// How many overlaps of one network name, as check --overlaps finds them,
// involve a record numbered from first to last (what an import stored);
// nullopt when the log cannot be read (told on stderr).
std::optional<std::size_t> CountOverlapsIn(ToolEnv& env, std::string_view command, const LogPaths& paths,
                                           std::int32_t first, std::int32_t last);

}  // namespace vortan::tools
