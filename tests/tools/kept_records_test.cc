// import's scratch file with each call of the file system failing in turn:
// the records come back as they went in, or the failure is told and no
// record comes back wrong; the scratch file is gone afterwards.
#include <gtest/gtest.h>

#include "formats/formats.h"
#include "platform/memory_files.h"
#include "tests/tools/tool_test_env.h"

namespace vortan::tools {
namespace {

using platform::FileOp;

class KeptRecordsFaults : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  KeptRecordsFaults() {
    environment["TMPDIR"] = "/tmp";
    files.AddFolder("/tmp");
  }
};

TEST_F(KeptRecordsFaults, EachCallFailingInTurnLosesNoRecordUntold) {
  // Memos of up to 3,000 bytes, 4 KB kept in memory: many spills, and
  // records lying across the pieces read back.
  std::vector<ImportedRecord> input(60);
  for (std::size_t i = 0; i < input.size(); ++i) {
    input[i].values.FN01 = "R-" + std::to_string(i);
    input[i].memo = std::string(i * 97 % 3000, static_cast<char>('a' + i % 26));
    input[i].deleted = i % 7 == 0;
  }
  platform::FaultyFileSystem faulty(files);
  through = &faulty;
  const std::string scratch = "/tmp/vortan-import-" + std::to_string(clock.MonotonicMs()) + "-0";
  for (const FileOp op : {FileOp::Create, FileOp::Write, FileOp::Read, FileOp::Close, FileOp::Remove}) {
    for (int nth = 1;; ++nth) {
      faulty.Reset();
      faulty.FailNth(op, nth, 5);
      bool added = true;
      std::vector<ImportedRecord> back;
      std::string error;
      {
        ToolEnv env = Env();
        KeptRecords kept(env, 4096);
        for (const ImportedRecord& r : input)
          if (!(added = kept.Add(r))) break;
        ImportedRecord r;
        while (added && kept.Next(r)) back.push_back(r);
        error = kept.Error();
      }
      if (faulty.Calls(op) < nth) break;  // no such call: this kind is done
      SCOPED_TRACE("call " + std::to_string(nth) + " of kind " + std::to_string(static_cast<int>(op)) +
                   " failing: " + error);
      ASSERT_LE(back.size(), input.size());
      for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].values.FN01.str(), input[i].values.FN01.str());
        EXPECT_EQ(back[i].memo, input[i].memo);
        EXPECT_EQ(back[i].deleted, input[i].deleted);
      }
      if (!added || back.size() < input.size()) {
        EXPECT_NE(error.find("/tmp/"), std::string::npos) << "the failure is told, naming the place";
      } else {
        EXPECT_EQ(error, "");
      }
      // Only a failed removal leaves the file behind.
      EXPECT_EQ(files.Exists(scratch), op == FileOp::Remove);
    }
  }
  through = nullptr;
}

}  // namespace
}  // namespace vortan::tools
