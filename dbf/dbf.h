// The table engine: dBASE III tables (.DBF) and memo files (.DBT), read
// and written through the platform's FileSystem, with a hashed field-name
// index, a record window and byte-range locks for sharing a log between
// workstations.  Every operation returns an EngineStatus and leaves it in
// EngineState::LastStatus (the lock operations only return theirs).  Knows
// tables in general, not the log's own layout (logrec/ holds that).  May
// use platform/ only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vortan::dbf {

// 0 is success; -1 and 501..547 are the engine's own; every other value is
// an operating-system or file I/O number passed through.
enum class [[nodiscard]] EngineStatus : std::int16_t{
    Ok = 0,
    NotShared = -1,
    ErrFileNotFound = 2,
    ErrPathNotFound = 3,
    ErrTooManyOpenFiles = 4,
    ErrAccessDenied = 5,
    ErrLockViolation = platform::kLockViolation,  // a region (or a read or write) locked by another handle
    ErrReadPastEnd = 100,                         // fewer bytes than asked
    ErrDiskWrite = 101,
    ErrFileNotOpen = 103,
    ErrBadVersion = 501,
    ErrRecordRange = 502,
    HandleOpen = 505,  // never returned: the state of an open handle
    ErrNotOpen = 506,
    ErrNoMemory = 514,
    ErrNotFound = 515,
    ErrMemoNotOpen = 519,  // also the state of a memo handle still opening
    ErrInsertRange = 526,
    ErrBadRecordLength = 530,  // header gives a record length of 0
    ErrFieldsTooWide = 531,    // the fields do not fit in the record length
    ErrBadHeaderLength = 532,  // header length shorter than its descriptors
    ErrTooManyFields = 533,    // more than kMaxFields descriptors
    ErrRecordTooLong = 534,    // record longer than the caller's buffers
    ErrLockFailed = 540,
    ErrAlreadyLocked = 541,
    ErrLockHeld = 544,
    ErrNotLocked = 545,
    ErrRegionFree = 546,
    ErrBadLockType = 547,
    // The memo header's next free block is 0, lies inside the blocks in use
    // or more than one block past the end: an append would overwrite a memo
    // or write far beyond the file.
    ErrMemoNextFree = 548,
    // The table header counts records the file does not hold: an append
    // would leave the missing ones as garbage between the others.
    ErrRecordCount = 549,
};

struct StatusNameEntry {
  EngineStatus status;
  std::string_view name;
};

// One table serves printing (StatusName, the tests' PrintTo) and lookup.
inline constexpr std::array<StatusNameEntry, 31> kStatusNames = {{
    {EngineStatus::Ok, "Ok"},
    {EngineStatus::NotShared, "NotShared"},
    {EngineStatus::ErrFileNotFound, "ErrFileNotFound"},
    {EngineStatus::ErrPathNotFound, "ErrPathNotFound"},
    {EngineStatus::ErrTooManyOpenFiles, "ErrTooManyOpenFiles"},
    {EngineStatus::ErrAccessDenied, "ErrAccessDenied"},
    {EngineStatus::ErrLockViolation, "ErrLockViolation"},
    {EngineStatus::ErrReadPastEnd, "ErrReadPastEnd"},
    {EngineStatus::ErrDiskWrite, "ErrDiskWrite"},
    {EngineStatus::ErrFileNotOpen, "ErrFileNotOpen"},
    {EngineStatus::ErrBadVersion, "ErrBadVersion"},
    {EngineStatus::ErrRecordRange, "ErrRecordRange"},
    {EngineStatus::HandleOpen, "HandleOpen"},
    {EngineStatus::ErrNotOpen, "ErrNotOpen"},
    {EngineStatus::ErrNoMemory, "ErrNoMemory"},
    {EngineStatus::ErrNotFound, "ErrNotFound"},
    {EngineStatus::ErrMemoNotOpen, "ErrMemoNotOpen"},
    {EngineStatus::ErrInsertRange, "ErrInsertRange"},
    {EngineStatus::ErrBadRecordLength, "ErrBadRecordLength"},
    {EngineStatus::ErrFieldsTooWide, "ErrFieldsTooWide"},
    {EngineStatus::ErrBadHeaderLength, "ErrBadHeaderLength"},
    {EngineStatus::ErrTooManyFields, "ErrTooManyFields"},
    {EngineStatus::ErrRecordTooLong, "ErrRecordTooLong"},
    {EngineStatus::ErrLockFailed, "ErrLockFailed"},
    {EngineStatus::ErrAlreadyLocked, "ErrAlreadyLocked"},
    {EngineStatus::ErrLockHeld, "ErrLockHeld"},
    {EngineStatus::ErrNotLocked, "ErrNotLocked"},
    {EngineStatus::ErrRegionFree, "ErrRegionFree"},
    {EngineStatus::ErrBadLockType, "ErrBadLockType"},
    {EngineStatus::ErrMemoNextFree, "ErrMemoNextFree"},
    {EngineStatus::ErrRecordCount, "ErrRecordCount"},
}};

