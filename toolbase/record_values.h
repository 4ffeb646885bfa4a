// The values of add and edit as the command line gives them: FIELD=VALUE
// words and the memo.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolbase/log_fields.h"
#include "toolbase/options.h"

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
// A memo as the memo editor keeps it: lines joined by CR LF, no trailing
// line break (a text file's last one is not part of the text); false with
// the reason on a control character, a character code page 437 lacks, or a
// memo longer than the program's limit.
bool MemoFromUtf8(std::string_view utf8, std::string& memo, std::string& error);
// Code page 437 text as the memo editor keeps it: every line break (LF, CR
// or CR LF) as CR LF; false on a control character or a memo longer than
// the program's limit, with the reason in error told of subject ("the
// memo").
bool MemoFromStoredText(std::string_view cp437, std::string_view subject, std::string& memo,
                        std::string& error);
// The text without the blanks around it.
std::string Stripped(std::string_view text);

}  // namespace vortan::tools
