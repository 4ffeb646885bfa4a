// The tools' standard output and error as a terminal shows them.
#include "tools/terminal_stream.h"

#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "toolbase/toolbase.h"

namespace vortan::tools {

namespace {

// Output reaches the target once 16384 bytes are held, or earlier on a flush; shorter text waits
// here.
constexpr std::size_t kHoldAtMost = 1 << 14;

// Bytes from 0x80 up are not counted, so the parts of a UTF-8 character pass through Pass one by
// one unchanged.
bool Control(std::uint8_t b) { return (b < 0x20 && b != '\n' && b != '\t') || b == 0x7F; }

// Where the last whole character ends: a UTF-8 lead byte near the end whose
// character is cut stays held.
std::size_t WholeEnd(std::string_view text) {
  std::size_t end = text.size();
  // For "a" followed by E2 82, the second step back finds the lead E2, decoding gives 0 and end
  // becomes 1, so two bytes wait. Four trail bytes with no lead hold nothing back.
  for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
    const auto b = static_cast<std::uint8_t>(text[text.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a trail byte: look further back
    if (b >= 0xC0) {
      char32_t cp = 0;
      if (platform::DecodeUtf8(text.substr(text.size() - back), cp) == 0) end = text.size() - back;
    }
    break;
  }
  return end;
}

}  // namespace

TerminalStreamBuf::TerminalStreamBuf(std::streambuf& to, bool utf8Locale, bool controlGlyphs)
    : to_(to), utf8_(utf8Locale), controlGlyphs_(controlGlyphs) {}

// Sends even a cut character, as no more bytes can complete it. The target is held by reference
// and must still exist here.
TerminalStreamBuf::~TerminalStreamBuf() { Pass(true); }

TerminalStreamBuf::int_type TerminalStreamBuf::overflow(int_type ch) {
  // Called with eof there is no character to store, so this only flushes; any result other than
  // eof means success.
  if (traits_type::eq_int_type(ch, traits_type::eof())) return sync() == 0 ? 0 : traits_type::eof();
  held_ += traits_type::to_char_type(ch);
  if (held_.size() >= kHoldAtMost && !Pass(false)) return traits_type::eof();
  return ch;
}

std::streamsize TerminalStreamBuf::xsputn(const char* s, std::streamsize n) {
  held_.append(s, static_cast<std::size_t>(n));
  if (held_.size() >= kHoldAtMost && !Pass(false)) return 0;
  return n;
}

int TerminalStreamBuf::sync() { return Pass(false) && to_.pubsync() == 0 ? 0 : -1; }

bool TerminalStreamBuf::Pass(bool all) {
  const std::size_t end = all ? held_.size() : WholeEnd(held_);
  std::string text = ForLocale(std::string_view(held_).substr(0, end), utf8_);
  // Erased before the write, so bytes the target refuses are not sent again.
  held_.erase(0, end);
  if (controlGlyphs_) {
    std::string shown;
    for (const char c : text) {
      const auto b = static_cast<std::uint8_t>(c);
      if (!Control(b)) {
        shown += c;
      } else if (utf8_) {
        platform::AppendCp437AsUtf8(shown, std::string_view(&c, 1), true);
      } else {
        shown += platform::Cp437StandIn(b);
      }
    }
    text.swap(shown);
  }
  return to_.sputn(text.data(), static_cast<std::streamsize>(text.size())) ==
         static_cast<std::streamsize>(text.size());
}

}  // namespace vortan::tools
