// A held batch of appends on the files: its records and memos go to each
// file in one write of new bytes and one of its header, byte for byte what
// the same appends one by one leave; a failure or a kill at any call
// leaves the batch wholly there or wholly absent once the next opener has
// looked, and the result says which.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "logrec/change_intent.h"
#include "platform/memory_files.h"
#include "tests/logrec/log_fixture.h"

namespace vortan::logrec {
namespace {

using platform::FileOp;
using testing::kMemoPath;
using testing::kTablePath;
using testing::LogBuilder;
using testing::MemoOfLength;
using testing::RegionFree;
using testing::Workstation;

struct Item {
  std::string fn01;
  std::string memo;
  bool deleted = false;
};

// Lengths about the block edges, the empty memo, the longest, a deleted one.
std::vector<Item> Items() {
  std::vector<Item> items;
  const std::size_t lengths[] = {0, 1, 510, 511, 512, 1023, 1024, 3000, 4095, 70};
  for (std::size_t i = 0; i < std::size(lengths); ++i)
    items.push_back({"N-" + std::to_string(i), MemoOfLength(lengths[i]), i == 4});
  return items;
}

StorageResult Append(LogStore& store, const Item& item) {
  LogRecord record;
  record.FN01 = item.fn01;
  RecordBytes bytes{};
  EXPECT_EQ(PutRecordFields(store, record, bytes), StoreStatus::Ok);
  if (item.deleted) bytes[0] = '*';
  MemoArea area = EmptyMemoArea();
  SetMemoText(area, item.memo);
  return store.Append(bytes, area);
}

// The held batch of items: each append pending, the results at its end.
StorageResult AppendHeld(LogStore& store, const std::vector<Item>& items, std::vector<StorageResult>& made) {
  AppendBatch batch(store, true);
  for (const Item& item : items) EXPECT_TRUE(Append(store, item).pending) << item.fn01;
  return batch.End(&made);
}

// The starting logs: what the appends meet.
struct Start {
  const char* name;
  LogBuilder log;
};
std::vector<Start> Starts() {
  std::vector<Start> starts;
  starts.push_back({"an empty log", LogBuilder()});
  LogBuilder two;
  two.Add({{"FN01", "old-1"}}, "old memo");
  two.Add({{"FN01", "old-2"}}, MemoOfLength(600));
  starts.push_back({"a log of two records", two});
  // An append that stopped before its header: a record behind the count.
  LogBuilder leftover = two;
  leftover.table.resize(leftover.table.size() - 5);
  leftover.table += std::string(" leftover") + std::string(700, 'x');
  leftover.table.resize(leftover.table.size() - 700 + kLogRecordLength - 9);
  leftover.table += std::string(5, '\x1A');
  starts.push_back({"a record left behind the count", leftover});
  // A memo append that stopped before its header: blocks behind the next
  // free one that no record names.
  LogBuilder tail = two;
  tail.memo += std::string(1100, 't');
  starts.push_back({"memo blocks left behind the next free one", tail});
  return starts;
}

TEST(HeldBatch, LeavesTheFilesByteForByteAsAppendsOneByOne) {
  const std::vector<Item> items = Items();
  for (const bool network : {false, true}) {
    for (const Start& start : Starts()) {
      SCOPED_TRACE(std::string(start.name) + (network ? ", network mode" : ""));
      Workstation one, held;
      for (Workstation* w : {&one, &held}) {
        w->Install(start.log);
        w->state.NetworkMode = network;
        ASSERT_TRUE(w->Open());
      }
      std::vector<StorageResult> each;
      for (const Item& item : items) {
        each.push_back(Append(one.Store(), item));
        ASSERT_TRUE(each.back().done) << each.back().reason;
      }
      std::vector<StorageResult> made;
      const StorageResult ended = AppendHeld(held.Store(), items, made);
      ASSERT_TRUE(ended.done) << ended.reason;
      EXPECT_EQ(ended.status, StoreStatus::Ok);
      ASSERT_EQ(made.size(), items.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(made[i].recNo, each[i].recNo) << i;
        EXPECT_EQ(made[i].memoBlock, each[i].memoBlock) << i;
      }
      EXPECT_EQ(held.Table().bytes(), one.Table().bytes());
      EXPECT_EQ(held.Memo().bytes(), one.Memo().bytes());
      EXPECT_EQ(held.Store().RecordCount(), one.Store().RecordCount());
      EXPECT_FALSE(held.mp.files.Exists(IntentPath(kTablePath)));
      // The store goes on from there as the other does.
      ASSERT_TRUE(Append(one.Store(), {"after", "after memo"}).done);
      ASSERT_TRUE(Append(held.Store(), {"after", "after memo"}).done);
      EXPECT_EQ(held.Table().bytes(), one.Table().bytes());
      EXPECT_EQ(held.Memo().bytes(), one.Memo().bytes());
    }
  }
}

TEST(HeldBatch, ADamagedHeaderRefusesTheWholeBatchWithNothingWritten) {
  LogBuilder counted;
  counted.Add({{"FN01", "old-1"}}, "old memo");
  LogBuilder lost = counted;  // the header counts a record the file lacks
  testing::Put32(lost.table, 4, 2);
  LogBuilder named = counted;  // a record names a block behind the next free one
  named.Add({{"FN01", "old-2"}, {"MEMOFLD", testing::BlockText(3)}}, std::nullopt);
  named.memo += std::string(1100, 't');
  const struct {
    const char* name;
    LogBuilder log;
    StoreStatus status;
  } cases[] = {{"a count of records the file lacks", lost, StoreStatus::ErrRecordCount},
               {"a memo tail a record names", named, StoreStatus::ErrMemoNextFree}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workstation w;
    w.Install(c.log);
    w.state.NetworkMode = true;
    ASSERT_TRUE(w.Open());
    std::vector<StorageResult> made;
    const StorageResult ended = AppendHeld(w.Store(), Items(), made);
    EXPECT_FALSE(ended.done);
    EXPECT_EQ(ended.status, c.status);
    EXPECT_EQ(ended.message, " Nothing Saved! Run vortan-tool check! ");
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(w.Table().bytes(), c.log.table);
    EXPECT_EQ(w.Memo().bytes(), c.log.memo);
    EXPECT_FALSE(w.mp.files.Exists(IntentPath(kTablePath)));
  }
}

// The log before the batch, and as the batch leaves it.
struct Outcomes {
  std::string table, memo;            // before
  std::string tableAfter, memoAfter;  // the batch whole
};

Outcomes BeforeAndAfter(const LogBuilder& log, const std::vector<Item>& items) {
  Workstation w;
  w.Install(log);
  w.state.NetworkMode = true;
  EXPECT_TRUE(w.Open());
  Outcomes o{w.Table().bytes(), w.Memo().bytes(), "", ""};
  std::vector<StorageResult> made;
  EXPECT_TRUE(AppendHeld(w.Store(), items, made).done);
  o.tableAfter = w.Table().bytes();
  o.memoAfter = w.Memo().bytes();
  return o;
}

// What the next opener finds: the intent finished or dropped, then the
// files, which are the log before (with perhaps memos of the batch behind
// the memo file's end) or the log with the whole batch.
bool ExpectWholeOrAbsent(const std::shared_ptr<platform::MemoryFileStore>& store, const Outcomes& o) {
  platform::MemoryFileSystem next(store);
  (void)FinishCutShortChange(next, kTablePath, kMemoPath);
  EXPECT_FALSE(next.Exists(IntentPath(kTablePath)));
  const std::string table = next.FileBytes(kTablePath), memo = next.FileBytes(kMemoPath);
  const bool whole = table == o.tableAfter && memo == o.memoAfter;
  // Absent: the log as it was, but for memo blocks behind its end that no
  // record names, which every writer passes over.
  EXPECT_TRUE(whole || (table == o.table && memo.compare(0, o.memo.size(), o.memo) == 0));
  return whole;
}

TEST(HeldBatch, AFailureAtAnyCallLeavesTheBatchWholeOrAbsentAsTheResultSays) {
  LogBuilder log;
  log.Add({{"FN01", "old-1"}}, "old memo");
  const std::vector<Item> items = Items();
  const Outcomes o = BeforeAndAfter(log, items);
  const int codes[platform::kFileOpKinds] = {5, 100, 101, 5, 5, 5, 5, 101, 5, 5};
  int failed = 0;
  for (int k = 0; k < platform::kFileOpKinds; ++k) {
    // A failed close keeps the handle here, where Linux frees it.
    if (FileOp(k) == FileOp::Close) continue;
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE("call " + std::to_string(nth) + " of kind " + std::to_string(k) + " failing");
      auto store = platform::MemoryFileSystem().Store();
      StorageResult ended;
      std::vector<StorageResult> made;
      {
        Workstation w(store, true);
        w.Install(log);
        w.state.NetworkMode = true;
        ASSERT_TRUE(w.Open());
        w.faulty->Reset();
        w.faulty->FailNth(FileOp(k), nth, codes[k]);
        ended = AppendHeld(w.Store(), items, made);
        if (w.faulty->Calls(FileOp(k)) < nth) break;
        // No lock is left held, but one whose release was refused.
        if (FileOp(k) != FileOp::Lock) {
          EXPECT_TRUE(RegionFree(w.mp.files, kTablePath, 4, 4));
          EXPECT_TRUE(RegionFree(w.mp.files, kMemoPath, 0, 0x7FFFFFFF));
        }
      }
      const bool whole = ExpectWholeOrAbsent(store, o);
      if (!ended.done) ++failed;
      // Told stored when it is; told not stored when it is not, unless the
      // next opener was to finish it, as the reason says.
      if (ended.done) {
        EXPECT_TRUE(whole);
        EXPECT_EQ(made.size(), items.size());
      } else {
        EXPECT_TRUE(made.empty());
        EXPECT_NE(ended.status, StoreStatus::Ok);
        EXPECT_FALSE(ended.message.empty());
        if (whole) {
          EXPECT_NE(ended.reason.find("finishes it"), std::string::npos) << ended.reason;
        }
      }
    }
  }
  EXPECT_GT(failed, 5);
}

TEST(HeldBatch, AKillAtAnyCallLeavesTheBatchWholeOrAbsent) {
  LogBuilder log;
  log.Add({{"FN01", "old-1"}}, "old memo");
  const std::vector<Item> items = Items();
  const Outcomes o = BeforeAndAfter(log, items);
  int calls = 0;
  {
    Workstation w(nullptr, true);
    w.Install(log);
    w.state.NetworkMode = true;
    ASSERT_TRUE(w.Open());
    w.faulty->Reset();
    std::vector<StorageResult> made;
    ASSERT_TRUE(AppendHeld(w.Store(), items, made).done);
    calls = w.faulty->TotalCalls();
  }
  ASSERT_GT(calls, 8);
  int wholes = 0;
  for (int nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE("killed at call " + std::to_string(nth));
    auto store = platform::MemoryFileSystem().Store();
    {
      // The process ends with its workstation: its descriptors and locks go.
      Workstation w(store, true);
      w.Install(log);
      w.state.NetworkMode = true;
      ASSERT_TRUE(w.Open());
      w.faulty->Reset();
      w.faulty->DieAt(nth);
      std::vector<StorageResult> made;
      (void)AppendHeld(w.Store(), items, made);
    }
    wholes += ExpectWholeOrAbsent(store, o) ? 1 : 0;
  }
  // Killed among the writes, the batch is finished by the next opener.
  EXPECT_GE(wholes, 4);
}

}  // namespace
}  // namespace vortan::logrec
