// The text form of edit --editor (edit_form.h).
#include "toolbase/edit_form.h"

#include <algorithm>

#include "logrec/logrec.h"

namespace vortan::tools {

namespace {

// The order must match the stamps arrays in FormText and ReadForm, which pair names and values by
// index.
constexpr std::string_view kStampNames[3] = {"date", "start", "stop"};
// The line after which everything is the memo; read by its start, so a
// user who shortens its dashes still has a form.
constexpr std::string_view kMemoLine = "--- memo: every line below this one ---";
// Must stay a prefix of kMemoLine, or ReadForm would not find the line that FormText writes.
constexpr std::string_view kMemoLineStart = "--- memo";
// The marks of the reasons a refused form is reopened with.
constexpr std::string_view kReasonMark = "#! ";

// Changes ASCII letters only, so the bytes of longer UTF-8 characters pass through untouched and
// must match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// A carriage return is cut at the end only, which is where a CR LF line leaves one. The result is
// a view into the caller's text and lives no longer than that.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

// Without the swap, a column labelled "Start" would give the form two lines of that name, and
// ReadForm would take both for the stamp.
std::array<std::string, kTextFieldCount> FormNames(const std::array<std::string, kTextFieldCount>& columns) {
  std::array<std::string, kTextFieldCount> names = columns;
  for (int i = 0; i < kTextFieldCount; ++i)
    for (std::string_view stamp : kStampNames)
      if (SameWord(names[i], stamp) || SameWord(names[i], "memo"))
        names[i] = std::string(logrec::kLogTableFields[i].Name);
  return names;
}

std::string FormText(const std::array<std::string, kTextFieldCount>& names, const RecordForm& form,
                     std::string_view title) {
  std::string text = "# " + std::string(title) + "\n";
  text +=
      "# Change the values after the colons; an empty value empties the field.\n"
      "# date, start and stop take what edit --date, --start and --stop take.\n"
      "# The memo is every line below its line.  Lines starting with # are\n"
      "# not read.  Saved unchanged, the form leaves the record as it is.\n";
  for (int i = 0; i < kTextFieldCount; ++i) text += names[i] + ": " + form.fields[i] + "\n";
  const std::string* stamps[3] = {&form.date, &form.start, &form.stop};
  for (int i = 0; i < 3; ++i) text += std::string(kStampNames[i]) + ": " + *stamps[i] + "\n";
  text += std::string(kMemoLine) + "\n";
  // The line break added here is the one ReadForm takes off again, so an untouched memo comes back
  // equal, even one that itself ends in a line break.
  if (!form.memo.empty()) text += form.memo + "\n";
  return text;
}

// Values go into form as lines are read, so after false it can be partly changed. A caller that
// needs the shown values again must keep its own copy.
bool ReadForm(std::string_view text, const std::array<std::string, kTextFieldCount>& names, RecordForm& form,
              std::vector<std::string>& reasons) {
  reasons.clear();
  std::string* stamps[3] = {&form.date, &form.start, &form.stop};
  // Holds targets, not names, so a field given once by its column name and once by its table name
  // still counts as given twice.
  std::vector<const std::string*> seen;
  int lineNo = 0;
  std::size_t at = 0;
  bool memoFound = false;
  while (at < text.size()) {
    // A last line without a line break ends at text.size(); at then becomes one more than the
    // size, which ends the loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++lineNo;
    if (Trimmed(line).starts_with(kMemoLineStart)) {
      memoFound = true;
      break;
    }
    if (line.starts_with('#') || Trimmed(line).empty()) continue;
    // The longest name the line starts with, then its colon: a label may
    // hold a colon itself.
    std::string* value = nullptr;
    std::string name;
    // With fields "Job" and "Job: code", the line "Job: code: 7" fits both, and the longer name
    // wins whichever is tried first. On equal length the later candidate wins, so the stamps,
    // tried last, go before a field of the same name. The name must start the line and touch its
    // colon, as neither side is trimmed here.
    auto take = [&](std::string_view candidate, std::string* target) {
      if (line.size() > candidate.size() && line[candidate.size()] == ':' &&
          SameWord(line.substr(0, candidate.size()), candidate) && candidate.size() >= name.size()) {
        name = candidate;
        value = target;
      }
    };
    for (int i = 0; i < kTextFieldCount; ++i) {
      take(names[i], &form.fields[i]);
      take(logrec::kLogTableFields[i].Name, &form.fields[i]);
    }
    for (int i = 0; i < 3; ++i) take(kStampNames[i], stamps[i]);
    const std::string where = "line " + std::to_string(lineNo) + ": ";
    // A bad line is noted and reading goes on, so the user gets the reasons for the whole form in
    // one round.
    if (!value) {
      const std::size_t colon = line.find(':');
      reasons.push_back(where + (colon == std::string_view::npos
                                     ? "not \"name: value\""
                                     : "no field is called " + std::string(Trimmed(line.substr(0, colon)))));
      continue;
    }
    // The first value given stays in form; the repeated one is dropped.
    if (std::find(seen.begin(), seen.end(), value) != seen.end()) {
      reasons.push_back(where + name + " is given twice");
      continue;
    }
    seen.push_back(value);
    *value = std::string(Trimmed(line.substr(name.size() + 1)));
  }
  if (!memoFound) {
    reasons.push_back("the line \"" + std::string(kMemoLine) + "\" is missing, so the memo cannot be told");
  } else {
    // When the memo's line ends the text without a line break, at is one past the size and substr
    // would throw; the min turns that into an empty memo.
    std::string memo(text.substr(std::min(at, text.size())));
    // The file's last line break is not part of the memo; CR LF lines of
    // an editor set to DOS files are plain lines.
    std::string plain;
    for (std::size_t i = 0; i < memo.size(); ++i)
      if (!(memo[i] == '\r' && i + 1 < memo.size() && memo[i + 1] == '\n')) plain += memo[i];
    // Just one line break goes, so blank lines the user left at the end of the memo are kept.
    if (plain.ends_with('\n')) plain.pop_back();
    form.memo = plain;
  }
  return reasons.empty();
}

std::string FormWithReasons(std::string_view text, const std::vector<std::string>& reasons) {
  // Compares "#!" without the blank after it, so a reason line still counts if the editor cut
  // trailing blanks. Removal stops at the first other line, which leaves the form's own "# "
  // comments in place.
  while (text.starts_with(kReasonMark.substr(0, 2))) {
    const std::size_t end = text.find('\n');
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  std::string out = std::string(kReasonMark) +
                    "Not stored: mend the lines below, or save the form unchanged to give up.\n";
  for (const std::string& reason : reasons) out += std::string(kReasonMark) + reason + "\n";
  out += text;
  return out;
}

std::vector<std::string> EditorWords(ToolEnv& env) {
  std::string command;
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const auto value = env.getenv(name);
    // A variable that holds only blanks counts as unset, so the list returned has at least one
    // word.
    if (value && !Trimmed(*value).empty()) {
      command = *value;
      break;
    }
  }
  if (command.empty()) command = "vi";
  std::vector<std::string> words;
  std::string word;
  // The added blank closes the last word: "ed -s" gives "ed" and "-s" with no extra step after the
  // loop.
  for (const char c : command + " ") {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// Works as far as it can and reports nothing: a folder that cannot be located or fails the private
// check is left as it is, and a form that cannot be handled is passed over.
void RemoveStaleForms(ToolEnv& env, const LogPaths& paths) {
  logrec::EntryFilePaths state;
  if (!logrec::LocateEntryFile(env.files, env.getenv, logrec::FolderOfPath(paths.table), state)) return;
  if (env.files.CheckPrivateFolder(state.folder) != 0) return;
  for (const std::string& name : env.files.FilesIn(state.folder)) {
    // Lock files end in ".lock", so this test passes over them and they are reached only through
    // their form.
    if (!name.starts_with("edit-") || !name.ends_with(".txt")) continue;
    const std::string form = state.folder + "/" + name, lock = form + ".lock";
    platform::FileHandle h = platform::kNoFile;
    // A form without its lock file is not known to be anybody's leftover.
    if (env.files.OpenPrivate(lock, h) != 0) continue;
    // Getting the lock shows that no running command holds the form. The form goes before its lock
    // file: if the work stopped between the two in the other order, a form without a lock would
    // remain, and later calls would skip it.
    if (env.files.Lock(h, 0, 1) == 0) {
      (void)env.files.Remove(form);
      (void)env.files.Remove(lock);
      (void)env.files.Unlock(h, 0, 1);
    }
    (void)env.files.Close(h);
  }
}

}  // namespace vortan::tools
