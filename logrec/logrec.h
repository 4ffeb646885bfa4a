// The record model and its storage, used by both programs: the log's
// settings, a record and its binding to the table, the storage layer that
// reads and writes the log's two files, the entry in progress on disk and
// the JSON pieces its file and the tools share.  Nothing here draws; the
// screens are in screens/.  May use dbf/, textkit/ and platform/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf.h"
#include "platform/platform.h"
#include "textkit/textkit.h"

namespace vortan::logrec {

using textkit::DateTimeStamp;
using textkit::DayNumber;
using textkit::TimeOfDay;

// ---- settings fixed at start-up -----------------------------------------

// The build gives the version, from the project's one version number.
#ifndef VORTAN_VERSION
#error "VORTAN_VERSION is set by CMakeLists.txt"
#endif

struct LogConfig {
  std::string ConfigTitle;                                      // capacity 30
  std::array<std::string, 15> FieldLabels;                      // capacities kLabelCapacity
  std::string ScreenTitle = " VORTAN ver " VORTAN_VERSION " ";  // capacity 47
  std::string DataPrefix;                                       // NETDRIVE
  std::string TablePath = "Q7k.DBF";
  std::string MemoPath = "Q7k.DBT";
  std::string NetNameVariable = "NETNAME";  // capacity 7
};

constexpr std::array<int, 15> kLabelCapacity = {9, 11, 9, 9, 9, 6, 7, 9, 5, 9, 9, 8, 8, 12, 4};

// The configuration file read one byte at a time; false at its end.
using ConfigByteSource = std::function<bool(std::uint8_t& byte)>;
// ConfigTitle (line 1, cut to 30) and the fifteen labels (lines 2 to 16,
// cut to their capacities); lines the file does not hold stay empty.
// Bytes after the sixteenth line are never read.
void ReadConfigLines(const ConfigByteSource& nextByte, LogConfig& config);

// ---- record model (records.cc) ------------------------------------------

class LogStorage;

// A text with a fixed capacity: assigning a longer text keeps its first
// characters, so no member of a record can outgrow its table field.
class BoundedText {
 public:
  explicit BoundedText(std::size_t capacity) : capacity_(capacity) {}
  BoundedText(const BoundedText&) = default;
  // Keeps this text's own capacity; the value is cut to it.
  BoundedText& operator=(const BoundedText& other) { return *this = other.view(); }
  BoundedText& operator=(std::string_view text) {
    text_.assign(text.substr(0, capacity_));
    return *this;
  }
  std::string_view view() const { return text_; }
  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  std::size_t capacity() const { return capacity_; }
  void clear() { text_.clear(); }
  friend bool operator==(const BoundedText& a, std::string_view b) { return a.text_ == b; }

