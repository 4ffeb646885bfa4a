// vortan-tool check: reads the two log files byte by byte, the way nothing
// else in the system does (the engine refuses a damaged table before it
// could say why), and reports every place where they differ from what the
// program needs.  It never writes.
#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>

#include "dbf/dbf.h"
#include "logrec/change_intent.h"
#include "logrec/logrec.h"
#include "platform/platform.h"
#include "reports/reports.h"
#include "toolbase/toolbase.h"
#include "tools/check.h"
#include "tools/command_context.h"
#include "tools/tool_commands.h"

namespace vortan::tools {

namespace {

// Stored bytes quoted in a finding, with their control bytes as glyphs: a
// damaged name or number may hold an escape sequence meant for the terminal.
std::string Shown(std::string_view cp437) {
  std::string out;
  AppendOutputText(out, cp437, true);
  return out;
}

// The formats' facts as the engine names them, in the types check counts in.
constexpr std::uint64_t kHeaderBytes = dbf::kHeaderBytes;
constexpr std::uint64_t kDescriptorBytes = dbf::kDescriptorBytes;
constexpr std::size_t kMaxFields = dbf::kMaxFields;
constexpr std::uint64_t kMemoBlock = dbf::kMemoBlockBytes;
constexpr char kEndMark = static_cast<char>(dbf::kEndMark);
constexpr int kEndMarkCount = dbf::kEndMarkCount;

// One of the two files as check reads it: through a window of at most a
// few hundred kilobytes that moves along as the checks go, so that a log
// of any size is checked in the same small memory.  Over a file in memory
// (the tests' logs) the window is the whole of it.
class FileBytes {
 public:
  explicit FileBytes(std::string_view whole) : window_(whole), size_(whole.size()) {}
  FileBytes(platform::FileSystem& files, platform::FileHandle handle, std::uint64_t size)
      : files_(&files), handle_(handle), size_(size) {}

  std::uint64_t size() const { return size_; }
  // The first failure of a read, or 0.
  int status() const { return status_; }

  // Up to n bytes at pos, fewer at the end of the file; valid until the
  // next call.
  std::string_view substr(std::uint64_t pos, std::size_t n) {
    if (pos >= size_) return {};
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - pos));
    if (pos < windowAt_ || pos + n > windowAt_ + window_.size()) Move(pos, n);
    if (pos < windowAt_ || pos + n > windowAt_ + window_.size()) return {};
    return window_.substr(static_cast<std::size_t>(pos - windowAt_), n);
  }
  // The byte at pos; 0 past the end or when it cannot be read.
  char operator[](std::uint64_t pos) {
    const std::string_view one = substr(pos, 1);
    return one.empty() ? '\0' : one[0];
  }
  // Whether every byte from pos to the end of the file is byte.
  bool AllFrom(std::uint64_t pos, char byte) {
    for (; pos < size_; pos += kChunk) {
      const std::string_view part = substr(pos, kChunk);
      if (part.empty() || part.find_first_not_of(byte) != std::string_view::npos) return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kChunk = 256 * 1024;

  void Move(std::uint64_t pos, std::size_t n) {
    if (files_ == nullptr || status_ != 0) return;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, kChunk), size_ - pos));
    buffer_.resize(want);
    window_ = {};
    if (const int status = files_->ReadAt(handle_, pos, buffer_.data(), want); status != 0) {
      status_ = status;
      return;
    }
    windowAt_ = pos;
    window_ = std::string_view(buffer_.data(), want);
  }

  platform::FileSystem* files_ = nullptr;
  platform::FileHandle handle_ = platform::kNoFile;
  std::string buffer_;
  std::string_view window_;
  std::uint64_t windowAt_ = 0;
  std::uint64_t size_ = 0;
  int status_ = 0;
};

std::uint32_t Le(FileBytes& file, std::uint64_t at, int width) {
  const std::string_view bytes = file.substr(at, static_cast<std::size_t>(width));
  std::uint32_t value = 0;
  for (int i = static_cast<int>(bytes.size()) - 1; i >= 0; --i)
    value = (value << 8) | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
  return value;
}

