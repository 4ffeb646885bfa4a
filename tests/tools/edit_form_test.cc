// edit --editor: the form read back line by line, the editor's words, and
// the command with a scripted editor over in-memory files: a change stored
// as edit stores it, a refused form reopened with its reasons until it is
// valid or saved unchanged, the lost-update refusal, a form file that is
// private and gone afterwards.
#include <gtest/gtest.h>

#include "tests/tools/log_fixture.h"
#include "tests/tools/tool_test_env.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

using testing::LogFixture;

// Only three labels are set; the other entries stay empty strings. Names the form can't use as
// they stand are adapted: "File No:" loses its closing colon, and "Date", which would clash with
// the stamp line, gives way to the field name FN03.
std::array<std::string, kTextFieldCount> Names() {
  std::array<std::string, kTextFieldCount> labels;
  labels[0] = "File No:";
  labels[1] = "Ref: old";  // a colon inside a label
  labels[2] = "Date";      // would read as the stamp's line
  return FormNames(ColumnNames(labels, kExportColumns));
}

TEST(EditForm, ReadsBackWhatItShowsAndEachLineGiven) {
  const auto names = Names();
  EXPECT_EQ(names[0], "File No");
  EXPECT_EQ(names[1], "Ref: old");
  EXPECT_EQ(names[2], "FN03");
  RecordForm shown;
  shown.fields[0] = "A-1";
  shown.fields[1] = "x";
  shown.date = "2026-12-18";
  shown.start = "09:15";
  // A blank line and a line starting with # both have to survive, since # marks a comment only
  // above the memo separator; the "# c" line further down is skipped there.
  shown.memo = "one \xC3\xBC\n\n# not a comment here";
  const std::string text = FormText(names, shown, "title");
  RecordForm back = shown;
  std::vector<std::string> reasons;
  // The message is built only when the read fails, so front() is never called on the empty list of
  // a successful read.
  ASSERT_TRUE(ReadForm(text, names, back, reasons)) << reasons.front();
  EXPECT_EQ(back, shown);

  // Lines in any letter case, by field name too, CR LF ends, lines left out.
  back = shown;
  // A name is matched as a whole, not cut at the first colon: "REF: OLD: y" belongs to the label
  // "Ref: old" and leaves "y" as its value. Blanks around a value are dropped, so "  B-2 " reads
  // as "B-2".
  ASSERT_TRUE(ReadForm("# c\r\nfile no:  B-2 \r\nREF: OLD: y\r\nfn03: z\r\nstop: 10:00\r\n--- memo\r\nm\r\n",
                       names, back, reasons));
  EXPECT_EQ(back.fields[0], "B-2");
  EXPECT_EQ(back.fields[1], "y");
  EXPECT_EQ(back.fields[2], "z");
  // The text has no date line, so the value already in the form passed to ReadForm stays.
  EXPECT_EQ(back.date, "2026-12-18");
  EXPECT_EQ(back.stop, "10:00");
  // The line end that closes the form is not part of the memo: "m\r\n" gives "m".
  EXPECT_EQ(back.memo, "m");
}

TEST(EditForm, EachBadLineIsNamed) {
  const auto names = Names();
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"Client: Acme\n--- memo\n", "line 1: no field is called Client"},
      {"just words\n--- memo\n", "line 1: not \"name: value\""},
      {"start: 09:00\nSTART: 10:00\n--- memo\n", "line 2: start is given twice"},
      {"start: 09:00\n", "is missing, so the memo cannot be told"},
  };
  // Form and reasons start fresh for each case. Exactly one reason is expected, so the good lines
  // around a bad one must add none; the ASSERT also guards the index into reasons.
  for (const Case& c : cases) {
    RecordForm form;
    std::vector<std::string> reasons;
    EXPECT_FALSE(ReadForm(c.text, names, form, reasons)) << c.text;
    ASSERT_EQ(reasons.size(), 1u) << c.text;
    EXPECT_NE(reasons[0].find(c.reason), std::string::npos) << reasons[0];
  }
  // The reasons of a round replace those of the one before.
  const std::string once = FormWithReasons("a: b\n", {"first"});
  // The input already carries the "#!" line of the first round. That line must go while the user's
  // own "a: b" stays last and on a line of its own.
  const std::string twice = FormWithReasons(once, {"second"});
  EXPECT_EQ(twice.find("first"), std::string::npos);
  EXPECT_NE(twice.find("#! second\n"), std::string::npos);
  EXPECT_TRUE(twice.ends_with("\na: b\n"));
}

