// Reading the user's settings file: one "key = value" a line, blank lines
// and lines starting with # passed over.  A line that cannot be used is
// named with its number and the rest of the file still counts, so one typo
// does not cost the user the whole file.
#include <algorithm>
#include <cctype>

#include "settings/settings.h"

namespace vortan::settings {

namespace {

// Turns the text of the settings file into a UserSettings. LoadUserSettings gets the place from
// ConfigFilePath, reads the file whole and gives it to ParseUserSettings, which cuts it into
// trimmed lines and passes those with content to one LineReader. The reader stores a usable value
// in the UserSettings it shares with the parser and returns "", or returns a reason that becomes
// an entry in problems. The value parsers answer nullopt for text they refuse, and the reader
// words the message.
constexpr std::string_view kBlanks = " \t";

// The result is a view into the caller's text, so it must not outlive that text. Text of nothing
// but blanks gives an empty view.
std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for a negative char, which a UTF-8 byte can be; hence the cast to
  // unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// FN01 ... FN15 in any letter case: 0 to 14, else -1.
int FieldNumber(std::string_view name) {
  const std::string n = Lower(name);
  if (n.size() != 4 || n[0] != 'f' || n[1] != 'n' || !std::isdigit(static_cast<unsigned char>(n[2])) ||
      !std::isdigit(static_cast<unsigned char>(n[3])))
    return -1;
  // "fn04" gives 0 * 10 + 4 = 4 and so field 3; FN00 and FN16 fall outside the range and give -1.
  const int number = (n[2] - '0') * 10 + (n[3] - '0');
  return number >= 1 && number <= 15 ? number - 1 : -1;
}

std::optional<bool> YesOrNo(std::string_view value) {
  const std::string v = Lower(value);
  if (v == "yes" || v == "true" || v == "on") return true;
  if (v == "no" || v == "false" || v == "off") return false;
  return std::nullopt;
}

// One line's meaning; "" when it was used, else why not.
class LineReader {
 public:
  // One reader must serve the whole file: a repeated key is noticed by what earlier lines left in
  // these settings.
  explicit LineReader(UserSettings& settings) : s_(settings) {}

  // Expects a trimmed, non-empty line, since the first-word test looks at its very first
  // characters. The rate form is tried first, then alias, then the plain keys.
  std::string Read(std::string_view line) {
    // "rate FIELD=VALUE AMOUNT" holds its own = sign, so it is told by its
    // first word.
    if (line.size() > 4 && Lower(line.substr(0, 4)) == "rate" &&
        kBlanks.find(line[4]) != std::string_view::npos)
      return Rate(Trimmed(line.substr(4)));
    // Only the first = splits the line, so a value may hold further = signs.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return "not a setting (write key = value)";
    std::string_view key = Trimmed(line.substr(0, eq));
    std::string_view value = Trimmed(line.substr(eq + 1));
    // One pair of quotes comes off after the trimming, so blanks inside the quotes stay part of
    // the value. The size test keeps a lone quote from counting as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // An alias carries its name inside the key, "alias client", so it is told apart before the key
    // is compared as a whole, and the name keeps its letter case.
    if (key.starts_with("alias") && key.size() > 5 && kBlanks.find(key[5]) != std::string_view::npos)
      return Alias(Trimmed(key.substr(5)), value);
    const std::string name = Lower(key);
    // Quotes with nothing between them end here too, as they were taken off above.
    if (value.empty()) return "no value for " + std::string(key);
    // The text is stored as it stands; whether such a folder exists is not looked at here.
    if (name == "log") return Once(s_.log, std::string(value), key);
    if (name == "by") return Once(s_.by, std::string(value), key);
    if (name == "period") {
      const std::string period = Lower(value);
      if (period != "day" && period != "week" && period != "month")
        return "period is day, week or month, not " + std::string(value);
      return Once(s_.period, period, key);
    }
    if (name == "sort") {
      const std::string sort = Lower(value);
      if (sort != "start" && sort != "number") return "sort is start or number, not " + std::string(value);
      return Once(s_.sort, sort, key);
    }
    if (name == "network") {
      const std::optional<bool> on = YesOrNo(value);
      if (!on) return "network is yes or no, not " + std::string(value);
      return Once(s_.network, *on, key);
    }
    if (name == "tags") return Once(s_.tags, std::string(value), key);
    if (name == "currency") {
      if (value.size() != 3 || !std::all_of(value.begin(), value.end(), [](char c) {
            return std::isalpha(static_cast<unsigned char>(c)) != 0;
          }))
        return "currency is a code of three letters (EUR, USD), not " + std::string(value);
      std::string code(value);
      for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return Once(s_.currency, code, key);
    }
    if (name == "workdays") {
      const std::optional<WorkingDays> days = ParseWorkingDays(value);
      if (!days)
        return "workdays is a list of days and ranges such as mon-fri or mon-thu,sat, not " +
               std::string(value);
      return Once(s_.workdays, *days, key);
    }
    if (name == "workhours") {
      const std::optional<std::pair<int, int>> hours = ParseWorkingHours(value);
      if (!hours) return "workhours is HH:MM-HH:MM, start first, not " + std::string(value);
      return Once(s_.workhours, *hours, key);
    }
    return "unknown setting " + std::string(key) +
           " (the settings: log, network, by, period, sort, tags, currency, workdays, workhours, alias NAME, "
           "rate "
           "FIELD=VALUE AMOUNT)";
  }

