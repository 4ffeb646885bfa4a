// vortan-tool start, status, stop and cancel: a timer at the shell prompt
// that shares the entry in progress with the program.  The entry lives in
// the same private file the program keeps it in, under the same lock, so
// either side can begin it and the other can go on with it.
#include <ostream>

#include "logrec/logrec.h"
#include "textkit/textkit.h"
#include "tools/tools.h"

namespace vortan::tools {

namespace {

constexpr std::string_view kNoEntry = "no entry in progress";
constexpr std::string_view kOpenInProgram = "the entry is open in the program";

// The command line common to the four: assignments, at most one folder.
struct EntryCommand {
  std::string_view name;
  ToolEnv& env;
  ParsedArgs parsed{};
  std::vector<std::string> assignments{};
  std::optional<std::string> folder{};
  LogPaths log{};
  logrec::EntryFilePaths paths{};

  int Fail(int code, std::string_view message) {
    env.err << "vortan-tool " << name << ": " << message << "\n";
    return code;
  }
};

std::optional<int> Begin(EntryCommand& c, std::span<const std::string> args, bool fields) {
  if (auto done = StartCommand(c.env, c.name, args, c.parsed)) return done;
  std::vector<std::string> folders;
  for (const std::string& word : c.parsed.positional)
    (fields && IsAssignment(word) ? c.assignments : folders).push_back(word);
  if (!FolderArgument(c.env, c.name, folders, c.folder)) return kExitUsage;
  c.log = ResolveLogPaths(c.env, c.folder);
  const std::string logFolder = logrec::FolderOfPath(c.log.table);
  if (!logrec::LocateEntryFile(c.env.files, c.env.getenv, logFolder, c.paths)) {
    if (c.env.files.RealPath(logFolder).empty())
      return c.Fail(kExitUnreadable, "the log folder " + logFolder + " does not exist");
    return c.Fail(kExitUnreadable, "no place for the entry: set XDG_STATE_HOME or HOME");
  }
  return std::nullopt;
}

// The entry on disk; kExitOk, or the exit code after a message (none for
// no entry when quiet).
int ReadEntry(EntryCommand& c, logrec::EntryInProgress& entry, bool& exists) {
  std::string bytes, error;
  const int r = logrec::ReadEntryFile(c.env.files, c.paths, bytes);
  exists = r != 2;
  if (!exists) return kExitEntryRefused;
  if (r != 0) return c.Fail(kExitUnreadable, "cannot read " + c.paths.file + ": " + c.env.files.LastErrorText());
  if (!logrec::DecodeEntry(bytes, entry, error))
    return c.Fail(kExitUnreadable, "the entry file " + c.paths.file + " cannot be read: " + error +
                                       " (the program sets it aside when it starts)");
  return kExitOk;
}

// The lock, for the command's whole work; kExitOk or the code after a message.
int TakeLock(EntryCommand& c, logrec::EntryLock& lock) {
  const int r = lock.Take(c.paths);
  if (r == platform::kLockViolation) return c.Fail(kExitEntryRefused, kOpenInProgram);
  if (r != 0) return c.Fail(kExitUnreadable, "cannot lock " + c.paths.lock + ": " + c.env.files.LastErrorText());
  return kExitOk;
}

// Today at the --at time, or now.
int TimeArgument(EntryCommand& c, textkit::DateTimeStamp& stamp) {
  const platform::LocalTime now = c.env.clock.Now();
  stamp.day = textkit::DayNumberOf(now.day, now.month, now.year);
  stamp.time = now.hour * 3600 + now.minute * 60 + now.second;
  // Now is a place on the zone's timeline; a time given is read in TZ.
  stamp.utcOffset = now.utcOffset;
  if (const auto at = c.parsed.Value("--at")) {
    stamp.utcOffset = platform::kNoUtcOffset;
    const std::optional<int> minutes = ParseClockMinutes(*at);
    if (!minutes) return RefuseValue(c.env, c.name, "--at " + *at + " is not a time of day (HH:MM, 00:00 to 23:59)");
    stamp.time = *minutes * 60;
  }
  if (stamp.day == textkit::kNoDate) return RefuseValue(c.env, c.name, "today's date is outside 1900 to 2078");
  return kExitOk;
}

// "FN01 (File No)" for the messages and the listing.
std::string FieldLabel(const std::array<std::string, kTextFieldCount>& columns, int i) {
  const std::string_view name = logrec::kLogTableFields[i].Name;
  return std::string(name) + (columns[i] != name ? " (" + columns[i] + ")" : "");
}

std::string Describe(const logrec::EntryInProgress& e) {
  std::string text = (e.Revising ? "a revision of record " + std::to_string(e.Snapshot.RecNo) + " begun "
                                 : std::string("an entry begun ")) +
                     logrec::EntryStartText(e);
  const std::string_view first = e.Snapshot.Record.FN01.view();
  if (!first.empty()) text += " (" + ToUtf8(first) + ")";
  return text;
}

std::string JsonText(std::string_view utf8) {
  std::string out;
  logrec::AppendJsonUtf8(out, utf8);
  return out;
}

}  // namespace

int RunStart(ToolEnv& env, std::span<const std::string> args) {
  EntryCommand c{"start", env};
  if (auto done = Begin(c, args, true)) return *done;
  FieldValues fields;
  if (int r = ParseFieldValues(env, c.name, c.folder, c.assignments, fields); r != kExitOk) return r;
  logrec::EntryInProgress entry;
  if (int r = TimeArgument(c, entry.Start); r != kExitOk) return r;
  std::optional<std::string> memo;
  if (int r = ParseMemoValue(env, c.name, c.parsed, memo); r != kExitOk) return r;
  // The log is only written by stop; here it must merely be there.
  if (env.files.RealPath(c.log.table).empty())
    return c.Fail(kExitUnreadable, "no log at " + c.log.table);

  logrec::EntryLock lock(env.files);
  if (int r = TakeLock(c, lock); r != kExitOk) return r;
  logrec::EntryInProgress other;
  bool exists = false;
  if (int r = ReadEntry(c, other, exists); exists) {
    if (r != kExitOk) return r;
    return c.Fail(kExitEntryRefused, Describe(other) + " is in progress; stop or cancel it first");
  }
  // A new record as the program's T makes it; a memo given counts as one
  // typed in the memo editor.
  logrec::LogRecord& record = entry.Snapshot.Record;
  logrec::StampRecordStart(record, entry.Start);
  record.FN15 = RecordStore(env, c.name, false).NetworkName();
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i]) record.*logrec::kLogFields[i].member = *fields[i];
  entry.LogFolder = c.paths.logFolder;
  if (memo) {
    logrec::SetMemoText(entry.Snapshot.MemoText, *memo, 2);
    entry.NewMemoPending = false;
    entry.MemoEdited = true;
  }
  if (int r = logrec::WriteEntryFile(env.files, c.paths, logrec::EncodeEntry(entry)); r != 0)
    return c.Fail(kExitWriteFailed, "cannot write " + c.paths.file + ": " + env.files.LastErrorText());
  env.out << "entry started " << logrec::EntryStartText(entry) << "\n";
  return kExitOk;
}

