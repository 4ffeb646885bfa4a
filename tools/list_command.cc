// vortan-tool list: the records at a glance, newest first, as wide as the
// terminal; or their export objects for a script.
#include <algorithm>
#include <deque>
#include <ostream>

#include "tools/record_filter.h"
#include "tools/tools.h"

namespace vortan::tools {

namespace {

// A field needs at least this many columns to be shown cut.
constexpr std::size_t kShortestCutField = 8;

// The table of lines: the fixed columns, then the fields that fit.
void WriteLines(ToolEnv& env, const std::deque<KeptRecord>& records,
                const std::array<std::string, kTextFieldCount>& columns) {
  const bool utf8 = Utf8Locale(env);
  const auto width = static_cast<std::size_t>(OutputColumns(env));
  std::vector<std::vector<std::string>> rows(records.size() + 1);
  rows[0] = {"#", "start", "elapsed"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    const KeptRecord& r = records[i];
    std::string start = IsoStamp(r.values[kStartDateField], r.values[kStartTimeField]);
    std::replace(start.begin(), start.end(), 'T', ' ');
    rows[i + 1] = {std::to_string(r.recNo), start.empty() ? "?" : start,
                   ToUtf8(WithoutTrailingBlanks(r.values[kElapsedField]))};
  }
  std::vector<std::size_t> widths;
  auto widest = [&](std::size_t column) {
    std::size_t w = 0;
    for (const auto& row : rows) w = std::max(w, DisplayWidth(row[column]));
    return w;
  };
  for (std::size_t c = 0; c < 3; ++c) widths.push_back(widest(c));
  std::size_t used = widths[0] + 2 + widths[1] + 2 + widths[2];
  // Fields from the first on, as long as they fit; one more cut to the rest
  // when enough is left.  A field empty in every record shown takes no room.
  for (int f = 0; f < kTextFieldCount; ++f) {
    std::vector<std::string> values;
    std::size_t w = DisplayWidth(columns[f]);
    bool any = false;
    for (const KeptRecord& r : records) {
      values.push_back(ToUtf8(WithoutTrailingBlanks(r.values[f])));
      any = any || !values.back().empty();
      w = std::max(w, DisplayWidth(values.back()));
    }
    if (!any) continue;
    if (used + 2 + w > width) {
      if (used + 2 + kShortestCutField > width) break;
      w = width - used - 2;
    }
    rows[0].push_back(FitToWidth(columns[f], w, utf8));
    for (std::size_t i = 0; i < values.size(); ++i) rows[i + 1].push_back(FitToWidth(values[i], w, utf8));
    widths.push_back(w);
    used += 2 + w;
    if (used + 2 >= width) break;
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string pad(widths[c] - DisplayWidth(row[c]), ' ');
      // The record number reads from the right, the rest from the left.
      line += c == 0 ? pad + row[c] : "  " + row[c] + pad;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    env.out << line << "\n";
  }
}

}  // namespace

int RunList(ToolEnv& env, std::span<const std::string> args) {
  ParsedArgs parsed;
  if (auto done = StartCommand(env, "list", args, parsed)) return *done;
  std::vector<std::string> assignments;
  std::optional<std::string> folder;
  if (!AssignmentsAndFolder(env, "list", parsed.positional, assignments, folder)) return kExitUsage;
  if (!LogIsThere(env, "list", ResolveLogPaths(env, folder))) return kExitUnreadable;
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
  // Records come oldest first; the newest `limit` are kept, newest first.
  // The views of a visit last only for it: the records kept are copies.
  std::deque<KeptRecord> kept;
  const int result = reader.ForEach(false, json, [&](const StoredRecord& r) {
    if (!selection.Keeps(r)) return;
    kept.emplace_front(r);
    if (limit != 0 && kept.size() > limit) kept.pop_back();
  });
  const std::array<std::string, kTextFieldCount>& columns = selection.names.columns;
  if (json) {
    std::vector<StoredRecord> views;
    for (const KeptRecord& k : kept) views.push_back(k.View());
    WriteJsonArray(env.out, views, columns);
  } else if (!kept.empty()) {
    // The heading is for the reader at a terminal; a pipe gets the lines alone.
    if (env.terminalColumns && env.terminalColumns() > 0) env.out << SelectionHeading(env, selection) << "\n";
    WriteLines(env, kept, columns);
  }
  env.out.flush();
  return result;
}

}  // namespace vortan::tools
