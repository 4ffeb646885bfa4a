// vortan-tool export: the records as CSV (RFC 4180), JSON or JSON Lines,
// in UTF-8, for spreadsheets and scripts.
#include <cstdint>
#include <cstring>
#include <ostream>

#include "formats/formats.h"
#include "logrec/logrec.h"
#include "platform/platform.h"
#include "toolbase/toolbase.h"
#include "tools/command_context.h"
#include "tools/export.h"
#include "tools/tool_commands.h"

namespace vortan::tools {

namespace {

// Turns stored records into CSV, JSON or JSON Lines text and runs the export command, which hands
// database and calendar output to WriteSqliteExport and WriteIcalExport. RunExport checks the
// options, opens the log and passes the records its selection keeps to an Exporter; WriteJsonArray
// and WriteJsonLines drive the same class with records a caller produces. An Exporter needs Begin,
// then Add for each record, then End. Its column names, fixed at construction, set the order in
// which the record writers must emit their values, and the text gathers in one buffer that goes to
// the stream in pieces.
enum class Format { Csv, Json, JsonLines };

// Stamps are written as "2024-05-06T09:15", the date alone when the time
// cannot be read.

void AppendTwoDigits(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

void AppendNumber(std::string& out, long value) {
  char digits[24];
  int n = 0;
  const bool negative = value < 0;
  // Negating in unsigned arithmetic also works for the smallest long, whose positive counterpart
  // does not fit in a long.
  unsigned long v = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  // Digits come out lowest first, so -305 is stored as 5, 0, 3 and read backwards after the sign.
  // The do loop runs once for 0, which gives "0" rather than nothing.
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) out += '-';
  while (n > 0) out += digits[--n];
}

class Exporter {
 public:
  Exporter(std::ostream& out, Format format, bool withDeleted,
           std::array<std::string, kTextFieldCount> columns)
      : out_(out), format_(format), withDeleted_(withDeleted) {
    // AddCsv and AddJson write their values by position in this order: a column added or moved
    // here has to be added or moved in both.
    names_.emplace_back("record");
    if (withDeleted_) names_.emplace_back("deleted");
    for (auto& c : columns) names_.push_back(std::move(c));
    for (const char* n : {"start", "stop", "elapsed", "minutes", "memo"}) names_.emplace_back(n);
    // The JSON keys, each with its separators, made once.
    for (std::size_t i = 0; i < names_.size(); ++i) {
      // The first key carries the opening brace and the later ones a comma, so AddJson only has to
      // append key and value in turn.
      std::string key = i ? ", " : "{";
      logrec::AppendJsonUtf8(key, names_[i]);
      key += ": ";
      keys_.push_back(std::move(key));
    }
    buffer_.reserve(kFlushBytes + 16 * 1024);
  }

  void Begin() {
    if (format_ == Format::Csv) {
      for (std::size_t i = 0; i < names_.size(); ++i) {
        if (i) buffer_ += ',';
        AppendCsvField(buffer_, names_[i]);
      }
      buffer_ += "\r\n";
    }
    // No line break yet: AddJson puts one before each record, so an empty export closes as [].
    if (format_ == Format::Json) buffer_ += "[";
  }

  void Add(const StoredRecord& r) {
    if (format_ == Format::Csv) {
      AddCsv(r);
    } else {
      AddJson(r);
    }
    // Counted only after the record is written, because AddJson takes rows_ == 0 to mean that no
    // comma is due.
    ++rows_;
    // One output buffer, handed to the stream in large pieces: the
    // stream's per-call cost would outweigh the text's.
    if (buffer_.size() >= kFlushBytes) Flush();
  }

  void End() {
    if (format_ == Format::Json) buffer_ += rows_ == 0 ? "]\n" : "\n]\n";
    Flush();
  }

 private:
  static constexpr std::size_t kFlushBytes = 256 * 1024;

  void Flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

  // The commas are written whether or not a value follows, so a stamp or elapsed time that cannot
  // be read leaves an empty field and the later columns stay in place.
  void AddCsv(const StoredRecord& r) {
    std::string& b = buffer_;
    AppendNumber(b, r.recNo);
    if (withDeleted_) b += r.deleted ? ",true" : ",false";
    for (int i = 0; i < kTextFieldCount; ++i) {
      b += ',';
      AppendCsvStored(b, WithoutTrailingBlanks(r.values[static_cast<std::size_t>(i)]), false);
    }
    b += ',';
    AppendIsoStamp(b, r.values[kStartDateField], r.values[kStartTimeField]);
    b += ',';
    AppendIsoStamp(b, r.values[kStopDateField], r.values[kStopTimeField]);
    b += ',';
    // Parsed once for two columns: a stored 01:30 gives 01:30 under elapsed and 90 under minutes.
    const std::optional<int> minutes = ParseClockMinutes(r.values[kElapsedField]);
    if (minutes) AppendHoursMinutes(b, *minutes);
    b += ',';
    if (minutes) AppendNumber(b, *minutes);
    b += ',';
    AppendCsvStored(b, r.memo, true);
    b += "\r\n";
  }

