// The values add and edit take from the command line, checked as the
// program's editors would check them: FIELD=VALUE words and the memo.
#include "toolbase/record_values.h"

#include <algorithm>
#include <ostream>

#include "logrec/logrec.h"
#include "toolbase/log_fields.h"
#include "toolbase/options.h"
#include "toolbase/text_output.h"
#include "toolbase/tool_env.h"

namespace vortan::tools {

// The memo is rebuilt byte by byte, so cp437 must not view memo itself: the clear below would
// empty the source. On a refusal memo keeps what was converted so far. A line break at the very
// end stays here; only MemoFromUtf8 drops one.
bool MemoFromStoredText(std::string_view cp437, std::string_view subject, std::string& memo,
                        std::string& error) {
  memo.clear();
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const auto b = static_cast<unsigned char>(cp437[i]);
    // The CR of a CR LF is passed over and its LF writes the pair; without this "a\r\nb" would get
    // two line breaks. A CR on its own goes on to the next test.
    if (b == '\r' && i + 1 < cp437.size() && cp437[i + 1] == '\n') continue;
    if (b == '\n' || b == '\r') {
      memo += "\r\n";
    } else if (b < 0x20 || b == 0x7F) {
      error = std::string(subject) + " holds a control character (code " + std::to_string(b) + ")";
      return false;
    } else {
      memo += static_cast<char>(b);
    }
  }
  // Measured after the conversion, since a lone LF grows to two characters: "a\nb" counts as 4.
  if (!logrec::MemoFits(memo)) {
    error = std::string(subject) + " is " + std::to_string(memo.size()) + " characters long; a memo holds " +
            std::to_string(logrec::kMemoTextLimit);
    return false;
  }
  return true;
}

bool MemoFromUtf8(std::string_view utf8, std::string& memo, std::string& error) {
  // CR LF is tried first: dropping just the LF would leave a CR, which would become a line break
  // again. One break goes and no more, so "a\n\n" keeps an empty last line.
  if (utf8.ends_with("\r\n")) {
    utf8.remove_suffix(2);
  } else if (utf8.ends_with("\n")) {
    utf8.remove_suffix(1);
  }
  std::string cp437;
  return FromUtf8(utf8, cp437, error) && MemoFromStoredText(cp437, "the memo", memo, error);
}

std::string Stripped(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// The message promises that nothing was written, so call this only before the command's first
// write.
int RefuseValue(ToolEnv& env, std::string_view command, const std::string& message) {
  env.err << "vortan-tool " << command << ": " << message << "; nothing was written\n";
  return kExitUsage;
}

// fields is not cleared here, and words before a refused one stay in it, so the caller must start
// with an empty array and drop it on a refusal.
int ParseFieldValues(ToolEnv& env, std::string_view command, const std::optional<std::string>& folder,
                     const std::vector<std::string>& words, FieldValues& fields) {
  const std::array<std::string, kTextFieldCount> columns = LoadColumnNames(env, folder);
  for (const std::string& word : words) {
    const std::size_t eq = word.find('=');
    // The first '=' ends the name, so a value may hold more of them: "A=B=C" sets A to "B=C".
    const std::string name = word.substr(0, eq);
    const int field = FindNamedField(env, name, columns);
    if (field < 0) {
      std::string known;
      for (int i = 0; i < kTextFieldCount; ++i)
        known += std::string(i ? ", " : "") + std::string(logrec::kLogTableFields[i].Name) +
                 (columns[i] != logrec::kLogTableFields[i].Name ? " (" + columns[i] + ")" : "");
      return RefuseValue(env, command,
                         "unknown field " + name + " (the fields: " + known +
                             "; the stamps are set with --date, --start and --stop)");
    }
    const auto f = static_cast<std::size_t>(field);
    const std::string label = std::string(logrec::kLogTableFields[f].Name) +
                              (columns[f] != logrec::kLogTableFields[f].Name ? " (" + columns[f] + ")" : "");
    // Tests whether a value was given, not whether it holds text: an empty value counts, so "X="
    // followed by "X=a" is refused too.
    if (fields[f]) return RefuseValue(env, command, "field " + label + " is given twice");
    std::string value, error;
    if (!FromUtf8(word.substr(eq + 1), value, error)) return RefuseValue(env, command, label + ": " + error);
    // The cast matters where char is signed: code page 437 letters from 0x80 up would be negative
    // and pass for control characters.
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
      return RefuseValue(env, command, label + ": the value holds a control character");
    // Stripped before the width test, so blanks around a value do not count against its field.
    value = Stripped(value);
    const std::size_t width = logrec::kLogTableFields[f].Width;
    if (!logrec::FitsField(f, value))
      return RefuseValue(env, command,
                         label + ": the value is " + std::to_string(value.size()) +
                             " characters long; the field holds " + std::to_string(width));
    fields[f] = value;
  }
  return kExitOk;
}

int ParseMemoValue(ToolEnv& env, std::string_view command, const ParsedArgs& parsed,
                   std::optional<std::string>& memo) {
  memo.reset();
  if (parsed.Has("--memo") && parsed.Has("--memo-file"))
    return UsageError(env, command, "give either --memo or --memo-file");
  if (!parsed.Has("--memo") && !parsed.Has("--memo-file")) return kExitOk;
  // --memo - and --memo-file name a source to read; --memo TEXT is the memo.
  std::optional<std::string> source = parsed.Value("--memo-file");
  std::string text;
  // This memo hides the parameter of the same name: it is the option's raw text, and the result is
  // set only at the end.
  if (const auto memo = parsed.Value("--memo")) {
    if (*memo == "-") {
      source = memo;
    } else {
      text = *memo;
    }
  }
  // Without a source, text already holds the words of --memo. A "-" reaches readFile as it stands,
  // from either option.
  if (source && !env.readFile(*source, text))
    return RefuseValue(env, command,
                       "cannot read the memo from " + (*source == "-" ? "standard input" : *source));
  std::string error, cp437;
  if (!MemoFromUtf8(text, cp437, error)) return RefuseValue(env, command, error);
  // Set only once the conversion succeeded, so a refused memo leaves nullopt.
  memo = cp437;
  return kExitOk;
}

}  // namespace vortan::tools
