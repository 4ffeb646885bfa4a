// The process entry of the full-screen program.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "pgstore/pgstore.h"
#include "shell/shell.h"

namespace vortan::shell {

namespace {

// Runs the program from its arguments to its exit status. Main answers help, version and refused
// arguments at once, then takes the terminal, registers the PostgreSQL store and hands control to
// a Program for the session. The platform must outlive the Program, which works on it, and an
// error line is printed only after both are gone.
constexpr const char* kHelp =
    "Usage: vortan [/N]\n"
    "\n"
    "A full-screen log of timed activities.  T starts a record and its timer,\n"
    "Ctrl-Enter stores it, B browses the stored records, F finds one, F1 shows\n"
    "the quick help and Esc leaves.\n"
    "\n"
    "  /N          share the log with other workstations (byte-range locks)\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "Environment:\n"
    "  NETDRIVE        folder of the log files Q7k.DBF and Q7k.DBT (default: here)\n"
    "  NETNAME         your name, stored in the fifteenth field of new records\n"
    "  VORTAN_PRINTER  printer: a device, a file, or |command (default /dev/lp0)\n"
    "  XDG_STATE_HOME  the entry in progress is kept in its vortan folder\n"
    "                  (default ~/.local/state/vortan)\n"
    "\n"
    "The title and field labels are read from Q7FNAMES.CFG in the current folder,\n"
    "else in the NETDRIVE folder.\n"
    "See vortan(1).\n";

}  // namespace

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Checked before the terminal is taken, so --help and --version also work with their output sent
  // to a file or a pipe.
  const ArgumentCheck check = CheckArguments(args);
  switch (check.action) {
    case ArgumentCheck::Action::Help:
      std::fputs(kHelp, stdout);
      return 0;
    case ArgumentCheck::Action::Version:
      std::printf("vortan %s\n", kVersionText);
      return 0;
    case ArgumentCheck::Action::Refuse:
      std::fprintf(stderr, "%s\n", check.refusal.c_str());
      return kExitUsage;
    case ArgumentCheck::Action::Run:
      break;
  }
  auto real = platform::RealPlatform::Create();
  if (!real) {
    std::fputs("vortan: standard input and output must be a terminal\n", stderr);
    return 1;
  }
  // The kinds of store beyond the log's own files register here; the
  // screens open whichever NETDRIVE's address names.
  logrec::StoreBackends backends;
  backends.Register(pgstore::PostgresBackend());
  std::string errorLine;
  {
    Program program(real->Get(), logrec::ProcessEnvironment, std::move(backends));
    // The hook holds a reference to program, so it has to be cleared before the block ends and
    // program is destroyed.
    real->SetEndingHook([&program] { program.KeepEntryBeforeEnding(); });
    program.ProgramMain(args);
    real->SetEndingHook(nullptr);
    // Copied out because program ends with this block.
    errorLine = program.ErrorLine();
  }
  // The platform is let go before the message is written, so that it lands on the user's ordinary
  // terminal screen.
  real.reset();
  if (!errorLine.empty()) std::fprintf(stderr, "%s\n", errorLine.c_str());
  return 0;
}

}  // namespace vortan::shell

int main(int argc, char** argv) { return vortan::shell::Main(argc, argv); }
