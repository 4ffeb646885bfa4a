// A subcommand's command line: options and positional words.
#include "toolbase/options.h"

#include <algorithm>
#include <ostream>

namespace vortan::tools {

// Compares the whole stored name, leading dashes included. ParseArgs stores -h as --help, so a
// caller asks for --help alone.
bool ParsedArgs::Has(std::string_view name) const {
  return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == name; });
}

// A flag yields an empty string when given; nullopt means the option is absent.
std::optional<std::string> ParsedArgs::Value(std::string_view name) const {
  std::optional<std::string> value;
  for (const auto& o : options)
    if (o.first == name) value = o.second;
  return value;
}

// On false, parsed still holds what was read before the refused word, so callers must not act on
// it.
bool ParseArgs(std::span<const std::string> args, std::span<const OptionDef> optionDefs, ParsedArgs& parsed,
               std::string& error) {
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
      // Only the first "--" is dropped; a second one lands in positional like any other word.
      optionsEnded = true;
      continue;
    }
    // The first '=' splits the word: "--name=a=b" gives the value "a=b".
    const std::size_t eq = word.find('=');
    // -h is the short form of --help, as users of other commands expect.
    const std::string name = word.substr(0, eq) == "-h" ? "--help" : word.substr(0, eq);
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
      // A flag given twice is stored twice without complaint, since no value gets lost.
      parsed.options.emplace_back(name, "");
    } else if (!def->repeatable && parsed.Has(name)) {
      error = name + " is given twice; give it once";
      return false;
    } else if (eq != std::string::npos) {
      parsed.options.emplace_back(name, word.substr(eq + 1));
    } else if (i + 1 < args.size()) {
      // The next word is taken whatever it looks like, even one starting with '-', and ++i keeps
      // the loop from reading it again.
      parsed.options.emplace_back(name, args[++i]);
    } else {
      error = name + " needs a value";
      return false;
    }
  }
  return true;
}

// "FN01=a/b" passes (eq 4, slash 6) and "a/b=c" does not (eq 3, slash 1). With no slash, find
// gives npos, which is greater than eq.
bool IsAssignment(const std::string& word) {
  const std::size_t eq = word.find('=');
  return eq != std::string::npos && eq > 0 && word.find('/') > eq;
}

int UsageError(ToolEnv& env, std::string_view command, std::string_view message) {
  env.err << "vortan-tool " << command << ": " << message << "\n"
          << "Try 'vortan-tool " << command << " --help'.\n";
  return kExitUsage;
}

// The empty test is needed because all_of is true for an empty word.
bool IsRecordNumberWord(const std::string& word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int32_t> ParseRecordNumber(const std::string& word) {
  // Nine digits reach at most 999999999, below the int32 limit of 2147483647, so neither stol nor
  // the cast below can overflow.
  if (!IsRecordNumberWord(word) || word.size() > 9) return std::nullopt;
  const long n = std::stol(word);
  if (n < 1) return std::nullopt;
  return static_cast<std::int32_t>(n);
}

std::string RecordNumberError(const std::string& word) {
  // A word of zeros only, such as "00", gets the first message.
  return word.find_first_not_of('0') == std::string::npos
             ? "record numbers start at 1 (" + word + " is not one; a folder named by digits is given as ./" +
                   word + ")"
             : "no log holds record " + word;
}

}  // namespace vortan::tools
