// Start-up, configuration and the full-screen session around the main
// command loop.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "shell/shell.h"

namespace vortan::shell {

namespace {

constexpr std::size_t kScreenTitleCapacity = 47;
// On Linux a log folder is an ordinary path, so NETDRIVE may be as long as
// the system allows, not the 30 characters of a DOS drive and folder.
constexpr std::size_t kPathLimit = PATH_MAX - 1;

}  // namespace

Program::Program(platform::Platform& platform, Environment environment, logrec::StoreBackends backends)
    : platform_(platform),
      environment_(std::move(environment)),
      context_{platform,     state_.Editor,       state_.Config, state_.Log,
               environment_, std::move(backends), nullptr},
      screenSaveBuffer_(platform::kScreenRows * platform::kScreenCols) {}

void Program::WriteConsoleLine(std::string_view text) {
  platform_.screen.WriteConsoleLine(text.substr(0, std::min<std::size_t>(text.size(), 255)));
}

int Program::ProgramMain(const std::vector<std::string>& args) {
  if (StartUp(args)) RunSession();
  return 0;
}

bool Program::StartUp(const std::vector<std::string>& args) {
  screens::LogState& log = state_.Log;
  logrec::LogConfig& config = state_.Config;

  if (platform_.memory.LargestFreeBlock() < logrec::kMemoAreaSize) {
    WriteConsoleLine("\x07");
    WriteConsoleLine("Not enough memory to run program.");
    WriteConsoleLine("\x07");
    WriteConsoleLine("Press any key.");
    // The key is waited for, not read.
    while (!platform_.keyboard.KeyWaiting()) platform_.keyboard.Idle();
    return false;
  }

  if (!args.empty()) {
    const std::string first = args[0].substr(0, 8);
    if (first == "/n" || first == "/N") log.NetworkMode = true;
  }
  // The user's settings file: network = yes starts as /N does, and its log
  // is the folder when NETDRIVE is not set.  A line it cannot use is told
  // before the screen starts; the rest of the file counts.
  const settings::UserSettings user = settings::LoadUserSettings(platform_.files, environment_);
  for (const std::string& problem : user.problems) WriteConsoleLine("vortan: " + problem);
  if (user.network.value_or(false)) log.NetworkMode = true;

  config.NetNameVariable = "NETNAME";
  config.DataPrefix = environment_("NETDRIVE").value_or(user.log.value_or(""));
  if (config.DataPrefix.size() > kPathLimit) {
    WriteConsoleLine("NETDRIVE names a folder longer than " + std::to_string(kPathLimit) +
                     " characters; the log files cannot be found there.");
    return false;
  }
  // A log on a server is shared by nature: the count is looked at again
  // before browse, find, append and save, as /N does; the server keeps the
  // writers apart, so its locks are nothing, and /N changes nothing.
  if (logrec::IsServerAddress(config.DataPrefix)) log.NetworkMode = true;
  // NETDRIVE names the folder of the log; a Linux folder is usually given
  // without the separator a DOS prefix ended with.
  std::string folder = config.DataPrefix;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  config.TablePath = folder + "Q7k.DBF";
  config.MemoPath = folder + "Q7k.DBT";

  LoadConfiguration(folder);
  config.ScreenTitle = (" " + config.ConfigTitle + " " + kVersionText + " ").substr(0, kScreenTitleCapacity);

  // The clock keeps running while the user types in either editor.
  state_.Editor.LineKeySource = [this] { return screens::ReadKeyWithClock(context_); };
  state_.Editor.MemoKeySource = [this] { return screens::ReadKeyWithClock(context_); };

  // The eight keys that end a field edit and tell record entry which it was.
  for (const screens::EntryExitKey& exit : screens::kEntryExitKeys) {
    (void)textkit::BindLineCommand(state_.Editor, exit.command, 1, exit.key);
  }

  platform::Screen& screen = platform_.screen;
  screen.ConsoleAttr |= 0x08;
  WriteConsoleLine(config.ScreenTitle);
  screen.ConsoleAttr &= 0x77;
  return true;
}

void Program::LoadConfiguration(const std::string& logFolder) {
  logrec::LogConfig& config = state_.Config;
  config.ConfigTitle.clear();
  for (std::string& label : config.FieldLabels) label.clear();

  // Read only, so a shared file the user may not change still counts.  The
  // current folder comes first; without a file there, the one beside the
  // log serves, as `vortan-tool init` leaves it.
  // A log on a server holds its title and labels itself.
  if (const logrec::StoreBackend* backend = context_.backends.Serving(config.DataPrefix);
      backend && backend->config) {
    const std::optional<std::string> held = backend->config(config.DataPrefix);
    if (held) {
      logrec::ReadConfigText(*held, config);
      return;
    }
  }
  platform::FileHandle file = platform::kNoFile;
  int opened = platform_.files.OpenReadOnly(kConfigFileName, file);
  if (opened != 0 && !logFolder.empty()) {
    opened = platform_.files.OpenReadOnly(logFolder + kConfigFileName, file);
  }
  if (opened != 0) {
    WriteConsoleLine("\x07");
    WriteConsoleLine("Warning! The Q7FNAMES.CFG file was not found and read!");
    WriteConsoleLine("");
    platform_.speaker.PauseMs(2000);
    return;
  }
  // The file in one read (a longer one in pieces of that size): only its
  // first sixteen lines are looked at.
  std::uint64_t size = 0, offset = 0;
  if (platform_.files.Size(file, size) != 0) size = 0;
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
  logrec::ReadConfigLines(
      [&](std::uint8_t& byte) {
        if (at == bytes.size()) {
          const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, 64 * 1024));
          bytes.resize(want);
          at = 0;
          if (want == 0 || platform_.files.ReadAt(file, offset, bytes.data(), want) != 0) {
            bytes.clear();
            return false;
          }
          offset += want;
        }
        byte = bytes[at++];
        return true;
      },
      config);
  (void)platform_.files.Close(file);
}

void Program::KeepEntryBeforeEnding() { screens::KeepEntry(context_); }

void Program::RunSession() {
  platform::Screen& screen = platform_.screen;
  screen.BeginFullScreen();
  screens::ChooseColours(context_);
  const platform::CursorState savedCursor = screen.SaveCursor();
  screen.SaveRect(1, 1, platform::kScreenCols, platform::kScreenRows, screenSaveBuffer_.data());

  if (!screens::OpenLogFiles(context_)) {
    // The box has been shown; the program ends without putting the screen
    // back, and says on standard error what went wrong, since the
    // terminal's alternate screen disappears with it.
    screen.EndFullScreen();
    errorLine_ = state_.Log.OpenFailureLine;
    return;
  }
  state_.Log.TransferRecord = logrec::LogRecord{};
  screens::StartEntryKeeping(context_);
  MainCommandLoop();
  screens::CloseLogFiles(context_);
  // An entry still held (a refused rewrite) stays in its file for the next run.
  state_.Log.Keeping.Lock.reset();

  screen.RestoreCursor(savedCursor);
  screen.RestoreRect(1, 1, platform::kScreenCols, platform::kScreenRows, screenSaveBuffer_.data());
  screen.EndFullScreen();
}

}  // namespace vortan::shell
