// One pass over the log's records, as check --overlaps reads them, for the
// first live record of the name whose interval shares time with the span.
#include "tools/overlap_guard.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "toolbase/toolbase.h"

namespace vortan::tools {

Interval IntervalOf(const StampedSpan& span) {
  return {static_cast<LocalMinute>(span.startDay) * kMinutesPerDay + span.startMinute,
          static_cast<LocalMinute>(span.stopDay) * kMinutesPerDay + span.stopMinute};
}

namespace {

// The first live record of each source that shares time with the span,
// told as a refusal; the source hands every live record to its visit, which
// returns false to stop, and gives the reading's exit code.
using RecordSource = std::function<int(const std::function<bool(const StoredRecord&)>&)>;

int RefuseFrom(ToolEnv& env, std::string_view command, const ParsedArgs& parsed, const PlannedSpan& planned,
               const RecordSource& source) {
  // An empty span (a start without --at) shares no minute with anything.
  if (parsed.Has("--allow-overlap") || planned.span.stop <= planned.span.start) return kExitOk;
  const std::string name = FoldedText(WithoutTrailingBlanks(planned.name));
  std::optional<std::int32_t> found;
  Interval other;
  const int read = source([&](const StoredRecord& r) {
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

}  // namespace

int RefuseOverlap(ToolEnv& env, std::string_view command, const ParsedArgs& parsed, const LogPaths& paths,
                  const PlannedSpan& planned) {
  return RefuseFrom(env, command, parsed, planned,
                    [&](const std::function<bool(const StoredRecord&)>& visit) {
                      LogReader reader(env, command, false);
                      if (!reader.Open(paths)) return kExitUnreadable;
                      // A server names the few records that can meet the
                      // span; the visit still decides each one.
                      reader.ReadOnlyMeeting(planned.span.start, planned.span.stop);
                      LogReader::Pass pass;
                      pass.readMemos = false;
                      return reader.Scan(pass, visit);
                    });
}

int RefuseOverlapIn(ToolEnv& env, std::string_view command, const ParsedArgs& parsed,
                    logrec::LogStore& storage, const PlannedSpan& planned) {
  return RefuseFrom(
      env, command, parsed, planned, [&](const std::function<bool(const StoredRecord&)>& visit) {
        std::array<std::string, logrec::kLogFieldCount> texts;
        StoredRecord r;
        const std::int32_t count = storage.RecordCount();
        for (std::int32_t recNo = 1; recNo <= count; ++recNo) {
          logrec::RecordBytes bytes{};
          std::int16_t deleted = -1;
          if (const logrec::StorageResult read = storage.ReadRecord(recNo, bytes, deleted); !read.done) {
            // The failure in the words every read failure is told in.
            env.err << "vortan-tool " << command << ": cannot read record " << recNo
                    << " to look for overlaps: Error #" << logrec::StatusCode(read.status) << " "
                    << logrec::StatusName(read.status)
                    << (read.reason.empty() ? "" : " (" + read.reason + ")") << "; nothing was written\n";
            return kExitUnreadable;
          }
          if (deleted != 0) continue;
          r.recNo = recNo;
          for (std::size_t i = 0; i < texts.size(); ++i) {
            (void)storage.GetField(logrec::kLogTableFields[i].Name, bytes, texts[i]);
            r.values[i] = texts[i];
          }
          if (!visit(r)) break;
        }
        return kExitOk;
      });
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
