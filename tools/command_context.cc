// The prologue every subcommand shares.
#include "tools/command_context.h"

#include <algorithm>
#include <ostream>

#include "tools/relative_records.h"
#include "tools/subcommands.h"

namespace vortan::tools {

std::optional<int> CommandContext::Begin(std::span<const std::string> args) {
  return StartCommand(env, name, args, parsed);
}

const LogPaths& CommandContext::Log() {
  if (!log_) log_ = ResolveLogPaths(env, parsed.folder);
  return *log_;
}

int CommandContext::Fail(int code, std::string_view message) const {
  env.err << "vortan-tool " << name << ": " << message << "\n";
  return code;
}

namespace {

std::string CountWord(int n) { return n == 1 ? "one" : n == 2 ? "two" : std::to_string(n); }

// What a usage message asks for when the numbers are too few or too many:
// the count itself where the row takes just one count of them, else the
// bound that was passed.
std::string NumbersWanted(const WordsDef& words, bool tooMany) {
  const std::string one(words.numbered), many = one + "s";
  std::string wanted;
  if (words.minRecords == words.maxRecords) {
    wanted = words.minRecords == 1 ? "the number of the " + one
                                   : "the numbers of " + CountWord(words.minRecords) + " " + many;
  } else if (tooMany) {
    return "at most " + CountWord(words.maxRecords) + " " + (words.maxRecords == 1 ? one : many);
  } else {
    wanted = words.minRecords == 1 ? "the numbers of the " + many
                                   : "the numbers of at least " + CountWord(words.minRecords) + " " + many;
  }
  return words.recordsFirst ? wanted + " first" : wanted;
}

// A word of digits that numbers nothing: 0, or more than a table counts.
std::string NumberError(const WordsDef& words, const std::string& word) {
  if (words.numbered == "record") return RecordNumberError(word);
  const std::string many = std::string(words.numbered) + "s";
  return word.find_first_not_of('0') == std::string::npos ? many + " are numbered from 1"
                                                          : "no " + std::string(words.numbered) + " " + word;
}

// The positional words split by kind, each kind counted against the row.
bool SplitWords(ToolEnv& env, std::string_view command, const WordsDef& words, ParsedArgs& parsed) {
  const std::string one(words.numbered);
  if (words.fromTo) {
    if (parsed.positional.size() == 2) return true;
    return UsageError(env, command, "give the log to copy from and the one to copy to"), false;
  }
  std::size_t folders = 0;
  for (const std::string& word : parsed.positional) {
    // @N (a record by its place in time) is resolved once the folder is
    // known: -N stands for it until then.
    const bool relative = words.numbered == "record" && IsRelativeRecordWord(word);
    if (words.maxRecords > 0 && (IsRecordNumberWord(word) || relative)) {
      const auto n = ParseRecordNumber(relative ? word.substr(1) : word);
      if (!n)
        return UsageError(
                   env, command,
                   relative ? "records by their place are numbered from @1" : NumberError(words, word)),
               false;
      if (words.recordsFirst && (folders > 0 || !parsed.fieldWords.empty()))
        return UsageError(env, command,
                          words.maxRecords == 1 ? "give the number of the " + one + " first"
                                                : "give the numbers of the " + one + "s first"),
               false;
      parsed.records.push_back(relative ? -*n : *n);
    } else if (words.fieldWords && IsAssignment(word)) {
      parsed.fieldWords.push_back(word);
    } else if (++folders == 1) {
      parsed.folder = word;
    }
  }
  const int records = static_cast<int>(parsed.records.size());
  if (records > words.maxRecords || records < words.minRecords)
    return UsageError(env, command, "give " + NumbersWanted(words, records > words.maxRecords)), false;
  if (folders > 1)
    return UsageError(env, command, words.folderNeeded ? "give the log's folder" : "give at most one folder"),
           false;
  if (words.folderNeeded && folders == 0) return UsageError(env, command, "give the log's folder"), false;
  return true;
}

}  // namespace

std::optional<int> StartCommand(ToolEnv& env, std::string_view command, std::span<const std::string> args,
                                ParsedArgs& parsed) {
  const SubcommandDef* row = FindSubcommand(command);
  if (row == nullptr) return UsageError(env, command, "not in the subcommand table");
  std::string error;
  if (!ParseArgs(args, row->options, parsed, error)) return UsageError(env, command, error);
  if (parsed.Has("--help")) {
    env.out << SubcommandHelp(*row);
    return kExitOk;
  }
  if (!SplitWords(env, command, row->words, parsed)) return kExitUsage;
  if (const int r = ResolveRelativeRecords(env, command, parsed.folder, parsed.records); r != kExitOk)
    return r;
  return std::nullopt;
}

}  // namespace vortan::tools
