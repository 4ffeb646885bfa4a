// The real terminal: the 80 x 25 grid drawn at the top-left corner of the
// terminal through its terminfo description (terminal_output.h), keys read
// as raw bytes from standard input by the key reader and decoded into PC
// key codes, and the bell for the speaker.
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
#include <memory>
#include <string>
#include <vector>

#include "platform/lock_wait.h"
#include "platform/platform.h"
#include "platform/terminal_input.h"
#include "platform/terminal_modes.h"
#include "platform/terminal_output.h"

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
// The terminal modes found at start, put back on leaving, while stopped and
// if the program crashes, and the raw modes of the full screen.
struct termios gSavedModes;
struct termios gRawModes;
volatile sig_atomic_t gHaveSavedModes = 0;
volatile sig_atomic_t gInFullScreen = 0;
// What the full screen asks of the terminal (the alternate screen, the
// extended keys, bracketed paste, Esc-prefixed Alt, the palette's brown)
// and what takes it all back (the cursor's own shape too), kept as plain
// bytes so that a crash or a stop signal can send them.
char gEnterModes[256] = "";
char gLeaveModes[256] = "";
// The terminal's clear screen: a stop leaves nothing of the frame under
// the shell's prompt, alternate screen or not.
char gClearScreen[64] = "";

constexpr int kTickMs = 55;  // one timer tick
// How long the terminal may take to say what it understands; a local one
// answers at once, one over a slow line may miss it.
constexpr int kAnswerWaitMs = 250;

void OnTerminate(int sig) {
  gTerminateSignal = sig;
  WakePipe::Notify(gWakeFd);
}
void OnResize(int) {
  gResized = 1;
  WakePipe::Notify(gWakeFd);
}

