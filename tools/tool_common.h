// What the subcommands of vortan-tool share: the exit codes, the outside
// world they reach through (so tests run them over in-memory files), option
// parsing, where the log lives, the field labels of Q7FNAMES.CFG, and the
// conversions between the stored code page 437 text and UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/dbf.h"
#include "logrec/logrec.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace vortan::tools {

// Exit codes of every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitProblem = 1;     // check found a problem
constexpr int kExitUsage = 2;       // bad command line, or a value add refuses
constexpr int kExitUnreadable = 3;  // the log files cannot be opened or read
constexpr int kExitWriteFailed = 4; // add could not store the record, or the output failed
constexpr int kExitChanged = 5;     // edit, delete, undelete: the record changed meanwhile

// The outside world of a subcommand.  main() fills it with the real file
// system, clock and streams; tests with in-memory ones.
struct ToolEnv {
  platform::FileSystem& files;
  platform::Clock& clock;
  platform::Memory& memory;
  std::ostream& out;
  std::ostream& err;
  // The value of an environment variable, or nullopt when it is not set.
  std::function<std::optional<std::string>(const std::string&)> getenv;
  // The whole of a file the user names (read-only access is enough), or of
  // standard input for "-"; false when it cannot be read.
  std::function<bool(const std::string& path, std::string& bytes)> readFile;
  // The width of the terminal standard output goes to, or 0 when it goes
  // elsewhere (unset: never a terminal).
  std::function<int()> terminalColumns = {};
  // The user's settings file, read at its first use (UserSettingsOf).
  std::optional<settings::UserSettings> userSettings = {};
};

// The user's settings (settings/settings.h), read once per command; each
// line that cannot be used is told on stderr the first time.
const settings::UserSettings& UserSettingsOf(ToolEnv& env);

struct ParsedArgs;
// A reading command takes the program's locks: --network, or network = yes
// in the user's settings (the log is shared).
bool ReadUnderLocks(ToolEnv& env, const ParsedArgs& parsed);

// ---- options ------------------------------------------------------------

struct OptionDef {
  std::string_view name;  // "--csv"
  bool takesValue = false;
};

struct ParsedArgs {
  std::vector<std::pair<std::string, std::string>> options;  // in order given
  std::vector<std::string> positional;
  bool Has(std::string_view name) const;
  // The last value given for the option, or nullopt.
  std::optional<std::string> Value(std::string_view name) const;
};

// Splits args into the options of optionDefs and positional words; "--name=value"
// is accepted too.  On an unknown option or a missing value: false, with
// the reason in error.
bool ParseArgs(std::span<const std::string> args, std::span<const OptionDef> optionDefs,
               ParsedArgs& parsed, std::string& error);

// A word FIELD=VALUE, as opposed to a folder: a name before the '=' with no
// slash in it.
bool IsAssignment(const std::string& word);

// Reports a usage error of a subcommand on stderr and returns kExitUsage.
int UsageError(ToolEnv& env, std::string_view command, std::string_view message);

// The common start of every subcommand: parses its words, shows the help
// for --help.  nullopt to go on; otherwise the exit code to end with.
std::optional<int> StartCommand(ToolEnv& env, std::string_view command,
                                std::span<const std::string> args,
                                std::span<const OptionDef> optionDefs, std::string_view help,
                                ParsedArgs& parsed);
// The log folder among the positional words: none, or exactly one.  False
// after a usage message when there are more.
bool FolderArgument(ToolEnv& env, std::string_view command, const std::vector<std::string>& words,
                    std::optional<std::string>& folder);
// The positional words split into FIELD=VALUE words (IsAssignment) and the
// log folder, as FolderArgument takes it.
bool AssignmentsAndFolder(ToolEnv& env, std::string_view command,
                          const std::vector<std::string>& words,
                          std::vector<std::string>& assignments, std::optional<std::string>& folder);

// A word of digits only: always a record number, never a folder (a folder
// named by digits is given as ./0).
bool IsRecordNumberWord(const std::string& word);
// Its number, 1 or more (and no more than a table can count); nullopt for
// 0, for a number too large and for any other word.
std::optional<std::int32_t> ParseRecordNumber(const std::string& word);
// What a usage message says of a digits word ParseRecordNumber refuses.
std::string RecordNumberError(const std::string& word);

// ---- the log and its fields ---------------------------------------------

