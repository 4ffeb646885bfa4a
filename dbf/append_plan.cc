// Appends of many records gathered into one write of new bytes and one of
// the header per file, instead of four writes a record.
#include <algorithm>
#include <cstring>

#include "dbf/dbf.h"
#include "dbf/engine_util.h"

namespace vortan::dbf {

namespace {
// Gathers a batch of appends, records and their memos, into four writes held in an AppendPlan, so
// that building the bytes is separate from putting them on disk. PlanAppends checks both files and
// builds the writes, ReadBefore fetches what a write is about to replace, WritePlanned makes one
// write, and AdoptPlan brings the open handles up to date without any file access. The caller
// makes the writes in the plan's order and adopts only after all four have succeeded. Both locks
// must be held throughout, because the offsets and counts are fixed at planning time.
constexpr std::int16_t kHandleOpen = StatusCode(EngineStatus::HandleOpen);
}  // namespace

EngineStatus DbfEngine::PlanAppends(DbfTable& table, DbtMemoFile& memo, const FieldLocation& memoField,
                                    std::span<std::uint8_t* const> records,
                                    std::span<std::uint8_t* const> memos, MemoTail tail, AppendPlan& plan) {
  // A plan kept for the next batch keeps the room of its bytes.
  plan.writes.resize(4);
  for (PlannedWrite& w : plan.writes) w.bytes.clear();
  plan.memoBlocks.clear();
  // firstRecNo stays 0 until the last step of planning, so AdoptPlan ignores a plan that was
  // refused part way.
  plan.firstRecNo = plan.nextFreeBlock = 0;
  if (table.State != kHandleOpen) return Finish(EngineStatus::ErrNotOpen);
  if (memo.State != kHandleOpen) return Finish(EngineStatus::ErrMemoNotOpen);
  if (table.ReadOnly || memo.ReadOnly) return Finish(EngineStatus::ErrAccessDenied);
  // A field Number of 0 means FindField did not find the name.
  if (records.size() != memos.size() || memoField.Number == 0 ||
      memoField.Offset + memoField.Length > table.RecordLength)
    return Finish(EngineStatus::ErrNotFound);
  // Both headers are checked before anything is planned, as one append
  // checks them, so a damaged one refuses the whole batch.
  if (EngineStatus s = CheckRecordCount(table); s != EngineStatus::Ok) return s;
  const auto count = static_cast<std::int64_t>(records.size());
  // Summed in 64 bits, so a count near INT32_MAX is refused instead of wrapping.
  if (std::int64_t{table.RecordCount} + count > INT32_MAX) return Finish(EngineStatus::ErrRecordRange);
  // Read before the flag is cleared on the next line. An abandoned plan then leaves the flag off,
  // and the next append reads the memo header again.
  const bool known = memo.HeaderKnown && HoldsLock(memo);
  memo.HeaderKnown = false;
  std::uint64_t size = 0;
  if (EngineStatus s = PlaceMemo(memo, 1, tail, size, known); s != EngineStatus::Ok) return s;

  // The memos, each from the start of its first block: the blocks between
  // them are left as the file's holes would read, zero.
  const std::int32_t first = memo.NextFreeBlock;
  std::int64_t block = first;
  std::vector<std::int32_t> lengths;
  lengths.reserve(memos.size());
  plan.memoBlocks.reserve(records.size());
  std::size_t end = 0;
  for (std::uint8_t* text : memos) {
    const std::int32_t n = detail::ScanMemoText(text, state_.MemoLimit);
    // A memo of n bytes takes n / 512 + 1 blocks, so one of exactly 512 bytes takes two. With
    // first at 10 and lengths 512 and 100, the memos start at blocks 10 and 12, nextFreeBlock
    // becomes 13 and end is 2 * 512 + 100 = 1124.
    if (block + n / kMemoBlockBytes + 1 > INT32_MAX) {
      (void)Finish(EngineStatus::ErrMemoNextFree);
      state_.LastOsErrorText = "the memo file's blocks would run past the last block number";
      return EngineStatus::ErrMemoNextFree;
    }
    lengths.push_back(n);
    end = static_cast<std::size_t>(block - first) * kMemoBlockBytes + static_cast<std::size_t>(n);
    plan.memoBlocks.push_back(detail::BlockText(static_cast<std::int32_t>(block)));
    block += n / kMemoBlockBytes + 1;
  }
  plan.nextFreeBlock = static_cast<std::int32_t>(block);
  std::string& memoBytes = plan.writes[0].bytes;
  memoBytes.resize(end);
  // Steps by the same block arithmetic as the loop above; the two must agree, or the block numbers
  // put in the records would point at the wrong text.
  for (std::size_t i = 0, at = 0; i < memos.size(); ++i) {
    std::memcpy(memoBytes.data() + at, memos[i], static_cast<std::size_t>(lengths[i]));
    at += static_cast<std::size_t>(lengths[i] / kMemoBlockBytes + 1) * kMemoBlockBytes;
  }
  std::string& memoHeader = plan.writes[1].bytes;
  memoHeader.assign(kMemoBlockBytes, '\0');
  detail::PutLe32(reinterpret_cast<std::uint8_t*>(memoHeader.data()), plan.nextFreeBlock);

  // The records side by side, the end marks behind the last.
  std::string& recordBytes = plan.writes[2].bytes;
  recordBytes.reserve(records.size() * table.RecordLength + kEndMarkCount);
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::uint8_t* record = records[i];
    // Changes the caller's record buffer in place. Blanks go in first so that no old block number
    // shows behind a shorter one.
    std::memset(record + memoField.Offset, ' ', memoField.Length);
    std::memcpy(record + memoField.Offset, plan.memoBlocks[i].data(),
                std::min<std::size_t>(memoField.Length, plan.memoBlocks[i].size()));
    recordBytes.append(reinterpret_cast<const char*>(record), table.RecordLength);
  }
  recordBytes.append(kEndMarkCount, static_cast<char>(kEndMark));
  // Works on a copy: table.Header keeps the old count until AdoptPlan, so a failed write leaves
  // the handle as it was.
  std::array<std::uint8_t, kHeaderBytes> header = table.Header;
  detail::PutLe32(&header[4], detail::Le32(&table.Header[4]) + static_cast<std::int32_t>(count));
  plan.writes[3].bytes.assign(reinterpret_cast<const char*>(header.data()), header.size());

