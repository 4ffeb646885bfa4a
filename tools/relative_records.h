// Records named by their place in time: "@1" is the live record with the
// latest start, "@2" the one before it, wherever a record number is taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolbase/toolbase.h"

namespace vortan::tools {

// "@N" with N of digits, 1 or more.
bool IsRelativeRecordWord(const std::string& word);

// Each -N among records (what the parser puts for @N) becomes the number of
// the Nth live record of the log in folder, counted from the latest start
// (on equal starts the lower number first, as continue picks it).
// kExitOk, or after a message kExitUnreadable (the log cannot be read) or
// kExitUsage (it has fewer live records).
int ResolveRelativeRecords(ToolEnv& env, std::string_view command, const std::optional<std::string>& folder,
                           std::vector<std::int32_t>& records);

}  // namespace vortan::tools
