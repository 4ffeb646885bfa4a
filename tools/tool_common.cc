/*
 * Turns a subcommand's words into options, folders, record numbers, dates and field names, finds
 * the log's files and converts stored text for output. RunOnSystem builds the environment from the
 * real system, runs one command in it and checks that its output was written. StartCommand parses
 * the words and answers help and usage errors itself; an empty result tells the command to go on.
 * User settings are loaded on first need and kept in the environment, so the log folder, the
 * locking choice and the field aliases rest on the same values. Dates are compared as day numbers
 * counted from 1970.
 */
#include "tools/tool_common.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <ostream>

#include "logrec/logrec.h"

namespace vortan::tools {

// ---- options ------------------------------------------------------------

bool ParsedArgs::Has(std::string_view name) const {
  // Names are compared as ParseArgs stored them, so -h is found under "--help".
  return std::any_of(options.begin(), options.end(),
                     [&](const auto& o) { return o.first == name; });
}

// The last occurrence wins: "--from A --from B" gives B. An option given with an empty value still
// differs from one not given.
std::optional<std::string> ParsedArgs::Value(std::string_view name) const {
  std::optional<std::string> value;
  for (const auto& o : options)
    if (o.first == name) value = o.second;
  return value;
}

bool ParseArgs(std::span<const std::string> args, std::span<const OptionDef> optionDefs,
               ParsedArgs& parsed, std::string& error) {
  // Results of an earlier call are dropped. After a failure, parsed holds what came before the
  // refused word.
  parsed = ParsedArgs{};
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // A lone "-" is a value (standard input), never an option.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      parsed.positional.push_back(word);
      continue;
    }
    if (word == "--") {
      // The marker itself is not kept; the words after it are positional even when they begin with
      // a dash.
      optionsEnded = true;
      continue;
    }
    // Only the first '=' splits, so a value may hold more of them. Without one, eq is npos and
    // substr takes the whole word.
    const std::size_t eq = word.find('=');
    // -h is the short form of --help, as users of other commands expect.
    const std::string name = word.substr(0, eq) == "-h" ? "--help" : word.substr(0, eq);
    // --help has no special place here: optionDefs must list it, or both --help and -h are refused
    // as unknown.
    const auto def = std::find_if(optionDefs.begin(), optionDefs.end(),
                                   [&](const OptionDef& s) { return s.name == name; });
    if (def == optionDefs.end()) {
      error = "unknown option " + name;
      return false;
    }
    if (!def->takesValue) {
      if (eq != std::string::npos) {
        error = name + " takes no value";
        return false;
      }
      parsed.options.emplace_back(name, "");
    } else if (eq != std::string::npos) {
      parsed.options.emplace_back(name, word.substr(eq + 1));
    } else if (i + 1 < args.size()) {
      // The next word is taken whatever it looks like, so "--from --to" makes "--to" the value of
      // --from. The increment keeps it from being read again as a word of its own.
      parsed.options.emplace_back(name, args[++i]);
    } else {
      error = name + " needs a value";
      return false;
    }
  }
  return true;
}

bool IsAssignment(const std::string& word) {
  const std::size_t eq = word.find('=');
  // An '=' after a slash belongs to a path: "A=x/y" is an assignment, "./a=b" is a folder. Without
  // a slash, find gives npos, which is greater than any position. "=x" has no name and is no
  // assignment.
  return eq != std::string::npos && eq > 0 && word.find('/') > eq;
}

int UsageError(ToolEnv& env, std::string_view command, std::string_view message) {
  env.err << "vortan-tool " << command << ": " << message << "\n"
          << "Try 'vortan-tool " << command << " --help'.\n";
  return kExitUsage;
}