 private:
  std::string text_;
  std::size_t capacity_;
};

// One log record: fifteen free fields, the stamps, the elapsed time and the
// memo's first block as 10-character right-aligned text.  LogRecord{} is
// the cleared record.  Capacities are the widths of the log table's fields.
struct LogRecord {
  BoundedText FN01{10}, FN02{31}, FN03{67}, FN04{67}, FN05{67}, FN06{18}, FN07{10}, FN08{6}, FN09{9},
      FN10{16}, FN11{15}, FN12{15}, FN13{68}, FN14{64}, FN15{7};
  BoundedText STARTDATE{8};   // mm/dd/yy
  BoundedText STARTTIME{5};   // hh:mm
  BoundedText STOPDATE{8};    // mm/dd/yy
  BoundedText STOPTIME{5};    // hh:mm
  BoundedText ELAPSETIME{5};  // hh:mm, modulo 24 hours
  BoundedText MEMOFLD{10};    // empty until the record is stored
};

// The log table: its 21 fields under these names with these widths (all
// character fields but MEMOFLD, the memo field); with the deletion flag
// the record is 512 bytes, the size of the program's record buffers.
constexpr std::size_t kLogFieldCount = 21;
inline constexpr std::array<dbf::FieldDef, kLogFieldCount> kLogTableFields = {{
    {"FN01", 10, 'C'},     {"FN02", 31, 'C'},    {"FN03", 67, 'C'},    {"FN04", 67, 'C'},
    {"FN05", 67, 'C'},     {"FN06", 18, 'C'},    {"FN07", 10, 'C'},    {"FN08", 6, 'C'},
    {"FN09", 9, 'C'},      {"FN10", 16, 'C'},    {"FN11", 15, 'C'},    {"FN12", 15, 'C'},
    {"FN13", 68, 'C'},     {"FN14", 64, 'C'},    {"FN15", 7, 'C'},     {"STARTDATE", 8, 'C'},
    {"STARTTIME", 5, 'C'}, {"STOPDATE", 8, 'C'}, {"STOPTIME", 5, 'C'}, {"ELAPSETIME", 5, 'C'},
    {"MEMOFLD", 10, 'M'},
}};
constexpr std::uint16_t kLogRecordLength = 512;

// The bytes of a new, empty log table: the fields of kLogTableFields.
std::string NewLogTableBytes(const platform::LocalTime& date);

struct LogFieldBinding {
  std::string_view name;  // the table field's name
  BoundedText LogRecord::*member;
};

// The members in the order they are put into and got from the record
// buffer; the table's fields are found by these names, never by position.
inline constexpr std::array<LogFieldBinding, kLogFieldCount> kLogFields{{
    {"FN01", &LogRecord::FN01},           {"FN02", &LogRecord::FN02},
    {"FN03", &LogRecord::FN03},           {"FN04", &LogRecord::FN04},
    {"FN05", &LogRecord::FN05},           {"FN06", &LogRecord::FN06},
    {"FN07", &LogRecord::FN07},           {"FN08", &LogRecord::FN08},
    {"FN09", &LogRecord::FN09},           {"FN10", &LogRecord::FN10},
    {"FN11", &LogRecord::FN11},           {"FN12", &LogRecord::FN12},
    {"FN13", &LogRecord::FN13},           {"FN14", &LogRecord::FN14},
    {"FN15", &LogRecord::FN15},           {"STARTDATE", &LogRecord::STARTDATE},
    {"STARTTIME", &LogRecord::STARTTIME}, {"STOPDATE", &LogRecord::STOPDATE},
    {"STOPTIME", &LogRecord::STOPTIME},   {"ELAPSETIME", &LogRecord::ELAPSETIME},
    {"MEMOFLD", &LogRecord::MEMOFLD},
}};

// The two tables name the same fields in the same order, and the fields
// fill the record buffer exactly.
constexpr bool SameFieldOrder() {
  for (std::size_t i = 0; i < kLogFieldCount; ++i)
    if (kLogFields[i].name != kLogTableFields[i].Name) return false;
  return true;
}
static_assert(SameFieldOrder(), "kLogFields and kLogTableFields list the fields in one order");
constexpr std::size_t LogRecordWidth() {
  std::size_t width = 1;  // the deletion flag
  for (const dbf::FieldDef& f : kLogTableFields) width += f.Width;
  return width;
}
static_assert(LogRecordWidth() == kLogRecordLength, "the log's fields fill its 512-byte record");

constexpr std::size_t kRecordBufferSize = 512;
constexpr std::size_t kMemoAreaSize = 4096;
constexpr std::uint8_t kMemoEndMark = platform::kEndMark;

using RecordBytes = std::array<std::uint8_t, kRecordBufferSize>;
// A memo text followed by its end mark (byte 26); a NUL ends it too.
using MemoArea = std::array<std::uint8_t, kMemoAreaSize>;

// An area holding the empty memo: end marks only.
constexpr MemoArea EmptyMemoArea() {
  MemoArea area{};
  area.fill(kMemoEndMark);
  return area;
}

// Length of the memo text: the bytes before the first 26 or NUL, at most
// the whole area.
std::size_t MemoTextLength(const MemoArea& area);
// The memo text without its end mark.
std::string_view MemoTextView(const MemoArea& area);
// area := text (cut to 4095 characters) followed by end marks, as many of
// `endMarks` as fit.
void SetMemoText(MemoArea& area, std::string_view text, int endMarks = 1);

// record -> bytes by field name, without a screen: bytes blank-filled (an
// active record), then every member put into its field; a field the table
// lacks is skipped.  The first failing field's status, or ErrNotOpen when
// the table is not open; memoFieldStatus, when given, gets MEMOFLD's.
dbf::EngineStatus PutRecordFields(LogStorage& storage, const LogRecord& record, RecordBytes& bytes,
                                  dbf::EngineStatus* memoFieldStatus = nullptr);

// ---- JSON strings (json_text.cc) ---------------------------------------

// Code page 437 text as a JSON string, converted to UTF-8 and escaped in one
// pass; with `memo` a CR LF is one line break.
void AppendJsonString(std::string& out, std::string_view cp437, bool memo = false);
// A UTF-8 text as a JSON string.
void AppendJsonUtf8(std::string& out, std::string_view utf8);

// Reading JSON: the pieces every reader of it shares, a position in the
// text, its blanks (space, tab, CR, LF; each LF counted as a line) and the
// escapes of a string.  The entry file and import build their grammars on
// it; each says what it accepts and names its own faults.
class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  int Line() const { return line_; }
  // The text starts part way into its first line, after `columns` bytes of
  // it that a reader moving along the input no longer keeps: columns told
  // on that line count them.
  void StartsAfterColumns(std::size_t columns) { columnsBefore_ = columns; }
  // Where something was cut short before the position (at the end of the
  // text, say): the line of the last byte before it that is not a blank and
  // the column after that byte, in bytes from 1.  The line breaks between
  // are not counted, so a cut closed by a line break is told on its own line.
  struct Place {
    int line = 1;
    std::size_t column = 1;
  };
  Place PlaceBeforeBlanks() const;
  bool AtEnd() {
    SkipBlanks();
    return pos_ >= text_.size();
  }
  // The next byte after the blanks, '\0' at the end.
  char Peek() {
    SkipBlanks();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  // Moves past `c` when it comes next after the blanks.
  bool Take(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }

 protected:
  enum class Escape { Ok, Unknown, BadHex };
  void SkipBlanks();
  // Four hexadecimal digits at the position, moved past only when all are.
  bool Hex4(char32_t& unit);
  // One escape, at the byte after its backslash (which must be there): the
  // character it stands for, a \u escape as its one UTF-16 unit.  On a
  // fault the position is after the escape's letter.
  Escape ReadEscape(char32_t& cp);

  // The column, counted in bytes from 1, of byte `at` of the text.
  std::size_t ColumnOf(std::size_t at) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::size_t columnsBefore_ = 0;
};

// ---- the entry in progress (entry_file.cc) ------------------------------

// What a parked entry keeps of the live state that browse and find change
// while it is parked; one assignment parks it and one puts it back.
struct EntrySnapshot {
  LogRecord Record;        // WorkRecord
  std::int32_t RecNo = 0;  // CurrentRecNo
  RecordBytes ReadSnapshot{};
  MemoArea MemoText = EmptyMemoArea();
  bool MemoLoaded = false;
};

// An entry being stored: written into its file just before the append or
// rewrite, so that after a crash between the store and the file's removal
// the record is found in the log instead of being stored a second time.
struct EntryStoring {
  bool Active = false;
  bool Rewrite = false;    // a rewrite of record RecNo; else an append behind record RecNo
  std::int32_t RecNo = 0;  // the record rewritten, or the record count before the append
  LogRecord Record;        // as it is stored; MEMOFLD is the memo's block and not compared
  bool WithMemo = true;    // the memo is stored too (a rewrite of an unedited memo: no)
  std::string Memo;        // code page 437, as stored
};

// The entry in progress as its file keeps it: the snapshot and what
// resuming it needs beside it, so that T goes on exactly where it was.
struct EntryInProgress {
  EntrySnapshot Snapshot;
  DateTimeStamp Start;
  std::uint8_t FieldPosition = 1;
  bool Revising = false;
  bool NewMemoPending = true;
  bool MemoEdited = false;
  std::uint16_t MemoBlocksAtStart = 0;
  textkit::ClockParts PreviousElapsed;
  std::string RevisionStartTime;  // hh:mm
  std::string RevisionStartDate;  // mm/dd/yy
  std::string LogFolder;          // the real path of the log folder it belongs to
  EntryStoring Storing;           // set while it is being stored
};

// The file's text: versioned JSON, the code page 437 texts as UTF-8 of
// their glyphs (bytes below 128 as themselves), the record bytes in hex.
std::string EncodeEntry(const EntryInProgress& entry);
// False, with the reason in error, for anything but a whole entry of a
// known version.
bool DecodeEntry(std::string_view text, EntryInProgress& entry, std::string& error);

// The record an entry marked as being stored became in the log: its number,
// or 0 when the store did not reach the log (no record holds those fields
// and that memo, or the log cannot be read).  The headers are read again
// first.  REQUIRES: the storage is open.
std::int32_t FindStoredEntry(LogStorage& storage, const EntryStoring& storing);

using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Where the entry in progress of one log is kept: one file per user and
// log under $XDG_STATE_HOME/vortan (else ~/.local/state/vortan), named from
// the log folder's real path, and the lock file beside it that a program
// holds while it has the entry (the entry file itself is replaced whole,
// so it cannot carry a lock).
struct EntryFilePaths {
  std::string folder;
  std::string file;
  std::string lock;
  std::string logFolder;  // real path
};
// The companion tool's journal of its changes to the same log, for undo,
// beside the entry file (its lock file is the name with ".lock").
std::string JournalFileOf(const EntryFilePaths& paths);
// False when there is no such place (no log folder, neither variable set).
bool LocateEntryFile(platform::FileSystem& files, const EnvironmentLookup& environment,
                     const std::string& logFolder, EntryFilePaths& paths);
// The folder of a log file's path ("." for a bare name).
std::string FolderOfPath(const std::string& path);

// The entry file's bytes: 0, or 2 when there is none (nor its folder), or
// the read error.
int ReadEntryFile(platform::FileSystem& files, const EntryFilePaths& paths, std::string& bytes);
// Replaces the entry file in one step: a private temporary file written,
// synced and renamed over it, so a crash leaves the old or the new entry,
// never a part.  The folder is made private first.  0 or the error.
int WriteEntryFile(platform::FileSystem& files, const EntryFilePaths& paths, std::string_view bytes);
// The same two steps for any private file of the state folder: its bytes
// (2 when there is none, nor its folder; 100 when it is longer than limit),
// and its replacement in one step.
int ReadPrivateFile(platform::FileSystem& files, const std::string& folder, const std::string& file,
                    std::size_t limit, std::string& bytes);
int WritePrivateFile(platform::FileSystem& files, const std::string& folder, const std::string& file,
                     std::string_view bytes);
// 0, also when there was none.
int RemoveEntryFile(platform::FileSystem& files, const EntryFilePaths& paths);
// Renames an unreadable entry file aside; the new name, or "" if it failed.
std::string SetEntryFileAside(platform::FileSystem& files, const EntryFilePaths& paths);

// The lock a program (or a command, while it works) holds on the entry.
class EntryLock {
 public:
  explicit EntryLock(platform::FileSystem& files) : files_(files) {}
  ~EntryLock() { Release(); }
  EntryLock(const EntryLock&) = delete;
  EntryLock& operator=(const EntryLock&) = delete;
  // 0 when taken (or held already), kLockViolation when another holds it,
  // else the error.
  int Take(const EntryFilePaths& paths);
  void Release();
  bool Held() const { return handle_ != platform::kNoFile; }