std::string Format(const char* format, auto... values) {
  char text[200];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

struct Descriptor {
  std::string name;
  int length = 0;
  std::uint64_t fileOffset = 0;    // of the descriptor
  std::uint64_t recordOffset = 0;  // of the field inside a record
};

// The span of blocks a memo occupies, for the sharing and next-free tests.
struct MemoSpan {
  std::int64_t first = 0, last = 0;
  std::int64_t recNo = 0;
  // The last block the writer gave it: a memo appends n bytes (its end mark
  // with them) and moves the next free block on by n / 512 + 1, so one whose
  // bytes fill their last block exactly is given the block after it too.
  std::int64_t given = 0;
};

class LogChecker {
 public:
  LogChecker(FileBytes& table, FileBytes& memo) : table_(table), memo_(memo) {}

  std::vector<CheckProblem> Run(CheckSummary& summary) {
    summary = CheckSummary{};
    summary.bytes = table_.size() + memo_.size();
    const bool memoHeader = CheckMemoHeader();
    if (memoHeader) summary.memoBlocks = std::max<std::int64_t>(0, nextFree_ - 1);
    // A next free block below 1 is reported once, not again against the blocks in use.
    const bool nextFreeUsable = memoHeader && nextFree_ >= 1;
    if (CheckTableHeader()) {
      CheckFields();
      if (recordsUsable_) CheckRecords(summary);
    }
    const std::size_t problemsBefore = problems_.size();
    const MemoSpan* reach = CheckSharedBlocks();
    if (problems_.size() != problemsBefore) memoNumbersSound_ = false;
    if (memoHeader && memoNumbersSound_ && memoField_ != nullptr && allRecordsRead_) NoteUnusedBlocks();
    if (nextFreeUsable && reach != nullptr && nextFree_ <= reach->last)
      Memo(0, Format("next free block %lld lies within the blocks in use (record %lld uses blocks "
                     "%lld-%lld), so the next memo added would overwrite them",
                     static_cast<long long>(nextFree_), static_cast<long long>(reach->recNo),
                     static_cast<long long>(reach->first), static_cast<long long>(reach->last)));
    problems_.insert(problems_.end(), memoProblems_.begin(), memoProblems_.end());
    return std::move(problems_);
  }

 private:
  void Table(std::uint64_t offset, std::int64_t recNo, std::string message) {
    problems_.push_back({false, offset, recNo, std::move(message)});
  }
  void Note(std::uint64_t offset, std::string message) {
    problems_.push_back({false, offset, 0, std::move(message), true});
  }
  void Memo(std::uint64_t offset, std::string message) {
    memoProblems_.push_back({true, offset, 0, std::move(message)});
  }
  // A finding about a record's memo: the blocks it named are not known.
  void MemoOf(std::uint64_t offset, std::int64_t recNo, std::string message) {
    memoNumbersSound_ = false;
    Table(offset, recNo, std::move(message));
  }

  bool CheckMemoHeader() {
    if (memo_.size() < kMemoBlock) {
      Memo(0, Format("the memo file is %llu bytes long, shorter than its 512-byte header block",
                     static_cast<unsigned long long>(memo_.size())));
      return false;
    }
    nextFree_ = static_cast<std::int32_t>(Le(memo_, 0, 4));
    if (nextFree_ < 1)
      Memo(0, Format("next free block %lld is below 1, so the next memo added would overwrite "
                     "the header",
                     static_cast<long long>(nextFree_)));
    // Every append leaves the next free block within one block of the end
    // of the file; further out, the next memo would be written far beyond
    // it (on a damaged header, gigabytes of hole).
    const std::uint64_t blocks = (memo_.size() + kMemoBlock - 1) / kMemoBlock;
    if (nextFree_ >= 1 && static_cast<std::uint64_t>(nextFree_) > blocks + 1)
      Memo(0, Format("next free block %lld lies beyond the end of the memo file (%llu blocks)",
                     static_cast<long long>(nextFree_), static_cast<unsigned long long>(blocks)));
    return true;
  }

  // False when the file is too short for a header; recordsUsable_ tells
  // whether the records can be found at all.
  bool CheckTableHeader() {
    const std::uint64_t size = table_.size();
    if (size < kHeaderBytes) {
      Table(0, 0,
            Format("the table file is %llu bytes long, shorter than its 32-byte header",
                   static_cast<unsigned long long>(size)));
      return false;
    }
    const auto version = static_cast<std::uint8_t>(table_[0]);
    if ((version & 0x7F) != 3)
      Table(0, 0, Format("version byte 0x%02X is not that of a dBASE III table", version));
    count_ = static_cast<std::int32_t>(Le(table_, 4, 4));
    headerLength_ = Le(table_, 8, 2);
    recordLength_ = Le(table_, 10, 2);

    // The descriptors run to the 0x0D terminator or to the end of the file.
    std::uint64_t pos = kHeaderBytes;
    bool terminated = false;
    std::uint64_t recordOffset = 1;
    while (pos + 1 <= size) {
      if (table_[pos] == '\r') {
        terminated = true;
        break;
      }
      if (pos + kDescriptorBytes > size) break;
      Descriptor d;
      for (std::size_t i = 0; i < 10 && table_[pos + i] != '\0'; ++i) d.name += table_[pos + i];
      d.length = static_cast<std::uint8_t>(table_[pos + 16]);
      d.fileOffset = pos;
      d.recordOffset = recordOffset;
      recordOffset += static_cast<std::uint64_t>(d.length);
      fields_.push_back(d);
      pos += kDescriptorBytes;
    }
    if (!terminated) Table(pos, 0, "the field descriptors end without their 0x0D terminator");
    if (fields_.size() > kMaxFields)
      Table(kHeaderBytes + kMaxFields * kDescriptorBytes, 0,
            Format("%zu field descriptors, more than the 128 a table can hold", fields_.size()));
    const std::uint64_t descriptorsEnd = terminated ? pos + 1 : pos;

    bool& usable = recordsUsable_;
    // Records that would overlap the descriptors are not worth reading.
    if (headerLength_ < descriptorsEnd) {
      Table(8, 0,
            Format("header length %u is shorter than the descriptors and their "
                   "terminator (%llu bytes)",
                   headerLength_, static_cast<unsigned long long>(descriptorsEnd)));
      usable = false;
    }
    if (headerLength_ > size) {
      Table(8, 0,
            Format("header length %u lies beyond the end of the file (%llu bytes)", headerLength_,
                   static_cast<unsigned long long>(size)));
      usable = false;
    }
    if (recordLength_ == 0) {
      Table(10, 0, "record length is 0");
      usable = false;
    } else if (recordLength_ != recordOffset) {
      Table(10, 0,
            Format("record length %u does not match the fields, which with the deletion "
                   "flag take %llu bytes",
                   recordLength_, static_cast<unsigned long long>(recordOffset)));
    }
    if (recordLength_ != 0 && recordLength_ != logrec::kLogRecordLength)
      Table(10, 0, Format("record length %u, the program needs %d", recordLength_, logrec::kLogRecordLength));
    if (count_ < 0) {
      Table(4, 0, Format("record count %d is negative", count_));
      usable = false;
    }
    return true;
  }

  void CheckFields() {
    std::map<std::string, int> seen;
    for (const Descriptor& d : fields_)
      if (++seen[d.name] == 2)
        Table(d.fileOffset, 0, "field " + Shown(d.name) + " is described more than once");
    for (const dbf::FieldDef& needed : logrec::kLogTableFields) {
      const auto found = std::find_if(fields_.begin(), fields_.end(),
                                      [&](const Descriptor& d) { return d.name == needed.Name; });
      if (found == fields_.end()) {
        Table(kHeaderBytes, 0, "field " + std::string(needed.Name) + " is missing");
      } else if (found->length != needed.Width) {
        Table(found->fileOffset + 16, 0,
              Format("field %s is %d bytes wide, the program needs %d", std::string(needed.Name).c_str(),
                     found->length, needed.Width));
      }
      if (needed.Name == "MEMOFLD" && found != fields_.end() &&
          found->recordOffset + static_cast<std::uint64_t>(found->length) <= recordLength_)
        memoField_ = &*found;
    }
  }

  void CheckRecords(CheckSummary& summary) {
    const std::uint64_t size = table_.size();
    const std::uint64_t available = (size - headerLength_) / recordLength_;
    const auto count = static_cast<std::uint64_t>(count_);
    if (count > available)
      Table(4, 0,
            Format("record count %d, but the file holds only %llu whole records", count_,
                   static_cast<unsigned long long>(available)));
    const std::uint64_t scanned = std::min(count, available);
    for (std::uint64_t i = 0; i < scanned; ++i) {
      const auto recNo = static_cast<std::int64_t>(i + 1);
      const std::uint64_t at = headerLength_ + i * recordLength_;
      const char flag = table_[at];
      if (flag == '*') {
        ++summary.deleted;
        // Its memo is still its own (the record can be recalled): in use,
        // though not checked, as the program never reads it.
        if (memoField_ != nullptr) NamedBlocksOf(at + memoField_->recordOffset);
        continue;
      }
      if (flag != ' ') {
        Table(at, recNo,
              Format("deletion flag 0x%02X is neither a blank nor an asterisk, so "
                     "the program skips the record",
                     static_cast<std::uint8_t>(flag)));
        if (memoField_ != nullptr) NamedBlocksOf(at + memoField_->recordOffset);
        continue;
      }
      if (memoField_ != nullptr) CheckMemoOf(recNo, at + memoField_->recordOffset);
    }
    allRecordsRead_ = count <= available;
    summary.records = static_cast<std::int64_t>(scanned);
    if (count <= available) CheckEndMarks(headerLength_ + count * recordLength_, count == 0);
  }

  void CheckEndMarks(std::uint64_t end, bool empty) {
    const std::uint64_t tailSize = table_.size() - end;
    const bool allMarks = table_.AllFrom(end, kEndMark);
    // The program's appends leave five marks; dBASE, Perl XBase and
    // python3-dbf write one; a new table may end at its header.
    if (allMarks && (tailSize == kEndMarkCount || tailSize == 1 || (empty && tailSize == 0))) return;
    const auto tail = static_cast<unsigned long long>(tailSize);
    // An append that stopped between writing the record and counting it in
    // the header leaves (part of) a record behind the counted ones, and the
    // next append writes over it: nothing is lost that was ever stored.
    const char first = tailSize != 0 ? table_[end] : '\0';
    const bool recordStart = first == ' ' || first == '*';
    if (!allMarks && recordStart && tailSize <= recordLength_ + kEndMarkCount) {
      Note(end, Format("%llu bytes of a record after the last counted one, left by an append "
                       "that did not finish; the next append overwrites them",
                       tail));
      return;
    }
    if (tailSize == 0) {
      Table(end, 0, "the five 0x1A end marks behind the last record are missing");
    } else if (allMarks) {
      Table(end, 0, Format("%llu 0x1A end marks behind the last record, not five", tail));
    } else {
      Table(end, 0, Format("%llu bytes behind the last record are not the five 0x1A end marks", tail));
    }
  }

  void CheckMemoOf(std::int64_t recNo, std::uint64_t fieldAt) {
    const std::string text(table_.substr(fieldAt, static_cast<std::size_t>(memoField_->length)));
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    // Other dBASE writers leave the field blank in a record without a memo.
    if (i == text.size()) return;
    // The engine's own reading of the number, so check calls a number what
    // the program reads as one.
    std::int64_t block = 0;
    if (!dbf::ParseBlockText(text, block)) {
      MemoOf(fieldAt, recNo, "memo block number \"" + Shown(text) + "\" is not a number");
      return;
    }
    if (block < 1) {
      MemoOf(fieldAt, recNo,
             Format("memo block number %lld does not name a memo block (the "
                    "first is 1)",
                    static_cast<long long>(block)));
      return;
    }
    const std::uint64_t start = static_cast<std::uint64_t>(block) * kMemoBlock;
    if (start >= memo_.size()) {
      MemoOf(
          fieldAt, recNo,
          Format("memo block %lld lies beyond the end of the memo file (%llu "
                 "blocks)",
                 static_cast<long long>(block), static_cast<unsigned long long>(memo_.size() / kMemoBlock)));
      return;
    }
    const std::string_view window = memo_.substr(start, kMemoLimit);
    const std::size_t mark = window.find(kEndMark);
    if (mark == std::string_view::npos) {
      if (window.size() < static_cast<std::size_t>(kMemoLimit)) {
        MemoOf(fieldAt, recNo,
               Format("memo text of block %lld runs to the end of the memo file "
                      "without its 0x1A end mark",
                      static_cast<long long>(block)));
      } else {
        MemoOf(fieldAt, recNo,
               Format("memo text of block %lld has no 0x1A end mark within the "
                      "%d bytes the program reads",
                      static_cast<long long>(block), kMemoLimit));
      }
    }
    const std::size_t used = mark == std::string_view::npos ? window.size() : mark + 1;
    spans_.push_back({block, block + static_cast<std::int64_t>((used - 1) / kMemoBlock), recNo,
                      block + static_cast<std::int64_t>(used / kMemoBlock)});
  }

  // The blocks a record's memo field names, taken quietly: those of records
  // the program skips, which check does not judge.
  void NamedBlocksOf(std::uint64_t fieldAt) {
    const std::string_view text = table_.substr(fieldAt, static_cast<std::size_t>(memoField_->length));
    std::int64_t block = 0;
    if (text.find_first_not_of(' ') == std::string_view::npos || !dbf::ParseBlockText(text, block) ||
        block < 1 || static_cast<std::uint64_t>(block) * kMemoBlock >= memo_.size())
      return;
    const std::string_view window = memo_.substr(static_cast<std::uint64_t>(block) * kMemoBlock, kMemoLimit);
    const std::size_t mark = window.find(kEndMark);
    const std::size_t used = mark == std::string_view::npos ? window.size() : mark + 1;
    otherSpans_.push_back({block, block + static_cast<std::int64_t>((used - 1) / kMemoBlock), 0,
                           block + static_cast<std::int64_t>(used / kMemoBlock)});
  }

  // The memo file's blocks that no record names: a changed memo goes to new
  // blocks and leaves its old ones behind, and an append cut short leaves
  // its text.  Nothing is wrong with them; they are told as a note.
  void NoteUnusedBlocks() {
    const auto blocks = static_cast<std::int64_t>((memo_.size() + kMemoBlock - 1) / kMemoBlock);
    std::vector<MemoSpan> all = spans_;
    all.insert(all.end(), otherSpans_.begin(), otherSpans_.end());
    std::sort(all.begin(), all.end(), [](const MemoSpan& a, const MemoSpan& b) { return a.first < b.first; });
    std::int64_t unused = 0, firstUnused = 0, next = 1;  // next: the first block not yet covered
    auto gapUpTo = [&](std::int64_t end) {
      if (end <= next) return;
      if (firstUnused == 0) firstUnused = next;
      unused += end - next;
    };
    for (const MemoSpan& span : all) {
      gapUpTo(std::min(span.first, blocks));
      next = std::max(next, span.given + 1);
    }
    gapUpTo(blocks);
    if (unused == 0) return;
    constexpr auto kBlockBytes = static_cast<std::int64_t>(kMemoBlock);
    memoProblems_.push_back({true, static_cast<std::uint64_t>(firstUnused) * kMemoBlock, 0,
                             Format("%lld memo %s no record uses (%lld KB)", static_cast<long long>(unused),
                                    unused == 1 ? "block" : "blocks",
                                    static_cast<long long>((unused * kBlockBytes + 512) / 1024)),
                             true});
  }

  // Reports each memo that overlaps an earlier one; returns the span that
  // reaches furthest.
  const MemoSpan* CheckSharedBlocks() {
    std::vector<MemoSpan>& byStart = spans_;
    std::stable_sort(byStart.begin(), byStart.end(),
                     [](const MemoSpan& a, const MemoSpan& b) { return a.first < b.first; });
    const MemoSpan* reach = nullptr;  // the span reaching furthest so far
    std::vector<CheckProblem> shared;
    for (const MemoSpan& s : byStart) {
      if (reach != nullptr && s.first <= reach->last)
        shared.push_back(
            {false, MemoFieldOffset(s.recNo), s.recNo,
             Format("memo blocks %lld-%lld are shared with record %lld", static_cast<long long>(s.first),
                    static_cast<long long>(s.last), static_cast<long long>(reach->recNo))});
      if (reach == nullptr || s.last > reach->last) reach = &s;
    }
    std::sort(shared.begin(), shared.end(),
              [](const CheckProblem& a, const CheckProblem& b) { return a.recNo < b.recNo; });
    problems_.insert(problems_.end(), shared.begin(), shared.end());
    return reach;
  }

  std::uint64_t MemoFieldOffset(std::int64_t recNo) const {
    return headerLength_ + static_cast<std::uint64_t>(recNo - 1) * recordLength_ + memoField_->recordOffset;
  }

  FileBytes &table_, &memo_;
  std::vector<CheckProblem> problems_, memoProblems_;
  std::vector<Descriptor> fields_;
  const Descriptor* memoField_ = nullptr;
  std::vector<MemoSpan> spans_;       // of the live records, checked
  std::vector<MemoSpan> otherSpans_;  // of the records the program skips
  std::int32_t count_ = 0;
  std::uint32_t headerLength_ = 0, recordLength_ = 0;
  std::int64_t nextFree_ = 0;
  bool recordsUsable_ = true;
  bool allRecordsRead_ = false;
  bool memoNumbersSound_ = true;  // every live record's memo block is known
};

}  // namespace

