// Sums per group and period, gathered one record at a time; the intervals
// records cover; the entry in progress as a record.
#include "reports/report_totals.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "logrec/logrec.h"
#include "toolbase/toolbase.h"

namespace vortan::tools {

// The zero-padded parts, largest first, make the names sort as text in calendar order, which
// Finish relies on.
std::string PeriodOf(const CalendarDate& date, ReportPeriod period) {
  char text[32];
  switch (period) {
    case ReportPeriod::Day:
      return IsoDate(date);
    case ReportPeriod::Month:
      std::snprintf(text, sizeof text, "%04d-%02d", date.year, date.month);
      return text;
    case ReportPeriod::Week: {
      // The year is the ISO week's own, not the date's: 2024-12-30 falls in 2025-W01.
      const IsoWeek week = IsoWeekOf(date);
      std::snprintf(text, sizeof text, "%04d-W%02d", week.year, week.week);
      return text;
    }
  }
  return "";
}

std::string FormatHours(long minutes, bool decimal) {
  if (!decimal) return HoursMinutes(minutes);
  // Hundredths of an hour, rounded half up: 10 minutes are 0.17.
  const long hundredths = (minutes * 100 + 30) / 60;
  char text[32];
  std::snprintf(text, sizeof text, "%ld.%02ld", hundredths / 100, hundredths % 100);
  return text;
}

namespace {

// Half up, as FormatHours rounds: 10 minutes are 0.17.
long RoundedHundredths(long minutes) {
  // Integer division cuts toward zero, so a negative is rounded as its positive and the sign put
  // back: 10 gives 17 and -10 gives -17.
  return minutes >= 0 ? (minutes * 100 + 30) / 60 : -((-minutes * 100 + 30) / 60);
}

}  // namespace

// The unit is minutes times cents an hour: 90 minutes at 5000 cents are 450000, which divided by
// 60 make 7500 cents, shown as 75.00.
std::string AmountText(long centMinutes) {
  const long cents = centMinutes >= 0 ? (centMinutes + 30) / 60 : -((30 - centMinutes) / 60);
  char text[40];
  // The sign is written on its own because the whole part loses it below one unit: -50 cents have
  // a whole part of 0 and must read -0.50.
  std::snprintf(text, sizeof text, "%s%ld.%02ld", cents < 0 ? "-" : "", std::labs(cents) / 100,
                std::labs(cents) % 100);
  return text;
}

// Shares target out so that the shown parts add up to it. Each part is first cut down, then the
// missing hundredths go to the largest remainders. Three rows of 10 minutes against 50 start at 16
// each, 48 in all, and end as 17, 17, 16.
std::vector<long> SharedHundredths(const std::vector<long>& minutes, long target) {
  std::vector<long> shares(minutes.size());
  std::vector<std::size_t> byRemainder(minutes.size());
  long given = 0;
  for (std::size_t i = 0; i < minutes.size(); ++i) {
    shares[i] = minutes[i] * 100 / 60;
    given += shares[i];
    byRemainder[i] = i;
  }
  // The loops below take a remainder by the number of rows, which must not be 0.
  if (minutes.empty()) return shares;
  // The largest remainders first, the earlier row on a tie.
  std::stable_sort(byRemainder.begin(), byRemainder.end(), [&](std::size_t a, std::size_t b) {
    return minutes[a] * 100 % 60 > minutes[b] * 100 % 60;
  });
  // A total shared out by its own group may lie a hundredth off its rows'
  // sum either way, so the extra may be more than the rows or less than 0.
  for (std::size_t k = 0; given < target; ++k, ++given) ++shares[byRemainder[k % byRemainder.size()]];
  // Takes the surplus back from the smallest remainders first. The first round passes over shares
  // already at 0; later rounds take from them too, so the loop is sure to end.
  for (std::size_t k = 0; given > target; ++k) {
    const std::size_t i = byRemainder[byRemainder.size() - 1 - k % byRemainder.size()];
    if (shares[i] > 0 || k >= byRemainder.size()) {
      --shares[i];
      --given;
    }
  }
  return shares;
}

// All rows' cells lie in one flat vector, and rowAt_ tells where each row's begin. Values are
// minutes, or hundredths of an hour when decimal, and Append reads them by the same flag.
ShownHours::ShownHours(const ReportTotals& totals, bool decimal) : decimal_(decimal) {
  const std::size_t rows = totals.RowCount();
  rowAt_.resize(rows);
  totals_.resize(rows);
  // The rows as they lie are kept only where they are shared out.
  std::vector<ReportTotals::Row> r(decimal ? rows : 0);
  for (std::size_t row = 0; row < rows; ++row) {
    const ReportTotals::Row here = totals.RowAt(row);
    rowAt_[row] = cells_.size();
    for (const ReportTotals::Cell& c : here.cells) cells_.push_back(c.minutes);
    totals_[row] = here.total;
    if (decimal) r[row] = here;
  }
  periods_ = totals.PeriodTotals();
  grand_ = totals.Grand();
  // Minutes are shown exactly, so only decimal hours need the sharing below.
  if (!decimal) return;

  // The grand total is rounded first and everything else is fitted under it: periods to the grand
  // total, tops to both, inner rows to their top.
  grand_ = RoundedHundredths(totals.Grand());
  periods_ = SharedHundredths(totals.PeriodTotals(), grand_);
  // One level's members (a row, and a cell of it or kTotalCell) share a
  // shown total, or are each rounded alone where they overlap.
  constexpr std::size_t kTotalCell = static_cast<std::size_t>(-1);
  using Member = std::pair<std::size_t, std::size_t>;
  // Reads the unrounded minutes from the kept rows, because the values in cells_ and totals_ are
  // overwritten as the sharing goes on.
  auto minutesOf = [&](const Member& m) {
    return m.second == kTotalCell ? r[m.first].total : r[m.first].cells[m.second].minutes;
  };
  // Returns a reference to the stored value, so share can write a row's total and a cell in the
  // same way.
  auto shown = [&](const Member& m) -> long& {
    return m.second == kTotalCell ? totals_[m.first] : cells_[rowAt_[m.first] + m.second];
  };
  // Overlapping members can add up to more than target. Sharing would then take time off them, so
  // each is rounded by itself and target is not used.
  auto share = [&](const std::vector<Member>& members, bool overlap, long target) {
    std::vector<long> parts;
    for (const Member& m : members) parts.push_back(minutesOf(m));
    const std::vector<long> shares = overlap ? parts : SharedHundredths(parts, target);
    for (std::size_t i = 0; i < members.size(); ++i)
      shown(members[i]) = overlap ? RoundedHundredths(parts[i]) : shares[i];
  };
  // The tops first, then the rows under each top against its shown values.
  std::vector<Member> topTotals;
  // One list per period column; a cell's period number is the index here.
  std::vector<std::vector<Member>> topCells(periods_.size());
  for (std::size_t row = 0; row < rows; ++row) {
    if (r[row].depth != 0) continue;
    topTotals.push_back({row, kTotalCell});
    for (std::size_t c = 0; c < r[row].cells.size(); ++c)
      topCells[r[row].cells[c].period].push_back({row, c});
  }
  share(topTotals, totals.TagsAt(0), grand_);
  for (std::size_t p = 0; p < periods_.size(); ++p) share(topCells[p], totals.TagsAt(0), periods_[p]);
  // Relies on the row order Finish makes: each top is directly followed by its rows of depth 1.
  for (std::size_t top = 0; top < rows;) {
    std::size_t next = top + 1;
    std::vector<Member> subTotals;
    // Keyed by period, since the same period can sit at a different cell index in the top and in
    // each inner row.
    std::map<std::uint32_t, std::vector<Member>> subCells;
    for (; next < rows && r[next].depth == 1; ++next) {
      subTotals.push_back({next, kTotalCell});
      for (std::size_t c = 0; c < r[next].cells.size(); ++c)
        subCells[r[next].cells[c].period].push_back({next, c});
    }
    if (!subTotals.empty()) {
      share(subTotals, totals.TagsAt(1), totals_[top]);
      for (std::size_t c = 0; c < r[top].cells.size(); ++c) {
        const auto it = subCells.find(r[top].cells[c].period);
        // The target is the top's cell as already shared out above, so the tops have to be done
        // before this loop.
        if (it != subCells.end()) share(it->second, totals.TagsAt(1), cells_[rowAt_[top] + c]);
      }
    }
    top = next;
  }
}

void ShownHours::Append(std::string& out, long units) const {
  if (!decimal_) return AppendHours(out, units, false);
  char text[32];
  const long whole = units / 100, part = units % 100;
  // A whole part of 0 carries no sign, so it is added by hand: -17 gives -0.17. For -117 the whole
  // part is -1 and brings its own, giving -1.17.
  std::snprintf(text, sizeof text, "%s%ld.%02ld", units < 0 && whole == 0 ? "-" : "", whole,
                part < 0 ? -part : part);
  out += text;
}

std::size_t ShownHours::Width(long units) const {
  if (!decimal_) return HoursWidth(units, false);
  return Text(units).size();
}

std::string ShownHours::Text(long units) const {
  std::string text;
  Append(text, units);
  return text;
}

// Both slot tables start at 64 and grow by doubling. Their sizes must stay powers of two, because
// a slot is found by masking the hash with size less one.
ReportTotals::ReportTotals(std::vector<std::size_t> fields, bool exact, ReportPeriod period)
    : fields_(std::move(fields)), exact_(exact), period_(period), sumSlots_(64, 0) {
  SizeGroupSlots(64);
}

namespace {

// The multiplication carries differences into the high bits, and the shift brings them down to the
// low bits that the mask keeps.
std::size_t SumHash(std::uint32_t group, std::uint32_t period) {
  std::uint64_t h = ((static_cast<std::uint64_t>(group) << 32) | period) * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

// A group's place among others starts with its first eight bytes as a
// number: most keys differ there, and a number compares at once.
std::uint64_t Prefix(std::string_view text) {
  // The first byte ends up highest, so numbers compare as the bytes would. A shorter text is
  // filled with zero bytes: "ab" becomes 0x6162000000000000. Equal prefixes still need the whole
  // keys compared.
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < 8; ++i)
    prefix = prefix << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0U);
  return prefix;
}

// A group slot holds the upper half of the hash above the group's number plus one. The plus one
// keeps a used slot from being 0, which marks an empty one.
constexpr std::uint64_t kTagBits = ~0xFFFFFFFFULL;

}  // namespace

