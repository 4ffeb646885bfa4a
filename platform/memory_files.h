// In-memory and fault-injecting file systems (tests and benchmarks only).
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace vortan::platform {

// Byte vectors by path, shared by every MemoryFileSystem made over it.
struct MemoryFileStore;

class MemoryFileSystem : public FileSystem {
 public:
  explicit MemoryFileSystem(std::shared_ptr<MemoryFileStore> store = nullptr);
  // Test helpers: put or read a whole file.
  void PutFile(const std::string& path, std::string bytes);
  std::string FileBytes(const std::string& path) const;
  bool Exists(const std::string& path) const;
  std::shared_ptr<MemoryFileStore> Store() const;
};

}  // namespace vortan::platform
