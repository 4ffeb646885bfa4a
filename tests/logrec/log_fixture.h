// Test fixture for the log record operations: a log table and memo file
// built byte by byte in an in-memory file system, and workstations (one
// program's state and context each) that open it.  Two workstations over
// one file store play two machines sharing a network drive.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf.h"
#include "logrec/file_store.h"
#include "logrec/logrec_steps.h"
#include "platform/memory_platform.h"
#include "screens/screens_steps.h"
#include "textkit/textkit.h"

namespace vortan::logrec::testing {

inline const std::string kLogFolder = "/log";
inline const std::string kTablePath = "/log/Q7k.DBF";
inline const std::string kMemoPath = "/log/Q7k.DBT";

inline void Put16(std::string& s, std::size_t at, unsigned v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline std::uint32_t Get32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

// TZ set to a zone for the life of the object, then put back as it was.
class ZoneForTest {
 public:
  explicit ZoneForTest(const char* zone) {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneForTest() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneForTest(const ZoneForTest&) = delete;
  ZoneForTest& operator=(const ZoneForTest&) = delete;

 private:
  std::optional<std::string> saved_;
};

// The block number as MEMOFLD holds it: right-aligned in 10 columns.
inline std::string BlockText(int block) {
  std::string text = std::to_string(block);
  return std::string(10 - text.size(), ' ') + text;
}

// A log table and memo file as byte strings, written the way the program
// writes them: version 0x83, the fields in the given order, records with
// the five end marks behind them, memos at the memo file's next free block.
class LogBuilder {
 public:
  explicit LogBuilder(std::vector<dbf::FieldDef> fields = {logrec::kLogTableFields.begin(),
                                                           logrec::kLogTableFields.end()})
      : fields_(std::move(fields)) {
    std::uint16_t recordLength = 1;
    for (const auto& f : fields_) recordLength += f.Width;
    table.assign(32, '\0');
    table[0] = '\x83';
    table[1] = 124;  // 2024-05-06
    table[2] = 5;
    table[3] = 6;
    Put16(table, 8, static_cast<unsigned>(32 + fields_.size() * 32 + 1));
    Put16(table, 10, recordLength);
    for (const auto& f : fields_) {
      std::string d(32, '\0');
      d.replace(0, f.Name.size(), f.Name);
      d[11] = f.Type;
      d[16] = static_cast<char>(f.Width);
      table += d;
    }
    table += '\r';
    table += std::string(5, '\x1A');
    memo.assign(512, '\0');
    Put32(memo, 0, 1);
  }

  // Appends a record with these values (by field name) and, unless memo is
  // nullopt, a memo whose block number goes into MEMOFLD.  Returns its number.
  int Add(const std::map<std::string, std::string>& values,
          std::optional<std::string> memoText = std::string(), char flag = ' ') {
    std::map<std::string, std::string> v = values;
    if (memoText) {
      const std::uint32_t next = Get32(memo, 0);
      std::string stored = *memoText + '\x1A';
      memo.resize(static_cast<std::size_t>(next) * 512, '\0');
      memo += stored;
      Put32(memo, 0, next + static_cast<std::uint32_t>(stored.size() / 512) + 1);
      if (!v.count("MEMOFLD")) v["MEMOFLD"] = BlockText(static_cast<int>(next));
    }
    std::string record(RecordLength(), ' ');
    record[0] = flag;
    std::size_t at = 1;
    for (const auto& f : fields_) {
      if (auto it = v.find(std::string(f.Name)); it != v.end()) {
        record.replace(at, std::min<std::size_t>(it->second.size(), f.Width), it->second.substr(0, f.Width));
      }
      at += f.Width;
    }
    const std::uint32_t count = Get32(table, 4);
    table.resize(HeaderLength() + count * RecordLength());
    table += record;
    table += std::string(5, '\x1A');
    Put32(table, 4, count + 1);
    return static_cast<int>(count + 1);
  }

  std::size_t HeaderLength() const { return 32 + fields_.size() * 32 + 1; }
  std::size_t RecordLength() const {
    std::size_t n = 1;
    for (const auto& f : fields_) n += f.Width;
    return n;
  }

  std::string table;
  std::string memo;

 private:
  std::vector<dbf::FieldDef> fields_;
};

// Reading the files back, independent of the program: the descriptors are
// parsed from the table bytes.
struct TableView {
  explicit TableView(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint32_t RecordCount() const { return Get32(bytes_, 4); }
  std::size_t HeaderLength() const {
    return static_cast<std::uint8_t>(bytes_[8]) | static_cast<std::uint8_t>(bytes_[9]) << 8;
  }
  std::size_t RecordLength() const {
    return static_cast<std::uint8_t>(bytes_[10]) | static_cast<std::uint8_t>(bytes_[11]) << 8;
  }
  std::string Record(int recNo) const {
    return bytes_.substr(HeaderLength() + (recNo - 1) * RecordLength(), RecordLength());
  }
  // The field's full width as stored; "" for a field the table lacks.
  std::string Field(int recNo, std::string_view name) const {
    std::size_t offset = 1;
    for (std::size_t d = 32; d + 32 <= HeaderLength() && bytes_[d] != '\r'; d += 32) {
      std::string fieldName = bytes_.substr(d, 11);
      fieldName = fieldName.substr(0, fieldName.find('\0'));
      const std::size_t width = static_cast<std::uint8_t>(bytes_[d + 16]);
      if (fieldName == name) return Record(recNo).substr(offset, width);
      offset += width;
    }
    return "";
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

struct MemoView {
  explicit MemoView(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint32_t NextFreeBlock() const { return Get32(bytes_, 0); }
  // The memo text at a block, up to its first end mark.
  // "" for a block beyond the end of the file.
  std::string At(int block) const {
    const std::size_t offset = static_cast<std::size_t>(block) * 512;
    if (block < 0 || offset >= bytes_.size()) return "";
    std::string rest = bytes_.substr(offset);
    return rest.substr(0, rest.find('\x1A'));
  }
  std::string At(std::string_view blockText) const { return At(std::stoi(std::string(blockText))); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// One program's log state and context over a (possibly shared) file store,
// set up as start-up leaves it: memo limit 4096, the line editor's exit
// keys bound, both editors reading keys through the clock, colours chosen.
// A file layer a test puts over the workstation's own (after the faulty one).
using FilesWrapper = std::function<std::unique_ptr<platform::FileSystem>(platform::FileSystem& inner)>;

class Workstation {
 public:
  explicit Workstation(std::shared_ptr<platform::MemoryFileStore> store = nullptr, bool faultyFiles = false,
                       const FilesWrapper& wrap = nullptr)
      : mp(std::move(store)),
        faulty(faultyFiles ? std::make_unique<platform::FaultyFileSystem>(mp.files) : nullptr),
        wrapped(wrap ? wrap(faulty ? static_cast<platform::FileSystem&>(*faulty) : mp.files) : nullptr),
        platform{
            mp.screen,  mp.keyboard,
            mp.clock,   mp.speaker,
            mp.printer, wrapped ? *wrapped : faulty ? static_cast<platform::FileSystem&>(*faulty) : mp.files,
            mp.memory},
        context{platform, editor, config, state} {
    config.DataPrefix = kLogFolder + "/";
    config.TablePath = kTablePath;
    config.MemoPath = kMemoPath;
    const char* labels[15] = {"File No", "File Desc", "Contact", "Company",      "Address",
                              "Phone",   "Town",      "Zip",     "Rate",         "Project",
                              "Account", "Billing",   "Subject", "Follow up on", "User"};
    for (int i = 0; i < 15; ++i) config.FieldLabels[i] = std::string(labels[i]).substr(0, kLabelCapacity[i]);
    for (const screens::EntryExitKey& exit : screens::kEntryExitKeys)
      (void)textkit::BindLineCommand(editor, exit.command, 1, exit.key);
    editor.LineKeySource = [this] { return screens::ReadKeyWithClock(context); };
    editor.MemoKeySource = [this] { return screens::ReadKeyWithClock(context); };
    context.environment = [this](const std::string& name) -> std::optional<std::string> {
      auto it = environment.find(name);
      if (it == environment.end()) return std::nullopt;
      return it->second;
    };
    screens::ChooseColours(context);
    SetClock(9, 15, 30);
  }
  Workstation(const Workstation&) = delete;
  Workstation& operator=(const Workstation&) = delete;

  // Puts the builder's files into this workstation's store.
  void Install(const LogBuilder& log) {
    mp.files.AddFolder(kLogFolder);
    mp.files.PutFile(kTablePath, log.table);
    mp.files.PutFile(kMemoPath, log.memo);
  }
  // OpenLogFiles, as the run does it, then TransferRecord cleared.
  bool Open() {
    bool ok = screens::OpenLogFiles(context);
    state.TransferRecord = LogRecord{};
    return ok;
  }

  // The clock at hh:mm:ss of the fixture's day (6 May 2024), as the main
  // loop sees it: today and now taken.
  void SetClock(int hour, int minute, int second = 0) {
    mp.clock.Set(2024, 5, 6, hour, minute, second, 50);
    screens::UpdateStatusLine(context);
  }
  // Moves the clock on; the next wait for a key shows the new time.
  void AdvanceMinutes(int minutes) { mp.clock.Advance(static_cast<std::uint64_t>(minutes) * 60000); }
  // In a key script: the clock moves on, and an idle pass lets the key
  // reader take the new time before the next key.
  void AdvanceInScript(int minutes) {
    mp.keyboard.Then([this, minutes] { AdvanceMinutes(minutes); });
    mp.keyboard.IdlePasses(1);
  }

  TableView Table() const { return TableView(mp.files.FileBytes(kTablePath)); }
  MemoView Memo() const { return MemoView(mp.files.FileBytes(kMemoPath)); }
  dbf::EngineStatus Last() const { return state.LastStatus; }
  // The log's store, made as the program makes it.
  LogStore& Store() { return screens::Store(context); }
  // The same store as the files' own, for a look at their handles.
  FileLogStore& Files() { return dynamic_cast<FileLogStore&>(Store()); }
  std::string Row(int row) const { return mp.screen.RowBytes(row); }
  // Columns first..last of a row, trailing blanks removed.
  std::string RowText(int row, int first = 1, int last = platform::kScreenCols) const {
    std::string text = mp.screen.RowBytes(row, first, last);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  platform::MemoryPlatform mp;
  std::unique_ptr<platform::FaultyFileSystem> faulty;
  std::unique_ptr<platform::FileSystem> wrapped;
  platform::Platform platform;
  textkit::EditorState editor;
  LogConfig config;
  screens::LogState state;
  screens::LogContext context;
  std::map<std::string, std::string> environment;
};

// Whether another handle could take the region now (asked once, no wait).
inline bool RegionFree(platform::MemoryFileSystem& files, const std::string& path, std::uint64_t offset,
                       std::uint64_t length) {
  platform::FileHandle h = platform::kNoFile;
  if (files.Open(path, h) != 0) return false;
  const bool free = files.Lock(h, offset, length) == 0;
  (void)files.Close(h);
  return free;
}

// A memo text of n letters, a to z over and over.
inline std::string MemoOfLength(std::size_t n) {
  std::string text;
  while (text.size() < n) text += static_cast<char>('a' + text.size() % 26);
  return text;
}

}  // namespace vortan::logrec::testing

namespace vortan::logrec {
namespace logtest = testing;  // the shorter name some tests use
}  // namespace vortan::logrec
