// copy FROM TO: a log moved between a folder and a database, or between
// two databases, every record with its deletion mark and memo, in order.
// A target that holds records is refused; on a database the copy is one
// transaction, so a failure leaves the target as it was.
#include <ostream>

#include "logrec/logrec.h"
#include "toolbase/toolbase.h"
#include "tools/command_context.h"
#include "tools/tool_commands.h"

namespace vortan::tools {

namespace {

// Passes records one at a time from a source to a target through a callback, so neither end needs
// to know the other's kind. RunCopy opens the source, then hands it to CopyToFolder or
// CopyToDatabase, which drives ForEach with a visitor that appends. Both ends share the
// CopiedRecord form: byte 0 is the deletion mark, and the fields follow at their table widths. A
// visitor returns false to stop the source and keeps its own error in a variable outside the
// callback. A source must be open before it is counted or read.
constexpr std::string_view kCommand = "copy";
// Records a database read or a database append takes at once.
constexpr std::int32_t kWindow = 1000;
// Logs at least this long show a progress line on a terminal.
constexpr std::int32_t kProgressFrom = 2000;

// One record on its way: its bytes and its memo (none: nullopt).
struct CopiedRecord {
  logrec::RecordBytes bytes{};
  std::optional<std::string> memo;
};
using Visit = std::function<bool(const CopiedRecord&)>;

// An empty folder gives the bare name, not "/name", which would point at the root. "logs" and
// "logs/" both give "logs/name".
std::string JoinPath(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return folder.back() == '/' ? folder + std::string(name) : folder + "/" + std::string(name);
}

// The progress line, on a terminal only and only for a large log.
class Progress {
 public:
  // terminalColumns is tested before it is called, since it may be unset. A log of 1999 records
  // shows nothing even on a terminal.
  Progress(ToolEnv& env, std::int32_t total)
      : env_(env),
        total_(total),
        shown_(total >= kProgressFrom && env.terminalColumns && env.terminalColumns() > 0) {}
  void Count(std::int32_t done) {
    // With 2500 records the line is rewritten at 1000, 2000 and 2500; the test against total_
    // catches the last, partial window.
    if (shown_ && (done % kWindow == 0 || done == total_))
      env_.out << "\rcopied " << done << " of " << total_ << " records" << std::flush;
  }
  // The progress line ends in no newline, so this must run before anything else is printed.
  void End() {
    if (shown_) env_.out << "\n";
  }

 private:
  ToolEnv& env_;
  std::int32_t total_;
  bool shown_;
};

// ---- sources ----------------------------------------------------------

class Source {
 public:
  virtual ~Source() = default;
  virtual std::int32_t Count() = 0;
  virtual pgstore::Labels Labels() = 0;
  // Every record in order; kExitOk or the code after a line on stderr.
  virtual int ForEach(const Visit& visit) = 0;
};

class FolderSource : public Source {
 public:
  FolderSource(ToolEnv& env, std::string folder, bool network)
      : env_(env), folder_(std::move(folder)), reader_(env, kCommand, network) {}
  // Must succeed before Count or ForEach, which use the reader opened here.
  int Open() {
    const LogPaths paths = ResolveLogPaths(env_, folder_);
    if (!LogIsThere(env_, kCommand, paths)) return kExitUnreadable;
    return reader_.Open(paths) ? kExitOk : kExitUnreadable;
  }
  std::int32_t Count() override { return reader_.RecordCount(); }
  pgstore::Labels Labels() override {
    // The log's own labels first: they go with it.
    std::string config;
    // The working directory's file comes second and the built-in sample last, so there are always
    // labels to give.
    if (!env_.readFile(JoinPath(folder_, "Q7FNAMES.CFG"), config) && !env_.readFile("Q7FNAMES.CFG", config))
      config = SampleConfig();
    return pgstore::LabelsOfConfig(config);
  }
  int ForEach(const Visit& visit) override {
    LogReader::Pass pass;
    // Deleted records are copied too, so the records after them keep their numbers.
    pass.includeDeleted = true;
    CopiedRecord copied;
    bool stopped = false;
    const int read = reader_.Scan(pass, [&](const StoredRecord& r) {
      // copied is reused for each record, so the blanks wipe the previous one and pad values
      // shorter than their field.
      copied.bytes.fill(' ');
      copied.bytes[0] = r.deleted ? '*' : ' ';
      std::size_t at = 1;
      for (std::size_t i = 0; i < logrec::kLogFieldCount; ++i) {
        std::copy(r.values[i].begin(), r.values[i].end(),
                  copied.bytes.begin() + static_cast<std::ptrdiff_t>(at));
        // Moves on by the field's width, not the value's length: "AB" in a first field 4 wide
        // fills bytes 1 and 2, and the next field still starts at byte 5. A value must not be
        // longer than its width, or it would run into the next field.
        at += logrec::kLogTableFields[i].Width;
      }
      // A blank last field means no memo, which is kept apart from a memo that is there but empty.
      const bool hasMemo = r.values[logrec::kLogFieldCount - 1].find_first_not_of(' ') !=
                           std::string_view::npos;
      copied.memo = hasMemo ? std::optional<std::string>(r.memo) : std::nullopt;
      stopped = !visit(copied);
      return !stopped;
    });
    // A record that cannot be read would be a gap in the copy: none is
    // made then.
    if (read != kExitOk) return read;
    return stopped ? kExitWriteFailed : kExitOk;
  }

