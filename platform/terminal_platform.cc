// The real terminal: the 80 x 25 grid drawn at the top-left corner of an
// ncursesw screen, keys read as raw bytes from standard input by the key
// reader and decoded into PC key codes, and the bell for the speaker.
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/lock_wait.h"
#include "platform/platform.h"
#include "platform/terminal_input.h"

// Last: its capability macros (lines, columns, ...) must not reach the
// headers above.
#include <term.h>

namespace vortan::platform {

namespace {

// Signal handlers may only set flags and wake the waits, which act on them.
// These are the process's one link to asynchronous signals, so they cannot
// live in an object.
std::atomic<int> gTerminateSignal{0};
volatile sig_atomic_t gWakeFd = -1;
volatile sig_atomic_t gResized = 0;
volatile sig_atomic_t gContinued = 0;
// The terminal modes found at start, put back if the program crashes.
struct termios gSavedModes;
volatile sig_atomic_t gHaveSavedModes = 0;
volatile sig_atomic_t gInFullScreen = 0;
// What the full screen asked of the terminal and how to take it back (the
// extended keys, bracketed paste, the cursor shape), kept as plain bytes so
// that a crash or a stop signal can send them.
char gEnterModes[64] = "";
char gLeaveModes[64] = "";
// The stop handler curses installed, run after the modes are taken back.
struct sigaction gCursesStop;
volatile sig_atomic_t gHaveCursesStop = 0;

constexpr int kIdleTimeoutMs = 55;  // one timer tick

void OnTerminate(int sig) {
  gTerminateSignal = sig;
  WakePipe::Notify(gWakeFd);
}
void OnResize(int) {
  gResized = 1;
  WakePipe::Notify(gWakeFd);
}
void OnContinue(int) {
  gContinued = 1;
  gResized = 1;
  WakePipe::Notify(gWakeFd);
}

void WriteAll(const char* text);

// Ctrl-Z is a key of the editors, so this comes only from kill -TSTP: the
// terminal gets its own keys and cursor back while the program is stopped.
void OnStop(int sig) {
  WriteAll(gLeaveModes);
  if (gHaveCursesStop && gCursesStop.sa_handler != SIG_DFL && gCursesStop.sa_handler != SIG_IGN) {
    gCursesStop.sa_handler(sig);
  }
  WriteAll(gEnterModes);
}

void WriteAll(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = write(STDOUT_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// A crash must not leave the terminal raw or on the alternate screen.
void OnCrash(int sig) {
  if (gHaveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &gSavedModes);
  if (gInFullScreen) {
    WriteAll(gLeaveModes);
    WriteAll("\x1b[0m\x1b[?25h\x1b[?1049l\r\n");
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallSignalHandlers(int wakeFd) {
  gWakeFd = wakeFd;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnTerminate;  // no SA_RESTART: a wait must see it at once
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = OnResize;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = OnContinue;
  sigaction(SIGCONT, &sa, nullptr);
  sa.sa_handler = OnCrash;
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
}

// CGA colour numbers in curses order.
constexpr std::array<short, 8> kCgaToCurses = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The 256-colour indices nearest the sixteen CGA colours, so that brown
// stays brown (ANSI yellow is far lighter) and the texts on light grey read.
constexpr std::array<short, 16> kCgaTo256 = {16, 19, 34, 37, 124, 127, 130, 250,
                                             240, 63, 83, 87, 203, 207, 227, 231};

bool HasCapability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  return value && value != reinterpret_cast<char*>(-1) && *value;
}

std::string Capability(const char* name) {
  return HasCapability(name) ? tigetstr(const_cast<char*>(name)) : "";
}

// A capability sent by hand: the delays ($<2>) that tputs would pad are
// left out, since no terminal today needs them.
std::string WithoutPadding(std::string text) {
  for (std::size_t at = text.find("$<"); at != std::string::npos; at = text.find("$<", at)) {
    const std::size_t end = text.find('>', at);
    if (end == std::string::npos) break;
    text.erase(at, end - at + 1);
  }
  return text;
}

// What the terminal description and the locale say, settled before the
// full screen starts.
struct TerminalTraits {
  bool utf8 = true;          // the locale's charset is UTF-8
  std::string bold, normal;  // the console line's bright attribute, from terminfo
};

// The words of text in lines of at most width columns (a longer word cut).
std::vector<std::string> WrapWords(std::string_view text, int width) {
  std::vector<std::string> wrapped;
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string word(text.substr(at, end - at));
    at = end + 1;
    while (static_cast<int>(word.size()) > width) {
      if (!line.empty()) wrapped.push_back(std::move(line)), line.clear();
      wrapped.push_back(word.substr(0, static_cast<std::size_t>(width)));
      word.erase(0, static_cast<std::size_t>(width));
    }
    if (word.empty()) continue;
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      wrapped.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) wrapped.push_back(std::move(line));
  return wrapped;
}

class TerminalScreen : public Screen {
 public:
  TerminalScreen(KeyReader& reader, TerminalTraits traits) : reader_(reader), traits_(std::move(traits)) {
    // Settled by the terminal's own answer when the full screen starts.
    const char* noColor = std::getenv("NO_COLOR");
    colour_ = !(noColor && *noColor);
  }

  ~TerminalScreen() override { EndFullScreen(); }

  int VideoMode() const override { return colour_ ? 3 : 7; }

  void WriteConsoleLine(std::string_view text) override {
    if (active_) {
      // On the full screen only the bell of a console line is heard; the
      // text would scroll the grid the program draws.
      for (char c : text) {
        if (c == 7) beep();
      }
      return;
    }
    // Console output before the full screen: ordinary lines on stdout,
    // with the bright attribute shown as bold.
    std::string line;
    const bool bright = (ConsoleAttr & 0x08) != 0 && !traits_.bold.empty();
    if (bright) line += traits_.bold;
    AppendCp437InLocale(line, text, traits_.utf8);
    if (bright) line += traits_.normal;
    line += "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
  }

  void BeginFullScreen() override {
    if (active_) return;
    std::fflush(stdout);
    term_ = newterm(nullptr, stdout, stdin);
    if (!term_) return;
    set_term(term_);
    active_ = true;
    gInFullScreen = 1;
    raw();
    nonl();
    noecho();
    keypad(stdscr, FALSE);
    intrflush(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    // Input is the key reader's; curses must not hold back output because
    // bytes wait on standard input.
    typeahead(-1);
    // The number of colours is known only once colour is started.
    if (colour_ && has_colors() && start_color() == OK && COLORS >= 8) {
      // Every cell is drawn in a pair of its own; the terminal's own
      // colours as the normal state make the reset curses sends after each
      // update a short one.
      use_default_colors();
      pairs_.clear();
    } else {
      colour_ = false;
    }
    // Without an alternate screen the frame would stay behind on leaving.
    hasAlternateScreen_ = HasCapability("smcup");
    clearScreen_ = Capability("clear");
    setShape_ = Capability("Ss");
    resetShape_ = Capability("Se");
    cursorKnown_ = false;
    MakeGlyphs();
    StartModes();
    reader_.Start();
    Invalidate();
    Flush();
  }

  void EndFullScreen() override {
    if (!active_) return;
    reader_.Stop();
    reader_.SetDropping(false);
    // Cleared first on every terminal: GNU screen with altscreen off and
    // xterm with titeInhibit keep the last frame under the prompt otherwise.
    erase();
    refresh();
    curs_set(1);
    endwin();
    WriteAll(gLeaveModes);
    gEnterModes[0] = gLeaveModes[0] = 0;
    if (!hasAlternateScreen_ && !clearScreen_.empty()) {
      // The console lines that follow, and the shell, start at the top.
      tputs(clearScreen_.c_str(), 1, [](int c) { return std::putchar(c); });
    }
    delscreen(term_);
    term_ = nullptr;
    if (gHaveCursesStop) {
      sigaction(SIGTSTP, &gCursesStop, nullptr);
      gHaveCursesStop = 0;
    }
    active_ = false;
    gInFullScreen = 0;
    std::fflush(stdout);
  }

  // After a resize or a return from the background: repaint everything.
  void Invalidate() {
    shownValid_ = false;
    cursorKnown_ = false;
    if (active_) clearok(curscr, TRUE);
  }

  void HandleResize() {
    if (!active_) return;
    struct winsize ws;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      resizeterm(ws.ws_row, ws.ws_col);
    }
    if (gContinued) {
      gContinued = 0;
      reset_prog_mode();
    }
    erase();
    Invalidate();
    // A notice shown is drawn again, with the new size in it.
    noticeStale_ = true;
  }

  // Row 25 holds only the frame's bottom border, so a terminal of the
  // common 80 x 24 shows everything the program needs.
  bool TooSmall() const { return active_ && (LINES < kScreenRows - 1 || COLS < kScreenCols); }

  void Flush() override {
    if (!active_) return;
    if (TooSmall()) {
      if (!askedToEnlarge_ || noticeStale_) {
        noticeStale_ = false;
        // Keys typed now would act unseen: they are dropped with a bell.
        reader_.SetDropping(true);
        erase();
        attrset(A_NORMAL);
        char msg[96];
        std::snprintf(msg, sizeof msg, "Please enlarge the terminal to %d x %d (it is %d x %d).",
                      kScreenCols, kScreenRows - 1, COLS, LINES);
        // On as many rows as a narrow terminal needs.
        int row = 0;
        for (const std::string& line : WrapWords(msg, std::max(COLS, 1))) {
          if (row < LINES) mvaddnstr(row++, 0, line.c_str(), COLS);
        }
        curs_set(0);
        cursorKnown_ = false;
        refresh();
        askedToEnlarge_ = true;
        shownValid_ = false;
      }
      return;
    }
    if (askedToEnlarge_) {
      askedToEnlarge_ = false;
      reader_.SetDropping(false);
      erase();
      Invalidate();
    }
    const CursorState& cur = Cursor();
    if (shownValid_ && Generation() == shownGeneration_ && cursorKnown_ && cur.shape == shownShape_) {
      return;
    }
    const int rows = std::min(kScreenRows, LINES);
    for (int row = 1; row <= rows; ++row) {
      for (int col = 1; col <= kScreenCols; ++col) {
        const Cell& cell = At(row, col);
        Cell& shown = shown_[(row - 1) * kScreenCols + (col - 1)];
        if (shownValid_ && shown.Char == cell.Char && shown.Attr == cell.Attr) continue;
        shown = cell;
        DrawCell(row, col, cell);
      }
    }
    shownValid_ = true;
    shownGeneration_ = Generation();
    ShowCursorShape(cur.shape);
    // A visible cursor always stands where the program's is, so that a
    // clock drawn on row 2 never leaves it there; a hidden one stays where
    // the last change left it, which saves moving it there and back for
    // every tick of the clock.
    if (cur.shape != CursorShape::Hidden) {
      move(std::min(cur.row, rows) - 1, cur.col - 1);
    } else if (!canHide_) {
      // A cursor that cannot be hidden (vt100) waits in the frame's corner,
      // not after the clock the last change drew.
      move(0, 0);
    }
    refresh();
  }

 private:
  // The extended keys (xterm's modifyOtherKeys level 1, which tmux passes
  // on only to a program that asks) and bracketed paste, asked for now and
  // taken back on leaving, on a crash and while stopped.  A terminal that
  // knows neither ignores both.
  void StartModes() {
    std::string enter = "\x1b[>4;1m";
    std::string leave = "\x1b[>4m";  // back to the terminal's own setting
    const std::string pasteOn = Capability("BE"), pasteOff = Capability("BD");
    enter += pasteOn.empty() ? "\x1b[?2004h" : pasteOn;
    leave += pasteOff.empty() ? "\x1b[?2004l" : pasteOff;
    if (!resetShape_.empty()) leave += resetShape_;
    std::snprintf(gEnterModes, sizeof gEnterModes, "%s", enter.c_str());
    std::snprintf(gLeaveModes, sizeof gLeaveModes, "%s", leave.c_str());
    // Straight to the terminal: curses sends what putp gives it only when
    // standard output's buffer is flushed.
    WriteAll(gEnterModes);
    struct sigaction current;
    if (sigaction(SIGTSTP, nullptr, &current) == 0 && current.sa_handler != SIG_DFL &&
        current.sa_handler != SIG_IGN && current.sa_handler != OnStop) {
      gCursesStop = current;
      gHaveCursesStop = 1;
      struct sigaction sa = current;
      sa.sa_handler = OnStop;
      sigaction(SIGTSTP, &sa, nullptr);
    }
  }

  // How each code page 437 character is sent: its Unicode glyph in a UTF-8
  // locale; elsewhere box and block pieces from the terminal's line-drawing
  // set, other characters as the locale's own when it has them, else their
  // ASCII stand-ins.
  void MakeGlyphs() {
    for (int ch = 0; ch < 256; ++ch) {
      Glyph& g = glyphs_[static_cast<std::size_t>(ch)];
      const char32_t cp = ch == 0 ? U' ' : Cp437ToUnicode(static_cast<std::uint8_t>(ch));
      g = {static_cast<wchar_t>(cp), A_NORMAL};
      if (traits_.utf8 || cp < 0x80) continue;
      if (const char piece = Cp437BoxPiece(static_cast<std::uint8_t>(ch))) {
        const chtype acs = NCURSES_ACS(piece);
        g = {static_cast<wchar_t>(acs & A_CHARTEXT), static_cast<attr_t>(acs & A_ATTRIBUTES)};
        continue;
      }
      char bytes[MB_LEN_MAX];
      std::mbstate_t state{};
      const std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(cp), &state);
      if (n == static_cast<std::size_t>(-1) || n == 0) {
        g.wc = static_cast<wchar_t>(Cp437StandIn(static_cast<std::uint8_t>(ch)));
      }
    }
  }

  // Sent only when the shape changes.  A cursor is first made visible the
  // ordinary way: on many terminals the shape does not undo the hiding.
  // Where terminfo has Ss (DECSCUSR) the editors' line, thick and solid
  // cursors are an underline, a blinking underline and a block; elsewhere
  // the thick and solid ones are curses' very visible cursor.
  void ShowCursorShape(CursorShape shape) {
    if (cursorKnown_ && shape == shownShape_) return;
    if (shape == CursorShape::Hidden) {
      canHide_ = curs_set(0) != ERR;
    } else {
      curs_set(1);
      if (!setShape_.empty()) {
        const int style = shape == CursorShape::Line ? 4 : shape == CursorShape::Thick ? 3 : 2;
        WriteAll(tiparm(setShape_.c_str(), style));
      } else if (shape != CursorShape::Line) {
        curs_set(2);
      }
    }
    shownShape_ = shape;
    cursorKnown_ = true;
  }

  void DrawCell(int row, int col, const Cell& cell) {
    const Glyph& glyph = glyphs_[cell.Char];
    wchar_t wc[2] = {glyph.wc, 0};
    attr_t attrs = glyph.attrs;
    short pair = 0;
    const int fg = cell.Attr & 0x0F;
    const int bg = (cell.Attr >> 4) & 0x07;
    if (colour_) {
      pair = PairFor(fg, bg, attrs);
    } else {
      if (bg != 0 && (fg & 0x07) == 0) attrs |= A_REVERSE;
      if (fg & 0x08) attrs |= A_BOLD;
    }
    cchar_t cc;
    setcchar(&cc, wc, attrs, pair, nullptr);
    mvadd_wch(row - 1, col - 1, &cc);
  }

  // Colour pairs are made as combinations appear: the program uses a few,
  // and terminals with only 64 pairs still get every one of them.
  short PairFor(int fg, int bg, attr_t& attrs) {
    if (COLORS >= 256) {
      const short cfg = kCgaTo256[fg], cbg = kCgaTo256[bg];
      return PairOf(cfg * 256 + cbg, cfg, cbg);
    }
    const bool bright = (fg & 0x08) != 0;
    short cfg = kCgaToCurses[fg & 0x07];
    if (bright) {
      if (COLORS >= 16) {
        cfg = static_cast<short>(cfg + 8);
      } else {
        attrs |= A_BOLD;
      }
    }
    const short cbg = kCgaToCurses[bg];
    return PairOf(cfg * 16 + cbg, cfg, cbg);
  }

  short PairOf(int key, short cfg, short cbg) {
    auto it = pairs_.find(key);
    if (it != pairs_.end()) return it->second;
    const int next = static_cast<int>(pairs_.size()) + 1;
    if (next >= COLOR_PAIRS) return 0;
    init_pair(static_cast<short>(next), cfg, cbg);
    pairs_[key] = static_cast<short>(next);
    return static_cast<short>(next);
  }

  struct Glyph {
    wchar_t wc = L' ';
    attr_t attrs = A_NORMAL;  // A_ALTCHARSET for a line-drawing piece
  };

  KeyReader& reader_;
  const TerminalTraits traits_;
  std::array<Glyph, 256> glyphs_{};
  std::string setShape_, resetShape_;  // terminfo Ss and Se, or ""
  bool canHide_ = true;
  bool colour_ = false;
  bool active_ = false;
  bool hasAlternateScreen_ = true;
  std::string clearScreen_;
  bool askedToEnlarge_ = false;
  bool noticeStale_ = false;
  SCREEN* term_ = nullptr;
  std::array<Cell, kScreenRows * kScreenCols> shown_{};
  bool shownValid_ = false;
  std::uint64_t shownGeneration_ = 0;
  // The shape last sent, and whether the terminal still shows it.
  CursorShape shownShape_ = CursorShape::Line;
  bool cursorKnown_ = false;
  std::map<int, short> pairs_;
};

// Keys come from the reader's queue; every wait, for a key, for a pause or
// for another workstation's lock, sleeps on the wake pipe and acts on a
// termination signal or a lost terminal as soon as it wakes.
class TerminalKeyboard : public Keyboard {
 public:
  TerminalKeyboard(TerminalScreen& screen, KeyReader& reader, WakePipe& wake)
      : screen_(screen), reader_(reader), wake_(wake) {}

  bool KeyWaiting() override {
    Service();
    return reader_.KeyWaiting();
  }

  KeyCode ReadKeyCode() override {
    KeyCode key = 0;
    while (!(KeyWaiting() && reader_.TakeKey(key))) Idle();
    return key;
  }

  void Idle() override {
    // Outside the full screen (a key asked for at start-up) the reader
    // starts here.
    reader_.Start();
    Service();
    screen_.Flush();
    if (!reader_.KeyWaiting()) wake_.Wait(kIdleTimeoutMs);
    Service();
  }

  // Returns after ms, the screen kept up to date meanwhile; keys typed
  // during the pause wait in the queue.
  void Pause(int ms) {
    Service();
    screen_.Flush();
    if (ms <= 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            until - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) break;
      wake_.Wait(static_cast<int>(left));
      Service();
    }
  }

  // Ends the program when a termination signal came or the terminal is
  // gone: the ending hook, the terminal restored, exit status 0.  Safe at
  // any wait, since a wait writes nothing.
  void EndIfAsked() {
    if (!gTerminateSignal && !reader_.TerminalLost()) return;
    if (endingHook_) {
      // Once only, even when the hook itself waits and sees the flag again.
      auto hook = std::move(endingHook_);
      endingHook_ = nullptr;
      hook();
    }
    screen_.EndFullScreen();
    reader_.Stop();  // also when the full screen never started
    std::exit(0);
  }

  void SetEndingHook(std::function<void()> hook) { endingHook_ = std::move(hook); }

 private:
  // Signals and reader events seen since the last look.
  void Service() {
    EndIfAsked();
    if (gResized) {
      gResized = 0;
      screen_.HandleResize();
      screen_.Flush();
    }
    if (reader_.TakeDroppedCount() > 0) beep();
  }

  TerminalScreen& screen_;
  KeyReader& reader_;
  WakePipe& wake_;
  std::function<void()> endingHook_;
};

class TerminalSpeaker : public Speaker {
 public:
  TerminalSpeaker(TerminalKeyboard& keyboard, KeyReader& reader)
      : keyboard_(keyboard), reader_(reader) {}
  void ToneOn(int hz) override {
    if (hz <= 18) return;
    // A paste rings once for what its keys refuse (a field full after its
    // first characters), not once a key, and the rest of it goes on at once.
    const std::uint32_t paste = reader_.LastPaste();
    if (paste != 0 && paste == rungForPaste_) {
      silenced_ = true;
      return;
    }
    rungForPaste_ = paste;
    // The speaker becomes the terminal bell, rung once per tone.
    if (gInFullScreen) {
      beep();
    } else {
      std::fputs("\a", stdout);
      std::fflush(stdout);
    }
  }
  void ToneOff() override { silenced_ = false; }
  void PauseMs(int ms) override {
    if (silenced_) return;  // the length of a tone not rung
    keyboard_.Pause(ms);
  }

