// vortan-tool edit, delete and undelete: a stored record changed as the
// program's revision changes it.  The record's bytes are read first and,
// under the program's locks, read again just before the write; when another
// workstation changed them meanwhile nothing is written.
#include <algorithm>
#include <ostream>
#include <sstream>

#include "logrec/log_store.h"
#include "logrec/logrec.h"
#include "platform/platform.h"
#include "reports/reports.h"
#include "textkit/textkit.h"
#include "toolbase/toolbase.h"
#include "tools/command_context.h"
#include "tools/overlap_guard.h"
#include "tools/tool_commands.h"

namespace vortan::tools {

namespace {

using EngineStatus = logrec::StoreStatus;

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
  if (parsed.Has("--move") && (parsed.Has("--date") || parsed.Has("--start") || parsed.Has("--stop")))
    return UsageError(env, "edit", "--move moves both stamps; give it without --date, --start and --stop");
  if (parsed.Has("--date") || parsed.Has("--start") || parsed.Has("--stop") || parsed.Has("--move"))
    request.stamps = &parsed;
  return ParseMemoValue(env, "edit", parsed, request.memo);
}

}  // namespace

// ---- a record taken for a change ------------------------------------------

int TakeRecord(ToolEnv& env, ToolLog& log, std::string_view command, std::int32_t recNo, TakenRecord& taken) {
  logrec::LogStore& storage = log.Storage();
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
    log.Report("cannot read record " + std::to_string(recNo), read);
    return kExitUnreadable;
  }
  taken.deleted = deleted != 0;
  return kExitOk;
}

int StoreRecord(ToolEnv& env, ToolLog& log, std::string_view command, const TakenRecord& taken,
                logrec::RecordBytes& bytes, logrec::MemoArea* memo, ChangeNote* note) {
  logrec::LogStore& storage = log.Storage();
  // A memo written anew leaves the old one in its blocks; what they hold is
  // kept with the change, so that undo can tell they still do.
  std::optional<std::string> oldMemo;
  if (note && memo) {
    std::string block;
    logrec::MemoArea area = logrec::EmptyMemoArea();
    if (storage.GetField("MEMOFLD", taken.snapshot, block) == EngineStatus::Ok &&
        block.find_first_not_of(' ') != std::string::npos && storage.ReadMemo(block, area).done)
      oldMemo = std::string(logrec::MemoTextView(area));
  }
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
  if (r.rereadFailed) {
    // Nobody is known to have changed it: the read that was to tell failed.
    log.Report(what + "cannot read it again from " + r.where + " to check it; nothing was written", r);
    return kExitWriteFailed;
  }
  if (!r.done) {
    log.Report(what + Stripped(r.message), r);
    return kExitWriteFailed;
  }
  if (note) note->Rewritten(storage, taken.recNo, taken.snapshot, bytes, std::move(oldMemo));
  if (r.status != EngineStatus::Ok) log.Report(what + "stored, but the log could not be opened again", r);
  return kExitOk;
}

namespace {

// --start -10m and --stop +15m move the stored stamp, and --move moves
// both keeping the record's length: each becomes the dated stamp it gives,
// so the rest of edit checks and stores it as if it had been typed.
// kExitOk, or the refusal's code.
int ShiftStamps(ToolEnv& env, logrec::LogStore& storage, const TakenRecord& taken, ParsedArgs& given) {
  const auto start = given.Value("--start"), stop = given.Value("--stop"), move = given.Value("--move");
  const std::optional<long> startShift = start ? ShiftMinutes(*start) : std::nullopt;
  const std::optional<long> stopShift = stop ? ShiftMinutes(*stop) : std::nullopt;
  if (!startShift && !stopShift && !move) return kExitOk;
  std::array<std::string, logrec::kLogFieldCount> texts;
  std::array<std::string_view, logrec::kLogFieldCount> values;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    (void)storage.GetField(logrec::kLogTableFields[i].Name, taken.snapshot, texts[i]);
    values[i] = texts[i];
  }
  const std::optional<Interval> span = RecordInterval(values);
  if (!span || !ParseClockMinutes(values[kStartTimeField]) ||
      (!ParseClockMinutes(values[kStopTimeField]) && (stopShift || move)))
    return RefuseValue(env, "edit",
                       "the stored stamps cannot be read, so they cannot be moved; give them whole");
  auto stamp = [](LocalMinute m) { return StampText(m); };
  if (startShift) given.options.emplace_back("--start", stamp(span->start + *startShift));
  if (stopShift) given.options.emplace_back("--stop", stamp(span->stop + *stopShift));
  if (move) {
    LocalMinute to = 0;
    if (const std::optional<long> shift = ShiftMinutes(*move)) {
      to = span->start + *shift;
    } else {
      const std::optional<StampWord> word = ParseStampWord(*move, env.clock.Now());
      if (!word || !word->minute)
        return RefuseValue(env, "edit",
                           "--move " + *move + " is not a time; give HH:MM, a date and a time, or -10m, +1h");
      // A bare time is on the record's own start day.
      to = static_cast<LocalMinute>(word->day.value_or(span->start / kMinutesPerDay)) * kMinutesPerDay +
           *word->minute;
    }
    given.options.emplace_back("--start", stamp(to));
    given.options.emplace_back("--stop", stamp(to + (span->stop - span->start)));
  }
  return kExitOk;
}

