// The program's storage operations: the log's store run with the clock
// paused, and the single error box through which every failure of the two
// data files reaches the user.
#include <array>
#include <memory>

#include "screens/screens_steps.h"

namespace vortan::screens {

using logrec::StatusCode;

namespace {

constexpr std::string_view kWaitingNotice = "Waiting for another workstation ...";
constexpr int kWaitingRow = 23;
constexpr int kWaitingCol = 23;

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

StoreStatus& Last(LogContext& c) { return c.state.LastStatus; }
bool LastOk(LogContext& c) { return Last(c) == StoreStatus::Ok; }

// An append that does not start, since the step before it failed (the put
// into the record buffer), reports its memo message with that step's status.
StorageResult AppendNotStarted(StoreStatus before) {
  StorageResult r;
  r.status = before;
  r.message = " Values Not Appended to DBT! ";
  return r;
}

// The boxes an operation asks for, in order, each with its own number;
// LastStatus ends as the operation left it.
void ShowResult(LogContext& c, const StorageResult& r) {
  for (const StorageMessage& m : r.earlier) {
    Last(c) = m.status;
    ShowStorageError(c, m.text);
  }
  Last(c) = r.status;
  if (!r.message.empty()) ShowStorageError(c, r.message);
  Last(c) = r.status;
}

// While another workstation holds a lock for more than a second, row 23
// says why nothing moves; what the row held comes back once the lock is
// taken.
class WaitingNotice {
 public:
  void Show(LogContext& c) {
    platform::Screen& screen = c.platform.screen;
    screen.SaveRect(kWaitingCol, kWaitingRow, kLastCol, kWaitingRow, saved_.data());
    screen.WriteAt(kWaitingNotice, kWaitingRow, kWaitingCol, c.state.Colours.HeaderAttr);
    screen.Flush();
  }
  void Remove(LogContext& c) {
    platform::Screen& screen = c.platform.screen;
    screen.RestoreRect(kWaitingCol, kWaitingRow, kLastCol, kWaitingRow, saved_.data());
    screen.Flush();
  }

