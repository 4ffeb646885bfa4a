// The storage operations: the only place where the log program touches its
// two data files, and the single error box through which every failure of
// them reaches the user.
#include <algorithm>
#include <vector>

#include "logrec/logrec.h"

namespace vortan::logrec {

using dbf::EngineStatus;

namespace {

constexpr std::string_view kAppendMemoMessage = " Values Not Appended to DBT! ";
constexpr std::string_view kAppendRecordMessage = " Values Not Appended to DBF! ";
constexpr std::string_view kRewriteMemoMessage = " Values Not Re-Saved to DBT! ";
constexpr std::string_view kRewriteRecordMessage = " Values Not Re-Saved to DBF! ";

// How long an open keeps asking while a share answers with a lock
// violation: on SMB the reopen after a write (outside the locks) can meet
// another workstation's lock for a moment.
constexpr std::uint64_t kOpenRetryLimitMs = 10000;
constexpr int kOpenRetryPauseMs = 50;

// Holds ClockPaused for the duration of an operation; nested operations
// give back the value they found.
class ClockPause {
 public:
  explicit ClockPause(LogState& state) : state_(state), before_(state.ClockPaused) {
    state_.ClockPaused = true;
  }
  ~ClockPause() { state_.ClockPaused = before_; }
  ClockPause(const ClockPause&) = delete;
  ClockPause& operator=(const ClockPause&) = delete;

