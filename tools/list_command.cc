// vortan-tool list: the records at a glance, newest first, as wide as the
// terminal; or their export objects for a script.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "settings/settings.h"
#include "toolbase/toolbase.h"
#include "tools/command_context.h"
#include "tools/export.h"
#include "tools/tool_commands.h"

namespace vortan::tools {

namespace {

// A field needs at least this many columns to be shown cut.
constexpr std::size_t kShortestCutField = 8;

// The columns a record number takes, without making its text.
std::size_t DigitsOf(std::int32_t recNo) {
  std::size_t digits = recNo < 0 ? 2 : 1;
  for (auto n = static_cast<std::int64_t>(recNo < 0 ? -static_cast<std::int64_t>(recNo) : recNo); n >= 10;
       n /= 10)
    ++digits;
  return digits;
}

// The widths of the table of lines, from a first pass over the records
// shown: the fixed columns, then each field's widest value.  Every code
// page 437 character is one column.
struct LineWidths {
  std::size_t rows = 0;
  std::array<std::size_t, 4> fixed = {1, 5, 4, 7};  // "#", "start", "stop", "elapsed"
  bool anyStop = false;  // the stop column takes room only when a record shown has one
  std::array<std::size_t, kTextFieldCount> fields{};
  std::array<bool, kTextFieldCount> any{};  // a value that is not empty

  // A record whose fields are already without their trailing blanks, and
  // the widths of its start and stop as the line shows them.
  void Add(const StoredRecord& r, std::size_t startWidth, std::size_t stopWidth) {
    ++rows;
    fixed[0] = std::max(fixed[0], DigitsOf(r.recNo));
    fixed[1] = std::max(fixed[1], startWidth);
    fixed[2] = std::max(fixed[2], stopWidth);
    anyStop = anyStop || stopWidth != 0;
    fixed[3] = std::max(fixed[3], r.values[kElapsedField].size());
    for (std::size_t f = 0; f < kTextFieldCount; ++f) {
      const std::size_t w = r.values[f].size();
      fields[f] = std::max(fields[f], w);
      any[f] = any[f] || w != 0;
    }
  }
  // The start as the line shows it: "2024-05-06 09:15", the date alone,
  // or "?"; appended to out, its length returned.
  static std::size_t AppendStart(std::string& out, const StoredRecord& r) {
    const std::size_t at = out.size();
    AppendIsoStamp(out, r.values[kStartDateField], r.values[kStartTimeField]);
    if (out.size() == at) out += '?';
    if (out.size() - at > 10) out[at + 10] = ' ';
    return out.size() - at;
  }
  // The stop beside it: "10:40" on the start's day, "2024-05-07 00:15" on
  // another, nothing when it cannot be read.
  static std::size_t AppendStop(std::string& out, const StoredRecord& r) {
    const std::size_t at = out.size();
    if (!AppendIsoStamp(out, r.values[kStopDateField], r.values[kStopTimeField]) || out.size() - at <= 10) {
      out.resize(at);
      return 0;
    }
    if (r.values[kStopDateField] == r.values[kStartDateField]) {
      out.erase(at, 11);
    } else {
      out[at + 10] = ' ';
    }
    return out.size() - at;
  }
};

// The columns of the table: the fixed ones, then fields from the first on
// as long as they fit, one more cut to the rest when enough is left; a
// field empty in every record shown takes no room.
struct LineLayout {
  std::vector<std::size_t> widths;  // of each column shown
  bool stop = false;                // the stop column is among the fixed ones
  std::size_t fixedCount = 3;       // #, start, [stop,] elapsed
  std::vector<std::size_t> fields;  // the field of each column after the fixed ones
};

LineLayout Layout(const LineWidths& seen, const std::array<std::string, kTextFieldCount>& columns,
                  std::size_t width) {
  LineLayout layout;
  layout.stop = seen.anyStop;
  layout.fixedCount = layout.stop ? 4 : 3;
  std::size_t used = 0;
  for (std::size_t c = 0; c < seen.fixed.size(); ++c) {
    if (c == 2 && !layout.stop) continue;
    layout.widths.push_back(seen.fixed[c]);
    used += (used == 0 ? 0 : 2) + seen.fixed[c];
  }
  for (std::size_t f = 0; f < kTextFieldCount; ++f) {
    if (!seen.any[f]) continue;
    std::size_t w = std::max(DisplayWidth(columns[f]), seen.fields[f]);
    if (used + 2 + w > width) {
      if (used + 2 + kShortestCutField > width) break;
      w = width - used - 2;
    }
    layout.widths.push_back(w);
    layout.fields.push_back(f);
    used += 2 + w;
    if (used + 2 >= width) break;
  }
  return layout;
}

// The records shown, kept as the lines need them while the pass measures
// the columns, so that the table is read once: the stamps, and the fields
// from the first on only as far as one line could show them (each field
// shown before another takes at least its own value's width), which
// bounds a record by the line's width.  Beyond kMostBytes the records are
// not kept, and a second pass writes the lines.
class ShownRecords {
 public:
  explicit ShownRecords(std::size_t width) : width_(width) {}

