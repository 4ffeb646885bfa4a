// One contract for both file systems, so the in-memory one cannot drift
// from the real one: opening, positioned reads and writes, sizes, errors,
// locks that belong to the handle, case variants.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/memory_platform.h"

namespace vortan::platform {
namespace {

// Runs the contract on the real file system, in a temporary folder of its own. The fixture holds a
// backend by value and googletest builds a new fixture for each test, so tests cannot see each
// other's files.
struct PosixBackend {
  PosixBackend() {
    // mkdtemp writes the unique suffix over the six X in this buffer, so the pattern must be a
    // writable string. What it returns points into that buffer, and assigning it to dir copies the
    // name before pattern goes away.
    std::string pattern = (std::filesystem::temp_directory_path() / "vortan-fs-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    fs = MakePosixFileSystem();
  }
  ~PosixBackend() { std::filesystem::remove_all(dir); }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  void Create(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Contents(const std::string& name) const {
    // A file that cannot be opened yields an empty string instead of an error, which is what the
    // check on NONE.DBF compares with.
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void MakeReadOnly(const std::string& name) { ::chmod(Path(name).c_str(), 0444); }
  FileSystem& Files() { return *fs; }
  std::unique_ptr<FileSystem> SecondWorkstation() { return MakePosixFileSystem(); }

  std::string dir;
  std::unique_ptr<FileSystem> fs;
};

struct MemoryBackend {
  MemoryBackend() { mem.AddFolder("share"); }
  std::string Path(const std::string& name) const { return "share/" + name; }
  void Create(const std::string& name, const std::string& bytes) { mem.PutFile(Path(name), bytes); }
  std::string Contents(const std::string& name) const { return mem.FileBytes(Path(name)); }
  void MakeReadOnly(const std::string& name) { mem.SetReadOnly(Path(name), true); }
  FileSystem& Files() { return mem; }
  // Built on the first object's store, so both see the same files and meet each other's locks, as
  // two POSIX objects do through the shared folder.
  std::unique_ptr<FileSystem> SecondWorkstation() { return std::make_unique<MemoryFileSystem>(mem.Store()); }

  MemoryFileSystem mem;
};

template <typename Backend>
class FileSystemContract : public ::testing::Test {
 protected:
  FileHandle OpenOk(const std::string& name) {
    FileHandle h = kNoFile;
    EXPECT_EQ(b.Files().Open(b.Path(name), h), 0) << name;
    return h;
  }
  Backend b;
};

using Backends = ::testing::Types<PosixBackend, MemoryBackend>;
TYPED_TEST_SUITE(FileSystemContract, Backends);

TYPED_TEST(FileSystemContract, OpensOnlyExistingWritableFiles) {
  FileSystem& fs = this->b.Files();
  // A value that is not kNoFile, so that the check after the failed Open shows the handle was
  // overwritten.
  FileHandle h = 42;
  EXPECT_EQ(fs.Open(this->b.Path("NONE.DBF"), h), 2);
  EXPECT_EQ(h, kNoFile);
  EXPECT_FALSE(fs.LastErrorText().empty());
  EXPECT_EQ(fs.Open(this->b.Path("nodir/NONE.DBF"), h), 3);
  EXPECT_EQ(this->b.Contents("NONE.DBF"), "") << "never created";
  this->b.Create("RO.DBF", "x");
  this->b.MakeReadOnly("RO.DBF");
  EXPECT_EQ(fs.Open(this->b.Path("RO.DBF"), h), 5);
  EXPECT_EQ(h, kNoFile);
}

TYPED_TEST(FileSystemContract, PositionedReadsWritesAndSizes) {
  FileSystem& fs = this->b.Files();
  this->b.Create("T.DBF", "0123456789");
  FileHandle h = this->OpenOk("T.DBF");
  char buf[8] = {};
  EXPECT_EQ(fs.ReadAt(h, 2, buf, 3), 0);
  EXPECT_EQ(std::string(buf, 3), "234");
  // Wipes the 234 of the first read, so the 789 below can have come from the short read alone. Of
  // the five bytes asked for at 7, the ten-byte file has three.
  std::fill(std::begin(buf), std::end(buf), '.');
  EXPECT_EQ(fs.ReadAt(h, 7, buf, 5), 100) << "fewer bytes than asked";
  EXPECT_EQ(std::string(buf, 3), "789") << "the bytes read so far";
  EXPECT_EQ(fs.ReadAt(h, 50, buf, 1), 100);
  EXPECT_EQ(fs.WriteAt(h, 8, "ABCD", 4), 0);
  // The write at 8 made the file 12 bytes long, so bytes 12 and 13 are the gap and the size
  // becomes 14 + 1 = 15.
  EXPECT_EQ(fs.WriteAt(h, 14, "Z", 1), 0) << "past the end: the gap is zeros";
  std::uint64_t size = 0;
  EXPECT_EQ(fs.Size(h, size), 0);
  EXPECT_EQ(size, 15u);
  EXPECT_EQ(fs.Close(h), 0);
  EXPECT_EQ(this->b.Contents("T.DBF"), std::string("01234567ABCD\0\0Z", 15));
  EXPECT_EQ(fs.Close(h), 103);
  EXPECT_EQ(fs.ReadAt(h, 0, buf, 1), 103);
  EXPECT_EQ(fs.WriteAt(h, 0, "x", 1), 103);
  EXPECT_EQ(fs.Size(h, size), 103);
  std::uint8_t attr = 0xFF;
  EXPECT_EQ(fs.GetAttribute(this->b.Path("T.DBF"), attr), 0);
  EXPECT_EQ(fs.SetAttribute(this->b.Path("T.DBF"), attr | 0x80), 0);
}

TYPED_TEST(FileSystemContract, LocksBelongToTheHandle) {
  FileSystem& fs = this->b.Files();
  this->b.Create("T.DBF", std::string(64, ' '));
  FileHandle a = this->OpenOk("T.DBF");
  FileHandle b = this->OpenOk("T.DBF");
  FileHandle c = this->OpenOk("T.DBF");
  // Handle a now holds bytes 4 to 7. The request for 6 to 15 meets it in 6 and 7, while 8 to 11
  // starts just past its end.
  EXPECT_EQ(fs.Lock(a, 4, 4), 0);
  EXPECT_EQ(fs.Lock(a, 4, 4), 0) << "the holder may ask again";
  EXPECT_EQ(fs.Lock(b, 6, 10), 33) << "an overlapping range of another handle";
  EXPECT_EQ(fs.Lock(b, 8, 4), 0) << "the bytes next to it are free";
  // POSIX record locks taken with plain fcntl belong to the process and are dropped when it closes
  // any descriptor of the file. Closing c checks that the lock of a does not go that way.
  EXPECT_EQ(fs.Close(c), 0);
  EXPECT_EQ(fs.Lock(b, 4, 1), 33) << "closing another handle keeps the lock";
  auto other = this->b.SecondWorkstation();
  FileHandle d = kNoFile;
  ASSERT_EQ(other->Open(this->b.Path("T.DBF"), d), 0);
  EXPECT_EQ(other->Lock(d, 0, 0x7FFFFFFF), 33) << "and so does another workstation";
  EXPECT_EQ(fs.Unlock(a, 4, 4), 0);
  EXPECT_EQ(fs.Unlock(a, 4, 4), 0) << "unlocking what is not held succeeds";
  // b adds 4 to 7 to the 8 to 11 it still holds, so its Close has two ranges to drop before d can
  // lock the whole span.
  EXPECT_EQ(fs.Lock(b, 4, 4), 0);
  EXPECT_EQ(fs.Close(b), 0);
  EXPECT_EQ(other->Lock(d, 0, 0x7FFFFFFF), 0) << "closing the holder drops its locks";
  EXPECT_EQ(fs.Lock(a, 4, 4), 33);
  EXPECT_EQ(other->Close(d), 0);
  EXPECT_EQ(fs.Close(a), 0);
}

TYPED_TEST(FileSystemContract, FindsNamesThatDifferOnlyInCase) {
  FileSystem& fs = this->b.Files();
  this->b.Create("Q7K.DBT", "m");
  EXPECT_EQ(fs.FindCaseVariant(this->b.Path("Q7k.DBT")), this->b.Path("Q7K.DBT"));
  EXPECT_EQ(fs.FindCaseVariant(this->b.Path("Q7k.DBF")), "");
  EXPECT_EQ(fs.FindCaseVariant(this->b.Path("Q7K.DBT")), "") << "the exact name is no variant";
}

// The calls that replace a small private file whole: a new file that is
// never an old one, its bytes synced, a rename over the old name.
TYPED_TEST(FileSystemContract, ReplacesPrivateFilesWhole) {
  FileSystem& fs = this->b.Files();
  FileHandle h = kNoFile;
  ASSERT_EQ(fs.MakePrivateFolder(this->b.Path("state/vortan")), 0);
  ASSERT_EQ(fs.MakePrivateFolder(this->b.Path("state/vortan")), 0) << "there already";
  const std::string next = this->b.Path("state/vortan/e.json.new");
  const std::string file = this->b.Path("state/vortan/e.json");
  ASSERT_EQ(fs.CreateNew(next, h), 0);
  EXPECT_EQ(fs.WriteAt(h, 0, "new", 3), 0);
  EXPECT_EQ(fs.Sync(h), 0);
  EXPECT_EQ(fs.Close(h), 0);
  EXPECT_EQ(fs.CreateNew(next, h), 80) << "never an old file";
  EXPECT_EQ(h, kNoFile);
  // Puts an old file at the target, so the Rename has to replace it and not just move into a free
  // name.
  this->b.Create("state/vortan/e.json", "old");
  EXPECT_EQ(fs.Rename(next, file), 0);
  EXPECT_EQ(this->b.Contents("state/vortan/e.json"), "new");
  EXPECT_EQ(fs.Open(next, h), 2);
  EXPECT_EQ(fs.Rename(next, file), 2);
  EXPECT_EQ(fs.Remove(file), 0);
  EXPECT_EQ(fs.Remove(file), 2);
  EXPECT_EQ(fs.CreateNew(this->b.Path("nodir/e.json"), h), 3);
  // The trailing slash must go, and a path already resolved must come back unchanged. Just the
  // ending is compared because the temporary folder may itself be reached through a link.
  const std::string real = fs.RealPath(this->b.Path("state/vortan/"));
  EXPECT_TRUE(real.ends_with("state/vortan")) << real;
  EXPECT_EQ(fs.RealPath(real), real);
  EXPECT_EQ(fs.RealPath(this->b.Path("missing")), "");
}

}  // namespace
}  // namespace vortan::platform