 private:
  ToolEnv& env_;
  std::string folder_;
  LogReader reader_;
};

class DatabaseSource : public Source {
 public:
  DatabaseSource(ToolEnv& env, std::string place) : env_(env), place_(std::move(place)) {}
  int Open() { return OpenDatabaseLog(env_, kCommand, place_, db_); }
  std::int32_t Count() override { return db_.KnownCount(); }
  pgstore::Labels Labels() override { return db_.LogLabels(); }
  // Reads in windows, with record numbers from 1: a count of 2500 gives reads at 1, 1001 and 2001,
  // the last for 500 records. The count is taken once, before the first read.
  int ForEach(const Visit& visit) override {
    const std::int32_t count = db_.KnownCount();
    std::vector<pgstore::StoredRow> rows;
    CopiedRecord copied;
    for (std::int32_t first = 1; first <= count; first += kWindow) {
      const pgstore::Outcome read = db_.Read(first, std::min(kWindow, count - first + 1), true, rows);
      if (!read.Ok()) return ReportDatabase(env_, kCommand, read, place_);
      for (const pgstore::StoredRow& row : rows) {
        copied.bytes = row.bytes;
        copied.memo = row.hasMemo ? std::optional<std::string>(row.memo) : std::nullopt;
        if (!visit(copied)) return kExitWriteFailed;
      }
    }
    return kExitOk;
  }