 private:
  platform::FileSystem& files_;
  platform::FileHandle handle_ = platform::kNoFile;
};

// "mm/dd/yy hh:mm" of an entry's start.
std::string EntryStartText(const EntryInProgress& entry);
// The time the entry has run until now, as its record would store it.
std::int32_t EntryElapsedSeconds(const EntryInProgress& entry, const DateTimeStamp& now);

// ---- the storage layer (log_storage.cc) ---------------------------------
// The log's two files behind one object that draws nothing: it owns the
// engine calls, the table and memo handles, the locking order of network
// mode (memo lock, then table lock, released in the same order), the
// refresh of both headers and the reopening after a change.  Each operation
// returns what happened; the program shows it in its error box, vortan-tool
// prints it.  Without network mode nothing is locked or refreshed.

// One error box that is due: the status its " Error #" line shows and the
// operation's message.
// The box of a rewrite refused because another workstation changed the
// record since it was read (also the tool's words for undo's refusal).
inline constexpr std::string_view kRecordChangedMessage = " Values Not Saved! Someone Changed Your Record! ";

struct StorageMessage {
  dbf::EngineStatus status = dbf::EngineStatus::Ok;
  std::string_view text;
};

struct StorageResult {
  // What the operation leaves in LastStatus.
  dbf::EngineStatus status = dbf::EngineStatus::Ok;
  // The operation's own message for the error box; empty when nothing is
  // to be shown (success, or a failure the program keeps quiet about).
  std::string_view message;
  std::int32_t recNo = 0;  // the record read, appended or rewritten
  // Boxes due before the operation's own, in order: a failed refresh ahead
  // of an append or rewrite, a failed re-read ahead of a refused rewrite.
  std::vector<StorageMessage> earlier;
  // The data step itself worked: the record or memo was read, the record
  // stored (a reopening after it may still have failed).
  bool done = false;
  // Written, but the flush to the disk failed: it may be lost to a power
  // failure.
  bool unsynced = false;
  // A memo read had no end mark within the memo area: it was cut there.
  bool memoCut = false;
  bool changed = false;   // a rewrite refused: the record changed on disk
  std::string memoBlock;  // the block a memo was appended at, 10 columns
  bool Ok() const { return status == dbf::EngineStatus::Ok && message.empty(); }
};

// How the storage tells what it is doing while it works.  Each may be empty.
struct StorageProgress {
  // A live record was read: the table's record count and its number.
  std::function<void(std::int32_t recordCount, std::int32_t recNo)> recordRead;
  // A lock wait has lasted longer than a second (true); the lock has been
  // taken after such a wait (false).  The wait itself has no limit.
  std::function<void(bool waiting)> lockWait;
  // An open met another workstation's lock and is asked again (from 1).
  std::function<void(int attempt)> openRetry;
};

// The locks of one locked section: the memo lock (when asked) and then the
// table lock, each taken only in network mode and only when the storage
// does not hold it already, so sections nest.  Released memo first, then
// table, by Release or at the end of the guard's scope.
class LockGuard {
 public:
  LockGuard(LogStorage& storage, bool memo, bool table);
  ~LockGuard();
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  // The taking's result: the table lock's replaces the memo lock's, so a
  // memo lock that failed does not stop a section that needs both.
  dbf::EngineStatus Status() const { return status_; }
  // Lets go of what was taken; the first refused release, else Ok.
  dbf::EngineStatus Release();

