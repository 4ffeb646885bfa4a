// Records through the record window, and field values by name.
#include <algorithm>
#include <cstring>

#include "dbf/dbf.h"
#include "dbf/engine_util.h"

namespace vortan::dbf {

namespace {
constexpr std::int16_t kHandleOpen = StatusCode(EngineStatus::HandleOpen);
constexpr std::array<std::uint8_t, kEndMarkCount> kEofMarks = {kEndMark, kEndMark, kEndMark, kEndMark,
                                                               kEndMark};

std::uint64_t RecordOffset(const DbfTable& t, std::int64_t recNo) {
  return t.HeaderLength + static_cast<std::uint64_t>(recNo - 1) * t.RecordLength;
}

std::uint8_t* Slot(DbfTable& t, std::int64_t recNo) {
  return t.Window.data() + static_cast<std::size_t>(recNo - t.WindowFirst) * t.RecordLength;
}
}  // namespace

EngineStatus DbfEngine::FillWindow(DbfTable& table, std::int32_t first) {
  std::int64_t remaining = std::int64_t{table.RecordCount} - first + 1;
  auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(remaining, table.WindowCapacity));
  EngineStatus s = Io(files_.ReadAt(table.File, RecordOffset(table, first), table.Window.data(),
                                    std::size_t{count} * table.RecordLength));
  // A failed read may have overwritten part of the slots: the window then
  // holds nothing, rather than records it no longer has.
  table.WindowCount = s == EngineStatus::Ok ? count : 0;
  return s;
}

EngineStatus DbfEngine::FlushWindow(DbfTable& table, std::int32_t first) {
  table.SizeKnown = false;
  EngineStatus s = Io(files_.WriteAt(table.File, RecordOffset(table, first), table.Window.data(),
                                     std::size_t{table.WindowCount} * table.RecordLength));
  if (s == EngineStatus::Ok) table.WindowDirty = false;
  return s;
}

EngineStatus DbfEngine::ReadRecord(DbfTable& table, std::int32_t recNo, std::uint8_t* buffer,
                                   std::int16_t& deleted, std::uint8_t** slot) {
  deleted = -1;
  if (table.State != kHandleOpen) return Finish(EngineStatus::ErrNotOpen);
  bool direct = state_.DirectAccess && slot != nullptr;
  EngineStatus s = ReadRecordStep(table, recNo, buffer, slot, direct);
  const std::uint8_t* record = direct ? *slot : buffer;
  if (s == EngineStatus::Ok && record) deleted = record[0] == ' ' ? 0 : record[0] == '*' ? 1 : -1;
  return Finish(s);
}

EngineStatus DbfEngine::ReadRecordStep(DbfTable& t, std::int32_t recNo, std::uint8_t* buffer,
                                       std::uint8_t** slot, bool direct) {
  if (recNo < 1 || recNo > t.RecordCount) {
    if (t.WindowDirty) (void)FlushWindow(t, t.WindowFirst);
    // Positioned for an append; a count at the top of the range has none.
    t.WindowFirst = t.RecordCount == INT32_MAX ? INT32_MAX : t.RecordCount + 1;
    t.WindowCount = 0;
    if (direct) {
      *slot = nullptr;
    } else {
      std::memset(buffer, 0, t.RecordLength);
    }
    return EngineStatus::ErrRecordRange;
  }
  t.CurrentRecord = recNo;
  bool inWindow = recNo >= t.WindowFirst && recNo < std::int64_t{t.WindowFirst} + t.WindowCount;
  // A shared table written through is read from the file every time, so
  // other workstations' changes are seen.
  bool refill = (state_.WriteThrough && t.ShareMode != kShareExclusive) || !inWindow;
  if (refill) {
    std::int32_t start = recNo;
    if (state_.ReloadMode == 1) {
      std::int64_t cap = t.WindowCapacity;
      std::int64_t first = std::max<std::int64_t>(1, recNo - cap / 2);
      std::int64_t last = first + cap - 1;
      if (last > t.RecordCount) {
        last = t.RecordCount;
        first = std::max<std::int64_t>(1, last - cap + 1);
      }
      start = static_cast<std::int32_t>(first);
    }
    if (t.WindowDirty) {
      EngineStatus s = FlushWindow(t, t.WindowFirst);
      if (s != EngineStatus::Ok) return s;
    }
    EngineStatus s = FillWindow(t, start);
    if (s != EngineStatus::Ok) return s;
    t.WindowFirst = start;
  }
  std::uint8_t* record = Slot(t, recNo);
  if (direct) {
    *slot = record;
  } else {
    std::memcpy(buffer, record, t.RecordLength);
  }
  return EngineStatus::Ok;
}