// The slots come from calloc, so they must go back through free rather than delete.
void ReportTotals::FreeSlots::operator()(std::uint64_t* slots) const { std::free(slots); }

// Makes room for one new group per record and field. 1000 records with two fields give 2001
// groups, and the slots double from 64 until three quarters of them suffice, at 4096.
void ReportTotals::Reserve(std::size_t records) {
  const std::size_t groups = records * fields_.size() + 1;
  groups_.reserve(groups);
  spellings_.reserve(groups);
  // A field holds 68 bytes at most; most hold far fewer.
  arena_.reserve(groups * 32);
  std::size_t slots = groupMask_ + 1;
  while (slots * 3 < groups * 4) slots *= 2;
  if (slots > groupMask_ + 1) SizeGroupSlots(slots);
}

// Returns an offset and a length instead of a view, because the arena may move its bytes when it
// grows.
ReportTotals::Text ReportTotals::Keep(std::string_view text) {
  const Text kept{static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(text.size())};
  arena_.append(text);
  return kept;
}

// Leaves the result in key_, where GroupOf reads it. The next call overwrites it, so the group has
// to be looked up before another key is made.
void ReportTotals::MakeKey(std::string_view value) {
  key_.clear();
  if (!exact_) {
    AppendFoldedText(key_, value);
    return;
  }
  // Byte grouping in the order of the text shown, as report always had it.
  AppendOutputText(key_, value, true);
  // A blank value takes the shown placeholder as its key, so it also sorts by that text.
  if (key_.empty()) key_ = kNoValue;
}

