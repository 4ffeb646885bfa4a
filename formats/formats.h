// The formats vortan-tool reads and writes: import's readers of the
// JSON Lines, JSON array and CSV that export writes, CSV rows, the
// iCalendar file of export --ical, the SQLite file of export --sqlite,
// and the exports of Timewarrior, Watson and Toggl that import --from
// reads, with the records kept aside until they are stored.  May use
// toolbase/ and what it may use.
// The headers of the room, which its own files include one by one;
// every other folder includes this one.
#pragma once

#include "formats/csv_rows.h"
#include "formats/ical_export.h"
#include "formats/kept_records.h"
#include "formats/own_records.h"
#include "formats/sqlite_file.h"
#include "formats/tracker_import.h"
