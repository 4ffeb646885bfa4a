// A log on a PostgreSQL server as the subcommands reach it: its address
// given where a folder goes, the connection and opening, the one line that
// tells each fault with its exit code, and init of a new log there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pgstore/pgstore.h"
#include "toolbase/tool_env.h"

namespace vortan::tools {

// Whether the log's place is a database address (never a path).
bool IsDatabasePlace(const std::optional<std::string>& place);

// The exit code of a fault: 3 for a server not reached and a log not
// there, 4 for a write refused or a connection lost, 5 for a record
// changed meanwhile, 2 for a log that is there already.
int ExitCodeOf(const pgstore::Outcome& outcome);
// "vortan-tool COMMAND: message" on stderr, with the init hint when the
// database holds no such log; returns ExitCodeOf(outcome).
int ReportDatabase(ToolEnv& env, std::string_view command, const pgstore::Outcome& outcome,
                   std::string_view place);
// Connects to place and opens its log: kExitOk, or the code after a line.
int OpenDatabaseLog(ToolEnv& env, std::string_view command, const std::string& place, pgstore::Database& db);
// Connects only (a log there or not): kExitOk, or the code after a line.
int ConnectDatabase(ToolEnv& env, std::string_view command, const std::string& place, pgstore::Database& db);

// check of a log in a database: its schema, its numbering and the values
// an outside writer may have left; "sound: ..." or the problems (exit 1).
int CheckDatabase(ToolEnv& env, const std::string& place);
// The labels a database's log holds; nullopt when they cannot be read
// (the open of the log that follows tells why).
std::optional<pgstore::Labels> DatabaseLabels(const std::string& place);

}  // namespace vortan::tools
