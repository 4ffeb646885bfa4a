// The steps inside the screens' folder: what its own units call of each
// other (and its tests and benchmarks reach), beside what the shell calls
// through screens.h.
#pragma once

#include "screens/screens.h"

namespace vortan::screens {

// ---- row 2, the status line ------------------------------------------------

// The stamps on row 2, each over its placeholder in the frame's status
// text ("Start: ../../.. - ..:..  Stop: ../../.. - ..:..   ET: ..:..   Time:"
// from column 3): the record's member a shown record puts there, the
// column, and what a blanked record leaves.
constexpr int kStatusRow = 2;
struct StampColumn {
  BoundedText LogRecord::*member;
  int col;
  std::string_view blank;
};
enum StampIndex : std::size_t {
  kStartDateStamp,
  kStartTimeStamp,
  kStopDateStamp,
  kStopTimeStamp,
  kElapsedStamp
};
inline constexpr std::array<StampColumn, 5> kStampColumns{{
    {&LogRecord::STARTDATE, 10, "  /  /  "},
    {&LogRecord::STARTTIME, 21, "  :  "},
    {&LogRecord::STOPDATE, 34, "  /  /  "},
    {&LogRecord::STOPTIME, 45, "  :  "},
    {&LogRecord::ELAPSETIME, 57, "  :  "},
}};
constexpr int kClockColumn = 71;  // the time of day, hh:mm:ss

// ---- record_view.cc -------------------------------------------------------

// TransferRecord -> RecordBuffer by field name.  A field the table lacks is
// skipped silently and the rest are put all the same; only MEMOFLD's
// status is left in LastStatus, and shown in the error box when it failed.
void PutRecordValues(LogContext& c);
// RecordBuffer -> TransferRecord, each member the field's full width; a
// missing field leaves its member empty; MEMOFLD's result as for a put.
// Goes by the places the storage found when it opened the table.
void GetRecordValues(LogContext& c);
// Removes trailing characters of code 32 or below from FN01 to FN14 of
// WorkRecord.
void TrimRecordFields(LogContext& c);
// Trims FN15, draws the labels, the values and the stored memo.
void ShowWholeRecord(LogContext& c);
// Writes WorkRecord's values at their value columns (the stamps on row 2
// only while find or browse is active).
void ShowRecordValues(LogContext& c);
// Loads the memo of WorkRecord into MemoText and shows its first ten lines.
void ShowStoredMemo(LogContext& c);
// Blanks the memo rows 12 to 21.
void ClearMemoArea(LogContext& c);
// Takes one display line from the text at `position`: up to 76 characters,
// the rest of a longer line skipped.  Stops at CR (and the LF after it), at
// 26 or NUL, and at the end of the area, which set `atEnd`.
void NextMemoLine(const MemoArea& text, std::size_t& position, std::string& line, bool& atEnd);
// Shows the first ten lines of MemoEditBuffer over the memo rows.
void ShowEditedMemo(LogContext& c);

// ---- screen_layout.cc -----------------------------------------------------

void DrawLowerDivider(LogContext& c);
void DrawFieldLabels(LogContext& c);
// "TotalRec#" and "ReadRec#" on row 1, each number right-aligned in four
// columns; a longer one is shown whole, never over the title.
void DrawRecordCounters(LogContext& c, std::int32_t recordCount, std::int32_t recNo);
// The corners of the box browse and the save question draw over rows 22-23.
void DrawPromptBox(LogContext& c);
void ShowNotice(LogContext& c, std::string_view text);

// ---- clock.cc -------------------------------------------------------------

void ShowReturningNotice(LogContext& c, std::string_view text);
textkit::ClockParts TicksToClock(std::uint32_t ticks);

// ---- storage.cc -----------------------------------------------------------

// The error box: heading, beep, " Error #" with LastStatus (first three
// characters), the message (up to 48 characters), then a 3 s pause.
void ShowStorageError(LogContext& c, std::string_view message);
// MemoText := the memo WorkRecord.MEMOFLD names; MemoLoaded tells whether
// it was read from its blocks.  MemoText is emptied before the read, so an
// unreadable memo leaves it empty; a blank MEMOFLD is the empty memo, with
// no error box and MemoLoaded false (it has no blocks to rewrite).
void LoadMemo(LogContext& c);
// Reads record CurrentRecNo.  True only when it was read and is not marked
// deleted: then ReadSnapshot and RecordBuffer hold its bytes and
// TransferRecord its values; otherwise both keep their earlier content.
bool LoadRecord(LogContext& c);
// Stores MemoText and RecordBuffer as a new record at the end, then closes
// and reopens both files; CurrentRecNo becomes the new record's number.
// REQUIRES: PutRecordValues has filled RecordBuffer from TransferRecord.
void AppendLogRecord(LogContext& c);
// Rewrites record CurrentRecNo from RecordBuffer, its memo in new blocks at
// the end of the memo file, and not at all when MemoEdited is clear.
// False, with nothing written, when the record changed on disk since
// ReadSnapshot was read; otherwise true and LastStatus tells the outcome.
bool RewriteLogRecord(LogContext& c);
// Re-reads both files' headers under both locks (network mode only).
void RefreshLogFiles(LogContext& c);

// ---- record_entry.cc ------------------------------------------------------

// MemoText := the empty memo.
void ClearMemoText(LogState& state);
// Runs the memo editor on the entry's memo (Ctrl-P in a field).
void EditRecordMemo(LogContext& c);
// The member of WorkRecord that FieldPosition edits.  REQUIRES: 1..15.
BoundedText LogRecord::*EntryFieldMember(std::uint8_t position);

// ---- entry_keeping.cc -----------------------------------------------------

// An entry begins, is taken or resumes in record entry: it is kept from now
// until DropEntry or LetEntryGo.
void BeginEntryKeeping(LogContext& c);
// KeepEntry once a second has passed without a key after one was read.
void KeepEntryWhileIdle(LogContext& c);
// A key is being read: the entry may change, so the idle keeping looks again.
void NoteEntryKey(LogContext& c);
// The entry ended without being stored (a failed write): the file stays
// for the next T, the lock is let go.
void LetEntryGo(LogContext& c);
// The save is about to store the entry (RecordBuffer and MemoText are what
// it stores): its file says so and what the record holds, until DropEntry,
// LetEntryGo or UnmarkEntryStoring (a refused rewrite).
void MarkEntryStoring(LogContext& c);
void UnmarkEntryStoring(LogContext& c);
// With no entry of its own, the program takes up an entry file that nobody
// holds (one started by vortan-tool, or left by a failed write) as its
// parked entry.  True when it did.
bool AdoptEntryFile(LogContext& c);
// The current state as the entry file keeps it.
EntryInProgress CaptureEntry(const LogContext& c);
// Makes entry the parked entry: EditEscaped and TimerOn set, T resumes it.
void RestoreParkedEntry(LogState& state, const EntryInProgress& entry);

// ---- browse.cc, find.cc ---------------------------------------------------

// The paging loop of BrowseRecords.  REQUIRES: BrowsePosition in 1..count.
void BrowseLoop(LogContext& c);
// Asks for the search text of field choice ('1'..'4') and scans for it.
void FindByField(LogContext& c, char choice);
// Tests every record from the last to the first until Escape, Enter on a
// match or a record that cannot be read; "Finished, ..." when the scan
// passed record 1.
void ScanForMatch(LogContext& c, std::string& text);
// Tests record CurrentRecNo: a key waiting skips it (FindStopKey := its
// character); a live record whose field FindChoice holds text (upper-cased,
// within the field's first 61 characters) is shown and asked about.
// False when the record could not be read (after its error box): the scan
// ends there.
bool TestRecord(LogContext& c, std::string& text);

// ---- print.cc -------------------------------------------------------------

// Prints WorkRecord with its labels, stamps and memo when the printer
// reports exactly 0x90; otherwise prints and shows nothing.  A failed write
// ends the print-out silently.
void PrintRecord(LogContext& c);

}  // namespace vortan::screens
