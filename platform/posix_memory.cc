// The real heap: Linux gives memory on demand and overcommits, so the
// largest free block the program asks about is always plenty.
#include <cstddef>

#include "platform/platform.h"

namespace vortan::platform {

namespace {
class SystemMemory : public Memory {
 public:
  std::size_t LargestFreeBlock() override { return std::size_t{1} << 30; }
};
}  // namespace

std::unique_ptr<Memory> MakeSystemMemory() { return std::make_unique<SystemMemory>(); }

}  // namespace vortan::platform
