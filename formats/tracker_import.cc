// The common step of import --from: a tracker's intervals become records by
// the map of parts to fields, their instants become local stamps, and each
// value is checked as add and import check theirs.  An interval still
// running becomes the entry in progress.
#include "formats/tracker_import.h"

#include <algorithm>
#include <cctype>
#include <ostream>

#include "textkit/textkit.h"
#include "toolbase/toolbase.h"

namespace vortan::tools {

namespace {

// ---- JSON ------------------------------------------------------------------

class JsonTreeReader : public logrec::JsonCursor {
 public:
  using JsonCursor::JsonCursor;
  // From byte `at` of text, on line `line`, `columns` bytes into it.
  JsonTreeReader(std::string_view text, int line, std::size_t at, std::size_t columns) : JsonCursor(text) {
    line_ = line;
    pos_ = at;
    StartsAfterColumns(columns);
  }
  std::size_t Pos() const { return pos_; }
  int ErrorLine() const { return errorLine_; }
  const std::string& Error() const { return error_; }

  // One element of an array the document opens with, and the ',' or ']'
  // after it (closed: the ']'); false with the fault, as Document tells it.
  bool Element(JsonNode& node, bool& closed) {
    inside_ = "an array";
    if (!Value(node, 1)) return false;
    closed = Take(']');
    return closed || Take(',') || Fail("',' or ']' was expected");
  }

  bool Document(JsonNode& root, int& errorLine, std::string& error) {
    if (!Value(root, 0) || !AtEnd()) {
      if (error_.empty()) {
        error_ = "text after the JSON value";
        errorLine_ = Line();
      }
      errorLine = errorLine_;
      error = error_;
      return false;
    }
    return true;
  }

 private:
  static constexpr int kDeepest = 64;

  // A fault found where the input ends is told where it ends: on the line
  // of its last byte, not on the line after its closing line break.
  bool Fail(std::string reason) {
    if (!error_.empty()) return false;
    errorLine_ = Line();
    if (pos_ >= text_.size()) {
      const Place end = PlaceBeforeBlanks();
      errorLine_ = end.line;
      if (inside_ != nullptr)
        reason = std::string("the input ends inside ") + inside_ + " (column " + std::to_string(end.column) +
                 ")";
    }
    error_ = std::move(reason);
    return false;
  }

  bool Value(JsonNode& node, int depth) {
    const char c = Peek();
    node.line = Line();
    if (c == '\0') return Fail("the input ends where a value was expected");
    if (c == '"') {
      node.kind = JsonNode::Kind::Text;
      return String(node.text);
    }
    if (c == '[' || c == '{') {
      if (depth >= kDeepest) return Fail("the values are nested too deeply");
      ++pos_;
      const bool object = c == '{';
      node.kind = object ? JsonNode::Kind::Object : JsonNode::Kind::Array;
      const char close = object ? '}' : ']';
      const char* outer = inside_;
      inside_ = object ? "an object" : "an array";
      if (Take(close)) {
        inside_ = outer;
        return true;
      }
      for (;;) {
        if (object) {
          std::string key;
          if (Peek() != '"') return Fail("a key in double quotes was expected");
          if (!String(key)) return false;
          if (!Take(':')) return Fail("':' was expected after the key \"" + key + "\"");
          node.keys.push_back(std::move(key));
        }
        node.items.emplace_back();
        if (!Value(node.items.back(), depth + 1)) return false;
        if (Take(close)) {
          inside_ = outer;
          return true;
        }
        if (!Take(',')) return Fail(std::string("',' or '") + close + "' was expected");
      }
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && std::string_view(",}] \t\r\n").find(text_[pos_]) == std::string_view::npos)
      ++pos_;
    node.text = std::string(text_.substr(start, pos_ - start));
    if (node.text.empty()) return Fail("a value was expected");
    if (node.text == "null") {
      node.kind = JsonNode::Kind::Null;
    } else if (node.text == "true" || node.text == "false") {
      node.kind = JsonNode::Kind::Bool;
    } else if ((node.text[0] == '-' || std::isdigit(static_cast<unsigned char>(node.text[0]))) &&
               std::all_of(node.text.begin(), node.text.end(), [](char d) {
                 return std::isdigit(static_cast<unsigned char>(d)) ||
                        std::string_view("+-.eE").find(d) != std::string_view::npos;
               })) {
      node.kind = JsonNode::Kind::Number;
    } else {
      return Fail("'" + node.text + "' is not a JSON value");
    }
    return true;
  }

