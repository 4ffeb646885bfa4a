/*
 * Exercises the log check at two levels. The first group hands table and memo bytes straight to
 * CheckLogBytes and compares the problems, rendered as short lines, and the summary counts; the
 * second runs the check command over an in-memory file system and compares exit code, output and
 * file contents. Much of it starts from one small log built by SoundLog, whose block layout the
 * expected numbers depend on, so a change there shifts offsets and counts across the tests.
 * Problems flagged as notes are expected to appear in the output without making the command fail.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "platform/memory_platform.h"
#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

// "DBF r3 @1234 message" or "DBT @0 message", so expectations read at a glance.
std::vector<std::string> Lines(const std::vector<CheckProblem>& problems) {
  std::vector<std::string> lines;
  for (const CheckProblem& p : problems) {
    std::string line = p.inMemo ? "DBT" : "DBF";
    // Record number 0 stands for a problem of the file as a whole, so no record part is printed.
    // Records are otherwise counted from 1, as in "DBF r2 @1217 ...".
    if (p.recNo != 0) line += " r" + std::to_string(p.recNo);
    line += " @" + std::to_string(p.offset) + " " + (p.note ? "note: " : "") + p.message;
    lines.push_back(line);
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += "  " + l + "\n";
  return all;
}

// Four records whose memos take blocks 1, 2-3, 4 and 5, which leaves 6 as the next free block. The
// table has a 705-byte header (32 + 21 * 32 + 1) and 512-byte records, so the fourth record ends
// at 2753. Expected texts such as "blocks 5-5" and "next free block 6" come from this layout.
LogFixture SoundLog() {
  LogFixture log;
  log.Add({{"FN01", "A-100"}, {"STARTDATE", "05/06/24"}}, "one line");
  // With its end mark the memo is 601 bytes, more than one block of 512, so it takes blocks 2 and
  // 3. The sharing case below needs a memo of more than one block.
  log.Add({{"FN01", "A-101"}}, std::string(600, 'x'));  // two blocks
  log.Add({{"FN01", "gone"}}, "old", /*deleted=*/true);
  // An empty memo still takes a block, which holds nothing but the end mark. As the last memo
  // written, it makes that mark the last byte of the memo file.
  log.Add({{"FN01", "A-102"}}, "");
  return log;
}

TEST(CheckLogBytes, SoundLogsHaveNoProblem) {
  struct Case {
    const char* name;
    std::function<LogFixture()> make;
    std::int64_t records, deleted, memoBlocks;
  };
  const Case cases[] = {
      {"four records", SoundLog, 4, 1, 5},
      {"fresh log with five end marks", [] { return LogFixture(); }, 0, 0, 0},
      {"fresh log ending at its header",
       [] {
         LogFixture log;
         // A new fixture already carries the five end marks; cutting to the header length removes
         // them all.
         log.table.resize(log.HeaderLength());
         return log;
       },
       0, 0, 0},
      {"fresh log with the one end mark of other tools",
       [] {
         LogFixture log;
         log.table.resize(log.HeaderLength() + 1);
         return log;
       },
       0, 0, 0},
      // What dBASE, Perl XBase and python3-dbf write: one end mark behind
      // the records, and a blank memo field in a record without a memo.
      {"one end mark behind the records",
       [] {
         LogFixture log = SoundLog();
         // RecordOffset(5) is the first byte behind the fourth record, so one byte more keeps just
         // the first of the five end marks.
         log.table.resize(log.RecordOffset(5) + 1);
         return log;
       },
       4, 1, 5},
      {"blank memo fields",
       [] {
         LogFixture log;
         // Without a memo value the field stays blank and no block is taken, unlike an empty
         // string, which takes one. That is why three records here give a block count of 1.
         log.Add({{"FN01", "no memo"}}, std::nullopt);
         log.Add({{"FN01", "with memo"}}, "text");
         log.Add({{"FN01", "no memo either"}}, std::nullopt);
         return log;
       },
       3, 0, 1},
      {"memo of 4095 characters, the longest",
       [] {
         LogFixture log;
         // Text and end mark make 4096 bytes, exactly eight blocks. A memo that fills its last
         // block exactly is given the following block too, so the count expected is 9, not 8.
         log.Add({}, std::string(4095, 'm'));
         return log;
       },
       1, 0, 9},
  };
  for (const Case& c : cases) {
    const LogFixture log = c.make();
    CheckSummary summary;
    const auto problems = CheckLogBytes(log.table, log.memo, summary);
    // Notes are in the same list as damage, so an empty list also proves that no note was given.
    EXPECT_TRUE(problems.empty()) << c.name << "\n" << Joined(Lines(problems));
    EXPECT_EQ(summary.records, c.records) << c.name;
    EXPECT_EQ(summary.deleted, c.deleted) << c.name;
    EXPECT_EQ(summary.memoBlocks, c.memoBlocks) << c.name;
    // The byte count covers both files, header and end marks included.
    EXPECT_EQ(summary.bytes, log.table.size() + log.memo.size()) << c.name;
  }
}

