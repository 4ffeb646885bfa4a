// Find: searches field 1, 2, 3 or 4 of every record, newest first, for a
// text regardless of letter case, and shows each record that holds it.
#include <algorithm>
#include <array>
#include <cstring>

#include "screens/screens_steps.h"

namespace vortan::screens {
namespace {

constexpr std::uint8_t kPromptAttr = 0x76;  // brown on light grey, whatever the screen
constexpr std::size_t kFindTextCapacity = 25;
// Only the first 61 characters of a field are searched.
constexpr std::size_t kSearchedWidth = 61;
constexpr std::uint8_t kEscape = 27, kEnter = 13;

std::uint8_t CharOf(KeyCode key) { return static_cast<std::uint8_t>(key & 0xFF); }

std::string UpperCased(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(textkit::UpperCp437(static_cast<std::uint8_t>(ch)));
  return out;
}

const BoundedText& SearchedField(const LogRecord& r, char choice) {
  switch (choice) {
    case '2':
      return r.FN02;
    case '3':
      return r.FN03;
    case '4':
      return r.FN04;
    default:
      return r.FN01;
  }
}

bool IsChoice(std::uint8_t ch) { return ch >= '1' && ch <= '4'; }

// Shows the match prompt until a key other than o/O (which prints) comes.
std::uint8_t AskAboutMatch(LogContext& c) {
  platform::Screen& screen = c.platform.screen;
  std::uint8_t attr = c.state.Colours.HighlightAttr;
  for (;;) {
    screen.WriteAt("press <ANY KEY> for more, or <ENTER> for edit", 23, 3, attr);
    screen.MoveCursor(49, 23);
    screen.LineCursor();
    std::uint8_t ch = CharOf(ReadKeyWithClock(c));
    screen.HideCursor();
    screen.WriteAt(std::string(45, ' '), 23, 3, attr);
    if (ch != 'o' && ch != 'O') return ch;
    PrintRecord(c);
  }
}

// UpperCp437 of every byte, looked up: a scan upper-cases the searched
// field of every record it reads.
struct UpperTable {
  UpperTable() {
    for (std::size_t b = 0; b < byte.size(); ++b) byte[b] = textkit::UpperCp437(static_cast<std::uint8_t>(b));
  }
  std::array<std::uint8_t, 256> byte{};
};
const UpperTable kUpper;

// Whether the field searched holds the upper-cased text: the field as the
// record binding gives it (cut to its member's capacity), its first 61
// characters, each upper-cased as it is compared.
bool Holds(std::string_view field, std::size_t capacity, const std::string& text) {
  field = field.substr(0, std::min(capacity, kSearchedWidth));
  if (text.empty() || text.size() > field.size()) return false;
  const auto* f = reinterpret_cast<const std::uint8_t*>(field.data());
  const auto* t = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t at = 0; at + n <= field.size(); ++at) {
    if (kUpper.byte[f[at]] != t[0]) continue;
    std::size_t i = 1;
    while (i < n && kUpper.byte[f[at + i]] == t[i]) ++i;
    if (i == n) return true;
  }
  return false;
}

// TestRecord with the search text already in its upper-case form, so that
// a scan upper-cases it once, not once per record.
bool TestUpperCased(LogContext& c, const std::string& text) {
  LogState& s = c.state;
  // A key pressed during the scan passes this record over; Escape stops it.
  if (c.platform.keyboard.KeyWaiting()) {
    s.FindStopKey = CharOf(ReadKeyWithClock(c));
    return true;
  }
  if (!LoadRecord(c)) return c.state.LastStatus == StoreStatus::Ok;
  s.WorkRecord = s.TransferRecord;

  // The searched value is upper-cased into a buffer on the stack.
  const BoundedText& field = SearchedField(s.WorkRecord, s.FindChoice);
  if (!Holds(field.view(), field.capacity(), text)) return true;

  ShowWholeRecord(c);
  std::uint8_t ch = AskAboutMatch(c);
  if (ch == kEscape) {
    s.FindStopKey = kEscape;
  } else if (ch == kEnter) {
    s.FindGoOn = false;
    s.FieldPosition = 1;
  }
  return true;
}

// For a store that can look itself: the records that may hold the text in
// the field searched (a byte of each position's upper-case preimage in a
// row), the deleted ones apart, so the others are passed over unread.
// Blanks at the end of the text may match the field's padding, which the
// store does not keep: they are left out of the question.  None when the
// store cannot ask, or names so many records that reading each one by
// itself would cost more than the pass.
std::optional<logrec::LogStore::Candidates> AskedCandidates(LogContext& c, std::size_t field,
                                                            const std::string& text) {
  std::vector<std::string> classes;
  for (char t : text) {
    std::string bytes;
    for (int b = 1; b < 256; ++b)
      if (kUpper.byte[b] == static_cast<std::uint8_t>(t)) bytes += static_cast<char>(b);
    classes.push_back(std::move(bytes));
  }
  while (!classes.empty() && classes.back().find(' ') != std::string::npos) classes.pop_back();
  if (classes.empty()) return std::nullopt;
  std::optional<logrec::LogStore::Candidates> asked = Store(c).RecordsHolding(field, classes);
  if (asked && asked->maybe.size() > static_cast<std::size_t>(Store(c).RecordCount() / 8))
    return std::nullopt;
  return asked;
}

// Whether recNo is among names (newest first), looked at in that order.
bool Named(const std::vector<std::int32_t>& names, std::size_t& at, std::int32_t recNo) {
  while (at < names.size() && names[at] > recNo) ++at;
  return at < names.size() && names[at] == recNo;
}

// The scan: without network mode nothing guards a read against another
// writer, so the records are read many at a time; with it each is read on
// its own under the table lock.  Either way the records are looked at
// where they were read, with no copy; only a match, and the record the
// scan ends on, are loaded as TestUpperCased loads every record, so what
// the program holds afterwards is what that would leave.  A record that
// cannot be read goes through TestUpperCased, with its error box.
bool ScanRecords(LogContext& c, const std::string& text) {
  LogState& s = c.state;
  logrec::RecordScan scan(Store(c));
  const std::size_t field = static_cast<std::size_t>(s.FindChoice - '1');
  const std::size_t capacity = (LogRecord{}.*kLogFields[field].member).capacity();
  std::int32_t lastLive = 0;
  // The last live record's bytes, kept for the record the scan ends on.  A
  // record read on its own (with /N, each) is read straight into whichever
  // of two buffers does not hold them, so keeping them copies nothing; one
  // from the window is copied.  The bytes past the record length stay 0.
  std::array<logrec::RecordBytes, 2> own{};
  logrec::RecordBytes copied{};
  const logrec::RecordBytes* lastBytes = nullptr;
  const std::size_t recordLength = Store(c).IsOpen()
                                       ? std::min<std::size_t>(Store(c).RecordLength(), copied.size())
                                       : 0;
  bool ended = false;  // by a record that could not be read
  const std::optional<logrec::LogStore::Candidates> asked = AskedCandidates(c, field, text);
  std::size_t maybeAt = 0, deletedAt = 0;
  bool lastUnread = false;  // lastLive was passed over: read at the end
  for (std::int32_t recNo = Store(c).RecordCount(); recNo >= 1; --recNo) {
    s.CurrentRecNo = recNo;
    if (c.platform.keyboard.KeyWaiting()) {
      s.FindStopKey = CharOf(ReadKeyWithClock(c));
    } else if (asked && !Named(asked->maybe, maybeAt, recNo)) {
      // A record the store says cannot hold the text, as reading it would
      // have left things.
      s.DeletedMark = Named(asked->deleted, deletedAt, recNo) ? 1 : 0;
      if (s.DeletedMark == 0) {
        lastLive = recNo;
        lastUnread = true;
      }
    } else {
      const std::uint8_t* bytes = nullptr;
      std::int16_t deleted = -1;
      logrec::StorageResult r;
      {
        // As LoadRecord: the clock stands still while the file is read.
        const bool paused = s.ClockPaused;
        s.ClockPaused = true;
        logrec::RecordBytes* into = lastBytes == &own[0] ? &own[1] : &own[0];
        if (asked) {
          // The few records named, each read by itself (a window from
          // each would read what was passed over).
          r.status = Store(c).ReadRecords(recNo, 1, into->data());
          r.done = r.status == StoreStatus::Ok;
          r.recNo = recNo;
          if (!r.done) r.message = logrec::kRecordReadFailedMessage;
          bytes = into->data();
          deleted = (*into)[0] == ' ' ? 0 : (*into)[0] == '*' ? 1 : -1;
        } else {
          r = scan.Record(recNo, bytes, deleted, into);
        }
        s.ClockPaused = paused;
      }
      s.DeletedMark = deleted;
      std::string_view value;
      if (!r.Ok()) {
        // The read's own box, as LoadRecord shows it; the records before
        // one that cannot be read are not reached either: one box, not one
        // per record.
        c.state.LastStatus = r.status;
        if (!r.message.empty()) ShowStorageError(c, r.message);
        c.state.LastStatus = r.status;
        if (r.status != StoreStatus::Ok) {
          ended = true;
          break;
        }
      } else if (deleted == 0) {
        lastLive = recNo;
        lastUnread = false;
        if (bytes == own[0].data() || bytes == own[1].data()) {
          lastBytes = bytes == own[0].data() ? &own[0] : &own[1];
        } else {
          std::memcpy(copied.data(), bytes, recordLength);
          lastBytes = &copied;
        }
        (void)Store(c).LogField(field, bytes, value);
        if (Holds(value, capacity, text)) {
          lastLive = 0;
          if (!TestUpperCased(c, text)) {
            ended = true;
            break;
          }
        }
      }
    }
    if (s.FindStopKey == kEscape || !s.FindGoOn) break;
  }
  if (lastLive != 0 && lastUnread) {
    // The last live record was passed over unread: read now, as the pass
    // would have read it.
    const StoreStatus read = Store(c).ReadRecords(lastLive, 1, own[0].data());
    if (read != StoreStatus::Ok) {
      c.state.LastStatus = read;
      ShowStorageError(c, logrec::kRecordReadFailedMessage);
      c.state.LastStatus = read;
      return false;
    }
    lastBytes = &own[0];
  }
  if (lastLive != 0) {
    // What loading the last live record looked at leaves, without reading
    // it again.
    s.ReadSnapshot = *lastBytes;
    s.RecordBuffer = s.ReadSnapshot;
    GetRecordValues(c);
    s.WorkRecord = s.TransferRecord;
  }
  return !ended && s.FindStopKey != kEscape && s.FindGoOn;
}

}  // namespace

