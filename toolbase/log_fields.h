// Where the log lives and what its fields are called: the log's paths, the
// field labels of Q7FNAMES.CFG and the column names made of them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "logrec/logrec.h"
#include "toolbase/tool_env.h"

namespace vortan::tools {

// The 21 fields and their widths are logrec::kLogTableFields; the first
// fifteen are the text fields FN01 ... FN15.
constexpr int kTextFieldCount = 15;
// Positions of the other fields in logrec::kLogTableFields.
enum LogFieldIndex : std::size_t {
  kStartDateField = 15,
  kStartTimeField,
  kStopDateField,
  kStopTimeField,
  kElapsedField,
  kMemoField
};
// The program's memo limit: the bytes read of a memo, terminator included.
constexpr int kMemoLimit = static_cast<int>(logrec::kMemoAreaSize);

struct LogPaths {
  std::string table;
  std::string memo;
  std::string location = {};  // the log's folder or server address, as given ("" when not known)
};

// The log folder is the one given when there is one, else the value of
// NETDRIVE, else the log of the user's settings, else the current folder
// ("").
std::string LogFolder(ToolEnv& env, const std::optional<std::string>& folder);
// The log folder is the one given when there is one, else the
// value of NETDRIVE, else the current folder.  A file found only under a
// name that differs in letter case (a share made on DOS holds Q7K.DBF) is
// used under that name.
LogPaths ResolveLogPaths(ToolEnv& env, const std::optional<std::string>& folder);
// For an open that failed on a log that is not there (no table, or no such
// folder: status 2 or 3 on the table): the end of the line that tells it,
// saying how to make one; "" for any other failure.
std::string NoLogHint(const LogPaths& paths, const std::string& failedPath, int status);

// The fifteen labels of Q7FNAMES.CFG in the current folder, else in the
// log's folder (LogFolder), read as the program reads them and cut to its
// capacities (code page 437); all empty when neither has the file.
std::array<std::string, kTextFieldCount> LoadLabels(ToolEnv& env, const std::optional<std::string>& folder);
// The labels as the program reads them out of the configuration bytes.
std::array<std::string, kTextFieldCount> ParseLabels(std::string_view configBytes);

// Column names for the fifteen fields, in UTF-8: the label without its
// surrounding blanks and trailing colon, or the field name (FN01 ...) where
// the label is empty or repeats an earlier name or one of reserved.
std::array<std::string, kTextFieldCount> ColumnNames(const std::array<std::string, kTextFieldCount>& labels,
                                                     std::span<const std::string_view> reserved);

// Finds a text field by name (FN01 ... FN15, any case) or by its column
// name (any case); 0-based index, or -1.
int FindTextField(std::string_view word, const std::array<std::string, kTextFieldCount>& columns);
// The same, or else by an alias of the user's settings.
int FindNamedField(ToolEnv& env, std::string_view word,
                   const std::array<std::string, kTextFieldCount>& columns);

// The names of export's own columns, which no field may take.
inline constexpr std::array<std::string_view, 8> kExportColumns = {
    "record", "deleted", "start", "stop", "elapsed", "minutes", "memo", "elapsed_minutes"};
// The names every subcommand calls the fifteen text fields by: ColumnNames
// of the labels LoadLabels finds, kExportColumns reserved.
std::array<std::string, kTextFieldCount> LoadColumnNames(ToolEnv& env,
                                                         const std::optional<std::string>& folder);

}  // namespace vortan::tools
