// report --html: the report as one self-contained page for the browser
// (inline CSS and SVG, nothing fetched, no script), printable to A4: the
// range, the totals table with its subtotals, a bar per total and the
// week's timeline as chart draws it.  Every text is escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reports/report_totals.h"
#include "toolbase/toolbase.h"

namespace vortan::tools {

struct ReportPage {
  std::string heading;      // the range and the zone, as the table's heading
  std::string fieldColumn;  // "Client / Project"
  bool decimal = false;
  const ReportTotals* totals = nullptr;
  std::vector<std::string> periods;
  const Timeline* week = nullptr;
  const ShownHours* shown = nullptr;      // the times as the table shows them
  const ReportTotals* amounts = nullptr;  // --amount: the sums weighted by cents an hour
  std::string currency;                   // "" when the settings name none
};

// The text made safe as HTML element content or a quoted attribute.
std::string HtmlEscaped(std::string_view utf8);

// The page's HTML5 text.
std::string ReportPageHtml(const ReportPage& page);

// Writes the page to path through the file system: beside it under a
// temporary name, synced, then renamed over it, so a failure leaves any
// earlier page as it was.  kExitOk, or kExitWriteFailed after a message.
int WriteReportPage(ToolEnv& env, const std::string& path, std::string_view html);

}  // namespace vortan::tools
