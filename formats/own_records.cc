// Reading import's own forms: JSON Lines in pieces, a JSON array and
// CSV through the input's window.
#include "formats/own_records.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <ostream>
#include <unordered_map>

#include "formats/csv_rows.h"
#include "formats/kept_records.h"
#include "formats/tracker_import.h"
#include "logrec/logrec.h"
#include "platform/platform.h"
#include "textkit/textkit.h"
#include "toolbase/toolbase.h"

namespace vortan::tools {

namespace {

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

  // Whether eight bytes are all printable ASCII other than a quote and an
  // escape: a text's plain bytes are passed over eight at a time.
  static bool PlainEight(const char* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    // A byte below n among them (n <= 128), and a zero byte among them.
    const auto below = [&](std::uint64_t x, std::uint64_t n) { return (x - kOnes * n) & ~x & kHighs; };
    return ((v & kHighs) | below(v, 0x20) | below(v ^ (kOnes * '"'), 1) | below(v ^ (kOnes * '\\'), 1)) == 0;
  }

  // The first quote, escape or line end from at, or the end of the text.
  std::size_t RunEnd(std::size_t at) const {
    while (at < text_.size() && text_[at] != '"' && text_[at] != '\\' && text_[at] != '\n') ++at;
    return at;
  }

  // A string in double quotes, its escapes resolved, as UTF-8.
  bool String(std::string& out, std::string& error) {
    out.clear();
    ++pos_;  // the opening quote
    for (;;) {
      // The bytes up to the next quote or escape go in one piece, looked at
      // once.  JSON wants control characters escaped, and a text must be
      // UTF-8 (no overlong forms, no surrogates): anything else is refused
      // where it stands, unless the text is not closed on its line at all.
      std::size_t run = pos_;
      std::size_t runEnd = std::string_view::npos;  // asked only beyond ASCII
      while (run < text_.size()) {
        if (run + 8 <= text_.size() && PlainEight(text_.data() + run)) {
          run += 8;
          continue;
        }
        const auto byte = static_cast<unsigned char>(text_[run]);
        if (byte == '"' || byte == '\\' || byte == '\n') break;
        if (byte >= 0x20 && byte < 0x80) {
          ++run;
          continue;
        }
        if (runEnd == std::string_view::npos) runEnd = RunEnd(run);
        if (runEnd == text_.size() || text_[runEnd] == '\n')
          return Fail("a text is not closed by '\"' on its line", error);
        if (byte < 0x20)
          return Fail("a control character in a text" + Where(run) + "; write it as \\u00" +
                          "0123456789abcdef"[byte >> 4] + "0123456789abcdef"[byte & 15],
                      error);
        char32_t cp = 0;
        const int length = platform::DecodeUtf8(text_.substr(run, runEnd - run), cp);
        if (length <= 0) return Fail("a text that is not valid UTF-8" + Where(run), error);
        run += static_cast<std::size_t>(length);
      }
      if (run == text_.size() || text_[run] == '\n')
        return Fail("a text is not closed by '\"' on its line", error);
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

}  // namespace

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
  // The reading's place (ArrayPlace): a fault told at the end of what was
  // read names the line and column of the last byte read that is not a
  // blank, so the window keeps it.
  ArrayPlace place;
  std::size_t &pos = place.pos, &keep = place.keep, &columns = place.columns;
  int& line = place.line;
  {
    JsonReader reader(input.Window(), line, pos);
    reader.Take('[');
    pos = reader.Pos();
    line = reader.Line();
    keep = pos - 1;
  }
  auto readOn = [&] { return place.ReadOn(input); };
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

}  // namespace vortan::tools