// The record's new bytes and memo: the fields given put over the bytes as
// read, the stamps and the elapsed time when a stamp is given.  kExitOk or
// the refusal's code.
int ApplyEdit(ToolEnv& env, logrec::LogStore& storage, const TakenRecord& taken, const EditRequest& request,
              logrec::RecordBytes& bytes) {
  bytes = taken.snapshot;
  EngineStatus st = EngineStatus::Ok;
  auto put = [&](std::string_view name, std::string_view value) {
    if (st == EngineStatus::Ok) st = storage.PutField(name, bytes, value);
  };
  for (int i = 0; i < kTextFieldCount; ++i)
    if (request.fields[i]) put(logrec::kLogTableFields[i].Name, *request.fields[i]);

  ParsedArgs shifted;
  if (request.stamps) {
    shifted = *request.stamps;
    if (int r = ShiftStamps(env, storage, taken, shifted); r != kExitOk) return r;
  }
  if (const ParsedArgs* given = request.stamps ? &shifted : nullptr) {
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
    env.err << "vortan-tool edit: the table lacks a field of the log: Error #" << logrec::StatusCode(st)
            << " " << logrec::StatusName(st) << "\n";
    return kExitUnreadable;
  }
  return kExitOk;
}

int Close(ToolLog& log, int result) { return CloseAfterChange(log, result); }

// An edit that moves the record's stamps or gives it to another person
// must not make it share time with another record of that person.
int RefuseEditOverlap(ToolEnv& env, const ParsedArgs& parsed, logrec::LogStore& storage,
                      const TakenRecord& taken, const EditRequest& request,
                      const logrec::RecordBytes& bytes) {
  if (!request.stamps && !request.fields[kTextFieldCount - 1]) return kExitOk;
  std::array<std::string, logrec::kLogFieldCount> texts;
  std::array<std::string_view, logrec::kLogFieldCount> values;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    (void)storage.GetField(logrec::kLogTableFields[i].Name, bytes, texts[i]);
    values[i] = texts[i];
  }
  const std::optional<Interval> span = RecordInterval(values);
  if (!span) return kExitOk;
  return RefuseOverlapIn(env, "edit", parsed, storage, {values[kTextFieldCount - 1], *span, {taken.recNo}});
}

int RunMark(ToolEnv& env, std::span<const std::string> args, bool deleted) {
  CommandContext c(deleted ? "delete" : "undelete", env);
  if (auto done = c.Begin(args)) return *done;
  ParsedArgs& parsed = c.parsed;
  const LogPaths& paths = c.Log();
  if (!LogIsThere(env, c.name, paths)) return kExitUnreadable;

  // The records marked reach the log together with the journal of undo,
  // or none does; what is said of them waits for that.
  StagedChange change(env, c.name, paths);
  ToolEnv& staged = change.Env();
  ToolLog log(staged, c.name, kWriterLocks);
  if (!OpenForChange(log, paths)) return kExitUnreadable;
  ChangeNote note(staged, c.name, paths);
  int result = kExitOk;
  std::string said;
  for (const std::int32_t recNo : parsed.records) {
    TakenRecord taken;
    int r = TakeRecord(staged, log, c.name, recNo, taken);
    if (r == kExitOk && taken.deleted == deleted) {
      said += "record " + std::to_string(recNo) + (deleted ? " was deleted already\n" : " was not deleted\n");
      continue;
    }
    if (r == kExitOk) {
      logrec::RecordBytes bytes = taken.snapshot;
      bytes[0] = deleted ? '*' : ' ';
      r = StoreRecord(staged, log, c.name, taken, bytes, nullptr, &note);
    }
    if (r == kExitOk) said += "record " + std::to_string(recNo) + (deleted ? " deleted\n" : " undeleted\n");
    // The first failure decides the exit status; the other records are still done.
    if (result == kExitOk) result = r;
  }
  result = Close(log, result);
  if (const int committed = change.Commit(note); committed != kExitOk) return committed;
  env.out << said;
  return result;
}

