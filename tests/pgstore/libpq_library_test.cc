// The client library loaded when a log on a server is first reached:
// every function found, and a library that is not there told by name
// with nothing half filled in trusted.
#include "pgstore/libpq_library.h"

#include <gtest/gtest.h>

namespace vortan::pgstore {
namespace {

TEST(LibpqLibrary, EveryFunctionIsFoundAndAMissingLibraryIsToldByName) {
  Libpq pq;
  std::string why;
  ASSERT_TRUE(LoadLibpq(pq, why)) << why;
#define VORTAN_EXPECT_FOUND(name) EXPECT_NE(pq.name, nullptr) << #name;
  VORTAN_LIBPQ_FUNCTIONS(VORTAN_EXPECT_FOUND)
#undef VORTAN_EXPECT_FOUND
  EXPECT_GE(pq.PQntuples(nullptr), 0);  // a real function of the library, safe on no result

  Libpq missing;
  EXPECT_FALSE(LoadLibpq(missing, why, "libvortan-no-such-library.so.5"));
  EXPECT_NE(why.find("cannot load the PostgreSQL client library"), std::string::npos) << why;
  EXPECT_NE(why.find("libvortan-no-such-library.so.5"), std::string::npos) << why;
  EXPECT_EQ(missing.PQconnectdbParams, nullptr);
}

}  // namespace
}  // namespace vortan::pgstore
