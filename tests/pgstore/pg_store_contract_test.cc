// The store contract over a log on the tests' own PostgreSQL server: each
// case's logs in a database of its own, made as init makes them.
#include <memory>
#include <vector>

#include "pgstore/pgstore.h"
#include "platform/memory_platform.h"
#include "tests/logrec/store_contract.h"
#include "tests/pgstore/pg_test_server.h"

namespace vortan::logrec::contract {
namespace {

// Gives the shared store contract its logs on a server: one object holds one test database, the
// registered PostgreSQL backend and the in-memory platform services that the store is handed.
class ServerLogs : public ContractLogs {
 public:
  ServerLogs() { backends_.Register(pgstore::PostgresBackend()); }
  // Makes the log over a connection of its own and hands out only the address. The name is fixed,
  // so one object can make one log; a second call would be told that it exists.
  LogAddress NewLog() override {
    EXPECT_EQ(db_.Error(), "");
    const std::string address = db_.Address("contract");
    pgstore::Address parsed;
    std::string error;
    EXPECT_TRUE(pgstore::ParseAddress(address, parsed, error)) << error;
    pgstore::Database log;
    EXPECT_TRUE(log.Connect(parsed).Ok());
    const pgstore::Outcome made = log.Create({});
    EXPECT_TRUE(made.Ok()) << made.message;
    return {address, "", ""};
  }
  // The database is there but holds no log of this name.
  LogAddress NoLog() override { return {db_.Address("nothing"), "", ""}; }
  StoreServices Services() override {
    return {mp_.files, mp_.memory, mp_.clock, [](int) {}};
  }
  const StoreBackends& Backends() override { return backends_; }

 private:
  pgstore::testing::TestDatabase db_;
  platform::MemoryPlatform mp_;
  StoreBackends backends_;
};

std::vector<ContractBackend> ServerContractBackends() {
  // Each call builds a new object and with it a new database.
  auto make = [] { return std::make_unique<ServerLogs>(); };
  return {{"PostgreSQL", false, make}, {"PostgreSQL", true, make}};
}

INSTANTIATE_TEST_SUITE_P(PostgreSQL, LogStoreContract, ::testing::ValuesIn(ServerContractBackends()),
                         ContractBackendName);

}  // namespace
}  // namespace vortan::logrec::contract