constexpr std::int16_t StatusCode(EngineStatus s) { return static_cast<std::int16_t>(s); }
// The name of a known code; "OsError" for a passed-through number without one.
std::string_view StatusName(EngineStatus s);

// Open modes, lock types and limits.
constexpr std::uint16_t kModeExclusive = 0, kModeShared = 1, kModeShared2 = 2;
constexpr std::uint16_t kLockWait = 0, kLockTry = 1, kLockRelease = 2, kLockTest = 3;
constexpr std::int32_t kAppendAtEnd = -1;
using platform::kEndMark;

// ---- the file formats, as the engine writes them and check reads them ----
constexpr std::size_t kHeaderBytes = 32;      // a table's header before its field descriptors
constexpr std::size_t kDescriptorBytes = 32;  // one field descriptor
constexpr int kMaxFields = 128;               // descriptors a table may hold
constexpr int kMemoBlockBytes = 512;          // a memo file's block, its header block too
constexpr int kEndMarkCount = 5;              // 0x1A bytes behind a table's last record
// The block number of a memo field: leading blanks, an optional sign and
// decimal digits only, in the first 10 characters.  False when not a number.
bool ParseBlockText(std::string_view text, std::int64_t& block);
constexpr std::uint8_t kShareExclusive = 1, kShareMode1 = 0x20, kShareMode2 = 0x40;

// A field of a table as a new table defines it: its name, its width and
// its type ('C' character, 'M' memo).
struct FieldDef {
  std::string_view Name;
  std::uint8_t Width;
  char Type;
};

// Whether a table or memo file is opened for changes or only for reading.
// A read-only handle refuses every write with ErrAccessDenied and takes
// shared locks, so readers do not keep each other waiting.
enum class Access : std::uint8_t { ReadWrite, ReadOnly };

struct LockRegion {
  std::uint32_t Offset;
  std::uint32_t Length;
};
// The regions every workstation locks: the table's record count and the
// whole memo file.
inline constexpr LockRegion kTableLockRegion{4, 4};
inline constexpr LockRegion kMemoLockRegion{0, 0x7FFFFFFF};

// The engine's slice of the program state: its last result and settings.
struct EngineState {
  EngineStatus LastStatus = EngineStatus::Ok;
  std::int32_t MemoLimit = 8192;    // largest memo in bytes, terminator included
  std::uint16_t WindowRecords = 0;  // window capacity; 0: derived from WindowBytes
  std::uint16_t WindowBytes = 0;
  bool DirectAccess = false;    // ReadRecord hands out the window slot
  std::uint8_t ReloadMode = 0;  // 0: refill from the record, 1: around it
  bool WriteThrough = true;
  std::int32_t AppendAtEnd = kAppendAtEnd;
  LockRegion TableLockRegion = kTableLockRegion;
  LockRegion MemoLockRegion = kMemoLockRegion;
  // The operating system's explanation when LastStatus is one of its
  // numbers (2, 5, 100 ...), or the engine's own of a damaged header it
  // refuses to write by (548, 549); empty otherwise.
  std::string LastOsErrorText;
};

struct FieldDescriptor {
  std::string Name;  // up to 10 characters, as stored
  char Type = 'C';
  std::uint8_t Length = 0;
  std::uint8_t Decimals = 0;  // type N only, else 0
};

// One open table.  Header and record lengths are taken at open and never
// change while it is open, whatever a later header read brings.
struct DbfTable {
  std::int16_t State = 0;  // 505 while open, 0 once closed
  platform::FileHandle File = platform::kNoFile;
  std::int32_t RecordCount = 0;
  std::int32_t CurrentRecord = 0;
  std::uint8_t LockState = 0;  // bit 1 (value 2): table lock held
  std::uint8_t ShareMode = kShareExclusive;
  bool ReadOnly = false;
  std::array<std::uint16_t, 257> FieldIndex{};
  std::uint8_t HashMethod = 1;
  std::vector<FieldDescriptor> Descriptors;
  std::vector<std::uint16_t> Offsets;  // offset of each field; byte 0 is the flag
  std::uint8_t FieldCount = 0;
  bool HeaderDirty = false;
  std::array<std::uint8_t, 32> Header{};
  std::uint16_t HeaderLength = 0;
  std::uint16_t RecordLength = 0;
  std::vector<std::uint8_t> Window;
  std::uint32_t WindowCapacity = 0;
  std::int32_t WindowFirst = 0;
  std::uint32_t WindowCount = 0;
  std::uint16_t WindowSize = 0;  // bytes
  bool WindowDirty = false;
  // The file's size as this handle's own appends left it, trusted only
  // while the table lock has been held since it was asked: under the lock
  // no other workstation appends, so a batch asks the system once.
  bool SizeKnown = false;
  std::uint64_t KnownSize = 0;
};

