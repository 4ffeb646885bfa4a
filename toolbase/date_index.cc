// The date index file, little-endian:
//   "VORTAN-DATES" LF, the format's number (4 bytes),
//   the identity's length (4 bytes) and bytes,
//   the table's size (8), change stamp (8), record count (4), record length (4),
//   per record: start day (4), stop day (4), kind (1),
//   DateIndexDigest of everything before it (8).
// Any other format's number, a digest that does not match or a length
// that does not fit makes it no index at all.
#include "toolbase/date_index.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "logrec/logrec.h"
#include "toolbase/dates.h"
#include "toolbase/log_fields.h"
#include "toolbase/tool_env.h"
#include "toolbase/tool_log.h"

namespace vortan::tools {
namespace {

constexpr std::string_view kMagic = "VORTAN-DATES\n";
constexpr std::uint32_t kFormat = 1;
constexpr std::size_t kEntryBytes = 9;
// Records read per call while the index is built or brought up to date.
constexpr std::int32_t kReadWindow = 256;
// Records compared with the table before an index is trusted, besides the
// first and the last it holds.
constexpr std::int32_t kSampleSpread = 14;
// A file system keeps its change stamps in ticks of its clock (a few
// milliseconds on a local disk, up to two seconds on some shares): a
// table changed less than this long before the index was made may change
// again within the same tick, leaving the stamp as it was.
constexpr std::int64_t kStampTickNs = 3'000'000'000LL;
// The change stamp an index keeps when it cannot be sure of it: no table
// has it, so the next question makes the index again.
constexpr std::int64_t kUnsureStamp = INT64_MIN;

}  // namespace

std::uint64_t DateIndexDigest(std::string_view bytes) {
  // FNV-1a taken eight bytes at a time: a byte at a time, its chain of
  // multiplications cost a warm question a third of a millisecond on a
  // log of 32,767 records.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8; ++i)
      word |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
    h ^= word;
    h *= 0x100000001b3ULL;
  }
  for (; at < bytes.size(); ++at) {
    h ^= static_cast<std::uint8_t>(bytes[at]);
    h *= 0x100000001b3ULL;
  }
  return h;
}

namespace {

std::uint64_t Digest(std::string_view bytes) { return DateIndexDigest(bytes); }

template <typename T>
void Put(std::string& out, T value) {
  using U = std::make_unsigned_t<T>;
  const U u = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

template <typename T>
bool Take(std::string_view& in, T& value) {
  using U = std::make_unsigned_t<T>;
  if (in.size() < sizeof(T)) return false;
  U u = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    u |= static_cast<U>(static_cast<std::uint8_t>(in[i])) << (8 * i);
  value = static_cast<T>(u);
  in.remove_prefix(sizeof(T));
  return true;
}

// A day of an entry, little-endian, at its place.
void PutAt(char* to, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  to[0] = static_cast<char>(u & 0xFF);
  to[1] = static_cast<char>((u >> 8) & 0xFF);
  to[2] = static_cast<char>((u >> 16) & 0xFF);
  to[3] = static_cast<char>((u >> 24) & 0xFF);
}

std::int32_t TakeAt(const char* from) {
  const auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(from[i])); };
  return static_cast<std::int32_t>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
}

struct Stamp {
  std::uint64_t size = 0;
  std::int64_t changed = 0;
  std::int32_t count = 0;
  std::uint32_t recordLength = 0;
};

struct Index {
  Stamp stamp;
  std::vector<DateIndexEntry> entries;
};

std::string Encode(const std::string& identity, const Index& index) {
  std::string out(kMagic);
  Put(out, kFormat);
  Put(out, static_cast<std::uint32_t>(identity.size()));
  out += identity;
  Put(out, index.stamp.size);
  Put(out, index.stamp.changed);
  Put(out, index.stamp.count);
  Put(out, index.stamp.recordLength);
  // The entries in place, not a byte at a time: 295 KB for 32,767 records.
  const std::size_t at = out.size();
  out.resize(at + index.entries.size() * kEntryBytes);
  char* to = out.data() + at;
  for (const DateIndexEntry& e : index.entries) {
    PutAt(to, e.start);
    PutAt(to + 4, e.stop);
    to[8] = static_cast<char>(e.kind);
    to += kEntryBytes;
  }
  Put(out, Digest(out));
  return out;
}

