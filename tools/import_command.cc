// vortan-tool import: stores the records that export wrote (JSON Lines, a
// JSON array or CSV) as new records, through the same save as add.  Every
// line is checked before anything is written: one refused line and the
// log stays as it was.
#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>
#include <unordered_map>

#include "logrec/logrec.h"
#include "platform/platform.h"
#include "textkit/textkit.h"
#include "tools/command_context.h"
#include "tools/csv_rows.h"
#include "tools/dates.h"
#include "tools/kept_records.h"
#include "tools/log_fields.h"
#include "tools/options.h"
#include "tools/overlap_guard.h"
#include "tools/record_store.h"
#include "tools/text_output.h"
#include "tools/tool_commands.h"
#include "tools/tool_env.h"
#include "tools/tool_log.h"
#include "tools/tracker_import.h"
#include "tools/undo_journal.h"

namespace vortan::tools {

namespace {

// ---- values as the two input forms give them -----------------------------

struct Value {
  enum class Kind { Null, Text, Number, Bool, Other };
  Kind kind = Kind::Null;
  std::string text;  // Text: UTF-8; Number: as written
  bool boolean = false;
};

using Members = std::vector<std::pair<std::string, Value>>;

// One input record, with the line it starts on.
struct InputRecord {
  int line = 0;
  // Its place in a JSON array that has it on a line with another (a
  // one-line array), where the line alone does not tell it; 0 otherwise.
  int element = 0;
  Members members;
};

// "line 3" or "line 1 (element 7)", as a refusal names where it is.
std::string WhereText(int line, int element) {
  return "line " + std::to_string(line) + (element > 0 ? " (element " + std::to_string(element) + ")" : "");
}

// ---- JSON ------------------------------------------------------------------

class JsonReader : public logrec::JsonCursor {
 public:
  // A piece of the input whose first line is line firstLine of it.
  JsonReader(std::string_view text, int firstLine) : JsonCursor(text) { line_ = firstLine; }
  // The same from byte `at` of text, which is on line `line`.
  JsonReader(std::string_view text, int line, std::size_t at) : JsonCursor(text) {
    line_ = line;
    pos_ = at;
  }
  std::size_t Pos() const { return pos_; }

  // Skips blanks up to the end of the current line; false when something
  // else comes first.
  bool RestOfLineBlank() {
    while (pos_ < text_.size() && text_[pos_] != '\n') {
      if (text_[pos_] != ' ' && text_[pos_] != '\t' && text_[pos_] != '\r') return false;
      ++pos_;
    }
    return true;
  }
  // Moves past the end of the current line (after a refused one).
  void SkipLine() {
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    SkipBlanks();
  }

  // One object; false with the reason in error, told on FaultLine().
  bool Object(Members& members, std::string& error) {
    members.clear();
    cutByNext_ = false;
    // Only an array's next object can be missing at the end.
    if (!Take('{')) return Missing("a JSON object ({...}) was expected", error, "the array");
    start_ = line_;
    if (Take('}')) return true;
    for (;;) {
      std::string key;
      if (Peek() != '"') return Missing("a key in double quotes was expected", error);
      if (!String(key, error)) return false;
      if (!Take(':')) return Missing("':' was expected after the key \"" + key + "\"", error);
      Value value;
      if (!AnyValue(value, error)) return false;
      members.emplace_back(std::move(key), std::move(value));
      if (Take('}')) return true;
      if (!Take(',')) return Missing("',' or '}' was expected", error);
    }
  }
  // An array that goes on with neither ',' nor ']' after an object.
  void ArrayFault(std::string& error) {
    if (pos_ >= text_.size()) {
      Cut("the input ends inside the array", error);
    } else {
      Fail("',' or ']' was expected after an object", error);
    }
  }
  int FaultLine() const { return faultLine_; }
  // The object was cut short by the next one, which opens a later line;
  // reading goes on from there.
  bool CutByNext() const { return cutByNext_; }

 private:
  bool Fail(const std::string& reason, std::string& error) {
    error = reason;
    faultLine_ = line_;
    return false;
  }
  // Told where the cut thing's last byte is, not where reading stopped
  // (the line after it, or after the blank lines behind it).
  bool Cut(const std::string& reason, std::string& error) {
    const Place end = PlaceBeforeBlanks();
    error = reason + " (column " + std::to_string(end.column) + ")";
    faultLine_ = end.line;
    return false;
  }
  // Something else came where the object goes on (the position is past the
  // blanks): the end of the input, or a '{' opening a later line, is the
  // object cut short there; anything else is told as the reason.
  bool Missing(const std::string& reason, std::string& error, const char* inside = "an object") {
    if (pos_ >= text_.size()) return Cut(std::string("the input ends inside ") + inside, error);
    if (text_[pos_] == '{' && line_ > start_ && OpensLine()) {
      cutByNext_ = true;
      return Cut("the object is not closed", error);
    }
    return Fail(reason, error);
  }
  bool OpensLine() const {
    for (std::size_t at = pos_; at > 0; --at) {
      const char c = text_[at - 1];
      if (c == '\n') return true;
      if (c != ' ' && c != '\t' && c != '\r') return false;
    }
    return true;
  }

