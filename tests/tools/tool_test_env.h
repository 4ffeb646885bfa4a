// A ToolEnv over in-memory files, environment and user files, for running
// the subcommands in-process.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "logrec/logrec.h"
#include "platform/memory_files.h"
#include "platform/memory_platform.h"
#include "tests/tools/log_fixture.h"
#include "tools/tool_commands.h"
#include "tools/tools.h"

namespace vortan::tools::testing {

// The lines of an output, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Every write moves the clock on, so work that goes by time (import's
// batches) ends part way.
class SlowWrites : public platform::FileSystemWrapper {
 public:
  SlowWrites(platform::FileSystem& target, platform::FakeClock& clock, const std::uint64_t& ms)
      : FileSystemWrapper(target), clock_(clock), ms_(ms) {}
  int WriteAt(platform::FileHandle handle, std::uint64_t offset, const void* buf, std::size_t n) override {
    clock_.Advance(ms_);
    return FileSystemWrapper::WriteAt(handle, offset, buf, n);
  }

 private:
  platform::FakeClock& clock_;
  const std::uint64_t& ms_;
};

struct ToolTestEnv {
  using Command = int (*)(ToolEnv&, std::span<const std::string>);

  int Run(Command command, const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    ToolEnv env = Env();
    return FinishCommand(env, command(env, args));
  }

  // The outside world Run gives a command, for calling the parts of one.
  ToolEnv Env() {
    ToolEnv env{through ? *through : files,
                clock,
                memory,
                out,
                err,
                [this](const std::string& name) -> std::optional<std::string> {
                  if (auto it = environment.find(name); it != environment.end()) return it->second;
                  return std::nullopt;
                },
                [this](const std::string& path, std::string& bytes) {
                  auto it = userFiles.find(path);
                  if (it == userFiles.end()) return false;
                  bytes = it->second;
                  return true;
                }};
    env.terminalColumns = [this] { return terminalColumns; };
    env.programs = &programs;
    env.stores = stores;
    return env;
  }

  // Another command running meanwhile, as from another shell: the same
  // files (never through the wrapper), clock and environment, its own
  // output.
  ToolEnv SecondCommand(std::ostream& o, std::ostream& e) {
    ToolEnv env = Env();
    return ToolEnv{files, clock, memory, o, e, env.getenv, env.readFile};
  }

  // The private state of the log /log (its entry, its journal) when
  // XDG_STATE_HOME is /state.
  logrec::EntryFilePaths StatePaths() {
    logrec::EntryFilePaths paths;
    EXPECT_TRUE(logrec::LocateEntryFile(
        files,
        [](const std::string& n) {
          return n == "XDG_STATE_HOME" ? std::optional<std::string>("/state") : std::nullopt;
        },
        "/log", paths));
    return paths;
  }
  std::string JournalPath() { return logrec::JournalFileOf(StatePaths()); }

  void Put(const LogFixture& log, const std::string& dir = "/log") {
    files.AddFolder(dir);
    files.PutFile(dir + "/Q7k.DBF", log.table);
    files.PutFile(dir + "/Q7k.DBT", log.memo);
  }

  // A Q7FNAMES.CFG in the current folder: the title, then the labels.
  void Labels(const std::vector<std::string>& lines) {
    std::string cfg;
    for (const std::string& l : lines) cfg += l + "\r\n";
    userFiles["Q7FNAMES.CFG"] = cfg;
  }

  platform::MemoryFileSystem files;
  platform::FileSystem* through = nullptr;  // a wrapper of files the command uses instead
  const logrec::StoreBackends* stores =
      nullptr;  // the kinds of store beyond the files, as main registers them
  platform::FakeClock clock;
  platform::FakeMemory memory;
  std::map<std::string, std::string> environment;
  std::map<std::string, std::string> userFiles;  // by path; "-" is standard input
  platform::ScriptedPrograms programs;           // the editor of edit --editor
  int terminalColumns = 0;  // what the terminal on standard output is as wide as; 0: no terminal
  std::ostringstream out, err;
};

}  // namespace vortan::tools::testing
