// Byte-range locks on the table's and the memo file's lock regions.
#include "dbf/dbf.h"

namespace vortan::dbf {

namespace {

// Takes, probes and frees the byte ranges through which sharers of a table or memo file
// coordinate. LockTable and LockMemo check the handle's share mode and its own lock bit, then hand
// the region kept in the engine state to RegionLock, which makes the system calls. The bit is set
// after a wait or try succeeds and cleared before a release is attempted.
bool Shared(std::uint8_t shareMode) { return shareMode == kShareMode1 || shareMode == kShareMode2; }
}  // namespace

EngineStatus DbfEngine::RegionLock(platform::FileHandle file, std::uint8_t type, std::uint32_t offset,
                                   std::uint32_t length) {
  int answer = 0;
  switch (type) {
    case kLockWait:
      // Ask again for as long as another holder is the only reason; the
      // pause keeps this from spinning (and lets NFS answer in time).
      while ((answer = files_.Lock(file, offset, length)) == platform::kLockViolation) {
        if (lockRetryHook_) lockRetryHook_();
        files_.PauseBeforeLockRetry();
      }
      break;
    case kLockTry:
      answer = files_.Lock(file, offset, length);
      break;
    case kLockRelease:
      answer = files_.Unlock(file, offset, length);
      break;
    // Probes by locking and at once unlocking. A free region answers ErrRegionFree, not Ok, so a
    // caller must not compare a test's result with Ok.
    case kLockTest:
      answer = files_.Lock(file, offset, length);
      if (answer == 0) answer = files_.Unlock(file, offset, length);
      return answer == platform::kLockViolation ? EngineStatus::ErrLockFailed : EngineStatus::ErrRegionFree;
    default:
      return EngineStatus::ErrBadLockType;
  }
  return answer == 0 ? EngineStatus::Ok : EngineStatus::ErrLockFailed;
}

EngineStatus DbfEngine::LockTable(DbfTable& table, std::uint16_t type) {
  if (!Shared(table.ShareMode)) return EngineStatus::NotShared;
  // What the handle knows of the file holds only under one unbroken lock.
  table.SizeKnown = false;
  bool held = (table.LockState & kTableLockBit) != 0;
  if (type == kLockRelease && !held) return EngineStatus::ErrNotLocked;
  if ((type == kLockWait || type == kLockTry) && held) return EngineStatus::ErrAlreadyLocked;
  // An unlock frees the handle's claim even when the system refuses it.
  if (type == kLockRelease)
    table.LockState &= static_cast<std::uint8_t>(~kTableLockBit);
  else if (held)
    return EngineStatus::ErrLockHeld;
  if (type > 0xFF) return EngineStatus::ErrBadLockType;
  EngineStatus s = RegionLock(table.File, static_cast<std::uint8_t>(type), state_.TableLockRegion.Offset,
                              state_.TableLockRegion.Length);
  if (s == EngineStatus::Ok && (type == kLockWait || type == kLockTry)) table.LockState |= kTableLockBit;
  return s;
}

EngineStatus DbfEngine::LockMemo(DbtMemoFile& memo, std::uint16_t type) {
  if (!Shared(memo.ShareMode)) return EngineStatus::NotShared;
  memo.HeaderKnown = false;
  bool held = (memo.LockState & kMemoLockBit) != 0;
  if (type == kLockRelease && !held) return EngineStatus::ErrNotLocked;
  if (type != kLockRelease && held) return EngineStatus::ErrAlreadyLocked;
  if (type == kLockRelease) memo.LockState &= static_cast<std::uint8_t>(~kMemoLockBit);
  if (type > 0xFF) return EngineStatus::ErrBadLockType;
  EngineStatus s = RegionLock(memo.File, static_cast<std::uint8_t>(type), state_.MemoLockRegion.Offset,
                              state_.MemoLockRegion.Length);
  if (s == EngineStatus::Ok && (type == kLockWait || type == kLockTry)) memo.LockState |= kMemoLockBit;
  return s;
}

}  // namespace vortan::dbf