  bool AnyValue(Value& value, std::string& error) {
    const char c = Peek();
    if (c == '"') {
      value.kind = Value::Kind::Text;
      return String(value.text, error);
    }
    if (c == '{' || c == '[') {
      // Nothing export writes nests; such a value is skipped whole and
      // refused by name later.
      value.kind = Value::Kind::Other;
      return Nested(error);
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && std::string_view(",}] \t\r\n").find(text_[pos_]) == std::string_view::npos)
      ++pos_;
    const std::string_view word = text_.substr(start, pos_ - start);
    if (word == "null") {
      value.kind = Value::Kind::Null;
    } else if (word == "true" || word == "false") {
      value.kind = Value::Kind::Bool;
      value.boolean = word == "true";
    } else if (!word.empty() && (word[0] == '-' || (word[0] >= '0' && word[0] <= '9'))) {
      value.kind = Value::Kind::Number;
      value.text = std::string(word);
    } else {
      return word.empty() ? Missing("a value was expected", error)
                          : Fail("'" + std::string(word) + "' is not a JSON value", error);
    }
    return true;
  }

  bool Nested(std::string& error) {
    std::string open;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        std::string ignored;
        if (!String(ignored, error)) return false;
        continue;
      }
      if (c == '\n') ++line_;
      if (c == '{' || c == '[') open += c;
      if (c == '}' || c == ']') {
        if (open.empty() || open.back() != (c == '}' ? '{' : '[')) return Fail("unbalanced brackets", error);
        open.pop_back();
        if (open.empty()) {
          ++pos_;
          return true;
        }
      }
      ++pos_;
    }
    return Cut("the input ends inside an object", error);
  }

  // " (column N)" of a byte of the current line, counted in bytes from 1.
  std::string Where(std::size_t at) const { return " (column " + std::to_string(ColumnOf(at)) + ")"; }

  // A string in double quotes, its escapes resolved, as UTF-8.
  bool String(std::string& out, std::string& error) {
    out.clear();
    ++pos_;  // the opening quote
    for (;;) {
      // The bytes up to the next quote or escape go in one piece.
      std::size_t run = pos_;
      while (run < text_.size() && text_[run] != '"' && text_[run] != '\\' && text_[run] != '\n') ++run;
      if (run == text_.size() || text_[run] == '\n')
        return Fail("a text is not closed by '\"' on its line", error);
      // JSON wants control characters escaped, and a text must be UTF-8
      // (no overlong forms, no surrogates): anything else is refused where
      // it stands.
      for (std::size_t at = pos_; at < run;) {
        const auto byte = static_cast<unsigned char>(text_[at]);
        if (byte < 0x20)
          return Fail("a control character in a text" + Where(at) + "; write it as \\u00" +
                          "0123456789abcdef"[byte >> 4] + "0123456789abcdef"[byte & 15],
                      error);
        if (byte < 0x80) {
          ++at;
          continue;
        }
        char32_t cp = 0;
        const int length = platform::DecodeUtf8(text_.substr(at, run - at), cp);
        if (length <= 0) return Fail("a text that is not valid UTF-8" + Where(at), error);
        at += static_cast<std::size_t>(length);
      }
      out.append(text_, pos_, run - pos_);
      pos_ = run + 1;
      if (text_[run] == '"') return true;
      if (pos_ >= text_.size()) return Cut("the input ends inside a text", error);
      char32_t cp = 0;
      const Escape escape = ReadEscape(cp);
      if (escape == Escape::BadHex) return Fail("\\u needs four hexadecimal digits", error);
      if (escape == Escape::Unknown) return Fail(std::string("unknown escape \\") + text_[pos_ - 1], error);
      // A character beyond U+FFFF comes as two escapes; code page 437 has
      // none of them, and the conversion refuses it by name.
      if (cp >= 0xD800 && cp < 0xDC00) {
        char32_t low = 0;
        if (text_.substr(pos_, 2) != "\\u" || (pos_ += 2, !Hex4(low)) || low < 0xDC00 || low > 0xDFFF)
          return Fail("a \\u escape of a lone surrogate", error);
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      } else if (cp >= 0xDC00 && cp < 0xE000) {
        return Fail("a \\u escape of a lone surrogate", error);
      }
      platform::AppendUtf8(out, cp);
    }
  }

  int start_ = 1;  // the line the object opens on
  int faultLine_ = 1;
  bool cutByNext_ = false;
};

// A piece of JSON Lines (whole lines, the first of them line firstLine of
// the input).  Records that cannot be read are refused with their line;
// false when any was.  With cutAt, an object that the piece's end cuts
// short is not refused: its first byte goes to *cutAt, for the caller to
// read again with the next piece.
bool ReadJson(ToolEnv& env, std::string_view text, std::vector<InputRecord>& records, int firstLine,
              std::size_t* cutAt) {
  JsonReader reader(text, firstLine);
  bool ok = true;
  auto refuse = [&](int line, const std::string& error) {
    env.err << "vortan-tool import: line " << line << ": " << error << "\n";
    ok = false;
  };
  while (!reader.AtEnd()) {
    InputRecord record;
    record.line = reader.Line();
    const std::size_t start = reader.Pos();
    std::string error;
    if (!reader.Object(record.members, error)) {
      // An object laid over several lines may go on in the next piece.
      if (cutAt != nullptr && reader.Pos() >= text.size()) {
        *cutAt = start;
        break;
      }
      refuse(reader.FaultLine(), error);
      if (!reader.CutByNext()) reader.SkipLine();
      continue;
    }
    if (!reader.RestOfLineBlank()) {
      refuse(record.line, "text after the object; give one object per line");
      reader.SkipLine();
      continue;
    }
    records.push_back(std::move(record));
  }
  return ok;
}