 private:
  LogStorage& storage_;
  bool memo_ = false, table_ = false;  // taken here
  dbf::EngineStatus status_ = dbf::EngineStatus::Ok;
};

// Appends that share one locked section (network mode): both locks are
// taken and both headers read once when the batch starts; each Append
// made while it is open then skips its own refresh, locks and reopening
// (closing a descriptor would let go of its lock), and still checks both
// headers, appends its memo at the end and writes the end marks as it
// always does.  End lets go of the locks and opens both files again.
// Other writers and the program wait for a whole batch, so a caller keeps
// it short.  Without network mode nothing is shared: each Append is as it
// is on its own.
class AppendBatch {
 public:
  explicit AppendBatch(LogStorage& storage);
  ~AppendBatch();  // ends it when End was not called
  AppendBatch(const AppendBatch&) = delete;
  AppendBatch& operator=(const AppendBatch&) = delete;
  // Lets go of the locks and reopens both files when every append of the
  // batch went well; status is the first failure of the two.  Once only.
  StorageResult End();

 private:
  friend class LogStorage;
  // What an append in the batch starts from: the refresh's failure, if any.
  StorageResult Start() const;

  LogStorage& storage_;
  std::optional<LockGuard> locks_;
  dbf::EngineStatus begun_ = dbf::EngineStatus::Ok;  // the locks' and refresh's result
  bool appended_ = false, failed_ = false, ended_ = false;
};

// What a rewrite needs: the record as read when it was taken into
// revision, the new record bytes and memo, and how the memo is stored.
struct RewriteRequest {
  std::int32_t recNo = 0;
  const RecordBytes* snapshot = nullptr;  // the bytes as they were read
  RecordBytes* record = nullptr;          // the new bytes; MEMOFLD set when the memo moves
  RecordBytes* reread = nullptr;          // receives the bytes read again
  MemoArea* memo = nullptr;
  bool writeMemo = false;  // the memo was edited in this entry: stored in new blocks
  // The record was read with its deletion mark (to clear it): the mark on
  // disk is then what was read, not a change.
  bool takenDeleted = false;
};

class LogStorage {
 public:
  // pause(ms) waits between the tries of an open that met a lock.
  LogStorage(dbf::DbfEngine& engine, platform::FileSystem& files, platform::Clock& clock,
             std::function<void(int ms)> pause);
  ~LogStorage();
  LogStorage(const LogStorage&) = delete;
  LogStorage& operator=(const LogStorage&) = delete;

