// New records stored the way the program's save of a new record stores
// them, for add and import: the program's record binding and the storage
// layer's append.
#include "toolbase/record_store.h"

#include <ostream>

#include "logrec/log_store.h"
#include "logrec/logrec.h"
#include "platform/platform.h"
#include "toolbase/log_fields.h"
#include "toolbase/record_values.h"
#include "toolbase/text_output.h"
#include "toolbase/tool_env.h"

namespace vortan::tools {

using EngineStatus = logrec::StoreStatus;

namespace {

// A message of the program's error box as a line of text.
std::string WithoutBlanksAround(std::string_view message) { return ToUtf8(Stripped(message)); }

}  // namespace

RecordStore::RecordStore(ToolEnv& env, std::string_view command, bool network)
    : env_(env), command_(command), log_(env, command, network) {}

bool RecordStore::Open(const LogPaths& paths) {
  const logrec::StorageResult opened = log_.Open(paths);
  if (opened.Ok()) return true;
  // In the words every subcommand uses for a log it cannot open.
  log_.ReportOpenFailure(paths, opened);
  return false;
}

std::string RecordStore::NetworkName() {
  return platform::Utf8ToCp437(env_.getenv(logrec::LogConfig{}.NetNameVariable).value_or(""));
}

int RecordStore::Append(const logrec::LogRecord& record, std::string_view memo, bool deleted,
                        std::int32_t& recNo) {
  if (const EngineStatus put = logrec::PutRecordFields(log_.Storage(), record, bytes_);
      put != EngineStatus::Ok) {
    // A table without the log's fields: the program would store a partial
    // record; a script is better told.
    log_.Report("the table lacks a field of the log", put);
    return kExitUnreadable;
  }
  if (deleted) bytes_[0] = '*';
  return AppendMade(memo, recNo);
}

int RecordStore::Append(const logrec::RecordBytes& bytes, std::string_view memo, std::int32_t& recNo) {
  bytes_ = bytes;
  return AppendMade(memo, recNo);
}

int RecordStore::AppendMade(std::string_view memo, std::int32_t& recNo) {
  logrec::LogStore& storage = log_.Storage();
  logrec::SetMemoText(memo_, memo, 2);
  if (batched_ && !batch_) {
    batch_.emplace(storage, true);
    if (beforeBatch_) beforeBatch_();
    batchStartMs_ = env_.clock.MonotonicMs();
    batchRecords_ = 0;
  }
  const logrec::StorageResult added = storage.Append(bytes_, memo_);
  if (added.pending && batch_) {
    held_.push_back(bytes_);
    recNo = 0;
    return ++batchRecords_ >= kBatchRecords || env_.clock.MonotonicMs() - batchStartMs_ >= kBatchMs
               ? EndBatch()
               : kExitOk;
  }
  if (!added.done) {
    log_.Report(WithoutBlanksAround(added.message), added);
    static_cast<void>(EndBatch());
    return kExitWriteFailed;
  }
  recNo = added.recNo;
  stored_.push_back(recNo);
  if (note_) note_->Appended(storage, recNo, bytes_);
  if (added.unsynced) {
    // Written, but a power failure may still take it: not reported stored.
    log_.Report("record " + std::to_string(recNo) + " is written but not on the disk", added);
    static_cast<void>(EndBatch());
    return kExitWriteFailed;
  }
  // Stored all the same; a later append reports the lost handles.
  if (added.status != EngineStatus::Ok)
    log_.Report("the record is stored, but the log could not be opened again", added);
  if (batch_ && (++batchRecords_ >= kBatchRecords || env_.clock.MonotonicMs() - batchStartMs_ >= kBatchMs))
    static_cast<void>(EndBatch());
  return kExitOk;
}

bool RecordStore::BytesOf(const logrec::LogRecord& record, bool deleted, logrec::RecordBytes& bytes) {
  if (logrec::PutRecordFields(log_.Storage(), record, bytes) != EngineStatus::Ok) return false;
  if (deleted) bytes[0] = '*';
  return true;
}

int RecordStore::EndBatch() {
  if (!batch_) return kExitOk;
  std::vector<logrec::StorageResult> made;
  const logrec::StorageResult ended = batch_->End(&made);
  batch_.reset();
  std::vector<logrec::RecordBytes> held = std::exchange(held_, {});
  if (!held.empty() && (!ended.done || made.size() != held.size())) {
    // The batch's commit failed: none of its records is stored.
    log_.Report(WithoutBlanksAround(ended.message), ended);
    return kExitWriteFailed;
  }
  logrec::LogStore& storage = log_.Storage();
  for (std::size_t i = 0; i < held.size(); ++i) {
    // The record as stored: its memo field names the memo the store made.
    if (!made[i].memoBlock.empty())
      static_cast<void>(storage.PutLogField(logrec::kLogFields.size() - 1, held[i], made[i].memoBlock));
    stored_.push_back(made[i].recNo);
    if (note_) note_->Appended(storage, made[i].recNo, held[i]);
  }
  if (ended.status == EngineStatus::Ok) return kExitOk;
  // What the batch stored is stored; a later append reports the lost handles.
  log_.Report("the records are stored, but the log could not be opened again", ended);
  return kExitOk;
}

int RecordStore::Sync() {
  if (const int ended = EndBatch(); ended != kExitOk) return ended;
  const logrec::StorageResult synced = log_.Storage().Sync();
  if (synced.Ok()) return kExitOk;
  log_.Report("the records are written but not on the disk", synced);
  return kExitWriteFailed;
}

void RecordRanges::Add(std::int32_t recNo) {
  if (!runs_.empty() && runs_.back().second + 1 == recNo) {
    runs_.back().second = recNo;
  } else {
    runs_.emplace_back(recNo, recNo);
  }
}

std::string RecordRanges::Text() const {
  const bool one = runs_.size() == 1 && runs_[0].first == runs_[0].second;
  std::string text = one ? "record " : "records ";
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (i > 0) text += i + 1 == runs_.size() ? " and " : ", ";
    text += std::to_string(runs_[i].first);
    if (runs_[i].second != runs_[i].first) text += " to " + std::to_string(runs_[i].second);
  }
  return text;
}

int RecordStore::Close(int result) {
  // The records went to the files as they were written; a failed close is
  // told, and the outcome stays what it was, unless a held batch was lost.
  if (const int ended = EndBatch(); ended != kExitOk && result == kExitOk) result = ended;
  if (const logrec::StorageResult closed = log_.Storage().Close(); !closed.Ok())
    log_.Report(WithoutBlanksAround(closed.message), closed);
  return result;
}

}  // namespace vortan::tools
