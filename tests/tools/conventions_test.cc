// What every subcommand shares: -h is --help, and the one version number
// is the one the screen title and the manual pages show.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "logrec/logrec.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tool_commands.h"

namespace vortan::tools {
namespace {

TEST(Conventions, ShortHelpIsTheLongHelpForEverySubcommand) {
  testing::ToolTestEnv env;
  const std::pair<const char*, testing::ToolTestEnv::Command> commands[] = {
      {"init", RunInit},         {"check", RunCheck}, {"export", RunExport}, {"report", RunReport},
      {"add", RunAdd},           {"list", RunList},   {"edit", RunEdit},     {"delete", RunDelete},
      {"undelete", RunUndelete}, {"gaps", RunGaps},   {"chart", RunChart}};
  for (const auto& [name, command] : commands) {
    ASSERT_EQ(env.Run(command, {"--help"}), kExitOk) << name;
    const std::string help = env.out.str();
    EXPECT_EQ(help.rfind(std::string("Usage: vortan-tool ") + name, 0), 0u) << name;
    EXPECT_EQ(env.Run(command, {"/nowhere", "-h"}), kExitOk) << name;
    EXPECT_EQ(env.out.str(), help) << name;
    EXPECT_EQ(env.err.str(), "") << name;
  }
  // As the value of an option it is a value.
  EXPECT_EQ(env.Run(RunAdd, {"--memo", "-h", "/nowhere"}), kExitUnreadable);
}

TEST(Conventions, AFolderWithoutALogSaysHowToMakeOneInOneLine) {
  testing::ToolTestEnv env;
  env.files.AddFolder("/empty");
  const std::pair<std::vector<std::string>, testing::ToolTestEnv::Command> commands[] = {
      {{}, RunList},
      {{}, RunExport},
      {{"--sqlite", "/tmp/never.db"}, RunExport},
      {{}, RunReport},
      {{}, RunCheck},
      {{}, RunGaps},
      {{}, RunChart},
      {{"FN01=x"}, RunAdd},
      {{"1", "FN01=x"}, RunEdit},
      {{"1"}, RunDelete},
      {{"1"}, RunUndelete},
      // "No log" comes first, before a field the log's labels do not name.
      {{"Company=Acme"}, RunAdd},
      {{"Company=Acme"}, RunList},
      {{"--by", "Company"}, RunReport},
      {{"Company=Acme"}, RunStart},
      {{}, RunStatus},
      {{}, RunStop},
      {{}, RunContinue},
      {{}, RunImport}};
  for (const char* folder : {"/empty", "/no/such"}) {
    for (const auto& [words, command] : commands) {
      std::vector<std::string> args = words;
      args.push_back(folder);
      EXPECT_EQ(env.Run(command, args), kExitUnreadable) << args[0];
      const std::string message = env.err.str();
      EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
      EXPECT_NE(
          message.find("; no log there: make one with 'vortan-tool init " + std::string(folder) + "'\n"),
          std::string::npos)
          << message;
    }
  }
  // A log whose memo file is missing is damaged, not absent.
  env.files.PutFile("/empty/Q7k.DBF", "x");
  EXPECT_EQ(env.Run(RunCheck, {"/empty"}), kExitUnreadable);
  EXPECT_EQ(env.err.str().find("no log there"), std::string::npos) << env.err.str();
}

TEST(Conventions, OneVersionInTheTitleTheProgramsAndTheManualPages) {
  EXPECT_EQ(logrec::LogConfig{}.ScreenTitle, " VORTAN ver " VORTAN_VERSION " ");
  EXPECT_EQ(std::string(VORTAN_VERSION), "1.02");  // the title the users know
  for (const char* page : {"vortan.1", "vortan-tool.1", "vortan-config.5"}) {
    std::ifstream in(std::string(VORTAN_SOURCE_DIR) + "/docs/" + page);
    std::string header;
    std::getline(in, header);
    EXPECT_NE(header.find("\"VORTAN " VORTAN_VERSION "\""), std::string::npos) << page << ": " << header;
  }
}

}  // namespace
}  // namespace vortan::tools