TEST(EditForm, TheEditorIsVisualThenEditorThenViSplitOnBlanks) {
  testing::ToolTestEnv t;
  // Built once, before any variable is set; the later changes to the environment are still seen
  // through it.
  ToolEnv env = t.Env();
  EXPECT_EQ(EditorWords(env), std::vector<std::string>{"vi"});
  t.environment["EDITOR"] = "  emacs\t-nw  ";
  EXPECT_EQ(EditorWords(env), (std::vector<std::string>{"emacs", "-nw"}));
  t.environment["VISUAL"] = "code --wait 'a b'";
  // Quotes are not interpreted: 'a b' comes apart at the blank and each half keeps its quote mark.
  EXPECT_EQ(EditorWords(env), (std::vector<std::string>{"code", "--wait", "'a", "b'"}));
  t.environment["VISUAL"] = " ";
  // A VISUAL of nothing but blanks yields no words, so EDITOR is used as if VISUAL were unset.
  EXPECT_EQ(EditorWords(env), (std::vector<std::string>{"emacs", "-nw"}));
}

class EditInEditor : public ::testing::Test, protected testing::ToolTestEnv {
 protected:
  EditInEditor() {
    clock.Set(2026, 12, 20, 18, 0);
    environment["HOME"] = "/home/kim";
    files.AddFolder("/home/kim");
    LogFixture log;
    log.Add({{"FN01", "A-100"},
             {"FN15", "kim"},
             {"STARTDATE", "12/14/26"},
             {"STARTTIME", "09:15"},
             {"STOPDATE", "12/14/26"},
             {"STOPTIME", "10:40"},
             {"ELAPSETIME", "01:25"}},
            "caf\x82 memo\r\nline two");
    log.Add({{"FN01", "B-7"}, {"STARTDATE", "12/19/26"}, {"STARTTIME", "13:00"}});
    Put(log);
    // Taken after Put, as the baseline for the checks that nothing was written.
    table = files.FileBytes("/log/Q7k.DBF");
  }
  // The editor: each run hands the form to the next step, which returns the
  // new text (or the same to save it unchanged).
  void Editor(std::vector<std::function<std::string(const std::string&)>> steps) {
    // The steps are captured by value because the lambda runs long after Editor has returned. The
    // form's path is the last argument, after any options of the editor.
    programs.play = [this, steps](const std::vector<std::string>& argv) {
      const std::string& path = argv.back();
      forms.push_back(files.FileBytes(path));
      // A run beyond the last step fails with status 99, which ends a reopening loop that would
      // otherwise go on. An empty list makes the very first run fail.
      if (forms.size() > steps.size()) return 99;
      files.PutFile(path, steps[forms.size() - 1](forms.back()));
      return 0;
    };
  }
  // Replaces the first match only. A missing text fails the test but returns the form unchanged,
  // so the scripted run still finishes.
  static std::function<std::string(const std::string&)> Replace(std::string from, std::string to) {
    return [from, to](const std::string& form) {
      std::string text = form;
      const std::size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
      return text;
    };
  }
  std::string Field(int recNo, std::string_view name) const {
    std::string v = logrec::testing::TableView(files.FileBytes("/log/Q7k.DBF")).Field(recNo, name);
    // For an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
    // is an empty string.
    return v.substr(0, v.find_last_not_of(' ') + 1);
  }
  // Follows the block number in the record's MEMOFLD, reading both files anew, so it finds a memo
  // that has moved to other blocks.
  std::string MemoOf(int recNo) const {
    return logrec::testing::MemoView(files.FileBytes("/log/Q7k.DBT"))
        .At(logrec::testing::TableView(files.FileBytes("/log/Q7k.DBF")).Field(recNo, "MEMOFLD"));
  }
  int Edit(std::vector<std::string> args) {
    args.push_back("/log");
    return ToolTestEnv::Run(RunEdit, args);
  }
  const std::string stateFolder = "/home/kim/.local/state/vortan";
  std::vector<std::string> forms;  // as each run of the editor found it
  std::string table;
};