int RunStatus(ToolEnv& env, std::span<const std::string> args) {
  EntryCommand c{"status", env};
  if (auto done = Begin(c, args, false)) return *done;
  logrec::EntryInProgress e;
  bool exists = false;
  if (int r = ReadEntry(c, e, exists); r != kExitOk) {
    if (!exists) {
      if (c.parsed.Has("--json")) {
        env.out << "null\n";
      } else {
        env.out << kNoEntry << "\n";
      }
    }
    return r;
  }
  // Reading needs no lock; the lock tells whether the program has it open.
  logrec::EntryLock probe(env.files);
  const bool open = probe.Take(c.paths) == platform::kLockViolation;
  probe.Release();

  const platform::LocalTime now = env.clock.Now();
  const textkit::DateTimeStamp nowStamp{textkit::DayNumberOf(now.day, now.month, now.year),
                                        now.hour * 3600 + now.minute * 60 + now.second, now.utcOffset};
  const std::int32_t seconds = logrec::EntryElapsedSeconds(e, nowStamp);
  const std::string elapsed = textkit::FormatTime("hh:mm", seconds);
  const std::array<std::string, kTextFieldCount> columns = LoadColumnNames(env, c.folder);
  const std::string_view memo = logrec::MemoTextView(e.Snapshot.MemoText);
  const bool hasMemo = e.MemoEdited || !e.NewMemoPending;

  if (c.parsed.Has("--json")) {
    const textkit::DateParts3 d = textkit::DateParts(e.Start.day);
    char start[32];
    std::snprintf(start, sizeof start, "%04d-%02d-%02dT%s", d.year, d.month, d.day,
                  textkit::FormatTime("hh:mm", e.Start.time).c_str());
    env.out << "{\"start\": " << JsonText(start) << ", \"elapsed\": " << JsonText(elapsed)
            << ", \"minutes\": " << seconds / 60 << ", \"revision\": " << (e.Revising ? "true" : "false")
            << ", \"record\": " << (e.Revising ? e.Snapshot.RecNo : 0)
            << ", \"open\": " << (open ? "true" : "false") << ", \"fields\": {";
    bool first = true;
    for (int i = 0; i < kTextFieldCount; ++i) {
      const std::string_view value = (e.Snapshot.Record.*logrec::kLogFields[i].member).view();
      if (value.empty()) continue;
      env.out << (first ? "" : ", ") << JsonText(columns[i]) << ": " << JsonText(ToUtf8(value));
      first = false;
    }
    env.out << "}, \"memo\": " << (hasMemo ? JsonText(MemoToUtf8(memo)) : "null") << "}\n";
    return kExitOk;
  }
  env.out << (e.Revising ? "revision of record " + std::to_string(e.Snapshot.RecNo) + " in progress"
                         : std::string("entry in progress"))
          << " since " << logrec::EntryStartText(e) << ", elapsed " << elapsed
          << (open ? " (open in the program)" : "") << "\n";
  for (int i = 0; i < kTextFieldCount; ++i) {
    const std::string_view value = (e.Snapshot.Record.*logrec::kLogFields[i].member).view();
    // For the terminal: in the locale's characters, as the listing.
    if (!value.empty())
      env.out << "  " << ForLocale(FieldLabel(columns, i) + ": " + ToUtf8(value), Utf8Locale(env)) << "\n";
  }
  if (hasMemo && !memo.empty()) {
    std::size_t lines = 1;
    for (std::size_t at = memo.find("\r\n"); at != std::string_view::npos; at = memo.find("\r\n", at + 2)) ++lines;
    env.out << "  memo: " << lines << (lines == 1 ? " line" : " lines") << "\n";
  }
  return kExitOk;
}