  void SetProgress(StorageProgress progress) { progress_ = std::move(progress); }
  void SetNetwork(bool on) { network_ = on; }
  bool Network() const { return network_; }

  // Opens the table, then the memo file, shared, for changes or only for
  // reading; a name not found as given is looked for in other letter
  // cases, and an open that meets another's lock is asked again for a
  // while.  A record longer than the record buffers is refused
  // (ErrRecordTooLong).  On failure nothing stays open and FailedPath
  // names the file.
  StorageResult Open(const std::string& tablePath, const std::string& memoPath,
                     dbf::Access access = dbf::Access::ReadWrite);
  // Closes the memo file, then the table; the table's result counts.  An
  // open AppendBatch is ended first, so no descriptor closes under its lock.
  StorageResult Close();
  bool IsOpen() const { return table_ && memo_; }
  // The names the files were found under, and the one an open failed on.
  const std::string& TablePath() const { return tablePath_; }
  const std::string& MemoPath() const { return memoPath_; }
  const std::string& FailedPath() const { return failedPath_; }
  // The open handles; nullptr before opening, after closing, and after a
  // reopening that failed (every operation then reports ErrNotOpen).
  dbf::DbfTable* Table() const { return table_.get(); }
  dbf::DbtMemoFile* Memo() const { return memo_.get(); }
  // The record count the table's header gave at the last read of it.
  std::int32_t RecordCount() const { return table_ ? table_->RecordCount : 0; }

