// A pass over many records for reading only: without network mode through
// a window of many records and one of many memo blocks, each filled by one
// read; otherwise record by record under the locks.
#include <algorithm>
#include <cstring>

#include "logrec/logrec.h"

namespace vortan::logrec {

using dbf::EngineStatus;

namespace {

// Large enough that the calls are few beside the bytes, small enough to
// stay in the processor's cache while the records are looked at.
constexpr std::size_t kRecordWindowBytes = 256 * 1024;
constexpr std::size_t kMemoWindowBytes = 256 * 1024;
constexpr std::uint64_t kBlockBytes = dbf::kMemoBlockBytes;

// The block number of a memo field written as the program writes it:
// blanks, then digits.  False for anything else, which ReadMemo judges.
bool PlainBlockNumber(std::string_view text, std::uint64_t& block) {
  text = text.substr(0, 10);
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return false;
  block = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    block = block * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  return true;
}

StorageResult Read(std::int32_t recNo) {
  StorageResult r;
  r.recNo = recNo;
  r.done = true;
  return r;
}

}  // namespace

RecordScan::RecordScan(LogStorage& storage, std::int32_t firstWindow)
    : storage_(storage), windowed_(!storage.Network()), nextWindow_(firstWindow) {}

bool RecordScan::FillRecords(std::int32_t recNo) {
  dbf::DbfTable& table = *storage_.table_;
  const auto capacity =
      static_cast<std::int32_t>(std::max<std::size_t>(1, kRecordWindowBytes / table.RecordLength));
  const std::int32_t size = nextWindow_ > 0 ? std::min(nextWindow_, capacity) : capacity;
  nextWindow_ = std::min<std::int64_t>(std::int64_t{size} * 2, capacity);
  // Going down from the last record read, or starting in the upper half of
  // the table: the window ends at the record, else it starts there.
  const bool down = lastRecNo_ != 0 ? recNo < lastRecNo_ : recNo > table.RecordCount / 2 + 1;
  std::int32_t first = recNo;
  std::int32_t count = std::min<std::int64_t>(size, std::int64_t{table.RecordCount} - recNo + 1);
  if (down) {
    first = std::max<std::int32_t>(1, recNo - size + 1);
    count = recNo - first + 1;
  }
  records_.resize(static_cast<std::size_t>(capacity) * table.RecordLength);
  count_ = 0;
  if (storage_.engine_.ReadRecords(table, first, count, records_.data()) != EngineStatus::Ok) return false;
  first_ = first;
  count_ = count;
  return true;
}

StorageResult RecordScan::Record(std::int32_t recNo, const std::uint8_t*& record, std::int16_t& deleted,
                                 RecordBytes* into) {
  dbf::DbfTable* table = storage_.table_.get();
  const bool inWindow = recNo >= first_ && recNo < std::int64_t{first_} + count_;
  if (!windowed_ || !table || recNo < 1 || recNo > table->RecordCount || (!inWindow && !FillRecords(recNo))) {
    // The storage's own read, with its locks, its failures and its progress.
    RecordBytes& bytes = into != nullptr ? *into : single_;
    record = bytes.data();
    return storage_.ReadRecord(recNo, bytes, deleted);
  }
  lastRecNo_ = recNo;
  record = records_.data() + static_cast<std::size_t>(recNo - first_) * table->RecordLength;
  deleted = record[0] == ' ' ? 0 : record[0] == '*' ? 1 : -1;
  if (deleted == 0 && storage_.progress_.recordRead) storage_.progress_.recordRead(table->RecordCount, recNo);
  return Read(recNo);
}

bool RecordScan::FillMemo(std::uint64_t offset, std::size_t need) {
  // Memos are stored in the order of their records, so the window reaches
  // ahead of the memo going up and behind it going down.
  const bool down = memoBytes_ != 0 && offset < memoStart_;
  std::uint64_t start = offset;
  if (down) {
    const std::uint64_t end = offset + need;
    start = end > kMemoWindowBytes ? (end - kMemoWindowBytes) / kBlockBytes * kBlockBytes : 0;
  }
  const std::uint64_t bytes = std::min<std::uint64_t>(kMemoWindowBytes, memoFileSize_ - start);
  memos_.resize(kMemoWindowBytes);
  memoBytes_ = 0;
  if (bytes < offset - start + need) return false;
  if (storage_.engine_.ReadMemoBytes(*storage_.memo_, start, memos_.data(), bytes) != EngineStatus::Ok)
    return false;
  memoStart_ = start;
  memoBytes_ = bytes;
  return true;
}

StorageResult RecordScan::Memo(std::string_view blockText, std::string_view& text) {
  text = {};
  const std::int32_t limit = storage_.engine_.State().MemoLimit;
  std::uint64_t block = 0;
  bool fast = windowed_ && storage_.memo_ && limit >= 3 && PlainBlockNumber(blockText, block) && block != 0;
  if (fast && !memoSizeKnown_) {
    memoSizeKnown_ = storage_.engine_.MemoFileSize(*storage_.memo_, memoFileSize_) == EngineStatus::Ok;
    fast = memoSizeKnown_;
  }
  const std::uint64_t offset = block * kBlockBytes;
  fast = fast && block < memoFileSize_ / kBlockBytes + 1 && offset < memoFileSize_;
  if (fast) {
    // What ReadMemo reads: the memo limit's bytes, or up to the end of the
    // file, of which the memo area keeps the first.
    const auto need = static_cast<std::size_t>(
        std::min<std::uint64_t>({static_cast<std::uint64_t>(limit), memoFileSize_ - offset, kMemoAreaSize}));
    const bool inWindow = offset >= memoStart_ && offset + need <= memoStart_ + memoBytes_;
    if (inWindow || FillMemo(offset, need)) {
      const auto* at = memos_.data() + (offset - memoStart_);
      const void* mark = std::memchr(at, kMemoEndMark, need);
      std::size_t length = mark ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - at)
                                : need;
      if (const void* nul = std::memchr(at, 0, length))
        length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - at);
      // The area always holds its end mark: a memo that fills it is cut.
      StorageResult r = Read(0);
      r.memoCut = length == kMemoAreaSize;
      if (r.memoCut) --length;
      text = {reinterpret_cast<const char*>(at), length};
      return r;
    }
  }
  StorageResult r = storage_.ReadMemo(blockText, memoArea_);
  if (r.done) text = MemoTextView(memoArea_);
  return r;
}

}  // namespace vortan::logrec