// The parent is mixed in so that the same second-field value under different tops starts at
// different slots.
std::uint64_t ReportTotals::HashOf(std::string_view key, std::uint32_t parent) const {
  return std::hash<std::string_view>{}(key) ^ (static_cast<std::uint64_t>(parent) * 0x9E3779B97F4A7C15ULL);
}

// Builds a table of the given size, a power of two, and enters every group again. If memory runs
// out the old table stays in use and outOfMemory_ makes AddRecords ignore further records.
bool ReportTotals::SizeGroupSlots(std::size_t slots) {
  auto* zeroed = static_cast<std::uint64_t*>(std::calloc(slots, sizeof(std::uint64_t)));
  if (!zeroed) {
    outOfMemory_ = true;
    return false;
  }
  groupSlots_.reset(zeroed);
  groupMask_ = slots - 1;
  for (std::uint32_t g = 0; g < groups_.size(); ++g) {
    // The hash is worked out again from the key, since a slot keeps only its upper half.
    const std::uint64_t hash = HashOf(View(groups_[g].key), groups_[g].parent);
    std::size_t to = hash & groupMask_;
    while (groupSlots_[to] != 0) to = (to + 1) & groupMask_;
    groupSlots_[to] = (hash & kTagBits) | (g + 1);
  }
  return true;
}

// Finds the group of key_ under parent or adds it, stepping to the next slot on a collision. The
// search ends at an empty slot, so the table must never be full.
std::uint32_t ReportTotals::GroupOf(std::uint32_t parent) {
  const std::uint64_t hash = HashOf(key_, parent);
  std::size_t at = hash & groupMask_;
  for (; groupSlots_[at] != 0; at = (at + 1) & groupMask_) {
    // The stored half of the hash rules out most other groups without reading their keys.
    if ((groupSlots_[at] & kTagBits) != (hash & kTagBits)) continue;
    // The cast drops the hash half, leaving the group's number.
    const auto id = static_cast<std::uint32_t>(groupSlots_[at] - 1);
    if (groups_[id].parent == parent && View(groups_[id].key) == key_) return id;
  }
  Group group;
  group.key = Keep(key_);
  group.parent = parent;
  groups_.push_back(group);
  const auto id = static_cast<std::uint32_t>(groups_.size() - 1);
  // Entered before any growth: if the larger table cannot be had, the group must still be found in
  // this one.
  groupSlots_[at] = (hash & kTagBits) | (id + 1);
  // At most three quarters full; a table that cannot grow still has room
  // for this group, and Add takes no more.
  if (groups_.size() * 4 > (groupMask_ + 1) * 3) (void)SizeGroupSlots((groupMask_ + 1) * 2);
  return id;
}

// Works as GroupOf does, for a pair of group and period. The returned index holds only until
// Finish sorts sums_.
std::uint32_t ReportTotals::SumOf(std::uint32_t group, std::uint32_t period) {
  const std::size_t mask = sumSlots_.size() - 1;
  std::size_t at = SumHash(group, period) & mask;
  for (; sumSlots_[at] != 0; at = (at + 1) & mask) {
    const Sum& s = sums_[sumSlots_[at] - 1];
    if (s.group == group && s.period == period) return sumSlots_[at] - 1;
  }
  sums_.push_back({group, period, 0});
  const auto id = static_cast<std::uint32_t>(sums_.size() - 1);
  sumSlots_[at] = id + 1;
  // Kept at most half full: with 64 slots, the 33rd sum doubles the table to 128 and all sums are
  // entered anew.
  if (sums_.size() * 2 > sumSlots_.size()) {
    sumSlots_.assign(sumSlots_.size() * 2, 0);
    const std::size_t grown = sumSlots_.size() - 1;
    for (std::uint32_t s = 0; s < sums_.size(); ++s) {
      std::size_t to = SumHash(sums_[s].group, sums_[s].period) & grown;
      while (sumSlots_[to] != 0) to = (to + 1) & grown;
      sumSlots_[to] = s + 1;
    }
  }
  return id;
}

