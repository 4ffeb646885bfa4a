// The memo file: 512-byte blocks, block 0 holding the next free block;
// each memo is its text and one 0x1A from the start of its first block.
#include <algorithm>
#include <array>
#include <cstring>

#include "dbf/dbf.h"
#include "dbf/engine_util.h"

namespace vortan::dbf {

namespace {
constexpr std::int16_t kHandleOpen = StatusCode(EngineStatus::HandleOpen);
constexpr std::int16_t kMemoOpening = StatusCode(EngineStatus::ErrMemoNotOpen);

}  // namespace

std::string NewMemoFileBytes() {
  std::string memo(kMemoBlockBytes, '\0');
  memo[0] = 1;  // next free block
  return memo;
}

EngineStatus DbfEngine::OpenMemo(const std::string& name, std::uint16_t mode,
                                 std::unique_ptr<DbtMemoFile>& memo, Access access) {
  if (!MemoryFor(sizeof(DbtMemoFile))) return Finish(EngineStatus::ErrNoMemory);
  memo = std::make_unique<DbtMemoFile>();
  DbtMemoFile& m = *memo;
  m.State = kMemoOpening;
  m.Name = name;
  m.ReadOnly = access == Access::ReadOnly;
  if (mode == kModeShared || mode == kModeShared2) {
    std::uint8_t attr = 0;
    if (files_.GetAttribute(name, attr) == 0) (void)files_.SetAttribute(name, attr | 0x80);
  }
  EngineStatus s = OpenFile(name, access, m.File);
  if (s == EngineStatus::Ok && !MemoryFor(kMemoBlockBytes)) s = EngineStatus::ErrNoMemory;
  if (s == EngineStatus::Ok) {
    std::array<std::uint8_t, kMemoBlockBytes> block{};
    s = Io(files_.ReadAt(m.File, 0, block.data(), block.size()));
    if (s == EngineStatus::Ok) {
      m.State = kHandleOpen;
      m.NextFreeBlock = detail::Le32(block.data());
      m.ShareMode = mode == kModeShared ? kShareMode1 : mode == kModeShared2 ? kShareMode2 : kShareExclusive;
      m.LockState = 0;
    }
  }
  if (s != EngineStatus::Ok) {
    if (m.File != platform::kNoFile) (void)files_.Close(m.File);
    m.File = platform::kNoFile;
    m.State = 0;
    memo.reset();
  }
  return Finish(s);
}

EngineStatus DbfEngine::CloseMemo(std::unique_ptr<DbtMemoFile>& memo) {
  if (!memo) return Finish(EngineStatus::ErrNotOpen);
  EngineStatus s = Io(files_.Close(memo->File));
  memo->File = platform::kNoFile;
  memo->State = 0;
  memo.reset();
  return Finish(s);
}

EngineStatus DbfEngine::ReadMemoHeader(DbtMemoFile& memo) {
  if (!MemoryFor(kMemoBlockBytes)) return EngineStatus::ErrNoMemory;
  std::array<std::uint8_t, kMemoBlockBytes> block{};
  EngineStatus s = Io(files_.ReadAt(memo.File, 0, block.data(), block.size()));
  if (s == EngineStatus::Ok) memo.NextFreeBlock = detail::Le32(block.data());
  return s;
}

EngineStatus DbfEngine::WriteMemoHeader(DbtMemoFile& memo) {
  if (!MemoryFor(kMemoBlockBytes)) return EngineStatus::ErrNoMemory;
  std::array<std::uint8_t, kMemoBlockBytes> block{};
  detail::PutLe32(block.data(), memo.NextFreeBlock);
  return Io(files_.WriteAt(memo.File, 0, block.data(), block.size()));
}

EngineStatus DbfEngine::AppendMemo(DbtMemoFile& memo, std::uint8_t* text, std::string& blockText,
                                   MemoTail tail) {
  if (memo.State == kMemoOpening) return Finish(EngineStatus::ErrMemoNotOpen);
  if (memo.ReadOnly) return Finish(EngineStatus::ErrAccessDenied);
  const std::int32_t n = detail::ScanMemoText(text, state_.MemoLimit);
  // Under a lock held since this handle's last append nobody else has
  // written: the header and size it left are the file's.
  const bool known = memo.HeaderKnown && HoldsLock(memo);
  memo.HeaderKnown = false;
  std::uint64_t size = 0;
  if (EngineStatus s = PlaceMemo(memo, n, tail, size, known); s != EngineStatus::Ok) return s;
  // A size just asked is the file's own; the handle's may be older.
  memo.KnownSize = known ? std::max(memo.KnownSize, size) : size;
  const std::uint64_t at = std::uint64_t(memo.NextFreeBlock) * kMemoBlockBytes;
  EngineStatus s = Io(files_.WriteAt(memo.File, at, text, static_cast<std::size_t>(n)));
  if (s != EngineStatus::Ok) return Finish(s);
  memo.KnownSize = std::max<std::uint64_t>(memo.KnownSize, at + static_cast<std::uint64_t>(n));
  blockText = detail::BlockText(memo.NextFreeBlock);
  memo.NextFreeBlock += n / kMemoBlockBytes + 1;
  s = WriteMemoHeader(memo);
  memo.HeaderKnown = s == EngineStatus::Ok && HoldsLock(memo);
  return Finish(s);
}

EngineStatus DbfEngine::CheckMemoPlace(DbtMemoFile& memo, MemoTail tail) {
  if (memo.State == kMemoOpening) return Finish(EngineStatus::ErrMemoNotOpen);
  std::uint64_t size = 0;
  return PlaceMemo(memo, 1, tail, size, false);
}

EngineStatus DbfEngine::PlaceMemo(DbtMemoFile& memo, std::int32_t n, MemoTail tail, std::uint64_t& size,
                                  bool known) {
  // The next free block comes from the file, not the handle, so memos that
  // other workstations appended meanwhile are not overwritten; a handle
  // that knows the file under its lock has them already.
  size = memo.KnownSize;
  EngineStatus s = known ? EngineStatus::Ok : ReadMemoHeader(memo);
  if (s != EngineStatus::Ok) return Finish(s);
  if (!known) s = Io(files_.Size(memo.File, size));
  if (s != EngineStatus::Ok) return Finish(s);
  // The next free block must be where the blocks in use end: block 0 is
  // the header, one inside the file would overwrite another record's memo,
  // and one further out would write far beyond the end (gigabytes on a
  // share without sparse files).  A memo that filled its last block
  // exactly leaves the next free block one past the end.  A negative block
  // has no place in the file, and one whose successor no block number can
  // hold would leave a header nobody can follow.  Each is damage to the
  // header, not a failing disk: nothing is written.
  const std::uint64_t endBlock = (size + kMemoBlockBytes - 1) / kMemoBlockBytes;
  const std::int64_t given = memo.NextFreeBlock;
  const bool overflows = given + n / kMemoBlockBytes + 1 > INT32_MAX;
  std::int64_t next = given;
  if (tail == MemoTail::Unused && next > 0 && next < static_cast<std::int64_t>(endBlock) &&
      static_cast<std::int64_t>(endBlock) + n / kMemoBlockBytes + 1 <= INT32_MAX) {
    next = static_cast<std::int64_t>(endBlock);
    memo.NextFreeBlock = static_cast<std::int32_t>(next);
  }
  if (next <= 0 || overflows || next < static_cast<std::int64_t>(endBlock) ||
      next > static_cast<std::int64_t>(endBlock) + 1) {
    (void)Finish(EngineStatus::ErrMemoNextFree);
    state_.LastOsErrorText = "the memo file's next free block is " + std::to_string(next) +
                             " where its blocks end at " + std::to_string(endBlock) +
                             "; run vortan-tool check";
    return EngineStatus::ErrMemoNextFree;
  }
  return EngineStatus::Ok;
}

EngineStatus DbfEngine::SyncMemo(DbtMemoFile& memo) { return Finish(Io(files_.Sync(memo.File))); }

EngineStatus DbfEngine::RewriteMemo(DbtMemoFile& memo, std::uint8_t* text, std::string_view blockText) {
  std::int64_t block = 0;
  if (!ParseBlockText(blockText, block)) return Finish(EngineStatus::ErrNotFound);
  if (memo.ReadOnly) return Finish(EngineStatus::ErrAccessDenied);
  if (block < 0) return Finish(EngineStatus::ErrDiskWrite);
  memo.HeaderKnown = false;
  std::int32_t n = detail::ScanMemoText(text, state_.MemoLimit);
  const std::uint64_t at = std::uint64_t(block) * kMemoBlockBytes;
  EngineStatus s = Io(files_.WriteAt(memo.File, at, text, static_cast<std::size_t>(n)));
  if (s == EngineStatus::Ok)
    memo.KnownSize = std::max<std::uint64_t>(memo.KnownSize, at + static_cast<std::uint64_t>(n));
  return Finish(s);
}

bool ParseBlockText(std::string_view text, std::int64_t& block) {
  text = text.substr(0, 10);
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  block = negative ? -value : value;
  return true;
}

EngineStatus DbfEngine::ReadMemo(DbtMemoFile& memo, std::uint8_t* buffer, std::string_view blockText) {
  if (state_.MemoLimit < 3) return Finish(EngineStatus::ErrNoMemory);
  if (memo.State == kMemoOpening) return Finish(EngineStatus::ErrMemoNotOpen);
  std::int64_t block = 0;
  if (!ParseBlockText(blockText, block)) return Finish(EngineStatus::ErrNotFound);
  std::uint64_t size = 0;
  EngineStatus s = Io(files_.Size(memo.File, size));
  if (s != EngineStatus::Ok) return Finish(s);
  // A block before the file or at or past its end holds no memo: a failed
  // read, as a read there would be.
  if (block < 0 || std::uint64_t(block) * kMemoBlockBytes >= size) {
    state_.LastOsErrorText = "memo block beyond the end of the file";
    return Finish(EngineStatus::ErrReadPastEnd);
  }
  std::uint64_t offset = std::uint64_t(block) * kMemoBlockBytes;
  auto want = static_cast<std::size_t>(std::min<std::uint64_t>(state_.MemoLimit, size - offset));
  return Finish(Io(files_.ReadAt(memo.File, offset, buffer, want)));
}

EngineStatus DbfEngine::ReadMemoText(DbtMemoFile& memo, std::uint8_t* buffer, std::size_t capacity,
                                     std::string_view blockText, std::size_t& length) {
  length = 0;
  if (state_.MemoLimit < 3) return Finish(EngineStatus::ErrNoMemory);
  if (memo.State == kMemoOpening) return Finish(EngineStatus::ErrMemoNotOpen);
  std::int64_t block = 0;
  if (!ParseBlockText(blockText, block)) return Finish(EngineStatus::ErrNotFound);
  const std::uint64_t offset = std::uint64_t(block) * kMemoBlockBytes;
  // The size is asked only when the memo lies beyond what is known of it:
  // another workstation may have appended it since.
  if (block >= 0 && offset >= memo.KnownSize) {
    EngineStatus s = Io(files_.Size(memo.File, memo.KnownSize));
    if (s != EngineStatus::Ok) return Finish(s);
  }
  if (block < 0 || offset >= memo.KnownSize) {
    state_.LastOsErrorText = "memo block beyond the end of the file";
    return Finish(EngineStatus::ErrReadPastEnd);
  }
  const std::size_t total = static_cast<std::size_t>(std::min<std::uint64_t>(
      {static_cast<std::uint64_t>(state_.MemoLimit), capacity, memo.KnownSize - offset}));
  // The end mark (or a NUL) in the bytes read from `from` on, or their end.
  auto end = [&](std::size_t from, std::size_t to) {
    const void* mark = std::memchr(buffer + from, kEndMark, to - from);
    std::size_t at = mark ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - buffer) : to;
    if (const void* nul = std::memchr(buffer + from, 0, at - from))
      at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - buffer);
    return at;
  };
  const std::size_t first = std::min<std::size_t>(total, kMemoBlockBytes);
  EngineStatus s = Io(files_.ReadAt(memo.File, offset, buffer, first));
  if (s != EngineStatus::Ok) return Finish(s);
  length = end(0, first);
  if (length == first && first < total) {
    s = Io(files_.ReadAt(memo.File, offset + first, buffer + first, total - first));
    if (s != EngineStatus::Ok) {
      length = 0;
      return Finish(s);
    }
    length = end(first, total);
  }
  return Finish(EngineStatus::Ok);
}

