// vortan-tool export: the records as CSV (RFC 4180), JSON or JSON Lines,
// in UTF-8, for spreadsheets and scripts.
#include <cstdio>
#include <ostream>

#include "tools/tool_common.h"

namespace vortan::tools {

namespace {

constexpr std::string_view kHelp =
    "Usage: vortan-tool export [--csv | --json | --jsonl | --sqlite FILE]\n"
    "                          [--from DATE] [--to DATE] [--deleted] [--network] [DIR]\n"
    "Writes every live record of the log in DIR (default: $NETDRIVE, else the\n"
    "current folder) on standard output in UTF-8: its record number, the fifteen\n"
    "fields (named by the labels of Q7FNAMES.CFG in the current folder, else in\n"
    "the log's folder, else FN01 ...), start and stop as ISO 8601 local date and\n"
    "time, the elapsed time as hh:mm and in minutes, and the memo with its line\n"
    "breaks as \\n.\n"
    "\n"
    "  --csv        CSV as RFC 4180 (the default)\n"
    "  --json       one JSON array of objects\n"
    "  --jsonl      JSON Lines: one object per line\n"
    "  --sqlite FILE  an SQLite database with the tables records and labels,\n"
    "               made anew (FILE is replaced only once it is complete)\n"
    "  --from DATE  only records started on or after DATE\n"
    "  --to DATE    only records started on or before DATE\n"
    "  --deleted    the records marked deleted too, with a \"deleted\" column\n"
    "  --network    take the program's locks around every read\n"
    "  --help       show this help\n"
    "\n"
    "Stored two-digit years up to 78 are 2000-2078, above 78 they are 1979-1999.\n"
    "Exit status: 0 done, 2 usage error, 3 files unreadable, 4 output not written.\n";

enum class Format { Csv, Json, JsonLines };

// One value of an output row.  In JSON a number or a nullable text that is
// empty (a stamp or elapsed time that cannot be read) is null.
struct Cell {
  enum class Kind { Text, Nullable, Number, Bool };
  std::string text;
  Kind kind = Kind::Text;
};

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", b);
          out += esc;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string JsonValue(const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::Text: return JsonString(cell.text);
    case Cell::Kind::Nullable: return cell.text.empty() ? "null" : JsonString(cell.text);
    case Cell::Kind::Number: return cell.text.empty() ? "null" : cell.text;
    case Cell::Kind::Bool: return cell.text;
  }
  return "null";
}

class Exporter {
 public:
  Exporter(std::ostream& out, Format format, bool withDeleted,
           std::array<std::string, kTextFieldCount> columns)
      : out_(out), format_(format), withDeleted_(withDeleted) {
    names_.emplace_back("record");
    if (withDeleted_) names_.emplace_back("deleted");
    for (auto& c : columns) names_.push_back(std::move(c));
    for (const char* n : {"start", "stop", "elapsed", "minutes", "memo"}) names_.emplace_back(n);
  }

  void Begin() {
    if (format_ == Format::Csv) {
      line_.clear();
      for (std::size_t i = 0; i < names_.size(); ++i) {
        if (i) line_ += ',';
        AppendCsvField(line_, names_[i]);
      }
      out_ << line_ << "\r\n";
    }
    if (format_ == Format::Json) out_ << "[";
  }

  void Add(const StoredRecord& r) {
    using K = Cell::Kind;
    cells_.clear();
    cells_.push_back({std::to_string(r.recNo), K::Number});
    if (withDeleted_) cells_.push_back({r.deleted ? "true" : "false", K::Bool});
    for (int i = 0; i < kTextFieldCount; ++i) cells_.push_back({ToUtf8(WithoutTrailingBlanks(r.values[i]))});
    cells_.push_back({IsoStamp(r.values[kStartDateField], r.values[kStartTimeField]), K::Nullable});
    cells_.push_back({IsoStamp(r.values[kStopDateField], r.values[kStopTimeField]), K::Nullable});
    const std::optional<int> minutes = ParseClockMinutes(r.values[kElapsedField]);
    char hhmm[16] = "";
    if (minutes) std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", *minutes / 60, *minutes % 60);
    cells_.push_back({hhmm, K::Nullable});
    cells_.push_back({minutes ? std::to_string(*minutes) : "", K::Number});
    cells_.push_back({MemoToUtf8(r.memo)});
    // One write per record: the stream's per-call cost outweighs the text's.
    line_.clear();
    if (format_ == Format::Csv) {
      for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (i) line_ += ',';
        AppendCsvField(line_, cells_[i].text);
      }
      line_ += "\r\n";
    } else {
      if (format_ == Format::Json) line_ += rows_ == 0 ? "\n" : ",\n";
      line_ += '{';
      for (std::size_t i = 0; i < cells_.size(); ++i) {
        if (i) line_ += ", ";
        line_ += JsonString(names_[i]);
        line_ += ": ";
        line_ += JsonValue(cells_[i]);
      }
      line_ += '}';
      if (format_ == Format::JsonLines) line_ += '\n';
    }
    out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
    ++rows_;
  }

