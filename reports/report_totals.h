// The sums report, its chart and its page are made of: minutes per group
// (one or two fields, client then project) and per period, a record across
// a period's edge split there, gathered one record at a time, so memory grows with the groups and
// never with the records; and the intervals records cover, for the
// pictures, the gaps and the overlaps.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reports/report_chart.h"
#include "toolbase/toolbase.h"

namespace vortan::tools {

enum class ReportPeriod { Day, Week, Month };
// "2024-05-06", "2024-W19" or "2024-05".
std::string PeriodOf(const CalendarDate& date, ReportPeriod period);

// What a period column is called when the start date cannot be read.
inline constexpr std::string_view kNoDatePeriod = "no date";
// The row of a group whose field is empty.
inline constexpr std::string_view kNoValue = "(none)";

// One group at one level: its shown name, minutes per period and in all,
// and whether the entry in progress is counted in it (the page's copy of a
// row; the table, the chart and the rows for scripts read the rows where
// they lie).
struct GroupLine {
  int depth = 0;      // 0: a group of the first field; 1: of the second within it
  std::string label;  // UTF-8, control bytes as the program's glyphs
  std::map<std::string, long> byPeriod;
  long total = 0;
  bool running = false;
  bool leaf = false;   // a group of the last field given
  std::string parent;  // the label of the group it lies in (depth 1)
};

// The sums are kept compact, as a log of thousands of clients needs them:
// each group's folded text and spellings once in one arena, the groups and
// their sums per period in flat tables found by hashing, and everything put
// in order once, after the last record.
class ReportTotals {
 public:
  // fields: one or two text fields (0-based).  exact: group by the stored
  // bytes; otherwise by the text folded as find folds it, shown in the
  // spelling most of its records use (the first one seen on a tie).
  ReportTotals(std::vector<std::size_t> fields, bool exact, ReportPeriod period);

  // The field of blank-separated tags (tags = FIELD): there each tag of a
  // record is a group of its own that gets the record's whole time, so
  // the rows of that field add up to more than the total, which stays the
  // time the records took.  A record without tags is in "(none)".
  void SetTagsField(std::size_t field) { tagsField_ = field; }
  // Whether the groups at depth (0: the first field) are tags.
  bool TagsAt(int depth) const {
    return static_cast<std::size_t>(depth) < fields_.size() &&
           fields_[static_cast<std::size_t>(depth)] == tagsField_;
  }

  // Room for the groups of this many records, taken at once: the memory
  // is only used as groups come, and nothing is moved as they do.
  void Reserve(std::size_t records);
  // The system had no memory for the table of groups: the totals are not
  // whole, and Add counts nothing more.
  bool OutOfMemory() const { return outOfMemory_; }

  // Counts minutes of a record with these values to its groups.
  void Add(const std::array<std::string_view, logrec::kLogFieldCount>& values, long minutes, bool running) {
    AddRecords(values, minutes, running, 1, added_);
  }
  // The same for records summed already (a server's answer): that many
  // records alike in the grouped fields and the start's period, minutes
  // their time together; order places them among the others for the
  // spelling a group is shown in (the first seen wins a tie), so the sums
  // may come in any order.  Records whose time reaches past midnight are
  // given one at a time, as Add is, to be split there.
  void AddRecords(const std::array<std::string_view, logrec::kLogFieldCount>& values, long minutes,
                  bool running, std::uint32_t records, std::uint32_t order);

  // Puts the groups and the periods in order; once, after the last Add,
  // before anything below is read.
  void Finish();

  // A group's minutes in one period: the period's place in Periods().
  struct Cell {
    std::uint32_t period = 0;
    long minutes = 0;
  };
  // A row of the table: each group of the first field followed by its
  // groups of the second.
  struct Row {
    int depth = 0;
    bool leaf = false;
    bool running = false;
    long total = 0;
    std::size_t parent = 0;       // the row of the group it lies in (depth 1)
    std::span<const Cell> cells;  // in the order of Periods()
  };
  std::size_t RowCount() const { return order_.size(); }
  Row RowAt(std::size_t row) const;
  // The row's shown name, UTF-8, appended.
  void AppendLabel(std::string& out, std::size_t row) const;
  // Its width in columns (each code page 437 byte shows as one character).
  std::size_t LabelWidth(std::size_t row) const;