 private:
  LogState& state_;
  bool before_;
};

EngineStatus& Last(LogContext& c) { return c.engine.State().LastStatus; }
bool LastOk(LogContext& c) { return Last(c) == EngineStatus::Ok; }

bool FilesOpen(const LogState& s) { return s.Table && s.Memo; }

// The locks of one append or rewrite: memo first, then table, each
// released only if it was taken.
struct HeldLocks {
  bool memo = false;
  bool table = false;
};

// Takes both locks; LastStatus ends as the table lock's result, so a memo
// lock that failed does not stop the operation.
HeldLocks LockBoth(LogContext& c) {
  HeldLocks held;
  EngineStatus memo = c.engine.LockMemo(*c.state.Memo, dbf::kLockWait);
  Last(c) = memo;
  held.memo = memo == EngineStatus::Ok;
  EngineStatus table = c.engine.LockTable(*c.state.Table, dbf::kLockWait);
  Last(c) = table;
  held.table = table == EngineStatus::Ok;
  return held;
}

// Releases what LockBoth took, memo first.  The table release's result
// becomes LastStatus only when everything before it succeeded.
void ReleaseBoth(LogContext& c, HeldLocks& held, bool keepResult) {
  const bool allOk = LastOk(c);
  if (held.memo && c.state.Memo) (void)c.engine.LockMemo(*c.state.Memo, dbf::kLockRelease);
  if (held.table && c.state.Table) {
    EngineStatus release = c.engine.LockTable(*c.state.Table, dbf::kLockRelease);
    if (allOk && keepResult) Last(c) = release;
  }
  held = HeldLocks{};
}

// Asks `open` again while it answers with a lock violation, for a bounded time.
template <typename Open>
EngineStatus RetryWhileLocked(LogContext& c, Open open) {
  const std::uint64_t startMs = c.platform.clock.MonotonicMs();
  while (true) {
    EngineStatus st = open();
    if (st != EngineStatus::ErrLockViolation ||
        c.platform.clock.MonotonicMs() - startMs >= kOpenRetryLimitMs) {
      return st;
    }
    c.platform.speaker.PauseMs(kOpenRetryPauseMs);
  }
}

EngineStatus OpenTableRetrying(LogContext& c, const std::string& path) {
  return RetryWhileLocked(c, [&] { return c.engine.OpenTable(path, dbf::kModeShared, c.state.Table); });
}

EngineStatus OpenMemoRetrying(LogContext& c, const std::string& path) {
  return RetryWhileLocked(c, [&] { return c.engine.OpenMemo(path, dbf::kModeShared, c.state.Memo); });
}

// Shares made on DOS hold upper-case names: a file that is not found as
// named is looked for in other letter cases, and the name found is kept for
// the reopenings.
template <typename Open>
EngineStatus OpenFindingCase(LogContext& c, std::string& path, Open open) {
  EngineStatus st = open(c, path);
  if (st != EngineStatus::ErrFileNotFound) return st;
  std::string variant = c.platform.files.FindCaseVariant(path);
  if (variant.empty()) return st;
  st = open(c, variant);
  if (st == EngineStatus::Ok) path = variant;
  return st;
}

// Closing and opening both files again re-reads their headers, so the next
// operation sees the files as they are on disk.  A failure stays in
// LastStatus; the next operation on the missing handle reports it.
void ReopenLogFiles(LogContext& c) {
  LogState& s = c.state;
  EngineStatus st = c.engine.CloseMemo(s.Memo);
  if (st == EngineStatus::Ok) st = OpenMemoRetrying(c, c.config.MemoPath);
  if (st == EngineStatus::Ok) st = c.engine.CloseTable(s.Table);
  if (st == EngineStatus::Ok) st = OpenTableRetrying(c, c.config.TablePath);
  Last(c) = st;
}

}  // namespace

void ShowStorageError(LogContext& c, std::string_view message) {
  platform::Screen& screen = c.platform.screen;
  const std::uint8_t attr = c.state.Colours.HeaderAttr;
  screen.WriteAt(" ERROR WITH DBF FILES ", 13, 21, attr);
  screen.WriteConsoleLine("\a");
  // The box has room for three characters of the number.
  std::string number = std::to_string(dbf::StatusCode(Last(c))).substr(0, 3);
  screen.WriteAt(" Error #" + number + ".", 15, 27, attr);
  screen.WriteAt(message.substr(0, 48), 17, 21, attr);
  c.platform.speaker.PauseMs(3000);
}

bool OpenLogFiles(LogContext& c) {
  LogState& s = c.state;
  c.platform.screen.WriteAt(" Please Wait - Opening Files ", 5, 25, s.Colours.HeaderAttr);
  s.OpenFailureLine.clear();
  std::string failedPath = c.config.TablePath;
  EngineStatus st = OpenFindingCase(c, c.config.TablePath, OpenTableRetrying);
  // The record buffers hold 512 bytes; a longer record would overrun them.
  if (st == EngineStatus::Ok && s.Table->RecordLength > kRecordBufferSize) {
    (void)c.engine.CloseTable(s.Table);
    st = EngineStatus::ErrRecordTooLong;
  }
  if (st == EngineStatus::Ok) {
    failedPath = c.config.MemoPath;
    st = OpenFindingCase(c, c.config.MemoPath, OpenMemoRetrying);
  }
  Last(c) = st;
  if (st == EngineStatus::Ok) return true;

  std::string why = c.engine.State().LastOsErrorText;
  if (why.empty()) why = std::string(dbf::StatusName(st));
  s.OpenFailureLine = "vortan: Problem Opening DBF's: Error #" +
                      std::to_string(dbf::StatusCode(st)) + " (" + failedPath + ": " + why + ")";
  ShowStorageError(c, "Problem Opening DBF's");
  if (s.Table) (void)c.engine.CloseTable(s.Table);
  Last(c) = st;
  return false;
}

void CloseLogFiles(LogContext& c) {
  LogState& s = c.state;
  c.platform.screen.WriteAt("Please Wait - Closing Files", 5, 25, s.Colours.NormalAttr);
  // A handle lost to a failed reopen was reported when it was next used.
  EngineStatus st = EngineStatus::Ok;
  if (s.Memo) st = c.engine.CloseMemo(s.Memo);
  if (s.Table) st = c.engine.CloseTable(s.Table);
  Last(c) = st;
  if (st != EngineStatus::Ok) ShowStorageError(c, "Problem Closing DBF's.");
}

void LoadMemo(LogContext& c) {
  LogState& s = c.state;
  ClockPause pause(s);
  const std::string_view message = " - Can\x60t Get the Memo Field! ";
  // Emptied first, so that a memo that cannot be read never leaves the
  // previous record's memo in its place.
  ClearMemoText(s);
  s.MemoLoaded = false;
  // Other dBASE writers leave the memo field blank in a record without a
  // memo: that is the empty memo, with no blocks of its own.
  if (s.WorkRecord.MEMOFLD.view().find_first_not_of(' ') == std::string_view::npos) return;
  // The engine reads MemoLimit bytes; the area holds 4096.
  std::vector<std::uint8_t> scratch(
      std::max<std::size_t>(kMemoAreaSize, static_cast<std::size_t>(
                                               std::max(c.engine.State().MemoLimit, 0))),
      kMemoEndMark);
  auto read = [&]() {
    // Block 0 is the memo file's header, never a memo.
    std::string_view block = s.WorkRecord.MEMOFLD.view();
    while (!block.empty() && block.front() == ' ') block.remove_prefix(1);
    EngineStatus st = block.find_first_not_of('0') == std::string_view::npos && !block.empty()
                          ? EngineStatus::ErrNotFound
                          : c.engine.ReadMemo(*s.Memo, scratch.data(), s.WorkRecord.MEMOFLD.view());
    Last(c) = st;
    if (st != EngineStatus::Ok) ShowStorageError(c, message);
    return st == EngineStatus::Ok;
  };

  bool loaded = false;
  if (!s.Memo) {
    Last(c) = EngineStatus::ErrNotOpen;
    ShowStorageError(c, message);
  } else if (s.NetworkMode) {
    Last(c) = c.engine.LockMemo(*s.Memo, dbf::kLockWait);
    // A failed lock is not shown; the read is skipped.
    if (LastOk(c)) {
      loaded = read();
      (void)c.engine.LockMemo(*s.Memo, dbf::kLockRelease);
    }
  } else {
    loaded = read();
  }

  if (!loaded) return;
  std::copy_n(scratch.begin(), kMemoAreaSize, s.MemoText.begin());
  // A memo written by another tool may be longer than the area: it is cut
  // so that the area always holds its end mark.
  if (MemoTextLength(s.MemoText) == kMemoAreaSize) s.MemoText.back() = kMemoEndMark;
  s.MemoLoaded = true;
}

bool LoadRecord(LogContext& c) {
  LogState& s = c.state;
  const std::string_view message = " - Can\x60t Get the Record!";
  RecordBytes bytes{};
  {
    ClockPause pause(s);
    if (!s.Table) {
      s.DeletedMark = -1;
      Last(c) = EngineStatus::ErrNotOpen;
      ShowStorageError(c, message);
    } else if (s.NetworkMode) {
      Last(c) = c.engine.LockTable(*s.Table, dbf::kLockWait);
      if (LastOk(c)) {
        EngineStatus st = c.engine.ReadRecord(*s.Table, s.CurrentRecNo, bytes.data(), s.DeletedMark);
        if (st != EngineStatus::Ok) ShowStorageError(c, message);
        EngineStatus release = c.engine.LockTable(*s.Table, dbf::kLockRelease);
        // The first failure decides: an unlock after a failed read must not
        // make the read look good.
        Last(c) = st != EngineStatus::Ok ? st : release;
      }
    } else {
      EngineStatus st = c.engine.ReadRecord(*s.Table, s.CurrentRecNo, bytes.data(), s.DeletedMark);
      if (st != EngineStatus::Ok) ShowStorageError(c, message);
    }
  }
  if (s.DeletedMark != 0 || !LastOk(c)) return false;

  DrawRecordCounters(c, s.Table->RecordCount, s.CurrentRecNo);

  s.ReadSnapshot = bytes;
  s.RecordBuffer = s.ReadSnapshot;
  GetRecordValues(c);
  return true;
}

void RereadRecord(LogContext& c) {
  LogState& s = c.state;
  ClockPause pause(s);
  if (!s.Table) {
    s.DeletedMark = -1;
    Last(c) = EngineStatus::ErrNotOpen;
  } else {
    (void)c.engine.ReadRecord(*s.Table, s.CurrentRecNo, s.RereadBuffer.data(), s.DeletedMark);
  }
  if (!LastOk(c)) {
    ShowStorageError(c, " - Can\x60t Re-Get the Record! ");
    return;
  }
  if (s.DeletedMark != 0) return;
  if (s.RereadBuffer == s.ReadSnapshot) s.RecordUnchanged = true;
}

void RefreshLogFiles(LogContext& c) {
  LogState& s = c.state;
  ClockPause pause(s);
  HeldLocks held;
  if (!FilesOpen(s)) {
    Last(c) = EngineStatus::ErrNotOpen;
  } else {
    held = LockBoth(c);
    if (LastOk(c)) (void)c.engine.RefreshMemo(*s.Memo);
    if (LastOk(c)) (void)c.engine.RefreshTable(*s.Table);
    ReleaseBoth(c, held, true);
  }
  if (!LastOk(c)) ShowStorageError(c, " - Can\x60t Refresh the Database! ");
}

void AppendLogRecord(LogContext& c) {
  LogState& s = c.state;
  if (s.NetworkMode) RefreshLogFiles(c);
  ClockPause pause(s);
  std::string_view message = kAppendMemoMessage;
  HeldLocks held;
  if (LastOk(c) && !FilesOpen(s)) Last(c) = EngineStatus::ErrNotOpen;
  if (s.NetworkMode && LastOk(c)) {
    held = LockBoth(c);
    // Under the locks, so the record count AppendRecord goes by is the one
    // in the file even when another workstation added a record meanwhile.
    if (LastOk(c)) (void)c.engine.RefreshTable(*s.Table);
  }
  if (LastOk(c)) {
    std::string block;
    (void)c.engine.AppendMemo(*s.Memo, s.MemoText.data(), block);
    if (LastOk(c)) s.WorkRecord.MEMOFLD = block;
  }
  std::int32_t addedRecNo = s.Table ? s.Table->RecordCount : s.CurrentRecNo;
  if (LastOk(c)) {
    message = kAppendRecordMessage;
    s.TransferRecord.MEMOFLD = s.WorkRecord.MEMOFLD;
    char scratch = 0;
    (void)c.engine.PutField(*s.Table, "MEMOFLD", scratch, s.RecordBuffer.data(),
                            s.TransferRecord.MEMOFLD.view());
  }
  if (LastOk(c)) {
    (void)c.engine.AppendRecord(*s.Table, dbf::kAppendAtEnd, s.RecordBuffer.data());
    addedRecNo = s.Table->RecordCount;
  }
  if (s.NetworkMode) ReleaseBoth(c, held, true);
  if (!LastOk(c)) ShowStorageError(c, message);
  if (LastOk(c)) ReopenLogFiles(c);
  // The number the append gave the record: after the reopen the count may
  // already include another workstation's record.
  s.CurrentRecNo = addedRecNo;
}

bool RewriteLogRecord(LogContext& c) {
  LogState& s = c.state;
  if (s.NetworkMode) RefreshLogFiles(c);
  s.RecordUnchanged = false;
  ClockPause pause(s);
  std::string_view message = kRewriteMemoMessage;
  HeldLocks held;
  bool locksOk = true;
  if (s.NetworkMode) {
    if (FilesOpen(s)) {
      held = LockBoth(c);
      if (LastOk(c)) (void)c.engine.RefreshTable(*s.Table);
    } else {
      Last(c) = EngineStatus::ErrNotOpen;
    }
    locksOk = LastOk(c);
  }
  if (locksOk) {
    RereadRecord(c);
    if (!s.RecordUnchanged) {
      ReleaseBoth(c, held, false);
      s.ClockPaused = false;
      ShowStorageError(c, " Values Not Saved! Someone Changed Your Record! ");
      return false;
    }
    if (LastOk(c) && !s.Memo) Last(c) = EngineStatus::ErrNotOpen;
    // A memo not edited in this entry is left as it is: a foreign memo
    // longer than the memo area would otherwise be cut.
    if (LastOk(c) && s.MemoEdited) {
      if (s.MemoGrew) {
        std::string block;
        (void)c.engine.AppendMemo(*s.Memo, s.MemoText.data(), block);
        if (LastOk(c)) s.WorkRecord.MEMOFLD = block;
      } else {
        (void)c.engine.RewriteMemo(*s.Memo, s.MemoText.data(), s.WorkRecord.MEMOFLD.view());
      }
    }
    if (LastOk(c)) message = kRewriteRecordMessage;
    if (LastOk(c) && s.MemoEdited && s.MemoGrew) {
      s.TransferRecord.MEMOFLD = s.WorkRecord.MEMOFLD;
      char scratch = 0;
      (void)c.engine.PutField(*s.Table, "MEMOFLD", scratch, s.RecordBuffer.data(),
                              s.TransferRecord.MEMOFLD.view());
    }
    if (LastOk(c)) (void)c.engine.WriteRecord(*s.Table, s.CurrentRecNo, s.RecordBuffer.data());
  }
  if (s.NetworkMode) ReleaseBoth(c, held, true);
  if (!LastOk(c)) ShowStorageError(c, message);
  if (LastOk(c)) ReopenLogFiles(c);
  return true;
}

}  // namespace vortan::logrec
