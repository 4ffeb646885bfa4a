// The program shell: start-up, configuration, the full-screen session, the
// main command loop and the quick help.  May use screens/, logrec/,
// settings/, textkit/ and platform/.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "logrec/logrec.h"
#include "platform/platform.h"
#include "screens/screens.h"
#include "textkit/textkit.h"

namespace vortan::shell {

constexpr const char* kConfigFileName = "Q7FNAMES.CFG";
constexpr const char* kVersionText = "VORTAN ver " VORTAN_VERSION;

// Every program-wide variable, in slices each folder defines; a fresh
// ProgramState{} is the state start-up begins from.
struct ProgramState {
  textkit::EditorState Editor;
  logrec::LogConfig Config;
  screens::LogState Log;
};

using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// One run of the program over a platform.  Tests build as many as they
// like, over one shared in-memory file system.
class Program {
 public:
  // backends: the kinds of store beyond the files the log may be kept in.
  Program(platform::Platform& platform, Environment environment = logrec::ProcessEnvironment,
          logrec::StoreBackends backends = {});
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The whole run; the exit code is 0 on every path the program ends itself.
  int ProgramMain(const std::vector<std::string>& args);

  // The steps of ProgramMain, for tests that drive part of a run.
  // False when start-up ended the run (no memory, a NETDRIVE too long).
  bool StartUp(const std::vector<std::string>& args);
  // Q7FNAMES.CFG from the current folder, else from logFolder (ending in
  // '/', or empty for the current folder).
  void LoadConfiguration(const std::string& logFolder);
  void RunSession();
  void MainCommandLoop();
  void ShowQuickHelp();

  // Saves the entry in progress as it stands; for the process's last moment
  // on a signal or a terminal that went away.
  void KeepEntryBeforeEnding();

  ProgramState& State() { return state_; }
  // The line written to standard error after the full screen ended
  // ("" when there is none).
  const std::string& ErrorLine() const { return errorLine_; }

 private:
  void WriteConsoleLine(std::string_view text);

  platform::Platform& platform_;
  Environment environment_;
  ProgramState state_;
  screens::LogContext context_;
  std::vector<platform::Cell> screenSaveBuffer_;
  std::string errorLine_;
};

// What the command line asks for.  The program takes one argument at most:
// /N (or /n), --help or --version.  Anything else is refused before the
// full screen starts, so a mistyped switch (--network) never opens a shared
// log without its locks.
struct ArgumentCheck {
  enum class Action { Run, Help, Version, Refuse } action = Action::Run;
  std::string refusal;  // the line for standard error, when refused
};
ArgumentCheck CheckArguments(const std::vector<std::string>& args);
constexpr int kExitUsage = 2;

// The process entry: the arguments checked, --help and --version, then a
// Program over the real terminal.
int Main(int argc, char** argv);

}  // namespace vortan::shell