  // The periods seen, in order, "no date" last, and the minutes of each.
  const std::vector<std::string>& Periods() const { return periods_; }
  const std::vector<long>& PeriodTotals() const { return periodTotals_; }
  long Grand() const { return grand_; }
  const std::vector<std::size_t>& Fields() const { return fields_; }
  // The rows as copies, for the page.
  std::vector<GroupLine> Lines() const;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  struct Text {
    std::uint32_t at = 0, size = 0;  // in arena_
  };
  struct Spelling {
    Text text;  // code page 437
    std::uint32_t count = 0, firstSeen = 0;
    std::uint32_t next = kNone;  // the group's next spelling
  };
  // A group's sum of its first period lies in it, and the sums of other
  // periods in sums_: most groups of a log of many values have time in one
  // period only, and most records fall in the period of the one before.
  struct Group {
    Text key;
    std::uint32_t parent = kNone;  // the group of the first field it lies in
    std::uint32_t spellings = kNone;
    Cell first{kNone, 0};
    std::uint32_t lastSum = kNone;  // the one of sums_ added to last (kNone: first)
    // After Finish: its cells in cells_ (kNone: first is all).
    std::uint32_t cells = kNone, cellCount = 1;
    bool running = false;
  };
  struct Sum {
    std::uint32_t group = 0, period = 0;
    long minutes = 0;
  };
  // Open addressing over groups, taken zeroed from the system so a table
  // sized for every record but holding few groups uses only the pages its
  // groups fall on.  A slot holds the upper half of its group's hash and
  // its index + 1 (0 for empty): a probe past another group reads no group.
  struct FreeSlots {
    void operator()(std::uint64_t* slots) const;
  };

  std::string_view View(Text text) const { return std::string_view(arena_).substr(text.at, text.size); }
  Text Keep(std::string_view text);
  void MakeKey(std::string_view value);
  std::uint64_t HashOf(std::string_view key, std::uint32_t parent) const;
  std::uint32_t GroupOf(std::uint32_t parent);
  // false (and outOfMemory_) when the memory is not there.
  bool SizeGroupSlots(std::size_t slots);
  void Count(std::uint32_t group, std::string_view spelling, std::uint32_t period, long minutes, bool running,
             std::uint32_t records, std::uint32_t order);
  void CountMinutes(std::uint32_t group, std::uint32_t period, long minutes);
  std::uint32_t PeriodOfDate(std::string_view stored);
  std::uint32_t PeriodNamed(std::string name);
  std::uint32_t SumOf(std::uint32_t group, std::uint32_t period);
  const Spelling& Shown(std::size_t row) const;
  // A group to put in order: the group it lies in (its place among the
  // groups of the first field), the first eight bytes of its key as a
  // number, and its index.
  struct Entry {
    std::uint64_t prefix = 0;
    std::uint32_t top = 0, id = 0;
  };
  void SortByKey(std::vector<Entry>& entries) const;

  template <typename Visit>
  void ForEachValue(const std::array<std::string_view, logrec::kLogFieldCount>& values, std::size_t field,
                    Visit visit) const;

  std::vector<std::size_t> fields_;
  std::size_t tagsField_ = static_cast<std::size_t>(-1);
  bool exact_;
  ReportPeriod period_;
  std::string arena_;
  std::string key_;  // the key of the value in hand
  std::vector<Group> groups_;
  std::vector<Spelling> spellings_;
  std::vector<Sum> sums_;
  std::unique_ptr<std::uint64_t[], FreeSlots> groupSlots_;
  bool outOfMemory_ = false;
  std::size_t groupMask_ = 0;
  std::vector<std::uint32_t> sumSlots_;  // index + 1, 0 for empty
  std::vector<std::string> periods_;     // by id until Finish, then in order
  std::map<std::string, std::uint32_t> periodIds_;
  std::vector<long> periodTotals_;
  std::unordered_map<std::uint64_t, std::uint32_t> periodOfDate_;  // by the stored text
  std::uint64_t lastDate_ = 0;
  std::uint32_t lastPeriod_ = kNone;
  long grand_ = 0;
  std::uint32_t added_ = 0;
  // After Finish: the groups in row order, the row of each group, and the
  // cells of the groups of more than one period.
  std::vector<std::uint32_t> order_, rowOf_;
  std::vector<Cell> cells_;
};

// "h:mm" or, for invoices, hours as a decimal with two places ("1.25").
std::string FormatHours(long minutes, bool decimal);

// The times a report shows: minutes as h:mm, or hundredths of an hour for
// --decimal, where each total is rounded once and shared out among the
// rows under it (the larger remainders getting the extra hundredth), so
// the rows shown add up to the total shown at every level: the groups to
// the total line, a group's subgroups to it, the periods to the grand
// total.  Groups of tags overlap and are each rounded on their own.
class ShownHours {
 public:
  ShownHours(const ReportTotals& totals, bool decimal);
  // In units of the form shown: minutes, or hundredths of an hour.
  long Cell(std::size_t row, std::size_t cell) const { return cells_[rowAt_[row] + cell]; }
  long Total(std::size_t row) const { return totals_[row]; }
  long Period(std::size_t period) const { return periods_[period]; }
  long Grand() const { return grand_; }
  // The text of a value in those units, appended; its width.
  void Append(std::string& out, long units) const;
  std::size_t Width(long units) const;
  std::string Text(long units) const;
  bool Decimal() const { return decimal_; }

