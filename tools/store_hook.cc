// The user's hook after a store: an executable
// $XDG_CONFIG_HOME/vortan/hooks/on-store, run once after a command that
// stored records, with those records on its standard input as export
// --jsonl writes them.  It runs after the records are on the disk, so it
// can change neither them nor the command's exit status: a hook that
// fails, or runs too long, is told as a warning.
#include <algorithm>
#include <map>
#include <ostream>
#include <sstream>

#include "logrec/logrec.h"
#include "settings/settings.h"
#include "toolbase/toolbase.h"
#include "tools/export.h"
#include "tools/tool_commands.h"

namespace vortan::tools {

namespace {

// Long enough for a hook that hands the records to a server, short enough
// that a hung one does not hold the shell.
constexpr int kHookTimeoutMs = 10000;

std::string HookPath(ToolEnv& env) {
  const std::string config = settings::ConfigFilePath(env.getenv);
  constexpr std::string_view kFile = "config";
  if (config.size() < kFile.size()) return "";
  return config.substr(0, config.size() - kFile.size()) + "hooks/on-store";
}

bool IsThere(ToolEnv& env, const std::string& path) {
  platform::FileHandle h = platform::kNoFile;
  const int opened = env.files.OpenReadOnly(path, h);
  if (opened == 0) (void)env.files.Close(h);
  constexpr int kFileNotFound = 2, kPathNotFound = 3;
  return opened != kFileNotFound && opened != kPathNotFound;
}

// The stored records of one log, read back as they now are, in record
// order; a record that can no longer be read is left out.
std::vector<KeptRecord> ReadBack(ToolEnv& env, const std::string& command, const LogPaths& paths,
                                 std::vector<std::int32_t> recNos) {
  std::vector<KeptRecord> records;
  std::sort(recNos.begin(), recNos.end());
  recNos.erase(std::unique(recNos.begin(), recNos.end()), recNos.end());
  if (recNos.empty()) return records;
  // Under the locks, as the command wrote them: another workstation may be
  // writing the log meanwhile.
  LogReader reader(env, command, kWriterLocks);
  if (!reader.Open(paths)) return records;
  // From the newest down: most stores are appends at the end.
  LogReader::Pass pass;
  pass.includeDeleted = true;
  pass.newestFirst = true;
  pass.quiet = true;
  (void)reader.Scan(pass, [&](const StoredRecord& r) {
    // One whose memo cannot be read would be told without it.
    if (!r.memoUnread && std::binary_search(recNos.begin(), recNos.end(), r.recNo)) records.emplace_back(r);
    return r.recNo > recNos.front();
  });
  std::reverse(records.begin(), records.end());
  return records;
}

void RunStoreHook(ToolEnv& env) {
  if (env.stored.empty() || env.programs == nullptr) return;
  const std::string hook = HookPath(env);
  if (hook.empty() || !IsThere(env, hook)) return;
  const std::string command = env.stored.front().command;
  // The changes of one log together, in the order the command made them.
  std::map<std::string, std::pair<LogPaths, std::vector<std::int32_t>>> byLog;
  std::vector<std::string> logs;
  for (const StoredChange& c : env.stored) {
    auto [at, added] = byLog.try_emplace(c.table, LogPaths{c.table, c.memo}, std::vector<std::int32_t>{});
    if (added) logs.push_back(c.table);
    at->second.second.insert(at->second.second.end(), c.recNos.begin(), c.recNos.end());
  }
  env.stored.clear();
  std::ostringstream lines;
  for (const std::string& table : logs) {
    const auto& [paths, recNos] = byLog[table];
    const std::vector<KeptRecord> records = ReadBack(env, command, paths, recNos);
    // A record the command marked deleted (delete) is told as such, in the
    // form export --jsonl --deleted gives.
    const bool anyDeleted = std::any_of(records.begin(), records.end(),
                                        [](const KeptRecord& r) { return r.View().deleted; });
    WriteJsonLines(lines, LoadColumnNames(env, logrec::FolderOfPath(paths.table)), anyDeleted,
                   [&](const RecordSink& add) {
                     for (const KeptRecord& r : records) add(r.View());
                   });
  }
  const int status = env.programs->RunWithInput({hook, command}, lines.str(), kHookTimeoutMs);
  if (status == 0 || status == platform::Programs::kNotThere) return;
  std::string what;
  if (status == platform::Programs::kTimedOut) {
    what = "ran longer than " + std::to_string(kHookTimeoutMs / 1000) + " s and was ended";
  } else if (status == platform::Programs::kNotStarted) {
    what = "could not be started: " + env.programs->LastErrorText();
  } else if (status > 128) {
    what = "was ended by signal " + std::to_string(status - 128);
  } else {
    what = "exited with status " + std::to_string(status);
  }
  env.err << "vortan-tool " << command << ": warning: the hook " << hook << " " << what
          << "; the records are stored all the same\n";
}

}  // namespace

int FinishCommand(ToolEnv& env, int result) {
  // What the command printed comes before anything the hook says.
  env.out.flush();
  RunStoreHook(env);
  return result;
}

}  // namespace vortan::tools
