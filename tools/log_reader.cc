// The log read through the table engine, the way the program reads it,
// for the subcommands that print records or sums of them.
#include <algorithm>
#include <ostream>

#include "logrec/logrec.h"
#include "tools/tool_common.h"

namespace vortan::tools {

LogReader::LogReader(ToolEnv& env, std::string_view command, bool network)
    : env_(env), command_(command), network_(network), engine_(engineState_, env.files, env.memory) {
  engineState_.MemoLimit = kMemoLimit;
}

LogReader::~LogReader() {
  if (memo_) (void)engine_.CloseMemo(memo_);
  if (table_) (void)engine_.CloseTable(table_);
}

void LogReader::Report(const std::string& what, dbf::EngineStatus status) {
  env_.err << "vortan-tool " << command_ << ": " << what << ": Error #" << dbf::StatusCode(status)
           << " " << dbf::StatusName(status);
  if (!engineState_.LastOsErrorText.empty()) env_.err << " (" << engineState_.LastOsErrorText << ")";
  env_.err << "\n";
}

bool LogReader::Open(const LogPaths& paths) {
  paths_ = paths;
  // Shared, as the program opens them, so that the locks work.
  dbf::EngineStatus status = engine_.OpenTable(paths.table, dbf::kModeShared, table_);
  if (status != dbf::EngineStatus::Ok) {
    Report("cannot open " + paths.table, status);
    return false;
  }
  status = engine_.OpenMemo(paths.memo, dbf::kModeShared, memo_);
  if (status != dbf::EngineStatus::Ok) {
    Report("cannot open " + paths.memo, status);
    return false;
  }
  recordBuffer_.assign(table_->RecordLength, 0);
  memoBuffer_.assign(kMemoLimit, 0);
  // The layout never changes while the table is open: the fields are
  // looked up by name once, not in every record.
  for (std::size_t i = 0; i < dbf::kLogTableFields.size(); ++i) {
    if (engine_.FindField(*table_, dbf::kLogTableFields[i].Name, fieldPlaces_[i]) !=
        dbf::EngineStatus::Ok)
      fieldPlaces_[i] = dbf::FieldLocation{};
  }
  engineState_.LastStatus = dbf::EngineStatus::Ok;
  return true;
}

int LogReader::ForEach(bool includeDeleted, bool readMemos,
                       const std::function<void(const StoredRecord&)>& visit) {
  int result = kExitOk;
  StoredRecord record;
  // Records are only ever added, so every record up to the count the header
  // had when the table was opened is complete; later ones are not looked at.
  const std::int32_t count = table_->RecordCount;
  for (std::int32_t recNo = 1; recNo <= count; ++recNo) {
    if (ReadOne(recNo, readMemos, record) != kExitOk) result = kExitUnreadable;
    // A record whose memo could not be read is still given, without memo.
    if (record.recNo == recNo && (!record.deleted || includeDeleted)) visit(record);
    // A header may count far more records than the file holds; one line
    // says so, not one per missing record.
    if (stop_) break;
  }
  return result;
}

int LogReader::ReadOne(std::int32_t recNo, bool readMemo, StoredRecord& record) {
  bool memoLocked = false, tableLocked = false;
  dbf::EngineStatus status = dbf::EngineStatus::Ok;
  if (network_) {
    status = engine_.LockMemo(*memo_, dbf::kLockWait);
    memoLocked = status == dbf::EngineStatus::Ok;
    if (memoLocked) status = engine_.LockTable(*table_, dbf::kLockWait);
    tableLocked = memoLocked && status == dbf::EngineStatus::Ok;
    if (status != dbf::EngineStatus::Ok) {
      Report("cannot lock the log", status);
      stop_ = true;
    }
  }
  std::int16_t deleted = -1;
  record.recNo = 0;
  if (status == dbf::EngineStatus::Ok) {
    status = engine_.ReadRecord(*table_, recNo, recordBuffer_.data(), deleted);
    if (status == dbf::EngineStatus::ErrReadPastEnd) {
      Report("the table file ends before record " + std::to_string(recNo) + " of the " +
                 std::to_string(table_->RecordCount) + " its header counts",
             status);
      stop_ = true;
    } else if (status != dbf::EngineStatus::Ok) {
      Report("cannot read record " + std::to_string(recNo), status);
    }
  }
  bool memoRead = false;
  if (status == dbf::EngineStatus::Ok) {
    record.recNo = recNo;
    record.deleted = deleted != 0;
    const auto* bytes = reinterpret_cast<const char*>(recordBuffer_.data());
    for (std::size_t i = 0; i < fieldPlaces_.size(); ++i)
      record.values[i] = {bytes + fieldPlaces_[i].Offset, fieldPlaces_[i].Length};
    record.memo = {};
    const std::string_view block = record.values.back();
    // A record without a memo block number (blank) simply has no memo.
    if (readMemo && block.find_first_not_of(' ') != std::string::npos) {
      std::fill(memoBuffer_.begin(), memoBuffer_.end(), logrec::kMemoEndMark);
      status = engine_.ReadMemo(*memo_, memoBuffer_.data(), block);
      if (status != dbf::EngineStatus::Ok) {
        Report("cannot read the memo of record " + std::to_string(recNo), status);
      } else {
        memoRead = true;
      }
    }
  }
  if (memoLocked) (void)engine_.LockMemo(*memo_, dbf::kLockRelease);
  if (tableLocked) (void)engine_.LockTable(*table_, dbf::kLockRelease);
  if (memoRead) {
    const auto end = std::find(memoBuffer_.begin(), memoBuffer_.end(), logrec::kMemoEndMark);
    record.memo = {reinterpret_cast<const char*>(memoBuffer_.data()),
                   static_cast<std::size_t>(end - memoBuffer_.begin())};
  }
  return status == dbf::EngineStatus::Ok ? kExitOk : kExitUnreadable;
}

}  // namespace vortan::tools