// ---- from values to a record to store -------------------------------------

using CheckedRecord = ImportedRecord;

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// "YYYY-MM-DD", optionally followed by "THH:MM" (and ":SS", dropped), as
// the stored date and time texts; empty texts for null or "".
bool ParseIsoStamp(const Value& value, std::string& date, std::string& time, textkit::DateTimeStamp& stamp,
                   std::string& error) {
  date.clear();
  time.clear();
  if (value.kind == Value::Kind::Null || (value.kind == Value::Kind::Text && value.text.empty())) return true;
  if (value.kind != Value::Kind::Text) {
    error = "give a date and time as text (YYYY-MM-DDTHH:MM) or null";
    return false;
  }
  const std::string_view text = value.text;
  const std::string_view day = text.substr(0, 10);
  const std::optional<CalendarDate> parsed = day.size() == 10 && day[4] == '-' ? ParseDateArgument(day)
                                                                               : std::nullopt;
  std::optional<int> minutes;
  bool ok = parsed.has_value();
  if (ok && text.size() > 10) {
    const std::string_view clock = text.substr(11);
    auto digit = [&](std::size_t i) { return clock[i] >= '0' && clock[i] <= '9'; };
    const bool seconds = clock.size() == 8 && clock[5] == ':' && digit(6) && digit(7) && clock[6] < '6';
    ok = (text[10] == 'T' || text[10] == ' ') && (clock.size() == 5 || seconds);
    if (ok) minutes = ParseClockMinutes(clock.substr(0, 5));
    ok = ok && minutes.has_value();
  }
  if (!ok) {
    error = "\"" + value.text + "\" is not a date and time as YYYY-MM-DDTHH:MM";
    return false;
  }
  if (!logrec::StorableYear(parsed->year)) {
    error = "\"" + value.text + "\": the log holds dates from " + std::to_string(logrec::kFirstStorableYear) +
            " to " + std::to_string(logrec::kLastStorableYear);
    return false;
  }
  stamp.day = textkit::DayNumberOf(parsed->day, parsed->month, parsed->year);
  date = textkit::FormatDate("mm/dd/yy", stamp.day);
  if (minutes) {
    stamp.time = *minutes * 60;
    time = textkit::FormatTime("hh:mm", stamp.time);
  }
  return true;
}

// The memo as the memo editor keeps it: "\n" (or CR LF) between lines.
bool MemoFromUtf8Text(std::string_view utf8, std::string& memo, std::string& error) {
  std::string cp437;
  if (!FromUtf8(utf8, cp437, error)) return false;
  // Either ending byte would end the memo where it stands.  One search of
  // the whole text: asked byte by byte it was a fifth of an import's time.
  if (const std::size_t end = logrec::MemoEndingByte(cp437); end != std::string::npos) {
    error = "the memo holds a character that ends a memo (code " +
            std::to_string(static_cast<unsigned char>(cp437[end])) + ")";
    return false;
  }
  memo.clear();
  memo.reserve(cp437.size());
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const char b = cp437[i];
    if (b == '\r' && i + 1 < cp437.size() && cp437[i + 1] == '\n') continue;
    if (b == '\n') {
      memo += "\r\n";
    } else {
      memo += b;
    }
  }
  if (!logrec::MemoFits(memo)) {
    error = "the memo is " + std::to_string(memo.size()) + " characters long; a memo holds " +
            std::to_string(logrec::kMemoTextLimit);
    return false;
  }
  return true;
}

using BoundedTextMember = logrec::BoundedText logrec::LogRecord::*;

class RecordChecker {
 public:
  RecordChecker(std::array<std::string, kTextFieldCount> columns, std::string networkName)
      : columns_(std::move(columns)), networkName_(std::move(networkName)) {}

  // The names of a CSV header row, checked once, so that an unknown column
  // is told on line 1 where it is, not on every row.
  bool CheckNames(const Members& members, std::string& error) {
    std::array<bool, kSlots> seen{};
    for (const auto& [key, value] : members) {
      const int slot = SlotOf(key);
      if (slot < 0) {
        error = Quoted(key) + " is not a field of the log" + KnownFields();
        return false;
      }
      if (seen[static_cast<std::size_t>(slot)]) {
        error = Quoted(key) + " is given twice";
        return false;
      }
      seen[static_cast<std::size_t>(slot)] = true;
    }
    return true;
  }

