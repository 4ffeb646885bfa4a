// vortan-tool add: appends one record for a script, through the program's
// own record binding and storage operations, so that the stored bytes are
// those of the program's save of a new record.  Everything the program
// could not store is refused before a file is touched.
#include <algorithm>
#include <ostream>

#include "logrec/log_store.h"
#include "logrec/logrec.h"
#include "textkit/textkit.h"
#include "toolbase/toolbase.h"
#include "tools/command_context.h"
#include "tools/overlap_guard.h"
#include "tools/tool_commands.h"

namespace vortan::tools {

using EngineStatus = logrec::StoreStatus;

namespace {

// What the command line asks to store, checked.
struct NewRecord {
  FieldValues fields;
  textkit::DateTimeStamp start, stop;
  StampedSpan span;
  std::string memo;
};

int ParseFields(ToolEnv& env, const std::optional<std::string>& folder, const std::vector<std::string>& words,
                NewRecord& record) {
  return ParseFieldValues(env, "add", folder, words, record.fields);
}

int ParseStamps(ToolEnv& env, const ParsedArgs& parsed, NewRecord& record) {
  StampedSpan span;
  if (int r = ResolveSpan(env, "add", parsed, {}, span); r != kExitOk) return r;
  record.span = span;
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

int Store(ToolEnv& outer, const LogPaths& paths, const NewRecord& record) {
  // The record, its memo and the journal of undo reach the log together or
  // not at all.
  StagedChange change(outer, "add", paths);
  ToolEnv& env = change.Env();
  RecordStore store(env, "add", kWriterLocks);
  if (!store.Open(paths)) return kExitUnreadable;
  ChangeNote note(env, "add", paths);
  store.NoteChangesIn(&note);
  // The save of a new record: stamps, the network name, the typed fields,
  // the stop and elapsed time.
  logrec::LogRecord stored;
  logrec::StampRecordStart(stored, record.start);
  stored.FN15 = store.NetworkName();
  for (std::size_t i = 0; i < record.fields.size(); ++i)
    if (record.fields[i]) stored.*logrec::kLogFields[i].member = *record.fields[i];
  logrec::StampRecordStop(stored, record.stop, record.start, {});
  std::int32_t recNo = 0;
  int result = store.Close(store.Append(stored, record.memo, false, recNo));
  if (result == kExitOk) result = change.Commit(note);
  if (result == kExitOk) env.out << "record " << recNo << " added\n";
  return result;
}

}  // namespace

int RunAdd(ToolEnv& env, std::span<const std::string> args) {
  CommandContext c("add", env);
  if (auto done = c.Begin(args)) return *done;
  ParsedArgs& parsed = c.parsed;
  const std::vector<std::string>& assignments = parsed.fieldWords;
  const std::optional<std::string>& folder = parsed.folder;
  if (!LogIsThere(env, c.name, c.Log())) return kExitUnreadable;

  NewRecord record;
  if (int r = ParseFields(env, folder, assignments, record); r != kExitOk) return r;
  if (int r = ParseStamps(env, parsed, record); r != kExitOk) return r;
  if (int r = ParseMemo(env, parsed, record); r != kExitOk) return r;
  const std::string name =
      record.fields[kTextFieldCount - 1].value_or(RecordStore(env, c.name, false).NetworkName());
  if (int r = RefuseOverlap(env, c.name, parsed, c.Log(), {name, IntervalOf(record.span), {}}); r != kExitOk)
    return r;
  return Store(env, c.Log(), record);
}

}  // namespace vortan::tools
