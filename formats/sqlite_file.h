// A new SQLite database written through the platform's file system: an
// SQLite VFS whose one file is a handle the caller made, so the pages reach
// the disk by the same calls as every other file the tools write (and the
// in-memory file system and its faults cover them).  Only what a database
// built in one transaction without a journal needs is there: no journal,
// no temporary files, no locks (the file is new and the caller's own).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace vortan::tools {

class SqliteFile {
 public:
  // The file behind handle, new and empty, written from offset 0.  The
  // caller keeps the handle: it syncs and closes it after the database is
  // closed.  The VFS is registered under Vfs() until destruction.
  SqliteFile(platform::FileSystem& files, platform::FileHandle handle);
  ~SqliteFile();
  SqliteFile(const SqliteFile&) = delete;
  SqliteFile& operator=(const SqliteFile&) = delete;

  // The VFS name to give sqlite3_open_v2; "" when it could not be registered.
  const char* Vfs() const;
  // The first call of the file system that failed: its result (0 when none
  // failed) and what it was ("cannot write: Error #101 (...)").
  int FailedResult() const;
  const std::string& Failure() const;
  // The bytes the database has written so far (its file's size).
  std::uint64_t Size() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vortan::tools
