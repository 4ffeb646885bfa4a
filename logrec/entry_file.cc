// The entry in progress on disk: its file's format, its place under the
// user's state folder, the atomic replacement of the file and its lock.
#include <charconv>
#include <cstdio>
#include <map>
#include <variant>

#include "logrec/logrec_steps.h"

namespace vortan::logrec {

namespace {

// DecodeEntry compares this name before it looks at the version, so some other JSON file is
// reported by its format and not by a version number.
constexpr std::string_view kFormatName = "vortan-entry";
// The reader accepts this number alone, so raising it makes every entry file already on disk
// unreadable. Members that came later are optional instead and are found by their presence, as
// "storing" is.
constexpr int kFormatVersion = 1;
constexpr std::size_t kEntryFileLimit = 64 * 1024;  // far above any entry

// ---- writing ----

std::string Hex(const RecordBytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The high half goes first, so 0x3F becomes "3f". ParseHex takes the pairs in the same order.
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string TwoDigits(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// "YYYY-MM-DD HH:MM:SS", or "" for no stamp.
std::string StampText(const DateTimeStamp& stamp) {
  // A stamp lacking either half gives "", which ParseStamp refuses, so an entry encoded without a
  // start cannot be decoded again.
  if (stamp.day == textkit::kNoDate || stamp.time < 0) return "";
  const textkit::DateParts3 d = textkit::DateParts(stamp.day);
  const textkit::ClockParts t = textkit::SplitTime(stamp.time);
  return std::to_string(d.year) + "-" + TwoDigits(d.month) + "-" + TwoDigits(d.day) + " " +
         TwoDigits(t.hours) + ":" + TwoDigits(t.minutes) + ":" + TwoDigits(t.seconds);
}

// Writes "name": value pairs, one a line.
class ObjectWriter {
 public:
  // Members go straight into the caller's string, which must outlive the writer. A nested writer
  // appends to the same string, so it has to be ended before its parent writes again.
  explicit ObjectWriter(std::string& out, std::string indent = "  ") : out_(out), indent_(std::move(indent)) {
    out_ += "{\n";
  }
  void Text(std::string_view name, std::string_view cp437) {
    Name(name);
    AppendJsonString(out_, cp437);
  }
  void Number(std::string_view name, long long n) {
    Name(name);
    out_ += std::to_string(n);
  }
  void Flag(std::string_view name, bool on) {
    Name(name);
    out_ += on ? "true" : "false";
  }
  // The caller appends the value (a nested object).
  void Name(std::string_view name) {
    // The comma goes before each member but the first, so the last one needs no special care and
    // no trailing comma arises.
    if (!first_) out_ += ",\n";
    first_ = false;
    out_ += indent_;
    AppendJsonString(out_, name);
    out_ += ": ";
  }
  // The brace stands two spaces left of the members: an indent of four closes at two. An indent
  // shorter than two would make substr throw.
  void End() { out_ += "\n" + indent_.substr(2) + "}"; }

 private:
  std::string& out_;
  std::string indent_;
  bool first_ = true;
};

// ---- reading: the small part of JSON the file uses ----

struct JsonValue;
using JsonObject = std::map<std::string, JsonValue, std::less<>>;
// The four kinds a value can have; null, arrays and fractions have no place here. Members asks for
// the exact kind, so true is not accepted where a number is wanted.
struct JsonValue {
  std::variant<std::string, long long, bool, JsonObject> v;
};

// A recursive descent over the cursor's text: Object reads names and calls Value, which calls
// Object again for a nested one. The first false ends the whole parse, so nothing is undone after
// a failure.
class JsonReader : public JsonCursor {
 public:
  using JsonCursor::JsonCursor;

  bool Document(JsonObject& object, std::string& error) {
    // Only blanks may follow the outer object. If Object itself failed, error_ already holds the
    // reason; if it is empty, the trailing text is the fault. On failure the map may be partly
    // filled.
    if (!Object(object) || (SkipBlanks(), pos_ != text_.size())) {
      error = error_.empty() ? "unexpected text at byte " + std::to_string(pos_ + 1) : error_;
      return false;
    }
    return true;
  }

 private:
  bool Fail(std::string message) {
    // The innermost failure reports first and is kept, so the "a member expected" of the callers
    // on the way out does not hide it. Byte positions count from 1.
    if (error_.empty()) error_ = std::move(message) + " at byte " + std::to_string(pos_ + 1);
    return false;
  }

  bool Object(JsonObject& object) {
    // This bounds the recursion. An entry being stored needs three levels: the document, "storing"
    // and the "record" within it.
    if (++depth_ > 4) return Fail("too deeply nested");
    if (!Take('{')) return Fail("an object expected");
    // An empty object must give its level back too, or the objects after it would be counted too
    // deep.
    if (Take('}')) return --depth_, true;
    // After a comma another member has to follow, so {"a":1,} fails at the brace, where String
    // wants a quote.
    do {
      std::string name;
      JsonValue value;
      SkipBlanks();
      if (!String(name) || !Take(':') || !Value(value)) return Fail("a member expected");
      // emplace leaves an existing member as it is and says so in second, so a repeated name is an
      // error and neither value silently wins.
      if (!object.emplace(std::move(name), std::move(value)).second) return Fail("a member twice");
    } while (Take(','));
    if (!Take('}')) return Fail("'}' expected");
    --depth_;
    return true;
  }

  bool Value(JsonValue& value) {
    SkipBlanks();
    if (pos_ >= text_.size()) return Fail("a value expected");
    const char c = text_[pos_];
    if (c == '"') {
      std::string s;
      if (!String(s)) return false;
      value.v = std::move(s);
      return true;
    }
    if (c == '{') {
      JsonObject o;
      if (!Object(o)) return false;
      value.v = std::move(o);
      return true;
    }
    // Comparing the start is enough: "truex" sets the flag and leaves the x, which Object then
    // refuses as neither a comma nor a closing brace.
    for (const auto& [word, flag] : {std::pair{std::string_view("true"), true}, {"false", false}}) {
      if (text_.substr(pos_, word.size()) == word) {
        pos_ += word.size();
        value.v = flag;
        return true;
      }
    }
    long long n = 0;
    // Parsing stops at the first character that is no digit, so 1.5 yields 1 and leaves ".5" for
    // Object to refuse. A number too large for long long sets ec and fails here.
    const auto [end, ec] = std::from_chars(text_.data() + pos_, text_.data() + text_.size(), n);
    if (ec != std::errc{}) return Fail("a value expected");
    pos_ = static_cast<std::size_t>(end - text_.data());
    value.v = n;
    return true;
  }

  // A string as code page 437 bytes: every character must be one of them.
  bool String(std::string& out) {
    // Blanks are not skipped here; the caller must already stand on the quote.
    if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("a string expected");
    ++pos_;
    while (true) {
      if (pos_ >= text_.size()) return Fail("an unended string");
      const char c = text_[pos_];
      char32_t cp = 0;
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c == '\\') {
        // ReadEscape reads the byte after the backslash without testing for the end of the text,
        // so the test has to be made here.
        if (++pos_ >= text_.size()) return Fail("an unended string");
        const Escape escape = ReadEscape(cp);
        if (escape == Escape::BadHex) return Fail("a bad \\u escape");
        if (escape == Escape::Unknown) return Fail("a bad escape");
      } else if (static_cast<unsigned char>(c) < 0x20) {
        return Fail("a control byte in a string");
      } else {
        const int length = platform::DecodeUtf8(text_.substr(pos_), cp);
        if (length <= 0) return Fail("bad UTF-8");
        pos_ += static_cast<std::size_t>(length);
      }
      std::uint8_t byte = 0;
      // Escapes and plain characters both pass through here, so out gets one byte per character
      // and its size can be compared with a field's capacity. An é is two bytes in the file and
      // one in out.
      if (!platform::UnicodeToCp437(cp, byte)) return Fail("a character code page 437 lacks");
      out += static_cast<char>(byte);
    }
  }

  int depth_ = 0;
  std::string error_;
};

// Typed access to the members, each one required.
class Members {
 public:
  // Both are kept as references and must outlive this object. DecodeEntry gives the same error
  // string to the Members of each nested object, so the first complaint of them all is the one
  // reported.
  Members(const JsonObject& object, std::string& error) : object_(object), error_(error) {}

  bool Text(std::string_view name, std::string& out) { return Get(name, out); }
  // The range is checked while the number is still a long long, before the cast could cut it. low
  // and high must therefore fit Int. On failure out keeps its value.
  template <typename Int>
  bool Number(std::string_view name, Int& out, long long low, long long high) {
    long long n = 0;
    if (!Get(name, n)) return false;
    if (n < low || n > high) return Bad(name);
    out = static_cast<Int>(n);
    return true;
  }
  bool Flag(std::string_view name, bool& out) { return Get(name, out); }
  // The pointer leads into the parsed document and is good only as long as that map lives.
  const JsonObject* Object(std::string_view name) {
    const JsonObject* o = nullptr;
    auto it = object_.find(name);
    if (it != object_.end()) o = std::get_if<JsonObject>(&it->second.v);
    if (!o) Bad(name);
    return o;
  }
  bool Bad(std::string_view name) {
    // A message already there stays, so a caller may call Bad after a failed Text without losing
    // the first reason.
    if (error_.empty()) error_ = "the member \"" + std::string(name) + "\" is missing or wrong";
    return false;
  }

 private:
  template <typename T>
  bool Get(std::string_view name, T& out) {
    auto it = object_.find(name);
    const T* value = it == object_.end() ? nullptr : std::get_if<T>(&it->second.v);
    if (!value) return Bad(name);
    out = *value;
    return true;
  }

  const JsonObject& object_;
  std::string& error_;
};

bool ParseStamp(std::string_view text, DateTimeStamp& stamp) {
  int year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
  char tail = 0;
  const std::string s(text);
  // The seventh conversion catches trailing text: exactly six means a complete stamp, fewer a part
  // missing, seven something after the seconds.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &year, &month, &day, &hours, &minutes, &seconds,
                  &tail) != 6)
    return false;
  if (!textkit::TimeIsValid(hours, minutes, seconds)) return false;
  // The text has the year first but DayNumberOf takes the day first. A date it gives no number for
  // comes back as kNoDate and fails at the return. The UTC offset is not touched here.
  stamp.day = textkit::DayNumberOf(day, month, year);
  stamp.time = textkit::JoinTime(hours, minutes, seconds);
  return stamp.day != textkit::kNoDate;
}

// The length must match exactly, so a snapshot for a record buffer of another size is refused.
// After a failure bytes may be partly overwritten.
bool ParseHex(std::string_view text, RecordBytes& bytes) {
  if (text.size() != bytes.size() * 2) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // from_chars is content with one digit: "3g" gives 3 without an error, so the end position
    // must be compared as well.
    const auto [end, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, bytes[i], 16);
    if (ec != std::errc{} || end != text.data() + 2 * i + 2) return false;
  }
  return true;
}

