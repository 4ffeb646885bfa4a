// The command line of the full-screen program.
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace vortan::shell {

// Takes the first argument as the action and refuses the command line if that argument is unknown
// or if more follow it. Matching is exact.
ArgumentCheck CheckArguments(const std::vector<std::string>& args) {
  using Action = ArgumentCheck::Action;
  auto actionOf = [](const std::string& arg) -> std::optional<Action> {
    if (arg == "/N" || arg == "/n") return Action::Run;
    if (arg == "--help") return Action::Help;
    if (arg == "--version") return Action::Version;
    return std::nullopt;
  };
  // The default result is Run with an empty refusal.
  if (args.empty()) return {};
  const std::optional<Action> first = actionOf(args[0]);
  if (first && args.size() == 1) return {*first, ""};
  // A known first argument shifts the blame to the second: "/N --help" names --help, while
  // "--network /N" names --network.
  const std::string refusal = first ? "unexpected argument \"" + args[1] + "\""
                                    : "unknown argument \"" + args[0] + "\"";
  return {Action::Refuse, "vortan: " + refusal +
                              "; usage: vortan [/N] (/N: network mode, the log shared under locks)"
                              " | vortan --help | vortan --version"};
}

}  // namespace vortan::shell
