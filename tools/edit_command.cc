// vortan-tool edit, delete and undelete: a stored record changed as the
// program's revision changes it.  The record's bytes are read first and,
// under the program's locks, read again just before the write; when another
// workstation changed them meanwhile nothing is written.
#include <algorithm>
#include <ostream>

#include "dbf/dbf.h"
#include "logrec/logrec.h"
#include "platform/platform.h"
#include "textkit/textkit.h"
#include "tools/dates.h"
#include "tools/log_fields.h"
#include "tools/options.h"
#include "tools/record_store.h"
#include "tools/record_values.h"
#include "tools/tool_commands.h"
#include "tools/tool_env.h"
#include "tools/tool_log.h"

namespace vortan::tools {

namespace {

using dbf::EngineStatus;

// What edit is asked to change.
struct EditRequest {
  FieldValues fields;
  const ParsedArgs* stamps = nullptr;  // --date, --start or --stop given: the command line
  std::optional<std::string> memo;     // code page 437, lines joined by CR LF
  bool Empty() const {
    return std::none_of(fields.begin(), fields.end(), [](const auto& f) { return f.has_value(); }) &&
           !stamps && !memo;
  }
};

int ParseEdit(ToolEnv& env, const ParsedArgs& parsed, const std::optional<std::string>& folder,
              const std::vector<std::string>& assignments, EditRequest& request) {
  if (int r = ParseFieldValues(env, "edit", folder, assignments, request.fields); r != kExitOk) return r;
  // The stamps are checked against the stored ones once the record is read.
  if (parsed.Has("--date") || parsed.Has("--start") || parsed.Has("--stop")) request.stamps = &parsed;
  return ParseMemoValue(env, "edit", parsed, request.memo);
}

}  // namespace

// ---- a record taken for a change ------------------------------------------

int TakeRecord(ToolEnv& env, ToolLog& log, std::string_view command, std::int32_t recNo, TakenRecord& taken) {
  logrec::LogStorage& storage = log.Storage();
  taken = TakenRecord{};
  taken.recNo = recNo;
  const std::int32_t count = storage.RecordCount();
  if (recNo > count) {
    env.err << "vortan-tool " << command << ": no record " << recNo << " (the log has " << count
            << (count == 1 ? " record)" : " records)") << "\n";
    return kExitUsage;
  }
  std::int16_t deleted = -1;
  const logrec::StorageResult read = storage.ReadRecord(recNo, taken.snapshot, deleted);
  if (!read.done) {
    log.Report("cannot read record " + std::to_string(recNo), read.status);
    return kExitUnreadable;
  }
  taken.deleted = deleted != 0;
  return kExitOk;
}

int StoreRecord(ToolEnv& env, ToolLog& log, std::string_view command, const TakenRecord& taken,
                logrec::RecordBytes& bytes, logrec::MemoArea* memo) {
  logrec::LogStorage& storage = log.Storage();
  logrec::RecordBytes reread{};
  logrec::RewriteRequest request;
  request.recNo = taken.recNo;
  request.snapshot = &taken.snapshot;
  request.record = &bytes;
  request.reread = &reread;
  request.memo = memo;
  request.writeMemo = memo != nullptr;
  request.takenDeleted = taken.deleted;
  const logrec::StorageResult r = storage.Rewrite(request);
  const std::string what = "record " + std::to_string(taken.recNo) + ": ";
  if (r.changed) {
    env.err << "vortan-tool " << command << ": " << what << Stripped(r.message)
            << " (it changed after it was read; nothing was written)\n";
    return kExitChanged;
  }
  if (!r.done) {
    log.Report(what + Stripped(r.message), r.status);
    return kExitWriteFailed;
  }
  if (r.status != EngineStatus::Ok)
    log.Report(what + "stored, but the log could not be opened again", r.status);
  return kExitOk;
}

namespace {

// The record's new bytes and memo: the fields given put over the bytes as
// read, the stamps and the elapsed time when a stamp is given.  kExitOk or
// the refusal's code.
int ApplyEdit(ToolEnv& env, logrec::LogStorage& storage, const TakenRecord& taken, const EditRequest& request,
              logrec::RecordBytes& bytes) {
  bytes = taken.snapshot;
  EngineStatus st = EngineStatus::Ok;
  auto put = [&](std::string_view name, std::string_view value) {
    if (st == EngineStatus::Ok) st = storage.PutField(name, bytes, value);
  };
  for (int i = 0; i < kTextFieldCount; ++i)
    if (request.fields[i]) put(logrec::kLogTableFields[i].Name, *request.fields[i]);

  if (const ParsedArgs* given = request.stamps) {
    std::string stored[3];
    const char* names[3] = {"STARTDATE", "STARTTIME", "STOPTIME"};
    for (int i = 0; i < 3; ++i) (void)storage.GetField(names[i], taken.snapshot, stored[i]);
    const std::optional<CalendarDate> date = ParseStoredDate(stored[0]);
    SpanDefaults defaults{date ? std::optional<long>(DaysFromCivil(*date)) : std::nullopt,
                          ParseClockMinutes(stored[1]), ParseClockMinutes(stored[2])};
    // A stamp given with its own date stands for the stored one too.
    auto dated = [&](const char* option) {
      const auto text = given->Value(option);
      const platform::LocalTime now = env.clock.Now();
      const std::optional<StampWord> word = text ? ParseStampWord(*text, now) : std::nullopt;
      return word && word->day;
    };
    if (!defaults.date && !given->Has("--date") && !dated("--start"))
      return RefuseValue(env, "edit", "the stored start date cannot be read; give --date");
    if (!defaults.startMinute && !given->Has("--start"))
      return RefuseValue(env, "edit", "the stored start time cannot be read; give --start");
    if (!defaults.stopMinute && !given->Has("--stop"))
      return RefuseValue(env, "edit", "the stored stop time cannot be read; give --stop");
    StampedSpan span;
    if (int r = ResolveSpan(env, "edit", *given, defaults, span); r != kExitOk) return r;
    logrec::LogRecord stamps;
    const textkit::DateTimeStamp from = StoredStamp(span.startDay, span.startMinute);
    logrec::StampRecordStart(stamps, from);
    logrec::StampRecordStop(stamps, StoredStamp(span.stopDay, span.stopMinute), from, {});
    // The start is written only when given, so a stored one stays byte for byte.
    if (given->Has("--date") || dated("--start")) put("STARTDATE", stamps.STARTDATE);
    if (given->Has("--start")) put("STARTTIME", stamps.STARTTIME);
    put("STOPDATE", stamps.STOPDATE);
    put("STOPTIME", stamps.STOPTIME);
    put("ELAPSETIME", stamps.ELAPSETIME);
  }
  if (st != EngineStatus::Ok) {
    env.err << "vortan-tool edit: the table lacks a field of the log: Error #" << dbf::StatusCode(st) << " "
            << dbf::StatusName(st) << "\n";
    return kExitUnreadable;
  }
  return kExitOk;
}

int Close(ToolLog& log, int result) { return CloseAfterChange(log, result); }

int RunMark(ToolEnv& env, std::span<const std::string> args, bool deleted) {
  const std::string_view command = deleted ? "delete" : "undelete";
  ParsedArgs parsed;
  if (auto done = StartCommand(env, command, args, parsed)) return *done;
  std::vector<std::int32_t> records;
  std::vector<std::string> folders;
  // A word of digits is a record number, never the folder (./0 is one).
  for (const std::string& word : parsed.positional) {
    if (!IsRecordNumberWord(word)) {
      folders.push_back(word);
    } else if (const auto n = ParseRecordNumber(word)) {
      records.push_back(*n);
    } else {
      return UsageError(env, command, RecordNumberError(word));
    }
  }
  std::optional<std::string> folder;
  if (!FolderArgument(env, command, folders, folder)) return kExitUsage;
  if (!LogIsThere(env, command, ResolveLogPaths(env, folder))) return kExitUnreadable;
  if (records.empty()) return UsageError(env, command, "give the numbers of the records");

  ToolLog log(env, command, kWriterLocks);
  if (!OpenForChange(log, ResolveLogPaths(env, folder))) return kExitUnreadable;
  int result = kExitOk;
  for (const std::int32_t recNo : records) {
    TakenRecord taken;
    int r = TakeRecord(env, log, command, recNo, taken);
    if (r == kExitOk && taken.deleted == deleted) {
      env.out << "record " << recNo << (deleted ? " was deleted already\n" : " was not deleted\n");
      continue;
    }
    if (r == kExitOk) {
      logrec::RecordBytes bytes = taken.snapshot;
      bytes[0] = deleted ? '*' : ' ';
      r = StoreRecord(env, log, command, taken, bytes, nullptr);
    }
    if (r == kExitOk) env.out << "record " << recNo << (deleted ? " deleted\n" : " undeleted\n");
    // The first failure decides the exit status; the other records are still done.
    if (result == kExitOk) result = r;
  }
  return Close(log, result);
}

}  // namespace

int RunEdit(ToolEnv& env, std::span<const std::string> args) {
  ParsedArgs parsed;
  if (auto done = StartCommand(env, "edit", args, parsed)) return *done;
  std::optional<std::int32_t> recNo;
  if (!parsed.positional.empty()) recNo = ParseRecordNumber(parsed.positional.front());
  if (!recNo && !parsed.positional.empty() && IsRecordNumberWord(parsed.positional.front()))
    return UsageError(env, "edit", RecordNumberError(parsed.positional.front()));
  if (!recNo) return UsageError(env, "edit", "give the number of the record first");
  std::vector<std::string> assignments;
  std::optional<std::string> folder;
  if (!AssignmentsAndFolder(env, "edit", {parsed.positional.begin() + 1, parsed.positional.end()},
                            assignments, folder))
    return kExitUsage;
  if (!LogIsThere(env, "edit", ResolveLogPaths(env, folder))) return kExitUnreadable;
  EditRequest request;
  if (int r = ParseEdit(env, parsed, folder, assignments, request); r != kExitOk) return r;
  if (request.Empty())
    return UsageError(env, "edit", "give what to change: FIELD=VALUE, --date, --start, --stop or a memo");

  ToolLog log(env, "edit", kWriterLocks);
  if (!OpenForChange(log, ResolveLogPaths(env, folder))) return kExitUnreadable;
  TakenRecord taken;
  if (int r = TakeRecord(env, log, "edit", *recNo, taken); r != kExitOk) return Close(log, r);
  if (taken.deleted) {
    env.err << "vortan-tool edit: record " << *recNo << " is deleted; undelete it first\n";
    return Close(log, kExitUsage);
  }
  logrec::RecordBytes bytes{};
  if (int r = ApplyEdit(env, log.Storage(), taken, request, bytes); r != kExitOk) return Close(log, r);

  logrec::MemoArea memo = logrec::EmptyMemoArea();
  if (request.memo) logrec::SetMemoText(memo, *request.memo, 2);
  const int result = StoreRecord(env, log, "edit", taken, bytes, request.memo ? &memo : nullptr);
  if (result == kExitOk) env.out << "record " << *recNo << " changed\n";
  return Close(log, result);
}

int RunDelete(ToolEnv& env, std::span<const std::string> args) { return RunMark(env, args, true); }
int RunUndelete(ToolEnv& env, std::span<const std::string> args) { return RunMark(env, args, false); }

}  // namespace vortan::tools