  // A record with its fields' trailing blanks dropped, and its start and
  // stop as the line shows them.
  void Add(const StoredRecord& r, std::string_view start, std::string_view stop) {
    if (full_) return;
    // Pieces of a fixed size that are never moved: no copy as they grow,
    // and no second buffer beside the first while one would.
    if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < kLongestRecord) {
      if (chunks_.size() * kChunk >= kMostBytes) {
        full_ = true;
        chunks_.clear();
        chunks_.shrink_to_fit();
        return;
      }
      chunks_.emplace_back().reserve(kChunk);
    }
    bytes_ = &chunks_.back();
    Put(&r.recNo, sizeof r.recNo);
    Value(start);
    Value(stop);
    const std::string_view elapsed = r.values[kElapsedField];
    Value(elapsed);
    // A stop of its own takes at least its width; none may take none.
    std::size_t used = DigitsOf(r.recNo) + 2 + start.size() + 2 + elapsed.size() +
                       (stop.empty() ? 0 : stop.size() + 2);
    const std::size_t countAt = bytes_->size();
    std::uint8_t count = 0;
    Put(&count, 1);
    for (std::size_t f = 0; f < kTextFieldCount && used + 2 < width_; ++f, ++count) {
      const std::string_view value = r.values[f];
      // One byte more than the widest column it could have, to tell a
      // value that is cut from one that fits.
      Value(value.substr(0, width_ - used - 2 + 1));
      if (!value.empty()) used += 2 + value.size();
    }
    (*bytes_)[countAt] = static_cast<char>(count);
  }
  bool Full() const { return full_; }
  // The records are kept elsewhere already (sorted by start): the lines
  // are written from there, not from a second copy.
  void KeepNone() {
    full_ = true;
    chunks_.clear();
  }
  // Each record kept, as a record whose fields not kept are empty, with
  // its start and stop as the line shows them.
  template <typename Take>
  void Each(Take&& take) const {
    for (const std::string& chunk : chunks_) {
      std::size_t at = 0;
      while (at < chunk.size()) {
        StoredRecord r;
        std::memcpy(&r.recNo, chunk.data() + at, sizeof r.recNo);
        at += sizeof r.recNo;
        const std::string_view start = Next(chunk, at);
        const std::string_view stop = Next(chunk, at);
        r.values[kElapsedField] = Next(chunk, at);
        const auto count = static_cast<std::uint8_t>(chunk[at++]);
        for (std::size_t f = 0; f < count; ++f) r.values[f] = Next(chunk, at);
        take(r, start, stop);
      }
    }
  }

 private:
  static constexpr std::size_t kMostBytes = 8 << 20, kChunk = 1 << 20;
  // A field holds at most 255 bytes.
  static constexpr std::size_t kLongestRecord = 64 + (kTextFieldCount + 3) * (2 + 256);

  void Put(const void* data, std::size_t size) { bytes_->append(static_cast<const char*>(data), size); }
  void Value(std::string_view text) {
    const auto size = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF));
    Put(&size, sizeof size);
    Put(text.data(), size);
  }
  static std::string_view Next(const std::string& chunk, std::size_t& at) {
    std::uint16_t size = 0;
    std::memcpy(&size, chunk.data() + at, sizeof size);
    at += sizeof size;
    const std::string_view text(chunk.data() + at, size);
    at += size;
    return text;
  }

  std::size_t width_;
  std::vector<std::string> chunks_;
  std::string* bytes_ = nullptr;
  bool full_ = false;
};

// Trailing blanks dropped from the line that begins at start of out.
void EndLine(std::string& out, std::size_t start) {
  while (out.size() > start && out.back() == ' ') out.pop_back();
  out += '\n';
}

