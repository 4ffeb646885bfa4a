// import --from toggl: the detailed CSV export of Toggl Track.  Its columns
// are found by their names in the header row (exports differ in which and
// in what order), every column is a part, and the start and end are the
// local dates and times of the columns Start date, Start time, End date and
// End time.
#include <algorithm>
#include <cctype>

#include "formats/csv_rows.h"
#include "formats/tracker_import.h"
#include "toolbase/toolbase.h"

namespace vortan::tools {

namespace {

// The order counts: ReadTogglCsv takes entries 0 and 1 as the start's date and time and 2 and 3 as
// the end's.
constexpr std::array<std::string_view, 4> kTimeColumns = {"Start date", "Start time", "End date", "End time"};

// Case is ignored, but blanks are trimmed from a alone, so the header's cell goes first and the
// wanted name second.
bool SameColumn(std::string_view a, std::string_view b) {
  // In a text of blanks alone nothing is found, and npos + 1 wraps to 0, which leaves a empty; the
  // std::min below then keeps remove_prefix within it.
  a = a.substr(0, a.find_last_not_of(' ') + 1);
  a.remove_prefix(std::min(a.find_first_not_of(' '), a.size()));
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// "2024-03-15" and "09:05:00" (or "09:05") as the instant that local time
// names in the zone TZ gives.
std::optional<std::int64_t> LocalInstant(std::string_view date, std::string_view time) {
  const std::optional<CalendarDate> day = date.size() == 10 && date[4] == '-' ? ParseDateArgument(date)
                                                                              : std::nullopt;
  if (!day || (time.size() != 5 && time.size() != 8)) return std::nullopt;
  const std::optional<int> minutes = ParseClockMinutes(time.substr(0, 5));
  int second = 0;
  if (time.size() == 8) {
    if (time[5] != ':' || !std::isdigit(static_cast<unsigned char>(time[6])) ||
        !std::isdigit(static_cast<unsigned char>(time[7])) || time[6] > '5')
      return std::nullopt;
    second = (time[6] - '0') * 10 + (time[7] - '0');
  }
  // The length is 5 or 8 by now, so index 2 exists.
  if (!minutes || time[2] != ':') return std::nullopt;
  // The clock time comes as minutes since midnight and is split again: 09:05 is 545, so hour 545 /
  // 60 = 9 and minute 545 % 60 = 5.
  return platform::InstantOfLocalTime(
      platform::LocalTime{day->year, day->month, day->day, *minutes / 60, *minutes % 60, second, 0});
}

}  // namespace

void ReadTogglCsv(std::string_view text, TrackerInput& input) {
  // A UTF-8 byte order mark left in place would become part of the first column's name, which then
  // matches neither a time column nor a --map part.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t at = 0;
  int nextLine = 1;
  std::string error;
  std::vector<std::string> header, cells;
  if (!ReadCsvRow(text, at, nextLine, header, error))
    return input.Refuse(1, error.empty() ? "the CSV has no header row" : error);
  // ReadTrackerRecords matches the default routes and --map against these names, so they keep the
  // header's own spelling.
  for (std::string& name : header) input.partNames.push_back(name);
  std::array<std::size_t, kTimeColumns.size()> timeColumn{};
  for (std::size_t i = 0; i < kTimeColumns.size(); ++i) {
    // Of two columns with the same name the first one counts.
    const auto found = std::find_if(header.begin(), header.end(),
                                    [&](const std::string& h) { return SameColumn(h, kTimeColumns[i]); });
    if (found == header.end())
      return input.Refuse(
          1, "the header has no column \"" + std::string(kTimeColumns[i]) +
                 "\" (Toggl Track's detailed CSV export has Start date, Start time, End date and End time)");
    timeColumn[i] = static_cast<std::size_t>(found - header.begin());
  }
  for (;;) {
    // Copied before ReadCsvRow moves nextLine on, so that a refusal names the line where the row
    // begins.
    const int line = nextLine;
    if (!ReadCsvRow(text, at, nextLine, cells, error)) {
      // A fault in the CSV itself ends the reading, while a row refused below is skipped and the
      // rows after it are still checked.
      if (!error.empty()) input.Refuse(line, error);
      return;
    }
    if (cells.size() == 1 && cells[0].empty()) continue;  // an empty line
    // Equal counts keep the indexes from timeColumn and the loop over header within cells.
    if (cells.size() != header.size()) {
      input.Refuse(line,
                   std::to_string(cells.size()) + " fields, the header has " + std::to_string(header.size()));
      continue;
    }
    const std::optional<std::int64_t> start = LocalInstant(cells[timeColumn[0]], cells[timeColumn[1]]);
    const std::optional<std::int64_t> end = LocalInstant(cells[timeColumn[2]], cells[timeColumn[3]]);
    if (!start || !end) {
      // Picks the pair to quote, 0 for the start and 2 for the end; when both are wrong only the
      // start is told.
      const std::size_t d = start ? 2 : 0;
      input.Refuse(line, std::string(start ? "the end" : "the start") + " \"" + cells[timeColumn[d]] + " " +
                             cells[timeColumn[d + 1]] +
                             "\" is not a local date and time as YYYY-MM-DD HH:MM:SS");
      continue;
    }
    TrackerInterval interval;
    interval.line = line;
    interval.start = *start;
    interval.end = *end;
    // The cells are moved out here, so the times and refusals that read them must come first.
    for (std::size_t i = 0; i < header.size(); ++i)
      interval.parts.emplace_back(header[i], std::move(cells[i]));
    input.intervals.push_back(std::move(interval));
  }
}

}  // namespace vortan::tools
