// The one table of vortan-tool's subcommands: each one's name, overview
// line, run, options, the words it takes and its help.  The dispatch, the
// parser of every subcommand and --help read it, and a test holds the
// completions and the manual page to it; a new subcommand is a new row.
// Adding one: its Run function in tool_commands.h, its row (options, words and
// help) in kSubcommands of subcommands.cc, its form in the SYNOPSIS of
// docs/vortan-tool.1 and its options in both completions; the tests of
// tests/tools/subcommand_table_test.cc fail until all of them agree.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "toolbase/toolbase.h"

namespace vortan::tools {

// The words a subcommand takes besides its options, by kind, as its
// synopsis shows them: record numbers N (words of digits, never a folder:
// a folder named by digits is given as ./0; or @K, the Kth live record from
// the latest start, for the rows that number records), FIELD=VALUE or FILTER words,
// and the log folder DIR (any other word).  The parser splits the words
// by it and refuses too few or too many of a kind.
struct WordsDef {
  int minRecords = 0;
  int maxRecords = 0;         // kAnyNumber for "N ..."
  bool recordsFirst = false;  // N before every other word
  bool fieldWords = false;    // FIELD=VALUE (or FILTER) words, any number
  bool folderNeeded = false;  // DIR; otherwise [DIR], at most one
  bool fromTo = false;        // FROM TO: two logs, folders or addresses, both needed
  // What N numbers, in the messages: a record, or undo's change.
  std::string_view numbered = "record";
};
inline constexpr int kAnyNumber = 1 << 30;

struct SubcommandDef {
  std::string_view name;
  std::string_view summary;  // one line for the overview
  ToolCommand run;
  // The words after the name in its usage, options and positional words
  // (its arity: DIR, [DIR], N ..., [FIELD=VALUE ...]) alike, as the manual
  // page's synopsis shows them; "\n" where the usage line wraps.
  std::string_view synopsis;
  // A second form of its usage, when it has one ("" for most).
  std::string_view otherForm = {};
  WordsDef words = {};     // what the synopsis shows of N, FIELD=VALUE and DIR
  std::string_view about;  // the help between the usage and the option lines
  // The option lines of the help, in their order, --help last; the parser
  // takes the options among them.
  std::span<const OptionDef> options;
  int helpColumn = 0;           // where the option lines' texts begin
  std::string_view notes;       // the help after the option lines
  std::string_view exitStatus;  // its last lines, "Exit status: ..."
};

// Every subcommand, in the overview's order.
std::span<const SubcommandDef> Subcommands();
// The row of a subcommand, or nullptr.
const SubcommandDef* FindSubcommand(std::string_view name);
// What --help prints: the usage, the row's texts and its option lines, and
// for a subcommand with --from the forms of a date before the exit status.
std::string SubcommandHelp(const SubcommandDef& subcommand);

}  // namespace vortan::tools