bool ParseElapsed(std::string_view text, textkit::ClockParts& parts) {
  int h = 0, m = 0, sec = 0;
  char tail = 0;
  const std::string s(text);
  if (std::sscanf(s.c_str(), "%2d:%2d:%2d%c", &h, &m, &sec, &tail) != 3) return false;
  // %2d also takes a sign, so "-1" gets through sscanf and is stopped only by these lower bounds.
  if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59) return false;
  parts = {h, m, sec};
  return true;
}

std::string ElapsedText(const textkit::ClockParts& p) {
  return TwoDigits(p.hours) + ":" + TwoDigits(p.minutes) + ":" + TwoDigits(p.seconds);
}

// FNV-1a: a stable name for a folder whose path may be longer than a file
// name can be.
std::string PathHash(std::string_view path) { return DigestHex(Fnv1a(kDigestStart, path)); }

}  // namespace

// Each name written here must match the one DecodeEntry asks for. Members that may be absent are
// left out rather than written with a special value, and the reader tests for their presence.
std::string EncodeEntry(const EntryInProgress& e) {
  std::string out;
  ObjectWriter w(out);
  w.Text("format", kFormatName);
  w.Number("version", kFormatVersion);
  w.Text("log", e.LogFolder);
  w.Text("start", StampText(e.Start));
  // Leaving the member out is how an unknown offset is recorded; the marker value itself never
  // reaches the file.
  if (e.Start.utcOffset != platform::kNoUtcOffset) w.Number("startUtcOffset", e.Start.utcOffset);
  w.Number("fieldPosition", e.FieldPosition);
  w.Flag("revision", e.Revising);
  w.Flag("newMemoPending", e.NewMemoPending);
  w.Flag("memoEdited", e.MemoEdited);
  w.Name("record");
  ObjectWriter record(out, "    ");
  // The table kLogFields drives writing and reading alike. As the reader requires every field, one
  // added to the table makes the files written before it fail to decode.
  for (const LogFieldBinding& f : kLogFields) record.Text(f.name, (e.Snapshot.Record.*f.member).view());
  record.End();
  w.Text("memo", MemoTextView(e.Snapshot.MemoText));
  w.Flag("memoLoaded", e.Snapshot.MemoLoaded);
  w.Number("recordNumber", e.Snapshot.RecNo);
  w.Text("readSnapshot", Hex(e.Snapshot.ReadSnapshot));
  w.Text("previousElapsed", ElapsedText(e.PreviousElapsed));
  w.Text("revisionStartTime", e.RevisionStartTime);
  w.Text("revisionStartDate", e.RevisionStartDate);
  w.Number("memoBlocksAtStart", e.MemoBlocksAtStart);
  // No flag for Active is written: the presence of "storing" is the flag, and DecodeEntry sets
  // Active from it.
  if (e.Storing.Active) {
    const EntryStoring& st = e.Storing;
    w.Name("storing");
    ObjectWriter storing(out, "    ");
    storing.Flag("rewrite", st.Rewrite);
    storing.Number("recordNumber", st.RecNo);
    storing.Name("record");
    ObjectWriter fields(out, "      ");
    for (const LogFieldBinding& f : kLogFields) fields.Text(f.name, (st.Record.*f.member).view());
    fields.End();
    storing.Flag("withMemo", st.WithMemo);
    storing.Text("memo", st.Memo);
    // Then is a whole encoded entry carried as a string. Its UTF-8 bytes are treated as code page
    // 437 characters and come back unchanged: the bytes C3 A9 of an é are written as two
    // characters and read as C3 A9 again.
    if (!st.Then.empty()) storing.Text("then", st.Then);
    storing.End();
  }
  w.End();
  out += "\n";
  return out;
}

