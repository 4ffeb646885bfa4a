// The log as the subcommands reach it: the program's store interface over
// the log's address, and the record-by-record reading of the commands
// that print records or sums of them.
#include "toolbase/tool_log.h"

#include <algorithm>
#include <chrono>
#include <ostream>
#include <thread>

#include "logrec/logrec.h"
#include "toolbase/date_index.h"
#include "toolbase/edit_form.h"
#include "toolbase/log_fields.h"
#include "toolbase/record_values.h"
#include "toolbase/tool_env.h"

namespace vortan::tools {

namespace {

std::string Hex2(std::uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[b >> 4], kDigits[b & 15]};
}

}  // namespace

using EngineStatus = logrec::StoreStatus;

ToolLog::ToolLog(ToolEnv& env, std::string_view command, bool network)
    : env_(env), command_(command), network_(network) {}

logrec::StorageResult ToolLog::Open(const LogPaths& paths, logrec::StoreAccess access) {
  logrec::StoreOptions options;
  options.access = access;
  options.network = network_;
  options.memoLimit = kMemoLimit;
  options.progress.changeCutShort = [this](const std::string& line) { Complain(line); };
  options.progress.lockWait = [this](bool waiting) {
    if (waiting) env_.err << "vortan-tool " << command_ << ": waiting for another workstation ...\n";
  };
  const logrec::StoreServices services{env_.files, env_.memory, env_.clock, [](int ms) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                                       }};
  const logrec::StoreBackends none;
  if (store_) static_cast<void>(store_->Close());
  store_ = logrec::MakeLogStore({paths.location, paths.table, paths.memo}, options, services,
                                env_.stores ? *env_.stores : none);
  store_->SetSyncEachChange(syncEachChange_);
  return store_->Open(access);
}

logrec::LogStore& ToolLog::Storage() {
  if (!store_) {
    // Nothing is opened through it: Open makes the store of the log.
    const logrec::StoreServices services{env_.files, env_.memory, env_.clock, [](int) {}};
    store_ = logrec::MakeLogStore({}, logrec::StoreOptions{}, services, logrec::StoreBackends{});
  }
  return *store_;
}

void ToolLog::SetSyncEachChange(bool on) {
  syncEachChange_ = on;
  if (store_) store_->SetSyncEachChange(on);
}

void ToolLog::Line(const std::string& what, EngineStatus status, const std::string& why,
                   std::string_view tail) {
  env_.err << "vortan-tool " << command_ << ": " << what << ": Error #" << logrec::StatusCode(status) << " "
           << logrec::StatusName(status);
  if (!why.empty()) env_.err << " (" << why << ")";
  env_.err << tail << "\n";
}

void ToolLog::Report(const std::string& what, EngineStatus status, std::string_view tail) {
  Line(what, status, "", tail);
}

void ToolLog::Report(const std::string& what, const logrec::StorageResult& result, std::string_view tail) {
  Line(what, result.status, result.reason, tail);
}

void ToolLog::Complain(const std::string& line) {
  env_.err << "vortan-tool " << command_ << ": " << line << "\n";
}

void ToolLog::ReportOpenFailure(const LogPaths& paths, const logrec::StorageResult& opened) {
  const std::string& failed = opened.where;
  Report("cannot open " + failed, opened, NoLogHint(paths, failed, logrec::StatusCode(opened.status)));
}

bool LogIsThere(ToolEnv& env, std::string_view command, const LogPaths& paths) {
  RemoveStaleForms(env, paths);
  if (!env.files.RealPath(paths.table).empty()) return true;
  ToolLog log(env, command, false);
  const logrec::StorageResult opened = log.Open(paths, logrec::StoreAccess::ReadOnly);
  if (opened.Ok()) {
    (void)log.Storage().Close();
    return true;
  }
  log.ReportOpenFailure(paths, opened);
  return false;
}

bool OpenForChange(ToolLog& log, const LogPaths& paths) {
  const logrec::StorageResult opened = log.Open(paths);
  if (opened.Ok()) return true;
  log.ReportOpenFailure(paths, opened);
  return false;
}

int CloseAfterChange(ToolLog& log, int result) {
  if (const logrec::StorageResult closed = log.Storage().Close(); !closed.Ok())
    log.Report(std::string(Stripped(closed.message)), closed);
  return result;
}

KeptRecord::KeptRecord(const StoredRecord& r) : recNo(r.recNo), deleted(r.deleted), memo(r.memo) {
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = r.values[i];
}

