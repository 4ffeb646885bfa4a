// export --ical: one VEVENT per record with a UID that stays the record's
// (the log folder's identity and the record number), its start and stop in
// UTC (the stored local times taken in the zone TZ names, so a calendar in
// another zone shows them at the right hour), a summary from the fields
// asked for and the memo as its description.
#include "formats/ical_export.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <utility>

#include "platform/platform.h"
#include "toolbase/toolbase.h"

namespace vortan::tools {

namespace {

constexpr std::size_t kLineOctets = 75;

// A stable name for the log folder: FNV-1a of its real path, in hex.
std::string FolderIdentity(std::string_view realPath) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : realPath) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) text[static_cast<std::size_t>(i)] = kHex[hash & 15];
  return text;
}

// value in at least width digits, zeros in front (before a minus sign).
void AppendDigits(std::string& out, long value, int width) {
  if (value < 0) {
    const std::string digits = std::to_string(value);
    if (digits.size() < static_cast<std::size_t>(width))
      out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out += digits;
    return;
  }
  char digits[24];
  int at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (static_cast<int>(sizeof digits) - at < width) digits[--at] = '0';
  out.append(digits + at, sizeof digits - static_cast<std::size_t>(at));
}

// 20260328T233000 (a local date and time), or 20260328 with time < 0.
void AppendIcalStamp(std::string& out, const CalendarDate& date, int minutes) {
  // Two stamps a record: written into place, not digit group by group.
  if (date.year < 0 || date.year > 9999 || date.month < 0 || date.month > 99 || date.day < 0 ||
      date.day > 99 || minutes >= 100 * 60) {
    AppendDigits(out, date.year, 4);
    AppendDigits(out, date.month, 2);
    AppendDigits(out, date.day, 2);
    if (minutes >= 0) {
      out += 'T';
      AppendDigits(out, minutes / 60, 2);
      AppendDigits(out, minutes % 60, 2);
      out += "00";
    }
    return;
  }
  char text[15] = {'0', '0', '0', '0', '0', '0', '0', '0', 'T', '0', '0', '0', '0', '0', '0'};
  auto two = [&](int at, int value) {
    text[at] = static_cast<char>('0' + value / 10 % 10);
    text[at + 1] = static_cast<char>('0' + value % 10);
  };
  two(0, date.year / 100);
  two(2, date.year % 100);
  two(4, date.month);
  two(6, date.day);
  if (minutes >= 0) {
    two(9, minutes / 60);
    two(11, minutes % 60);
  }
  out.append(text, minutes >= 0 ? 15 : 8);
}

// The date of a day since 1970, remembered for the few days a record's
// stamps fall on: each record asks for its local and UTC days twice over,
// and neighbouring records for the same days again.
CalendarDate DateOfDay(long day) {
  struct Known {
    long day = 0;
    CalendarDate date;
    bool set = false;
  };
  thread_local std::array<Known, 4> known;
  Known& slot = known[static_cast<std::size_t>(day) & 3];
  if (!slot.set || slot.day != day) slot = {day, CivilFromDays(day), true};
  return slot.date;
}

// 20260328T223000Z: seconds since 1970 as a UTC stamp.
void AppendUtcStamp(std::string& out, std::int64_t instant) {
  const std::int64_t days = instant >= 0 ? instant / 86400 : -((-instant + 86399) / 86400);
  const int minutes = static_cast<int>((instant - days * 86400) / 60);
  AppendIcalStamp(out, DateOfDay(static_cast<long>(days)), minutes);
  out += 'Z';
}

// The instants a stored local stamp names in the zone: one, two in the
// hour the autumn change repeats; none when the system cannot tell.
int InstantsOf(long day, int minute, std::int64_t (&instants)[2]) {
  const CalendarDate d = DateOfDay(day);
  platform::LocalTime local;
  local.year = d.year;
  local.month = d.month;
  local.day = d.day;
  local.hour = minute / 60;
  local.minute = minute % 60;
  return platform::InstantsOfLocalTime(local, instants);
}

