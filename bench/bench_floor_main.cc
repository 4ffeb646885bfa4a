// The floors the command benchmarks compare with, each a process as the
// commands are: nothing but the system calls a pass cannot do without.
//
//   vortan_bench_floor table FOLDER    one pread of each record
//   vortan_bench_floor memos FOLDER    that, and one pread of each block of
//                                      the memo a record names, up to the
//                                      block with its end mark
//   vortan_bench_floor locked FOLDER   one pread of each record with the
//                                      table's lock region taken before and
//                                      let go after it (network mode)
//   vortan_bench_floor sync FOLDER N   N times: one 512-byte pwrite to a
//                                      scratch file and an fdatasync
//   vortan_bench_floor memos-into FOLDER FILE BYTES
//   vortan_bench_floor table-into FOLDER FILE BYTES
//                                      the memos or table floor, and BYTES
//                                      bytes written to FILE.part in the
//                                      pieces an export writes, synced and
//                                      renamed to FILE: the floor of a pass
//                                      that makes a file
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kRecordLength = 512;

struct Table {
  int fd = -1;
  std::uint32_t count = 0;
  std::uint32_t headerLength = 0;
};

bool OpenTable(const std::string& folder, int flags, Table& t) {
  t.fd = ::open((folder + "/Q7k.DBF").c_str(), flags);
  unsigned char header[32];
  if (t.fd < 0 || ::pread(t.fd, header, sizeof header, 0) != 32) return false;
  t.count = header[4] | header[5] << 8 | header[6] << 16 | std::uint32_t{header[7]} << 24;
  t.headerLength = header[8] | header[9] << 8;
  return true;
}

off_t RecordOffset(const Table& t, std::uint32_t recNo) {
  return static_cast<off_t>(t.headerLength + (recNo - 1) * kRecordLength);
}

int Records(const std::string& folder, bool memos) {
  Table t;
  if (!OpenTable(folder, O_RDONLY, t)) return 1;
  const int memo = memos ? ::open((folder + "/Q7k.DBT").c_str(), O_RDONLY) : -1;
  if (memos && memo < 0) return 1;
  unsigned sum = 0;
  char record[kRecordLength], block[512];
  for (std::uint32_t recNo = 1; recNo <= t.count; ++recNo) {
    if (::pread(t.fd, record, sizeof record, RecordOffset(t, recNo)) != static_cast<ssize_t>(kRecordLength))
      return 1;
    sum += static_cast<unsigned char>(record[1]);
    if (!memos) continue;
    char digits[11] = {};
    std::memcpy(digits, record + kRecordLength - 10, 10);
    for (long number = std::strtol(digits, nullptr, 10); number > 0; ++number) {
      const ssize_t got = ::pread(memo, block, sizeof block, static_cast<off_t>(number) * 512);
      if (got <= 0 || std::find(block, block + got, '\x1A') != block + got) break;
    }
    sum += static_cast<unsigned char>(block[0]);
  }
  return sum == 0x7FFFFFFF ? 3 : 0;  // the sum keeps the reads from being dropped
}

int Locked(const std::string& folder) {
  Table t;
  if (!OpenTable(folder, O_RDWR, t)) return 1;
  unsigned sum = 0;
  char record[kRecordLength];
  struct flock region {};
  region.l_whence = SEEK_SET;
  region.l_start = 4;
  region.l_len = 4;
  for (std::uint32_t recNo = 1; recNo <= t.count; ++recNo) {
    region.l_type = F_WRLCK;
    if (::fcntl(t.fd, F_OFD_SETLK, &region) != 0) return 1;
    const ssize_t got = ::pread(t.fd, record, sizeof record, RecordOffset(t, recNo));
    region.l_type = F_UNLCK;
    (void)::fcntl(t.fd, F_OFD_SETLK, &region);
    if (got != static_cast<ssize_t>(kRecordLength)) return 1;
    sum += static_cast<unsigned char>(record[1]);
  }
  return sum == 0x7FFFFFFF ? 3 : 0;
}

int Sync(const std::string& folder, int times) {
  const std::string path = folder + "/sync-floor.tmp";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 1;
  char record[kRecordLength];
  std::memset(record, ' ', sizeof record);
  for (int i = 0; i < times; ++i) {
    if (::pwrite(fd, record, sizeof record, static_cast<off_t>(i) * 512) != 512 || ::fdatasync(fd) != 0)
      return 1;
  }
  ::close(fd);
  ::unlink(path.c_str());
  return 0;
}

// What a pass that makes a file cannot do without besides its reading:
// the bytes written in its pieces, brought to the disk and put in place.
int WriteFile(const std::string& path, std::uint64_t bytes) {
  constexpr std::size_t kPiece = 256 * 1024;
  const std::string part = path + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  std::string piece(kPiece, 'x');
  for (std::uint64_t at = 0; at < bytes; at += kPiece) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, bytes - at));
    if (::pwrite(fd, piece.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) return 1;
  }
  if (::fdatasync(fd) != 0 || ::rename(part.c_str(), path.c_str()) != 0) return 1;
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: vortan_bench_floor table|memos|locked|sync FOLDER [N]\n"
                 "       vortan_bench_floor table-into|memos-into FOLDER FILE BYTES\n");
    return 2;
  }
  const std::string mode = argv[1], folder = argv[2];
  if (mode == "table") return Records(folder, false);
  if (mode == "memos") return Records(folder, true);
  if (mode == "locked") return Locked(folder);
  if (mode == "sync") return Sync(folder, argc > 3 ? std::atoi(argv[3]) : 100);
  if ((mode == "table-into" || mode == "memos-into") && argc == 5) {
    if (const int r = Records(folder, mode == "memos-into"); r != 0) return r;
    return WriteFile(argv[3], std::strtoull(argv[4], nullptr, 10));
  }
  return 2;
}