bool TestRecord(LogContext& c, std::string& text) {
  text = UpperCased(std::string_view(text).substr(0, kFindTextCapacity));
  return TestUpperCased(c, text);
}

void ScanForMatch(LogContext& c, std::string& text) {
  LogState& s = c.state;
  s.FindStopKey = 0;
  if (s.NetworkMode) {
    RefreshLogFiles(c);
    if (c.state.LastStatus != StoreStatus::Ok) return;
  }
  text = UpperCased(std::string_view(text).substr(0, kFindTextCapacity));
  if (!ScanRecords(c, text)) return;
  platform::Screen& screen = c.platform.screen;
  std::uint8_t attr = s.Colours.HighlightAttr;
  screen.WriteAt("Finished, press a key to continue...", 23, 3, attr);
  ReadKeyWithClock(c);
  screen.WriteAt(std::string(37, ' '), 23, 3, attr);
}

void FindByField(LogContext& c, char choice) {
  LogState& s = c.state;
  platform::Screen& screen = c.platform.screen;
  std::uint8_t normal = s.Colours.NormalAttr;
  screen.WriteAt(std::string(78, ' '), 23, 2, normal);

  std::string& text = s.FindTexts[choice - '1'];
  text.clear();
  std::string prompt = "Enter a " + c.config.FieldLabels[choice - '1'];
  prompt.resize(std::min<std::size_t>(prompt.size(), 20));
  textkit::EditorContext editor{screen, c.platform.keyboard, c.platform.speaker, c.editor};
  bool escaped = false;
  textkit::EditLine(editor, prompt, 23, 17, kFindTextCapacity, kPromptAttr, normal, normal, escaped, text);
  if (text.empty()) {
    s.FindMode = false;
    return;
  }
  DrawLowerDivider(c);
  if (escaped) {
    s.FindMode = false;
    return;
  }

  s.FindGoOn = true;
  s.FindChoice = choice;
  ScanForMatch(c, text);
  if (s.FindGoOn) {
    s.FindMode = false;
  } else if (s.EditEscaped) {
    ShowReturningNotice(c, "ERROR! You can't choose a find in ESCAPE mode");
  } else {
    // FindMode stays set, so record entry announces the change from find.
    s.EditRequested = true;
    s.Revising = true;
  }
}

void FindMenu(LogContext& c) {
  LogState& s = c.state;
  platform::Screen& screen = c.platform.screen;
  s.FindMode = true;
  std::uint8_t ch = 0;
  do {
    screen.WriteAt(
        "\xF9"
        "FIND FUNCTION\xF9",
        22, 31, kPromptAttr);
    screen.WriteAt("Press <1> for File No, <2> for File Desc, <3> for Contact, <4> for Company:", 23, 3,
                   kPromptAttr);
    screen.MoveCursor(78, 23);
    screen.LineCursor();
    ch = CharOf(ReadKeyWithClock(c));
    screen.HideCursor();
    if (IsChoice(ch)) FindByField(c, static_cast<char>(ch));
    screen.WriteAt(" ", 23, 78, s.Colours.NormalAttr);
  } while (ch != kEscape && !IsChoice(ch));
  if (ch == kEscape) s.FindMode = false;
  DrawLowerDivider(c);
}

}  // namespace vortan::screens
