// The program's screens: the screen layout and the status-line clock,
// record entry, browse, find, the print-out, the error boxes of the
// storage operations and the keeping of the entry in progress while the
// program runs, all over the program-wide state they share.  Built on the
// record model and the store interface of logrec/; may use logrec/,
// textkit/ and platform/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "logrec/log_store.h"
#include "logrec/logrec.h"
#include "platform/platform.h"
#include "textkit/textkit.h"

namespace vortan::screens {

// The record model the screens show and edit.
using logrec::BoundedText;
using logrec::DateTimeStamp;
using logrec::ElapsedSeconds;
using logrec::EmptyMemoArea;
using logrec::EntryFilePaths;
using logrec::EntryInProgress;
using logrec::EntryLock;
using logrec::EntrySnapshot;
using logrec::EntryStoring;
using logrec::FolderOfPath;
using logrec::kLabelCapacity;
using logrec::kLogFields;
using logrec::kMemoAreaSize;
using logrec::kMemoEndMark;
using logrec::LogConfig;
using logrec::LogFieldBinding;
using logrec::LogRecord;
using logrec::LogStore;
using logrec::MemoArea;
using logrec::MemoBlockCount;
using logrec::MemoTextLength;
using logrec::MemoTextView;
using logrec::RecordBytes;
using logrec::RewriteRequest;
using logrec::SetMemoText;
using logrec::StorageMessage;
using logrec::StorageProgress;
using logrec::StorageResult;
using logrec::StoreStatus;

// ---- the screen's colours and the memo rows ------------------------------

struct ScreenColours {
  std::uint8_t NormalAttr = 0x07;
  std::uint8_t HighlightAttr = 0x0F;
  std::uint8_t HeaderAttr = 0x70;
};

constexpr int kMemoRows = 10;       // memo area rows 12 to 21
constexpr int kMemoLineWidth = 76;  // characters shown of a memo line

struct LogContext;

// ---- the entry in progress while the program runs ------------------------

// How the program keeps its entry in progress on disk.
struct EntryKeeping {
  bool Located = false;  // Paths found; nothing is kept otherwise
  bool Wanted = false;   // this program has an entry to keep (not yet stored or dropped)
  EntryFilePaths Paths;
  std::unique_ptr<EntryLock> Lock;  // held while this program has the entry
  std::string LastWritten;          // the bytes the file holds now
  bool KeyedSinceKept = false;      // a key was read since the last write
  std::uint64_t LastKeyMs = 0;      // when (monotonic)
  std::string Notice;               // shown by the main loop until the next key
  EntryStoring Storing;             // what the save in progress stores, kept with the entry
  // Restored from its file at start-up (begun in the shell, or left by an
  // earlier run) and not taken up with T since: leaving keeps it in its
  // file, so Esc leaves without the abandon question.
  bool UntouchedSinceRestored = false;
};

// What DrawRecordCounters last left on row 1, and the screen's generation
// just after: while nothing else has drawn since, row 1 is exactly that, and
// a scan's next record needs only its number written again.
struct CountersDrawn {
  bool Valid = false;
  std::uint64_t Generation = 0;
  std::int32_t Count = 0;
  int ReadWidth = 0, ReadLabel = 0;
  std::size_t TitleLength = 0;
  std::uint8_t FrameAttr = 0, CounterAttr = 0;
};

// ---- program-wide state of the log records ------------------------------

struct LogState {
  bool NetworkMode = false;
  bool TimerOn = false;
  bool FindMode = false;
  bool BrowseMode = false;
  bool EditEscaped = false;
  bool EditRequested = false;
  bool Revising = false;
  bool BrowseFirst = true;
  bool ClockPaused = false;
  DateTimeStamp Start;  // StartDay / StartTime
  DateTimeStamp Now;    // NowDay / NowTime

  ScreenColours Colours;
  std::array<std::uint8_t, 4> MenuAttrs{};
  CountersDrawn Counters;

  // ---- record state (record_view.cc, storage.cc, record_entry.cc) ----
  LogRecord TransferRecord;  // staging copy between the table and the rest
  LogRecord WorkRecord;      // the record on the screen
  RecordBytes RecordBuffer{};
  RecordBytes ReadSnapshot{};  // the record's bytes as LoadRecord read them
  RecordBytes RereadBuffer{};  // read again just before a rewrite
  std::int32_t CurrentRecNo = 0;
  std::int16_t DeletedMark = -1;  // 0 active, 1 deleted, -1 neither (or a failed read)
  // The result of the last storage step (the error box shows its number),
  // as the store's calls return it.
  StoreStatus LastStatus = StoreStatus::Ok;
  MemoArea MemoText = EmptyMemoArea();
  bool MemoLoaded = false;  // MemoText holds the memo MEMOFLD names
  MemoArea MemoEditBuffer = EmptyMemoArea();
  bool RecordUnchanged = false;  // RereadRecord: the bytes on disk equal ReadSnapshot
  // The text for the shell to print on standard error after leaving the
  // full screen when the log could not be opened ("" otherwise).
  std::string OpenFailureLine;

  // Record entry.
  std::uint8_t FieldPosition = 1;  // 1..15 in entry order
  bool FieldEscaped = false;
  bool MemoSaveRequested = false;
  bool NewMemoPending = false;
  bool MemoEdited = false;
  std::uint16_t MemoBlocksAtStart = 0;
  textkit::ClockParts PreviousElapsed;
  BoundedText RevisionStartTime{5};  // hh:mm
  BoundedText RevisionStartDate{8};  // mm/dd/yy
  EntrySnapshot Parked;              // WorkRecord and the rest while an entry is parked
  bool FieldEditing = false;         // a field of the entry is in the line editor
  bool MemoEditing = false;          // the entry's memo is in the memo editor