// Stored text as the terminal shows it: UTF-8, or outside a UTF-8 locale
// each character beyond ASCII as the program's stand-in (as FitToWidth).
// Control bytes are shown as their glyphs (or stand-ins), never sent: an
// escape sequence stored in a field must not reach the terminal.
void AppendShown(std::string& out, std::string_view cp437, bool utf8) {
  if (utf8) {
    AppendOutputText(out, cp437, true);
    return;
  }
  for (const char c : cp437) {
    const auto b = static_cast<std::uint8_t>(c);
    const bool plain = b >= 0x20 && b < 0x7F;
    out += plain ? c : platform::Cp437StandIn(b);
  }
}

// One record's line, written straight into out: the number from the right,
// the rest from the left, each field cut to its column as FitToWidth cuts
// (code page 437 text is one column a character).
void AppendRecordLine(std::string& out, const LineLayout& layout, const StoredRecord& r,
                      std::string_view startText, std::string_view stopText, bool utf8) {
  const std::size_t start = out.size();
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(r.recNo));
  const auto pad = [&](std::size_t width, std::size_t shown) {
    if (width > shown) out.append(width - shown, ' ');
  };
  pad(layout.widths[0], static_cast<std::size_t>(n));
  out.append(digits, static_cast<std::size_t>(n));
  out += "  ";
  out += startText;
  pad(layout.widths[1], startText.size());
  out += "  ";
  if (layout.stop) {
    out += stopText;
    pad(layout.widths[2], stopText.size());
    out += "  ";
  }
  const std::string_view elapsed = WithoutTrailingBlanks(r.values[kElapsedField]);
  AppendShown(out, elapsed, utf8);
  pad(layout.widths[layout.fixedCount - 1], elapsed.size());
  for (std::size_t c = 0; c < layout.fields.size(); ++c) {
    const std::size_t w = layout.widths[c + layout.fixedCount];
    const std::string_view value = WithoutTrailingBlanks(r.values[layout.fields[c]]);
    out += "  ";
    if (value.size() <= w) {
      AppendShown(out, value, utf8);
      pad(w, value.size());
    } else if (w > 0) {
      AppendShown(out, value.substr(0, w - 1), utf8);
      out += utf8 ? "\u2026" : "~";
    }
  }
  EndLine(out, start);
}

// One line of the table: the record number from the right, the rest from
// the left, trailing blanks dropped.
void AppendLine(std::string& out, const LineLayout& layout, const std::vector<std::string>& cells) {
  const std::size_t start = out.size();
  for (std::size_t c = 0; c < cells.size(); ++c) {
    // A record changed since the first pass may be wider than it measured.
    const std::size_t shown = DisplayWidth(cells[c]);
    const std::size_t pad = layout.widths[c] > shown ? layout.widths[c] - shown : 0;
    if (c == 0) {
      out.append(pad, ' ');
      out += cells[c];
    } else {
      out += "  ";
      out += cells[c];
      out.append(pad, ' ');
    }
  }
  EndLine(out, start);
}

// The records kept for --sort start, each in one piece of a few large
// blocks: its values one after the other (the text fields without their
// trailing blanks, which nothing shown keeps), then its memo, so a log of
// many records costs about their stored bytes and a small header each,
// not a heap block of its own.
class CompactRecords {
 public:
  void Reserve(std::size_t records) { headers_.reserve(records); }
  void Add(const StoredRecord& r) {
    std::size_t bytes = r.memo.size();
    for (std::size_t i = 0; i < r.values.size(); ++i)
      bytes += (i < kTextFieldCount ? WithoutTrailingBlanks(r.values[i]) : r.values[i]).size();
    char* text = Room(bytes);
    Header h;
    h.recNo = r.recNo;
    h.deleted = r.deleted;
    h.text = text;
    std::size_t at = 0;
    for (std::size_t i = 0; i < r.values.size(); ++i) {
      const std::string_view value = i < kTextFieldCount ? WithoutTrailingBlanks(r.values[i]) : r.values[i];
      std::memcpy(text + at, value.data(), value.size());
      at += value.size();
      h.ends[i] = static_cast<std::uint16_t>(at);
    }
    std::memcpy(text + at, r.memo.data(), r.memo.size());
    h.memoLength = static_cast<std::uint32_t>(r.memo.size());
    headers_.push_back(h);
  }
  std::size_t Size() const { return headers_.size(); }
  std::int32_t RecNo(std::size_t i) const { return headers_[i].recNo; }
  StoredRecord View(std::size_t i) const {
    const Header& h = headers_[i];
    StoredRecord r;
    r.recNo = h.recNo;
    r.deleted = h.deleted;
    for (std::size_t f = 0, at = 0; f < r.values.size(); at = h.ends[f++])
      r.values[f] = std::string_view(h.text + at, h.ends[f] - at);
    r.memo = std::string_view(h.text + h.ends.back(), h.memoLength);
    return r;
  }
  // Puts the records in the order rank gives (smaller first).
  template <typename Rank>
  void Sort(Rank rank) {
    std::sort(headers_.begin(), headers_.end(),
              [&](const Header& a, const Header& b) { return rank(a.recNo) < rank(b.recNo); });
  }

