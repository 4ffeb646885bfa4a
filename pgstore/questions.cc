// The questions the server answers by itself: sums of elapsed time per
// group for a report, and the records of a range of days from the index on
// the start stamps, so that neither has every record sent to the client.
// Only the texts this code writes become part of a statement (the column
// names of the fields asked for, the log's quoted table); every value the
// user gave is a bound parameter.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "pgstore/pgstore.h"
#include "textkit/textkit.h"

namespace vortan::pgstore {

namespace {

using Params = std::vector<std::optional<std::string>>;

// "fn01" .. "fn15": the column of a text field.
std::string FieldColumn(std::size_t field) {
  char name[8];
  std::snprintf(name, sizeof name, "fn%02zu", field + 1);
  return name;
}

const char* TruncUnit(logrec::StartPeriod period) {
  switch (period) {
    case logrec::StartPeriod::Day:
      return "day";
    case logrec::StartPeriod::Week:
      return "week";  // from Monday, as the ISO weeks the report names
    case logrec::StartPeriod::Month:
      break;
  }
  return "month";
}

// The start stamps within the days from .. to, as a condition on the
// index's column, its values appended to params.
std::string StartWithin(const std::optional<std::string>& from, const std::optional<std::string>& to,
                        Params& params) {
  std::string condition;
  if (from) {
    params.push_back(*from);
    condition = "start_at >= $" + std::to_string(params.size()) + "::date";
  }
  if (to) {
    params.push_back(*to);
    condition += (condition.empty() ? "" : " AND ") + std::string("start_at < $") +
                 std::to_string(params.size()) + "::date + 1";
  }
  return condition;
}

// The pattern for LIKE that every text whose folded letters hold folded
// (find's folding of code page 437) matches: each letter that folding
// touches (one it folds, or one it folds to) stands for any character, the
// rest for themselves.  A cheap sieve that keeps a little more than the
// filter, which the caller applies to every answer; the server's own
// folding (its locale's) is never asked.
std::string LikePattern(std::string_view folded, bool whole) {
  static const std::array<bool, 256> touched = [] {
    std::array<bool, 256> made{};
    for (int c = 0; c < 256; ++c) {
      const std::uint8_t upper = textkit::UpperCp437(static_cast<std::uint8_t>(c));
      if (upper != c) made[static_cast<std::size_t>(c)] = made[upper] = true;
    }
    return made;
  }();
  std::string pattern = whole ? "" : "%";
  for (const char c : folded) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (touched[byte]) {
      pattern += '_';
      continue;
    }
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += platform::Cp437ToUtf8(std::string(1, c));
  }
  if (!whole) pattern += '%';
  return pattern;
}

// The question's texts a field must hold, as a condition, its values
// appended to params; "" when there are none.
std::string HoldsCondition(const std::vector<logrec::SumQuestion::Holds>& holds, Params& params) {
  std::string condition;
  for (const logrec::SumQuestion::Holds& h : holds) {
    if (h.field >= 15 || h.any.empty()) continue;
    std::string any;
    for (const logrec::SumQuestion::Holds::Text& text : h.any) {
      params.push_back(LikePattern(text.folded, text.whole));
      any += (any.empty() ? "" : " OR ") + FieldColumn(h.field) + " LIKE $" + std::to_string(params.size());
    }
    condition += (condition.empty() ? "(" : " AND (") + any + ")";
  }
  return condition;
}

std::int64_t Number(const std::optional<std::string_view>& text) {
  return text ? std::strtoll(std::string(*text).c_str(), nullptr, 10) : 0;
}

}  // namespace

