// The parts the subcommands share: labels and column names, options and
// words, dates and times, text conversions, the help of every subcommand.
#include <gtest/gtest.h>

#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

TEST(SharedParts, LabelsAreReadAsTheProgramReadsThem) {
  // Title, then labels: a line ends at CR and the byte after it is dropped,
  // whatever it is; a lone LF stays; 80 bytes, then the label's capacity.
  const std::string cfg = "Title\r\nFile No: \r\rDesc\nX\r\n" + std::string(100, 'c') +
                          "\r\n\tTab\r\nabcdefghijkl\r\n";
  const auto labels = ParseLabels(cfg);
  EXPECT_EQ(labels[0], "File No: ");
  EXPECT_EQ(labels[1], "Desc\nX");    // the CR after the first CR was the dropped byte
  EXPECT_EQ(labels[2], "ccccccccc");  // capacity 9
  EXPECT_EQ(labels[3], "\tTab");
  EXPECT_EQ(labels[4], "abcdefghi");
  EXPECT_EQ(labels[5], "");  // the file ended
  EXPECT_EQ(ParseLabels("")[0], "");
}

// Where the program looks for Q7FNAMES.CFG, in its order: the current
// folder, then the log's folder (the one given, else NETDRIVE).
TEST(SharedParts, LabelsComeFromTheCurrentFolderElseTheLogFolder) {
  struct Case {
    const char* name;
    bool here, beside;
    std::optional<std::string> folder, netdrive;
    std::string label1;
  } cases[] = {
      {"here only", true, false, "/log", std::nullopt, "Here"},
      {"both: here first", true, true, "/log", std::nullopt, "Here"},
      {"beside the given folder", false, true, "/log", std::nullopt, "Beside"},
      {"beside NETDRIVE's folder", false, true, std::nullopt, "/log/", "Beside"},
      {"neither", false, false, "/log", "/log", ""},
      {"beside, but the log is here", false, true, std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    testing::ToolTestEnv t;
    if (c.here) t.userFiles["Q7FNAMES.CFG"] = "T\r\nHere\r\n";
    if (c.beside) t.userFiles["/log/Q7FNAMES.CFG"] = "T\r\nBeside\r\n";
    if (c.netdrive) t.environment["NETDRIVE"] = *c.netdrive;
    // Prints label 1 of the labels found for the folder given, if any.
    auto firstLabel = [](ToolEnv& env, std::span<const std::string> args) {
      env.out << LoadLabels(env, args.empty() ? std::nullopt : std::optional(args[0]))[0];
      return 0;
    };
    t.Run(firstLabel, c.folder ? std::vector<std::string>{*c.folder} : std::vector<std::string>{});
    EXPECT_EQ(t.out.str(), c.label1) << c.name;
  }
}

TEST(SharedParts, ColumnNamesAreUniqueAndFallBackToFieldNames) {
  std::array<std::string, kTextFieldCount> labels;
  labels[0] = " File No: ";
  labels[1] = "file no";   // repeats field 1, in another case
  labels[2] = "Start";     // one of export's own columns
  labels[3] = "FN01";      // another field's name
  labels[4] = "  :  ";     // nothing left
  labels[5] = "M\x81nze";  // code page 437 to UTF-8
  const auto names = ColumnNames(labels, kExportColumns);
  EXPECT_EQ(names[0], "File No");
  EXPECT_EQ(names[1], "FN02");
  EXPECT_EQ(names[2], "FN03");
  EXPECT_EQ(names[3], "FN04");
  EXPECT_EQ(names[4], "FN05");
  EXPECT_EQ(names[5], "M\xC3\xBCnze");
  EXPECT_EQ(names[14], "FN15");
  EXPECT_EQ(FindTextField("FILE NO", names), 0);
  EXPECT_EQ(FindTextField("fn02", names), 1);
  EXPECT_EQ(FindTextField("Start", names), -1);
}

TEST(SharedParts, OptionsAndPositionalWords) {
  const std::array<OptionDef, 3> optionDefs = {{{"--csv"}, {"--by", true}, {"--from", true}}};
  ParsedArgs parsed;
  std::string error;
  const std::vector<std::string> args = {"--by", "FN02", "-", "--from=2024-01-01", "--", "--csv"};
  ASSERT_TRUE(ParseArgs(args, optionDefs, parsed, error)) << error;
  EXPECT_EQ(parsed.Value("--by"), "FN02");
  EXPECT_EQ(parsed.Value("--from"), "2024-01-01");
  EXPECT_FALSE(parsed.Has("--csv"));
  EXPECT_EQ(parsed.positional, (std::vector<std::string>{"-", "--csv"}));
  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--by"}, "--by needs a value"},
      {{"--csv=1"}, "--csv takes no value"},
      // One of two values would be dropped unseen.
      {{"--by", "FN01", "--csv", "--by=FN02"}, "--by is given twice; give it once"},
  };
  for (const auto& [words, message] : bad) {
    EXPECT_FALSE(ParseArgs(words, optionDefs, parsed, error));
    EXPECT_EQ(error, message);
  }
  // A flag said twice says the same; a repeatable option keeps every value.
  const std::array<OptionDef, 2> repeatable = {{{"--csv"}, {"--map", true, "M", "", true}}};
  EXPECT_TRUE(ParseArgs(std::vector<std::string>{"--csv", "--csv", "--map", "a=1", "--map=b=2"}, repeatable,
                        parsed, error))
      << error;
  EXPECT_EQ(parsed.options.size(), 4u);
}

