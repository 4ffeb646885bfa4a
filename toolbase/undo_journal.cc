// The journal undo reads: a small text file per log, one line per change
// and one per record it touched, replaced whole (written, synced and
// renamed over) under a lock of its own in the private state folder.
#include "toolbase/undo_journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <utility>

namespace vortan::tools {

namespace {

// DecodeJournal compares the first line with this text whole, so changing even one character makes
// it refuse the journals already written, and ChangeNote::Write then sets them aside.
constexpr std::string_view kJournalHeader = "vortan-undo 1";
// Far above twenty imports of a large log's records.
constexpr std::size_t kJournalLimit = 64u * 1024 * 1024;

// Two lower-case digits a byte, so folders, records and memos never put a space or a line end into
// a journal line, which is split at both. The byte 0x4a becomes "4a".
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Without the cast a byte above 0x7f could be negative as a char, and its shifted value would
    // index before the digits.
    const auto b = static_cast<unsigned char>(c);
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// Reads back only what Hex writes: upper-case digits and odd lengths are refused. Empty text
// succeeds with no bytes, so a caller that needs some checks for that itself. After false, bytes
// may hold the part read so far.
bool FromHex(std::string_view text, std::string& bytes) {
  if (text.size() % 2 != 0) return false;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// Splits at each single space: two in a row give an empty word between them, while one at the end
// of the line adds none. The words are views into line and live no longer than its text.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// Takes bare digits, with a to f only in base 16; a sign, a space or an upper-case letter is
// refused. Limits on the value are the caller's to check.
bool ParseNumber(std::string_view text, std::uint64_t& value, int base) {
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (const char c : text) {
    const int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  return true;
}

// The folder's name in messages: the command's own words for each failure.
std::string Failure(ToolEnv& env, const std::string& what, int code) {
  if (code == 100) return what + " is longer than a journal can be";
  const std::string why = env.files.LastErrorText();
  return what + (why.empty() ? ": error " + std::to_string(code) : ": " + why);
}

}  // namespace

std::size_t RecordLengthOf(logrec::LogStore& storage) { return storage.RecordLength(); }

namespace {

// The digest so far comes in as h, so one call can carry on where another stopped.
std::uint64_t Digest(std::uint64_t h, const std::uint8_t* bytes, std::size_t n) {
  return logrec::Fnv1a(h, std::string_view(reinterpret_cast<const char*>(bytes), n));
}

std::string DigestText(std::uint64_t digest) { return logrec::DigestHex(digest); }

}  // namespace

// Covers the table's record length, not the whole buffer, and includes the deletion flag in byte
// 0, unlike AppendsDigest.
std::uint64_t RecordDigest(logrec::LogStore& storage, const logrec::RecordBytes& bytes) {
  return Digest(kDigestStart, bytes.data(), RecordLengthOf(storage));
}

std::uint64_t TextDigest(std::string_view bytes) {
  return Digest(kDigestStart, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Leaves out byte 0, the deletion flag, so marking an appended record deleted later does not alter
// its run's digest. The digest is chained from record to record, so a run must be digested again
// in the same order, starting from kDigestStart.
std::uint64_t AppendsDigest(std::uint64_t sofar, logrec::LogStore& storage,
                            const logrec::RecordBytes& bytes) {
  return Digest(sofar, bytes.data() + 1, RecordLengthOf(storage) - 1);
}

namespace {

// Eight bytes a step: an import digests each record and memo once more for
// its journal, and the byte by byte digest made it a tenth slower.  It
// tells records apart; it is no check against damage.
std::uint64_t Mix(std::uint64_t h, std::string_view bytes) {
  constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  std::size_t i = 0;
  // Whole words first, then the rest byte by byte: 20 bytes take two steps here and four in the
  // loop below.
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word = 0;
    // Copied because the bytes need not be aligned for a 64-bit read. The word has the machine's
    // own byte order, so the digest depends on that order too.
    std::memcpy(&word, bytes.data() + i, 8);
    h = (h ^ word) * kPrime;
    // Multiplying carries changes only towards the higher bits; this brings them back down into
    // the lower ones before the next word.
    h ^= h >> 29;
  }
  for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * kPrime;
  return h ^ (h >> 29);
}

}  // namespace

// Tells a record by what it says rather than where its memo lies, so it can be worked out before
// the memo has a block number and compared later with the record read back from the log.
std::uint64_t ContentDigest(logrec::LogStore& storage, const logrec::RecordBytes& bytes,
                            std::string_view memo) {
  // The fields at their full widths, but the memo's block number, the last.
  std::uint64_t h = kDigestStart;
  for (std::size_t i = 0; i + 1 < logrec::kLogFieldCount; ++i) {
    std::string_view value;
    (void)storage.LogField(i, bytes, value);
    h = Mix(h, value);
  }
  // The memo's length goes in ahead of its bytes.
  return Mix(h ^ memo.size(), memo);
}

// Turns the pending batch into appended runs by looking in the log, after record pending.after,
// for records whose content digests match. Only what is really found there joins the change, so a
// batch stored in part is settled as that part.
void SettlePending(logrec::LogStore& storage, JournalChange& change,
                   const std::vector<JournalChange>& journal) {
  if (!change.pending) return;
  // Taken out before the search, so the change is no longer pending even when a read fails below;
  // it then keeps the runs found up to that point.
  const JournalPending pending = std::move(*change.pending);
  change.pending.reset();
  auto in = [](const JournalChange& c, std::int32_t recNo) {
    return std::any_of(c.appends.begin(), c.appends.end(),
                       [&](const JournalAppends& a) { return recNo >= a.first && recNo <= a.last; });
  };
  auto noted = [&](std::int32_t recNo) { return in(change, recNo); };
  // The change is told from the others by its address. Where journal holds it, the caller must
  // pass that very element: with a copy, the change's own runs would count as another's and be
  // passed over.
  auto another = [&](std::int32_t recNo) {
    return std::any_of(journal.begin(), journal.end(),
                       [&](const JournalChange& c) { return &c != &change && in(c, recNo); });
  };
  // They are stored in order, each whole; another writer's records may lie
  // between two batches' and, on the files, between two parts of one.
  std::size_t next = 0, deleted = 0;
  const std::int32_t count = storage.RecordCount();
  // The contents are matched strictly in order, and a record that does not match is passed over.
  // With after 100 and contents A and B, if 101 holds A, 102 a stranger's record and 103 B, the
  // change gains the runs 101-101 and 103-103. If A is never found, B is not looked for.
  for (std::int32_t recNo = pending.after + 1; recNo <= count && next < pending.contents.size(); ++recNo) {
    if (another(recNo)) continue;
    logrec::RecordBytes bytes{};
    std::int16_t flag = -1;
    if (!storage.ReadRecord(recNo, bytes, flag).done) return;
    std::string memo, block;
    (void)storage.GetField("MEMOFLD", bytes, block);
    // A blank block number means the record has no memo, and its digest is then taken over an
    // empty one.
    if (block.find_first_not_of(' ') != std::string::npos) {
      logrec::MemoArea area = logrec::EmptyMemoArea();
      if (!storage.ReadMemo(block, area).done) return;
      memo = logrec::MemoTextView(area);
    }
    if (ContentDigest(storage, bytes, memo) != pending.contents[next]) continue;
    // storedDeleted holds positions in contents, in ascending order, so one index moving along
    // beside next is enough.
    const bool storedDeleted = deleted < pending.storedDeleted.size() &&
                               pending.storedDeleted[deleted] == next;
    if (storedDeleted) ++deleted;
    // Both counters move on before the test for a record already noted, because such a record has
    // used up its place in contents all the same.
    ++next;
    // A record its earlier step knew stored is in the change already.
    if (noted(recNo)) continue;
    // A new run starts empty, with last one below first, and is then extended like an old one: for
    // record 57 it is {57, 56} and last becomes 57. ChangeNote::Appended builds its runs the same
    // way, and the two must stay alike for the digests to agree.
    if (change.appends.empty() || change.appends.back().last + 1 != recNo)
      change.appends.push_back({recNo, recNo - 1, kDigestStart, {}});
    JournalAppends& run = change.appends.back();
    run.last = recNo;
    run.written = AppendsDigest(run.written, storage, bytes);
    if (storedDeleted) run.storedDeleted.push_back(recNo);
  }
}

// Each change line is followed by the lines that belong to it, which DecodeJournal adds to the
// latest change. ChangeNote::Write also compares this text to find a step it kept earlier, so
// equal changes must give equal text.
std::string EncodeJournal(const std::vector<JournalChange>& changes) {
  std::string text(kJournalHeader);
  text += "\n";
  for (const JournalChange& c : changes) {
    // The time holds one space and so fills two words, and the command must be a single word. The
    // folder "/log" in a change kept ahead gives "change 2024-01-02 03:04:05 import 2f6c6f67
    // ahead", six words.
    text += "change " + c.when + " " + c.command + " " + Hex(c.logFolder) + (c.ahead ? " ahead" : "") + "\n";
    // The "m" before a memo keeps an empty one, written as "m" alone, apart from no memo, written
    // as "-".
    for (const JournalRewrite& r : c.rewrites)
      text += "rewrite " + std::to_string(r.recNo) + " " + DigestText(r.written) + " " + Hex(r.before) +
              (r.beforeMemo ? " m" + Hex(*r.beforeMemo) : " -") + "\n";
    for (const JournalAppends& a : c.appends) {
      text += "append " + std::to_string(a.first) + " " + std::to_string(a.last) + " " +
              DigestText(a.written);
      // With no deleted records the line ends after the digest, so the reader accepts four words
      // or five.
      for (std::size_t i = 0; i < a.storedDeleted.size(); ++i)
        text += (i == 0 ? " " : ",") + std::to_string(a.storedDeleted[i]);
      text += "\n";
    }
    if (c.pending) {
      text += "pending " + std::to_string(c.pending->after) + " ";
      std::size_t deleted = 0;
      // A star after a digest marks a record stored with its deletion mark: two contents with
      // storedDeleted {1} give the first digest, a comma, the second digest and "*".
      for (std::size_t i = 0; i < c.pending->contents.size(); ++i) {
        text += (i == 0 ? "" : ",") + DigestText(c.pending->contents[i]);
        if (deleted < c.pending->storedDeleted.size() && c.pending->storedDeleted[deleted] == i) {
          text += "*";
          ++deleted;
        }
      }
      text += "\n";
    }
    // As with memos, the letter "e" keeps an empty entry apart from none at all.
    if (c.entry)
      text += "entry " + (c.entry->before ? "e" + Hex(*c.entry->before) : std::string("-")) + " " +
              (c.entry->written ? DigestText(*c.entry->written) : std::string("-")) + "\n";
  }
  return text;
}

// Reads all or nothing: the first line of a wrong form empties changes and names its number in
// why, so no change is ever undone from half a journal.
bool DecodeJournal(std::string_view text, std::vector<JournalChange>& changes, std::string& why) {
  changes.clear();
  std::size_t lineNo = 0;
  auto bad = [&](std::string_view what) {
    why = "line " + std::to_string(lineNo) + ": " + std::string(what);
    changes.clear();
    return false;
  };
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    // EncodeJournal ends every line with a line end, so a missing one means the file was cut off.
    if (end == std::string_view::npos) return bad("the file ends inside a line");
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (++lineNo == 1) {
      if (line != kJournalHeader) return bad("not a journal of this version");
      continue;
    }
    const std::vector<std::string_view> w = Words(line);
    if (w.empty()) return bad("an empty line");
    std::uint64_t n = 0, digest = 0;
    if (w[0] == "change") {
      std::string folder;
      if ((w.size() != 5 && !(w.size() == 6 && w[5] == "ahead")) || !FromHex(w[4], folder) || folder.empty())
        return bad("a change line of a wrong form");
      JournalChange c;
      c.when = std::string(w[1]) + " " + std::string(w[2]);
      c.command = std::string(w[3]);
      c.logFolder = folder;
      c.ahead = w.size() == 6;
      changes.push_back(std::move(c));
    } else if (w[0] == "rewrite") {
      if (changes.empty()) return bad("a record before any change");
      // The upper limit is the largest 32-bit record number, so the cast below cannot change n. A
      // digest must have its full 16 digits.
      if (w.size() != 5 || !ParseNumber(w[1], n, 10) || n == 0 || n > 0x7fffffff || w[2].size() != 16 ||
          !ParseNumber(w[2], digest, 16))
        return bad("a record line of a wrong form");
      JournalRewrite r{static_cast<std::int32_t>(n), digest, {}, std::nullopt};
      std::string memo;
      // The limits keep the old bytes to at least a flag and one byte more, and to no more than a
      // record buffer holds.
      if (!FromHex(w[3], r.before) || r.before.size() < 2 || r.before.size() > logrec::kRecordBufferSize)
        return bad("the bytes of a record cannot be read");
      if (w[4] != "-") {
        if (w[4].front() != 'm' || !FromHex(w[4].substr(1), memo)) return bad("a memo cannot be read");
        r.beforeMemo = memo;
      }
      changes.back().rewrites.push_back(std::move(r));
    } else if (w[0] == "append") {
      std::uint64_t last = 0;
      if (changes.empty()) return bad("a record before any change");
      if ((w.size() != 4 && w.size() != 5) || !ParseNumber(w[1], n, 10) || !ParseNumber(w[2], last, 10) ||
          n == 0 || last < n || last > 0x7fffffff || w[3].size() != 16 || !ParseNumber(w[3], digest, 16))
        return bad("a line of appended records of a wrong form");
      JournalAppends a{static_cast<std::int32_t>(n), static_cast<std::int32_t>(last), digest, {}};
      // The test is <= so that an empty piece after a last comma is still looked at and refused:
      // for "5," the second round starts at 2, the size of the text, and finds no number there.
      for (std::size_t at = 0; w.size() == 5 && at <= w[4].size();) {
        const std::size_t end = std::min(w[4].find(',', at), w[4].size());
        std::uint64_t d = 0;
        if (!ParseNumber(w[4].substr(at, end - at), d, 10) || d < n || d > last)
          return bad("a deleted record outside its run");
        a.storedDeleted.push_back(static_cast<std::int32_t>(d));
        at = end + 1;
      }
      changes.back().appends.push_back(std::move(a));
    } else if (w[0] == "pending") {
      if (changes.empty()) return bad("a record before any change");
      // Zero is allowed here, unlike in a record number: it is the batch that begins with the
      // log's first record. A change has at most one pending line.
      if (w.size() != 3 || changes.back().pending || !ParseNumber(w[1], n, 10) || n > 0x7fffffff)
        return bad("a line of pending records of a wrong form");
      JournalPending p{static_cast<std::int32_t>(n), {}, {}};
      for (std::size_t at = 0; at <= w[2].size();) {
        const std::size_t end = std::min(w[2].find(',', at), w[2].size());
        std::string_view one = w[2].substr(at, end - at);
        if (!one.empty() && one.back() == '*') {
          // Noted before the digest is added, so the size of contents is the very position that
          // digest will get.
          p.storedDeleted.push_back(p.contents.size());
          one.remove_suffix(1);
        }
        if (one.size() != 16 || !ParseNumber(one, digest, 16))
          return bad("a line of pending records of a wrong form");
        p.contents.push_back(digest);
        at = end + 1;
      }
      changes.back().pending = std::move(p);
    } else if (w[0] == "entry") {
      if (changes.empty()) return bad("an entry before any change");
      JournalEntry e;
      std::string before;
      if (w.size() != 3 || changes.back().entry) return bad("an entry line of a wrong form");
      if (w[1] != "-") {
        if (w[1].front() != 'e' || !FromHex(w[1].substr(1), before)) return bad("an entry cannot be read");
        e.before = std::move(before);
      }
      if (w[2] != "-") {
        if (w[2].size() != 16 || !ParseNumber(w[2], digest, 16)) return bad("an entry line of a wrong form");
        e.written = digest;
      }
      changes.back().entry = std::move(e);
    } else {
      return bad("an unknown line");
    }
  }
  // Only a text with no bytes gets here without a line counted.
  if (lineNo == 0) return bad("an empty file");
  return true;
}

Journal::Journal(ToolEnv& env, std::string_view command) : env_(env), command_(command), lock_(env.files) {}

// Must come before Read, Write and SetAside, which use the paths it finds. False with an empty why
// means there is no place for the state, and ChangeNote::Write then stays silent; any other
// failure has its reason in why.
bool Journal::Lock(const LogPaths& paths, std::string& why) {
  why.clear();
  if (!logrec::LocateEntryFile(env_.files, env_.getenv, logrec::FolderOfPath(paths.table), paths_))
    return false;
  file_ = logrec::JournalFileOf(paths_);
  // The entry's lock functions serve the journal's lock file as well.
  logrec::EntryFilePaths lockPaths = paths_;
  // Only the copy gets the journal's lock name, so the journal's lock is a file apart from the
  // entry's and paths_ stays as it was found.
  lockPaths.lock = file_ + ".lock";
  int r = lock_.Take(lockPaths);
  // Another command holds it only while it reads and replaces the journal.
  for (int tries = 0; r == platform::kLockViolation && tries < 200; ++tries) {
    env_.files.PauseBeforeLockRetry();
    r = lock_.Take(lockPaths);
  }
  if (r == 0) return true;
  why = r == platform::kLockViolation ? lockPaths.lock + " stays locked by another command"
                                      : Failure(env_, "cannot lock " + lockPaths.lock, r);
  return false;
}

// Gives 0 when read, 2 when there is no journal yet, 100 when it cannot be decoded, or the file
// error; changes is empty unless it gives 0. The changes of other logs are put by in others_ for
// Write to store again.
int Journal::Read(std::vector<JournalChange>& changes, std::string& why) {
  changes.clear();
  others_.clear();
  std::string bytes;
  const int r = logrec::ReadPrivateFile(env_.files, paths_.folder, file_, kJournalLimit, bytes);
  if (r == 2) return 2;
  if (r != 0) {
    why = Failure(env_, "cannot read " + file_, r);
    return r;
  }
  std::vector<JournalChange> all;
  if (!DecodeJournal(bytes, all, why)) {
    why = "the journal " + file_ + " cannot be read (" + why + ")";
    return 100;
  }
  // A change of another log (a folder whose name gives the same file name)
  // is never undone against this one.
  for (JournalChange& c : all) (c.logFolder == paths_.logFolder ? changes : others_).push_back(std::move(c));
  return 0;
}

// Call it after Read under the same lock: the file is replaced whole, and others_ has the other
// logs' changes only once Read has filled it.
bool Journal::Write(std::vector<JournalChange> changes, std::string& why) {
  // The oldest changes stand first and are the ones dropped. The limit counts this log's changes
  // alone, as the others are added afterwards.
  if (changes.size() > kJournalChanges)
    changes.erase(changes.begin(), changes.end() - static_cast<std::ptrdiff_t>(kJournalChanges));
  changes.insert(changes.begin(), others_.begin(), others_.end());
  if (const int r = logrec::WritePrivateFile(env_.files, paths_.folder, file_, EncodeJournal(changes));
      r != 0) {
    why = Failure(env_, "cannot write " + file_, r);
    return false;
  }
  return true;
}

// Gives the new name, or an empty string when the rename failed.
std::string Journal::SetAside() {
  const std::string aside = file_ + ".damaged";
  return env_.files.Rename(file_, aside) == 0 ? aside : "";
}

ChangeNote::ChangeNote(ToolEnv& env, std::string_view command, const LogPaths& paths)
    : env_(env), command_(command), paths_(paths) {
  change_.command = command_;
}

void ChangeNote::Appended(logrec::LogStore& storage, std::int32_t recNo, const logrec::RecordBytes& written) {
  // Another workstation's records between two of this change's begin a new run.
  if (change_.appends.empty() || change_.appends.back().last + 1 != recNo)
    change_.appends.push_back({recNo, recNo - 1, kDigestStart, {}});
  JournalAppends& run = change_.appends.back();
  run.last = recNo;
  run.written = AppendsDigest(run.written, storage, written);
  // The run's digest leaves the flag out, so a record stored already deleted has to be listed by
  // number.
  if (written[0] != ' ') run.storedDeleted.push_back(recNo);
}

// Keeps the old record in full, flag included, but only a digest of the new one.
void ChangeNote::Rewritten(logrec::LogStore& storage, std::int32_t recNo, const logrec::RecordBytes& before,
                           const logrec::RecordBytes& written, std::optional<std::string> beforeMemo) {
  const std::size_t length = RecordLengthOf(storage);
  change_.rewrites.push_back({recNo, RecordDigest(storage, written),
                              std::string(reinterpret_cast<const char*>(before.data()), length),
                              std::move(beforeMemo)});
}

// An absent before or after means there was no entry on that side. A later call replaces what an
// earlier one noted.
void ChangeNote::EntryChanged(std::optional<std::string> before, const std::optional<std::string>& after) {
  change_.entry = JournalEntry{std::move(before), std::nullopt};
  if (after) change_.entry->written = TextDigest(*after);
}

// Spells the runs out record by record, 5-7 as 5, 6 and 7, and then adds the rewritten ones. It
// reads change_, so it has to be called before a final Write moves that away.
StoredChange ChangeNote::RecordsStored() const {
  StoredChange stored{command_, paths_.table, paths_.memo, {}};
  for (const JournalAppends& a : change_.appends)
    for (std::int32_t recNo = a.first; recNo <= a.last; ++recNo) stored.recNos.push_back(recNo);
  for (const JournalRewrite& r : change_.rewrites) stored.recNos.push_back(r.recNo);
  return stored;
}

void ChangeNote::Keep() {
  change_.pending.reset();
  change_.ahead = false;
  // An empty change still goes on to Write when a step of it was kept before, since that step has
  // to be taken out of the journal.
  if (change_.Empty() && lastStep_.empty()) return;
  told_.reset();
  // The hook hears of the change whether or not undo can take it back; a
  // change of the entry alone stored no record.
  if (StoredChange stored = RecordsStored(); !stored.recNos.empty()) env_.stored.push_back(std::move(stored));
  Write();
}

// Puts the coming batch's contents into the journal beside the records already noted, so that
// SettlePending can find what was stored if the command ends midway. The hook's list is left alone
// here; Keep or KeepCutShort adds to it at the end.
void ChangeNote::KeepStep(JournalPending next) {
  change_.ahead = true;
  change_.pending = std::move(next);
  Write(true);
}

void ChangeNote::KeepCutShort() {
  // Kept as a step is: its last batch may be in the log in part, which
  // undo finds out.
  change_.ahead = change_.pending.has_value();
  if (change_.Empty() && lastStep_.empty()) return;
  if (StoredChange stored = RecordsStored(); !stored.recNos.empty()) env_.stored.push_back(std::move(stored));
  Write();
}

void ChangeNote::KeepAhead() {
  if (change_.Empty()) return;
  change_.ahead = true;
  // Put by instead of going to env_.stored, for TellStored to hand over. It is taken now because
  // Write empties change_.
  told_ = RecordsStored();
  Write();
}

// Hands the records over once; a second call adds nothing.
void ChangeNote::TellStored(std::vector<StoredChange>& to) {
  if (told_ && !told_->recNos.empty()) to.push_back(std::move(*told_));
  told_.reset();
}

// With step set, the change stays in the note and can grow; otherwise this is its last writing.
// Reading and replacing the journal happen under one lock, so no other command's change is lost
// between them. Failures are only warned of, as the log itself has been dealt with elsewhere.
void ChangeNote::Write(bool step) {
  // A change kept in steps keeps the time of its first.
  if (lastStep_.empty()) {
    const platform::LocalTime now = env_.clock.Now();
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    change_.when = when;
  }
  Journal journal(env_, command_);
  std::string why;
  // Once for a change kept in many steps.
  auto warn = [&](const std::string& line) {
    if (!std::exchange(warned_, true))
      env_.err << "vortan-tool " << command_ << ": warning: " << line << "\n";
  };
  // No place for any state (neither variable set): nothing is kept, as no
  // entry could be either.
  if (!journal.Lock(paths_, why)) {
    if (!why.empty()) warn("this change cannot be undone: " + why);
    return;
  }
  // Known only once Lock has found the paths; Journal::Read compares it to tell this log's changes
  // from the others'.
  change_.logFolder = journal.LogFolder();
  std::vector<JournalChange> changes;
  const int r = journal.Read(changes, why);
  if (r == 100) {
    // A journal that cannot be read would refuse every later change too; it
    // is set aside and a new one begun.
    const std::string aside = journal.SetAside();
    warn(why + (aside.empty() ? "" : "; it is kept as " + aside) +
         "; the changes before this one cannot be undone");
    changes.clear();
  } else if (r != 0 && r != 2) {
    warn("this change cannot be undone: " + why);
    return;
  }
  // The step kept before is replaced, where it still is (an undo may have
  // taken it back meanwhile, between two batches).
  if (!lastStep_.empty())
    for (std::size_t i = changes.size(); i-- > 0;)
      if (EncodeJournal({changes[i]}) == lastStep_) {
        // The step is known by its encoded text, which comes out the same after being read back.
        // The search runs from the newest change down, where the step is most likely to be, and
        // finding none is no error.
        changes.erase(changes.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
  if (step) {
    changes.push_back(change_);
    // Remembered so that the next writing can replace this step rather than add a second copy of
    // the change.
    lastStep_ = EncodeJournal({change_});
  } else {
    if (!change_.Empty()) changes.push_back(std::move(change_));
    change_ = {};
    lastStep_.clear();
  }
  if (!journal.Write(std::move(changes), why)) warn("this change cannot be undone: " + why);
}

}  // namespace vortan::tools
