// Region locks between two processes on real files: this binary re-runs
// itself as a child that takes a lock and reports over a pipe, so the
// parent sees what another workstation's lock does to its own requests.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dbf/dbf.h"

namespace vortan::dbf {
namespace {

// A shared table of one field and no records, and an empty memo file.
std::string MakeLog() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vortan-lock-XXXXXX").string();
  std::string dir = mkdtemp(pattern.data());
  std::string table(32, '\0');
  table[0] = static_cast<char>(0x83);
  table[8] = 65;  // header length 32 + 32 + 1
  table[10] = 5;  // record length
  std::string field(32, '\0');
  field.replace(0, 4, "CODE");
  field[11] = 'C';
  field[16] = 4;
  table += field + '\x0D';
  std::ofstream(dir + "/Q7k.DBF", std::ios::binary) << table;
  std::string memo(512, '\0');
  memo[0] = 1;
  std::ofstream(dir + "/Q7k.DBT", std::ios::binary) << memo;
  return dir;
}

// Child: take the table or memo lock, say "locked", wait for a line, let
// go after a short delay (so the parent is already waiting), say "released".
// "try-memo": ask for the memo lock once and say whether it was "granted"
// or "refused".
int RunChild(const std::string& dir, const std::string& which) {
  auto files = platform::MakePosixFileSystem();
  auto memory = platform::MakeSystemMemory();
  EngineState state;
  DbfEngine engine(state, *files, *memory);
  std::unique_ptr<DbfTable> table;
  std::unique_ptr<DbtMemoFile> memo;
  if (engine.OpenTable(dir + "/Q7k.DBF", kModeShared, table) != EngineStatus::Ok) return 2;
  if (engine.OpenMemo(dir + "/Q7k.DBT", kModeShared, memo) != EngineStatus::Ok) return 2;
  if (which == "try-memo") {
    const bool granted = engine.LockMemo(*memo, kLockTry) == EngineStatus::Ok;
    std::printf(granted ? "granted\n" : "refused\n");
    return 0;
  }
  bool isTable = which == "table";
  EngineStatus s = isTable ? engine.LockTable(*table, kLockTry) : engine.LockMemo(*memo, kLockTry);
  if (s != EngineStatus::Ok) return 3;
  std::printf("locked\n");
  std::fflush(stdout);
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) return 4;
  usleep(150 * 1000);
  s = isTable ? engine.LockTable(*table, kLockRelease) : engine.LockMemo(*memo, kLockRelease);
  std::printf("released\n");
  std::fflush(stdout);
  return s == EngineStatus::Ok ? 0 : 5;
}

struct Child {
  pid_t pid = -1;
  FILE* toChild = nullptr;
  FILE* fromChild = nullptr;
};

// This very binary, to be run again as the child.
std::string SelfPath() {
  char resolved[4096] = {};
  ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  return n > 0 ? std::string(resolved, static_cast<std::size_t>(n)) : "/proc/self/exe";
}

Child StartChild(const std::string& dir, const std::string& which) {
  std::string self = SelfPath();
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) return {};
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(down[0], 0);
    dup2(up[1], 1);
    close(down[1]);
    close(up[0]);
    execl(self.c_str(), self.c_str(), "--child", dir.c_str(), which.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(down[0]);
  close(up[1]);
  c.toChild = fdopen(down[1], "w");
  c.fromChild = fdopen(up[0], "r");
  return c;
}

std::string ReadLine(FILE* f) {
  char line[32] = {};
  if (!std::fgets(line, sizeof line, f)) return "";
  return line;
}

class LockProcessTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    dir = MakeLog();
    ASSERT_EQ(engine.OpenTable(dir + "/Q7k.DBF", kModeShared, table), EngineStatus::Ok);
    ASSERT_EQ(engine.OpenMemo(dir + "/Q7k.DBT", kModeShared, memo), EngineStatus::Ok);
  }
  void TearDown() override {
    if (table) (void)engine.CloseTable(table);
    if (memo) (void)engine.CloseMemo(memo);
    std::filesystem::remove_all(dir);
  }
  EngineStatus Lock(std::uint16_t type) {
    return GetParam() == "table" ? engine.LockTable(*table, type) : engine.LockMemo(*memo, type);
  }

  std::string dir;
  std::unique_ptr<platform::FileSystem> files = platform::MakePosixFileSystem();
  std::unique_ptr<platform::Memory> memory = platform::MakeSystemMemory();
  EngineState state;
  DbfEngine engine{state, *files, *memory};
  std::unique_ptr<DbfTable> table;
  std::unique_ptr<DbtMemoFile> memo;
};