TEST(SharedParts, DatesAndTimes) {
  struct DateCase {
    std::string text;
    std::optional<std::string> stored, argument;  // as IsoDate
  };
  const DateCase dates[] = {
      {"05/06/24", "2024-05-06", "2024-05-06"},
      {"12/31/78", "2078-12-31", "2078-12-31"},  // up to 78: 2000 + yy
      {"01/01/79", "1979-01-01", "1979-01-01"},  // above: 1900 + yy
      {"02/29/00", "2000-02-29", "2000-02-29"},
      {"02/29/99", std::nullopt, std::nullopt},
      {"  /  /  ", std::nullopt, std::nullopt},
      {"5/6/24", std::nullopt, std::nullopt},
      {"2024-05-06", std::nullopt, "2024-05-06"},
      {"05/06/2024", std::nullopt, "2024-05-06"},
      {"2024-04-31", std::nullopt, std::nullopt},
  };
  auto iso = [](std::optional<CalendarDate> d) -> std::optional<std::string> {
    return d ? std::optional(IsoDate(*d)) : std::nullopt;
  };
  for (const DateCase& c : dates) {
    EXPECT_EQ(iso(ParseStoredDate(c.text)), c.stored) << c.text;
    EXPECT_EQ(iso(ParseDateArgument(c.text)), c.argument) << c.text;
  }
  const std::pair<std::string, std::optional<int>> times[] = {
      {"09:15", 555},          {"9:15", 555},           {"00:00", 0},
      {"23:59", 1439},         {"24:00", std::nullopt}, {"23:60", std::nullopt},
      {"  :  ", std::nullopt}, {"9:5", std::nullopt},   {"", std::nullopt}};
  for (const auto& [text, minutes] : times) EXPECT_EQ(ParseClockMinutes(text), minutes) << text;
  for (long day : {-800000L, -1L, 0L, 19849L, 40000L}) EXPECT_EQ(DaysFromCivil(CivilFromDays(day)), day);
  EXPECT_EQ(DaysFromCivil({1970, 1, 1}), 0);
}

TEST(SharedParts, TextConversions) {
  std::string cp437, error;
  ASSERT_TRUE(FromUtf8("M\xC3\xBCller \xC2\xBD", cp437, error)) << error;
  EXPECT_EQ(cp437, "M\x81ller \xAB");
  EXPECT_EQ(ToUtf8(cp437), "M\xC3\xBCller \xC2\xBD");
  EXPECT_EQ(MemoToUtf8("a\r\nb\rc\n"), "a\nb\rc\n");  // only CR LF is a memo line break
  // Line breaks at the ends, side by side, after a lone CR or LF, beside
  // letters that take two bytes: each CR LF becomes LF, nothing else changes.
  for (const std::string memo : {"", "\r\n", "\r\r\n\r", "\r\n\r\nx\r\n", "\x82\r\n\x82\r", "\n\r\n\n"}) {
    std::string lines = memo;
    for (std::size_t at = 0; (at = lines.find("\r\n", at)) != std::string::npos;) lines.erase(at, 1);
    EXPECT_EQ(MemoToUtf8(memo), ToUtf8(lines)) << memo;
  }
  for (const char* bad : {"\xE2\x82\xAC", "\xC3", "\xFF", "a\xC3(b"}) {
    EXPECT_FALSE(FromUtf8(bad, cp437, error)) << bad;
  }
  std::string line;
  for (const char* field : {"plain", "a,b", "say \"hi\"", "two\nlines", ""}) {
    AppendCsvField(line, field);
    line += '|';
  }
  EXPECT_EQ(line, "plain|\"a,b\"|\"say \"\"hi\"\"\"|\"two\nlines\"||");
}

TEST(SharedParts, EverySubcommandHasHelp) {
  testing::ToolTestEnv env;
  const std::pair<const char*, testing::ToolTestEnv::Command> commands[] = {{"check", RunCheck},
                                                                            {"export", RunExport},
                                                                            {"report", RunReport},
                                                                            {"add", RunAdd},
                                                                            {"import", RunImport}};
  for (const auto& [name, command] : commands) {
    // --help wins over everything else on the line, and touches no file.
    EXPECT_EQ(env.Run(command, {"/nowhere", "--help"}), kExitOk) << name;
    EXPECT_EQ(env.out.str().rfind(std::string("Usage: vortan-tool ") + name, 0), 0u) << name;
    EXPECT_NE(env.out.str().find("Exit status:"), std::string::npos) << name;
    EXPECT_EQ(env.err.str(), "") << name;
  }
}

}  // namespace
}  // namespace vortan::tools
