// Another local user who may write the shared log folder (or plant files
// where the user's own are looked for), on the real file system: a link in
// place of a log file, a part file taken first, an output put in place of
// the one written, a settings file that someone else could change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/memory_platform.h"
#include "tools/tools.h"

namespace vortan::tools {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class OtherUser : public ::testing::Test {
 protected:
  OtherUser() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vortan-other-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    environment["XDG_STATE_HOME"] = dir + "/state";
    environment["XDG_CONFIG_HOME"] = dir + "/config";
    environment["NETNAME"] = "kim";
    clock.Set(2026, 12, 20, 18, 0);
    EXPECT_EQ(Run(RunInit, {dir + "/log"}), kExitOk) << err.str();
    EXPECT_EQ(Run(RunAdd, {"FN01=A-1", "--memo", "shared memo", dir + "/log"}), kExitOk) << err.str();
  }
  ~OtherUser() override { std::filesystem::remove_all(dir); }

  int Run(ToolCommand command, const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    ToolEnv env{*files,
                clock,
                memory,
                out,
                err,
                [this](const std::string& name) -> std::optional<std::string> {
                  if (auto it = environment.find(name); it != environment.end()) return it->second;
                  return std::nullopt;
                },
                [](const std::string&, std::string&) { return false; }};
    return command(env, args);
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }

  std::string dir;
  std::unique_ptr<platform::FileSystem> files = platform::MakePosixFileSystem();
  platform::FakeClock clock;
  platform::FakeMemory memory;
  std::map<std::string, std::string> environment;
  std::ostringstream out, err;
};

