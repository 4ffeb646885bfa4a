// The user's settings file: what each line sets, the lines that are told
// and passed over, where the file is looked for.
#include <gtest/gtest.h>

#include "platform/memory_platform.h"
#include "settings/settings.h"

namespace vortan::settings {
namespace {

// One input mixes the forms a line may take: CR LF and bare LF ends, a comment, an empty line,
// outer blanks, a tab after the keyword and no blanks around the equals sign. Words from a fixed
// set come back in lower case (Week gives week), while the log path is kept as written.
TEST(UserSettings, AGoodFileSetsEverything) {
  const UserSettings s = ParseUserSettings(
      "# my settings\r\n"
      "log = /srv/log\r\n"
      "\n"
      "  network = YES  \n"
      "by = client\n"
      "period = Week\n"
      "sort = Start\n"
      "alias client = FN04\n"
      "alias\tproject=fn02\n"
      "alias Ticket = \"FN13\"\n",
      "/c/config");
  EXPECT_EQ(s.problems, std::vector<std::string>{});
  EXPECT_EQ(s.log, "/srv/log");
  EXPECT_EQ(s.network, true);
  EXPECT_EQ(s.by, "client");
  EXPECT_EQ(s.period, "week");
  EXPECT_EQ(s.sort, "start");
  ASSERT_EQ(s.aliases.size(), 3u);
  EXPECT_EQ(s.aliases[0].name, "client");
  // Fields are stored zero-based, one below the number in the name: FN04 gives 3, fn02 gives 1 and
  // the quoted FN13 gives 12.
  EXPECT_EQ(s.aliases[0].field, 3);
  EXPECT_EQ(s.aliases[1].field, 1);
  // The lookup ignores case: the file says Ticket, the test asks for TICKET. A name that is not
  // set gives null, so callers must test the pointer.
  const FieldAlias* ticket = FindAlias(s.aliases, "TICKET");
  ASSERT_NE(ticket, nullptr);
  EXPECT_EQ(ticket->field, 12);
  EXPECT_EQ(FindAlias(s.aliases, "nobody"), nullptr);
}

// Each bad line is named by its number; every other line still counts.
TEST(UserSettings, BadLinesAreNamedAndTheRestIsUsed) {
  const UserSettings s = ParseUserSettings(
      "log = /first\n"
      "just words\n"
      "colour = blue\n"
      "network = maybe\n"
      "period = year\n"
      "alias client = FN16\n"
      "alias FN03 = FN04\n"
      "alias two words = FN04\n"
      "log = /second\n"
      "by =\n"
      "alias client = FN04\n"
      "alias CLIENT = FN05\n"
      "sort = time\n",
      "/c/config");
  EXPECT_EQ(s.log, "/first");
  EXPECT_FALSE(s.network);
  EXPECT_FALSE(s.period);
  ASSERT_EQ(s.aliases.size(), 1u);
  EXPECT_EQ(s.aliases[0].field, 3);
  const std::vector<std::string> expected = {
      "/c/config: line 2: not a setting (write key = value)",
      "/c/config: line 3: unknown setting colour (the settings: log, network, by, period, sort, tags, "
      "currency, "
      "workdays, workhours, alias NAME, rate FIELD=VALUE AMOUNT)",
      "/c/config: line 4: network is yes or no, not maybe",
      "/c/config: line 5: period is day, week or month, not year",
      "/c/config: line 6: alias client names no field FN01 ... FN15",
      "/c/config: line 7: the field names FN01 ... FN15 cannot be aliases",
      "/c/config: line 8: an alias name is one word without a slash (alias client = FN04)",
      "/c/config: line 9: log is set on an earlier line",
      "/c/config: line 10: no value for by",
      "/c/config: line 12: alias CLIENT is set on an earlier line",
      "/c/config: line 13: sort is start or number, not time",
  };
  EXPECT_EQ(s.problems, expected);
}

// Tags, rates, the currency and the working week: the good forms set
// them, each bad one is named and leaves the default.
TEST(UserSettings, TagsRatesAndTheWorkingWeek) {
  const UserSettings s = ParseUserSettings(
      "tags = Labels\n"
      "rate client=Acme 90\n"
      "rate File Desc==Site survey  87.5\n"
      "rate client=Zeta 12.345\n"
      "rate 90\n"
      "currency = eur\n"
      "workdays = fri-mon, wed\n"
      "workhours = 7:30-24:00\n",
      "/c/config");
  EXPECT_EQ(s.problems, std::vector<std::string>({
                            "/c/config: line 4: the rate 12.345 is not an amount such as 90 or 87.50",
                            "/c/config: line 5: a rate is rate FIELD=VALUE AMOUNT (rate client=Acme 90)",
                        }));
  EXPECT_EQ(s.tags, "Labels");
  ASSERT_EQ(s.rates.size(), 2u);
  EXPECT_EQ(s.rates[0].condition, "client=Acme");
  // Rates are held in whole cents: 90 becomes 9000 and 87.5 becomes 8750. A third decimal, as in
  // 12.345, is refused and not rounded.
  EXPECT_EQ(s.rates[0].centsPerHour, 9000);
  EXPECT_EQ(s.rates[1].condition, "File Desc==Site survey");
  EXPECT_EQ(s.rates[1].centsPerHour, 8750);
  EXPECT_EQ(s.currency, "EUR");
  // The array starts at Monday. The range fri-mon runs over the end of the week and sets indexes
  // 4, 5, 6 and 0; wed adds index 2, which leaves Tuesday and Thursday off.
  EXPECT_EQ(s.workdays, (WorkingDays{true, false, true, false, true, true, true}));
  // Times are minutes from midnight: 7:30 is 450 and 24:00 is 1440. The latter is the latest end
  // allowed, as 24:01 is refused below.
  EXPECT_EQ(s.workhours, std::make_pair(7 * 60 + 30, 24 * 60));

  const struct {
    const char* line;
    const char* why;
  } kBad[] = {
      {"workdays = mon-fry",
       "workdays is a list of days and ranges such as mon-fri or mon-thu,sat, not mon-fry"},
      {"workdays = mon,", "workdays is a list of days and ranges such as mon-fri or mon-thu,sat, not mon,"},
      {"workhours = 18:00-08:00", "workhours is HH:MM-HH:MM, start first, not 18:00-08:00"},
      {"workhours = 08:00-24:01", "workhours is HH:MM-HH:MM, start first, not 08:00-24:01"},
      {"workhours = 8-18", "workhours is HH:MM-HH:MM, start first, not 8-18"},
      {"currency = euro", "currency is a code of three letters (EUR, USD), not euro"},
      {"rate client=Acme -5", "the rate -5 is not an amount such as 90 or 87.50"},
  };
  for (const auto& bad : kBad) {
    const UserSettings b = ParseUserSettings(bad.line, "/c");
    EXPECT_EQ(b.problems, std::vector<std::string>{std::string("/c: line 1: ") + bad.why}) << bad.line;
    EXPECT_FALSE(b.workdays || b.workhours || b.currency || !b.rates.empty()) << bad.line;
  }
}

TEST(UserSettings, TheFileIsLookedForWhereTheBaseDirectoryRulesSay) {
  std::map<std::string, std::string> env;
  // The lookup holds env by reference, so the changes to the map below are seen without building
  // it again.
  const EnvironmentLookup lookup = [&](const std::string& n) -> std::optional<std::string> {
    const auto it = env.find(n);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  // With neither HOME nor XDG_CONFIG_HOME set there is no place to look, and the path is empty.
  EXPECT_EQ(ConfigFilePath(lookup), "");
  env["HOME"] = "/home/kim";
  EXPECT_EQ(ConfigFilePath(lookup), "/home/kim/.config/vortan/config");
  // A relative folder is passed over as if unset, and the path under HOME is used again.
  env["XDG_CONFIG_HOME"] = "relative/is/ignored";
  EXPECT_EQ(ConfigFilePath(lookup), "/home/kim/.config/vortan/config");
  env["XDG_CONFIG_HOME"] = "/xdg";
  EXPECT_EQ(ConfigFilePath(lookup), "/xdg/vortan/config");

  platform::MemoryFileSystem files;
  // A missing file (or folder) is no error.
  UserSettings none = LoadUserSettings(files, lookup);
  EXPECT_EQ(none.problems, std::vector<std::string>{});
  EXPECT_FALSE(none.log);
  files.AddFolder("/xdg/vortan");
  files.PutFile("/xdg/vortan/config", "log = ~/logs/work\nalias client = FN04\nbad\n");
  const UserSettings s = LoadUserSettings(files, lookup);
  // The leading ~ of the log value is replaced by HOME from the same lookup.
  EXPECT_EQ(s.log, "/home/kim/logs/work");
  EXPECT_EQ(s.problems,
            std::vector<std::string>{"/xdg/vortan/config: line 3: not a setting (write key = value)"});
  // The aliases are read through the same path rules, and the bad third line does not cost the
  // good alias.
  ASSERT_EQ(ConfiguredAliases(files, lookup).size(), 1u);
  EXPECT_EQ(files.OpenHandles(), 0);
}

}  // namespace
}  // namespace vortan::settings
