// The JSON string writer against a plain byte-by-byte statement of what it
// must write, over texts that put every kind of byte at every place of its
// eight-byte steps and across its output chunks.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "logrec/logrec.h"

namespace vortan::logrec {
namespace {

std::string Reference(std::string_view cp437, bool memo) {
  std::string out = "\"";
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const auto b = static_cast<unsigned char>(cp437[i]);
    if (memo && b == '\r' && i + 1 < cp437.size() && cp437[i + 1] == '\n') {
      out += "\\n";
      ++i;
    } else if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
    } else if (b == '\n' || b == '\r' || b == '\t') {
      out += b == '\n' ? "\\n" : b == '\r' ? "\\r" : "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", b);
      out += escape;
    } else if (b >= 0x80) {
      platform::AppendUtf8(out, platform::Cp437ToUnicode(b));
    } else {
      out += static_cast<char>(b);
    }
  }
  return out + "\"";
}

TEST(JsonTextTest, WritesWhatTheByteByByteRuleWrites) {
  std::mt19937 random(20);
  // Mostly plain text, with line breaks, escapes, letters beyond ASCII and
  // control bytes sprinkled in; lengths up to well past one output chunk.
  const std::string some = "\r\n\r\n\"\\\x01\x1F\x7F\x80\x82\xE1\xFF\t\n\r";
  for (int round = 0; round < 400; ++round) {
    std::string text(random() % (round < 300 ? 40 : 9000), 'a');
    for (char& c : text) {
      const unsigned pick = random() % 16;
      c = pick < 11 ? static_cast<char>('a' + random() % 26) : some[random() % some.size()];
    }
    for (const bool memo : {false, true}) {
      std::string out = "x";
      AppendJsonString(out, text, memo);
      ASSERT_EQ(out, "x" + Reference(text, memo)) << "round " << round << (memo ? " memo" : "");
    }
  }
  // Texts made only of the longest forms fill the chunks fastest.
  for (const std::size_t n : {0, 1, 7, 8, 9, 681, 682, 683, 4096, 5000}) {
    const std::string controls(n, '\x01');
    std::string out;
    AppendJsonString(out, controls);
    EXPECT_EQ(out, Reference(controls, false)) << n;
  }
}

}  // namespace
}  // namespace vortan::logrec
