// Where the time went: report's totals by field and period, the
// records' intervals, overlaps and the running entry, the chart of
// the totals and the HTML page of report --html.  May use toolbase/
// and what it may use.
// The headers of the room, which its own files include one by one;
// every other folder includes this one.
#pragma once

#include "reports/report_chart.h"
#include "reports/report_page.h"
#include "reports/report_totals.h"
