// vortan-tool start, status, stop and cancel: a timer at the shell prompt
// that shares the entry in progress with the program.  The entry lives in
// the same private file the program keeps it in, under the same lock, so
// either side can begin it and the other can go on with it.
#include <ostream>

#include "logrec/logrec.h"
#include "platform/platform.h"
#include "reports/reports.h"
#include "textkit/textkit.h"
#include "toolbase/toolbase.h"
#include "tools/command_context.h"
#include "tools/export.h"
#include "tools/overlap_guard.h"
#include "tools/subcommands.h"
#include "tools/tool_commands.h"

namespace vortan::tools {

namespace {

constexpr std::string_view kNoEntry = "no entry in progress";
constexpr std::string_view kOpenInProgram = "the entry is open in the program";

// The command line common to the four: assignments, at most one folder.
struct EntryCommand : CommandContext {
  using CommandContext::CommandContext;
  std::vector<std::string> assignments{};
  std::optional<std::string> folder{};
  LogPaths log{};
  logrec::EntryFilePaths paths{};
};

// needLog: "no log" comes before any other fault of the command line, so
// that a prompt can tell a folder without a log from an idle one.
std::optional<int> Begin(EntryCommand& c, std::span<const std::string> args, bool needLog = true) {
  if (auto done = c.Begin(args)) return done;
  c.assignments = c.parsed.fieldWords;
  c.folder = c.parsed.folder;
  c.log = c.Log();
  if (needLog && !LogIsThere(c.env, c.name, c.log)) return kExitUnreadable;
  const std::string logFolder = logrec::FolderOfPath(c.log.table);
  if (!logrec::LocateEntryFile(c.env.files, c.env.getenv, logFolder, c.paths)) {
    if (c.env.files.RealPath(logFolder).empty())
      return c.Fail(kExitUnreadable, "the log folder " + logFolder + " does not exist");
    return c.Fail(kExitUnreadable, "no place for the entry: set XDG_STATE_HOME or HOME");
  }
  return std::nullopt;
}

// The entry on disk; kExitOk, or the exit code after a message (none for
// no entry when quiet).  raw: the file's bytes, as undo puts them back.
std::int32_t StoredAlready(EntryCommand& c, logrec::EntryInProgress& e);
std::string StartText(const logrec::EntryInProgress& e);

// A switch cut short after the record of the entry it ended reached the
// log left that entry's file, marked with the entry that follows: the
// switch is finished by putting the follower in place (under the entry
// lock; without it, only read as the entry that runs).  Cut short before,
// the switch is absent and the old entry goes on.
int FinishCutShortSwitch(EntryCommand& c, logrec::EntryInProgress& entry, std::string* raw, bool locked) {
  if (!entry.Storing.Active || entry.Storing.Then.empty()) return kExitOk;
  const std::string then = entry.Storing.Then;
  const std::int32_t stored = StoredAlready(c, entry);
  if (stored <= 0) return stored < 0 ? kExitUnreadable : kExitOk;
  logrec::EntryInProgress next;
  std::string error;
  if (!logrec::DecodeEntry(then, next, error))  // checked as the file was read
    return c.Fail(kExitUnreadable, "the entry file " + c.paths.file + " cannot be read: " + error);
  if (locked) {
    if (logrec::WriteEntryFile(c.env.files, c.paths, then) != 0)
      return c.Fail(kExitWriteFailed, "record " + std::to_string(stored) + " is stored, but cannot write " +
                                          c.paths.file + ": " + c.env.files.LastErrorText());
    c.env.err << "vortan-tool " << c.name << ": a switch cut short after storing record " << stored
              << " is finished: entry started " << StartText(next) << "\n";
  }
  entry = std::move(next);
  if (raw) *raw = then;
  return kExitOk;
}

int ReadEntry(EntryCommand& c, logrec::EntryInProgress& entry, bool& exists, std::string* raw = nullptr,
              bool locked = true) {
  std::string bytes, error;
  const int r = logrec::ReadEntryFile(c.env.files, c.paths, bytes);
  exists = r != 2;
  if (raw && r == 0) *raw = bytes;
  if (!exists) return kExitEntryRefused;
  if (r != 0) {
    // A file far longer than any entry (or one that shrank while read) is
    // no failure of the system, which has no words for it.
    std::string why = r == 100 ? "it is not an entry file: longer than any entry, or cut short while read"
                               : c.env.files.LastErrorText();
    if (why.empty()) why = "error " + std::to_string(r);
    return c.Fail(kExitUnreadable, "cannot read " + c.paths.file + ": " + why);
  }
  if (!logrec::DecodeEntry(bytes, entry, error))
    return c.Fail(kExitUnreadable, "the entry file " + c.paths.file + " cannot be read: " + error +
                                       " (the program sets it aside when it starts)");
  return FinishCutShortSwitch(c, entry, raw, locked);
}

// The lock, for the command's whole work; kExitOk or the code after a message.
// Another command holds it only for a moment, the program for as long as it
// has the entry: a lock that stays taken is the program's.
int TakeLock(EntryCommand& c, logrec::EntryLock& lock, bool& waited) {
  waited = false;
  int r = lock.Take(c.paths);
  for (int tries = 0; r == platform::kLockViolation && tries < 200; ++tries) {
    waited = true;
    c.env.files.PauseBeforeLockRetry();
    r = lock.Take(c.paths);
  }
  if (r == platform::kLockViolation) return c.Fail(kExitEntryRefused, kOpenInProgram);
  if (r != 0)
    return c.Fail(kExitUnreadable, "cannot lock " + c.paths.lock + ": " + c.env.files.LastErrorText());
  return kExitOk;
}

// What "no entry" means after a wait for another command's lock.
std::string NoEntryAfter(bool waited) {
  return waited ? "no entry in progress: another command stored or dropped it just now"
                : std::string(kNoEntry);
}

// "2024-05-06 08:30" of an entry's start.
std::string StartText(const logrec::EntryInProgress& e) { return StampText(e.Start); }

// The --at stamp (ParseStampWord; a bare time is today's), or now; refused
// when it lies in the future or outside the years the log holds.
int AtArgument(EntryCommand& c, textkit::DateTimeStamp& stamp, long& day, int& minute) {
  const platform::LocalTime now = c.env.clock.Now();
  day = DaysFromCivil({now.year, now.month, now.day});
  minute = now.hour * 60 + now.minute;
  int second = now.second;
  if (const auto at = c.parsed.Value("--at")) {
    const std::optional<StampWord> word = ParseStampWord(*at, now);
    if (!word)
      return RefuseValue(c.env, c.name, "--at " + *at + " is not a time; " + std::string(kStampHint));
    if (!word->minute)
      return RefuseValue(c.env, c.name,
                         "--at " + *at + " has no time of day; add one, as in \"yesterday 18:00\"");
    day = word->day.value_or(day);
    minute = *word->minute;
    second = 0;
  }
  if (!StorableDay(day)) return RefuseValue(c.env, c.name, UnstorableDateText(day));
  stamp = StoredStamp(day, minute);
  if (logrec::CheckStart(stamp, NowStamp(now)) != logrec::SpanRule::Sound)
    return RefuseValue(c.env, c.name, "--at " + StampText(day, minute) + " is in the future");
  stamp.time += second;
  // Now is a place on the zone's timeline; a time given is read in TZ.
  if (!c.parsed.Has("--at")) stamp.utcOffset = now.utcOffset;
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
                     StartText(e);
  const std::string_view first = e.Snapshot.Record.FN01.view();
  if (!first.empty()) text += " (" + ToUtf8(first) + ")";
  return text;
}

std::string JsonText(std::string_view utf8) {
  std::string out;
  logrec::AppendJsonUtf8(out, utf8);
  return out;
}

// The log must be there and writable before an entry is begun: a timer
// that cannot be stored hours later is worse than a refusal now.
int CheckLogWritable(EntryCommand& c) {
  RecordStore store(c.env, c.name, kWriterLocks);
  if (!store.Open(c.log)) return kExitUnreadable;
  return store.Close(kExitOk);
}

// Stores entry e stopped at stop as the program's Ctrl-Enter does; the
// record number, or the exit code after a message.  REQUIRES: the entry
// lock is held.
int StoreEntry(EntryCommand& c, logrec::EntryInProgress e, const FieldValues& fields,
               const textkit::DateTimeStamp& stop, long stopDay, int stopMinute,
               std::string_view longSpanHint, ChangeNote& note, std::int32_t& recNo,
               const std::string& then = {}) {
  const StampedSpan span{DaysOf(e.Start.day), static_cast<int>(e.Start.time / 60), stopDay, stopMinute};
  if (const std::string problem = SpanProblem(span, c.env.clock.Now(), longSpanHint); !problem.empty())
    return RefuseValue(c.env, c.name, problem);
  // The program's save of a new record: the fields as they stand, the stop
  // stamp and elapsed time, the memo only if one was typed.
  logrec::LogRecord record = e.Snapshot.Record;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i]) record.*logrec::kLogFields[i].member = *fields[i];
  logrec::StampRecordStop(record, stop, e.Start, {});
  const std::string memo(e.NewMemoPending && !e.MemoEdited ? std::string_view()
                                                           : logrec::MemoTextView(e.Snapshot.MemoText));
  // The record reaches the log with its line in the journal of undo, or
  // neither does.
  StagedChange change(c.env, c.name, c.log);
  RecordStore store(change.Env(), c.name, kWriterLocks);
  if (!store.Open(c.log)) return kExitUnreadable;
  store.NoteChangesIn(&note);
  // The entry's file says what is being stored before it is, so that a
  // store cut short between the append and the file's removal (or its
  // replacement by the next entry) is not stored again.
  e.Storing = {.Active = true,
               .Rewrite = false,
               .RecNo = store.Storage().RecordCount(),
               .Record = record,
               .WithMemo = true,
               .Memo = memo,
               .Then = then};
  if (logrec::WriteEntryFile(c.env.files, c.paths, logrec::EncodeEntry(e)) != 0)
    return store.Close(c.Fail(kExitWriteFailed, "cannot write " + c.paths.file + ": " +
                                                    c.env.files.LastErrorText() + "; nothing was stored"));
  const int appended = store.Close(store.Append(record, memo, false, recNo));
  return appended == kExitOk ? change.Commit(note) : appended;
}

