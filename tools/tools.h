// tools/: vortan-tool's command line (the subcommand table, options,
// the command context, output to a terminal) and its commands, one
// file each.  May use reports/, formats/, toolbase/ and below.
// vortan-tool, the companion command: its subcommands and what they share.
// Where things are: the table of subcommands (subcommands.cc: name, options,
// the words each takes, help; a new subcommand is a row there and a Run
// function in tool_commands.h), one file per subcommand (*_command.cc), and
// the shared parts, each with its header beside this one: the command line
// (options.h), the outside world and exit codes (tool_env.h), the log's paths
// and field names (log_fields.h), reading and changing records through the
// program's store interface (tool_log.h, record_store.h), values from the
// command line (record_values.h), text and dates (text_output.h, dates.h),
// the record filter, report's sums, chart and page, export's formats, check's
// reading of damaged files (check.h), import --from (tracker_import.h) and
// undo's journal.  The folder's own files include just the parts they use;
// this header names the common ones for users outside the folder (the tests
// and benchmarks).
// May use settings/, logrec/, dbf/, textkit/ and platform/, never the screens.
#pragma once

#include "reports/reports.h"
#include "toolbase/toolbase.h"
#include "tools/check.h"
#include "tools/export.h"
#include "tools/subcommands.h"
#include "tools/tool_commands.h"
