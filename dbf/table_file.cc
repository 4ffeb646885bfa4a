// The table file and its handle: open, close, refresh, the descriptor list
// and the record window's first fill.
#include <algorithm>

#include "dbf/dbf.h"
#include "dbf/engine_util.h"

namespace vortan::dbf {

using detail::Le16;
using detail::Le32;

namespace {
// Builds the bytes of a new table and opens, refreshes and closes existing ones. OpenTable reads
// the header, then the descriptors, checks that they fit the record, derives the field offsets and
// fills the record window; each stage relies on values the one before has stored in the handle.
// CloseTable runs the other way, writing a changed header and window before it lets the file go.
// System errors enter through Io and final results leave through Finish, which share the status
// and error text in the engine state.
constexpr std::int16_t kHandleOpen = StatusCode(EngineStatus::HandleOpen);
// The window's size is a 16-bit count with 256 bytes of headroom.
constexpr std::uint32_t kMaxWindowBytes = 65280;

// Any mode other than the two shared ones, unknown values included, is treated as exclusive.
std::uint8_t ShareModeFor(std::uint16_t mode) {
  return mode == kModeShared ? kShareMode1 : mode == kModeShared2 ? kShareMode2 : kShareExclusive;
}
}  // namespace

std::string_view StatusName(EngineStatus s) {
  for (const auto& entry : kStatusNames) {
    if (entry.status == s) return entry.name;
  }
  return "OsError";
}

// Lays out an empty table: header, one descriptor per field and the closing 0x0D. The record count
// in bytes 4 to 7 stays zero from the fill. Fields of widths 8 and 5 give a record length of 1 + 8
// + 5 = 14.
std::string NewTableBytes(const platform::LocalTime& date, std::span<const FieldDef> fields) {
  const std::size_t kHeaderLength = kHeaderBytes + kDescriptorBytes * fields.size() + 1;
  std::size_t recordLength = 1;  // the deletion flag
  for (const FieldDef& f : fields) recordLength += f.Width;
  std::string table(kHeaderBytes, '\0');
  table[0] = static_cast<char>(0x83);  // dBASE III with a memo file
  // One byte holds the years since 1900, so 2024 is stored as 124.
  table[1] = static_cast<char>(date.year - 1900);
  table[2] = static_cast<char>(date.month);
  table[3] = static_cast<char>(date.day);
  // Both lengths go low byte first: 321, which is 0x0141, becomes 41 and then 01.
  table[8] = static_cast<char>(kHeaderLength & 0xFF);
  table[9] = static_cast<char>(kHeaderLength >> 8);
  table[10] = static_cast<char>(recordLength & 0xFF);
  table[11] = static_cast<char>(recordLength >> 8);
  for (const FieldDef& f : fields) {
    std::string d(kDescriptorBytes, '\0');
    // The zeros left after a short name are what ends it when ReadFieldDescriptors reads it back,
    // and that reader takes at most 10 characters.
    d.replace(0, f.Name.size(), f.Name);
    d[11] = f.Type;
    d[16] = static_cast<char>(f.Width);
    table += d;
  }
  table += '\x0D';
  return table;
}

DbfEngine::DbfEngine(EngineState& state, platform::FileSystem& files, platform::Memory& memory)
    : state_(state), files_(files), memory_(memory) {}

// OpenTable, CloseTable and RefreshTable return through here so that LastStatus agrees with what
// their caller gets; helpers such as SetupWindow return a status without recording it.
EngineStatus DbfEngine::Finish(EngineStatus status) {
  state_.LastStatus = status;
  // The text explains an operating-system number only; after success or an
  // engine code an older explanation would mislead.
  std::int16_t code = StatusCode(status);
  // Codes 1 to 500 count as system errors and keep the text Io stored for them.
  if (code <= 0 || code > 500) state_.LastOsErrorText.clear();
  return status;
}

// The number is cast straight into the enum, so 0 has to mean Ok. The text is fetched at once
// because a later call, such as the close in ReleaseTable, could replace it.
EngineStatus DbfEngine::Io(int code) {
  if (code != 0) state_.LastOsErrorText = files_.LastErrorText();
  return static_cast<EngineStatus>(code);
}

bool DbfEngine::MemoryFor(std::size_t bytes) { return memory_.LargestFreeBlock() >= bytes; }

EngineStatus DbfEngine::OpenFile(const std::string& name, Access access, platform::FileHandle& file) {
  return Io(access == Access::ReadOnly ? files_.OpenReadOnly(name, file) : files_.Open(name, file));
}

// Each stage runs only while s is Ok, so the first error skips the rest and ends in ReleaseTable,
// which leaves the caller's pointer empty. The first memory check returns earlier and leaves that
// pointer as it was passed.
EngineStatus DbfEngine::OpenTable(const std::string& name, std::uint16_t mode,
                                  std::unique_ptr<DbfTable>& table, Access access) {
  if (!MemoryFor(sizeof(DbfTable))) return Finish(EngineStatus::ErrNoMemory);
  table = std::make_unique<DbfTable>();
  DbfTable& t = *table;
  bool shared = mode == kModeShared || mode == kModeShared2;
  if (shared) {
    std::uint8_t attr = 0;
    // Best effort: the bits already set are kept, and a failure here does not stop the open.
    if (files_.GetAttribute(name, attr) == 0) (void)files_.SetAttribute(name, attr | 0x80);
  }
  t.ReadOnly = access == Access::ReadOnly;
  EngineStatus s = OpenFile(name, access, t.File);
  // Keeps ReleaseTable from closing a handle that was not opened.
  if (s != EngineStatus::Ok) t.File = platform::kNoFile;
  if (s == EngineStatus::Ok) {
    // The header lock only keeps the count steady while it is read; a
    // system without region locks still opens the table.
    if (shared) {
      // LockTable refuses a handle whose ShareMode is not shared or whose bit is set, so both
      // fields must be ready before the call.
      t.ShareMode = ShareModeFor(mode);
      t.LockState = 0;
      (void)LockTable(t, kLockWait);
    }
    std::array<std::uint8_t, kHeaderBytes> header{};
    s = Io(files_.ReadAt(t.File, 0, header.data(), header.size()));
    // Released before the read's result is looked at, so a failed read does not leave the region
    // locked.
    if (shared) (void)LockTable(t, kLockRelease);
    // The top bit only tells whether there is a memo file, so 0x03 and 0x83 both pass.
    if (s == EngineStatus::Ok && (header[0] & 0x7F) != 3) s = EngineStatus::ErrBadVersion;
    if (s == EngineStatus::Ok) {
      t.Header = header;
      t.CurrentRecord = 0;
      // Must come before ReadFieldDescriptors, which refuses a handle not marked open.
      t.State = kHandleOpen;
      t.RecordCount = Le32(&header[4]);
      t.HeaderLength = Le16(&header[8]);
      t.RecordLength = Le16(&header[10]);
      t.ShareMode = ShareModeFor(mode);
      t.LockState = 0;
      t.WindowFirst = 0;
      t.WindowCount = 0;
      t.WindowSize = t.RecordLength;
      s = ReadFieldDescriptors(t);
    }
  }
  if (s == EngineStatus::Ok) s = CheckLayout(t);
  if (s == EngineStatus::Ok && !MemoryFor(t.Descriptors.size() * sizeof(FieldDescriptor) +
                                          t.Descriptors.size() * sizeof(std::uint16_t)))
    s = EngineStatus::ErrNoMemory;
  if (s == EngineStatus::Ok) {
    t.FieldCount = static_cast<std::uint8_t>(t.Descriptors.size());
    s = BuildFieldIndex(t);
  }
  if (s == EngineStatus::Ok) {
    // Offset 0 is the deletion flag. Lengths 8, 5 and 10 give offsets 1, 9 and 14; CheckLayout has
    // already held the sum within the record length, so the 16-bit additions do not wrap.
    std::uint16_t offset = 1;
    t.Offsets.clear();
    for (const auto& d : t.Descriptors) {
      t.Offsets.push_back(offset);
      offset = static_cast<std::uint16_t>(offset + d.Length);
    }
    t.HeaderDirty = false;
    t.WindowDirty = false;
    s = SetupWindow(t);
  }
  if (s != EngineStatus::Ok) ReleaseTable(table);
  return Finish(s);
}

// Drops the handle without writing anything back, unlike CloseTable. The pointer must not be null,
// and the close result is ignored so the error that led here is the one reported.
void DbfEngine::ReleaseTable(std::unique_ptr<DbfTable>& table) {
  if (table->File != platform::kNoFile) (void)files_.Close(table->File);
  table->File = platform::kNoFile;
  table->State = 0;
  table.reset();
}

EngineStatus DbfEngine::ReadFieldDescriptors(DbfTable& table) {
  if (table.State != kHandleOpen) return EngineStatus::ErrNotOpen;
  std::uint64_t size = 0;
  EngineStatus s = Io(files_.Size(table.File, size));
  if (s != EngineStatus::Ok) return s;
  // One read covers every descriptor the engine can hold plus one more, so
  // a list that does not end there is known to be too long.
  std::uint64_t available = size > kHeaderBytes ? size - kHeaderBytes : 0;
  std::size_t want = std::min<std::uint64_t>(available, (kMaxFields + 1) * kDescriptorBytes);
  std::vector<std::uint8_t> bytes(want);
  if (want > 0) s = Io(files_.ReadAt(table.File, kHeaderBytes, bytes.data(), want));
  if (s != EngineStatus::Ok) return s;
  table.Descriptors.clear();
  // A last piece shorter than a descriptor is ignored, so a list cut off by the end of the file
  // ends without an error even when no 0x0D was found.
  for (std::size_t at = 0; at + kDescriptorBytes <= want; at += kDescriptorBytes) {
    const std::uint8_t* d = &bytes[at];
    if (d[0] == 0x0D) break;
    // Tested after the 0x0D, so exactly kMaxFields descriptors are still accepted.
    if (table.Descriptors.size() == kMaxFields) return EngineStatus::ErrTooManyFields;
    std::size_t nameLength = 0;
    while (nameLength < 10 && d[nameLength] != 0) ++nameLength;
    FieldDescriptor f;
    f.Name.assign(reinterpret_cast<const char*>(d), nameLength);
    f.Type = static_cast<char>(d[11]);
    f.Length = d[16];
    f.Decimals = f.Type == 'N' ? d[17] : 0;
    table.Descriptors.push_back(std::move(f));
  }
  return EngineStatus::Ok;
}

// Refuses layouts that would put records or fields where the handle's
// buffers and offsets cannot follow.
EngineStatus DbfEngine::CheckLayout(const DbfTable& table) {
  if (table.RecordLength == 0) return EngineStatus::ErrBadRecordLength;
  // Starts at 1 for the deletion flag: lengths 8 and 5 need a record of at least 14 bytes. A
  // longer record is accepted.
  std::uint32_t width = 1;
  for (const auto& d : table.Descriptors) width += d.Length;
  if (width > table.RecordLength) return EngineStatus::ErrFieldsTooWide;
  // The closing 0x0D is not counted, so a header that stops right after its descriptors passes.
  if (table.HeaderLength < kHeaderBytes + kDescriptorBytes * table.Descriptors.size())
    return EngineStatus::ErrBadHeaderLength;
  return EngineStatus::Ok;
}

// Divides by RecordLength, so CheckLayout must have refused zero first.
EngineStatus DbfEngine::SetupWindow(DbfTable& table) {
  std::uint32_t capacity = state_.WindowRecords;
  // With WindowBytes 4096 and 100-byte records the window holds 40; a record longer than
  // WindowBytes still gets a window of one.
  if (capacity == 0) capacity = std::max<std::uint32_t>(1, state_.WindowBytes / table.RecordLength);
  std::uint32_t bytes = capacity * table.RecordLength;
  // A window past the 16-bit size would wrap and be smaller than the
  // records read into it.
  if (bytes >= kMaxWindowBytes || !MemoryFor(bytes + 256)) return EngineStatus::ErrNoMemory;
  table.WindowCapacity = capacity;
  table.WindowSize = static_cast<std::uint16_t>(bytes);
  table.WindowFirst = 1;
  table.WindowCount = capacity;
  table.Window.assign(bytes, 0);
  // A negative count (a damaged header) leaves the window empty.
  if (table.RecordCount < static_cast<std::int64_t>(capacity))
    table.WindowCount = static_cast<std::uint32_t>(std::max(table.RecordCount, 0));
  // With room for 40 records of 100 bytes but only 12 in the table, 1200 bytes are read and the
  // other 2800 stay zero.
  std::size_t want = std::size_t{table.WindowCount} * table.RecordLength;
  EngineStatus s = EngineStatus::Ok;
  if (want > 0) s = Io(files_.ReadAt(table.File, table.HeaderLength, table.Window.data(), want));
  if (s != EngineStatus::Ok) {
    table.Window.clear();
    table.Window.shrink_to_fit();
  }
  return s;
}

// If writing back fails, the file stays open and the pointer stays valid, so the caller can try
// again. A failing system close still discards the handle.
EngineStatus DbfEngine::CloseTable(std::unique_ptr<DbfTable>& table) {
  if (!table || table->State != kHandleOpen) return Finish(EngineStatus::ErrNotOpen);
  DbfTable& t = *table;
  EngineStatus s = EngineStatus::Ok;
  if (t.HeaderDirty) s = WriteHeader(t);
  if (s == EngineStatus::Ok && t.WindowDirty) s = FlushWindow(t, t.WindowFirst);
  if (s != EngineStatus::Ok) return Finish(s);
  s = Io(files_.Close(t.File));
  t.File = platform::kNoFile;
  t.State = 0;
  table.reset();
  return Finish(s);
}

EngineStatus DbfEngine::WriteHeader(DbfTable& table) {
  EngineStatus s = Io(files_.WriteAt(table.File, 0, table.Header.data(), table.Header.size()));
  // Cleared only after a successful write, so a later CloseTable tries again.
  if (s == EngineStatus::Ok) table.HeaderDirty = false;
  return s;
}

// Renews the header copy and the record count only; records already in the window are not read
// again.
EngineStatus DbfEngine::RefreshTable(DbfTable& table) {
  // Read aside first, so a failed read leaves the header copy as it was.
  std::array<std::uint8_t, kHeaderBytes> header{};
  EngineStatus s = Io(files_.ReadAt(table.File, 0, header.data(), header.size()));
  if (s == EngineStatus::Ok) {
    table.Header = header;
    table.RecordCount = Le32(&header[4]);
  }
  return Finish(s);
}

}  // namespace vortan::dbf
