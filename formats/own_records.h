// The records of import's own forms as export writes them (JSON Lines, a
// JSON array, CSV), read from standard input as it comes: their members
// and the line each starts on.
#pragma once

#include <algorithm>
#include <cctype>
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
inline std::string WhereText(int line, int element) {
  return "line " + std::to_string(line) + (element > 0 ? " (element " + std::to_string(element) + ")" : "");
}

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

// A piece of JSON Lines (whole lines, the first of them line firstLine of
// the input).  Records that cannot be read are refused with their line;
// false when any was.  With cutAt, an object that the piece's end cuts
// short is not refused: its first byte goes to *cutAt, for the caller to
// read again with the next piece.
bool ReadJson(ToolEnv& env, std::string_view text, std::vector<InputRecord>& records, int firstLine,
              std::size_t* cutAt);

// One JSON array, object by object from the input's window, each handed
// to take as it is read.  The array is one value: once it cannot be read,
// the rest cannot be told apart either, and reading ends there.  False
// when something was refused (told on stderr) or the input could not be
// read (input.Failed()).
bool ReadJsonArray(ToolEnv& env, ImportInput& input, const std::function<void(InputRecord&&)>& take);

// CSV, row by row from the input's window, each row handed to take as it
// is read.  The header's names go to headerOk first, before any row is
// read: false from it ends the reading (it tells why).  False when a row
// was refused or the input could not be read (input.Failed()).
bool ReadCsv(ToolEnv& env, ImportInput& input, const std::function<bool(const Members&)>& headerOk,
             const std::function<void(InputRecord&&)>& take);

}  // namespace vortan::tools