std::vector<CheckProblem> CheckLogBytes(std::string_view table, std::string_view memo,
                                        CheckSummary& summary) {
  FileBytes tableBytes(table), memoBytes(memo);
  return LogChecker(tableBytes, memoBytes).Run(summary);
}

namespace {

// A second pass, through the storage layer as the other readers go.
int CheckOverlaps(ToolEnv& env, const ParsedArgs& parsed, const LogPaths& paths) {
  OverlapFinder finder;
  LogReader reader(env, "check", ReadUnderLocks(env, parsed));
  if (!reader.Open(paths)) return kExitUnreadable;
  const int read = reader.ForEach(false, false,
                                  [&](const StoredRecord& r) { finder.Add(r.recNo, r.values); });
  const std::vector<Overlap> overlaps = finder.Find();
  WriteOverlaps(env.out, overlaps);
  if (read != kExitOk) return read;
  if (!overlaps.empty()) {
    env.err << "vortan-tool check: " << overlaps.size() << (overlaps.size() == 1 ? " overlap" : " overlaps")
            << " of one network name found\n";
    return kExitProblem;
  }
  return kExitOk;
}

}  // namespace

int RunCheck(ToolEnv& env, std::span<const std::string> args) {
  CommandContext c("check", env);
  if (auto done = c.Begin(args)) return *done;
  ParsedArgs& parsed = c.parsed;
  const std::optional<std::string>& folder = parsed.folder;
  const LogPaths& paths = c.Log();
  if (IsDatabasePlace(folder)) {
    const int checked = CheckDatabase(env, *folder);
    return checked != kExitOk || !parsed.Has("--overlaps") ? checked : CheckOverlaps(env, parsed, paths);
  }

  platform::FileSystem& files = env.files;
  // As every command that opens the log, check first finishes a change a
  // process ending midway left; that is the only write it makes.
  const logrec::IntentOutcome left = logrec::FinishCutShortChange(files, paths.table, paths.memo);
  if (!left.line.empty()) env.err << "vortan-tool check: " << left.line << "\n";
  // Opened for reading only: check never writes, and a user who may only
  // read the log can check it.
  platform::FileHandle table = platform::kNoFile, memo = platform::kNoFile;
  std::string failedPath;
  int status = files.OpenReadOnly(paths.table, table);
  if (status != 0) {
    failedPath = paths.table;
  } else if (status = files.OpenReadOnly(paths.memo, memo); status != 0) {
    failedPath = paths.memo;
  }
  std::string osText;
  CheckSummary summary;
  std::vector<CheckProblem> problems;
  {
    // The program's locks in its order, memo first, then table, through the
    // engine's region locks: the tables cannot be opened as tables, since
    // check must say what is wrong with one the engine would refuse.  They
    // are held for the whole pass, so that it sees one state of the log.
    dbf::EngineState engineState;
    dbf::DbfEngine engine(engineState, files, env.memory);
    bool memoLocked = false, tableLocked = false;
    if (status == 0 && ReadUnderLocks(env, parsed)) {
      const dbf::LockRegion m = engineState.MemoLockRegion, t = engineState.TableLockRegion;
      memoLocked = engine.RegionLock(memo, dbf::kLockWait, m.Offset, m.Length) == dbf::EngineStatus::Ok;
      tableLocked = memoLocked &&
                    engine.RegionLock(table, dbf::kLockWait, t.Offset, t.Length) == dbf::EngineStatus::Ok;
      if (!tableLocked) {
        status = static_cast<int>(dbf::EngineStatus::ErrLockFailed);
        failedPath = memoLocked ? paths.table : paths.memo;
      }
    }
    std::uint64_t tableSize = 0, memoSize = 0;
    if (status == 0 && (status = files.Size(table, tableSize)) != 0) failedPath = paths.table;
    if (status == 0 && (status = files.Size(memo, memoSize)) != 0) failedPath = paths.memo;
    if (status == 0) {
      // Both files are read piece by piece as the checks go, not whole.
      FileBytes tableBytes(files, table, tableSize), memoBytes(files, memo, memoSize);
      problems = LogChecker(tableBytes, memoBytes).Run(summary);
      if ((status = tableBytes.status()) != 0) {
        failedPath = paths.table;
      } else if ((status = memoBytes.status()) != 0) {
        failedPath = paths.memo;
      }
    }
    if (status != 0) osText = files.LastErrorText();
    const dbf::LockRegion m = engineState.MemoLockRegion, t = engineState.TableLockRegion;
    const dbf::EngineStatus memoReleased =
        memoLocked ? engine.RegionLock(memo, dbf::kLockRelease, m.Offset, m.Length) : dbf::EngineStatus::Ok;
    const dbf::EngineStatus tableReleased =
        tableLocked ? engine.RegionLock(table, dbf::kLockRelease, t.Offset, t.Length) : dbf::EngineStatus::Ok;
    // The closes below let go of a lock a refused release kept.
    if (status == 0 && (memoReleased != dbf::EngineStatus::Ok || tableReleased != dbf::EngineStatus::Ok))
      env.err << "vortan-tool check: the locks could not be released; closing the files lets go of them\n";
  }
  const int memoClosed = memo != platform::kNoFile ? files.Close(memo) : 0;
  const int tableClosed = table != platform::kNoFile ? files.Close(table) : 0;
  if (status == 0 && (memoClosed != 0 || tableClosed != 0))
    env.err << "vortan-tool check: cannot close the log files: " << files.LastErrorText() << "\n";
  if (status != 0) {
    env.err << "vortan-tool check: cannot read " << failedPath << ": Error #" << status;
    if (!osText.empty()) env.err << " (" << osText << ")";
    env.err << NoLogHint(paths, failedPath, status) << "\n";
    return kExitUnreadable;
  }

  // One that could not be finished leaves the log half changed.
  logrec::Intent intent;
  bool readable = false;
  if (logrec::IntentLeft(files, paths.table, intent, readable))
    problems.insert(
        problems.begin(),
        CheckProblem{false, 0, 0,
                     "a change cut short " +
                         (readable ? "(" + intent.command + " of " + intent.when + ") " : std::string()) +
                         "lies in " + logrec::IntentPath(paths.table) +
                         " and cannot be finished; the records it names may be half changed",
                     false});
  std::size_t damage = 0;
  for (const CheckProblem& p : problems) {
    env.out << (p.inMemo ? paths.memo : paths.table) << ": ";
    if (p.recNo != 0) env.out << "record " << p.recNo << ", ";
    env.out << "offset " << p.offset << ": " << (p.note ? "note: " : "") << p.message << "\n";
    if (!p.note) ++damage;
  }
  if (damage != 0) {
    env.err << "vortan-tool check: " << damage << (damage == 1 ? " problem" : " problems") << " found\n";
    return kExitProblem;
  }
  env.out << "sound: " << summary.records << " records, " << summary.deleted << " deleted, "
          << summary.memoBlocks << " memo blocks, " << summary.bytes << " bytes\n";
  return parsed.Has("--overlaps") ? CheckOverlaps(env, parsed, paths) : kExitOk;
}

}  // namespace vortan::tools
