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

textkit::DayNumber DayOf(const CalendarDate& d) {
  return textkit::DayNumberOf(d.day, d.month, d.year);
}

int ParseStamps(ToolEnv& env, const ParsedArgs& parsed, NewRecord& record) {
  const platform::LocalTime now = env.clock.Now();
  const textkit::TimeOfDay nowTime = now.hour * 3600 + now.minute * 60 + now.second;
  textkit::TimeOfDay stop = nowTime;
  if (const auto text = parsed.Value("--stop")) {
    const std::optional<int> minutes = ParseClockMinutes(*text);
    if (!minutes) return Refuse(env, "--stop " + *text + " is not a time of day (HH:MM, 00:00 to 23:59)");
    stop = *minutes * 60;
  }
  textkit::TimeOfDay start = stop;
  if (const auto text = parsed.Value("--start")) {
    const std::optional<int> minutes = ParseClockMinutes(*text);
    if (!minutes) return Refuse(env, "--start " + *text + " is not a time of day (HH:MM, 00:00 to 23:59)");
    start = *minutes * 60;
  }
  // Only whole minutes are stored, so the midnight test goes by them.
  const bool overMidnight = stop / 60 < start / 60;
  textkit::DayNumber startDay = 0, stopDay = 0;
  if (const auto text = parsed.Value("--date")) {
    const std::optional<CalendarDate> date = ParseDateArgument(*text);
    if (!date || DayOf(*date) == textkit::kNoDate)
      return Refuse(env, "--date " + *text + " is not a date from 1900 to 2078 (YYYY-MM-DD or MM/DD/YY)");
    startDay = DayOf(*date);
    stopDay = startDay + (overMidnight ? 1 : 0);
    if (stopDay > DayOf({2078, 12, 31})) return Refuse(env, "the stop falls after 2078");
  } else {
    stopDay = DayOf({now.year, now.month, now.day});
    if (stopDay == textkit::kNoDate) return Refuse(env, "today's date is outside 1900 to 2078");
    startDay = stopDay - (overMidnight ? 1 : 0);
  }
  record.start = {startDay, start};
  record.stop = {stopDay, stop};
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
  if (auto done = StartCommand(env, "add", args, parsed)) return *done;
  std::vector<std::string> assignments;
  std::optional<std::string> folder;
  if (!AssignmentsAndFolder(env, "add", parsed.positional, assignments, folder)) return kExitUsage;

  NewRecord record;
  if (int r = ParseFields(env, folder, assignments, record); r != kExitOk) return r;
  if (int r = ParseStamps(env, parsed, record); r != kExitOk) return r;
  if (int r = ParseMemo(env, parsed, record); r != kExitOk) return r;
  return Store(env, ResolveLogPaths(env, folder), record);
}

}  // namespace vortan::tools