// Everything is read into a local entry and handed over in the last step, so after a false the
// caller's entry is as it was and error holds the reason.
bool DecodeEntry(std::string_view text, EntryInProgress& entry, std::string& error) {
  error.clear();
  JsonObject object;
  if (!JsonReader(text).Document(object, error)) return false;
  Members m(object, error);
  std::string format, start, snapshot, elapsed, memo;
  int version = 0;
  EntryInProgress e;
  if (!m.Text("format", format) || format != kFormatName) return m.Bad("format");
  // The wide range lets a version from another program through to the next test, which can name
  // the number instead of calling the member wrong.
  if (!m.Number("version", version, 0, 1 << 30)) return false;
  if (version != kFormatVersion) {
    error = "version " + std::to_string(version) + " is not known to this program";
    return false;
  }
  if (!m.Text("log", e.LogFolder) || !m.Text("start", start)) return false;
  if (!ParseStamp(start, e.Start)) return m.Bad("start");
  // Only where the start's place on the zone's timeline was known.
  if (object.find("startUtcOffset") != object.end() &&
      !m.Number("startUtcOffset", e.Start.utcOffset, -86400, 86400))
    return false;
  if (!m.Number("fieldPosition", e.FieldPosition, 1, 15) || !m.Flag("revision", e.Revising) ||
      !m.Flag("newMemoPending", e.NewMemoPending) || !m.Flag("memoEdited", e.MemoEdited))
    return false;
  const JsonObject* record = m.Object("record");
  if (!record) return false;
  Members fields(*record, error);
  for (const LogFieldBinding& f : kLogFields) {
    std::string value;
    if (!fields.Text(f.name, value)) return false;
    BoundedText& member = e.Snapshot.Record.*f.member;
    // A value too long for its field fails the whole entry instead of being shortened unnoticed.
    if (value.size() > member.capacity()) return fields.Bad(f.name);
    member = value;
  }
  if (!m.Text("memo", memo) || !m.Flag("memoLoaded", e.Snapshot.MemoLoaded) ||
      !m.Number("recordNumber", e.Snapshot.RecNo, 0, INT32_MAX) || !m.Text("readSnapshot", snapshot) ||
      !m.Text("previousElapsed", elapsed) || !m.Text("revisionStartTime", e.RevisionStartTime) ||
      !m.Text("revisionStartDate", e.RevisionStartDate) ||
      !m.Number("memoBlocksAtStart", e.MemoBlocksAtStart, 0, 0xFFFF))
    return false;
  // The text must be shorter than the area, leaving at least one byte over, and may not contain
  // the end mark itself.
  if (memo.size() >= kMemoAreaSize || memo.find(static_cast<char>(kMemoEndMark)) != std::string::npos)
    return m.Bad("memo");
  SetMemoText(e.Snapshot.MemoText, memo, 2);
  if (!ParseHex(snapshot, e.Snapshot.ReadSnapshot)) return m.Bad("readSnapshot");
  if (!ParseElapsed(elapsed, e.PreviousElapsed)) return m.Bad("previousElapsed");
  // Only the lengths of these two texts are checked, not their content; an empty one passes.
  if (e.RevisionStartTime.size() > 5) return m.Bad("revisionStartTime");
  if (e.RevisionStartDate.size() > 8) return m.Bad("revisionStartDate");
  // An entry not being stored has no mark (older files never have one).
  if (object.contains("storing")) {
    const JsonObject* storing = m.Object("storing");
    if (!storing) return false;
    Members st(*storing, error);
    EntryStoring& mark = e.Storing;
    const JsonObject* stored = st.Object("record");
    if (!st.Flag("rewrite", mark.Rewrite) || !st.Number("recordNumber", mark.RecNo, 0, INT32_MAX) ||
        !stored || !st.Flag("withMemo", mark.WithMemo) || !st.Text("memo", mark.Memo))
      return false;
    // What follows the store must itself be a whole entry, or the store
    // could be finished into a file nobody can read.
    if (storing->contains("then")) {
      EntryInProgress then;
      std::string thenError;
      // An inner entry with a storing mark of its own is refused, so stores do not chain. Its
      // detailed reason in thenError is dropped and the outer message names only "then". The
      // recursion ends because each inner text is shorter than the one around it.
      if (!st.Text("then", mark.Then) || !DecodeEntry(mark.Then, then, thenError) || then.Storing.Active)
        return st.Bad("then");
    }
    Members storedFields(*stored, error);
    for (const LogFieldBinding& f : kLogFields) {
      std::string value;
      if (!storedFields.Text(f.name, value)) return false;
      BoundedText& member = mark.Record.*f.member;
      if (value.size() > member.capacity()) return storedFields.Bad(f.name);
      member = value;
    }
    // Set only once every part of the mark has been read and checked.
    mark.Active = true;
  }
  entry = std::move(e);
  return true;
}