  // The whole records the table file holds (a damaged header may count
  // more), without a lock.
  dbf::EngineStatus RecordsInFile(std::int64_t& records);
  // Reads record recNo under the table lock; deleted is 0 (live), 1
  // (marked) or -1.  Progress: recordRead for a live record.
  StorageResult ReadRecord(std::int32_t recNo, RecordBytes& bytes, std::int16_t& deleted);
  // The memo that starts at blockText's block, under the memo lock, cut
  // so that the area holds its end mark.  Block 0 (the header), a negative
  // block or one beyond the file is not readable; a failed lock is not
  // shown and skips the read.  On failure the area is untouched.
  StorageResult ReadMemo(std::string_view blockText, MemoArea& memo);
  // A field of record bytes read by ReadRecord, its full width.
  dbf::EngineStatus GetField(std::string_view name, const RecordBytes& bytes, std::string& value);
  // Field i of kLogFields in bytes, its full width, found without a name
  // lookup: the places of the log's fields are found by name once for every
  // opening of the table, whose layout cannot change while it is open.
  // False, with value empty, when the table lacks the field.
  bool LogField(std::size_t i, const RecordBytes& bytes, std::string_view& value) const {
    return LogField(i, bytes.data(), value);
  }
  // The same of a record's bytes anywhere (RecordScan's window).
  bool LogField(std::size_t i, const std::uint8_t* record, std::string_view& value) const;
  dbf::EngineStatus PutField(std::string_view name, RecordBytes& bytes, std::string_view value);
  // Re-reads both headers under both locks (network mode only).
  StorageResult Refresh();
  // Stores the memo, puts its block into MEMOFLD of record and appends the
  // record; then closes and reopens both files.  recNo is the new record's.
  // A header that counts records the file lacks, or a memo header whose
  // next free block does not fit the file, refuses it with both files
  // untouched.  Done only once both files are on the disk (unless
  // SetSyncEachChange(false), for a caller that syncs at its end).  In an
  // AppendBatch the locks, the refresh and the reopening are the batch's.
  StorageResult Append(RecordBytes& record, MemoArea& memo);
  // What an append that does not start, since the step before it failed
  // (the put into the record buffer), reports: its memo message with that
  // step's status.
  static StorageResult AppendNotStarted(dbf::EngineStatus before);
  // Rewrites a record taken into revision, unless its bytes on disk differ
  // from the snapshot (changed, nothing written).  An edited memo goes to
  // new blocks at the end of the memo file before the record is written.
  // Synced as an append is.
  StorageResult Rewrite(const RewriteRequest& request);
  // Whether each append and rewrite waits for both files to reach the disk
  // (on unless turned off); Sync does it for all changes so far.
  void SetSyncEachChange(bool on) { syncEachChange_ = on; }
  StorageResult Sync();

