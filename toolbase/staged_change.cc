// A command's change of several writes, gathered and then committed with
// its intent.
#include "toolbase/staged_change.h"

#include <cstdio>
#include <ostream>

namespace vortan::tools {

namespace {

std::string Now(ToolEnv& env) {
  const platform::LocalTime t = env.clock.Now();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

}  // namespace

StagedChange::StagedChange(ToolEnv& env, std::string_view command, const LogPaths& paths)
    : env_(env),
      command_(command),
      paths_(paths),
      files_(env.files, paths.table, paths.memo),
      staged_{files_,       env.clock,    env.memory,          env.out,       env.err,
              env.getenv,   env.readFile, env.terminalColumns, env.readInput, env.userSettings,
              env.programs, {},           env.stores} {
  const logrec::IntentOutcome left = logrec::FinishCutShortChange(env.files, paths.table, paths.memo);
  if (!left.line.empty()) env.err << "vortan-tool " << command_ << ": " << left.line << "\n";
  // A log that cannot be opened for writing is told by the command's own
  // opening of it.
  locks_ = std::make_unique<logrec::LogLocks>(env.files, paths.table, paths.memo);
  files_.LocksHeld(locks_->Status() == 0);
}

int StagedChange::Commit(const std::function<void()>& beforeIntent) { return CommitWrites(beforeIntent); }

int StagedChange::Commit(ChangeNote& note) {
  const int result = CommitWrites([&] { note.KeepAhead(); });
  if (result == kExitOk) {
    note.TellStored(env_.stored);
  } else {
    // Refused before its intent: none of what the note holds was written.
    note.Forget();
  }
  return result;
}

int StagedChange::CommitWrites(const std::function<void()>& beforeIntent) {
  logrec::Intent intent;
  intent.command = command_;
  intent.when = Now(env_);
  intent.writes = files_.Writes();
  if (intent.writes.empty()) {
    if (beforeIntent) beforeIntent();
    return kExitOk;
  }
  if (locks_->Status() != 0) {
    env_.err << "vortan-tool " << command_ << ": cannot lock the log: Error #" << locks_->Status() << " ("
             << locks_->Why() << "); nothing was written\n";
    return kExitWriteFailed;
  }
  const logrec::IntentOutcome done = logrec::CommitChange(env_.files, *locks_, paths_.table, intent,
                                                          beforeIntent);
  if (done.finished && done.status == 0) return kExitOk;
  if (done.finished) return kExitOk;  // only the intent's removal failed; the next opening drops it
  if (done.changed) {
    env_.err << "vortan-tool " << command_
             << ": the log changed while the change was made; nothing was written\n";
    return kExitChanged;
  }
  env_.err << "vortan-tool " << command_ << ": cannot write the log: Error #" << done.status << " ("
           << done.why << "); " << (done.line.empty() ? "nothing was written" : done.line) << "\n";
  return kExitWriteFailed;
}

}  // namespace vortan::tools
