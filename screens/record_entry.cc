// Record entry: the program's editing mode.  A new record is timed from the
// T key to its save; a stored record taken from browse or find is revised
// and rewritten or added anew; Escape parks an entry while the user looks at
// other records.
#include "screens/screens_steps.h"

namespace vortan::screens {

namespace {

using textkit::EditCommand;
using entry::kAbandon, entry::kDown, entry::kEnd, entry::kHome, entry::kMemo, entry::kPrint;
using entry::kSave, entry::kUp;

constexpr EditCommand kMemoSave = textkit::MemoCommand::Exit35;

constexpr std::string_view kEntryHint =
    "Press <CTRL><P> for memo, <CTRL><ENTER> for save, <CTRL><T> to abandon       ";
constexpr std::string_view kMemoHint =
    "Press <ESCAPE> to transfer back, or <CTRL><ENTER> to save             ";
constexpr std::string_view kAbandoning = "ABANDONING THE RECORD.";
constexpr std::uint8_t kQuestionAttr = 0x76;  // brown on light grey on every screen

struct EntryField {
  BoundedText LogRecord::*member;
  int label;  // index into FieldLabels
  int row;
  int col;
  int maxLength;
};

// FieldPosition 1..15 -> the field edited there.
constexpr std::array<EntryField, 15> kEntryOrder{{
    {&LogRecord::FN01, 0, 3, 3, 10},
    {&LogRecord::FN02, 1, 3, 24, 31},
    {&LogRecord::FN15, 14, 3, 68, 7},
    {&LogRecord::FN03, 2, 4, 3, 67},
    {&LogRecord::FN04, 3, 5, 3, 67},
    {&LogRecord::FN05, 4, 6, 3, 67},
    {&LogRecord::FN06, 5, 7, 3, 18},
    {&LogRecord::FN07, 6, 7, 29, 10},
    {&LogRecord::FN08, 7, 7, 48, 6},
    {&LogRecord::FN09, 8, 7, 65, 9},
    {&LogRecord::FN10, 9, 8, 3, 16},
    {&LogRecord::FN11, 10, 8, 30, 15},
    {&LogRecord::FN12, 11, 8, 56, 15},
    {&LogRecord::FN13, 12, 9, 3, 68},
    {&LogRecord::FN14, 13, 10, 3, 64},
}};
constexpr std::uint8_t kLastPosition = 15;

textkit::EditorContext EditorFor(LogContext& c) {
  return {c.platform.screen, c.platform.keyboard, c.platform.speaker, c.editor};
}

// The label padded to its capacity, so that the edited value stands at the
// value column where the record's values are shown.
std::string FieldPrompt(const LogConfig& config, int label) {
  std::string prompt = config.FieldLabels[label].substr(0, kLabelCapacity[label]);
  prompt.resize(kLabelCapacity[label], ' ');
  return prompt;
}

void EndEntry(LogState& s) {
  s.Start = DateTimeStamp{};
  s.TimerOn = false;
  s.Revising = false;
}

// The entry's labels, values and memo as they stand.
void ShowEntry(LogContext& c) {
  LogState& s = c.state;
  DrawFieldLabels(c);
  ShowRecordValues(c);
  if (!s.NewMemoPending) {
    if (s.MemoEdited) {
      ShowEditedMemo(c);
    } else {
      ShowStoredMemo(c);
    }
  }
}

void ResumeEntry(LogContext& c) {
  LogState& s = c.state;
  platform::Screen& screen = c.platform.screen;
  screen.WriteAt(std::string(35, ' '), 6, 22, s.Colours.HighlightAttr);
  screen.WriteAt(std::string(28, ' '), 7, 25, s.Colours.HighlightAttr);
  s.WorkRecord = s.Parked.Record;
  s.CurrentRecNo = s.Parked.RecNo;
  s.ReadSnapshot = s.Parked.ReadSnapshot;
  s.MemoText = s.Parked.MemoText;
  s.MemoLoaded = s.Parked.MemoLoaded;
  ShowEntry(c);
}

void TakeEntry(LogContext& c) {
  LogState& s = c.state;
  s.EditRequested = false;
  s.TimerOn = true;
  s.MemoEdited = false;
  ShowReturningNotice(
      c, s.BrowseMode ? "changing from BROWSE to EDIT mode!" : "changing from FIND to EDIT mode!");
  c.platform.screen.WriteAt(std::string(49, ' '), 6, 13, s.Colours.NormalAttr);
  TrimRecordFields(c);
  ShowWholeRecord(c);
  s.MemoBlocksAtStart = MemoBlockCount(s.MemoText);
  UpdateStatusLine(c);
  const textkit::TimeOfDay elapsed = textkit::ParseTime("hh:mm", s.WorkRecord.ELAPSETIME);
  s.PreviousElapsed = elapsed < 0 ? textkit::ClockParts{} : textkit::SplitTime(elapsed);
  s.Start = s.Now;
  s.RevisionStartTime = textkit::FormatTime("hh:mm", s.Start.time);
  s.RevisionStartDate = textkit::FormatDate("mm/dd/yy", s.Start.day);
  s.FieldPosition = 1;
}

void NewEntry(LogContext& c) {
  LogState& s = c.state;
  DrawLowerDivider(c);
  s.WorkRecord = LogRecord{};
  s.Revising = false;
  RefreshNowTime(c);  // a key typed ahead of the first clock update must not stamp "no time"
  s.Start = s.Now;
  StampRecordStart(s.WorkRecord, s.Start);
  UpdateStatusLine(c);
  s.MemoEdited = false;
  s.FieldPosition = 1;
  // The terminal speaks UTF-8; the record holds code page 437.
  std::optional<std::string> netName = c.environment(c.config.NetNameVariable);
  s.WorkRecord.FN15 = platform::Utf8ToCp437(netName.value_or(""));
}

void Park(LogContext& c) {
  LogState& s = c.state;
  if (!s.MemoEdited && s.NewMemoPending) ClearMemoText(s);
  s.Parked = {s.WorkRecord, s.CurrentRecNo, s.ReadSnapshot, s.MemoText, s.MemoLoaded};
  s.EditEscaped = true;
  KeepEntry(c);
}

// The R/N question of a revision.  False when the user abandoned the entry.
bool AskHowToStore(LogContext& c) {
  LogState& s = c.state;
  platform::Screen& screen = c.platform.screen;
  const std::uint8_t normal = s.Colours.NormalAttr;
  while (true) {
    DrawLowerDivider(c);
    DrawPromptBox(c);
    screen.WriteAt("Press <R> for Re-Write or <N> for New: ", 23, 19, kQuestionAttr);
    screen.MoveCursor(58, 23);
    screen.LineCursor();
    const std::uint8_t answer = static_cast<std::uint8_t>(ReadKeyWithClock(c) & 0xFF);
    screen.HideCursor();
    if (answer == 'N' || answer == 'n') {
      // Added as a new record, started when the revision began; the stored
      // record it came from stays as it is.
      s.Revising = false;
      s.WorkRecord.STARTDATE = s.RevisionStartDate;
      s.WorkRecord.STARTTIME = s.RevisionStartTime;
    } else if (answer == 27) {
      textkit::EditorContext editor = EditorFor(c);
      if (textkit::AskYesNo(editor, "Do you want to ABANDON your record?", 23, 18, s.Colours.HighlightAttr,
                            'N')) {
        DropEntry(c);
        ShowTimerOffNotice(c, kAbandoning);
        return false;
      }
    }
    screen.WriteAt(" ", 23, 58, normal);
    if (answer == 'R' || answer == 'r' || answer == 'N' || answer == 'n') return true;
  }
}

void Save(LogContext& c) {
  LogState& s = c.state;
  if (s.Revising && !AskHowToStore(c)) {
    EndEntry(s);
    return;
  }
  ClearWorkArea(c);
  // The stop stamp is the date and time of the save, not of the last clock
  // update, which may lie before midnight.
  RefreshNowTime(c);
  // Start holds the stored start: the record's own, or when the revision
  // began (also for one stored anew).
  StampRecordStop(s.WorkRecord, s.Now, s.Start, s.Revising ? s.PreviousElapsed : textkit::ClockParts{});
  if (!s.MemoEdited && s.NewMemoPending) ClearMemoText(s);
  s.TransferRecord = s.WorkRecord;
  PutRecordValues(c);
  const StoreStatus& last = c.state.LastStatus;
  // A crash between the store and the removal of the entry's file must not
  // leave an entry that the next start restores and T stores again.
  MarkEntryStoring(c);
  if (s.Revising) {
    // A refused rewrite keeps the entry timed; the next T drops it.
    if (!RewriteLogRecord(c)) {
      UnmarkEntryStoring(c);
      return;
    }
  } else {
    AppendLogRecord(c);
  }
  if (last == StoreStatus::Ok) {
    DropEntry(c);
    ShowTimerOffNotice(c, s.Revising ? "Log Record revised" : "Log Record added");
  } else {
    // An entry whose write failed stays in its file, for the next T to take
    // up: what was typed is not lost with the error box.
    LetEntryGo(c);
  }
  EndEntry(s);
}

std::uint8_t NextPosition(std::uint8_t position) { return position == kLastPosition ? 1 : position + 1; }

}  // namespace

BoundedText LogRecord::*EntryFieldMember(std::uint8_t position) { return kEntryOrder[position - 1].member; }

void ClearMemoText(LogState& state) { SetMemoText(state.MemoText, "", 2); }

void EditRecordMemo(LogContext& c) {
  LogState& s = c.state;
  platform::Screen& screen = c.platform.screen;
  screen.WriteAt(kMemoHint, 23, 3, s.Colours.HighlightAttr);
  s.MemoSaveRequested = false;
  if (s.NewMemoPending) {
    // A buffer without an end mark opens as an empty text.
    s.MemoEditBuffer.fill(' ');
    s.NewMemoPending = false;
  } else {
    SetMemoText(s.MemoEditBuffer, MemoTextView(s.MemoText), 1);
  }
  (void)textkit::BindMemoCommand(c.editor, kMemoSave, 1, keys::kCtrlEnter);
  textkit::MemoEditState memo;
  const textkit::MemoSettings settings{.left = 3,
                                       .top = 12,
                                       .right = 78,
                                       .bottom = 21,
                                       .textAttr = s.Colours.NormalAttr,
                                       .controlAttr = s.Colours.HeaderAttr,
                                       .insert = true,
                                       .autoIndent = true,
                                       .wordWrap = true,
                                       .tabWidth = 8,
                                       .helpNumber = 0,
                                       .margin = kMemoLineWidth,
                                       .lineLimit = 100};
  textkit::PrepareMemo(c.editor, memo, settings, kMemoAreaSize, s.MemoEditBuffer.data());
  // Editing starts at the end of the text.
  constexpr std::array<std::uint8_t, 2> kToTextEnd = {textkit::MemoCommand::TextBottom, 0};
  textkit::EditorContext editor = EditorFor(c);
  s.MemoEditing = true;
  if (textkit::EditMemoText(editor, memo, false, kToTextEnd) == kMemoSave) {
    s.MemoSaveRequested = true;
  }
  s.MemoEditing = false;
  // Escape keeps the edited text as well; only the record's save stores it.
  SetMemoText(s.MemoText, MemoTextView(s.MemoEditBuffer), 2);
  s.MemoEdited = true;
  KeepEntry(c);
  c.platform.speaker.PauseMs(250);
  screen.WriteAt(kEntryHint, 23, 3, s.Colours.HighlightAttr);
}

void RecordEntry(LogContext& c) {
  LogState& s = c.state;
  // An entry file nobody holds (begun with vortan-tool start, or left by a
  // failed write) is resumed rather than overwritten by a new record.
  if (!s.EditEscaped && !s.EditRequested) (void)AdoptEntryFile(c);
  const bool resumed = s.EditEscaped;
  if (resumed) {
    ResumeEntry(c);
  } else if (s.EditRequested) {
    TakeEntry(c);
  } else {
    NewEntry(c);
  }
  if (!resumed) s.NewMemoPending = !s.FindMode && !s.BrowseMode;
  s.FindMode = false;
  s.BrowseMode = false;
  s.EditEscaped = false;
  s.TimerOn = true;
  c.platform.screen.WriteAt(kEntryHint, 23, 3, s.Colours.HighlightAttr);
  if (s.FieldPosition < 1 || s.FieldPosition > kLastPosition) s.FieldPosition = 1;
  BeginEntryKeeping(c);

  textkit::EditorContext editor = EditorFor(c);
  while (true) {
    const EntryField& field = kEntryOrder[s.FieldPosition - 1];
    std::string text((s.WorkRecord.*field.member).view());
    s.FieldEditing = true;
    textkit::EditLine(editor, FieldPrompt(c.config, field.label), field.row, field.col, field.maxLength,
                      s.Colours.HighlightAttr, s.Colours.NormalAttr, s.Colours.NormalAttr, s.FieldEscaped,
                      text);
    s.FieldEditing = false;
    s.WorkRecord.*field.member = text;
    const EditCommand command = c.editor.LastLineCommand;
    if (command != kAbandon && !s.FieldEscaped) KeepEntry(c);

    if (command == kAbandon) {
      ClearWorkArea(c);
      if (textkit::AskYesNo(editor, "Do you really want to ABANDON the record? ", 6, 16,
                            s.Colours.HighlightAttr, 'N')) {
        DropEntry(c);
        ShowTimerOffNotice(c, kAbandoning);
        EndEntry(s);
        return;
      }
      // Declined: the question cleared the work area and the hint; the
      // entry is drawn again, and goes on at the same field, except at the
      // ends of the order.
      ClearWorkArea(c);
      ShowEntry(c);
      c.platform.screen.WriteAt(kEntryHint, 23, 3, s.Colours.HighlightAttr);
      if (s.FieldPosition == 1) {
        s.FieldPosition = 2;
      } else if (s.FieldPosition == kLastPosition) {
        s.FieldPosition = 1;
      }
      continue;
    }
    if (s.FieldEscaped) {
      Park(c);
      return;
    }
    bool saveRequested = false;
    switch (command) {
      case kUp:
        s.FieldPosition = s.FieldPosition == 1 ? kLastPosition : s.FieldPosition - 1;
        break;
      case kDown:
        s.FieldPosition = NextPosition(s.FieldPosition);
        break;
      case kHome:
        s.FieldPosition = 1;
        break;
      case kEnd:
        s.FieldPosition = kLastPosition;
        break;
      case kSave:
        saveRequested = true;
        break;
      case kMemo:
        EditRecordMemo(c);
        saveRequested = s.MemoSaveRequested;
        break;
      case kPrint:
        PrintRecord(c);
        break;
      default:
        s.FieldPosition = NextPosition(s.FieldPosition);
        break;
    }
    if (saveRequested) {
      Save(c);
      return;
    }
  }
}

}  // namespace vortan::screens
