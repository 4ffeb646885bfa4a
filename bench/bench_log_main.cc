// Writes the log the command benchmarks run on into a folder: RECORDS
// records (default 32767), a memo on every record with lengths cycling
// through the ones real entries have (a memo ending just before, at and
// after a block boundary among them), and a quarter of the words with code
// page 437 letters.
//
//   vortan_bench_log FOLDER [RECORDS]
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/sample_log.h"
#include "tests/logrec/log_fixture.h"

namespace {

constexpr int kMemoLengths[] = {12, 75, 300, 510, 511, 512, 700, 1023, 1024, 1535, 3000, 0};

// Plain words and, every fourth one, a word with é, ü, ß, ½ or £.
const char* const kPlainWords[] = {"called", "about", "the",     "renewal", "contract", "sent",
                                   "price",  "list",  "meeting", "site",    "invoice",  "follow"};
const char* const kLetterWords[] = {"caf\x82", "M\x81ller",
                                    "Stra\xE1"
                                    "e",
                                    "\xAB"
                                    "-day",
                                    "\x9C"
                                    "40"};

std::string Words(std::size_t length, int seed) {
  std::string text;
  for (int w = seed;; ++w) {
    const std::string word = w % 4 == 0 ? kLetterWords[(w / 4) % 5] : kPlainWords[w % 12];
    // Lines of about seventy characters, joined as the memo editor joins them.
    const std::size_t lineStart = text.rfind("\r\n") == std::string::npos ? 0 : text.rfind("\r\n") + 2;
    const std::string gap = text.empty() ? "" : text.size() - lineStart > 64 ? "\r\n" : " ";
    if (text.size() + gap.size() + word.size() > length) break;
    text += gap + word;
  }
  // Filled up to the exact length, so a memo ends where its length says.
  while (text.size() < length) text += text.size() % 7 == 6 ? ' ' : 'x';
  return text;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: vortan_bench_log FOLDER [RECORDS]\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const int records = argc > 2 ? std::atoi(argv[2]) : 32767;
  std::filesystem::create_directories(dir);
  vortan::logrec::testing::LogBuilder log;
  for (int i = 1; i <= records; ++i) {
    std::map<std::string, std::string> fields = vortan::bench::SampleFields(i);
    fields["FN03"] = Words(40, i);
    fields["FN05"] = Words(50, i + 1);
    fields["FN13"] = Words(60, i + 2);
    log.Add(fields, Words(static_cast<std::size_t>(kMemoLengths[(i - 1) % 12]), i));
  }
  WriteFile(dir / "Q7k.DBF", log.table);
  WriteFile(dir / "Q7k.DBT", log.memo);
  std::cout << records << " records, " << (log.table.size() + log.memo.size()) / 1000000.0 << " MB\n";
  return 0;
}
