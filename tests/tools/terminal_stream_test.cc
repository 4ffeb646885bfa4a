// What the tools send a terminal: the locale's characters, and glyphs for
// the control bytes a message quotes.
#include "tools/terminal_stream.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

namespace vortan::tools {
namespace {

struct Case {
  const char* what;
  // Also picks the glyph for a control byte: with controls set, ESC comes out as the bytes E2 86
  // 90 when true and as a plain < when false.
  bool utf8;
  // Tab and line feed pass unchanged even when this is true.
  bool controls;
  std::vector<std::string> pieces;  // written one after the other
  std::string shown;
};

TEST(TerminalStream, ShowsTextAsTheTerminalCan) {
  const Case cases[] = {
      {"8-bit locale: letters as stand-ins, also when cut between writes",
       false,
       false,
       {"Caf\xC3", "\xA9 \xE2\x80", "\xA6 ok\n"},
       "Cafe ~ ok\n"},
      {"8-bit locale keeps a colour sequence on standard output",
       false,
       false,
       {"\x1B[41mA\x1B[0m\n"},
       "\x1B[41mA\x1B[0m\n"},
      {"messages: an escape sequence in a quoted path is shown, not sent",
       true,
       true,
       {"cannot open /tmp/\x1B]0;owned\x07/Q7k.DBF\n"},
       "cannot open /tmp/\xE2\x86\x90]0;owned\xE2\x80\xA2/Q7k.DBF\n"},
      {"messages in an 8-bit locale: stand-ins for both",
       false,
       true,
       {"\x1B[2J caf\xC3\xA9\ttab\n"},
       "<[2J cafe\ttab\n"},
  };
  for (const Case& c : cases) {
    std::stringstream target;
    {
      // The inner block destroys the stream, then the buffer it points to, before target is
      // compared.
      TerminalStreamBuf shown(*target.rdbuf(), c.utf8, c.controls);
      std::ostream out(&shown);
      // Flushing syncs the buffer between pieces, even with a character half written: C3 ends one
      // piece, A9 opens the next, and a single e must come out.
      for (const std::string& piece : c.pieces) out << piece << std::flush;
    }
    EXPECT_EQ(target.str(), c.shown) << c.what;
  }
}

}  // namespace
}  // namespace vortan::tools