EngineStatus DbfEngine::ReadRecords(DbfTable& table, std::int32_t recNo, std::int32_t count,
                                    std::uint8_t* buffer) {
  if (table.State != kHandleOpen) return Finish(EngineStatus::ErrNotOpen);
  if (recNo < 1 || count < 1 || std::int64_t{recNo} + count - 1 > table.RecordCount)
    return Finish(EngineStatus::ErrRecordRange);
  return Finish(Io(files_.ReadAt(table.File, RecordOffset(table, recNo), buffer,
                                 static_cast<std::size_t>(count) * table.RecordLength)));
}

EngineStatus DbfEngine::RecordsInFile(DbfTable& table, std::int64_t& records) {
  records = 0;
  if (table.State != kHandleOpen) return Finish(EngineStatus::ErrNotOpen);
  // Under a lock held since the size was asked, only this handle's own
  // appends have grown the file, and they kept the size up to date.
  const bool known = table.SizeKnown && HoldsLock(table);
  std::uint64_t size = table.KnownSize;
  EngineStatus s = known ? EngineStatus::Ok : Io(files_.Size(table.File, size));
  table.SizeKnown = s == EngineStatus::Ok && HoldsLock(table);
  table.KnownSize = size;
  if (s == EngineStatus::Ok && size > table.HeaderLength)
    records = static_cast<std::int64_t>((size - table.HeaderLength) / table.RecordLength);
  return Finish(s);
}

EngineStatus DbfEngine::WriteRecord(DbfTable& table, std::int32_t recNo, const std::uint8_t* buffer) {
  if (table.State != kHandleOpen) return Finish(EngineStatus::ErrNotOpen);
  if (table.ReadOnly) return Finish(EngineStatus::ErrAccessDenied);
  return Finish(WriteRecordStep(table, recNo, buffer));
}

EngineStatus DbfEngine::WriteRecordStep(DbfTable& t, std::int32_t recNo, const std::uint8_t* buffer,
                                        bool withEndMarks) {
  t.SizeKnown = false;
  std::int64_t appendNo = std::int64_t{t.RecordCount} + 1;
  if (recNo < 1 || recNo > appendNo) return EngineStatus::ErrRecordRange;
  if (recNo < t.WindowFirst || recNo > std::int64_t{t.WindowFirst} + t.WindowCapacity - 1) {
    // Move the window onto the record without copying anything out; for
    // the record behind the last one this "fails" with the range status and
    // leaves the empty window there, as wanted.
    std::int32_t current = t.CurrentRecord;
    std::uint8_t* ignored = nullptr;
    EngineStatus s = ReadRecordStep(t, recNo, nullptr, &ignored, true);
    t.CurrentRecord = current;
    if (s != EngineStatus::Ok && !(s == EngineStatus::ErrRecordRange && recNo == appendNo)) return s;
  }
  std::uint8_t* record = Slot(t, recNo);
  if (!state_.DirectAccess || recNo == appendNo) std::memcpy(record, buffer, t.RecordLength);
  // The window counts the new record once, however often it is written
  // before the append raises the record count.
  if (recNo == appendNo)
    t.WindowCount = std::max<std::uint32_t>(t.WindowCount,
                                            static_cast<std::uint32_t>(recNo - t.WindowFirst + 1));
  t.WindowDirty = true;
  if (state_.WriteThrough) {
    // An appended record and the end marks behind it lie side by side: one
    // write for both, which the header's count then makes a record.
    std::vector<std::uint8_t> withMarks;
    if (withEndMarks) {
      withMarks.assign(record, record + t.RecordLength);
      withMarks.insert(withMarks.end(), kEofMarks.begin(), kEofMarks.end());
    }
    const std::uint8_t* bytes = withEndMarks ? withMarks.data() : record;
    const std::size_t n = withEndMarks ? withMarks.size() : t.RecordLength;
    EngineStatus s = Io(files_.WriteAt(t.File, RecordOffset(t, recNo), bytes, n));
    t.WindowDirty = false;
    if (s != EngineStatus::Ok) return s;
  }
  t.CurrentRecord = recNo;
  return EngineStatus::Ok;
}

