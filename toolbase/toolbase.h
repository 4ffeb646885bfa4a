// What every room of vortan-tool shares: the command's outside world
// (ToolEnv), the command line's parsed words (options.h), the log's
// paths, labels and field names, reading the log (ToolLog, LogReader)
// and storing records with undo's journal (RecordStore, ChangeNote),
// the values of a record given on the command line or in the editor's
// form (whose stale files every opening of the log clears), filters, the
// dates and stamps of the command line, the date index in the user's
// cache that lets a range question read only its records, and the text
// of the output.
// May use pgstore/ (where there is one), settings/, logrec/, textkit/,
// dbf/ and platform/.
// The headers of the room, which its own files include one by one;
// every other folder includes this one.
#pragma once

#include "toolbase/database_log.h"
#include "toolbase/date_index.h"
#include "toolbase/dates.h"
#include "toolbase/edit_form.h"
#include "toolbase/log_fields.h"
#include "toolbase/options.h"
#include "toolbase/record_filter.h"
#include "toolbase/record_store.h"
#include "toolbase/record_values.h"
#include "toolbase/staged_change.h"
#include "toolbase/terminal_output.h"
#include "toolbase/text_output.h"
#include "toolbase/tool_env.h"
#include "toolbase/tool_log.h"
#include "toolbase/undo_journal.h"