// The lock-state bits of the handles: set while the handle holds its lock.
constexpr std::uint8_t kTableLockBit = 2;
constexpr std::uint8_t kMemoLockBit = 1;
inline bool HoldsLock(const DbfTable& table) { return (table.LockState & kTableLockBit) != 0; }

struct DbtMemoFile {
  platform::FileHandle File = platform::kNoFile;
  std::int16_t State = 0;  // 519 while opening, 505 open, 0 closed
  std::int32_t NextFreeBlock = 0;
  std::uint8_t LockState = 0;  // bit 0 (value 1): memo lock held
  std::uint8_t ShareMode = kShareExclusive;
  bool ReadOnly = false;
  std::string Name;  // for RefreshMemo's reopening
  // The file's size when last asked, or grown by this handle's writes since:
  // a memo file never shrinks, so a memo below it needs no asking again.
  std::uint64_t KnownSize = 0;
  // Set by an append that succeeded under the memo lock: the handle's next
  // free block and KnownSize are the file's own until the lock goes, so
  // the next append under it need not read the header and size again.
  bool HeaderKnown = false;
};
inline bool HoldsLock(const DbtMemoFile& memo) { return (memo.LockState & kMemoLockBit) != 0; }

// Where FindField found a field.
struct FieldLocation {
  char Type = 0;
  std::uint16_t Length = 0;
  std::uint16_t Decimals = 0;
  std::uint16_t Offset = 0;
  std::uint16_t Number = 0;  // 0 when not found
};

// Slot 0..126 of a field name under hash method 1..8 (name cut to 10).
int NameHash(int method, std::string_view name);

// The bytes of a new, empty table (version 0x83: with a memo file, dated
// `date`, no records) holding `fields` in order, its record the deletion
// flag and their widths; and of a new memo file whose next free block is 1.
// The engine itself never creates files; vortan-tool init does.
std::string NewTableBytes(const platform::LocalTime& date, std::span<const FieldDef> fields);
std::string NewMemoFileBytes();

// One write of appends gathered (PlanAppends): bytes at offset of the
// table or of the memo file.
struct PlannedWrite {
  bool memo = false;
  std::uint64_t offset = 0;
  std::string bytes;
};

// Appends of many records gathered into few writes: byte for byte what
// AppendMemo and AppendRecord leave one record at a time, but each file
// written in two pieces, its new bytes and then its header.
struct AppendPlan {
  // In the order they are to be made: the memos' blocks, the memo header,
  // the records with the end marks behind them, the table header.  The
  // memos' blocks lie behind the next free one, where a log cut short
  // after them holds blocks no record names; the others, once the first
  // of them is made, count only together.
  std::vector<PlannedWrite> writes;
  std::int32_t firstRecNo = 0;          // the first record's number
  std::int32_t nextFreeBlock = 0;       // the memo header's once made
  std::vector<std::string> memoBlocks;  // each record's memo block, 10 columns
};

class DbfEngine {
 public:
  DbfEngine(EngineState& state, platform::FileSystem& files, platform::Memory& memory);

  // ---- tables ----
  // Opens an existing table, mode 0 exclusive or 1/2 shared; on failure
  // table is empty and nothing stays open.
  EngineStatus OpenTable(const std::string& name, std::uint16_t mode, std::unique_ptr<DbfTable>& table,
                         Access access = Access::ReadWrite);
  // Writes a dirty header and window, closes; on success table is empty.
  // A failure before the file is closed leaves the handle open.
  EngineStatus CloseTable(std::unique_ptr<DbfTable>& table);
  // Re-reads the header and record count from the file.
  EngineStatus RefreshTable(DbfTable& table);