  void AddJson(const StoredRecord& r) {
    std::string& b = buffer_;
    // In an array the separator goes before the record, as the last record is not known while
    // writing: a line break for the first, a comma and a line break for the others.
    if (format_ == Format::Json) b += rows_ == 0 ? "\n" : ",\n";
    std::size_t key = 0;
    b += keys_[key++];
    AppendNumber(b, r.recNo);
    if (withDeleted_) {
      b += keys_[key++];
      b += r.deleted ? "true" : "false";
    }
    for (int i = 0; i < kTextFieldCount; ++i) {
      b += keys_[key++];
      logrec::AppendJsonString(b, WithoutTrailingBlanks(r.values[static_cast<std::size_t>(i)]), false);
    }
    // A stamp or elapsed time that cannot be read is null.
    for (const auto& [date, time] :
         {std::pair{kStartDateField, kStartTimeField}, std::pair{kStopDateField, kStopTimeField}}) {
      b += keys_[key++];
      b += '"';
      // The opening quote is already in place; when the date cannot be read nothing was added
      // after it, so removing one character is enough to make way for null.
      if (!AppendIsoStamp(b, r.values[date], r.values[time])) {
        b.pop_back();
        b += "null";
      } else {
        b += '"';
      }
    }
    const std::optional<int> minutes = ParseClockMinutes(r.values[kElapsedField]);
    b += keys_[key++];
    if (minutes) {
      b += '"';
      AppendHoursMinutes(b, *minutes);
      b += '"';
    } else {
      b += "null";
    }
    b += keys_[key++];
    if (minutes) {
      AppendNumber(b, *minutes);
    } else {
      b += "null";
    }
    b += keys_[key++];
    logrec::AppendJsonString(b, r.memo, true);
    b += '}';
    if (format_ == Format::JsonLines) b += '\n';
  }

  static void AppendHoursMinutes(std::string& out, int minutes) {
    AppendTwoDigits(out, minutes / 60);
    out += ':';
    AppendTwoDigits(out, minutes % 60);
  }

