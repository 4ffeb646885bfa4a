// The user's settings file as the subcommands use it: the default log, the
// field aliases, report's defaults, and a bad line told once.
#include <gtest/gtest.h>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

class ToolSettings : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  using testing::ToolTestEnv::Run;
  ToolSettings() {
    environment["XDG_CONFIG_HOME"] = "/cfg";
    environment["NETNAME"] = "kim";
    clock.Set(2024, 5, 6, 17, 0, 0);
    files.AddFolder("/cfg/vortan");
    for (const char* dir : {"/work", "/other"}) Put(LogFixture{}, dir);
  }
  void Settings(const std::string& text) { files.PutFile("/cfg/vortan/config", text); }
  std::string Field(const std::string& dir, int recNo, std::string_view name) const {
    const std::string value =
        logrec::testing::TableView(files.FileBytes(dir + "/Q7k.DBF")).Field(recNo, name);
    return value.substr(0, value.find_last_not_of(' ') + 1);
  }
};

TEST_F(ToolSettings, TheConfiguredLogIsUsedWhenNoFolderNorNetdriveIsGiven) {
  Settings("log = /work\nalias client = FN04\n");
  ASSERT_EQ(Run(RunAdd, {"client=Acme", "--start", "09:00", "--stop", "10:00"}), kExitOk) << err.str();
  EXPECT_EQ(Field("/work", 1, "FN04"), "Acme");
  // A folder given, or NETDRIVE, wins.
  ASSERT_EQ(Run(RunAdd, {"CLIENT=Zeta", "/other"}), kExitOk) << err.str();
  EXPECT_EQ(Field("/other", 1, "FN04"), "Zeta");
  environment["NETDRIVE"] = "/other";
  ASSERT_EQ(Run(RunAdd, {"FN01=N"}), kExitOk) << err.str();
  EXPECT_EQ(Field("/other", 2, "FN01"), "N");
  environment.erase("NETDRIVE");
  // The alias names the field in list's filters and report's --by too.
  ASSERT_EQ(Run(RunList, {"client=acme"}), kExitOk) << err.str();
  EXPECT_NE(out.str().find("Acme"), std::string::npos) << out.str();
  ASSERT_EQ(Run(RunReport, {"--by", "client"}), kExitOk) << err.str();
  EXPECT_NE(out.str().find("Acme      1:00"), std::string::npos) << out.str();
  // Without a configured log the current folder stays the log folder.
  Settings("alias client = FN04\n");
  EXPECT_EQ(Run(RunAdd, {"client=x"}), kExitUnreadable);
  EXPECT_NE(err.str().find("vortan-tool init ."), std::string::npos) << err.str();
}

TEST_F(ToolSettings, ReportDefaultsComeFromTheSettingsAndTheCommandLineWins) {
  Settings("log = /work\nby = FN02\nperiod = day\n");
  ASSERT_EQ(Run(RunAdd, {"FN02=Survey", "--date", "2024-05-06", "--start", "09:00", "--stop", "09:30"}),
            kExitOk);
  ASSERT_EQ(Run(RunReport, {}), kExitOk) << err.str();
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "FN02    2024-05-06  Total");
  ASSERT_EQ(Run(RunReport, {"--by", "FN01", "--period", "month"}), kExitOk) << err.str();
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "FN01    2024-05  Total");
}

// A bad line is told once per command and the rest of the file is used; a
// missing file is no error.
TEST_F(ToolSettings, ABadLineIsToldOnceAndTheRestCounts) {
  Settings("log = /work\nlog /x\nalias client = FN04\n");
  ASSERT_EQ(Run(RunAdd, {"client=Acme"}), kExitOk);
  EXPECT_EQ(err.str(), "vortan-tool: /cfg/vortan/config: line 2: not a setting (write key = value)\n");
  EXPECT_EQ(Field("/work", 1, "FN04"), "Acme");
  files.Remove("/cfg/vortan/config");
  ASSERT_EQ(Run(RunList, {"/work"}), kExitOk);
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace vortan::tools
