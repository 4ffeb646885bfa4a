// The subcommand table against what is written beside it by hand: the
// bash, zsh and fish completions and the manual page's synopsis name exactly the
// table's subcommands and, for every one of them, exactly its options.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/tools/tool_test_env.h"
#include "tools/subcommands.h"
#include "tools/tool_commands.h"

namespace vortan::tools {
namespace {

using Names = std::set<std::string>;

const std::string kSourceDir = VORTAN_SOURCE_DIR;

// Everything a shell command prints on standard output.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

Names Matches(const std::string& text, const std::regex& pattern) {
  Names names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1].str());
  return names;
}

// The options of a row: what the parser takes, --help aside when asked.
Names TableOptions(const SubcommandDef& c, bool withHelp) {
  Names names;
  for (const OptionDef& o : c.options)
    if (o.name.starts_with("--") && (withHelp || o.name != "--help")) names.insert(std::string(o.name));
  return names;
}

Names TableNames() {
  Names names;
  for (const SubcommandDef& c : Subcommands()) names.insert(std::string(c.name));
  return names;
}

const std::regex kLongOption(R"((--[a-z][a-z-]*))");

// Every row, run: --help and -h print the row's help and touch nothing.
TEST(SubcommandTable, EveryRowsHelpIsWhatItsRunPrints) {
  testing::ToolTestEnv env;
  for (const SubcommandDef& c : Subcommands()) {
    for (const char* help : {"--help", "-h"}) {
      EXPECT_EQ(env.Run(c.run, {"/nowhere", help}), kExitOk) << c.name;
      EXPECT_EQ(env.out.str(), SubcommandHelp(c)) << c.name;
      EXPECT_EQ(env.err.str(), "") << c.name;
    }
  }
}

TEST(SubcommandTable, EachRowsUsageNamesItsOptions) {
  for (const SubcommandDef& c : Subcommands()) {
    const std::string usage = std::string(c.synopsis) + " " + std::string(c.otherForm);
    EXPECT_EQ(Matches(usage, kLongOption), TableOptions(c, false)) << c.name;
    EXPECT_EQ(c.options.back().name, "--help") << c.name;
    EXPECT_EQ(SubcommandHelp(c).rfind("Usage: vortan-tool " + std::string(c.name) + " ", 0), 0u);
  }
}

// The words a row's parser counts are the ones its usage shows: N, N M,
// N ..., [N], FIELD=VALUE or FILTER words, DIR or [DIR].
TEST(SubcommandTable, EachRowsWordsAreTheOnesItsUsageShows) {
  for (const SubcommandDef& c : Subcommands()) {
    std::istringstream in{std::string(c.synopsis)};
    const std::vector<std::string> w{std::istream_iterator<std::string>(in), {}};
    WordsDef shown;
    for (std::size_t i = 0; i < w.size(); ++i) {
      const std::string next = i + 1 < w.size() ? w[i + 1] : "";
      if (w[i] == "N") shown.minRecords = shown.maxRecords = next == "M" ? 2 : 1;
      if (w[i] == "N" && next == "...") shown.maxRecords = kAnyNumber;
      if (w[i] == "[N]" || w[i] == "[N") shown.maxRecords = 1;
      if (w[i].find("FIELD=VALUE") != std::string::npos || w[i] == "[FILTER") shown.fieldWords = true;
      if (w[i] == "DIR") shown.folderNeeded = true;
    }
    EXPECT_EQ(c.words.minRecords, shown.minRecords) << c.name;
    EXPECT_EQ(c.words.maxRecords, shown.maxRecords) << c.name;
    EXPECT_EQ(c.words.fieldWords, shown.fieldWords) << c.name;
    EXPECT_EQ(c.words.folderNeeded, shown.folderNeeded) << c.name;
  }
}

// The parser refuses too few or too many words of a kind in one wording
// for every command, before it looks for the log.
TEST(SubcommandTable, TheParserCountsTheWordsOfEachRow) {
  testing::ToolTestEnv env;
  const std::tuple<std::string_view, std::vector<std::string>, std::string> cases[] = {
      {"join", {"1"}, "give the numbers of two records"},
      {"join", {"1", "2", "3"}, "give the numbers of two records"},
      {"split", {"--at", "10:00"}, "give the number of the record"},
      {"delete", {}, "give the numbers of the records"},
      {"edit", {"FN01=x"}, "give the number of the record first"},
      {"edit", {"FN01=x", "2"}, "give the number of the record first"},
      {"continue", {"1", "2"}, "give at most one record"},
      {"init", {}, "give the log's folder"},
      {"init", {"/a", "/b"}, "give the log's folder"},
      {"check", {"/a", "/b"}, "give at most one folder"},
      {"status", {"FN01=x", "/a"}, "give at most one folder"},  // status takes no fields
      {"undelete", {"0"}, "record numbers start at 1 (0 is not one"},
      {"delete", {"1234567890"}, "no log holds record 1234567890"},
      {"undo", {"1", "2"}, "give at most one change"},
      {"undo", {"0"}, "changes are numbered from 1"},
  };
  for (const auto& [name, args, message] : cases) {
    SCOPED_TRACE(std::string(name) + " " + message);
    EXPECT_EQ(env.Run(FindSubcommand(name)->run, args), kExitUsage);
    EXPECT_EQ(env.err.str().rfind("vortan-tool " + std::string(name) + ": " + message, 0), 0u)
        << env.err.str();
  }
  // A word of digits is a folder where the row takes no record numbers.
  EXPECT_EQ(env.Run(RunCheck, {"0"}), kExitUnreadable);
  EXPECT_NE(env.err.str().find("make one with 'vortan-tool init 0'"), std::string::npos) << env.err.str();
}

