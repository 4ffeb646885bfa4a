// A memo under test: the program's window and settings over an in-memory
// screen and scripted keyboard, with the refusals the editor reports.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory_platform.h"
#include "textkit/textkit.h"

namespace vortan::textkit {

constexpr std::uint8_t kTextAttr = 0x07;
constexpr std::uint8_t kControlAttr = 0x70;
// Bytes past the buffer's size that no operation may touch.
constexpr std::size_t kGuardBytes = 16;
constexpr std::uint8_t kGuardByte = 0xEE;

// "a\nb" -> "a\r\nb": tests write lines with \n.
inline std::string Crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

inline std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct MemoSetup {
  int bufferBytes = 4096;
  int lineLimit = 100;
  int margin = 76;
  bool insert = true;
  bool indent = true;
  bool wrap = true;
  std::uint8_t controlAttr = kControlAttr;
};

class MemoTest : public ::testing::Test {
 protected:
  MemoTest() {
    editors.MemoErrorHook = [this](const MemoEditState&, int code) { errors.push_back(code); };
    editors.MemoStatusHook = [this](const MemoEditState&) { shown = plat.screen.Cursor(); };
  }

  // The program's memo window (columns 3-78, rows 12-21) over text.
  void Open(std::string_view text, const MemoSetup& setup = {}) {
    buffer.assign(static_cast<std::size_t>(setup.bufferBytes) + kGuardBytes, kGuardByte);
    const std::string bytes = Crlf(text) + static_cast<char>(MemoEndMark);
    std::copy(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), setup.bufferBytes),
              buffer.begin());
    const MemoSettings settings{.left = 3,
                                .top = 12,
                                .right = 78,
                                .bottom = 21,
                                .textAttr = kTextAttr,
                                .controlAttr = setup.controlAttr,
                                .insert = setup.insert,
                                .autoIndent = setup.indent,
                                .wordWrap = setup.wrap,
                                .tabWidth = 8,
                                .helpNumber = 0,
                                .margin = setup.margin,
                                .lineLimit = setup.lineLimit};
    PrepareMemo(editors, memo, settings, static_cast<std::uint16_t>(setup.bufferBytes), buffer.data());
  }

  // Plays keys (the whole script must be read) after the command list.
  EditCommand Edit(std::string_view keys, std::vector<std::uint8_t> list = {0}, bool viewOnly = false) {
    plat.keyboard.Type(keys);
    const EditCommand result = EditMemoText(ctx, memo, viewOnly, list);
    EXPECT_EQ(plat.keyboard.overruns, 0) << "the editor wanted more keys";
    EXPECT_EQ(plat.keyboard.Pending(), 0u) << "keys left unread";
    CheckGuard();
    return result;
  }

  // The text up to its end mark, with CR LF shown as \n.
  std::string Text() const {
    std::string out;
    for (std::size_t i = 0; i < memo.BufferBytes && buffer[i] != MemoEndMark; ++i) {
      if (buffer[i] == '\r' && i + 1 < buffer.size() && buffer[i + 1] == '\n') continue;
      out += static_cast<char>(buffer[i]);
    }
    return out;
  }

  // Window row r (1-10) as raw bytes, trailing blanks dropped.
  std::string Row(int r) const {
    std::string row = plat.screen.RowBytes(11 + r, 3, 78);
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
  }

  void CheckGuard() const {
    for (std::size_t i = memo.BufferBytes; i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], kGuardByte) << "written past the buffer at " << i;
    }
  }

  platform::MemoryPlatform plat;
  EditorState editors;
  EditorContext ctx{plat.screen, plat.keyboard, plat.speaker, editors};
  std::vector<std::uint8_t> buffer;
  MemoEditState memo;
  std::vector<int> errors;
  platform::CursorState shown;  // the cursor as the last command found it
};

}  // namespace vortan::textkit
