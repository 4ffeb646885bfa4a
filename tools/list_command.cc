// vortan-tool list: the records at a glance, newest first, as wide as the
// terminal; or their export objects for a script.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>
#include <ostream>

#include "tools/export.h"
#include "tools/record_filter.h"
#include "tools/tools.h"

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

  void Add(const StoredRecord& r) {
    ++rows;
    fixed[0] = std::max(fixed[0], std::to_string(r.recNo).size());
    fixed[1] = std::max(fixed[1], StartText(r).size());
    fixed[2] = std::max(fixed[2], WithoutTrailingBlanks(r.values[kElapsedField]).size());
    for (std::size_t f = 0; f < kTextFieldCount; ++f) {
      const std::size_t w = WithoutTrailingBlanks(r.values[f]).size();
      fields[f] = std::max(fields[f], w);
      any[f] = any[f] || w != 0;
    }
  }
  static std::string StartText(const StoredRecord& r) {
    std::string start = IsoStamp(r.values[kStartDateField], r.values[kStartTimeField]);
    std::replace(start.begin(), start.end(), 'T', ' ');
    return start.empty() ? "?" : start;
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
  const std::size_t last = out.find_last_not_of(' ');
  out.erase(last == std::string::npos || last < start ? start : last + 1);
  out += '\n';
}

}  // namespace

int RunList(ToolEnv& env, std::span<const std::string> args) {
  ParsedArgs parsed;
  if (auto done = StartCommand(env, "list", args, parsed)) return *done;
  std::vector<std::string> assignments;
  std::optional<std::string> folder;
  if (!AssignmentsAndFolder(env, "list", parsed.positional, assignments, folder)) return kExitUsage;
  RecordSelection selection;
  if (!ParseSelection(env, "list", parsed, assignments, folder, selection)) return kExitUsage;
  std::size_t limit = 0;  // 0: all
  if (const auto text = parsed.Value("--limit")) {
    const bool number = !text->empty() && text->size() <= 9 &&
                        std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
    limit = number ? std::stoul(*text) : 0;
    if (limit == 0) return UsageError(env, "list", "--limit " + *text + ": give a number of records, 1 or more");
  }
  const bool json = parsed.Has("--json");

  LogReader reader(env, "list", ReadUnderLocks(env, parsed));
  if (!reader.Open(ResolveLogPaths(env, folder))) return kExitUnreadable;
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
  // Two passes: the first measures the columns, the second writes the lines.
  LineWidths seen;
  result = each([&](const StoredRecord& r) { seen.Add(r); });
  if (seen.rows == 0) {
    env.out.flush();
    return result;
  }
  // The heading is for the reader at a terminal; a pipe gets the lines alone.
  if (env.terminalColumns && env.terminalColumns() > 0) env.out << SelectionHeading(env, selection) << "\n";
  const bool utf8 = Utf8Locale(env);
  const LineLayout layout = Layout(seen, columns, static_cast<std::size_t>(OutputColumns(env)));
  std::string lines;
  std::vector<std::string> cells = {"#", "start", "elapsed"};
  for (const std::size_t f : layout.fields) cells.push_back(FitToWidth(columns[f], layout.widths[cells.size()], utf8));
  AppendLine(lines, layout, cells);
  pass.quiet = true;
  (void)each([&](const StoredRecord& r) {
    cells.clear();
    cells.push_back(std::to_string(r.recNo));
    cells.push_back(LineWidths::StartText(r));
    cells.push_back(ToUtf8(WithoutTrailingBlanks(r.values[kElapsedField])));
    for (const std::size_t f : layout.fields)
      cells.push_back(FitToWidth(ToUtf8(WithoutTrailingBlanks(r.values[f])), layout.widths[cells.size()], utf8));
    AppendLine(lines, layout, cells);
    // Handed on in large pieces: the stream's cost per call outweighs a line's.
    if (lines.size() >= 256 * 1024) {
      env.out << lines;
      lines.clear();
    }
  });
  env.out << lines;
  env.out.flush();
  return result;
}

}  // namespace vortan::tools