// Each kind of damage, made on the sound log, and the lines check gives.
TEST(CheckLogBytes, ReportsEachKindOfDamage) {
  // The offsets are taken from the undamaged log, because the expected messages name positions
  // that must not depend on what a damage function has done to its copy.
  const LogFixture sound = SoundLog();
  const std::size_t r2 = sound.RecordOffset(2), r4 = sound.RecordOffset(4);
  const std::size_t memoField = LogFixture::FieldOffset("MEMOFLD");
  const std::size_t end = sound.RecordOffset(5);
  // The record argument is a byte offset, not a record number. The text must be exactly 10
  // characters, the width of the field; any other length would shift the bytes behind it and cause
  // damage the case does not mean to test.
  auto setMemoField = [&](LogFixture& log, std::size_t record, std::string text) {
    log.table.replace(record + memoField, 10, text);
  };
  struct Case {
    const char* name;
    std::function<void(LogFixture&)> damage;
    std::vector<std::string> expected;  // each a prefix of one line, in order
  };
  const Case cases[] = {
      {"table shorter than its header",
       [](LogFixture& l) { l.table.resize(20); },
       {"DBF @0 the table file is 20 bytes long, shorter than its 32-byte header"}},
      {"wrong version byte",
       [](LogFixture& l) { l.table[0] = '\x8B'; },
       {"DBF @0 version byte 0x8B is not that of a dBASE III table"}},
      {"negative record count",
       [](LogFixture& l) { LogFixture::Put32(l.table, 4, -1); },
       {"DBF @4 record count -1 is negative"}},
      {"count beyond the records",
       [](LogFixture& l) { LogFixture::Put32(l.table, 4, 7); },
       {"DBF @4 record count 7, but the file holds only 4 whole records"}},
      {"header length beyond the file",
       [](LogFixture& l) { LogFixture::Put16(l.table, 8, 65000); },
       {"DBF @8 header length 65000 lies beyond the end of the file"}},
      {"header length shorter than the descriptors",
       [](LogFixture& l) { LogFixture::Put16(l.table, 8, 700); },
       {"DBF @8 header length 700 is shorter than the descriptors and their terminator (705 bytes)"}},
      {"records out of reach, and a field missing too",
       [](LogFixture& l) {
         // Two faults at once show that a header length which puts the records out of reach does
         // not stop the check of the field descriptors.
         LogFixture::Put16(l.table, 8, 65000);
         // Descriptors are 32 bytes each behind the 32-byte header, so the 21st, MEMOFLD, starts
         // at 672. The new name is just as long, so nothing behind it moves.
         l.table.replace(32 + 20 * 32, 7, "MEMOFLX");
       },
       {"DBF @8 header length 65000 lies beyond the end of the file", "DBF @32 field MEMOFLD is missing"}},
      {"record length 0",
       [](LogFixture& l) { LogFixture::Put16(l.table, 10, 0); },
       {"DBF @10 record length is 0"}},
      {"a field wider than the program's",
       [](LogFixture& l) { l.table[32 + 16] = 12; },
       {"DBF @10 record length 512 does not match the fields, which with the deletion flag take 514",
        "DBF @48 field FN01 is 12 bytes wide, the program needs 10"}},
      {"a field missing",
       [](LogFixture& l) { l.table.replace(32 + 2 * 32, 4, "FNX3"); },
       {"DBF @32 field FN03 is missing"}},
      {"a field described twice",
       [](LogFixture& l) { l.table.replace(32 + 32, 4, "FN01"); },
       {"DBF @64 field FN01 is described more than once", "DBF @32 field FN02 is missing"}},
      {"end marks missing",
       [&](LogFixture& l) { l.table.resize(end); },
       {"DBF @" + std::to_string(end) + " the five 0x1A end marks behind the last record are missing"}},
      {"two end marks",
       [&](LogFixture& l) { l.table.resize(end + 2); },
       {"DBF @" + std::to_string(end) + " 2 0x1A end marks behind the last record, not five"}},
      {"bytes behind the records",
       [&](LogFixture& l) { l.table += "junk"; },
       {"DBF @" + std::to_string(end) + " 9 bytes behind the last record are not the five 0x1A end marks"}},
      {"bad deletion flag",
       [&](LogFixture& l) { l.table[r2] = 'X'; },
       {"DBF r2 @" + std::to_string(r2) + " deletion flag 0x58 is neither a blank nor an asterisk"}},
      {"memo block not a number",
       [&](LogFixture& l) { setMemoField(l, r2, "   12a    "); },
       {"DBF r2 @" + std::to_string(r2 + memoField) + " memo block number \"   12a    \" is not a number"}},
      {"memo block 0, the header",
       [&](LogFixture& l) { setMemoField(l, r2, "         0"); },
       {"DBF r2 @" + std::to_string(r2 + memoField) + " memo block number 0 does not name a memo block"}},
      {"memo block beyond the file",
       [&](LogFixture& l) { setMemoField(l, r2, "        99"); },
       {"DBF r2 @" + std::to_string(r2 + memoField) +
        " memo block 99 lies beyond the end of the memo file (5 blocks)"}},
      {"memo text without its end mark at the end of the file",
       [](LogFixture& l) { l.memo.back() = 'z'; },
       {"DBF r4 @" + std::to_string(r4 + memoField) +
        " memo text of block 5 runs to the end of the memo file without its 0x1A end mark"}},
      {"memo text longer than the memo limit",
       [](LogFixture& l) {
         // This cuts the file at the start of block 5, offset 2560, and so drops the fourth
         // record's memo. The long text then begins exactly where that record's memo field points.
         l.memo.resize(512 * 5);
         // The end mark is there, but 5000 bytes in, past the 4096-byte limit. The record is
         // therefore charged with eight blocks, 5-12, and the untouched next free block 6 falls
         // inside them, which gives the second expected line.
         l.memo += std::string(5000, 'z') + '\x1A';
       },
       {"DBF r4 @" + std::to_string(r4 + memoField) +
            " memo text of block 5 has no 0x1A end mark within the 4096 bytes",
        "DBT @0 next free block 6 lies within the blocks in use (record 4 uses blocks 5-12)"}},
      {"memo block shared by two records",
       [&](LogFixture& l) { setMemoField(l, r4, "         3"); },
       {"DBF r4 @" + std::to_string(r4 + memoField) + " memo blocks 3-3 are shared with record 2"}},
      {"next free block inside the memos",
       [](LogFixture& l) { LogFixture::Put32(l.memo, 0, 4); },
       {"DBT @0 next free block 4 lies within the blocks in use (record 4 uses blocks 5-5)"}},
      {"next free block far beyond the file",
       [](LogFixture& l) { LogFixture::Put32(l.memo, 0, 0x7FFFFFFF); },
       {"DBT @0 next free block 2147483647 lies beyond the end of the memo file (6 blocks)"}},
      {"memo file padded to its last block",
       [](LogFixture& l) { l.memo.resize(6 * 512, '\0'); },  // padded, as other tools write
       {}},
      {"next free block below 1",
       [](LogFixture& l) { LogFixture::Put32(l.memo, 0, 0); },
       {"DBT @0 next free block 0 is below 1"}},
      {"memo file shorter than its header",
       [](LogFixture& l) { l.memo.resize(100); },
       {"DBF r1 @" + std::to_string(32 + 21 * 32 + 1 + memoField) + " memo block 1 lies beyond", "DBF r2",
        "DBF r4", "DBT @0 the memo file is 100 bytes long, shorter than its 512-byte header block"}},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one damage from leaking into the next.
    LogFixture log = sound;
    c.damage(log);
    CheckSummary summary;
    const std::vector<std::string> lines = Lines(CheckLogBytes(log.table, log.memo, summary));
    // The number of lines must match exactly, so a follow-on message fails the case as much as a
    // missing one. With the memo file cut to 100 bytes, for example, deleted record 3 must add no
    // line. Stopping here also keeps the index below within both lists.
    ASSERT_EQ(lines.size(), c.expected.size()) << c.name << "\n" << Joined(lines);
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].substr(0, c.expected[i].size()), c.expected[i]) << c.name;
  }
}

