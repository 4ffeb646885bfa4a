// The real terminal: the 80 x 25 grid drawn at the top-left corner of an
// ncursesw screen, keys read as raw bytes from standard input and decoded
// into PC key codes and the bell for the speaker.
#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "platform/key_decoder.h"
#include "platform/platform.h"

namespace vortan::platform {

namespace {

// Signal handlers may only set flags; the key wait acts on them.  These are
// the process's one link to asynchronous signals, so they cannot live in an
// object.
volatile sig_atomic_t gTerminateSignal = 0;
volatile sig_atomic_t gResized = 0;
volatile sig_atomic_t gContinued = 0;
// The terminal modes found at start, put back if the program crashes.
struct termios gSavedModes;
volatile sig_atomic_t gHaveSavedModes = 0;
volatile sig_atomic_t gInFullScreen = 0;

constexpr int kIdleTimeoutMs = 55;  // one timer tick

void OnTerminate(int sig) { gTerminateSignal = sig; }
void OnResize(int) { gResized = 1; }
void OnContinue(int) {
  gContinued = 1;
  gResized = 1;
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
  if (gInFullScreen) WriteAll("\x1b[0m\x1b[?25h\x1b[?1049l\r\n");
  signal(sig, SIG_DFL);
  raise(sig);
}

void InstallSignalHandlers() {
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

class TerminalScreen : public Screen {
 public:
  TerminalScreen() {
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
    const bool bright = (ConsoleAttr & 0x08) != 0;
    if (bright) line += "\x1b[1m";
    for (char c : text) {
      if (c == 7) {
        line += '\a';
      } else {
        line += Cp437ToUtf8(std::string_view(&c, 1));
      }
    }
    if (bright) line += "\x1b[0m";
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
    if (colour_ && has_colors() && COLORS >= 8) {
      start_color();
      pairs_.clear();
    } else {
      colour_ = false;
    }
    Invalidate();
    Flush();
  }

  void EndFullScreen() override {
    if (!active_) return;
    curs_set(1);
    endwin();
    delscreen(term_);
    term_ = nullptr;
    active_ = false;
    gInFullScreen = 0;
    std::fflush(stdout);
  }

  // After a resize or a return from the background: repaint everything.
  void Invalidate() {
    shownValid_ = false;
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
  }

  bool TooSmall() const { return active_ && (LINES < kScreenRows || COLS < kScreenCols); }

  void Flush() override {
    if (!active_) return;
    if (TooSmall()) {
      if (!askedToEnlarge_) {
        erase();
        attrset(A_NORMAL);
        char msg[96];
        std::snprintf(msg, sizeof msg, "Please enlarge the terminal to 80 x 25 (it is %d x %d).",
                      COLS, LINES);
        mvaddnstr(0, 0, msg, COLS);
        curs_set(0);
        refresh();
        askedToEnlarge_ = true;
        shownValid_ = false;
      }
      return;
    }
    if (askedToEnlarge_) {
      askedToEnlarge_ = false;
      erase();
      Invalidate();
    }
    if (shownValid_ && Generation() == shownGeneration_ && Cursor().shape == shownShape_) return;
    for (int row = 1; row <= kScreenRows; ++row) {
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
    const CursorState& cur = Cursor();
    shownShape_ = cur.shape;
    switch (cur.shape) {
      case CursorShape::Hidden: curs_set(0); break;
      case CursorShape::Line: curs_set(1); break;
      case CursorShape::Thick:
      case CursorShape::Solid: curs_set(2); break;
    }
    // The terminal's cursor always stands where the program's is, so that
    // a clock drawn on row 2 never leaves it there.
    move(cur.row - 1, cur.col - 1);
    refresh();
  }

 private:
  void DrawCell(int row, int col, const Cell& cell) {
    wchar_t wc[2] = {static_cast<wchar_t>(cell.Char == 0 ? U' ' : Cp437ToUnicode(cell.Char)), 0};
    attr_t attrs = A_NORMAL;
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
    const int key = cfg * 16 + cbg;
    auto it = pairs_.find(key);
    if (it != pairs_.end()) return it->second;
    const int next = static_cast<int>(pairs_.size()) + 1;
    if (next >= COLOR_PAIRS) return 0;
    init_pair(static_cast<short>(next), cfg, cbg);
    pairs_[key] = static_cast<short>(next);
    return static_cast<short>(next);
  }

  bool colour_ = false;
  bool active_ = false;
  bool askedToEnlarge_ = false;
  SCREEN* term_ = nullptr;
  std::array<Cell, kScreenRows * kScreenCols> shown_{};
  bool shownValid_ = false;
  std::uint64_t shownGeneration_ = 0;
  CursorShape shownShape_ = CursorShape::Line;
  std::map<int, short> pairs_;
};

class TerminalKeyboard : public Keyboard {
 public:
  TerminalKeyboard(TerminalScreen& screen, Clock& clock) : screen_(screen), clock_(clock) {
    const char* delay = std::getenv("ESCDELAY");
    if (delay && *delay) escDelayMs_ = std::atoi(delay);
  }

  bool KeyWaiting() override {
    Service();
    ReadAvailable(0);
    DecodePending();
    return !keys_.empty() && !screen_.TooSmall();
  }

  KeyCode ReadKeyCode() override {
    while (!KeyWaiting()) Idle();
    const KeyCode key = keys_.front();
    keys_.pop_front();
    return key;
  }

  void Idle() override {
    Service();
    screen_.Flush();
    int timeout = kIdleTimeoutMs;
    if (!pending_.empty()) timeout = std::min(timeout, std::max(1, escDelayMs_));
    ReadAvailable(timeout);
  }

 private:
  // Signals seen since the last look: end cleanly, or redraw.
  void Service() {
    if (gTerminateSignal) {
      if (endingHook_) {
        // Once only, even when the hook itself waits and sees the flag again.
        auto hook = std::move(endingHook_);
        endingHook_ = nullptr;
        hook();
      }
      screen_.EndFullScreen();
      std::exit(0);
    }
    if (gResized) {
      gResized = 0;
      screen_.HandleResize();
      screen_.Flush();
    }
  }

  void ReadAvailable(int timeoutMs) {
    struct pollfd pfd{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&pfd, 1, timeoutMs);
    if (ready <= 0) return;  // timeout, or a signal to look at next time
    if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      // The terminal went away: nobody can type any more.
      gTerminateSignal = SIGHUP;
      return;
    }
    char buf[256];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n > 0) {
      pending_.append(buf, static_cast<std::size_t>(n));
      lastByteMs_ = clock_.MonotonicMs();
    } else if (n == 0) {
      gTerminateSignal = SIGHUP;
    }
  }

  void DecodePending() {
    while (!pending_.empty()) {
      const bool final = clock_.MonotonicMs() - lastByteMs_ >= static_cast<std::uint64_t>(escDelayMs_);
      const DecodedKey d = DecodeTerminalKey(pending_, final);
      if (d.consumed == 0) return;  // wait for the rest of a sequence
      pending_.erase(0, d.consumed);
      if (d.hasKey) keys_.push_back(d.key);
    }
  }

  TerminalScreen& screen_;
  Clock& clock_;
  std::string pending_;
  std::deque<KeyCode> keys_;
  std::uint64_t lastByteMs_ = 0;
  // A lone Esc must act at once, not a second later.
  int escDelayMs_ = 25;

 public:
  std::function<void()> endingHook_;
};

class TerminalSpeaker : public Speaker {
 public:
  explicit TerminalSpeaker(TerminalScreen& screen) : screen_(screen) {}
  void ToneOn(int hz) override {
    if (hz <= 18) return;
    // The speaker becomes the terminal bell, rung once per tone.
    if (gInFullScreen) {
      beep();
    } else {
      std::fputs("\a", stdout);
      std::fflush(stdout);
    }
  }
  void ToneOff() override {}
  void PauseMs(int ms) override {
    screen_.Flush();
    if (ms <= 0) return;
    struct timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

 private:
  TerminalScreen& screen_;
};

class TerminalPlatform : public RealPlatform {
 public:
  TerminalPlatform()
      : clock_(MakeSystemClock()),
        keyboard_(screen_, *clock_),
        speaker_(screen_),
        printer_(MakePrinter()),
        files_(MakePosixFileSystem()),
        memory_(MakeSystemMemory()),
        platform_{screen_, keyboard_, *clock_, speaker_, *printer_, *files_, *memory_} {
    if (tcgetattr(STDIN_FILENO, &gSavedModes) == 0) gHaveSavedModes = 1;
    InstallSignalHandlers();
  }
  Platform& Get() override { return platform_; }
  void SetEndingHook(std::function<void()> hook) override { keyboard_.endingHook_ = std::move(hook); }

 private:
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
  // The glyphs of code page 437 need a UTF-8 terminal; a session left in
  // the C locale still gets them.
  setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  if (!codeset || std::strcmp(codeset, "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");
  return std::make_unique<TerminalPlatform>();
}

}  // namespace vortan::platform