// Positioned writes leave no file position behind, so the marks go to the
// place computed from the record number.
EngineStatus DbfEngine::WriteEofMarks(DbfTable& table, std::int32_t behindRecNo) {
  table.SizeKnown = false;
  return Io(files_.WriteAt(table.File, RecordOffset(table, std::int64_t{behindRecNo} + 1), kEofMarks.data(),
                           kEofMarks.size()));
}

EngineStatus DbfEngine::CheckRecordCount(DbfTable& table) {
  if (EngineStatus s = CheckFieldsFill(table); s != EngineStatus::Ok) return s;
  std::int64_t held = 0;
  if (EngineStatus s = RecordsInFile(table, held); s != EngineStatus::Ok) return s;
  // One record behind the counted ones is an append that stopped before
  // its header write, and the next append is meant to go over it; more
  // than that are records the header lost, which an append would bury.
  // The size RecordsInFile went by, not asked a second time.
  const std::uint64_t size = table.KnownSize;
  const std::uint64_t counted = table.HeaderLength +
                                std::uint64_t(std::max(table.RecordCount, 0)) * table.RecordLength;
  const bool lostRecords = size > counted + table.RecordLength + kEofMarks.size();
  if (table.RecordCount >= 0 && table.RecordCount <= held && !lostRecords) return Finish(EngineStatus::Ok);
  (void)Finish(EngineStatus::ErrRecordCount);
  state_.LastOsErrorText = "the table's header counts " + std::to_string(table.RecordCount) +
                           " records where the file holds " + std::to_string(held) +
                           "; run vortan-tool check";
  return EngineStatus::ErrRecordCount;
}

EngineStatus DbfEngine::CheckFieldsFill(DbfTable& table) {
  std::uint32_t width = 1;
  bool emptyField = false;
  for (const auto& d : table.Descriptors) {
    width += d.Length;
    emptyField = emptyField || d.Length == 0;
  }
  if (width == table.RecordLength && !emptyField) return Finish(EngineStatus::Ok);
  (void)Finish(EngineStatus::ErrFieldsTooWide);
  state_.LastOsErrorText = emptyField
                               ? std::string("a field of the table has width 0")
                               : "the table's fields take " + std::to_string(width) + " bytes of its " +
                                     std::to_string(table.RecordLength) + "-byte records";
  state_.LastOsErrorText += "; run vortan-tool check";
  return EngineStatus::ErrFieldsTooWide;
}

EngineStatus DbfEngine::SyncTable(DbfTable& table) { return Finish(Io(files_.Sync(table.File))); }