 private:
  TerminalKeyboard& keyboard_;
  KeyReader& reader_;
  std::uint32_t rungForPaste_ = 0;
  bool silenced_ = false;
};

int EscDelayMs() {
  // A lone Esc must act at once, not a second later.
  const char* delay = std::getenv("ESCDELAY");
  return delay && *delay ? std::atoi(delay) : 25;
}

class TerminalPlatform : public RealPlatform {
 public:
  TerminalPlatform(TerminalTraits traits, InputCharset charset)
      : reader_(STDIN_FILENO, wake_.WriteEnd(), EscDelayMs(), charset),
        screen_(reader_, std::move(traits)),
        clock_(MakeSystemClock()),
        keyboard_(screen_, reader_, wake_),
        speaker_(keyboard_, reader_),
        printer_(MakePrinter()),
        files_(MakePosixFileSystem([this] { keyboard_.EndIfAsked(); })),
        memory_(MakeSystemMemory()),
        platform_{screen_, keyboard_, *clock_, speaker_, *printer_, *files_, *memory_} {
    if (tcgetattr(STDIN_FILENO, &gSavedModes) == 0) gHaveSavedModes = 1;
    InstallSignalHandlers(wake_.WriteEnd());
  }
  Platform& Get() override { return platform_; }
  void SetEndingHook(std::function<void()> hook) override { keyboard_.SetEndingHook(std::move(hook)); }

