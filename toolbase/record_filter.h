// Which records a reading command looks at: the FIELD=VALUE words and the
// --from/--to range that list, report, export, chart and gaps all take, and
// the names a user may call a text field by.  A filter is checked against
// each record as the reader visits it, so a command never keeps records it
// does not need.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolbase/dates.h"
#include "toolbase/log_fields.h"
#include "toolbase/options.h"
#include "toolbase/terminal_output.h"
#include "toolbase/text_output.h"
#include "toolbase/tool_env.h"
#include "toolbase/tool_log.h"

namespace vortan::tools {

// Other names configured for the text fields: the name and the 0-based
// field it stands for.
using FieldAliases = std::vector<std::pair<std::string, int>>;

// Every name of the fifteen text fields: FN01 ... FN15, the column name of
// export (the label without its colon), the label as Q7FNAMES.CFG writes
// it, and the configured aliases, each in any letter case.
struct FieldNames {
  std::array<std::string, kTextFieldCount> columns;  // LoadColumnNames
  std::array<std::string, kTextFieldCount> labels;   // UTF-8, blanks around removed
  FieldAliases aliases;
  // The field of blank-separated tags the settings name (tags = FIELD), or
  // -1: there FIELD=VALUE and FIELD!=VALUE compare whole tags.
  int tagsField = -1;
  // The 0-based field a name stands for, or -1.
  int Find(std::string_view name) const;
  // "FN01 (Client), FN02, ..." for the message that refuses a name.
  std::string Known() const;
};
// The names for the log in folder (the labels LoadLabels finds).
FieldNames LoadFieldNames(ToolEnv& env, const std::optional<std::string>& folder);

// The text as a filter or a grouping compares it: up to its trailing
// blanks, letter case folded as find folds it (code page 437).
std::string FoldedText(std::string_view cp437);
// The same, appended to out.
void AppendFoldedText(std::string& out, std::string_view cp437);

// The FIELD=VALUE words: FIELD=VALUE keeps the records whose field holds
// VALUE (folded), FIELD==VALUE those whose whole value is VALUE (folded),
// FIELD!=VALUE drops those whose field holds VALUE.  The words that keep
// one field are alternatives (either value will do); the fields are all
// required.  An empty VALUE stands for an empty field.  In the field of
// tags, FIELD=VALUE and FIELD!=VALUE look for VALUE as a whole tag.
class RecordFilter {
 public:
  // Adds the words; false, with the reason in error, for a field no name
  // stands for or a value code page 437 cannot hold.
  bool Parse(const FieldNames& names, const std::vector<std::string>& words, std::string& error);
  bool Keeps(const std::array<std::string_view, logrec::kLogFieldCount>& values) const;
  bool Empty() const { return terms_.empty(); }
  // The fields the words look at (0-based), each once.
  std::vector<std::size_t> Fields() const;
  // What a record must hold to be kept, by the words that keep values of
  // a field (not those that drop, nor those of the field of tags): a
  // condition every kept record meets, for a store to ask first.
  std::vector<logrec::SumQuestion::Holds> Needed() const;

 private:
  enum class Kind { Holds, Whole, Excludes };
  struct Term {
    std::size_t field = 0;
    Kind kind = Kind::Holds;
    std::string folded;  // FoldedText of the value
    bool tag = false;    // compared with each blank-separated word
    bool Matches(std::string_view value) const;
  };
  std::vector<Term> terms_;  // sorted by field, so a field's alternatives lie together
};

// The filter and the range of a reading command, checked on each record.
struct RecordSelection {
  DateRange range;
  RecordFilter filter;
  FieldNames names;
  // The start date lies in the range and the filter keeps the record.
  bool Keeps(const std::array<std::string_view, logrec::kLogFieldCount>& values) const;
  bool Keeps(const StoredRecord& r) const { return Keeps(r.values); }
};
// The --from/--to of parsed and the FIELD=VALUE words given; false after a
// usage message.
bool ParseSelection(ToolEnv& env, std::string_view command, const ParsedArgs& parsed,
                    const std::vector<std::string>& words, const std::optional<std::string>& folder,
                    RecordSelection& selection);

// For the commands that show days (chart, gaps): checks first ... last
// (at most longest days) and sets the selection to the records that may
// reach into them, those begun the day before included.  False after a
// usage message.
bool SelectDays(ToolEnv& env, std::string_view command, long first, long last, long longest,
                RecordSelection& selection);
// Each blank-separated word of a field of tags, once (letter case aside),
// in the order written: visit(word).  An empty field has no tags.
template <typename Visit>
void ForEachTag(std::string_view value, Visit visit) {
  std::vector<std::string> seen;
  while (true) {
    const std::size_t begin = value.find_first_not_of(' ');
    if (begin == std::string_view::npos) return;
    value.remove_prefix(begin);
    const std::size_t end = std::min(value.find(' '), value.size());
    const std::string_view word = value.substr(0, end);
    std::string folded = FoldedText(word);
    if (std::find(seen.begin(), seen.end(), folded) == seen.end()) {
      seen.push_back(std::move(folded));
      visit(word);
    }
    value.remove_prefix(end);
  }
}
// "Mon" ... "Sun" of a DaysFromCivil day.
std::string_view WeekdayAbbreviation(long day);

// What the help of a command taking filters says of them.
inline constexpr std::string_view kFilterHelp =
    "FILTER: FIELD=VALUE keeps the records whose field holds VALUE (letter case\n"
    "aside), FIELD==VALUE those whose whole value is VALUE, FIELD!=VALUE drops\n"
    "those that hold it; a field given twice takes either value.  FIELD is a\n"
    "label of Q7FNAMES.CFG, an export column name, FN01 ... FN15 or an alias.\n";

}  // namespace vortan::tools

namespace vortan::tools {

// "all dates", "2024-05-01 to 2024-05-31", "from 2024-05-01" or "to ...".
std::string RangeText(const DateRange& range);
// The zone the stored times are local to: $TZ, else the zone
// /etc/localtime names, else "local time".
std::string TimeZoneName(ToolEnv& env);
// The heading line of a listing for a reader at a terminal: the range and
// the zone, "Records: 2024-05-01 to 2024-05-31, times in Europe/Berlin".
std::string SelectionHeading(ToolEnv& env, const RecordSelection& selection);

}  // namespace vortan::tools
