// A change of several writes by one command, whole in the log or absent
// from it after a kill at any point: its writes are gathered through a
// view of the log's files, then committed with their intent (see
// logrec/change_intent.h), the journal of undo written in between.  On a
// server's log every opening of the log through the change's view is one
// store holding one transaction (LogStore::HoldChange), committed after
// the journal is written.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "logrec/change_intent.h"
#include "logrec/log_store.h"
#include "toolbase/log_fields.h"
#include "toolbase/tool_env.h"
#include "toolbase/undo_journal.h"

namespace vortan::tools {

// The end of the line of a commit whose answer the server never gave.
inline constexpr std::string_view kCommitAnswerLost =
    "the server's answer to the commit was lost: the change may have reached the log ('vortan-tool undo "
    "--list' tells)";

class StagedChange {
 public:
  // Finishes first a change that another process left half made, then
  // takes the log's locks for the whole change, so that no other writer
  // comes between its reading and its writing.
  StagedChange(ToolEnv& env, std::string_view command, const LogPaths& paths);
  ~StagedChange();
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
  int CommitHeld(const std::function<void()>& beforeIntent);

 public:
  // The one store of a server's log that every opening through Env()
  // shares, and its transaction.
  struct Held;

 private:
  ToolEnv& env_;
  std::string command_;
  LogPaths paths_;
  // Let go last, after every descriptor of the change's own is closed.
  std::unique_ptr<logrec::LogLocks> locks_;
  logrec::StagedFiles files_;
  // A server's log: the shared store, and the kinds of store Env() opens
  // through, whose server kind hands out that store.
  std::shared_ptr<Held> held_;
  logrec::StoreBackends heldStores_;
  ToolEnv staged_;
};

}  // namespace vortan::tools