TEST_F(EditInEditor, TheFormsChangesAreStoredAsEditStoresThem) {
  environment["VISUAL"] = "vi -n";
  Editor({[](const std::string& form) {
    std::string text = Replace("FN01: A-100", "FN01: A-101 \xC3\xA9")(form);
    text = Replace("stop: 10:40", "stop: 11:10")(text);
    return Replace("line two", "zwei \xC3\x9F \xC2\xBD")(text);
  }});
  ASSERT_EQ(Edit({"1", "--editor"}), kExitOk) << err.str();
  EXPECT_EQ(out.str(), "record 1 changed\n");
  ASSERT_EQ(programs.runs.size(), 1u);
  EXPECT_EQ(programs.runs[0][0], "vi");
  EXPECT_EQ(programs.runs[0][1], "-n");
  const std::string& path = programs.runs[0][2];
  EXPECT_TRUE(path.starts_with(stateFolder + "/edit-1")) << path;
  EXPECT_FALSE(files.Exists(path));
  // What the form showed: the fields, the stamps and the memo in UTF-8.
  EXPECT_NE(forms[0].find("\nFN01: A-100\nFN02: \n"), std::string::npos) << forms[0];
  EXPECT_NE(forms[0].find("\ndate: 2026-12-14\nstart: 09:15\nstop: 10:40\n"), std::string::npos);
  // The stored memo has byte 82 and CR LF; the form shows UTF-8 and plain LF, with one line end
  // added after the last line.
  EXPECT_TRUE(forms[0].ends_with("---\ncaf\xC3\xA9 memo\nline two\n")) << forms[0];

  EXPECT_EQ(Field(1, "FN01"), "A-101 \x82");
  EXPECT_EQ(Field(1, "STOPTIME"), "11:10");
  // From 09:15 to the new stop 11:10 is 01:55; the form has no line for it, it follows from the
  // stamps.
  EXPECT_EQ(Field(1, "ELAPSETIME"), "01:55");
  EXPECT_EQ(Field(1, "STARTTIME"), "09:15");
  // The way back: LF becomes CR LF, the closing line end is dropped, and each UTF-8 character
  // becomes a single byte again.
  EXPECT_EQ(MemoOf(1), "caf\x82 memo\r\nzwei \xE1 \xAB");
  EXPECT_EQ(Field(2, "FN01"), "B-7");
}

TEST_F(EditInEditor, ARefusedFormIsReopenedWithItsReasonsUntilItIsValid) {
  // The second step looks for "start: 25:00", so it also proves that the reopened form keeps the
  // refused text rather than the record's old value.
  Editor({Replace("start: 09:15", "start: 25:00"), [](const std::string& form) {
            EXPECT_TRUE(form.starts_with("#! Not stored")) << form;
            EXPECT_NE(form.find("#! date, start, stop: "), std::string::npos) << form;
            return Replace("start: 25:00", "start: 09:00")(form);
          }});
  ASSERT_EQ(Edit({"1", "--editor"}), kExitOk) << err.str();
  EXPECT_EQ(forms.size(), 2u);
  EXPECT_EQ(Field(1, "STARTTIME"), "09:00");
  // 09:00 to the untouched stop at 10:40.
  EXPECT_EQ(Field(1, "ELAPSETIME"), "01:40");
}