  // The first reason to refuse the record, or its stored form.
  bool Check(const Members& members, CheckedRecord& out, std::string& error) {
    out = CheckedRecord{};
    std::array<const Value*, kSlots> given{};
    for (const auto& [key, value] : members) {
      const int slot = SlotOf(key);
      if (slot < 0) {
        error = Quoted(key) + " is not a field of the log" + KnownFields();
        return false;
      }
      // A field named twice (also once by its label, once by its name).
      if (given[static_cast<std::size_t>(slot)] != nullptr) {
        error = Quoted(key) + " is given twice";
        return false;
      }
      given[static_cast<std::size_t>(slot)] = &value;
      if (slot < kTextFieldCount) {
        if (!TextOf(value, key, error) || !PutField(slot, value.text, out.values, error)) return false;
      } else if (slot == kDeletedSlot) {
        if (value.kind == Value::Kind::Bool) {
          out.deleted = value.boolean;
        } else if (value.kind == Value::Kind::Text && (value.text == "true" || value.text == "false")) {
          out.deleted = value.text == "true";
        } else if (value.kind != Value::Kind::Null) {
          error = Quoted(key) + ": give true or false";
          return false;
        }
      } else if (slot == kMemoSlot) {
        if (!TextOf(value, key, error)) return false;
        if (!MemoFromUtf8Text(value.text, out.memo, error)) {
          error = Quoted(key) + ": " + error;
          return false;
        }
      }
    }
    if (given[kTextFieldCount - 1] == nullptr) out.values.FN15 = networkName_;
    return Stamps(given[kStartSlot], given[kStopSlot], given[kElapsedSlot], given[kMinutesSlot], out.values,
                  error);
  }

 private:
  // The fields, then the columns of export's CSV and JSON beside them, in
  // the order of kOwnKeys.
  static constexpr std::array<std::string_view, 7> kOwnKeys = {"record",  "deleted", "start", "stop",
                                                               "elapsed", "minutes", "memo"};
  static constexpr int kRecordSlot = kTextFieldCount, kDeletedSlot = kRecordSlot + 1,
                       kStartSlot = kRecordSlot + 2, kStopSlot = kRecordSlot + 3,
                       kElapsedSlot = kRecordSlot + 4, kMinutesSlot = kRecordSlot + 5,
                       kMemoSlot = kRecordSlot + 6, kSlots = kRecordSlot + 7;

  static std::string Quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

  // What a key names, or -1; found by name once, for the first record that
  // uses the key (every record of an export uses the same ones).
  int SlotOf(const std::string& key) {
    if (const auto known = slots_.find(key); known != slots_.end()) return known->second;
    int slot = FindTextField(key, columns_);
    for (std::size_t i = 0; i < kOwnKeys.size() && slot < 0; ++i)
      if (SameName(key, kOwnKeys[i])) slot = kRecordSlot + static_cast<int>(i);
    slots_.emplace(key, slot);
    return slot;
  }

  static bool TextOf(const Value& value, std::string_view key, std::string& error) {
    if (value.kind == Value::Kind::Text || value.kind == Value::Kind::Null) return true;
    error = Quoted(key) + ": give a text in double quotes";
    return false;
  }

  bool PutField(int field, const std::string& utf8, logrec::LogRecord& record, std::string& error) {
    const auto f = static_cast<std::size_t>(field);
    const std::string label = std::string(logrec::kLogTableFields[f].Name) +
                              (columns_[f] != logrec::kLogTableFields[f].Name ? " (" + columns_[f] + ")"
                                                                              : "");
    std::string value;
    if (!FromUtf8(utf8, value, error)) {
      error = label + ": " + error;
      return false;
    }
    // Leading blanks are part of a value (other dBASE writers right-align
    // numbers); trailing ones are what the field is filled with anyway.
    const std::string_view kept = WithoutTrailingBlanks(value);
    const std::size_t width = logrec::kLogTableFields[f].Width;
    if (!logrec::FitsField(f, kept)) {
      error = label + ": the value is " + std::to_string(kept.size()) + " characters long; the field holds " +
              std::to_string(width);
      return false;
    }
    record.*logrec::kLogFields[f].member = kept;
    return true;
  }

