// Finding an entry that was being stored when its program or command was
// ended: the record its store left in the log, if the store got that far.
#include "logrec/logrec_steps.h"

namespace vortan::logrec {

namespace {

constexpr std::size_t kMemoField = kLogFields.size() - 1;

// The record's fields but MEMOFLD (the block the memo happened to get) are
// those stored, and so is its memo when the store wrote one.
bool HoldsEntry(LogStore& storage, std::int32_t recNo, const RecordBytes& wanted,
                const EntryStoring& storing) {
  RecordBytes bytes{};
  std::int16_t deleted = -1;
  if (!storage.ReadRecord(recNo, bytes, deleted).done) return false;
  for (std::size_t i = 0; i < kMemoField; ++i) {
    std::string_view have, want;
    if (storage.LogField(i, bytes, have) != storage.LogField(i, wanted, want) || have != want) return false;
  }
  if (!storing.WithMemo) return true;
  std::string_view block;
  if (!storage.LogField(kMemoField, bytes, block)) return false;
  if (block.find_first_not_of(' ') == std::string_view::npos) return storing.Memo.empty();
  MemoArea memo = EmptyMemoArea();
  return storage.ReadMemo(block, memo).done && MemoTextView(memo) == storing.Memo;
}

}  // namespace

std::int32_t FindStoredEntry(LogStore& storage, const EntryStoring& storing) {
  if (!storing.Active || !storage.IsOpen()) return 0;
  // Other workstations may have added records since the files were opened.
  if (!storage.Refresh().done) return 0;
  RecordBytes wanted{};
  (void)PutRecordFields(storage, storing.Record, wanted);
  if (storing.Rewrite) return HoldsEntry(storage, storing.RecNo, wanted, storing) ? storing.RecNo : 0;
  // An append lands behind the count it saw, after any others' appends in
  // between; the newest records are the likeliest.
  for (std::int32_t recNo = storage.RecordCount(); recNo > storing.RecNo; --recNo) {
    if (HoldsEntry(storage, recNo, wanted, storing)) return recNo;
  }
  return 0;
}

}  // namespace vortan::logrec
