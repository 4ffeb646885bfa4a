// init DIR: the new log's bytes, the engine opening and extending it, the
// refusal to overwrite, and the real files with the user's umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/memory_files.h"
#include "platform/memory_platform.h"
#include "tests/dbf/dbf_test_util.h"
#include "tools/tool_commands.h"

namespace vortan::tools {
namespace {

// Runs RunInit against an in-memory file system with a fixed clock, then checks exit codes,
// messages and the bytes left behind. Init() builds the environment and captures both output
// streams, while the tests read files directly to see what a run really did. Failures come from
// wrapping that same store in a FaultyFileSystem, so files left by a broken run stay visible to
// the checks and to the next run. The last two tests use the POSIX file system in a temporary
// folder instead.
class InitTest : public ::testing::Test {
 protected:
  InitTest() {
    files.AddFolder("/log");
    // The table header holds the day of creation, so a fixed date makes its bytes predictable and
    // lets separate runs be compared byte for byte.
    clock.Set(2026, 5, 17, 9, 30);
  }
  // init with its outside world; through: the files it sees (a faulty or
  // dying view of them), else the test's own.
  int Init(std::vector<std::string> args, platform::FileSystem* through = nullptr) {
    // Both streams are emptied first, so a check after Init() sees the text of the latest run
    // only.
    out.str("");
    err.str("");
    ToolEnv env{through ? *through : files,
                clock,
                memory,
                out,
                err,
                [](const std::string&) { return std::optional<std::string>(); },
                [](const std::string&, std::string&) { return false; }};
    return RunInit(env, args);
  }