 private:
  ToolEnv& env_;
  std::string place_;
  pgstore::Database db_;
};

// ---- targets ----------------------------------------------------------

// The record's members as the table binding stores them.
logrec::LogRecord RecordOfBytes(const logrec::RecordBytes& bytes) {
  logrec::LogRecord record;
  std::size_t at = 1;
  for (std::size_t i = 0; i < logrec::kLogFieldCount; ++i) {
    record.*logrec::kLogFields[i].member = std::string_view(reinterpret_cast<const char*>(bytes.data()) + at,
                                                            logrec::kLogTableFields[i].Width);
    at += logrec::kLogTableFields[i].Width;
  }
  return record;
}

// Looks for the table first, makes a new log if there is none, then appends through a RecordStore.
// Only the two "not found" codes lead to a new log.
int CopyToFolder(ToolEnv& env, Source& source, const std::string& folder, bool network) {
  LogPaths paths = ResolveLogPaths(env, folder);
  platform::FileHandle probe = platform::kNoFile;
  const int found = env.files.OpenReadOnly(paths.table, probe);
  constexpr int kFileNotFound = 2, kPathNotFound = 3;
  if (found == 0) {
    (void)env.files.Close(probe);
  } else if (found != kFileNotFound && found != kPathNotFound) {
    // A log that is there but cannot be looked at is not a folder without one.
    env.err << "vortan-tool copy: cannot open " << paths.table << ": " << env.files.LastErrorText() << "\n";
    return kExitUnreadable;
  } else {
    // A new log, with the source's labels beside it.
    if (const int made = env.files.MakeFolders(folder); made != 0 && made != platform::kFileExists) {
      env.err << "vortan-tool copy: cannot create the folder " << folder << ": " << env.files.LastErrorText()
              << "\n";
      return kExitUnreadable;
    }
    const std::string config = JoinPath(folder, "Q7FNAMES.CFG");
    platform::FileHandle handle = platform::kNoFile;
    if (env.files.CreateShared(config, handle) == 0) {
      const std::string bytes = pgstore::ConfigOfLabels(source.Labels());
      const bool written = env.files.WriteAt(handle, 0, bytes.data(), bytes.size()) == 0;
      // Labels that could not be written whole are removed rather than left half done, and the
      // copy goes on without them.
      if (env.files.Close(handle) != 0 || !written) (void)env.files.Remove(config);
    }
    const std::string args[] = {folder};
    if (const int made = RunInit(env, args); made != kExitOk) return made;
    // The first paths were resolved before the log existed, so they are worked out again.
    paths = ResolveLogPaths(env, folder);
  }
  RecordStore store(env, kCommand, network);
  if (!store.Open(paths)) return kExitUnreadable;
  if (store.Storage().RecordCount() > 0) {
    env.err << "vortan-tool copy: " << folder << " holds " << store.Storage().RecordCount()
            << " records; copy goes only into an empty log\n";
    // Close takes the code to end with and returns the final one, here as at the end of the copy.
    return store.Close(kExitUsage);
  }
  // No sync after each record; the single Sync after the last one stands in for them.
  store.SyncEachRecord(false);
  store.Batched(true);
  Progress progress(env, source.Count());
  std::int32_t done = 0;
  int stored = kExitOk;
  const int read = source.ForEach([&](const CopiedRecord& r) {
    std::int32_t recNo = 0;
    // A missing memo and an empty one both arrive here as "". Any mark other than a blank counts
    // as deleted.
    stored = store.Append(RecordOfBytes(r.bytes), r.memo.value_or(""), r.bytes[0] != ' ', recNo);
    progress.Count(++done);
    return stored == kExitOk;
  });
  progress.End();
  // The append's own code goes first: when an append fails, the source only reports that it was
  // stopped.
  int result = stored != kExitOk ? stored : read;
  if (result == kExitOk) result = store.Sync();
  result = store.Close(result);
  // Success is told only after both Sync and Close have gone well.
  if (result == kExitOk) env.out << "copied " << done << " records to " << folder << "\n";
  return result;
}

int CopyToDatabase(ToolEnv& env, Source& source, const std::string& place) {
  pgstore::Database db;
  if (const int code = ConnectDatabase(env, kCommand, place, db); code != kExitOk) return code;
  Progress progress(env, source.Count());
  std::int32_t done = 0;
  int read = kExitOk;
  // Made, checked and filled in one transaction: all or nothing.
  const pgstore::Outcome copied = db.InTransaction([&]() -> pgstore::Outcome {
    pgstore::Outcome o = db.Open();
    // Only the fault that says there is no log leads to creating one; other faults end the copy.
    if (o.fault == pgstore::Fault::NoLog) o = db.Create(source.Labels());
    if (!o.Ok()) return o;
    if (db.KnownCount() > 0)
      return {pgstore::Fault::NotEmpty, db.Where().shown + ": the log \"" + db.Where().log + "\" holds " +
                                            std::to_string(db.KnownCount()) +
                                            " records; copy goes only into an empty log"};
    std::vector<pgstore::NewRow> batch;
    // Appends the waiting rows and empties the batch for the next window.
    auto flush = [&]() -> pgstore::Outcome {
      std::int32_t first = 0;
      pgstore::Outcome appended = db.Append(batch, first);
      batch.clear();
      return appended;
    };
    read = source.ForEach([&](const CopiedRecord& r) {
      batch.push_back({r.bytes, r.memo, ""});
      progress.Count(++done);
      if (batch.size() < static_cast<std::size_t>(kWindow)) return true;
      // Sets the outer o, so the failure is still known after ForEach returns.
      o = flush();
      return o.Ok();
    });
    // Tested before read, because a failed flush also stops the source and would otherwise pass
    // for a source that could not be read.
    if (!o.Ok()) return o;
    if (read != kExitOk)
      return {pgstore::Fault::Refused, "the source could not be read whole; nothing was copied"};
    // Writes what is left after the full windows: 500 rows of 2500. For an empty source, or
    // exactly 2000 records, the batch is empty here.
    return flush();
  });
  progress.End();
  if (!copied.Ok()) return read != kExitOk ? read : ReportDatabase(env, kCommand, copied, place);
  env.out << "copied " << done << " records to " << db.Where().shown << " (log " << db.Where().log << ")\n";
  return kExitOk;
}

}  // namespace

int RunCopy(ToolEnv& env, std::span<const std::string> args) {
  CommandContext c(kCommand, env);
  if (auto done = c.Begin(args)) return *done;
  const ParsedArgs& parsed = c.parsed;
  // Both words are there because SplitWords lets a fromTo row through only with exactly two; this
  // relies on the row for copy being one.
  const std::string& from = parsed.positional[0];
  const std::string& to = parsed.positional[1];
  const bool network = ReadUnderLocks(env, parsed) || kWriterLocks;
  // The source is opened before the target is touched, so a source that cannot be opened leaves no
  // new folder or log behind.
  std::unique_ptr<Source> source;
  if (pgstore::IsDatabaseAddress(from)) {
    auto db = std::make_unique<DatabaseSource>(env, from);
    if (const int code = db->Open(); code != kExitOk) return code;
    source = std::move(db);
  } else {
    auto folder = std::make_unique<FolderSource>(env, from, network);
    if (const int code = folder->Open(); code != kExitOk) return code;
    source = std::move(folder);
  }
  // The target's kind is judged apart from the source's, so folder to folder passes here too.
  if (pgstore::IsDatabaseAddress(to)) return CopyToDatabase(env, *source, to);
  return CopyToFolder(env, *source, to, network);
}

}  // namespace vortan::tools