// ---- edit --editor ---------------------------------------------------------

std::string FieldText(logrec::LogStore& storage, const logrec::RecordBytes& bytes, std::string_view name) {
  std::string value;
  (void)storage.GetField(name, bytes, value);
  return value;
}

// The record as the form shows it.  Control bytes show as the program's
// glyphs, so no stored byte can break a line of the form or reach the
// terminal through the editor; a value left as shown is never written.
bool ShownForm(ToolLog& log, const TakenRecord& taken, RecordForm& form) {
  logrec::LogStore& storage = log.Storage();
  for (int i = 0; i < kTextFieldCount; ++i) {
    form.fields[i].clear();
    AppendOutputText(form.fields[i],
                     Stripped(FieldText(storage, taken.snapshot, logrec::kLogTableFields[i].Name)), true);
  }
  const std::string startDate = FieldText(storage, taken.snapshot, "STARTDATE");
  const std::string stopDate = FieldText(storage, taken.snapshot, "STOPDATE");
  const auto date = ParseStoredDate(startDate);
  const auto stopDay = ParseStoredDate(stopDate);
  form.date = date ? IsoDate(*date) : "";
  form.start = ParseClockMinutes(FieldText(storage, taken.snapshot, "STARTTIME"))
                   ? Stripped(FieldText(storage, taken.snapshot, "STARTTIME"))
                   : "";
  form.stop = ParseClockMinutes(FieldText(storage, taken.snapshot, "STOPTIME"))
                  ? Stripped(FieldText(storage, taken.snapshot, "STOPTIME"))
                  : "";
  // A stop on another day than the start carries its date.
  if (!form.stop.empty() && stopDay && date && IsoDate(*stopDay) != form.date)
    form.stop = IsoDate(*stopDay) + " " + form.stop;
  form.memo.clear();
  const std::string block = FieldText(storage, taken.snapshot, "MEMOFLD");
  if (block.find_first_not_of(' ') != std::string::npos) {
    logrec::MemoArea area = logrec::EmptyMemoArea();
    const logrec::StorageResult read = storage.ReadMemo(block, area);
    if (!read.done) {
      log.Report("cannot read the memo of record " + std::to_string(taken.recNo), read);
      return false;
    }
    AppendOutputMemo(form.memo, logrec::MemoTextView(area), true);
  }
  return true;
}

// The outside world of env with its error stream in said: a refusal of
// the form goes to the form, not to the terminal.
ToolEnv QuietEnv(ToolEnv& env, std::ostringstream& said) {
  ToolEnv quiet{env.files, env.clock, env.memory, env.out, said, env.getenv, env.readFile};
  quiet.userSettings = env.userSettings;
  return quiet;
}

// What a refusal said, without the command's name and the end every
// refusal of edit has: the form says both.  said is emptied.
std::string RefusalLine(std::ostringstream& said) {
  std::string text = said.str();
  said.str("");
  if (text.starts_with("vortan-tool edit: ")) text.erase(0, 18);
  while (text.ends_with('\n')) text.pop_back();
  if (text.ends_with("; nothing was written")) text.resize(text.size() - 21);
  return text;
}

