// Opening, closing and refreshing tables; the header and descriptor layout;
// damaged files refused without reading out of bounds.
#include <string>

#include "tests/dbf/dbf_test_util.h"

namespace vortan::dbf::testing {
namespace {

using TableFileTest = EngineTest;

// The version byte must match exactly: 0x8B has the same low three bits as 0x03 and is still
// refused. Each turn closes what it opened, so the handle count must be 0 after a success as well
// as after a refusal.
TEST_F(TableFileTest, OpensBothVersionsAndRefusesOthers) {
  struct Case {
    std::uint8_t version;
    EngineStatus expected;
  };
  for (Case c : {Case{0x03, EngineStatus::Ok}, Case{0x83, EngineStatus::Ok},
                 Case{0x8B, EngineStatus::ErrBadVersion}, Case{0x04, EngineStatus::ErrBadVersion}}) {
    TableBuilder b = SmallTable();
    b.version = c.version;
    EXPECT_EQ(OpenTable(b), c.expected) << int(c.version);
    // Unlike lock results, the outcome of an open is kept in LastStatus, success included.
    EXPECT_EQ(state.LastStatus, c.expected);
    EXPECT_EQ(table != nullptr, c.expected == EngineStatus::Ok);
    if (table) {
      EXPECT_STATUS(engine.CloseTable(table), Ok);
    }
    EXPECT_EQ(files.OpenHandles(), 0) << "a failed open leaves nothing open";
  }
}

TEST_F(TableFileTest, ReadsDescriptorsAndComputesOffsets) {
  TableBuilder b = SmallTable();
  b.Record(" abcdefghijkl12345");
  ASSERT_STATUS(OpenTable(b), Ok);
  ASSERT_EQ(table->FieldCount, 3);
  EXPECT_EQ(table->Descriptors[0].Name, "CODE");
  EXPECT_EQ(table->Descriptors[2].Type, 'N');
  EXPECT_EQ(table->Descriptors[2].Decimals, 2);
  // Offset 0 is the deletion flag, so the first field starts at 1. The widths 4, 8 and 5 then give
  // 1, 5 and 13, and a record of 18 bytes.
  EXPECT_EQ(table->Offsets, (std::vector<std::uint16_t>{1, 5, 13}));
  EXPECT_EQ(table->RecordCount, 1);
  // Filling the window at open does not make record 1 the current record.
  EXPECT_EQ(table->CurrentRecord, 0);
  EXPECT_EQ(table->State, StatusCode(EngineStatus::HandleOpen));
  // The default window holds one record: record 1, read at open.
  EXPECT_EQ(table->WindowCapacity, 1u);
  EXPECT_EQ(table->WindowCount, 1u);
  EXPECT_EQ(Bytes(table->Window), " abcdefghijkl12345");
}

TEST_F(TableFileTest, DescriptorListEdges) {
  // Decimals are kept for N fields only.
  TableBuilder b;
  // The descriptor carries 3 decimals, but the field is of type C, so the engine reports 0.
  b.Field("AMOUNT", 6, 'C', 3);
  ASSERT_STATUS(OpenTable(b), Ok);
  EXPECT_EQ(table->Descriptors[0].Decimals, 0);
  EXPECT_STATUS(engine.CloseTable(table), Ok);

  // No fields at all: every lookup fails.
  TableBuilder none;
  none.recordLength = 10;
  ASSERT_STATUS(OpenTable(none), Ok);
  EXPECT_EQ(table->FieldCount, 0);
  FieldLocation where;
  EXPECT_STATUS(engine.FindField(*table, "CODE", where), ErrNotFound);
  EXPECT_STATUS(engine.CloseTable(table), Ok);

  // No terminator, the list running to the end of the file; an 11-byte
  // name without NUL keeps its first 10 characters.
  TableBuilder open;
  open.Field("ABCDEFGHIJK", 3);
  open.terminator = false;
  open.eofMarks = false;
  // 64 is the 32-byte header plus one 32-byte descriptor, with no room for a terminator.
  open.headerLength = 64;
  // The 20 extra bytes are less than a 32-byte descriptor, so they must not count as a second
  // field. They are added after Build, which is why the file is stored and opened by hand.
  std::string bytes = open.Build() + std::string(20, 'x');  // a partial slot
  files.PutFile("T.DBF", bytes);
  ASSERT_STATUS(engine.OpenTable("T.DBF", kModeExclusive, table), Ok);
  ASSERT_EQ(table->FieldCount, 1);
  EXPECT_EQ(table->Descriptors[0].Name, "ABCDEFGHIJ");
}

TEST_F(TableFileTest, EmptyTableOpensWithEmptyWindow) {
  ASSERT_STATUS(OpenTable(SmallTable()), Ok);
  EXPECT_EQ(table->WindowCount, 0u);
  // WindowFirst is 1 even with nothing loaded; WindowCount tells whether the window holds records.
  EXPECT_EQ(table->WindowFirst, 1);
}

// Damaged headers: each is refused with its status or opens and stays in
// bounds; the caller's variable is empty after a refusal.
TEST_F(TableFileTest, DamagedTablesAreRefusedOrReadSafely) {
  // With bytes empty the file is cut at offset; otherwise bytes overwrite the header from offset
  // on. readThird is the status of reading record 3 and matters just for the cases that open.
  struct Case {
    const char* what;
    std::size_t offset;
    std::string bytes;
    EngineStatus expected;
    EngineStatus readThird = EngineStatus::Ok;  // when it opens
  };
  // The numbers are stored low byte first: the record count at 4, the header length at 8, the
  // record length at 10. The strings are given an explicit length because a plain literal would
  // end at its first zero byte. A record length of 16 is below the 18 bytes the fields need, and a
  // header length of 64 is below 32 + 3 * 32.
  const Case cases[] = {
      {"zero-length file", 0, "", EngineStatus::ErrReadPastEnd},
      {"header cut short", 20, "", EngineStatus::ErrReadPastEnd},
      {"record length 0", 10, std::string("\0\0", 2), EngineStatus::ErrBadRecordLength},
      {"fields wider than the record", 10, std::string("\x10\0", 2), EngineStatus::ErrFieldsTooWide},
      {"header shorter than its descriptors", 8, std::string("\x40\0", 2), EngineStatus::ErrBadHeaderLength},
      {"header length beyond the file", 8, std::string("\xFF\x7F", 2), EngineStatus::ErrReadPastEnd},
      {"record count beyond the file's records", 4, std::string("\x10\0\0\0", 4), EngineStatus::Ok,
       EngineStatus::ErrReadPastEnd},
      {"negative record count", 4, std::string("\xFE\xFF\xFF\xFF", 4), EngineStatus::Ok,
       EngineStatus::ErrRecordRange},
      {"record count 2^31-1", 4, std::string("\xFF\xFF\xFF\x7F", 4), EngineStatus::Ok,
       EngineStatus::ErrReadPastEnd},
  };
  TableBuilder b = SmallTable();
  // Without end marks the file stops right after record 2, so record 3 has no bytes at all, and a
  // read of it must fail even when the count allows it.
  b.Record(" 1111222222223333.").Record(" 2222").eofMarks = false;
  const std::string good = b.Build();
  for (const Case& c : cases) {
    std::string bytes = good;
    if (c.bytes.empty() && c.offset < bytes.size())
      bytes.resize(c.offset);
    else
      bytes.replace(c.offset, c.bytes.size(), c.bytes);
    files.PutFile("T.DBF", bytes);
    EXPECT_EQ(engine.OpenTable("T.DBF", kModeExclusive, table), c.expected) << c.what;
    EXPECT_EQ(table != nullptr, c.expected == EngineStatus::Ok) << c.what;
    if (!table) continue;
    // Whatever the count says, reads stay inside the file and the buffer.
    std::vector<std::uint8_t> rec(table->RecordLength);
    std::int16_t deleted = 0;
    // The results are dropped on purpose, since they differ from case to case. The numbers lie
    // before, inside and beyond the two real records; 17 is one past the damaged count of 16.
    for (std::int32_t n : {0, 1, 2, 3, 17, -1}) (void)engine.ReadRecord(*table, n, rec.data(), deleted);
    EXPECT_EQ(engine.ReadRecord(*table, 3, rec.data(), deleted), c.readThird) << c.what;
    // A failed read sets the deletion flag to -1, which is neither 0 for a live record nor 1 for a
    // deleted one.
    EXPECT_EQ(deleted, -1) << c.what;
    (void)engine.AppendRecord(*table, kAppendAtEnd, rec.data());
    EXPECT_STATUS(engine.CloseTable(table), Ok);
  }
  EXPECT_EQ(files.OpenHandles(), 0);
}

TEST_F(TableFileTest, NegativeRecordCountReadsNothing) {
  TableBuilder b = SmallTable();
  b.recordCount = -2;
  ASSERT_STATUS(OpenTable(b), Ok);
  EXPECT_EQ(table->WindowCount, 0u);
  std::vector<std::uint8_t> rec(18, 'x');
  std::int16_t deleted = 0;
  EXPECT_STATUS(engine.ReadRecord(*table, 1, rec.data(), deleted), ErrRecordRange);
  // Reading finds record 1 out of range, while appending rejects the count itself, as no position
  // for a new record can be worked out from -2.
  EXPECT_STATUS(engine.AppendRecord(*table, kAppendAtEnd, rec.data()), ErrRecordCount);
}

TEST_F(TableFileTest, DescriptorCountLimit) {
  auto build = [](int fields) {
    TableBuilder b;
    // One-byte fields after the deletion flag make field number and offset equal, so a single i
    // checks both. Names such as F1 and F12 also show that the lookup compares the whole name and
    // not its beginning.
    for (int i = 1; i <= fields; ++i) b.Field("F" + std::to_string(i), 1);
    return b;
  };
  EXPECT_STATUS(OpenTable(build(129)), ErrTooManyFields);
  EXPECT_EQ(table, nullptr);
  // 128 fields open, and every one of them is found, also field 128.
  ASSERT_STATUS(OpenTable(build(128)), Ok);
  for (int i = 1; i <= 128; ++i) {
    FieldLocation where;
    EXPECT_STATUS(engine.FindField(*table, "F" + std::to_string(i), where), Ok) << i;
    EXPECT_EQ(where.Number, i);
    EXPECT_EQ(where.Offset, i);
  }
}

TEST_F(TableFileTest, MissingFileAndNoMemory) {
  EXPECT_STATUS(engine.OpenTable("NONE.DBF", kModeShared, table), ErrFileNotFound);
  EXPECT_EQ(table, nullptr);
  // The system's text is kept for an error that came from the file system; the later ErrBadVersion
  // comes from the engine and must clear it.
  EXPECT_EQ(state.LastOsErrorText, "No such file or directory");
  EXPECT_STATUS(engine.OpenTable("no/such/dir/T.DBF", kModeShared, table), ErrPathNotFound);
  TableBuilder bad = SmallTable();
  bad.version = 0x8B;
  EXPECT_STATUS(OpenTable(bad), ErrBadVersion);
  EXPECT_EQ(state.LastOsErrorText, "") << "no stale explanation beside an engine code";

  // Too little memory for the handle; for the window (its size + 256).
  TableBuilder b;
  // 255 + 255 + 89 field bytes and the deletion flag make 600.
  b.Field("A", 255).Field("B", 255).Field("C", 89);  // 600-byte records
  memory.largestFreeBlock = 16;
  EXPECT_STATUS(OpenTable(b), ErrNoMemory);
  EXPECT_EQ(files.OpenHandles(), 0);
  // Makes sure that 855 bytes are enough for the handle, so that the next ErrNoMemory can come
  // just from the window. The limit is then exact: 855 fails and 856 passes.
  ASSERT_GE(600u + 255u, sizeof(DbfTable));
  memory.largestFreeBlock = 600 + 255;
  EXPECT_STATUS(OpenTable(b), ErrNoMemory);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(files.OpenHandles(), 0);
  memory.largestFreeBlock = 600 + 256;
  EXPECT_STATUS(OpenTable(b), Ok);
}

TEST_F(TableFileTest, WindowLargerThanSixteenBitsIsRefused) {
  TableBuilder b;
  b.Field("WIDE", 255);
  // Records are 255 + 1 = 256 bytes. 255 of them take 65280, and the extra 256 bring that to
  // 65536, which is 0 in 16 bits. With 254 the sum is 65024 + 256 = 65280 and fits.
  state.WindowRecords = 255;  // 255 x 256 bytes would wrap a 16-bit size
  EXPECT_STATUS(OpenTable(b), ErrNoMemory);
  state.WindowRecords = 254;  // 65024 bytes still fit
  EXPECT_STATUS(OpenTable(b), Ok);
}

TEST_F(TableFileTest, OpenReadCloseWritesNothing) {
  TableBuilder b = SmallTable();
  b.Record(" 1").Record("*2");
  // The expected bytes come from the builder and not from the drive, so a write made during the
  // open would be noticed too.
  std::string before = b.Build();
  ASSERT_STATUS(OpenTable(b, kModeShared), Ok);
  std::vector<std::uint8_t> rec(18);
  std::int16_t deleted = 0;
  EXPECT_STATUS(engine.ReadRecord(*table, 1, rec.data(), deleted), Ok);
  EXPECT_STATUS(engine.ReadRecord(*table, 2, rec.data(), deleted), Ok);
  EXPECT_STATUS(engine.CloseTable(table), Ok);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(TableBytes(), before);
}

TEST_F(TableFileTest, CloseOfAClosedHandle) {
  EXPECT_STATUS(engine.CloseTable(table), ErrNotOpen);
  ASSERT_STATUS(OpenTable(SmallTable()), Ok);
  // Marks the handle as closed by hand while the object still exists. The close must go by State
  // and not by the pointer alone, and it leaves the caller's pointer set.
  table->State = 0;
  EXPECT_STATUS(engine.CloseTable(table), ErrNotOpen);
  EXPECT_NE(table, nullptr) << "nothing released";
  EXPECT_EQ(state.LastStatus, EngineStatus::ErrNotOpen);
}

TEST_F(TableFileTest, RefreshTakesTheFilesHeader) {
  TableBuilder b = SmallTable();
  b.Record(" 1");
  ASSERT_STATUS(OpenTable(b, kModeShared), Ok);
  b.Record(" 2");
  b.records[0] = " X";
  // Replaces the file under the open handle, which still holds a count of 1. The refresh must
  // update both RecordCount and the raw header copy, whose byte 4 is the low byte of the count.
  files.PutFile("T.DBF", b.Build());  // another workstation appended
  EXPECT_STATUS(engine.RefreshTable(*table), Ok);
  EXPECT_EQ(table->RecordCount, 2);
  EXPECT_EQ(table->Header[4], 2);
}

}  // namespace
}  // namespace vortan::dbf::testing
