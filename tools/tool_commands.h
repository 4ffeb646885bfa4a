// The subcommands of vortan-tool: each one's run (the subcommand table in
// subcommands.cc lists them), and init, which creates a new, empty log.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "toolbase/toolbase.h"

namespace vortan::tools {

// ---- the subcommands ------------------------------------------------------
// Each takes the words after its name and returns the exit code.

int RunCheck(ToolEnv& env, std::span<const std::string> args);
int RunExport(ToolEnv& env, std::span<const std::string> args);
int RunReport(ToolEnv& env, std::span<const std::string> args);
int RunAdd(ToolEnv& env, std::span<const std::string> args);
int RunImport(ToolEnv& env, std::span<const std::string> args);
int RunList(ToolEnv& env, std::span<const std::string> args);
int RunEdit(ToolEnv& env, std::span<const std::string> args);
int RunDelete(ToolEnv& env, std::span<const std::string> args);
int RunUndelete(ToolEnv& env, std::span<const std::string> args);
int RunGaps(ToolEnv& env, std::span<const std::string> args);
int RunChart(ToolEnv& env, std::span<const std::string> args);

int RunSplit(ToolEnv& env, std::span<const std::string> args);
int RunJoin(ToolEnv& env, std::span<const std::string> args);
int RunUndo(ToolEnv& env, std::span<const std::string> args);
int RunCopy(ToolEnv& env, std::span<const std::string> args);

int RunStart(ToolEnv& env, std::span<const std::string> args);
int RunContinue(ToolEnv& env, std::span<const std::string> args);
int RunStatus(ToolEnv& env, std::span<const std::string> args);
int RunStop(ToolEnv& env, std::span<const std::string> args);
int RunCancel(ToolEnv& env, std::span<const std::string> args);

// ---- init ---------------------------------------------------------------

// The sample Q7FNAMES.CFG that init writes where there is none.
std::string_view SampleConfig();

// init DIR: Q7k.DBF, Q7k.DBT and (when missing) Q7FNAMES.CFG in DIR, made
// with its parents when it is missing, all through env.files.
int RunInit(ToolEnv& env, std::span<const std::string> args);

// What follows every subcommand: the user's hook on-store, when the
// command stored records (RunStoreHook).  The command's exit code.
int FinishCommand(ToolEnv& env, int result);

// Runs a subcommand on the real file system, clock and memory, the process
// environment, standard input and output, with the stores main registered.
int RunOnSystem(ToolCommand command, std::span<const std::string> args, const logrec::StoreBackends& stores);

}  // namespace vortan::tools