// The edited form as an edit request, each changed line checked as edit
// checks its option: reasons holds a line for each refusal.
void FormRequest(ToolEnv& env, const std::array<std::string, kTextFieldCount>& names, const RecordForm& shown,
                 const RecordForm& edited, EditRequest& request, ParsedArgs& stamps,
                 std::vector<std::string>& reasons) {
  std::ostringstream said;
  ToolEnv quiet = QuietEnv(env, said);
  for (int i = 0; i < kTextFieldCount; ++i) {
    if (edited.fields[i] == shown.fields[i]) continue;
    FieldValues one;
    const std::string word = std::string(logrec::kLogTableFields[i].Name) + "=" + edited.fields[i];
    if (ParseFieldValues(quiet, "edit", std::nullopt, {word}, one) != kExitOk) {
      // Told by the name its line has.
      std::string line = RefusalLine(said);
      const std::string_view field = logrec::kLogTableFields[i].Name;
      if (line.starts_with(field)) line.replace(0, field.size(), names[i]);
      reasons.push_back(line);
    } else {
      request.fields[i] = one[i];
    }
  }
  const std::pair<const std::string*, const std::string*> given[3] = {
      {&shown.date, &edited.date}, {&shown.start, &edited.start}, {&shown.stop, &edited.stop}};
  const char* options[3] = {"--date", "--start", "--stop"};
  for (int i = 0; i < 3; ++i)
    if (*given[i].first != *given[i].second) stamps.options.emplace_back(options[i], *given[i].second);
  if (!stamps.options.empty()) request.stamps = &stamps;
  if (edited.memo != shown.memo) {
    std::string memo, error;
    if (MemoFromUtf8(edited.memo, memo, error)) {
      request.memo = memo;
    } else {
      reasons.push_back("memo: " + error);
    }
  }
}

// The form's file, private to the user: in the folder of the entry files,
// made only by this command, removed when it ends.
class FormFile {
 public:
  explicit FormFile(ToolEnv& env) : env_(env) {}
  // The form and its lock file go while the lock is held; then the lock,
  // then its descriptor.
  ~FormFile() {
    if (!path_.empty()) (void)env_.files.Remove(path_);
    if (lock_ != platform::kNoFile) {
      (void)env_.files.Remove(path_ + ".lock");
      (void)env_.files.Unlock(lock_, 0, 1);
      (void)env_.files.Close(lock_);
    }
  }
  // Makes the file under a name nobody holds; false with the reason.
  bool Make(const std::string& logTable, std::int32_t recNo, std::string& why) {
    logrec::EntryFilePaths paths;
    if (!logrec::LocateEntryFile(env_.files, env_.getenv, logrec::FolderOfPath(logTable), paths)) {
      why = "no private folder for the form: set XDG_STATE_HOME or HOME";
      return false;
    }
    if (int r = env_.files.CheckPrivateFolder(paths.folder); r != 0 && r != 2) {
      why = env_.files.LastErrorText();
      return false;
    }
    if (int r = env_.files.MakePrivateFolder(paths.folder); r != 0) {
      why = "cannot make " + paths.folder + ": " + env_.files.LastErrorText();
      return false;
    }
    for (int n = 1; n <= 100; ++n) {
      const std::string path = paths.folder + "/edit-" + std::to_string(recNo) +
                               (n == 1 ? std::string() : "-" + std::to_string(n)) + ".txt";
      platform::FileHandle h = platform::kNoFile;
      const int r = env_.files.CreateNew(path, h);
      if (r == platform::kFileExists) continue;
      if (r != 0) break;
      (void)env_.files.Close(h);
      path_ = path;
      // Held while this command runs, so that the next command can tell a
      // form left by a killed one from one being edited.
      (void)env_.files.Remove(path + ".lock");
      if (env_.files.CreateNew(path + ".lock", lock_) == 0 && env_.files.Lock(lock_, 0, 1) != 0) {
        (void)env_.files.Close(lock_);
        lock_ = platform::kNoFile;
      }
      return true;
    }
    why = "cannot make a file for the form in " + paths.folder + ": " + env_.files.LastErrorText();
    return false;
  }
  const std::string& Path() const { return path_; }
  // The whole file replaced by text.
  bool Write(std::string_view text) {
    (void)env_.files.Remove(path_);
    platform::FileHandle h = platform::kNoFile;
    if (env_.files.CreateNew(path_, h) != 0) return false;
    const bool written = env_.files.WriteAt(h, 0, text.data(), text.size()) == 0;
    return env_.files.Close(h) == 0 && written;
  }
  bool Read(std::string& text) {
    platform::FileHandle h = platform::kNoFile;
    if (env_.files.OpenPrivate(path_, h) != 0) return false;
    std::uint64_t size = 0;
    int r = env_.files.Size(h, size);
    if (r == 0 && size > (1u << 20)) r = 100;
    if (r == 0) {
      text.resize(static_cast<std::size_t>(size));
      r = env_.files.ReadAt(h, 0, text.data(), text.size());
    }
    (void)env_.files.Close(h);
    return r == 0;
  }

