// The filter words and field names every reading command shares.
#include "toolbase/record_filter.h"

#include <algorithm>
#include <cctype>

#include "textkit/textkit.h"
#include "toolbase/record_values.h"

namespace vortan::tools {

namespace {

// Compares byte by byte for names typed by the user. The casts to unsigned char are required, as
// toupper is undefined for negative char values.
bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Maps one byte to one byte, so folding never changes a text's length or positions.
char Folded(char c) { return static_cast<char>(textkit::UpperCp437(static_cast<std::uint8_t>(c))); }

// Whether value, folded, holds folded; no copy of the value is made (a
// field is at most 68 bytes, so the plain search is quick).
bool FoldedHolds(std::string_view value, std::string_view folded) {
  // Without this test the subtraction-free loop would merely find nothing; an empty folded,
  // however, passes it and is held by every value, which is why Term::Matches sends empty words to
  // FoldedEquals.
  if (folded.size() > value.size()) return false;
  for (std::size_t at = 0; at + folded.size() <= value.size(); ++at) {
    std::size_t i = 0;
    while (i < folded.size() && Folded(value[at + i]) == folded[i]) ++i;
    if (i == folded.size()) return true;
  }
  return false;
}

// With equal sizes the search can only try offset 0, so holding means being equal. The second
// argument must already be folded, as in FoldedHolds.
bool FoldedEquals(std::string_view value, std::string_view folded) {
  return value.size() == folded.size() && FoldedHolds(value, folded);
}

}  // namespace

std::string FoldedText(std::string_view cp437) {
  std::string text;
  AppendFoldedText(text, cp437);
  return text;
}

void AppendFoldedText(std::string& out, std::string_view cp437) {
  const std::string_view trimmed = WithoutTrailingBlanks(cp437);
  // Marks where the text already in out ends, so that only the appended part is folded.
  const std::size_t at = out.size();
  out.append(trimmed);
  for (std::size_t i = at; i < out.size(); ++i) out[i] = Folded(out[i]);
}

// The order decides when names clash: FN names and column names first, then labels, then aliases.
// An alias spelled like another field's label therefore never reaches its own field.
int FieldNames::Find(std::string_view name) const {
  if (name.empty()) return -1;
  const int byColumn = FindTextField(name, columns);
  if (byColumn >= 0) return byColumn;
  for (int i = 0; i < kTextFieldCount; ++i)
    if (!labels[i].empty() && SameLetters(name, labels[i])) return i;
  // An alias whose field number lies outside 0 to 14 is passed over, so the result can index the
  // arrays of text fields.
  for (const auto& [alias, field] : aliases)
    if (field >= 0 && field < kTextFieldCount && SameLetters(name, alias)) return field;
  return -1;
}

std::string FieldNames::Known() const {
  std::string known;
  for (int i = 0; i < kTextFieldCount; ++i) {
    const std::string_view name = logrec::kLogTableFields[i].Name;
    // The column name is added in brackets only where it differs from the FN name.
    known += (i ? ", " : "") + std::string(name) + (columns[i] != name ? " (" + columns[i] + ")" : "");
  }
  return known;
}

FieldNames LoadFieldNames(ToolEnv& env, const std::optional<std::string>& folder) {
  FieldNames names;
  const std::array<std::string, kTextFieldCount> labels = LoadLabels(env, folder);
  // Made from the raw labels, because ColumnNames does its own trimming; the labels kept for Find
  // are stripped and converted just below.
  names.columns = ColumnNames(labels, kExportColumns);
  for (int i = 0; i < kTextFieldCount; ++i) names.labels[i] = ToUtf8(Stripped(labels[i]));
  const settings::UserSettings& settings = UserSettingsOf(env);
  for (const settings::FieldAlias& alias : settings.aliases)
    names.aliases.emplace_back(alias.name, alias.field);
  // This must follow the filling of columns, labels and aliases, since Find searches all three and
  // the tags setting may use any of them. An unknown name only prints a message: tagsField stays
  // -1 and loading goes on.
  if (settings.tags) {
    names.tagsField = names.Find(*settings.tags);
    if (names.tagsField < 0)
      env.err << "vortan-tool: " << settings.path << ": tags = " << *settings.tags
              << ": no such field; no field holds tags\n";
  }
  return names;
}

// Trailing blanks are cut first, so a field of blanks counts as empty. An empty folded matches
// just such a field, for every kind: FN01= keeps records with an empty FN01 and FN01!= drops them.
bool RecordFilter::Term::Matches(std::string_view value) const {
  value = WithoutTrailingBlanks(value);
  // For tags "red blue", the word "red" matches and "re" does not. A VALUE with a blank inside
  // matches no tag. FIELD==VALUE skips this branch and compares the whole field.
  if (tag && !folded.empty() && kind != Kind::Whole) {
    bool found = false;
    ForEachTag(value, [&](std::string_view word) { found = found || FoldedEquals(word, folded); });
    return found;
  }
  if (folded.empty() || kind == Kind::Whole) return FoldedEquals(value, folded);
  return FoldedHolds(value, folded);
}

// Terms are added to those already present. On false, the terms of earlier words remain and have
// not been sorted, so the filter must not be used.
bool RecordFilter::Parse(const FieldNames& names, const std::vector<std::string>& words, std::string& error) {
  for (const std::string& word : words) {
    const std::size_t eq = word.find('=');
    if (eq == std::string::npos) {
      error = word + ": give FIELD=VALUE";
      return false;
    }
    std::string_view name(word.data(), eq), value(word);
    value.remove_prefix(eq + 1);
    Term term;
    // The split is at the first '=', so "FN01!=abc" arrives as name "FN01!" and value "abc", while
    // "FN01==abc" arrives as "FN01" and "=abc". In "FN01!==x" the second '=' stays part of the
    // value.
    if (name.ends_with('!')) {
      term.kind = Kind::Excludes;
      name.remove_suffix(1);
    } else if (value.starts_with('=')) {
      term.kind = Kind::Whole;
      value.remove_prefix(1);
    }
    const int field = names.Find(name);
    if (field < 0) {
      error = "no field " + std::string(name) + " (the fields: " + names.Known() + ")";
      return false;
    }
    std::string cp437, why;
    // Stored values are in code page 437, so the word is converted before folding; otherwise the
    // bytes of accented letters would not compare.
    if (!FromUtf8(value, cp437, why)) {
      error = word + ": " + why;
      return false;
    }
    term.field = static_cast<std::size_t>(field);
    term.folded = FoldedText(cp437);
    // field is 0 or more here, so a tagsField of -1 marks no term.
    term.tag = field == names.tagsField;
    terms_.push_back(std::move(term));
  }
  // Fields, Needed and Keeps walk runs of equal field and rely on this order. Unsorted, the
  // alternatives FN01=a and FN01=b could split into two runs and both be required.
  std::stable_sort(terms_.begin(), terms_.end(),
                   [](const Term& a, const Term& b) { return a.field < b.field; });
  return true;
}

// Includes fields that only FIELD!=VALUE words look at, unlike Needed.
std::vector<std::size_t> RecordFilter::Fields() const {
  std::vector<std::size_t> fields;
  for (const Term& term : terms_)
    if (fields.empty() || fields.back() != term.field) fields.push_back(term.field);  // sorted by field
  return fields;
}

// Builds one entry per field, its words being alternatives. FN01=ab FN01=cd FN02!=x gives a single
// entry, for FN01, with "AB" and "CD".
std::vector<logrec::SumQuestion::Holds> RecordFilter::Needed() const {
  std::vector<logrec::SumQuestion::Holds> needed;
  for (std::size_t at = 0; at < terms_.size();) {
    const std::size_t field = terms_[at].field;
    logrec::SumQuestion::Holds holds;
    holds.field = field;
    bool tags = false;
    for (; at < terms_.size() && terms_[at].field == field; ++at) {
      const Term& t = terms_[at];
      tags = tags || t.tag;
      // The flag asks for equality instead of containment; an empty word needs it, as every value
      // contains the empty text.
      if (t.kind != Kind::Excludes)
        holds.any.push_back({t.folded, t.kind == Kind::Whole || t.folded.empty()});
    }
    // A field with only excluding words has nothing in any and is left out; an entry without
    // alternatives could not be met.
    if (!tags && !holds.any.empty()) needed.push_back(std::move(holds));
  }
  return needed;
}

// With FN01=a FN01=b FN02!=x, a record holding "b" in FN01 passes the first run, then is dropped
// if FN02 holds "x". An empty filter keeps every record.
bool RecordFilter::Keeps(const std::array<std::string_view, logrec::kLogFieldCount>& values) const {
  // Per field: no word that drops it may match, and when words keep that
  // field, one of them must.
  for (std::size_t at = 0; at < terms_.size();) {
    const std::size_t field = terms_[at].field;
    bool wanted = false, kept = false;
    for (; at < terms_.size() && terms_[at].field == field; ++at) {
      const Term& t = terms_[at];
      const bool matches = t.Matches(values[field]);
      if (t.kind == Kind::Excludes) {
        // An excluding match decides at once, even if another word on the same field has already
        // matched.
        if (matches) return false;
      } else {
        wanted = true;
        kept = kept || matches;
      }
    }
    if (wanted && !kept) return false;
  }
  return true;
}

// Without a range the start date is not even parsed, so an odd date cannot drop the record. The
// date test comes before the filter.
bool RecordSelection::Keeps(const std::array<std::string_view, logrec::kLogFieldCount>& values) const {
  return (!range.Limited() || range.Contains(ParseStoredDate(values[kStartDateField]))) &&
         filter.Keeps(values);
}

bool SelectDays(ToolEnv& env, std::string_view command, long first, long last, long longest,
                RecordSelection& selection) {
  if (last < first) return UsageError(env, command, "--from comes after --to"), false;
  // Both ends count: 1 to 7 May differ by 6, which passes a longest of 7, while 1 to 8 May is
  // refused.
  if (last - first >= longest)
    return UsageError(env, command, "give a range of at most " + std::to_string(longest) + " days"), false;
  // One day earlier, so that a record begun before midnight and running into the first day is
  // still selected.
  selection.range.from = first - 1;
  selection.range.to = last;
  return true;
}

std::string_view WeekdayAbbreviation(long day) {
  static constexpr std::array<std::string_view, 7> kNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  // IsoWeekday has to give 0 for Monday to 6 for Sunday, as the result indexes the table
  // unchecked.
  return kNames[static_cast<std::size_t>(IsoWeekday(day))];
}

bool ParseSelection(ToolEnv& env, std::string_view command, const ParsedArgs& parsed,
                    const std::vector<std::string>& words, const std::optional<std::string>& folder,
                    RecordSelection& selection) {
  // Dates come first, so a bad range is refused before the labels and settings are read.
  if (!ParseDateRange(env, command, parsed, selection.range)) return false;
  selection.names = LoadFieldNames(env, folder);
  std::string error;
  if (!selection.filter.Parse(selection.names, words, error)) {
    (void)UsageError(env, command, error);
    return false;
  }
  return true;
}

}  // namespace vortan::tools

