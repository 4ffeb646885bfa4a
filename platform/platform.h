// The platform boundary: every piece of hardware and operating system the
// program touches is reached through one of these small interfaces.  There
// are two backends: the real one (an ncursesw terminal, POSIX files, the
// system clock) and the in-memory one of memory_platform.h used by tests.
// Uses no other folder of the project; every other folder uses it.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_codes.h"

namespace vortan {

// KeyCode (key_codes.h): 16 bits as a PC keyboard delivers them, scan code
// high, character low.  Extended keys have character 0; Ctrl-Break is 0.

namespace platform {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;

struct Cell {
  std::uint8_t Char = ' ';   // code page 437
  std::uint8_t Attr = 0x07;  // CGA attribute: fg low nibble, bg high nibble
};

enum class CursorShape : std::uint8_t { Hidden, Line, Thick, Solid };

struct CursorState {
  int row = 1;  // screen-absolute, from 1
  int col = 1;
  CursorShape shape = CursorShape::Line;
};

// The 80 x 25 text screen.  All drawing is cell arithmetic on the grid kept
// here; a backend only decides how the grid becomes visible (Flush) and how
// console lines are shown before the full-screen phase.  Rows and columns
// count from 1.  Writes that fall outside the screen are clipped.
class Screen {
 public:
  Screen();
  virtual ~Screen() = default;

  // Fills consecutive cells from (row, col), screen-absolute; cursor unmoved.
  void WriteAt(std::string_view text, int row, int col, std::uint8_t attr);
  // As WriteAt, with row and col relative to the active window.
  void WriteAtWindow(std::string_view text, int row, int col, std::uint8_t attr);
  // Starts in attrs[0]; bytes 1, 2, 3 take no cell: byte k switches to
  // attrs[k], the same byte again goes back to the attribute before it.
  void WriteAtWithToggles(std::string_view text, int row, int col, const std::array<std::uint8_t, 4>& attrs);
  // Single-line frame with a centred header on the top line; inside untouched.
  void DrawFrame(int left, int top, int right, int bottom, std::uint8_t frameAttr, std::uint8_t headerAttr,
                 std::string_view header);
  // Copy a rectangle's cells row by row into buffer and back.  The buffer
  // holds (right-left+1)*(bottom-top+1) cells.
  void SaveRect(int left, int top, int right, int bottom, Cell* buffer) const;
  void RestoreRect(int left, int top, int right, int bottom, const Cell* buffer);

  // An impossible window is ignored.
  void SetWindow(int left, int top, int right, int bottom);
  // Fills the active window with blanks in ConsoleAttr.
  void ClearWindow();
  // Moves the rectangle's rows; new rows blank in ConsoleAttr; 0 lines blanks it.
  void ScrollUp(int left, int top, int right, int bottom, int lines);
  void ScrollDown(int left, int top, int right, int bottom, int lines);

  // Window-relative (ignored outside the window) and screen-absolute.
  void MoveCursor(int col, int row);
  void MoveCursorAbs(int col, int row);
  int WhereX() const;  // window-relative column of the cursor
  void HideCursor() { cursor_.shape = CursorShape::Hidden; }
  void LineCursor() { cursor_.shape = CursorShape::Line; }
  void ThickCursor() { cursor_.shape = CursorShape::Thick; }
  void SolidCursor() { cursor_.shape = CursorShape::Solid; }
  CursorState SaveCursor() const { return cursor_; }
  void RestoreCursor(const CursorState& saved) { cursor_ = saved; }
  const CursorState& Cursor() const { return cursor_; }

  // Attribute of console output and of ClearWindow.
  std::uint8_t ConsoleAttr = 0x07;

  // BIOS mode number: 3 on a colour screen, 7 on a monochrome one.
  virtual int VideoMode() const = 0;
  // A line of console output before the full-screen phase; byte 7 rings.
  virtual void WriteConsoleLine(std::string_view text) = 0;
  // Makes the grid and the cursor visible (the terminal sends changed cells).
  virtual void Flush() {}
  // The full-screen phase: the terminal's alternate screen, so leaving it
  // puts back what the console showed before.
  virtual void BeginFullScreen() {}
  virtual void EndFullScreen() {}

  const Cell& At(int row, int col) const;
  // Counts every change to the grid or cursor, so a backend can skip a
  // flush when nothing changed.
  std::uint64_t Generation() const { return generation_; }

 private:
  void Put(int row, int col, std::uint8_t ch, std::uint8_t attr);
  void Scroll(int left, int top, int right, int bottom, int lines, bool up);

