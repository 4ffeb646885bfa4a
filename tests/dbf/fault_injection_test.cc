// Every file call of an operation, failed in turn: the status returned, the
// status kept, the handle and the files must be what that point leaves.
#include <functional>
#include <string>

#include "tests/dbf/dbf_test_util.h"

namespace vortan::dbf::testing {
namespace {

using platform::FileOp;

// The kinds of call that ForEachFailurePoint counts and then fails. A kind left out here would
// never be failed, and no test would notice.
constexpr FileOp kAllOps[] = {FileOp::Open, FileOp::Read, FileOp::Write,
                              FileOp::Size, FileOp::Lock, FileOp::Close};

// The code a failed call of each kind answers with.
int CodeFor(FileOp op) {
  // The checks compare these codes with StatusCode of the returned status, so the engine has to
  // pass them through unchanged. Size and Lock share 5, so the code alone does not tell those two
  // apart.
  switch (op) {
    case FileOp::Open:
      return 2;
    case FileOp::Read:
      return 100;
    case FileOp::Write:
      return 101;
    case FileOp::Size:
      return 5;
    case FileOp::Lock:
      return 5;
    case FileOp::Close:
      return 103;
    default:
      return 5;  // the engine never creates, syncs, renames or removes
  }
}

const char* Name(FileOp op) {
  const char* names[] = {"open", "read", "write", "size", "lock", "close"};
  // Indexes by the enumerator's value, so the names must stay in the order of FileOp, with Open as
  // 0.
  return names[static_cast<int>(op)];
}

// Runs an engine over a faulty layer that wraps an in-memory drive. Tests make the engine's calls
// through faulty but inspect files directly, so the checks neither meet an injected failure nor
// add to the call counts.
class FaultInjectionTest : public ::testing::Test {
 protected:
  // A fresh drive with a log table of two records and a memo file, and an
  // engine that reaches it through the faulty layer.
  void Fresh() {
    files = std::make_unique<platform::MemoryFileSystem>();
    faulty = std::make_unique<platform::FaultyFileSystem>(*files);
    // Puts back the default settings and clears the last status, so a test that needs another
    // setting has to make it in prepare, after Fresh.
    state = EngineState{};
    engine = std::make_unique<DbfEngine>(state, *faulty, memory);
    TableBuilder b;
    for (const auto& f : kLogTableFields) b.Field(std::string(f.Name), f.Width, f.Type);
    b.version = 0x83;
    b.Record(" first").Record(" second");
    files->PutFile("L.DBF", b.Build());
    // The header is block 0 and "memo one" fills block 1, so the next free block is 2 and an
    // append starts at byte 2 * 512 = 1024.
    files->PutFile("L.DBT", MemoFile(2, {"memo one\x1A\x1A"}));
    // Handles may remain from the round before; dropping them lets a later nullptr check speak for
    // this round alone.
    table.reset();
    memo.reset();
  }
  void OpenBoth(std::uint16_t mode = kModeShared) {
    ASSERT_STATUS(engine->OpenTable("L.DBF", mode, table), Ok);
    ASSERT_STATUS(engine->OpenMemo("L.DBT", mode, memo), Ok);
  }

  // Runs scenario once cleanly to count its calls (after `prepare`), then
  // once per call with that call failing, handing each outcome to check.
  void ForEachFailurePoint(const std::function<void()>& prepare, const std::function<EngineStatus()>& run,
                           const std::function<void(FileOp, int, EngineStatus)>& check) {
    Fresh();
    prepare();
    // Forgets the calls made by prepare, so that call numbers start at 1 with the operation under
    // test.
    faulty->Reset();
    ASSERT_STATUS(run(), Ok) << "clean run";
    std::array<int, platform::kFileOpKinds> counts{};
    for (FileOp op : kAllOps) counts[static_cast<int>(op)] = faulty->Calls(op);
    int points = 0;
    for (FileOp op : kAllOps) {
      // Each failure gets a round of its own on a fresh drive. A clean run of one Size and three
      // Write calls, for example, gives four rounds.
      for (int nth = 1; nth <= counts[static_cast<int>(op)]; ++nth, ++points) {
        SCOPED_TRACE(std::string(Name(op)) + " call " + std::to_string(nth));
        Fresh();
        prepare();
        faulty->Reset();
        faulty->FailNth(op, nth, CodeFor(op));
        EngineStatus s = run();
        EXPECT_EQ(s, state.LastStatus) << "the status returned is the status kept";
        check(op, nth, s);
      }
    }
    // Without this, an operation that made no counted call would pass with nothing checked.
    EXPECT_GT(points, 0);
  }