// Numbers periods in the order they are met. periods_ and periodTotals_ grow together, so one
// number fits both until Finish puts them in order.
std::uint32_t ReportTotals::PeriodNamed(std::string name) {
  auto [at, added] = periodIds_.try_emplace(std::move(name), static_cast<std::uint32_t>(periods_.size()));
  if (added) {
    periods_.push_back(at->first);
    periodTotals_.push_back(0);
  }
  return at->second;
}

std::uint32_t ReportTotals::PeriodOfDate(std::string_view stored) {
  // A stored date is eight bytes ("05/06/24"): each text's period is
  // worked out once and found again by the text as a number.
  if (stored.size() != 8) return PeriodNamed(std::string(kNoDatePeriod));
  std::uint64_t text = 0;
  // The number serves only to tell texts apart, so the machine's byte order does not matter.
  std::memcpy(&text, stored.data(), sizeof text);
  // Neighbouring records often share a date, and then even the map lookup is saved.
  if (lastPeriod_ != kNone && text == lastDate_) return lastPeriod_;
  auto [at, added] = periodOfDate_.try_emplace(text, 0);
  if (added) {
    // A date that cannot be read goes under the no-date period, and that answer is remembered as
    // well.
    const std::optional<CalendarDate> start = ParseStoredDate(stored);
    at->second = PeriodNamed(start ? PeriodOf(*start, period_) : std::string(kNoDatePeriod));
  }
  lastDate_ = text;
  return lastPeriod_ = at->second;
}

// Adds records to a group and to the spelling they use. The spellings form a chain linked by
// index, not by pointer, because the vector may move when one is added; last is the link to
// extend.
void ReportTotals::Count(std::uint32_t id, std::string_view spelling, std::uint32_t period, long minutes,
                         bool running, std::uint32_t records, std::uint32_t order) {
  std::uint32_t s = groups_[id].spellings, last = kNone;
  while (s != kNone && View(spellings_[s].text) != spelling) {
    last = s;
    s = spellings_[s].next;
  }
  if (s == kNone) {
    Spelling added;
    added.text = Keep(spelling);
    added.firstSeen = order;
    spellings_.push_back(added);
    s = static_cast<std::uint32_t>(spellings_.size() - 1);
    (last == kNone ? groups_[id].spellings : spellings_[last].next) = s;
  }
  spellings_[s].count += records;
  // The minimum keeps the earliest place even when records arrive out of order.
  spellings_[s].firstSeen = std::min(spellings_[s].firstSeen, order);
  CountMinutes(id, period, minutes);
  groups_[id].running = groups_[id].running || running;
}

void ReportTotals::CountMinutes(std::uint32_t id, std::uint32_t period, long minutes) {
  Group& group = groups_[id];
  // The first period's minutes live in the group itself, and only further periods take an entry in
  // sums_. A group met in March and then April keeps March in first and April in sums_.
  if (group.first.period == kNone) group.first.period = period;
  if (group.first.period == period) {
    group.first.minutes += minutes;
  } else {
    // The last sum used is remembered, so a run of records in one period needs no hash lookup.
    if (group.lastSum == kNone || sums_[group.lastSum].period != period) group.lastSum = SumOf(id, period);
    sums_[group.lastSum].minutes += minutes;
  }
}

template <typename Visit>
void ReportTotals::ForEachValue(const std::array<std::string_view, logrec::kLogFieldCount>& values,
                                std::size_t field, Visit visit) const {
  const std::string_view value = WithoutTrailingBlanks(values[field]);
  // Only the tags field is split. A blank one is still visited once, so its record counts under
  // the placeholder group.
  if (field != tagsField_ || value.find_first_not_of(' ') == std::string_view::npos) {
    visit(value);
    return;
  }
  ForEachTag(value, visit);
}