  plan.firstRecNo = table.RecordCount + 1;
  plan.writes[0].memo = plan.writes[1].memo = true;
  plan.writes[2].memo = plan.writes[3].memo = false;
  plan.writes[0].offset = std::uint64_t(first) * kMemoBlockBytes;
  plan.writes[1].offset = plan.writes[3].offset = 0;
  // Directly behind the last counted record, so the old end marks are overwritten. With a header
  // of 700 bytes and 10 records of 300, that is 3700.
  plan.writes[2].offset = table.HeaderLength +
                          static_cast<std::uint64_t>(table.RecordCount) * table.RecordLength;
  return Finish(EngineStatus::Ok);
}

// A write that starts at or past the file's end yields empty bytes and Ok. In a file of 1000
// bytes, a write of 300 at offset 900 yields the 100 bytes that exist. A failed read also leaves
// bytes empty, so the status has to be checked.
EngineStatus DbfEngine::ReadBefore(DbfTable& table, DbtMemoFile& memo, const PlannedWrite& write,
                                   std::string& bytes) {
  bytes.clear();
  const platform::FileHandle file = write.memo ? memo.File : table.File;
  std::uint64_t size = 0;
  EngineStatus s = Io(files_.Size(file, size));
  if (s != EngineStatus::Ok || write.offset >= size) return Finish(s);
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(write.bytes.size(), size - write.offset)));
  if (!bytes.empty()) s = Io(files_.ReadAt(file, write.offset, bytes.data(), bytes.size()));
  if (s != EngineStatus::Ok) bytes.clear();
  return Finish(s);
}

EngineStatus DbfEngine::WritePlanned(DbfTable& table, DbtMemoFile& memo, const PlannedWrite& write) {
  // What the handle remembers is dropped before the write, since a write that fails may still have
  // changed the file.
  if (write.memo) {
    memo.HeaderKnown = false;
  } else {
    table.SizeKnown = false;
  }
  return Finish(Io(files_.WriteAt(write.memo ? memo.File : table.File, write.offset, write.bytes.data(),
                                  write.bytes.size())));
}

void DbfEngine::AdoptPlan(DbfTable& table, DbtMemoFile& memo, const AppendPlan& plan) {
  if (plan.writes.size() != 4 || plan.firstRecNo == 0) return;
  const auto count = static_cast<std::int32_t>(plan.memoBlocks.size());
  detail::PutLe32(&table.Header[4], detail::Le32(&table.Header[4]) + count);
  // With firstRecNo 11 and three records the count becomes 13, matching the header already
  // written.
  table.RecordCount = plan.firstRecNo + count - 1;
  table.CurrentRecord = table.RecordCount;
  // Under the lock still held nobody else has written: what the writes
  // left is the files' size and header.
  const PlannedWrite& records = plan.writes[2];
  table.KnownSize = records.offset + records.bytes.size();
  table.SizeKnown = HoldsLock(table);
  const PlannedWrite& memos = plan.writes[0];
  memo.NextFreeBlock = plan.nextFreeBlock;
  memo.KnownSize = std::max<std::uint64_t>(memo.KnownSize, memos.offset + memos.bytes.size());
  memo.HeaderKnown = HoldsLock(memo);
}

}  // namespace vortan::dbf