  static bool Stamps(const Value* start, const Value* stop, const Value* elapsed, const Value* minutes,
                     logrec::LogRecord& record, std::string& error) {
    textkit::DateTimeStamp startStamp, stopStamp;
    auto take = [&](const Value* value, const char* key, BoundedTextMember date, BoundedTextMember time,
                    textkit::DateTimeStamp& stamp) {
      if (value == nullptr) return true;
      std::string dateText, timeText;
      if (!ParseIsoStamp(*value, dateText, timeText, stamp, error)) {
        error = "\"" + std::string(key) + "\": " + error;
        return false;
      }
      record.*date = dateText;
      record.*time = timeText;
      return true;
    };
    if (!take(start, "start", &logrec::LogRecord::STARTDATE, &logrec::LogRecord::STARTTIME, startStamp) ||
        !take(stop, "stop", &logrec::LogRecord::STOPDATE, &logrec::LogRecord::STOPTIME, stopStamp))
      return false;
    const bool stamped = !record.STARTDATE.empty() && !record.STARTTIME.empty() && !record.STOPDATE.empty() &&
                         !record.STOPTIME.empty();
    std::optional<int> fromMinutes;
    if (minutes && minutes->kind != Value::Kind::Null &&
        !(minutes->kind == Value::Kind::Text && minutes->text.empty())) {
      const std::string& digits = minutes->text;
      const bool number = (minutes->kind == Value::Kind::Number || minutes->kind == Value::Kind::Text) &&
                          !digits.empty() && digits.size() <= 4 &&
                          std::all_of(digits.begin(), digits.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
      if (!number || std::stoi(digits) >= 24 * 60) {
        error = "\"minutes\": give a whole number of minutes below 1440";
        return false;
      }
      fromMinutes = std::stoi(digits);
    }
    if (elapsed) {
      // As given: null or empty is a record without a readable elapsed time.
      record.ELAPSETIME = "";
      if (elapsed->kind == Value::Kind::Null ||
          (elapsed->kind == Value::Kind::Text && elapsed->text.empty())) {
        if (fromMinutes) record.ELAPSETIME = textkit::FormatTime("hh:mm", *fromMinutes * 60);
        return true;
      }
      const std::optional<int> parsed = elapsed->kind == Value::Kind::Text ? ParseClockMinutes(elapsed->text)
                                                                           : std::nullopt;
      if (!parsed) {
        error = "\"elapsed\": give hh:mm (00:00 to 23:59) or null";
        return false;
      }
      if (fromMinutes && *fromMinutes != *parsed) {
        error = "\"elapsed\" " + elapsed->text + " and \"minutes\" " + minutes->text + " disagree";
        return false;
      }
      record.ELAPSETIME = textkit::FormatTime("hh:mm", *parsed * 60);
    } else if (minutes) {
      record.ELAPSETIME = fromMinutes ? textkit::FormatTime("hh:mm", *fromMinutes * 60) : "";
    } else if (stamped) {
      // From the stamps, by the program's own save of a new record; it
      // writes the stop stamp it is given, the same texts again.  A stop
      // before the start, or a day or more, would be kept modulo 24 hours,
      // a false elapsed time.  An elapsed time given is a history stored
      // as it was (export writes one for every record, whatever wrote its
      // stamps), and a stamp after this machine's clock is no reason to
      // refuse either.
      const logrec::SpanVerdict verdict = logrec::CheckSpan(startStamp, stopStamp, nullptr);
      if (verdict.rule == logrec::SpanRule::StopBeforeStart) {
        error = "the stop " + stop->text + " comes before the start " + start->text;
        return false;
      }
      if (verdict.rule == logrec::SpanRule::TooLong) {
        error = "the span from start to stop is " + HoursMinutes(static_cast<long>(verdict.minutes)) +
                " long; the elapsed time holds less than 24 hours: split it into two records";
        return false;
      }
      logrec::StampRecordStop(record, stopStamp, startStamp, {});
    }
    return true;
  }

  std::string KnownFields() const {
    std::string known = " (the fields: ";
    for (int i = 0; i < kTextFieldCount; ++i)
      known += std::string(i ? ", " : "") + std::string(logrec::kLogTableFields[i].Name) +
               (columns_[i] != logrec::kLogTableFields[i].Name ? " (" + columns_[i] + ")" : "");
    return known + "; and record, deleted, start, stop, elapsed, minutes, memo)";
  }

  std::array<std::string, kTextFieldCount> columns_;
  std::string networkName_;
  std::unordered_map<std::string, int> slots_;
};

// Standard input as import reads it: as it comes, in pieces, so that
// memory holds a piece or two of the input whatever its length; only
// the histories of Watson and Toggl are read whole.  JSON Lines go in pieces of
// whole lines; a JSON array and CSV are read through a window that the
// reader moves on element by element.
class ImportInput final : public InputWindow {
 public:
  explicit ImportInput(ToolEnv& env) : env_(env) {}

  // The first piece (or the whole input); false when it cannot be read.
  bool Start() {
    streaming_ = env_.readInput != nullptr;
    if (!streaming_) {
      if (!env_.readFile("-", text_)) return false;
      atEnd_ = true;
    } else if (!Fill()) {
      return false;
    }
    // Enough to see how the input opens.
    while (!atEnd_ && text_.find_first_not_of(" \t\r\n") == std::string::npos && text_.size() < 3 * kPiece)
      if (!Fill()) return false;
    if (std::string_view(text_).starts_with("\xEF\xBB\xBF"))
      text_.erase(0, 3);  // a spreadsheet's byte order mark
    return true;
  }
  // Whether the input is one JSON array.
  bool OpensArray() const {
    const std::size_t first = text_.find_first_not_of(" \t\r\n");
    return first != std::string::npos && text_[first] == '[';
  }

  // The next piece of whole lines, and the input's line it starts on;
  // false after the last one (or a failed read: Failed).
  bool NextLines(std::string& lines, int& firstLine) {
    if (done_) return false;
    if (readOn_) {
      readOn_ = false;
      if (!atEnd_ && !Fill()) return false;
    }
    for (;;) {
      const std::size_t cut = atEnd_ ? text_.size() : text_.rfind('\n') + 1;
      if (cut == 0 && !atEnd_ && text_.size() >= kLongestElement) {
        if (!SkipLongLine()) return false;
        continue;
      }
      if (cut != 0 || atEnd_) {
        lines.assign(text_, 0, cut);
        text_.erase(0, cut);
        firstLine = line_;
        line_ += static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
        done_ = atEnd_ && text_.empty();
        return !lines.empty() || !done_;
      }
      if (!Fill()) return false;
    }
  }
  bool Failed() const { return failed_; }
  // Lines refused as longer than any record can be (told on stderr).
  std::size_t LongLines() const { return longLines_; }
  // Gives back the end of the last piece, from byte `from` on (on the
  // input's line `line`), to come again at the head of the next piece, which
  // reads on first: an object laid over several lines that the piece cut.
  void PutBack(std::string_view lines, std::size_t from, int line) {
    text_.insert(0, lines.substr(from));
    line_ = line;
    readOn_ = true;
    done_ = false;
  }
  // Whether a piece of this length, cut short, is worth reading again.
  static bool MayGrow(std::size_t length) { return length < kLongestElement; }