// For display only: it has no seconds and puts the month first, so ParseStamp cannot read it back.
std::string EntryStartText(const EntryInProgress& entry) {
  return textkit::FormatDate("mm/dd/yy", entry.Start.day) + " " +
         textkit::FormatTime("hh:mm", entry.Start.time);
}

std::int32_t EntryElapsedSeconds(const EntryInProgress& entry, const DateTimeStamp& now) {
  return ElapsedSeconds(entry.Start, now);
}

// "/a/b" gives "/a", "/b" gives "/" and "b" gives ".", so the result is never empty.
std::string FolderOfPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A local folder goes by its real path, so different spellings of one folder lead to one entry
// file and one lock. A server address has no such path and goes by its identity.
bool LocateEntryFile(platform::FileSystem& files, const EnvironmentLookup& environment,
                     const std::string& logFolder, EntryFilePaths& paths) {
  return LocateEntryFileOf(
      environment, IsServerAddress(logFolder) ? ServerIdentity(logFolder) : files.RealPath(logFolder), paths);
}

// Only names are worked out; nothing on disk is touched. With HOME at /home/u and no
// XDG_STATE_HOME the folder is /home/u/.local/state/vortan. On false, paths is left unchanged.
bool LocateEntryFileOf(const EnvironmentLookup& environment, const std::string& identity,
                       EntryFilePaths& paths) {
  const std::string& real = identity;
  if (real.empty()) return false;
  // A relative or empty value is to be ignored, as the XDG rules say.
  std::string base = environment("XDG_STATE_HOME").value_or("");
  if (base.empty() || base.front() != '/') {
    const std::string home = environment("HOME").value_or("");
    if (home.empty()) return false;
    base = home + "/.local/state";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  paths.folder = base + "/vortan";
  // The name depends on the identity and its hash alone; a change to either would leave entries
  // already saved under names no longer looked for.
  paths.file = paths.folder + "/entry-" + PathHash(real) + ".json";
  paths.lock = paths.file + ".lock";
  paths.logFolder = real;
  return true;
}

// Uses paths.folder and paths.logFolder, so LocateEntryFileOf must have filled paths first. The
// hash is the same as in the entry file's name.
std::string JournalFileOf(const EntryFilePaths& paths) {
  return paths.folder + "/undo-" + PathHash(paths.logFolder) + ".txt";
}

// Returns 0 when the file was read, 2 when there is none, 100 when it is over the limit, or else
// the file system's own number. Look at the result before using bytes, which may have been resized
// before a read that failed.
int ReadPrivateFile(platform::FileSystem& files, const std::string& folder, const std::string& file,
                    std::size_t limit, std::string& bytes) {
  bytes.clear();
  // No state folder yet is no file as well; one that others could have
  // put a file into is not read at all.
  if (int r = files.CheckPrivateFolder(folder); r != 0) return r;
  platform::FileHandle h = platform::kNoFile;
  if (int r = files.OpenPrivate(file, h); r != 0) return r == 3 ? 2 : r;
  std::uint64_t size = 0;
  int r = files.Size(h, size);
  // Tested before the resize, so an oversized file never decides how much memory is taken.
  if (r == 0 && size > limit) r = 100;
  if (r == 0) {
    bytes.resize(static_cast<std::size_t>(size));
    r = files.ReadAt(h, 0, bytes.data(), bytes.size());
  }
  (void)files.Close(h);
  return r;
}

// The new bytes go to a temporary file that is then renamed over the real one. A failure before
// the rename leaves the previous file whole, and a reader finds either the old content or the new.
int WritePrivateFile(platform::FileSystem& files, const std::string& folder, const std::string& file,
                     std::string_view bytes, PrivateFileSync sync) {
  // A missing folder (2) is no failure here, since the next step makes it; any other number stops
  // the write.
  if (int r = files.CheckPrivateFolder(folder); r != 0 && r != 2) return r;
  if (int r = files.MakePrivateFolder(folder); r != 0) return r;
  const std::string temp = file + ".new";
  // A temporary file left by a crash is an older try; only writers holding
  // the file's lock come here, so it is nobody's now.
  (void)files.Remove(temp);
  platform::FileHandle h = platform::kNoFile;
  if (int r = files.CreateNew(temp, h); r != 0) return r;
  int r = files.WriteAt(h, 0, bytes.data(), bytes.size());
  // The sync must come before the rename, or the final name could lead to content that has not
  // reached the disk.
  if (r == 0 && sync == PrivateFileSync::Synced) r = files.Sync(h);
  const int closed = files.Close(h);
  // The close runs in any case, but its result counts only when nothing failed earlier, so the
  // first error is the one returned.
  if (r == 0) r = closed;
  if (r == 0) r = files.Rename(temp, file);
  if (r != 0) (void)files.Remove(temp);
  return r;
}

int ReadEntryFile(platform::FileSystem& files, const EntryFilePaths& paths, std::string& bytes) {
  return ReadPrivateFile(files, paths.folder, paths.file, kEntryFileLimit, bytes);
}

int WriteEntryFile(platform::FileSystem& files, const EntryFilePaths& paths, std::string_view bytes) {
  return WritePrivateFile(files, paths.folder, paths.file, bytes);
}

// A missing folder or file counts as success, so removing twice does no harm.
int RemoveEntryFile(platform::FileSystem& files, const EntryFilePaths& paths) {
  if (int r = files.CheckPrivateFolder(paths.folder); r != 0) return r == 2 ? 0 : r;
  const int r = files.Remove(paths.file);
  return r == 2 ? 0 : r;
}

// The bytes are kept under a new name, which is returned, or "" when the rename failed. An earlier
// file set aside for the same log is replaced.
std::string SetEntryFileAside(platform::FileSystem& files, const EntryFilePaths& paths) {
  const std::string aside = paths.file + ".damaged";
  return files.Rename(paths.file, aside) == 0 ? aside : "";
}

// Taking a lock already held succeeds at once. The lock has a file of its own because
// WritePrivateFile replaces the entry file by renaming: a lock on that would stay with the old
// file.
int EntryLock::Take(const EntryFilePaths& paths) {
  if (Held()) return 0;
  if (int r = files_.CheckPrivateFolder(paths.folder); r != 0 && r != 2) return r;
  if (int r = files_.MakePrivateFolder(paths.folder); r != 0) return r;
  platform::FileHandle h = platform::kNoFile;
  int r = files_.OpenPrivate(paths.lock, h);
  if (r == 2) {
    r = files_.CreateNew(paths.lock, h);
    if (r == platform::kFileExists) r = files_.OpenPrivate(paths.lock, h);  // another made it meanwhile
  }
  if (r != 0) return r;
  r = files_.Lock(h, 0, 1);
  if (r != 0) {
    (void)files_.Close(h);  // not locked by this handle, so closing loses nothing
    return r;
  }
  // Kept only after the lock is granted, so a failed Take leaves no handle behind and may be tried
  // again.
  handle_ = h;
  return 0;
}

// Does nothing when no lock is held. The lock file itself stays on disk for the next Take to open.
void EntryLock::Release() {
  if (!Held()) return;
  // The lock goes before the handle that holds it.
  (void)files_.Unlock(handle_, 0, 1);
  (void)files_.Close(handle_);
  handle_ = platform::kNoFile;
}

}  // namespace vortan::logrec
