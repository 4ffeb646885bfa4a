// The cases every store passes, through LogStore alone (see
// store_contract.h); each kind of store instantiates them.
#include "tests/logrec/store_contract.h"

#include <string>
#include <vector>

namespace vortan::logrec::contract {
namespace {

// GoogleTest reports a failure when a binary links a TEST_P suite that nothing instantiates. This
// lets these cases be linked on their own, before any kind of store adds its instantiation.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LogStoreContract);

// SetUp makes a fresh log for each case, and both Open() calls use that one address, so the two
// stores stand for two workstations on the same log. Identity() must be equal between them, not
// just filled in.
TEST_P(LogStoreContract, AnEmptyLogOpensWithItsShapeAndOneIdentityForEveryWorkstation) {
  auto mine = Open();
  auto theirs = Open();
  EXPECT_TRUE(mine->IsOpen());
  EXPECT_EQ(mine->RecordCount(), 0);
  EXPECT_EQ(mine->RecordLength(), kLogRecordLength);
  EXPECT_FALSE(mine->Identity().empty());
  EXPECT_EQ(mine->Identity(), theirs->Identity());
  EXPECT_FALSE(mine->TableName().empty());
  // Starts at -1 so that the 0 expected below can only come from the call itself.
  std::int64_t present = -1;
  EXPECT_EQ(mine->RecordsPresent(present), StoreStatus::Ok);
  EXPECT_EQ(present, 0);
  EXPECT_TRUE(mine->Close().Ok());
  EXPECT_FALSE(mine->IsOpen());
  // Closed, nothing is read.
  RecordBytes bytes{};
  std::int16_t deleted = 0;
  EXPECT_FALSE(mine->ReadRecord(1, bytes, deleted).done);
}

// Calls OpenLogStore directly, since Open() would count the failed open as a test failure. A store
// object has to come back even then, because it is asked IsOpen() at the end.
TEST_P(LogStoreContract, NoLogAtTheAddressIsAFailedOpenThatSaysWhere) {
  StoreOptions options;
  options.network = GetParam().network;
  OpenedStore opened = OpenLogStore(logs_->NoLog(), options, logs_->Services(), logs_->Backends());
  EXPECT_FALSE(opened.result.done);
  EXPECT_NE(opened.result.status, StoreStatus::Ok);
  EXPECT_FALSE(opened.result.where.empty());
  EXPECT_FALSE(opened.store->IsOpen());
}

TEST_P(LogStoreContract, AppendedRecordsReadBackAsStoredWithTheirMemos) {
  auto store = Open();
  // The \x94 escape ends before the r, which is no hex digit, so FN02 holds four bytes. The one
  // above 0x7F must come back unchanged, with no character conversion on the way.
  RecordBytes first = Bytes(*store, {{"FN01", "one"}, {"FN02", "J\x94rg"}, {"STARTDATE", "05/06/24"}});
  MemoArea memo = Memo("two\r\nlines");
  const StorageResult added = store->Append(first, memo);
  ASSERT_TRUE(added.Ok() && added.done) << StatusName(added.status);
  EXPECT_EQ(added.recNo, 1);
  EXPECT_FALSE(added.memoBlock.empty());
  EXPECT_EQ(Add(*store, "two", ""), 2);
  EXPECT_EQ(store->RecordCount(), 2);

  RecordBytes read{};
  std::int16_t deleted = -1;
  ASSERT_TRUE(store->ReadRecord(1, read, deleted).done);
  EXPECT_EQ(deleted, 0);
  // The bytes as the append left them, MEMOFLD included.
  EXPECT_TRUE(std::equal(read.begin(), read.begin() + kLogRecordLength, first.begin()));
  std::string_view fn02;
  ASSERT_TRUE(store->LogField(1, read, fn02));
  // Five bytes are compared for a four-byte value: the fifth shows that the field is padded with
  // blanks. LogField counts from 0, so index 1 is FN02.
  EXPECT_EQ(fn02.substr(0, 5), "J\x94rg ");
  EXPECT_EQ(MemoOf(*store, 1), "two\r\nlines");
  // MemoOf gives "" for a blank MEMOFLD as well as for a stored memo without text, so a store may
  // keep an empty memo either way.
  EXPECT_EQ(MemoOf(*store, 2), "");

  // Another workstation sees both, and this one sees its append.
  auto theirs = Open();
  EXPECT_EQ(theirs->RecordCount(), 2);
  EXPECT_EQ(Field(*theirs, 1, "FN01"), "one");
  EXPECT_EQ(Add(*theirs, "three", "theirs"), 3);
  // The other workstation's append is only expected in this store's count after a Refresh(); the
  // contract does not ask an open store to notice it unprompted.
  ASSERT_TRUE(store->Refresh().Ok());
  EXPECT_EQ(store->RecordCount(), 3);
  EXPECT_EQ(MemoOf(*store, 3), "theirs");
}

TEST_P(LogStoreContract, AppendsNotSyncedOneByOneReachTheLogWithSync) {
  auto store = Open();
  // With this off, an append still returns its record number at once, but other workstations are
  // only promised the records after Sync(). That is why the second store is opened after it.
  store->SetSyncEachChange(false);
  EXPECT_EQ(Add(*store, "one", "first"), 1);
  EXPECT_EQ(Add(*store, "two", "second"), 2);
  EXPECT_TRUE(store->Sync().Ok());
  auto theirs = Open();
  EXPECT_EQ(theirs->RecordCount(), 2);
  EXPECT_EQ(MemoOf(*theirs, 2), "second");
  EXPECT_TRUE(store->Close().Ok());
  EXPECT_FALSE(store->Sync().done) << "a closed store has nothing to sync";
}

TEST_P(LogStoreContract, ReadsOfWhatIsNotThereFailAndLeaveTheBuffers) {
  auto store = Open();
  Add(*store, "one", "kept");
  RecordBytes bytes{};
  bytes.fill('x');
  // The log holds one record and numbers start at 1, so 0 and -1 lie below the range and 2 is the
  // first number past the end.
  for (const std::int32_t recNo : {0, 2, -1}) {
    std::int16_t deleted = 0;
    const StorageResult r = store->ReadRecord(recNo, bytes, deleted);
    EXPECT_FALSE(r.done) << recNo;
    EXPECT_NE(r.status, StoreStatus::Ok) << recNo;
    EXPECT_FALSE(r.message.empty()) << recNo;
  }
  // Block 0, a negative one, letters, beyond the log: no memo is there.
  for (const std::string block : {"         0", "        -3", "   12a    ", "      9999"}) {
    // A new area with known text each round: a store that clears or partly fills the area before
    // it finds the block bad would show up in the comparison below.
    MemoArea area = Memo("untouched");
    const StorageResult r = store->ReadMemo(block, area);
    EXPECT_FALSE(r.done) << block;
    EXPECT_EQ(MemoTextView(area), "untouched") << block;
  }
}

TEST_P(LogStoreContract, ABatchAndAScanGiveEveryRecordInBothDirections) {
  auto store = Open();
  {
    AppendBatch batch(*store);
    ASSERT_EQ(batch.Begun(), StoreStatus::Ok);
    // In a batch that is not held each append finishes at once, so Add can check its result and
    // number here. A held batch gives numbers only at its end.
    for (int i = 1; i <= 5; ++i)
      EXPECT_EQ(Add(*store, "r" + std::to_string(i), "memo " + std::to_string(i)), i);
    EXPECT_TRUE(batch.End().done);
  }
  EXPECT_EQ(store->RecordCount(), 5);
  for (const bool down : {false, true}) {
    RecordScan scan(*store, 2);
    for (int i = 0; i < 5; ++i) {
      // With i from 0 to 4 this gives 5, 4, 3, 2, 1 going down and 1, 2, 3, 4, 5 going up.
      const std::int32_t recNo = down ? 5 - i : i + 1;
      const std::uint8_t* record = nullptr;
      std::int16_t deleted = -1;
      ASSERT_TRUE(scan.Record(recNo, record, deleted).done) << recNo;
      std::string_view fn01, block, memo;
      ASSERT_TRUE(store->LogField(0, record, fn01));
      ASSERT_TRUE(store->LogField(kLogFieldCount - 1, record, block));
      // The blank after the number is part of the comparison, so the field must end there: record
      // 3 must read "r3 ", not merely begin with "r3".
      EXPECT_EQ(fn01.substr(0, 3), "r" + std::to_string(recNo) + " ") << down;
      ASSERT_TRUE(scan.Memo(block, memo).done) << recNo;
      EXPECT_EQ(memo, "memo " + std::to_string(recNo)) << down;
    }
  }
  // A window is the records one by one.
  std::vector<std::uint8_t> window(3 * store->RecordLength());
  // Takes a first record and a count: records 2, 3 and 4, packed one after another. Record 4 is
  // then found at (4 - 2) * RecordLength() in the window.
  ASSERT_EQ(store->ReadRecords(2, 3, window.data()), StoreStatus::Ok);
  for (std::int32_t recNo = 2; recNo <= 4; ++recNo) {
    RecordBytes one{};
    std::int16_t deleted = -1;
    ASSERT_TRUE(store->ReadRecord(recNo, one, deleted).done);
    EXPECT_TRUE(std::equal(one.begin(), one.begin() + store->RecordLength(),
                           window.begin() + (recNo - 2) * store->RecordLength()))
        << recNo;
  }
}

// A held batch keeps its appends until its end and stores them together:
// each result then names its record and memo, in the order they came, and
// a writer after it goes on behind them.
TEST_P(LogStoreContract, AHeldBatchStoresItsAppendsTogetherAtItsEnd) {
  auto store = Open();
  Add(*store, "before", "first memo");
  std::vector<StorageResult> made;
  {
    AppendBatch batch(*store, true);
    ASSERT_EQ(batch.Begun(), StoreStatus::Ok);
    for (int i = 1; i <= 4; ++i) {
      RecordBytes bytes = Bytes(*store, {{"FN01", "h" + std::to_string(i)}});
      // The second append has no memo, so the memos of the third and fourth must still land with
      // their own records when the batch works out its blocks at the end.
      MemoArea area = Memo(i == 2 ? "" : "held memo " + std::to_string(i));
      const StorageResult r = store->Append(bytes, area);
      // Held appends have no number yet, so the result is pending with recNo 0. Add() would not do
      // here, as it expects a finished append.
      EXPECT_TRUE(r.pending) << i;
      EXPECT_EQ(r.recNo, 0) << i;
    }
    const StorageResult ended = batch.End(&made);
    EXPECT_TRUE(ended.done) << StatusName(ended.status) << " " << ended.reason;
  }
  ASSERT_EQ(made.size(), 4u);
  for (int i = 1; i <= 4; ++i) {
    // "before" is record 1, so the four held appends become 2 to 5: made[0] names record 2 and
    // made[3] record 5. The append after the batch then gets 6.
    EXPECT_EQ(made[i - 1].recNo, i + 1);
    EXPECT_EQ(Field(*store, i + 1, "FN01"), "h" + std::to_string(i));
    EXPECT_EQ(MemoOf(*store, i + 1), i == 2 ? "" : "held memo " + std::to_string(i));
  }
  EXPECT_EQ(Add(*store, "after", "last memo"), 6);
  auto other = Open();
  EXPECT_EQ(other->RecordCount(), 6);
  EXPECT_EQ(MemoOf(*other, 6), "last memo");
  // Memos written at the batch's end and after it must not overwrite the block stored before it.
  EXPECT_EQ(MemoOf(*other, 1), "first memo");
}

// A pass longer than any window: every record and memo in order, also
// when other reads of the log come between two of its steps, and a pass
// left before its end leaves the log readable.
TEST_P(LogStoreContract, ALongScanGivesEveryRecordBesideOtherReadsAndMayStopAnywhere) {
  auto store = Open();
  constexpr std::int32_t kCount = 5000;
  {
    AppendBatch batch(*store, true);
    ASSERT_EQ(batch.Begun(), StoreStatus::Ok);
    for (int i = 1; i <= kCount; ++i) {
      RecordBytes bytes = Bytes(*store, {{"FN01", "r" + std::to_string(i)}});
      MemoArea memo = Memo(i % 3 ? "memo " + std::to_string(i) : "");
      // Only the status can be checked here, because the batch is held and the append has not been
      // stored yet.
      ASSERT_EQ(store->Append(bytes, memo).status, StoreStatus::Ok);
    }
    ASSERT_TRUE(batch.End().done);
  }
  ASSERT_EQ(store->RecordCount(), kCount);
  // An ASSERT inside this lambda leaves only the lambda, so after a failed record the calling loop
  // goes on to the next one. Records divisible by 3 were stored without a memo, and the check
  // returns before reading one for them.
  auto check = [&](RecordScan& scan, std::int32_t recNo) {
    const std::uint8_t* record = nullptr;
    std::int16_t deleted = -1;
    ASSERT_TRUE(scan.Record(recNo, record, deleted).done) << recNo;
    std::string_view fn01, block, memo;
    ASSERT_TRUE(store->LogField(0, record, fn01));
    ASSERT_TRUE(store->LogField(kLogFieldCount - 1, record, block));
    ASSERT_EQ(fn01.substr(0, fn01.find(' ')), "r" + std::to_string(recNo));
    if (recNo % 3 == 0) return;
    ASSERT_TRUE(scan.Memo(block, memo).done) << recNo;
    ASSERT_EQ(memo, "memo " + std::to_string(recNo));
  };
  {
    RecordScan scan(*store);
    for (std::int32_t recNo = 1; recNo <= kCount; ++recNo) {
      check(scan, recNo);
      // Record 17 lies far behind the pass at these points. Reading it must not disturb what the
      // scan holds or its position: 3001 must still follow 3000 correctly.
      if (recNo == 3000 || recNo == 4321) {
        EXPECT_EQ(Field(*store, 17, "FN01"), "r17") << recNo;
      }
    }
  }
  {
    // Newest first, as find goes.
    RecordScan scan(*store);
    for (std::int32_t recNo = kCount; recNo >= 1; --recNo) {
      check(scan, recNo);
      if (recNo == 2500) {
        EXPECT_EQ(Field(*store, 17, "FN01"), "r17");
      }
    }
  }
  for (const std::int32_t stop : {2001, 2600, 4999}) {
    {
      RecordScan scan(*store);
      for (std::int32_t recNo = 1; recNo <= stop; ++recNo) check(scan, recNo);
      // The pass goes back a little, as the program's browse may.
      check(scan, stop - 1);
    }
    // The scan is destroyed by now, short of the last record. Reading record 5000 and refreshing
    // show that whatever the pass had under way was wound up.
    EXPECT_EQ(Field(*store, kCount, "FN01"), "r" + std::to_string(kCount)) << stop;
    EXPECT_TRUE(store->Refresh().Ok()) << stop;
  }
}

TEST_P(LogStoreContract, TheCheckedRewriteWritesOnlyOverTheRecordAsItWasRead) {
  auto mine = Open();
  Add(*mine, "one", "old memo");
  Add(*mine, "two");
  auto theirs = Open();
  struct Case {
    const char* what;
    std::function<void()> meanwhile;  // another workstation's change, if any
    bool refused;
  };
  const Case cases[] = {
      {"nobody changed it", [] {}, false},
      {"a field changed",
       [&] {
         RecordBytes taken{}, reread{};
         std::int16_t deleted = -1;
         ASSERT_TRUE(theirs->ReadRecord(1, taken, deleted).done);
         RecordBytes changed = taken;
         // This changes FN03 while the rewrite below changes FN02. It must be refused all the
         // same: the check covers the record as a whole, not just the fields being written.
         ASSERT_EQ(theirs->PutField("FN03", changed, "theirs"), StoreStatus::Ok);
         RewriteRequest q{1, &taken, &changed, &reread, nullptr, false, false};
         ASSERT_TRUE(theirs->Rewrite(q).done);
       },
       true},
      {"it was marked deleted",
       [&] {
         RecordBytes taken{};
         std::int16_t deleted = -1;
         ASSERT_TRUE(theirs->ReadRecord(1, taken, deleted).done);
         ASSERT_TRUE(theirs->SetDeleted(1, taken, true).done);
       },
       true},
  };
  // The rounds share one log, each starting from what the last one left. The deletion mark comes
  // last and stays on the record.
  for (const Case& c : cases) {
    // Without this the snapshot might predate the other store's change from the round before, and
    // the rewrite could be refused for the wrong reason.
    ASSERT_TRUE(mine->Refresh().Ok());
    RecordBytes snapshot{}, reread{};
    std::int16_t deleted = -1;
    ASSERT_TRUE(mine->ReadRecord(1, snapshot, deleted).done) << c.what;
    c.meanwhile();
    // Read after the other workstation's change. In the second round it is "theirs" while the
    // snapshot's FN03 is still blank, so a rewrite that went through would put the blank back and
    // fail the comparison below.
    const std::string before = Field(*theirs, 1, "FN03");
    RecordBytes changed = snapshot;
    ASSERT_EQ(mine->PutField("FN02", changed, c.what), StoreStatus::Ok);
    MemoArea memo = Memo(std::string("memo: ") + c.what);
    RewriteRequest q{1, &snapshot, &changed, &reread, &memo, true, deleted == 1};
    const StorageResult r = mine->Rewrite(q);
    EXPECT_EQ(r.changed, c.refused) << c.what;
    EXPECT_FALSE(r.rereadFailed) << c.what;
    EXPECT_EQ(r.done, !c.refused) << c.what;
    if (c.refused) {
      EXPECT_EQ(r.message, kRecordChangedMessage) << c.what;
      EXPECT_EQ(Field(*theirs, 1, "FN03"), before) << c.what << ": nothing written";
      // In the third round the snapshot already has FN03 as "theirs", so that field alone could
      // not reveal a write. FN02 can, as it would hold this round's text.
      EXPECT_NE(Field(*theirs, 1, "FN02"), c.what) << c.what;
    } else {
      EXPECT_FALSE(r.memoBlock.empty()) << c.what;
      EXPECT_EQ(Field(*theirs, 1, "FN02"), c.what);
      EXPECT_EQ(MemoOf(*theirs, 1), std::string("memo: ") + c.what);
    }
  }
  EXPECT_EQ(Field(*mine, 2, "FN01"), "two") << "the other record is left alone";
}

TEST_P(LogStoreContract, DeletionMarksComeAndGoAndAreChecked) {
  auto store = Open();
  Add(*store, "one");
  RecordBytes taken{};
  std::int16_t deleted = -1;
  ASSERT_TRUE(store->ReadRecord(1, taken, deleted).done);
  ASSERT_TRUE(store->SetDeleted(1, taken, true).done);
  RecordBytes now{};
  ASSERT_TRUE(store->ReadRecord(1, now, deleted).done);
  EXPECT_EQ(deleted, 1);
  // The mark is the record's first byte, so it is part of the bytes that SetDeleted compares with
  // the log. That is why the older copy is refused next, while the one read after marking is
  // accepted.
  EXPECT_EQ(now[0], '*');
  // The bytes taken before the mark are no longer the record's.
  EXPECT_TRUE(store->SetDeleted(1, taken, false).changed);
  ASSERT_TRUE(store->SetDeleted(1, now, false).done);
  ASSERT_TRUE(store->ReadRecord(1, now, deleted).done);
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(Field(*store, 1, "FN01"), "one");
}

TEST_P(LogStoreContract, AStoreForReadingOnlyRefusesEveryChange) {
  auto reader = Open(StoreAccess::ReadOnly);
  // Filling a record buffer is no change to the log, so it must work on a read-only store too; the
  // refusal belongs to Append.
  RecordBytes bytes = Bytes(*reader, {{"FN01", "no"}});
  MemoArea memo = Memo("no");
  const StorageResult r = reader->Append(bytes, memo);
  EXPECT_FALSE(r.done);
  EXPECT_EQ(r.status, StoreStatus::ErrAccessDenied);
  // A second store, opened for the length of this statement, confirms that nothing reached the
  // log.
  EXPECT_EQ(Open()->RecordCount(), 0);
}

TEST_P(LogStoreContract, ASectionCommitsItsChangesTogether) {
  auto store = Open();
  Add(*store, "one");
  RecordBytes snapshot{}, reread{};
  std::int16_t deleted = -1;
  ASSERT_TRUE(store->ReadRecord(1, snapshot, deleted).done);
  ASSERT_TRUE(store->BeginSection().done);
  EXPECT_TRUE(store->InSection());
  RecordBytes changed = snapshot;
  ASSERT_EQ(store->PutField("FN01", changed, "revised"), StoreStatus::Ok);
  RewriteRequest q{1, &snapshot, &changed, &reread, nullptr, false, false};
  // Inside a section only Ok() is asked of a change, not done: whether it was stored is known from
  // CommitSection.
  EXPECT_TRUE(store->Rewrite(q).Ok());
  RecordBytes added = Bytes(*store, {{"FN01", "two"}});
  MemoArea memo = Memo("in the section");
  EXPECT_TRUE(store->Append(added, memo).Ok());
  std::vector<StorageResult> results;
  const StorageResult committed = store->CommitSection(&results);
  ASSERT_TRUE(committed.Ok() && committed.done) << StatusName(committed.status) << " " << committed.reason;
  EXPECT_FALSE(store->InSection());
  // One result for each change, in the order they were made: the rewrite of record 1, then the
  // append, which learns its number 2 here.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].recNo, 1);
  EXPECT_EQ(results[1].recNo, 2);
  auto theirs = Open();
  EXPECT_EQ(theirs->RecordCount(), 2);
  EXPECT_EQ(Field(*theirs, 1, "FN01"), "revised");
  EXPECT_EQ(MemoOf(*theirs, 2), "in the section");
}

TEST_P(LogStoreContract, ASectionAbortedOrRefusedLeavesTheLogAsItWas) {
  auto store = Open();
  Add(*store, "one");
  auto theirs = Open();
  for (const bool refused : {false, true}) {
    ASSERT_TRUE(store->Refresh().Ok());
    RecordBytes snapshot{}, reread{};
    std::int16_t deleted = -1;
    ASSERT_TRUE(store->ReadRecord(1, snapshot, deleted).done);
    ASSERT_TRUE(store->BeginSection().done);
    RecordBytes added = Bytes(*store, {{"FN01", "never"}});
    MemoArea memo = Memo("never");
    EXPECT_TRUE(store->Append(added, memo).Ok());
    RecordBytes changed = snapshot;
    ASSERT_EQ(store->PutField("FN01", changed, "never"), StoreStatus::Ok);
    RewriteRequest q{1, &snapshot, &changed, &reread, nullptr, false, false};
    // The rewrite is accepted in both rounds, as the record still matches the snapshot at this
    // point. In the second round the conflict arises only afterwards, so the commit itself has to
    // find it.
    EXPECT_TRUE(store->Rewrite(q).Ok());
    if (refused) {
      // Another workstation changes the record before the commit.
      RecordBytes taken{};
      ASSERT_TRUE(theirs->Refresh().Ok());
      ASSERT_TRUE(theirs->ReadRecord(1, taken, deleted).done);
      // This must succeed while the first store's section is open: an open section does not keep
      // other workstations from changing the record.
      ASSERT_TRUE(theirs->SetDeleted(1, taken, true).done);
      const StorageResult r = store->CommitSection();
      EXPECT_TRUE(r.changed);
      EXPECT_FALSE(r.done);
    } else {
      store->AbortSection();
    }
    EXPECT_FALSE(store->InSection());
    auto look = Open();
    // The append had no conflict of its own, yet the count must stay 1: a refused rewrite takes
    // the rest of its section with it.
    EXPECT_EQ(look->RecordCount(), 1) << refused;
    EXPECT_NE(Field(*look, 1, "FN01"), "never") << refused;
  }
}

}  // namespace
}  // namespace vortan::logrec::contract
