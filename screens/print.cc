// The record print-out: the record on the screen with its labels, stamps
// and memo, sent to the printer as CR LF lines.
#include <string>

#include "screens/screens_steps.h"

namespace vortan::screens {
namespace {

constexpr std::uint8_t kPrinterReady = 0x90;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kSeparator =
    "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";

// Which fields share a print line, by field number 1..15.
constexpr std::array<std::array<int, 4>, 8> kPrintLines = {{
    {1, 2, 15, 0},
    {3, 0, 0, 0},
    {4, 0, 0, 0},
    {5, 0, 0, 0},
    {6, 7, 8, 9},
    {10, 11, 12, 0},
    {13, 0, 0, 0},
    {14, 0, 0, 0},
}};

std::string RightAligned(std::int32_t n, std::size_t width) {
  std::string digits = std::to_string(n);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

// The memo that goes with the fields being printed.  Only the entry's own
// fields (Ctrl-O while a record is entered, not a record browsed or found
// meanwhile) print the memo being edited; a new record whose memo was never
// opened has an empty one.  Every other record prints its stored memo.
const MemoArea& MemoToPrint(LogContext& c, const MemoArea& emptyMemo) {
  LogState& s = c.state;
  bool inEntry = s.TimerOn && !s.EditEscaped && !s.BrowseMode && !s.FindMode;
  if (inEntry && s.MemoEdited) return s.MemoEditBuffer;
  if (inEntry && s.NewMemoPending) return emptyMemo;
  LoadMemo(c);
  return s.MemoText;
}

std::string PrintOutHead(const LogRecord& r, std::int32_t recNo, const LogConfig& config) {
  std::string out;
  out.append("Record Number: ").append(RightAligned(recNo, 4)).append(kLineEnd);
  out.append("Start: ").append(r.STARTDATE.view()).append("   ").append(r.STARTTIME.view());
  out.append("  Stop: ").append(r.STOPDATE.view()).append("   ").append(r.STOPTIME.view());
  out.append("  ET: ").append(r.ELAPSETIME.view()).append(kLineEnd);
  for (const auto& line : kPrintLines) {
    for (std::size_t i = 0; i < line.size() && line[i] != 0; ++i) {
      int n = line[i];
      if (i > 0) out.append("  ");
      out.append(config.FieldLabels[n - 1]).append((r.*kLogFields[n - 1].member).view());
    }
    out.append(kLineEnd);
  }
  out.append(kSeparator).append(kLineEnd);
  return out;
}

}  // namespace

void PrintRecord(LogContext& c) {
  platform::Printer& printer = c.platform.printer;
  if (printer.Status() != kPrinterReady) return;

  const MemoArea emptyMemo = EmptyMemoArea();
  const MemoArea& memo = MemoToPrint(c, emptyMemo);
  // One write per line: a write that fails ends the print-out there, and
  // nothing of it is kept to be reported later.
  bool ok = printer.Write(PrintOutHead(c.state.WorkRecord, c.state.CurrentRecNo, c.config));
  std::size_t position = 0;
  bool atEnd = false;
  std::string line;
  while (ok && !atEnd) {
    NextMemoLine(memo, position, line, atEnd);
    line.append(kLineEnd);
    ok = printer.Write(line);
  }
  if (ok) printer.Write("\r\n\r\n");
  printer.EndJob();
}

}  // namespace vortan::screens
