// The prologue every subcommand shares.
#include "tools/command_context.h"

#include <ostream>

namespace vortan::tools {

std::optional<int> CommandContext::Begin(std::span<const std::string> args) {
  return StartCommand(env, name, args, parsed);
}

const LogPaths& CommandContext::Log() {
  if (!log_) log_ = ResolveLogPaths(env, parsed.folder);
  return *log_;
}

int CommandContext::Fail(int code, std::string_view message) const {
  env.err << "vortan-tool " << name << ": " << message << "\n";
  return code;
}

}  // namespace vortan::tools