int RunStop(ToolEnv& env, std::span<const std::string> args) {
  EntryCommand c{"stop", env};
  if (auto done = Begin(c, args, true)) return *done;
  FieldValues fields;
  if (int r = ParseFieldValues(env, c.name, c.folder, c.assignments, fields); r != kExitOk) return r;
  textkit::DateTimeStamp stop;
  if (int r = TimeArgument(c, stop); r != kExitOk) return r;

  logrec::EntryLock lock(env.files);
  if (int r = TakeLock(c, lock); r != kExitOk) return r;
  logrec::EntryInProgress e;
  bool exists = false;
  if (int r = ReadEntry(c, e, exists); r != kExitOk) return exists ? r : c.Fail(r, kNoEntry);
  // An entry whose store was cut short (a kill, a failed removal of its
  // file) may be in the log already: then it only has to go.
  if (e.Storing.Active) {
    RecordStore look(env, c.name, kWriterLocks);
    if (!look.Open(c.log)) return kExitUnreadable;
    const std::int32_t stored = logrec::FindStoredEntry(look.Storage(), e.Storing);
    (void)look.Close(kExitOk);
    if (stored > 0) {
      if (logrec::RemoveEntryFile(env.files, c.paths) != 0)
        return c.Fail(kExitWriteFailed, "the entry is stored as record " + std::to_string(stored) + ", but " +
                                            c.paths.file + " could not be removed");
      env.out << "record " << stored << " was stored already; the entry is removed\n";
      return kExitOk;
    }
    e.Storing = {};
  }
  if (e.Revising)
    return c.Fail(kExitEntryRefused, "the entry revises record " + std::to_string(e.Snapshot.RecNo) +
                                    "; finish it in the program (T, then Ctrl-Enter)");
  // The program's save of a new record: the fields as they stand, the stop
  // stamp and elapsed time, the memo only if one was typed.
  logrec::LogRecord record = e.Snapshot.Record;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i]) record.*logrec::kLogFields[i].member = *fields[i];
  logrec::StampRecordStop(record, stop, e.Start, {});
  const std::string memo(e.NewMemoPending && !e.MemoEdited ? std::string_view()
                                                           : logrec::MemoTextView(e.Snapshot.MemoText));
  RecordStore store(env, c.name, kWriterLocks);
  if (!store.Open(c.log)) return kExitUnreadable;
  // The entry's file says what is being stored before it is, so that a
  // stop cut short between the store and the file's removal is not stored
  // again by the next one.
  e.Storing = {.Active = true, .Rewrite = false, .RecNo = store.Storage().RecordCount(), .Record = record,
               .WithMemo = true, .Memo = memo};
  if (logrec::WriteEntryFile(env.files, c.paths, logrec::EncodeEntry(e)) != 0)
    return store.Close(c.Fail(kExitWriteFailed, "cannot write " + c.paths.file + ": " + env.files.LastErrorText() +
                                                    "; nothing was stored"));
  std::int32_t recNo = 0;
  const int r = store.Close(store.Append(record, memo, false, recNo));
  // A record that could not be stored stays an entry in progress.
  if (r != kExitOk) return r;
  env.out << "record " << recNo << " added\n";
  if (logrec::RemoveEntryFile(env.files, c.paths) != 0)
    return c.Fail(kExitWriteFailed, "the record is stored, but " + c.paths.file + " could not be removed");
  return kExitOk;
}

int RunCancel(ToolEnv& env, std::span<const std::string> args) {
  EntryCommand c{"cancel", env};
  if (auto done = Begin(c, args, false)) return *done;
  logrec::EntryLock lock(env.files);
  if (int r = TakeLock(c, lock); r != kExitOk) return r;
  logrec::EntryInProgress e;
  bool exists = false;
  const int r = ReadEntry(c, e, exists);
  if (!exists) return c.Fail(kExitEntryRefused, kNoEntry);
  // An unreadable entry may be dropped too; that is what cancel is for.
  if (logrec::RemoveEntryFile(env.files, c.paths) != 0)
    return c.Fail(kExitWriteFailed, "cannot remove " + c.paths.file + ": " + env.files.LastErrorText());
  env.out << (r == kExitOk ? "cancelled " + Describe(e) : "removed the unreadable entry") << "\n";
  return kExitOk;
}

}  // namespace vortan::tools