  // The window: the input from where the reader keeps it to as far as it
  // has been read.  AtEnd: the window reaches the input's end.
  std::string_view Window() const override { return text_; }
  bool AtEnd() const override { return atEnd_; }
  // The window's bytes before `at` are done with.
  void Drop(std::size_t at) override { text_.erase(0, at); }
  // Reads on, a piece or more; false when standard input cannot be read.
  bool More() override { return atEnd_ || Fill(); }
  // Whether the window should read on before the next element: less than
  // a piece ahead of `at`, more input to come.
  bool Low(std::size_t at) const override { return !atEnd_ && text_.size() - at < kPiece; }
  // Whether an element that failed to be read from `from` on may have
  // been cut short by the window and is worth reading again with more.
  bool MayBeCut(std::size_t from) const override { return !atEnd_ && text_.size() - from < kLongestElement; }

 private:
  static constexpr std::size_t kPiece = 1 << 20;

  bool Fill() {
    const std::size_t at = text_.size();
    text_.resize(at + kPiece);
    const long got = env_.readInput(text_.data() + at, kPiece);
    if (got < 0) {
      text_.resize(at);
      failed_ = true;
      return false;
    }
    text_.resize(at + static_cast<std::size_t>(got));
    atEnd_ = got == 0 || static_cast<std::size_t>(got) < kPiece;
    return true;
  }

  // A line that has gone on for kLongestElement bytes without its end is no record
  // the log could hold: it is refused here, and the rest of it is read
  // past without being kept, so that memory stays bounded whatever comes.
  bool SkipLongLine() {
    env_.err << "vortan-tool import: line " << line_ << ": " << LongerThanAnyRecord() << "\n";
    ++longLines_;
    for (;;) {
      text_.clear();
      if (!Fill()) return false;
      if (const std::size_t newline = text_.find('\n'); newline != std::string::npos) {
        text_.erase(0, newline + 1);
        ++line_;
        return true;
      }
      if (atEnd_) {
        text_.clear();
        return true;
      }
    }
  }

  ToolEnv& env_;
  std::size_t longLines_ = 0;
  std::string text_;
  bool streaming_ = false, atEnd_ = false, done_ = false, failed_ = false, readOn_ = false;
  int line_ = 1;
};

// One JSON array, object by object from the input's window, each handed
// to take as it is read.  The array is one value: once it cannot be read,
// the rest cannot be told apart either, and reading ends there.  False
// when something was refused (told on stderr) or the input could not be
// read (input.Failed()).
bool ReadJsonArray(ToolEnv& env, ImportInput& input, const std::function<void(InputRecord&&)>& take) {
  auto refuse = [&](int line, int element, const std::string& error) {
    env.err << "vortan-tool import: " << WhereText(line, element) << ": " << error << "\n";
    return false;
  };
  // The reading's place, its line, and the last byte read that is not a
  // blank (the '[' or ',' before the place): a fault told at the end of what
  // was read names that byte's line and column, so the window keeps it.
  // The bytes of its line before it go, and only their count is kept: an
  // array written on one line would otherwise stay whole in the window and
  // be searched back to its start after every object.
  std::size_t pos = 0, keep = 0, columns = 0;
  int line = 1;
  {
    JsonReader reader(input.Window(), line, pos);
    reader.Take('[');
    pos = reader.Pos();
    line = reader.Line();
    keep = pos - 1;
  }
  auto readOn = [&] {
    const std::size_t newline = input.Window().substr(0, keep).rfind('\n');
    columns = newline == std::string_view::npos ? columns + keep : keep - newline - 1;
    input.Drop(keep);
    pos -= keep;
    keep = 0;
    return input.More();
  };
  bool first = true, closed = false;
  int elements = 0, lastLine = line;  // the line of '[', then of the element before
  while (!closed) {
    if (input.Low(pos) && !readOn()) return false;
    // One step: the next object (or the ']' of an empty array), then ','
    // or ']'.  A step that fails near the window's end is read again with
    // more of the input.
    JsonReader reader(input.Window(), line, pos);
    reader.StartsAfterColumns(columns);
    InputRecord record;
    std::string error;
    bool failed = false, read = false;
    if (first && reader.Take(']')) {
      closed = true;
    } else {
      reader.Peek();  // moves to the object's first line
      record.line = reader.Line();
      if (record.line == lastLine) record.element = elements + 1;
      read = reader.Object(record.members, error);
      if (!read) {
        failed = true;
      } else if (reader.Take(']')) {
        closed = true;
      } else if (!reader.Take(',')) {
        reader.ArrayFault(error);
        failed = true;
      }
    }
    if (failed) {
      if (input.MayBeCut(pos)) {
        closed = false;
        if (!readOn()) return false;
        continue;
      }
      // Not at the input's end: the element went on past what any record
      // could be, and is not read further.
      if (!input.AtEnd())
        return refuse(record.line != 0 ? record.line : line, record.line != 0 ? record.element : 0,
                      LongerThanAnyRecord());
      return refuse(reader.FaultLine(), reader.FaultLine() == record.line ? record.element : 0, error);
    }
    if (read) {
      ++elements;
      lastLine = record.line;
      take(std::move(record));
    }
    first = false;
    pos = reader.Pos();
    line = reader.Line();
    keep = pos - 1;
  }
  // Nothing but blanks may follow.
  for (;;) {
    JsonReader reader(input.Window(), line, pos);
    if (!reader.AtEnd()) return refuse(reader.Line(), 0, "text after the array");
    if (input.AtEnd()) return true;
    line = reader.Line();
    input.Drop(reader.Pos());
    pos = 0;
    if (!input.More()) return false;
  }
}

// CSV, row by row from the input's window, each row handed to take as it
// is read.  The header's names go to headerOk first, before any row is
// read: false from it ends the reading (it tells why).  False when a row
// was refused or the input could not be read (input.Failed()).
bool ReadCsv(ToolEnv& env, ImportInput& input, const std::function<bool(const Members&)>& headerOk,
             const std::function<void(InputRecord&&)>& take) {
  std::size_t pos = 0;
  int line = 1;
  std::string error;
  // The next row; a row that reaches the window's end may go on past it,
  // and is read again with more of the input.  False at the end, or with
  // error set, or when the input cannot be read (error empty).
  auto row = [&](std::vector<std::string>& cells, int& start) {
    for (;;) {
      if (input.Low(pos)) {
        input.Drop(pos);
        pos = 0;
        if (!input.More()) return false;
      }
      std::size_t at = pos;
      int next = line;
      error.clear();
      const bool got = ReadCsvRow(input.Window(), at, next, cells, error);
      if (at >= input.Window().size() && !input.AtEnd()) {
        // A row that reaches the window's end may go on past it, up to
        // what any record could be; beyond that it is not read further.
        if (!input.MayBeCut(pos)) {
          start = line;
          error = LongerThanAnyRecord();
          return false;
        }
        if (!input.More()) return false;
        continue;
      }
      start = line;
      pos = at;
      line = next;
      return got;
    }
  };
  std::vector<std::string> header, cells;
  int start = 1;
  if (!row(header, start)) {
    if (!error.empty()) {
      env.err << "vortan-tool import: line 1: " << error << "\n";
      return false;
    }
    return !input.Failed();  // no input, no records
  }
  Members names;
  for (const std::string& name : header) names.emplace_back(name, Value{});
  if (!headerOk(names)) return false;
  bool ok = true;
  for (;;) {
    if (!row(cells, start)) {
      if (error.empty()) break;
      env.err << "vortan-tool import: line " << start << ": " << error << "\n";
      return false;
    }
    if (cells.size() == 1 && cells[0].empty()) continue;  // an empty line
    if (cells.size() != header.size()) {
      env.err << "vortan-tool import: line " << start << ": " << cells.size() << " fields, the header has "
              << header.size() << "\n";
      ok = false;
      continue;
    }
    InputRecord record;
    record.line = start;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      Value value;
      // CSV has only texts: export writes an empty cell where JSON has
      // null, and "true"/"false" for the deleted column.
      if (!cells[i].empty()) {
        value.kind = Value::Kind::Text;
        value.text = std::move(cells[i]);
      }
      record.members.emplace_back(header[i], std::move(value));
    }
    take(std::move(record));
  }
  return ok && !input.Failed();
}

}  // namespace