 private:
  // The first value stays and a later one is reported. Callers check the value before they come
  // here, so a refused line leaves its setting free for a later, good line. T is deduced from both
  // arguments, so text must be passed as a std::string, not as a view.
  template <typename T>
  std::string Once(std::optional<T>& target, T value, std::string_view key) {
    if (target) return std::string(key) + " is set on an earlier line";
    target = std::move(value);
    return "";
  }

  std::string Alias(std::string_view name, std::string_view field) {
    if (name.empty() || name.find_first_of(" \t/") != std::string_view::npos)
      return "an alias name is one word without a slash (alias client = FN04)";
    // An alias called FN04 could otherwise point at another field and make that name ambiguous.
    if (FieldNumber(name) >= 0) return "the field names FN01 ... FN15 cannot be aliases";
    // The target must be a field name itself; an alias of an alias is refused.
    const int number = FieldNumber(field);
    if (number < 0) return "alias " + std::string(name) + " names no field FN01 ... FN15";
    // FindAlias ignores letter case, so Client after client counts as a repeat.
    if (FindAlias(s_.aliases, name)) return "alias " + std::string(name) + " is set on an earlier line";
    s_.aliases.push_back({std::string(name), number});
    return "";
  }

  std::string Rate(std::string_view rest) {
    // The last blank parts the amount from the condition, so the condition may hold blanks:
    // "client=Acme Ltd 90" gives "client=Acme Ltd" and "90". With no blank at all the condition is
    // empty and the = test below refuses the line.
    const std::size_t last = rest.find_last_of(kBlanks);
    const std::string_view condition = last == std::string_view::npos ? "" : Trimmed(rest.substr(0, last));
    const std::string_view amount = last == std::string_view::npos ? rest : rest.substr(last + 1);
    if (condition.find('=') == std::string_view::npos)
      return "a rate is rate FIELD=VALUE AMOUNT (rate client=Acme 90)";
    const std::optional<long> cents = ParseCents(amount);
    if (!cents) return "the rate " + std::string(amount) + " is not an amount such as 90 or 87.50";
    // File order is kept because the first rate that fits a record counts.
    s_.rates.push_back({std::string(condition), *cents});
    return "";
  }

  UserSettings& s_;
};

bool SameIgnoringCase(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

// "08:00" or "8:00" up to "24:00": minutes since midnight.
std::optional<int> ClockMinutes(std::string_view text) {
  const std::size_t colon = text.find(':');
  // One or two digits before the colon and exactly two after: "8:00" has its colon at 1 and a
  // length of 4.
  if (colon == std::string_view::npos || colon == 0 || colon > 2 || text.size() != colon + 3)
    return std::nullopt;
  int hours = 0, minutes = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the first colon is passed over; a second one fails the digit test.
    if (i == colon) continue;
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    (i < colon ? hours : minutes) = (i < colon ? hours : minutes) * 10 + (text[i] - '0');
  }
  // The total is limited, not the hour alone: 24:00 is 1440 and passes, 24:01 is 1441 and does
  // not.
  if (minutes > 59 || hours * 60 + minutes > 24 * 60) return std::nullopt;
  return hours * 60 + minutes;
}

}  // namespace

std::optional<long> ParseCents(std::string_view amount) {
  const std::size_t point = amount.find('.');
  // Without a point, substr(0, npos) takes the whole text.
  const std::string_view whole = amount.substr(0, point);
  const std::string_view part = point == std::string_view::npos ? "" : amount.substr(point + 1);
  // Nine digits at most keep the sum below 100,000,000,000 cents. Both ".50" and "90." are
  // refused: a point needs digits on both sides.
  if (whole.empty() || whole.size() > 9 || part.size() > 2 ||
      (point != std::string_view::npos && part.empty()))
    return std::nullopt;
  long cents = 0;
  for (const char c : whole) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    cents = cents * 10 + (c - '0');
  }
  cents *= 100;
  // A missing second place counts as zero: "87.5" gives 8700 + 50 + 0 = 8750, while "87.05" gives
  // 8700 + 0 + 5 = 8705.
  for (std::size_t i = 0; i < 2; ++i) {
    if (i < part.size() && !std::isdigit(static_cast<unsigned char>(part[i]))) return std::nullopt;
    cents += (i < part.size() ? part[i] - '0' : 0) * (i == 0 ? 10 : 1);
  }
  return cents;
}

