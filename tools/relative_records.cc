// One pass over the live records' start stamps, kept as numbers, for the
// places @N names.
#include "tools/relative_records.h"

#include <algorithm>
#include <ostream>

#include "toolbase/toolbase.h"
#include "tools/export.h"

namespace vortan::tools {

// The length test refuses a bare "@", which all_of would accept, being true over no characters.
bool IsRelativeRecordWord(const std::string& word) {
  return word.size() > 1 && word[0] == '@' &&
         std::all_of(word.begin() + 1, word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int ResolveRelativeRecords(ToolEnv& env, std::string_view command, const std::optional<std::string>& folder,
                           std::vector<std::int32_t>& records) {
  std::size_t deepest = 0;
  // Widened before the sign is turned: the lowest 32-bit number has no positive counterpart in 32
  // bits.
  for (const std::int32_t n : records)
    if (n < 0) deepest = std::max(deepest, static_cast<std::size_t>(-static_cast<std::int64_t>(n)));
  // Without a relative place the log is not even opened.
  if (deepest == 0) return kExitOk;
  LogReader reader(env, command, false);
  if (!reader.Open(ResolveLogPaths(env, folder))) return kExitUnreadable;
  struct Start {
    std::string stamp;  // "yyyy-mm-dd hh:mm", "" when it cannot be read
    std::int32_t recNo = 0;
  };
  // ISO stamps compare as text in time order, and an empty one sorts after every readable start.
  auto later = [](const Start& a, const Start& b) {
    return a.stamp != b.stamp ? a.stamp > b.stamp : a.recNo < b.recNo;
  };
  // Only the latest few are kept, in order.
  std::vector<Start> latest;
  const int read = reader.ForEach(false, false, [&](const StoredRecord& r) {
    Start s{IsoStamp(r.values[kStartDateField], r.values[kStartTimeField]), r.recNo};
    // With deepest 2 and starts 09:00, 11:00, 10:00, the third goes between the two kept and 09:00
    // drops off; an 08:00 would stop here.
    if (latest.size() == deepest && !later(s, latest.back())) return;
    latest.insert(std::upper_bound(latest.begin(), latest.end(), s, later), std::move(s));
    if (latest.size() > deepest) latest.pop_back();
  });
  if (read != kExitOk) return read;
  for (std::int32_t& n : records) {
    if (n >= 0) continue;
    const auto place = static_cast<std::size_t>(-static_cast<std::int64_t>(n));
    // Places resolved before this one stay replaced in records, so after a failure the list may be
    // half converted.
    if (place > latest.size()) {
      env.err << "vortan-tool " << command << ": no record @" << place << " (the log has " << latest.size()
              << (latest.size() == 1 ? " live record)" : " live records)") << "\n";
      return kExitUsage;
    }
    n = latest[place - 1].recNo;
  }
  return kExitOk;
}

}  // namespace vortan::tools
