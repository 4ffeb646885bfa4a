// vortan-tool import: stores the records that export wrote (JSON Lines, a
// JSON array or CSV) as new records, through the same save as add.  Every
// line is checked before anything is written: one refused line and the
// log stays as it was.
#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>
#include <unordered_map>

#include "formats/formats.h"
#include "formats/own_records.h"
#include "logrec/logrec.h"
#include "platform/platform.h"
#include "textkit/textkit.h"
#include "toolbase/toolbase.h"
#include "tools/command_context.h"
#include "tools/overlap_guard.h"
#include "tools/tool_commands.h"

namespace vortan::tools {

namespace {

// ---- from values to a record to store -------------------------------------

using CheckedRecord = ImportedRecord;

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// "YYYY-MM-DD", optionally followed by "THH:MM" (and ":SS", dropped), as
// the stored date and time texts; empty texts for null or "".
bool ParseIsoStamp(const Value& value, std::string& date, std::string& time, textkit::DateTimeStamp& stamp,
                   std::string& error) {
  date.clear();
  time.clear();
  if (value.kind == Value::Kind::Null || (value.kind == Value::Kind::Text && value.text.empty())) return true;
  if (value.kind != Value::Kind::Text) {
    error = "give a date and time as text (YYYY-MM-DDTHH:MM) or null";
    return false;
  }
  const std::string_view text = value.text;
  const std::string_view day = text.substr(0, 10);
  const std::optional<CalendarDate> parsed = day.size() == 10 && day[4] == '-' ? ParseDateArgument(day)
                                                                               : std::nullopt;
  std::optional<int> minutes;
  bool ok = parsed.has_value();
  if (ok && text.size() > 10) {
    const std::string_view clock = text.substr(11);
    auto digit = [&](std::size_t i) { return clock[i] >= '0' && clock[i] <= '9'; };
    const bool seconds = clock.size() == 8 && clock[5] == ':' && digit(6) && digit(7) && clock[6] < '6';
    ok = (text[10] == 'T' || text[10] == ' ') && (clock.size() == 5 || seconds);
    if (ok) minutes = ParseClockMinutes(clock.substr(0, 5));
    ok = ok && minutes.has_value();
  }
  if (!ok) {
    error = "\"" + value.text + "\" is not a date and time as YYYY-MM-DDTHH:MM";
    return false;
  }
  if (!logrec::StorableYear(parsed->year)) {
    error = "\"" + value.text + "\": the log holds dates from " + std::to_string(logrec::kFirstStorableYear) +
            " to " + std::to_string(logrec::kLastStorableYear);
    return false;
  }
  stamp.day = textkit::DayNumberOf(parsed->day, parsed->month, parsed->year);
  date = textkit::FormatDate("mm/dd/yy", stamp.day);
  if (minutes) {
    stamp.time = *minutes * 60;
    time = textkit::FormatTime("hh:mm", stamp.time);
  }
  return true;
}

// The memo as the memo editor keeps it: "\n" (or CR LF) between lines.
bool MemoFromUtf8Text(std::string_view utf8, std::string& memo, std::string& error) {
  std::string cp437;
  if (!FromUtf8(utf8, cp437, error)) return false;
  // Either ending byte would end the memo where it stands.  One search of
  // the whole text: asked byte by byte it was a fifth of an import's time.
  if (const std::size_t end = logrec::MemoEndingByte(cp437); end != std::string::npos) {
    error = "the memo holds a character that ends a memo (code " +
            std::to_string(static_cast<unsigned char>(cp437[end])) + ")";
    return false;
  }
  // Every line break becomes CR LF, one that is CR LF already included:
  // the lines go in one piece each.
  memo.clear();
  memo.reserve(cp437.size() + cp437.size() / 32);
  const std::string_view text = cp437;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t lf = text.find('\n', i);
    if (lf == std::string_view::npos) {
      memo.append(text, i);
      break;
    }
    memo.append(text, i, lf > i && text[lf - 1] == '\r' ? lf - 1 - i : lf - i);
    memo += "\r\n";
    i = lf + 1;
  }
  if (!logrec::MemoFits(memo)) {
    error = "the memo is " + std::to_string(memo.size()) + " characters long; a memo holds " +
            std::to_string(logrec::kMemoTextLimit);
    return false;
  }
  return true;
}

using BoundedTextMember = logrec::BoundedText logrec::LogRecord::*;

class RecordChecker {
 public:
  RecordChecker(std::array<std::string, kTextFieldCount> columns, std::string networkName)
      : columns_(std::move(columns)), networkName_(std::move(networkName)) {}

