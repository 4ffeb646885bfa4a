// import's checked records between the check of the whole input and the
// first write: kept compact in memory, and past a bound in a private
// scratch file beside the system's temporary files, so an import of any
// size needs a bounded amount of memory.  The scratch file is removed when
// the records are done with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/tracker_import.h"
#include "platform/platform.h"
#include "toolbase/toolbase.h"

namespace vortan::tools {

class KeptRecords {
 public:
  // Memory holds up to inMemory bytes of records before they go to the
  // scratch file.
  explicit KeptRecords(ToolEnv& env, std::size_t inMemory = 8 << 20) : env_(env), inMemory_(inMemory) {}
  ~KeptRecords();
  KeptRecords(const KeptRecords&) = delete;
  KeptRecords& operator=(const KeptRecords&) = delete;

  std::size_t Size() const { return count_; }
  // False, with the reason in Error, when the scratch file cannot take them.
  bool Add(const ImportedRecord& r);
  const std::string& Error() const { return error_; }

  // The records in the order added; false after the last (or a failed
  // read of the scratch file, with the reason in Error).
  bool Next(ImportedRecord& r);

 private:
  static constexpr std::size_t kPiece = 1 << 20;

  // Whether a whole record starts at `at`.
  static bool Whole(const std::string& bytes, std::size_t at);
  bool Spill();
  bool MakeScratch();

  ToolEnv& env_;
  std::size_t inMemory_;
  std::string memory_;
  std::size_t count_ = 0, read_ = 0;
  platform::FileHandle scratch_ = platform::kNoFile;
  std::string scratchPath_, error_;
  std::uint64_t spilled_ = 0, readOffset_ = 0;
  std::string piece_;
  std::size_t at_ = 0;
  bool fromMemory_ = false;
};

}  // namespace vortan::tools
