// The user's settings as the subcommands use them: read once, each bad
// line told once.
#include <ostream>

#include "toolbase/options.h"
#include "toolbase/tool_env.h"

namespace vortan::tools {

const settings::UserSettings& UserSettingsOf(ToolEnv& env) {
  if (!env.userSettings) {
    env.userSettings = settings::LoadUserSettings(env.files, env.getenv);
    for (const std::string& problem : env.userSettings->problems)
      env.err << "vortan-tool: " << problem << "\n";
  }
  return *env.userSettings;
}

bool ReadUnderLocks(ToolEnv& env, const ParsedArgs& parsed) {
  return parsed.Has("--network") || UserSettingsOf(env).network.value_or(false);
}

}  // namespace vortan::tools