  EntryKeeping Keeping;  // the entry in progress kept on disk

  // ---- browse and find (browse.cc, find.cc) ----
  // Positions are 32-bit, so every record of a large table is reached.
  std::int32_t BrowsePosition = 0;       // the record browse shows or moves to
  std::int32_t BrowseResume = 0;         // where the next browse starts
  std::array<std::string, 4> FindTexts;  // search texts for FN01..FN04, up to 25 each
  char FindChoice = '1';                 // '1'..'4': the field the running find searches
  std::uint8_t FindStopKey = 0;          // 27 when the user stopped the scan
  bool FindGoOn = false;                 // false once Enter took a found record
};

// Everything the operations of this folder work on.
struct LogContext {
  platform::Platform& platform;
  textkit::EditorState& editor;
  LogConfig& config;
  LogState& state;
  // The process environment (NETNAME); tests give their own.
  std::function<std::optional<std::string>(const std::string& name)> environment = logrec::ProcessEnvironment;
  // The kinds of store beyond the files that the program's main knows.
  logrec::StoreBackends backends = {};
  // The log, made from the configuration's address when it is first used
  // (OpenLogFiles makes it anew).
  std::unique_ptr<LogStore> store = nullptr;
};

// The log of the context, made when it has none yet: the store the
// address of DataPrefix (or the table's and memo file's paths) names, in
// the mode the program runs in now.  Its pauses are the speaker's, as
// every pause of the program is.
LogStore& Store(LogContext& c);

// ---- screen layout (screen_layout.cc) -----------------------------------

void ChooseColours(LogContext& c);
void DrawScreenFrame(LogContext& c);
void ClearWorkArea(LogContext& c);

// ---- timer and clock (clock.cc) -----------------------------------------

// NowDay and NowTime from the system's date and the tick counter, read
// afresh: at every status-line update, each pass of the main loop and
// before every stamp, so a stamp is never the time or the day of an
// earlier update (a key typed before the first one, a save after midnight).
void RefreshNowTime(LogContext& c);
void UpdateStatusLine(LogContext& c);
KeyCode ReadKeyWithClock(LogContext& c);
void ShowTimerOffNotice(LogContext& c, std::string_view text);

// ---- storage operations (storage.cc) ------------------------------------
// Every operation runs with ClockPaused set and leaves its store's result in
// LastStatus.  In NetworkMode the memo lock is always taken before the table
// lock and released first; without it nothing is locked or refreshed.

// Opens TablePath, then MemoPath, shared; a name not found as given is
// looked for in other letter cases.  False after the error box; then
// OpenFailureLine holds the line for standard error and the program ends.
bool OpenLogFiles(LogContext& c);
// Closes the memo file, then the table; a failure shows the box.
void CloseLogFiles(LogContext& c);

// ---- record entry (record_entry.cc) -------------------------------------

// The line editor's exit commands that end a field edit in record entry,
// and the key each is bound to.  The shell binds them at start-up; record
// entry tells by the command which key ended the edit.
namespace entry {
using textkit::LineCommand::Exit20;
constexpr textkit::EditCommand kUp = Exit20, kDown = Exit20 + 1, kHome = Exit20 + 2, kEnd = Exit20 + 3,
                               kSave = Exit20 + 4, kAbandon = Exit20 + 5, kMemo = Exit20 + 6,
                               kPrint = Exit20 + 7;
}  // namespace entry
struct EntryExitKey {
  textkit::EditCommand command;
  KeyCode key;
};
inline constexpr std::array<EntryExitKey, 8> kEntryExitKeys{{
    {entry::kUp, keys::kUp},
    {entry::kDown, keys::kDown},
    {entry::kHome, keys::kHome},
    {entry::kEnd, keys::kEnd},
    {entry::kSave, keys::kCtrlEnter},
    {entry::kAbandon, keys::kCtrlT},
    {entry::kMemo, keys::kCtrlP},
    {entry::kPrint, keys::kCtrlO},
}};

// Starts a new record (T), takes the record browse or find handed over
// (EditRequested), or resumes a parked entry (EditEscaped); returns when
// the entry is saved, abandoned, parked, or its rewrite was refused.
void RecordEntry(LogContext& c);

// Keeping the entry in progress on disk while the program runs.
// At start-up, after the log is open: an entry file of this log becomes the
// parked entry (locked, notice set); one that another program holds is
// left to it, one that cannot be read is set aside, each with a notice.
void StartEntryKeeping(LogContext& c);
// Writes the entry in progress as it stands this moment (the field and the
// memo being edited included) when this program holds it; nothing when
// there is no entry or the bytes are those already written.
void KeepEntry(LogContext& c);
// The entry is stored or dropped: its file removed, the lock let go, and
// nothing more written (call it before the notice that says so).
void DropEntry(LogContext& c);

// ---- browse, find, print-out (browse.cc, find.cc, print.cc) -------------

// The B command: pages through the table from where the last browse ended
// (record 1 the first time).  Only live records are shown: deleted ones
// are passed over; one that cannot be read stops the move after its error
// box, on the record shown before (browse ends when none was shown yet).
// Enter hands the shown record to record entry (EditRequested, Revising,
// BrowseMode left set) unless an entry is parked.  An empty table, or one
// with no live record, ends it with a notice.
void BrowseRecords(LogContext& c);

// The F command: asks for the field (1 to 4) and the text, then scans.
// Enter on a match hands the record to record entry (EditRequested,
// Revising, FindMode left set) unless an entry is parked.
void FindMenu(LogContext& c);

}  // namespace vortan::screens