 private:
  WakePipe wake_;
  KeyReader reader_;
  TerminalScreen screen_;
  std::unique_ptr<Clock> clock_;
  TerminalKeyboard keyboard_;
  TerminalSpeaker speaker_;
  std::unique_ptr<Printer> printer_;
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<Memory> memory_;
  Platform platform_;
};

}  // namespace

std::unique_ptr<RealPlatform> RealPlatform::Create() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
  // Without a terminfo entry curses would end the process later, and on a
  // terminal that cannot place its cursor the full screen never starts:
  // either way the terminal is left echoing with nothing shown.  Refuse
  // now, saying what to do.
  const char* type = std::getenv("TERM");
  if (!type || !*type) {
    std::fputs("vortan: TERM is not set; set it to your terminal's type, such as xterm-256color\n",
               stderr);
    std::exit(1);
  }
  int error = 0;
  const bool known = setupterm(nullptr, STDOUT_FILENO, &error) == OK;
  const char* addressing = known ? tigetstr(const_cast<char*>("cup")) : nullptr;
  const bool usable = addressing && addressing != reinterpret_cast<char*>(-1);
  TerminalTraits traits;
  if (known) {
    traits.bold = WithoutPadding(Capability("bold"));
    traits.normal = WithoutPadding(Capability("sgr0"));
    del_curterm(cur_term);
  }
  if (!usable) {
    std::fprintf(stderr,
                 known ? "vortan: terminal type \"%s\" cannot show a full screen; set TERM to "
                         "one that can, such as xterm-256color\n"
                       : "vortan: unknown terminal type \"%s\"; set TERM to one your system "
                         "knows, such as xterm-256color\n",
                 type ? type : "");
    std::exit(1);
  }
  // Output and input follow the locale's charset.
  setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  traits.utf8 = codeset && LocaleIsUtf8(codeset);
  InputCharset charset;
  charset.utf8 = traits.utf8;
  if (!traits.utf8) {
    // In the C locale the 8-bit bytes name no character; an 8-bit terminal
    // there (xterm started with LANG=C) sends Latin-1.
    const bool ascii = !codeset || std::strcmp(codeset, "ANSI_X3.4-1968") == 0;
    for (int b = 0x80; b < 0x100; ++b) {
      wchar_t wc = static_cast<wchar_t>(b);
      if (!ascii) {
        const char byte = static_cast<char>(b);
        std::mbstate_t state{};
        if (std::mbrtowc(&wc, &byte, 1, &state) > 1) continue;
      }
      std::uint8_t ch = 0;
      if (UnicodeToCp437(static_cast<char32_t>(wc), ch) && ch >= 0x80) charset.high[b - 0x80] = ch;
    }
  }
  return std::make_unique<TerminalPlatform>(std::move(traits), charset);
}

}  // namespace vortan::platform
