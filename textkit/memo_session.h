// One EditMemoText call: the cursor line's working copy, the line
// operations on the caller's buffer, the command loop, and word wrap and
// reformatting (word_wrap.cc).  Internal to textkit.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "textkit/textkit.h"

namespace vortan::textkit {

class MemoSession {
 public:
  MemoSession(EditorContext& ctx, MemoEditState& memo, bool viewOnly,
              std::span<const std::uint8_t> commandList);
  EditCommand Run();
  // The text as it stands, the cursor line's unstored changes included.
  std::string LiveText() const;

 private:
  // ---- text model (memo_lines.cc) ----
  std::uint8_t* Buf() const { return memo_.TextBuffer; }
  std::uint8_t At(int pos) const { return memo_.TextBuffer[pos - 1]; }
  int Rows() const { return memo_.WinBottom - memo_.WinTop + 1; }
  int Cols() const { return memo_.WinRight - memo_.WinLeft + 1; }
  int LastShownLine() const { return memo_.FirstShownLine + Rows() - 1; }
  int Len() const { return static_cast<int>(work_.size()); }
  // Bytes the working line adds to the text once stored (may be negative).
  int Pending() const { return Len() - static_cast<int>(stored_.size()); }
  int Longest() const;
  int Margin() const;

  int LineStart(int n);
  int LineLength(int n);
  std::string_view LineBytes(int n);
  // Puts bytes in place of oldLen bytes at pos and moves the rest of the
  // text; false (nothing written) when the text would outgrow the buffer.
  bool ReplaceBytes(int pos, int oldLen, std::string_view bytes);
  // The room rule for a change that lengthens the text by growth bytes.
  bool RoomFor(int growth);
  bool Fits(int growth) const;
  void ReportError(int code);

  void TrimWork();
  void Store(bool trim);
  void Load(int n, int limit);
  void BreakOnLoad(int n, int limit);
  void GoTo(int n, bool typing = true);
  void ScrollBy(int rows);  // > 0: the text moves up
  void SetTop(int n);
  bool Split(int n, int col, int lineLimit);
  void Join(int n);
  void DeleteLineAt(int n);
  void MarkChanged();

  void DrawRow(int row);
  void DrawLine(int n);
  void DrawWindow();
  void ShowModeCursor();

  // ---- commands (memo_editor.cc) ----
  EditCommand NextCommand(std::uint8_t& ch);
  void Carry(EditCommand command, std::uint8_t ch);
  void InsertChar(std::uint8_t ch);
  void NewLine();
  void WordLeft();
  void WordRight();
  void DeleteLeft();
  void DeleteWord();
  void JoinAtCursor();
  void Tab();
  void PageUp();
  void PageDown();
  void CheckLineLimit();

  // ---- word wrap and reformatting (word_wrap.cc) ----
  void WrapCursorLine(bool typing);
  void ReformatParagraph();
  void ReformatAll();
  void WrapWhileLong();

  EditorContext& ctx_;
  EditorState& editors_;
  MemoEditState& memo_;
  std::span<const std::uint8_t> list_;
  std::size_t listPos_ = 0;
  bool listEnded_ = false;
  bool literalRun_ = false;

  std::string work_;    // the cursor line as edited, at most 255 characters
  std::string stored_;  // the same line as loaded or last stored
  int restoreCol_ = 1;  // where the cursor came to the line, for RestoreLine
  bool localChanged_ = false;
  bool redraw_ = false;
  bool drawHeld_ = false;  // reformatting draws once, at its end
  bool ok_ = true;         // cleared by a line operation that failed
  KeyCode lastKey_ = 0;
};

}  // namespace vortan::textkit