 private:
  bool decimal_;
  std::vector<std::size_t> rowAt_;  // a row's first cell in cells_
  std::vector<long> cells_, totals_, periods_;
  long grand_ = 0;
};

// An amount from minutes weighted by cents an hour (report --amount):
// rounded to a cent once, "1234.50".
std::string AmountText(long centMinutes);

// Shares target hundredths of an hour among parts given in minutes: each
// part gets its own hundredths rounded down or up, and together target.
std::vector<long> SharedHundredths(const std::vector<long>& minutes, long target);

// ---- intervals ----------------------------------------------------------

// Minutes since 1 January 1970, 00:00 local time.
using LocalMinute = std::int64_t;
constexpr LocalMinute kMinutesPerDay = 24 * 60;

// The stretch a record covers: from its start stamp to its stop stamp, or
// to the start and its elapsed time when the stop cannot be read (an entry
// stored across midnight ends the next day).  nullopt when the start
// cannot be read.
struct Interval {
  LocalMinute start = 0, stop = 0;
};
std::optional<Interval> RecordInterval(const std::array<std::string_view, logrec::kLogFieldCount>& values);

// The entry in progress as the values of a record (code page 437, the
// stamps as the record will store them, stop and elapsed up to now), for
// the commands that count it with --running.  nullopt when there is none,
// it cannot be read, or it is a revision of a stored record (counted
// already).
struct RunningEntry {
  std::array<std::string, logrec::kLogFieldCount> values;
  std::array<std::string_view, logrec::kLogFieldCount> Views() const;
  long minutes = 0;
};
std::optional<RunningEntry> ReadRunningEntry(ToolEnv& env, const LogPaths& paths);

}  // namespace vortan::tools

namespace vortan::tools {

// ---- overlaps -------------------------------------------------------------

// Two records of one network name (FN15, the workstation's user) whose
// intervals share time: different people working at once is normal in a
// shared log, the same person twice is not.
struct Overlap {
  std::string name;                    // UTF-8, as the earlier record spells it
  std::int32_t first = 0, second = 0;  // record numbers, the earlier start first
  Interval firstSpan, secondSpan;
  long minutes = 0;  // the time they share
};

// Gathers the intervals of the records it is given (numbers only, no
// texts but one folded name per network name) and finds the overlaps.
class OverlapFinder {
 public:
  void Add(std::int32_t recNo, const std::array<std::string_view, logrec::kLogFieldCount>& values);
  // Per network name in name order, by start: each record that begins
  // before an earlier one of the same name has ended.
  std::vector<Overlap> Find() const;

 private:
  struct Span {
    Interval interval;
    std::int32_t recNo = 0;
  };
  struct Name {
    std::string shown;
    std::vector<Span> spans;
  };
  std::map<std::string, Name> names_;  // by folded name
};

// "kim: record 12 (2024-05-06 09:00-10:30) overlaps record 15
// (2024-05-06 10:00-11:00) by 0:30", one line each.
void WriteOverlaps(std::ostream& out, const std::vector<Overlap>& overlaps);
// "2024-05-06 09:00".
std::string StampText(LocalMinute minute);
// "2024-05-06 09:00-10:30", the stop's date only when it is another day.
std::string SpanText(const Interval& interval);

}  // namespace vortan::tools

namespace vortan::tools {

// ---- the timeline of chart and of the page --------------------------------

// Each record of a range of days drawn over its interval, a record across
// midnight on both days, told apart by the value of one field.
struct Timeline {
  long firstDay = 0, lastDay = 0;   // DaysFromCivil
  int hourFrom = 6, hourTo = 22;    // the hours shown, widened to the records
  std::vector<std::string> groups;  // UTF-8 labels, in the order of their letters
  struct Span {
    long day = 0;
    int from = 0, to = 0;  // minutes of the day
    std::size_t group = 0;
  };
  std::vector<Span> spans;
  // The minutes a day's records cover (overlaps counted twice).
  long DayMinutes(long day) const;
};

class TimelineBuilder {
 public:
  // field: the text field whose values tell the records apart.
  TimelineBuilder(long firstDay, long lastDay, std::size_t field);
  void Add(const std::array<std::string_view, logrec::kLogFieldCount>& values);
  Timeline Build() const;

 private:
  Timeline timeline_;
  std::size_t field_;
  std::map<std::string, std::pair<std::size_t, std::string>> groupOf_;  // folded -> id, first spelling
};

}  // namespace vortan::tools

namespace vortan::tools {
// chart's lines: the hour scale, a line per day of cells (a letter per
// value, painted in its colour when colour is on; '·' or '.' marks an
// hour's first empty cell) with the day's total, the legend, and the
// length of a cell: the finest of 5 to 60 minutes that fits columns.
void WriteTimeline(std::ostream& out, const Timeline& timeline, int columns, bool colour, bool utf8);
}  // namespace vortan::tools
