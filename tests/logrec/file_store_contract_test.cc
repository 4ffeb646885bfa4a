// The store contract over the log's own files, in an in-memory file
// system that every workstation of a case shares.
#include <memory>
#include <vector>

#include "platform/memory_platform.h"
#include "tests/logrec/store_contract.h"

namespace vortan::logrec::contract {
namespace {

class FileLogs : public ContractLogs {
 public:
  LogAddress NewLog() override {
    mp_.files.AddFolder("/log");
    mp_.files.PutFile("/log/Q7k.DBF", NewLogTableBytes(mp_.clock.Now()));
    mp_.files.PutFile("/log/Q7k.DBT", NewLogMemoBytes());
    return {"/log", "", ""};
  }
  LogAddress NoLog() override { return {"/nowhere", "", ""}; }
  StoreServices Services() override {
    return {mp_.files, mp_.memory, mp_.clock, [](int) {}};
  }
  const StoreBackends& Backends() override { return backends_; }

 private:
  platform::MemoryPlatform mp_;
  StoreBackends backends_;
};

std::vector<ContractBackend> FileContractBackends() {
  auto make = [] { return std::make_unique<FileLogs>(); };
  return {{"Files", false, make}, {"Files", true, make}};
}

INSTANTIATE_TEST_SUITE_P(Files, LogStoreContract, ::testing::ValuesIn(FileContractBackends()),
                         ContractBackendName);

}  // namespace
}  // namespace vortan::logrec::contract
