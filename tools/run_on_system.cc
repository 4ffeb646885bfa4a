// A subcommand run on the real system: the POSIX files, the clock, the
// process environment, standard input and output.
#include <sys/ioctl.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include "tools/tool_env.h"

namespace vortan::tools {

int RunOnSystem(ToolCommand command, std::span<const std::string> args) {
  const std::unique_ptr<platform::FileSystem> files = platform::MakePosixFileSystem();
  const std::unique_ptr<platform::Clock> clock = platform::MakeSystemClock();
  const std::unique_ptr<platform::Memory> memory = platform::MakeSystemMemory();
  ToolEnv env{*files, *clock, *memory, std::cout, std::cerr,
              [](const std::string& name) -> std::optional<std::string> {
                const char* value = std::getenv(name.c_str());
                if (value == nullptr) return std::nullopt;
                return std::string(value);
              },
              [](const std::string& path, std::string& bytes) {
                if (path == "-") {
                  std::ostringstream all;
                  all << std::cin.rdbuf();
                  bytes = all.str();
                  return !std::cin.bad();
                }
                std::ifstream in(path, std::ios::binary);
                if (!in) return false;
                bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                return !in.bad();
              }};
  env.terminalColumns = [] {
    winsize size{};
    return ::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  };
  const int result = command(env, args);
  std::cout.flush();
  // A full disk or a closed pipe must not pass for a complete export.
  if (!std::cout && result == kExitOk) {
    std::cerr << "vortan-tool: cannot write the output\n";
    return kExitWriteFailed;
  }
  return result;
}

}  // namespace vortan::tools
