// export --ical: one VEVENT per record with a UID that stays the record's
// (the log folder's identity and the record number), its start and stop as
// floating local times, a summary from the fields asked for and the memo as
// its description.
#include "tools/ical_export.h"

#include <algorithm>
#include <ostream>

#include "platform/platform.h"
#include "tools/dates.h"
#include "tools/tool_env.h"
#include "tools/tool_log.h"

namespace vortan::tools {

namespace {

// WriteIcalExport reads the log once and lets CalendarWriter turn the kept records into event text
// in a buffer, which goes in pieces to standard output or to a CalendarFile. Text values are
// escaped by AppendIcalText first and whole lines folded by AppendFoldedLine last, so that the
// fold counts the octets really written. CalendarFile must be opened, written and then finished:
// the bytes go to a ".part" file that takes the target's name only in Finish.
constexpr std::size_t kLineOctets = 75;

// A stable name for the log folder: FNV-1a of its real path, in hex.
std::string FolderIdentity(std::string_view realPath) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : realPath) {
    // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which would
    // give the same folder another hash and its events other UIDs.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(16, '0');
  // Filled from the last digit backwards, four bits at a time, so the text has 16 digits with
  // leading zeros kept.
  for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<std::size_t>(i)] = kHex[hash & 15];
  return text;
}

// Pads with zeros on the left but never cuts: 5 in width 2 gives "05", and a longer number keeps
// all its digits.
void AppendDigits(std::string& out, long value, int width) {
  std::string digits = std::to_string(value);
  if (digits.size() < static_cast<std::size_t>(width))
    out.append(static_cast<std::size_t>(width) - digits.size(), '0');
  out += digits;
}

// 20260328T233000 (a local date and time), or 20260328 with time < 0.
std::string IcalStamp(const CalendarDate& date, int minutes) {
  std::string out;
  AppendDigits(out, date.year, 4);
  AppendDigits(out, date.month, 2);
  AppendDigits(out, date.day, 2);
  if (minutes >= 0) {
    out += 'T';
    AppendDigits(out, minutes / 60, 2);
    AppendDigits(out, minutes % 60, 2);
    // The stored clock times are read to the minute, so the seconds are zero: 1410 minutes gives
    // T233000.
    out += "00";
  }
  return out;
}

// The file written in pieces: the calendar can be larger than is wise to
// keep whole.
class CalendarFile {
 public:
  CalendarFile(ToolEnv& env, std::string path) : env_(env), path_(std::move(path)) {}
  ~CalendarFile() {
    if (handle_ != platform::kNoFile) {
      (void)env_.files.Close(handle_);
      (void)env_.files.Remove(part_);
    }
  }

  bool Open() {
    const int r = env_.files.CreateOutput(path_, handle_, part_);
    if (r != 0) handle_ = platform::kNoFile;
    return r == 0 || Fail("cannot make a file beside it");
  }
  bool Write(std::string_view bytes) {
    if (env_.files.WriteAt(handle_, offset_, bytes.data(), bytes.size()) != 0)
      return Fail("cannot write " + part_);
    offset_ += bytes.size();
    return true;
  }
  // Synced, put in the place of the path (while open, so that it is known
  // to be the file written) and closed.
  bool Finish() {
    if (env_.files.Sync(handle_) != 0) return Fail("cannot write " + part_);
    if (env_.files.PutOutput(part_, path_, handle_) != 0) {
      const bool failed = Fail("cannot put " + part_ + " in the place of " + path_);
      (void)env_.files.Close(handle_);
      handle_ = platform::kNoFile;
      (void)env_.files.Remove(part_);
      return failed;
    }
    // Synced and in place, the calendar is whole: a failing close cannot
    // take that back.
    (void)env_.files.Close(handle_);
    handle_ = platform::kNoFile;
    return true;
  }

 private:
  // Returns false so that callers can report and return in one statement. The closing words hold
  // because nothing but the rename in Finish changes path_.
  bool Fail(const std::string& what) {
    env_.err << "vortan-tool export: " << what << ": " << env_.files.LastErrorText() << "; " << path_
             << " is as it was\n";
    return false;
  }

  ToolEnv& env_;
  std::string path_, part_;
  platform::FileHandle handle_ = platform::kNoFile;
  std::uint64_t offset_ = 0;
};

