// Browse: pages through the log table one record at a time with the keypad,
// shows each live record and hands the shown one to record entry on Enter.
#include "screens/screens_steps.h"

namespace vortan::screens {
namespace {

constexpr std::uint8_t kBoxTextAttr = 0x76;  // brown on light grey, whatever the screen
constexpr std::string_view kNoRecords = "ERROR! There are no records to browse!";

constexpr std::uint8_t kScanHome = keys::ScanOf(keys::kHome), kScanUp = keys::ScanOf(keys::kUp),
                       kScanPgUp = keys::ScanOf(keys::kPgUp), kScanEnd = keys::ScanOf(keys::kEnd),
                       kScanDown = keys::ScanOf(keys::kDown), kScanPgDn = keys::ScanOf(keys::kPgDn);
constexpr std::int32_t kPageRecords = 20;

std::uint8_t CharOf(KeyCode key) { return static_cast<std::uint8_t>(key & 0xFF); }
std::uint8_t ScanOf(KeyCode key) { return static_cast<std::uint8_t>(key >> 8); }

std::int32_t RecordCount(LogContext& c) { return Store(c).RecordCount(); }

// The position a keypad key moves to; any other key keeps it.
std::int32_t PositionAfter(KeyCode key, std::int32_t pos, std::int32_t count) {
  if (CharOf(key) != 0) return pos;
  switch (ScanOf(key)) {
    case kScanHome:
      return 1;
    case kScanUp:
      return pos > 1 ? pos - 1 : pos;
    case kScanPgUp:
      return pos > kPageRecords ? pos - kPageRecords : 1;
    case kScanEnd:
      return count;
    case kScanDown:
      return pos < count ? pos + 1 : pos;
    case kScanPgDn:
      return pos < count - (kPageRecords - 1) ? pos + kPageRecords : count;
    default:
      return pos;
  }
}

// Records other workstations added are reached only by moving forward.
bool RefreshesAfter(KeyCode key) {
  if (CharOf(key) != 0) return false;
  std::uint8_t scan = ScanOf(key);
  return scan == kScanEnd || scan == kScanDown || scan == kScanPgDn;
}

// The direction to look for a live record when the position holds none:
// on from where the move was going, forward at the start.
std::int32_t SearchDirection(KeyCode key, bool keyRead) {
  if (!keyRead || CharOf(key) != 0) return 1;
  std::uint8_t scan = ScanOf(key);
  return scan == kScanEnd || scan == kScanPgUp || scan == kScanUp ? -1 : 1;
}

void BlankShownRecord(LogContext& c) {
  platform::Screen& screen = c.platform.screen;
  std::uint8_t attr = c.state.Colours.NormalAttr;
  for (const StampColumn& stamp : kStampColumns) screen.WriteAt(stamp.blank, kStatusRow, stamp.col, attr);
  const std::string blanks(78, ' ');
  for (int row = 3; row <= 10; ++row) screen.WriteAt(blanks, row, 2, attr);
  DrawFieldLabels(c);
}

void DrawBrowseBox(LogContext& c) {
  platform::Screen& screen = c.platform.screen;
  DrawPromptBox(c);
  screen.WriteAt(
      "\xF9"
      "BROWSE FUNCTION\xF9",
      22, 30, kBoxTextAttr);
  screen.WriteAt("Use keypad to select, press <ENTER> to get", 23, 19, kBoxTextAttr);
}

// Where the search for a live record stands while the position holds a
// deleted record.
struct LiveSearch {
  bool active = false;
  bool reversed = false;
  std::int32_t origin = 0;
  std::int32_t step = 1;
};

}  // namespace

void BrowseLoop(LogContext& c) {
  LogState& s = c.state;
  std::int32_t& pos = s.BrowsePosition;
  std::int32_t shown = 0;  // the record on the screen; 0: none yet
  // Set while a deleted record was passed over: the live record the search
  // lands on is read and drawn again even when it is the one shown.
  bool redraw = false;
  KeyCode lastKey = 0;
  bool keyRead = false;
  LiveSearch search;
  bool handedOver = false;

  for (;;) {
    if (s.NetworkMode && keyRead && RefreshesAfter(lastKey)) RefreshLogFiles(c);
    if (pos != shown || redraw) {
      s.CurrentRecNo = pos;
      if (!LoadRecord(c)) {
        if (c.state.LastStatus != StoreStatus::Ok) {
          // A record that cannot be read (a header counting more records
          // than the file holds, a file cut short) stops the move: its box
          // has been shown once, and the screen still holds the record
          // shown before, which stays the current one.  Stepping on would
          // cost a box per record.
          if (shown == 0) return;
          pos = shown;
          s.CurrentRecNo = shown;
          search.active = false;
          redraw = false;
        } else {
          // Deleted: move on to the nearest live record in the direction of
          // the move, else the other way, so that browse never stands on a
          // record it does not show.
          redraw = true;
          if (!search.active) search = {true, false, pos, SearchDirection(lastKey, keyRead)};
          std::int32_t count = RecordCount(c);
          std::int32_t next = pos + search.step;
          if ((next < 1 || next > count) && !search.reversed) {
            search.reversed = true;
            search.step = -search.step;
            next = search.origin + search.step;
          }
          if (next < 1 || next > count) {
            ShowReturningNotice(c, kNoRecords);
            return;
          }
          pos = next;
          continue;
        }
      } else {
        // The fields are blanked only once there is a record to show, so a
        // read that fails leaves the shown record on the screen.
        search.active = false;
        redraw = false;
        BlankShownRecord(c);
        s.WorkRecord = s.TransferRecord;
        ShowRecordValues(c);
        ShowStoredMemo(c);
        shown = pos;
      }
    }
    s.CurrentRecNo = shown;

    KeyCode key = ReadKeyWithClock(c);
    lastKey = key;
    keyRead = true;
    std::uint8_t ch = CharOf(key);
    if (ch == 'o' || ch == 'O') {
      PrintRecord(c);
    } else if (ch == '\r') {
      if (s.EditEscaped) {
        ShowReturningNotice(c, "ERROR! You can't choose a browse in ESCAPE mode");
        return;
      }
      s.EditRequested = true;
      s.Revising = true;
      handedOver = true;
    } else {
      pos = PositionAfter(key, pos, RecordCount(c));
    }
    s.BrowseResume = pos;
    if (ch == 27 || handedOver) return;
  }
}

void BrowseRecords(LogContext& c) {
  LogState& s = c.state;
  if (s.NetworkMode) {
    RefreshLogFiles(c);
    if (c.state.LastStatus != StoreStatus::Ok) return;
  }
  std::int32_t count = RecordCount(c);
  if (count <= 0) {
    ShowReturningNotice(c, kNoRecords);
    return;
  }
  if (s.BrowseFirst) {
    s.BrowsePosition = 1;
    s.BrowseFirst = false;
  } else {
    s.BrowsePosition = s.BrowseResume;
  }
  // The table may have changed under a resumed position.
  if (s.BrowsePosition < 1) s.BrowsePosition = 1;
  if (s.BrowsePosition > count) s.BrowsePosition = count;
  s.BrowseMode = true;
  DrawBrowseBox(c);
  BrowseLoop(c);
  if (!s.EditRequested) s.BrowseMode = false;
}

}  // namespace vortan::screens