  // ---- records and fields; buffers hold at least the record length ----
  // Copies record recNo (1..count) into buffer; deleted is 0 (blank flag),
  // 1 (asterisk) or -1 (anything else, or a failure).  With DirectAccess
  // on and slot given, *slot points into the window instead (nullptr when
  // out of range) and buffer is untouched.
  EngineStatus ReadRecord(DbfTable& table, std::int32_t recNo, std::uint8_t* buffer, std::int16_t& deleted,
                          std::uint8_t** slot = nullptr);
  // Copies records recNo .. recNo+count-1 (all within 1..count) into
  // buffer (count record lengths) in one read, beside the window, which it
  // neither uses nor changes: for a pass that reads many records for
  // reading only and needs no lock per record.
  EngineStatus ReadRecords(DbfTable& table, std::int32_t recNo, std::int32_t count, std::uint8_t* buffer);
  // How many whole records the table file holds behind its header, which
  // a damaged header may count more of.
  EngineStatus RecordsInFile(DbfTable& table, std::int64_t& records);
  // Ok when the file holds every record the header counts (a count below 0
  // holds none); else ErrRecordCount, with the numbers in LastOsErrorText.
  // Also refuses a table CheckFieldsFill refuses, and one that holds more
  // than one record behind the counted ones (one is an append cut short,
  // which the next append overwrites).
  EngineStatus CheckRecordCount(DbfTable& table);
  // Ok when the fields, none of width 0, add up to the record length with
  // the deletion flag; else ErrFieldsTooWide, with why in LastOsErrorText:
  // a value written to such a table would be dropped or land in another.
  EngineStatus CheckFieldsFill(DbfTable& table);
  // Writes record recNo (1..count+1); count+1 does not raise the count.
  EngineStatus WriteRecord(DbfTable& table, std::int32_t recNo, const std::uint8_t* buffer);
  // recNo AppendAtEnd (-1) adds behind the last record, 1..count inserts;
  // refused as CheckRecordCount refuses, nothing written.
  EngineStatus AppendRecord(DbfTable& table, std::int32_t recNo, const std::uint8_t* buffer);
  // The field's full width as stored; empty and ErrNotFound for an unknown name.
  EngineStatus GetField(DbfTable& table, std::string_view name, char& type, const std::uint8_t* record,
                        std::string& value);
  // Blank-fills the field and copies the value's first characters into it.
  EngineStatus PutField(DbfTable& table, std::string_view name, char& type, std::uint8_t* record,
                        std::string_view value);
  // Looks a name up (cut to 10, a-z as A-Z) through the field index.
  EngineStatus FindField(DbfTable& table, std::string_view name, FieldLocation& where);
  // Tries the eight hash methods and keeps the one with fewest collisions.
  EngineStatus BuildFieldIndex(DbfTable& table);

  // ---- memo files; text areas hold at least MemoLimit bytes ----
  EngineStatus OpenMemo(const std::string& name, std::uint16_t mode, std::unique_ptr<DbtMemoFile>& memo,
                        Access access = Access::ReadWrite);
  // Always releases the handle; the result is that of closing the file.
  EngineStatus CloseMemo(std::unique_ptr<DbtMemoFile>& memo);
  // Writes the text (ended by NUL or 0x1A, cut to MemoLimit-1) at the next
  // free block from the file; blockText gets its number in 10 columns.  A
  // next free block of 0, below the file's end or more than one block past
  // it is refused (ErrMemoNextFree, the numbers in LastOsErrorText), with
  // nothing written.  With MemoTail::Unused the caller knows that no
  // record names a block from the next free one on (the leftover of an
  // append cut short before its header): the memo goes behind them.
  enum class MemoTail : std::uint8_t { Refuse, Unused };
  EngineStatus AppendMemo(DbtMemoFile& memo, std::uint8_t* text, std::string& blockText,
                          MemoTail tail = MemoTail::Refuse);
  // Plans the appends of records (RecordLength bytes each) with their
  // memos (as AppendMemo takes them; each area changes at the byte behind
  // its text), refused as AppendRecord and AppendMemo refuse, nothing
  // written: each record's memoField gets its memo's block.  Under the
  // locks, held until AdoptPlan, the plan is the file's future.
  EngineStatus PlanAppends(DbfTable& table, DbtMemoFile& memo, const FieldLocation& memoField,
                           std::span<std::uint8_t* const> records, std::span<std::uint8_t* const> memos,
                           MemoTail tail, AppendPlan& plan);
  // What the file holds where write goes, cut where the file ends.
  EngineStatus ReadBefore(DbfTable& table, DbtMemoFile& memo, const PlannedWrite& write, std::string& bytes);
  // Makes one write of a plan.
  EngineStatus WritePlanned(DbfTable& table, DbtMemoFile& memo, const PlannedWrite& write);
  // The handles as the plan's writes, all made, leave the files.
  void AdoptPlan(DbfTable& table, DbtMemoFile& memo, const AppendPlan& plan);
  // Refuses, as AppendMemo would and writing nothing, a memo file whose
  // header names no place for a new memo.
  EngineStatus CheckMemoPlace(DbtMemoFile& memo, MemoTail tail = MemoTail::Refuse);
  // Returns once what was written to the file is on the disk.
  EngineStatus SyncTable(DbfTable& table);
  EngineStatus SyncMemo(DbtMemoFile& memo);
  // Overwrites the memo that starts at blockText's block.
  EngineStatus RewriteMemo(DbtMemoFile& memo, std::uint8_t* text, std::string_view blockText);
  // Reads up to MemoLimit bytes from blockText's block; the memo ends at 0x1A.
  EngineStatus ReadMemo(DbtMemoFile& memo, std::uint8_t* buffer, std::string_view blockText);
  // The memo that starts at blockText's block, as ReadMemo finds it (the
  // same failures), read only as far as its end: the first block, and
  // only when the end mark is not in it the rest in one more read.  The
  // text, of at most MemoLimit and capacity bytes, goes to buffer; length
  // is its length up to the first 0x1A or NUL (capacity when it has none).
  EngineStatus ReadMemoText(DbtMemoFile& memo, std::uint8_t* buffer, std::size_t capacity,
                            std::string_view blockText, std::size_t& length);
  // The memo file's bytes from offset on, n of them, as they are: what a
  // pass over many memos reads in one call and takes the memos out of.
  EngineStatus ReadMemoBytes(DbtMemoFile& memo, std::uint64_t offset, std::uint8_t* buffer, std::size_t n);
  EngineStatus MemoFileSize(DbtMemoFile& memo, std::uint64_t& size);
  // Re-reads the next free block.  While the handle holds the memo lock it
  // reads through the open descriptor: the lock belongs to that open file
  // description and would go with a close.  Without the lock it reopens
  // the file, so whatever the system cached of it is dropped.
  EngineStatus RefreshMemo(DbtMemoFile& memo);

