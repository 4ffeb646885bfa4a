// What every file system does alike: the making of an output file under a
// name nobody can guess.
#include <cstdio>
#include <random>

#include "platform/platform.h"

namespace vortan::platform {

int FileSystem::CreateOutput(const std::string& path, FileHandle& handle, std::string& part) {
  // A fixed name beside path could be taken, or linked, first by anyone who
  // may write the folder; a random one made exclusively cannot.
  std::random_device random;
  int r = kFileExists;
  for (int attempt = 0; attempt < 16 && r == kFileExists; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
    part = path + suffix;
    r = CreateShared(part, handle);
  }
  if (r != 0) part.clear();
  return r;
}

}  // namespace vortan::platform