// An append that stopped between the record write and the header update
// leaves a record, or part of one, behind the counted records; the next
// append overwrites it.  Named, but not damage.
TEST(CheckLogBytes, ARecordAfterTheLastCountedOneIsANote) {
  const LogFixture sound = SoundLog();
  const std::size_t end = sound.RecordOffset(5);
  LogFixture longer = sound;
  // The fifth record is built in a copy, so the log under test keeps its count of 4 and its memo
  // file without the new memo.
  longer.Add({{"FN01", "uncounted"}}, "its memo");
  // Exactly one record length is taken, which leaves out the end marks that follow it.
  const std::string fifth = longer.table.substr(end, longer.RecordLength());
  struct Case {
    const char* name;
    std::string tail;  // in place of the five end marks
  } cases[] = {
      {"cut in the middle", fifth.substr(0, 100)},
      {"cut within the old end marks' bytes", fifth.substr(0, 3) + "\x1A\x1A"},
      {"whole, without its end marks", fifth},
      {"whole, with its end marks", fifth + std::string(5, '\x1A')},
  };
  for (const Case& c : cases) {
    LogFixture log = sound;
    log.table.resize(end);
    log.table += c.tail;
    CheckSummary summary;
    const std::vector<std::string> lines = Lines(CheckLogBytes(log.table, log.memo, summary));
    EXPECT_EQ(lines, std::vector<std::string>{"DBF @" + std::to_string(end) +
                                              " note: " + std::to_string(c.tail.size()) +
                                              " bytes of a record after the last counted one, left "
                                              "by an append that did not finish; the next append "
                                              "overwrites them"})
        << c.name;
    // The extra record must stay out of the count, even when it is there in full.
    EXPECT_EQ(summary.records, 4) << c.name;
  }
}