 private:
  ToolEnv& env_;
  std::string path_;
  platform::FileHandle lock_ = platform::kNoFile;
};

std::string Quoted(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// edit N --editor: the form in the user's editor until it is valid and
// stored, saved unchanged or the editor fails.  The record is read once,
// before the editor starts; the store is checked against that reading.
int EditInEditor(CommandContext& c, std::int32_t recNo) {
  ToolEnv& env = c.env;
  // Read first, so a bad line of the settings file is told on the terminal
  // before the editor has it, and never as a reason in the form.
  (void)UserSettingsOf(env);
  const LogPaths& paths = c.Log();
  ToolLog log(env, c.name, kWriterLocks);
  if (!OpenForChange(log, paths)) return kExitUnreadable;
  TakenRecord taken;
  if (int r = TakeRecord(env, log, c.name, recNo, taken); r != kExitOk) return Close(log, r);
  if (taken.deleted) {
    env.err << "vortan-tool edit: record " << recNo << " is deleted; undelete it first\n";
    return Close(log, kExitUsage);
  }
  RecordForm shown;
  if (!ShownForm(log, taken, shown)) return Close(log, kExitUnreadable);
  const std::array<std::string, kTextFieldCount> names = FormNames(LoadColumnNames(env, c.parsed.folder));
  const std::vector<std::string> editor = EditorWords(env);
  if (!env.programs) return Close(log, UsageError(env, c.name, "no editor can be run here"));

  FormFile file(env);
  std::string why;
  if (!file.Make(paths.table, recNo, why)) {
    env.err << "vortan-tool edit: " << why << "\n";
    return Close(log, kExitUnreadable);
  }
  std::string written = FormText(
      names, shown, "vortan-tool edit: record " + std::to_string(recNo) + " of " + ToUtf8(paths.table));
  for (bool reopened = false;; reopened = true) {
    if (!file.Write(written)) {
      env.err << "vortan-tool edit: cannot write " << file.Path() << ": " << env.files.LastErrorText()
              << "\n";
      return Close(log, kExitWriteFailed);
    }
    env.out.flush();
    env.err.flush();
    std::vector<std::string> argv = editor;
    argv.push_back(file.Path());
    const int status = env.programs->Run(argv);
    if (status != 0) {
      env.err << "vortan-tool edit: the editor '" << Quoted(editor) << "' "
              << (status < 0 ? "could not be run: " + env.programs->LastErrorText()
                             : "ended with status " + std::to_string(status))
              << "; nothing was written\n";
      return Close(log, kExitUsage);
    }
    std::string text;
    if (!file.Read(text)) {
      env.err << "vortan-tool edit: cannot read the form back from " << file.Path()
              << "; nothing was written\n";
      return Close(log, kExitUsage);
    }
    if (text == written && reopened) {
      env.err << "vortan-tool edit: the form was saved unchanged; nothing was written\n";
      return Close(log, kExitUsage);
    }
    RecordForm edited = shown;
    std::vector<std::string> reasons;
    EditRequest request;
    ParsedArgs stamps;
    // Every line is checked, so that one round tells every reason.
    (void)ReadForm(text, names, edited, reasons);
    FormRequest(env, names, shown, edited, request, stamps, reasons);
    if (reasons.empty() && request.Empty()) {
      env.out << "record " << recNo << " unchanged\n";
      return Close(log, kExitOk);
    }
    logrec::RecordBytes bytes{};
    if (reasons.empty()) {
      // The stamps are checked together, against the stored ones.
      std::ostringstream said;
      ToolEnv quiet = QuietEnv(env, said);
      if (ApplyEdit(quiet, log.Storage(), taken, request, bytes) != kExitOk ||
          RefuseEditOverlap(quiet, c.parsed, log.Storage(), taken, request, bytes) != kExitOk)
        reasons.push_back("date, start, stop: " + RefusalLine(said));
    }
    if (!reasons.empty()) {
      written = FormWithReasons(text, reasons);
      continue;
    }
    logrec::MemoArea memo = logrec::EmptyMemoArea();
    if (request.memo) logrec::SetMemoText(memo, *request.memo, 2);
    // A server keeps its own change whole, on the connection the record
    // was read on: one transaction, committed once the journal of undo
    // holds the change.
    if (IsDatabasePlace(paths.location)) {
      ChangeNote note(env, c.name, paths);
      logrec::LogStore& storage = log.Storage();
      logrec::StorageResult began;
      if (storage.HoldChange(began) && !began.done) {
        log.Report("cannot store record " + std::to_string(recNo), began, "; nothing was written");
        return Close(log, kExitWriteFailed);
      }
      int result = StoreRecord(env, log, c.name, taken, bytes, request.memo ? &memo : nullptr, &note);
      if (result == kExitOk) note.KeepAhead();
      if (const logrec::StorageResult done = storage.FinishHeldChange(result == kExitOk);
          result == kExitOk && began.done && !done.done) {
        log.Report("cannot store record " + std::to_string(recNo), done,
                   "; " + std::string(done.unknown ? kCommitAnswerLost : "nothing was written"));
        result = kExitWriteFailed;
      }
      // The hook hears of the record once its commit went through.
      if (result == kExitOk) note.TellStored(env.stored);
      result = Close(log, result);
      if (result == kExitOk) env.out << "record " << recNo << " changed\n";
      return result;
    }
    // What the form changes reaches the log with the journal of undo, or
    // not at all; the log's locks are taken now, not while the editor ran.
    (void)Close(log, kExitOk);
    StagedChange change(env, c.name, paths);
    ToolLog store(change.Env(), c.name, kWriterLocks);
    if (!OpenForChange(store, paths)) return kExitUnreadable;
    ChangeNote note(env, c.name, paths);
    int result = StoreRecord(env, store, c.name, taken, bytes, request.memo ? &memo : nullptr, &note);
    result = Close(store, result);
    if (result == kExitOk) result = change.Commit(note);
    if (result == kExitOk) env.out << "record " << recNo << " changed\n";
    return result;
  }
}

}  // namespace