void ReportTotals::AddRecords(const std::array<std::string_view, logrec::kLogFieldCount>& values,
                              long minutes, bool running, std::uint32_t records, std::uint32_t order) {
  // Once the group table could not grow, more groups could fill it and leave the search in GroupOf
  // without an end.
  if (outOfMemory_) return;
  const std::uint32_t period = PeriodOfDate(values[kStartDateField]);
  // A record that runs past midnight into the next period counts the time
  // after the edge there, as chart and gaps draw it; its total stays its
  // elapsed time.  Most records stop on their start date, which the
  // stored texts tell without reading the stamps.
  std::uint32_t later = kNone;
  long laterMinutes = 0;
  if (minutes > 0 && values[kStopDateField] != values[kStartDateField]) {
    if (const std::optional<Interval> interval = RecordInterval(values)) {
      // The first midnight after the start. Grouped by month, a record from January 31 at 23:00 to
      // February 1 at 01:30 has 60 minutes before it and 90 after.
      const LocalMinute midnight = (interval->start / kMinutesPerDay + 1) * kMinutesPerDay;
      // A record that stops exactly at midnight has no time on the next day and is not split.
      if (interval->stop > midnight) {
        const std::uint32_t next =
            PeriodNamed(PeriodOf(CivilFromDays(static_cast<long>(midnight / kMinutesPerDay)), period_));
        if (next != period) {
          later = next;
          // The elapsed minutes may be fewer than the clock span. They fill the time before
          // midnight first: 40 minutes elapsed with 60 to midnight leave 0 for the later period,
          // never less than 0.
          laterMinutes = minutes - std::min<long>(minutes, midnight - interval->start);
        }
      }
    }
  }
  const long earlierMinutes = minutes - laterMinutes;
  added_ = std::max(added_, order + 1);
  // A record with several tags counts in full under each of them.
  ForEachValue(values, fields_[0], [&](std::string_view first) {
    MakeKey(first);
    // Taken before the second field is visited, because MakeKey there overwrites key_.
    const std::uint32_t group = GroupOf(kNone);
    Count(group, first, period, earlierMinutes, running, records, order);
    if (later != kNone) CountMinutes(group, later, laterMinutes);
    if (fields_.size() > 1)
      ForEachValue(values, fields_[1], [&](std::string_view second) {
        MakeKey(second);
        // The first group is the parent, so the same value under another top is a separate group.
        const std::uint32_t inner = GroupOf(group);
        Count(inner, second, period, earlierMinutes, running, records, order);
        if (later != kNone) CountMinutes(inner, later, laterMinutes);
      });
  });
  // Counted once per record outside the visits, so several tags do not swell the totals of periods
  // or the grand total.
  periodTotals_[period] += earlierMinutes;
  if (later != kNone) periodTotals_[later] += laterMinutes;
  grand_ += minutes;
}

void ReportTotals::SortByKey(std::vector<Entry>& entries) const {
  // By top, then prefix, a byte at a time from the last (each pass keeps
  // the order of the one before); a byte all entries share takes no pass.
  // Then the entries of one top and prefix by their whole keys.
  constexpr int kBytes = 12;
  // Bytes 0 to 7 are the prefix and 8 to 11 the top, lowest first. The top is sorted last and so
  // decides first.
  auto byteOf = [](const Entry& e, int b) {
    return static_cast<std::size_t>(b < 8 ? e.prefix >> (8 * b) & 0xFF : e.top >> (8 * (b - 8)) & 0xFF);
  };
  std::vector<std::array<std::uint32_t, 256>> counts(kBytes);
  for (auto& c : counts) c.fill(0);
  // One run counts for all passes, since moving entries about does not change how many have a
  // given byte.
  for (const Entry& e : entries)
    for (int b = 0; b < kBytes; ++b) ++counts[static_cast<std::size_t>(b)][byteOf(e, b)];
  std::vector<Entry> other(entries.size());
  for (int b = 0; b < kBytes; ++b) {
    auto& count = counts[static_cast<std::size_t>(b)];
    if (entries.empty() || count[byteOf(entries.front(), b)] == entries.size()) continue;
    // Turns the counts into starting places: counts of 2, 0 and 3 become 0, 2 and 2.
    std::uint32_t at = 0;
    for (std::uint32_t& c : count) {
      const std::uint32_t here = c;
      c = at;
      at += here;
    }
    // Entries are taken in their present order and each start moves up by one, which keeps the
    // order of earlier passes.
    for (const Entry& e : entries) other[count[byteOf(e, b)]++] = e;
    entries.swap(other);
  }
  for (std::size_t from = 0; from < entries.size();) {
    std::size_t to = from + 1;
    while (to < entries.size() && entries[to].top == entries[from].top &&
           entries[to].prefix == entries[from].prefix)
      ++to;
    if (to - from > 1)
      std::sort(entries.begin() + static_cast<std::ptrdiff_t>(from),
                entries.begin() + static_cast<std::ptrdiff_t>(to), [&](const Entry& a, const Entry& b) {
                  return View(groups_[a.id].key) < View(groups_[b.id].key);
                });
    from = to;
  }
}

