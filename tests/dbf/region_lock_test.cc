// Region locks between handles and workstations, over the in-memory drive
// that checks conflicts per handle.
#include "tests/dbf/dbf_test_util.h"

namespace vortan::dbf::testing {
namespace {

// Two workstations on one drive, each with its own engine.
class RegionLockTest : public EngineTest {
 protected:
  // The first two opens put T.DBF and T.DBT on the drive, so they must come before the second
  // workstation opens the same names.
  void SetUp() override {
    TableBuilder b = SmallTable();
    b.Record(" 1");
    ASSERT_STATUS(OpenTable(b, kModeShared), Ok);
    ASSERT_STATUS(OpenMemo(MemoFile(1), kModeShared), Ok);
    ASSERT_STATUS(other.OpenTable("T.DBF", kModeShared, otherTable), Ok);
    ASSERT_STATUS(other.OpenMemo("T.DBT", kModeShared, otherMemo), Ok);
  }

  // Built on the store of the first file system, so both see the same bytes and locks, while each
  // has its own retry hook. The engine below keeps references to this object and to otherState, so
  // both are declared before it; the handles come last and are destroyed first.
  platform::MemoryFileSystem otherFiles{files.Store()};
  EngineState otherState;
  DbfEngine other{otherState, otherFiles, memory};
  std::unique_ptr<DbfTable> otherTable;
  std::unique_ptr<DbtMemoFile> otherMemo;
};

// Walks one handle through its lock states: 0 is free, 1 is held after a try, 2 is held after a
// wait. The state is looked at before the type, which is why the unknown type 7 gives ErrLockHeld
// on a locked table and ErrBadLockType on a free one.
TEST_F(RegionLockTest, LockStateRulesOfOneHandle) {
  EXPECT_STATUS(engine.LockTable(*table, kLockWait), Ok);
  EXPECT_EQ(table->LockState, 2);
  EXPECT_STATUS(engine.LockTable(*table, kLockWait), ErrAlreadyLocked);
  EXPECT_STATUS(engine.LockTable(*table, kLockTry), ErrAlreadyLocked);
  EXPECT_STATUS(engine.LockTable(*table, kLockTest), ErrLockHeld);
  EXPECT_STATUS(engine.LockTable(*table, 7), ErrLockHeld);
  EXPECT_STATUS(engine.LockTable(*table, kLockRelease), Ok);
  EXPECT_EQ(table->LockState, 0);
  EXPECT_STATUS(engine.LockTable(*table, kLockRelease), ErrNotLocked);
  EXPECT_STATUS(engine.LockTable(*table, 7), ErrBadLockType);
  EXPECT_STATUS(engine.LockTable(*table, 0x100), ErrBadLockType) << "not cut to a byte";
  // Testing a free region reports ErrRegionFree instead of Ok and does not keep the lock, so the
  // other workstation can take it at once.
  EXPECT_STATUS(engine.LockTable(*table, kLockTest), ErrRegionFree);
  EXPECT_STATUS(other.LockTable(*otherTable, kLockTry), Ok) << "the test left nothing behind";

  EXPECT_STATUS(engine.LockMemo(*memo, kLockTry), Ok);
  EXPECT_EQ(memo->LockState, 1);
  // A held memo answers a test or an unknown type with ErrAlreadyLocked, where a held table
  // answers ErrLockHeld. The braces around 7 give the list a single element type, which the loop
  // needs.
  for (std::uint16_t type : {kLockWait, kLockTry, kLockTest, std::uint16_t{7}})
    EXPECT_STATUS(engine.LockMemo(*memo, type), ErrAlreadyLocked) << type;
  EXPECT_STATUS(engine.LockMemo(*memo, kLockRelease), Ok);
  EXPECT_STATUS(engine.LockMemo(*memo, kLockRelease), ErrNotLocked);
  // The call just before returned ErrNotLocked, yet LastStatus still holds the Ok of the opens.
  EXPECT_EQ(state.LastStatus, EngineStatus::Ok) << "lock results are not kept";
}

TEST_F(RegionLockTest, ExclusiveHandlesLockNothing) {
  std::unique_ptr<DbfTable> solo;
  // The drive grants this exclusive open although T.DBF is already open shared. The mode therefore
  // matters here through the engine, which refuses to lock for such a handle and places nothing on
  // the file, as the other workstation's successful lock shows.
  ASSERT_STATUS(engine.OpenTable("T.DBF", kModeExclusive, solo), Ok);
  EXPECT_STATUS(engine.LockTable(*solo, kLockWait), NotShared);
  EXPECT_EQ(solo->LockState, 0);
  EXPECT_STATUS(other.LockTable(*otherTable, kLockTry), Ok);
  EXPECT_STATUS(engine.CloseTable(solo), Ok);
}

TEST_F(RegionLockTest, AnotherWorkstationsLockConflicts) {
  ASSERT_STATUS(engine.LockMemo(*memo, kLockWait), Ok);
  ASSERT_STATUS(engine.LockTable(*table, kLockWait), Ok);
  EXPECT_STATUS(other.LockTable(*otherTable, kLockTry), ErrLockFailed);
  EXPECT_EQ(otherTable->LockState, 0);
  // A test gives ErrLockFailed when someone else holds the region, so its three answers are free,
  // held by this handle, and held elsewhere.
  EXPECT_STATUS(other.LockTable(*otherTable, kLockTest), ErrLockFailed);
  EXPECT_STATUS(other.LockMemo(*otherMemo, kLockTry), ErrLockFailed);
  EXPECT_STATUS(other.LockMemo(*otherMemo, kLockTest), ErrLockFailed);

  // The holder's own reads and writes go on inside its locks.
  std::vector<std::uint8_t> rec(18);
  std::int16_t deleted = 0;
  EXPECT_STATUS(engine.RefreshTable(*table), Ok);
  EXPECT_STATUS(engine.RefreshMemo(*memo), Ok);
  EXPECT_STATUS(engine.ReadRecord(*table, 1, rec.data(), deleted), Ok);

  // B waits; A lets go while B pauses between its requests.
  int pauses = 0;
  // The hook runs between two attempts of a waiting lock. The third pause frees both regions, so
  // the memo lock succeeds on the next attempt and the table lock needs no pause, leaving the
  // count at 3.
  otherFiles.onLockRetry = [&] {
    if (++pauses == 3) {
      EXPECT_STATUS(engine.LockMemo(*memo, kLockRelease), Ok);
      EXPECT_STATUS(engine.LockTable(*table, kLockRelease), Ok);
    }
  };
  EXPECT_STATUS(other.LockMemo(*otherMemo, kLockWait), Ok);
  EXPECT_STATUS(other.LockTable(*otherTable, kLockWait), Ok);
  EXPECT_EQ(pauses, 3);
  // The roles are now reversed: the second workstation holds the table, and the first is refused.
  EXPECT_STATUS(engine.LockTable(*table, kLockTry), ErrLockFailed);
}

TEST_F(RegionLockTest, OneWorkstationTwoHandlesConflictToo) {
  std::unique_ptr<DbfTable> second;
  ASSERT_STATUS(engine.OpenTable("T.DBF", kModeShared, second), Ok);
  ASSERT_STATUS(engine.LockTable(*table, kLockTry), Ok);
  // Both handles belong to the same engine and file system, so the conflict is decided per handle
  // and not per workstation. Classic POSIX record locks would let this second lock through, and
  // would drop the first when the second descriptor closes.
  EXPECT_STATUS(engine.LockTable(*second, kLockTry), ErrLockFailed);
  // Closing the other handle keeps this one's lock.
  EXPECT_STATUS(engine.CloseTable(second), Ok);
  EXPECT_STATUS(other.LockTable(*otherTable, kLockTry), ErrLockFailed);
}

TEST_F(RegionLockTest, OpenIgnoresItsHeaderLock) {
  // Another workstation holds the table lock for good; a system without
  // region locks refuses every lock: the table opens either way.
  ASSERT_STATUS(other.LockTable(*otherTable, kLockTry), Ok);
  int pauses = 0;
  // The holder lets go on the second pause, so the count proves that the open retried. LockState 0
  // afterwards shows that the header lock of the open is not left on the handle.
  files.onLockRetry = [&] {
    if (++pauses == 2) {
      EXPECT_STATUS(other.LockTable(*otherTable, kLockRelease), Ok);
    }
  };
  std::unique_ptr<DbfTable> late;
  EXPECT_STATUS(engine.OpenTable("T.DBF", kModeShared, late), Ok);
  EXPECT_EQ(pauses, 2) << "the open waited for the header lock";
  EXPECT_EQ(late->LockState, 0);
  EXPECT_STATUS(engine.CloseTable(late), Ok);

  platform::FaultyFileSystem noLocks(files);
  // Lock calls 1 to 4 fail, which covers the open and both requests below. The open goes on
  // without its lock, while an explicit request reports the refusal, and even the waiting kind
  // returns.
  for (int i = 1; i <= 4; ++i) noLocks.FailNth(platform::FileOp::Lock, i, 5);
  DbfEngine plain(state, noLocks, memory);
  EXPECT_STATUS(plain.OpenTable("T.DBF", kModeShared, late), Ok);
  EXPECT_STATUS(plain.LockTable(*late, kLockWait), ErrLockFailed);
  EXPECT_STATUS(plain.LockTable(*late, kLockTry), ErrLockFailed);
  EXPECT_STATUS(plain.CloseTable(late), Ok);
}

TEST_F(RegionLockTest, AnUnlockRefusedStillFreesTheHandle) {
  platform::FaultyFileSystem faulty(files);
  DbfEngine flaky(state, faulty, memory);
  ASSERT_STATUS(flaky.LockTable(*table, kLockTry), Ok);
  // An unlock counts as a Lock call too, so the next number after those already made hits exactly
  // the release. LockState still drops to 0, and the handle does not stay marked as locked.
  faulty.FailNth(platform::FileOp::Lock, faulty.Calls(platform::FileOp::Lock) + 1, 5);
  EXPECT_STATUS(flaky.LockTable(*table, kLockRelease), ErrLockFailed);
  EXPECT_EQ(table->LockState, 0);
}

TEST_F(RegionLockTest, LockedIoIsALockViolationOnServersThatEnforceLocks) {
  // Set on one file system, the switch also applies to the other workstation, since the reads
  // below go through otherFiles.
  files.SetLocksBlockIo(true);
  ASSERT_STATUS(engine.LockMemo(*memo, kLockWait), Ok);
  std::vector<std::uint8_t> buffer(state.MemoLimit);
  // The memo file was built with next free block 1 and no memos, so block 0, the header, is the
  // one there is to read. The holder may read it under its own lock.
  EXPECT_STATUS(other.ReadMemo(*otherMemo, buffer.data(), "0"), ErrLockViolation);
  EXPECT_STATUS(engine.ReadMemo(*memo, buffer.data(), "0"), Ok);
  ASSERT_STATUS(engine.LockTable(*table, kLockWait), Ok);
  EXPECT_STATUS(other.RefreshTable(*otherTable), ErrLockViolation) << "the count is locked";
  std::vector<std::uint8_t> rec(18);
  std::int16_t deleted = 0;
  EXPECT_STATUS(other.ReadRecord(*otherTable, 1, rec.data(), deleted), Ok) << "records are not";
}

// The lock belongs to the open file description: a refresh that closed
// and reopened the memo file would drop it, and the re-read and the append
// after it would run unguarded.
TEST_F(RegionLockTest, ALockHeldBeforeARefreshIsStillHeldAfterIt) {
  ASSERT_STATUS(engine.LockMemo(*memo, kLockWait), Ok);
  ASSERT_STATUS(engine.LockTable(*table, kLockWait), Ok);
  // Kept to compare after the refresh: a reopened file could show the right header and still have
  // lost the lock.
  const platform::FileHandle descriptor = memo->File;
  // Another workstation moved the next free block on meanwhile.
  std::string header = files.FileBytes("T.DBT");
  // Byte 0 is the low byte of the next free block, so the refresh must bring 7 in place of 1.
  header[0] = 7;
  files.PutFile("T.DBT", header);
  EXPECT_STATUS(engine.RefreshMemo(*memo), Ok);
  EXPECT_STATUS(engine.RefreshTable(*table), Ok);
  EXPECT_EQ(memo->NextFreeBlock, 7) << "the header was read again";
  EXPECT_EQ(memo->File, descriptor) << "through the descriptor that holds the lock";
  EXPECT_STATUS(other.LockMemo(*otherMemo, kLockTry), ErrLockFailed);
  EXPECT_STATUS(other.LockTable(*otherTable, kLockTry), ErrLockFailed);
  EXPECT_STATUS(engine.LockMemo(*memo, kLockRelease), Ok);
  // Just the memo was released; the table lock of the first workstation stays.
  EXPECT_STATUS(other.LockMemo(*otherMemo, kLockTry), Ok) << "the release reached the lock";
}

// A user who may only read the log: the files open for reading, every
// write is refused, and readers' locks keep out writers but not each other.
TEST_F(RegionLockTest, ReadOnlyHandlesReadAndShareTheirLocks) {
  // The handles from SetUp were opened before this and keep their write access, which is why
  // otherTable can play the writer below.
  files.SetReadOnly("T.DBF", true);
  files.SetReadOnly("T.DBT", true);
  std::unique_ptr<DbfTable> readTable, secondTable;
  std::unique_ptr<DbtMemoFile> readMemo;
  // Without an access argument the open asks for writing and is refused; it does not fall back to
  // reading.
  EXPECT_STATUS(engine.OpenTable("T.DBF", kModeShared, readTable), ErrAccessDenied);
  ASSERT_STATUS(engine.OpenTable("T.DBF", kModeShared, readTable, Access::ReadOnly), Ok);
  ASSERT_STATUS(engine.OpenMemo("T.DBT", kModeShared, readMemo, Access::ReadOnly), Ok);
  ASSERT_STATUS(other.OpenTable("T.DBF", kModeShared, secondTable, Access::ReadOnly), Ok);

  std::vector<std::uint8_t> rec(18);
  std::int16_t deleted = 0;
  EXPECT_STATUS(engine.ReadRecord(*readTable, 1, rec.data(), deleted), Ok);
  std::vector<std::uint8_t> area(state.MemoLimit, 0);
  std::string block;
  // Taken before the four write attempts, so that a refusal which had already changed a count, a
  // block number or a record would show up.
  const std::string tableBefore = files.FileBytes("T.DBF"), memoBefore = files.FileBytes("T.DBT");
  EXPECT_STATUS(engine.WriteRecord(*readTable, 1, rec.data()), ErrAccessDenied);
  EXPECT_STATUS(engine.AppendRecord(*readTable, kAppendAtEnd, rec.data()), ErrAccessDenied);
  EXPECT_STATUS(engine.AppendMemo(*readMemo, area.data(), block), ErrAccessDenied);
  EXPECT_STATUS(engine.RewriteMemo(*readMemo, area.data(), "1"), ErrAccessDenied);
  EXPECT_EQ(files.FileBytes("T.DBF"), tableBefore);
  EXPECT_EQ(files.FileBytes("T.DBT"), memoBefore);

  EXPECT_STATUS(engine.LockTable(*readTable, kLockWait), Ok);
  EXPECT_STATUS(other.LockTable(*secondTable, kLockTry), Ok) << "two readers";
  // otherTable and secondTable belong to the same workstation, but a write handle's lock conflicts
  // with readers' locks all the same. It is granted further down, once both readers have released
  // theirs.
  EXPECT_STATUS(other.LockTable(*otherTable, kLockTry), ErrLockFailed) << "a writer waits";
  EXPECT_STATUS(engine.RefreshMemo(*readMemo), Ok) << "reopened for reading only";
  EXPECT_STATUS(engine.LockTable(*readTable, kLockRelease), Ok);
  EXPECT_STATUS(other.LockTable(*secondTable, kLockRelease), Ok);
  EXPECT_STATUS(other.LockTable(*otherTable, kLockTry), Ok);
  EXPECT_STATUS(engine.CloseTable(readTable), Ok);
  EXPECT_STATUS(engine.CloseMemo(readMemo), Ok);
  EXPECT_STATUS(other.CloseTable(secondTable), Ok);
}

}  // namespace
}  // namespace vortan::dbf::testing