// An entry whose store was cut short (a kill, a failed removal of its
// file) may be in the log already: its record number then, else 0 (and
// the mark is cleared); -1 after a message.
std::int32_t StoredAlready(EntryCommand& c, logrec::EntryInProgress& e) {
  if (!e.Storing.Active) return 0;
  RecordStore look(c.env, c.name, kWriterLocks);
  if (!look.Open(c.log)) return -1;
  const std::int32_t stored = logrec::FindStoredEntry(look.Storage(), e.Storing);
  (void)look.Close(kExitOk);
  if (stored <= 0) e.Storing = {};
  return std::max(stored, 0);
}

// "record 12 09:00-10:25 01:25" of an entry just stored.
std::string StoredText(const logrec::EntryInProgress& e, const textkit::DateTimeStamp& stop,
                       std::int32_t recNo) {
  const long elapsed = logrec::ElapsedSeconds(e.Start, stop) / 60;
  char span[64];
  std::snprintf(span, sizeof span, " %s-%s %02ld:%02ld", textkit::FormatTime("hh:mm", e.Start.time).c_str(),
                textkit::FormatTime("hh:mm", stop.time).c_str(), elapsed / 60, elapsed % 60);
  return "record " + std::to_string(recNo) + span;
}

bool SameFields(const logrec::LogRecord& a, const logrec::LogRecord& b) {
  for (int i = 0; i < kTextFieldCount; ++i)
    if (WithoutTrailingBlanks((a.*logrec::kLogFields[i].member).view()) !=
        WithoutTrailingBlanks((b.*logrec::kLogFields[i].member).view()))
      return false;
  return true;
}