  // A string in double quotes, its escapes resolved, as UTF-8.
  bool String(std::string& out) {
    ++pos_;  // the opening quote
    for (;;) {
      std::size_t run = pos_;
      while (run < text_.size() && text_[run] != '"' && text_[run] != '\\' && text_[run] != '\n') ++run;
      if (run == text_.size() || text_[run] == '\n') return Fail("a text is not closed by '\"' on its line");
      out.append(text_, pos_, run - pos_);
      pos_ = run + 1;
      if (text_[run] == '"') return true;
      if (pos_ >= text_.size()) return Fail("the input ends inside a text");
      char32_t cp = 0;
      const Escape escape = ReadEscape(cp);
      if (escape == Escape::BadHex) return Fail("\\u needs four hexadecimal digits");
      if (escape == Escape::Unknown) return Fail(std::string("unknown escape \\") + text_[pos_ - 1]);
      if (cp >= 0xD800 && cp < 0xDC00) {
        char32_t low = 0;
        if (text_.substr(pos_, 2) != "\\u" || (pos_ += 2, !Hex4(low)) || low < 0xDC00 || low > 0xDFFF)
          return Fail("a \\u escape of a lone surrogate");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      } else if (cp >= 0xDC00 && cp < 0xE000) {
        return Fail("a \\u escape of a lone surrogate");
      }
      platform::AppendUtf8(out, cp);
    }
  }

