// The memo file: appends and their block arithmetic, the text scan and its
// cut, rewrites in place, reads, refresh.
#include <string>

#include "tests/dbf/dbf_test_util.h"

namespace vortan::dbf::testing {
namespace {

// Drives the memo calls of the engine against an in-memory file and checks the raw bytes, the
// returned block text and the status. The fixture opens a fresh memo file before each of its
// tests, and a test swaps in other content with PutFile to play a second workstation or a damaged
// header. Text goes in through a byte area that the append itself changes, since the terminator is
// written into it. The last test builds its own engine over a counting file system, to check how
// many file calls a text read costs.
class MemoFileTest : public EngineTest {
 protected:
  void SetUp() override { ASSERT_STATUS(OpenMemo(MemoFile(1)), Ok); }
  // A caller's text area of MemoLimit bytes holding text and a NUL.
  std::vector<std::uint8_t> Area(const std::string& text) {
    // Sized to the larger of the limit and the text plus its NUL, so a scan that runs up to
    // MemoLimit stays inside the vector, and a text longer than the limit still fits whole.
    std::vector<std::uint8_t> a(std::max<std::size_t>(state.MemoLimit, text.size() + 1), 0);
    std::copy(text.begin(), text.end(), a.begin());
    return a;
  }
  std::int32_t HeaderNextFree() { return static_cast<std::int32_t>(Le32Of(MemoBytes())); }
  static std::uint32_t Le32Of(const std::string& b) {
    // The header number is little-endian. The top byte is cast to unsigned before its shift,
    // because a byte of 0x80 or more shifted by 24 as an int would run into the sign bit.
    return std::uint8_t(b[0]) | std::uint8_t(b[1]) << 8 | std::uint8_t(b[2]) << 16 |
           std::uint32_t(std::uint8_t(b[3])) << 24;
  }
};

TEST_F(MemoFileTest, AppendAdvancesTheNextFreeBlock) {
  struct Case {
    std::size_t chars;
    std::int32_t advance;
  };
  std::int32_t next = 1;
  // The advance is (chars + 1) / 512 + 1, the extra character being the terminator. 510 characters
  // make 511 bytes and take 1 block; 511 fill exactly 512 bytes and still take 2; 1023 make 1024
  // bytes and take 3.
  for (Case c : {Case{0, 1}, Case{100, 1}, Case{510, 1}, Case{511, 2}, Case{1023, 3}}) {
    std::vector<std::uint8_t> area = Area(std::string(c.chars, 'a'));
    std::string blockText;
    EXPECT_STATUS(engine.AppendMemo(*memo, area.data(), blockText), Ok);
    // The block text is the number right-aligned in ten characters, so block 1 is nine spaces and
    // a 1.
    EXPECT_EQ(blockText, std::string(10 - std::to_string(next).size(), ' ') + std::to_string(next));
    std::string bytes = MemoBytes();
    EXPECT_EQ(bytes.substr(next * 512, c.chars + 1), std::string(c.chars, 'a') + '\x1A') << c.chars;
    EXPECT_EQ(area[c.chars], 0x1A) << "the NUL became the terminator";
    next += c.advance;
    EXPECT_EQ(HeaderNextFree(), next) << c.chars;
    EXPECT_EQ(memo->NextFreeBlock, next);
  }
  EXPECT_EQ(MemoBytes().substr(4, 508), std::string(508, '\0')) << "the header is written with zeros";
  // The last case advanced by 3, so its memo starts at block next - 3 and holds 1024 bytes. With
  // next at 9 that is 6 * 512 + 1024 = 4096, with no padding up to the next free block.
  EXPECT_EQ(MemoBytes().size(), (next - 3) * 512u + 1024) << "nothing after the terminator";
}

TEST_F(MemoFileTest, HundredCharactersAtBlockOne) {
  std::vector<std::uint8_t> area = Area(std::string(100, 'm'));
  std::string blockText;
  EXPECT_STATUS(engine.AppendMemo(*memo, area.data(), blockText), Ok);
  EXPECT_EQ(blockText, "         1");
  EXPECT_EQ(MemoBytes().size(), 512u + 101);
  EXPECT_EQ(HeaderNextFree(), 2);
}

TEST_F(MemoFileTest, TextScanStopsAtTheTerminatorOrTheLimit) {
  // The limit is set before Area is called, which sizes its vector by it; here the 5000 characters
  // and their NUL decide the size.
  state.MemoLimit = 4096;
  std::vector<std::uint8_t> area = Area(std::string(5000, 'x'));
  std::string blockText;
  EXPECT_STATUS(engine.AppendMemo(*memo, area.data(), blockText), Ok);
  EXPECT_EQ(area[4095], 0x1A) << "the 4096th byte is cut to the terminator";
  EXPECT_EQ(area[4096], 'x');
  EXPECT_EQ(MemoBytes().size(), 512u + 4096);
  // The cut text is 4096 bytes with its terminator: 4096 / 512 + 1 = 9 blocks from block 1 on, so
  // the next append lands at block 10.
  EXPECT_EQ(HeaderNextFree(), 1 + 9);

  // The literal is split after the end mark because a hex escape takes every hex digit that
  // follows, and the a of the second word would become part of it.
  std::vector<std::uint8_t> early = Area(
      "0123456789\x1A"
      "after");
  EXPECT_STATUS(engine.AppendMemo(*memo, early.data(), blockText), Ok);
  EXPECT_EQ(blockText, "        10");
  EXPECT_EQ(MemoBytes().substr(10 * 512), "0123456789\x1A");
}

TEST_F(MemoFileTest, AppendTakesTheNextFreeBlockFromTheFile) {
  std::vector<std::uint8_t> area = Area("mine");
  std::string blockText;
  // The open handle still remembers block 1 from SetUp, while the file now names 5 and holds a
  // memo at block 4. An append trusting the remembered number would write at block 1.
  files.PutFile("T.DBT", MemoFile(5, {"", "", "", "other\x1A"}));  // another workstation
  EXPECT_STATUS(engine.AppendMemo(*memo, area.data(), blockText), Ok);
  EXPECT_EQ(blockText, "         5");
  EXPECT_EQ(MemoBytes().substr(4 * 512, 6), "other\x1A");
}

TEST_F(MemoFileTest, AHeaderNamingNoUsableBlockWritesNothing) {
  // Negative numbers would place the memo before the start of the file, and INT32_MAX leaves no
  // room to advance the 32-bit counter.
  for (std::int32_t next : {-7, -1, INT32_MAX}) {
    files.PutFile("T.DBT", MemoFile(next));
    std::vector<std::uint8_t> area = Area("text");
    std::string blockText = "untouched";
    // Damage to the header, told as such, not as a failing disk.
    EXPECT_STATUS(engine.AppendMemo(*memo, area.data(), blockText), ErrMemoNextFree) << next;
    EXPECT_NE(state.LastOsErrorText.find("next free block is " + std::to_string(next)), std::string::npos);
    EXPECT_EQ(MemoBytes(), MemoFile(next));
    EXPECT_EQ(blockText, "untouched");
  }
}

TEST_F(MemoFileTest, ReadReturnsUpToTheLimit) {
  files.PutFile("T.DBT", MemoFile(3, {"first\r\nline\x1A\x1A", "second\x1A"}));
  // A read of 600 bytes covers the whole 512-byte block and 88 bytes of the next one; ReadMemo
  // does not stop at an end mark.
  state.MemoLimit = 600;
  std::vector<std::uint8_t> buffer(600, '?');
  EXPECT_STATUS(engine.ReadMemo(*memo, buffer.data(), "         1"), Ok);
  EXPECT_EQ(Bytes(buffer).substr(0, 12), "first\r\nline\x1A");
  EXPECT_EQ(Bytes(buffer).substr(512, 7), "second\x1A") << "600 bytes from block 1 on";
  // The last memo: fewer bytes at the end of the file are no failure.
  EXPECT_STATUS(engine.ReadMemo(*memo, buffer.data(), "2"), Ok);
  EXPECT_EQ(Bytes(buffer).substr(0, 7), "second\x1A");
  // Block 0 is the header.
  EXPECT_STATUS(engine.ReadMemo(*memo, buffer.data(), "         0"), Ok);
  // The first header byte is the low byte of the next free block, here 3.
  EXPECT_EQ(buffer[0], 3);
}

TEST_F(MemoFileTest, BlockTextsThatNameNoMemo) {
  files.PutFile("T.DBT", MemoFile(2, {"only\x1A"}));
  std::vector<std::uint8_t> buffer(state.MemoLimit, '?');
  struct Case {
    const char* text;
    EngineStatus status;
  };
  // Text that is not a number as a whole, trailing blank included, gives ErrNotFound. A number
  // that parses but lies outside the file gives ErrReadPastEnd, also when it is negative or too
  // large for 32 bits.
  const Case cases[] = {
      {"          ", EngineStatus::ErrNotFound},
      {"", EngineStatus::ErrNotFound},
      {"1 ", EngineStatus::ErrNotFound},
      {"  12a", EngineStatus::ErrNotFound},
      {"   -", EngineStatus::ErrNotFound},
      {"        +1", EngineStatus::Ok},
      {"        -1", EngineStatus::ErrReadPastEnd},
      {"         2", EngineStatus::ErrReadPastEnd},
      {"2147483647", EngineStatus::ErrReadPastEnd},
      {"9999999999", EngineStatus::ErrReadPastEnd},
      {"-999999999", EngineStatus::ErrReadPastEnd},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine.ReadMemo(*memo, buffer.data(), c.text), c.status) << '"' << c.text << '"';
    EXPECT_EQ(state.LastStatus, c.status);
  }
  std::vector<std::uint8_t> area = Area("x");
  EXPECT_STATUS(engine.RewriteMemo(*memo, area.data(), "1 "), ErrNotFound);
  // The same kind of negative block that a read reports as ErrReadPastEnd comes back from a
  // rewrite as a write error.
  EXPECT_STATUS(engine.RewriteMemo(*memo, area.data(), "        -3"), ErrDiskWrite);
  // The block is valid and the buffer large enough, so the tiny limit alone makes this read fail.
  state.MemoLimit = 2;
  EXPECT_STATUS(engine.ReadMemo(*memo, buffer.data(), "1"), ErrNoMemory);
}

TEST_F(MemoFileTest, RewriteOverwritesInPlace) {
  files.PutFile("T.DBT", MemoFile(3, {"old text here\x1A", "next\x1A"}));
  std::string before = MemoBytes();
  std::vector<std::uint8_t> area = Area("new");
  EXPECT_STATUS(engine.RewriteMemo(*memo, area.data(), "  1"), Ok);
  std::string after = MemoBytes();
  // Only the four bytes of the new text and its end mark are written. The rest of the old memo
  // stays behind them, up to its own end mark.
  EXPECT_EQ(after.substr(512, 14), std::string("new\x1A") + "text here\x1A");
  EXPECT_EQ(after.substr(0, 512), before.substr(0, 512)) << "header untouched";
  EXPECT_EQ(after.substr(1024), before.substr(1024));
}

TEST_F(MemoFileTest, OpenAndStateRules) {
  // The fixture's memo is closed first so that the handle count below can reach zero.
  ASSERT_STATUS(engine.CloseMemo(memo), Ok);
  std::unique_ptr<DbtMemoFile> other;
  // One byte short of the 512-byte header, so the open must fail and leave the pointer null.
  files.PutFile("SHORT.DBT", std::string(511, '\0'));
  EXPECT_STATUS(engine.OpenMemo("SHORT.DBT", kModeShared, other), ErrReadPastEnd);
  EXPECT_EQ(other, nullptr);
  EXPECT_STATUS(engine.OpenMemo("NONE.DBT", kModeShared, other), ErrFileNotFound);
  // One byte less than a header needs, which makes the open fail for lack of memory.
  memory.largestFreeBlock = 511;
  EXPECT_STATUS(OpenMemo(MemoFile(1), kModeShared), ErrNoMemory);
  memory.largestFreeBlock = 1 << 20;
  // Each failed open above must have given back its descriptor.
  EXPECT_EQ(files.OpenHandles(), 0);
  ASSERT_STATUS(OpenMemo(MemoFile(7), kModeShared), Ok);
  EXPECT_EQ(memo->NextFreeBlock, 7);
  EXPECT_EQ(memo->ShareMode, kShareMode1);

  std::vector<std::uint8_t> area = Area("x");
  std::string blockText = "unchanged";
  // A state set on the handle stops appends and reads with that same status, yet CloseMemo below
  // still succeeds and clears the pointer.
  memo->State = StatusCode(EngineStatus::ErrMemoNotOpen);
  EXPECT_STATUS(engine.AppendMemo(*memo, area.data(), blockText), ErrMemoNotOpen);
  EXPECT_STATUS(engine.ReadMemo(*memo, area.data(), "1"), ErrMemoNotOpen);
  EXPECT_EQ(blockText, "unchanged");
  EXPECT_STATUS(engine.CloseMemo(memo), Ok);
  EXPECT_EQ(memo, nullptr);
  EXPECT_STATUS(engine.CloseMemo(memo), ErrNotOpen);
}

TEST_F(MemoFileTest, RefreshSeesOtherWorkstationsAndNeverKeepsAStaleHandle) {
  files.PutFile("T.DBT", MemoFile(4));
  EXPECT_STATUS(engine.RefreshMemo(*memo), Ok);
  EXPECT_EQ(memo->NextFreeBlock, 4);

  // The reopen fails: the handle holds no descriptor, so a later write
  // cannot land in whatever file takes the old number.
  std::string memoBytes = MemoBytes();
  files.SetReadOnly("T.DBT", true);
  EXPECT_STATUS(engine.RefreshMemo(*memo), ErrAccessDenied);
  EXPECT_EQ(memo->File, platform::kNoFile);
  ASSERT_STATUS(OpenTable(SmallTable()), Ok);  // takes the lowest free number
  // Taken before the stray writes, so the comparison below shows that none of them reached the
  // table.
  std::string tableBytes = TableBytes();
  std::vector<std::uint8_t> area = Area("stray");
  std::string blockText;
  EXPECT_STATUS(engine.AppendMemo(*memo, area.data(), blockText), ErrFileNotOpen);
  EXPECT_STATUS(engine.RewriteMemo(*memo, area.data(), "1"), ErrFileNotOpen);
  EXPECT_EQ(TableBytes(), tableBytes);
  EXPECT_EQ(MemoBytes(), memoBytes);
  files.SetReadOnly("T.DBT", false);
  // The handle is not lost after a failed reopen: once the file is writable, another refresh opens
  // it again.
  EXPECT_STATUS(engine.RefreshMemo(*memo), Ok);
  EXPECT_STATUS(engine.CloseMemo(memo), Ok);
}

}  // namespace
}  // namespace vortan::dbf::testing

