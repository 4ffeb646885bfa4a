// vortan-tool split and join: one record made two at a moment inside it,
// and two adjacent records of equal fields made one.  Each change is the
// program's rewrite, checked against the bytes as they were read, so a
// record another workstation changed meanwhile is left alone.
#include <algorithm>
#include <cstdio>
#include <ostream>

#include "logrec/log_store.h"
#include "logrec/logrec.h"
#include "reports/reports.h"
#include "textkit/textkit.h"
#include "toolbase/toolbase.h"
#include "tools/command_context.h"
#include "tools/overlap_guard.h"
#include "tools/tool_commands.h"

namespace vortan::tools {

namespace {

// A taken record's stored stamps, in whole minutes.
struct RecordSpan {
  // The stamps are the form PutStop and SpanText take; the day and minute numbers below hold the
  // same two moments for comparing and for messages.
  textkit::DateTimeStamp start, stop;
  long startDay = 0, stopDay = 0;
  int startMinute = 0, stopMinute = 0;
  // Begin and End count minutes on one scale across days, so a record over midnight needs no
  // special case: 23:30 on day d to 00:15 on day d + 1 gives 1440 + 15 - 1410 = 45 minutes.
  long Begin() const { return startDay * 1440 + startMinute; }
  long End() const { return stopDay * 1440 + stopMinute; }
};

std::string Field(logrec::LogStore& storage, const TakenRecord& taken, std::string_view name) {
  std::string value;
  (void)storage.GetField(name, taken.snapshot, value);
  return value;
}

// False after a message when the stamps cannot be read.
bool ReadSpan(ToolEnv& env, ToolLog& log, std::string_view command, const TakenRecord& taken, RecordSpan& s) {
  logrec::LogStore& storage = log.Storage();
  const auto startDate = ParseStoredDate(Field(storage, taken, "STARTDATE"));
  const auto stopDate = ParseStoredDate(Field(storage, taken, "STOPDATE"));
  const auto startTime = ParseClockMinutes(Field(storage, taken, "STARTTIME"));
  const auto stopTime = ParseClockMinutes(Field(storage, taken, "STOPTIME"));
  if (!startDate || !stopDate || !startTime || !stopTime) {
    env.err << "vortan-tool " << command << ": record " << taken.recNo
            << ": its stamps cannot be read; set them with 'vortan-tool edit' first\n";
    return false;
  }
  s.startDay = DaysFromCivil(*startDate);
  s.stopDay = DaysFromCivil(*stopDate);
  s.startMinute = *startTime;
  s.stopMinute = *stopTime;
  s.start = StoredStamp(s.startDay, s.startMinute);
  s.stop = StoredStamp(s.stopDay, s.stopMinute);
  return true;
}

std::string SpanText(std::int32_t recNo, const textkit::DateTimeStamp& start,
                     const textkit::DateTimeStamp& stop) {
  // Whole minutes first, then hours and minutes: 5400 seconds give 90, shown as 01:30. The hours
  // are not wrapped at a day.
  const long elapsed = logrec::ElapsedSeconds(start, stop) / 60;
  char text[64];
  std::snprintf(text, sizeof text, "record %d %s-%s %02ld:%02ld", recNo,
                textkit::FormatTime("hh:mm", start.time).c_str(),
                textkit::FormatTime("hh:mm", stop.time).c_str(), elapsed / 60, elapsed % 60);
  return text;
}

int Close(ToolLog& log, int result) { return CloseAfterChange(log, result); }

// A live record taken with its span; kExitOk or the code after a message.
int TakeLive(ToolEnv& env, ToolLog& log, std::string_view command, std::int32_t recNo, TakenRecord& taken,
             RecordSpan& span) {
  // The log stays open on every failure here; both callers pass the code on through Close.
  if (int r = TakeRecord(env, log, command, recNo, taken); r != kExitOk) return r;
  if (taken.deleted) {
    env.err << "vortan-tool " << command << ": record " << recNo << " is deleted; undelete it first\n";
    return kExitUsage;
  }
  return ReadSpan(env, log, command, taken, span) ? kExitOk : kExitUsage;
}

// The stop stamps and the elapsed time of bytes set for a span.
logrec::StoreStatus PutStop(logrec::LogStore& storage, logrec::RecordBytes& bytes,
                            const textkit::DateTimeStamp& start, const textkit::DateTimeStamp& stop) {
  logrec::LogRecord stamps;
  logrec::StampRecordStop(stamps, stop, start, {});
  logrec::StoreStatus st = storage.PutField("STOPDATE", bytes, stamps.STOPDATE);
  if (st == logrec::StoreStatus::Ok) st = storage.PutField("STOPTIME", bytes, stamps.STOPTIME);
  if (st == logrec::StoreStatus::Ok) st = storage.PutField("ELAPSETIME", bytes, stamps.ELAPSETIME);
  return st;
}

}  // namespace

// The changes of split and join over the gathering view; Commit makes them.
static int Split(ToolEnv& env, StagedChange& change, CommandContext& c, const LogPaths& paths,
                 const std::optional<StampWord>& at);
static int Join(ToolEnv& env, StagedChange& change, CommandContext& c, const LogPaths& paths);

int RunSplit(ToolEnv& env, std::span<const std::string> args) {
  CommandContext c("split", env);
  if (auto done = c.Begin(args)) return *done;
  ParsedArgs& parsed = c.parsed;
  const LogPaths& paths = c.Log();
  if (!LogIsThere(env, c.name, paths)) return kExitUnreadable;
  const auto atText = parsed.Value("--at");
  if (!atText) return UsageError(env, c.name, "give the moment to split at with --at");
  const std::optional<StampWord> at = ParseStampWord(*atText, env.clock.Now());
  if (!at || !at->minute)
    return RefuseValue(env, c.name, "--at " + *atText + " is not a time; " + std::string(kStampHint));
  StagedChange change(env, c.name, paths);
  return Split(change.Env(), change, c, paths, at);
}

static int Split(ToolEnv& env, StagedChange& change, CommandContext& c, const LogPaths& paths,
                 const std::optional<StampWord>& at) {
  const std::vector<std::int32_t>& records = c.parsed.records;
  ToolLog log(env, c.name, kWriterLocks);
  if (!OpenForChange(log, paths)) return kExitUnreadable;
  TakenRecord taken;
  RecordSpan span;
  if (int r = TakeLive(env, log, c.name, records[0], taken, span); r != kExitOk) return Close(log, r);
  // A bare time falls on the day of the record it lies in: the start's,
  // or for a record over midnight, the stop's when it is before the start.
  const long day = at->day                                                              ? *at->day
                   : (span.startDay == span.stopDay || *at->minute >= span.startMinute) ? span.startDay
                                                                                        : span.stopDay;
  const long moment = day * 1440 + *at->minute;
  if (moment <= span.Begin() || moment >= span.End()) {
    env.err << "vortan-tool split: " << StampText(day, *at->minute) << " is not inside record " << records[0]
            << " (" << StampText(span.startDay, span.startMinute) << " to "
            << StampText(span.stopDay, span.stopMinute) << "); nothing was written\n";
    return Close(log, kExitUsage);
  }
  // The two parts cover the record's own time, which another record of
  // the same person may have come to share since.
  if (int r = RefuseOverlapIn(env, "split", c.parsed, log.Storage(),
                              {Field(log.Storage(), taken, "FN15"),
                               IntervalOf({span.startDay, span.startMinute, span.stopDay, span.stopMinute}),
                               {records[0]}});
      r != kExitOk)
    return Close(log, r);
  const textkit::DateTimeStamp middle = StoredStamp(day, *at->minute);
  // The second part: the same fields, from the moment to the old stop, no memo.
  logrec::LogRecord second;
  for (std::size_t i = 0; i < kTextFieldCount; ++i)
    second.*logrec::kLogFields[i].member = Field(log.Storage(), taken, logrec::kLogFields[i].name);
  logrec::StampRecordStart(second, middle);
  logrec::StampRecordStop(second, span.stop, middle, {});
  logrec::RecordBytes first = taken.snapshot;
  if (const auto st = PutStop(log.Storage(), first, span.start, middle); st != logrec::StoreStatus::Ok) {
    log.Report("the table lacks a field of the log", st);
    return Close(log, kExitUnreadable);
  }
  // The second part's append is refused on a damaged header; known before
  // the first part is rewritten, that leaves both files as they were.
  if (const logrec::StorageResult can = log.Storage().CheckAppend(); !can.Ok()) {
    log.Report(can.message.empty() ? std::string("cannot check the log") : ToUtf8(Stripped(can.message)),
               can);
    return Close(log, kExitWriteFailed);
  }
  // The first part is the checked rewrite: when the record changed since it
  // was read, nothing at all is written.  Both parts reach the log
  // together or not at all, as one change for undo.
  ChangeNote note(env, c.name, paths);
  if (int r = StoreRecord(env, log, c.name, taken, first, nullptr, &note); r != kExitOk) return Close(log, r);
  if (int r = Close(log, kExitOk); r != kExitOk) return r;
  RecordStore store(env, c.name, kWriterLocks);
  store.NoteChangesIn(&note);
  std::int32_t recNo = 0;
  int r = store.Open(paths) ? store.Append(second, "", false, recNo) : kExitUnreadable;
  r = store.Close(r);
  if (r == kExitOk) r = change.Commit(note);
  if (r != kExitOk) {
    if (r != kExitChanged) env.err << "vortan-tool split: record " << records[0] << " is as it was\n";
    return r;
  }
  env.out << SpanText(records[0], span.start, middle) << " and " << SpanText(recNo, middle, span.stop)
          << "\n";
  return kExitOk;
}

int RunJoin(ToolEnv& env, std::span<const std::string> args) {
  CommandContext c("join", env);
  if (auto done = c.Begin(args)) return *done;
  ParsedArgs& parsed = c.parsed;
  const std::vector<std::int32_t>& records = parsed.records;
  if (records[0] == records[1]) return UsageError(env, c.name, "give two different records");
  const LogPaths& paths = c.Log();
  if (!LogIsThere(env, c.name, paths)) return kExitUnreadable;
  StagedChange change(env, c.name, paths);
  return Join(change.Env(), change, c, paths);
}

static int Join(ToolEnv& env, StagedChange& change, CommandContext& c, const LogPaths& paths) {
  const std::vector<std::int32_t>& records = c.parsed.records;
  ToolLog log(env, c.name, kWriterLocks);
  if (!OpenForChange(log, paths)) return kExitUnreadable;
  TakenRecord taken[2];
  RecordSpan spans[2];
  for (int i = 0; i < 2; ++i)
    if (int r = TakeLive(env, log, c.name, records[i], taken[i], spans[i]); r != kExitOk)
      return Close(log, r);
  // The earlier one keeps the record; the later one is marked deleted.
  const int e = spans[0].Begin() <= spans[1].Begin() ? 0 : 1, l = 1 - e;
  auto refuse = [&](const std::string& why) {
    env.err << "vortan-tool join: " << why << "; nothing was written\n";
    return Close(log, kExitUsage);
  };
  for (std::size_t i = 0; i < kTextFieldCount; ++i) {
    const std::string_view name = logrec::kLogFields[i].name;
    if (Field(log.Storage(), taken[0], name) != Field(log.Storage(), taken[1], name))
      return refuse("records " + std::to_string(records[0]) + " and " + std::to_string(records[1]) +
                    " differ in " + std::string(name));
  }
  if (spans[l].Begin() > spans[e].End())
    return refuse("record " + std::to_string(records[l]) + " starts at " +
                  StampText(spans[l].startDay, spans[l].startMinute) + ", after record " +
                  std::to_string(records[e]) + " stops at " +
                  StampText(spans[e].stopDay, spans[e].stopMinute) +
                  "; one record would count the time between");
  const RecordSpan& last = spans[e].End() >= spans[l].End() ? spans[e] : spans[l];
  const StampedSpan joined{spans[e].startDay, spans[e].startMinute, last.stopDay, last.stopMinute};
  if (const std::string problem = SpanProblem(joined, env.clock.Now(), "so the two cannot be one record");
      !problem.empty())
    return refuse(problem);
  // The memos one after the other, the earlier first.
  std::string memos[2];
  for (int i : {e, l}) {
    const std::string block = Field(log.Storage(), taken[i], "MEMOFLD");
    logrec::MemoArea area = logrec::EmptyMemoArea();
    if (block.find_first_not_of(' ') != std::string::npos && log.Storage().ReadMemo(block, area).done)
      memos[i] = std::string(logrec::MemoTextView(area));
  }
  const std::string memo = memos[e] + (!memos[e].empty() && !memos[l].empty() ? "\r\n" : "") + memos[l];
  if (!logrec::MemoFits(memo))
    return refuse("the two memos make " + std::to_string(memo.size()) + " characters; a memo holds " +
                  std::to_string(logrec::kMemoTextLimit));
  logrec::RecordBytes bytes = taken[e].snapshot;
  if (const auto st = PutStop(log.Storage(), bytes, spans[e].start, last.stop);
      st != logrec::StoreStatus::Ok) {
    log.Report("the table lacks a field of the log", st);
    return Close(log, kExitUnreadable);
  }
  logrec::MemoArea area = logrec::EmptyMemoArea();
  logrec::SetMemoText(area, memo, 2);
  const bool newMemo = !memos[l].empty();
  ChangeNote note(env, c.name, paths);
  if (int r = StoreRecord(env, log, c.name, taken[e], bytes, newMemo ? &area : nullptr, &note); r != kExitOk)
    return Close(log, r);
  logrec::RecordBytes gone = taken[l].snapshot;
  gone[0] = '*';
  // Both records reach the log together or not at all, as one change for
  // undo.
  int result = StoreRecord(env, log, c.name, taken[l], gone, nullptr, &note);
  result = Close(log, result);
  if (result == kExitOk) result = change.Commit(note);
  if (result == kExitOk)
    env.out << SpanText(records[e], spans[e].start, last.stop) << "; record " << records[l] << " deleted\n";
  return result;
}

}  // namespace vortan::tools