std::optional<Index> Decode(std::string_view bytes, const std::string& identity) {
  if (bytes.size() < kMagic.size() + 8) return std::nullopt;
  std::string_view body = bytes.substr(0, bytes.size() - 8);
  std::string_view tail = bytes.substr(bytes.size() - 8);
  std::uint64_t digest = 0;
  if (!Take(tail, digest) || digest != Digest(body)) return std::nullopt;
  if (body.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  body.remove_prefix(kMagic.size());
  std::uint32_t format = 0, identityLength = 0;
  if (!Take(body, format) || format != kFormat || !Take(body, identityLength)) return std::nullopt;
  if (body.size() < identityLength || body.substr(0, identityLength) != identity) return std::nullopt;
  body.remove_prefix(identityLength);
  Index index;
  if (!Take(body, index.stamp.size) || !Take(body, index.stamp.changed) || !Take(body, index.stamp.count) ||
      !Take(body, index.stamp.recordLength))
    return std::nullopt;
  if (index.stamp.count < 0 || body.size() != static_cast<std::size_t>(index.stamp.count) * kEntryBytes)
    return std::nullopt;
  index.entries.resize(static_cast<std::size_t>(index.stamp.count));
  const char* from = body.data();
  for (DateIndexEntry& e : index.entries) {
    e.start = TakeAt(from);
    e.stop = TakeAt(from + 4);
    e.kind = static_cast<std::uint8_t>(from[8]);
    if (e.kind > 2) return std::nullopt;
    from += kEntryBytes;
  }
  return index;
}

std::int32_t DayOf(logrec::LogStore& store, const std::uint8_t* record, std::size_t field) {
  std::string_view value;
  if (!store.LogField(field, record, value)) return DateIndexEntry::kNoDay;
  const std::optional<CalendarDate> date = ParseStoredDate(value);
  return date ? static_cast<std::int32_t>(DaysFromCivil(*date)) : DateIndexEntry::kNoDay;
}

DateIndexEntry EntryOf(logrec::LogStore& store, const std::uint8_t* record) {
  DateIndexEntry e;
  e.kind = record[0] == ' ' ? 0 : record[0] == '*' ? 1 : 2;
  e.start = DayOf(store, record, kStartDateField);
  e.stop = DayOf(store, record, kStopDateField);
  return e;
}

// Records first..last of the table appended to entries; false when one
// cannot be read.
bool ReadEntries(logrec::LogStore& store, std::int32_t first, std::int32_t last,
                 std::vector<DateIndexEntry>& entries) {
  const std::size_t length = store.RecordLength();
  std::vector<std::uint8_t> buffer(length * kReadWindow);
  for (std::int32_t at = first; at <= last; at += kReadWindow) {
    const std::int32_t n = std::min(kReadWindow, last - at + 1);
    if (store.ReadRecords(at, n, buffer.data()) != logrec::StoreStatus::Ok) return false;
    for (std::int32_t i = 0; i < n; ++i) entries.push_back(EntryOf(store, buffer.data() + length * i));
  }
  return true;
}

// Whether the records the index holds of 1..upTo agree with the table at
// the first, the last and evenly spread ones between.
bool SampleAgrees(logrec::LogStore& store, const Index& index, std::int32_t upTo) {
  if (upTo <= 0) return true;
  std::vector<std::uint8_t> buffer(store.RecordLength());
  for (std::int32_t k = 0; k <= kSampleSpread + 1; ++k) {
    const std::int32_t recNo =
        static_cast<std::int32_t>(1 + static_cast<std::int64_t>(upTo - 1) * k / (kSampleSpread + 1));
    if (store.ReadRecords(recNo, 1, buffer.data()) != logrec::StoreStatus::Ok) return false;
    if (!(EntryOf(store, buffer.data()) == index.entries[static_cast<std::size_t>(recNo - 1)])) return false;
  }
  return true;
}

// Now on the clock, in the nanoseconds since 1970 a real file system's
// change stamps count; nullopt when the clock's zone cannot tell.
std::optional<std::int64_t> ClockNs(ToolEnv& env) {
  const platform::LocalTime now = env.clock.Now();
  std::optional<std::int64_t> seconds;
  if (now.utcOffset != platform::kNoUtcOffset) {
    seconds = static_cast<std::int64_t>(DaysFromCivil(CalendarDate{now.year, now.month, now.day})) * 86400 +
              now.hour * 3600 + now.minute * 60 + now.second - now.utcOffset;
  } else {
    seconds = platform::InstantOfLocalTime(now);
  }
  if (!seconds) return std::nullopt;
  return *seconds * 1'000'000'000LL + now.hundredths * 10'000'000LL;
}

// Whether a change of the table could still come within the tick of its
// stamp: a stamp close to the clock or ahead of it.  (An in-memory file
// system counts changes instead, far from any clock.)
bool StampMayStillMove(ToolEnv& env, std::int64_t stamp) {
  const std::optional<std::int64_t> now = ClockNs(env);
  return !now || stamp > *now - kStampTickNs;
}

std::string HexDigest(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint64_t h = Digest(text);
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = kHex[h & 0xF];
  return out;
}

std::string CacheFolder(ToolEnv& env) {
  // A relative or empty value is to be ignored, as the XDG rules say.
  std::string base = env.getenv ? env.getenv("XDG_CACHE_HOME").value_or("") : "";
  if (base.empty() || base.front() != '/') {
    const std::string home = env.getenv ? env.getenv("HOME").value_or("") : "";
    if (home.empty() || home.front() != '/') return "";
    base = home + "/.cache";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/vortan";
}

// The index of the open table as it is now: the one kept when the table
// is as it was when the index was made, else made anew in one pass and
// written back.  nullopt when the table cannot be read through.
//
// A table that grew is read whole too, never only its appended records:
// a rewrite of an old record and an append between two questions (split,
// an edit and an add, an import and an edit, undo of a deletion and an
// add; the program's revisions; another user's, whose cache this one is
// not) leaves nothing a sample could be sure to find, and whether the
// old records are as they were is only known by reading them, which is
// the whole pass.
std::optional<Index> CurrentIndex(ToolEnv& env, logrec::LogStore& store, const std::string& identity,
                                  const std::string& folder, const std::string& file, const Stamp& now) {
  const std::size_t limit = kMagic.size() + 32 + identity.size() + 24 +
                            static_cast<std::size_t>(now.count) * kEntryBytes + 8;
  std::string bytes;
  std::optional<Index> kept;
  if (logrec::ReadPrivateFile(env.files, folder, file, limit, bytes) == 0) kept = Decode(bytes, identity);
  // The sample is for a file system that keeps the change stamp coarsely
  // (two writes within one of its ticks leave it as it was).
  if (kept && kept->stamp.recordLength == now.recordLength && kept->stamp.size == now.size &&
      kept->stamp.changed == now.changed && kept->stamp.count == now.count &&
      SampleAgrees(store, *kept, now.count))
    return kept;
  Index index;
  index.stamp = now;
  index.entries.reserve(static_cast<std::size_t>(now.count));
  if (!ReadEntries(store, 1, now.count, index.entries)) return std::nullopt;
  // A cache that cannot be written is only slower next time; one torn by
  // a crash fails its digest, so it is not synced.  A stamp that may yet
  // move is not kept: the next question reads the table again.
  if (StampMayStillMove(env, now.changed)) index.stamp.changed = kUnsureStamp;
  static_cast<void>(logrec::WritePrivateFile(env.files, folder, file, Encode(identity, index),
                                             logrec::PrivateFileSync::Unsynced));
  index.stamp.changed = now.changed;
  return index;
}

}  // namespace

std::string DateIndexFileOf(ToolEnv& env, const std::string& identity) {
  const std::string folder = CacheFolder(env);
  if (folder.empty() || identity.empty()) return "";
  return folder + "/dates-" + HexDigest(identity) + ".idx";
}

std::optional<std::vector<std::int32_t>> RecordsInRange(ToolEnv& env, logrec::LogStore& store,
                                                        const DateRange& range, bool includeDeleted) {
  if (!store.IsOpen() || !range.Limited()) return std::nullopt;
  // A store with an index of its own on the stamps (a server) answers
  // from it; the cache serves the files.
  auto day = [](const std::optional<long>& d) {
    return d ? std::optional<std::string>(IsoDate(CivilFromDays(*d))) : std::nullopt;
  };
  if (auto served = store.RecordsStartingIn(day(range.from), day(range.to), includeDeleted)) return served;
  const std::string identity = store.Identity();
  const std::string file = DateIndexFileOf(env, identity);
  if (file.empty()) return std::nullopt;
  Stamp now;
  // Under the locks another writer's change is either all seen or not at
  // all, and the count is looked at again as a change would look at it.
  logrec::LockGuard locks(store, true, true);
  if (locks.Status() != logrec::StoreStatus::Ok) return std::nullopt;
  if (store.Network() && !store.Refresh().Ok()) return std::nullopt;
  if (!store.TableFileStamp(now.size, now.changed)) return std::nullopt;
  now.count = store.RecordCount();
  now.recordLength = static_cast<std::uint32_t>(store.RecordLength());
  // A header that counts records the file lacks is told by the full pass.
  std::int64_t present = 0;
  if (store.RecordsPresent(present) != logrec::StoreStatus::Ok || present < now.count) return std::nullopt;
  const std::optional<Index> index = CurrentIndex(env, store, identity, file.substr(0, file.rfind('/')), file,
                                                  now);
  if (!index) return std::nullopt;
  std::vector<std::int32_t> records;
  for (std::size_t i = 0; i < index->entries.size(); ++i) {
    const DateIndexEntry& e = index->entries[i];
    const bool inRange = e.start != DateIndexEntry::kNoDay && (!range.from || e.start >= *range.from) &&
                         (!range.to || e.start <= *range.to);
    if (e.kind == 2 || (inRange && (e.kind == 0 || includeDeleted)))
      records.push_back(static_cast<std::int32_t>(i + 1));
  }
  return records;
}

}  // namespace vortan::tools