std::optional<WorkingDays> ParseWorkingDays(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kDays = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  auto dayOf = [](std::string_view name) -> int {
    const std::string n = Lower(Trimmed(name));
    for (std::size_t d = 0; d < kDays.size(); ++d)
      if (n == kDays[d]) return static_cast<int>(d);
    return -1;
  };
  WorkingDays days{};
  bool any = false;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    const int from = dayOf(item.substr(0, dash));
    const int to = dash == std::string_view::npos ? from : dayOf(item.substr(dash + 1));
    // An empty item names no day, so empty text, "mon," and "mon,,fri" are refused as a whole. So
    // is "mon-wed-fri", whose second part would be "wed-fri".
    if (from < 0 || to < 0) return std::nullopt;
    // fri-mon runs over the weekend.
    for (int d = from;; d = (d + 1) % 7) {
      days[static_cast<std::size_t>(d)] = true;
      if (d == to) break;
    }
    any = true;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (!any) return std::nullopt;
  return days;
}

std::optional<std::pair<int, int>> ParseWorkingHours(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::optional<int> from = ClockMinutes(Trimmed(text.substr(0, dash)));
  const std::optional<int> to = ClockMinutes(Trimmed(text.substr(dash + 1)));
  // Hours past midnight, such as 22:00-06:00, are refused, as is an empty span. "08:00-18:00"
  // gives 480 and 1080.
  if (!from || !to || *to <= *from) return std::nullopt;
  return std::make_pair(*from, *to);
}

std::string ConfigFilePath(const EnvironmentLookup& environment) {
  const std::optional<std::string> xdg = environment("XDG_CONFIG_HOME");
  // An empty variable is treated like an unset one, and HOME is then tried.
  if (xdg && !xdg->empty() && xdg->front() == '/') return *xdg + "/vortan/config";
  const std::optional<std::string> home = environment("HOME");
  if (home && !home->empty()) return *home + "/.config/vortan/config";
  return "";
}

UserSettings ParseUserSettings(std::string_view text, const std::string& path) {
  UserSettings settings;
  settings.path = path;
  LineReader reader(settings);
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before blank lines and comments are passed over, so the number in a problem matches
    // the line in an editor.
    ++number;
    // A carriage return is not among kBlanks, so it has to go before the trimming or it would stay
    // at the end of the value.
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = Trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    if (const std::string why = reader.Read(line); !why.empty())
      settings.problems.push_back(path + ": line " + std::to_string(number) + ": " + why);
  }
  return settings;
}

// When the file gives no settings, the result still carries the path, with a problem only if the
// file was there but could not be used.
UserSettings LoadUserSettings(platform::FileSystem& files, const EnvironmentLookup& environment) {
  const std::string path = ConfigFilePath(environment);
  UserSettings none;
  none.path = path;
  if (path.empty()) return none;
  platform::FileHandle handle = platform::kNoFile;
  int status = files.OpenUserFile(path, handle);
  constexpr int kFileNotFound = 2, kPathNotFound = 3, kRefused = 5;
  if (status == kFileNotFound || status == kPathNotFound) return none;
  // Refused for who may change it: the reason names the file.
  if (status == kRefused && files.LastErrorText().starts_with(path)) {
    none.problems.push_back(files.LastErrorText());
    return none;
  }
  std::string text;
  std::uint64_t size = 0;
  if (status == 0) status = files.Size(handle, size);
  // A settings file is a few lines; anything large is not one.
  constexpr std::uint64_t kLargest = 64 * 1024;
  // Tested before the text is resized, so a huge file costs no memory.
  if (status == 0 && size > kLargest) {
    (void)files.Close(handle);
    none.problems.push_back(path + ": longer than " + std::to_string(kLargest) + " bytes; not read");
    return none;
  }
  if (status == 0) {
    text.resize(static_cast<std::size_t>(size));
    status = files.ReadAt(handle, 0, text.data(), text.size());
  }
  if (handle != platform::kNoFile) (void)files.Close(handle);
  if (status != 0) {
    none.problems.push_back(path + ": cannot be read: " + files.LastErrorText());
    return none;
  }
  UserSettings settings = ParseUserSettings(text, path);
  // A log in the home folder is written as ~/..., as in a shell.
  const std::optional<std::string> home = environment("HOME");
  // substr(1) drops only the ~ and keeps the slash: with HOME=/home/me, "~/log" becomes
  // "/home/me/log". It is done here because ParseUserSettings has no environment to ask.
  if (settings.log && settings.log->starts_with("~/") && home && !home->empty())
    settings.log = *home + settings.log->substr(1);
  return settings;
}

std::vector<FieldAlias> ConfiguredAliases(platform::FileSystem& files, const EnvironmentLookup& environment) {
  // The problems found in the file are dropped here; a caller that wants to show them needs
  // LoadUserSettings.
  return LoadUserSettings(files, environment).aliases;
}

// The pointer leads into the given vector and is good only until that vector changes or ends.
const FieldAlias* FindAlias(const std::vector<FieldAlias>& aliases, std::string_view name) {
  const auto found = std::find_if(aliases.begin(), aliases.end(),
                                  [&](const FieldAlias& a) { return SameIgnoringCase(a.name, name); });
  return found == aliases.end() ? nullptr : &*found;
}

}  // namespace vortan::settings