int RunImport(ToolEnv& env, std::span<const std::string> args) {
  CommandContext c("import", env);
  if (auto done = c.Begin(args)) return *done;
  ParsedArgs& parsed = c.parsed;
  const std::optional<std::string>& folder = parsed.folder;
  if (!LogIsThere(env, c.name, c.Log())) return kExitUnreadable;

  // Everything is read and checked before the log is touched: the input
  // is read and checked as it comes, the checked records kept aside.
  ImportInput input(env);
  if (!input.Start()) {
    return c.Fail(kExitUsage, "cannot read standard input");
  }
  RecordStore store(env, c.name, kWriterLocks);
  RecordChecker checker(LoadColumnNames(env, folder), store.NetworkName());
  KeptRecords records(env);
  std::size_t refused = 0;
  bool ok = true, kept = true;
  auto keep = [&](const CheckedRecord& record) {
    if (ok && kept) kept = records.Add(record);
  };
  auto checkOne = [&](const InputRecord& in) {
    std::string error;
    CheckedRecord record;
    if (!checker.Check(in.members, record, error)) {
      env.err << "vortan-tool import: " << WhereText(in.line, in.element) << ": " << error << "\n";
      ++refused;
      ok = false;
    }
    keep(record);
  };
  auto check = [&](const std::vector<InputRecord>& inputs) {
    for (const InputRecord& in : inputs) checkOne(in);
  };
  // Another tracker's history comes as records checked already.
  TrackerRecords tracked;
  if (parsed.Has("--from")) {
    tracked.keep = keep;
    if (const int r = ReadTrackerRecords(env, parsed, folder, input, tracked, refused);
        r != kExitOk && refused == 0)
      return r;
    ok = refused == 0;
  } else if (parsed.Has("--csv")) {
    // An unknown column is the header's fault: told once, on line 1, with
    // or without rows, and before any row's own fault.
    bool headerRefused = false;
    if (!ReadCsv(
            env, input,
            [&](const Members& names) {
              std::string error;
              if (checker.CheckNames(names, error)) return true;
              env.err << "vortan-tool import: line 1: " << error << "; nothing was written\n";
              headerRefused = true;
              return false;
            },
            checkOne))
      ok = false;
    if (headerRefused) return kExitUsage;
  } else if (input.OpensArray()) {
    if (!ReadJsonArray(env, input, checkOne)) ok = false;
  } else {
    std::string lines;
    int firstLine = 1;
    while (input.NextLines(lines, firstLine)) {
      std::vector<InputRecord> inputs;
      std::size_t cut = std::string::npos;
      const bool more = !input.AtEnd() && ImportInput::MayGrow(lines.size());
      if (!ReadJson(env, lines, inputs, firstLine, more ? &cut : nullptr)) ok = false;
      check(inputs);
      if (cut != std::string::npos)
        input.PutBack(lines, cut,
                      firstLine + static_cast<int>(std::count(lines.begin(), lines.begin() + cut, '\n')));
    }
  }
  if (input.LongLines() > 0) ok = false;  // told as the input's fault, as a line JSON cannot read
  if (input.Failed()) {
    return c.Fail(kExitUsage, "cannot read standard input; nothing was written");
  }
  if (!ok) {
    env.err << "vortan-tool import: "
            << (refused > 0 ? std::to_string(refused) + (refused == 1 ? " record" : " records") + " refused"
                            : "the input cannot be read")
            << "; nothing was written\n";
    return kExitUsage;
  }
  if (!kept) {
    env.err << "vortan-tool import: " << records.Error() << "; nothing was written\n";
    return kExitWriteFailed;
  }

  ImportedEntry entry(env);
  if (tracked.running)
    if (const int r = entry.Reserve(c.Log()); r != kExitOk) return r;
  if (!store.Open(c.Log())) return kExitUnreadable;
  // What is written is kept for undo once the files are closed, also when
  // the import stops part way.
  ChangeNote note(env, c.name, c.Log());
  store.NoteChangesIn(&note);
  auto finish = [&](int result) {
    result = store.Close(result);
    note.Keep();
    return result;
  };
  // One flush at the end costs what one record's does; the report comes
  // after it.
  store.SyncEachRecord(false);
  // One locked section and one refresh for many records, instead of one
  // each; the locks are let go between batches.
  store.Batched(true);
  const std::uint64_t startMs = env.clock.MonotonicMs();
  std::uint64_t nextReportMs = startMs + 1000;
  RecordRanges stored;
  std::int32_t firstStored = 0, lastStored = 0;  // records of other writers may lie between
  // Records held for a batch's commit count only once it succeeded: a
  // stopped import reports what the log holds, a prefix of its input.
  std::size_t storedCount = 0;
  auto takeStored = [&]() {
    for (const std::int32_t recNo : store.TakeStored()) {
      stored.Add(recNo);
      ++storedCount;
      if (firstStored == 0) firstStored = recNo;
      lastStored = recNo;
    }
  };
  auto stopped = [&](bool synced) {
    env.err << "vortan-tool import: stopped at input record " << storedCount + 1 << " of " << records.Size()
            << "; the " << storedCount << " before it are " << (synced ? "stored" : "written")
            << (storedCount > 0 ? " as " + stored.Text() : "") << "\n";
  };
  CheckedRecord record;
  for (std::size_t i = 0; i < records.Size(); ++i) {
    std::int32_t recNo = 0;
    int result = records.Next(record) ? kExitOk : kExitWriteFailed;
    if (result != kExitOk) env.err << "vortan-tool import: " << records.Error() << "\n";
    if (result == kExitOk) result = store.Append(record.values, record.memo, record.deleted, recNo);
    if (result != kExitOk) {
      const bool synced = store.Sync() == kExitOk;
      takeStored();
      stopped(synced);
      return finish(result);
    }
    takeStored();
    // A long import says how far it got, about once a second.
    if (const std::uint64_t now = env.clock.MonotonicMs(); now >= nextReportMs) {
      env.err << "vortan-tool import: " << storedCount << " of " << records.Size() << " records stored\n";
      nextReportMs = now + 1000;
    }
  }
  if (const int synced = store.Sync(); synced != kExitOk) {
    takeStored();
    // A held batch's commit failed: the log holds what was stored before.
    if (storedCount < records.Size()) {
      stopped(true);
      return finish(synced);
    }
    // Every record is in the files; the report says which, as it does for
    // an import stopped part way.
    if (records.Size() > 0)
      env.err << "vortan-tool import: the " << records.Size() << " records are written as " << stored.Text()
              << ", not known to be on the disk\n";
    return finish(synced);
  }
  takeStored();
  if (records.Size() == 0) {
    if (!tracked.running) env.out << "no records imported\n";
  } else {
    env.out << records.Size() << (records.Size() == 1 ? " record" : " records") << " imported as "
            << stored.Text() << "\n";
  }
  const int result = finish(tracked.running ? entry.Begin(*tracked.running, tracked.runningStart, note)
                                            : kExitOk);
  // A history is stored as it was, overlaps and all; the import says how
  // many it brought in, once the log is let go.
  if (records.Size() > 0 && result == kExitOk)
    if (const std::optional<std::size_t> overlaps = CountOverlapsIn(
            env, "import", ResolveLogPaths(env, folder), firstStored, lastStored);
        overlaps && *overlaps > 0)
      env.out << *overlaps << (*overlaps == 1 ? " overlap" : " overlaps")
              << " of one network name among them (check --overlaps lists them)\n";
  return result;
}

}  // namespace vortan::tools