  // The names of a CSV header row, checked once, so that an unknown column
  // is told on line 1 where it is, not on every row.
  bool CheckNames(const Members& members, std::string& error) {
    std::array<bool, kSlots> seen{};
    for (const auto& [key, value] : members) {
      const int slot = SlotOf(key);
      if (slot < 0) {
        error = Quoted(key) + " is not a field of the log" + KnownFields();
        return false;
      }
      if (seen[static_cast<std::size_t>(slot)]) {
        error = Quoted(key) + " is given twice";
        return false;
      }
      seen[static_cast<std::size_t>(slot)] = true;
    }
    return true;
  }

  // The first reason to refuse the record, or its stored form.
  bool Check(const Members& members, CheckedRecord& out, std::string& error) {
    out = CheckedRecord{};
    std::array<const Value*, kSlots> given{};
    for (const auto& [key, value] : members) {
      const int slot = SlotOf(key);
      if (slot < 0) {
        error = Quoted(key) + " is not a field of the log" + KnownFields();
        return false;
      }
      // A field named twice (also once by its label, once by its name).
      if (given[static_cast<std::size_t>(slot)] != nullptr) {
        error = Quoted(key) + " is given twice";
        return false;
      }
      given[static_cast<std::size_t>(slot)] = &value;
      if (slot < kTextFieldCount) {
        if (!TextOf(value, key, error) || !PutField(slot, value.text, out.values, error)) return false;
      } else if (slot == kDeletedSlot) {
        if (value.kind == Value::Kind::Bool) {
          out.deleted = value.boolean;
        } else if (value.kind == Value::Kind::Text && (value.text == "true" || value.text == "false")) {
          out.deleted = value.text == "true";
        } else if (value.kind != Value::Kind::Null) {
          error = Quoted(key) + ": give true or false";
          return false;
        }
      } else if (slot == kMemoSlot) {
        if (!TextOf(value, key, error)) return false;
        if (!MemoFromUtf8Text(value.text, out.memo, error)) {
          error = Quoted(key) + ": " + error;
          return false;
        }
      }
    }
    if (given[kTextFieldCount - 1] == nullptr) out.values.FN15 = networkName_;
    return Stamps(given[kStartSlot], given[kStopSlot], given[kElapsedSlot], given[kMinutesSlot], out.values,
                  error);
  }

 private:
  // The fields, then the columns of export's CSV and JSON beside them, in
  // the order of kOwnKeys.
  static constexpr std::array<std::string_view, 7> kOwnKeys = {"record",  "deleted", "start", "stop",
                                                               "elapsed", "minutes", "memo"};
  static constexpr int kRecordSlot = kTextFieldCount, kDeletedSlot = kRecordSlot + 1,
                       kStartSlot = kRecordSlot + 2, kStopSlot = kRecordSlot + 3,
                       kElapsedSlot = kRecordSlot + 4, kMinutesSlot = kRecordSlot + 5,
                       kMemoSlot = kRecordSlot + 6, kSlots = kRecordSlot + 7;

  static std::string Quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

  // What a key names, or -1; found by name once, for the first record that
  // uses the key (every record of an export uses the same ones).
  int SlotOf(const std::string& key) {
    if (const auto known = slots_.find(key); known != slots_.end()) return known->second;
    int slot = FindTextField(key, columns_);
    for (std::size_t i = 0; i < kOwnKeys.size() && slot < 0; ++i)
      if (SameName(key, kOwnKeys[i])) slot = kRecordSlot + static_cast<int>(i);
    slots_.emplace(key, slot);
    return slot;
  }

