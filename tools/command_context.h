// The start of every subcommand, worked out once: its name as the
// subcommand table and every message spell it, its outside world, its
// command line split by the table's row, and the paths of its log.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "toolbase/toolbase.h"

namespace vortan::tools {

class CommandContext {
 public:
  CommandContext(std::string_view name, ToolEnv& env) : name(name), env(env) {}

  // The command line by the row of the subcommand (StartCommand): nullopt
  // to go on, otherwise the exit code to end with (--help included).
  std::optional<int> Begin(std::span<const std::string> args);
  // The paths of the log of parsed.folder, resolved when first asked for,
  // so that a usage error is told before anything of the log is looked at.
  const LogPaths& Log();
  // "vortan-tool NAME: message" on standard error; returns code.
  int Fail(int code, std::string_view message) const;

  const std::string_view name;
  ToolEnv& env;
  ParsedArgs parsed;

 private:
  std::optional<LogPaths> log_;
};

// The common start of every subcommand: parses its words by the options
// of its row in the subcommand table, shows the help for --help, then
// splits the positional words by the row's WordsDef into records,
// fieldWords and folder, with a usage error for a record number no log
// holds and for too few or too many words of a kind.  nullopt to go on;
// otherwise the exit code to end with.
std::optional<int> StartCommand(ToolEnv& env, std::string_view command, std::span<const std::string> args,
                                ParsedArgs& parsed);

}  // namespace vortan::tools