  std::array<Cell, kScreenRows * kScreenCols> cells_{};
  int winLeft_ = 1, winTop_ = 1, winRight_ = kScreenCols, winBottom_ = kScreenRows;
  CursorState cursor_;
  std::uint64_t generation_ = 0;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key is waiting; it stays unread.
  virtual bool KeyWaiting() = 0;
  // Waits for a key and returns it.
  virtual KeyCode ReadKeyCode() = 0;
  // The idle call made while waiting: returns when input may be waiting,
  // just after the wall clock's second changes (so a clock shown is
  // redrawn once a second), or kIdleAfterKeyMs after the last key was read
  // (when an entry typed is kept), whichever comes first; never spinning.
  // Each return may be the waiting program's only wake-up.
  virtual void Idle() = 0;
  static constexpr int kIdleAfterKeyMs = 1000;
  // The insert state the editors keep in step with their insert mode (the
  // keyboard status byte's insert bit; nothing else on Linux reads it).
  bool InsertOn = false;
};

// Where on the zone's timeline a local time lies is unknown.
constexpr std::int32_t kNoUtcOffset = INT32_MIN;

struct LocalTime {
  int year = 1980, month = 1, day = 1;  // calendar date
  int hour = 0, minute = 0, second = 0, hundredths = 0;
  // Seconds east of UTC at that moment (CET +3600, CEST +7200), as the
  // system clock knows it; kNoUtcOffset when not known.
  std::int32_t utcOffset = kNoUtcOffset;
};

// The local date and time at an instant (seconds since 1970 UTC) in the
// zone TZ names (the system's zone when TZ is unset), daylight saving
// included; nullopt when the system cannot tell.
std::optional<LocalTime> LocalTimeAt(std::int64_t utcSeconds);
// The instant of a local date and time in that zone; a time the spring
// change skips or the autumn change repeats is taken as the system's
// mktime takes it.  nullopt when it cannot be told.
std::optional<std::int64_t> InstantOfLocalTime(const LocalTime& local);
// Every instant a local date and time names in that zone: one, two in the
// hour the autumn change repeats (the earlier first), and for a time the
// spring change skips the one mktime gives; 0 when it cannot be told.
int InstantsOfLocalTime(const LocalTime& local, std::int64_t (&instants)[2]);

class Clock {
 public:
  virtual ~Clock() = default;
  // The operating system's local date and time of day.
  virtual LocalTime Now() = 0;
  // A steady count of milliseconds, for measuring waits (not the time of day).
  virtual std::uint64_t MonotonicMs() = 0;
};

class Speaker {
 public:
  virtual ~Speaker() = default;
  virtual void ToneOn(int hz) = 0;  // 18 Hz or less is ignored
  virtual void ToneOff() = 0;
  virtual void PauseMs(int ms) = 0;
};

class Printer {
 public:
  virtual ~Printer() = default;
  // The BIOS printer status byte; 0x90 means ready.
  virtual std::uint8_t Status() = 0;
  // Sends bytes unchanged; false when the write failed.
  virtual bool Write(std::string_view bytes) = 0;
  // Ends one print-out (closes a pipe to a spooler; a device stays open).
  virtual void EndJob() {}
};

using FileHandle = int;
constexpr FileHandle kNoFile = -1;

// The DOS end-of-file byte (Ctrl-Z): it ends a memo text, in memory and in
// the memo file, and five of it follow the last record of a table.
constexpr std::uint8_t kEndMark = 0x1A;

// The answer of a lock request (and, where the server enforces locks, of a
// read or write) that meets another handle's lock: DOS error 33.
constexpr int kLockViolation = 33;
// The answer of a create that meets a name already there: DOS error 80.
constexpr int kFileExists = 80;

// Files by handle.  Results are 0 or the DOS-style error numbers the engine
// reports: 2 file not found, 3 path not found, 4 too many open files, 5
// access denied (also a read-only file or file system), 33 a region locked
// by another handle, 100 a read that returned fewer bytes than asked, 101 a
// failed write, 103 a handle that is not open.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file for reading and writing, never creating it.
  // Anything but a regular file (a FIFO, a device) is refused with 5, and
  // the open itself never waits for one; so is a symbolic link, which in a
  // folder others may write to can point anywhere (both opens).
  virtual int Open(const std::string& path, FileHandle& handle) = 0;
  // Opens an existing file for reading only, so a user who may only read a
  // file can still read it.  Writes through the handle fail with 5; its
  // locks are shared ones, which keep writers out but not other readers.
  virtual int OpenReadOnly(const std::string& path, FileHandle& handle) = 0;
  virtual int Close(FileHandle handle) = 0;
  // Exactly n bytes at offset, or 100 (the bytes read so far are in buf).
  virtual int ReadAt(FileHandle handle, std::uint64_t offset, void* buf, std::size_t n) = 0;
  // All n bytes at offset (a partial write is continued), or 101.
  virtual int WriteAt(FileHandle handle, std::uint64_t offset, const void* buf, std::size_t n) = 0;
  virtual int Size(FileHandle handle, std::uint64_t& size) = 0;
  // A stamp that changes whenever the file's bytes or size change (the
  // real backend's status-change time in nanoseconds), for a cache that
  // must notice any change made by anyone; 5 where none can be given.
  virtual int ChangeStamp(FileHandle handle, std::int64_t& stamp) {
    static_cast<void>(handle);
    stamp = 0;
    return 5;
  }
  // Byte-range locks that belong to the handle: a second handle conflicts
  // even within one process.  Lock answers 33 when the range is held.
  virtual int Lock(FileHandle handle, std::uint64_t offset, std::uint64_t length) = 0;
  virtual int Unlock(FileHandle handle, std::uint64_t offset, std::uint64_t length) = 0;
  // The file attribute byte (0x80 = shareable); on Linux a no-op that succeeds.
  virtual int GetAttribute(const std::string& path, std::uint8_t& attr) = 0;
  virtual int SetAttribute(const std::string& path, std::uint8_t attr) = 0;
  // A file in the same folder whose name differs only in letter case, or "".
  virtual std::string FindCaseVariant(const std::string& path) = 0;
  // The names (not paths) of the files in a folder, in no order; none when
  // it cannot be read.
  virtual std::vector<std::string> FilesIn(const std::string& folder) {
    (void)folder;
    return {};
  }
  // The operating system's explanation of the last failure ("" if none).
  virtual std::string LastErrorText() const = 0;
  // Called by a waiting lock between two refused requests: the real backend
  // sleeps about 10 ms; a fake may let another workstation act meanwhile.
  virtual void PauseBeforeLockRetry() {}

