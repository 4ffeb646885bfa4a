// Outside programs the user names (the editor of vortan-tool edit
// --editor, run in the foreground; the hook after a store, fed its input
// and held to a time limit): the real backend spawns them, the scripted
// one runs a function in their place so a test can play the user's edit
// on in-memory files.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vortan::platform {

class Programs {
 public:
  virtual ~Programs() = default;
  // Runs argv[0] (found on PATH when it holds no slash) with argv as its
  // words, never through a shell, on the process's standard streams and
  // environment, and waits for it to end.  While it runs the terminal and
  // Ctrl-C are its own.  Its exit status; 128 + N when signal N ended it;
  // -1 when it could not be started, the reason in LastErrorText.
  virtual int Run(const std::vector<std::string>& argv) = 0;
  // Runs argv[0] (a path) with argv as its words, never through a shell,
  // input on its standard input, its standard output sent to standard
  // error; ended (with whatever it started) when it runs longer than
  // timeoutMs.  Its exit status, 128 + N for signal N; kNotThere when no
  // such file exists, kNotStarted (the reason in LastErrorText) when it
  // could not be started, kTimedOut when it was ended.
  virtual int RunWithInput(const std::vector<std::string>& argv, std::string_view input, int timeoutMs) = 0;
  static constexpr int kNotStarted = -1, kNotThere = -2, kTimedOut = -3;
  virtual std::string LastErrorText() const = 0;
};

std::unique_ptr<Programs> MakePosixPrograms();

// For tests: each Run records argv and returns what play returns (127, as
// a shell for a missing program, when play is unset).
class ScriptedPrograms : public Programs {
 public:
  std::function<int(const std::vector<std::string>& argv)> play;
  std::vector<std::vector<std::string>> runs;
  int Run(const std::vector<std::string>& argv) override {
    runs.push_back(argv);
    return play ? play(argv) : 127;
  }
  // RunWithInput records argv and input and returns what feed returns
  // (kNotThere when unset).
  std::function<int(const std::vector<std::string>& argv, std::string_view input)> feed;
  std::vector<std::string> inputs;
  int RunWithInput(const std::vector<std::string>& argv, std::string_view input, int) override {
    runs.push_back(argv);
    inputs.emplace_back(input);
    return feed ? feed(argv, input) : kNotThere;
  }
  std::string LastErrorText() const override { return "no such program"; }
};

}  // namespace vortan::platform
