// A subcommand's command line: its options, its positional words, the log
// folder and FIELD=VALUE words among them, --help and usage errors.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolbase/tool_env.h"

namespace vortan::tools {

// One line of a subcommand's option list: an option, or a word such as
// FIELD=VALUE, which the parser never takes for an option.
struct OptionDef {
  std::string_view name;  // "--csv"
  bool takesValue = false;
  std::string_view value = {};  // what --help calls the value ("DATE")
  std::string_view help = {};   // its lines in --help, "\n" between them
  // May be given more than once; any other option with a value given twice
  // is refused, since one of the two values would be dropped unseen.
  bool repeatable = false;
};

struct ParsedArgs {
  std::vector<std::pair<std::string, std::string>> options;  // in order given
  std::vector<std::string> positional;
  // The positional words by kind (StartCommand, by the row's WordsDef).
  std::vector<std::int32_t> records;
  std::vector<std::string> fieldWords;
  std::optional<std::string> folder;
  bool Has(std::string_view name) const;
  // The last value given for the option, or nullopt.
  std::optional<std::string> Value(std::string_view name) const;
};

// Splits args into the options of optionDefs and positional words; "--name=value"
// is accepted too.  On an unknown option, a missing value or a value given
// twice to an option that is not repeatable: false, with the reason in
// error.
bool ParseArgs(std::span<const std::string> args, std::span<const OptionDef> optionDefs, ParsedArgs& parsed,
               std::string& error);

// A reading command takes the program's locks: --network, or network = yes
// in the user's settings (the log is shared).
bool ReadUnderLocks(ToolEnv& env, const ParsedArgs& parsed);

// A word FIELD=VALUE, as opposed to a folder: a name before the '=' with no
// slash in it.
bool IsAssignment(const std::string& word);

// Reports a usage error of a subcommand on stderr and returns kExitUsage.
int UsageError(ToolEnv& env, std::string_view command, std::string_view message);

// A word of digits only: always a record number, never a folder (a folder
// named by digits is given as ./0).
bool IsRecordNumberWord(const std::string& word);
// Its number, 1 or more (and no more than a table can count); nullopt for
// 0, for a number too large and for any other word.
std::optional<std::int32_t> ParseRecordNumber(const std::string& word);
// What a usage message says of a digits word ParseRecordNumber refuses.
std::string RecordNumberError(const std::string& word);

}  // namespace vortan::tools