// A new entry as the program's T makes it, begun at start: switching from
// the running one unless noSwitch.  A memo given counts as one typed in the
// memo editor.
// took: a line told first once the entry is begun (what continue took), or "".
int BeginEntry(EntryCommand& c, logrec::LogRecord record, const std::optional<std::string>& memo,
               const std::string& took = "") {
  logrec::EntryInProgress entry;
  long startDay = 0;
  int startMinute = 0;
  if (int r = AtArgument(c, entry.Start, startDay, startMinute); r != kExitOk) return r;
  if (int r = CheckLogWritable(c); r != kExitOk) return r;

  logrec::EntryLock lock(c.env.files);
  bool waited = false;
  if (int r = TakeLock(c, lock, waited); r != kExitOk) return r;
  logrec::EntryInProgress running;
  bool exists = false;
  std::string stored;
  // The running entry's record, stored by the switch, is a change undo
  // can take back; it is kept in the journal as the command ends.
  ChangeNote note(c.env, c.name, c.log);
  struct KeepAtEnd {
    ChangeNote& note;
    ~KeepAtEnd() { note.Keep(); }
  } keep{note};
  std::optional<std::string> runningBytes;
  if (int r = ReadEntry(c, running, exists, &runningBytes.emplace()); exists) {
    if (r != kExitOk) return r;
    if (c.parsed.Has("--no-switch") || running.Revising)
      return c.Fail(kExitEntryRefused, Describe(running) + " is in progress; stop or cancel it first");
    // Started again with its own fields (a habit of other trackers), the
    // running entry goes on: a switch would store a record and begin a twin.
    if (!c.parsed.Has("--at") && !memo && !running.Storing.Active &&
        SameFields(running.Snapshot.Record, record)) {
      c.env.out << took << "entry in progress since " << StartText(running)
                << " with these fields; it goes on\n";
      return kExitOk;
    }
  }
  // Begun in the past, the entry has run since: that time may be a
  // record's.  A switch that cannot store the running entry says so first.
  auto switchable = [&] {
    const StampedSpan switched{DaysOf(running.Start.day), static_cast<int>(running.Start.time / 60), startDay,
                               startMinute};
    return SpanProblem(switched, c.env.clock.Now(), "").empty();
  };
  if (c.parsed.Has("--at") && (!exists || switchable())) {
    const platform::LocalTime now = c.env.clock.Now();
    const StampedSpan since{startDay, startMinute, DaysFromCivil({now.year, now.month, now.day}),
                            now.hour * 60 + now.minute};
    if (int r = RefuseOverlap(c.env, c.name, c.parsed, c.log, {record.FN15.view(), IntervalOf(since), {}});
        r != kExitOk)
      return r;
  }
  logrec::StampRecordStart(record, entry.Start);
  entry.Snapshot.Record = record;
  entry.LogFolder = c.paths.logFolder;
  if (memo) {
    logrec::SetMemoText(entry.Snapshot.MemoText, *memo, 2);
    entry.NewMemoPending = false;
    entry.MemoEdited = true;
  }
  const std::string begun = logrec::EncodeEntry(entry);
  if (!exists) runningBytes.reset();
  // Undone, the new entry goes and the one it switched from runs again.
  // With a switch that is one change with the record the switch stores,
  // kept as that record is, ahead of its write.
  bool noted = false;
  if (exists) {
    // The switch: the running entry ends where the new one begins (unless
    // an earlier store of it, cut short, reached the log already).
    const std::int32_t already = StoredAlready(c, running);
    if (already < 0) return kExitUnreadable;
    std::int32_t recNo = already;
    if (already == 0) {
      note.EntryChanged(runningBytes, begun);
      noted = true;
      if (int s = StoreEntry(c, running, {}, entry.Start, startDay, startMinute,
                             "so the running entry cannot be stored as one record: stop it with --at first",
                             note, recNo, begun);
          s != kExitOk) {
        note.EntryUnchanged();
        return s;
      }
      stored = "stored " + StoredText(running, entry.Start, recNo) + "; ";
    } else {
      stored = "record " + std::to_string(already) + " was stored already; ";
    }
  }
  // Replacing the file in one step ends the stored entry and begins the new one.
  if (int r = logrec::WriteEntryFile(c.env.files, c.paths, begun); r != 0)
    return c.Fail(kExitWriteFailed,
                  stored + "cannot write " + c.paths.file + ": " + c.env.files.LastErrorText());
  if (!noted) note.EntryChanged(std::move(runningBytes), begun);
  c.env.out << took << stored
            << (stored.empty() ? "entry started " + StartText(entry)
                               : "started " + StartText(entry).substr(11))
            << "\n";
  return kExitOk;
}

