// The text form of edit --editor: a record as lines the user changes in a
// text editor ("Label: value" for each field, the stamps, then the memo),
// read back line by line, and the editor that is run on it.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "toolbase/log_fields.h"
#include "toolbase/tool_env.h"

namespace vortan::tools {

// What the form shows, in UTF-8: the fields without their blanks, the
// stamps as edit's --date, --start and --stop take them, the memo with
// "\n" between its lines.
struct RecordForm {
  std::array<std::string, kTextFieldCount> fields;
  std::string date, start, stop;
  std::string memo;
  bool operator==(const RecordForm&) const = default;
};

// Forms of edit --editor whose command is gone (killed while the editor
// ran) in the state folder of the log of paths, removed: each form's
// command holds the lock of FORM.lock for as long as it runs.
void RemoveStaleForms(ToolEnv& env, const LogPaths& paths);

// The names of the fifteen field lines: the column names edit takes, or
// the field name where one would be read as a stamp's line.
std::array<std::string, kTextFieldCount> FormNames(const std::array<std::string, kTextFieldCount>& columns);
// The form's text; title is its first comment line.
std::string FormText(const std::array<std::string, kTextFieldCount>& names, const RecordForm& form,
                     std::string_view title);
// Reads an edited form over form, which holds the values shown: each
// line given replaces its value, a line left out keeps it.  Lines starting
// with # and blank lines above the memo are passed over.  False with one
// reason a line ("line 3: ...") when a line names no field, names one
// twice, or the memo's line is gone.
bool ReadForm(std::string_view text, const std::array<std::string, kTextFieldCount>& names, RecordForm& form,
              std::vector<std::string>& reasons);
// The edited text with reasons on top as comment lines, in place of the
// ones an earlier round put there.
std::string FormWithReasons(std::string_view text, const std::vector<std::string>& reasons);
// The words of the editor to run: $VISUAL, else $EDITOR, else vi, split
// on blanks (never given to a shell, so a quote is a plain character).
std::vector<std::string> EditorWords(ToolEnv& env);

}  // namespace vortan::tools
