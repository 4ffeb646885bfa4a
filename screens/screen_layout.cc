// The fixed 80 x 25 screen: colours, the frame with its dividers, status
// template and menu line, the work areas and the field labels.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "screens/screens_steps.h"

namespace vortan::screens {

namespace {

constexpr char kBullet = 7;  // shown as a small bullet between status items
constexpr char kToggle = 1;  // switches the menu line to the highlight and back

platform::Screen& ScreenOf(LogContext& c) { return c.platform.screen; }

std::string Repeat(std::uint8_t ch, int count) { return std::string(count, static_cast<char>(ch)); }

// The frame's top row between the corners, where the title is centred.
constexpr int kTopInnerFirst = 2, kTopInnerLast = platform::kScreenCols - 1;
constexpr int kTotalCounterCol = 3;   // "TotalRec#" starts here
constexpr int kReadCounterLast = 78;  // "ReadRec#" and its number end here

// Written twice for every record a scan reads: on the stack, digits by
// hand, not a formatted print; right-aligned in four places when they fit.
class CounterText {
 public:
  CounterText(std::string_view label, std::int32_t value) {
    char digits[12];
    const std::to_chars_result end = std::to_chars(std::begin(digits), std::end(digits), value);
    const auto length = static_cast<std::size_t>(end.ptr - digits);
    std::memcpy(text_, label.data(), label.size());
    std::size_t at = label.size();
    for (; at + length < label.size() + 4; ++at) text_[at] = ' ';
    std::memcpy(text_ + at, digits, length);
    size_ = at + length;
    label_ = label.size();
  }
  std::string_view view() const { return {text_, size_}; }
  int width() const { return static_cast<int>(size_); }
  // The number, padded, after the label.
  std::string_view number() const { return view().substr(label_); }
  int label() const { return static_cast<int>(label_); }