  void End() {
    if (format_ == Format::Json) out_ << (rows_ == 0 ? "]\n" : "\n]\n");
  }

 private:
  std::ostream& out_;
  Format format_;
  bool withDeleted_;
  std::vector<std::string> names_;
  std::size_t rows_ = 0;
  std::vector<Cell> cells_;  // reused from record to record
  std::string line_;
};

}  // namespace

std::string IsoStamp(std::string_view date, std::string_view time) {
  const std::optional<CalendarDate> day = ParseStoredDate(date);
  if (!day) return "";
  std::string stamp = IsoDate(*day);
  if (const std::optional<int> minutes = ParseClockMinutes(time)) {
    char text[16];
    std::snprintf(text, sizeof text, "T%02d:%02d", *minutes / 60, *minutes % 60);
    stamp += text;
  }
  return stamp;
}

void WriteJsonArray(std::ostream& out, const std::vector<StoredRecord>& records,
                    const std::array<std::string, kTextFieldCount>& columns) {
  Exporter exporter(out, Format::Json, false, columns);
  exporter.Begin();
  for (const StoredRecord& r : records) exporter.Add(r);
  exporter.End();
}

int RunExport(ToolEnv& env, std::span<const std::string> args) {
  static constexpr std::array<OptionDef, 9> kOptions = {{{"--csv"},
                                                          {"--json"},
                                                          {"--jsonl"},
                                                          {"--sqlite", true},
                                                          {"--from", true},
                                                          {"--to", true},
                                                          {"--deleted"},
                                                          {"--network"},
                                                          {"--help"}}};
  ParsedArgs parsed;
  if (auto done = StartCommand(env, "export", args, kOptions, kHelp, parsed)) return *done;
  const int formats =
      parsed.Has("--csv") + parsed.Has("--json") + parsed.Has("--jsonl") + parsed.Has("--sqlite");
  if (formats > 1) return UsageError(env, "export", "give one of --csv, --json, --jsonl and --sqlite");
  if (const auto path = parsed.Value("--sqlite"); path && (path->empty() || *path == "-"))
    return UsageError(env, "export", "--sqlite needs a file: a database cannot go to standard output");
  std::optional<std::string> folder;
  if (!FolderArgument(env, "export", parsed.positional, folder)) return kExitUsage;
  DateRange range;
  if (!ParseDateRange(env, "export", parsed, range)) return kExitUsage;
  const Format format = parsed.Has("--json")    ? Format::Json
                        : parsed.Has("--jsonl") ? Format::JsonLines
                                                : Format::Csv;

  LogReader reader(env, "export", parsed.Has("--network"));
  if (!reader.Open(ResolveLogPaths(env, folder))) return kExitUnreadable;
  if (const auto path = parsed.Value("--sqlite"))
    return WriteSqliteExport(env, reader, {*path, parsed.Has("--deleted"), range, LoadLabels(env, folder)});
  Exporter exporter(env.out, format, parsed.Has("--deleted"), LoadColumnNames(env, folder));
  exporter.Begin();
  const int result = reader.ForEach(parsed.Has("--deleted"), true, [&](const StoredRecord& r) {
    if (range.Contains(ParseStoredDate(r.values[kStartDateField]))) exporter.Add(r);
  });
  exporter.End();
  env.out.flush();
  return result;
}

}  // namespace vortan::tools