// The SYNOPSIS of vortan-tool(1): one entry per form, between .br lines.
std::map<std::string, Names> ManSynopses() {
  std::ifstream in(kSourceDir + "/docs/vortan-tool.1");
  std::string line, entry;
  bool inSynopsis = false;
  std::map<std::string, Names> forms;
  auto finish = [&] {
    // ".B vortan\-tool NAME", or ".BR "vortan\-tool delete" | undelete".
    std::smatch m;
    static const std::regex head(R"re(^\.BR? "?vortan\\-tool ([a-z]+)"?( \| ([a-z]+))?)re");
    if (std::regex_search(entry, m, head)) {
      std::string options = std::regex_replace(entry, std::regex(R"(\\-)"), "-");
      for (const std::string& name : {m[1].str(), m[3].str()})
        if (!name.empty()) forms[name].merge(Matches(options, kLongOption));
    }
    entry.clear();
  };
  while (std::getline(in, line)) {
    if (line.starts_with(".SH")) {
      if (inSynopsis) break;
      inSynopsis = line == ".SH SYNOPSIS";
      continue;
    }
    if (!inSynopsis) continue;
    if (line == ".br") {
      finish();
    } else {
      entry += line + "\n";
    }
  }
  finish();
  return forms;
}

TEST(SubcommandTable, TheManualPagesSynopsisHasEveryRowWithItsOptions) {
  std::map<std::string, Names> forms = ManSynopses();
  // The closing forms name no subcommand: "vortan-tool SUBCOMMAND --help"
  // and "vortan-tool --version".
  Names named;
  for (const auto& [name, options] : forms) named.insert(name);
  EXPECT_EQ(named, TableNames());
  for (const SubcommandDef& c : Subcommands())
    EXPECT_EQ(forms[std::string(c.name)], TableOptions(c, false)) << c.name;
}

// The bash completion sourced with the bash-completion helpers stubbed;
// prints what it offers for the words given.
std::string BashOffers(const std::string& words) {
  const std::string script =
      "source '" + kSourceDir +
      "/tools/vortan-tool.bash-completion';"
      "_init_completion() { cur=${COMP_WORDS[COMP_CWORD]}; prev=${COMP_WORDS[COMP_CWORD-1]:-};"
      " words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD; };"
      "_filedir() { :; }; compopt() { :; };"
      "COMP_WORDS=(" +
      words +
      "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=();"
      "_vortan_tool; printf '%s\\n' \"${COMPREPLY[@]}\"";
  return Output("bash -c \"$(cat <<'EOF'\n" + script + "\nEOF\n)\"");
}

TEST(SubcommandTable, TheBashCompletionOffersEveryRowAndExactlyItsOptions) {
  Names offered = Matches(BashOffers("vortan-tool ''"), std::regex(R"((?:^|\n)([a-z]+))"));
  EXPECT_EQ(offered, TableNames());
  for (const SubcommandDef& c : Subcommands())
    EXPECT_EQ(Matches(BashOffers("vortan-tool " + std::string(c.name) + " --"), kLongOption),
              TableOptions(c, true))
        << c.name;
}

// The zsh completion with the completion system's helpers stubbed to print
// the specifications they are given, one a line.
std::string ZshOffers(const std::string& words, int current) {
  const std::string script =
      "emulate -L zsh; curcontext=:complete:vortan-tool:;"
      "_describe() { print -rl -- \"${(@P)4}\"; }; compadd() { shift; print -rl -- \"$@\"; };"
      "_arguments() { print -rl -- \"$@\"; }; _alternative() { :; };"
      "words=(" +
      words + ") CURRENT=" + std::to_string(current) +
      ";"
      "source '" +
      kSourceDir + "/tools/vortan-tool.zsh-completion'";
  return Output("zsh -f -c \"$(cat <<'EOF'\n" + script + "\nEOF\n)\"");
}

TEST(SubcommandTable, TheZshCompletionOffersEveryRowAndExactlyItsOptions) {
  EXPECT_EQ(Matches(ZshOffers("vortan-tool ''", 2), std::regex(R"((?:^|\n)([a-z]+):)")), TableNames());
  for (const SubcommandDef& c : Subcommands()) {
    // What zsh is given for an option: "--name[help]...", after any exclusions.
    const std::string offered = ZshOffers("vortan-tool " + std::string(c.name) + " ''", 3);
    EXPECT_EQ(Matches(offered, std::regex(R"((?:^|\n|\)|\*)(--[a-z][a-z-]*)[\[=])")), TableOptions(c, true))
        << c.name << "\n"
        << offered;
  }
}

// The fish completion asked through fish's own complete -C (left out where
// fish is not installed; its own test runs where it is).
std::string FishOffers(const std::string& line) {
  return Output("command -v fish >/dev/null && fish --no-config -c \"source '" + kSourceDir +
                "/tools/vortan-tool.fish'; complete -C '" + line + "'\"");
}

TEST(SubcommandTable, TheFishCompletionOffersEveryRowAndExactlyItsOptions) {
  if (Output("command -v fish").empty()) GTEST_SKIP() << "no fish";
  EXPECT_EQ(Matches(FishOffers("vortan-tool "), std::regex(R"((?:^|\n)([a-z]+)\t)")), TableNames());
  for (const SubcommandDef& c : Subcommands())
    EXPECT_EQ(Matches(FishOffers("vortan-tool " + std::string(c.name) + " --"), kLongOption),
              TableOptions(c, true))
        << c.name;
}

}  // namespace
}  // namespace vortan::tools