  std::ostream& out_;
  Format format_;
  bool withDeleted_;
  std::vector<std::string> names_;
  std::vector<std::string> keys_;
  std::size_t rows_ = 0;
  std::string buffer_;
};

}  // namespace

bool AppendIsoStamp(std::string& out, std::string_view date, std::string_view time) {
  const std::optional<CalendarDate> day = ParseStoredDate(date);
  if (!day) return false;
  // A stamp or two on every line of a listing or an export: a year of four
  // digits is written into place and appended once, not a character at a time.
  if (day->year >= 1000 && day->year <= 9999) {
    // Exactly the 16 characters of "2024-05-06T09:15" with no terminator, which is why the append
    // below passes a length.
    char text[16];
    auto two = [&](int at, int value) {
      text[at] = static_cast<char>('0' + value / 10 % 10);
      text[at + 1] = static_cast<char>('0' + value % 10);
    };
    two(0, day->year / 100);
    two(2, day->year % 100);
    text[4] = '-';
    two(5, day->month);
    text[7] = '-';
    two(8, day->day);
    std::size_t size = 10;
    if (const std::optional<int> minutes = ParseClockMinutes(time)) {
      text[10] = 'T';
      two(11, *minutes / 60);
      text[13] = ':';
      two(14, *minutes % 60);
      size = 16;
    }
    out.append(text, size);
    return true;
  }
  // Years outside 1000 to 9999 do not fit the fixed positions above, so their text is built piece
  // by piece.
  AppendNumber(out, day->year);
  out += '-';
  AppendTwoDigits(out, day->month);
  out += '-';
  AppendTwoDigits(out, day->day);
  if (const std::optional<int> minutes = ParseClockMinutes(time)) {
    out += 'T';
    AppendTwoDigits(out, *minutes / 60);
    out += ':';
    AppendTwoDigits(out, *minutes % 60);
  }
  return true;
}

std::string IsoStamp(std::string_view date, std::string_view time) {
  std::string stamp;
  AppendIsoStamp(stamp, date, time);
  return stamp;
}

void WriteJsonArray(std::ostream& out, const std::array<std::string, kTextFieldCount>& columns,
                    const std::function<void(const RecordSink& add)>& produce) {
  // The false leaves the deleted key out of the objects. The sink refers to this local exporter,
  // so produce must do all its adding before it returns.
  Exporter exporter(out, Format::Json, false, columns);
  exporter.Begin();
  produce([&](const StoredRecord& r) { exporter.Add(r); });
  exporter.End();
}

void WriteJsonLines(std::ostream& out, const std::array<std::string, kTextFieldCount>& columns,
                    bool withDeleted, const std::function<void(const RecordSink& add)>& produce) {
  Exporter exporter(out, Format::JsonLines, withDeleted, columns);
  exporter.Begin();
  produce([&](const StoredRecord& r) { exporter.Add(r); });
  exporter.End();
}

// Conflicting options are refused before the log is looked at. The calendar and SQLite branches
// return early; the other formats go through an Exporter.
int RunExport(ToolEnv& env, std::span<const std::string> args) {
  CommandContext c("export", env);
  if (auto done = c.Begin(args)) return *done;
  ParsedArgs& parsed = c.parsed;
  const int formats = parsed.Has("--csv") + parsed.Has("--json") + parsed.Has("--jsonl") +
                      parsed.Has("--sqlite") + parsed.Has("--ical");
  if (formats > 1) return UsageError(env, c.name, "give one of --csv, --json, --jsonl, --sqlite and --ical");
  if (parsed.Has("--summary") && !parsed.Has("--ical"))
    return UsageError(env, c.name, "--summary is for --ical");
  if (parsed.Has("--ical") && parsed.Has("--deleted"))
    return UsageError(env, c.name, "a calendar holds the live records; leave out --deleted");
  if (const auto path = parsed.Value("--sqlite"); path && (path->empty() || *path == "-"))
    return UsageError(env, c.name, "--sqlite needs a file: a database cannot go to standard output");
  const std::vector<std::string>& filterWords = parsed.fieldWords;
  const std::optional<std::string>& folder = parsed.folder;
  if (!LogIsThere(env, c.name, c.Log())) return kExitUnreadable;
  RecordSelection selection;
  if (!ParseSelection(env, c.name, parsed, filterWords, folder, selection)) return kExitUsage;
  // --sqlite and --ical also come out as Csv here, without effect, since both return before format
  // is used.
  const Format format = parsed.Has("--json")    ? Format::Json
                        : parsed.Has("--jsonl") ? Format::JsonLines
                                                : Format::Csv;

  // The calendar's summary fields, before the log is opened.
  IcalExport ical;
  // Indexes count from 0 while --summary counts from 1, so these are the fields a user would give
  // as 4,5; --summary replaces them.
  ical.summaryFields = {3, 4};
  if (const auto path = parsed.Value("--ical"); path && path->empty())
    return UsageError(env, c.name, "--ical needs a file, or - for standard output");
  if (std::string error;
      parsed.Has("--summary") &&
      !ParseSummaryFields(*parsed.Value("--summary"), selection.names, ical.summaryFields, error))
    return UsageError(env, c.name, error);

  LogReader reader(env, c.name, ReadUnderLocks(env, parsed));
  if (!reader.Open(c.Log())) return kExitUnreadable;
  if (const auto path = parsed.Value("--ical")) {
    ical.path = *path;
    ical.keeps = [&](const StoredRecord& r) { return selection.Keeps(r); };
    ical.logFolder = env.files.RealPath(logrec::FolderOfPath(c.Log().table));
    return WriteIcalExport(env, reader, ical);
  }
  if (const auto path = parsed.Value("--sqlite"))
    return WriteSqliteExport(
        env, reader,
        {*path, parsed.Has("--deleted"), [&](const StoredRecord& r) { return selection.Keeps(r); },
         LoadLabels(env, folder)});
  Exporter exporter(env.out, format, parsed.Has("--deleted"), selection.names.columns);
  exporter.Begin();
  // The result is held until End has run, so a JSON array is closed even when ForEach reports a
  // failure.
  const int result = reader.ForEach(parsed.Has("--deleted"), true, [&](const StoredRecord& r) {
    if (selection.Keeps(r)) exporter.Add(r);
  });
  exporter.End();
  env.out.flush();
  return result;
}

}  // namespace vortan::tools
