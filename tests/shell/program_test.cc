/*
 * Runs the whole program against an in-memory platform and checks what it shows, stores and
 * reports. A test first fills the files, the environment and a keyboard script of keys, idle
 * passes and callbacks; the program then plays that script to its end. Callbacks copy screen rows
 * while the program is still running, and the expectations are checked after it returns. Tests of
 * the start alone call StartUp and read State instead, without a script.
 */
#include <gtest/gtest.h>

#include "platform/memory_platform.h"
#include "shell/shell.h"
#include "tests/tools/log_fixture.h"

namespace vortan::shell {
namespace {

using platform::MemoryPlatform;

// Ends each line with CR LF, the last one too. The program takes the first line as the title and
// the next fifteen as field labels.
std::string Cfg(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// The colon and the blanks belong to the label. "File No: " fills the nine characters kept for
// label 1, and "By: " the four kept for label 15.
const std::vector<std::string> kLabels = {
    "File No: ", "File Desc: ", "Contact: ", "Company: ", "Project: ", "Type: ",       "Phase: ", "Billing: ",
    "Qty: ",     "Phone:   ",   "Ref No:  ", "Status: ",  "Action: ",  "Follow Up:  ", "By: "};

// GoogleTest builds a new fixture for each test, so files and variables do not leak from one test
// to another. Cases looped over inside one test do share them, and have to reset what they change.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    tools::testing::LogFixture log;
    mp.files.PutFile("Q7k.DBF", log.table);
    mp.files.PutFile("Q7k.DBT", log.memo);
    std::vector<std::string> cfg = {"ACTIVITY LOG"};
    cfg.insert(cfg.end(), kLabels.begin(), kLabels.end());
    mp.files.PutFile("Q7FNAMES.CFG", Cfg(cfg));
    // The afternoon hour tells two formats apart: the status line shows 01:05:09, while a stored
    // record gets 13:05.
    mp.clock.Set(2026, 12, 20, 13, 5, 9);
  }

