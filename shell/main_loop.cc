// The main command loop between record operations, and the quick help.
#include <algorithm>
#include <string>

#include "shell/shell.h"

namespace vortan::shell {

namespace {

struct HelpLine {
  int row;
  int col;
  bool highlight;
  const char* text;
};

constexpr HelpLine kQuickHelp[] = {
    {3, 23, true, "* * * * QUICK HELP * * * *"},
    {4, 3, false, "The 'T' key starts up a record and the timer, and 'Ctrl-T' abandons it."},
    {5, 3, false, "The 'B' key allows browsing through existing records with the keypad keys."},
    {6, 3, false, "The 'F' key lets you search the data using the top four fields for a match."},
    {7, 3, false, "You may select a record for additions or changes from the browse/find mode."},
    {8, 3, false, "You can escape from edit to use the browse/find mode then return to edit."},
    {9, 3, false, "When you are satisfied with your entry, a 'Ctrl-Enter' writes it out to disk."},
    {10, 24, true, "<press any key to resume>"},
};

}  // namespace

void Program::MainCommandLoop() {
  platform::Screen& screen = platform_.screen;
  screens::LogState& log = state_.Log;
  const screens::ScreenColours& colours = log.Colours;

  screen.HideCursor();
  screen.ConsoleAttr = colours.NormalAttr;
  screen.SetWindow(1, 1, platform::kScreenCols, platform::kScreenRows);
  screen.ClearWindow();
  screens::DrawScreenFrame(context_);
  // The frame appears with the clock in it, not with the status line's
  // placeholders until the first idle pass; an entry taken up at start-up
  // shows its stamps too, as one parked in this run keeps them there.
  const bool parked = log.EditEscaped;
  log.Now.day = textkit::TodayNumber(platform_.clock);
  log.EditEscaped = false;
  screens::UpdateStatusLine(context_);
  log.EditEscaped = parked;

  bool redraw = true;
  std::uint8_t ch = 0;
  do {
    screens::RefreshNowTime(context_);
    if (redraw) screens::ClearWorkArea(context_);
    if (log.EditEscaped) {
      screen.WriteAt("you have ESCAPED from a record edit", 6, 22, colours.HighlightAttr);
      screen.WriteAt("you must press <T> to resume", 7, 25, colours.HighlightAttr);
      log.FindMode = false;
    }
    screen.WriteAt("Press the <F1> key for help.", 23, 26, colours.HighlightAttr);
    // What start-up found of an unsaved entry, until the next key.
    std::string& notice = log.Keeping.Notice;
    if (!notice.empty()) {
      notice.resize(std::min<std::size_t>(notice.size(), 76));
      screen.WriteAt(notice, 9, 3 + static_cast<int>(76 - notice.size()) / 2, colours.HighlightAttr);
    }

    const KeyCode key = screens::ReadKeyWithClock(context_);
    if (!notice.empty()) {
      screen.WriteAt(std::string(76, ' '), 9, 3, colours.NormalAttr);
      notice.clear();
    }
    redraw = true;
    ch = key & 0xFF;
    if (ch != 0) {
      const std::uint8_t upper = (ch >= 'a' && ch <= 'z') ? static_cast<std::uint8_t>(ch - 32) : ch;
      if (upper == 'F') {
        screens::FindMenu(context_);
      } else if (upper == 'T') {
        log.Keeping.UntouchedSinceRestored = false;
        screens::RecordEntry(context_);
      } else if (upper == 'B') {
        screens::BrowseRecords(context_);
      } else {
        redraw = false;
      }
    } else {
      if (keys::ScanOf(key) == keys::ScanOf(keys::kF1)) ShowQuickHelp();
      redraw = false;
    }

    if (log.EditRequested) {
      screens::ClearWorkArea(context_);
      screens::RecordEntry(context_);
    }

    // The question is there because leaving would lose the entry; one only
    // restored from its file and not taken up stays in that file.
    if (ch == keys::CharOf(keys::kEsc) && log.EditEscaped && !log.Keeping.UntouchedSinceRestored) {
      screen.WriteAt(std::string(28, ' '), 7, 25, colours.HighlightAttr);
      textkit::EditorContext editor{screen, platform_.keyboard, platform_.speaker, state_.Editor};
      if (textkit::AskYesNo(editor, "Do you really want to ABANDON the record? ", 6, 16,
                            colours.HighlightAttr, 'N')) {
        // The user chose to drop the entry: nothing of it is kept.
        screens::DropEntry(context_);
        screens::ShowTimerOffNotice(context_, "EXITING BACK TO DOS...");
      } else {
        ch = 'N';
        screen.WriteAt(std::string(49, ' '), 6, 16, colours.HighlightAttr);
      }
    }
  } while (ch != keys::CharOf(keys::kEsc));
}

void Program::ShowQuickHelp() {
  platform::Screen& screen = platform_.screen;
  const screens::ScreenColours& colours = state_.Log.Colours;
  screen.WriteAt(std::string(28, ' '), 23, 26, colours.HighlightAttr);
  for (const HelpLine& line : kQuickHelp) {
    screen.WriteAt(line.text, line.row, line.col,
                   line.highlight ? colours.HighlightAttr : colours.NormalAttr);
  }
  (void)screens::ReadKeyWithClock(context_);
  for (const HelpLine& line : kQuickHelp) {
    screen.WriteAt(std::string(std::string_view(line.text).size(), ' '), line.row, line.col,
                   line.highlight ? colours.HighlightAttr : colours.NormalAttr);
  }
}

}  // namespace vortan::shell