// A new record's fields: FN15 the user's network name, then the fields given.
logrec::LogRecord NewRecord(EntryCommand& c, const FieldValues& fields) {
  logrec::LogRecord record;
  record.FN15 = RecordStore(c.env, c.name, false).NetworkName();
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i]) record.*logrec::kLogFields[i].member = *fields[i];
  return record;
}

// The record continue takes its fields from: recNo, else the live record
// with the latest start stamp.  kExitOk with from set, or the exit code
// after a message.
int ReadRecordToContinue(ToolEnv& env, const LogPaths& paths, std::optional<std::int32_t> recNo, bool memo,
                         bool network, std::optional<KeptRecord>& from) {
  LogReader reader(env, "continue", network);
  if (!reader.Open(paths)) return kExitUnreadable;
  std::string best;  // "yyyy-mm-dd hh:mm" of the latest start so far
  const int r = reader.ForEach(true, memo, [&](const StoredRecord& record) {
    if (recNo) {
      if (record.recNo == *recNo) from.emplace(record);
      return;
    }
    if (record.deleted) return;
    const std::string start = IsoStamp(record.values[kStartDateField], record.values[kStartTimeField]);
    if (!from || start > best) {
      from.emplace(record);
      best = start;
    }
  });
  if (r != kExitOk) return r;
  if (!from) {
    env.err << "vortan-tool continue: "
            << (recNo ? "no record " + std::to_string(*recNo)
                      : std::string("the log has no record to continue"))
            << "\n";
    return kExitUsage;
  }
  if (from->deleted) {
    env.err << "vortan-tool continue: record " << *recNo << " is deleted; undelete it first\n";
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace

int RunStart(ToolEnv& env, std::span<const std::string> args) {
  EntryCommand c("start", env);
  if (auto done = Begin(c, args)) return *done;
  FieldValues fields;
  if (int r = ParseFieldValues(env, c.name, c.folder, c.assignments, fields); r != kExitOk) return r;
  std::optional<std::string> memo;
  if (int r = ParseMemoValue(env, c.name, c.parsed, memo); r != kExitOk) return r;
  return BeginEntry(c, NewRecord(c, fields), memo);
}

int RunContinue(ToolEnv& env, std::span<const std::string> args) {
  EntryCommand c("continue", env);
  if (auto done = Begin(c, args)) return *done;
  std::optional<std::int32_t> recNo;
  if (!c.parsed.records.empty()) recNo = c.parsed.records.front();
  FieldValues fields;
  if (int r = ParseFieldValues(env, c.name, c.folder, c.assignments, fields); r != kExitOk) return r;
  std::optional<KeptRecord> from;
  if (int r = ReadRecordToContinue(env, c.log, recNo, c.parsed.Has("--memo"), ReadUnderLocks(env, c.parsed),
                                   from);
      r != kExitOk)
    return r;
  logrec::LogRecord record = NewRecord(c, {});
  for (int i = 0; i < kTextFieldCount - 1; ++i)
    record.*logrec::kLogFields[i].member = WithoutTrailingBlanks(from->values[i]);
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i]) record.*logrec::kLogFields[i].member = *fields[i];
  std::optional<std::string> memo;
  if (c.parsed.Has("--memo") && !from->memo.empty()) memo = from->memo;
  // Which record was taken, and what of it, since @1 or no number at all
  // leaves the choice to the log.
  const std::array<std::string, kTextFieldCount> columns = LoadColumnNames(env, c.folder);
  std::string took = "took record " + std::to_string(from->recNo);
  std::string what;
  for (int i = 0; i < kTextFieldCount - 1; ++i) {
    const std::string_view value = WithoutTrailingBlanks(from->values[i]);
    if (!value.empty() && !fields[i])
      what += (what.empty() ? "" : "; ") + FieldLabel(columns, i) + ": " + ToUtf8(value);
  }
  if (memo) what += what.empty() ? "its memo" : "; its memo";
  took += (what.empty() ? std::string(", no fields") : ": " + what);
  return BeginEntry(c, record, memo, ForLocale(took, Utf8Locale(env)) + "\n");
}