namespace vortan::tools {

// Prints the bounds as they stand; after SelectDays, the start shown is the day before the first
// one asked for.
std::string RangeText(const DateRange& range) {
  if (range.from && range.to)
    return IsoDate(CivilFromDays(*range.from)) + " to " + IsoDate(CivilFromDays(*range.to));
  if (range.from) return "from " + IsoDate(CivilFromDays(*range.from));
  if (range.to) return "up to " + IsoDate(CivilFromDays(*range.to));
  return "all dates";
}

std::string TimeZoneName(ToolEnv& env) {
  if (std::optional<std::string> tz = env.getenv("TZ"); tz && !tz->empty()) {
    // A leading colon is allowed in TZ and is not part of the name: ":Europe/Berlin" gives
    // "Europe/Berlin". A lone ":" falls through to the link.
    if (tz->front() == ':') tz->erase(0, 1);
    if (!tz->empty()) return *tz;
  }
  const std::string real = env.files.RealPath("/etc/localtime");
  const std::size_t zoneinfo = real.find("zoneinfo/");
  // 9 is the length of "zoneinfo/": "/usr/share/zoneinfo/Europe/Berlin" gives "Europe/Berlin".
  if (zoneinfo != std::string::npos) return real.substr(zoneinfo + 9);
  return "local time";
}

// The filter's words are not repeated, just noted, as in "Records: all dates, filtered; times in
// Europe/Berlin".
std::string SelectionHeading(ToolEnv& env, const RecordSelection& selection) {
  return "Records: " + RangeText(selection.range) + (selection.filter.Empty() ? "" : ", filtered") +
         "; times in " + TimeZoneName(env);
}

}  // namespace vortan::tools
