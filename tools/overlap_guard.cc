// One pass over the log's records, as check --overlaps reads them, for the
// first live record of the name whose interval shares time with the span.
#include "tools/overlap_guard.h"

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>

#include "tools/record_filter.h"
#include "tools/text_output.h"
#include "tools/tool_log.h"

namespace vortan::tools {

Interval IntervalOf(const StampedSpan& span) {
  return {static_cast<LocalMinute>(span.startDay) * kMinutesPerDay + span.startMinute,
          static_cast<LocalMinute>(span.stopDay) * kMinutesPerDay + span.stopMinute};
}

int RefuseOverlap(ToolEnv& env, std::string_view command, const ParsedArgs& parsed, const LogPaths& paths,
                  const PlannedSpan& planned) {
  // An empty span (a start without --at) shares no minute with anything.
  if (parsed.Has("--allow-overlap") || planned.span.stop <= planned.span.start) return kExitOk;
  const std::string name = FoldedText(WithoutTrailingBlanks(planned.name));
  LogReader reader(env, command, false);
  if (!reader.Open(paths)) return kExitUnreadable;
  std::optional<std::int32_t> found;
  Interval other;
  LogReader::Pass pass;
  pass.readMemos = false;
  const int read = reader.Scan(pass, [&](const StoredRecord& r) {
    if (std::find(planned.except.begin(), planned.except.end(), r.recNo) != planned.except.end()) return true;
    const std::optional<Interval> i = RecordInterval(r.values);
    if (!i || i->stop <= i->start || i->start >= planned.span.stop || planned.span.start >= i->stop)
      return true;
    if (FoldedText(WithoutTrailingBlanks(r.values[kTextFieldCount - 1])) != name) return true;
    found = r.recNo;
    other = *i;
    return false;
  });
  if (read != kExitOk) return read;
  if (!found) return kExitOk;
  std::string who;
  AppendOutputText(who, WithoutTrailingBlanks(planned.name), true);
  env.err << "vortan-tool " << command << ": " << SpanText(planned.span) << " overlaps record " << *found
          << " (" << SpanText(other) << ")" << (who.empty() ? std::string() : " of " + who)
          << ", a live record of the same network name (--allow-overlap stores it all the same); nothing was "
             "written\n";
  return kExitUsage;
}

std::optional<std::size_t> CountOverlapsIn(ToolEnv& env, std::string_view command, const LogPaths& paths,
                                           std::int32_t first, std::int32_t last) {
  LogReader reader(env, command, false);
  if (!reader.Open(paths)) return std::nullopt;
  OverlapFinder finder;
  if (reader.ForEach(false, false, [&](const StoredRecord& r) { finder.Add(r.recNo, r.values); }) != kExitOk)
    return std::nullopt;
  const std::vector<Overlap> found = finder.Find();
  return static_cast<std::size_t>(std::count_if(found.begin(), found.end(), [&](const Overlap& o) {
    return (o.first >= first && o.first <= last) || (o.second >= first && o.second <= last);
  }));
}

}  // namespace vortan::tools
