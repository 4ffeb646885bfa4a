// New records stored the way the program's save of a new record stores
// them, for add and import: the program's own record binding and append,
// run with a screen and speaker that only record, the error box read back
// as the reason of a failure.
#include <ostream>

#include "platform/memory_platform.h"
#include "textkit/textkit.h"
#include "tools/tool_common.h"

namespace vortan::tools {

namespace {

std::string Stripped(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// The message of the program's error box, if the storage operations drew one.
std::optional<std::string> ErrorBoxMessage(const platform::MemoryScreen& screen) {
  if (screen.RowBytes(13, 21, 42) != " ERROR WITH DBF FILES ") return std::nullopt;
  return Stripped(ToUtf8(screen.RowBytes(17, 21, 68)));
}

}  // namespace

// The program's state, so the storage operations can run as in the program
// and report through us.
struct RecordStore::ProgramSide {
  explicit ProgramSide(ToolEnv& env)
      : platform{screen, keyboard, env.clock, speaker, printer, env.files, env.memory},
        engine(engineState, env.files, env.memory),
        context{platform, engine, editor, config, state, env.getenv} {
    engineState.MemoLimit = kMemoLimit;
  }
  platform::MemoryScreen screen;
  platform::ScriptedKeyboard keyboard;
  platform::RecordingSpeaker speaker;
  platform::RecordingPrinter printer;
  platform::Platform platform;
  dbf::EngineState engineState;
  dbf::DbfEngine engine;
  textkit::EditorState editor;
  logrec::LogConfig config;
  logrec::LogState state;
  logrec::LogContext context;
};

RecordStore::RecordStore(ToolEnv& env, std::string_view command)
    : env_(env), command_(command), program_(std::make_unique<ProgramSide>(env)) {}

RecordStore::~RecordStore() {
  if (open_) logrec::CloseLogFiles(program_->context);
}

void RecordStore::Report(const std::string& what) {
  const dbf::EngineStatus status = program_->engineState.LastStatus;
  env_.err << "vortan-tool " << command_ << ": " << what << ": Error #" << dbf::StatusCode(status)
           << " " << dbf::StatusName(status);
  if (!program_->engineState.LastOsErrorText.empty())
    env_.err << " (" << program_->engineState.LastOsErrorText << ")";
  env_.err << "\n";
}

bool RecordStore::Open(const LogPaths& paths, bool network) {
  logrec::LogState& s = program_->state;
  program_->config.TablePath = paths.table;
  program_->config.MemoPath = paths.memo;
  s.NetworkMode = network;
  if (!logrec::OpenLogFiles(program_->context)) {
    // The program's own line names the file that failed and why.
    const std::string& line = s.OpenFailureLine;
    const std::size_t colon = line.find(": ");
    env_.err << "vortan-tool " << command_ << ": "
             << (colon == std::string::npos ? line : line.substr(colon + 2)) << "\n";
    return false;
  }
  open_ = true;
  return true;
}

std::string RecordStore::NetworkName() {
  return platform::Utf8ToCp437(env_.getenv(program_->config.NetNameVariable).value_or(""));
}

int RecordStore::Append(const logrec::LogRecord& record, std::string_view memo, bool deleted,
                        std::int32_t& recNo) {
  logrec::LogContext& c = program_->context;
  logrec::LogState& s = program_->state;
  // The save of a new record: the values, then the binding and the append.
  s.WorkRecord = record;
  logrec::SetMemoText(s.MemoText, memo, 2);
  s.TransferRecord = s.WorkRecord;
  logrec::PutRecordValues(c);
  if (program_->engineState.LastStatus != dbf::EngineStatus::Ok) {
    // A table without the log's fields: the program would store a partial
    // record; a script is better told.
    Report("the table lacks a field of the log");
    return kExitUnreadable;
  }
  if (deleted) s.RecordBuffer[0] = '*';
  // A box of an earlier record must not be taken for this one's.
  program_->screen.WriteAt(std::string(22, ' '), 13, 21, 0);
  logrec::AppendLogRecord(c);
  if (const auto box = ErrorBoxMessage(program_->screen)) {
    Report(*box);
    return kExitWriteFailed;
  }
  recNo = s.CurrentRecNo;
  // Stored all the same; a later append reports the lost handles.
  if (program_->engineState.LastStatus != dbf::EngineStatus::Ok)
    Report("the record is stored, but the log could not be opened again");
  return kExitOk;
}

}  // namespace vortan::tools
