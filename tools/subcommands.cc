// The subcommand table and the help made of it.
#include "tools/subcommands.h"

#include <algorithm>

#include "toolbase/toolbase.h"
#include "tools/tool_commands.h"

namespace vortan::tools {

namespace {

// The rows many subcommands share, each written once.
constexpr OptionDef kHelpOption{"--help", false, "", "show this help"};
// Three shared rows are spelled --network and take no value; they differ in the help text alone.
// This one goes to the commands that read the log and write nothing to it: list, export, report,
// gaps and chart. A row is copied into each array that names it, so a change of wording here shows
// in all five helps.
constexpr OptionDef kReadLocksOption{"--network", false, "", "take the program's locks around every read"};
// For the commands that store or rewrite records: add, import, edit, delete, undelete, split,
// join, undo and stop. The option stays in their tables although its text says it changes nothing,
// so a command line that carries --network on every call has the same spelling to use here.
constexpr OptionDef kWriterLocksOption{"--network", false, "",
                                       "accepted; the program's locks are always taken"};
// For start, status and cancel, which work on the entry in progress. stop is not among them: it
// stores a record in the log, so its array names kWriterLocksOption instead.
constexpr OptionDef kEntryLockOption{"--network", false, "", "accepted; the entry file has its own lock"};

// In these arrays a row gives the name, whether a value follows, the word the help shows for that
// value, and the help text. Rows print in array order. A text may hold line breaks, which
// SubcommandHelp indents, but must not end with one, since the function closes the row itself. The
// --network row is written out here because none of the shared texts fits a log that does not
// exist yet.
constexpr OptionDef kInitOptions[] = {
    {"--labels", true, "FILE",
     "a log in a database: the title and labels of this\n"
     "Q7FNAMES.CFG (default: the one in the current folder,\n"
     "else the sample's)"},
    {"--network", false, "", "accepted; a new log needs no locks"},
    kHelpOption,
};

// FILTER is a row without dashes: it stands for plain words on the command line and is here so
// that the help lists it, which is why it takes no value. Its "(below)" points to kFilterHelp,
// which SubcommandHelp appends because the synopsis of list contains "[FILTER". Take the word out
// of the synopsis and the pointer leads nowhere.
constexpr OptionDef kListOptions[] = {
    {"FILTER", false, "",
     "only the records the FIELD=VALUE words keep (below);\n"
     "FIELD= only those where the field is empty"},
    {"--from", true, "DATE", "only records started on or after DATE"},
    {"--to", true, "DATE", "only records started on or before DATE"},
    {"--limit", true, "N", "at most the N newest of them"},
    {"--sort", true, "KEY",
     "start: by their start stamps, the latest first (default:\n"
     "by record number; the settings' sort = start)"},
    {"--json", false, "", "the records as the JSON objects of export, newest first"},
    kReadLocksOption,
    kHelpOption,
};

// The four shapes on standard output or in a file are separate rows, and nothing in the table says
// that they exclude one another; that is told by the bars in the synopsis. --sqlite and --ical
// name a FILE and so have takesValue set, while --csv, --json and --jsonl are bare switches. The
// "deleted" in quotes is part of the text the user sees.
constexpr OptionDef kExportOptions[] = {
    {"--csv", false, "", "CSV as RFC 4180 (the default)"},
    {"--json", false, "", "one JSON array of objects"},
    {"--jsonl", false, "", "JSON Lines: one object per line"},
    {"--sqlite", true, "FILE",
     "an SQLite database with the tables records and labels,\n"
     "made anew (FILE is replaced only once it is complete)"},
    {"--ical", true, "FILE",
     "an iCalendar file (RFC 5545), one event per record at its\n"
     "local times (- for standard output; FILE is replaced only\n"
     "once it is complete)"},
    {"--summary", true, "FIELDS",
     "the fields of each event's summary, by commas (1 ... 15,\n"
     "FN01 ... FN15 or labels; default 4,5)"},
    {"FILTER", false, "", "only the records the FIELD=VALUE words keep (below)"},
    {"--from", true, "DATE", "only records started on or after DATE"},
    {"--to", true, "DATE", "only records started on or before DATE"},
    {"--deleted", false, "", "the records marked deleted too, with a \"deleted\" column"},
    kReadLocksOption,
    kHelpOption,
};

// Rows that belong together stand together, since the help keeps this order: what to sum, how to
// write the hours, then the output forms. The longest names with their values, "  --from DATE" and
// "  --html FILE", are 13 characters, so at the helpColumn of 17 four blanks follow them.
constexpr OptionDef kReportOptions[] = {
    {"--by", true, "FIELD", "the field (or two) whose values make the rows"},
    {"--period", true, "P", "day, week (ISO 8601, Monday first) or month (the default)"},
    {"--from", true, "DATE", "only records started on or after DATE"},
    {"--to", true, "DATE", "only records started on or before DATE"},
    {"FILTER", false, "", "only the records the FIELD=VALUE words keep (below)"},
    {"--exact", false, "",
     "values that differ in letter case or trailing blanks are\n"
     "rows of their own (by default they are one row, shown as\n"
     "most of its records spell it)"},
    {"--decimal", false, "",
     "hours as decimals (1.25) instead of hours:minutes; each\n"
     "total is rounded once and shared out, so the rows add up"},
    {"--amount", false, "",
     "each group's amount: its minutes times the rate of the\n"
     "settings (rate FIELD=VALUE AMOUNT, the first that matches),\n"
     "rounded to cents once"},
    {"--running", false, "", "count the entry in progress up to now (marked *)"},
    {"--csv", false, "", "one CSV row (RFC 4180) per group and period, with minutes"},
    {"--json", false, "", "the same rows as one JSON array"},
    {"--chart", false, "",
     "each value's total as a bar, with a line per period under\n"
     "it when --period is given; as wide as $COLUMNS or the terminal"},
    {"--html", true, "FILE",
     "the report as a page for the browser in FILE: the range, the\n"
     "table, a bar per total and the timeline of the week of the\n"
     "last day (--to, else today), in one file"},
    {"--overlaps", false, "", "then the records of one network name (FN15) that overlap"},
    kReadLocksOption,
    kHelpOption,
};

// --day takes a SPAN here but is a bare switch in kChartOptions. The arrays are separate for each
// command, so one spelling may differ between them, as long as takesValue and the value word
// change together. The break inside the --day text works like those in the texts written over
// several literals.
constexpr OptionDef kGapsOptions[] = {
    {"--from", true, "DATE", "the first day (default: the last, or today)"},
    {"--to", true, "DATE", "the last day (default: today, or the first)"},
    {"--day", true, "SPAN", "the working day (default: workhours of the settings, else\n08:00-18:00)"},
    {"FILTER", false, "", "only the records the FIELD=VALUE words keep (below)"},
    {"--running", false, "", "the entry in progress covers its time up to now"},
    kReadLocksOption,
    kHelpOption,
};

// --from and --to must keep the value word DATE exactly: SubcommandHelp looks for a --from row
// with that word to decide whether to explain the forms of a date. Another word, such as DAY,
// would still compile and would silently drop that explanation from the help of chart.
constexpr OptionDef kChartOptions[] = {
    {"--day", false, "", "today"},
    {"--week", false, "", "this week, Monday to Sunday (the default)"},
    {"--month", false, "", "this month"},
    {"--from", true, "DATE", "the first day instead"},
    {"--to", true, "DATE",
     "the last day instead (alone, either gives a day, a week or\n"
     "a month from or up to DATE)"},
    {"--by", true, "FIELD", "the field whose values tell the records apart"},
    {"FILTER", false, "", "only the records the FIELD=VALUE words keep (below)"},
    {"--running", false, "", "draw the entry in progress up to now"},
    kReadLocksOption,
    kHelpOption,
};

// --network has its own row because the text of kReadLocksOption speaks of locks around every
// read, while this one speaks of holding them during the reading. "  --overlaps" is 12 characters,
// one short of the helpColumn of 13, so a single blank separates it from its text.
constexpr OptionDef kCheckOptions[] = {
    {"--overlaps", false, "",
     "also list the records of one network name (FN15) whose times\n"
     "overlap: one person cannot work twice at once"},
    {"--network", false, "", "hold the program's memo and table locks while reading"},
    kHelpOption,
};

// FIELD=VALUE is a plain word, not an option, so takesValue is false although the name contains an
// equals sign: the flag is about a separate value after the name. The helpColumn of 18 follows
// from "  --allow-overlap", which is 17 characters and gets one blank. With 17 it would no longer
// be shorter than the column and would get two, putting its text at 19, out of line with the rest.
constexpr OptionDef kAddOptions[] = {
    {"FIELD=VALUE", false, "",
     "a text field, by field name (FN01 ... FN15) or by its label\n"
     "in Q7FNAMES.CFG (of the current folder, else of the log's\n"
     "folder; any letter case);\n"
     "blanks around the value are removed, as the field editor\n"
     "does.  FN15 is $NETNAME unless given."},
    {"--date", true, "DATE", "the start date (default: the stop is today)"},
    {"--start", true, "STAMP",
     "the start: HH:MM, \"yesterday 18:00\", -1h30m ... (default:\n"
     "the stop time)"},
    {"--stop", true, "STAMP",
     "the stop (default: now); a bare time before the start\n"
     "falls on the next day"},
    {"--memo", true, "TEXT", "the memo; - reads it from standard input"},
    {"--memo-file", true, "F", "the memo from the UTF-8 text file F"},
    {"--allow-overlap", false, "", "store it even where it overlaps a record of the same FN15"},
    kWriterLocksOption,
    kHelpOption,
};

// --from means something else here than in list or export: it names a tracker and its value word
// is T. That difference keeps the explanation of dates out of this help. --map is the one row in
// these arrays that sets the fifth member; the others leave it at its default.
constexpr OptionDef kImportOptions[] = {
    {"--csv", false, "", "the input is CSV (RFC 4180) with a header row"},
    kWriterLocksOption,
    {"--from", true, "T",
     "the input is the history of another tracker: timewarrior (what\n"
     "timew export prints), watson (its frames file or watson log\n"
     "--json) or toggl (Toggl Track's detailed CSV export)"},
    {"--map", true, "PART=FIELD,...",
     "which field (1 ... 15, FN01 ... FN15 or a label;\n"
     "memo; - for none) a part of the tracker's intervals goes to;\n"
     "the defaults and the parts are in vortan-tool(1)",
     true},
    {"--replace", true, "TEXT",
     "put TEXT for every character code page 437 lacks, which\n"
     "is refused otherwise"},
    kHelpOption,
};

// Three rows can move the stamps and a fourth, --move, shifts the whole record; which of them go
// together is told in the texts and the synopsis, not by a member of the row. The command has two
// forms, so its entry in kSubcommands also sets otherForm, where --editor is shown. Both forms
// share this one list.
constexpr OptionDef kEditOptions[] = {
    {"FIELD=VALUE", false, "",
     "a text field, by field name (FN01 ... FN15) or by its label,\n"
     "checked as add checks it"},
    {"--date", true, "DATE", "the start date (see STAMPS in vortan-tool(1))"},
    {"--start", true, "STAMP", "the start time, or date and time"},
    {"--stop", true, "STAMP",
     "the stop time, or date and time; a bare time before the\n"
     "start falls on the next day.  With any of the three the\n"
     "stop date and the elapsed time follow, as the program's\n"
     "save computes them; -10m or +15m moves the stored stamp"},
    {"--move", true, "STAMP",
     "the record begins at STAMP (a time, a date and time, or\n"
     "-10m, +1h from its start) and keeps its length"},
    {"--memo", true, "TEXT", "the new memo; - reads it from standard input"},
    {"--memo-file", true, "F", "the new memo from the UTF-8 text file F"},
    {"--editor", false, "",
     "change the record as a text form in $VISUAL, else\n"
     "$EDITOR, else vi (see edit in vortan-tool(1)); nothing\n"
     "else may be given with it"},
    {"--allow-overlap", false, "", "store it even where it overlaps a record of the same FN15"},
    kWriterLocksOption,
    kHelpOption,
};

// delete and undelete take the same options.
constexpr OptionDef kMarkOptions[] = {
    kWriterLocksOption,
    kHelpOption,
};

// "  --allow-overlap" is 17 characters and the helpColumn of split is 15, so its text starts after
// two blanks, at 19, while "  --at STAMP" with 12 characters is padded by three.
constexpr OptionDef kSplitOptions[] = {
    {"--at", true, "STAMP", "the moment inside the record where the second one begins"},
    {"--allow-overlap", false, "", "store it even where it overlaps a record of the same FN15"},
    kWriterLocksOption,
    kHelpOption,
};

// N is the number of a change, not of a record. The entry of undo says so with .numbered =
// "change", while it still uses maxRecords = 1 to allow one such number. Leaving N out is allowed
// too, as minRecords is not set.
constexpr OptionDef kUndoOptions[] = {
    {"N", false, "", "the change numbered N in the listing (default 1, the last)"},
    {"--list", false, "", "show the last changes, newest first, and write nothing"},
    kWriterLocksOption,
    kHelpOption,
};

// --memo takes TEXT here, as in add and edit, but is a bare switch in kContinueOptions. Somebody
// who copies rows between the two arrays has to carry the flag and the value word along with the
// name.
constexpr OptionDef kStartOptions[] = {
    {"FIELD=VALUE", false, "",
     "a text field, by field name (FN01 ... FN15) or label, as\n"
     "for 'vortan-tool add'"},
    {"--at", true, "STAMP", "the start: HH:MM today, \"yesterday 18:00\", -15m ..."},
    {"--memo", true, "TEXT", "the memo; - reads it from standard input"},
    {"--memo-file", true, "F", "the memo from the UTF-8 text file F"},
    {"--no-switch", false, "", "refuse while an entry runs, rather than switch"},
    {"--allow-overlap", false, "", "store it even where it overlaps a record of the same FN15"},
    kEntryLockOption,
    kHelpOption,
};

// N comes before FIELD=VALUE, in line with recordsFirst in the entry of continue. --memo has
// neither takesValue nor a value word, since the memo comes from the earlier record. The --network
// row is its own because this command reads a record of the log before it begins the entry, which
// the text of kEntryLockOption does not say.
constexpr OptionDef kContinueOptions[] = {
    {"N", false, "", "the record to continue; a word of digits is always one"},
    {"FIELD=VALUE", false, "", "a text field to set otherwise, as for 'vortan-tool add'"},
    {"--at", true, "STAMP", "the start (as for start)"},
    {"--memo", false, "", "take the record's memo too"},
    {"--no-switch", false, "", "refuse while an entry runs, rather than switch"},
    {"--allow-overlap", false, "", "store it even where it overlaps a record of the same FN15"},
    {"--network", false, "", "take the program's locks while the record is read"},
    kHelpOption,
};

// The braces in the --format text are printed as they stand: SubcommandHelp copies a text
// character by character and treats nothing but a line break specially. "  --format TEMPLATE" is
// 19 characters against a helpColumn of 14, so two blanks follow it.
constexpr OptionDef kStatusOptions[] = {
    {"--json", false, "", "one JSON object"},
    {"--format", true, "TEMPLATE",
     "one line, {elapsed}, {start}, {minutes} and {LABEL} or\n"
     "{FNnn} filled in; nothing when no entry runs"},
    kEntryLockOption,
    kHelpOption,
};

// The options of start that choose what happens to a running entry are absent, and so are --memo
// and --memo-file. The FIELD=VALUE row has its counterpart in fieldWords of the entry in
// kSubcommands; the two are set separately and have to be kept in step by hand.
constexpr OptionDef kStopOptions[] = {
    {"FIELD=VALUE", false, "", "set a text field before storing, as for 'vortan-tool add'"},
    {"--at", true, "STAMP",
     "the stop: HH:MM today, \"yesterday 18:00\", -15m ...; a\n"
     "stop in the future or before the start is refused, and\n"
     "so is a span of 24 hours or more"},
    {"--allow-overlap", false, "", "store it even where it overlaps a record of the same FN15"},
    kWriterLocksOption,
    kHelpOption,
};

// A copy reads one log and writes another, so the --network text speaks of reading a folder and
// none of the shared rows is used. FROM and TO have no rows here: they are told by the synopsis
// and by fromTo in the entry of the command.
constexpr OptionDef kCopyOptions[] = {
    {"--network", false, "", "take the program's locks around every read of a folder"},
    kHelpOption,
};

// Even an array of shared rows must be written before kSubcommands, whose entries refer to it by
// name.
constexpr OptionDef kCancelOptions[] = {
    kEntryLockOption,
    kHelpOption,
};

// The order here is the order Subcommands() hands out. Members left out take their defaults, so an
// entry without .words, such as check, states no record numbers and no field words; the members
// that are given must keep the order of their declaration. For SubcommandHelp the synopsis carries
// no final break, about ends with an empty line, and notes is empty or ends with a break, as
// exitStatus does. A new command needs its options array above, a name no other entry has, and a
// helpColumn that suits its rows. join shares kMarkOptions with delete and undelete.
constexpr SubcommandDef kSubcommands[] = {
    {.name = "init",
     .summary = "create a new, empty log in a folder",
     .run = RunInit,
     .synopsis = "[--labels FILE] [--network] DIR",
     .words = {.folderNeeded = true},
     .about = "Creates a new, empty log in the folder DIR, made with the folders above it\n"
              "when missing: Q7k.DBF (the log table with its 21 fields and no records),\n"
              "Q7k.DBT (its memo file) and, when DIR has none, a sample Q7FNAMES.CFG with\n"
              "the screen title and field labels.  Run the program\n"
              "in DIR, or with NETDRIVE set to DIR/, to use the log.\n"
              "\n"
              "An existing log is never overwritten: when Q7k.DBF or Q7k.DBT is there\n"
              "already, nothing is written.\n"
              "\n"
              "DIR may be a database address instead (postgresql://...?log=NAME): the log\n"
              "is made there in one transaction, its title and labels in the database;\n"
              "a log of that name there already is refused (exit 2).\n"
              "\n",
     .options = kInitOptions,
     .helpColumn = 13,
     .notes = "",
     .exitStatus = "Exit status: 0 created, 2 usage error or the log is there, 3 the files could\n"
                   "not be made or the server not reached, 4 the database refused it.\n"},
    {.name = "list",
     .summary = "show the records, newest first",
     .run = RunList,
     .synopsis = "[--from DATE] [--to DATE] [FILTER ...] [--limit N]\n"
                 "[--sort start] [--json] [--network] [DIR]",
     .words = {.fieldWords = true},
     .about = "Shows the live records of the log in DIR (default: $NETDRIVE, else the\n"
              "current folder), newest first, one line each: the record number, the start\n"
              "date and time, the elapsed time and as many of the fields, from field 1 on,\n"
              "as fit the width ($COLUMNS, else the terminal's, else 80).\n"
              "\n",
     .options = kListOptions,
     .helpColumn = 16,
     .notes = "",
     .exitStatus = "Exit status: 0 done, 2 usage error, 3 files unreadable, 4 output not written.\n"},
    {.name = "export",
     .summary = "write the records as CSV, JSON, an SQLite database or a calendar",
     .run = RunExport,
     .synopsis = "[--csv | --json | --jsonl | --sqlite FILE |\n"
                 " --ical FILE [--summary FIELDS]]\n"
                 "[--from DATE] [--to DATE] [FILTER ...] [--deleted]\n"
                 "[--network] [DIR]",
     .words = {.fieldWords = true},
     .about = "Writes every live record of the log in DIR (default: $NETDRIVE, else the\n"
              "current folder) on standard output in UTF-8: its record number, the fifteen\n"
              "fields (named by the labels of Q7FNAMES.CFG in the current folder, else in\n"
              "the log's folder, else FN01 ...), start and stop as ISO 8601 local date and\n"
              "time, the elapsed time as hh:mm and in minutes, and the memo with its line\n"
              "breaks as \\n.\n"
              "\n",
     .options = kExportOptions,
     .helpColumn = 15,
     .notes = "Stored two-digit years up to 78 are 2000-2078, above 78 they are 1979-1999.\n",
     .exitStatus = "Exit status: 0 done, 2 usage error, 3 files unreadable, 4 output not written.\n"},
    {.name = "report",
     .summary = "sum the elapsed time per field value and period",
     .run = RunReport,
     .synopsis = "[--by FIELD[,FIELD2]] [--period day|week|month]\n"
                 "[--from DATE] [--to DATE] [FILTER ...] [--exact]\n"
                 "[--decimal] [--amount] [--running] [--csv | --json |\n"
                 "--chart | --html FILE] [--overlaps] [--network] [DIR]",
     .words = {.fieldWords = true},
     .about = "Sums the elapsed time of the live records of the log in DIR (default:\n"
              "$NETDRIVE, else the current folder) per value of FIELD (a label of\n"
              "Q7FNAMES.CFG or a field name FN01 ... FN15; default field 1) and per period\n"
              "of the start date, as an aligned table with totals per row and column.\n"
              "With FIELD,FIELD2 each value of FIELD has the subtotals of FIELD2 under it.\n"
              "\n",
     .options = kReportOptions,
     .helpColumn = 17,
     .notes = "Times are hours:minutes.  Records whose start date cannot be read are summed\n"
              "under \"no date\" (left out when --from or --to is given).  In the field of\n"
              "tags of the settings (tags = FIELD) each tag is a row with the whole time of\n"
              "its records; the total line counts each record once.  A record across\n"
              "midnight into the next period counts the time after midnight there.\n",
     .exitStatus = "Exit status: 0 done, 1 --overlaps found some, 2 usage error, 3 files\n"
                   "unreadable, 4 output not written.\n"},
    {.name = "gaps",
     .summary = "show the stretches of the working day no record covers",
     .run = RunGaps,
     .synopsis = "[--from DATE] [--to DATE] [--day HH:MM-HH:MM]\n"
                 "[FILTER ...] [--running] [--network] [DIR]",
     .words = {.fieldWords = true},
     .about = "For each day of the range (default: today), the stretches of the working\n"
              "day that no live record of the log in DIR covers, and the day's untracked\n"
              "total.  A record across midnight covers the end of one day and the start\n"
              "of the next.  Only the working days count (workdays of the settings, else\n"
              "Monday to Friday); the others are named and count nothing.\n"
              "\n",
     .options = kGapsOptions,
     .helpColumn = 17,
     .notes = "",
     .exitStatus = "Exit status: 0 done, 2 usage error, 3 files unreadable, 4 output not written.\n"},
    {.name = "chart",
     .summary = "draw each day's records across its hours",
     .run = RunChart,
     .synopsis = "[--day | --week | --month] [--from DATE] [--to DATE]\n"
                 "[--by FIELD] [FILTER ...] [--running] [--network] [DIR]",
     .words = {.fieldWords = true},
     .about = "One line per day with the hours across: each live record of the log in DIR\n"
              "drawn over its interval (a record across midnight on both days), its value\n"
              "of FIELD (default field 1) told by a colour on a colour terminal and by a\n"
              "letter otherwise, with a legend.  The hours fit the width ($COLUMNS, else the\n"
              "terminal's, else 80); the day's total closes each line.\n"
              "\n",
     .options = kChartOptions,
     .helpColumn = 17,
     .notes = "NO_COLOR or output to a pipe gives no colour; a locale other than UTF-8\n"
              "gives plain ASCII.\n",
     .exitStatus = "Exit status: 0 done, 2 usage error, 3 files unreadable, 4 output not written.\n"},
    {.name = "check",
     .summary = "report every problem of a log's two files",
     .run = RunCheck,
     .synopsis = "[--overlaps] [--network] [DIR]",
     .about = "Reads Q7k.DBF and Q7k.DBT in DIR (default: $NETDRIVE, else the current folder)\n"
              "and reports every problem found, one line each, with the record number and\n"
              "the byte offset.  Never writes.  A sound log prints one summary line.\n"
              "\n",
     .options = kCheckOptions,
     .helpColumn = 13,
     .notes = "",
     .exitStatus = "Exit status: 0 sound, 1 a problem found, 2 usage error, 3 files unreadable,\n"
                   "4 output not written.\n"},
    {.name = "add",
     .summary = "store a new record from the command line",
     .run = RunAdd,
     .synopsis = "FIELD=VALUE ... [--date DATE] [--start STAMP]\n"
                 "[--stop STAMP] [--memo-file F | --memo TEXT | --memo -]\n"
                 "[--allow-overlap] [--network] [DIR]",
     .words = {.fieldWords = true},
     .about = "Appends one record to the log in DIR (default: $NETDRIVE, else the current\n"
              "folder) exactly as the program's save of a new record stores it.\n"
              "\n",
     .options = kAddOptions,
     .helpColumn = 18,
     .notes = "A value longer than its field, a character code page 437 lacks, a control\n"
              "character, an unknown field, an impossible date or time, a start or stop in\n"
              "the future, a stop before its start, a date outside 1979 to 2078 or a span\n"
              "of 24 hours or more is refused and nothing is written (see STAMPS in\n"
              "vortan-tool(1)); so is a span that overlaps a live record of the same FN15\n"
              "(unless --allow-overlap).  Prints the number of the record added.\n",
     .exitStatus = "Exit status: 0 added, 2 usage error or refused value, 3 files unreadable,\n"
                   "4 the record could not be stored.\n"},
    {.name = "import",
     .summary = "store the records export wrote as new records",
     .run = RunImport,
     .synopsis = "[--csv] [--network] [DIR] < RECORDS",
     .otherForm = "--from timewarrior|watson|toggl [--map PART=FIELD,...]\n"
                  "[--replace TEXT] [--network] [DIR] < HISTORY",
     .about = "Stores the records on standard input as new records of the log in DIR\n"
              "(default: $NETDRIVE, else the current folder), as the program's save of a\n"
              "new record stores them.  The input is what export writes: JSON Lines (one\n"
              "object per line, as --jsonl), one JSON array (as --json), or with --csv the\n"
              "CSV of export.\n"
              "\n"
              "The fields go by their names as in export and add (FN01 ... FN15 or the\n"
              "labels of Q7FNAMES.CFG of the current folder, else of the log's folder, any\n"
              "letter case); start and stop are ISO 8601 local date and time\n"
              "(YYYY-MM-DDTHH:MM, the date alone, or null or empty for none); elapsed is\n"
              "hh:mm as given (null or empty: none), else minutes, else the span from start\n"
              "to stop; memo with \\n line breaks; deleted marks the record deleted; record\n"
              "is ignored (new records are numbered behind the last).  Values are stored as\n"
              "given, leading blanks too; FN15 is $NETNAME unless given.\n"
              "\n",
     .options = kImportOptions,
     .helpColumn = 13,
     .notes = "Every line is checked first; when any is refused (one line on standard\n"
              "error each, with its line number) nothing is written.  Progress goes to\n"
              "standard error when the import lasts more than a second.\n",
     .exitStatus = "Exit status: 0 stored, 1 (--from) an interval without an end while an entry\n"
                   "is in progress or open in the program (nothing written), 2 usage error or a\n"
                   "refused line, 3 files unreadable, 4 a record could not be stored (the records\n"
                   "before it are stored).\n"},
    {.name = "edit",
     .summary = "change fields, stamps or the memo of a record",
     .run = RunEdit,
     .synopsis = "N [FIELD=VALUE ...] [--date DATE] [--start STAMP]\n"
                 "[--stop STAMP] [--move STAMP]\n"
                 "[--memo TEXT | --memo - | --memo-file F]\n"
                 "[--allow-overlap] [--network] [DIR]",
     .otherForm = "N --editor [--allow-overlap] [--network] [DIR]",
     .words = {.minRecords = 1, .maxRecords = 1, .recordsFirst = true, .fieldWords = true},
     .about = "Rewrites record N of the log in DIR (default: $NETDRIVE, else the current\n"
              "folder): what is given changes, every other byte stays as it was.\n"
              "\n",
     .options = kEditOptions,
     .helpColumn = 18,
     .notes = "A memo that needs more 512-byte blocks than the old one is written anew at\n"
              "the end of the memo file, as the program's revision writes it.  When the\n"
              "record changed between its reading and the rewrite (another workstation\n"
              "revised it), nothing is written.  A deleted record is refused.\n",
     .exitStatus = "Exit status: 0 changed, 2 usage error, refused value, no such record or a\n"
                   "deleted one, 3 files unreadable, 4 not stored, 5 the record changed meanwhile.\n"},
    {.name = "delete",
     .summary = "mark records deleted",
     .run = RunDelete,
     .synopsis = "N ... [--network] [DIR]",
     .words = {.minRecords = 1, .maxRecords = kAnyNumber},
     .about = "Sets the deletion mark of each record N of the log in DIR (default:\n"
              "$NETDRIVE, else the current folder).  The program,\n"
              "list, export and report then pass over it; export --deleted still\n"
              "shows it, and undelete brings it back: nothing is removed from the file.\n"
              "\n",
     .options = kMarkOptions,
     .helpColumn = 13,
     .notes = "",
     .exitStatus = "Exit status: 0 done, 2 usage error or no such record, 3 files unreadable,\n"
                   "4 not stored, 5 a record changed meanwhile.\n"},
    {.name = "undelete",
     .summary = "clear the deletion mark of records",
     .run = RunUndelete,
     .synopsis = "N ... [--network] [DIR]",
     .words = {.minRecords = 1, .maxRecords = kAnyNumber},
     .about = "Clears the deletion mark of each record N of the log in DIR (default:\n"
              "$NETDRIVE, else the current folder).  It is then a live record again.\n"
              "\n",
     .options = kMarkOptions,
     .helpColumn = 13,
     .notes = "",
     .exitStatus = "Exit status: 0 done, 2 usage error or no such record, 3 files unreadable,\n"
                   "4 not stored, 5 a record changed meanwhile.\n"},
    {.name = "split",
     .summary = "make two records of one at a moment inside it",
     .run = RunSplit,
     .synopsis = "N --at STAMP [--allow-overlap] [--network] [DIR]",
     .words = {.minRecords = 1, .maxRecords = 1},
     .about = "Makes two records of record N of the log in DIR: N ends at STAMP (see\n"
              "STAMPS in vortan-tool(1); a bare time falls on the record's own day), and a\n"
              "new record with the same fields runs from STAMP to N's old stop.  The memo\n"
              "stays with the first.\n"
              "\n",
     .options = kSplitOptions,
     .helpColumn = 15,
     .notes = "When record N changed since it was read, nothing is written.\n",
     .exitStatus = "Exit status: 0 split, 2 usage error, no such record, a deleted one or a\n"
                   "moment outside it, 3 files unreadable, 4 not stored, 5 the record changed\n"
                   "meanwhile.\n"},
    {.name = "join",
     .summary = "make one record of two adjacent ones with equal fields",
     .run = RunJoin,
     .synopsis = "N M [--network] [DIR]",
     .words = {.minRecords = 2, .maxRecords = 2},
     .about = "Makes one record of records N and M of the log in DIR, which have the same\n"
              "fifteen fields and follow each other (the later starts no later than the\n"
              "earlier stops): the earlier one runs to the later stop and takes both memos,\n"
              "one after the other; the later one is marked deleted.\n"
              "\n",
     .options = kMarkOptions,
     .helpColumn = 13,
     .notes = "When either record changed since it was read, it is not written.\n",
     .exitStatus = "Exit status: 0 joined, 2 usage error, no such record, a deleted one, fields\n"
                   "that differ, a gap between them or 24 hours or more, 3 files unreadable,\n"
                   "4 not stored, 5 a record changed meanwhile.\n"},
    {.name = "undo",
     .summary = "take back the tool's last change to a log",
     .run = RunUndo,
     .synopsis = "[N | --list] [--network] [DIR]",
     .words = {.maxRecords = 1, .numbered = "change"},
     .about = "Takes back the last change this user's vortan-tool made to the log in DIR\n"
              "(add, import, edit, delete, undelete, stop, split, join, start, continue,\n"
              "cancel): each record it rewrote gets its old bytes back, its old memo with\n"
              "them, and each record it appended is marked deleted; the entry a start or\n"
              "continue began is dropped (the one it switched from runs again), the entry\n"
              "a cancel dropped comes back.  Only when every one of them still holds what\n"
              "the change wrote; otherwise nothing is written.  An undo is not itself a\n"
              "change to undo: a second one takes back the change before.\n"
              "\n",
     .options = kUndoOptions,
     .helpColumn = 13,
     .notes = "The last 20 changes of each log are kept in $XDG_STATE_HOME/vortan (default\n"
              "~/.local/state/vortan).  The entry a stop stored is not begun again.\n",
     .exitStatus = "Exit status: 0 undone (or listed), 2 usage error, 3 files or the journal\n"
                   "unreadable, 4 not stored, 5 a record or the entry changed since, 6 nothing to\n"
                   "undo.\n"},
    {.name = "copy",
     .summary = "copy a log between a folder and a database, or two databases",
     .run = RunCopy,
     .synopsis = "[--network] FROM TO",
     .words = {.fromTo = true},
     .about = "Copies every record of the log FROM, with its deletion mark and memo, in\n"
              "order, into the log TO.  Either is a folder or a database address\n"
              "(postgresql://...).  TO must hold no records: a folder without a log gets\n"
              "a new one with FROM's labels, and so does a database without the log\n"
              "(made as init makes it).  On a database the copy is one transaction: it\n"
              "is stored whole or not at all.  On a terminal a large log shows its\n"
              "progress.\n"
              "\n",
     .options = kCopyOptions,
     .helpColumn = 13,
     .notes = "From a sound log a copy folder -> database -> folder gives the same fields,\n"
              "deletion marks and memos byte for byte.\n",
     .exitStatus = "Exit status: 0 copied, 2 usage error or TO holds records, 3 FROM cannot be\n"
                   "read or the server not reached, 4 not stored.\n"},
    {.name = "start",
     .summary = "begin an entry, timed from now, at the shell prompt",
     .run = RunStart,
     .synopsis = "[FIELD=VALUE ...] [--at STAMP] [--memo TEXT | --memo-file F]\n"
                 "[--no-switch] [--allow-overlap] [--network] [DIR]",
     .words = {.fieldWords = true},
     .about = "Begins a new entry of the log in DIR (default: $NETDRIVE, else the current\n"
              "folder) now, or at STAMP, as the program's T does: FN15 is $NETNAME unless\n"
              "given.  The program takes it up with T; 'vortan-tool stop' stores it.  While\n"
              "an entry runs, start switches: the running entry is stored, stopped where\n"
              "the new one begins.\n"
              "\n",
     .options = kStartOptions,
     .helpColumn = 18,
     .notes = "An entry the program has open is never switched.  The entry is kept in\n"
              "$XDG_STATE_HOME/vortan (default ~/.local/state/vortan).\n",
     .exitStatus = "Exit status: 0 started, 1 an entry is in progress (--no-switch) or open in\n"
                   "the program, 2 usage error or refused value, 3 no log or no place for the\n"
                   "entry, 4 the switched entry could not be stored.\n"},
    {.name = "continue",
     .summary = "begin an entry with the fields of an earlier record",
     .run = RunContinue,
     .synopsis = "[N] [FIELD=VALUE ...] [--at STAMP] [--memo]\n"
                 "[--no-switch] [--allow-overlap] [--network] [DIR]",
     .words = {.maxRecords = 1, .recordsFirst = true, .fieldWords = true},
     .about = "Begins a new entry with the fields of record N (default: the live record\n"
              "with the latest start), FN15 being $NETNAME; its memo is empty unless\n"
              "--memo is given.  While an entry runs it switches, as start does.\n"
              "\n",
     .options = kContinueOptions,
     .helpColumn = 18,
     .notes = "",
     .exitStatus = "Exit status: as for start; 2 also for no such record or a deleted one.\n"},
    {.name = "status",
     .summary = "show the entry in progress and its time so far",
     .run = RunStatus,
     .synopsis = "[--json | --format TEMPLATE] [--network] [DIR]",
     .about = "Shows the entry in progress of the log in DIR: its start, the time elapsed\n"
              "so far and the fields that are set.\n"
              "\n",
     .options = kStatusOptions,
     .helpColumn = 14,
     .notes = "",
     .exitStatus = "Exit status: 0 an entry is in progress, 1 none (\"no entry in progress\"),\n"
                   "2 usage error, 3 the entry cannot be read.\n"},
    {.name = "stop",
     .summary = "store the entry in progress as the program would",
     .run = RunStop,
     .synopsis = "[FIELD=VALUE ...] [--at STAMP] [--allow-overlap] [--network] [DIR]",
     .words = {.fieldWords = true},
     .about = "Stores the entry in progress as the program's Ctrl-Enter does (the stop\n"
              "stamp now, or at STAMP, and the elapsed time), prints the record number\n"
              "and ends the entry.\n"
              "\n",
     .options = kStopOptions,
     .helpColumn = 18,
     .notes = "A revision begun in the program, or an entry the program has open, is\n"
              "left to the program.\n",
     .exitStatus = "Exit status: 0 stored, 1 no entry or one left to the program, 2 usage error\n"
                   "or refused value, 3 files unreadable, 4 the record could not be stored.\n"},
    {.name = "cancel",
     .summary = "drop the entry in progress",
     .run = RunCancel,
     .synopsis = "[--network] [DIR]",
     .about = "Drops the entry in progress of the log in DIR without storing it.\n"
              "\n",
     .options = kCancelOptions,
     .helpColumn = 14,
     .notes = "",
     .exitStatus = "Exit status: 0 dropped, 1 no entry or one the program has open, 2 usage\n"
                   "error, 3 the entry cannot be reached.\n"},
};

// A row's parser and its help agree on what takes a value.
constexpr bool ValuesNamed() {
  // The test for a bad row compares a flag with its opposite, so equality is the error.
  // {"--limit", true, "N"} compares true with false and passes; a row with true and an empty word
  // compares true with true and fails, and so does one with false and a word. Plain words such as
  // FILTER pass with false and an empty value. An array that no entry of kSubcommands names is not
  // looked at.
  for (const SubcommandDef& c : kSubcommands)
    for (const OptionDef& o : c.options)
      if (o.takesValue == o.value.empty()) return false;
  // Reached when no row disagreed; a command without any options would pass as well.
  return true;
}
// Evaluated while compiling, so a row that disagrees stops the build rather than showing up as a
// wrong help or a swallowed argument. The check has to stand after the table and the function,
// because both must be complete before a constant expression can use them.
static_assert(ValuesNamed(), "an option takes a value exactly when its help names one");

}  // namespace

// The span is a view of the constant table, which lives as long as the program, so callers may
// keep it and the pointers and references they take from it. Nothing is built on the call, and it
// may be made from several threads.
std::span<const SubcommandDef> Subcommands() { return kSubcommands; }

// The result points into kSubcommands: the caller does not own it, must not free it and may keep
// it. It can be passed on to SubcommandHelp once it is known not to be null.
const SubcommandDef* FindSubcommand(std::string_view name) {
  // The whole name must match, letter case included: "list" is found, "List" and "lis" are not.
  // The first match wins, so a second entry with the same name could never be reached. A plain
  // search is enough for a table of 21 entries.
  for (const SubcommandDef& c : kSubcommands)
    if (c.name == name) return &c;
  // An unknown name ends here, and so does an empty one, as no entry has an empty name. Callers
  // have to test for null before they use the result.
  return nullptr;
}

// Builds the text in the order it is read: usage, the second form if there is one, the
// description, the options, the notes, the shared explanations and the exit status. The pieces
// bring their own line breaks, except the synopsis, otherForm and the option texts, which are
// closed here. Widths are counted in bytes, which equals columns as long as the table keeps to
// ASCII. Nothing is printed; the caller gets the string.
std::string SubcommandHelp(const SubcommandDef& c) {
  // Kept apart from help because its length is needed again as the indent. The blank at the end
  // counts: for list it is 18 + 1 + 4 + 1 = 24 characters, so the synopsis starts at column 24.
  const std::string usage = "Usage: vortan-tool " + std::string(c.name) + " ";
  // A copy, not a move: usage.size() is still read in the loop below.
  std::string help = usage;
  // A break in the synopsis is followed by as many blanks as usage is long, so its later lines
  // begin under the first bracket whatever the length of the command's name. For list, "[--sort
  // start]" is set in by 24 blanks. Both branches make a std::string because the conditional needs
  // one common type.
  for (const char ch : c.synopsis)
    help += ch == '\n' ? "\n" + std::string(usage.size(), ' ') : std::string(1, ch);
  // The synopsis has no final break of its own, so this one ends the usage, in one line or
  // several.
  help += "\n";
  // import and edit are the two entries with a second form; for the others the description follows
  // directly.
  if (!c.otherForm.empty()) {
    // Seven blanks take the place of "Usage: ", so the command's name stands exactly under the one
    // in the line above and form is as long as usage: 26 characters for import. A change to the
    // wording of usage needs the same width here.
    const std::string form = "       vortan-tool " + std::string(c.name) + " ";
    // As with usage, the prefix is added once and the loop adds the text after it.
    help += form;
    // The same indenting as for the synopsis, measured from form. The second form of import has a
    // break, so its "[--replace TEXT]" starts 26 characters in; that of edit is a single line and
    // passes through unchanged.
    for (const char ch : c.otherForm)
      help += ch == '\n' ? "\n" + std::string(form.size(), ' ') : std::string(1, ch);
    // Inside the condition, so that a command without a second form gets no stray empty line.
    help += "\n";
  }
  // No break is added on either side: the description starts right under the usage, and the empty
  // line at its end separates it from the options. A description without that empty line would run
  // into the list.
  help += c.about;
  // The rows are printed as they stand in the array, neither sorted nor grouped, with the plain
  // words among the options wherever the array has them.
  for (const OptionDef& o : c.options) {
    // Each row is put together in its own string, because the padding depends on the length of
    // this row alone and not on that of the whole help.
    std::string line = "  " + std::string(o.name);
    // The value word is part of the width. "  --limit N" makes 11 characters, so with the
    // helpColumn of 16 in list five blanks follow. A switch has an empty word and gets no blank
    // for it here, which would otherwise shift the padding by one.
    if (!o.value.empty()) line += " " + std::string(o.value);
    // Converted once so that the comparison and the subtraction below are both done in the
    // unsigned type of size(). The subtraction must stay behind its comparison: with a name of 15
    // characters and a column of 13 it would wrap to a huge count. A name exactly as long as the
    // column also takes the branch with two blanks. helpColumn itself must not be negative.
    const std::size_t column = static_cast<std::size_t>(c.helpColumn);
    // Padded to the column; a longer one is followed by two blanks.
    line += std::string(line.size() < column ? column - line.size() : 2, ' ');
    // Later lines of a text are set in to the column and not to where the first line began. The
    // two agree for names shorter than the column. For "  --map PART=FIELD,...", 22 characters
    // against the 13 of import, the first line starts at 24 and the following ones at 13.
    for (const char ch : o.help) line += ch == '\n' ? "\n" + std::string(column, ' ') : std::string(1, ch);
    // Ends the row, which is why no option text in the arrays ends with a break.
    help += line + "\n";
  }
  // An empty line closes the list of options. It is added whether or not notes follow, so with
  // empty notes it separates the options from whatever comes next.
  help += "\n";
  // Added as it is: empty for many commands, otherwise ending with its own line break, so that the
  // next piece starts on a new line.
  help += c.notes;
  // The filter words and the forms of a date are told once for every
  // command that takes them, just before its exit status.
  if (c.synopsis.find("[FILTER") != std::string_view::npos) help += kFilterHelp;
  // Both the name and the value word are tested. list, export, report, gaps and chart have --from
  // DATE and get the explanation; import has --from too, but with T for a tracker, and testing the
  // name alone would put the forms of a date into its help. edit and add take --date and have no
  // such row, so they are left out; their texts refer to the manual page for stamps.
  if (std::any_of(c.options.begin(), c.options.end(),
                  [](const OptionDef& o) { return o.name == "--from" && o.value == "DATE"; }))
    help += kDateHelp;
  // Last for every command, so the exit status is found at the end of the help whichever of the
  // optional parts came before it.
  help += c.exitStatus;
  // The text ends with the line break of exitStatus, so it can be written out without adding one.
  return help;
}

}  // namespace vortan::tools