StoredRecord KeptRecord::View() const {
  StoredRecord r;
  r.recNo = recNo;
  r.deleted = deleted;
  for (std::size_t i = 0; i < values.size(); ++i) r.values[i] = values[i];
  r.memo = memo;
  return r;
}

LogReader::LogReader(ToolEnv& env, std::string_view command, bool network)
    : env_(env), log_(env, command, network) {}

void LogReader::ReadOnlyRange(const DateRange& range, bool includeDeleted) {
  only_ = RecordsInRange(env_, log_.Storage(), range, includeDeleted);
  onlyWithDeleted_ = includeDeleted;
}

void LogReader::ReadOnlyMeeting(std::int64_t start, std::int64_t stop) {
  only_ = log_.Storage().RecordsMeeting(start, stop);
  onlyWithDeleted_ = false;
}

bool LogReader::Open(const LogPaths& paths) {
  const logrec::StorageResult r = log_.Open(paths, logrec::StoreAccess::ReadOnly);
  if (!r.Ok()) {
    log_.ReportOpenFailure(paths, r);
    return false;
  }
  logrec::LogStore& storage = log_.Storage();
  // What the reading would quietly leave out (every memo, a field, every
  // record) is refused in one line, as check reports it.
  std::string missing;
  logrec::RecordBytes none{};
  for (std::size_t i = 0; i < logrec::kLogTableFields.size(); ++i) {
    std::string_view value;
    if (!storage.LogField(i, none.data(), value))
      missing += (missing.empty() ? "" : ", ") + std::string(logrec::kLogTableFields[i].Name);
  }
  std::int64_t inFile = 0;
  std::string problem;
  if (!missing.empty()) {
    problem = storage.TableName() + " lacks the log's field" +
              (missing.find(',') != std::string::npos ? "s " : " ") + missing + "; run vortan-tool check";
  } else if (storage.RecordCount() <= 0 && storage.RecordsPresent(inFile) == EngineStatus::Ok && inFile > 0) {
    problem = "the header of " + storage.TableName() + " counts " + std::to_string(storage.RecordCount()) +
              " records where the file holds " + std::to_string(inFile) + "; run vortan-tool check";
  }
  if (problem.empty()) return true;
  log_.Complain(problem);
  (void)storage.Close();
  return false;
}

std::int32_t LogReader::RecordsHeld() {
  std::int64_t inFile = 0;
  if (log_.Storage().RecordsPresent(inFile) != EngineStatus::Ok) return 0;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(inFile, 0, std::max(RecordCount(), 0)));
}

bool LogReader::SumRecords(
    const logrec::SumQuestion& question,
    const std::function<void(const logrec::RecordSums& sums,
                             const std::array<std::string_view, logrec::kLogFieldCount>& values)>& visit) {
  logrec::LogStore& storage = log_.Storage();
  std::array<std::string_view, logrec::kLogFieldCount> values;
  return storage.SumRecords(question, [&](const logrec::RecordSums& sums) {
    for (std::size_t i = 0; i < values.size(); ++i)
      static_cast<void>(storage.LogField(i, sums.record, values[i]));
    visit(sums, values);
  });
}

int LogReader::ForEach(bool includeDeleted, bool readMemos,
                       const std::function<void(const StoredRecord&)>& visit) {
  Pass pass;
  pass.includeDeleted = includeDeleted;
  pass.readMemos = readMemos;
  return Scan(pass, [&](const StoredRecord& r) {
    visit(r);
    return true;
  });
}

void LogReader::Report(const std::string& what, EngineStatus status) {
  if (!quiet_) log_.Report(what, status);
}

void LogReader::Report(const std::string& what, const logrec::StorageResult& result) {
  if (!quiet_) log_.Report(what, result);
}