TEST(CheckLogBytes, ForeignTablesAreReportedNotCrashedOn) {
  // A table of another application: two fields, no terminator, and more
  // descriptors than any table can hold.
  std::string table(32, '\0');
  table[0] = 0x03;
  // The header length of 96 covers the two descriptors but leaves no room for a terminator, so the
  // missing 0x0D is reported at offset 96.
  LogFixture::Put16(table, 8, 32 + 2 * 32);
  // One byte for the deletion flag plus field widths of 8 and 20 gives 29. The record length
  // agrees with the table's own fields, so the complaint is about the 512 the program needs.
  LogFixture::Put16(table, 10, 1 + 8 + 20);
  std::string d(32, '\0');
  d.replace(0, 4, "NAME");
  d[16] = 8;
  table += d;
  d.replace(0, 4, "CITY");
  d[16] = 20;
  table += d;
  CheckSummary summary;
  auto lines = Lines(CheckLogBytes(table, std::string(512, '\0'), summary));
  // At least four lines are required before the first three are read by index.
  ASSERT_GE(lines.size(), 4u) << Joined(lines);
  EXPECT_EQ(lines[0], "DBF @96 the field descriptors end without their 0x0D terminator");
  EXPECT_EQ(lines[1], "DBF @10 record length 29, the program needs 512");
  EXPECT_EQ(lines[2], "DBF @32 field FN01 is missing");
  // Two lines on the structure, one for each of the log's 21 fields, and one for the next free
  // block, which is 0 because the memo header is all zeros: 24 in all.
  EXPECT_EQ(lines.size(), 2u + 21u + 1u) << Joined(lines);  // + next free block 0

  std::string many(32, '\0');
  many[0] = 0x03;
  // These are copies of the CITY descriptor left from above, 130 of them against a limit of 128.
  for (int i = 0; i < 130; ++i) many += d;
  many += '\r';
  // The length is taken after the terminator is added, so that it counts: 32 + 130 * 32 + 1 =
  // 4193.
  LogFixture::Put16(many, 8, static_cast<unsigned>(many.size()));
  LogFixture::Put16(many, 10, 1 + 130 * 20);
  lines = Lines(CheckLogBytes(many, LogFixture().memo, summary));
  // The offset is that of the first descriptor over the limit, 32 + 128 * 32 = 4128. The line is
  // searched for rather than expected at a fixed place, since this table gives other problems as
  // well.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "DBF @4128 130 field descriptors, more than the 128 a table can hold"),
            lines.end())
      << Joined(lines);
}

