// The real printer backend: a file, a command and a character device that
// is no parallel port, each chosen through VORTAN_PRINTER.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"

namespace vortan::platform {
namespace {

namespace fs = std::filesystem;

class PosixPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("VORTAN_PRINTER");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    char tmpl[] = "/tmp/vortan_printer_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (hadOld_)
      setenv("VORTAN_PRINTER", old_.c_str(), 1);
    else
      unsetenv("VORTAN_PRINTER");
    fs::remove_all(dir_);
  }

  std::unique_ptr<Printer> PrinterFor(const std::string& name) {
    setenv("VORTAN_PRINTER", name.c_str(), 1);
    return MakePrinter();
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir_;

 private:
  bool hadOld_ = false;
  std::string old_;
};

// Every byte value, control bytes included, so a text-mode channel shows.
std::string AllBytes() {
  std::string s;
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

TEST_F(PosixPrinterTest, FileIsCreatedThenAppendedToWithBytesUnchanged) {
  fs::path out = dir_ / "print.txt";
  auto printer = PrinterFor(out.string());
  for (int job = 0; job < 2; ++job) {
    ASSERT_EQ(printer->Status(), 0x90);
    ASSERT_TRUE(printer->Write(AllBytes()));
    ASSERT_TRUE(printer->Write("\r\n"));
    printer->EndJob();
  }
  EXPECT_EQ(Slurp(out), AllBytes() + "\r\n" + AllBytes() + "\r\n");
}

TEST_F(PosixPrinterTest, UnreachableTargetsAreNotReady) {
  // A file in a folder that does not exist cannot be created; /dev/null is
  // a character device but no parallel port.
  for (const std::string& name : {(dir_ / "missing" / "print.txt").string(), std::string("/dev/null")}) {
    auto printer = PrinterFor(name);
    EXPECT_NE(printer->Status(), 0x90) << name;
    EXPECT_FALSE(printer->Write("x")) << name;
    printer->EndJob();
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(PosixPrinterTest, CommandGetsThePrintOutOnItsInput) {
  fs::path out = dir_ / "spooled.txt";
  auto printer = PrinterFor("|cat > '" + out.string() + "'");
  ASSERT_EQ(printer->Status(), 0x90);
  ASSERT_TRUE(printer->Write(AllBytes()));
  printer->EndJob();  // waits for the command, so its output is complete
  EXPECT_EQ(Slurp(out), AllBytes());
}

TEST_F(PosixPrinterTest, CommandOutputStaysOffTheScreen) {
  // Our own standard output and error stand for the terminal here.
  fs::path screen = dir_ / "screen.txt";
  int saved[2] = {dup(STDOUT_FILENO), dup(STDERR_FILENO)};
  FILE* f = fopen(screen.c_str(), "w");
  ASSERT_NE(f, nullptr);
  dup2(fileno(f), STDOUT_FILENO);
  dup2(fileno(f), STDERR_FILENO);
  auto printer = PrinterFor("|cat; echo request id is 7; echo warning >&2");
  bool ready = printer->Status() == 0x90;
  bool written = printer->Write("page\r\n");
  printer->EndJob();
  dup2(saved[0], STDOUT_FILENO);
  dup2(saved[1], STDERR_FILENO);
  close(saved[0]);
  close(saved[1]);
  fclose(f);
  EXPECT_TRUE(ready);
  EXPECT_TRUE(written);
  EXPECT_EQ(Slurp(screen), "");
}

TEST_F(PosixPrinterTest, CommandThatQuitsEarlyFailsTheWriteWithoutKillingUs) {
  struct sigaction before {};
  sigaction(SIGPIPE, nullptr, &before);
  fs::path out = dir_ / "spooled.txt";
  auto printer = PrinterFor("|head -c 4 > '" + out.string() + "'");
  ASSERT_EQ(printer->Status(), 0x90);
  std::string big(1 << 20, 'x');  // more than a pipe holds
  bool ok = true;
  for (int i = 0; i < 8 && ok; ++i) ok = printer->Write(big);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(printer->Write("x"));  // the print-out stays stopped
  printer->EndJob();
  EXPECT_EQ(Slurp(out), "xxxx");
  struct sigaction after {};
  sigaction(SIGPIPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);  // restored once printing ended

  // The next print-out starts the command afresh.
  ASSERT_EQ(printer->Status(), 0x90);
  ASSERT_TRUE(printer->Write("ok\r\n"));
  printer->EndJob();
  EXPECT_EQ(Slurp(out), "ok\r\n");
}

TEST_F(PosixPrinterTest, DefaultPortIsNeverCreatedAsAFile) {
  if (fs::exists("/dev/lp0")) GTEST_SKIP() << "this machine has a parallel port";
  unsetenv("VORTAN_PRINTER");
  auto printer = MakePrinter();
  EXPECT_NE(printer->Status(), 0x90);
  printer->EndJob();
  EXPECT_FALSE(fs::exists("/dev/lp0"));
}

}  // namespace
}  // namespace vortan::platform