// Turns the order of arrival into the order shown. Call it after the last record: periods get new
// numbers and sums_ is sorted, but the lookup tables used while adding still hold the old numbers.
void ReportTotals::Finish() {
  // The periods by name, "no date" last.
  std::vector<std::uint32_t> byName(periods_.size());
  for (std::uint32_t p = 0; p < byName.size(); ++p) byName[p] = p;
  std::sort(byName.begin(), byName.end(), [&](std::uint32_t a, std::uint32_t b) {
    // If just one of the two is the no-date period, the other comes first; otherwise the names
    // decide.
    const bool lateA = periods_[a] == kNoDatePeriod, lateB = periods_[b] == kNoDatePeriod;
    return lateA != lateB ? lateB : periods_[a] < periods_[b];
  });
  // Maps a period's old number to its new one; the groups and sums are renumbered through it
  // below.
  std::vector<std::uint32_t> rank(periods_.size());
  std::vector<std::string> periods(periods_.size());
  std::vector<long> periodTotals(periods_.size());
  for (std::uint32_t r = 0; r < byName.size(); ++r) {
    rank[byName[r]] = r;
    periods[r] = std::move(periods_[byName[r]]);
    periodTotals[r] = periodTotals_[byName[r]];
  }
  periods_ = std::move(periods);
  periodTotals_ = std::move(periodTotals);
  // Each group must have been counted at least once by now, or its period would still be kNone and
  // point outside rank.
  for (Group& g : groups_) g.first.period = rank[g.first.period];
  for (Sum& s : sums_) s.period = rank[s.period];

  // The groups of the first field by key, each followed by its groups of
  // the second by key.
  {
    std::vector<Entry> tops, inner;
    tops.reserve(groups_.size());
    for (std::uint32_t g = 0; g < groups_.size(); ++g)
      (groups_[g].parent == kNone ? tops : inner).push_back({Prefix(View(groups_[g].key)), 0, g});
    SortByKey(tops);
    rowOf_.assign(groups_.size(), 0);
    for (std::uint32_t r = 0; r < tops.size(); ++r) rowOf_[tops[r].id] = r;  // for now: the top's rank
    // The inner groups take their top's rank, so that sorting by top first brings those of one top
    // together.
    for (Entry& e : inner) e.top = rowOf_[groups_[e.id].parent];
    SortByKey(inner);
    order_.clear();
    order_.reserve(groups_.size());
    std::size_t next = 0;
    // One walk over both lists is enough, as the inner groups already lie in the order of the
    // tops.
    for (std::uint32_t r = 0; r < tops.size(); ++r) {
      order_.push_back(tops[r].id);
      for (; next < inner.size() && inner[next].top == r; ++next) order_.push_back(inner[next].id);
    }
  }
  // From here on rowOf_ gives final row numbers, replacing the ranks; the sort of the sums below
  // needs them.
  for (std::uint32_t row = 0; row < order_.size(); ++row) rowOf_[order_[row]] = row;

  // The cells of each group of more periods than one together, in the
  // order of the periods.
  std::sort(sums_.begin(), sums_.end(), [&](const Sum& a, const Sum& b) {
    return rowOf_[a.group] != rowOf_[b.group] ? rowOf_[a.group] < rowOf_[b.group] : a.period < b.period;
  });
  cells_.clear();
  cells_.reserve(sums_.size() + sums_.size() / 2);
  // Only groups with a second period appear here. The others keep cells at kNone, and RowAt then
  // shows their first cell directly.
  for (std::size_t at = 0; at < sums_.size();) {
    Group& g = groups_[sums_[at].group];
    g.cells = static_cast<std::uint32_t>(cells_.size());
    cells_.push_back(g.first);
    for (; at < sums_.size() && &groups_[sums_[at].group] == &g; ++at)
      cells_.push_back({sums_[at].period, sums_[at].minutes});
    g.cellCount = static_cast<std::uint32_t>(cells_.size() - g.cells);
    // The first cell was put in front whatever its period. If April was met first and March later,
    // this puts March ahead.
    std::sort(cells_.begin() + g.cells, cells_.end(),
              [](const Cell& a, const Cell& b) { return a.period < b.period; });
  }
}

const ReportTotals::Spelling& ReportTotals::Shown(std::size_t row) const {
  // The spelling most of the group's records use, the first one seen on a
  // tie.
  const Spelling* best = nullptr;
  // Count gives a group its first spelling, so the chain holds at least one and best is set by the
  // end.
  for (std::uint32_t s = groups_[order_[row]].spellings; s != kNone; s = spellings_[s].next) {
    const Spelling& c = spellings_[s];
    if (!best || c.count > best->count || (c.count == best->count && c.firstSeen < best->firstSeen))
      best = &c;
  }
  return *best;
}

// Needs the order made by Finish. The cells are a view into this object, so a Row must not be used
// after the object changes or is gone. A top names itself as its parent.
ReportTotals::Row ReportTotals::RowAt(std::size_t row) const {
  const Group& g = groups_[order_[row]];
  Row r;
  r.depth = g.parent == kNone ? 0 : 1;
  r.leaf = fields_.size() == 1 || r.depth == 1;
  r.running = g.running;
  r.parent = g.parent == kNone ? row : rowOf_[g.parent];
  r.cells = g.cells == kNone ? std::span<const Cell>(&g.first, 1)
                             : std::span<const Cell>(cells_.data() + g.cells, g.cellCount);
  for (const Cell& c : r.cells) r.total += c.minutes;
  return r;
}

std::size_t ReportTotals::LabelWidth(std::size_t row) const {
  const std::size_t size = Shown(row).text.size;
  return size == 0 ? kNoValue.size() : size;
}

void ReportTotals::AppendLabel(std::string& out, std::size_t row) const {
  // Whether anything was written is judged by the length, since out may already hold text before
  // the label.
  const std::size_t before = out.size();
  AppendOutputText(out, View(Shown(row).text), true);
  if (out.size() == before) out += kNoValue;
}

// The same rows as standalone copies: labels as text and minutes by period name, so they stay
// valid without this object.
std::vector<GroupLine> ReportTotals::Lines() const {
  std::vector<GroupLine> lines;
  for (std::size_t row = 0; row < RowCount(); ++row) {
    const Row r = RowAt(row);
    GroupLine line;
    line.depth = r.depth;
    AppendLabel(line.label, row);
    for (const Cell& c : r.cells) line.byPeriod[periods_[c.period]] = c.minutes;
    line.total = r.total;
    line.running = r.running;
    line.leaf = r.leaf;
    if (r.depth == 1) AppendLabel(line.parent, r.parent);
    lines.push_back(std::move(line));
  }
  return lines;
}

