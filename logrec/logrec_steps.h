// The steps inside the record model's folder: what its own units call of
// each other (and its tests reach), beside what other folders call through
// logrec.h.
#pragma once

#include "logrec/log_store.h"
#include "logrec/logrec.h"

namespace vortan::logrec {

// ---- configuration.cc -----------------------------------------------------

// One line: the bytes up to a CR, which is dropped with the one byte after
// it; at most 80 bytes kept.  Stops at the end of the file.
std::string ReadConfigLine(const ConfigByteSource& nextByte);

}  // namespace vortan::logrec