std::optional<int> StartCommand(ToolEnv& env, std::string_view command,
                                std::span<const std::string> args,
                                std::span<const OptionDef> optionDefs, std::string_view help,
                                ParsedArgs& parsed) {
  std::string error;
  // Parsing comes before the help, so a wrong option next to --help is still a usage error.
  if (!ParseArgs(args, optionDefs, parsed, error)) return UsageError(env, command, error);
  if (parsed.Has("--help")) {
    // The forms of a date are told once for every command with a range,
    // just before its exit status.
    const bool range = std::any_of(optionDefs.begin(), optionDefs.end(),
                                   [](const OptionDef& d) { return d.name == "--from"; });
    // A command counts as having a range when it defines --from. Help without the "Exit status:"
    // heading is printed as it is.
    const std::size_t exitStatus = range ? help.find("Exit status:") : std::string_view::npos;
    if (exitStatus == std::string_view::npos) {
      env.out << help;
    } else {
      env.out << help.substr(0, exitStatus) << kDateHelp << help.substr(exitStatus);
    }
    return kExitOk;
  }
  return std::nullopt;
}

bool FolderArgument(ToolEnv& env, std::string_view command, const std::vector<std::string>& words,
                    std::optional<std::string>& folder) {
  // With no word the folder stays empty, which lets LogFolder choose one.
  folder.reset();
  if (words.size() > 1) {
    (void)UsageError(env, command, "give at most one folder");
    return false;
  }
  if (!words.empty()) folder = words[0];
  return true;
}

bool AssignmentsAndFolder(ToolEnv& env, std::string_view command,
                          const std::vector<std::string>& words,
                          std::vector<std::string>& assignments, std::optional<std::string>& folder) {
  std::vector<std::string> folders;
  assignments.clear();
  // Both lists keep the order of the words. More than one word that is no assignment then fails as
  // too many folders.
  for (const std::string& word : words) (IsAssignment(word) ? assignments : folders).push_back(word);
  return FolderArgument(env, command, folders, folder);
}

