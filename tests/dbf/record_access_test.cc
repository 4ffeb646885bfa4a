// Records through the window, appends and inserts, fields by name.
#include <string>

#include "tests/dbf/dbf_test_util.h"

namespace vortan::dbf::testing {
namespace {

// Exercises record reads, writes, appends and inserts on a small table, comparing the engine's
// window and counters with the bytes in the file. A record has 18 bytes: the deletion mark, CODE
// with 4, NAME with 8 and QTY with 5. The header takes 32 + 3 x 32 + 1 = 129 bytes, so record n
// starts at 129 + (n - 1) x 18, the sum behind the offsets used below. OpenNumbered stores each
// record's number in CODE, which shows whether a read or a shift reached the right record. The
// tests set WriteThrough, ReloadMode and WindowRecords before the open.
class RecordAccessTest : public EngineTest {
 protected:
  // A table of `count` records whose CODE field holds the record number.
  EngineStatus OpenNumbered(int count, std::uint16_t mode = kModeExclusive) {
    TableBuilder b = SmallTable();
    for (int i = 1; i <= count; ++i) {
      std::string code = std::to_string(i);
      b.Record(" " + code + std::string(4 - code.size(), ' '));
    }
    return OpenTable(b, mode);
  }
  std::string Read(std::int32_t recNo, EngineStatus expected = EngineStatus::Ok) {
    std::int16_t deleted = 9;
    EXPECT_EQ(engine.ReadRecord(*table, recNo, rec.data(), deleted), expected) << recNo;
    return Bytes(rec);
  }
  std::string Code(std::int32_t recNo) { return Read(recNo).substr(1, 4); }
  std::vector<std::uint8_t> Record(const std::string& bytes) {
    // Blank-filled to the full record length; the text passed in must not be longer than 18 bytes,
    // or the copy runs past the end.
    std::vector<std::uint8_t> r(18, ' ');
    std::copy(bytes.begin(), bytes.end(), r.begin());
    return r;
  }