// The 21 fields and their widths are dbf::kLogTableFields; the first
// fifteen are the text fields FN01 ... FN15.
constexpr int kTextFieldCount = 15;
// Positions of the other fields in dbf::kLogTableFields.
enum LogFieldIndex : std::size_t {
  kStartDateField = 15, kStartTimeField, kStopDateField, kStopTimeField, kElapsedField, kMemoField
};
// The program's memo limit: the bytes read of a memo, terminator included.
constexpr int kMemoLimit = static_cast<int>(logrec::kMemoAreaSize);

struct LogPaths {
  std::string table;
  std::string memo;
};

// The log folder is the one given when there is one, else the value of
// NETDRIVE, else the log of the user's settings, else the current folder
// ("").
std::string LogFolder(ToolEnv& env, const std::optional<std::string>& folder);
// The log folder is the one given when there is one, else the
// value of NETDRIVE, else the current folder.  A file found only under a
// name that differs in letter case (a share made on DOS holds Q7K.DBF) is
// used under that name.
LogPaths ResolveLogPaths(ToolEnv& env, const std::optional<std::string>& folder);
// For an open that failed on a log that is not there (no table, or no such
// folder: status 2 or 3 on the table): the end of the line that tells it,
// saying how to make one; "" for any other failure.
std::string NoLogHint(const LogPaths& paths, const std::string& failedPath, int status);

// The fifteen labels of Q7FNAMES.CFG in the current folder, else in the
// log's folder (LogFolder), read as the program reads them and cut to its
// capacities (code page 437); all empty when neither has the file.
std::array<std::string, kTextFieldCount> LoadLabels(ToolEnv& env,
                                                    const std::optional<std::string>& folder);
// The labels as the program reads them out of the configuration bytes.
std::array<std::string, kTextFieldCount> ParseLabels(std::string_view configBytes);

// Column names for the fifteen fields, in UTF-8: the label without its
// surrounding blanks and trailing colon, or the field name (FN01 ...) where
// the label is empty or repeats an earlier name or one of reserved.
std::array<std::string, kTextFieldCount> ColumnNames(
    const std::array<std::string, kTextFieldCount>& labels,
    std::span<const std::string_view> reserved);

// Finds a text field by name (FN01 ... FN15, any case) or by its column
// name (any case); 0-based index, or -1.
int FindTextField(std::string_view word, const std::array<std::string, kTextFieldCount>& columns);
// The same, or else by an alias of the user's settings.
int FindNamedField(ToolEnv& env, std::string_view word,
                   const std::array<std::string, kTextFieldCount>& columns);

// ---- values from the command line, for add and edit ----------------------

// The options of add and edit.
inline constexpr std::array<OptionDef, 7> kRecordValueOptions = {{{"--date", true},
                                                                 {"--start", true},
                                                                 {"--stop", true},
                                                                 {"--memo", true},
                                                                 {"--memo-file", true},
                                                                 {"--network"},
                                                                 {"--help"}}};
// The text fields given, code page 437, without the blanks around them.
using FieldValues = std::array<std::optional<std::string>, kTextFieldCount>;
// The start and stop of --date, --start and --stop (ParseStampWord), for
// add and edit.  A bare time falls on --date's day, else today's; a stop
// before its start on the same day falls on the next day.  Edit gives the
// stored values as defaults.  Refused (SpanProblem) with nothing written.
struct SpanDefaults {
  std::optional<long> date;  // the stored start date
  std::optional<int> startMinute, stopMinute;
};
struct StampedSpan;
int ResolveSpan(ToolEnv& env, std::string_view command, const ParsedArgs& parsed,
                const SpanDefaults& defaults, StampedSpan& span);
// Tells why a value is refused, "; nothing was written"; kExitUsage.
int RefuseValue(ToolEnv& env, std::string_view command, const std::string& message);
// FIELD=VALUE words into fields: refused (the exit code, else kExitOk) for
// an unknown or repeated field, a character code page 437 lacks, a control
// character, or a value longer than its field.
int ParseFieldValues(ToolEnv& env, std::string_view command, const std::optional<std::string>& folder,
                     const std::vector<std::string>& words, FieldValues& fields);
// The memo of --memo TEXT, --memo - (standard input) or --memo-file F, as
// the memo editor keeps it (lines joined by CR LF); nullopt when none is
// given.  Refused as a value is; both --memo and --memo-file are a usage
// error.
int ParseMemoValue(ToolEnv& env, std::string_view command, const ParsedArgs& parsed,
                   std::optional<std::string>& memo);