Outcome Database::Sum(const logrec::SumQuestion& question, const std::function<void(const Sums&)>& visit) {
  std::vector<std::size_t> fields;
  for (const std::size_t f : question.fields)
    if (f < 15 && std::find(fields.begin(), fields.end(), f) == fields.end()) fields.push_back(f);
  std::string columns;
  for (const std::size_t f : fields) columns += ", " + FieldColumn(f);
  Params params = {TruncUnit(question.period)};
  // A record the typed columns do not hold exactly (raw) is looked at
  // whatever its mark, so that the caller learns of it and reads the
  // records itself; deleted ones count nothing.
  std::string where = "NOT deleted OR raw IS NOT NULL";
  if (question.from || question.to)
    where = "(" + where + ") AND ((" + StartWithin(question.from, question.to, params) +
            ") OR start_at IS NULL)";
  // A record kept as bytes is looked at whatever it holds, so that the
  // caller learns of it.
  if (const std::string holds = HoldsCondition(question.holds, params); !holds.empty())
    where = "(" + where + ") AND (" + holds + " OR raw IS NOT NULL)";
  // A record with time after the midnight that follows its start is split
  // there by the client, as a pass over the records splits it: it stays a
  // group of its own, keyed by its number (the elapsed time counts only as
  // a clock time, hh:mm up to 23:59, as the client reads it); so does a
  // record kept as bytes.
  const std::string sql =
      "SELECT min(recno), count(*), sum(elapsed_minutes) FILTER (WHERE elapsed_minutes < 1440), "
      "count(elapsed_minutes) FILTER (WHERE elapsed_minutes < 1440), bool_or(raw IS NOT NULL), alone, "
      "to_char(min(start_at), 'YYYY-MM-DD HH24:MI:SS'), to_char(min(stop_at), 'YYYY-MM-DD HH24:MI:SS'), "
      "min(elapsed_minutes)" +
      columns + " FROM (SELECT recno, elapsed_minutes, raw, start_at, stop_at" + columns +
      ", CASE WHEN raw IS NOT NULL OR (elapsed_minutes BETWEEN 1 AND 1439 AND start_at IS NOT NULL AND "
      "(stop_at IS NULL OR stop_at::date <> start_at::date)) THEN recno END AS alone FROM " +
      RecordsTable() + " WHERE " + where + ") AS r GROUP BY date_trunc($1, start_at), alone" + columns;
  // The planner takes every record for a group of its own (the key of the
  // ones alone), and would sort them all on the disk rather than hash
  // them in its default memory: the groups are few, and this gives room.
  if (Outcome o = Exec("SET work_mem = '64MB'", {}); !o.Ok()) return o;
  Sums sums;
  return Stream(sql, params, [&](const Values& v) {
    sums.firstRecNo = static_cast<std::int32_t>(Number(v[0]));
    sums.records = Number(v[1]);
    sums.minutes = Number(v[2]);
    sums.unreadable = sums.records - Number(v[3]);
    sums.raw = v[4] == "t";
    sums.whole = v[5].has_value();
    sums.row = Row();
    if (v[6]) sums.row.start = std::string(*v[6]);
    // Records summed together stop on their start's date: nothing of them
    // is split.
    sums.row.stop = sums.whole ? (v[7] ? std::optional<std::string>(*v[7]) : std::nullopt) : sums.row.start;
    if (sums.whole && v[8]) sums.row.elapsedMinutes = static_cast<std::int32_t>(Number(v[8]));
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (v[9 + i]) sums.row.fields[fields[i]] = std::string(*v[9 + i]);
    visit(sums);
  });
}

Outcome Database::StartingIn(const std::optional<std::string>& from, const std::optional<std::string>& to,
                             bool includeDeleted, std::int64_t most, std::vector<std::int32_t>& recNos) {
  recNos.clear();
  Params params;
  std::string within = StartWithin(from, to, params);
  if (within.empty()) within = "true";
  // Both halves are served by the index on start_at; a record kept as its
  // bytes may carry a mark that is neither, which the pass tells of.
  params.push_back(std::to_string(most + 1));
  const std::string sql = "SELECT recno FROM " + RecordsTable() + " WHERE (" + within +
                          (includeDeleted ? "" : " AND (NOT deleted OR raw IS NOT NULL)") +
                          ") OR start_at IS NULL ORDER BY recno LIMIT $" + std::to_string(params.size());
  return Stream(sql, params,
                [&](const Values& v) { recNos.push_back(static_cast<std::int32_t>(Number(v[0]))); });
}

}  // namespace vortan::pgstore
