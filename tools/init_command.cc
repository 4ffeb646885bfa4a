// init DIR: a new, empty log for a new user.  The program itself never
// creates its files, so this is how a first log comes about.
#include <array>

#include "logrec/logrec.h"
#include "platform/platform.h"
#include "tools/database_log.h"
#include "tools/options.h"
#include "tools/tool_commands.h"
#include "tools/tool_env.h"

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

}  // namespace

std::string_view SampleConfig() {
  return {reinterpret_cast<const char*>(kSampleConfigBytes), sizeof kSampleConfigBytes};
}

int RunInit(ToolEnv& env, std::span<const std::string> args) {
  ParsedArgs parsed;
  if (auto done = StartCommand(env, "init", args, parsed)) return *done;
  if (IsDatabasePlace(parsed.folder)) return InitDatabase(env, *parsed.folder, parsed.Value("--labels"));
  if (parsed.Has("--labels")) return UsageError(env, "init", "--labels is for a log in a database");
  std::string dir = *parsed.folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string table = dir + "/Q7k.DBF", memo = dir + "/Q7k.DBT", config = dir + "/Q7FNAMES.CFG";
  if (const int made = env.files.MakeFolders(dir); made == 0) {
    env.out << "created " << dir << "/\n";
  } else if (made != platform::kFileExists) {
    env.err << "vortan-tool init: cannot create the folder " << dir << ": " << env.files.LastErrorText()
            << "\n";
    return kExitUnreadable;
  }

  // Both data files are checked before either is made, so a refusal
  // leaves the folder as it was.
  for (const std::string& path : {table, memo}) {
    if (std::string why = WhyNotNew(env.files, path); !why.empty()) {
      env.err << "vortan-tool init: " << path << ": " << why << "\n";
      return kExitUnreadable;
    }
  }
  struct NewFile {
    const std::string& path;
    std::string bytes;
  };
  std::vector<NewFile> made = {{table, logrec::NewLogTableBytes(env.clock.Now())},
                               {memo, logrec::NewLogMemoBytes()}};
  if (WhyNotNew(env.files, config).empty()) made.push_back({config, std::string(SampleConfig())});
  for (const NewFile& f : made) {
    std::string error;
    if (!CreateWith(env.files, f.path, f.bytes, error)) {
      env.err << "vortan-tool init: cannot create " << f.path << ": " << error << "\n";
      return kExitUnreadable;
    }
    env.out << "created " << f.path << "\n";
  }
  return kExitOk;
}

}  // namespace vortan::tools
