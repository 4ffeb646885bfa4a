// import reading standard input as it comes: JSON Lines in pieces of whole
// lines, and the checked records kept aside in a scratch file once they
// are many, with the same records stored as from the input read whole.
#include <gtest/gtest.h>

#include "platform/memory_files.h"
#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "toolbase/record_store.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

// The records share one start and stop and one network name: the import
// says how many overlaps it brought in.
constexpr std::string_view kImported3000 =
    "3000 records imported as records 1 to 3000\n"
    "2999 overlaps of one network name among them (check --overlaps lists them)\n";

using testing::LogFixture;

class ImportStreaming : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  ImportStreaming() {
    environment["NETNAME"] = "kim";
    environment["TMPDIR"] = "/tmp";
    files.AddFolder("/tmp");
  }
  // import of input into dir, standard input read in the pieces asked for
  // (streamed) or given whole.
  int Import(const std::string& input, const std::string& dir, bool streamed, bool csv = false) {
    Put(LogFixture(), dir);
    out.str("");
    err.str("");
    ToolEnv env = Env();
    std::size_t at = 0;
    if (streamed) {
      env.readInput = [&](char* buffer, std::size_t size) {
        const std::size_t n = std::min(size, input.size() - at);
        std::copy_n(input.data() + at, n, buffer);
        at += n;
        return static_cast<long>(n);
      };
    } else {
      userFiles["-"] = input;
    }
    std::vector<std::string> args = {dir};
    if (csv) args.insert(args.begin(), "--csv");
    return RunImport(env, args);
  }
  std::string ExportOf(const std::string& dir) {
    const std::vector<std::string> args = {"--jsonl", dir};
    EXPECT_EQ(ToolTestEnv::Run(RunExport, args), kExitOk) << err.str();
    return out.str();
  }
  // n records as export writes them, each memo of memoLength characters.
  static std::string Lines(int n, std::size_t memoLength) {
    std::string text;
    for (int i = 1; i <= n; ++i) {
      std::string memo;
      while (memo.size() < memoLength)
        memo += memo.size() % 70 == 69 ? "\\n" : memo.size() % 9 ? "m" : "\u00fc";
      text += "{\"FN01\": \"F-" + std::to_string(i) + "\", \"FN02\": \"caf\u00e9 " + std::to_string(i) +
              "\", \"start\": \"2024-05-06T09:15\", \"stop\": \"2024-05-06T10:40\", \"memo\": \"" + memo +
              "\"}\n";
    }
    return text;
  }
};

TEST_F(ImportStreaming, PiecesOfLinesStoreWhatTheWholeInputStores) {
  // About 1.7 MB: more than one piece of standard input.
  const std::string input = Lines(3000, 560);
  ASSERT_EQ(Import(input, "/whole", false), kExitOk) << err.str();
  ASSERT_EQ(Import(input, "/pieces", true), kExitOk) << err.str();
  EXPECT_EQ(out.str(), kImported3000);
  EXPECT_EQ(ExportOf("/pieces"), ExportOf("/whole"));

  // Objects laid over several lines, some cut by a piece's end, are read
  // whole all the same.
  std::string spread = input;
  for (std::size_t at = 0; (at = spread.find("\", \"", at)) != std::string::npos; at += 5)
    spread.replace(at, 4, "\",\n \"");
  ASSERT_EQ(Import(spread, "/spread", true), kExitOk) << err.str();
  EXPECT_EQ(out.str(), kImported3000);
  EXPECT_EQ(ExportOf("/spread"), ExportOf("/whole"));

  // A refused line far into the input is named by its line in the input,
  // and nothing is written.
  std::string bad = input;
  const std::size_t line2900 = [&] {
    std::size_t at = 0;
    for (int i = 1; i < 2900; ++i) at = bad.find('\n', at) + 1;
    return at;
  }();
  bad.insert(line2900, "{\"FN01\": 12}\n");
  EXPECT_EQ(Import(bad, "/refused", true), kExitUsage);
  EXPECT_NE(err.str().find("line 2900: \"FN01\": give a text in double quotes"), std::string::npos)
      << err.str();
  EXPECT_EQ(logrec::testing::TableView(files.FileBytes("/refused/Q7k.DBF")).RecordCount(), 0u);
}