 private:
  struct Header {
    std::int32_t recNo = 0;
    bool deleted = false;
    std::uint32_t memoLength = 0;
    const char* text = nullptr;
    // The values lie within one record's bytes (at most 512).
    std::array<std::uint16_t, logrec::kLogFieldCount> ends{};
  };
  static constexpr std::size_t kBlock = 1 << 20;

  char* Room(std::size_t bytes) {
    if (blocks_.empty() || used_ + bytes > blockSize_) {
      blockSize_ = std::max(kBlock, bytes);
      blocks_.push_back(std::make_unique<char[]>(blockSize_));
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    used_ += bytes;
    return at;
  }

  std::vector<Header> headers_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0, blockSize_ = 0;
};

}  // namespace

int RunList(ToolEnv& env, std::span<const std::string> args) {
  CommandContext c("list", env);
  if (auto done = c.Begin(args)) return *done;
  ParsedArgs& parsed = c.parsed;
  const std::vector<std::string>& assignments = parsed.fieldWords;
  const std::optional<std::string>& folder = parsed.folder;
  if (!LogIsThere(env, c.name, c.Log())) return kExitUnreadable;
  RecordSelection selection;
  if (!ParseSelection(env, c.name, parsed, assignments, folder, selection)) return kExitUsage;
  std::size_t limit = 0;  // 0: all
  if (const auto text = parsed.Value("--limit")) {
    const bool number = !text->empty() && text->size() <= 9 &&
                        std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
    limit = number ? std::stoul(*text) : 0;
    if (limit == 0)
      return UsageError(env, c.name, "--limit " + *text + ": give a number of records, 1 or more");
  }
  const bool json = parsed.Has("--json");
  const std::optional<std::string> sortGiven = parsed.Value("--sort");
  const std::string sort = sortGiven ? *sortGiven : UserSettingsOf(env).sort.value_or("number");
  if (sort != "start" && sort != "number")
    return UsageError(env, c.name, "--sort " + sort + ": give start or number");

  LogReader reader(env, c.name, ReadUnderLocks(env, parsed));
  if (!reader.Open(c.Log())) return kExitUnreadable;
  if (!json) reader.ReadOnlyRange(selection.range);
  const std::array<std::string, kTextFieldCount>& columns = selection.names.columns;
  // Newest first from the last record down, stopping at the limit: nothing
  // is kept beyond the record being written.  A limit makes the first read
  // of the table that small.
  LogReader::Pass pass;
  pass.newestFirst = true;
  pass.readMemos = json;
  pass.firstWindow = static_cast<std::int32_t>(std::min<std::size_t>(limit, 1 << 20));
  std::size_t shown = 0;
  int result = kExitOk;
  // By start stamp the order is not the file's: the records shown are
  // found by their stamps first, then kept, so memory grows with the
  // records shown and not with the log.
  CompactRecords byStart;
  if (sort == "start") {
    // A start as a number that sorts as the stamp does (0, last, when it cannot be read).
    std::vector<std::pair<std::int64_t, std::int32_t>> starts;
    LogReader::Pass keys = pass;
    keys.readMemos = false;
    keys.firstWindow = 0;
    result = reader.Scan(keys, [&](const StoredRecord& r) {
      if (!selection.Keeps(r)) return true;
      const std::optional<CalendarDate> date = ParseStoredDate(r.values[kStartDateField]);
      const std::optional<int> minute = ParseClockMinutes(r.values[kStartTimeField]);
      const std::int64_t key = date ? (DaysFromCivil(*date) * 1440LL + minute.value_or(-1)) * 2 + 1 : 0;
      starts.emplace_back(key, r.recNo);
      return true;
    });
    std::sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a > b; });
    if (limit != 0 && starts.size() > limit) starts.resize(limit);
    // Each chosen record's place in the stamps' order, found by its number.
    std::vector<std::pair<std::int32_t, std::uint32_t>> rank;
    rank.reserve(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i)
      rank.emplace_back(starts[i].second, static_cast<std::uint32_t>(i));
    std::sort(rank.begin(), rank.end());
    auto placeOf = [&](std::int32_t recNo) -> std::optional<std::uint32_t> {
      const auto at = std::lower_bound(rank.begin(), rank.end(),
                                       std::pair<std::int32_t, std::uint32_t>{recNo, 0});
      if (at == rank.end() || at->first != recNo) return std::nullopt;
      return at->second;
    };
    byStart.Reserve(starts.size());
    starts = {};
    LogReader::Pass again = keys;
    again.readMemos = json;
    again.quiet = true;
    (void)reader.Scan(again, [&](const StoredRecord& r) {
      if (placeOf(r.recNo)) byStart.Add(r);
      return true;
    });
    byStart.Sort([&](std::int32_t recNo) { return *placeOf(recNo); });
  }
  // A template, not a std::function: the call per record is inlined.
  auto each = [&](auto&& take) {
    shown = 0;
    if (sort == "start") {
      for (std::size_t i = 0; i < byStart.Size(); ++i) take(byStart.View(i));
      return result;
    }
    return reader.Scan(pass, [&](const StoredRecord& r) {
      if (!selection.Keeps(r)) return true;
      take(r);
      return limit == 0 || ++shown < limit;
    });
  };
  if (json) {
    WriteJsonArray(env.out, columns, [&](const RecordSink& add) { result = each(add); });
    env.out.flush();
    return result;
  }
  // One pass measures the columns and keeps the records for the lines; a
  // second writes them only when they were too many to keep.
  const auto width = static_cast<std::size_t>(OutputColumns(env));
  LineWidths seen;
  ShownRecords kept(width);
  if (sort == "start") kept.KeepNone();
  std::string start, stop;
  StoredRecord trimmed;
  result = each([&](const StoredRecord& r) {
    // Each field trimmed once, here, for both the widths and the lines kept.
    trimmed.recNo = r.recNo;
    for (std::size_t f = 0; f < kTextFieldCount; ++f) trimmed.values[f] = WithoutTrailingBlanks(r.values[f]);
    trimmed.values[kElapsedField] = WithoutTrailingBlanks(r.values[kElapsedField]);
    start.clear();
    stop.clear();
    const std::size_t startWidth = LineWidths::AppendStart(start, r);
    seen.Add(trimmed, startWidth, LineWidths::AppendStop(stop, r));
    kept.Add(trimmed, start, stop);
  });
  if (seen.rows == 0) {
    env.out.flush();
    return result;
  }
  // The heading is for the reader at a terminal; a pipe gets the lines alone.
  if (env.terminalColumns && env.terminalColumns() > 0) env.out << SelectionHeading(env, selection) << "\n";
  const bool utf8 = Utf8Locale(env);
  const LineLayout layout = Layout(seen, columns, width);
  std::string lines;
  std::vector<std::string> cells = {"#", "start", "elapsed"};
  if (layout.stop) cells.insert(cells.begin() + 2, "stop");
  for (const std::size_t f : layout.fields)
    cells.push_back(FitToWidth(columns[f], layout.widths[cells.size()], utf8));
  AppendLine(lines, layout, cells);
  auto line = [&](const StoredRecord& r, std::string_view startText, std::string_view stopText) {
    AppendRecordLine(lines, layout, r, startText, stopText, utf8);
    // Handed on in large pieces: the stream's cost per call outweighs a line's.
    if (lines.size() >= 256 * 1024) {
      env.out << lines;
      lines.clear();
    }
  };
  if (kept.Full()) {
    pass.quiet = true;
    (void)each([&](const StoredRecord& r) {
      start.clear();
      stop.clear();
      LineWidths::AppendStart(start, r);
      LineWidths::AppendStop(stop, r);
      line(r, start, stop);
    });
  } else {
    kept.Each(line);
  }
  env.out << lines;
  env.out.flush();
  return result;
}

}  // namespace vortan::tools
