// The record print-out, byte by byte: its layout, the memo lines, which
// memo goes with the fields, printer statuses that print nothing, and a
// write that fails half-way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/screens.h"
#include "screens/screens_steps.h"
#include "tests/logrec/log_fixture.h"

namespace vortan::screens {
namespace {

using logrec::testing::LogBuilder;
using logrec::testing::Workstation;

// MemoPart searches for this line whole, CR LF included, so the text it returns starts at the
// first memo byte. If the printed line differs by one byte, MemoPart gives "<no separator>".
const std::string kSeparator =
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\r\n";

// Fills a value with blanks up to its printed width: Pad("LS1", 6) adds three. The value must not
// be longer than width, since the subtraction is unsigned and would wrap to a huge count.
std::string Pad(const std::string& value, std::size_t width) {
  return value + std::string(width - value.size(), ' ');
}

// A workstation showing record `shown` of a log whose records carry these
// memos, as browse leaves it after showing the record.
struct PrintRun {
  // ASSERT macros can't be used in a constructor, so the outcome is kept in `opened` for the test
  // to assert before it prints. CurrentRecNo is set before LoadRecord, which reads that record,
  // and WorkRecord is copied last because it takes what was loaded. FN01 is the same in every
  // record, so only the memo tells them apart.
  explicit PrintRun(const std::vector<std::string>& memos, int shown = 1) {
    LogBuilder log;
    for (const std::string& memo : memos) log.Add({{"FN01", "A-100"}}, memo);
    ws.Install(log);
    opened = ws.Open();
    ws.state.CurrentRecNo = shown;
    opened = opened && LoadRecord(ws.context);
    ws.state.WorkRecord = ws.state.TransferRecord;
  }
  // What the print-out holds after the separator line.
  std::string MemoPart() const {
    const std::string& out = ws.mp.printer.output;
    // Finds the first separator only, so output left from an earlier print-out would be returned
    // instead of the latest one.
    std::size_t at = out.find(kSeparator);
    return at == std::string::npos ? "<no separator>" : out.substr(at + kSeparator.size());
  }
  Workstation ws;
  bool opened = false;
};

TEST(PrintRecordTest, LayoutOfAFullRecord) {
  const std::map<std::string, std::string> values = {
      {"FN01", "A-100"},      {"FN02", "J. Smith & Sons"}, {"FN03", "Jo Smith"},  {"FN04", "Acme Ltd"},
      {"FN05", "1 High St"},  {"FN06", "555-0100"},        {"FN07", "Leeds"},     {"FN08", "LS1"},
      {"FN09", "45.00"},      {"FN10", "Audit"},           {"FN11", "AC-7"},      {"FN12", "monthly"},
      {"FN13", "Year end"},   {"FN14", "Call back"},       {"FN15", "jsmith"},    {"STARTDATE", "05/06/24"},
      {"STARTTIME", "09:15"}, {"STOPDATE", "05/07/24"},    {"STOPTIME", "10:40"}, {"ELAPSETIME", "01:25"}};
  LogBuilder log;
  // Six empty records put the full one at number 7, a one-digit number that shows the padding in
  // the first line.
  for (int i = 1; i < 7; ++i) log.Add({});
  log.Add(values, "First line\r\nSecond line");
  Workstation ws;
  ws.Install(log);
  ASSERT_TRUE(ws.Open());
  ws.state.CurrentRecNo = 7;
  ASSERT_TRUE(LoadRecord(ws.context));
  ws.state.WorkRecord = ws.state.TransferRecord;
  PrintRecord(ws.context);

  // The widths given below are the printed widths of the values. Labels run straight into their
  // values, as in "File NoA-100", and at() throws on a name missing from the map.
  auto v = [&](const char* name, std::size_t width) { return Pad(values.at(name), width); };
  const std::string expected =
      "Record Number:    7\r\n"
      "Start: 05/06/24   09:15  Stop: 05/07/24   10:40  ET: 01:25\r\n"
      "File No" +
      v("FN01", 10) + "  File Desc" + v("FN02", 31) + "  User" + v("FN15", 7) + "\r\n" + "Contact" +
      v("FN03", 67) + "\r\n" + "Company" + v("FN04", 67) + "\r\n" + "Address" + v("FN05", 67) + "\r\n" +
      "Phone" + v("FN06", 18) + "  Town" + v("FN07", 10) + "  Zip" + v("FN08", 6) + "  Rate" + v("FN09", 9) +
      "\r\n" + "Project" + v("FN10", 16) + "  Account" + v("FN11", 15) + "  Billing" + v("FN12", 15) +
      "\r\n" + "Subject" + v("FN13", 68) + "\r\n" + "Follow up on" + v("FN14", 64) + "\r\n" + kSeparator +
      "First line\r\n"
      "Second line\r\n"
      "\r\n"
      "\r\n";
  EXPECT_EQ(ws.mp.printer.output, expected);
  EXPECT_EQ(ws.mp.printer.jobs, 1);

  // A number of more than four digits takes the room it needs.
  ws.mp.printer.output.clear();
  // The log has no record 12345: the number comes from the state alone, while the fields are still
  // those of record 7. Only the first line is compared, 20 characters and CR LF.
  ws.state.CurrentRecNo = 12345;
  PrintRecord(ws.context);
  EXPECT_EQ(ws.mp.printer.output.substr(0, 22), "Record Number: 12345\r\n");
}

TEST(PrintRecordTest, MemoLines) {
  const std::string line100(100, 'm');
  struct Case {
    const char* name;
    std::string memo;
    std::string printed;  // after the separator
  };
  // Two empty lines close each print-out, so an empty memo gives three CR LF pairs: its own line
  // and those two. The 100-letter line loses its last 24 letters and isn't wrapped. The literals
  // are split after \x1B because the E that follows would otherwise be read as another hex digit.
  const Case cases[] = {
      {"empty memo: one empty line", "", "\r\n\r\n\r\n"},
      {"a closing CR LF gives one more empty line", "a\r\nb\r\n", "a\r\nb\r\n\r\n\r\n\r\n"},
      {"a long line prints its first 76", line100 + "\r\nnext",
       line100.substr(0, 76) + "\r\nnext\r\n\r\n\r\n"},
      {"control bytes pass unchanged",
       "\x1B"
       "E\x0C\x07\xB3",
       "\x1B"
       "E\x0C\x07\xB3\r\n\r\n\r\n"},
  };
  for (const Case& tc : cases) {
    PrintRun run({tc.memo});
    ASSERT_TRUE(run.opened) << tc.name;
    PrintRecord(run.ws.context);
    EXPECT_EQ(run.MemoPart(), tc.printed) << tc.name;
  }
}

TEST(PrintRecordTest, PrintsOnlyWhenThePrinterReportsExactly0x90) {
  // 0x10 and 0x80 each hold one of the two bits of 0x90, while 0x98, 0xB0, 0xD0 and 0x91 hold both
  // and one more. A test of single bits or a mask would therefore let some of these print. The
  // loop uses int so that a failure shows a number, not a character.
  for (int status : {0x00, 0x10, 0x80, 0x88, 0x98, 0xB0, 0xD0, 0x91, 0x18, 0xFF}) {
    PrintRun run({"memo"});
    ASSERT_TRUE(run.opened);
    run.ws.mp.printer.status = static_cast<std::uint8_t>(status);
    // Taken before the call, so that a message drawn on one of these rows would show as a
    // difference.
    const std::string screenBefore = run.ws.Row(1) + run.ws.Row(13) + run.ws.Row(17);
    PrintRecord(run.ws.context);
    EXPECT_EQ(run.ws.mp.printer.output, "") << status;
    EXPECT_EQ(run.ws.mp.printer.jobs, 0) << status;
    EXPECT_EQ(run.ws.Row(1) + run.ws.Row(13) + run.ws.Row(17), screenBefore) << status;
  }
}

// The memo being edited goes with the entry's own fields only; a record
// browsed or found meanwhile prints its stored memo.
TEST(PrintRecordTest, MemoThatGoesWithTheFields) {
  struct Case {
    const char* name;
    // The rows below fill these flags by position, so a changed order would still compile but test
    // other states.
    bool timerOn, escaped, browse, find, memoEdited, newMemoPending;
    std::string printed;
  };
  const std::string stored = "stored memo\r\n\r\n\r\n";
  const std::string edited = "edited, not saved\r\n\r\n\r\n";
  // With the timer on and neither browse nor find, memoEdited selects the edit buffer,
  // newMemoPending an empty memo, and neither of them the stored memo. The last three rows set
  // memoEdited as well, yet browse or find makes the stored memo print.
  const Case cases[] = {
      {"browse, nothing being entered", false, false, true, false, false, false, stored},
      {"entry after the memo editor", true, false, false, false, true, false, edited},
      {"new entry, memo never opened", true, false, false, false, false, true, "\r\n\r\n\r\n"},
      {"taken record, memo never opened", true, false, false, false, false, false, stored},
      {"browsing while an entry is parked", true, true, true, false, true, false, stored},
      {"finding while an entry is parked", true, true, false, true, true, true, stored},
      {"browsing after a refused rewrite", true, false, true, false, true, false, stored},
  };
  for (const Case& tc : cases) {
    PrintRun run({"stored memo"});
    ASSERT_TRUE(run.opened) << tc.name;
    LogState& s = run.ws.state;
    // Filled in every case, also where it must not print, so that a wrong choice of memo shows up
    // in the output.
    SetMemoText(s.MemoEditBuffer, "edited, not saved");
    s.TimerOn = tc.timerOn;
    s.EditEscaped = tc.escaped;
    s.BrowseMode = tc.browse;
    s.FindMode = tc.find;
    s.MemoEdited = tc.memoEdited;
    s.NewMemoPending = tc.newMemoPending;
    PrintRecord(run.ws.context);
    EXPECT_EQ(run.MemoPart(), tc.printed) << tc.name;
  }
}

TEST(PrintRecordTest, FailedWriteEndsThePrintOutAndIsNotReportedLater) {
  PrintRun run({"line 1\r\nline 2\r\nline 3"});
  ASSERT_TRUE(run.opened);
  platform::RecordingPrinter& printer = run.ws.mp.printer;
  printer.failAfterWrites = 2;  // the head and the first memo line
  PrintRecord(run.ws.context);
  EXPECT_EQ(run.MemoPart(), "line 1\r\n");
  EXPECT_EQ(printer.jobs, 1);
  // The printer's failure must not be left behind as the engine's last status.
  EXPECT_EQ(run.ws.Last(), dbf::EngineStatus::Ok);
  EXPECT_EQ(run.ws.RowText(13), "");  // no error box

  // A negative count turns the failure off. The output is cleared as well, because MemoPart would
  // otherwise start at the cut-off print-out; the complete second one shows that the failure left
  // nothing behind.
  printer.failAfterWrites = -1;
  printer.output.clear();
  PrintRecord(run.ws.context);
  EXPECT_EQ(run.MemoPart(), "line 1\r\nline 2\r\nline 3\r\n\r\n\r\n");
}

}  // namespace
}  // namespace vortan::screens