// Saving unchanged is a success when the form was never refused, but a usage error after a
// refusal, because the user's changes are then lost. Extra blanks around a value do not count as a
// change.
TEST_F(EditInEditor, NothingIsWrittenForAFormSavedUnchangedOrAnEditorThatFails) {
  auto same = [](const std::string& form) { return form; };
  struct Case {
    std::vector<std::function<std::string(const std::string&)>> steps;
    int exit;
    const char* said;
  } cases[] = {
      {{same}, kExitOk, "record 1 unchanged"},
      {{Replace("FN01: A-100", "FN01:   A-100  ")}, kExitOk, "record 1 unchanged"},
      {{Replace("FN02: ", "Client: x"), same},
       kExitUsage,
       "the form was saved unchanged; nothing was written"},
      {{Replace("FN02: ", "FN02: " + std::string(40, 'x')), same}, kExitUsage, "saved unchanged"},
      {{Replace("FN02: ", "FN02: x\x01")},
       kExitUsage,
       "ended with status 99"},  // refused, then the editor fails
      {{}, kExitUsage, "the editor 'vi' ended with status 99; nothing was written"},
  };
  for (const Case& c : cases) {
    // Editor picks its step by the size of forms, so the list must be emptied before each new
    // script.
    forms.clear();
    Editor(c.steps);
    EXPECT_EQ(Edit({"1", "--editor"}), c.exit) << err.str();
    EXPECT_NE((out.str() + err.str()).find(c.said), std::string::npos) << out.str() << err.str();
    EXPECT_EQ(files.FileBytes("/log/Q7k.DBF"), table);
  }
  // Every reason of a form at once, each line's.
  forms.clear();
  // Three faults in one save: a euro sign in FN02, an unknown name, and 80 characters in FN03. The
  // second run saves unchanged to end the loop, and its form is the one that carries the reasons.
  Editor({[](const std::string& form) {
            return Replace("FN03: ", "Client: x\nFN03: " +
                                         std::string(80, 'x'))(Replace("FN02: ", "FN02: \xE2\x82\xAC")(form));
          },
          same});
  EXPECT_EQ(Edit({"1", "--editor"}), kExitUsage);
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_NE(forms[1].find("\n#! FN02: "), std::string::npos) << forms[1];
  EXPECT_NE(forms[1].find("\n#! FN03: "), std::string::npos) << forms[1];
  EXPECT_NE(forms[1].find("no field is called Client"), std::string::npos) << forms[1];

  programs.play = nullptr;  // no such program
  EXPECT_EQ(Edit({"1", "--editor"}), kExitUsage);
  // Changes on the command line beside the form, and a deleted record.
  EXPECT_EQ(Edit({"1", "--editor", "FN01=x"}), kExitUsage);
  EXPECT_EQ(Edit({"1", "--editor", "--stop", "11:00"}), kExitUsage);
  EXPECT_EQ(ToolTestEnv::Run(RunDelete, {"2", "/log"}), kExitOk);
  EXPECT_EQ(Edit({"2", "--editor"}), kExitUsage);
  EXPECT_NE(err.str().find("is deleted"), std::string::npos);
}

TEST_F(EditInEditor, ARecordChangedWhileTheFormWasOpenIsNotOverwritten) {
  // The other command runs inside the editor call, after edit has read the record and before it
  // writes. It has its own output streams, so err holds only the messages of the outer command.
  programs.play = [this](const std::vector<std::string>& argv) {
    // Another command changes the record meanwhile.
    std::ostringstream o, e;
    ToolEnv other = SecondCommand(o, e);
    EXPECT_EQ(RunEdit(other, std::vector<std::string>{"1", "FN02=theirs", "/log"}), kExitOk) << e.str();
    // The form needs a real change of its own; saved unchanged, it would end without trying to
    // store anything.
    files.PutFile(argv.back(), Replace("FN01: A-100", "FN01: mine")(files.FileBytes(argv.back())));
    return 0;
  };
  EXPECT_EQ(Edit({"1", "--editor"}), kExitChanged);
  EXPECT_NE(err.str().find("Someone Changed Your Record"), std::string::npos) << err.str();
  // The refusal is for the whole record: "mine" is not merged in, although the two commands
  // changed different fields.
  EXPECT_EQ(Field(1, "FN01"), "A-100");
  EXPECT_EQ(Field(1, "FN02"), "theirs");
}

}  // namespace
}  // namespace vortan::tools
