// The values of add and edit as the command line gives them: FIELD=VALUE
// words and the memo.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/log_fields.h"
#include "tools/options.h"

namespace vortan::tools {

// The text fields given, code page 437, without the blanks around them.
using FieldValues = std::array<std::optional<std::string>, kTextFieldCount>;
// Tells why a value is refused, "; nothing was written"; kExitUsage.
int RefuseValue(ToolEnv& env, std::string_view command, const std::string& message);
// FIELD=VALUE words into fields: refused (the exit code, else kExitOk) for
// an unknown or repeated field, a character code page 437 lacks, a control
// character, or a value longer than its field.
int ParseFieldValues(ToolEnv& env, std::string_view command, const std::optional<std::string>& folder,
                     const std::vector<std::string>& words, FieldValues& fields);
// The memo of --memo TEXT, --memo - (standard input) or --memo-file F, as
// the memo editor keeps it (lines joined by CR LF); nullopt when none is
// given.  Refused as a value is; both --memo and --memo-file are a usage
// error.
int ParseMemoValue(ToolEnv& env, std::string_view command, const ParsedArgs& parsed,
                   std::optional<std::string>& memo);
// The text without the blanks around it.
std::string Stripped(std::string_view text);

}  // namespace vortan::tools
