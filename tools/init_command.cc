// init DIR: a new, empty log for a new user.  The program itself never
// creates its files, so this is how a first log comes about.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/tools.h"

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

}  // namespace

std::string_view SampleConfig() {
  return {reinterpret_cast<const char*>(kSampleConfigBytes), sizeof kSampleConfigBytes};
}

bool CreateNewRealFile(const std::string& path, std::string_view bytes, std::string& error) {
  // "x": the open fails if the file exists, so a file made meanwhile by
  // someone else is not replaced either; mode 0666 less the umask.
  std::FILE* f = std::fopen(path.c_str(), "wbx");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0) written = false;
  if (!written) error = std::strerror(errno);
  return written;
}

bool MakeRealFolders(const std::string& dir, std::string& error) {
  std::error_code failure;
  const bool made = std::filesystem::create_directories(dir, failure);
  if (failure) error = failure.message();
  return made;
}

int RunInit(ToolEnv& env, std::span<const std::string> args) {
  return RunInitWith(env, args, CreateNewRealFile, MakeRealFolders);
}

int RunInitWith(ToolEnv& env, std::span<const std::string> args, const CreateNewFile& create,
                const MakeFolders& makeFolders) {
  ParsedArgs parsed;
  if (auto done = StartCommand(env, "init", args, parsed)) return *done;
  if (parsed.positional.size() != 1) return UsageError(env, "init", "give the folder to create the log in");
  std::string dir = parsed.positional[0];
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string table = dir + "/Q7k.DBF", memo = dir + "/Q7k.DBT", config = dir + "/Q7FNAMES.CFG";
  if (makeFolders) {
    std::string error;
    if (makeFolders(dir, error)) {
      env.out << "created " << dir << "/\n";
    } else if (!error.empty()) {
      env.err << "vortan-tool init: cannot create the folder " << dir << ": " << error << "\n";
      return kExitUnreadable;
    }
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
  std::vector<NewFile> made = {{table, logrec::NewLogTableBytes(env.clock.Now())}, {memo, dbf::NewMemoFileBytes()}};
  if (WhyNotNew(env.files, config).empty()) made.push_back({config, std::string(SampleConfig())});
  for (const NewFile& f : made) {
    std::string error;
    if (!create(f.path, f.bytes, error)) {
      env.err << "vortan-tool init: cannot create " << f.path << ": " << error << "\n";
      return kExitUnreadable;
    }
    env.out << "created " << f.path << "\n";
  }
  return kExitOk;
}

}  // namespace vortan::tools
