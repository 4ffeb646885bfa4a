// vortan-tool: the companion command of the log program.  main() only
// finds the subcommand by name in the subcommand table and runs it.
#include <iostream>
#include <string>
#include <vector>

#include "logrec/log_store.h"
#include "pgstore/pgstore.h"
#include "toolbase/toolbase.h"
#include "tools/subcommands.h"
#include "tools/tool_commands.h"

namespace vortan::tools {
namespace {

void Overview(std::ostream& out) {
  out << "Usage: vortan-tool SUBCOMMAND [OPTIONS] [ARGS]\n"
         "The companion command of vortan, the activity log.\n\n";
  for (const SubcommandDef& c : Subcommands()) {
    out << "  " << c.name << std::string(10 - c.name.size(), ' ') << c.summary << "\n";
  }
  out << "\n'vortan-tool SUBCOMMAND --help' explains one of them.\n";
}

}  // namespace
}  // namespace vortan::tools

int main(int argc, char** argv) {
  using namespace vortan::tools;
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    Overview(std::cerr);
    return kExitUsage;
  }
  if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
    Overview(std::cout);
    return kExitOk;
  }
  if (words[0] == "--version") {
    std::cout << "vortan-tool " << VORTAN_VERSION << "\n";
    return kExitOk;
  }
  // The kinds of store beyond the log's own files register here; every
  // subcommand opens whichever the log's address names.
  vortan::logrec::StoreBackends stores;
  stores.Register(vortan::pgstore::PostgresBackend());
  if (const SubcommandDef* c = FindSubcommand(words[0]))
    return RunOnSystem(c->run, std::span(words).subspan(1), stores);
  std::cerr << "vortan-tool: unknown subcommand '" << words[0] << "'\n"
            << "Try 'vortan-tool --help'.\n";
  return kExitUsage;
}