// ---- intervals ----------------------------------------------------------

std::optional<Interval> RecordInterval(const std::array<std::string_view, logrec::kLogFieldCount>& values) {
  const std::optional<CalendarDate> startDate = ParseStoredDate(values[kStartDateField]);
  const std::optional<int> startTime = ParseClockMinutes(values[kStartTimeField]);
  // Without a readable start date and time the record has no place in time at all.
  if (!startDate || !startTime) return std::nullopt;
  Interval interval;
  // Minutes counted from day 0, so intervals on different days compare and subtract directly.
  interval.start = DaysFromCivil(*startDate) * kMinutesPerDay + *startTime;
  const std::optional<CalendarDate> stopDate = ParseStoredDate(values[kStopDateField]);
  const std::optional<int> stopTime = ParseClockMinutes(values[kStopTimeField]);
  if (stopDate && stopTime) {
    interval.stop = DaysFromCivil(*stopDate) * kMinutesPerDay + *stopTime;
  } else {
    // Without a full stop stamp the elapsed time is added to the start; if that cannot be read
    // either, the interval is empty.
    interval.stop = interval.start + ParseClockMinutes(values[kElapsedField]).value_or(0);
  }
  // A stop before the start says nothing sound about the stretch.
  if (interval.stop < interval.start) interval.stop = interval.start;
  return interval;
}

// ---- the entry in progress ------------------------------------------------

std::array<std::string_view, logrec::kLogFieldCount> RunningEntry::Views() const {
  // The views point into this entry's own strings, so the entry must outlive them and stay
  // unchanged.
  std::array<std::string_view, logrec::kLogFieldCount> views;
  for (std::size_t i = 0; i < values.size(); ++i) views[i] = values[i];
  return views;
}

// Anything that prevents reading gives nullopt without a message, and so does an entry with
// Revising set.
std::optional<RunningEntry> ReadRunningEntry(ToolEnv& env, const LogPaths& paths) {
  logrec::EntryFilePaths where;
  if (!logrec::LocateEntryFile(env.files, env.getenv, logrec::FolderOfPath(paths.table), where))
    return std::nullopt;
  std::string bytes, error;
  if (logrec::ReadEntryFile(env.files, where, bytes) != 0) return std::nullopt;
  logrec::EntryInProgress entry;
  if (!logrec::DecodeEntry(bytes, entry, error) || entry.Revising) return std::nullopt;
  // The clock is read once, so the elapsed time and the stop stamp describe the same moment.
  const platform::LocalTime now = env.clock.Now();
  textkit::DateTimeStamp stamp;
  stamp.day = textkit::DayNumberOf(now.day, now.month, now.year);
  stamp.time = now.hour * 3600 + now.minute * 60 + now.second;
  RunningEntry running;
  for (std::size_t i = 0; i < running.values.size(); ++i)
    running.values[i] = (entry.Snapshot.Record.*logrec::kLogFields[i].member).str();
  // Only full minutes count, 119 seconds being 1, and a start later than the clock gives 0 instead
  // of a negative time.
  running.minutes = std::max<long>(0, logrec::EntryElapsedSeconds(entry, stamp) / 60);
  char text[16];
  // Written as month, day and two-digit year, the eight-byte form that stored dates have and
  // PeriodOfDate expects.
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", now.month, now.day, now.year % 100);
  running.values[kStopDateField] = text;
  std::snprintf(text, sizeof text, "%02d:%02d", now.hour, now.minute);
  running.values[kStopTimeField] = text;
  // The time is carried in running.minutes; RecordInterval uses the stop set above and does not
  // need this field.
  running.values[kElapsedField].clear();
  return running;
}

}  // namespace vortan::tools