// The command: files through the platform, exit codes, nothing written.
class CheckCommand : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  // This hides the base class's Run, so a plain Run in these tests means the check command. Tests
  // that need another command first, such as edit or add, must call ToolTestEnv::Run by its full
  // name.
  int Run(const std::vector<std::string>& args) { return ToolTestEnv::Run(RunCheck, args); }
};

TEST_F(CheckCommand, SoundLogPrintsOneSummaryLine) {
  const LogFixture log = SoundLog();
  Put(log);
  EXPECT_EQ(Run({"/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "sound: 4 records, 1 deleted, 5 memo blocks, " +
                           std::to_string(log.table.size() + log.memo.size()) + " bytes\n");
  // The folder from NETDRIVE, and with the program's locks.
  environment["NETDRIVE"] = "/log/";
  EXPECT_EQ(Run({"--network"}), kExitOk) << err.str();
  // The locks are let go: another handle can take both.
  platform::FileHandle h = platform::kNoFile;
  ASSERT_EQ(files.Open("/log/Q7k.DBT", h), 0);
  // The lock would be refused if the command had ended while still holding this region.
  EXPECT_EQ(files.Lock(h, dbf::kMemoLockRegion.Offset, dbf::kMemoLockRegion.Length), 0);
  EXPECT_EQ(files.Close(h), 0);
}

TEST_F(CheckCommand, DamagedLogExitsOneAndWritesNothing) {
  LogFixture log = SoundLog();
  // Record 3 is the deleted one; '?' is 0x3F, the value the message must show.
  log.table[log.RecordOffset(3)] = '?';
  // Blocks 2 to 5 are all in use, and the message names record 4, whose block is the highest.
  LogFixture::Put32(log.memo, 0, 2);
  Put(log);
  EXPECT_EQ(Run({"/log"}), kExitProblem);
  const std::string r3 = std::to_string(log.RecordOffset(3));
  EXPECT_EQ(out.str(),
            "/log/Q7k.DBF: record 3, offset " + r3 +
                ": deletion flag 0x3F is neither a blank nor an asterisk, so the program skips "
                "the record\n"
                "/log/Q7k.DBT: offset 0: next free block 2 lies within the blocks in use (record 4 "
                "uses blocks 5-5), so the next memo added would overwrite them\n");
  // Problems go to standard output and their total to standard error, so a script can read the
  // list without the total mixed in.
  EXPECT_EQ(err.str(), "vortan-tool check: 2 problems found\n");
  // Both files are compared byte for byte with what was put there.
  EXPECT_EQ(files.FileBytes("/log/Q7k.DBF"), log.table);
  EXPECT_EQ(files.FileBytes("/log/Q7k.DBT"), log.memo);
}

TEST_F(CheckCommand, ANoteAloneLeavesTheLogSound) {
  LogFixture log = SoundLog();
  const std::size_t end = log.RecordOffset(5);
  log.table.resize(end);
  // Fourteen bytes, starting with a blank as a live record does, stand where the end marks were.
  log.table += " half a record";
  Put(log);
  EXPECT_EQ(Run({"/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "/log/Q7k.DBF: offset " + std::to_string(end) +
                           ": note: 14 bytes of a record after the last counted one, left by an "
                           "append that did not finish; the next append overwrites them\n"
                           "sound: 4 records, 1 deleted, 5 memo blocks, " +
                           std::to_string(log.table.size() + log.memo.size()) + " bytes\n");
  EXPECT_EQ(err.str(), "");

  // With real damage besides, the note is still named and the damage counted.
  log.table[log.RecordOffset(3)] = '?';
  Put(log);
  EXPECT_EQ(Run({"/log"}), kExitProblem);
  EXPECT_NE(out.str().find(": note: 14 bytes"), std::string::npos) << out.str();
  // The total is 1 although two lines are printed, because the note is not counted as a problem.
  EXPECT_EQ(err.str(), "vortan-tool check: 1 problem found\n");
}

// A changed memo goes to new blocks and leaves its old ones, which no record
// names: a note with their count, the log still sound and its summary as
// before.  A deleted record's memo is its own still; so is a memo named by a
// record the program skips.
TEST_F(CheckCommand, MemoBlocksNoRecordUsesAreANote) {
  const LogFixture log = SoundLog();
  Put(log);
  // The new memo goes to block 6 and frees 2-3; the next edit writes block 7 and frees 1. Blocks
  // 1-3 are then unused, which gives the note at offset 512. Their 1536 bytes are shown as 2 KB,
  // rounded up.
  ASSERT_EQ(ToolTestEnv::Run(RunEdit, {"2", "--memo", "short now", "/log"}), kExitOk) << err.str();
  ASSERT_EQ(ToolTestEnv::Run(RunEdit, {"1", "--memo", "and this", "/log"}), kExitOk) << err.str();
  // The memo file is read again because the edits made it longer than log.memo.
  const std::string memo = files.FileBytes("/log/Q7k.DBT");
  EXPECT_EQ(Run({"/log"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(),
            "/log/Q7k.DBT: offset 512: note: 3 memo blocks no record uses (2 KB)\n"
            "sound: 4 records, 1 deleted, 7 memo blocks, " +
                std::to_string(log.table.size() + memo.size()) + " bytes\n");
  EXPECT_EQ(err.str(), "");

  // A memo whose bytes fill its last block exactly is given the next block
  // too, as the writers of the format move the next free block on: no note
  // for what the program itself appends.
  Put(LogFixture());
  // With the end mark, 511 characters fill one block and 1023 fill two, so the memos are given
  // blocks 1-2 and 3-5. Blocks 2 and 5 hold no text, and the last memo is added so that both lie
  // between memos and not at the end of the file.
  for (const std::string& memo : {std::string(511, 'a'), std::string(1023, 'b'), std::string("next")})
    ASSERT_EQ(ToolTestEnv::Run(RunAdd, {"FN01=x", "--memo", memo, "/log"}), kExitOk) << err.str();
  EXPECT_EQ(Run({"/log"}), kExitOk) << err.str();
  // Notes are printed before the summary, so output that begins with the summary contains none.
  EXPECT_EQ(out.str().substr(0, 6), "sound:") << out.str();

  // What an append cut short before its header leaves behind the next free
  // block is named too; a record with a bad deletion flag keeps its blocks.
  LogFixture cut = SoundLog();
  // Padding to 3072 bytes makes the leftover text start on a block boundary, at block 6, which the
  // header still gives as the next free one. Its 701 bytes reach into block 7, hence two blocks.
  cut.memo.resize(6 * 512, '\0');
  cut.memo += std::string(700, 'c') + '\x1A';
  cut.table[cut.RecordOffset(2)] = '?';
  CheckSummary summary;
  const std::vector<std::string> lines = Lines(CheckLogBytes(cut.table, cut.memo, summary));
  // The first line is for the bad deletion flag. A third would mean that record 2's own blocks 2-3
  // had been taken for unused.
  ASSERT_EQ(lines.size(), 2u) << Joined(lines);
  EXPECT_EQ(lines[1], "DBT @3072 note: 2 memo blocks no record uses (1 KB)");
}

TEST_F(CheckCommand, UnreadableFilesAndUsageErrors) {
  const LogFixture log = SoundLog();
  files.AddFolder("/log");
  files.AddFolder("/dos");
  files.PutFile("/log/Q7k.DBF", log.table);
  // Only the table is in the folder at this point, so the memo file is the one that cannot be
  // read.
  EXPECT_EQ(Run({"/log"}), kExitUnreadable);
  EXPECT_NE(err.str().find("cannot read /log/Q7k.DBT: Error #2"), std::string::npos) << err.str();
  // A share made on DOS: the upper-case names are found.
  files.PutFile("/dos/Q7K.DBF", log.table);
  files.PutFile("/dos/Q7K.DBT", log.memo);
  EXPECT_EQ(Run({"/dos"}), kExitOk) << err.str();
  EXPECT_EQ(Run({"--bogus", "/log"}), kExitUsage);
  EXPECT_NE(err.str().find("unknown option --bogus"), std::string::npos);
  // Neither folder exists, yet the answer is a usage error: the arguments are judged before any
  // file is opened.
  EXPECT_EQ(Run({"/a", "/b"}), kExitUsage);
  EXPECT_EQ(Run({"--help"}), kExitOk);
  EXPECT_NE(out.str().find("Usage: vortan-tool check"), std::string::npos);
}

}  // namespace
}  // namespace vortan::tools