// The text without the blanks around it.
std::string Stripped(std::string_view text);

// ---- the terminal the output goes to ------------------------------------

// Columns to fill: COLUMNS when it is a positive number, else the
// terminal's width, else 80.
int OutputColumns(ToolEnv& env);
// The locale (LC_ALL, else LC_CTYPE, else LANG) speaks UTF-8, so characters
// beyond ASCII such as block elements can be drawn.
bool Utf8Locale(ToolEnv& env);
// Columns a UTF-8 text takes: one per character.
std::size_t DisplayWidth(std::string_view utf8);
// The text cut to at most `columns` characters, a cut one ending in "…"
// (or "~" when the locale cannot show it).
std::string FitToWidth(std::string_view utf8, std::size_t columns, bool utf8Locale);

// ---- text ---------------------------------------------------------------

// Stored text to UTF-8 for output: the control bytes stay as they are.
std::string ToUtf8(std::string_view cp437);
// A memo as output text: its CR LF line breaks become "\n".
std::string MemoToUtf8(std::string_view cp437);
// Stored text appended to out in UTF-8.  Text meant for a terminal (CSV,
// the report) takes controlGlyphs: its control bytes (1 to 31, 127) become
// the symbols the program shows for them, so that a cat of the output
// cannot clear the screen.  A memo's CR LF line breaks become "\n" and
// stay line breaks.
void AppendOutputText(std::string& out, std::string_view cp437, bool controlGlyphs);
void AppendOutputMemo(std::string& out, std::string_view cp437, bool controlGlyphs);
// A stored text field appended as a CSV field (RFC 4180), with glyphs for
// its control bytes; quoted when it holds a comma, a quote or (a memo) a
// line break.
void AppendCsvStored(std::string& out, std::string_view cp437, bool memo);
// UTF-8 to code page 437, refusing what the program could not store: false,
// with the reason in error, on bad UTF-8 or a character that code page 437
// lacks.
bool FromUtf8(std::string_view utf8, std::string& cp437, std::string& error);
// The text up to its trailing blanks (a view into text).
std::string_view WithoutTrailingBlanks(std::string_view text);
// Appends a CSV field as RFC 4180 writes it: quoted when it holds a comma,
// a quote or a line break, with its quotes doubled.
void AppendCsvField(std::string& line, std::string_view text);

// ---- dates --------------------------------------------------------------

struct CalendarDate {
  int year = 0, month = 0, day = 0;
};
// A stored "mm/dd/yy" date; two-digit years up to 78 are 2000 + yy, above
// 78 they are 1900 + yy, which covers every date the program can write.
std::optional<CalendarDate> ParseStoredDate(std::string_view text);
// A date given on the command line: YYYY-MM-DD or MM/DD/YY.
std::optional<CalendarDate> ParseDateArgument(std::string_view text);
// A stored or given "hh:mm" time (also h:mm): minutes since midnight.
std::optional<int> ParseClockMinutes(std::string_view text);
// Days since 1 January 1970 (a Thursday), for ordering and week arithmetic.
long DaysFromCivil(const CalendarDate& date);
CalendarDate CivilFromDays(long days);
std::string IsoDate(const CalendarDate& date);
// 0 for a Monday ... 6 for a Sunday, of a DaysFromCivil day.
int IsoWeekday(long days);
// The ISO 8601 week of a date: weeks start on Monday and belong to the
// year of their Thursday.
struct IsoWeek {
  int year = 0, week = 0;
};
IsoWeek IsoWeekOf(const CalendarDate& date);

// Which end of a range a date of --from or --to gives: a week or a month
// stands for its first day at the start and its last day at the end.
enum class RangeEnd { First, Last };
// A date of --from or --to: what ParseDateArgument reads, or, in any letter
// case, today, yesterday, a weekday name (monday ... sunday: the latest such
// day on or before today), -Nd or -Nw (N days or weeks before today), an ISO
// week YYYY-Www, or a month YYYY-MM.
std::optional<CalendarDate> ParseDateWord(std::string_view text, const CalendarDate& today,
                                          RangeEnd end);

// ---- stamps (stamp_words.cc) --------------------------------------------