namespace vortan::dbf::testing {
namespace {

// The memo text read as far as its end and no further: one read when the
// end mark is in the first block, two otherwise; the file's size asked only
// for a memo beyond the size known, which an append by another handle
// makes.  The text is what ReadMemo reads, up to its end mark.
TEST(MemoTextTest, ReadsOnlyTheBlocksOfTheMemo) {
  platform::MemoryFileSystem files;
  // Calls of the engine under test pass through the counter to the same files.
  platform::FaultyFileSystem counted(files);
  platform::FakeMemory memory;
  EngineState state;
  state.MemoLimit = 4096;
  DbfEngine engine{state, counted, memory};
  // The 701 bytes of the second memo fill blocks 2 and 3, which puts the third at block 4. The
  // header names 6, so a later append starts beyond the present end of the file.
  files.PutFile("T.DBT", MemoFile(6, {"short\x1A", std::string(700, 'l') + "\x1A", "tail\x1A"}));
  std::unique_ptr<DbtMemoFile> memo;
  ASSERT_STATUS(engine.OpenMemo("T.DBT", kModeShared, memo), Ok);
  std::vector<std::uint8_t> text(4096, '?');
  std::size_t length = 0;
  struct Case {
    const char* block;
    std::string text;
    int reads, sizes;
  };
  // The first read asks for the size once and the later ones reuse it. The 700 characters need a
  // second read because their first 512 bytes hold no end mark.
  const Case cases[] = {{"1", "short", 1, 1}, {"2", std::string(700, 'l'), 2, 0}, {"4", "tail", 1, 0}};
  for (const Case& c : cases) {
    counted.Reset();
    ASSERT_STATUS(engine.ReadMemoText(*memo, text.data(), text.size(), c.block, length), Ok);
    EXPECT_EQ(std::string(text.begin(), text.begin() + length), c.text) << c.block;
    EXPECT_EQ(counted.Calls(platform::FileOp::Read), c.reads) << c.block;
    EXPECT_EQ(counted.Calls(platform::FileOp::Size), c.sizes) << c.block;
  }
  // Another workstation appends a memo behind the end known to this one.
  std::unique_ptr<DbtMemoFile> other;
  // This engine works on the files directly, so its own calls stay out of the counts.
  DbfEngine otherEngine{state, files, memory};
  ASSERT_STATUS(otherEngine.OpenMemo("T.DBT", kModeShared, other), Ok);
  // The area is far shorter than MemoLimit, so the closing 0 is what ends the append's scan inside
  // the vector.
  std::vector<std::uint8_t> added = {'n', 'e', 'w', 0};
  std::string blockText;
  ASSERT_STATUS(otherEngine.AppendMemo(*other, added.data(), blockText), Ok);
  counted.Reset();
  ASSERT_STATUS(engine.ReadMemoText(*memo, text.data(), text.size(), blockText, length), Ok);
  EXPECT_EQ(std::string(text.begin(), text.begin() + length), "new");
  EXPECT_EQ(counted.Calls(platform::FileOp::Size), 1);
  // Beyond the end it fails as ReadMemo does, the limit cuts a text with
  // no end mark, and a capacity below the limit cuts it too.
  EXPECT_STATUS(engine.ReadMemoText(*memo, text.data(), text.size(), "99", length), ErrReadPastEnd);
  // The 700 characters now pass the limit before their end mark is met, so the length is the limit
  // itself.
  state.MemoLimit = 600;
  ASSERT_STATUS(engine.ReadMemoText(*memo, text.data(), text.size(), "2", length), Ok);
  EXPECT_EQ(length, 600u);
  ASSERT_STATUS(engine.ReadMemoText(*memo, text.data(), 100, "2", length), Ok);
  EXPECT_EQ(length, 100u);
}

}  // namespace
}  // namespace vortan::dbf::testing