int RunEdit(ToolEnv& env, std::span<const std::string> args) {
  CommandContext c("edit", env);
  if (auto done = c.Begin(args)) return *done;
  ParsedArgs& parsed = c.parsed;
  const std::int32_t recNo = parsed.records.front();
  const std::vector<std::string>& assignments = parsed.fieldWords;
  const std::optional<std::string>& folder = parsed.folder;
  if (!LogIsThere(env, c.name, c.Log())) return kExitUnreadable;
  if (parsed.Has("--editor")) {
    if (!assignments.empty() || std::any_of(parsed.options.begin(), parsed.options.end(), [](const auto& o) {
          return o.first != "--editor" && o.first != "--network" && o.first != "--allow-overlap";
        }))
      return UsageError(env, c.name, "--editor takes the changes from the form, not from the command line");
    return EditInEditor(c, recNo);
  }
  EditRequest request;
  if (int r = ParseEdit(env, parsed, folder, assignments, request); r != kExitOk) return r;
  if (request.Empty())
    return UsageError(env, c.name, "give what to change: FIELD=VALUE, --date, --start, --stop or a memo");

  // The record and its memo reach the log together with the journal of
  // undo, or not at all.
  StagedChange change(env, c.name, c.Log());
  ToolEnv& staged = change.Env();
  ToolLog log(staged, c.name, kWriterLocks);
  if (!OpenForChange(log, c.Log())) return kExitUnreadable;
  TakenRecord taken;
  if (int r = TakeRecord(env, log, c.name, recNo, taken); r != kExitOk) return Close(log, r);
  if (taken.deleted) {
    env.err << "vortan-tool edit: record " << recNo << " is deleted; undelete it first\n";
    return Close(log, kExitUsage);
  }
  logrec::RecordBytes bytes{};
  if (int r = ApplyEdit(env, log.Storage(), taken, request, bytes); r != kExitOk) return Close(log, r);
  if (int r = RefuseEditOverlap(env, parsed, log.Storage(), taken, request, bytes); r != kExitOk)
    return Close(log, r);

  logrec::MemoArea memo = logrec::EmptyMemoArea();
  if (request.memo) logrec::SetMemoText(memo, *request.memo, 2);
  ChangeNote note(env, c.name, c.Log());
  int result = StoreRecord(staged, log, c.name, taken, bytes, request.memo ? &memo : nullptr, &note);
  result = Close(log, result);
  if (result == kExitOk) result = change.Commit(note);
  if (result == kExitOk) env.out << "record " << recNo << " changed\n";
  return result;
}

int RunDelete(ToolEnv& env, std::span<const std::string> args) { return RunMark(env, args, true); }
int RunUndelete(ToolEnv& env, std::span<const std::string> args) { return RunMark(env, args, false); }

}  // namespace vortan::tools