  std::vector<std::uint8_t> rec = std::vector<std::uint8_t>(18, 'x');
};

TEST_F(RecordAccessTest, DeletionIndicator) {
  TableBuilder b = SmallTable();
  b.Record(" live").Record("*gone").Record("?odd");
  ASSERT_STATUS(OpenTable(b, kModeShared), Ok);
  struct Case {
    std::int32_t recNo;
    EngineStatus status;
    std::int16_t deleted;
  };
  for (Case c : {Case{1, EngineStatus::Ok, 0}, Case{2, EngineStatus::Ok, 1}, Case{3, EngineStatus::Ok, -1},
                 Case{0, EngineStatus::ErrRecordRange, -1}, Case{4, EngineStatus::ErrRecordRange, -1}}) {
    // Neither 7 nor any other leftover may survive: the indicator is set on failures too. A mark
    // that is neither blank nor an asterisk gives -1 although the read succeeds.
    std::int16_t deleted = 7;
    EXPECT_EQ(engine.ReadRecord(*table, c.recNo, rec.data(), deleted), c.status) << c.recNo;
    EXPECT_EQ(state.LastStatus, c.status);
    EXPECT_EQ(deleted, c.deleted) << c.recNo;
  }
  // Out of range: the buffer is cleared and the window waits at count + 1.
  EXPECT_EQ(Bytes(rec), std::string(18, '\0'));
  EXPECT_EQ(table->WindowFirst, 4);
  EXPECT_EQ(table->WindowCount, 0u);
}

TEST_F(RecordAccessTest, FailedReadGivesMinusOneWhateverTheBufferHeld) {
  ASSERT_STATUS(OpenNumbered(2, kModeShared), Ok);
  // Puts a live record in the buffer. An indicator taken from its blank mark after a failed read
  // would be 0, not the -1 expected below.
  Read(1);
  ASSERT_EQ(rec[0], ' ');
  table->State = 0;
  std::int16_t deleted = 0;
  EXPECT_STATUS(engine.ReadRecord(*table, 1, rec.data(), deleted), ErrNotOpen);
  EXPECT_EQ(deleted, -1);
  table->State = StatusCode(EngineStatus::HandleOpen);
  // The file is cut to 35 + 96 + 18 = 149 bytes. Record 2 starts at 147, so two of its bytes
  // remain and the refill comes up short.
  files.PutFile("T.DBF", TableBytes().substr(0, 35 + 32 * 3 + 18));  // record 2 cut off
  EXPECT_STATUS(engine.ReadRecord(*table, 2, rec.data(), deleted), ErrReadPastEnd);
  EXPECT_EQ(deleted, -1);
  EXPECT_EQ(rec[0], ' ') << "buffer unchanged by a failed refill";
}

TEST_F(RecordAccessTest, FieldsByName) {
  ASSERT_STATUS(OpenNumbered(0), Ok);
  std::vector<std::uint8_t> r = Record(" 1234abcdefgh56789");
  struct Case {
    const char* value;
    const char* stored;
  };
  // All three values go into the same record one after the other, so each must replace the one
  // before it completely: a short value is padded with blanks, a long one cut to 5 characters, and
  // an empty one blanks the field.
  for (Case c : {Case{"abc", "abc  "}, Case{"abcdefg", "abcde"}, Case{"", "     "}}) {
    char type = 0;
    EXPECT_STATUS(engine.PutField(*table, "QTY", type, r.data(), c.value), Ok);
    EXPECT_EQ(type, 'N');
    EXPECT_EQ(Bytes(r), std::string(" 1234abcdefgh") + c.stored) << "nothing else changes";
  }
  r = Record(" 1234" + std::string(7, ' ') + "7" + "12345");
  std::string value = "old";
  char type = 0;
  EXPECT_STATUS(engine.GetField(*table, "name", type, r.data(), value), Ok);
  EXPECT_EQ(value, "       7") << "full width, leading blanks kept";
  // An unknown name empties the caller's string on a get, but leaves the record untouched on a
  // put.
  EXPECT_STATUS(engine.GetField(*table, "NOPE", type, r.data(), value), ErrNotFound);
  EXPECT_EQ(value, "");
  std::vector<std::uint8_t> before = r;
  EXPECT_STATUS(engine.PutField(*table, "NOPE", type, r.data(), "zzz"), ErrNotFound);
  EXPECT_EQ(r, before);
  EXPECT_EQ(state.LastStatus, EngineStatus::ErrNotFound);
}

TEST_F(RecordAccessTest, AppendsWriteRecordMarksAndHeader) {
  ASSERT_STATUS(OpenNumbered(0, kModeShared), Ok);
  const std::size_t hl = 32 + 3 * 32 + 1;
  std::string header = TableBytes().substr(0, 32);
  EXPECT_STATUS(engine.AppendRecord(*table, kAppendAtEnd, Record(" one").data()), Ok);
  std::string bytes = TableBytes();
  // 129 + 18 + 5 = 152 bytes: five end marks follow the record.
  ASSERT_EQ(bytes.size(), hl + 18 + 5);
  EXPECT_EQ(bytes.substr(hl, 4), " one");
  EXPECT_EQ(bytes.substr(hl + 18), std::string(5, '\x1A'));
  EXPECT_EQ(bytes[4], 1);
  EXPECT_EQ(bytes.substr(1, 3), header.substr(1, 3)) << "the date is never stamped";
  EXPECT_EQ(bytes.substr(12, 20), header.substr(12, 20));
  EXPECT_EQ(table->RecordCount, 1);
  EXPECT_FALSE(table->HeaderDirty);

  // The second record overwrites the first append's marks.
  EXPECT_STATUS(engine.AppendRecord(*table, kAppendAtEnd, Record(" two").data()), Ok);
  bytes = TableBytes();
  // 129 + 36 + 5 = 170. Marks left between the records would make the file longer and move record
  // 2 away from its computed offset.
  ASSERT_EQ(bytes.size(), hl + 2 * 18 + 5);
  EXPECT_EQ(bytes.substr(hl + 18, 4), " two");
  EXPECT_EQ(bytes.substr(hl + 36), std::string(5, '\x1A'));
  EXPECT_EQ(bytes[4], 2);
  EXPECT_EQ(table->CurrentRecord, 2);
  EXPECT_EQ(Code(1), "one ");
  EXPECT_EQ(Code(2), "two ");
}

TEST_F(RecordAccessTest, WriteBehindTheLastRecordIsNotAnAppend) {
  ASSERT_STATUS(OpenNumbered(2), Ok);
  std::vector<std::uint8_t> r = Record(" new");
  // The number just behind the last record is accepted, but the count stays 2 in memory and in the
  // file; only AppendRecord raises it. Number 4 would leave a gap and is refused.
  EXPECT_STATUS(engine.WriteRecord(*table, 3, r.data()), Ok);
  EXPECT_STATUS(engine.WriteRecord(*table, 3, r.data()), Ok);
  EXPECT_EQ(table->RecordCount, 2);
  EXPECT_EQ(TableBytes()[4], 2);
  EXPECT_LE(table->WindowCount, table->WindowCapacity) << "written twice, counted once";
  EXPECT_STATUS(engine.WriteRecord(*table, 4, r.data()), ErrRecordRange);
  EXPECT_STATUS(engine.WriteRecord(*table, 0, r.data()), ErrRecordRange);
  EXPECT_STATUS(engine.CloseTable(table), Ok);
}

TEST_F(RecordAccessTest, RewriteInPlace) {
  ASSERT_STATUS(OpenNumbered(3, kModeShared), Ok);
  EXPECT_STATUS(engine.WriteRecord(*table, 2, Record("*two").data()), Ok);
  EXPECT_EQ(table->CurrentRecord, 2);
  EXPECT_EQ(TableBytes().substr(129 + 18, 4), "*two");
  std::int16_t deleted = 0;
  EXPECT_STATUS(engine.ReadRecord(*table, 2, rec.data(), deleted), Ok);
  EXPECT_EQ(deleted, 1);
}

TEST_F(RecordAccessTest, ReloadModeOneCentresTheWindow) {
  state.WindowRecords = 5;
  state.ReloadMode = 1;
  ASSERT_STATUS(OpenNumbered(100), Ok);
  struct Case {
    std::int32_t recNo;
    std::int32_t first;
    std::uint32_t count;
  };
  // The window starts at the record minus 5 / 2, so 10 gives 8. It is then moved to stay full and
  // inside the table: 99 would start at 97 and hold four records, so it starts at 96, and 2 would
  // start at 0, so it starts at 1. Each record lies outside the window before it, since a hit
  // would not refill.
  for (Case c : {Case{10, 8, 5}, Case{99, 96, 5}, Case{2, 1, 5}, Case{100, 96, 5}}) {
    EXPECT_EQ(Code(c.recNo), std::to_string(c.recNo) + std::string(4 - std::to_string(c.recNo).size(), ' '));
    EXPECT_EQ(table->WindowFirst, c.first) << c.recNo;
    EXPECT_EQ(table->WindowCount, c.count) << c.recNo;
  }
  // Mode 0 refills from the record asked for, and the tail is short.
  state.ReloadMode = 0;
  EXPECT_EQ(Code(98), "98  ");
  EXPECT_EQ(table->WindowFirst, 96) << "98 was in the window: no refill";
  EXPECT_EQ(Code(50), "50  ");
  EXPECT_EQ(table->WindowFirst, 50);
  EXPECT_EQ(Code(99), "99  ");
  // Starting at 99, only records 99 and 100 are left to load.
  EXPECT_EQ(table->WindowCount, 2u);
}

TEST_F(RecordAccessTest, WithoutWriteThroughARewriteWaitsInTheWindow) {
  state.WriteThrough = false;
  state.WindowRecords = 4;
  ASSERT_STATUS(OpenNumbered(8), Ok);
  std::string before = TableBytes();
  EXPECT_STATUS(engine.WriteRecord(*table, 2, Record(" TWO").data()), Ok);
  EXPECT_EQ(TableBytes(), before);
  EXPECT_TRUE(table->WindowDirty);
  EXPECT_EQ(Code(2), "TWO ") << "served from the window";
  // Record 6 lies outside the window, and loading it over unsaved changes would lose the rewrite
  // of record 2.
  EXPECT_EQ(Code(6), "6   ") << "the window moves and is written first";
  EXPECT_EQ(TableBytes().substr(129 + 18, 4), " TWO");
  EXPECT_STATUS(engine.WriteRecord(*table, 7, Record(" 7!!").data()), Ok);
  EXPECT_STATUS(engine.AppendRecord(*table, kAppendAtEnd, Record(" NEW").data()), Ok);
  EXPECT_TRUE(table->HeaderDirty);
  // The count in the file stays at 8 until the close, which writes both the window and the header;
  // memory is ahead of the file until then.
  EXPECT_EQ(TableBytes()[4], 8);
  EXPECT_STATUS(engine.CloseTable(table), Ok);
  std::string after = TableBytes();
  EXPECT_EQ(after[4], 9);
  EXPECT_EQ(after.substr(129 + 6 * 18, 4), " 7!!");
  EXPECT_EQ(after.substr(129 + 8 * 18, 4), " NEW");
}

TEST_F(RecordAccessTest, InsertShiftsRecordsUp) {
  ASSERT_STATUS(OpenNumbered(3, kModeShared), Ok);
  // Records 2 and 3 move up to 3 and 4. The move has to run from the last record down, or record 2
  // would overwrite record 3 before it was copied.
  EXPECT_STATUS(engine.AppendRecord(*table, 2, Record(" ins").data()), Ok);
  EXPECT_EQ(table->RecordCount, 4);
  EXPECT_EQ(TableBytes()[4], 4);
  EXPECT_EQ(Code(1), "1   ");
  EXPECT_EQ(Code(2), "ins ");
  EXPECT_EQ(Code(3), "2   ");
  EXPECT_EQ(Code(4), "3   ");
  EXPECT_EQ(TableBytes().substr(129 + 4 * 18), std::string(5, '\x1A'));
  EXPECT_STATUS(engine.AppendRecord(*table, 0, rec.data()), ErrInsertRange);
  // With four records, 5 is the place behind the last one, and even that is refused as an insert
  // position; an append is asked for with kAppendAtEnd.
  EXPECT_STATUS(engine.AppendRecord(*table, 5, rec.data()), ErrInsertRange);
  // One byte less than a record, so the insert cannot get the memory it needs.
  memory.largestFreeBlock = 17;
  EXPECT_STATUS(engine.AppendRecord(*table, 1, rec.data()), ErrNoMemory);
}

TEST_F(RecordAccessTest, DirectAccessHandsOutTheSlot) {
  state.DirectAccess = true;
  ASSERT_STATUS(OpenNumbered(2), Ok);
  std::uint8_t* slot = nullptr;
  std::int16_t deleted = 9;
  // No buffer is passed: the caller gets a pointer into the window itself. Record 2 was loaded
  // first, so its slot is the start of the window. A refill can put another record there, so the
  // pointer should be used before the next read.
  EXPECT_STATUS(engine.ReadRecord(*table, 2, nullptr, deleted, &slot), Ok);
  ASSERT_EQ(slot, table->Window.data());
  EXPECT_EQ(deleted, 0);
  slot[1] = 'Z';
  // The source is the slot itself, so the write must cope with source and target being the same
  // memory.
  EXPECT_STATUS(engine.WriteRecord(*table, 2, slot), Ok);
  EXPECT_EQ(TableBytes().substr(129 + 18, 2), " Z");
  EXPECT_STATUS(engine.ReadRecord(*table, 3, nullptr, deleted, &slot), ErrRecordRange);
  EXPECT_EQ(slot, nullptr);
}

// Found by the table fuzzer: an insert into a table whose count reached
// 2^31 - 1 moved a record to number 2^31.
TEST_F(RecordAccessTest, FullTableRefusesAppendAndInsert) {
  state.WriteThrough = false;
  TableBuilder b = SmallTable();
  b.Record(" 1");
  // The header claims 2^31 - 2 records although the file holds one. The append then lands at about
  // 18 x 2^31 bytes, near 38 GB, and write-through is off above so that it is not written there at
  // once.
  b.recordCount = INT32_MAX - 1;
  ASSERT_STATUS(OpenTable(b), Ok);
  EXPECT_STATUS(engine.AppendRecord(*table, kAppendAtEnd, Record(" last").data()), Ok);
  EXPECT_EQ(table->RecordCount, INT32_MAX);
  EXPECT_STATUS(engine.AppendRecord(*table, kAppendAtEnd, rec.data()), ErrRecordRange);
  EXPECT_STATUS(engine.AppendRecord(*table, 1, rec.data()), ErrRecordRange);
  // A full table still allows its last record to be rewritten, because that leaves the count
  // alone. CODE holds four characters, so "again" reads back as "agai".
  EXPECT_STATUS(engine.WriteRecord(*table, INT32_MAX, Record(" again").data()), Ok);
  EXPECT_EQ(Code(INT32_MAX), "agai");
  EXPECT_EQ(table->RecordCount, INT32_MAX);
}

TEST_F(RecordAccessTest, ClosedHandleRefusesRecordWork) {
  ASSERT_STATUS(OpenNumbered(1), Ok);
  // Only the state field is changed here; the table object and its window still exist, so the
  // refusal comes from the state check.
  table->State = 0;
  EXPECT_STATUS(engine.WriteRecord(*table, 1, rec.data()), ErrNotOpen);
  EXPECT_STATUS(engine.AppendRecord(*table, kAppendAtEnd, rec.data()), ErrNotOpen);
}

}  // namespace
}  // namespace vortan::dbf::testing