// A member of the group puts a link to the victim's private log in place of
// a shared log file: nothing is written into it or read out of it.
TEST_F(OtherUser, ASymlinkedLogFileIsRefusedInOneLine) {
  const std::string log = dir + "/log";
  const std::string privateLog = dir + "/private";
  ASSERT_EQ(Run(RunInit, {privateLog}), kExitOk) << err.str();
  ASSERT_EQ(Run(RunAdd, {"FN01=secret", "--memo", "private memo", privateLog}), kExitOk);
  const std::string privateTable = Slurp(privateLog + "/Q7k.DBF"),
                    privateMemo = Slurp(privateLog + "/Q7k.DBT");
  for (const char* name : {"Q7k.DBT", "Q7k.DBF"}) {
    SCOPED_TRACE(name);
    const std::string shared = log + "/" + name, kept = shared + ".kept";
    std::filesystem::rename(shared, kept);
    std::filesystem::create_symlink(privateLog + "/" + name, shared);
    const std::pair<ToolCommand, std::vector<std::string>> commands[] = {
        {RunAdd, {"FN01=x", "--memo", "mine", log}},
        {RunExport, {"--jsonl", log}},
        {RunExport, {"--sqlite", dir + "/out.db", log}},
        {RunList, {log}},
    };
    for (const auto& [command, args] : commands) {
      EXPECT_EQ(Run(command, args), kExitUnreadable) << out.str();
      const std::string said = err.str();
      EXPECT_NE(said.find(shared + " is a symbolic link; it is not used"), std::string::npos) << said;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      EXPECT_EQ(out.str().find("secret"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.db"));
    EXPECT_EQ(Slurp(privateLog + "/Q7k.DBF"), privateTable);
    EXPECT_EQ(Slurp(privateLog + "/Q7k.DBT"), privateMemo);
    std::filesystem::remove(shared);
    std::filesystem::rename(kept, shared);
  }
}

// The page, the calendar and the database are made as a shell redirection
// makes a file, and a FILE.part taken first (here a link to a file of the
// victim's) neither blocks them nor is written through.
TEST_F(OtherUser, OutputsFollowTheUmaskAndAPartTakenFirstIsLeftAlone) {
  const std::string victim = dir + "/victim.txt";
  std::ofstream(victim) << "the victim's own";
  struct Output {
    const char* name;
    ToolCommand command;
    std::vector<std::string> args;
  };
  const std::string log = dir + "/log";
  const Output outputs[] = {
      {"page", RunReport, {"--html", dir + "/out/page.html", log}},
      {"calendar", RunExport, {"--ical", dir + "/out/page.html", log}},
      {"database", RunExport, {"--sqlite", dir + "/out/page.html", log}},
  };
  std::filesystem::create_directory(dir + "/out");
  const std::string target = dir + "/out/page.html";
  for (const mode_t mask : {022, 027, 077}) {
    for (const Output& o : outputs) {
      SCOPED_TRACE(std::string(o.name) + ", umask " + std::to_string(mask));
      std::filesystem::remove(target);
      std::filesystem::remove(target + ".part");
      std::filesystem::create_symlink(victim, target + ".part");
      const mode_t old = ::umask(mask);
      const int r = Run(o.command, o.args);
      ::umask(old);
      EXPECT_EQ(r, kExitOk) << err.str();
      EXPECT_EQ(Mode(target), 0666u & ~mask);
      EXPECT_EQ(Slurp(victim), "the victim's own");
      EXPECT_TRUE(std::filesystem::is_symlink(target + ".part"));
      // Nothing else is left beside it.
      int files = 0;
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir + "/out")) ++files;
      EXPECT_EQ(files, 2);
    }
  }
}

// A file put in the place of the one written, in the moment between its
// rename and the check, is not reported as the output.
TEST_F(OtherUser, AnOutputReplacedAfterItsRenameIsAnError) {
  const std::string path = dir + "/page.html";
  platform::FileHandle mine = platform::kNoFile, other = platform::kNoFile;
  std::string part, otherPart;
  ASSERT_EQ(files->CreateOutput(path, mine, part), 0) << files->LastErrorText();
  ASSERT_EQ(files->CreateOutput(dir + "/his.html", other, otherPart), 0);
  EXPECT_NE(part, path + ".part");
  EXPECT_EQ(part.rfind(path + ".", 0), 0u);
  // His file where mine should be: the check sees another inode.
  EXPECT_EQ(files->PutOutput(otherPart, path, mine), 5);
  EXPECT_EQ(files->LastErrorText(), path + " is not the file written: another file was put in its place");
  EXPECT_EQ(files->PutOutput(part, path, mine), 0) << files->LastErrorText();
  EXPECT_EQ(files->Close(mine), 0);
  EXPECT_EQ(files->Close(other), 0);
}

// A settings file a member of the group, or another user, could change
// would send the records wherever its log = says: it is not used, with one
// warning line.
TEST_F(OtherUser, ASettingsFileOthersCouldChangeIsNotUsed) {
  const std::string config = dir + "/config/vortan/config";
  std::filesystem::create_directories(dir + "/config/vortan");
  const std::string elsewhere = dir + "/elsewhere";
  ASSERT_EQ(Run(RunInit, {elsewhere}), kExitOk);
  struct Case {
    const char* name;
    std::function<bool()> make;  // false: cannot be made here
    bool used;
  };
  auto write = [&] {
    std::filesystem::remove(config);
    std::ofstream(config) << "log = " << elsewhere << "\n";
    ::chmod(config.c_str(), 0644);
  };
  const Case cases[] = {
      {"the user's own", [&] { return write(), true; }, true},
      {"writable by the group", [&] { return write(), ::chmod(config.c_str(), 0664) == 0; }, false},
      {"writable by others", [&] { return write(), ::chmod(config.c_str(), 0646) == 0; }, false},
      {"a symbolic link",
       [&] {
         write();
         std::filesystem::rename(config, config + ".real");
         std::filesystem::create_symlink(config + ".real", config);
         return true;
       },
       false},
      // Another user's file: only root can give a file away; elsewhere the
      // case is skipped.
      {"another user's",
       [&] { return write(), ::geteuid() == 0 && ::chown(config.c_str(), 65534, 65534) == 0; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(config + ".real");
    if (!c.make()) {
      std::cout << "skipped: " << c.name << " (not root)\n";
      continue;
    }
    // Without a folder named, the command goes where the settings say.
    const int r = Run(RunList, {});
    const std::string said = err.str();
    if (c.used) {
      EXPECT_EQ(said, "") << said;
      EXPECT_EQ(r, kExitOk);
    } else {
      EXPECT_NE(said.find("vortan-tool: " + config + " "), std::string::npos) << said;
      EXPECT_NE(said.find("; it is not used"), std::string::npos) << said;
      EXPECT_EQ(said.find(elsewhere), std::string::npos) << said;
    }
  }
}

}  // namespace
}  // namespace vortan::tools