namespace vortan::tools {

std::string StampText(LocalMinute minute) {
  // Rounds down for negatives too, where plain division would round toward 0. Minute -1 gives day
  // -1, and the line below then gives 1439, which is 23:59.
  const long day = static_cast<long>(minute >= 0 ? minute / kMinutesPerDay
                                                 : (minute - kMinutesPerDay + 1) / kMinutesPerDay);
  const long inDay = static_cast<long>(minute - static_cast<LocalMinute>(day) * kMinutesPerDay);
  char text[48];
  std::snprintf(text, sizeof text, " %02ld:%02ld", inDay / 60, inDay % 60);
  return IsoDate(CivilFromDays(day)) + text;
}

void OverlapFinder::Add(std::int32_t recNo,
                        const std::array<std::string_view, logrec::kLogFieldCount>& values) {
  const std::optional<Interval> interval = RecordInterval(values);
  // A stretch of no length cannot overlap anything.
  if (!interval || interval->stop <= interval->start) return;
  const std::string_view name = WithoutTrailingBlanks(values[kTextFieldCount - 1]);
  // Spellings that fold to the same text share one entry, which is shown as the first of them was
  // written.
  auto [at, added] = names_.try_emplace(FoldedText(name));
  if (added) AppendOutputText(at->second.shown, name, true);
  at->second.spans.push_back({*interval, recNo});
}

// Each span is held only against the one reaching furthest before it, so not every overlapping
// pair is listed. With 9:00-12:00, 9:30-10:00 and 11:00-13:00, the second and the third are both
// reported against the first, by 0:30 and 1:00.
std::vector<Overlap> OverlapFinder::Find() const {
  std::vector<Overlap> overlaps;
  for (const auto& [key, name] : names_) {
    std::vector<Span> spans = name.spans;
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.interval.start < b.interval.start; });
    // The span reaching furthest so far: whatever starts before its end
    // overlaps it.
    const Span* reach = nullptr;
    for (const Span& s : spans) {
      // Strictly before: a span starting the very minute another stops does not overlap it.
      if (reach && s.interval.start < reach->interval.stop) {
        // Ends at the earlier of the two stops, so a span lying wholly inside the other counts its
        // full length.
        const LocalMinute shared = std::min(s.interval.stop, reach->interval.stop) - s.interval.start;
        overlaps.push_back({name.shown.empty() ? std::string(kNoValue) : name.shown, reach->recNo, s.recNo,
                            reach->interval, s.interval, static_cast<long>(shared)});
      }
      // On equal stops the earlier span stays. reach points into spans, which must not change
      // during this loop.
      if (!reach || s.interval.stop > reach->interval.stop) reach = &s;
    }
  }
  return overlaps;
}

std::string SpanText(const Interval& i) {
  // A stamp is a ten-character date, a space and the clock time, hence the 10 and 11 used below.
  const std::string start = StampText(i.start), stop = StampText(i.stop);
  // The stop's date only when it is another day.
  return start + "-" + (stop.substr(0, 10) == start.substr(0, 10) ? stop.substr(11) : stop);
}

void WriteOverlaps(std::ostream& out, const std::vector<Overlap>& overlaps) {
  for (const Overlap& o : overlaps)
    out << o.name << ": record " << o.first << " (" << SpanText(o.firstSpan) << ") overlaps record "
        << o.second << " (" << SpanText(o.secondSpan) << ") by " << HoursMinutes(o.minutes) << "\n";
}

}  // namespace vortan::tools

namespace vortan::tools {

// Spans that overlap each count in full, so the sum can be more than the time they cover.
long Timeline::DayMinutes(long day) const {
  long minutes = 0;
  for (const Span& s : spans)
    if (s.day == day) minutes += s.to - s.from;
  return minutes;
}

TimelineBuilder::TimelineBuilder(long firstDay, long lastDay, std::size_t field) : field_(field) {
  timeline_.firstDay = firstDay;
  timeline_.lastDay = lastDay;
}

void TimelineBuilder::Add(const std::array<std::string_view, logrec::kLogFieldCount>& values) {
  const std::optional<Interval> interval = RecordInterval(values);
  if (!interval || interval->stop <= interval->start) return;
  const long firstDay = std::max(timeline_.firstDay, static_cast<long>(interval->start / kMinutesPerDay));
  // One minute is taken off the stop, so a record ending at midnight does not reach into the next
  // day as an empty span.
  const long lastDay = std::min(timeline_.lastDay, static_cast<long>((interval->stop - 1) / kMinutesPerDay));
  if (firstDay > lastDay) return;  // not a minute of it in the range
  const std::string_view value = WithoutTrailingBlanks(values[field_]);
  auto [at, added] = groupOf_.try_emplace(FoldedText(value));
  if (added) {
    // The new entry is already in the map, so size less one numbers the groups 0, 1, 2 as they are
    // met.
    at->second.first = groupOf_.size() - 1;
    AppendOutputText(at->second.second, value, true);
  }
  for (long day = firstDay; day <= lastDay; ++day) {
    const LocalMinute base = static_cast<LocalMinute>(day) * kMinutesPerDay;
    // Times count from the start of the day drawn and are cut to it. A record from 23:00 to 01:30
    // the next day gives 1380 to 1440 and then 0 to 90.
    const int from = static_cast<int>(std::max<LocalMinute>(interval->start - base, 0));
    const int to = static_cast<int>(std::min<LocalMinute>(interval->stop - base, kMinutesPerDay));
    timeline_.spans.push_back({day, from, to, at->second.first});
  }
}

Timeline TimelineBuilder::Build() const {
  // Works on a copy, so the builder keeps its own numbering and can take more records afterwards.
  Timeline timeline = timeline_;
  // Letters follow the values' order, not the order they were met in.
  std::vector<std::size_t> renumbered(groupOf_.size());
  for (const auto& [key, group] : groupOf_) {
    renumbered[group.first] = timeline.groups.size();
    timeline.groups.push_back(group.second.empty() ? std::string(kNoValue) : group.second);
  }
  // The hours only widen from their starting values. The end is rounded up to a full hour: minute
  // 1021, 17:01, needs hour 18, while 1020 needs only 17.
  for (Timeline::Span& s : timeline.spans) {
    s.group = renumbered[s.group];
    timeline.hourFrom = std::min(timeline.hourFrom, s.from / 60);
    timeline.hourTo = std::max(timeline.hourTo, (s.to + 59) / 60);
  }
  return timeline;
}

}  // namespace vortan::tools
