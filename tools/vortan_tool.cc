// vortan-tool: the companion command of the log program.  main() only
// finds the subcommand by name in the table below and runs it.
#include <iostream>
#include <string>
#include <vector>

#include "tools/tools.h"

namespace vortan::tools {
namespace {

// One line per subcommand; a new one is registered here.
constexpr Subcommand kSubcommands[] = {
    {"init", "create a new, empty log in a folder", RunInit},
    {"list", "show the records, newest first", RunList},
    {"export", "write the records as CSV, JSON or an SQLite database", RunExport},
    {"report", "sum the elapsed time per field value and period", RunReport},
    {"gaps", "show the stretches of the working day no record covers", RunGaps},
    {"chart", "draw each day's records across its hours", RunChart},
    {"check", "report every problem of a log's two files", RunCheck},
    {"add", "store a new record from the command line", RunAdd},
    {"import", "store the records export wrote as new records", RunImport},
    {"edit", "change fields, stamps or the memo of a record", RunEdit},
    {"delete", "mark records deleted", RunDelete},
    {"undelete", "clear the deletion mark of records", RunUndelete},
    {"start", "begin an entry, timed from now, at the shell prompt", RunStart},
    {"continue", "begin an entry with the fields of an earlier record", RunContinue},
    {"status", "show the entry in progress and its time so far", RunStatus},
    {"stop", "store the entry in progress as the program would", RunStop},
    {"cancel", "drop the entry in progress", RunCancel},
};

void Overview(std::ostream& out) {
  out << "Usage: vortan-tool SUBCOMMAND [OPTIONS] [ARGS]\n"
         "The companion command of vortan, the activity log.\n\n";
  for (const Subcommand& c : kSubcommands) {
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
  for (const Subcommand& c : kSubcommands) {
    if (c.name == words[0]) return RunOnSystem(c.run, std::span(words).subspan(1));
  }
  std::cerr << "vortan-tool: unknown subcommand '" << words[0] << "'\n"
            << "Try 'vortan-tool --help'.\n";
  return kExitUsage;
}
