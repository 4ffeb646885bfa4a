// A table and memo file as other dBASE III programs write them (version
// 0x83, memos ended by two 0x1A, numeric, date and logical fields, the
// reserved bytes filled), read and extended by the engine.
#include <string>

#include "tests/dbf/dbf_test_util.h"

namespace vortan::dbf::testing {
namespace {

// Builds a dBASE III table and memo file, then checks that the engine reads them and that an
// append leaves the foreign bytes in place. SetUp writes both files and opens them shared, so each
// test starts from fresh handles. A test reads a record into a plain buffer, Field cuts one column
// out of it, and Memo follows a block number from NOTES to the text. The append test goes the
// other way, memo first, because the record has to store the block number that the memo append
// hands back.
class ReferenceTableTest : public EngineTest {
 protected:
  void SetUp() override {
    TableBuilder b;
    b.version = 0x83;
    b.Field("NAME", 12)
        .Field("AMOUNT", 8, 'N', 2)
        .Field("DUE", 8, 'D')
        .Field("PAID", 1, 'L')
        .Field("NOTES", 10, 'M');
    auto rec = [](const char* flag, const char* name, const char* amount, const char* due, const char* paid,
                  const char* notes) {
      // A value longer than w would make w - v.size() wrap around, so the literals must fit. due
      // and paid are not padded and must be exactly 8 and 1 characters, which gives records of 1 +
      // 12 + 8 + 8 + 1 + 10 = 40 bytes.
      auto pad = [](std::string v, std::size_t w, bool right) {
        return right ? std::string(w - v.size(), ' ') + v : v + std::string(w - v.size(), ' ');
      };
      return std::string(flag) + pad(name, 12, false) + pad(amount, 8, true) + due + paid +
             pad(notes, 10, true);
    };
    b.Record(rec(" ", "Acme Ltd.", "125.50", "20260517", "T", "1"));
    b.Record(rec("*", "Old Co.", "0.00", "19991231", "F", ""));
    b.Record(rec(" ", "Zeta GmbH", "-12.00", "20270101", "?", "4"));
    std::string table = b.Build();
    // Reserved bytes as other programs leave them: a production flag, a
    // language driver, work-area bytes in the descriptors.
    table[28] = 0x01;
    table[29] = 0x57;
    table[32 + 12] = 0x05;
    table[32 + 32 + 18] = 0x7F;
    files.PutFile("REF.DBF", table);
    // Blocks are 512 bytes, with the header in block 0. The second memo is 520 + 2 = 522 bytes and
    // fills blocks 2 and 3, so the third starts at block 4, the number in Zeta's record, and 5 is
    // the next free block.
    files.PutFile("REF.DBT", MemoFile(5, {"Call back\r\nbefore noon\x1A\x1A",
                                          std::string(520, 'n') + "\x1A\x1A", "Paid.\x1A\x1A"}));
    ASSERT_STATUS(engine.OpenTable("REF.DBF", kModeShared, table_), Ok);
    ASSERT_STATUS(engine.OpenMemo("REF.DBT", kModeShared, memo_), Ok);
  }
  std::string Field(const std::vector<std::uint8_t>& rec, const char* name) {
    char type = 0;
    std::string value;
    EXPECT_STATUS(engine.GetField(*table_, name, type, rec.data(), value), Ok) << name;
    return value;
  }
  std::string Memo(const std::string& blockText) {
    std::vector<std::uint8_t> buffer(state.MemoLimit);
    EXPECT_STATUS(engine.ReadMemo(*memo_, buffer.data(), blockText), Ok);
    std::string all = Bytes(buffer);
    // The buffer is larger than the memo, so the text is cut at the first 0x1A. A missing
    // terminator gives a marker text that no expected memo equals.
    auto end = all.find('\x1A');
    return end == std::string::npos ? "<no terminator>" : all.substr(0, end);
  }