  platform::FakeMemory memory;
  std::unique_ptr<platform::MemoryFileSystem> files;
  std::unique_ptr<platform::FaultyFileSystem> faulty;
  EngineState state;
  std::unique_ptr<DbfEngine> engine;
  std::unique_ptr<DbfTable> table;
  std::unique_ptr<DbtMemoFile> memo;
};

TEST_F(FaultInjectionTest, OpenTable) {
  ForEachFailurePoint([] {}, [&] { return engine->OpenTable("L.DBF", kModeShared, table); },
                      [&](FileOp op, int, EngineStatus s) {
                        // A failed header lock is the one failure the open survives; any other
                        // must give no table and leave no handle open on the drive.
                        if (op == FileOp::Lock) {
                          EXPECT_STATUS(s, Ok) << "the header lock never fails the open";
                          EXPECT_NE(table, nullptr);
                          return;
                        }
                        EXPECT_EQ(StatusCode(s), CodeFor(op));
                        EXPECT_EQ(table, nullptr);
                        EXPECT_EQ(files->OpenHandles(), 0);
                      });
}

TEST_F(FaultInjectionTest, OpenMemoAndRefreshMemo) {
  ForEachFailurePoint([] {}, [&] { return engine->OpenMemo("L.DBT", kModeShared, memo); },
                      [&](FileOp op, int, EngineStatus s) {
                        EXPECT_EQ(StatusCode(s), CodeFor(op));
                        EXPECT_EQ(memo, nullptr);
                        EXPECT_EQ(files->OpenHandles(), 0);
                      });
  ForEachFailurePoint([&] { OpenBoth(); }, [&] { return engine->RefreshMemo(*memo); },
                      [&](FileOp op, int, EngineStatus s) {
                        EXPECT_EQ(StatusCode(s), CodeFor(op));
                        // When the open inside a refresh fails, the memo object survives but holds
                        // no file, and the one handle still open belongs to the table.
                        if (op == FileOp::Open) {
                          EXPECT_EQ(memo->File, platform::kNoFile);
                          EXPECT_EQ(files->OpenHandles(), 1) << "only the table";
                        }
                      });
}

TEST_F(FaultInjectionTest, AppendRecord) {
  std::vector<std::uint8_t> rec(kLogRecordLength, ' ');
  std::string fileBefore;
  std::array<std::uint8_t, 32> headerBefore{};
  ForEachFailurePoint(
      [&] {
        OpenBoth();
        fileBefore = files->FileBytes("L.DBF");
        headerBefore = table->Header;
      },
      [&] { return engine->AppendRecord(*table, kAppendAtEnd, rec.data()); },
      [&](FileOp op, int nth, EngineStatus s) {
        ASSERT_TRUE(op == FileOp::Write || op == FileOp::Size);
        EXPECT_EQ(StatusCode(s), CodeFor(op));
        std::string file = files->FileBytes("L.DBF");
        EXPECT_EQ(file.substr(0, 32), fileBefore.substr(0, 32)) << "the file's header keeps the old count";
        // Whichever step fails, the append is taken back: the count stays
        // the old one in the copy and on disk, so the caller's "not
        // stored" is true and no count runs past the end marks.
        EXPECT_EQ(table->RecordCount, 2);
        EXPECT_EQ(table->Header, headerBefore);
        EXPECT_FALSE(table->HeaderDirty);
        // The check of the count, or the record itself: nothing written.
        if (op == FileOp::Size || nth == 1) {
          EXPECT_EQ(file, fileBefore);
        }
      });
  // A taken-back append stays taken back when the table closes, and the
  // next append goes where it would have.
  Fresh();
  OpenBoth();
  // The second write is the header's, behind the record and its end marks.
  faulty->FailNth(FileOp::Write, 2, 101);
  EXPECT_STATUS(engine->AppendRecord(*table, kAppendAtEnd, rec.data()), ErrDiskWrite);
  EXPECT_STATUS(engine->CloseTable(table), Ok);
  EXPECT_EQ(files->FileBytes("L.DBF")[4], 2);
}

TEST_F(FaultInjectionTest, AppendMemo) {
  std::string memoBefore;
  std::string blockText;
  ForEachFailurePoint(
      [&] {
        OpenBoth();
        memoBefore = files->FileBytes("L.DBT");
        blockText = "untouched";
      },
      [&] {
        // No length is passed, so the text carries its own end, the '\0'. At 600 characters it
        // needs more than one 512-byte block.
        std::string text = std::string(600, 'm') + '\0';
        return engine->AppendMemo(*memo, reinterpret_cast<std::uint8_t*>(text.data()), blockText);
      },
      [&](FileOp op, int nth, EngineStatus s) {
        EXPECT_EQ(StatusCode(s), CodeFor(op));
        std::string file = files->FileBytes("L.DBT");
        // The header block holds the next free block, which must still be 2 after any failure.
        EXPECT_EQ(file.substr(0, 512), memoBefore.substr(0, 512)) << "the next append writes here again";
        // Up to and including the first write, a failure leaves the file as it was and the
        // caller's block text alone.
        if (op == FileOp::Read || op == FileOp::Size || (op == FileOp::Write && nth == 1)) {
          EXPECT_EQ(file, memoBefore);
          EXPECT_EQ(blockText, "untouched");
        } else {
          // Later failures come after the text has reached block 2, at byte 1024. The unchanged
          // header still counts that block as free.
          EXPECT_EQ(file.substr(1024, 600), std::string(600, 'm')) << "the memo stays in place";
        }
      });
}

TEST_F(FaultInjectionTest, RewriteAndReadRecord) {
  std::vector<std::uint8_t> rec(kLogRecordLength, 'z');
  std::string fileBefore;
  ForEachFailurePoint(
      [&] {
        OpenBoth();
        fileBefore = files->FileBytes("L.DBF");
      },
      [&] { return engine->WriteRecord(*table, 2, rec.data()); },
      [&](FileOp op, int, EngineStatus s) {
        EXPECT_EQ(StatusCode(s), CodeFor(op));
        EXPECT_FALSE(table->WindowDirty) << "a failed write-through is not written later";
        // A failed read must stop the rewrite before anything reaches the file. After a failed
        // write the file's content is not compared.
        if (op == FileOp::Read) {
          EXPECT_EQ(files->FileBytes("L.DBF"), fileBefore);
        }
      });
  ForEachFailurePoint(
      [&] {
        OpenBoth();
        // The clean run fills rec with the stored record, so the marker has to be set again before
        // each round.
        rec.assign(rec.size(), 'z');
      },
      [&] {
        std::int16_t deleted = 0;
        EngineStatus s = engine->ReadRecord(*table, 2, rec.data(), deleted);
        // deleted starts at 0, so the -1 after a failure must come from the engine; a live record
        // gives 0.
        EXPECT_EQ(deleted, s == EngineStatus::Ok ? 0 : -1);
        return s;
      },
      [&](FileOp op, int, EngineStatus s) {
        EXPECT_EQ(StatusCode(s), CodeFor(op));
        EXPECT_EQ(rec[0], 'z') << "the buffer is unchanged";
      });
}

TEST_F(FaultInjectionTest, CloseTableWithPendingChanges) {
  std::vector<std::uint8_t> rec(kLogRecordLength, 'w');
  ForEachFailurePoint(
      [&] {
        // With write-through off, the append leaves changes pending and CloseTable has writes of
        // its own that can fail. Fresh resets the state, so this has to be set in every round.
        state.WriteThrough = false;
        OpenBoth(kModeExclusive);
        ASSERT_STATUS(engine->AppendRecord(*table, kAppendAtEnd, rec.data()), Ok);
      },
      [&] { return engine->CloseTable(table); },
      [&](FileOp op, int, EngineStatus s) {
        EXPECT_EQ(StatusCode(s), CodeFor(op));
        if (op == FileOp::Close) {
          EXPECT_EQ(table, nullptr) << "released once the file is closed";
        } else {
          ASSERT_NE(table, nullptr) << "a failure before the close keeps the handle";
          // The injected failure strikes one call only, so the second close goes through. The
          // count of 3 shows that the pending append survived the first attempt.
          EXPECT_STATUS(engine->CloseTable(table), Ok) << "and it can be closed again";
          EXPECT_EQ(files->FileBytes("L.DBF")[4], 3);
        }
      });
}

TEST_F(FaultInjectionTest, ShortTransfersAreFailures) {
  Fresh();
  OpenBoth();
  std::vector<std::uint8_t> rec(kLogRecordLength, 'q');
  std::int16_t deleted = 0;
  // Calls() + 1 aims at the next read, since opening has already used up some and nothing resets
  // the count here.
  faulty->ShortNth(FileOp::Read, faulty->Calls(FileOp::Read) + 1, 7);
  EXPECT_STATUS(engine->ReadRecord(*table, 1, rec.data(), deleted), ErrReadPastEnd);
  EXPECT_EQ(deleted, -1);
  EXPECT_EQ(table->WindowCount, 0u) << "a torn refill leaves no half-read record in the window";
  faulty->ShortNth(FileOp::Write, faulty->Calls(FileOp::Write) + 1, 7);
  EXPECT_STATUS(engine->AppendRecord(*table, kAppendAtEnd, rec.data()), ErrDiskWrite);
  // A short write counts as a failed one: the append is taken back and the count stays at 2.
  EXPECT_EQ(table->RecordCount, 2);
  EXPECT_EQ(state.LastOsErrorText, "injected fault");
}

// Appends under locks held across several of them (an import's batch):
// a failure at any call of the second leaves the handles knowing no more
// than the files hold, so the next append writes what a fresh handle
// would, and the first append's memo and record stay as they were.
TEST_F(FaultInjectionTest, AppendsUnderHeldLocks) {
  auto appendBoth = [&](DbfEngine& e, DbfTable& t, DbtMemoFile& m, char tag) {
    std::string text = std::string(700, tag) + '\0';
    std::string block;
    EngineStatus s = e.AppendMemo(m, reinterpret_cast<std::uint8_t*>(text.data()), block,
                                  DbfEngine::MemoTail::Unused);
    if (s != EngineStatus::Ok) return s;
    std::vector<std::uint8_t> rec(kLogRecordLength, static_cast<std::uint8_t>(tag));
    rec[0] = ' ';
    return e.AppendRecord(t, kAppendAtEnd, rec.data());
  };
  auto lockBoth = [&](DbfEngine& e, DbfTable& t, DbtMemoFile& m) {
    ASSERT_STATUS(e.LockTable(t, kLockWait), Ok);
    ASSERT_STATUS(e.LockMemo(m, kLockWait), Ok);
  };
  std::string tableAfterFirst, memoAfterFirst;
  ForEachFailurePoint(
      [&] {
        OpenBoth();
        lockBoth(*engine, *table, *memo);
        ASSERT_STATUS(appendBoth(*engine, *table, *memo, 'a'), Ok);
        tableAfterFirst = files->FileBytes("L.DBF");
        memoAfterFirst = files->FileBytes("L.DBT");
      },
      [&] { return appendBoth(*engine, *table, *memo, 'b'); },
      [&](FileOp, int, EngineStatus) {
        EXPECT_EQ(files->FileBytes("L.DBF").substr(0, tableAfterFirst.size() - kEndMarkCount),
                  tableAfterFirst.substr(0, tableAfterFirst.size() - kEndMarkCount));
        // Past the header block: the memos stored so far.
        EXPECT_TRUE(
            files->FileBytes("L.DBT").substr(kMemoBlockBytes, memoAfterFirst.size() - kMemoBlockBytes) ==
            memoAfterFirst.substr(kMemoBlockBytes));
        // The reference: the files as the failure left them, appended to
        // by handles that know nothing yet.
        platform::MemoryFileSystem aside;
        aside.PutFile("L.DBF", files->FileBytes("L.DBF"));
        aside.PutFile("L.DBT", files->FileBytes("L.DBT"));
        EngineState freshState;
        DbfEngine fresh(freshState, aside, memory);
        std::unique_ptr<DbfTable> t;
        std::unique_ptr<DbtMemoFile> m;
        ASSERT_STATUS(fresh.OpenTable("L.DBF", kModeShared, t), Ok);
        ASSERT_STATUS(fresh.OpenMemo("L.DBT", kModeShared, m), Ok);
        lockBoth(fresh, *t, *m);
        EngineStatus expected = appendBoth(fresh, *t, *m, 'c');
        faulty->Reset();
        EXPECT_EQ(appendBoth(*engine, *table, *memo, 'c'), expected);
        EXPECT_EQ(files->FileBytes("L.DBF"), aside.FileBytes("L.DBF"));
        EXPECT_EQ(files->FileBytes("L.DBT"), aside.FileBytes("L.DBT"));
      });
}

// Under one unbroken lock a batch asks the files once; once the locks were
// let go, another workstation's appends are seen and never overwritten.
TEST_F(FaultInjectionTest, AppendsSeeOtherWritersOnceTheLocksWereLetGo) {
  Fresh();
  OpenBoth();
  EngineState otherState;
  DbfEngine other(otherState, *files, memory);
  std::unique_ptr<DbfTable> otherTable;
  std::unique_ptr<DbtMemoFile> otherMemo;
  ASSERT_STATUS(other.OpenTable("L.DBF", kModeShared, otherTable), Ok);
  ASSERT_STATUS(other.OpenMemo("L.DBT", kModeShared, otherMemo), Ok);
  std::vector<std::string> blocks;
  auto append = [&](DbfEngine& e, DbfTable& t, DbtMemoFile& m, char tag) {
    std::string text = std::string(600, tag) + '\0';
    std::string block;
    ASSERT_STATUS(e.AppendMemo(m, reinterpret_cast<std::uint8_t*>(text.data()), block), Ok);
    blocks.push_back(block);
    std::vector<std::uint8_t> rec(kLogRecordLength, static_cast<std::uint8_t>(tag));
    rec[0] = ' ';
    ASSERT_STATUS(e.AppendRecord(t, kAppendAtEnd, rec.data()), Ok);
  };
  auto locked = [&](DbfEngine& e, DbfTable& t, DbtMemoFile& m, const std::string& tags) {
    ASSERT_STATUS(e.LockTable(t, kLockWait), Ok);
    ASSERT_STATUS(e.LockMemo(m, kLockWait), Ok);
    ASSERT_STATUS(e.RefreshTable(t), Ok);
    faulty->Reset();
    for (char tag : tags) append(e, t, m, tag);
    ASSERT_STATUS(e.LockMemo(m, kLockRelease), Ok);
    ASSERT_STATUS(e.LockTable(t, kLockRelease), Ok);
  };
  locked(*engine, *table, *memo, "abc");
  EXPECT_EQ(faulty->Calls(FileOp::Size), 2) << "the table's and the memo file's size, once each";
  locked(other, *otherTable, *otherMemo, "d");
  locked(*engine, *table, *memo, "e");
  EXPECT_EQ(table->RecordCount, 7);
  std::uint8_t text[8192];
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_STATUS(engine->ReadMemo(*memo, text, blocks[i]), Ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 600), std::string(600, "abcde"[i])) << blocks[i];
    std::vector<std::uint8_t> rec(kLogRecordLength);
    std::int16_t deleted = -1;
    ASSERT_STATUS(engine->ReadRecord(*table, static_cast<std::int32_t>(3 + i), rec.data(), deleted), Ok);
    EXPECT_EQ(rec[1], "abcde"[i]);
  }
  const std::string bytes = files->FileBytes("L.DBF");
  EXPECT_EQ(bytes.substr(bytes.size() - kEndMarkCount), std::string(kEndMarkCount, '\x1A'));
}

}  // namespace
}  // namespace vortan::dbf::testing
