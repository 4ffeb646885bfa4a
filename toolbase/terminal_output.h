// The terminal the output goes to: its width, whether its locale speaks
// UTF-8, and text cut to fit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "toolbase/tool_env.h"

namespace vortan::tools {

// Columns to fill: COLUMNS when it is a positive number, else the
// terminal's width, else 80.
int OutputColumns(ToolEnv& env);
// The locale (LC_ALL, else LC_CTYPE, else LANG) speaks UTF-8, so characters
// beyond ASCII such as block elements can be drawn.
bool Utf8Locale(ToolEnv& env);
// Columns a UTF-8 text takes: one per character.
std::size_t DisplayWidth(std::string_view utf8);
// Outside a UTF-8 locale each character beyond ASCII becomes the ASCII
// stand-in the program shows for it (vortan(1)), '?' for one that code page
// 437 lacks; in a UTF-8 locale the text as it is.
std::string ForLocale(std::string_view utf8, bool utf8Locale);
// The text cut to at most `columns` characters, a cut one ending in "…"
// (or "~" when the locale cannot show it), after ForLocale.
std::string FitToWidth(std::string_view utf8, std::size_t columns, bool utf8Locale);

}  // namespace vortan::tools