  std::unique_ptr<DbfTable> table_;
  std::unique_ptr<DbtMemoFile> memo_;
};

TEST_F(ReferenceTableTest, ReadsRecordsFieldsAndMemos) {
  EXPECT_EQ(table_->RecordCount, 3);
  EXPECT_EQ(table_->RecordLength, 40);
  EXPECT_EQ(table_->Descriptors[1].Decimals, 2);
  EXPECT_EQ(memo_->NextFreeBlock, 5);
  std::vector<std::uint8_t> rec(40);
  std::int16_t deleted = 0;
  ASSERT_STATUS(engine.ReadRecord(*table_, 1, rec.data(), deleted), Ok);
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(Field(rec, "NAME"), "Acme Ltd.   ");
  // The lower-case name still finds AMOUNT, so the lookup ignores case.
  EXPECT_EQ(Field(rec, "amount"), "  125.50");
  EXPECT_EQ(Field(rec, "DUE"), "20260517");
  EXPECT_EQ(Field(rec, "PAID"), "T");
  EXPECT_EQ(Memo(Field(rec, "NOTES")), "Call back\r\nbefore noon");
  ASSERT_STATUS(engine.ReadRecord(*table_, 2, rec.data(), deleted), Ok);
  EXPECT_EQ(deleted, 1);
  char type = 0;
  std::string blank;
  EXPECT_STATUS(engine.GetField(*table_, "NOTES", type, rec.data(), blank), Ok);
  EXPECT_EQ(type, 'M');
  std::vector<std::uint8_t> buffer(state.MemoLimit);
  EXPECT_STATUS(engine.ReadMemo(*memo_, buffer.data(), blank), ErrNotFound) << "no memo";
  ASSERT_STATUS(engine.ReadRecord(*table_, 3, rec.data(), deleted), Ok);
  EXPECT_EQ(Memo(Field(rec, "NOTES")), "Paid.");
  EXPECT_EQ(Memo("         2"), std::string(520, 'n')) << "a memo across two blocks";
}

TEST_F(ReferenceTableTest, AppendsInTheCommonLayout) {
  std::string oldTable = files.FileBytes("REF.DBF");
  std::string text = "New memo\r\nline two";
  // AppendMemo gets a bare pointer without a length, so the text has to carry its own end.
  text += '\0';
  std::string blockText;
  ASSERT_STATUS(engine.AppendMemo(*memo_, reinterpret_cast<std::uint8_t*>(text.data()), blockText), Ok);
  EXPECT_EQ(blockText, "         5");
  // Blanks give the record an undeleted flag and leave AMOUNT, DUE and PAID empty.
  std::vector<std::uint8_t> rec(40, ' ');
  char type = 0;
  ASSERT_STATUS(engine.PutField(*table_, "NAME", type, rec.data(), "Newco"), Ok);
  ASSERT_STATUS(engine.PutField(*table_, "NOTES", type, rec.data(), blockText), Ok);
  ASSERT_STATUS(engine.AppendRecord(*table_, kAppendAtEnd, rec.data()), Ok);
  ASSERT_STATUS(engine.CloseTable(table_), Ok);
  ASSERT_STATUS(engine.CloseMemo(memo_), Ok);

  std::string table = files.FileBytes("REF.DBF");
  const std::size_t hl = 32 + 5 * 32 + 1;
  EXPECT_EQ(table.substr(0, 4), oldTable.substr(0, 4)) << "version and date as found";
  EXPECT_EQ(table[4], 4);
  EXPECT_EQ(table.substr(8, 24), oldTable.substr(8, 24));
  EXPECT_EQ(table.substr(0, hl + 3 * 40).substr(32), oldTable.substr(32, hl + 3 * 40 - 32));
  // The new record starts where the third one ended, at 193 + 3 * 40 = 313, and the five end marks
  // follow it.
  EXPECT_EQ(table.substr(hl + 3 * 40), " Newco                                 5" + std::string(5, '\x1A'));

  std::string memo = files.FileBytes("REF.DBT");
  EXPECT_EQ(memo[0], 6);
  // The comparison runs to the end of the file: one 0x1A is written, and the block is not filled
  // up to 512 bytes.
  EXPECT_EQ(memo.substr(5 * 512), "New memo\r\nline two\x1A");
  // And the engine reads back what it wrote.
  ASSERT_STATUS(engine.OpenTable("REF.DBF", kModeShared, table_), Ok);
  ASSERT_STATUS(engine.OpenMemo("REF.DBT", kModeShared, memo_), Ok);
  std::int16_t deleted = 0;
  ASSERT_STATUS(engine.ReadRecord(*table_, 4, rec.data(), deleted), Ok);
  EXPECT_EQ(Memo(Field(rec, "NOTES")), "New memo\r\nline two");
}

}  // namespace
}  // namespace vortan::dbf::testing
