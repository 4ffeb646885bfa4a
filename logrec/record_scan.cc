// A pass over many records for reading only: without network mode through
// a window of many records and one of many memo blocks, each filled by one
// read; otherwise record by record under the locks.
#include <algorithm>
#include <cstring>

#include "logrec/file_store.h"

namespace vortan::logrec {

using dbf::EngineStatus;

namespace {

// Large enough that the calls are few beside the bytes, small enough to
// stay in the processor's cache while the records are looked at.
constexpr std::size_t kRecordWindowBytes = 256 * 1024;
constexpr std::size_t kMemoWindowBytes = 256 * 1024;
constexpr std::uint64_t kBlockBytes = dbf::kMemoBlockBytes;

// The block a memo field names, read as the engine reads it; the window
// serves the blocks after the header, and the store's own read judges
// the rest (block 0, a negative one, a field that names none).
bool WindowBlock(std::string_view text, std::uint64_t& block) {
  std::int64_t parsed = 0;
  if (!dbf::ParseBlockText(text, parsed) || parsed <= 0) return false;
  block = static_cast<std::uint64_t>(parsed);
  return true;
}

StorageResult Read(std::int32_t recNo) {
  StorageResult r;
  r.recNo = recNo;
  r.done = true;
  return r;
}

// The files' pass: windows of records and memo blocks read in one call
// each, or the store's own reads where the window cannot serve.
class FileScanner final : public LogStore::Scanner {
 public:
  FileScanner(FileLogStore& storage, std::int32_t firstWindow)
      : storage_(storage), windowed_(!storage.Network()), nextWindow_(firstWindow) {}
  StorageResult Record(std::int32_t recNo, const std::uint8_t*& record, std::int16_t& deleted,
                       RecordBytes* into) override;
  StorageResult Memo(std::string_view blockText, std::string_view& text) override;

 private:
  bool FillRecords(std::int32_t recNo);
  bool FillMemo(std::uint64_t offset, std::size_t need);

  FileLogStore& storage_;
  bool windowed_;
  std::int32_t nextWindow_;
  std::int32_t lastRecNo_ = 0;
  std::vector<std::uint8_t> records_;
  std::int32_t first_ = 0, count_ = 0;  // the records in records_
  std::vector<std::uint8_t> memos_;
  std::uint64_t memoStart_ = 0, memoBytes_ = 0;  // the memo file's bytes in memos_
  std::uint64_t memoFileSize_ = 0;
  bool memoSizeKnown_ = false;
  RecordBytes single_{};
  MemoArea memoArea_{};
};

}  // namespace

std::unique_ptr<LogStore::Scanner> NewFileScanner(FileLogStore& store, std::int32_t firstWindow) {
  return std::make_unique<FileScanner>(store, firstWindow);
}

bool FileScanner::FillRecords(std::int32_t recNo) {
  dbf::DbfTable& table = *storage_.Table();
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
  if (storage_.Engine().ReadRecords(table, first, count, records_.data()) != EngineStatus::Ok) return false;
  first_ = first;
  count_ = count;
  return true;
}

StorageResult FileScanner::Record(std::int32_t recNo, const std::uint8_t*& record, std::int16_t& deleted,
                                  RecordBytes* into) {
  dbf::DbfTable* table = storage_.Table();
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
  if (deleted == 0 && storage_.Progress().recordRead)
    storage_.Progress().recordRead(table->RecordCount, recNo);
  return Read(recNo);
}

bool FileScanner::FillMemo(std::uint64_t offset, std::size_t need) {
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
  if (storage_.Engine().ReadMemoBytes(*storage_.Memo(), start, memos_.data(), bytes) != EngineStatus::Ok)
    return false;
  memoStart_ = start;
  memoBytes_ = bytes;
  return true;
}

StorageResult FileScanner::Memo(std::string_view blockText, std::string_view& text) {
  text = {};
  const std::int32_t limit = storage_.Engine().State().MemoLimit;
  std::uint64_t block = 0;
  bool fast = windowed_ && storage_.Memo() && limit >= 3 && WindowBlock(blockText, block);
  if (fast && !memoSizeKnown_) {
    memoSizeKnown_ = storage_.Engine().MemoFileSize(*storage_.Memo(), memoFileSize_) == EngineStatus::Ok;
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
