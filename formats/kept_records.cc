// import's checked records, kept compact and past a bound in a scratch file.
#include "formats/kept_records.h"

#include <algorithm>

#include "logrec/logrec.h"

namespace vortan::tools {

// The handle alone tells whether a scratch file exists, so an import that stayed in memory has
// nothing to close or remove.
KeptRecords::~KeptRecords() {
  if (scratch_ == platform::kNoFile) return;
  (void)env_.files.Close(scratch_);
  (void)env_.files.Remove(scratchPath_);
}

// Appends one record as a deleted byte, each field behind a one-byte length, then the memo behind
// two length bytes. Add must not follow the first Next, which may already have moved memory_ away.
bool KeptRecords::Add(const ImportedRecord& r) {
  memory_ += static_cast<char>(r.deleted ? 1 : 0);
  for (const logrec::LogFieldBinding& field : logrec::kLogFields) {
    const std::string_view text = r.values.*field.member;
    memory_ += static_cast<char>(text.size());  // a field is at most 255 wide
    memory_ += text;
  }
  // Two bytes hold the length, low byte first, so a longer memo is cut to 65535 bytes. A memo of
  // 300 is stored as 0x2C, 0x01 and read back as 44 + 256.
  const std::size_t memo = std::min<std::size_t>(r.memo.size(), 0xFFFF);
  memory_ += static_cast<char>(memo & 0xFF);
  memory_ += static_cast<char>(memo >> 8);
  memory_.append(r.memo, 0, memo);
  ++count_;
  return memory_.size() < inMemory_ || Spill();
}

bool KeptRecords::Next(ImportedRecord& r) {
  if (read_ == count_) return false;
  // The scratch file's bytes first, in pieces, then those still in memory.
  if (!Whole(piece_, at_) && readOffset_ < spilled_) {
    // The unread tail stays at the front, so a record split between two pieces becomes whole once
    // the next bytes are appended.
    piece_.erase(0, at_);
    at_ = 0;
    const std::size_t start = piece_.size();
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, spilled_ - readOffset_));
    piece_.resize(start + want);
    if (env_.files.ReadAt(scratch_, readOffset_, piece_.data() + start, want) != 0) {
      error_ = "cannot read back " + scratchPath_ + ": " + env_.files.LastErrorText();
      return false;
    }
    readOffset_ += want;
  }
  // Spill writes only whole records, so the file's last piece is used up exactly before memory_
  // takes over. With nothing spilled this holds on the first call.
  if (at_ == piece_.size() && readOffset_ == spilled_ && !fromMemory_) {
    piece_ = std::move(memory_);
    at_ = 0;
    fromMemory_ = true;
  }
  if (!Whole(piece_, at_)) {
    error_ = "the records kept aside end early";
    return false;
  }
  r = ImportedRecord{};
  const char* p = piece_.data() + at_;
  r.deleted = *p++ != 0;
  for (const logrec::LogFieldBinding& field : logrec::kLogFields) {
    // Where char is signed, a length of 200 would otherwise read as -56.
    const auto length = static_cast<unsigned char>(*p++);
    r.values.*field.member = std::string_view(p, length);
    p += length;
  }
  const std::size_t memo = static_cast<unsigned char>(p[0]) |
                           static_cast<std::size_t>(static_cast<unsigned char>(p[1])) << 8;
  r.memo.assign(p + 2, memo);
  at_ = static_cast<std::size_t>(p + 2 + memo - piece_.data());
  ++read_;
  return true;
}

// Hops from length to length without copying; each length byte is checked to be inside the bytes
// before it is read.
bool KeptRecords::Whole(const std::string& bytes, std::size_t at) {
  std::size_t p = at + 1;
  for (std::size_t f = 0; f < logrec::kLogFields.size(); ++f) {
    if (p >= bytes.size()) return false;
    p += 1 + static_cast<unsigned char>(bytes[p]);
  }
  if (p + 2 > bytes.size()) return false;
  return p + 2 +
             (static_cast<unsigned char>(bytes[p]) |
              static_cast<std::size_t>(static_cast<unsigned char>(bytes[p + 1])) << 8) <=
         bytes.size();
}

bool KeptRecords::Spill() {
  if (scratch_ == platform::kNoFile && !MakeScratch()) return false;
  if (env_.files.WriteAt(scratch_, spilled_, memory_.data(), memory_.size()) != 0) {
    error_ = "cannot keep the checked records in " + scratchPath_ + ": " + env_.files.LastErrorText();
    return false;
  }
  // Advanced only after a successful write, as it is both the next write offset and the end Next
  // reads up to.
  spilled_ += memory_.size();
  memory_.clear();
  return true;
}

bool KeptRecords::MakeScratch() {
  std::string folder = env_.getenv("TMPDIR").value_or("/tmp");
  if (folder.empty()) folder = "/tmp";
  if (folder.back() != '/') folder += '/';
  for (int attempt = 0; attempt < 100; ++attempt) {
    scratchPath_ = folder + "vortan-import-" + std::to_string(env_.clock.MonotonicMs()) + "-" +
                   std::to_string(attempt);
    const int made = env_.files.CreateNew(scratchPath_, scratch_);
    if (made == 0) return true;
    // Keeps the destructor from removing a file that this object did not create.
    scratch_ = platform::kNoFile;
    // Only a name already taken is worth another attempt; other errors end the loop.
    if (made != platform::kFileExists) break;
  }
  error_ = "cannot make a file for the checked records in " + folder + ": " + env_.files.LastErrorText();
  return false;
}

}  // namespace vortan::tools
