// The entry in progress on disk: the file's round trip, damaged files, the
// atomic replacement under failing file calls, the program keeping what is
// typed and taking it up again after a crash.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/logrec/log_fixture.h"

namespace vortan::logrec {
namespace {

using platform::FileOp;
using testing::LogBuilder;
using testing::Workstation;

// For an all-blank field find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is
// the empty string. Table fields come back at their full stored width, which is why the tests trim
// them before comparing.
std::string Trimmed(std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

// Every byte a text can hold, the ones JSON must escape among them.
std::string AllTextBytes(std::size_t from, std::size_t count) {
  std::string text;
  // The values run from 1 to 255 and then start again at 1, so a zero byte does not occur. From
  // 232 with a count of 68, the text holds 233 to 255 and then 1 to 45.
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>((from + i) % 255 + 1);
  return text;
}

// An entry for a new record, its values picked to be awkward to write as JSON. FN02, FN03, FN04,
// FN05 and FN13 take consecutive stretches (1 to 31, 32 to 98, 99 to 165, 166 to 232, then 233 to
// 255 and on from 1), so together they hold each byte value from 1 to 255.
EntryInProgress NewEntry() {
  EntryInProgress e;
  e.LogFolder = "/srv/logs/\x84quipe";
  // The time counts seconds of the day: 9 * 3600 + 15 * 60 + 7 = 33307, written in the file as
  // 09:15:07. The damaged-text test searches for exactly this date and time, so the two change
  // together.
  e.Start = {textkit::DayNumberOf(17, 12, 2026), 9 * 3600 + 15 * 60 + 7};
  e.FieldPosition = 4;
  e.NewMemoPending = false;
  e.MemoEdited = true;
  LogRecord& r = e.Snapshot.Record;
  r.FN01 = "A-\"1\"\\";
  r.FN02 = AllTextBytes(0, 31);
  r.FN03 = AllTextBytes(31, 67);
  r.FN04 = AllTextBytes(98, 67);
  r.FN05 = AllTextBytes(165, 67);
  r.FN13 = AllTextBytes(232, 68);
  r.FN15 = "J\x94rg";
  r.STARTDATE = "12/17/26";
  r.STARTTIME = "09:15";
  SetMemoText(e.Snapshot.MemoText, "line \xB3 one\r\n\ttab \x01\x7F\xFF", 2);
  return e;
}

// The same entry as a revision of a stored record, which fills the members a new entry leaves at
// their defaults. The damaged-text test edits this one's encoding and depends on its values.
EntryInProgress Revision() {
  EntryInProgress e = NewEntry();
  e.Revising = true;
  // The highest position the decoder takes: the damaged-text test changes it to 16 and expects a
  // refusal.
  e.FieldPosition = 15;
  e.Snapshot.RecNo = 70000;
  // Bytes 0, 7, 14 and so on, cut to eight bits, so index 37 gives 259 - 256 = 3. Neighbours
  // differ, which shows up a shifted or shortened snapshot, and the first byte is the "00" that
  // the damaged-text test turns into "zz".
  for (std::size_t i = 0; i < e.Snapshot.ReadSnapshot.size(); ++i)
    e.Snapshot.ReadSnapshot[i] = static_cast<std::uint8_t>(i * 7);
  e.Snapshot.MemoLoaded = true;
  e.Snapshot.Record.MEMOFLD = "        12";
  e.Snapshot.Record.ELAPSETIME = "01:25";
  e.PreviousElapsed = {1, 25, 0};
  e.RevisionStartTime = "14:00";
  e.RevisionStartDate = "12/18/26";
  e.MemoBlocksAtStart = 3;
  e.Start.utcOffset = 3600;  // taken by the program's clock; a new entry's start has none
  return e;
}

// A revision being stored: what its record and memo will hold.
EntryInProgress BeingStored() {
  EntryInProgress e = Revision();
  e.Storing = {.Active = true,
               .Rewrite = true,
               .RecNo = 7,
               .Record = e.Snapshot.Record,
               .WithMemo = false,
               .Memo = AllTextBytes(0, 300),
               .Then = {}};
  e.Storing.Record.STOPTIME = "10:40";
  return e;
}

// A switch being stored: the running entry's record, and the new entry's
// file as it is to be once the record is in the log, byte for byte.
EntryInProgress SwitchBeingStored() {
  EntryInProgress e = BeingStored();
  e.Revising = false;
  e.Storing.Rewrite = false;
  e.Storing.Then = EncodeEntry(NewEntry());
  return e;
}

TEST(EntryFileTest, EveryMemberSurvivesTheRoundTrip) {
  for (const EntryInProgress& e : {NewEntry(), Revision(), BeingStored(), SwitchBeingStored()}) {
    SCOPED_TRACE(e.Revising ? "revision" : "new record");
    const std::string text = EncodeEntry(e);
    EntryInProgress back;
    std::string error;
    ASSERT_TRUE(DecodeEntry(text, back, error)) << error << "\n" << text;
    for (const LogFieldBinding& f : kLogFields)
      EXPECT_EQ((back.Snapshot.Record.*f.member).view(), (e.Snapshot.Record.*f.member).view()) << f.name;
    EXPECT_EQ(MemoTextView(back.Snapshot.MemoText), MemoTextView(e.Snapshot.MemoText));
    EXPECT_EQ(back.Snapshot.ReadSnapshot, e.Snapshot.ReadSnapshot);
    EXPECT_EQ(back.Snapshot.RecNo, e.Snapshot.RecNo);
    EXPECT_EQ(back.Snapshot.MemoLoaded, e.Snapshot.MemoLoaded);
    EXPECT_EQ(back.Start.day, e.Start.day);
    EXPECT_EQ(back.Start.time, e.Start.time);
    EXPECT_EQ(back.Start.utcOffset, e.Start.utcOffset);
    EXPECT_EQ(back.FieldPosition, e.FieldPosition);
    EXPECT_EQ(back.Revising, e.Revising);
    EXPECT_EQ(back.NewMemoPending, e.NewMemoPending);
    EXPECT_EQ(back.MemoEdited, e.MemoEdited);
    EXPECT_EQ(back.MemoBlocksAtStart, e.MemoBlocksAtStart);
    EXPECT_EQ(back.PreviousElapsed.hours, e.PreviousElapsed.hours);
    EXPECT_EQ(back.PreviousElapsed.minutes, e.PreviousElapsed.minutes);
    EXPECT_EQ(back.RevisionStartTime, e.RevisionStartTime);
    EXPECT_EQ(back.RevisionStartDate, e.RevisionStartDate);
    EXPECT_EQ(back.LogFolder, e.LogFolder);
    EXPECT_EQ(back.Storing.Active, e.Storing.Active);
    EXPECT_EQ(back.Storing.Record.STOPTIME.view(), e.Storing.Record.STOPTIME.view());
    EXPECT_EQ(back.Storing.Then, e.Storing.Then);
    EXPECT_EQ(EncodeEntry(back), text) << "the rest of the mark too";
  }
  // The texts read as text: glyphs of code page 437, line breaks escaped.
  const std::string text = EncodeEntry(NewEntry());
  EXPECT_NE(text.find("\"FN15\": \"J\xC3\xB6rg\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"memo\": \"line \xE2\x94\x82 one\\r\\n\\ttab \\u0001\\u007f"), std::string::npos)
      << text;
}

TEST(EntryFileTest, DamagedTextsAreRefused) {
  const std::string good = EncodeEntry(Revision());
  // Damages a fresh copy of the good text at the first match, so the cases don't build on one
  // another. If the encoder's layout changes and the pattern is no longer there, the expectation
  // names it and replace then throws, rather than letting an undamaged text pass as a case.
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = good;
    const std::size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  // Each text breaks one rule: empty, cut off, followed by more text, wrong version or format, a
  // position out of range, a value too long for its field, a character code page 437 lacks, a
  // field left out, bad hex digits, 30 February, a number for a boolean, a time without seconds,
  // and bytes that are no JSON.
  const std::string cases[] = {
      "",
      good.substr(0, good.size() / 2),
      good + "{}",
      replaced("\"version\": 1", "\"version\": 2"),
      replaced("vortan-entry", "something-else"),
      replaced("\"fieldPosition\": 15", "\"fieldPosition\": 16"),
      replaced("\"FN15\": \"J\xC3\xB6rg\"", "\"FN15\": \"Longer than seven\""),
      replaced("\"FN15\": \"J\xC3\xB6rg\"", "\"FN15\": \"\xE2\x82\xAC\""),  // the euro sign
      replaced("\"FN15\": \"J\xC3\xB6rg\",", ""),
      replaced("\"readSnapshot\": \"00", "\"readSnapshot\": \"zz"),
      replaced("\"start\": \"2026-12-17 09:15:07\"", "\"start\": \"2026-02-30 09:15:07\""),
      replaced("\"revision\": true", "\"revision\": 1"),
      replaced("\"previousElapsed\": \"01:25:00\"", "\"previousElapsed\": \"01:25\""),
      "\x1A\x1A\x1A\x1A",
  };
  for (const std::string& text : cases) {
    EntryInProgress e;
    std::string error;
    EXPECT_FALSE(DecodeEntry(text, e, error)) << text.substr(0, 200);
    // A refusal must also say why; the round-trip test prints this text when decoding fails.
    EXPECT_FALSE(error.empty());
  }
}

TEST(EntryFileTest, ItsPlaceFollowsTheStateFolderAndTheLogsRealPath) {
  platform::MemoryFileSystem files;
  files.AddFolder("/log");
  files.AddFolder("/other");
  std::map<std::string, std::string> env = {{"XDG_STATE_HOME", "/st/"}, {"HOME", "/home/u"}};
  // Captures the map by reference, so the changes made to env further down take effect in the
  // later calls.
  auto lookup = [&](const std::string& n) -> std::optional<std::string> {
    auto it = env.find(n);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  EntryFilePaths a, b, c;
  ASSERT_TRUE(LocateEntryFile(files, lookup, "/log/", a));
  EXPECT_EQ(a.folder, "/st/vortan");
  // rfind with position 0 can match at the start alone, so this is a prefix test. The rest of the
  // name depends on the log folder, as the comparison with /other shows.
  EXPECT_EQ(a.file.rfind("/st/vortan/entry-", 0), 0u) << a.file;
  EXPECT_EQ(a.lock, a.file + ".lock");
  ASSERT_TRUE(LocateEntryFile(files, lookup, "/log", b));
  EXPECT_EQ(a.file, b.file) << "one folder, one file";
  ASSERT_TRUE(LocateEntryFile(files, lookup, "/other", c));
  EXPECT_NE(a.file, c.file);
  env["XDG_STATE_HOME"] = "relative/state";  // not to be used
  ASSERT_TRUE(LocateEntryFile(files, lookup, "/log", c));
  EXPECT_EQ(c.folder, "/home/u/.local/state/vortan");
  // The relative XDG_STATE_HOME is still set at this point, so without HOME there is no usable
  // place left and the call must fail rather than fall back on the relative path.
  env.erase("HOME");
  EXPECT_FALSE(LocateEntryFile(files, lookup, "/log", c));
  EXPECT_FALSE(LocateEntryFile(files, lookup, "/missing", c));
}

// Whatever call of the replacement fails, the file holds the old entry or
// the new one, whole; a failure is reported.
TEST(EntryFileTest, TheReplacementIsAtomicWhateverCallFails) {
  platform::MemoryFileSystem memory;
  platform::FaultyFileSystem faulty(memory);
  const EntryFilePaths paths{"/st/vortan", "/st/vortan/entry.json", "/st/vortan/entry.json.lock", "/log"};
  const std::string before = EncodeEntry(NewEntry()), after = EncodeEntry(Revision());
  // Puts the old entry in place and clears the fault layer. It works on the memory file system
  // directly, so the preparation is neither counted nor made to fail; Reset comes last so that the
  // counts and faults of the round before are gone.
  auto fresh = [&] {
    (void)memory.Remove(paths.file + ".new");
    memory.AddFolder(paths.folder);
    memory.PutFile(paths.file, before);
    faulty.Reset();
  };
  fresh();
  ASSERT_EQ(WriteEntryFile(faulty, paths, after), 0);
  EXPECT_EQ(memory.FileBytes(paths.file), after);
  EXPECT_FALSE(memory.Exists(paths.file + ".new"));
  std::array<int, platform::kFileOpKinds> counts{};
  // The undisturbed write above shows how many calls of each kind a replacement makes. The loops
  // below fail these one at a time, so a call added to WriteEntryFile is covered without changing
  // the test.
  for (int k = 0; k < platform::kFileOpKinds; ++k) counts[k] = faulty.Calls(static_cast<FileOp>(k));
  EXPECT_EQ(counts[static_cast<int>(FileOp::Sync)], 1) << "the bytes reach the disk before the rename";
  int points = 0;
  for (int k = 0; k < platform::kFileOpKinds; ++k) {
    for (int nth = 1; nth <= counts[k]; ++nth, ++points) {
      const auto op = static_cast<FileOp>(k);
      SCOPED_TRACE("call " + std::to_string(nth) + " of kind " + std::to_string(k));
      fresh();
      faulty.FailNth(op, nth, 5);
      // Removing a leftover temporary file may fail without harm.
      const bool harmless = op == FileOp::Remove;
      const int r = WriteEntryFile(faulty, paths, after);
      const std::string now = memory.FileBytes(paths.file);
      if (harmless) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(now, after);
      } else {
        // A reported failure must leave the old bytes. A new entry in place together with an error
        // would mislead the caller as much as a lost one.
        EXPECT_NE(r, 0);
        EXPECT_EQ(now, before);
      }
      EXPECT_FALSE(memory.Exists(paths.file + ".new")) << "no temporary file stays behind";
    }
  }
  // Guards against loops that run over nothing: if the calls bypassed the fault layer, the counts
  // would be zero and the checks above would pass unused.
  EXPECT_GE(points, 6);
  // An interrupted write of the temporary file never reaches the entry.
  fresh();
  faulty.ShortNth(FileOp::Write, 1, 10);
  EXPECT_NE(WriteEntryFile(faulty, paths, after), 0);
  EXPECT_EQ(memory.FileBytes(paths.file), before);
}

// The real files: private whatever the umask.
TEST(EntryFileTest, TheRealFolderAndFileArePrivate) {
  // The process number in the name keeps test programs running at the same time out of each
  // other's folder; a leftover under the same number is removed first.
  const std::filesystem::path scratch = std::filesystem::temp_directory_path() /
                                        ("vortan-entry-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(scratch);
  std::filesystem::create_directories(scratch);
  // With a umask of 0 the system takes no permission bits away, so the modes found below are those
  // the code asked for. The checks up to the restoring call are EXPECT, not ASSERT, because an
  // early return would leave the whole test process with this umask.
  const mode_t saved = ::umask(0);
  auto files = platform::MakePosixFileSystem();
  // Neither "state" nor "vortan" exists yet, so the write has to create both, and both are checked
  // for mode 0700.
  const std::string folder = (scratch / "state" / "vortan").string();
  const EntryFilePaths paths{folder, folder + "/e.json", folder + "/e.json.lock", "/log"};
  EXPECT_EQ(WriteEntryFile(*files, paths, "{}"), 0);
  EntryLock lock(*files);
  EXPECT_EQ(lock.Take(paths), 0);
  ::umask(saved);
  struct stat st {};
  for (const std::string& p : {folder, (scratch / "state").string()}) {
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // The mask 07777 drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
  }
  for (const std::string& p : {paths.file, paths.lock}) {
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << p;
  }
  EntryLock second(*files);
  EXPECT_EQ(second.Take(paths), 33) << "a second holder is refused, even in one process";
  lock.Release();
  EXPECT_EQ(second.Take(paths), 0);
  second.Release();
  std::filesystem::remove_all(scratch);
}

// ---- the program keeping its entry ----------------------------------------

class EntryKeepingTest : public ::testing::Test {
 protected:
  // Record 1 with its memo is in the log before a test begins, so a new record stored by a test
  // becomes number 2. The log is installed through `first`; later workstations get the same files
  // by being built over `store`.
  void SetUp() override {
    log.Add({{"FN01", "stored"}, {"ELAPSETIME", "00:30"}}, "stored memo");
    store = first.mp.files.Store();
    Prepare(first, true);
  }
  // The environment is set first because StartEntryKeeping looks up the state folder through it.
  // Pass install as false for a program that joins an existing store: installing again would put
  // the original log back over what has been stored since.
  void Prepare(Workstation& w, bool install) {
    w.environment["XDG_STATE_HOME"] = "/state";
    if (install) w.Install(log);
    ASSERT_TRUE(w.Open());
    StartEntryKeeping(w.context);
  }
  std::string EntryBytes(Workstation& w) { return w.mp.files.FileBytes(w.state.Keeping.Paths.file); }
  EntryInProgress EntryOnDisk(Workstation& w) {
    EntryInProgress e;
    std::string error;
    EXPECT_TRUE(DecodeEntry(EntryBytes(w), e, error)) << error;
    return e;
  }
  // The program of `first` ended without a word (kill -9): its lock goes.
  void Crash(Workstation& w) { w.state.Keeping.Lock.reset(); }
  // The idle passes of a little more than a second without a key.
  void Pause(Workstation& w) { w.mp.keyboard.IdlePasses(20); }

  LogBuilder log;
  Workstation first;
  std::shared_ptr<platform::MemoryFileStore> store;
};

TEST_F(EntryKeepingTest, WhatIsTypedIsKeptASecondAfterTheLastKey) {
  Workstation& w = first;
  ASSERT_TRUE(w.state.Keeping.Located);
  std::string typing, memo, parked;
  // The calls on the keyboard build a script that plays when RecordEntry runs below. The functions
  // given to Then run between two keys, which lets them look at the file while the entry is still
  // open.
  w.mp.keyboard.Type("F-1<Enter>Desi");
  // Copies the file before the pause; the check after RecordEntry shows that "Desi" was not yet in
  // it.
  w.mp.keyboard.Then([&] { typing = EntryBytes(w); });
  Pause(w);
  w.mp.keyboard.Then([&] {
    const EntryInProgress e = EntryOnDisk(w);
    EXPECT_EQ(e.Snapshot.Record.FN02, "Desi") << "the field being typed";
    EXPECT_EQ(e.FieldPosition, 2);
  });
  w.mp.keyboard.Type("gn<CtrlP>a memo");
  w.mp.keyboard.Then([&] { memo = EntryBytes(w); });
  Pause(w);
  w.mp.keyboard.Then([&] {
    const EntryInProgress e = EntryOnDisk(w);
    EXPECT_EQ(MemoTextView(e.Snapshot.MemoText), "a memo") << "the memo being typed";
    EXPECT_EQ(e.Snapshot.Record.FN02, "Design");
    EXPECT_TRUE(e.MemoEdited);
  });
  // The first Esc leaves the memo, the second parks the entry, which sets EditEscaped.
  w.mp.keyboard.Type("<Esc><Esc>");
  RecordEntry(w.context);
  ASSERT_TRUE(w.state.EditEscaped);
  EXPECT_EQ(typing.find("Desi"), std::string::npos) << "not before the second has passed";
  EXPECT_EQ(memo.find("a memo"), std::string::npos);
  EXPECT_EQ(w.mp.keyboard.overruns, 0);

  // A crash while parked: the next program takes the entry up as it was.
  Crash(w);
  Workstation next(store);
  // Set before the entry is taken up. The restored entry keeps its start of 09:15, so storing it
  // at 09:30 gives the elapsed time 00:15 expected below.
  next.SetClock(9, 30);
  Prepare(next, false);
  ASSERT_TRUE(next.state.EditEscaped);
  EXPECT_TRUE(next.state.TimerOn);
  EXPECT_EQ(next.state.Keeping.Notice, "Unsaved entry of 05/06/24 09:15 restored: press T to resume");
  next.mp.keyboard.Type("<CtrlEnter>");
  RecordEntry(next.context);
  const auto table = next.Table();
  ASSERT_EQ(table.RecordCount(), 2u);
  EXPECT_EQ(Trimmed(table.Field(2, "FN01")), "F-1");
  EXPECT_EQ(Trimmed(table.Field(2, "FN02")), "Design");
  EXPECT_EQ(table.Field(2, "STARTTIME"), "09:15");
  EXPECT_EQ(table.Field(2, "ELAPSETIME"), "00:15");
  EXPECT_EQ(next.Memo().At(table.Field(2, "MEMOFLD")), "a memo");
  EXPECT_FALSE(next.mp.files.Exists(next.state.Keeping.Paths.file)) << "stored: the file goes";
}

TEST_F(EntryKeepingTest, AnotherProgramOnTheLogStartsWithoutTheEntry) {
  first.mp.keyboard.Type("Mine<Esc>");
  RecordEntry(first.context);
  // `first` is still running and holds its entry's lock, unlike after Crash, so this program gets
  // a notice instead of the entry.
  Workstation second(store);
  Prepare(second, false);
  EXPECT_FALSE(second.state.EditEscaped);
  EXPECT_EQ(second.state.Keeping.Notice, "The unsaved entry of 05/06/24 09:15 is open in another program");
  // Its own new record leaves the first one's file alone.
  second.mp.keyboard.Type("Other<CtrlEnter>");
  RecordEntry(second.context);
  EXPECT_EQ(EntryOnDisk(first).Snapshot.Record.FN01, "Mine");
  // Dropped at the exit question: nothing stays.
  DropEntry(first.context);
  EXPECT_FALSE(first.mp.files.Exists(first.state.Keeping.Paths.file));
}

TEST_F(EntryKeepingTest, ARestoredRevisionStillRefusesARecordChangedMeanwhile) {
  Workstation& w = first;
  // Opens record 1 for revision by hand: load it, copy it to the work record, then set the flags
  // that RecordEntry goes by. The other workstation below does the same.
  w.state.CurrentRecNo = 1;
  ASSERT_TRUE(LoadRecord(w.context));
  w.state.WorkRecord = w.state.TransferRecord;
  w.state.BrowseMode = w.state.EditRequested = w.state.Revising = true;
  w.mp.keyboard.Type("<End>-rev<Esc>");
  RecordEntry(w.context);
  ASSERT_TRUE(w.state.EditEscaped);
  Crash(w);

  // Meanwhile the stored record changes on disk.
  Workstation other(store);
  ASSERT_TRUE(other.Open());
  other.state.CurrentRecNo = 1;
  ASSERT_TRUE(LoadRecord(other.context));
  other.state.WorkRecord = other.state.TransferRecord;
  other.state.BrowseMode = other.state.EditRequested = other.state.Revising = true;
  // Adds "x" to FN01 and stores, with R answering the question that follows Ctrl-Enter for a
  // revision. The parked entry on disk still holds the record as it was read before this change.
  other.mp.keyboard.Type("x<CtrlEnter>R");
  RecordEntry(other.context);
  ASSERT_EQ(Trimmed(other.Table().Field(1, "FN01")), "storedx");

  Workstation next(store);
  Prepare(next, false);
  ASSERT_TRUE(next.state.EditEscaped);
  EXPECT_TRUE(next.state.Revising);
  next.mp.keyboard.Type("<CtrlEnter>R");
  RecordEntry(next.context);
  // The restored entry must carry its original read snapshot. Had the restart read the record
  // afresh, "storedx" would count as unchanged and be overwritten with "stored-rev".
  EXPECT_EQ(next.RowText(17, 21), " Values Not Saved! Someone Changed Your Record!");
  EXPECT_EQ(Trimmed(next.Table().Field(1, "FN14")), "") << "nothing written";
  EXPECT_EQ(Trimmed(next.Table().Field(1, "FN01")), "storedx");
}

// A record whose write failed is not lost with the error box: its file
// stays, nobody holds it, and the next T takes it up.
TEST(EntryKeepingFailure, AnEntryWhoseStoreFailedIsTakenUpByTheNextT) {
  LogBuilder log;
  // The second argument puts a FaultyFileSystem between the program and its files. The fixture's
  // `first` has none, so this test builds its own workstation.
  Workstation w(nullptr, true);
  w.environment["XDG_STATE_HOME"] = "/state";
  w.Install(log);
  ASSERT_TRUE(w.Open());
  StartEntryKeeping(w.context);
  w.mp.keyboard.Type("Kept");
  // The field exit writes the entry file, and the save marks it as being
  // stored; the write after them is the memo's.
  w.mp.keyboard.Then([&] { w.faulty->FailNth(FileOp::Write, w.faulty->Calls(FileOp::Write) + 3, 101); });
  w.mp.keyboard.Type("<CtrlEnter>");
  RecordEntry(w.context);
  EXPECT_EQ(w.RowText(17, 21), " Values Not Appended to DBT!");
  EXPECT_FALSE(w.state.TimerOn);
  EXPECT_EQ(w.Table().RecordCount(), 0u);
  // Works on the memory files beneath the fault layer. Taking the lock proves the program gave it
  // up, and it must be released again before the next RecordEntry, which needs it to take up the
  // entry.
  EntryLock other(w.mp.files);
  EXPECT_EQ(other.Take(w.state.Keeping.Paths), 0) << "let go";
  other.Release();

  // With the clock moved on, a fresh entry would start at 09:20; the stored 09:15 shows that the
  // kept entry was used.
  w.AdvanceMinutes(5);
  w.mp.keyboard.Type("<CtrlEnter>");
  RecordEntry(w.context);
  ASSERT_EQ(w.Table().RecordCount(), 1u);
  EXPECT_EQ(Trimmed(w.Table().Field(1, "FN01")), "Kept");
  EXPECT_EQ(w.Table().Field(1, "STARTTIME"), "09:15");
  EXPECT_FALSE(w.mp.files.Exists(w.state.Keeping.Paths.file));
}

// The program killed at any call of its save and started again stores the
// entry once: a save that reached the log removes the entry's file at the
// restart (a revision's rewrite is the user's own, not "Someone Changed
// Your Record"); one that did not is restored and stored by T, Ctrl-Enter.
TEST(EntryKeepingKill, ASaveKilledAtAnyCallIsStoredOnce) {
  struct Case {
    std::string name;
    bool revision;
  };
  for (const Case& c : {Case{"new", false}, Case{"revision", true}}) {
    // Has no upper limit of its own: each round kills the save one call later, and the loop ends
    // with the first round in which the save completes before the kill. A failed ASSERT returns
    // from the test and ends it too.
    for (int dieAt = 1;; ++dieAt) {
      SCOPED_TRACE(c.name + ", killed at call " + std::to_string(dieAt) + " of the save");
      // A new store for each round, so that nothing a killed save left behind reaches the next. It
      // is declared outside the inner block because it must outlast the killed program.
      platform::MemoryFileSystem disk;
      LogBuilder log;
      log.Add({{"FN01", "Stored"}}, "old memo");
      bool finished = false;
      {
        Workstation w(disk.Store(), true);
        w.environment["XDG_STATE_HOME"] = "/state";
        w.Install(log);
        ASSERT_TRUE(w.Open());
        StartEntryKeeping(w.context);
        if (c.revision) {
          w.state.CurrentRecNo = 1;
          ASSERT_TRUE(LoadRecord(w.context));
          w.state.WorkRecord = w.state.TransferRecord;
          w.state.BrowseMode = w.state.EditRequested = w.state.Revising = true;
        }
        w.mp.keyboard.Type("Kept<CtrlP> text<Esc>");
        int killAt = 0;
        // The kill point is worked out as the script plays, so calls made before the save don't
        // count: with 40 calls so far and dieAt 3, the program dies at call 43.
        w.mp.keyboard.Then([&] { w.faulty->DieAt(killAt = w.faulty->TotalCalls() + dieAt); });
        w.mp.keyboard.Type(c.revision ? "<CtrlEnter>R" : "<CtrlEnter>");
        RecordEntry(w.context);
        // Fewer calls than killAt means the save ended before the kill. The result is kept in a
        // variable outside the block because the break waits until this last, undisturbed save has
        // been checked too.
        finished = w.faulty->TotalCalls() < killAt;
      }  // the program is gone, and its locks with it
      Workstation restarted(disk.Store());
      restarted.environment["XDG_STATE_HOME"] = "/state";
      ASSERT_TRUE(restarted.Open());
      StartEntryKeeping(restarted.context);
      // An entry restored at the restart is stored now. Otherwise the killed save had already
      // reached the log, and the checks below must hold without another store.
      if (restarted.state.EditEscaped) {
        restarted.mp.keyboard.Type(c.revision ? "<CtrlEnter>R" : "<CtrlEnter>");
        RecordEntry(restarted.context);
        EXPECT_EQ(restarted.RowText(17, 21), "") << "no error box";
      }
      const auto table = restarted.Table();
      // A new entry stored twice would give 3 records, one lost would leave 1. A revision rewrites
      // its record, so the count stays at 1.
      ASSERT_EQ(table.RecordCount(), c.revision ? 1u : 2u);
      const int recNo = c.revision ? 1 : 2;
      EXPECT_EQ(Trimmed(table.Field(recNo, "FN01")), c.revision ? "StoredKept" : "Kept");
      EXPECT_EQ(restarted.Memo().At(table.Field(recNo, "MEMOFLD")), c.revision ? "old memo text" : " text");
      EXPECT_FALSE(restarted.mp.files.Exists(restarted.state.Keeping.Paths.file));
      if (finished) break;
    }
  }
}

// The ending hook may run during the notice that ends an entry (a signal
// in the pause): an entry stored or abandoned must not come back.
TEST_F(EntryKeepingTest, NothingIsKeptOnceTheEntryIsStoredOrDropped) {
  for (const std::string_view keys : {"X<CtrlEnter>", "X<CtrlT>y"}) {
    SCOPED_TRACE(keys);
    Workstation& w = first;
    int hooks = 0;
    w.mp.speaker.onPause = [&](int ms) {
      // Acts on the 2000 ms pause alone; pauses of other lengths are passed over. KeepEntry called
      // here stands for the ending hook.
      if (ms != 2000) return;
      ++hooks;
      KeepEntry(w.context);
    };
    w.mp.keyboard.Type(keys);
    RecordEntry(w.context);
    // The hook refers to `hooks`, which ends with this round of the loop, so it has to be taken
    // off before then.
    w.mp.speaker.onPause = nullptr;
    // Shows that the hook did run during the notice; without this, the missing file below would
    // prove nothing.
    EXPECT_EQ(hooks, 1);
    EXPECT_FALSE(w.mp.files.Exists(w.state.Keeping.Paths.file));
  }
}

// A switch cut short between its store and the new entry's file leaves the
// old entry marked with the one that follows: once the record is in the
// log the program takes up the follower (and puts its file in place),
// before that the old entry, as if the switch never began.
TEST_F(EntryKeepingTest, ASwitchCutShortGoesOnWithTheEntryThatFollowsItsStore) {
  first.state.CurrentRecNo = 1;
  ASSERT_TRUE(LoadRecord(first.context));
  EntryInProgress follower = NewEntry();
  follower.LogFolder = first.state.Keeping.Paths.logFolder;
  follower.Snapshot.Record.FN01 = "next";
  const std::string then = EncodeEntry(follower);
  for (const bool reached : {true, false}) {
    SCOPED_TRACE(reached ? "the record reached the log" : "the record did not reach the log");
    EntryInProgress old = NewEntry();
    old.LogFolder = first.state.Keeping.Paths.logFolder;
    old.Snapshot.Record.FN01 = "old";
    old.Storing = {.Active = true,
                   .Rewrite = false,
                   .RecNo = 0,
                   .Record = first.state.TransferRecord,
                   .WithMemo = true,
                   .Memo = reached ? "stored memo" : "another memo",
                   .Then = then};
    first.mp.files.PutFile(first.state.Keeping.Paths.file, EncodeEntry(old));
    Crash(first);
    Workstation next(store);
    Prepare(next, false);
    EXPECT_TRUE(next.state.EditEscaped);
    EXPECT_EQ(next.state.Parked.Record.FN01, reached ? "next" : "old");
    EXPECT_EQ(next.state.Keeping.Notice, "Unsaved entry of 12/17/26 09:15 restored: press T to resume");
    if (reached) {
      EXPECT_EQ(EntryBytes(next), then) << "the follower's file, byte for byte";
    }
    EXPECT_EQ(next.Table().RecordCount(), 1u) << "stored once";
    next.state.Keeping.Lock.reset();
  }
}

TEST_F(EntryKeepingTest, AnUnreadableFileIsSetAsideWithANotice) {
  first.mp.files.PutFile(first.state.Keeping.Paths.file, "{\"format\": \"vortan-entry\", \"ver");
  Workstation next(store);
  Prepare(next, false);
  EXPECT_FALSE(next.state.EditEscaped);
  const std::string& file = next.state.Keeping.Paths.file;
  EXPECT_FALSE(next.mp.files.Exists(file));
  // The bytes are kept under another name rather than deleted, which also frees the entry's own
  // path for the new entry written below.
  EXPECT_TRUE(next.mp.files.Exists(file + ".damaged"));
  EXPECT_EQ(next.state.Keeping.Notice.rfind("Unreadable unsaved entry set aside as entry-", 0), 0u)
      << next.state.Keeping.Notice;
  // And the program carries on: a new entry is kept again.
  next.mp.keyboard.Type("New<Esc>");
  RecordEntry(next.context);
  EXPECT_EQ(EntryOnDisk(next).Snapshot.Record.FN01, "New");
}

}  // namespace
}  // namespace vortan::logrec
