// init DIR: the new log's bytes, the engine opening and extending it, the
// refusal to overwrite, and the real files with the user's umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/memory_platform.h"
#include "tests/dbf/dbf_test_util.h"
#include "tools/tool_commands.h"

namespace vortan::tools {
namespace {

class InitTest : public ::testing::Test {
 protected:
  InitTest() {
    files.AddFolder("/log");
    clock.Set(2026, 5, 17, 9, 30);
  }
  int Init(std::vector<std::string> args) {
    out.str("");
    err.str("");
    ToolEnv env{files, clock, memory, out, err, [](const std::string&) { return std::optional<std::string>(); },
                [](const std::string&, std::string&) { return false; }};
    return RunInitWith(env, args, [this](const std::string& path, std::string_view bytes, std::string& error) {
      if (files.Exists(path)) {
        error = "File exists";
        return false;
      }
      files.PutFile(path, std::string(bytes));
      return true;
    });
  }

  platform::MemoryFileSystem files;
  platform::FakeClock clock;
  platform::FakeMemory memory;
  std::ostringstream out, err;
};

TEST_F(InitTest, CreatesALogTheEngineOpensAndExtends) {
  ASSERT_EQ(Init({"/log/"}), kExitOk) << err.str();
  const std::string table = files.FileBytes("/log/Q7k.DBF");
  ASSERT_EQ(table.size(), 32u + 21 * 32 + 1);
  EXPECT_EQ(std::uint8_t(table[0]), 0x83);
  EXPECT_EQ(table.substr(1, 3), std::string("\x7E\x05\x11", 3)) << "today: 2026-05-17";
  EXPECT_EQ(table.substr(4, 8), std::string("\0\0\0\0\xC1\x02\x00\x02", 8));
  EXPECT_EQ(table.back(), '\x0D');
  const std::string memo = files.FileBytes("/log/Q7k.DBT");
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
  std::vector<std::uint8_t> rec(512, ' ');
  char type = 0;
  ASSERT_STATUS(engine.PutField(*t, "MEMOFLD", type, rec.data(), block), Ok);
  ASSERT_STATUS(engine.AppendRecord(*t, dbf::kAppendAtEnd, rec.data()), Ok);
  EXPECT_STATUS(engine.CloseTable(t), Ok);
  EXPECT_STATUS(engine.CloseMemo(m), Ok);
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
  EXPECT_EQ(Init({"/nowhere"}), kExitUnreadable);
  EXPECT_NE(err.str().find("folder does not exist"), std::string::npos);
  EXPECT_EQ(Init({"--help"}), kExitOk);
  EXPECT_NE(out.str().find("Usage: vortan-tool init [--network] DIR"), std::string::npos);
  EXPECT_FALSE(files.Exists("/log/Q7k.DBF"));
}

TEST_F(InitTest, MakesTheFolderAndItsParentsWhenMissing) {
  std::vector<std::string> asked;
  auto init = [&](std::vector<std::string> args) {
    out.str("");
    err.str("");
    ToolEnv env{files, clock, memory, out, err, [](const std::string&) { return std::optional<std::string>(); },
                [](const std::string&, std::string&) { return false; }};
    return RunInitWith(
        env, args,
        [this](const std::string& path, std::string_view bytes, std::string&) {
          files.PutFile(path, std::string(bytes));
          return true;
        },
        [&](const std::string& dir, std::string& error) {
          asked.push_back(dir);
          if (dir.starts_with("/ro")) {
            error = "Permission denied";
            return false;
          }
          if (files.Exists(dir)) return false;
          files.AddFolder(dir);
          return true;
        });
  };
  ASSERT_EQ(init({"/new/deep/log/"}), kExitOk) << err.str();
  EXPECT_EQ(asked, std::vector<std::string>{"/new/deep/log"});
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "created /new/deep/log/");
  EXPECT_TRUE(files.Exists("/new/deep/log/Q7k.DBF"));
  EXPECT_EQ(init({"/ro/log"}), kExitUnreadable);
  EXPECT_EQ(err.str(), "vortan-tool init: cannot create the folder /ro/log: Permission denied\n");
}

TEST(InitRealFilesTest, MakesMissingParentFolders) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vortan-init-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  std::string error;
  EXPECT_TRUE(MakeRealFolders(dir + "/a/b", error)) << error;
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/a/b"));
  EXPECT_FALSE(MakeRealFolders(dir + "/a/b", error));  // there already: nothing to say
  EXPECT_EQ(error, "");
  std::ofstream(dir + "/file") << "x";
  EXPECT_FALSE(MakeRealFolders(dir + "/file/sub", error));
  EXPECT_NE(error, "");
  std::filesystem::remove_all(dir);
}

TEST(InitRealFilesTest, CreatesWithTheUmaskAndNeverReplaces) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vortan-init-XXXXXX").string();
  const std::string dir = mkdtemp(pattern.data());
  const std::string path = dir + "/Q7k.DBT";
  mode_t old = ::umask(027);
  std::string error;
  EXPECT_TRUE(CreateNewRealFile(path, dbf::NewMemoFileBytes(), error)) << error;
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_size, 512);
  EXPECT_FALSE(CreateNewRealFile(path, "other", error));
  EXPECT_EQ(error, "File exists");
  EXPECT_EQ(std::filesystem::file_size(path), 512u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vortan::tools
