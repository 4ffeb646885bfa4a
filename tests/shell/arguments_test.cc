// The program's command line: /N, /n, --help and --version, one at a time;
// everything else refused with a usage line that names /N.
#include <gtest/gtest.h>

#include "shell/shell.h"

namespace vortan::shell {
namespace {

using Action = ArgumentCheck::Action;

TEST(CheckArguments, TakesItsFourArgumentsAloneAndRefusesTheRest) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::string named;  // the argument the refusal names
  } cases[] = {
      {{}, Action::Run, ""},
      {{"/N"}, Action::Run, ""},
      {{"/n"}, Action::Run, ""},
      {{"--help"}, Action::Help, ""},
      {{"--version"}, Action::Version, ""},
      // A switch that looks like network mode must not start without it.
      {{"--network"}, Action::Refuse, "unknown argument \"--network\""},
      {{"-N"}, Action::Refuse, "unknown argument \"-N\""},
      {{"/NET"}, Action::Refuse, "unknown argument \"/NET\""},
      {{"/X"}, Action::Refuse, "unknown argument \"/X\""},
      {{""}, Action::Refuse, "unknown argument \"\""},
      {{"-h"}, Action::Refuse, "unknown argument \"-h\""},
      {{"x", "/N"}, Action::Refuse, "unknown argument \"x\""},
      {{"/N", "/N"}, Action::Refuse, "unexpected argument \"/N\""},
      {{"/n", "--help"}, Action::Refuse, "unexpected argument \"--help\""},
      {{"--help", "x"}, Action::Refuse, "unexpected argument \"x\""},
  };
  for (const Case& c : cases) {
    const std::string trace = ::testing::PrintToString(c.args);
    const ArgumentCheck check = CheckArguments(c.args);
    EXPECT_EQ(check.action, c.action) << trace;
    if (c.action != Action::Refuse) {
      EXPECT_EQ(check.refusal, "") << trace;
      continue;
    }
    EXPECT_EQ(check.refusal.rfind("vortan: " + c.named + "; usage: vortan [/N]", 0), 0u)
        << trace << ": " << check.refusal;
    EXPECT_EQ(check.refusal.find('\n'), std::string::npos) << trace;
  }
}

}  // namespace
}  // namespace vortan::shell
