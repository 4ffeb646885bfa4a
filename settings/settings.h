// The user's own settings: the small text file $XDG_CONFIG_HOME/vortan/config
// (else ~/.config/vortan/config) that both programs read at start.  It names
// the log to use when neither a folder nor NETDRIVE is given, whether the
// program shares the log under locks, the report's defaults, the field of
// tags, the hourly rates, the working week and other names for the fifteen
// fields.  Uses only the platform's file system, so tests
// read it from in-memory files.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace vortan::settings {

// Another name for a text field: "alias client = FN04" makes client=Acme
// mean FN04=Acme wherever a field is named.
struct FieldAlias {
  std::string name;  // as written, UTF-8; matched in any letter case
  int field = 0;     // 0-based: 3 for FN04
};

// "rate Company=Acme 90": the records the condition keeps (a filter word,
// FIELD=VALUE, FIELD==VALUE or FIELD!=VALUE) are paid 90 an hour.
struct HourlyRate {
  std::string condition;  // as written, UTF-8; the tools read it as a filter word
  long centsPerHour = 0;  // 9000 for 90 or 90.00
};

// The days of the week that are working days, Monday first.
using WorkingDays = std::array<bool, 7>;

struct UserSettings {
  std::string path;                     // the file read ("" when there is no place for it)
  std::optional<std::string> log;       // the log folder
  std::optional<bool> network;          // yes: the program starts as with /N
  std::optional<std::string> by;        // report's field
  std::optional<std::string> period;    // report's period: day, week or month
  std::optional<std::string> sort;      // list's order: start or number
  std::vector<FieldAlias> aliases;      // in the order of the file
  std::optional<std::string> tags;      // the field that holds blank-separated tags
  std::vector<HourlyRate> rates;        // in the order of the file: the first that keeps a record counts
  std::optional<std::string> currency;  // "EUR": upper-case letters
  std::optional<WorkingDays> workdays;  // unset: Monday to Friday
  // The working hours, minutes since midnight, from before to; unset:
  // 08:00-18:00.
  std::optional<std::pair<int, int>> workhours;
  // One text per line that was not used: "PATH: line N: why".  The rest of
  // the file is used all the same.
  std::vector<std::string> problems;
};

using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// $XDG_CONFIG_HOME/vortan/config, else $HOME/.config/vortan/config (a
// relative XDG_CONFIG_HOME is ignored, as the base directory rules say);
// "" when neither variable gives a place.
std::string ConfigFilePath(const EnvironmentLookup& environment);

// The settings a file's text holds; path names it in the problems.
UserSettings ParseUserSettings(std::string_view text, const std::string& path);

// The settings of the user's file; a missing file is no error (no
// settings, no problems), one that cannot be read is one problem.
UserSettings LoadUserSettings(platform::FileSystem& files, const EnvironmentLookup& environment);

// The aliases of the user's file, for a command that only needs them.
std::vector<FieldAlias> ConfiguredAliases(platform::FileSystem& files, const EnvironmentLookup& environment);

// "90" or "87.50" (at most two places): cents; nullopt for anything else.
std::optional<long> ParseCents(std::string_view amount);
// "mon-fri", "mon-thu,sat", "fri-mon": the days named, Monday first;
// nullopt for anything else.
std::optional<WorkingDays> ParseWorkingDays(std::string_view text);
// "08:00-18:00" (up to 24:00), start before end: minutes since midnight.
std::optional<std::pair<int, int>> ParseWorkingHours(std::string_view text);

// The alias of that name (any letter case), or nullptr.
const FieldAlias* FindAlias(const std::vector<FieldAlias>& aliases, std::string_view name);

}  // namespace vortan::settings
