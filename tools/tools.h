// vortan-tool, the companion command: its subcommands and what they share
// (the command line, the log's paths and field names, text and date
// conversions, reading and storing records through the program's storage
// layer, export, report's chart and check).  Each part has its header
// beside this one, and the folder's own files include just the parts they
// use; this one names the parts for users outside the folder (the tests and
// benchmarks).
// May use logrec/, dbf/, textkit/ and platform/, never the screens.
#pragma once

#include "tools/check.h"
#include "tools/dates.h"
#include "tools/edit_form.h"
#include "tools/export.h"
#include "tools/log_fields.h"
#include "tools/options.h"
#include "tools/record_store.h"
#include "tools/record_values.h"
#include "tools/report_chart.h"
#include "tools/subcommands.h"
#include "tools/terminal_output.h"
#include "tools/text_output.h"
#include "tools/tool_commands.h"
#include "tools/tool_env.h"
#include "tools/tool_log.h"
#include "tools/undo_journal.h"