class CalendarWriter {
 public:
  // Keeps a reference to the IcalExport, which must outlive the writer.
  CalendarWriter(const IcalExport& what, std::string identity, std::string stamp)
      : what_(what), identity_(std::move(identity)), stamp_(std::move(stamp)) {}

  void Begin(std::string& out) {
    AppendFoldedLine(out, "BEGIN:VCALENDAR");
    AppendFoldedLine(out, "VERSION:2.0");
    AppendFoldedLine(out, "PRODID:-//VORTAN//vortan-tool " VORTAN_VERSION "//EN");
    AppendFoldedLine(out, "CALSCALE:GREGORIAN");
  }

  // False when the record has no start date to place it at.
  bool Add(std::string& out, const StoredRecord& r) {
    const std::optional<CalendarDate> startDate = ParseStoredDate(r.values[kStartDateField]);
    // Decided before anything is appended, so a record that is left out leaves no half-written
    // event in the buffer.
    if (!startDate) return false;
    const std::optional<int> startMinutes = ParseClockMinutes(r.values[kStartTimeField]);
    AppendFoldedLine(out, "BEGIN:VEVENT");
    // Built from the record number and the folder alone, so a later export of the same record
    // gives the same UID and a calendar program can recognise the event.
    AppendFoldedLine(out, "UID:" + std::to_string(r.recNo) + "-" + identity_ + "@vortan");
    AppendFoldedLine(out, "DTSTAMP:" + stamp_);
    if (!startMinutes) {
      // A start without a readable time: a day's event.
      AppendFoldedLine(out, "DTSTART;VALUE=DATE:" + IcalStamp(*startDate, -1));
    } else {
      AppendFoldedLine(out, "DTSTART:" + IcalStamp(*startDate, *startMinutes));
      AppendFoldedLine(out, "DTEND:" + EndOf(r, *startDate, *startMinutes));
    }
    line_ = "SUMMARY:";
    bool first = true;
    for (const int field : what_.summaryFields) {
      const std::string_view value = WithoutTrailingBlanks(r.values[static_cast<std::size_t>(field)]);
      // Skipped before the separator is added, so an empty field leaves no stray " - " in the
      // summary.
      if (value.empty()) continue;
      text_.clear();
      AppendOutputText(text_, value, true);
      if (!first) line_ += " - ";
      AppendIcalText(line_, text_);
      first = false;
    }
    AppendFoldedLine(out, line_);
    if (!r.memo.empty()) {
      text_.clear();
      AppendOutputMemo(text_, r.memo, true);
      line_ = "DESCRIPTION:";
      AppendIcalText(line_, text_);
      AppendFoldedLine(out, line_);
    }
    AppendFoldedLine(out, "END:VEVENT");
    return true;
  }

  void End(std::string& out) { AppendFoldedLine(out, "END:VCALENDAR"); }

 private:
  // The stored stop when it can be read and is not before the start, else
  // the start plus the elapsed time (none: the start itself).
  static std::string EndOf(const StoredRecord& r, const CalendarDate& startDate, int startMinutes) {
    // Both ends are counted in minutes on one scale, so a comparison or a sum may cross midnight.
    const long startAt = DaysFromCivil(startDate) * 1440 + startMinutes;
    const std::optional<CalendarDate> stopDate = ParseStoredDate(r.values[kStopDateField]);
    const std::optional<int> stopMinutes = ParseClockMinutes(r.values[kStopTimeField]);
    // The fallback end: a start at 23:30 with 01:00 elapsed is minute 1470 of its day, which the
    // division below turns into 00:30 on the next.
    long endAt = startAt + ParseClockMinutes(r.values[kElapsedField]).value_or(0);
    if (stopDate && stopMinutes && DaysFromCivil(*stopDate) * 1440 + *stopMinutes >= startAt)
      endAt = DaysFromCivil(*stopDate) * 1440 + *stopMinutes;
    return IcalStamp(CivilFromDays(endAt / 1440), static_cast<int>(endAt % 1440));
  }

  const IcalExport& what_;
  std::string identity_, stamp_;
  std::string line_, text_;
};

}  // namespace

void AppendIcalText(std::string& out, std::string_view utf8) {
  // Going byte by byte is enough: the bytes of a multi-byte UTF-8 character are all 0x80 or above
  // and match none of the cases. A single pass also keeps the added backslashes from being escaped
  // again.
  for (const char c : utf8) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case ';':
        out += "\\;";
        break;
      case ',':
        out += "\\,";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
}

