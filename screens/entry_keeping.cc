// The program's entry in progress kept on disk: written at every step of
// an entry and a second after the last key, taken up again at start-up, so
// that a closed terminal, a signal or a crash loses nothing typed.
#include "screens/screens_steps.h"

namespace vortan::screens {

namespace {

constexpr std::uint64_t kIdleKeepMs = 1000;

std::string WithoutOuterBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

bool HoldsEntry(const LogState& s) { return s.Keeping.Lock && s.Keeping.Lock->Held(); }

EntryLock& LockOf(LogContext& c) {
  EntryKeeping& k = c.state.Keeping;
  if (!k.Lock) k.Lock = std::make_unique<EntryLock>(c.platform.files);
  return *k.Lock;
}

// Takes up the entry file that is there (the lock must be held): true when
// it became the parked entry; one that cannot be read is set aside.
bool TakeUpEntryFile(LogContext& c, const std::string& bytes) {
  EntryKeeping& k = c.state.Keeping;
  EntryInProgress entry;
  std::string error;
  std::string written = bytes;
  if (!DecodeEntry(bytes, entry, error) || entry.LogFolder != k.Paths.logFolder) {
    const std::string aside = SetEntryFileAside(c.platform.files, k.Paths);
    const std::string name = aside.substr(aside.rfind('/') + 1);
    k.Notice = aside.empty() ? "An unsaved entry could not be read"
                             : "Unreadable unsaved entry set aside as " + name;
    return false;
  }
  // An entry whose save was cut short after its store is in the log: its
  // file goes (or holds the entry that follows it, a switch's), and T does
  // not store it a second time.
  if (entry.Storing.Active) {
    Store(c).SetNetwork(c.state.NetworkMode);
    if (const std::int32_t stored = FindStoredEntry(Store(c), entry.Storing); stored > 0) {
      EntryInProgress next;
      if (entry.Storing.Then.empty() || !DecodeEntry(entry.Storing.Then, next, error) ||
          next.LogFolder != k.Paths.logFolder) {
        (void)RemoveEntryFile(c.platform.files, k.Paths);
        k.Notice = "Unsaved entry of " + EntryStartText(entry) + " was saved as record " +
                   std::to_string(stored);
        return false;
      }
      // The switch is finished: the entry that follows runs, in its file
      // (else in the file the program writes next).
      if (WriteEntryFile(c.platform.files, k.Paths, entry.Storing.Then) == 0) written = entry.Storing.Then;
      entry = std::move(next);
    } else {
      entry.Storing = {};
    }
  }
  RestoreParkedEntry(c.state, entry);
  k.Wanted = true;
  k.UntouchedSinceRestored = true;
  k.LastWritten = written;
  k.Notice = "Unsaved entry of " + EntryStartText(entry) + " restored: press T to resume";
  return true;
}

}  // namespace

EntryInProgress CaptureEntry(const LogContext& c) {
  const LogState& s = c.state;
  EntryInProgress e;
  if (s.EditEscaped) {
    e.Snapshot = s.Parked;
  } else {
    e.Snapshot = {s.WorkRecord, s.CurrentRecNo, s.ReadSnapshot, s.MemoText, s.MemoLoaded};
    // What is being typed this moment counts as typed.
    if (s.FieldEditing && c.editor.LiveLineText && s.FieldPosition >= 1 && s.FieldPosition <= 15) {
      e.Snapshot.Record.*EntryFieldMember(s.FieldPosition) = WithoutOuterBlanks(*c.editor.LiveLineText);
    }
  }
  e.Start = s.Start;
  e.FieldPosition = s.FieldPosition;
  e.Revising = s.Revising;
  e.NewMemoPending = s.NewMemoPending;
  e.MemoEdited = s.MemoEdited;
  if (s.MemoEditing && !s.EditEscaped) {
    SetMemoText(e.Snapshot.MemoText,
                c.editor.LiveMemoText ? c.editor.LiveMemoText() : std::string(MemoTextView(s.MemoEditBuffer)),
                2);
    e.MemoEdited = true;
    e.NewMemoPending = false;
  }
  e.MemoBlocksAtStart = s.MemoBlocksAtStart;
  e.PreviousElapsed = s.PreviousElapsed;
  e.RevisionStartTime = s.RevisionStartTime.str();
  e.RevisionStartDate = s.RevisionStartDate.str();
  e.LogFolder = s.Keeping.Paths.logFolder;
  e.Storing = s.Keeping.Storing;
  return e;
}

void RestoreParkedEntry(LogState& s, const EntryInProgress& e) {
  s.Parked = e.Snapshot;
  s.Start = e.Start;
  s.FieldPosition = e.FieldPosition;
  s.Revising = e.Revising;
  s.NewMemoPending = e.NewMemoPending;
  s.MemoEdited = e.MemoEdited;
  s.MemoBlocksAtStart = e.MemoBlocksAtStart;
  s.PreviousElapsed = e.PreviousElapsed;
  s.RevisionStartTime = e.RevisionStartTime;
  s.RevisionStartDate = e.RevisionStartDate;
  // The resumed entry shows an edited memo from the editor's buffer.
  if (e.MemoEdited) SetMemoText(s.MemoEditBuffer, MemoTextView(e.Snapshot.MemoText), 1);
  s.EditEscaped = true;
  s.TimerOn = true;
}

void StartEntryKeeping(LogContext& c) {
  EntryKeeping& k = c.state.Keeping;
  k.Located = logrec::LocateEntryFileOf(c.environment, Store(c).Identity(), k.Paths);
  if (!k.Located) return;
  // A state folder that another user could have put an entry into (or a
  // link to one) is not used at all.
  if (const int r = c.platform.files.CheckPrivateFolder(k.Paths.folder); r != 0 && r != 2) {
    k.Located = false;
    k.Notice = "Unsaved entries are not kept: " + c.platform.files.LastErrorText();
    return;
  }
  std::string bytes;
  if (ReadEntryFile(c.platform.files, k.Paths, bytes) == 2) return;
  if (LockOf(c).Take(k.Paths) != 0) {
    EntryInProgress entry;
    std::string error;
    k.Notice = DecodeEntry(bytes, entry, error)
                   ? "The unsaved entry of " + EntryStartText(entry) + " is open in another program"
                   : "The unsaved entry is open in another program";
    return;
  }
  // Read again under the lock: the file may have changed meanwhile.
  if (ReadEntryFile(c.platform.files, k.Paths, bytes) != 0 || !TakeUpEntryFile(c, bytes)) {
    k.Lock->Release();
  }
}

bool AdoptEntryFile(LogContext& c) {
  EntryKeeping& k = c.state.Keeping;
  if (!k.Located || HoldsEntry(c.state) || c.state.EditEscaped) return false;
  std::string bytes;
  if (ReadEntryFile(c.platform.files, k.Paths, bytes) == 2) return false;
  if (LockOf(c).Take(k.Paths) != 0) return false;
  if (ReadEntryFile(c.platform.files, k.Paths, bytes) == 0 && TakeUpEntryFile(c, bytes)) return true;
  k.Lock->Release();
  return false;
}

namespace {

// A new or taken entry: kept when this program can have the file, which
// must not be there yet (another's entry is never overwritten).
void BeginKeeping(LogContext& c) {
  EntryKeeping& k = c.state.Keeping;
  if (!k.Located) return;
  if (!HoldsEntry(c.state)) {
    if (LockOf(c).Take(k.Paths) != 0) return;
    std::string bytes;
    if (ReadEntryFile(c.platform.files, k.Paths, bytes) != 2) {
      k.Lock->Release();
      return;
    }
    k.LastWritten.clear();
  }
  KeepEntry(c);
}

}  // namespace

void KeepEntry(LogContext& c) {
  LogState& s = c.state;
  EntryKeeping& k = s.Keeping;
  if (!k.Located || !k.Wanted || !s.TimerOn) return;
  if (!HoldsEntry(s)) {
    // An entry this program began before it could have the file.
    BeginKeeping(c);
    return;
  }
  k.KeyedSinceKept = false;
  std::string bytes = EncodeEntry(CaptureEntry(c));
  if (bytes == k.LastWritten) return;
  // A failed write leaves the last one in place; the next step tries again.
  if (WriteEntryFile(c.platform.files, k.Paths, bytes) == 0) k.LastWritten = std::move(bytes);
}

void KeepEntryWhileIdle(LogContext& c) {
  EntryKeeping& k = c.state.Keeping;
  if (!k.KeyedSinceKept || !HoldsEntry(c.state)) return;
  if (c.platform.clock.MonotonicMs() - k.LastKeyMs >= kIdleKeepMs) KeepEntry(c);
}

void NoteEntryKey(LogContext& c) {
  EntryKeeping& k = c.state.Keeping;
  k.KeyedSinceKept = true;
  k.LastKeyMs = c.platform.clock.MonotonicMs();
}

void BeginEntryKeeping(LogContext& c) {
  c.state.Keeping.Wanted = true;
  KeepEntry(c);
}

void MarkEntryStoring(LogContext& c) {
  LogState& s = c.state;
  EntryKeeping& k = s.Keeping;
  k.Storing = {.Active = true,
               .Rewrite = s.Revising,
               .RecNo = s.Revising ? s.CurrentRecNo : Store(c).RecordCount(),
               .Record = s.WorkRecord,
               .WithMemo = !s.Revising || s.MemoEdited,
               .Memo = std::string(MemoTextView(s.MemoText)),
               .Then = {}};
  KeepEntry(c);
}

void UnmarkEntryStoring(LogContext& c) {
  c.state.Keeping.Storing = {};
  KeepEntry(c);
}

void DropEntry(LogContext& c) {
  EntryKeeping& k = c.state.Keeping;
  k.Storing = {};
  // Nothing is written from here on, not even by the ending hook during the
  // notice that follows.
  k.Wanted = false;
  if (!HoldsEntry(c.state)) return;
  (void)RemoveEntryFile(c.platform.files, k.Paths);
  k.LastWritten.clear();
  k.KeyedSinceKept = false;
  k.Lock->Release();
}

void LetEntryGo(LogContext& c) {
  EntryKeeping& k = c.state.Keeping;
  k.Storing = {};
  k.Wanted = false;
  if (!HoldsEntry(c.state)) return;
  k.LastWritten.clear();
  k.KeyedSinceKept = false;
  k.Lock->Release();
}

}  // namespace vortan::screens
