// The report's sums without room taken beforehand: the tables grow as the
// groups come, and every group is still found again and put in order.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "reports/reports.h"

namespace vortan::tools {
namespace {

TEST(ReportTotals, TablesGrownAsGroupsComeFindEveryGroupAgain) {
  ReportTotals totals({0}, false, ReportPeriod::Day);
  std::array<std::string_view, logrec::kLogFieldCount> values{};
  // 3,000 values, each given twice on different days, the second time
  // after all the others have come.
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("v" + std::to_string(i * 7919 % 3000));
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& name : names) {
      values[0] = name;
      values[kStartDateField] = pass == 0 ? "05/06/24" : "05/07/24";
      totals.Add(values, pass == 0 ? 1 : 2, false);
    }
  }
  totals.Finish();
  ASSERT_EQ(totals.RowCount(), 3000u);
  ASSERT_EQ(totals.Periods(), (std::vector<std::string>{"2024-05-06", "2024-05-07"}));
  std::string last;
  for (std::size_t row = 0; row < totals.RowCount(); ++row) {
    std::string label;
    totals.AppendLabel(label, row);
    EXPECT_LT(last, label);
    last = label;
    const ReportTotals::Row r = totals.RowAt(row);
    ASSERT_EQ(r.cells.size(), 2u) << label;
    EXPECT_EQ(r.cells[0].minutes, 1);
    EXPECT_EQ(r.cells[1].minutes, 2);
    EXPECT_EQ(r.total, 3);
  }
  EXPECT_EQ(totals.Grand(), 9000);
}

}  // namespace
}  // namespace vortan::tools
