// report --html: the page's parts and escaping, and a write that fails at
// any call leaving an earlier page whole and no part file behind.
#include <gtest/gtest.h>

#include "platform/memory_files.h"
#include "reports/reports.h"
#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

// Runs the report command over a small log in memory files and checks the HTML page it writes. The
// constructor sets up two records, an output folder and a fixed clock, and each test runs the
// command and reads the page back through Page(). The second test also routes the command's file
// calls through a wrapper that can make a chosen call fail.
class ReportPageTest : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  ReportPageTest() {
    LogFixture log;
    auto add = [&](std::string client, std::string project, std::string date, std::string start,
                   std::string stop, std::string elapsed) {
      log.Add({{"FN01", client},
               {"FN04", project},
               {"STARTDATE", date},
               {"STARTTIME", start},
               {"STOPDATE", date},
               {"STOPTIME", stop},
               {"ELAPSETIME", elapsed}});
    };
    add("Acme", "M\x81ller & <Co>", "12/14/26", "09:00", "10:30", "01:30");  // ü in code page 437
    add("Zeta", "'x' \"y\"", "12/15/26", "13:00", "14:00", "01:00");
    Put(log);
    files.AddFolder("/out");
    // A Wednesday in the same week as both records, so the page's current week holds the two of
    // them.
    clock.Set(2026, 12, 16, 12, 0);
  }
  // Gives an empty string when the page can't be opened, so a missing page and an empty one look
  // alike to the caller.
  std::string Page() {
    std::string bytes;
    platform::FileHandle h = platform::kNoFile;
    if (files.Open("/out/r.html", h) != 0) return "";
    std::uint64_t size = 0;
    (void)files.Size(h, size);
    bytes.resize(size);
    (void)files.ReadAt(h, 0, bytes.data(), bytes.size());
    (void)files.Close(h);
    return bytes;
  }
};

TEST_F(ReportPageTest, OneSelfContainedPageWithEveryTextEscaped) {
  ASSERT_EQ(ToolTestEnv::Run(RunReport, {"--by", "FN01,FN04", "--html", "/out/r.html", "/log"}), kExitOk)
      << err.str();
  EXPECT_EQ(out.str(), "");
  const std::string page = Page();
  // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
  // test.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  // Nothing fetched, nothing run.
  for (const char* absent : {"<script", "<link", "src=", "href=", "@import", "url("})
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
  // The stored byte 81 has to come out as the UTF-8 pair C3 BC.
  EXPECT_NE(page.find("<td>M\xC3\xBCller &amp; &lt;Co&gt;</td>"), std::string::npos);
  EXPECT_NE(page.find("&#39;x&#39; &quot;y&quot;"), std::string::npos);
  EXPECT_NE(page.find("@page{size:A4"), std::string::npos);
  // 90 and 60 minutes make 150, shown as 2:30.
  EXPECT_NE(page.find("<tfoot><tr class=\"grand\"><td>Total</td><td data-minutes=\"150\">2:30</td>"),
            std::string::npos);
  // A bar per client; the week of today with each record's span.
  std::size_t bars = 0, spans = 0;
  // The ++at steps off the match just counted; without it find would return the same place
  // forever.
  for (std::size_t at = 0; (at = page.find("class=\"bar\"", at)) != std::string::npos; ++at) ++bars;
  for (std::size_t at = 0; (at = page.find("class=\"span\"", at)) != std::string::npos; ++at) ++spans;
  EXPECT_EQ(bars, 2u);
  EXPECT_EQ(spans, 2u);
  EXPECT_NE(page.find("The week 2026-12-14 to 2026-12-20"), std::string::npos);
  // The ampersands that escaping brings in must not be escaped again: < gives &lt; and not
  // &amp;lt;.
  EXPECT_EQ(HtmlEscaped("<a href='x'>&\"</a>"), "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;");
}

TEST_F(ReportPageTest, AFailedWriteLeavesTheEarlierPageAndNoPart) {
  files.PutFile("/out/r.html", "earlier");
  platform::FaultyFileSystem faulty(files);
  through = &faulty;
  // The writing calls the page takes, each failing in turn: the last of
  // their kind in a whole run, as reading the log makes none of them.
  for (const platform::FileOp op : {platform::FileOp::Create, platform::FileOp::Write, platform::FileOp::Sync,
                                    platform::FileOp::Rename}) {
    faulty.Reset();
    ASSERT_EQ(ToolTestEnv::Run(RunReport, {"--html", "/out/r.html", "/log"}), kExitOk);
    // A run without faults tells how many calls of this kind there are. If it makes three writes,
    // the third is the one to fail below.
    const int before = faulty.Calls(op);
    // The successful run has just replaced the page, so the earlier text must be put back before
    // the failing one.
    files.PutFile("/out/r.html", "earlier");
    faulty.Reset();
    faulty.FailNth(op, before, 5);
    EXPECT_EQ(ToolTestEnv::Run(RunReport, {"--html", "/out/r.html", "/log"}), kExitWriteFailed)
        << static_cast<int>(op);
    EXPECT_NE(err.str().find("cannot write the page /out/r.html"), std::string::npos) << err.str();
    EXPECT_EQ(Page(), "earlier") << static_cast<int>(op);
    platform::FileHandle h = platform::kNoFile;
    EXPECT_NE(files.Open("/out/r.html.part", h), 0) << static_cast<int>(op);
  }
  // The wrapper is local to this test, and the last two runs need no faults.
  through = nullptr;
  EXPECT_EQ(ToolTestEnv::Run(RunReport, {"--html", "-", "/log"}), kExitUsage);
  EXPECT_EQ(ToolTestEnv::Run(RunReport, {"--html", "/out/r.html", "--csv", "/log"}), kExitUsage);
}

}  // namespace
}  // namespace vortan::tools
