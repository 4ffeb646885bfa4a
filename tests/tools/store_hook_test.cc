// The hook on-store: run once after each command that stored records, with
// exactly those records as export --jsonl writes them; never after a
// command that stored nothing; a failing hook is a warning that changes
// neither the log nor the exit status.
#include <gtest/gtest.h>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

constexpr const char* kHook = "/cfg/vortan/hooks/on-store";

class StoreHook : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  using testing::ToolTestEnv::Run;
  StoreHook() {
    environment["XDG_CONFIG_HOME"] = "/cfg";
    environment["XDG_STATE_HOME"] = "/state";
    environment["NETNAME"] = "kim";
    clock.Set(2026, 12, 18, 17, 0, 0);
    files.AddFolder("/cfg/vortan/hooks");
    files.PutFile(kHook, "#!/bin/sh\n");
    programs.feed = [](const std::vector<std::string>&, std::string_view) { return 0; };
    LogFixture log;
    log.Add({{"FN01", "Old"}, {"STARTDATE", "12/17/26"}, {"STARTTIME", "09:00"}, {"ELAPSETIME", "01:00"}});
    Put(log);
  }
  // The lines export --jsonl (--deleted) gives of these records.
  std::string Exported(const std::vector<int>& recNos, bool deleted = false) {
    std::vector<std::string> args = {"--jsonl", "/log"};
    if (deleted) args.insert(args.begin(), "--deleted");
    EXPECT_EQ(ToolTestEnv::Run(RunExport, args), kExitOk);
    std::string kept;
    const std::vector<std::string> lines = testing::Lines(out.str());
    for (const int n : recNos) kept += lines[static_cast<std::size_t>(n - 1)] + "\n";
    return kept;
  }
};

TEST_F(StoreHook, EachCommandThatStoresFeedsItsRecordsOnce) {
  ASSERT_EQ(Run(RunAdd, {"FN01=Acme", "--start", "09:00", "--stop", "10:00", "/log"}), kExitOk) << err.str();
  ASSERT_EQ(programs.runs.size(), 1u);
  EXPECT_EQ(programs.runs[0], (std::vector<std::string>{kHook, "add"}));
  EXPECT_EQ(programs.inputs[0], Exported({2}));

  userFiles["-"] = "{\"FN01\": \"a\"}\n{\"FN01\": \"b\"}\n{\"FN01\": \"c\"}\n";
  ASSERT_EQ(Run(RunImport, {"/log"}), kExitOk) << err.str();
  ASSERT_EQ(programs.runs.size(), 2u);
  EXPECT_EQ(programs.runs[1][1], "import");
  EXPECT_EQ(programs.inputs[1], Exported({3, 4, 5}));

  ASSERT_EQ(Run(RunEdit, {"1", "FN01=Older", "/log"}), kExitOk) << err.str();
  EXPECT_EQ(programs.inputs.back(), Exported({1}));
  // A record marked deleted is told with the deleted flag, as --deleted has it.
  ASSERT_EQ(Run(RunDelete, {"4", "/log"}), kExitOk) << err.str();
  EXPECT_EQ(programs.inputs.back(), Exported({4}, true));
  EXPECT_NE(programs.inputs.back().find("\"deleted\": true"), std::string::npos);
  // undo writes the record back as it was.
  ASSERT_EQ(Run(RunUndo, {"/log"}), kExitOk) << err.str();
  EXPECT_EQ(programs.runs.back()[1], "undo");
  EXPECT_EQ(programs.inputs.back(), Exported({4}));
  const std::size_t runs = programs.runs.size();

  // Reading, or a store refused, runs nothing.
  ASSERT_EQ(Run(RunList, {"/log"}), kExitOk);
  ASSERT_EQ(Run(RunReport, {"/log"}), kExitOk);
  EXPECT_EQ(Run(RunAdd, {"FN01=x", "--start", "10:00", "--stop", "09:00", "--date", "2026-12-19", "/log"}),
            kExitUsage);
  EXPECT_EQ(programs.runs.size(), runs);
  // No hook, no run.
  files.Remove(kHook);
  ASSERT_EQ(Run(RunAdd, {"FN01=Zeta", "/log"}), kExitOk);
  EXPECT_EQ(programs.runs.size(), runs);
}

TEST_F(StoreHook, AFailingHookIsAWarningAndTheRecordsStand) {
  const struct {
    int status;
    const char* told;
  } kCases[] = {
      {3, "exited with status 3"},
      {128 + 15, "was ended by signal 15"},
      {platform::Programs::kTimedOut, "ran longer than 10 s and was ended"},
      {platform::Programs::kNotStarted, "could not be started: no such program"},
  };
  int records = 1;
  for (const auto& c : kCases) {
    programs.feed = [&](const std::vector<std::string>&, std::string_view) { return c.status; };
    ASSERT_EQ(Run(RunAdd, {"FN01=Acme", "/log"}), kExitOk) << c.told;
    ++records;
    EXPECT_EQ(err.str(), std::string("vortan-tool add: warning: the hook ") + kHook + " " + c.told +
                             "; the records are stored all the same\n");
    ASSERT_EQ(Run(RunExport, {"--jsonl", "/log"}), kExitOk);
    EXPECT_EQ(testing::Lines(out.str()).size(), static_cast<std::size_t>(records)) << c.told;
  }
}

}  // namespace
}  // namespace vortan::tools