  std::string error_;
  int errorLine_ = 1;
  const char* inside_ = nullptr;  // the innermost object or array open
};

// ---- the map from parts to fields -------------------------------------------

constexpr int kToMemo = kTextFieldCount;
constexpr int kLeftOut = -1;

struct Route {
  std::string part;
  int target = kLeftOut;  // a text field 0 ... 14, kToMemo or kLeftOut
  // A route of --map tag:NAME,...: the tags it takes by name (part kTagPart).
  std::vector<std::string> tags;
};

struct Format {
  std::string_view name;
  void (*read)(std::string_view, TrackerInput&);  // of the input read whole
  void (*stream)(InputWindow&, TrackerInput&);    // of the input as it comes
  std::vector<std::string> partNames;
  std::vector<Route> defaults;
  // The part of its tags that goes to the field of tags when the settings
  // name one (tags = FIELD), and the part of all its tags for when another
  // part's default field is that field itself.
  std::string_view tagsPart = {}, allTagsPart = {};
  // Its tags come one by one (parts kTagPart), so --map tag: can name them.
  bool tagsOneByOne = false;
};

const std::vector<Format>& Formats() {
  static const std::vector<Format> formats = {
      // timew export sorts an interval's tags by their spelling, so where a
      // tag lies says nothing of what it is: by default all go to one field
      // in their order, and --map tag: sends the ones it names elsewhere.
      {"timewarrior",
       nullptr,
       ReadTimewarriorExport,
       {"first-tag", "other-tags", "tags", "annotation", "id"},
       {{"tags", 4, {}}, {"annotation", kToMemo, {}}},
       "tags",
       {},
       true},
      {"watson",
       nullptr,
       ReadWatsonFrames,
       {"project", "tags", "id"},
       {{"project", 3, {}}, {"tags", 4, {}}},
       "tags"},
      {"toggl",
       ReadTogglCsv,
       nullptr,
       {},
       {{"Client", 3, {}}, {"Project", 4, {}}, {"Description", 1, {}}, {"Tags", 5, {}}, {"User", 14, {}}},
       "Tags"},
  };
  return formats;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string FieldLabel(const std::array<std::string, kTextFieldCount>& columns, int field) {
  const std::string_view name = logrec::kLogTableFields[static_cast<std::size_t>(field)].Name;
  return std::string(name) + (columns[static_cast<std::size_t>(field)] != name
                                  ? " (" + columns[static_cast<std::size_t>(field)] + ")"
                                  : "");
}

// The tags of "tag:NAME,NAME" or "tag:@FILE" (one tag per line); false
// with the reason.
bool ParseTagList(ToolEnv& env, std::string_view list, std::vector<std::string>& tags, std::string& error) {
  const std::string given(list);
  std::string fromFile;
  const bool inFile = list.starts_with('@');
  if (inFile) {
    if (!env.readFile(std::string(list.substr(1)), fromFile)) {
      error = "--map tag:" + given + ": cannot read " + given.substr(1);
      return false;
    }
    list = fromFile;
  }
  const char separator = inFile ? '\n' : ',';
  while (!list.empty()) {
    const std::size_t end = list.find(separator);
    std::string_view tag = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (inFile && tag.ends_with('\r')) tag.remove_suffix(1);
    if (!tag.empty()) tags.emplace_back(tag);
  }
  if (tags.empty()) error = "--map tag:" + given + ": name at least one tag";
  return !tags.empty();
}

// "PART=FIELD[,PART=FIELD...]" of --map onto routes, by the part names of
// the input; "tag:NAME,NAME=FIELD" or "tag:@FILE=FIELD" sends those tags of
// a format that lists them one by one.  False with the reason.
bool ParseMap(ToolEnv& env, std::string_view words, const std::vector<std::string>& partNames,
              bool tagsOneByOne, const std::array<std::string, kTextFieldCount>& columns,
              std::vector<Route>& routes, std::string& error) {
  while (!words.empty()) {
    std::vector<std::string> tags;
    if (words.size() > 4 && SameName(words.substr(0, 4), "tag:")) {
      // The tag list holds commas of its own: it ends at the '='.
      const std::size_t eq = words.find('=');
      if (!tagsOneByOne) {
        error = "--map tag:...: this tracker's tags come as one part, \"tags\"";
        return false;
      }
      if (eq == std::string_view::npos) {
        error = "--map " + std::string(words) + ": give tag:NAME,...=FIELD";
        return false;
      }
      if (!ParseTagList(env, words.substr(4, eq - 4), tags, error)) return false;
      words = words.substr(eq);
    }
    const std::size_t comma = words.find(',');
    const std::string_view word = words.substr(0, comma);
    words = comma == std::string_view::npos ? std::string_view() : words.substr(comma + 1);
    const std::size_t eq = word.find('=');
    if (eq == std::string_view::npos) {
      error = "--map " + std::string(word) + ": give PART=FIELD";
      return false;
    }
    const std::string_view part = tags.empty() ? word.substr(0, eq) : kTagPart, field = word.substr(eq + 1);
    const auto known = std::find_if(partNames.begin(), partNames.end(),
                                    [&](const std::string& p) { return SameName(p, part); });
    if (known == partNames.end() && tags.empty()) {
      std::string names;
      for (const std::string& p : partNames) names += (names.empty() ? "" : ", ") + p;
      error = "--map: the input has no part \"" + std::string(part) + "\" (its parts: " + names + ")";
      return false;
    }
    int target = kLeftOut;
    if (SameName(field, "memo")) {
      target = kToMemo;
    } else if (!field.empty() && field != "-") {
      int number = 0;
      const bool digits = field.size() <= 2 && std::all_of(field.begin(), field.end(),
                                                           [](char c) { return c >= '0' && c <= '9'; });
      if (digits) number = std::stoi(std::string(field));
      target = digits && number >= 1 && number <= kTextFieldCount ? number - 1
                                                                  : FindTextField(field, columns);
      if (target < 0) {
        error = "--map " + std::string(word) +
                ": give a field as 1 ... 15, FN01 ... FN15 or its label, memo, or - to leave the part out";
        return false;
      }
    }
    if (!tags.empty()) {
      // A tag named again goes where the later map sends it.
      for (Route& r : routes)
        std::erase_if(r.tags, [&](const std::string& t) { return std::ranges::find(tags, t) != tags.end(); });
      routes.push_back({std::string(kTagPart), target, std::move(tags)});
      continue;
    }
    // A later map of the same part replaces the earlier one.
    std::erase_if(routes, [&](const Route& r) { return r.tags.empty() && SameName(r.part, *known); });
    routes.push_back({*known, target, {}});
  }
  return true;
}

// ---- values -------------------------------------------------------------------

bool HasControl(std::string_view cp437) {
  return std::any_of(cp437.begin(), cp437.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A stamp the log can hold of an instant, in the local zone.
bool LocalStamp(std::int64_t instant, std::string_view which, textkit::DateTimeStamp& stamp,
                std::string& error) {
  const std::optional<platform::LocalTime> local = platform::LocalTimeAt(instant);
  if (!local || !logrec::StorableYear(local->year)) {
    const CalendarDate utc = CivilFromDays(static_cast<long>(instant / 86400));
    error = "the " + std::string(which) + " (" + IsoDate(utc) + " UTC) is outside the dates the log holds, " +
            std::to_string(logrec::kFirstStorableYear) + " to " + std::to_string(logrec::kLastStorableYear);
    return false;
  }
  stamp.day = textkit::DayNumberOf(local->day, local->month, local->year);
  stamp.time = local->hour * 3600 + local->minute * 60 + local->second;
  return true;
}

std::int64_t Minute(std::int64_t instant) { return instant >= 0 ? instant / 60 : (instant - 59) / 60; }

class IntervalChecker {
 public:
  IntervalChecker(std::vector<Route> routes, std::array<std::string, kTextFieldCount> columns,
                  std::optional<std::string> replacement, std::string networkName)
      : routes_(std::move(routes)),
        columns_(std::move(columns)),
        replacement_(std::move(replacement)),
        networkName_(std::move(networkName)) {}

  bool Check(const TrackerInterval& interval, ImportedRecord& out, textkit::DateTimeStamp& startStamp,
             std::string& error) {
    out = ImportedRecord{};
    if (!Values(interval, out, error) || !LocalStamp(interval.start, "start", startStamp, error))
      return false;
    logrec::StampRecordStart(out.values, startStamp);
    if (!interval.end) return true;
    const std::int64_t seconds = *interval.end - interval.start;
    if (seconds < 0) {
      error = "the interval ends before it starts";
      return false;
    }
    if (seconds >= logrec::kSpanLimitMinutes * 60) {
      error = "the interval lasts " + HoursMinutes(static_cast<long>(seconds / 60)) +
              "; a record holds less than 24 hours";
      return false;
    }
    textkit::DateTimeStamp stopStamp;
    if (!LocalStamp(*interval.end, "end", stopStamp, error)) return false;
    logrec::StampRecordStop(out.values, stopStamp, startStamp, {});
    // The minutes of the stored texts as they passed on the zone's
    // timeline: across midnight the same as the save's rule, and across a
    // change of daylight saving the time that really passed, which the
    // tracker's instants tell.
    const auto minutes = static_cast<int>(Minute(*interval.end) - Minute(interval.start));
    out.values.ELAPSETIME = textkit::FormatTime("hh:mm", minutes * 60);
    return true;
  }

 private:
  bool Values(const TrackerInterval& interval, ImportedRecord& out, std::string& error) {
    std::array<std::optional<std::string>, kTextFieldCount + 1> joined;
    auto named = [&](const std::string& tag) {
      return std::ranges::any_of(
          routes_, [&](const Route& r) { return std::ranges::find(r.tags, tag) != r.tags.end(); });
    };
    auto takes = [&](const Route& route, const std::string& part, const std::string& value) {
      if (!route.tags.empty())
        return part == kTagPart && std::ranges::find(route.tags, value) != route.tags.end();
      // "tags" of a format that lists them one by one: the tags no map names.
      if (route.part == "tags" && part == kTagPart) return !named(value);
      return part == route.part;
    };
    for (const Route& route : routes_) {
      if (route.target == kLeftOut) continue;
      for (const auto& [part, value] : interval.parts) {
        if (value.empty() || !takes(route, part, value)) continue;
        std::optional<std::string>& into = joined[static_cast<std::size_t>(route.target)];
        // Parts that go to one field are joined by blanks, to the memo by
        // line breaks.
        into = into ? *into + (route.target == kToMemo ? "\n" : " ") + value : value;
      }
    }
    for (int field = 0; field < kTextFieldCount; ++field) {
      const auto& utf8 = joined[static_cast<std::size_t>(field)];
      if (!utf8) continue;
      std::string value;
      const std::string label = FieldLabel(columns_, field);
      if (!FromUtf8(*utf8, value, error, replacement_)) {
        error = label + ": " + error;
        return false;
      }
      if (HasControl(value)) {
        error = label + ": the value holds a control character";
        return false;
      }
      value = Stripped(value);
      const std::size_t width = logrec::kLogTableFields[static_cast<std::size_t>(field)].Width;
      if (value.size() > width) {
        error = label + ": the value is " + std::to_string(value.size()) +
                " characters long; the field holds " + std::to_string(width);
        return false;
      }
      out.values.*logrec::kLogFields[static_cast<std::size_t>(field)].member = value;
    }
    if (!joined[kTextFieldCount - 1]) out.values.FN15 = networkName_;
    if (const auto& memo = joined[kToMemo]) return Memo(*memo, out.memo, error);
    return true;
  }

  bool Memo(std::string_view utf8, std::string& memo, std::string& error) {
    std::string cp437;
    if (!FromUtf8(utf8, cp437, error, replacement_)) {
      error = "memo: " + error;
      return false;
    }
    while (!cp437.empty() && (cp437.back() == '\n' || cp437.back() == '\r')) cp437.pop_back();
    return MemoFromStoredText(cp437, "memo: the text", memo, error);
  }

  std::vector<Route> routes_;
  std::array<std::string, kTextFieldCount> columns_;
  std::optional<std::string> replacement_;
  std::string networkName_;
};

}  // namespace

bool ArrayPlace::ReadOn(InputWindow& window) {
  const std::size_t newline = window.Window().substr(0, keep).rfind('\n');
  columns = newline == std::string_view::npos ? columns + keep : keep - newline - 1;
  window.Drop(keep);
  pos -= keep;
  keep = 0;
  return window.More();
}

const JsonNode* JsonNode::Member(std::string_view key) const {
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return &items[i];
  return nullptr;
}

bool ParseJsonDocument(std::string_view text, JsonNode& root, int& errorLine, std::string& error) {
  JsonTreeReader reader(text);
  return reader.Document(root, errorLine, error);
}

std::string LongerThanAnyRecord() {
  return "longer than any record can be (" + std::to_string(kLongestElement >> 20) + " MB and more)";
}

void ReadJsonArrayIntervals(InputWindow& window, TrackerInput& input,
                            void (*element)(const JsonNode&, TrackerInput&), const char* notAnArray) {
  int line = 0;
  std::string error;
  // An array is read element by element; anything else is read whole (it
  // is refused either way) to be told what it is.
  const std::string_view opening = window.Window();
  const std::size_t first = opening.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && opening[first] == '[') {
    if (ReadJsonArrayElements(
            window, [&](JsonNode&& node) { element(node, input); }, line, error))
      return;
    if (error.empty()) return;  // standard input could not be read on
    // The intervals before the fault are not told of: the input is not
    // what the tracker writes.
    input.refused.clear();
    input.broken = true;
    return input.Refuse(line, error);
  }
  for (std::size_t read = window.Window().size(); !window.AtEnd(); read = window.Window().size()) {
    if (read > kLongestElement) {
      input.broken = true;
      const std::string_view text = window.Window().substr(0, first == std::string_view::npos ? 0 : first);
      return input.Refuse(1 + static_cast<int>(std::count(text.begin(), text.end(), '\n')), notAnArray);
    }
    if (!window.More()) return;
  }
  JsonNode root;
  input.broken = true;
  if (!ParseJsonDocument(window.Window(), root, line, error)) return input.Refuse(line, error);
  input.Refuse(root.line, notAnArray);
}

bool ReadJsonArrayElements(InputWindow& window, const std::function<void(JsonNode&&)>& take, int& errorLine,
                           std::string& error) {
  ArrayPlace place;
  std::size_t &pos = place.pos, &keep = place.keep, &columns = place.columns;
  int& line = place.line;
  auto moveOn = [&](const JsonTreeReader& reader) {
    pos = reader.Pos();
    line = reader.Line();
    keep = pos - 1;
  };
  auto readOn = [&] { return place.ReadOn(window); };
  auto unread = [&] {
    error.clear();
    return false;
  };
  {
    JsonTreeReader reader(window.Window(), line, pos, columns);
    if (!reader.Take('[')) {
      errorLine = reader.Line();
      error = "a JSON array was expected";
      return false;
    }
    moveOn(reader);
  }
  bool first = true, closed = false;
  while (!closed) {
    if (window.Low(pos) && !readOn()) return unread();
    // One step: the next element (or the ']' of an empty array) and what
    // follows it.  A step that fails may have been cut short by the
    // window's end, and is read again with more of the input.
    JsonTreeReader reader(window.Window(), line, pos, columns);
    JsonNode node;
    const bool empty = first && reader.Take(']');
    if (!empty && !reader.Element(node, closed)) {
      if (!window.MayBeCut(pos)) {
        errorLine = window.AtEnd() ? reader.ErrorLine() : node.line != 0 ? node.line : line;
        error = window.AtEnd() ? reader.Error() : LongerThanAnyRecord();
        return false;
      }
      if (!readOn()) return unread();
      closed = false;
      continue;
    }
    closed = closed || empty;
    if (!empty) take(std::move(node));
    first = false;
    moveOn(reader);
  }
  // Nothing but blanks may follow.
  for (;;) {
    JsonTreeReader reader(window.Window(), line, pos, columns);
    if (!reader.AtEnd()) {
      errorLine = reader.Line();
      error = "text after the JSON value";
      return false;
    }
    if (window.AtEnd()) return true;
    line = reader.Line();
    window.Drop(reader.Pos());
    pos = 0;
    if (!window.More()) return unread();
  }
}

std::int64_t UtcSeconds(const CalendarDate& date, int hour, int minute, int second) {
  return static_cast<std::int64_t>(DaysFromCivil(date)) * 86400 + hour * 3600 + minute * 60 + second;
}

int ReadTrackerRecords(ToolEnv& env, const ParsedArgs& parsed, const std::optional<std::string>& folder,
                       InputWindow& window, TrackerRecords& out, std::size_t& refused) {
  const std::string name = *parsed.Value("--from");
  const auto& formats = Formats();
  const auto format = std::find_if(formats.begin(), formats.end(),
                                   [&](const Format& f) { return SameName(f.name, name); });
  if (format == formats.end())
    return UsageError(env, "import", "--from " + name + ": give timewarrior, watson or toggl");
  if (parsed.Has("--csv"))
    return UsageError(env, "import", "--from reads its tracker's own format; leave out --csv");
  std::optional<std::string> replacement;
  if (const auto given = parsed.Value("--replace")) {
    std::string error;
    replacement.emplace();
    if (!FromUtf8(*given, *replacement, error) || HasControl(*replacement))
      return UsageError(env, "import",
                        "--replace " + *given + ": give a replacement code page 437 has" +
                            (error.empty() ? "" : " (" + error + ")"));
  }

  TrackerInput input;
  if (format->read != nullptr) {
    // Read whole, and so only up to a bound that keeps memory bounded too.
    while (!window.AtEnd()) {
      if (window.Window().size() > 2 * kLongestElement) {
        env.err << "vortan-tool import: the input is longer than " << (2 * kLongestElement >> 20)
                << " MB, more than import --from " << format->name
                << " reads at once; give it in parts (a year at a time); nothing was written\n";
        return kExitUsage;
      }
      if (!window.More()) return kExitOk;
    }
    format->read(window.Window(), input);
  } else {
    // The map is known before the first interval is checked.
    input.partNames = format->partNames;
  }
  const std::array<std::string, kTextFieldCount> columns = LoadColumnNames(env, folder);
  std::vector<Route> routes;
  for (const Route& route : format->defaults) {
    const auto known = std::find_if(input.partNames.begin(), input.partNames.end(),
                                    [&](const std::string& p) { return SameName(p, route.part); });
    if (known != input.partNames.end()) routes.push_back({*known, route.target, {}});
  }
  if (const int tagsField = LoadFieldNames(env, folder).tagsField;
      tagsField >= 0 && !format->tagsPart.empty()) {
    std::string_view tagsPart = format->tagsPart;
    // Timewarrior's first tag would share the field of tags with the others:
    // all of them go there instead, in their order.
    const bool taken = std::any_of(routes.begin(), routes.end(), [&](const Route& r) {
      return r.target == tagsField && !SameName(r.part, tagsPart);
    });
    if (taken && !format->allTagsPart.empty()) {
      std::erase_if(routes,
                    [&](const Route& r) { return r.target == tagsField || SameName(r.part, tagsPart); });
      tagsPart = format->allTagsPart;
    }
    std::erase_if(routes, [&](const Route& r) { return SameName(r.part, tagsPart); });
    routes.push_back({std::string(tagsPart), tagsField, {}});
  }
  for (const auto& [option, value] : parsed.options) {
    if (option != "--map") continue;
    std::string error;
    if (!ParseMap(env, value, input.partNames, format->tagsOneByOne, columns, routes, error))
      return UsageError(env, "import", error);
  }

  IntervalChecker checker(std::move(routes), columns, std::move(replacement),
                          RecordStore(env, "import", false).NetworkName());
  // The reader's own refusals come first among those of one line.
  std::vector<std::pair<int, std::string>> checked;
  std::optional<int> runningLine;
  const platform::LocalTime now = env.clock.Now();
  auto check = [&](const TrackerInterval& interval) {
    ImportedRecord record;
    textkit::DateTimeStamp start;
    std::string error;
    if (!checker.Check(interval, record, start, error)) {
      checked.emplace_back(interval.line, error);
    } else if (interval.end) {
      if (checked.empty() && input.refused.empty()) out.keep(record);
    } else if (logrec::CheckStart(start, NowStamp(now)) == logrec::SpanRule::StartInFuture) {
      // As start --at refuses it: a timer begun later than now would count
      // the hours until then as worked.
      checked.emplace_back(interval.line, "the interval without an end starts at " +
                                              StampText(DaysOf(start.day), start.time / 60) +
                                              ", in the future; it cannot become the entry in progress");
    } else if (runningLine) {
      checked.emplace_back(interval.line, "a second interval without an end (line " +
                                              std::to_string(*runningLine) +
                                              " has one); only one can be the entry in progress");
    } else {
      runningLine = interval.line;
      out.running = std::move(record);
      out.runningStart = start;
    }
  };
  if (format->stream != nullptr) {
    input.take = [&](TrackerInterval&& interval) { check(interval); };
    format->stream(window, input);
  }
  for (const TrackerInterval& interval : input.intervals) check(interval);
  std::vector<std::pair<int, std::string>> refusals = std::move(input.refused);
  if (input.broken) {
    out.running.reset();
  } else {
    refusals.insert(refusals.end(), checked.begin(), checked.end());
  }
  std::stable_sort(refusals.begin(), refusals.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [line, reason] : refusals)
    env.err << "vortan-tool import: line " << line << ": " << reason << "\n";
  refused = refusals.size();
  return refusals.empty() ? kExitOk : kExitUsage;
}

int ImportedEntry::Reserve(const LogPaths& log) {
  auto fail = [&](int code, const std::string& message) {
    env_.err << "vortan-tool import: " << message << "; nothing was written\n";
    return code;
  };
  if (!logrec::LocateEntryFile(env_.files, env_.getenv, logrec::FolderOfPath(log.table), paths_))
    return fail(kExitUnreadable, "no place for the entry in progress: set XDG_STATE_HOME or HOME");
  if (const int r = lock_.Take(paths_); r != 0)
    return fail(r == platform::kLockViolation ? kExitEntryRefused : kExitUnreadable,
                r == platform::kLockViolation
                    ? "the entry in progress is open in the program"
                    : "cannot lock " + paths_.lock + ": " + env_.files.LastErrorText());
  std::string bytes;
  const int r = logrec::ReadEntryFile(env_.files, paths_, bytes);
  if (r == 2) return kExitOk;
  logrec::EntryInProgress other;
  std::string error;
  const std::string what = r == 0 && logrec::DecodeEntry(bytes, other, error)
                               ? "an entry begun " + StampText(other.Start) + " is in progress"
                               : "an entry is in progress";
  return fail(kExitEntryRefused, "the interval without an end cannot become the entry in progress: " + what +
                                     " (stop or cancel it first)");
}

int ImportedEntry::Begin(const ImportedRecord& record, const textkit::DateTimeStamp& start,
                         ChangeNote& note) {
  logrec::EntryInProgress entry;
  entry.Start = start;
  entry.Snapshot.Record = record.values;
  entry.LogFolder = paths_.logFolder;
  if (!record.memo.empty()) {
    logrec::SetMemoText(entry.Snapshot.MemoText, record.memo, 2);
    entry.NewMemoPending = false;
    entry.MemoEdited = true;
  }
  const std::string bytes = logrec::EncodeEntry(entry);
  if (logrec::WriteEntryFile(env_.files, paths_, bytes) != 0) {
    env_.err
        << "vortan-tool import: the records are stored, but the entry in progress could not be written to "
        << paths_.file << ": " << env_.files.LastErrorText() << "\n";
    return kExitWriteFailed;
  }
  // Undone with the records: there was no entry before (Reserve saw to it).
  note.EntryChanged(std::nullopt, bytes);
  env_.out << "entry in progress since " << StampText(entry.Start) << "\n";
  return kExitOk;
}

}  // namespace vortan::tools