int LogReader::Scan(const Pass& pass, const std::function<bool(const StoredRecord&)>& visit) {
  int result = kExitOk;
  quiet_ = pass.quiet;
  stop_ = false;
  StoredRecord record;
  logrec::LogStore& storage = log_.Storage();
  logrec::RecordScan scan(storage, pass.firstWindow);
  // Records are only ever added, so every record up to the count the header
  // had when the table was opened is complete; later ones are not looked at.
  const std::int32_t count = storage.RecordCount();
  std::int32_t top = count;
  if (pass.newestFirst && count > 0) {
    // The records a damaged header counts beyond the end of the file: the
    // read of the first of them tells it, once.
    std::int64_t inFile = count;
    if (storage.RecordsPresent(inFile) != EngineStatus::Ok) inFile = count;
    if (inFile < count) {
      top = static_cast<std::int32_t>(inFile);
      if (ReadOne(scan, top + 1, false, record) != kExitOk) result = kExitUnreadable;
      stop_ = false;
    }
  }
  // The date index's records stand for all of them only where the pass
  // would read no more than it looked at (no memos, the same deleted ones).
  const std::vector<std::int32_t>* only = only_ && !pass.readMemos && pass.includeDeleted == onlyWithDeleted_
                                              ? &*only_
                                              : nullptr;
  const std::int32_t steps = only ? static_cast<std::int32_t>(only->size()) : top;
  for (std::int32_t i = 0; i < steps; ++i) {
    std::int32_t recNo = pass.newestFirst ? top - i : i + 1;
    if (only) recNo = (*only)[static_cast<std::size_t>(pass.newestFirst ? steps - 1 - i : i)];
    if (recNo > top) continue;
    if (ReadOne(scan, recNo, pass.readMemos, record) != kExitOk) result = kExitUnreadable;
    // A record whose memo could not be read is still given, without memo.
    if (record.recNo == recNo && (!record.deleted || pass.includeDeleted) && !visit(record)) break;
    // A header may count far more records than the file holds; one line
    // says so, not one per missing record.
    if (stop_) break;
  }
  return result;
}

int LogReader::ReadOne(logrec::RecordScan& scan, std::int32_t recNo, bool readMemo, StoredRecord& record) {
  logrec::LogStore& storage = log_.Storage();
  record.recNo = 0;
  // One section for the record and its memo, so the two belong together.
  logrec::LockGuard locks(storage, true, true);
  EngineStatus status = locks.Status();
  if (status != EngineStatus::Ok) {
    Report("cannot lock the log", status);
    stop_ = true;
    return kExitUnreadable;
  }
  std::int16_t deleted = -1;
  const std::uint8_t* bytes = nullptr;
  const logrec::StorageResult read = scan.Record(recNo, bytes, deleted);
  status = read.status;
  if (status == EngineStatus::ErrReadPastEnd) {
    Report("the table file ends before record " + std::to_string(recNo) + " of the " +
               std::to_string(storage.RecordCount()) + " its header counts",
           read);
    stop_ = true;
  } else if (status != EngineStatus::Ok) {
    Report("cannot read record " + std::to_string(recNo), read);
  }
  if (status != EngineStatus::Ok) return kExitUnreadable;
  record.recNo = recNo;
  record.deleted = deleted != 0;
  // A flag that is neither blank nor '*' is given as deleted, and told.
  if (deleted < 0) {
    log_.Complain("record " + std::to_string(recNo) + " has the deletion flag 0x" + Hex2(bytes[0]) +
                  ", neither blank nor '*'; run vortan-tool check");
    status = EngineStatus::ErrNotFound;
  }
  // Views into the record's bytes, by the places the storage found when it
  // opened the table: no copies and no name lookups per record.  A field
  // the table lacks is empty.
  for (std::size_t i = 0; i < logrec::kLogTableFields.size(); ++i)
    static_cast<void>(storage.LogField(i, bytes, record.values[i]));
  record.memo = {};
  record.memoUnread = false;
  const std::string_view block = record.values.back();
  // A record without a memo block number (blank) simply has no memo.
  if (readMemo && block.find_first_not_of(' ') != std::string::npos) {
    const logrec::StorageResult memo = scan.Memo(block, record.memo);
    if (status == EngineStatus::Ok) status = memo.status;
    if (memo.done && memo.memoCut) {
      log_.Complain("the memo of record " + std::to_string(recNo) + " has no end mark in its first " +
                    std::to_string(logrec::kMemoAreaSize) + " bytes; it is cut there; run vortan-tool check");
      if (status == EngineStatus::Ok) status = EngineStatus::ErrNotFound;
    }
    if (!memo.done) {
      record.memoUnread = true;
      logrec::StorageResult told = memo;
      told.status = status;
      Report("cannot read the memo of record " + std::to_string(recNo), told);
      if (status == EngineStatus::Ok) status = EngineStatus::ErrNotFound;
    }
  }
  const EngineStatus released = locks.Release();
  if (status == EngineStatus::Ok && released != EngineStatus::Ok) {
    Report("cannot release the locks of the log", released);
    status = released;
  }
  return status == EngineStatus::Ok ? kExitOk : kExitUnreadable;
}

}  // namespace vortan::tools
