// vortan-tool list: the records at a glance, newest first, as wide as the
// terminal; or their export objects for a script.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/command_context.h"
#include "tools/export.h"
#include "tools/log_fields.h"
#include "tools/options.h"
#include "tools/record_filter.h"
#include "tools/terminal_output.h"
#include "tools/text_output.h"
#include "tools/tool_commands.h"
#include "tools/tool_env.h"
#include "tools/tool_log.h"

namespace vortan::tools {

namespace {

// A field needs at least this many columns to be shown cut.
constexpr std::size_t kShortestCutField = 8;

// The widths of the table of lines, from a first pass over the records
// shown: the fixed columns, then each field's widest value.  Every code
// page 437 character is one column.
struct LineWidths {
  std::size_t rows = 0;
  std::array<std::size_t, 3> fixed = {1, 5, 7};  // "#", "start", "elapsed"
  std::array<std::size_t, kTextFieldCount> fields{};
  std::array<bool, kTextFieldCount> any{};  // a value that is not empty

  // A record, its fields without their trailing blanks, and the width of
  // its start as the line shows it.
  void Add(const StoredRecord& r, std::size_t startWidth) {
    ++rows;
    fixed[0] = std::max(fixed[0], std::to_string(r.recNo).size());
    fixed[1] = std::max(fixed[1], startWidth);
    fixed[2] = std::max(fixed[2], WithoutTrailingBlanks(r.values[kElapsedField]).size());
    for (std::size_t f = 0; f < kTextFieldCount; ++f) {
      const std::size_t w = WithoutTrailingBlanks(r.values[f]).size();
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
};

// The columns of the table: the fixed ones, then fields from the first on
// as long as they fit, one more cut to the rest when enough is left; a
// field empty in every record shown takes no room.
struct LineLayout {
  std::vector<std::size_t> widths;  // of each column shown
  std::vector<std::size_t> fields;  // the field of each column after the fixed three
};

LineLayout Layout(const LineWidths& seen, const std::array<std::string, kTextFieldCount>& columns,
                  std::size_t width) {
  LineLayout layout;
  layout.widths.assign(seen.fixed.begin(), seen.fixed.end());
  std::size_t used = seen.fixed[0] + 2 + seen.fixed[1] + 2 + seen.fixed[2];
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

  // A record with its fields' trailing blanks dropped, and its start as
  // the line shows it.
  void Add(const StoredRecord& r, std::string_view start) {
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
    const std::string_view elapsed = r.values[kElapsedField];
    Value(elapsed);
    std::size_t used = std::to_string(r.recNo).size() + 2 + start.size() + 2 + elapsed.size();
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
  // Each record kept, as a record whose fields not kept are empty, with
  // its start as the line shows it.
  void Each(const std::function<void(const StoredRecord&, std::string_view)>& take) const {
    for (const std::string& chunk : chunks_) {
      std::size_t at = 0;
      while (at < chunk.size()) {
        StoredRecord r;
        std::memcpy(&r.recNo, chunk.data() + at, sizeof r.recNo);
        at += sizeof r.recNo;
        const std::string_view start = Next(chunk, at);
        r.values[kElapsedField] = Next(chunk, at);
        const auto count = static_cast<std::uint8_t>(chunk[at++]);
        for (std::size_t f = 0; f < count; ++f) r.values[f] = Next(chunk, at);
        take(r, start);
      }
    }
  }

 private:
  static constexpr std::size_t kMostBytes = 8 << 20, kChunk = 1 << 20;
  // A field holds at most 255 bytes.
  static constexpr std::size_t kLongestRecord = 64 + (kTextFieldCount + 2) * (2 + 256);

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
                      std::string_view startText, bool utf8) {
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
  const std::string_view elapsed = WithoutTrailingBlanks(r.values[kElapsedField]);
  AppendShown(out, elapsed, utf8);
  pad(layout.widths[2], elapsed.size());
  for (std::size_t c = 0; c < layout.fields.size(); ++c) {
    const std::size_t w = layout.widths[c + 3];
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
  auto each = [&](const std::function<void(const StoredRecord&)>& take) {
    shown = 0;
    return reader.Scan(pass, [&](const StoredRecord& r) {
      if (!selection.Keeps(r)) return true;
      take(r);
      return limit == 0 || ++shown < limit;
    });
  };
  int result = kExitOk;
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
  std::string start;
  result = each([&](const StoredRecord& r) {
    StoredRecord trimmed = r;
    for (std::size_t f = 0; f < kTextFieldCount; ++f) trimmed.values[f] = WithoutTrailingBlanks(r.values[f]);
    trimmed.values[kElapsedField] = WithoutTrailingBlanks(r.values[kElapsedField]);
    start.clear();
    seen.Add(trimmed, LineWidths::AppendStart(start, r));
    kept.Add(trimmed, start);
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
  for (const std::size_t f : layout.fields)
    cells.push_back(FitToWidth(columns[f], layout.widths[cells.size()], utf8));
  AppendLine(lines, layout, cells);
  auto line = [&](const StoredRecord& r, std::string_view startText) {
    AppendRecordLine(lines, layout, r, startText, utf8);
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
      LineWidths::AppendStart(start, r);
      line(r, start);
    });
  } else {
    kept.Each(line);
  }
  env.out << lines;
  env.out.flush();
  return result;
}

}  // namespace vortan::tools