// A JSON array and CSV are read element by element as the input comes:
// elements that lie across the pieces, a memo's line breaks inside a
// quoted CSV field among them, store what the input read whole stores, and
// a fault is told as it is told of the whole input.
TEST_F(ImportStreaming, ArraysAndCsvStoreWhatTheWholeInputStores) {
  const std::string lines = Lines(3000, 560);
  std::string array = "[\n";
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find('\n', at);
    array += (at ? ",\n" : "") + lines.substr(at, end - at);
    at = end + 1;
  }
  array += "\n]\n";
  ASSERT_EQ(Import(array, "/whole", false), kExitOk) << err.str();
  const std::string stored = ExportOf("/whole");
  ASSERT_EQ(Import(array, "/array", true), kExitOk) << err.str();
  EXPECT_EQ(out.str(), kImported3000);
  EXPECT_EQ(ExportOf("/array"), stored);

  const std::string csv = [&] {
    const std::vector<std::string> args = {"--csv", "/whole"};
    EXPECT_EQ(ToolTestEnv::Run(RunExport, args), kExitOk) << err.str();
    return out.str();
  }();
  ASSERT_GT(csv.size(), 1u << 20) << "more than one piece";
  ASSERT_EQ(Import(csv, "/csv", true, true), kExitOk) << err.str();
  EXPECT_EQ(out.str(), kImported3000);
  EXPECT_EQ(ExportOf("/csv"), stored);

  // Faults far in, and at the end, told alike both ways.
  struct Case {
    std::string input;
    std::string told;
  };
  std::string badValue = array, cut = array.substr(0, array.size() - 3), trailing = array + "x\n";
  badValue.insert(badValue.find("{\"FN01\": \"F-2900\""), "{\"FN01\": nope},\n");
  // An object longer than the input's pieces is read again with more.
  const std::string big = "[" + lines.substr(0, lines.find('\n')) + ",\n{\"FN01\": \"x\", \"memo\": \"" +
                          std::string(5 << 19, 'm') + "\"}]";
  const Case cases[] = {{badValue, "'nope' is not a JSON value"},
                        {big, "line 2: \"memo\""},
                        {cut, "the input ends inside the array"},
                        {trailing, "text after the array"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Import(c.input, "/w", false), kExitUsage);
    const std::string whole = err.str();
    EXPECT_NE(whole.find(c.told), std::string::npos) << whole;
    EXPECT_EQ(Import(c.input, "/s", true), kExitUsage);
    EXPECT_EQ(err.str(), whole);
    EXPECT_EQ(logrec::testing::TableView(files.FileBytes("/s/Q7k.DBF")).RecordCount(), 0u);
  }
}

// An array on one line, as jq -c writes it: read in pieces like any other,
// its faults told at the same column as of the input read whole, however
// far into the line they are.
TEST_F(ImportStreaming, AnArrayOnOneLineIsReadInPiecesWithItsColumns) {
  const std::string lines = Lines(3000, 560);
  std::string array = "[";
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find('\n', at);
    array += (at ? "," : "") + lines.substr(at, end - at);
    at = end + 1;
  }
  ASSERT_GT(array.size(), 1u << 20) << "more than one piece";
  ASSERT_EQ(Import(lines, "/lines", false), kExitOk) << err.str();
  const std::string stored = ExportOf("/lines");
  ASSERT_EQ(Import(array + "]\n", "/array", true), kExitOk) << err.str();
  EXPECT_EQ(out.str(), kImported3000);
  EXPECT_EQ(ExportOf("/array"), stored);

  std::string control = array + "]", badValue = array + "]";
  control.insert(control.find("\"F-2900\"") + 2, "\t");
  badValue.insert(badValue.find("{\"FN01\": \"F-2950\""), "{\"FN01\": nope},");
  const std::string told[] = {
      "control character in a text (column " + std::to_string(control.find('\t') + 1) + ")",
      "'nope' is not a JSON value",
      "the input ends inside the array (column " + std::to_string(array.size() + 1) + ")"};
  const std::string inputs[] = {control, badValue, array};
  for (std::size_t i = 0; i < std::size(inputs); ++i) {
    EXPECT_EQ(Import(inputs[i], "/w", false), kExitUsage);
    const std::string whole = err.str();
    // One line holds every element: the refusal names the element too.
    EXPECT_NE(whole.find("line 1 (element "), std::string::npos) << whole;
    EXPECT_NE(whole.find(told[i]), std::string::npos) << whole;
    EXPECT_EQ(Import(inputs[i], "/s", true), kExitUsage);
    EXPECT_EQ(err.str(), whole);
  }
}