  platform::MemoryFileSystem files;
  platform::FakeClock clock;
  platform::FakeMemory memory;
  std::ostringstream out, err;
};

TEST_F(InitTest, CreatesALogTheEngineOpensAndExtends) {
  ASSERT_EQ(Init({"/log/"}), kExitOk) << err.str();
  const std::string table = files.FileBytes("/log/Q7k.DBF");
  // A 32-byte header, 21 field descriptors of 32 bytes and one end byte make 705.
  ASSERT_EQ(table.size(), 32u + 21 * 32 + 1);
  EXPECT_EQ(std::uint8_t(table[0]), 0x83);
  // The year is stored as an offset from 1900: 0x7E is 126, giving 2026, then month 5 and day
  // 0x11, which is 17.
  EXPECT_EQ(table.substr(1, 3), std::string("\x7E\x05\x11", 3)) << "today: 2026-05-17";
  // Little-endian numbers: no records (four bytes), header length 0x02C1 = 705, record length
  // 0x0200 = 512. The explicit size 8 is needed because the literal contains zero bytes.
  EXPECT_EQ(table.substr(4, 8), std::string("\0\0\0\0\xC1\x02\x00\x02", 8));
  EXPECT_EQ(table.back(), '\x0D');
  const std::string memo = files.FileBytes("/log/Q7k.DBT");
  // The first block starts with the number of the next free block, 1, which is why the first memo
  // appended below comes back as block 1.
  EXPECT_EQ(memo, std::string("\x01", 1) + std::string(511, '\0'));
  EXPECT_EQ(files.FileBytes("/log/Q7FNAMES.CFG"), std::string(SampleConfig()));

  dbf::EngineState state;
  dbf::DbfEngine engine(state, files, memory);
  std::unique_ptr<dbf::DbfTable> t;
  std::unique_ptr<dbf::DbtMemoFile> m;
  ASSERT_STATUS(engine.OpenTable("/log/Q7k.DBF", dbf::kModeShared, t), Ok);
  ASSERT_STATUS(engine.OpenMemo("/log/Q7k.DBT", dbf::kModeShared, m), Ok);
  EXPECT_EQ(t->RecordCount, 0);
  EXPECT_EQ(t->RecordLength, 512);
  // An ASSERT, since the loop below indexes the descriptors and must not run past them.
  ASSERT_EQ(t->FieldCount, 21);
  for (std::size_t i = 0; i < logrec::kLogTableFields.size(); ++i) {
    EXPECT_EQ(t->Descriptors[i].Name, logrec::kLogTableFields[i].Name);
    EXPECT_EQ(t->Descriptors[i].Length, logrec::kLogTableFields[i].Width);
    EXPECT_EQ(t->Descriptors[i].Type, i == 20 ? 'M' : 'C');
  }
  std::string text = "first memo";
  text += '\0';
  std::string block;
  ASSERT_STATUS(engine.AppendMemo(*m, reinterpret_cast<std::uint8_t*>(text.data()), block), Ok);
  EXPECT_EQ(block, "         1");
  // The record starts as 512 blanks, so every field is empty and the leading deletion mark says
  // "not deleted". PutField then sets only the memo's block number.
  std::vector<std::uint8_t> rec(512, ' ');
  char type = 0;
  ASSERT_STATUS(engine.PutField(*t, "MEMOFLD", type, rec.data(), block), Ok);
  ASSERT_STATUS(engine.AppendRecord(*t, dbf::kAppendAtEnd, rec.data()), Ok);
  EXPECT_STATUS(engine.CloseTable(t), Ok);
  EXPECT_STATUS(engine.CloseMemo(m), Ok);
  // The 705-byte header is followed by exactly one 512-byte record; the size is read after the
  // table is closed.
  EXPECT_EQ(files.FileBytes("/log/Q7k.DBF").size(), 705u + 512 + 5);
}

TEST_F(InitTest, RefusesToOverwriteAndKeepsAnExistingConfig) {
  files.PutFile("/log/Q7FNAMES.CFG", "MY LOG\r\n");
  ASSERT_EQ(Init({"/log"}), kExitOk);
  EXPECT_EQ(files.FileBytes("/log/Q7FNAMES.CFG"), "MY LOG\r\n");
  std::string table = files.FileBytes("/log/Q7k.DBF");
  EXPECT_EQ(Init({"/log"}), kExitUnreadable);
  EXPECT_NE(err.str().find("/log/Q7k.DBF: already exists"), std::string::npos) << err.str();
  EXPECT_EQ(files.FileBytes("/log/Q7k.DBF"), table);

  // A memo file alone is enough to refuse, and nothing else is made.
  files.AddFolder("/other");
  files.PutFile("/other/Q7k.DBT", "keep");
  EXPECT_EQ(Init({"/other"}), kExitUnreadable);
  EXPECT_FALSE(files.Exists("/other/Q7k.DBF"));
  EXPECT_EQ(files.FileBytes("/other/Q7k.DBT"), "keep");
}

TEST_F(InitTest, UsageAndHelp) {
  EXPECT_EQ(Init({}), kExitUsage);
  EXPECT_EQ(Init({"/a", "/b"}), kExitUsage);
  EXPECT_EQ(Init({"--bogus", "/log"}), kExitUsage);
  // A folder where a file is: it cannot be made.
  files.PutFile("/afile", "x");
  EXPECT_EQ(Init({"/afile/log"}), kExitUnreadable);
  EXPECT_NE(err.str().find("cannot create the folder /afile/log"), std::string::npos) << err.str();
  EXPECT_EQ(Init({"--help"}), kExitOk);
  EXPECT_NE(out.str().find("Usage: vortan-tool init [--labels FILE] [--network] DIR"), std::string::npos);
  EXPECT_FALSE(files.Exists("/log/Q7k.DBF"));
}

TEST_F(InitTest, MakesTheFolderAndItsParentsWhenMissing) {
  ASSERT_EQ(Init({"/new/deep/log/"}), kExitOk) << err.str();
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "created /new/deep/log/");
  EXPECT_TRUE(files.Exists("/new/deep/log/Q7k.DBF"));
  // A folder that cannot be made: the file system's reason.
  platform::FaultyFileSystem faulty(files);
  // Making the folder counts as a Create call, so failing the first one stops init before it makes
  // any file.
  faulty.FailNth(platform::FileOp::Create, 1, 5);
  EXPECT_EQ(Init({"/ro/log"}, &faulty), kExitUnreadable);
  EXPECT_EQ(err.str(), "vortan-tool init: cannot create the folder /ro/log: injected fault\n");
}

// Every call failing in turn: init makes the whole log or, after naming
// the failure, leaves no file it made half written.
TEST_F(InitTest, AFailedCallLeavesNoHalfMadeFile) {
  platform::FaultyFileSystem faulty(files);
  for (platform::FileOp op : {platform::FileOp::Create, platform::FileOp::Write, platform::FileOp::Close}) {
    for (int nth = 1;; ++nth) {
      // Removed directly through files, so the faulty view neither counts nor fails these calls. A
      // table left from the round before would make init refuse.
      for (const char* name : {"/log/Q7k.DBF", "/log/Q7k.DBT", "/log/Q7FNAMES.CFG"}) (void)files.Remove(name);
      faulty.Reset();
      faulty.FailNth(op, nth, 5);
      const int result = Init({"/log"}, &faulty);
      if (faulty.Calls(op) < nth) break;
      SCOPED_TRACE(std::to_string(static_cast<int>(op)) + " call " + std::to_string(nth));
      if (result == kExitOk) continue;
      EXPECT_NE(err.str().find("cannot create"), std::string::npos) << err.str();
      // A file may outlast a failed run only if init had already reported it as created.
      for (const char* name : {"/log/Q7k.DBF", "/log/Q7k.DBT", "/log/Q7FNAMES.CFG"}) {
        if (!files.Exists(name)) continue;
        EXPECT_NE(out.str().find(std::string("created ") + name), std::string::npos) << name;
      }
    }
  }
}

// init killed at any call, as a process of its own: a re-run finishes the
// log, which the engine then opens; a killed init never leaves what a
// re-run refuses.
TEST_F(InitTest, AnInitKilledAtAnyCallIsFinishedByARerun) {
  // An undisturbed run through a counting view gives the number of calls to kill at, and its files
  // become the reference bytes. The folder it makes stays in the store, as the loop removes only
  // the three files.
  int calls = 0;
  {
    platform::MemoryFileSystem process(files.Store());
    platform::FaultyFileSystem counting(process);
    ASSERT_EQ(Init({"/made"}, &counting), kExitOk);
    calls = counting.TotalCalls();
  }
  const std::string table = files.FileBytes("/made/Q7k.DBF"), memo = files.FileBytes("/made/Q7k.DBT");
  for (int nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE("killed at call " + std::to_string(nth));
    for (const char* name : {"/made/Q7k.DBF", "/made/Q7k.DBT", "/made/Q7FNAMES.CFG"})
      (void)files.Remove(name);
    {
      // A separate file system over the same store stands in for the process: it ends with this
      // scope, while what it wrote remains for the re-run.
      platform::MemoryFileSystem process(files.Store());
      platform::FaultyFileSystem dying(process);
      dying.DieAt(nth);
      (void)Init({"/made"}, &dying);
    }
    // Taken before the re-run, which would complete the files. If both match the reference, the
    // kill came too late to matter and the re-run must refuse; with only the table finished, say,
    // it must succeed.
    const bool whole = files.FileBytes("/made/Q7k.DBF") == table && files.FileBytes("/made/Q7k.DBT") == memo;
    const int again = Init({"/made"});
    EXPECT_EQ(again, whole ? kExitUnreadable : kExitOk) << err.str();
    EXPECT_EQ(files.FileBytes("/made/Q7k.DBF"), table);
    EXPECT_EQ(files.FileBytes("/made/Q7k.DBT"), memo);
  }
}

TEST(InitRealFilesTest, MakesMissingParentFolders) {
  // mkdtemp writes the chosen name over the X's, so the pattern has to be a modifiable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "vortan-init-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  const std::unique_ptr<platform::FileSystem> files = platform::MakePosixFileSystem();
  EXPECT_EQ(files->MakeFolders(dir + "/a/b"), 0) << files->LastErrorText();
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/a/b"));
  EXPECT_EQ(files->MakeFolders(dir + "/a/b"), platform::kFileExists);  // there already
  std::ofstream(dir + "/file") << "x";
  EXPECT_NE(files->MakeFolders(dir + "/file/sub"), 0);
  EXPECT_NE(files->LastErrorText(), "");
  std::filesystem::remove_all(dir);
}

TEST(InitRealFilesTest, CreatesWithTheUmaskAndNeverReplaces) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vortan-init-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  const std::string path = dir + "/Q7k.DBT";
  const std::unique_ptr<platform::FileSystem> files = platform::MakePosixFileSystem();
  // The umask belongs to the whole process, so the old one is kept and put back once the file is
  // made. With 027, read and write for all (0666) becomes 0640.
  mode_t old = ::umask(027);
  platform::FileHandle handle = platform::kNoFile;
  ASSERT_EQ(files->CreateShared(path, handle), 0) << files->LastErrorText();
  const std::string bytes = dbf::NewMemoFileBytes();
  EXPECT_EQ(files->WriteAt(handle, 0, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(files->Close(handle), 0);
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_size, 512);
  // A second create must report the existing file and leave its 512 bytes alone, neither
  // truncating nor replacing it.
  EXPECT_EQ(files->CreateShared(path, handle), platform::kFileExists);
  EXPECT_EQ(files->LastErrorText(), "File exists");
  EXPECT_EQ(std::filesystem::file_size(path), 512u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vortan::tools
