// import --from: the history of another time tracker (Timewarrior, Watson,
// Toggl Track) as new records.  Each tracker's reader turns its own format
// into intervals with named parts; one common step puts the parts into
// fields by the map, takes the times into the local zone and checks every
// value as import checks its own, so that a refused line is told before
// anything is written.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logrec/logrec.h"
#include "textkit/textkit.h"
#include "toolbase/toolbase.h"

namespace vortan::tools {

// A record checked and converted, ready for the append.
struct ImportedRecord {
  logrec::LogRecord values;  // every member as it is to be stored
  std::string memo;          // code page 437, CR LF line breaks
  bool deleted = false;
};

// ---- what the readers give -----------------------------------------------

// One interval of the other tracker: when it ran, and its parts by name
// ("first-tag", "project", "Client", ...) as UTF-8 texts.
struct TrackerInterval {
  int line = 0;                     // where it starts in the input
  std::int64_t start = 0;           // seconds since 1970 UTC
  std::optional<std::int64_t> end;  // none: still running
  std::vector<std::pair<std::string, std::string>> parts;
};

// A format that lists an interval's tags one by one gives each as a part
// of this name; the part "tags" is then every tag no --map tag: names.
inline constexpr std::string_view kTagPart = "tag";

struct TrackerInput {
  std::vector<std::string> partNames;  // every part the format knows
  std::vector<TrackerInterval> intervals;
  std::vector<std::pair<int, std::string>> refused;  // line, reason
  void Refuse(int line, std::string reason) { refused.emplace_back(line, std::move(reason)); }
  // A reader that goes through its input as it comes hands each interval
  // here as it is read, instead of keeping it in intervals.
  std::function<void(TrackerInterval&&)> take;
  void Add(TrackerInterval&& interval) {
    if (take) {
      take(std::move(interval));
    } else {
      intervals.push_back(std::move(interval));
    }
  }
  // The input could not be read as its format at all (refused says why):
  // whatever was handed on before is not to be told or kept.
  bool broken = false;
};

// No record the log holds comes anywhere near this in any input form (a
// memo holds 8,191 characters): an element, a line or a row that goes on
// this long is refused as it is read, which bounds what memory holds.
constexpr std::size_t kLongestElement = 8 << 20;
// The refusal of one, as import tells it after "line N: ".
std::string LongerThanAnyRecord();

// Standard input as import reads it: a window from where the reader keeps
// it to as far as it has been read, moved on element by element.
class InputWindow {
 public:
  virtual std::string_view Window() const = 0;
  // The window reaches the input's end.
  virtual bool AtEnd() const = 0;
  // The window's bytes before `at` are done with.
  virtual void Drop(std::size_t at) = 0;
  // Reads on, a piece or more; false when standard input cannot be read.
  virtual bool More() = 0;
  // Less than a piece ahead of `at`, more input to come.
  virtual bool Low(std::size_t at) const = 0;
  // An element that failed to be read from `from` on may have been cut
  // short by the window's end and is worth reading again with more; when
  // not, and the input goes on, it is longer than kLongestElement.
  virtual bool MayBeCut(std::size_t from) const = 0;

 protected:
  ~InputWindow() = default;
};

// Where a reader of a JSON array stands in an InputWindow: its byte and
// line, and the last byte read that is not a blank (the '[' or ',' before
// it), which the window keeps for a fault told at the end of what was
// read.  Of the line before that byte only the count of bytes is kept, so
// that an array written on one line is not held whole and searched back to
// its start after every element.
struct ArrayPlace {
  std::size_t pos = 0, keep = 0, columns = 0;
  int line = 1;
  // Drops the bytes before keep, counting those of their last line, and
  // reads on; false when the input cannot be read.
  bool ReadOn(InputWindow& window);
};

// The JSON array `timew export` prints, read as it comes.
void ReadTimewarriorExport(InputWindow& window, TrackerInput& input);
// Watson's frames file, or the JSON array of `watson log --json`, read as
// it comes.
void ReadWatsonFrames(InputWindow& window, TrackerInput& input);
// The detailed CSV export of Toggl Track, its columns found by name; its
// dates and times are local times of the zone TZ names.
void ReadTogglCsv(std::string_view text, TrackerInput& input);

// ---- JSON as the trackers write it ----------------------------------------

struct JsonNode {
  enum class Kind { Null, Bool, Number, Text, Array, Object };
  Kind kind = Kind::Null;
  int line = 0;                   // where the value starts
  std::string text;               // Text: UTF-8; Number and Bool: as written
  std::vector<JsonNode> items;    // an array's elements, an object's values
  std::vector<std::string> keys;  // an object's names, beside its values
  // The value of an object's member, or nullptr.
  const JsonNode* Member(std::string_view key) const;
};
// One JSON document (RFC 8259); false with the line and the reason.
bool ParseJsonDocument(std::string_view text, JsonNode& root, int& errorLine, std::string& error);
// The intervals of a tracker's JSON array read as it comes, each element
// handed to `element`; anything but an array is refused with notAnArray,
// and a fault in the JSON alone is told (input.broken).
void ReadJsonArrayIntervals(InputWindow& window, TrackerInput& input,
                            void (*element)(const JsonNode&, TrackerInput&), const char* notAnArray);
// The elements of the JSON array the window opens with, each handed to take
// as it is read, and nothing after the array; false with the line and the
// reason, as ParseJsonDocument tells them of the whole input, or with an
// empty reason when standard input could not be read.
bool ReadJsonArrayElements(InputWindow& window, const std::function<void(JsonNode&&)>& take, int& errorLine,
                           std::string& error);

// Seconds since 1970 UTC of a UTC date and time.
std::int64_t UtcSeconds(const CalendarDate& date, int hour, int minute, int second);

// ---- from intervals to records --------------------------------------------

// Everything import --from stores: the finished intervals as records, and
// an interval still running as the entry in progress.
struct TrackerRecords {
  std::function<void(const ImportedRecord&)> keep;  // each finished interval's record, as it is checked
  std::optional<ImportedRecord> running;
  textkit::DateTimeStamp runningStart;
};

// import's options for other trackers.

// Reads the input of --from FORMAT (Timewarrior's as it comes, the others'
// whole), maps its parts by the defaults and --map, and checks every
// interval, each finished one's record handed to out.keep.  kExitOk, or,
// after one line on stderr per refused interval (refused counts them) or a
// usage message, the exit code; kExitOk also when standard input could not
// be read on, which the window tells.
int ReadTrackerRecords(ToolEnv& env, const ParsedArgs& parsed, const std::optional<std::string>& folder,
                       InputWindow& window, TrackerRecords& out, std::size_t& refused);

// The entry in progress an import begins: reserved (its lock taken, none
// there) before anything is written, begun after the records are stored.
class ChangeNote;

class ImportedEntry {
 public:
  explicit ImportedEntry(ToolEnv& env) : env_(env), lock_(env.files) {}
  // kExitOk, or the exit code after a line on stderr: no place for an
  // entry, the program has it open, or one is in progress already.
  int Reserve(const LogPaths& log);
  // Writes the entry, kept in note for undo; kExitOk or kExitWriteFailed
  // after a line on stderr.
  int Begin(const ImportedRecord& record, const textkit::DateTimeStamp& start, ChangeNote& note);

 private:
  ToolEnv& env_;
  logrec::EntryFilePaths paths_;
  logrec::EntryLock lock_;
};

}  // namespace vortan::tools
