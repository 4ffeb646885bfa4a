// The outside world of a subcommand and how it ends: the exit codes, and
// the files, clock, streams and environment it reaches through (so tests
// run it over in-memory ones).
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/programs.h"
#include "settings/settings.h"

namespace vortan::logrec {
class StoreBackends;
}  // namespace vortan::logrec

namespace vortan::tools {

// Exit codes of every subcommand.  1 means one thing to check and another
// to the commands of the entry in progress; no command has both meanings.
constexpr int kExitOk = 0;
constexpr int kExitProblem = 1;  // check found a problem
// start, status, stop, cancel and import --from: no entry in progress, or
// one in the way (started already, open in the program, a revision the
// program must finish).
constexpr int kExitEntryRefused = 1;
constexpr int kExitUsage = 2;        // bad command line, or a value add refuses
constexpr int kExitUnreadable = 3;   // the log files cannot be opened or read
constexpr int kExitWriteFailed = 4;  // add could not store the record, or the output failed
constexpr int kExitChanged = 5;      // edit, delete, undelete: the record changed meanwhile
constexpr int kExitNothingToDo = 6;  // undo: the journal holds no such change

// Records a command stored in one log, for the hook that runs after it.
struct StoredChange {
  std::string command;  // "add"
  std::string table;    // the log's table file, as the command named it
  std::string memo;
  std::vector<std::int32_t> recNos;  // in the order written
};

// The outside world of a subcommand.  main() fills it with the real file
// system, clock and streams; tests with in-memory ones.
struct ToolEnv {
  platform::FileSystem& files;
  platform::Clock& clock;
  platform::Memory& memory;
  std::ostream& out;
  std::ostream& err;
  // The value of an environment variable, or nullopt when it is not set.
  std::function<std::optional<std::string>(const std::string&)> getenv;
  // The whole of a file the user names (read-only access is enough), or of
  // standard input for "-"; false when it cannot be read.
  std::function<bool(const std::string& path, std::string& bytes)> readFile;
  // The width of the terminal standard output goes to, or 0 when it goes
  // elsewhere (unset: never a terminal).
  std::function<int()> terminalColumns = {};
  // The next up to size bytes of standard input (fewer only at its end, 0
  // there), or -1 when it cannot be read; for a command that reads its
  // input as it goes.  Unset: readFile("-") gives it whole.
  std::function<long(char* buffer, std::size_t size)> readInput = {};
  // The user's settings file, read at its first use (UserSettingsOf).
  std::optional<settings::UserSettings> userSettings = {};
  // Runs the user's editor (edit --editor) and the hook after a store;
  // unset: there is none to run.
  platform::Programs* programs = nullptr;
  // What the command stored, noted as each change is kept (ChangeNote).
  std::vector<StoredChange> stored = {};
  // The kinds of store beyond the log's own files that main registered;
  // unset: the files only.
  const logrec::StoreBackends* stores = nullptr;
  // The labels a server's log holds, read at their first use in a command
  // (its address, and the labels; nullopt when they could not be had):
  // each look is a connection of its own.
  std::optional<std::pair<std::string, std::optional<std::vector<std::string>>>> serverLabels = {};
};

// The user's settings (settings/settings.h), read once per command; each
// line that cannot be used is told on stderr the first time.
const settings::UserSettings& UserSettingsOf(ToolEnv& env);

// A subcommand: the words after its name in, the exit code out.
using ToolCommand = int (*)(ToolEnv& env, std::span<const std::string> args);

}  // namespace vortan::tools
