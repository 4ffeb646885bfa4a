// Arbitrary bytes as an entry file: a text the reader takes must come back
// the same through another write and read, and nothing else may crash it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "logrec/logrec.h"

using namespace vortan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  logrec::EntryInProgress entry;
  std::string error;
  if (!logrec::DecodeEntry(text, entry, error)) return 0;
  const std::string again = logrec::EncodeEntry(entry);
  logrec::EntryInProgress back;
  if (!logrec::DecodeEntry(again, back, error) || logrec::EncodeEntry(back) != again) std::abort();
  return 0;
}