// A stamp as --at, --start or --stop give it: a day (DaysFromCivil), a time
// of day (minutes since midnight), or both.
struct StampWord {
  std::optional<long> day;
  std::optional<int> minute;
};
// HH:MM (a time alone); a date word of --from (ParseDateWord: YYYY-MM-DD,
// MM/DD/YY, today, yesterday, monday ..., -Nd, -Nw) alone or followed by a
// time ("yesterday 18:00", "2026-12-18 17:30", "2026-12-18T17:30"); "now";
// or an offset before now (-15m, -2h, -1h30m), which gives both.
std::optional<StampWord> ParseStampWord(std::string_view text, const platform::LocalTime& now);
// What a usage message says a stamp may be.
inline constexpr std::string_view kStampHint =
    "give HH:MM, a date (YYYY-MM-DD, MM/DD/YY, today, yesterday, a weekday name, -Nd) and a time "
    "(\"yesterday 18:00\"), or an offset before now (-15m, -1h30m)";
// A day the log's two-digit years can hold: 1979 to 2078.
bool StorableDay(long day);
// "2026-12-18 17:30".
std::string StampText(long day, int minute);
// A span about to be stored, in whole minutes as the log keeps it.
struct StampedSpan {
  long startDay = 0;
  int startMinute = 0;
  long stopDay = 0;
  int stopMinute = 0;
};
// "" when the span can be stored truthfully; otherwise why not: a date
// outside 1979 to 2078, a start or stop after now, a stop before its start,
// or 24 hours or more, which the five-character elapsed time cannot hold
// (longSpanHint then says how to store it).
std::string SpanProblem(const StampedSpan& span, const platform::LocalTime& now,
                        std::string_view longSpanHint);
// The stamp as the record model takes it.
textkit::DateTimeStamp StoredStamp(long day, int minute);

}  // namespace vortan::tools

namespace vortan::tools {

// ---- reading the log through the storage layer ----------------------------

// The program's storage layer as a subcommand uses it: its own engine over
// the subcommand's files, pauses that sleep, and a line on stderr when a
// lock wait lasts (the wait itself has no limit).
class ToolLog {
 public:
  ToolLog(ToolEnv& env, std::string_view command, bool network);
  logrec::LogStorage& Storage() { return storage_; }
  dbf::EngineState& Engine() { return engineState_; }
  // One line on stderr: "vortan-tool COMMAND: what: Error #N Name (why)",
  // then tail.
  void Report(const std::string& what, dbf::EngineStatus status, std::string_view tail = {});
  // The line for an Open of paths that failed.
  void ReportOpenFailure(const LogPaths& paths, dbf::EngineStatus status);

 private:
  ToolEnv& env_;
  std::string command_;
  dbf::EngineState engineState_;
  dbf::DbfEngine engine_;
  logrec::LogStorage storage_;
};

// ---- changing a stored record (edit, delete, undelete) -------------------

// A record taken for a change, as the program takes one into revision: its
// bytes as read, the snapshot its rewrite is checked against.
struct TakenRecord {
  std::int32_t recNo = 0;
  logrec::RecordBytes snapshot{};
  bool deleted = false;  // read with its deletion mark
};
// Reads record recNo of the open log: kExitOk, or after a message
// kExitUsage (no such record) or kExitUnreadable.
int TakeRecord(ToolEnv& env, ToolLog& log, std::string_view command, std::int32_t recNo,
               TakenRecord& taken);
// Writes bytes (and the memo, when given: in place, or appended anew when
// memoGrew) over the taken record by the program's rewrite: under the
// locks in network mode, refused with the program's message and
// kExitChanged, nothing written, when the record on disk is no longer the
// snapshot.  kExitOk, or kExitWriteFailed after a message.
int StoreRecord(ToolEnv& env, ToolLog& log, std::string_view command, const TakenRecord& taken,
                logrec::RecordBytes& bytes, logrec::MemoArea* memo, bool memoGrew);

// One stored record as read: the 21 fields at their full stored width (code
// page 437) in the order of dbf::kLogTableFields, and the memo text up to
// its end mark.  The views point into the reader's buffers and are valid
// only during the visit.
struct StoredRecord {
  std::int32_t recNo = 0;
  bool deleted = false;  // the flag is not a blank
  std::array<std::string_view, 21> values;
  std::string_view memo;
};

// A stored record that owns its texts, for a command that keeps records
// beyond their visit.
struct KeptRecord {
  explicit KeptRecord(const StoredRecord& r);
  // Views into this record, valid while it lives unchanged.
  StoredRecord View() const;

