// The lines of the configuration file: the title and the fifteen labels.
#include "logrec/logrec_steps.h"

namespace vortan::logrec {

namespace {
constexpr std::size_t kConfigLineLimit = 80;
constexpr std::size_t kTitleCapacity = 30;
}  // namespace

std::string ReadConfigLine(const ConfigByteSource& nextByte) {
  std::string line;
  std::uint8_t byte = 0;
  while (true) {
    // A file that ends early leaves the lines not read empty.
    if (!nextByte(byte)) return line;
    if (byte == 0x0D) break;
    if (line.size() < kConfigLineLimit) line += static_cast<char>(byte);
  }
  (void)nextByte(byte);  // the byte after the CR, normally the line feed, is dropped
  return line;
}

void ReadConfigLines(const ConfigByteSource& nextByte, LogConfig& config) {
  config.ConfigTitle = ReadConfigLine(nextByte).substr(0, kTitleCapacity);
  for (std::size_t i = 0; i < config.FieldLabels.size(); ++i) {
    config.FieldLabels[i] = ReadConfigLine(nextByte).substr(0, kLabelCapacity[i]);
  }
}

void ReadConfigText(std::string_view bytes, LogConfig& config) {
  std::size_t at = 0;
  ReadConfigLines(
      [&](std::uint8_t& byte) {
        if (at >= bytes.size()) return false;
        byte = static_cast<std::uint8_t>(bytes[at++]);
        return true;
      },
      config);
}

}  // namespace vortan::logrec