// A piece of status --format's template: text as it stands, or what a
// placeholder names.
struct TemplatePiece {
  enum class Kind { Text, Elapsed, Start, Minutes, Field } kind = Kind::Text;
  std::string text;  // Text: UTF-8 as given
  int field = 0;     // Field: 0-based
};

// "{elapsed} {FN01}" into pieces; {{ and }} stand for the braces.  False
// with why.
bool ParseTemplate(std::string_view text, const std::array<std::string, kTextFieldCount>& columns,
                   std::vector<TemplatePiece>& pieces, std::string& why) {
  using Kind = TemplatePiece::Kind;
  std::string plain;
  auto flush = [&] {
    if (!plain.empty()) pieces.push_back({Kind::Text, std::move(plain), 0});
    plain.clear();
  };
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char ch = text[at];
    if ((ch == '{' || ch == '}') && at + 1 < text.size() && text[at + 1] == ch) {
      plain += ch;
      ++at;
      continue;
    }
    if (ch == '}') {
      why = "a } without its {; write }} for the brace itself";
      return false;
    }
    if (ch != '{') {
      plain += ch;
      continue;
    }
    const std::size_t end = text.find('}', at);
    if (end == std::string_view::npos) {
      why = "a { without its }; write {{ for the brace itself";
      return false;
    }
    const std::string_view name = text.substr(at + 1, end - at - 1);
    flush();
    if (name == "elapsed") {
      pieces.push_back({Kind::Elapsed, "", 0});
    } else if (name == "start") {
      pieces.push_back({Kind::Start, "", 0});
    } else if (name == "minutes") {
      pieces.push_back({Kind::Minutes, "", 0});
    } else if (const int field = FindTextField(name, columns); field >= 0) {
      pieces.push_back({Kind::Field, "", field});
    } else {
      why = "{" + std::string(name) +
            "} names nothing; give {elapsed}, {start}, {minutes}, a label or FN01 ... FN15";
      return false;
    }
    at = end;
  }
  flush();
  return true;
}

