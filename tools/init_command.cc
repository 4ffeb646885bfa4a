// init DIR: a new, empty log for a new user.  The program itself never
// creates its files, so this is how a first log comes about.
#include <array>

#include "logrec/logrec.h"
#include "platform/platform.h"
#include "toolbase/toolbase.h"
#include "tools/command_context.h"
#include "tools/tool_commands.h"

namespace vortan::tools {

namespace {

constexpr unsigned char kSampleConfigBytes[] = {
#include "sample_config.inc"
};

// "" when path names no file yet; otherwise the reason it cannot be created.
std::string WhyNotNew(platform::FileSystem& files, const std::string& path) {
  platform::FileHandle handle = platform::kNoFile;
  int status = files.Open(path, handle);
  if (status == 0) {
    (void)files.Close(handle);
    return "already exists; nothing was written";
  }
  if (status == 2) return "";
  if (status == 3) return "the folder does not exist";
  return "already exists and cannot be opened (" + files.LastErrorText() + "); nothing was written";
}

// Makes path anew holding bytes, never over a file that is there (one made
// meanwhile by someone else included).  A file that could not be written
// whole is removed again, so init can be run once more.  False with the
// first failure's reason in error.
bool CreateWith(platform::FileSystem& files, const std::string& path, std::string_view bytes,
                std::string& error) {
  platform::FileHandle handle = platform::kNoFile;
  if (files.CreateShared(path, handle) != 0) {
    error = files.LastErrorText();
    return false;
  }
  bool written = files.WriteAt(handle, 0, bytes.data(), bytes.size()) == 0;
  if (!written) error = files.LastErrorText();
  if (files.Close(handle) != 0 && written) {
    written = false;
    error = files.LastErrorText();
  }
  if (!written) (void)files.Remove(path);
  return written;
}

// What init finds at the place of one of the log's files: nothing, the
// bytes of a new file (its first ones, or all), or anything else.
enum class Found { Nothing, Part, Whole, Other };

Found WhatIsAt(platform::FileSystem& files, const std::string& path, std::string_view fresh, bool table) {
  platform::FileHandle handle = platform::kNoFile;
  if (files.Open(path, handle) == 2) return Found::Nothing;
  if (handle == platform::kNoFile) return Found::Other;
  std::uint64_t size = 0;
  std::string bytes;
  bool ours = files.Size(handle, size) == 0 && size <= fresh.size();
  if (ours) {
    bytes.resize(static_cast<std::size_t>(size));
    ours = bytes.empty() || files.ReadAt(handle, 0, bytes.data(), bytes.size()) == 0;
  }
  (void)files.Close(handle);
  if (!ours) return Found::Other;
  std::string expected(fresh.substr(0, bytes.size()));
  // The header's date of last update is the day of that init.
  for (std::size_t i = 1; table && i <= 3 && i < bytes.size(); ++i) expected[i] = bytes[i];
  if (bytes != expected) return Found::Other;
  return bytes.size() == fresh.size() ? Found::Whole : Found::Part;
}

}  // namespace

std::string_view SampleConfig() {
  return {reinterpret_cast<const char*>(kSampleConfigBytes), sizeof kSampleConfigBytes};
}

namespace {

// init ADDRESS: the log made in one transaction, with the labels of
// labelsFile when given, else of Q7FNAMES.CFG in the current folder, else
// the sample's.  A log there already is refused, exit 2.
int InitDatabase(ToolEnv& env, const std::string& place, const std::optional<std::string>& labelsFile) {
  std::string config;
  if (labelsFile) {
    if (!env.readFile(*labelsFile, config)) {
      env.err << "vortan-tool init: cannot read " << *labelsFile << "\n";
      return kExitUsage;
    }
  } else if (!env.readFile("Q7FNAMES.CFG", config)) {
    config = SampleConfig();
  }
  pgstore::Database db;
  if (const int code = ConnectDatabase(env, "init", place, db); code != kExitOk) return code;
  const pgstore::Outcome made = db.Create(pgstore::LabelsOfConfig(config));
  if (!made.Ok()) return ReportDatabase(env, "init", made, place);
  env.out << "created the log \"" << db.Where().log << "\" in " << db.Where().shown << "\n";
  return kExitOk;
}

}  // namespace

int RunInit(ToolEnv& env, std::span<const std::string> args) {
  CommandContext c("init", env);
  if (auto done = c.Begin(args)) return *done;
  const ParsedArgs& parsed = c.parsed;
  if (IsDatabasePlace(parsed.folder)) return InitDatabase(env, *parsed.folder, parsed.Value("--labels"));
  if (parsed.Has("--labels")) return UsageError(env, c.name, "--labels is for a log in a database");
  std::string dir = *parsed.folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string table = dir + "/Q7k.DBF", memo = dir + "/Q7k.DBT", config = dir + "/Q7FNAMES.CFG";
  if (const int made = env.files.MakeFolders(dir); made == 0) {
    env.out << "created " << dir << "/\n";
  } else if (made != platform::kFileExists) {
    return c.Fail(kExitUnreadable, "cannot create the folder " + dir + ": " + env.files.LastErrorText());
  }

  struct NewFile {
    const std::string& path;
    std::string bytes;
  };
  std::vector<NewFile> made = {{table, logrec::NewLogTableBytes(env.clock.Now())},
                               {memo, logrec::NewLogMemoBytes()}};
  // An init that ended between its files, or inside one, left the bytes
  // of a new log, no record among them, and not both files whole: this
  // one makes the log anew.
  const Found found[2] = {WhatIsAt(env.files, table, made[0].bytes, true),
                          WhatIsAt(env.files, memo, made[1].bytes, false)};
  const bool unfinished = found[0] != Found::Other && found[1] != Found::Other &&
                          !(found[0] == Found::Whole && found[1] == Found::Whole) &&
                          !(found[0] == Found::Nothing && found[1] == Found::Nothing);
  if (unfinished) {
    for (int i = 0; i < 2; ++i)
      if (found[i] != Found::Nothing) (void)env.files.Remove(made[static_cast<std::size_t>(i)].path);
    env.out << "finishing the log an earlier init began in " << dir << "\n";
  }
  // Both data files are checked before either is made, so a refusal
  // leaves the folder as it was.
  for (const std::string& path : {table, memo}) {
    if (std::string why = WhyNotNew(env.files, path); !why.empty()) {
      return c.Fail(kExitUnreadable, path + ": " + why);
    }
  }
  if (WhyNotNew(env.files, config).empty()) made.push_back({config, std::string(SampleConfig())});
  for (const NewFile& f : made) {
    std::string error;
    if (!CreateWith(env.files, f.path, f.bytes, error)) {
      return c.Fail(kExitUnreadable, "cannot create " + f.path + ": " + error);
    }
    env.out << "created " << f.path << "\n";
  }
  return kExitOk;
}

}  // namespace vortan::tools