// A line, an element or a row far longer than any record is refused while
// it is read, once, without the rest of it held: after a JSON line the
// lines after it are still counted and read; an array or CSV cannot be
// told apart after it, and reading ends there.
TEST_F(ImportStreaming, ALineLongerThanAnyRecordIsRefusedAsItIsRead) {
  const std::string good = Lines(2, 20), huge(9u << 20, 'm');
  const std::string input = good + "{\"FN01\": \"x\", \"memo\": \"" + huge + "\"}\n" + good +
                            "{\"FN01\": nope}\n";
  EXPECT_EQ(Import(input, "/s", true), kExitUsage);
  EXPECT_EQ(err.str(),
            "vortan-tool import: line 3: longer than any record can be (8 MB and more)\n"
            "vortan-tool import: line 6: 'nope' is not a JSON value\n"
            "vortan-tool import: the input cannot be read; nothing was written\n");
  EXPECT_EQ(logrec::testing::TableView(files.FileBytes("/s/Q7k.DBF")).RecordCount(), 0u);

  struct Case {
    std::string input;
    bool csv;
    const char* told;
  };
  const Case cases[] = {
      {"[{\"FN01\": \"a\"},\n{\"FN01\": \"x\", \"memo\": \"" + huge + "\"}, {\"FN01\": \"b\"}]", false,
       "line 2: "},
      {"FN01,memo\na,\nx,\"" + huge + "\"\nb,\n", true, "line 3: "},
      {"FN01,memo\na,\nx," + huge + "\nb,\n", true, "line 3: "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Import(c.input, "/s", true, c.csv), kExitUsage);
    EXPECT_EQ(err.str(), "vortan-tool import: " + std::string(c.told) +
                             "longer than any record can be (8 MB and more)\n"
                             "vortan-tool import: the input cannot be read; nothing was written\n");
    EXPECT_EQ(logrec::testing::TableView(files.FileBytes("/s/Q7k.DBF")).RecordCount(), 0u);
  }
}

TEST_F(ImportStreaming, ManyCheckedRecordsWaitInAScratchFileThatGoesAfterwards) {
  // About 10 MB of checked records: more than are kept in memory.
  const std::string input = Lines(2800, 3900);
  ASSERT_EQ(Import(input, "/whole", false), kExitOk) << err.str();
  platform::FaultyFileSystem counted(files);
  through = &counted;
  ASSERT_EQ(Import(input, "/spilled", true), kExitOk) << err.str();
  // One scratch file, and beside the log one intent a batch, each removed
  // again.
  const int batches = (2800 + RecordStore::kBatchRecords - 1) / RecordStore::kBatchRecords;
  EXPECT_EQ(counted.Calls(platform::FileOp::Create), 1 + batches);
  EXPECT_EQ(counted.Calls(platform::FileOp::Remove), 1 + batches);
  through = nullptr;
  EXPECT_EQ(ExportOf("/spilled"), ExportOf("/whole"));

  // Without a place for it nothing is written.
  counted.Reset();
  counted.FailNth(platform::FileOp::Create, 1, 5);
  through = &counted;
  EXPECT_EQ(Import(input, "/nowhere", true), kExitWriteFailed);
  through = nullptr;
  EXPECT_NE(err.str().find("cannot make a file for the checked records in /tmp/"), std::string::npos)
      << err.str();
  EXPECT_EQ(logrec::testing::TableView(files.FileBytes("/nowhere/Q7k.DBF")).RecordCount(), 0u);
}

}  // namespace
}  // namespace vortan::tools