  std::int32_t recNo = 0;
  bool deleted = false;
  std::array<std::string, 21> values;
  std::string memo;
};

// Reads the log through the program's storage layer, by the program's
// rules: both files opened shared (for reading only, so a user who may
// only read the log can still export it) and, in network mode, the memo
// lock and then the table lock held around the reading of each record and
// its memo.  A memo the program could not show (block 0, a negative block,
// one beyond the file) is not read.
class LogReader {
 public:
  LogReader(ToolEnv& env, std::string_view command, bool network);
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // Opens both files; false after a message on stderr.
  bool Open(const LogPaths& paths);
  // Calls visit for every record (the deleted ones too when asked), in
  // record order.  A record that cannot be read is reported on stderr and
  // skipped, one whose memo cannot be read is reported and given without
  // memo; the result is then kExitUnreadable, otherwise kExitOk.  Reading
  // ends at the end of the file or at a lock that cannot be taken.
  // REQUIRES: Open succeeded.
  // Without readMemos every memo is left empty, unread.
  int ForEach(bool includeDeleted, bool readMemos,
              const std::function<void(const StoredRecord&)>& visit);

  // Which records a pass gives, and in which order.
  struct Pass {
    bool includeDeleted = false;
    bool readMemos = true;
    // From the last record down.  A table file that ends before the last
    // record its header counts is told once, and the pass goes on down
    // from the last record it holds.
    bool newestFirst = false;
    // Records the first read takes at most (0: as many as a read takes),
    // for a pass that may end early.
    std::int32_t firstWindow = 0;
  };
  // As ForEach; the pass ends early when visit returns false.
  int Scan(const Pass& pass, const std::function<bool(const StoredRecord&)>& visit);

 private:
  int ReadOne(logrec::RecordScan& scan, std::int32_t recNo, bool readMemo, StoredRecord& record);

  ToolLog log_;
  bool stop_ = false;  // the rest of the records cannot be read either
};

// ---- storing new records --------------------------------------------------

// Every command that writes takes the program's locks, with or without
// --network: on a local disk two writers at once would otherwise both take
// the record number after the last, and one record would be lost.
inline constexpr bool kWriterLocks = true;

// Stores new records as the program's save of a new record stores them,
// through the storage layer: the record binding and the append (in network
// mode with the memo and table locks around each record, and the files
// closed and opened again after it).  Failures are reported on stderr with
// the program's message.
class RecordStore {
 public:
  RecordStore(ToolEnv& env, std::string_view command, bool network);
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Opens both files as the program does; false after a line on stderr.
  bool Open(const LogPaths& paths);
  // The user's network name (the variable the program reads) in code page
  // 437, for FN15 of a new record.
  std::string NetworkName();
  // Appends record (its members as they are to be stored) with memo (code
  // page 437, CR LF line breaks), marked deleted when asked.  kExitOk with
  // recNo set, or the exit code after a line on stderr.  REQUIRES: Open
  // succeeded.
  int Append(const logrec::LogRecord& record, std::string_view memo, bool deleted,
             std::int32_t& recNo);
  // Closes both files; a failed close is told, and result stays the outcome.
  int Close(int result);

