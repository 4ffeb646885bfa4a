// vortan-tool add: appends one record for a script, through the program's
// own record binding and storage operations, so that the stored bytes are
// those of the program's save of a new record.  Everything the program
// could not store is refused before a file is touched.
#include <algorithm>
#include <ostream>

#include "logrec/logrec.h"
#include "textkit/textkit.h"
#include "tools/tools.h"

namespace vortan::tools {

using dbf::EngineStatus;

namespace {

constexpr std::string_view kHelp =
    "Usage: vortan-tool add FIELD=VALUE ... [--date DATE] [--start STAMP]\n"
    "                       [--stop STAMP] [--memo-file F | --memo TEXT | --memo -]\n"
    "                       [--network] [DIR]\n"
    "Appends one record to the log in DIR (default: $NETDRIVE, else the current\n"
    "folder) exactly as the program's save of a new record stores it.\n"
    "\n"
    "  FIELD=VALUE     a text field, by field name (FN01 ... FN15) or by its label\n"
    "                  in Q7FNAMES.CFG (of the current folder, else of the log's\n"
    "                  folder; any letter case);\n"
    "                  blanks around the value are removed, as the field editor\n"
    "                  does.  FN15 is $NETNAME unless given.\n"
    "  --date DATE     the start date (default: the stop is today)\n"
    "  --start STAMP   the start: HH:MM, \"yesterday 18:00\", -1h30m ... (default:\n"
    "                  the stop time)\n"
    "  --stop STAMP    the stop (default: now); a bare time before the start\n"
    "                  falls on the next day\n"
    "  --memo TEXT     the memo; - reads it from standard input\n"
    "  --memo-file F   the memo from the UTF-8 text file F\n"
    "  --network       accepted; the program's locks are always taken\n"
    "  --help          show this help\n"
    "\n"
    "A value longer than its field, a character code page 437 lacks, a control\n"
    "character, an unknown field, an impossible date or time, a start or stop in\n"
    "the future, a stop before its start, a date outside 1979 to 2078 or a span\n"
    "of 24 hours or more is refused and nothing is written (see STAMPS in\n"
    "vortan-tool(1)).  Prints the number of the record added.\n"
    "Exit status: 0 added, 2 usage error or refused value, 3 files unreadable,\n"
    "4 the record could not be stored.\n";


// What the command line asks to store, checked.
struct NewRecord {
  FieldValues fields;
  textkit::DateTimeStamp start, stop;
  std::string memo;
};

int Refuse(ToolEnv& env, const std::string& message) { return RefuseValue(env, "add", message); }

int ParseFields(ToolEnv& env, const std::optional<std::string>& folder,
                const std::vector<std::string>& words, NewRecord& record) {
  return ParseFieldValues(env, "add", folder, words, record.fields);
}

int ParseStamps(ToolEnv& env, const ParsedArgs& parsed, NewRecord& record) {
  StampedSpan span;
  if (int r = ResolveSpan(env, "add", parsed, {}, span); r != kExitOk) return r;
  record.start = StoredStamp(span.startDay, span.startMinute);
  record.stop = StoredStamp(span.stopDay, span.stopMinute);
  return kExitOk;
}

int ParseMemo(ToolEnv& env, const ParsedArgs& parsed, NewRecord& record) {
  std::optional<std::string> memo;
  const int result = ParseMemoValue(env, "add", parsed, memo);
  record.memo = memo.value_or("");
  return result;
}

int Store(ToolEnv& env, const LogPaths& paths, const NewRecord& record) {
  RecordStore store(env, "add", kWriterLocks);
  if (!store.Open(paths)) return kExitUnreadable;
  // The save of a new record: stamps, the network name, the typed fields,
  // the stop and elapsed time.
  logrec::LogRecord stored;
  logrec::StampRecordStart(stored, record.start);
  stored.FN15 = store.NetworkName();
  for (std::size_t i = 0; i < record.fields.size(); ++i)
    if (record.fields[i]) stored.*logrec::kLogFields[i].member = *record.fields[i];
  logrec::StampRecordStop(stored, record.stop, record.start, {});
  std::int32_t recNo = 0;
  const int result = store.Append(stored, record.memo, false, recNo);
  if (result == kExitOk) env.out << "record " << recNo << " added\n";
  return store.Close(result);
}

}  // namespace

int RunAdd(ToolEnv& env, std::span<const std::string> args) {
  ParsedArgs parsed;
  if (auto done = StartCommand(env, "add", args, kRecordValueOptions, kHelp, parsed)) return *done;
  std::vector<std::string> assignments;
  std::optional<std::string> folder;
  if (!AssignmentsAndFolder(env, "add", parsed.positional, assignments, folder)) return kExitUsage;
  if (!LogIsThere(env, "add", ResolveLogPaths(env, folder))) return kExitUnreadable;

  NewRecord record;
  if (int r = ParseFields(env, folder, assignments, record); r != kExitOk) return r;
  if (int r = ParseStamps(env, parsed, record); r != kExitOk) return r;
  if (int r = ParseMemo(env, parsed, record); r != kExitOk) return r;
  return Store(env, ResolveLogPaths(env, folder), record);
}

}  // namespace vortan::tools