  // ---- region locks (results are returned, not kept in LastStatus) ----
  EngineStatus LockTable(DbfTable& table, std::uint16_t type);
  EngineStatus LockMemo(DbtMemoFile& memo, std::uint16_t type);
  EngineStatus RegionLock(platform::FileHandle file, std::uint8_t type, std::uint32_t offset,
                          std::uint32_t length);
  // Called by a waiting lock each time another holder refused it, before
  // the pause and the next request; the caller may keep time and tell the
  // user.  Empty: nothing is called.
  void SetLockRetryHook(std::function<void()> hook) { lockRetryHook_ = std::move(hook); }

  EngineState& State() { return state_; }

 private:
  EngineStatus Finish(EngineStatus status);
  EngineStatus Io(int code);
  bool MemoryFor(std::size_t bytes);
  EngineStatus ReadFieldDescriptors(DbfTable& table);
  EngineStatus CheckLayout(const DbfTable& table);
  EngineStatus SetupWindow(DbfTable& table);
  EngineStatus FillWindow(DbfTable& table, std::int32_t first);
  EngineStatus FlushWindow(DbfTable& table, std::int32_t first);
  EngineStatus ReadRecordStep(DbfTable& table, std::int32_t recNo, std::uint8_t* buffer, std::uint8_t** slot,
                              bool direct);
  EngineStatus WriteRecordStep(DbfTable& table, std::int32_t recNo, const std::uint8_t* buffer,
                               bool withEndMarks = false);
  EngineStatus WriteEofMarks(DbfTable& table, std::int32_t behindRecNo);
  EngineStatus WriteHeader(DbfTable& table);
  EngineStatus InsertRecord(DbfTable& table, std::int32_t recNo, const std::uint8_t* buffer);
  EngineStatus ReadMemoHeader(DbtMemoFile& memo);
  // The header read and the place of a new memo of n bytes checked: Ok with
  // NextFreeBlock where it goes and size the file's, else the refusal.
  // known: the handle's next free block and KnownSize are the file's (its own
  // append under a lock still held), so neither is asked again.
  EngineStatus PlaceMemo(DbtMemoFile& memo, std::int32_t n, MemoTail tail, std::uint64_t& size, bool known);
  EngineStatus WriteMemoHeader(DbtMemoFile& memo);
  void ReleaseTable(std::unique_ptr<DbfTable>& table);

  EngineState& state_;
  EngineStatus OpenFile(const std::string& name, Access access, platform::FileHandle& file);

  platform::FileSystem& files_;
  platform::Memory& memory_;
  std::function<void()> lockRetryHook_;
};

}  // namespace vortan::dbf
