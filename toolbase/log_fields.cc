// The log's paths, the labels of Q7FNAMES.CFG and the column names of the
// fields.
#include "toolbase/log_fields.h"

#include <algorithm>
#include <cctype>

#include "toolbase/database_log.h"
#include "toolbase/text_output.h"

namespace vortan::tools {

namespace {

std::string JoinPath(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

// Only a name that is not there is looked for in other letter cases: a
// file the user may not open (or only read) is that log all the same, and
// a reader never opens it for writing (sync tools would see a change).
std::string PathOnDisk(platform::FileSystem& files, const std::string& path) {
  platform::FileHandle handle = platform::kNoFile;
  const int opened = files.OpenReadOnly(path, handle);
  if (opened == 0) (void)files.Close(handle);
  if (opened != 2) return path;
  std::string variant = files.FindCaseVariant(path);
  return variant.empty() ? path : variant;
}

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

}  // namespace

std::string LogFolder(ToolEnv& env, const std::optional<std::string>& folder) {
  if (folder) return *folder;
  if (std::optional<std::string> netdrive = env.getenv("NETDRIVE")) return *netdrive;
  return UserSettingsOf(env).log.value_or("");
}

LogPaths ResolveLogPaths(ToolEnv& env, const std::optional<std::string>& folder) {
  const std::string dir = LogFolder(env, folder);
  return {PathOnDisk(env.files, JoinPath(dir, "Q7k.DBF")), PathOnDisk(env.files, JoinPath(dir, "Q7k.DBT")),
          dir};
}

std::string NoLogHint(const LogPaths& paths, const std::string& failedPath, int status) {
  constexpr int kFileNotFound = 2, kPathNotFound = 3;
  if (failedPath != paths.table || (status != kFileNotFound && status != kPathNotFound)) return "";
  const std::size_t slash = paths.table.rfind('/');
  const std::string folder = slash == std::string::npos
                                 ? "."
                                 : paths.table.substr(0, std::max<std::size_t>(slash, 1));
  return "; no log there: make one with 'vortan-tool init " + folder + "'";
}

std::array<std::string, kTextFieldCount> ParseLabels(std::string_view bytes) {
  // Read as the program reads the file, so the labels are the ones it shows.
  logrec::LogConfig config;
  logrec::ReadConfigText(bytes, config);
  return config.FieldLabels;
}

std::array<std::string, kTextFieldCount> LoadLabels(ToolEnv& env, const std::optional<std::string>& folder) {
  // Where the program looks, in its order: the current folder, then the
  // log's folder.
  std::string bytes;
  const std::string logFolder = LogFolder(env, folder);
  // A log in a database holds its labels itself.
  if (pgstore::IsDatabaseAddress(logFolder)) {
    if (!env.serverLabels || env.serverLabels->first != logFolder) {
      std::optional<std::vector<std::string>> labels;
      if (const std::optional<pgstore::Labels> held = DatabaseLabels(logFolder))
        labels.emplace(held->labels.begin(), held->labels.end());
      env.serverLabels.emplace(logFolder, std::move(labels));
    }
    std::array<std::string, kTextFieldCount> labels{};
    if (const auto& held = env.serverLabels->second)
      for (std::size_t i = 0; i < labels.size() && i < held->size(); ++i) labels[i] = (*held)[i];
    return labels;
  }
  if (!env.readFile("Q7FNAMES.CFG", bytes) &&
      (logFolder.empty() || !env.readFile(JoinPath(logFolder, "Q7FNAMES.CFG"), bytes))) {
    return {};
  }
  return ParseLabels(bytes);
}

std::array<std::string, kTextFieldCount> ColumnNames(const std::array<std::string, kTextFieldCount>& labels,
                                                     std::span<const std::string_view> reserved) {
  std::array<std::string, kTextFieldCount> names;
  for (int i = 0; i < kTextFieldCount; ++i) {
    std::string_view label = labels[i];
    while (!label.empty() && label.front() == ' ') label.remove_prefix(1);
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    if (!label.empty() && label.back() == ':') label.remove_suffix(1);
    while (!label.empty() && label.back() == ' ') label.remove_suffix(1);
    std::string name = ToUtf8(label);
    auto clashes = [&](std::string_view other) { return SameIgnoringCase(name, other); };
    // A name must be unique, or a JSON object would lose a field and
    // FIELD=VALUE would be ambiguous.
    const bool taken = std::any_of(names.begin(), names.begin() + i, clashes) ||
                       std::any_of(reserved.begin(), reserved.end(), clashes) ||
                       std::any_of(logrec::kLogTableFields.begin(), logrec::kLogTableFields.end(),
                                   [&](const auto& f) { return clashes(f.Name); });
    names[i] = (name.empty() || taken) ? std::string(logrec::kLogTableFields[i].Name) : name;
  }
  return names;
}

int FindTextField(std::string_view word, const std::array<std::string, kTextFieldCount>& columns) {
  for (int i = 0; i < kTextFieldCount; ++i)
    if (SameIgnoringCase(word, logrec::kLogTableFields[i].Name) || SameIgnoringCase(word, columns[i]))
      return i;
  return -1;
}

int FindNamedField(ToolEnv& env, std::string_view word,
                   const std::array<std::string, kTextFieldCount>& columns) {
  const int field = FindTextField(word, columns);
  if (field >= 0) return field;
  const settings::FieldAlias* alias = settings::FindAlias(UserSettingsOf(env).aliases, word);
  return alias ? alias->field : -1;
}

std::array<std::string, kTextFieldCount> LoadColumnNames(ToolEnv& env,
                                                         const std::optional<std::string>& folder) {
  return ColumnNames(LoadLabels(env, folder), kExportColumns);
}

}  // namespace vortan::tools