 private:
  char text_[9 + 11];  // "TotalRec#" and -2^31
  std::size_t size_ = 0, label_ = 0;
};

struct LabelPlace {
  int label;  // 1..15
  int row;
  int col;
};

}  // namespace

void ChooseColours(LogContext& c) {
  ScreenColours& colours = c.state.Colours;
  if (c.platform.screen.VideoMode() == 3) {
    colours = ScreenColours{0x71, 0x74, 0x6F};
  } else {
    colours = ScreenColours{0x07, 0x0F, 0x70};
  }
  c.state.MenuAttrs = {colours.NormalAttr, colours.HighlightAttr, 0, 0};
}

void DrawLowerDivider(LogContext& c) {
  platform::Screen& s = ScreenOf(c);
  const std::uint8_t normal = c.state.Colours.NormalAttr;
  s.WriteAt("\xC6" + Repeat(0xCD, 78) + "\xB5", 22, 1, normal);
  s.WriteAt(std::string(76, ' '), 23, 3, normal);
}

void DrawScreenFrame(LogContext& c) {
  platform::Screen& s = ScreenOf(c);
  const ScreenColours& colours = c.state.Colours;
  s.DrawFrame(1, 1, 80, 25, colours.NormalAttr, colours.HeaderAttr, c.config.ScreenTitle);

  std::string status = "Start: ../../.. ";
  status += kBullet;
  status += " ..:..  Stop: ../../.. ";
  status += kBullet;
  status += " ..:..   ET: ..:..   Time:";
  s.WriteAt(status, 2, 3, colours.HighlightAttr);

  s.WriteAt("\xC6" + Repeat(0xCD, 27) + "< MEMO FIELD >" + Repeat(0xCD, 37) + "\xB5", 11, 1,
            colours.NormalAttr);
  DrawLowerDivider(c);

  const std::string t(1, kToggle);
  std::string menu = std::string(14, ' ') + "[" + t + "ESC" + t + "] exit " + kBullet + " " + t + "F" + t +
                     "ind <   >" + kBullet + " " + t + "T" + t + "imer <   >" + kBullet + " " + t + "B" + t +
                     "rowse";
  s.WriteAtWithToggles(menu, 24, 3, c.state.MenuAttrs);
}

void DrawRecordCounters(LogContext& c, std::int32_t recordCount, std::int32_t recNo) {
  platform::Screen& s = ScreenOf(c);
  const std::uint8_t frameAttr = c.state.Colours.NormalAttr;
  // Where DrawScreenFrame put the title.
  const int inner = kTopInnerLast - kTopInnerFirst + 1;
  const int titleLength = std::min<int>(static_cast<int>(c.config.ScreenTitle.size()), inner);
  const int titleFirst = 1 + (platform::kScreenCols - titleLength) / 2;
  const int titleLast = titleFirst + titleLength - 1;
  // Up to four digits the counters keep their fixed places; a longer number
  // is shown whole, with a shorter label where the full one would reach the
  // title.
  CounterText read("ReadRec#", recNo);
  if (kReadCounterLast - read.width() < titleLast + 1) read = CounterText("Read#", recNo);
  const int readFirst = kReadCounterLast - read.width() + 1;
  // This runs for every record a scan reads.  While nothing else has drawn
  // since the last time, with the same total, title, colours, label and
  // width of the number read, all but that number is on row 1 already.
  CountersDrawn& drawn = c.state.Counters;
  if (drawn.Valid && drawn.Generation == s.Generation() && drawn.Count == recordCount &&
      drawn.ReadWidth == read.width() && drawn.ReadLabel == read.label() &&
      drawn.TitleLength == static_cast<std::size_t>(titleLength) && drawn.FrameAttr == frameAttr &&
      drawn.CounterAttr == s.ConsoleAttr) {
    s.WriteAt(read.number(), 1, readFirst + read.label(), s.ConsoleAttr);
    drawn.Generation = s.Generation();
    return;
  }
  CounterText total("TotalRec#", recordCount);
  if (kTotalCounterCol + total.width() > titleFirst) total = CounterText("Tot#", recordCount);
  // The frame line goes back beside each counter, up to where the longest
  // one could reach, so nothing of an earlier, longer number stays beside
  // a shorter one.  The frame is written from a constant line, and only
  // where a counter may have been.
  static constexpr std::string_view kFrameLine =
      "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
      "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
      "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
      "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD";
  constexpr int kLongestCounter = 9 + 11;  // "TotalRec#" and -2^31
  const auto frame = [&](int first, int last) {
    if (last >= first)
      s.WriteAt(kFrameLine.substr(0, static_cast<std::size_t>(last - first + 1)), 1, first, frameAttr);
  };
  frame(kTotalCounterCol + total.width(), std::min(titleFirst, kTotalCounterCol + kLongestCounter) - 1);
  frame(std::max(titleLast + 1, kReadCounterLast - kLongestCounter + 1), readFirst - 1);
  s.WriteAt(total.view(), 1, kTotalCounterCol, s.ConsoleAttr);
  s.WriteAt(read.view(), 1, readFirst, s.ConsoleAttr);
  drawn = {true,         s.Generation(), recordCount,
           read.width(), read.label(),   static_cast<std::size_t>(titleLength),
           frameAttr,    s.ConsoleAttr};
}

void DrawPromptBox(LogContext& c) {
  platform::Screen& s = ScreenOf(c);
  const std::uint8_t normal = c.state.Colours.NormalAttr;
  s.WriteAt("\xD5", 22, 17, normal);
  s.WriteAt("\xB8", 22, 62, normal);
  s.WriteAt("\xB3", 23, 62, normal);
  s.WriteAt("\xB3", 23, 17, normal);
}

void ClearWorkArea(LogContext& c) {
  platform::Screen& s = ScreenOf(c);
  const std::string blanks(78, ' ');
  for (int row = 3; row <= 10; ++row) s.WriteAt(blanks, row, 2, c.state.Colours.NormalAttr);
  for (int row = 12; row <= 21; ++row) s.WriteAt(blanks, row, 2, c.state.Colours.NormalAttr);
  DrawLowerDivider(c);
}

void ShowNotice(LogContext& c, std::string_view text) {
  ScreenOf(c).HideCursor();
  ClearWorkArea(c);
  ScreenOf(c).WriteAt(text.substr(0, std::min<std::size_t>(text.size(), 80)), 6, 13,
                      c.state.Colours.HighlightAttr);
}

void DrawFieldLabels(LogContext& c) {
  platform::Screen& s = ScreenOf(c);
  const std::uint8_t attr = c.state.Colours.HighlightAttr;
  auto label = [&](const LabelPlace& p) { s.WriteAt(c.config.FieldLabels[p.label - 1], p.row, p.col, attr); };
  // The blanks between the labels of one row clear what a longer value or
  // notice left there; the eight after label 15 start at column 71, where
  // they have always started.
  for (const LabelPlace& p : {LabelPlace{1, 3, 3}, LabelPlace{2, 3, 24}, LabelPlace{15, 3, 68}}) label(p);
  s.WriteAt(std::string(8, ' '), 3, 71, attr);
  for (const LabelPlace& p :
       {LabelPlace{3, 4, 3}, LabelPlace{4, 5, 3}, LabelPlace{5, 6, 3}, LabelPlace{6, 7, 3}}) {
    label(p);
  }
  s.WriteAt("  ", 7, 27, attr);
  label({7, 7, 29});
  s.WriteAt("  ", 7, 46, attr);
  for (const LabelPlace& p :
       {LabelPlace{8, 7, 48}, LabelPlace{9, 7, 65}, LabelPlace{10, 8, 3}, LabelPlace{11, 8, 30},
        LabelPlace{12, 8, 56}, LabelPlace{13, 9, 3}, LabelPlace{14, 10, 3}}) {
    label(p);
  }
}

}  // namespace vortan::screens
