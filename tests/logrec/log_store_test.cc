// The one factory of stores: which kind of store an address gets.
#include "logrec/log_store.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory_platform.h"

namespace vortan::logrec {
namespace {

TEST(StoreAddress, ASchemeNamesAServerAndAnythingElseAFolder) {
  struct Case {
    const char* address;
    bool server;
  };
  const Case cases[] = {
      {"postgresql://kim@db/log", true},
      {"postgres://db", true},
      {"x+y.z-1://h", true},
      {"/srv/log", false},
      {"", false},
      {"log", false},
      {"a/b://c", false},
      {"1abc://h", false},
      {"://h", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsServerAddress(c.address), c.server) << c.address;
}

class StoreFactory : public ::testing::Test {
 protected:
  StoreServices Services() {
    return {mp.files, mp.memory, mp.clock, [](int) {}};
  }
  platform::MemoryPlatform mp;
};

TEST_F(StoreFactory, ARegisteredBackendServesTheAddressesOfItsSchemes) {
  StoreBackends backends;
  std::vector<std::string> made;
  backends.Register(
      {"Test",
       {"postgresql://", "postgres://"},
       [&](const LogAddress& address, const StoreOptions& options, const StoreServices& services) {
         made.push_back(address.location);
         // Any store will do: the files' of a folder without a log.
         return MakeLogStore({"/none"}, options, services, StoreBackends{});
       }});
  for (const std::string address : {"postgresql://db/a", "postgres://db/b"})
    EXPECT_NE(MakeLogStore({address}, StoreOptions{}, Services(), backends), nullptr);
  EXPECT_EQ(made, (std::vector<std::string>{"postgresql://db/a", "postgres://db/b"}));
  // A folder is the files' whatever is registered.
  const OpenedStore folder = OpenLogStore({"/log"}, StoreOptions{}, Services(), backends);
  EXPECT_EQ(made.size(), 2u);
  EXPECT_FALSE(folder.result.done);
  EXPECT_EQ(folder.result.where, "/log/Q7k.DBF");
}

// A server no store of this build serves is told as that, and the address's
// password is shown nowhere.
TEST_F(StoreFactory, AnUnservedServerIsRefusedWithoutShowingItsPassword) {
  const OpenedStore opened = OpenLogStore({"postgresql://kim:secret@db/log"}, StoreOptions{}, Services(),
                                          StoreBackends{});
  EXPECT_FALSE(opened.result.done);
  EXPECT_EQ(opened.result.status, StoreStatus::ErrPathNotFound);
  EXPECT_EQ(opened.result.reason, "no store of this build serves postgresql:// addresses");
  for (const std::string& shown :
       {opened.result.where, opened.store->TableName(), opened.store->MemoName(), opened.result.reason})
    EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
}

}  // namespace
}  // namespace vortan::logrec