  // The lookup reads env when it is called, so a test may set variables until the program asks for
  // them. It captures the fixture, which must outlive the program. An unset name gives nullopt,
  // which is not the same as an empty value.
  Environment Env() {
    return [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  }

  // Runs the program over the script; `check` runs where the script says.
  void Run(const std::vector<std::string>& args = {}) {
    Program program(mp.platform, Env());
    // Zero is also the result of a run that stops early, as with too little memory or a missing
    // log, so it does not prove success alone. Tests that care look at the screen, the files or
    // ErrorLine.
    EXPECT_EQ(program.ProgramMain(args), 0);
    EXPECT_EQ(mp.keyboard.overruns, 0);
  }

  std::string Row(int row) { return mp.screen.RowText(row); }
  // Gives one letter per screen cell, so attributes can be compared by column. Capitals stand for
  // the colour set and small letters for the monochrome one. Row text is UTF-8, where a frame
  // character takes three bytes, so offsets into Row and Attrs differ.
  std::string Attrs(int row) {
    return mp.screen.RowAttrs(row,
                              {{0x71, 'N'}, {0x74, 'H'}, {0x6F, 'D'}, {0x07, 'n'}, {0x0F, 'h'}, {0x70, 'd'}});
  }

  MemoryPlatform mp;
  std::map<std::string, std::string> env;
};

TEST_F(ProgramTest, FrameStatusAndMenuInColour) {
  std::vector<std::string> rows, attrs;
  mp.keyboard.IdlePasses(3);
  // Rows are copied from inside the script because the program has already left when Run returns.
  // rows[0] is screen row 1.
  mp.keyboard.Then([&] {
    for (int r = 1; r <= 25; ++r) {
      rows.push_back(Row(r));
      attrs.push_back(Attrs(r));
    }
  });
  mp.keyboard.Type("<Esc>");
  Run();
  // An assertion that stops the test is needed here: if the callback did not run, the indexing
  // below would read past an empty vector.
  ASSERT_EQ(rows.size(), 25u);
  const std::string title = " ACTIVITY LOG VORTAN ver 1.02 ";  // 30 characters, from column 26
  EXPECT_EQ(
      rows[0], "╒" +
                   [] {
                     // The line character is three bytes long, so a string cannot be filled with
                     // it as a single char; it is appended in a loop.
                     std::string s;
                     for (int i = 0; i < 24; ++i) s += "═";
                     return s;
                   }() +
                   title +
                   [] {
                     std::string s;
                     for (int i = 0; i < 24; ++i) s += "═";
                     return s;
                   }() +
                   "╕");
  // The corner and 24 line characters make 25 cells, the title 30 and the right side 25, which
  // fills the 80 columns.
  EXPECT_EQ(attrs[0], "N" + std::string(24, 'N') + std::string(30, 'D') + std::string(25, 'N'));
  EXPECT_EQ(rows[1], "│ Start: 01/01/80 • 00:00  Stop: 01/01/80 • 00:00   ET: 00:00   Time: 01:05:09 │");
  // Labels and the bullets between date and time are highlighted, values are not. The blank after
  // "Time:" already counts as value: 8 cells of label, then 11 for the blank, the clock, a blank
  // and the frame.
  EXPECT_EQ(attrs[1], "NN" + std::string(7, 'H') + std::string(8, 'N') + "HHH" + std::string(5, 'N') +
                          std::string(8, 'H') + std::string(8, 'N') + "HHH" + std::string(5, 'N') +
                          std::string(7, 'H') + std::string(5, 'N') + std::string(8, 'H') +
                          std::string(11, 'N'));
  // The length is in bytes: 3 for the corner and 27 times 3 for the line, 84 in all.
  EXPECT_EQ(
      rows[10].substr(0, 3 + 27 * 3), "╞" + [] {
        std::string s;
        for (int i = 0; i < 27; ++i) s += "═";
        return s;
      }());
  EXPECT_NE(rows[10].find("< MEMO FIELD >"), std::string::npos);
  EXPECT_EQ(rows[22],
            "│" + std::string(24, ' ') + "Press the <F1> key for help." + std::string(26, ' ') + "│");
  EXPECT_EQ(rows[23], "│" + std::string(15, ' ') + "[ESC] exit • Find <OFF>• Timer <OFF>• Browse <OFF>" +
                          std::string(13, ' ') + "│");
  // Only the keys to press are highlighted: ESC, then the first letters of Find, Timer and Browse.
  // The first 17 plain cells are the frame, 15 blanks and the bracket.
  EXPECT_EQ(attrs[23], std::string(17, 'N') + "HHH" + std::string(9, 'N') + "H" + std::string(11, 'N') + "H" +
                           std::string(12, 'N') + "H" + std::string(25, 'N'));
  EXPECT_EQ(rows[24].substr(0, 3), "╘");
}

TEST_F(ProgramTest, MonochromeAttributes) {
  // Mode 7 is the monochrome text mode of the PC. It is set before the program starts, which then
  // draws with the other attribute set.
  mp.screen.videoMode = 7;
  std::string title, status, label;
  mp.keyboard.IdlePasses(2);
  mp.keyboard.Then([&] {
    title = Attrs(1);
    status = Attrs(2);
  });
  mp.keyboard.Type("<Esc>");
  Run();
  // Attribute strings have one byte per cell, so index 25 is column 26, where the title starts in
  // colour as well.
  EXPECT_EQ(title.substr(25, 30), std::string(30, 'd'));
  EXPECT_EQ(title.substr(0, 25), std::string(25, 'n'));
  EXPECT_EQ(status.substr(2, 7), "hhhhhhh");
  EXPECT_EQ(status.substr(9, 8), "nnnnnnnn");
}

TEST_F(ProgramTest, QuickHelpShowsAndErasesWithoutActingOnItsKey) {
  std::string during, after23, after10;
  mp.keyboard.Type("<F1>");
  mp.keyboard.IdlePasses(1);
  // The copy is taken while the help is up. Row 23 is included because the help has to replace the
  // <F1> prompt that stands there.
  mp.keyboard.Then([&] { during = Row(4) + "\n" + Row(11 - 1) + "\n" + Row(23); });
  mp.keyboard.Type("T");  // dismisses the help; must not start a record
  mp.keyboard.Then([&] {
    after10 = Row(10);
    after23 = Row(23);
  });
  mp.keyboard.Type("<Esc>");
  Run();
  EXPECT_NE(during.find("The 'T' key starts up a record and the timer, and 'Ctrl-T' abandons it."),
            std::string::npos);
  EXPECT_NE(during.find("<press any key to resume>"), std::string::npos);
  EXPECT_EQ(during.find("Press the <F1>"), std::string::npos);
  EXPECT_EQ(after10, "│" + std::string(78, ' ') + "│");
  EXPECT_FALSE(mp.screen.At(2, 48).Char == 'N');  // the timer toggle never went on
}

TEST_F(ProgramTest, OtherKeysLeaveTheWorkAreaAlone) {
  std::string row5;
  mp.keyboard.IdlePasses(1);
  mp.keyboard.Then([&] { mp.screen.WriteAt("keep me", 5, 10, 0x71); });
  mp.keyboard.Type("x7<Enter><Down>");
  mp.keyboard.Then([&] { row5 = Row(5); });
  mp.keyboard.Type("<Esc>");
  Run();
  // Column 10 is byte 11 of the row text, since the frame in column 1 takes three bytes.
  EXPECT_EQ(row5.substr(11, 7), "keep me");
}

// Esc inside an entry parks it, and Esc on the menu then asks. N must take the question away and
// bring the reminder back; Y leaves with a notice.
TEST_F(ProgramTest, EscWithAParkedEntryAsksBeforeLeaving) {
  std::string reminders, afterNo, notice;
  mp.keyboard.Type("T<Esc>");  // park the new entry
  mp.keyboard.IdlePasses(1);
  mp.keyboard.Then([&] { reminders = Row(6) + Row(7); });
  mp.keyboard.Type("<Esc>N");
  mp.keyboard.IdlePasses(1);
  mp.keyboard.Then([&] { afterNo = Row(6) + Row(7); });
  mp.keyboard.Type("<Esc>Y");
  // The notice is seen only during the pause before the end, so it is copied from the pause hook.
  // A later pause overwrites an earlier copy, which leaves the last one.
  mp.speaker.onPause = [&](int) { notice = Row(6); };
  Run();
  EXPECT_NE(reminders.find("you have ESCAPED from a record edit"), std::string::npos);
  EXPECT_NE(reminders.find("you must press <T> to resume"), std::string::npos);
  EXPECT_NE(afterNo.find("you must press <T> to resume"), std::string::npos);
  EXPECT_EQ(afterNo.find("ABANDON"), std::string::npos);
  // The frame takes 3 bytes and columns 2 to 15 another 14, so column 16 begins at byte 17.
  EXPECT_EQ(notice.find("EXITING BACK TO DOS.... TIMER IS NOW TOGGLED OFF! "), 3u + 14u);  // column 16
  EXPECT_EQ(mp.speaker.pauses.back(), 2000);
}

// The times must come from the clock at the moment of the key. A value left behind by drawing the
// status line would not exist yet.
TEST_F(ProgramTest, KeysTypedAheadOfTheClockStillStampTheTimes) {
  // No idle pass at all: the status line has never been drawn when T and
  // Ctrl-Enter arrive.
  mp.keyboard.Type("TA-1<CtrlEnter><Esc>");
  Run();
  const std::string table = mp.files.FileBytes("Q7k.DBF");
  // A second default fixture has the same layout as the one that wrote the file, so its offsets
  // fit the changed table.
  tools::testing::LogFixture layout;
  const std::size_t record = layout.RecordOffset(1);
  auto field = [&](std::string_view name, std::size_t width) {
    return table.substr(record + tools::testing::LogFixture::FieldOffset(name), width);
  };
  // The width of 4 takes in one byte after the typed text, which shows that the field is padded
  // with a blank.
  EXPECT_EQ(field("FN01", 4), "A-1 ");
  EXPECT_EQ(field("STARTTIME", 5), "13:05");
  EXPECT_EQ(field("STOPTIME", 5), "13:05");
  EXPECT_EQ(field("STARTDATE", 8), "12/20/26");
}

// NETDRIVE naming a server: the program opens the store a backend its main
// registered makes for that address, and stores through it as through the
// files; an address no backend serves ends the run with its line.
TEST_F(ProgramTest, AServerAddressOpensTheStoreOfTheBackendThatServesIt) {
  std::vector<std::string> addresses;
  logrec::StoreBackends backends;
  backends.Register({"Test",
                     {"test://"},
                     [&](const logrec::LogAddress& address, const logrec::StoreOptions& options,
                         const logrec::StoreServices& services) {
                       // The backend gets the full address with its scheme, and the list also
                       // shows that it was asked just once.
                       addresses.push_back(address.location);
                       // This test's server keeps the log in the current folder's files.
                       return logrec::MakeLogStore({"", "Q7k.DBF", "Q7k.DBT"}, options, services, {});
                     }});
  env["NETDRIVE"] = "test://db/log";
  mp.keyboard.Type("TA-1<CtrlEnter><Esc>");
  {
    // The inner block destroys the first program before its files are read and the second program
    // starts.
    Program program(mp.platform, Env(), backends);
    EXPECT_EQ(program.ProgramMain({}), 0);
    EXPECT_EQ(program.ErrorLine(), "");
  }
  EXPECT_EQ(addresses, std::vector<std::string>{"test://db/log"});
  tools::testing::LogFixture layout;
  EXPECT_EQ(mp.files.FileBytes("Q7k.DBF").substr(layout.RecordOffset(1) + layout.FieldOffset("FN01"), 4),
            "A-1 ");

  env["NETDRIVE"] = "other://kim:secret@db/log";
  Program unserved(mp.platform, Env(), backends);
  EXPECT_EQ(unserved.ProgramMain({}), 0);
  // The message repeats only the scheme. The user, password and path of the address must stay out
  // of it, as it can end up on a screen or in a log.
  EXPECT_EQ(unserved.ErrorLine(),
            "vortan: Problem Opening DBF's: Error #3 (other://: no store of this build serves other:// "
            "addresses)");
}

// With nothing parked there is no question and no farewell notice, hence an empty list of pauses.
TEST_F(ProgramTest, EscWithoutAParkedEntryLeavesAtOnce) {
  mp.keyboard.Type("<Esc>");
  Run();
  EXPECT_EQ(mp.speaker.pauses, std::vector<int>{});
}

// A blank, a 30-character title and the 17 characters of the version text would make 48; one is
// cut, so 47 remain. A line ends at its CR and the byte after it is dropped unseen. That is why a
// second CR vanishes and an LF without a CR stays in the label.
TEST_F(ProgramTest, ConfigurationLinesAreCutToTheirCapacities) {
  struct Case {
    std::string cfg;
    std::string title;
    std::string label1;
    std::string label15;
  } cases[] = {
      // A 30-character title loses the last blank of the version text.
      {Cfg({std::string(30, 'T'), "File No: "}), " " + std::string(30, 'T') + " VORTAN ver 1.02",
       "File No: ", ""},
      // A 100-character line keeps 80, then its capacity.
      {Cfg({"T", std::string(100, 'x')}), " T VORTAN ver 1.02 ", std::string(9, 'x'), ""},
      // CR CR: the second CR is the dropped byte.
      {"A\r\rB\r\n", " A VORTAN ver 1.02 ", "B", ""},
      // Label 15 keeps 4 characters; a tab and a lone LF stay in a line.
      {Cfg({"T", "a\tb\nc", "", "", "", "", "", "", "", "", "", "", "", "", "", "By: xyz"}),
       " T VORTAN ver 1.02 ", "a\tb\nc", "By: "},
      // A file that ends early leaves the rest empty.
      {"Short", " Short VORTAN ver 1.02 ", "", ""},
  };
  for (const Case& c : cases) {
    mp.files.PutFile("Q7FNAMES.CFG", c.cfg);
    Program program(mp.platform, Env());
    ASSERT_TRUE(program.StartUp({}));
    const auto& config = program.State().Config;
    EXPECT_EQ(config.ScreenTitle, c.title) << c.cfg;
    EXPECT_EQ(config.FieldLabels[0], c.label1) << c.cfg;
    EXPECT_EQ(config.FieldLabels[14], c.label15) << c.cfg;
    // The missing-file warning pauses, so no pause means the file was found and read.
    EXPECT_EQ(mp.speaker.pauses.size(), 0u);
  }
}

TEST_F(ProgramTest, MissingConfigurationWarnsAndGoesOn) {
  // The bell, the warning, an empty line and the title come in this order. The title has two
  // leading blanks: one of its own and the one before VORTAN, with nothing between them.
  const std::vector<std::string> expected = {"\x07", "Warning! The Q7FNAMES.CFG file was not found and read!",
                                             "", "  VORTAN ver 1.02 "};
  MemoryPlatform empty;
  Program missing(empty.platform, Env());
  // A missing configuration is not fatal: StartUp still returns true after the warning.
  ASSERT_TRUE(missing.StartUp({}));
  EXPECT_EQ(missing.State().Config.ScreenTitle, "  VORTAN ver 1.02 ");
  EXPECT_EQ(empty.screen.consoleLines, expected);
  EXPECT_EQ(empty.speaker.pauses, std::vector<int>{2000});
}

// The current folder first, then the log's folder; a file the user may
// only read (the usual case for a shared one) is read all the same.
TEST_F(ProgramTest, ConfigurationFromTheCurrentFolderElseTheLogFolder) {
  struct Case {
    const char* name;
    bool here;
    bool inLogFolder;
    bool readOnly;
    std::optional<std::string> netdrive;
    std::string title;
  } cases[] = {
      {"here only", true, false, false, "/log", " HERE VORTAN ver 1.02 "},
      {"both: here wins", true, true, false, "/log", " HERE VORTAN ver 1.02 "},
      {"log folder only", false, true, false, "/log", " SHARED VORTAN ver 1.02 "},
      {"log folder given with its slash", false, true, false, "/log/", " SHARED VORTAN ver 1.02 "},
      {"read-only here", true, false, true, "/log", " HERE VORTAN ver 1.02 "},
      {"read-only in the log folder", false, true, true, "/log", " SHARED VORTAN ver 1.02 "},
      {"log folder only, NETDRIVE unset", false, true, false, std::nullopt, "  VORTAN ver 1.02 "},
  };
  for (const Case& c : cases) {
    // A platform per case keeps the files of one case from the next. The variables live in the
    // fixture, so NETDRIVE is erased and set anew below.
    MemoryPlatform p;
    p.files.AddFolder("/log");
    if (c.here) p.files.PutFile("Q7FNAMES.CFG", Cfg({"HERE", "Here 1"}));
    if (c.inLogFolder) p.files.PutFile("/log/Q7FNAMES.CFG", Cfg({"SHARED", "Shared 1"}));
    if (c.readOnly) {
      p.files.SetReadOnly(c.here ? "Q7FNAMES.CFG" : "/log/Q7FNAMES.CFG", true);
    }
    env.erase("NETDRIVE");
    if (c.netdrive) env["NETDRIVE"] = *c.netdrive;
    Program program(p.platform, Env());
    ASSERT_TRUE(program.StartUp({})) << c.name;
    EXPECT_EQ(program.State().Config.ScreenTitle, c.title) << c.name;
    // The title with nothing between its two blanks is the sign that neither folder gave a file;
    // the last case gets it because an unset NETDRIVE names no second folder.
    const bool found = c.title != "  VORTAN ver 1.02 ";
    EXPECT_EQ(p.speaker.pauses.size(), found ? 0u : 1u) << c.name;
    if (found) {
      EXPECT_EQ(program.State().Config.FieldLabels[0], c.here ? "Here 1" : "Shared 1") << c.name;
    }
    EXPECT_EQ(p.files.OpenHandles(), 0) << c.name;
  }
}

// StartUp looks at the first argument alone and ignores what it does not know, so "x" before "/N"
// leaves network mode off. Refusing such arguments is the work of CheckArguments.
TEST_F(ProgramTest, CommandLineAndDataFolder) {
  struct Case {
    std::vector<std::string> args;
    bool network;
  } cases[] = {{{}, false},       {{"/N"}, true}, {{"/n"}, true},      {{"/X"}, false},
               {{"/NET"}, false}, {{"N"}, false}, {{"x", "/N"}, false}};
  for (const Case& c : cases) {
    Program program(mp.platform, Env());
    ASSERT_TRUE(program.StartUp(c.args));
    EXPECT_EQ(program.State().Log.NetworkMode, c.network) << (c.args.empty() ? "" : c.args[0]);
  }

  struct Folder {
    std::optional<std::string> netdrive;
    std::string table;
  } folders[] = {{std::nullopt, "Q7k.DBF"},
                 {"/srv/log/", "/srv/log/Q7k.DBF"},
                 {"/srv/log", "/srv/log/Q7k.DBF"},
                 {"/home/alice/shared/activity-log/", "/home/alice/shared/activity-log/Q7k.DBF"}};
  for (const Folder& f : folders) {
    if (f.netdrive) {
      env["NETDRIVE"] = *f.netdrive;
    } else {
      env.erase("NETDRIVE");
    }
    Program program(mp.platform, Env());
    ASSERT_TRUE(program.StartUp({}));
    EXPECT_EQ(program.State().Config.TablePath, f.table);
    // The memo file stands beside the table and differs only in its extension, so the last three
    // characters are exchanged: Q7k.DBF gives Q7k.DBT.
    EXPECT_EQ(program.State().Config.MemoPath, f.table.substr(0, f.table.size() - 3) + "DBT");
  }

  // A folder name of 5001 characters is too long. StartUp must return false and name the variable,
  // not go on with a shortened path.
  env["NETDRIVE"] = "/" + std::string(5000, 'd');
  Program tooLong(mp.platform, Env());
  EXPECT_FALSE(tooLong.StartUp({}));
  EXPECT_NE(mp.screen.consoleLines.back().find("NETDRIVE"), std::string::npos);
}

// The user's settings file: its log stands in for an unset NETDRIVE (a set
// one wins), network = yes is /N, and a bad line is told before the screen.
TEST_F(ProgramTest, TheSettingsFileGivesTheLogAndNetworkMode) {
  env["XDG_CONFIG_HOME"] = "/cfg";
  mp.files.AddFolder("/cfg/vortan");
  mp.files.PutFile("/cfg/vortan/config", "log = /srv/log\nnetwork = yes\nnetwork drive\n");
  // The fixture leaves NETDRIVE unset, and the erase states that this part depends on it. The
  // third line of the file has no equals sign and is the one told.
  env.erase("NETDRIVE");
  {
    Program program(mp.platform, Env());
    ASSERT_TRUE(program.StartUp({}));
    EXPECT_EQ(program.State().Config.TablePath, "/srv/log/Q7k.DBF");
    EXPECT_TRUE(program.State().Log.NetworkMode);
    // The problem must be the first console line, ahead of any other message of the start.
    EXPECT_EQ(mp.screen.consoleLines.front(),
              "vortan: /cfg/vortan/config: line 3: not a setting (write key = value)");
  }
  // NETDRIVE replaces only the log folder; network is still taken from the file, which now says
  // no. A new program is needed because the settings are read in StartUp.
  env["NETDRIVE"] = "/other";
  mp.files.PutFile("/cfg/vortan/config", "log = /srv/log\nnetwork = no\n");
  Program program(mp.platform, Env());
  ASSERT_TRUE(program.StartUp({}));
  EXPECT_EQ(program.State().Config.TablePath, "/other/Q7k.DBF");
  EXPECT_FALSE(program.State().Log.NetworkMode);
}

TEST_F(ProgramTest, NotEnoughMemoryStopsBeforeAnythingElse) {
  // A largest free block of 4095 is already too small. The exact list below shows that the program
  // stops before the configuration is looked for, as no other line is printed.
  mp.memory.largestFreeBlock = 4095;
  mp.keyboard.IdlePasses(3);
  mp.keyboard.Type("x");
  Run();
  const std::vector<std::string> expected = {"\x07", "Not enough memory to run program.", "\x07",
                                             "Press any key."};
  EXPECT_EQ(mp.screen.consoleLines, expected);
  // The x stays in the queue: the program only sees that a key is there and leaves it for whoever
  // reads next.
  EXPECT_EQ(mp.keyboard.Pending(), 1u);  // waited for, not read
}

TEST_F(ProgramTest, MissingLogEndsTheRunWithTheErrorLine) {
  mp.files.AddFolder("/empty");
  env["NETDRIVE"] = "/empty/";
  // The program is made here and not through Run, because its ErrorLine is needed after the main
  // function returns.
  Program program(mp.platform, Env());
  EXPECT_EQ(program.ProgramMain({}), 0);
  EXPECT_NE(program.ErrorLine().find("/empty/Q7k.DBF"), std::string::npos);
  EXPECT_NE(mp.screen.RowText(15).find(" Error #2."), std::string::npos)
      << mp.screen.RowText(15) << program.ErrorLine();
  EXPECT_EQ(mp.speaker.pauses.back(), 3000);
}

// The first frame already holds the clock, so a terminal never shows the
// status line's dots while the program waits for its first key.
TEST_F(ProgramTest, TheFrameAppearsWithTheClockInIt) {
  std::string status;
  mp.keyboard.Then([&] { status = Row(2); });  // before any idle pass
  mp.keyboard.Type("<Esc>");
  Run();
  // The last digit of the seconds is left open, so the test does not depend on the exact second
  // shown.
  EXPECT_NE(status.find("Time: 01:05:0"), std::string::npos) << status;
  EXPECT_EQ(status.find(".."), std::string::npos) << status;
}

}  // namespace
}  // namespace vortan::shell
