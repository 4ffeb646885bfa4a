// A change of several writes by one command, whole in the log or absent
// from it after a kill at any point: its writes are gathered through a
// view of the log's files, then committed with their intent (see
// logrec/change_intent.h), the journal of undo written in between.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "logrec/change_intent.h"
#include "toolbase/log_fields.h"
#include "toolbase/tool_env.h"
#include "toolbase/undo_journal.h"

namespace vortan::tools {

class StagedChange {
 public:
  // Finishes first a change that another process left half made, then
  // takes the log's locks for the whole change, so that no other writer
  // comes between its reading and its writing.
  StagedChange(ToolEnv& env, std::string_view command, const LogPaths& paths);
  StagedChange(const StagedChange&) = delete;
  StagedChange& operator=(const StagedChange&) = delete;
  // The outside world for the change's own reads and writes of the log.
  ToolEnv& Env() { return staged_; }
  // Makes the writes gathered, calling beforeIntent (which keeps the
  // change in the journal of undo) under the log's locks before the intent
  // and the writes; with nothing to write, only calls it.  kExitOk; or after a line on
  // stderr kExitChanged (the log changed meanwhile: nothing written) or
  // kExitWriteFailed (nothing written, or when the intent was kept, the
  // change left for the next command to finish).
  int Commit(const std::function<void()>& beforeIntent);
  // The usual change: kept in the journal by note ahead of its writes, and
  // told to the hook once they are in the log, and only then.
  int Commit(ChangeNote& note);

 private:
  int CommitWrites(const std::function<void()>& beforeIntent);

  ToolEnv& env_;
  std::string command_;
  LogPaths paths_;
  // Let go last, after every descriptor of the change's own is closed.
  std::unique_ptr<logrec::LogLocks> locks_;
  logrec::StagedFiles files_;
  ToolEnv staged_;
};

}  // namespace vortan::tools