// The start and end in UTC, each stored local time read as the reading
// that gives the shorter span that does not go backwards (as the tools
// read a stamp of the repeated autumn hour); nullopt when the zone cannot
// tell, and the times stay floating local times.
std::optional<std::pair<std::int64_t, std::int64_t>> UtcSpan(long startAt, long endAt) {
  std::int64_t starts[2], ends[2];
  const int startCount = InstantsOf(startAt / 1440, static_cast<int>(startAt % 1440), starts);
  const int endCount = InstantsOf(endAt / 1440, static_cast<int>(endAt % 1440), ends);
  if (startCount == 0 || endCount == 0) return std::nullopt;
  std::optional<std::pair<std::int64_t, std::int64_t>> best;
  for (int a = 0; a < startCount; ++a)
    for (int b = 0; b < endCount; ++b)
      if (ends[b] >= starts[a] && (!best || ends[b] - starts[a] < best->second - best->first))
        best = std::make_pair(starts[a], ends[b]);
  if (!best) best = std::make_pair(starts[0], std::max(starts[0], ends[endCount - 1]));
  return best;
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
  CalendarWriter(const IcalExport& what, std::string identity, std::string stamp)
      : what_(what), identity_(std::move(identity)), stampLine_("DTSTAMP:" + stamp) {}

  void Begin(std::string& out) {
    AppendFoldedLine(out, "BEGIN:VCALENDAR");
    AppendFoldedLine(out, "VERSION:2.0");
    AppendFoldedLine(out, "PRODID:-//VORTAN//vortan-tool " VORTAN_VERSION "//EN");
    AppendFoldedLine(out, "CALSCALE:GREGORIAN");
  }

  // False when the record has no start date to place it at.
  bool Add(std::string& out, const StoredRecord& r) {
    const std::optional<CalendarDate> startDate = ParseStoredDate(r.values[kStartDateField]);
    if (!startDate) return false;
    const std::optional<int> startMinutes = ParseClockMinutes(r.values[kStartTimeField]);
    AppendFoldedLine(out, "BEGIN:VEVENT");
    line_ = "UID:";
    AppendDigits(line_, r.recNo, 1);
    line_ += '-';
    line_ += identity_;
    line_ += "@vortan";
    AppendFoldedLine(out, line_);
    AppendFoldedLine(out, stampLine_);
    if (!startMinutes) {
      // A start without a readable time: a day's event.
      line_ = "DTSTART;VALUE=DATE:";
      AppendIcalStamp(line_, *startDate, -1);
      AppendFoldedLine(out, line_);
    } else {
      const long startAt = DaysFromCivil(*startDate) * 1440 + *startMinutes;
      const long endAt = EndOf(r, startAt);
      line_ = "DTSTART:";
      text_ = "DTEND:";
      if (const auto utc = UtcSpan(startAt, endAt)) {
        AppendUtcStamp(line_, utc->first);
        AppendUtcStamp(text_, utc->second);
      } else {
        AppendIcalStamp(line_, *startDate, *startMinutes);
        AppendIcalStamp(text_, DateOfDay(endAt / 1440), static_cast<int>(endAt % 1440));
      }
      AppendFoldedLine(out, line_);
      AppendFoldedLine(out, text_);
    }
    line_ = "SUMMARY:";
    bool first = true;
    for (const int field : what_.summaryFields) {
      const std::string_view value = WithoutTrailingBlanks(r.values[static_cast<std::size_t>(field)]);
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
  // The stored stop when it can be read and is not before the start, else
  // the start plus the elapsed time (none: the start itself); minutes
  // since 1970 of local time.
  static long EndOf(const StoredRecord& r, long startAt) {
    const std::optional<CalendarDate> stopDate = ParseStoredDate(r.values[kStopDateField]);
    const std::optional<int> stopMinutes = ParseClockMinutes(r.values[kStopTimeField]);
    long endAt = startAt + ParseClockMinutes(r.values[kElapsedField]).value_or(0);
    if (stopDate && stopMinutes && DaysFromCivil(*stopDate) * 1440 + *stopMinutes >= startAt)
      endAt = DaysFromCivil(*stopDate) * 1440 + *stopMinutes;
    return endAt;
  }

  const IcalExport& what_;
  std::string identity_, stampLine_;
  std::string line_, text_;
};

}  // namespace

void AppendIcalText(std::string& out, std::string_view utf8) {
  // The bytes between those to escape go in one piece, and the search for
  // the next looks at eight bytes a step: a memo is mostly plain text, and
  // a byte at a time was most of the export's time.
  auto special = [](char c) { return c == '\\' || c == ';' || c == ',' || c == '\n'; };
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  auto holds = [&](std::uint64_t word, char c) {
    const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
    return ((x - kOnes) & ~x & kHighs) != 0;
  };
  std::size_t from = 0, at = 0;
  for (;;) {
    while (at + 8 <= utf8.size()) {
      std::uint64_t word;
      std::memcpy(&word, utf8.data() + at, 8);
      if (holds(word, '\\') || holds(word, ';') || holds(word, ',') || holds(word, '\n')) break;
      at += 8;
    }
    while (at < utf8.size() && !special(utf8[at])) ++at;
    out.append(utf8, from, at - from);
    if (at == utf8.size()) return;
    out += '\\';
    out += utf8[at] == '\n' ? 'n' : utf8[at];
    from = ++at;
  }
}

void AppendFoldedLine(std::string& out, std::string_view line) {
  // The first line holds 75 octets, each further one a blank and 74.
  std::size_t room = kLineOctets;
  while (line.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    room = kLineOctets - 1;
  }
  out.append(line);
  out += "\r\n";
}

bool ParseSummaryFields(std::string_view list, const FieldNames& names, std::vector<int>& fields,
                        std::string& error) {
  fields.clear();
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string name(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    int field = -1;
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
    const CalendarDate day =
        CivilFromDays(static_cast<long>(*now >= 0 ? *now / 86400 : (*now - 86399) / 86400));
    const long seconds = static_cast<long>(*now - static_cast<std::int64_t>(DaysFromCivil(day)) * 86400);
    stamp.clear();
    AppendIcalStamp(stamp, day, -1);
    stamp += 'T';
    AppendDigits(stamp, seconds / 3600, 2);
    AppendDigits(stamp, seconds / 60 % 60, 2);
    AppendDigits(stamp, seconds % 60, 2);
    stamp += 'Z';
  }
  CalendarWriter writer(what, FolderIdentity(what.logFolder), stamp);
  const bool toFile = what.path != "-";
  CalendarFile file(env, what.path);
  if (toFile && !file.Open()) return kExitWriteFailed;

  static constexpr std::size_t kFlushBytes = 256 * 1024;
  std::string buffer;
  bool written = true;
  auto flush = [&] {
    if (toFile) {
      written = written && file.Write(buffer);
    } else {
      env.out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    }
    buffer.clear();
  };
  std::vector<std::int32_t> undated;
  writer.Begin(buffer);
  const int result = reader.ForEach(false, true, [&](const StoredRecord& r) {
    if (!written || !what.keeps(r)) return;
    if (!writer.Add(buffer, r)) undated.push_back(r.recNo);
    if (buffer.size() >= kFlushBytes) flush();
  });
  writer.End(buffer);
  flush();
  if (!written) return kExitWriteFailed;
  if (!toFile) {
    env.out.flush();
    if (!env.out) return kExitWriteFailed;
  } else if (!file.Finish()) {
    return kExitWriteFailed;
  }
  for (const std::int32_t recNo : undated)
    env.err << "vortan-tool export: record " << recNo
            << " has no start date a calendar can place; left out\n";
  return result;
}

}  // namespace vortan::tools