TEST_P(LockProcessTest, AnotherProcessHoldsTheLock) {
  Child child = StartChild(dir, GetParam());
  ASSERT_GT(child.pid, 0);
  ASSERT_EQ(ReadLine(child.fromChild), "locked\n");
  EXPECT_EQ(Lock(kLockTry), EngineStatus::ErrLockFailed);
  if (GetParam() == "table") {
    EXPECT_EQ(Lock(kLockTest), EngineStatus::ErrLockFailed);
  }
  // Our own reads still work while the other holds its lock.
  EXPECT_EQ(engine.RefreshMemo(*memo), EngineStatus::Ok);

  std::fputs("go\n", child.toChild);
  std::fflush(child.toChild);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Lock(kLockWait), EngineStatus::Ok);
  auto waitedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(ReadLine(child.fromChild), "released\n") << "the wait ended with the release";
  EXPECT_GE(waitedMs, 100) << "it did wait for the other";
  EXPECT_LT(waitedMs, 2000) << "and got the lock right after the release";
  EXPECT_EQ(Lock(kLockRelease), EngineStatus::Ok);

  std::fclose(child.toChild);
  std::fclose(child.fromChild);
  int status = 0;
  waitpid(child.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

INSTANTIATE_TEST_SUITE_P(TableAndMemo, LockProcessTest, ::testing::Values("table", "memo"));

// What another workstation gets when it asks for the memo lock once.
std::string OtherAsksForTheMemoLock(const std::string& dir) {
  Child child = StartChild(dir, "try-memo");
  if (child.pid <= 0) return "no child";
  std::string answer = ReadLine(child.fromChild);
  std::fclose(child.toChild);
  std::fclose(child.fromChild);
  int status = 0;
  waitpid(child.pid, &status, 0);
  return answer;
}

// The refresh re-reads the memo header through the descriptor that holds
// the lock; a close and reopen would have let the other process in.
TEST(LockAcrossRefreshTest, TheMemoLockHoldsAcrossARefresh) {
  std::string dir = MakeLog();
  auto files = platform::MakePosixFileSystem();
  auto memory = platform::MakeSystemMemory();
  EngineState state;
  DbfEngine engine(state, *files, *memory);
  std::unique_ptr<DbtMemoFile> memo;
  ASSERT_EQ(engine.OpenMemo(dir + "/Q7k.DBT", kModeShared, memo), EngineStatus::Ok);
  ASSERT_EQ(engine.LockMemo(*memo, kLockWait), EngineStatus::Ok);
  EXPECT_EQ(OtherAsksForTheMemoLock(dir), "refused\n");
  EXPECT_EQ(engine.RefreshMemo(*memo), EngineStatus::Ok);
  EXPECT_EQ(OtherAsksForTheMemoLock(dir), "refused\n") << "the refresh dropped the lock";
  EXPECT_EQ(engine.LockMemo(*memo, kLockRelease), EngineStatus::Ok);
  EXPECT_EQ(OtherAsksForTheMemoLock(dir), "granted\n") << "the release reached the lock";
  EXPECT_EQ(engine.CloseMemo(memo), EngineStatus::Ok);
  std::filesystem::remove_all(dir);
}

TEST(LockOneProcessTest, TwoHandlesOfOneProcessConflict) {
  std::string dir = MakeLog();
  auto files = platform::MakePosixFileSystem();
  auto memory = platform::MakeSystemMemory();
  EngineState state;
  DbfEngine engine(state, *files, *memory);
  std::unique_ptr<DbfTable> a, b;
  ASSERT_EQ(engine.OpenTable(dir + "/Q7k.DBF", kModeShared, a), EngineStatus::Ok);
  ASSERT_EQ(engine.OpenTable(dir + "/Q7k.DBF", kModeShared, b), EngineStatus::Ok);
  EXPECT_EQ(engine.LockTable(*a, kLockTry), EngineStatus::Ok);
  EXPECT_EQ(engine.LockTable(*b, kLockTry), EngineStatus::ErrLockFailed);
  EXPECT_EQ(engine.LockTable(*b, kLockTest), EngineStatus::ErrLockFailed);
  EXPECT_EQ(engine.LockTable(*a, kLockRelease), EngineStatus::Ok);
  EXPECT_EQ(engine.LockTable(*b, kLockTry), EngineStatus::Ok);
  EXPECT_EQ(engine.CloseTable(a), EngineStatus::Ok);
  EXPECT_EQ(engine.CloseTable(b), EngineStatus::Ok);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vortan::dbf

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return vortan::dbf::RunChild(argv[2], argv[3]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
