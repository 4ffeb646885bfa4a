// What every kind of store must do, as one suite of cases over any of
// them: tests/logrec/store_contract_test.cc holds the cases, written
// against LogStore alone, and each kind of store instantiates them once
// with its own logs, e.g.
//
//   INSTANTIATE_TEST_SUITE_P(Files, LogStoreContract,
//                            ::testing::ValuesIn(FileContractBackends()),
//                            ContractBackendName);
//
// Each case runs without and with network mode, as workstations do.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "logrec/log_store.h"

namespace vortan::logrec::contract {

// One kind of store's logs under test: every store made over the same
// Services() and Backends() sees the same logs, as two workstations do.
class ContractLogs {
 public:
  virtual ~ContractLogs() = default;
  // A new, empty log (the log's 21 fields, no records), ready to open.
  virtual LogAddress NewLog() = 0;
  // An address where there is no log.
  virtual LogAddress NoLog() = 0;
  virtual StoreServices Services() = 0;
  virtual const StoreBackends& Backends() = 0;
};

struct ContractBackend {
  std::string name;  // a test-name part: letters and digits
  bool network = false;
  std::function<std::unique_ptr<ContractLogs>()> make;
};

inline void PrintTo(const ContractBackend& backend, std::ostream* os) {
  *os << backend.name << (backend.network ? " in network mode" : " without network mode");
}

inline std::string ContractBackendName(const ::testing::TestParamInfo<ContractBackend>& info) {
  return info.param.name + (info.param.network ? "Network" : "Local");
}

class LogStoreContract : public ::testing::TestWithParam<ContractBackend> {
 protected:
  void SetUp() override {
    logs_ = GetParam().make();
    address_ = logs_->NewLog();
  }

  // A store of the test's log, opened; a failed open fails the test.
  std::unique_ptr<LogStore> Open(StoreAccess access = StoreAccess::ReadWrite) {
    StoreOptions options;
    options.access = access;
    options.network = GetParam().network;
    OpenedStore opened = OpenLogStore(address_, options, logs_->Services(), logs_->Backends());
    EXPECT_TRUE(opened.result.Ok()) << StatusName(opened.result.status) << " " << opened.result.reason;
    return std::move(opened.store);
  }

  // Record bytes with these values by field name, the rest blank.
  static RecordBytes Bytes(LogStore& store, const std::map<std::string, std::string>& values) {
    LogRecord record;
    for (const LogFieldBinding& f : kLogFields)
      if (auto it = values.find(std::string(f.name)); it != values.end()) record.*f.member = it->second;
    RecordBytes bytes{};
    EXPECT_EQ(PutRecordFields(store, record, bytes), StoreStatus::Ok);
    return bytes;
  }
  static MemoArea Memo(std::string_view text) {
    MemoArea area = EmptyMemoArea();
    SetMemoText(area, text);
    return area;
  }
  // Appends a record whose FN01 is fn01 with that memo; its number.
  static std::int32_t Add(LogStore& store, const std::string& fn01, std::string_view memo = "") {
    RecordBytes bytes = Bytes(store, {{"FN01", fn01}});
    MemoArea area = Memo(memo);
    const StorageResult r = store.Append(bytes, area);
    EXPECT_TRUE(r.Ok() && r.done) << fn01 << ": " << StatusName(r.status) << " " << r.reason;
    return r.recNo;
  }
  // A field of record recNo as the store reads it ("" when it cannot).
  static std::string Field(LogStore& store, std::int32_t recNo, std::string_view name) {
    RecordBytes bytes{};
    std::int16_t deleted = -1;
    std::string value;
    if (!store.ReadRecord(recNo, bytes, deleted).done) return "";
    static_cast<void>(store.GetField(name, bytes, value));
    return value.substr(0, value.find_last_not_of(' ') + 1);
  }
  // The memo of record recNo as the store reads it.
  static std::string MemoOf(LogStore& store, std::int32_t recNo) {
    RecordBytes bytes{};
    std::int16_t deleted = -1;
    std::string block;
    MemoArea area = EmptyMemoArea();
    if (!store.ReadRecord(recNo, bytes, deleted).done) return "<unread record>";
    static_cast<void>(store.GetField("MEMOFLD", bytes, block));
    if (block.find_first_not_of(' ') == std::string::npos) return "";
    if (!store.ReadMemo(block, area).done) return "<unread memo>";
    return std::string(MemoTextView(area));
  }

  std::unique_ptr<ContractLogs> logs_;
  LogAddress address_;
};

}  // namespace vortan::logrec::contract