 private:
  friend class LockGuard;
  friend class RecordScan;
  friend class AppendBatch;
  dbf::EngineStatus RetryWhileLocked(const std::function<dbf::EngineStatus()>& open);
  dbf::EngineStatus OpenTableRetrying(const std::string& path);
  dbf::EngineStatus OpenMemoRetrying(const std::string& path);
  dbf::EngineStatus Reopen();
  void LocateLogFields();
  // An append's or rewrite's start (the refresh of network mode) and end
  // (the reopening after a section that went well).
  StorageResult BeginChange(std::string_view memoMessage);
  void EndChange(StorageResult& r);
  void OnLockRetry();
  void EndLockWait();
  // After the writes of a change: both files to the disk, when asked.
  void SyncBoth(StorageResult& r);
  // The engine's AppendMemo, passing over the leftover of a memo append
  // cut short; block gets the memo's block.
  dbf::EngineStatus AppendMemo(MemoArea& memo, std::string& block);
  // No record names a memo block from nextFree on.
  bool TailUnused(std::int32_t nextFree);

  dbf::DbfEngine& engine_;
  platform::FileSystem& files_;
  platform::Clock& clock_;
  std::function<void(int ms)> pause_;
  StorageProgress progress_;
  bool network_ = false;
  bool syncEachChange_ = true;
  dbf::Access access_ = dbf::Access::ReadWrite;
  std::unique_ptr<dbf::DbfTable> table_;
  std::unique_ptr<dbf::DbtMemoFile> memo_;
  std::string tablePath_, memoPath_, failedPath_;
  // Where each field of kLogFields lies in a record (Number 0: missing).
  std::array<dbf::FieldLocation, kLogFieldCount> logFieldPlaces_{};
  MemoArea memoScratch_{};  // what ReadMemo reads into
  // The lock wait in progress: when it began, and whether it was told.
  std::uint64_t waitStartMs_ = 0;
  bool waiting_ = false, waitTold_ = false;
  AppendBatch* batch_ = nullptr;  // the batch the appends share, while one is open
};

// A pass over the records of an open log for reading only, in either
// direction.  Without network mode nothing guards a read against another
// writer anyway, so it reads many records per call, and the memos of many
// records per call; in network mode each record and each memo is read on
// its own through ReadRecord and ReadMemo, under its locks.  What the
// window cannot give (a record beyond the end of the file, a memo block
// beyond it or one no memo can be at) is read through ReadRecord and
// ReadMemo too, so its failure is theirs.
class RecordScan {
 public:
  // firstWindow: records the first read takes at most (0: a full window);
  // each read after it takes twice as many, up to a full window, so a pass
  // that stops early has read little more than it looked at.
  explicit RecordScan(LogStorage& storage, std::int32_t firstWindow = 0);
  RecordScan(const RecordScan&) = delete;
  RecordScan& operator=(const RecordScan&) = delete;

  // Record recNo, as ReadRecord reads it: *record points at its bytes (the
  // table's record length of them) until the next call.  Progress:
  // recordRead for a live record.  A record read on its own (network mode,
  // or one the window cannot give) goes into `into` when it is given, where
  // it stays for as long as the caller wants it.
  StorageResult Record(std::int32_t recNo, const std::uint8_t*& record, std::int16_t& deleted,
                       RecordBytes* into = nullptr);
  // The memo that starts at blockText's block, as ReadMemo would leave it
  // in a memo area (its text up to the end mark); text is valid until the
  // next call.
  StorageResult Memo(std::string_view blockText, std::string_view& text);

 private:
  bool FillRecords(std::int32_t recNo);
  bool FillMemo(std::uint64_t offset, std::size_t need);