  // Small private files replaced whole (the entry in progress), beside the
  // log's own files, which are never created, renamed or removed.
  // Makes a new file readable and writable by its owner only (0600 whatever
  // the umask) and opens it; kFileExists when the name is there already.
  virtual int CreateNew(const std::string& path, FileHandle& handle) = 0;
  // Returns once the file's bytes are on the disk.
  virtual int Sync(FileHandle handle) = 0;
  // Puts from in the place of to in one step (both in one folder); the
  // folder is synced after, so the change survives a crash.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // 2 when there is no such file.
  virtual int Remove(const std::string& path) = 0;
  // Opens an existing private file (the entry in progress, its lock, the
  // tool's journal) for reading and writing, never through a symbolic link;
  // 5 for a link, anything but a regular file or another user's file.
  virtual int OpenPrivate(const std::string& path, FileHandle& handle) { return Open(path, handle); }
  // Opens a file of the user's own that says where things go (the
  // settings), for reading only: 5, with the reason in LastErrorText, for a
  // symbolic link, another user's file or one that the group or others may
  // write, as whoever could change it could send the user's records away.
  virtual int OpenUserFile(const std::string& path, FileHandle& handle) { return OpenReadOnly(path, handle); }
  // Whether the folder may hold private files: 0 for a folder (not a link
  // to one) of this user that nobody else may write to, 2 when there is
  // none, else 5 with the reason, naming the folder, in LastErrorText.
  virtual int CheckPrivateFolder(const std::string& path) { return RealPath(path).empty() ? 2 : 0; }
  // Makes the folder and its missing parents, private to the owner (0700
  // whatever the umask); a folder that exists is made private.
  virtual int MakePrivateFolder(const std::string& path) = 0;

  // A new log's files and folder, which init makes for the user and the
  // user's group to share: as the user's umask leaves them (0666 and 0777
  // less it).  CreateShared makes and opens a new file, kFileExists when
  // the name is there already; MakeFolders makes the folder and its missing
  // parents, kFileExists when the folder was there already.
  virtual int CreateShared(const std::string& path, FileHandle& handle) = 0;
  virtual int MakeFolders(const std::string& path) = 0;
  // The absolute path with links, "." and ".." resolved; "" when it does
  // not exist.
  virtual std::string RealPath(const std::string& path) = 0;

