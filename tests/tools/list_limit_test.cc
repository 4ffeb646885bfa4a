// list --limit reads from the newest record back and stops: the reads of
// record bytes, counted through the file system, are no more than the
// records it prints and the deleted ones it skips, whatever the log's size.
#include <gtest/gtest.h>

#include "platform/memory_files.h"
#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

// Counts the reads of the table's records (behind its header) and the
// records they cover.
class RecordReads : public platform::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  int OpenReadOnly(const std::string& path, platform::FileHandle& handle) override {
    const int r = FileSystemWrapper::OpenReadOnly(path, handle);
    if (r == 0 && path.ends_with("Q7k.DBF")) table_ = handle;
    return r;
  }
  int ReadAt(platform::FileHandle handle, std::uint64_t offset, void* buf, std::size_t n) override {
    if (handle == table_ && offset >= kHeader) {
      ++calls;
      records += (n + 511) / 512;
    }
    return FileSystemWrapper::ReadAt(handle, offset, buf, n);
  }
  static constexpr std::uint64_t kHeader = 32 + 21 * 32 + 1;
  int calls = 0;
  std::size_t records = 0;

 private:
  platform::FileHandle table_ = platform::kNoFile;
};

TEST(ListLimit, ReadsFromTheNewestBackAndStops) {
  for (const int size : {300, 3000}) {
    SCOPED_TRACE(size);
    testing::ToolTestEnv t;
    testing::LogFixture log;
    for (int i = 1; i <= size; ++i) {
      // Two of the newest twelve are deleted.
      const bool deleted = i == size - 1 || i == size - 4;
      log.Add({{"FN01", "R-" + std::to_string(i)}, {"STARTDATE", "05/06/24"}, {"STARTTIME", "09:15"}},
              "memo " + std::to_string(i), deleted);
    }
    t.Put(log);
    RecordReads counted(t.files);
    t.through = &counted;
    ASSERT_EQ(t.Run(RunList, {"--limit", "10", "/log"}), kExitOk) << t.err.str();
    const std::string out = t.out.str();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 11) << out;  // the header line and ten
    EXPECT_NE(out.find("R-" + std::to_string(size)), std::string::npos);
    EXPECT_NE(out.find("R-" + std::to_string(size - 11)), std::string::npos) << "the tenth live one";
    EXPECT_EQ(out.find("R-" + std::to_string(size - 12)), std::string::npos);
    // Opening the table fills its one-record window (one read); each of
    // the two passes (widths, then lines) reads from the newest back in
    // reads of first ten records and then twice as many as the last: no
    // more reads than records it looks at, covering at most three times
    // as many, on both sizes alike.
    EXPECT_LE(counted.calls, 1 + 2 * 12);
    EXPECT_LE(counted.records, 1 + 2 * (3 * 12u));
  }
}

}  // namespace
}  // namespace vortan::tools