bool IsRecordNumberWord(const std::string& word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int32_t> ParseRecordNumber(const std::string& word) {
  // Nine digits at most keep the number, 999999999 at the largest, within both long and int32_t,
  // so stol cannot throw and the cast loses nothing.
  if (!IsRecordNumberWord(word) || word.size() > 9) return std::nullopt;
  const long n = std::stol(word);
  if (n < 1) return std::nullopt;
  return static_cast<std::int32_t>(n);
}

std::string RecordNumberError(const std::string& word) {
  // Meant for a word of digits that was refused: only zeros, as in "00", gives the first message,
  // any other number the second.
  return word.find_first_not_of('0') == std::string::npos
             ? "record numbers start at 1 (" + word + " is not one; a folder named by digits is given as ./" + word + ")"
             : "no log holds record " + word;
}

// ---- the log and its fields ---------------------------------------------

namespace {

std::string JoinPath(const std::string& folder, std::string_view name) {
  // An empty folder means the current one; a slash put before the name would point to the root
  // instead.
  if (folder.empty()) return std::string(name);
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

std::string PathOnDisk(platform::FileSystem& files, const std::string& path) {
  platform::FileHandle handle = platform::kNoFile;
  // Opening is the test for the exact spelling, and the handle is closed at once. Only when that
  // fails is a name in other case looked for; with none found, the path comes back unchanged, so a
  // later failure names the path asked for.
  if (files.Open(path, handle) == 0) {
    (void)files.Close(handle);
    return path;
  }
  std::string variant = files.FindCaseVariant(path);
  return variant.empty() ? path : variant;
}

// toupper is undefined for negative values other than EOF, which a plain char above 127 can be;
// hence the cast.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

}  // namespace

const settings::UserSettings& UserSettingsOf(ToolEnv& env) {
  // Loading once also means that the problems are reported once. The reference returned points
  // into env and is valid no longer than the settings kept there.
  if (!env.userSettings) {
    env.userSettings = settings::LoadUserSettings(env.files, env.getenv);
    for (const std::string& problem : env.userSettings->problems) env.err << "vortan-tool: " << problem << "\n";
  }
  return *env.userSettings;
}

bool ReadUnderLocks(ToolEnv& env, const ParsedArgs& parsed) {
  // With --network given, the settings are not consulted and need not be loaded.
  return parsed.Has("--network") || UserSettingsOf(env).network.value_or(false);
}

std::string LogFolder(ToolEnv& env, const std::optional<std::string>& folder) {
  if (folder) return *folder;
  // A NETDRIVE that is present wins over the settings even when it is empty, and then means the
  // current folder.
  if (std::optional<std::string> netdrive = env.getenv("NETDRIVE")) return *netdrive;
  return UserSettingsOf(env).log.value_or("");
}

LogPaths ResolveLogPaths(ToolEnv& env, const std::optional<std::string>& folder) {
  const std::string dir = LogFolder(env, folder);
  return {PathOnDisk(env.files, JoinPath(dir, "Q7k.DBF")),
          PathOnDisk(env.files, JoinPath(dir, "Q7k.DBT"))};
}

std::string NoLogHint(const LogPaths& paths, const std::string& failedPath, int status) {
  constexpr int kFileNotFound = 2, kPathNotFound = 3;
  // The hint is given only when the table itself was not found; a missing memo file or another
  // error does not mean that there is no log.
  if (failedPath != paths.table || (status != kFileNotFound && status != kPathNotFound)) return "";
  const std::size_t slash = paths.table.rfind('/');
  // For "/Q7k.DBF" the slash is at 0, and the minimum of 1 keeps "/" as the folder instead of an
  // empty text.
  const std::string folder = slash == std::string::npos ? "." : paths.table.substr(0, std::max<std::size_t>(slash, 1));
  return "; no log there: make one with 'vortan-tool init " + folder + "'";
}

std::array<std::string, kTextFieldCount> ParseLabels(std::string_view bytes) {
  // Read as the program reads the file, so the labels are the ones it shows.
  logrec::LogConfig config;
  std::size_t pos = 0;
  logrec::ReadConfigLines(
      [&](std::uint8_t& byte) {
        // False tells the reader that the bytes are used up; pos lives outside the lambda and
        // carries over from call to call.
        if (pos >= bytes.size()) return false;
        byte = static_cast<std::uint8_t>(bytes[pos++]);
        return true;
      },
      config);
  return config.FieldLabels;
}

std::array<std::string, kTextFieldCount> LoadLabels(ToolEnv& env,
                                                    const std::optional<std::string>& folder) {
  // Where the program looks, in its order: the current folder, then the
  // log's folder.
  std::string bytes;
  const std::string logFolder = LogFolder(env, folder);
  // An empty log folder is the current one, already tried by the first read. When neither place
  // has the file, the labels are empty and ColumnNames falls back on the table's field names.
  if (!env.readFile("Q7FNAMES.CFG", bytes) &&
      (logFolder.empty() || !env.readFile(JoinPath(logFolder, "Q7FNAMES.CFG"), bytes))) {
    return {};
  }
  return ParseLabels(bytes);
}

std::array<std::string, kTextFieldCount> ColumnNames(
    const std::array<std::string, kTextFieldCount>& labels,
    std::span<const std::string_view> reserved) {
  std::array<std::string, kTextFieldCount> names;
  for (int i = 0; i < kTextFieldCount; ++i) {
    // Blanks are trimmed again after the colon, so " Client : " becomes "Client". One colon at
    // most is removed.
    std::string_view label = labels[i];
    while (!label.empty() && label.front() == ' ') label.remove_prefix(1);
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    if (!label.empty() && label.back() == ':') label.remove_suffix(1);
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    std::string name = ToUtf8(label);
    auto clashes = [&](std::string_view other) { return SameIgnoringCase(name, other); };
    // A name must be unique, or a JSON object would lose a field and
    // FIELD=VALUE would be ambiguous.
    const bool taken = std::any_of(names.begin(), names.begin() + i, clashes) ||
                       std::any_of(reserved.begin(), reserved.end(), clashes) ||
                       std::any_of(dbf::kLogTableFields.begin(), dbf::kLogTableFields.end(),
                                   [&](const dbf::LogFieldSpec& f) { return clashes(f.Name); });
    // With the labels "Client" and "client", the second clashes and takes the table's name for its
    // field. Labels equal to a table name are refused as well, so this fallback cannot collide
    // with a label accepted earlier.
    names[i] = (name.empty() || taken) ? std::string(dbf::kLogTableFields[i].Name) : name;
  }
  return names;
}

int FindTextField(std::string_view word,
                  const std::array<std::string, kTextFieldCount>& columns) {
  // One index serves both arrays, so the text fields must be the first entries of kLogTableFields,
  // in the order of the columns.
  for (int i = 0; i < kTextFieldCount; ++i)
    if (SameIgnoringCase(word, dbf::kLogTableFields[i].Name) || SameIgnoringCase(word, columns[i]))
      return i;
  return -1;
}

int FindNamedField(ToolEnv& env, std::string_view word,
                   const std::array<std::string, kTextFieldCount>& columns) {
  // Real names come first, so an alias cannot hide a field, and the settings are loaded only when
  // no field matched.
  const int field = FindTextField(word, columns);
  if (field >= 0) return field;
  const settings::FieldAlias* alias = settings::FindAlias(UserSettingsOf(env).aliases, word);
  return alias ? alias->field : -1;
}

// ---- text ---------------------------------------------------------------

std::string ToUtf8(std::string_view cp437) { return platform::Cp437ToUtf8(cp437); }

std::string MemoToUtf8(std::string_view cp437) {
  std::string out;
  // Characters beyond ASCII take two or three bytes in UTF-8; the extra quarter spares most
  // regrowth when they are few.
  out.reserve(cp437.size() + cp437.size() / 4);
  AppendOutputMemo(out, cp437, false);
  return out;
}

void AppendOutputText(std::string& out, std::string_view cp437, bool controlGlyphs) {
  platform::AppendCp437AsUtf8(out, cp437, controlGlyphs);
}

void AppendOutputMemo(std::string& out, std::string_view cp437, bool controlGlyphs) {
  // Line by line, without a copy of the memo: only CR LF is a line break.
  for (std::size_t at = 0;;) {
    const std::size_t lineEnd = cp437.find("\r\n", at);
    // On the last line lineEnd is npos, and substr cuts the huge length to what is left.
    // "a\r\n\r\nb" comes out as "a\n\nb", with the empty line kept.
    platform::AppendCp437AsUtf8(out, cp437.substr(at, lineEnd - at), controlGlyphs);
    if (lineEnd == std::string_view::npos) return;
    out += '\n';
    at = lineEnd + 2;
  }
}

void AppendCsvStored(std::string& out, std::string_view cp437, bool memo) {
  // The two functions share a signature, so one pointer serves both the plain and the quoted path.
  const auto append = memo ? AppendOutputMemo : AppendOutputText;
  // Control bytes come out as glyphs, so only a memo can hold a line break.
  // Single-character searches: they run as memchr, where a search for any
  // of a set tests every byte against the set.
  const bool quoted = cp437.find(',') != std::string_view::npos ||
                      cp437.find('"') != std::string_view::npos ||
                      (memo && cp437.find("\r\n") != std::string_view::npos);
  if (!quoted) {
    append(out, cp437, true);
    return;
  }
  out += '"';
  for (std::size_t at = 0;;) {
    const std::size_t quote = cp437.find('"', at);
    // The text is cut only at quotes, so a CR LF pair is never split between two calls and a
    // memo's line breaks are still recognised. A stored a"b comes out as "a""b".
    append(out, cp437.substr(at, quote - at), true);
    if (quote == std::string_view::npos) break;
    out += "\"\"";
    at = quote + 1;
  }
  out += '"';
}

bool FromUtf8(std::string_view utf8, std::string& cp437, std::string& error) {
  // The result is built in place: after a failure it holds the part converted before the bad
  // character. Empty input gives an empty text and true.
  cp437.clear();
  std::size_t i = 0;
  while (i < utf8.size()) {
    // ASCII is the same in both: such runs are copied whole.
    std::size_t run = i;
    while (run < utf8.size() && static_cast<unsigned char>(utf8[run]) < 0x80) ++run;
    cp437.append(utf8, i, run - i);
    i = run;
    if (i == utf8.size()) break;
    char32_t cp = 0;
    const int length = platform::DecodeUtf8(utf8.substr(i), cp);
    if (length <= 0) {
      error = "the text is not valid UTF-8";
      return false;
    }
    std::uint8_t byte = 0;
    if (!platform::UnicodeToCp437(cp, byte)) {
      error = "code page 437 has no character '" + std::string(utf8.substr(i, length)) + "'";
      return false;
    }
    cp437 += static_cast<char>(byte);
    // Moves past the whole character, which may be several bytes, although it gave just one byte
    // of output.
    i += static_cast<std::size_t>(length);
  }
  return true;
}

void AppendCsvField(std::string& line, std::string_view text) {
  // The text goes out as it is, without glyphs, so a CR or LF of its own needs quotes too, unlike
  // in AppendCsvStored.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    line += text;
    return;
  }
  line += '"';
  for (char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
  // Most fields are blank-filled far: eight blanks at a time.
  constexpr std::uint64_t kBlanks = 0x2020202020202020;
  while (text.size() >= 8) {
    std::uint64_t word = 0;
    // memcpy reads from any address, aligned or not, and with eight equal bytes the byte order
    // does not matter. "AB" with ten blanks loses eight here and two in the loop below.
    std::memcpy(&word, text.data() + text.size() - 8, sizeof word);
    if (word != kBlanks) break;
    text.remove_suffix(8);
  }
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// ---- dates --------------------------------------------------------------

namespace {

bool Digits(std::string_view text, std::size_t from, std::size_t count, int& value) {
  // The range is checked before anything is read, so callers may test a short text. On a
  // non-digit, value is left partly built and must not be used.
  if (from + count > text.size()) return false;
  value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// 2000 is a leap year, 1900 is not.
bool LeapYear(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

std::optional<CalendarDate> Checked(int year, int month, int day) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  // The month must be checked before it indexes the table, so the order of these lines matters.
  const int length = kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0);
  if (day > length) return std::nullopt;
  return CalendarDate{year, month, day};
}

}  // namespace

std::optional<CalendarDate> ParseStoredDate(std::string_view text) {
  int month = 0, day = 0, yy = 0;
  if (text.size() != 8 || text[2] != '/' || text[5] != '/' || !Digits(text, 0, 2, month) ||
      !Digits(text, 3, 2, day) || !Digits(text, 6, 2, yy))
    return std::nullopt;
  // Two-digit years turn at 78: 78 is 2078 and 79 is 1979.
  return Checked(yy <= 78 ? 2000 + yy : 1900 + yy, month, day);
}

std::optional<CalendarDate> ParseDateArgument(std::string_view text) {
  int year = 0, month = 0, day = 0;
  // The separators decide the form: 2024-03-15 and 03/15/2024 both have ten characters, and the
  // stored form MM/DD/YY has eight. A text with the right shape but an impossible day is refused
  // without trying another form.
  if (text.size() == 10 && text[4] == '-' && text[7] == '-' && Digits(text, 0, 4, year) &&
      Digits(text, 5, 2, month) && Digits(text, 8, 2, day))
    return Checked(year, month, day);
  if (text.size() == 10 && text[2] == '/' && text[5] == '/' && Digits(text, 0, 2, month) &&
      Digits(text, 3, 2, day) && Digits(text, 6, 4, year))
    return Checked(year, month, day);
  return ParseStoredDate(text);
}

std::optional<int> ParseClockMinutes(std::string_view text) {
  int hours = 0, minutes = 0;
  const std::size_t colon = text.find(':');
  // The hour may have one digit, the minutes must have two: "9:05" has its colon at 1 and length
  // 4, and gives 545. "24:00" is refused.
  if (colon == std::string_view::npos || colon < 1 || colon > 2 || text.size() != colon + 3 ||
      !Digits(text, 0, colon, hours) || !Digits(text, colon + 1, 2, minutes) || hours > 23 ||
      minutes > 59)
    return std::nullopt;
  return hours * 60 + minutes;
}

// Howard Hinnant's civil-calendar algorithms.
long DaysFromCivil(const CalendarDate& date) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  const long y = date.year - (date.month <= 2 ? 1 : 0);
  // Division truncates toward zero; the shift by 399 makes it round down for negative years.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long mp = (date.month + 9) % 12;
  const long doy = (153 * mp + 2) / 5 + date.day - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, era is 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 gives
  // 0.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil: 0 gives doe 135080, yoe 369, doy 306 and mp 10, which is January
// 1, and the year goes up by one to 1970.
CalendarDate CivilFromDays(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

std::string IsoDate(const CalendarDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

std::array<std::string, kTextFieldCount> LoadColumnNames(ToolEnv& env,
                                                         const std::optional<std::string>& folder) {
  // The export's own column names are reserved, so a label equal to one of them gives way to the
  // table's field name.
  return ColumnNames(LoadLabels(env, folder), kExportColumns);
}

bool DateRange::Contains(const std::optional<CalendarDate>& date) const {
  // Without limits even a record with no readable date counts; as soon as one end is set, such a
  // record is left out. Both ends belong to the range.
  if (!Limited()) return true;
  if (!date) return false;
  const long day = DaysFromCivil(*date);
  return (!from || day >= *from) && (!to || day <= *to);
}

bool ParseDateRange(ToolEnv& env, std::string_view command, const ParsedArgs& parsed,
                    DateRange& range) {
  range = DateRange{};
  for (const char* option : {"--from", "--to"}) {
    const std::optional<std::string> text = parsed.Value(option);
    if (!text) continue;
    const bool from = std::string_view(option) == "--from";
    const platform::LocalTime now = env.clock.Now();
    // A word may stand for more than one day, so --from asks for its first day and --to for its
    // last. The two ends are not compared: a --from after --to gives a range that contains
    // nothing.
    const std::optional<CalendarDate> date =
        ParseDateWord(*text, {now.year, now.month, now.day}, from ? RangeEnd::First : RangeEnd::Last);
    if (!date) {
      (void)UsageError(env, command,
                       std::string(option) + " " + *text + ": " + std::string(kDateWordsHint));
      return false;
    }
    (from ? range.from : range.to) = DaysFromCivil(*date);
  }
  return true;
}

// ---- the real system --------------------------------------------------------

int RunOnSystem(ToolCommand command, std::span<const std::string> args) {
  // env refers to these objects without owning them, so they must live until the command has
  // returned.
  const std::unique_ptr<platform::FileSystem> files = platform::MakePosixFileSystem();
  const std::unique_ptr<platform::Clock> clock = platform::MakeSystemClock();
  const std::unique_ptr<platform::Memory> memory = platform::MakeSystemMemory();
  ToolEnv env{*files, *clock, *memory, std::cout, std::cerr,
              [](const std::string& name) -> std::optional<std::string> {
                const char* value = std::getenv(name.c_str());
                if (value == nullptr) return std::nullopt;
                return std::string(value);
              },
              [](const std::string& path, std::string& bytes) {
                // "-" reads standard input to its end, so a second read of it in the same run
                // finds nothing more from a pipe.
                if (path == "-") {
                  std::ostringstream all;
                  all << std::cin.rdbuf();
                  bytes = all.str();
                  return !std::cin.bad();
                }
                std::ifstream in(path, std::ios::binary);
                if (!in) return false;
                bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                return !in.bad();
              }};
  env.terminalColumns = [] {
    winsize size{};
    // 0 says that the width is unknown, as when the output goes to a file or a pipe.
    return ::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  };
  const int result = command(env, args);
  // Buffered output may fail only when it is flushed, so this must come before the stream is
  // tested. A command's own failure code is kept over the write error.
  std::cout.flush();
  // A full disk or a closed pipe must not pass for a complete export.
  if (!std::cout && result == kExitOk) {
    std::cerr << "vortan-tool: cannot write the output\n";
    return kExitWriteFailed;
  }
  return result;
}

}  // namespace vortan::tools
