// What reaches a terminal from the tools' streams: text in the terminal's
// character set, and no stored control byte that could drive the terminal.
#pragma once

#include <streambuf>
#include <string>

namespace vortan::tools {

// A stream buffer in front of another that passes UTF-8 text on as the
// terminal should see it.  Outside a UTF-8 locale each character beyond
// ASCII becomes the program's ASCII stand-in (as ForLocale does), so no
// UTF-8 trail byte reaches an 8-bit terminal as a C1 control.  With
// controlGlyphs, control bytes other than line feed and tab are shown as
// the program's glyphs (stand-ins outside UTF-8): for messages, which quote
// paths and stored texts but never mean to send a terminal sequence.
// Characters cut between two writes are held until they are whole.
class TerminalStreamBuf : public std::streambuf {
 public:
  TerminalStreamBuf(std::streambuf& to, bool utf8Locale, bool controlGlyphs);
  ~TerminalStreamBuf() override;

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Passes on every whole character held; false when the target failed.
  bool Pass(bool all);

  std::streambuf& to_;
  const bool utf8_;
  const bool controlGlyphs_;
  std::string held_;
};

}  // namespace vortan::tools
