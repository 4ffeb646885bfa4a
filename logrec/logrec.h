// The record model and its storage, used by both programs: the log's
// settings, a record and its binding to the table, the entry in progress
// on disk and the JSON pieces its file and the tools share.  The store
// interface every reader and writer of the log uses is log_store.h; the
// log's two files behind it are file_store.h, inside this folder only.
// Nothing here draws; the screens are in screens/.  May use dbf/, textkit/
// and platform/.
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
// The same of the file's bytes held whole.
void ReadConfigText(std::string_view bytes, LogConfig& config);

// ---- record model (records.cc) ------------------------------------------

class LogStore;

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
// The bytes of its new, empty memo file.
std::string NewLogMemoBytes();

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
dbf::EngineStatus PutRecordFields(LogStore& storage, const LogRecord& record, RecordBytes& bytes,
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
  // The entry file's text once the store is in the log, when an entry
  // follows it (a switch: the new entry begins where this one ends); empty
  // when the file goes with the store.  A store cut short after its record
  // reached the log is finished by putting this in the file.
  std::string Then;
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
std::int32_t FindStoredEntry(LogStore& storage, const EntryStoring& storing);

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
// The same for a log known by its store's identity (LogStore::Identity):
// the real path of the files' folder, or a server's.
bool LocateEntryFileOf(const EnvironmentLookup& environment, const std::string& identity,
                       EntryFilePaths& paths);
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
// and its replacement in one step.  A cache that checks its own bytes
// (a digest) may skip the sync: what a crash leaves of it is refused and
// made again, never trusted.
enum class PrivateFileSync { Synced, Unsynced };
int ReadPrivateFile(platform::FileSystem& files, const std::string& folder, const std::string& file,
                    std::size_t limit, std::string& bytes);
int WritePrivateFile(platform::FileSystem& files, const std::string& folder, const std::string& file,
                     std::string_view bytes, PrivateFileSync sync = PrivateFileSync::Synced);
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

// ---- digests --------------------------------------------------------------

// FNV-1a of 64 bits, continued from h (kDigestStart for a first piece):
// the stable names of the private files, and the digests the intent and
// undo's journal keep of what a change wrote.
inline constexpr std::uint64_t kDigestStart = 0xcbf29ce484222325ULL;
std::uint64_t Fnv1a(std::uint64_t h, std::string_view bytes);
// A digest as the files write it: 16 lower-case hex digits.
std::string DigestHex(std::uint64_t digest);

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
  DateOutside,      // no date, or one outside the years the log holds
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