EngineStatus DbfEngine::AppendRecord(DbfTable& table, std::int32_t recNo, const std::uint8_t* buffer) {
  if (table.ReadOnly) return Finish(EngineStatus::ErrAccessDenied);
  if (recNo != state_.AppendAtEnd) return Finish(InsertRecord(table, recNo, buffer));
  if (table.State != kHandleOpen) return Finish(EngineStatus::ErrNotOpen);
  // Records behind a count the file does not hold would be garbage between
  // the others.  Without write-through the window holds appended records
  // the file does not have yet.
  if (state_.WriteThrough) {
    if (EngineStatus held = CheckRecordCount(table); held != EngineStatus::Ok) return held;
  }
  // No record number lies behind the last possible one.
  if (table.RecordCount == INT32_MAX) return Finish(EngineStatus::ErrRecordRange);
  std::int32_t n = table.RecordCount + 1;
  const bool sizeKnown = table.SizeKnown;
  const std::uint64_t sizeBefore = table.KnownSize;
  // The record counts once the end marks stand behind it and the header
  // says so.  An append that fails before is taken back: the header keeps
  // the old count, here and on disk, and the bytes written are a record
  // behind the counted ones, which check notes and the next append
  // overwrites.  So a failed append never leaves a log whose count runs
  // past its end marks, nor a record its caller was told is not stored.
  EngineStatus s = WriteRecordStep(table, n, buffer, true);
  if (s != EngineStatus::Ok) return Finish(s);
  if (state_.WriteThrough && sizeKnown) {
    table.SizeKnown = true;
    table.KnownSize = std::max(sizeBefore, RecordOffset(table, std::int64_t{n} + 1) + kEndMarkCount);
  }
  const std::int32_t countBefore = detail::Le32(&table.Header[4]);
  const bool dirtyBefore = table.HeaderDirty;
  detail::PutLe32(&table.Header[4], countBefore + 1);
  table.HeaderDirty = true;
  table.RecordCount = table.CurrentRecord;
  if (state_.WriteThrough) {
    s = WriteHeader(table);
    if (s != EngineStatus::Ok) {
      detail::PutLe32(&table.Header[4], countBefore);
      table.HeaderDirty = dirtyBefore;
      table.RecordCount = n - 1;
    }
  }
  return Finish(s);
}

EngineStatus DbfEngine::InsertRecord(DbfTable& t, std::int32_t recNo, const std::uint8_t* buffer) {
  if (recNo < 1 || recNo > t.RecordCount) return EngineStatus::ErrInsertRange;
  if (t.State != kHandleOpen) return EngineStatus::ErrNotOpen;
  // A table at the top of the record numbers has no place to move into.
  if (t.RecordCount == INT32_MAX) return EngineStatus::ErrRecordRange;
  if (!MemoryFor(t.RecordLength)) return EngineStatus::ErrNoMemory;
  std::vector<std::uint8_t> scratch(t.RecordLength);
  // The moves copy whole records, so the window must hand out copies.
  bool direct = state_.DirectAccess;
  state_.DirectAccess = false;
  EngineStatus s = EngineStatus::Ok;
  for (std::int32_t i = t.RecordCount; i >= recNo && s == EngineStatus::Ok; --i) {
    s = ReadRecordStep(t, i, scratch.data(), nullptr, false);
    if (s == EngineStatus::Ok) s = WriteRecordStep(t, i + 1, scratch.data());
    if (s == EngineStatus::Ok && i == t.RecordCount && state_.WriteThrough) s = WriteEofMarks(t, i + 1);
  }
  if (s == EngineStatus::Ok) s = WriteRecordStep(t, recNo, buffer);
  state_.DirectAccess = direct;
  if (s != EngineStatus::Ok) return s;
  t.RecordCount += 1;
  detail::PutLe32(&t.Header[4], detail::Le32(&t.Header[4]) + 1);
  t.HeaderDirty = true;
  if (state_.WriteThrough) s = WriteHeader(t);
  return s;
}

EngineStatus DbfEngine::GetField(DbfTable& table, std::string_view name, char& type,
                                 const std::uint8_t* record, std::string& value) {
  value.clear();
  FieldLocation where;
  EngineStatus s = FindField(table, name, where);
  if (s != EngineStatus::Ok) return Finish(s);
  type = where.Type;
  value.assign(reinterpret_cast<const char*>(record) + where.Offset, where.Length);
  return Finish(EngineStatus::Ok);
}

EngineStatus DbfEngine::PutField(DbfTable& table, std::string_view name, char& type, std::uint8_t* record,
                                 std::string_view value) {
  FieldLocation where;
  EngineStatus s = FindField(table, name, where);
  if (s != EngineStatus::Ok) return Finish(s);
  type = where.Type;
  std::memset(record + where.Offset, ' ', where.Length);
  std::memcpy(record + where.Offset, value.data(), std::min<std::size_t>(where.Length, value.size()));
  return Finish(EngineStatus::Ok);
}

}  // namespace vortan::dbf
