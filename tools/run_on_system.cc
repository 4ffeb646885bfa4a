// A subcommand run on the real system: the POSIX files, the clock, the
// process environment, standard input and output.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "toolbase/toolbase.h"
#include "tools/terminal_stream.h"
#include "tools/tool_commands.h"

namespace vortan::tools {

namespace {

// Up to size bytes, fewer only at the end (0 there); -1 on a failure.
long ReadSome(int fd, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

// The whole of a file or of standard input, in large reads: the stream
// library's standard input, kept in step with C's, reads a byte per call.
bool ReadAll(int fd, std::string& bytes) {
  bytes.clear();
  constexpr std::size_t kPiece = 1 << 20;
  for (;;) {
    const std::size_t at = bytes.size();
    bytes.resize(at + kPiece);
    const long got = ReadSome(fd, bytes.data() + at, kPiece);
    if (got < 0) return false;
    bytes.resize(at + static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < kPiece) return true;
  }
}

}  // namespace

int RunOnSystem(ToolCommand command, std::span<const std::string> args, const logrec::StoreBackends& stores) {
  const std::unique_ptr<platform::FileSystem> files = platform::MakePosixFileSystem();
  const std::unique_ptr<platform::Clock> clock = platform::MakeSystemClock();
  const std::unique_ptr<platform::Memory> memory = platform::MakeSystemMemory();
  ToolEnv env{*files,
              *clock,
              *memory,
              std::cout,
              std::cerr,
              [](const std::string& name) -> std::optional<std::string> {
                const char* value = std::getenv(name.c_str());
                if (value == nullptr) return std::nullopt;
                return std::string(value);
              },
              [](const std::string& path, std::string& bytes) {
                const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) return false;
                const bool read = ReadAll(fd, bytes);
                if (fd != STDIN_FILENO) ::close(fd);
                return read;
              }};
  const std::unique_ptr<platform::Programs> programs = platform::MakePosixPrograms();
  env.programs = programs.get();
  env.stores = &stores;
  env.readInput = [](char* buffer, std::size_t size) { return ReadSome(STDIN_FILENO, buffer, size); };
  env.terminalColumns = [] {
    winsize size{};
    return ::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  };
  // A terminal gets its own character set on standard output, and no
  // control byte from a message (a path or a stored text it quotes) on
  // standard error; files and pipes get the bytes as written.
  const bool utf8 = Utf8Locale(env);
  std::streambuf* const outWas = std::cout.rdbuf();
  std::streambuf* const errWas = std::cerr.rdbuf();
  std::optional<TerminalStreamBuf> outShown, errShown;
  if (!utf8 && ::isatty(STDOUT_FILENO)) std::cout.rdbuf(&outShown.emplace(*outWas, false, false));
  if (::isatty(STDERR_FILENO)) std::cerr.rdbuf(&errShown.emplace(*errWas, utf8, true));
  const int result = FinishCommand(env, command(env, args));
  std::cout.flush();
  std::cerr.flush();
  // Taken before the buffers are put back, which clears the stream's state.
  const bool outputFailed = !std::cout;
  if (outShown) std::cout.rdbuf(outWas);
  if (errShown) std::cerr.rdbuf(errWas);
  // A full disk or a closed pipe must not pass for a complete export.
  if (outputFailed && result == kExitOk) {
    std::cerr << "vortan-tool: cannot write the output\n";
    return kExitWriteFailed;
  }
  return result;
}

}  // namespace vortan::tools