  LogStorage& storage_;
  bool windowed_;
  std::int32_t nextWindow_;
  std::int32_t lastRecNo_ = 0;
  std::vector<std::uint8_t> records_;
  std::int32_t first_ = 0, count_ = 0;  // the records in records_
  std::vector<std::uint8_t> memos_;
  std::uint64_t memoStart_ = 0, memoBytes_ = 0;  // the memo file's bytes in memos_
  std::uint64_t memoFileSize_ = 0;
  bool memoSizeKnown_ = false;
  RecordBytes single_{};
  MemoArea memoArea_{};
};

// The value of an environment variable of this process, if it is set.
std::optional<std::string> ProcessEnvironment(const std::string& name);

// ---- stamps and memo blocks of a stored record (records.cc) -------------

// Memo blocks the text up to its end mark, plus the mark, fills: L/512 + 1.
std::uint16_t MemoBlockCount(const MemoArea& text);

// The stamp arithmetic of a save, usable without the screen.
// STARTDATE, STARTTIME := start as "mm/dd/yy", "hh:mm".
void StampRecordStart(LogRecord& record, const DateTimeStamp& start);
// STOPDATE, STOPTIME := stop; ELAPSETIME := ElapsedSeconds(from, stop)
// plus previous (zero for a new record), modulo 24 hours.  from is the
// stored start (a revision's: when the revision began).
void StampRecordStop(LogRecord& record, const DateTimeStamp& stop, const DateTimeStamp& from,
                     const textkit::ClockParts& previous);

// The elapsed time from start to stop as records store it: the whole
// minutes of the stamps that passed on the local zone's timeline (a stamp
// with its offset where it is on it; one without, its text read in TZ,
// a time the autumn change repeats taken as the reading that gives the
// shorter span), the dates counted, modulo 24 hours, in seconds; a stop
// before the start gives the difference the other way.
std::int32_t ElapsedSeconds(const DateTimeStamp& start, const DateTimeStamp& stop);
// The same span in whole minutes, not kept modulo 24 hours: what a span
// really lasted, for telling one that no record can hold.
std::int64_t ElapsedMinutes(const DateTimeStamp& start, const DateTimeStamp& stop);

// ---- the rules of a storable record (record_rules.cc) ----------------------
// Every writer of both programs asks these before it stores a record, so
// that a rule is one place to change; the callers word the refusal.

// The stored dates have two-digit years, read back as 1979 to 2078.
inline constexpr int kFirstStorableYear = 1979;
inline constexpr int kLastStorableYear = 2078;
bool StorableYear(int year);
// The five-character elapsed time holds less than this.
inline constexpr std::int64_t kSpanLimitMinutes = 24 * 60;
// The characters a memo holds before its end mark.
inline constexpr std::size_t kMemoTextLimit = kMemoAreaSize - 1;

enum class SpanRule {
  Sound,
  DateOutside,      // a date outside the years the log holds
  StartInFuture,    // after now
  StopInFuture,     // after now
  StopBeforeStart,  // by the stamps as written
  TooLong,          // kSpanLimitMinutes or more on the zone's timeline
};
struct SpanVerdict {
  SpanRule rule = SpanRule::Sound;
  std::int64_t minutes = 0;  // what the span lasts on the zone's timeline
};
// The first rule a span from start to stop breaks, in the order above.
// now is the moment of the store, or nullptr for a history told as it was
// (an import), which may lie after the clock of this machine.
SpanVerdict CheckSpan(const DateTimeStamp& start, const DateTimeStamp& stop, const DateTimeStamp* now);
// The rules an entry's start alone breaks: DateOutside or StartInFuture.
SpanRule CheckStart(const DateTimeStamp& start, const DateTimeStamp& now);
// Whether a value (code page 437, trailing blanks dropped) fits field i of
// kLogTableFields.
bool FitsField(std::size_t field, std::string_view value);
// The first byte of a memo text (code page 437) that would end the memo
// where it stands (NUL, the end mark), or npos.
std::size_t MemoEndingByte(std::string_view memo);
// Whether the memo's length is one a memo holds.
bool MemoFits(std::string_view memo);

}  // namespace vortan::logrec
