// The filter words every reading command takes: fold, exclude, either-of,
// whole value, the names of a field, and a field no name stands for.
#include <gtest/gtest.h>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "toolbase/toolbase.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

std::array<std::string_view, logrec::kLogFieldCount> Values(std::string_view client,
                                                            std::string_view project) {
  std::array<std::string_view, logrec::kLogFieldCount> values{};
  values[0] = client;  // stored at full width: trailing blanks
  values[3] = project;
  return values;
}

TEST(RecordFilter, TableOfCases) {
  FieldNames names;
  names.columns = ColumnNames({"Client:", "", "", "Project"}, kExportColumns);
  names.labels[0] = "Client:";
  names.aliases = {{"proj", 3}};
  struct Case {
    std::vector<std::string> words;
    std::string_view client, project;
    bool kept;
  };
  const Case cases[] = {
      {{"Client=acme"}, "ACME Corp ", "", true},  // folded, held anywhere
      {{"client=CORP"}, "Acme corp  ", "", true},
      {{"Client=zeta"}, "Acme", "", false},
      {{"Client=M\xC3\xBC"}, "M\x9ALLER", "", true},  // ü folds to Ü as find folds
      {{"Client!=acme"}, "acme", "", false},          // excluded
      {{"Client!=acme"}, "Zeta", "", true},
      {{"Client=acme", "Client=zeta"}, "Zeta", "", true},  // the same field twice: either
      {{"Client=acme", "Client=zeta"}, "Beta", "", false},
      {{"Client=acme", "Client!=corp"}, "Acme Corp", "", false},
      {{"Client==acme"}, "ACME  ", "", true},  // the whole value, folded
      {{"Client==acme"}, "Acme Corp", "", false},
      {{"Client="}, "   ", "", true},  // empty stands for empty
      {{"Client="}, "x", "", false},
      {{"Client!="}, "", "", false},
      {{"Client=acme", "Project=site"}, "Acme", "Web site", true},  // fields: all required
      {{"Client=acme", "Project=site"}, "Acme", "Logo", false},
      {{"FN04=logo"}, "", "Logo", true},     // by field name
      {{"Client:=acme"}, "Acme", "", true},  // by the label as written
      {{"PROJ=logo"}, "", "Logo", true},     // by alias
  };
  for (const Case& c : cases) {
    RecordFilter filter;
    std::string error;
    ASSERT_TRUE(filter.Parse(names, c.words, error)) << c.words[0] << ": " << error;
    EXPECT_EQ(filter.Keeps(Values(c.client, c.project)), c.kept) << c.words[0] << " on " << c.client;
  }
  RecordFilter filter;
  std::string error;
  EXPECT_FALSE(filter.Parse(names, {"Nope=x"}, error));
  EXPECT_EQ(error.rfind("no field Nope (the fields: FN01 (Client), FN02, FN03, FN04 (Project)", 0), 0u)
      << error;
  EXPECT_FALSE(filter.Parse(names, {"Client=\xE2\x82\xAC"}, error));  // € is not in code page 437
  EXPECT_NE(error.find("code page 437 has no character"), std::string::npos) << error;
}

// Every reading command takes the words; report used to take one as its folder.
TEST(RecordFilter, EveryReadingCommandTakesTheWords) {
  testing::ToolTestEnv env;
  LogFixture log;
  log.Add({{"FN01", "Acme"}, {"STARTDATE", "05/06/24"}, {"STARTTIME", "09:00"}, {"ELAPSETIME", "01:00"}});
  log.Add({{"FN01", "Zeta"}, {"STARTDATE", "05/06/24"}, {"STARTTIME", "11:00"}, {"ELAPSETIME", "02:00"}});
  env.Put(log);
  env.Labels({"ACME", "Company:"});
  ASSERT_EQ(env.Run(RunReport, {"Company=acme", "/log"}), kExitOk) << env.err.str();
  EXPECT_EQ(env.out.str(), "Company  2024-05  Total\nAcme        1:00   1:00\nTotal       1:00   1:00\n");
  ASSERT_EQ(env.Run(RunExport, {"--csv", "Company!=acme", "/log"}), kExitOk) << env.err.str();
  std::string text = env.out.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_NE(text.find("Zeta"), std::string::npos);
  ASSERT_EQ(env.Run(RunList, {"company==ACME", "/log"}), kExitOk) << env.err.str();
  text = env.out.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  for (const auto command : {RunReport, RunExport, RunList}) {
    EXPECT_EQ(env.Run(command, {"Nope=x", "/log"}), kExitUsage);
    EXPECT_NE(env.err.str().find("no field Nope"), std::string::npos) << env.err.str();
  }
}

}  // namespace
}  // namespace vortan::tools