int RunStatus(ToolEnv& env, std::span<const std::string> args) {
  EntryCommand c("status", env);
  if (auto done = Begin(c, args)) return *done;
  const std::optional<std::string> format = c.parsed.Value("--format");
  if (format && c.parsed.Has("--json")) return UsageError(env, c.name, "give --json or --format, not both");
  // The labels are read once: before the entry when the template names
  // them, so that a wrong one is told with no entry running too.
  std::array<std::string, kTextFieldCount> columns;
  if (format) columns = LoadColumnNames(env, c.folder);
  std::vector<TemplatePiece> pieces;
  if (std::string why; format && !ParseTemplate(*format, columns, pieces, why))
    return UsageError(env, c.name, "--format: " + why);
  logrec::EntryInProgress e;
  bool exists = false;
  if (int r = ReadEntry(c, e, exists, nullptr, false); r != kExitOk) {
    // A prompt shows nothing while no entry runs.
    if (!exists && !format) {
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
  // A new entry's true running time, past 24 hours too (the record could
  // not hold it, which is what the warning is for); a revision's adds the
  // time it had, as its save will.
  const long minutes = e.Revising ? logrec::EntryElapsedSeconds(e, nowStamp) / 60
                                  : static_cast<long>(logrec::ElapsedMinutes(e.Start, nowStamp));
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%02ld:%02ld", minutes / 60, minutes % 60);
  if (!format) columns = LoadColumnNames(env, c.folder);
  if (format) {
    std::string line;
    for (const TemplatePiece& p : pieces) {
      switch (p.kind) {
        case TemplatePiece::Kind::Text:
          line += p.text;
          break;
        case TemplatePiece::Kind::Elapsed:
          line += elapsed;
          break;
        case TemplatePiece::Kind::Start:
          line += StartText(e).substr(11);
          break;
        case TemplatePiece::Kind::Minutes:
          line += std::to_string(minutes);
          break;
        case TemplatePiece::Kind::Field:
          line +=
              ToUtf8(WithoutTrailingBlanks((e.Snapshot.Record.*logrec::kLogFields[p.field].member).view()));
          break;
      }
    }
    env.out << ForLocale(line, Utf8Locale(env)) << "\n";
    return kExitOk;
  }
  const std::string_view memo = logrec::MemoTextView(e.Snapshot.MemoText);
  const bool hasMemo = e.MemoEdited || !e.NewMemoPending;
  if (!e.Revising && minutes >= 12 * 60)
    env.err << "vortan-tool status: warning: the entry has run for " << elapsed
            << "; if it was left running, store it with 'vortan-tool stop --at TIME' at the time it ended\n";

  if (c.parsed.Has("--json")) {
    const std::string start = StartText(e);
    env.out << "{\"start\": " << JsonText(start.substr(0, 10) + "T" + start.substr(11))
            << ", \"elapsed\": " << JsonText(elapsed) << ", \"minutes\": " << minutes
            << ", \"revision\": " << (e.Revising ? "true" : "false")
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
  // A store cut short after its record reached the log (a kill, a failed
  // removal of the file) left the entry's file: it is no longer running.
  if (e.Storing.Active && !open) {
    const std::int32_t stored = StoredAlready(c, e);
    if (stored < 0) return kExitUnreadable;
    if (stored > 0) {
      env.out
          << (e.Revising ? "revision of record " + std::to_string(e.Snapshot.RecNo) : std::string("entry"))
          << " of " << StartText(e) << " is stored as record " << stored
          << "; its store was cut short before the entry's file was removed, which the next start, stop or "
             "the program does\n";
      return kExitOk;
    }
  }
  env.out << (e.Revising ? "revision of record " + std::to_string(e.Snapshot.RecNo) + " in progress"
                         : std::string("entry in progress"))
          << " since " << StartText(e) << ", elapsed " << elapsed << (open ? " (open in the program)" : "")
          << "\n";
  for (int i = 0; i < kTextFieldCount; ++i) {
    const std::string_view value = (e.Snapshot.Record.*logrec::kLogFields[i].member).view();
    // For the terminal: in the locale's characters, as the listing.
    if (!value.empty())
      env.out << "  " << ForLocale(FieldLabel(columns, i) + ": " + ToUtf8(value), Utf8Locale(env)) << "\n";
  }
  if (hasMemo && !memo.empty()) {
    std::size_t lines = 1;
    for (std::size_t at = memo.find("\r\n"); at != std::string_view::npos; at = memo.find("\r\n", at + 2))
      ++lines;
    env.out << "  memo: " << lines << (lines == 1 ? " line" : " lines") << "\n";
  }
  return kExitOk;
}

int RunStop(ToolEnv& env, std::span<const std::string> args) {
  EntryCommand c("stop", env);
  if (auto done = Begin(c, args)) return *done;
  FieldValues fields;
  if (int r = ParseFieldValues(env, c.name, c.folder, c.assignments, fields); r != kExitOk) return r;
  textkit::DateTimeStamp stop;
  long stopDay = 0;
  int stopMinute = 0;
  if (int r = AtArgument(c, stop, stopDay, stopMinute); r != kExitOk) return r;

  logrec::EntryLock lock(env.files);
  bool waited = false;
  if (int r = TakeLock(c, lock, waited); r != kExitOk) return r;
  logrec::EntryInProgress e;
  bool exists = false;
  if (int r = ReadEntry(c, e, exists); r != kExitOk) return exists ? r : c.Fail(r, NoEntryAfter(waited));
  if (const std::int32_t stored = StoredAlready(c, e); stored != 0) {
    if (stored < 0) return kExitUnreadable;
    if (logrec::RemoveEntryFile(env.files, c.paths) != 0)
      return c.Fail(kExitWriteFailed, "the entry is stored as record " + std::to_string(stored) + ", but " +
                                          c.paths.file + " could not be removed");
    env.out << "record " << stored << " was stored already; the entry is removed\n";
    return kExitOk;
  }
  if (e.Revising)
    return c.Fail(kExitEntryRefused, "the entry revises record " + std::to_string(e.Snapshot.RecNo) +
                                         "; finish it in the program (T, then Ctrl-Enter)");
  if (c.parsed.Has("--at")) {
    const std::string name(fields[kTextFieldCount - 1].value_or(std::string(e.Snapshot.Record.FN15.view())));
    const StampedSpan span{DaysOf(e.Start.day), static_cast<int>(e.Start.time / 60), stopDay, stopMinute};
    if (int r = RefuseOverlap(env, c.name, c.parsed, c.log, {name, IntervalOf(span), {}}); r != kExitOk)
      return r;
  }
  std::int32_t recNo = 0;
  ChangeNote note(env, c.name, c.log);
  // A record that could not be stored stays an entry in progress.
  int r = StoreEntry(c, e, fields, stop, stopDay, stopMinute,
                     "so it cannot be stored as one record: give the time it really ended with --at "
                     "(--at \"yesterday 18:00\"), or cancel it and store it as two records with add",
                     note, recNo);
  if (r == kExitOk) {
    // The span it stored, so a stop at the wrong moment is seen at once.
    const long elapsed = logrec::ElapsedSeconds(e.Start, stop) / 60;
    char minutes[16];
    std::snprintf(minutes, sizeof minutes, " %02ld:%02ld", elapsed / 60, elapsed % 60);
    env.out << "record " << recNo << " added: "
            << SpanText(IntervalOf(
                   {DaysOf(e.Start.day), static_cast<int>(e.Start.time / 60), stopDay, stopMinute}))
            << minutes << "\n";
    if (logrec::RemoveEntryFile(env.files, c.paths) != 0)
      r = c.Fail(kExitWriteFailed, "the record is stored, but " + c.paths.file + " could not be removed");
  }
  // Kept for undo once the entry is done with, as the entry lock goes.
  note.Keep();
  return r;
}

int RunCancel(ToolEnv& env, std::span<const std::string> args) {
  EntryCommand c("cancel", env);
  if (auto done = Begin(c, args, false)) return *done;
  logrec::EntryLock lock(env.files);
  bool waited = false;
  if (int r = TakeLock(c, lock, waited); r != kExitOk) return r;
  logrec::EntryInProgress e;
  bool exists = false;
  std::string bytes;
  const int r = ReadEntry(c, e, exists, &bytes);
  if (!exists) return c.Fail(kExitEntryRefused, NoEntryAfter(waited));
  // An unreadable entry may be dropped too; that is what cancel is for.
  if (logrec::RemoveEntryFile(env.files, c.paths) != 0)
    return c.Fail(kExitWriteFailed, "cannot remove " + c.paths.file + ": " + env.files.LastErrorText());
  env.out << (r == kExitOk ? "cancelled " + Describe(e) : "removed the unreadable entry") << "\n";
  // A mistaken cancel is taken back by undo, while the entry lock is held.
  if (r == kExitOk) {
    ChangeNote note(env, c.name, c.log);
    note.EntryChanged(std::move(bytes), std::nullopt);
    note.Keep();
  }
  return kExitOk;
}

}  // namespace vortan::tools