void AppendFoldedLine(std::string& out, std::string_view line) {
  // The first line holds 75 octets, each further one a blank and 74.
  std::size_t room = kLineOctets;
  while (line.size() > room) {
    // Moves back while the byte after the cut continues a character. If a two-byte character
    // starts at offset 74, offset 75 is its second byte, so the cut falls to 74 and the character
    // goes whole to the next line.
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    // The blank that opens a continued line counts as one of its 75 octets.
    room = kLineOctets - 1;
  }
  out.append(line);
  out += "\r\n";
}

bool ParseSummaryFields(std::string_view list, const FieldNames& names, std::vector<int>& fields,
                        std::string& error) {
  // Drops the caller's default fields; the list given replaces them and does not add to them.
  fields.clear();
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string name(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    int field = -1;
    // At most two digits are taken as a number, so stoi cannot overflow; a label made of one or
    // two digits is therefore read as a field number. "5" gives 4, while "99" stays -1 and is
    // refused.
    if (!name.empty() && name.size() <= 2 &&
        std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      const int number = std::stoi(name);
      if (number >= 1 && number <= kTextFieldCount) field = number - 1;
    } else {
      field = names.Find(name);
    }
    if (field < 0) {
      error = "--summary: \"" + name +
              "\" is not a field (give 1 ... 15, FN01 ... FN15 or a label, by commas)";
      return false;
    }
    fields.push_back(field);
  }
  if (fields.empty()) error = "--summary: give the fields of the summary, such as 4,5";
  return !fields.empty();
}

int WriteIcalExport(ToolEnv& env, LogReader& reader, const IcalExport& what) {
  // DTSTAMP is in UTC, the one time of the calendar that is.
  std::string stamp = "19800101T000000Z";
  if (const std::optional<std::int64_t> now = platform::InstantOfLocalTime(env.clock.Now())) {
    // Rounds down for instants before 1970 too: second -1 belongs to day -1, not day 0. That keeps
    // the seconds below within 0 to 86399, here 86399, or 235959.
    const CalendarDate day =
        CivilFromDays(static_cast<long>(*now >= 0 ? *now / 86400 : (*now - 86399) / 86400));
    const long seconds = static_cast<long>(*now - static_cast<std::int64_t>(DaysFromCivil(day)) * 86400);
    stamp = IcalStamp(day, -1) + "T";
    AppendDigits(stamp, seconds / 3600, 2);
    AppendDigits(stamp, seconds / 60 % 60, 2);
    AppendDigits(stamp, seconds % 60, 2);
    stamp += 'Z';
  }
  CalendarWriter writer(what, FolderIdentity(what.logFolder), stamp);
  const bool toFile = what.path != "-";
  CalendarFile file(env, what.path);
  // Opened before the log is read, so a path that cannot be written is told at once.
  if (toFile && !file.Open()) return kExitWriteFailed;

  static constexpr std::size_t kFlushBytes = 256 * 1024;
  std::string buffer;
  bool written = true;
  auto flush = [&] {
    if (toFile) {
      // Once a write has failed, written stays false and no later piece is tried. The buffer is
      // cleared all the same.
      written = written && file.Write(buffer);
    } else {
      env.out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    }
    buffer.clear();
  };
  std::vector<std::int32_t> undated;
  writer.Begin(buffer);
  const int result = reader.ForEach(false, true, [&](const StoredRecord& r) {
    // ForEach is not stopped by a failed write; the remaining records are just passed over.
    if (!written || !what.keeps(r)) return;
    if (!writer.Add(buffer, r)) undated.push_back(r.recNo);
    if (buffer.size() >= kFlushBytes) flush();
  });
  writer.End(buffer);
  flush();
  if (!written) return kExitWriteFailed;
  if (!toFile) {
    // Flushed before the stream is tested, since an error may show only when the buffered bytes go
    // out.
    env.out.flush();
    if (!env.out) return kExitWriteFailed;
  } else if (!file.Finish()) {
    return kExitWriteFailed;
  }
  // Told after the calendar is complete, so these notes do not appear beside a failed export.
  for (const std::int32_t recNo : undated)
    env.err << "vortan-tool export: record " << recNo
            << " has no start date a calendar can place; left out\n";
  return result;
}

}  // namespace vortan::tools
