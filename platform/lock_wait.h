// Inside platform only: the real file system for a backend whose waits
// must stay answerable.
#pragma once

#include <functional>
#include <memory>

#include "platform/platform.h"

namespace vortan::platform {

// As MakePosixFileSystem; betweenTries runs in every pause of a waiting
// lock, so the terminal can end the program there on a termination signal
// (a lock not yet taken has written nothing).
std::unique_ptr<FileSystem> MakePosixFileSystem(std::function<void()> betweenTries);

}  // namespace vortan::platform
