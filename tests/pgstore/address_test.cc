/*
 * Checks how the address of a log on a server is taken apart, and which texts are refused.
 * ParseAddress gets one string and fills an Address with the URI left for libpq, the log name cut
 * out of it, and a form fit for showing. Only text is handled here, so the cases run without a
 * server.
 */
#include <gtest/gtest.h>

#include "pgstore/pgstore.h"

namespace vortan::pgstore {
namespace {

TEST(Address, LogNameIsTakenOutAndTheRestGoesToLibpqAsItIs) {
  struct Case {
    const char* place;
    const char* connection;
    const char* log;
  };
  // log= is cut out wherever it stands in the query. The parameters on either side of it stay
  // joined by one &, and a query that held nothing else loses its question mark too. Without log=
  // the name is main.
  const Case cases[] = {
      {"postgresql://db.example/vortan", "postgresql://db.example/vortan", "main"},
      {"postgres://db/v?log=team_2", "postgres://db/v", "team_2"},
      {"postgresql:///v?host=/run/pg&log=Ops&sslmode=require", "postgresql:///v?host=/run/pg&sslmode=require",
       "Ops"},
      {"postgresql://u@db/v?log=a%5Fb", "postgresql://u@db/v", "a_b"},
      {"postgresql://", "postgresql://", "main"},
      {"postgresql://db/v?service=x", "postgresql://db/v?service=x", "main"},
  };
  for (const Case& c : cases) {
    Address address;
    std::string error;
    ASSERT_TRUE(ParseAddress(c.place, address, error)) << c.place << ": " << error;
    EXPECT_EQ(address.connection, c.connection) << c.place;
    EXPECT_EQ(address.log, c.log) << c.place;
  }
}

TEST(Address, RefusesBadLogNamesAndWhatIsNoAddress) {
  const char* refused[] = {
      "postgresql://db/v?log=",
      "postgresql://db/v?log=a-b",
      "postgresql://db/v?log=x%22;DROP",
      "postgresql://db/v?log=abcdefghijabcdefghijabcdefghijab",  // 32
      "postgresql://db/v?log=a&log=b",
      "postgresql://db/v?log=%zz",
      "postgresql://db/v?log=caf%C3%A9",
      "/srv/log",
      "postgresqlx://db",
  };
  for (const char* place : refused) {
    Address address;
    std::string error;
    EXPECT_FALSE(ParseAddress(place, address, error)) << place;
  }
  EXPECT_TRUE(ValidLogName("abcdefghijabcdefghijabcdefghija"));  // 31
  // The scheme must stand at the very start, so a path that merely contains it is no database
  // address.
  EXPECT_FALSE(IsDatabaseAddress("./postgresql://x"));
  EXPECT_TRUE(IsDatabaseAddress("postgres://"));
}

TEST(Address, ThePasswordIsNeverShown) {
  struct Case {
    const char* uri;
    const char* shown;
  };
  // A URI may carry the password before the @ or as a query parameter; both are cut from the shown
  // form, and log= with them.
  const Case cases[] = {
      {"postgresql://kim:s3cret@db:5433/v?log=x", "postgresql://kim@db:5433/v"},
      {"postgresql://kim:s3cret@db", "postgresql://kim@db"},
      {"postgresql://db/v?password=s3cret&sslmode=require", "postgresql://db/v?sslmode=require"},
      {"postgresql://kim:a%40b@db/v?password=s3cret", "postgresql://kim@db/v"},
      {"postgresql:///v?host=/run/pg", "postgresql:///v?host=/run/pg"},
  };
  for (const Case& c : cases) {
    Address address;
    std::string error;
    ASSERT_TRUE(ParseAddress(c.uri, address, error)) << c.uri;
    EXPECT_EQ(address.shown, c.shown) << c.uri;
    EXPECT_EQ(address.shown.find("s3cret"), std::string::npos);
  }
}

}  // namespace
}  // namespace vortan::pgstore