EngineStatus DbfEngine::ReadMemoBytes(DbtMemoFile& memo, std::uint64_t offset, std::uint8_t* buffer,
                                      std::size_t n) {
  if (memo.State != kHandleOpen) return Finish(EngineStatus::ErrMemoNotOpen);
  return Finish(Io(files_.ReadAt(memo.File, offset, buffer, n)));
}

EngineStatus DbfEngine::MemoFileSize(DbtMemoFile& memo, std::uint64_t& size) {
  size = 0;
  if (memo.State != kHandleOpen) return Finish(EngineStatus::ErrMemoNotOpen);
  return Finish(Io(files_.Size(memo.File, size)));
}

EngineStatus DbfEngine::RefreshMemo(DbtMemoFile& memo) {
  // A held lock lives only as long as the descriptor: the header is read
  // again through it.  Taking the lock has made the system revalidate what
  // it cached of the file, so other workstations' writes are seen.
  memo.HeaderKnown = false;
  if (HoldsLock(memo)) return Finish(ReadMemoHeader(memo));
  // Without a lock, closing and opening again drops whatever the system
  // cached.  The handle never keeps the old descriptor number: after a
  // failed reopen it holds no file at all.
  int closed = memo.File != platform::kNoFile ? files_.Close(memo.File) : 0;
  memo.File = platform::kNoFile;
  EngineStatus opened = OpenFile(memo.Name, memo.ReadOnly ? Access::ReadOnly : Access::ReadWrite, memo.File);
  if (opened != EngineStatus::Ok) {
    memo.File = platform::kNoFile;
    return Finish(opened);
  }
  if (closed != 0) return Finish(Io(closed));
  return Finish(ReadMemoHeader(memo));
}

}  // namespace vortan::dbf