  // A file the user asked for (a page, a calendar, a database), written
  // whole and then put in place: CreateOutput makes and opens a new file
  // of a name nobody can guess beside path (part is its name), never
  // through a link, as a shell redirection makes one (0666 less the
  // umask); PutOutput puts it in the place of path, syncs the folder and
  // answers 5 (the reason in LastErrorText) when path is then not the file
  // handle has open (someone put another there meanwhile).  The handle
  // stays open until the caller closes it.
  virtual int CreateOutput(const std::string& path, FileHandle& handle, std::string& part);
  virtual int PutOutput(const std::string& part, const std::string& path, FileHandle handle) {
    (void)handle;
    return Rename(part, path);
  }
};

class Memory {
 public:
  virtual ~Memory() = default;
  // Size of the largest block the heap can still give, in bytes.
  virtual std::size_t LargestFreeBlock() = 0;
};

struct Platform {
  Screen& screen;
  Keyboard& keyboard;
  Clock& clock;
  Speaker& speaker;
  Printer& printer;
  FileSystem& files;
  Memory& memory;
};

// The machine's timer tick counter: 1193180/65536 ticks a second since
// midnight (0x1800B0 a day).  It is worked out from the system's local time
// of day at every read, so a daylight-saving change, a correction of the
// system clock or a suspend shows at once.
struct TickCounter {
  static constexpr std::uint32_t kTicksPerDay = 0x1800B0;
  // The count at a time of day; truncated, so 12:00:00.00 gives 786519.
  static std::uint32_t At(const LocalTime& t);
  static std::uint32_t Read(Clock& clock) { return At(clock.Now()); }
};

// Code page 437 <-> Unicode.
char32_t Cp437ToUnicode(std::uint8_t ch);
// 0 and false when code page 437 has no such character.
bool UnicodeToCp437(char32_t cp, std::uint8_t& out);
std::string Cp437ToUtf8(std::string_view cp437);
// Appends the UTF-8 form of code page 437 text to out.  Control bytes (1 to
// 31, 127) stay themselves, or with controlGlyphs become the symbols the
// screen shows for them (U+263A for 1 ...), for text meant for a terminal.
void AppendCp437AsUtf8(std::string& out, std::string_view cp437, bool controlGlyphs);
// Where the locale's charset is not UTF-8: the ASCII character that stands
// for a code page 437 character the locale lacks (vortan(1) has the table),
// and the letter of the terminal's line-drawing set (terminfo acsc) for a
// box or block piece, 0 for other characters.
char Cp437StandIn(std::uint8_t ch);
char Cp437BoxPiece(std::uint8_t ch);
// Whether nl_langinfo(CODESET) names UTF-8.
bool LocaleIsUtf8(std::string_view codeset);
// Appends code page 437 text as the locale shows it: UTF-8, or in another
// charset (LC_CTYPE) each character as the locale's own when it has one,
// else its stand-in.  Control bytes stay themselves.
void AppendCp437InLocale(std::string& out, std::string_view cp437, bool utf8);
// Characters that code page 437 lacks are dropped.
std::string Utf8ToCp437(std::string_view utf8);
// One UTF-8 character at the front of text: its length in bytes with cp
// set; 0 when text ends inside the character; -n when its first n bytes
// form no character (a stray or malformed byte; -1 for an overlong form, a
// surrogate or a value beyond U+10FFFF).
int DecodeUtf8(std::string_view text, char32_t& cp);
void AppendUtf8(std::string& out, char32_t cp);

// Key names for scripts and the terminal decoder share one table:
// "<Up>", "<CtrlEnter>", "<F1>", "<AltR>" ... ; 0 when the name is unknown.
KeyCode KeyCodeFromName(std::string_view name);
std::string KeyName(KeyCode key);

// The real machine: an ncursesw terminal on stdin and stdout, POSIX files,
// the system clock, the printer named by VORTAN_PRINTER.  A termination
// signal or a terminal that went away ends the process with exit code 0,
// the terminal restored, in whatever wait it finds the program: a key
// wait, a speaker pause or a wait for a file lock; a crash restores the
// terminal too.
class RealPlatform {
 public:
  // nullptr when stdin or stdout is not a terminal.  A terminal type
  // without a terminfo entry ends the process with one line on stderr and
  // exit code 1, before anything is drawn.
  static std::unique_ptr<RealPlatform> Create();
  virtual ~RealPlatform() = default;
  virtual Platform& Get() = 0;
  // Runs once, with the full screen still up, just before the process ends
  // on a termination signal or a terminal that went away, so the program can
  // keep what must survive it (the entry in progress).  Never called when the
  // program ends by itself.
  virtual void SetEndingHook(std::function<void()> hook) = 0;
};

// The real backends, one by one.
std::unique_ptr<FileSystem> MakePosixFileSystem();
std::unique_ptr<Clock> MakeSystemClock();
std::unique_ptr<Memory> MakeSystemMemory();
// The printer named by VORTAN_PRINTER (default /dev/lp0): a parallel port,
// a file to append to, or "|command" for a spooler.
std::unique_ptr<Printer> MakePrinter();
}  // namespace platform
}  // namespace vortan
