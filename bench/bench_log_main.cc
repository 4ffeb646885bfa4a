// Writes the log the command benchmarks run on into a folder: RECORDS
// records (default 32767), a memo on every record with lengths cycling
// through the ones real entries have (a memo ending just before, at and
// after a block boundary among them), and a quarter of the words with code
// page 437 letters.
//
// With --mix, the shape of a log kept for years instead: a third of the
// records without a memo, most memos short, one in forty of several KB,
// and the start dates over ten years, kept nearly in order with now and
// then one added afterwards for an earlier day.
//
//   vortan_bench_log FOLDER [RECORDS] [--mix]
#include <cstdio>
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
  const int records = argc > 2 && std::string(argv[2]) != "--mix" ? std::atoi(argv[2]) : 32767;
  const bool mix = std::string(argv[argc - 1]) == "--mix";
  std::filesystem::create_directories(dir);
  vortan::logrec::testing::LogBuilder log;
  for (int i = 1; i <= records; ++i) {
    std::map<std::string, std::string> fields = vortan::bench::SampleFields(i);
    fields["FN03"] = Words(40, i);
    fields["FN05"] = Words(50, i + 1);
    fields["FN13"] = Words(60, i + 2);
    std::size_t memo = static_cast<std::size_t>(kMemoLengths[(i - 1) % 12]);
    if (mix) {
      // Ten years of working days, about nine records a day.
      long day = 16436 + static_cast<long>(i) * 3650 / records;  // 2015-01-01 on
      if (i % 97 == 0) day -= 1 + i % 30;
      const long z = day + 719468, era = z / 146097, doe = z - era * 146097;
      const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
      const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
      const long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9,
                 y = yoe + era * 400 + (m <= 2);
      char date[48], time[16], stop[16];
      std::snprintf(date, sizeof date, "%02ld/%02ld/%02ld", m, d, y % 100);
      const int start = 8 * 60 + (i % 9) * 55;
      std::snprintf(time, sizeof time, "%02d:%02d", start / 60, start % 60);
      std::snprintf(stop, sizeof stop, "%02d:%02d", (start + 50) / 60, (start + 50) % 60);
      fields["STARTDATE"] = fields["STOPDATE"] = date;
      fields["STARTTIME"] = time;
      fields["STOPTIME"] = stop;
      fields["ELAPSETIME"] = "00:50";
      memo = i % 3 == 0 ? 0 : i % 40 == 1 ? 2000 + static_cast<std::size_t>(i % 5) * 1200 : 20 + i % 7 * 30;
    }
    log.Add(fields, Words(memo, i));
  }
  WriteFile(dir / "Q7k.DBF", log.table);
  WriteFile(dir / "Q7k.DBT", log.memo);
  std::cout << records << " records, " << (log.table.size() + log.memo.size()) / 1000000.0 << " MB\n";
  return 0;
}