 private:
  ToolEnv& env_;
  std::string command_;
  ToolLog log_;
  logrec::RecordBytes bytes_{};
  logrec::MemoArea memo_ = logrec::EmptyMemoArea();
};

// The names of export's own columns, which no field may take.
inline constexpr std::array<std::string_view, 8> kExportColumns = {
    "record", "deleted", "start", "stop", "elapsed", "minutes", "memo", "elapsed_minutes"};
// The names every subcommand calls the fifteen text fields by: ColumnNames
// of the labels LoadLabels finds, kExportColumns reserved.
std::array<std::string, kTextFieldCount> LoadColumnNames(ToolEnv& env,
                                                         const std::optional<std::string>& folder);

// The date range of --from and --to (ParseDateWord, today from the
// clock), inclusive; false after a usage message when a date cannot be read.
struct DateRange {
  std::optional<long> from, to;  // DaysFromCivil
  bool Limited() const { return from || to; }
  bool Contains(const std::optional<CalendarDate>& date) const;
};
// What the help of a command with --from and --to says of the dates.
inline constexpr std::string_view kDateHelp =
    "DATE: YYYY-MM-DD, MM/DD/YY, today, yesterday, monday ... sunday, -Nd, -Nw\n"
    "(days, weeks ago), YYYY-Www or YYYY-MM (a week or month: its first day for\n"
    "--from, its last for --to).\n";
// What a usage message says a date of --from or --to may be.
inline constexpr std::string_view kDateWordsHint =
    "give a date as YYYY-MM-DD, MM/DD/YY, today, yesterday, a weekday name, -Nd, -Nw, "
    "YYYY-Www or YYYY-MM";
bool ParseDateRange(ToolEnv& env, std::string_view command, const ParsedArgs& parsed,
                    DateRange& range);

// ---- export -------------------------------------------------------------

// "2024-05-06T09:15" from a stored date and time, the date alone when the
// time cannot be read, "" when the date cannot.
std::string IsoStamp(std::string_view date, std::string_view time);

// export --json of the records in the order given, for list --json.
void WriteJsonArray(std::ostream& out, const std::vector<StoredRecord>& records,
                    const std::array<std::string, kTextFieldCount>& columns);

struct SqliteExport {
  std::string path;  // the database to make or replace
  bool withDeleted = false;
  DateRange range;
  std::array<std::string, kTextFieldCount> labels;  // LoadLabels
};
// export --sqlite: the records the range holds into the tables records and
// labels of a new SQLite database, written beside the path in one
// transaction and renamed over it only when complete.  The exit code.
int WriteSqliteExport(ToolEnv& env, LogReader& reader, const SqliteExport& what);

// ---- report's chart -------------------------------------------------------

// Minutes summed per value of the report's field and, within a value, per
// period of the start date.
using ReportSums = std::map<std::string, std::map<std::string, long>>;

// "h:mm", the hours as many digits as they take.
std::string HoursMinutes(long minutes);

struct ChartStyle {
  int columns = 80;      // OutputColumns
  bool utf8 = false;     // Utf8Locale: eighth blocks, else '#'
  bool periods = false;  // a line per period under each value
};
// Each value's total as a horizontal bar, all bars on one scale: the
// longest fills the columns left after the value and the total.  The value,
// its total and the bar make one line; `periods` (in the report's column
// order) gives each value a line per period it has time in; a last line
// holds the grand total.
void WriteChart(std::ostream& out, const ReportSums& sums, const std::vector<std::string>& periods,
                const ChartStyle& style);

// ---- check --------------------------------------------------------------

struct CheckProblem {
  bool inMemo = false;     // false: the table file
  std::uint64_t offset = 0;
  std::int64_t recNo = 0;  // 0: not about one record
  std::string message;     // UTF-8
  bool note = false;       // worth naming, but the log is sound
};

struct CheckSummary {
  std::int64_t records = 0;
  std::int64_t deleted = 0;
  std::int64_t memoBlocks = 0;
  std::uint64_t bytes = 0;  // both files
};

// Every problem of a log given as the bytes of its two files, in file order
// of the table, then the memo file's header problems.
std::vector<CheckProblem> CheckLogBytes(std::string_view table, std::string_view memo,
                                        CheckSummary& summary);

// ---- the subcommands ------------------------------------------------------
// Each takes the words after its name and returns the exit code.

int RunCheck(ToolEnv& env, std::span<const std::string> args);
int RunExport(ToolEnv& env, std::span<const std::string> args);
int RunReport(ToolEnv& env, std::span<const std::string> args);
int RunAdd(ToolEnv& env, std::span<const std::string> args);
int RunImport(ToolEnv& env, std::span<const std::string> args);
int RunList(ToolEnv& env, std::span<const std::string> args);
int RunEdit(ToolEnv& env, std::span<const std::string> args);
int RunDelete(ToolEnv& env, std::span<const std::string> args);
int RunUndelete(ToolEnv& env, std::span<const std::string> args);

int RunStart(ToolEnv& env, std::span<const std::string> args);
int RunContinue(ToolEnv& env, std::span<const std::string> args);
int RunStatus(ToolEnv& env, std::span<const std::string> args);
int RunStop(ToolEnv& env, std::span<const std::string> args);
int RunCancel(ToolEnv& env, std::span<const std::string> args);

using ToolCommand = int (*)(ToolEnv& env, std::span<const std::string> args);
// Runs a subcommand on the real file system, clock and memory, the process
// environment, standard input and output.
int RunOnSystem(ToolCommand command, std::span<const std::string> args);

}  // namespace vortan::tools