void WriteAll(const char* text, std::size_t left) {
  while (left > 0) {
    const ssize_t n = write(STDOUT_FILENO, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}
void WriteAll(const char* text) { WriteAll(text, std::strlen(text)); }

// Ctrl-Z is a key of the editors, so this comes only from kill -TSTP: the
// terminal gets its own modes, screen and keys back while the program is
// stopped, and the full screen is drawn again when it continues.
void OnStop(int) {
  const int saved = errno;
  if (gInFullScreen) {
    WriteAll(gClearScreen);
    WriteAll(gLeaveModes);
    if (gHaveSavedModes) tcsetattr(STDIN_FILENO, TCSADRAIN, &gSavedModes);
  }
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Continued.
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnStop;
  sigaction(SIGTSTP, &sa, nullptr);
  if (gInFullScreen) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &gRawModes);
    WriteAll(gEnterModes);
  }
  gResized = 1;
  WakePipe::Notify(gWakeFd);
  errno = saved;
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
  struct sigaction current;
  // A shell without job control ignores the stop signal; so does the program.
  if (sigaction(SIGTSTP, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
    sa.sa_handler = OnStop;
    sigaction(SIGTSTP, &sa, nullptr);
  }
  sa.sa_handler = OnCrash;
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
}

// What the terminal description and the locale say, settled before the
// full screen starts.
struct TerminalTraits {
  bool utf8 = true;               // the locale's charset is UTF-8
  bool lineDrawingByAcs = false;  // NCURSES_NO_UTF8_ACS set to a number other than 0
  std::string bold, normal;       // the console line's bright attribute, from terminfo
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

// The terminal's rows and columns; 24 x 80 when it does not say.
void WindowSize(int& rows, int& cols) {
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
    return;
  }
  rows = tigetnum(const_cast<char*>("lines"));
  cols = tigetnum(const_cast<char*>("cols"));
  if (rows <= 0) rows = 24;
  if (cols <= 0) cols = 80;
}

// The terminal as a curses program keeps it, but with the output built
// here: input raw (no signals from keys, no flow control, no echo, CR kept),
// and a flush of the grid is one write of the cells that changed.
class TerminalScreen : public Screen {
 public:
  TerminalScreen(KeyReader& reader, TerminalTraits traits) : reader_(reader), traits_(std::move(traits)) {
    // Settled by the terminal's own description when the full screen starts.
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
        if (c == 7) Bell();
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

  void Bell() { WriteAll("\a"); }

  void BeginFullScreen() override {
    if (active_) return;
    std::fflush(stdout);
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return;
    TerminalCapabilities caps = TerminalCapabilities::FromTerminfo(traits_.utf8, colour_);
    colour_ = caps.colours >= 8;
    caps.lineDrawingByAcs = traits_.lineDrawingByAcs;

    gRawModes = gSavedModes;
    gRawModes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | BRKINT | ISTRIP |
                                                PARMRK);
    gRawModes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    gRawModes.c_cflag |= CS8;
    gRawModes.c_cc[VMIN] = 1;
    gRawModes.c_cc[VTIME] = 0;
    if (gHaveSavedModes) tcsetattr(STDIN_FILENO, TCSADRAIN, &gRawModes);
    AskTheTerminal();

    TerminfoModes terminfo;
    terminfo.xtermLike = tigetflag(const_cast<char*>("XT")) > 0;
    terminfo.pasteOn = TerminfoString("BE");
    terminfo.pasteOff = TerminfoString("BD");
    terminfo.canSetColours = tigetflag(const_cast<char*>("ccc")) > 0;
    terminfo.initc = TerminfoString("initc");
    terminfo.resetColours = TerminfoString("oc");
    terminfo.colours = caps.colours;
    const ModeBytes modes = ChooseTerminalModes(terminfo, answers_);
    caps.brownInPalette = modes.brownSet;
    writer_ = std::make_unique<CellWriter>(caps);
    int rows = 0, cols = 0;
    WindowSize(rows, cols);
    writer_->Resize(rows, cols);
    // Asked for now and taken back on leaving, on a crash and while stopped.
    // Without an alternate screen the frame would stay behind on leaving:
    // the screen is cleared before leaving on every terminal.
    const std::string enter = caps.smcup + caps.enacs + modes.enter;
    const std::string leave = modes.leave + caps.sgr0 + caps.cnorm + caps.se + caps.rmcup;
    std::snprintf(gEnterModes, sizeof gEnterModes, "%s", enter.c_str());
    std::snprintf(gLeaveModes, sizeof gLeaveModes, "%s", leave.c_str());
    std::snprintf(gClearScreen, sizeof gClearScreen, "%s", (caps.sgr0 + caps.clear).c_str());
    hasAlternateScreen_ = !caps.smcup.empty();

    active_ = true;
    gInFullScreen = 1;
    WriteAll(gEnterModes);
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
    std::string out;
    writer_->Leave(out);
    out += gLeaveModes;
    WriteAll(out.data(), out.size());
    gInFullScreen = 0;
    gEnterModes[0] = gLeaveModes[0] = gClearScreen[0] = 0;
    if (gHaveSavedModes) tcsetattr(STDIN_FILENO, TCSADRAIN, &gSavedModes);
    writer_.reset();
    del_curterm(cur_term);
    active_ = false;
    std::fflush(stdout);
  }

  // The terminal's answers to what it understands, once a run; keys typed
  // meanwhile go to the reader.  A terminal that does not answer in time is
  // taken by its description alone, and its late answers are swallowed as
  // any unknown sequence is.
  void AskTheTerminal() {
    if (asked_ || reader_.Running()) return;
    asked_ = true;
    std::string typed;
    Ask(kIdentityQuestions, typed);
    if (answers_.answered && answers_.level >= 62) Ask(kModeQuestions, typed);
    reader_.Preload(std::move(typed));
  }

  void Ask(const char* questions, std::string& typed) {
    answers_.answered = false;
    WriteAll(questions);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    std::string input;
    while (!answers_.answered) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) break;
      struct pollfd pfd {
        STDIN_FILENO, POLLIN, 0
      };
      if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
      char buf[256];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;
      input.append(buf, static_cast<std::size_t>(n));
      TakeTerminalAnswers(input, answers_);
    }
    typed += input;
  }

  // After a resize or a return from the background: repaint everything.
  void Invalidate() {
    if (writer_) writer_->Invalidate();
    shownOnce_ = false;
  }

  void HandleResize() {
    if (!active_) return;
    int rows = 0, cols = 0;
    WindowSize(rows, cols);
    writer_->Resize(rows, cols);
    // A notice shown is drawn again, with the new size in it.
    noticeStale_ = true;
  }

  // Row 25 holds only the frame's bottom border, so a terminal of the
  // common 80 x 24 shows everything the program needs.
  bool TooSmall() const {
    return active_ && (writer_->Rows() < kScreenRows - 1 || writer_->Cols() < kScreenCols);
  }

  void Flush() override {
    if (!active_) return;
    std::string out;
    if (TooSmall()) {
      if (!askedToEnlarge_ || noticeStale_) {
        noticeStale_ = false;
        // Keys typed now would act unseen: they are dropped with a bell.
        reader_.SetDropping(true);
        char msg[96];
        std::snprintf(msg, sizeof msg, "Please enlarge the terminal to %d x %d (it is %d x %d).", kScreenCols,
                      kScreenRows - 1, writer_->Cols(), writer_->Rows());
        // On as many rows as a narrow terminal needs.
        writer_->Notice(WrapWords(msg, std::max(writer_->Cols(), 1)), out);
        askedToEnlarge_ = true;
      }
    } else {
      if (askedToEnlarge_) {
        askedToEnlarge_ = false;
        reader_.SetDropping(false);
        Invalidate();
      }
      // Nothing changed since the last flush: nothing to send.
      if (shownOnce_ && Generation() == shownGeneration_ && Cursor().shape == shownShape_) return;
      writer_->Render(*this, out);
      shownGeneration_ = Generation();
      shownShape_ = Cursor().shape;
      shownOnce_ = true;
    }
    if (!out.empty()) WriteAll(out.data(), out.size());
  }

 private:
  KeyReader& reader_;
  const TerminalTraits traits_;
  std::unique_ptr<CellWriter> writer_;
  bool colour_ = false;
  bool active_ = false;
  bool hasAlternateScreen_ = true;
  bool asked_ = false;
  TerminalAnswers answers_;
  bool askedToEnlarge_ = false;
  bool noticeStale_ = false;
  std::uint64_t shownGeneration_ = 0;
  CursorShape shownShape_ = CursorShape::Line;
  bool shownOnce_ = false;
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
    lastKeyMs_ = SteadyNowMs();
    return key;
  }

  void Idle() override {
    // Outside the full screen (a key asked for at start-up) the reader
    // starts here.
    reader_.Start();
    Service();
    screen_.Flush();
    if (!reader_.KeyWaiting()) wake_.Wait(MsUntilWanted());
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
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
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
  static std::int64_t SteadyNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }

  // Idle sleeps until just after the next whole second of the wall clock,
  // when the status line's clock shows a new second (the tick arithmetic
  // shows it up to two ticks late), or until the last key is a second old.
  int MsUntilWanted() const {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const int intoSecond = static_cast<int>(now.tv_nsec / 1000000);
    int wait = 1000 - intoSecond + 2 * kTickMs;
    const std::int64_t sinceKey = SteadyNowMs() - lastKeyMs_;
    if (lastKeyMs_ != 0 && sinceKey <= kIdleAfterKeyMs) {
      wait = std::min<int>(wait, static_cast<int>(kIdleAfterKeyMs - sinceKey) + 1);
    }
    return std::clamp(wait, 1, 1000 + 2 * kTickMs);
  }

  // Signals and reader events seen since the last look.
  void Service() {
    EndIfAsked();
    if (gResized) {
      gResized = 0;
      screen_.HandleResize();
      screen_.Flush();
    }
    if (reader_.TakeDroppedCount() > 0) screen_.Bell();
    // One bell for each character that could not be stored, as a full
    // field rings for each key it refuses.
    for (int n = reader_.TakeRefusedCount(); n > 0; --n) screen_.Bell();
  }

  TerminalScreen& screen_;
  KeyReader& reader_;
  WakePipe& wake_;
  std::function<void()> endingHook_;
  std::int64_t lastKeyMs_ = 0;  // steady clock; 0 before the first key
};

class TerminalSpeaker : public Speaker {
 public:
  TerminalSpeaker(TerminalKeyboard& keyboard, KeyReader& reader) : keyboard_(keyboard), reader_(reader) {}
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
      WriteAll("\a");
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
    std::fputs("vortan: TERM is not set; set it to your terminal's type, such as xterm-256color\n", stderr);
    std::exit(1);
  }
  int error = 0;
  const bool known = setupterm(nullptr, STDOUT_FILENO, &error) == OK;
  const char* addressing = known ? tigetstr(const_cast<char*>("cup")) : nullptr;
  const bool usable = addressing && addressing != reinterpret_cast<char*>(-1);
  TerminalTraits traits;
  if (known) {
    traits.bold = TerminfoString("bold");
    traits.normal = TerminfoString("sgr0");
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
  // The usual way out for fonts that lack the box glyphs or draw them wide,
  // read as curses reads it; typed UTF-8 stays UTF-8.
  const char* noUtf8Acs = std::getenv("NCURSES_NO_UTF8_ACS");
  traits.lineDrawingByAcs = traits.utf8 && noUtf8Acs && std::atoi(noUtf8Acs) != 0;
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