 private:
  static constexpr int kLastCol = kWaitingCol + static_cast<int>(kWaitingNotice.size()) - 1;
  std::array<platform::Cell, kWaitingNotice.size()> saved_{};
};

// What the program shows while the storage works.
StorageProgress ProgramProgress(LogContext& c) {
  auto notice = std::make_shared<WaitingNotice>();
  StorageProgress p;
  p.recordRead = [&c](std::int32_t count, std::int32_t recNo) { DrawRecordCounters(c, count, recNo); };
  p.lockWait = [&c, notice](bool waiting) {
    if (waiting) {
      notice->Show(c);
    } else {
      notice->Remove(c);
    }
  };
  // A change of several writes that another program ending midway left:
  // told on the main screen until the next key, in its short form.
  p.changeCutShort = [&c](const std::string& line) {
    if (line.find("is finished now") != std::string::npos) {
      c.state.Keeping.Notice = "A change cut short was finished in the log";
    } else if (line.find("cannot be finished") != std::string::npos) {
      c.state.Keeping.Notice = "A change cut short cannot be finished: run vortan-tool check";
    }
  };
  return p;
}

// What the store is given to work with.
logrec::StoreServices ProgramServices(LogContext& c) {
  return {c.platform.files, c.platform.memory, c.platform.clock,
          [&speaker = c.platform.speaker](int ms) { speaker.PauseMs(ms); }};
}

logrec::LogAddress AddressOf(const LogContext& c) {
  return {c.config.DataPrefix, c.config.TablePath, c.config.MemoPath};
}

}  // namespace

LogStore& Store(LogContext& c) {
  if (!c.store) {
    logrec::StoreOptions options;
    options.network = c.state.NetworkMode;
    c.store = logrec::MakeLogStore(AddressOf(c), options, ProgramServices(c), c.backends);
  }
  c.store->SetNetwork(c.state.NetworkMode);
  return *c.store;
}

void ShowStorageError(LogContext& c, std::string_view message) {
  platform::Screen& screen = c.platform.screen;
  const std::uint8_t attr = c.state.Colours.HeaderAttr;
  screen.WriteAt(" ERROR WITH DBF FILES ", 13, 21, attr);
  screen.WriteConsoleLine("\a");
  // The box has room for three characters of the number.
  std::string number = std::to_string(StatusCode(Last(c))).substr(0, 3);
  screen.WriteAt(" Error #" + number + ".", 15, 27, attr);
  screen.WriteAt(message.substr(0, 48), 17, 21, attr);
  c.platform.speaker.PauseMs(3000);
}

bool OpenLogFiles(LogContext& c) {
  LogState& s = c.state;
  c.platform.screen.WriteAt(" Please Wait - Opening Files ", 5, 25, s.Colours.HeaderAttr);
  s.OpenFailureLine.clear();
  // A store of its own for every opening, made from the address as the
  // configuration gives it now.
  c.store.reset();
  LogStore& storage = Store(c);
  storage.SetProgress(ProgramProgress(c));
  const StorageResult r = storage.Open();
  Last(c) = r.status;
  if (r.Ok()) {
    // The names found are the ones the reopenings use.
    c.config.TablePath = storage.TableName();
    c.config.MemoPath = storage.MemoName();
    return true;
  }
  std::string why = r.reason;
  if (why.empty()) why = std::string(logrec::StatusName(r.status));
  s.OpenFailureLine = "vortan: Problem Opening DBF's: Error #" + std::to_string(StatusCode(r.status)) + " (" +
                      r.where + ": " + why + ")";
  ShowResult(c, r);
  return false;
}

void CloseLogFiles(LogContext& c) {
  c.platform.screen.WriteAt("Please Wait - Closing Files", 5, 25, c.state.Colours.NormalAttr);
  ShowResult(c, Store(c).Close());
}

void LoadMemo(LogContext& c) {
  LogState& s = c.state;
  // Emptied first, so that a memo that cannot be read never leaves the
  // previous record's memo in its place.
  ClearMemoText(s);
  s.MemoLoaded = false;
  // Other dBASE writers leave the memo field blank in a record without a
  // memo: that is the empty memo, with no blocks of its own.
  if (s.WorkRecord.MEMOFLD.view().find_first_not_of(' ') == std::string_view::npos) return;
  StorageResult r;
  {
    ClockPause pause(s);
    r = Store(c).ReadMemo(s.WorkRecord.MEMOFLD.view(), s.MemoText);
  }
  ShowResult(c, r);
  s.MemoLoaded = r.done;
}

bool LoadRecord(LogContext& c) {
  LogState& s = c.state;
  RecordBytes bytes{};
  StorageResult r;
  {
    ClockPause pause(s);
    r = Store(c).ReadRecord(s.CurrentRecNo, bytes, s.DeletedMark);
  }
  ShowResult(c, r);
  if (s.DeletedMark != 0 || !LastOk(c)) return false;
  s.ReadSnapshot = bytes;
  s.RecordBuffer = s.ReadSnapshot;
  GetRecordValues(c);
  return true;
}

void RefreshLogFiles(LogContext& c) {
  StorageResult r;
  {
    ClockPause pause(c.state);
    r = Store(c).Refresh();
  }
  ShowResult(c, r);
}

void AppendLogRecord(LogContext& c) {
  LogState& s = c.state;
  LogStore& storage = Store(c);
  // Without network mode nothing comes before the append to clear a
  // failure just before it (the put into the buffer): it stops the append.
  if (!s.NetworkMode && !LastOk(c)) {
    ShowResult(c, AppendNotStarted(Last(c)));
    if (storage.IsOpen()) s.CurrentRecNo = storage.RecordCount();
    return;
  }
  const bool hadTable = storage.IsOpen();
  StorageResult r;
  {
    ClockPause pause(s);
    r = storage.Append(s.RecordBuffer, s.MemoText);
  }
  if (!r.memoBlock.empty()) {
    s.WorkRecord.MEMOFLD = r.memoBlock;
    s.TransferRecord.MEMOFLD = r.memoBlock;
  }
  ShowResult(c, r);
  // The number the append gave the record: after the reopen the count may
  // already include another workstation's record.
  if (hadTable) s.CurrentRecNo = r.recNo;
}

bool RewriteLogRecord(LogContext& c) {
  LogState& s = c.state;
  s.RecordUnchanged = false;
  RewriteRequest q;
  q.recNo = s.CurrentRecNo;
  q.snapshot = &s.ReadSnapshot;
  q.record = &s.RecordBuffer;
  q.reread = &s.RereadBuffer;
  q.memo = &s.MemoText;
  q.writeMemo = s.MemoEdited;
  StorageResult r;
  {
    ClockPause pause(s);
    r = Store(c).Rewrite(q);
  }
  // A record that cannot be read again counts as changed: its box comes
  // first, then the refusal's.
  const bool refused = r.changed || r.rereadFailed;
  s.RecordUnchanged = !refused;
  if (!r.memoBlock.empty()) {
    s.WorkRecord.MEMOFLD = r.memoBlock;
    s.TransferRecord.MEMOFLD = r.memoBlock;
  }
  ShowResult(c, r);
  return !refused;
}

}  // namespace vortan::screens