  static bool TextOf(const Value& value, std::string_view key, std::string& error) {
    if (value.kind == Value::Kind::Text || value.kind == Value::Kind::Null) return true;
    error = Quoted(key) + ": give a text in double quotes";
    return false;
  }

  bool PutField(int field, const std::string& utf8, logrec::LogRecord& record, std::string& error) {
    const auto f = static_cast<std::size_t>(field);
    const std::string label = std::string(logrec::kLogTableFields[f].Name) +
                              (columns_[f] != logrec::kLogTableFields[f].Name ? " (" + columns_[f] + ")"
                                                                              : "");
    std::string value;
    if (!FromUtf8(utf8, value, error)) {
      error = label + ": " + error;
      return false;
    }
    // Leading blanks are part of a value (other dBASE writers right-align
    // numbers); trailing ones are what the field is filled with anyway.
    const std::string_view kept = WithoutTrailingBlanks(value);
    const std::size_t width = logrec::kLogTableFields[f].Width;
    if (!logrec::FitsField(f, kept)) {
      error = label + ": the value is " + std::to_string(kept.size()) + " characters long; the field holds " +
              std::to_string(width);
      return false;
    }
    record.*logrec::kLogFields[f].member = kept;
    return true;
  }

  static bool Stamps(const Value* start, const Value* stop, const Value* elapsed, const Value* minutes,
                     logrec::LogRecord& record, std::string& error) {
    textkit::DateTimeStamp startStamp, stopStamp;
    auto take = [&](const Value* value, const char* key, BoundedTextMember date, BoundedTextMember time,
                    textkit::DateTimeStamp& stamp) {
      if (value == nullptr) return true;
      std::string dateText, timeText;
      if (!ParseIsoStamp(*value, dateText, timeText, stamp, error)) {
        error = "\"" + std::string(key) + "\": " + error;
        return false;
      }
      record.*date = dateText;
      record.*time = timeText;
      return true;
    };
    if (!take(start, "start", &logrec::LogRecord::STARTDATE, &logrec::LogRecord::STARTTIME, startStamp) ||
        !take(stop, "stop", &logrec::LogRecord::STOPDATE, &logrec::LogRecord::STOPTIME, stopStamp))
      return false;
    const bool stamped = !record.STARTDATE.empty() && !record.STARTTIME.empty() && !record.STOPDATE.empty() &&
                         !record.STOPTIME.empty();
    std::optional<int> fromMinutes;
    if (minutes && minutes->kind != Value::Kind::Null &&
        !(minutes->kind == Value::Kind::Text && minutes->text.empty())) {
      const std::string& digits = minutes->text;
      const bool number = (minutes->kind == Value::Kind::Number || minutes->kind == Value::Kind::Text) &&
                          !digits.empty() && digits.size() <= 4 &&
                          std::all_of(digits.begin(), digits.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
      if (!number || std::stoi(digits) >= 24 * 60) {
        error = "\"minutes\": give a whole number of minutes below 1440";
        return false;
      }
      fromMinutes = std::stoi(digits);
    }
    if (elapsed) {
      // As given: null or empty is a record without a readable elapsed time.
      record.ELAPSETIME = "";
      if (elapsed->kind == Value::Kind::Null ||
          (elapsed->kind == Value::Kind::Text && elapsed->text.empty())) {
        if (fromMinutes) record.ELAPSETIME = textkit::FormatTime("hh:mm", *fromMinutes * 60);
        return true;
      }
      const std::optional<int> parsed = elapsed->kind == Value::Kind::Text ? ParseClockMinutes(elapsed->text)
                                                                           : std::nullopt;
      if (!parsed) {
        error = "\"elapsed\": give hh:mm (00:00 to 23:59) or null";
        return false;
      }
      if (fromMinutes && *fromMinutes != *parsed) {
        error = "\"elapsed\" " + elapsed->text + " and \"minutes\" " + minutes->text + " disagree";
        return false;
      }
      record.ELAPSETIME = textkit::FormatTime("hh:mm", *parsed * 60);
    } else if (minutes) {
      record.ELAPSETIME = fromMinutes ? textkit::FormatTime("hh:mm", *fromMinutes * 60) : "";
    } else if (stamped) {
      // From the stamps, by the program's own save of a new record; it
      // writes the stop stamp it is given, the same texts again.  A stop
      // before the start, or a day or more, would be kept modulo 24 hours,
      // a false elapsed time.  An elapsed time given is a history stored
      // as it was (export writes one for every record, whatever wrote its
      // stamps), and a stamp after this machine's clock is no reason to
      // refuse either.
      const logrec::SpanVerdict verdict = logrec::CheckSpan(startStamp, stopStamp, nullptr);
      if (verdict.rule == logrec::SpanRule::StopBeforeStart) {
        error = "the stop " + stop->text + " comes before the start " + start->text;
        return false;
      }
      if (verdict.rule == logrec::SpanRule::TooLong) {
        error = "the span from start to stop is " + HoursMinutes(static_cast<long>(verdict.minutes)) +
                " long; the elapsed time holds less than 24 hours: split it into two records";
        return false;
      }
      logrec::StampRecordStop(record, stopStamp, startStamp, {});
    }
    return true;
  }

  std::string KnownFields() const {
    std::string known = " (the fields: ";
    for (int i = 0; i < kTextFieldCount; ++i)
      known += std::string(i ? ", " : "") + std::string(logrec::kLogTableFields[i].Name) +
               (columns_[i] != logrec::kLogTableFields[i].Name ? " (" + columns_[i] + ")" : "");
    return known + "; and record, deleted, start, stop, elapsed, minutes, memo)";
  }

  std::array<std::string, kTextFieldCount> columns_;
  std::string networkName_;
  std::unordered_map<std::string, int> slots_;
};

}  // namespace

int RunImport(ToolEnv& env, std::span<const std::string> args) {
  CommandContext c("import", env);
  if (auto done = c.Begin(args)) return *done;
  ParsedArgs& parsed = c.parsed;
  const std::optional<std::string>& folder = parsed.folder;
  if (!LogIsThere(env, c.name, c.Log())) return kExitUnreadable;

  // Everything is read and checked before the log is touched: the input
  // is read and checked as it comes, the checked records kept aside.
  ImportInput input(env);
  if (!input.Start()) {
    return c.Fail(kExitUsage, "cannot read standard input");
  }
  RecordStore store(env, c.name, kWriterLocks);
  RecordChecker checker(LoadColumnNames(env, folder), store.NetworkName());
  KeptRecords records(env);
  std::size_t refused = 0;
  bool ok = true, kept = true;
  auto keep = [&](const CheckedRecord& record) {
    if (ok && kept) kept = records.Add(record);
  };
  auto checkOne = [&](const InputRecord& in) {
    std::string error;
    CheckedRecord record;
    if (!checker.Check(in.members, record, error)) {
      env.err << "vortan-tool import: " << WhereText(in.line, in.element) << ": " << error << "\n";
      ++refused;
      ok = false;
    }
    keep(record);
  };
  auto check = [&](const std::vector<InputRecord>& inputs) {
    for (const InputRecord& in : inputs) checkOne(in);
  };
  // Another tracker's history comes as records checked already.
  TrackerRecords tracked;
  if (parsed.Has("--from")) {
    tracked.keep = keep;
    if (const int r = ReadTrackerRecords(env, parsed, folder, input, tracked, refused);
        r != kExitOk && refused == 0)
      return r;
    ok = refused == 0;
  } else if (parsed.Has("--csv")) {
    // An unknown column is the header's fault: told once, on line 1, with
    // or without rows, and before any row's own fault.
    bool headerRefused = false;
    if (!ReadCsv(
            env, input,
            [&](const Members& names) {
              std::string error;
              if (checker.CheckNames(names, error)) return true;
              env.err << "vortan-tool import: line 1: " << error << "; nothing was written\n";
              headerRefused = true;
              return false;
            },
            checkOne))
      ok = false;
    if (headerRefused) return kExitUsage;
  } else if (input.OpensArray()) {
    if (!ReadJsonArray(env, input, checkOne)) ok = false;
  } else {
    std::string lines;
    int firstLine = 1;
    while (input.NextLines(lines, firstLine)) {
      std::vector<InputRecord> inputs;
      std::size_t cut = std::string::npos;
      const bool more = !input.AtEnd() && ImportInput::MayGrow(lines.size());
      if (!ReadJson(env, lines, inputs, firstLine, more ? &cut : nullptr)) ok = false;
      check(inputs);
      if (cut != std::string::npos)
        input.PutBack(lines, cut,
                      firstLine + static_cast<int>(std::count(lines.begin(), lines.begin() + cut, '\n')));
    }
  }
  if (input.LongLines() > 0) ok = false;  // told as the input's fault, as a line JSON cannot read
  if (input.Failed()) {
    return c.Fail(kExitUsage, "cannot read standard input; nothing was written");
  }
  if (!ok) {
    env.err << "vortan-tool import: "
            << (refused > 0 ? std::to_string(refused) + (refused == 1 ? " record" : " records") + " refused"
                            : "the input cannot be read")
            << "; nothing was written\n";
    return kExitUsage;
  }
  if (!kept) {
    env.err << "vortan-tool import: " << records.Error() << "; nothing was written\n";
    return kExitWriteFailed;
  }

  ImportedEntry entry(env);
  if (tracked.running)
    if (const int r = entry.Reserve(c.Log()); r != kExitOk) return r;
  if (!store.Open(c.Log())) return kExitUnreadable;
  // The import is one change for undo, kept in the journal before each
  // batch goes to the log: what it stored so far, and the records of the
  // batch, so that after a kill at any point the next undo takes back the
  // batches that reached the log and nothing else.
  ChangeNote note(env, c.name, c.Log());
  store.NoteChangesIn(&note);
  // whole: every record is written (an entry begun after them may still
  // have failed).
  auto finish = [&](int result, bool whole) {
    result = store.Close(result);
    if (whole) {
      note.Keep();
    } else {
      note.KeepCutShort();
    }
    return result;
  };
  // One flush at the end costs what one record's does; the report comes
  // after it.
  store.SyncEachRecord(false);
  // One locked section and one refresh for many records, instead of one
  // each; the locks are let go between batches.
  store.Batched(true);
  // The records read from those kept aside and not yet appended: a batch's
  // are read before it begins, to be kept in the journal.
  struct Coming {
    CheckedRecord record;
    std::optional<logrec::RecordBytes> bytes;  // made once, for the journal and the append
  };
  // A step of the journal covers the batches of kStepRecords records: each
  // batch is kept there before it goes to the log, and a synced journal
  // for every batch of 256 made an import 40 % slower.
  constexpr std::size_t kStepRecords = 1024;
  // Read ahead into a ring, where each stays in place (the one being
  // appended too) while more are read behind it.
  std::vector<Coming> ring(kStepRecords);
  std::size_t head = 0, coming = 0, read = 0;
  auto ahead = [&](std::size_t i) -> Coming& { return ring[(head + i) % ring.size()]; };
  bool readFailed = false;
  auto readAhead = [&](std::size_t n) {
    while (coming < n && read < records.Size() && !readFailed) {
      Coming& one = ahead(coming);
      if (!records.Next(one.record)) {
        readFailed = true;
        break;
      }
      one.bytes.reset();
      ++coming;
      ++read;
    }
  };
  std::size_t appended = 0;  // records of the input handed to the store
  std::size_t inStep = 0;    // records of the input the journal's last step covers
  store.BeforeEachBatch([&] {
    if (appended + static_cast<std::size_t>(RecordStore::kBatchRecords) <= inStep || inStep >= records.Size())
      return;
    readAhead(kStepRecords);
    JournalPending next;
    next.after = store.Storage().RecordCount();
    for (std::size_t i = 0; i < coming; ++i) {
      Coming& one = ahead(i);
      if (!one.bytes) {
        one.bytes.emplace();
        if (!store.BytesOf(one.record.values, one.record.deleted, *one.bytes)) {
          one.bytes.reset();  // Append tells it
          break;
        }
      }
      next.contents.push_back(ContentDigest(store.Storage(), *one.bytes, one.record.memo));
      if (one.record.deleted) next.storedDeleted.push_back(i);
    }
    inStep = appended + next.contents.size();
    note.KeepStep(std::move(next));
  });
  const std::uint64_t startMs = env.clock.MonotonicMs();
  std::uint64_t nextReportMs = startMs + 1000;
  RecordRanges stored;
  std::int32_t firstStored = 0, lastStored = 0;  // records of other writers may lie between
  // Records held for a batch's commit count only once it succeeded: a
  // stopped import reports what the log holds, a prefix of its input.
  std::size_t storedCount = 0;
  auto takeStored = [&]() {
    for (const std::int32_t recNo : store.TakeStored()) {
      stored.Add(recNo);
      ++storedCount;
      if (firstStored == 0) firstStored = recNo;
      lastStored = recNo;
    }
  };
  auto stopped = [&](bool synced) {
    env.err << "vortan-tool import: stopped at input record " << storedCount + 1 << " of " << records.Size()
            << "; the " << storedCount << " before it are " << (synced ? "stored" : "written")
            << (storedCount > 0 ? " as " + stored.Text() : "") << "\n";
  };
  for (std::size_t i = 0; i < records.Size(); ++i) {
    std::int32_t recNo = 0;
    readAhead(1);
    int result = coming == 0 ? kExitWriteFailed : kExitOk;
    if (result != kExitOk) env.err << "vortan-tool import: " << records.Error() << "\n";
    if (result == kExitOk) {
      // Appended from its place: a batch that begins with it keeps it in
      // the journal first.
      const Coming& one = ahead(0);
      result = one.bytes ? store.Append(*one.bytes, one.record.memo, recNo)
                         : store.Append(one.record.values, one.record.memo, one.record.deleted, recNo);
      head = (head + 1) % ring.size();
      --coming;
      ++appended;
    }
    if (result != kExitOk) {
      const bool synced = store.Sync() == kExitOk;
      takeStored();
      stopped(synced);
      return finish(result, false);
    }
    takeStored();
    // A long import says how far it got, about once a second.
    if (const std::uint64_t now = env.clock.MonotonicMs(); now >= nextReportMs) {
      env.err << "vortan-tool import: " << storedCount << " of " << records.Size() << " records stored\n";
      nextReportMs = now + 1000;
    }
  }
  if (const int synced = store.Sync(); synced != kExitOk) {
    takeStored();
    // A held batch's commit failed: the log holds what was stored before.
    if (storedCount < records.Size()) {
      stopped(true);
      return finish(synced, false);
    }
    // Every record is in the files; the report says which, as it does for
    // an import stopped part way.
    if (records.Size() > 0)
      env.err << "vortan-tool import: the " << records.Size() << " records are written as " << stored.Text()
              << ", not known to be on the disk\n";
    return finish(synced, true);
  }
  takeStored();
  if (records.Size() == 0) {
    if (!tracked.running) env.out << "no records imported\n";
  } else {
    env.out << records.Size() << (records.Size() == 1 ? " record" : " records") << " imported as "
            << stored.Text() << "\n";
  }
  const int result = finish(
      tracked.running ? entry.Begin(*tracked.running, tracked.runningStart, note) : kExitOk, true);
  // A history is stored as it was, overlaps and all; the import says how
  // many it brought in, once the log is let go.
  if (records.Size() > 0 && result == kExitOk)
    if (const std::optional<std::size_t> overlaps = CountOverlapsIn(
            env, "import", ResolveLogPaths(env, folder), firstStored, lastStored);
        overlaps && *overlaps > 0)
      env.out << *overlaps << (*overlaps == 1 ? " overlap" : " overlaps")
              << " of one network name among them (check --overlaps lists them)\n";
  return result;
}

}  // namespace vortan::tools
