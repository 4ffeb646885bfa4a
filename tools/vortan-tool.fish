# fish completion for vortan-tool, installed as vortan-tool.fish in a folder
# of $fish_complete_path (share/fish/vendor_completions.d).

set -l __vortan_tool_subcommands init list export report gaps chart check add import edit delete undelete split join undo copy start continue status stop cancel

# The settings file (vortan-config(5)).
function __vortan_tool_config
    if string match -q -- '/*' "$XDG_CONFIG_HOME"
        echo $XDG_CONFIG_HOME/vortan/config
    else
        echo $HOME/.config/vortan/config
    end
end

# The tool the command line names, and the log folder among its words.
function __vortan_tool_run
    set -l words (commandline -opc)
    set -l tool $words[1]
    string match -q -- '*/*' $tool; and test -x $tool; or set tool vortan-tool
    set -l dir
    for word in $words[3..-1]
        if not string match -q -- '-*' $word; and not string match -q -- '*=*' $word
            and not string match -qr -- '^[0-9]+$' $word; and test -d $word
            set dir $word
        end
    end
    $tool $argv $dir 2>/dev/null
end

# The field names FN01 ... FN15, the labels of Q7FNAMES.CFG that are one
# word, found where the tool looks (the current folder, else the log's:
# $NETDRIVE, else the log of the settings file), and the aliases of the
# settings file.
function __vortan_tool_field_names
    printf 'FN%02d\n' (seq 15)
    set -l config (__vortan_tool_config)
    set -l log $NETDRIVE
    if test -z "$log"; and test -r $config
        set log (sed -n 's/^[ \t]*log[ \t]*=[ \t]*"\{0,1\}\([^"]*\)"\{0,1\}[ \t]*$/\1/p' $config 2>/dev/null | head -n 1)
        string match -q -- '~/*' "$log"; and set log $HOME/(string sub -s 3 -- $log)
    end
    set -l cfg Q7FNAMES.CFG
    test -r $cfg; or set cfg (test -n "$log"; and echo $log; or echo .)/Q7FNAMES.CFG
    test -r $cfg; and sed -n '2,16{s/\r$//;s/^ *//;s/ *:* *$//;/^[^ :]\{1,\}$/p}' $cfg 2>/dev/null
    test -r $config; and sed -n 's/^[ \t]*alias[ \t]\{1,\}\([^ \t=/:]\{1,\}\)[ \t]*=.*/\1/p' $config 2>/dev/null
end

# FIELD=VALUE words: the field names with =, and after FIELD= (== or !=)
# the log's values of the field as report groups them (each tag of the
# field of tags on its own).
function __vortan_tool_field_words
    set -l token (commandline -ct)
    if string match -q -- '*=*' $token
        set -l field (string replace -r -- '!?=.*$' '' $token)
        set -l head (string replace -r -- '^([^=]*==?).*$' '$1' $token)
        __vortan_tool_run report --csv --by $field | awk '
            NR == 1 { next }
            {
                if (substr($0, 1, 1) == "\"") {
                    value = ""; rest = substr($0, 2)
                    while (1) {
                        at = index(rest, "\"")
                        if (at == 0) { value = value rest; break }
                        value = value substr(rest, 1, at - 1)
                        if (substr(rest, at + 1, 1) == "\"") { value = value "\""; rest = substr(rest, at + 2) }
                        else break
                    }
                } else {
                    value = $0; sub(/,.*/, "", value)
                }
                if (value == "(none)" || value == "" || seen[value]++) next
                print value
            }' | string replace -r -- '^' $head
        return
    end
    for name in (__vortan_tool_field_names)
        echo $name=
    end
end

# Whether the word being typed is a FIELD=VALUE word, where no folder goes.
function __vortan_tool_field_typed
    string match -q -- '*=*' (commandline -ct)
end

# Record numbers: the live records (list), or the deleted ones.
function __vortan_tool_records
    if test "$argv[1]" = deleted
        __vortan_tool_run export --jsonl --deleted | sed -n 's/^{"record": \([0-9]*\), "deleted": true.*/\1/p'
    else
        __vortan_tool_run list | awk '$1 ~ /^[0-9]+$/ { print $1 }'
    end
end

function __vortan_tool_dates
    printf '%s\n' today yesterday monday tuesday wednesday thursday friday saturday sunday
end

complete -c vortan-tool -f
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -l help -d 'show the overview'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -l version -d 'show the version'

complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a init -d 'create a new, empty log in a folder'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a list -d 'show the records, newest first'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a export -d 'write the records as CSV, JSON, an SQLite database or a calendar'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a report -d 'sum the elapsed time per field value and period'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a gaps -d 'show the stretches of the working day no record covers'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a chart -d 'draw each day\'s records across its hours'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a check -d 'report every problem of a log\'s two files'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a add -d 'store a new record from the command line'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a import -d 'store the records export wrote as new records'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a edit -d 'change fields, stamps or the memo of a record'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a delete -d 'mark records deleted'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a undelete -d 'clear the deletion mark of records'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a split -d 'make two records of one at a moment inside it'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a join -d 'make one record of two adjacent ones with equal fields'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a undo -d 'take back the tool\'s last change to a log'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a copy -d 'copy a log between a folder and a database, or two databases'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a start -d 'begin an entry, timed from now, at the shell prompt'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a continue -d 'begin an entry with the fields of an earlier record'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a status -d 'show the entry in progress and its time so far'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a stop -d 'store the entry in progress as the program would'
complete -c vortan-tool -n "not __fish_seen_subcommand_from $__vortan_tool_subcommands" -a cancel -d 'drop the entry in progress'

# init
complete -c vortan-tool -n '__fish_seen_subcommand_from init' -l labels -r -F -d 'a log in a database: the title and labels of this Q7FNAMES.CFG'
complete -c vortan-tool -n '__fish_seen_subcommand_from init' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from init' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from init; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# list
complete -c vortan-tool -n '__fish_seen_subcommand_from list' -l from -x -a '(__vortan_tool_dates)' -d 'first start date'
complete -c vortan-tool -n '__fish_seen_subcommand_from list' -l to -x -a '(__vortan_tool_dates)' -d 'last start date'
complete -c vortan-tool -n '__fish_seen_subcommand_from list' -l limit -x -d 'show at most N records'
complete -c vortan-tool -n '__fish_seen_subcommand_from list' -l sort -x -a 'start number' -d 'the order of the records'
complete -c vortan-tool -n '__fish_seen_subcommand_from list' -l json -d 'the records as the JSON objects of export'
complete -c vortan-tool -n '__fish_seen_subcommand_from list' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from list' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from list' -a '(__vortan_tool_field_words)'
complete -c vortan-tool -n '__fish_seen_subcommand_from list; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# export
complete -c vortan-tool -n '__fish_seen_subcommand_from export' -l csv -d 'CSV as RFC 4180'
complete -c vortan-tool -n '__fish_seen_subcommand_from export' -l json -d 'one JSON array of objects'
complete -c vortan-tool -n '__fish_seen_subcommand_from export' -l jsonl -d 'JSON Lines: one object per line'
complete -c vortan-tool -n '__fish_seen_subcommand_from export' -l sqlite -r -F -d 'an SQLite database'
complete -c vortan-tool -n '__fish_seen_subcommand_from export' -l ical -r -F -d 'an iCalendar file (- for standard output)'
complete -c vortan-tool -n '__fish_seen_subcommand_from export' -l summary -x -d 'the fields of each event\'s summary'
complete -c vortan-tool -n '__fish_seen_subcommand_from export' -l from -x -a '(__vortan_tool_dates)' -d 'first start date'
complete -c vortan-tool -n '__fish_seen_subcommand_from export' -l to -x -a '(__vortan_tool_dates)' -d 'last start date'
complete -c vortan-tool -n '__fish_seen_subcommand_from export' -l deleted -d 'the records marked deleted too'
complete -c vortan-tool -n '__fish_seen_subcommand_from export' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from export' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from export' -a '(__vortan_tool_field_words)'
complete -c vortan-tool -n '__fish_seen_subcommand_from export; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# report
complete -c vortan-tool -n '__fish_seen_subcommand_from report' -l by -x -a '(__vortan_tool_field_names)' -d 'the field whose values make the rows'
complete -c vortan-tool -n '__fish_seen_subcommand_from report' -l period -x -a 'day week month' -d 'the columns'
complete -c vortan-tool -n '__fish_seen_subcommand_from report' -l from -x -a '(__vortan_tool_dates)' -d 'first start date'
complete -c vortan-tool -n '__fish_seen_subcommand_from report' -l to -x -a '(__vortan_tool_dates)' -d 'last start date'
complete -c vortan-tool -n '__fish_seen_subcommand_from report' -l exact -d 'group by the stored bytes'
complete -c vortan-tool -n '__fish_seen_subcommand_from report' -l decimal -d 'hours as decimals'
complete -c vortan-tool -n '__fish_seen_subcommand_from report' -l amount -d 'each group\'s amount at the rates of the settings'
complete -c vortan-tool -n '__fish_seen_subcommand_from report' -l running -d 'count the entry in progress up to now'
complete -c vortan-tool -n '__fish_seen_subcommand_from report' -l csv -d 'a CSV row per group and period'
complete -c vortan-tool -n '__fish_seen_subcommand_from report' -l json -d 'a JSON array of the rows'
complete -c vortan-tool -n '__fish_seen_subcommand_from report' -l chart -d 'each value\'s total as a bar'
complete -c vortan-tool -n '__fish_seen_subcommand_from report' -l html -r -F -d 'a page for the browser'
complete -c vortan-tool -n '__fish_seen_subcommand_from report' -l overlaps -d 'then the records of one network name that overlap'
complete -c vortan-tool -n '__fish_seen_subcommand_from report' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from report' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from report' -a '(__vortan_tool_field_words)'
complete -c vortan-tool -n '__fish_seen_subcommand_from report; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# gaps
complete -c vortan-tool -n '__fish_seen_subcommand_from gaps' -l from -x -a '(__vortan_tool_dates)' -d 'first start date'
complete -c vortan-tool -n '__fish_seen_subcommand_from gaps' -l to -x -a '(__vortan_tool_dates)' -d 'last start date'
complete -c vortan-tool -n '__fish_seen_subcommand_from gaps' -l day -x -d 'the working day'
complete -c vortan-tool -n '__fish_seen_subcommand_from gaps' -l running -d 'the entry in progress covers its time up to now'
complete -c vortan-tool -n '__fish_seen_subcommand_from gaps' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from gaps' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from gaps' -a '(__vortan_tool_field_words)'
complete -c vortan-tool -n '__fish_seen_subcommand_from gaps; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# chart
complete -c vortan-tool -n '__fish_seen_subcommand_from chart' -l day -d 'today'
complete -c vortan-tool -n '__fish_seen_subcommand_from chart' -l week -d 'this week'
complete -c vortan-tool -n '__fish_seen_subcommand_from chart' -l month -d 'this month'
complete -c vortan-tool -n '__fish_seen_subcommand_from chart' -l from -x -a '(__vortan_tool_dates)' -d 'first start date'
complete -c vortan-tool -n '__fish_seen_subcommand_from chart' -l to -x -a '(__vortan_tool_dates)' -d 'last start date'
complete -c vortan-tool -n '__fish_seen_subcommand_from chart' -l by -x -a '(__vortan_tool_field_names)' -d 'the field whose values tell the records apart'
complete -c vortan-tool -n '__fish_seen_subcommand_from chart' -l running -d 'draw the entry in progress up to now'
complete -c vortan-tool -n '__fish_seen_subcommand_from chart' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from chart' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from chart' -a '(__vortan_tool_field_words)'
complete -c vortan-tool -n '__fish_seen_subcommand_from chart; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# check
complete -c vortan-tool -n '__fish_seen_subcommand_from check' -l overlaps -d 'also the records of one network name that overlap'
complete -c vortan-tool -n '__fish_seen_subcommand_from check' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from check' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from check; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# add
complete -c vortan-tool -n '__fish_seen_subcommand_from add' -l date -x -d 'the start date'
complete -c vortan-tool -n '__fish_seen_subcommand_from add' -l start -x -d 'the start time'
complete -c vortan-tool -n '__fish_seen_subcommand_from add' -l stop -x -d 'the stop time'
complete -c vortan-tool -n '__fish_seen_subcommand_from add' -l allow-overlap -d 'store it even where it overlaps a record of the same FN15'
complete -c vortan-tool -n '__fish_seen_subcommand_from add' -l memo -x -d 'the memo (- reads standard input)'
complete -c vortan-tool -n '__fish_seen_subcommand_from add' -l memo-file -r -F -d 'the memo from a UTF-8 text file'
complete -c vortan-tool -n '__fish_seen_subcommand_from add' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from add' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from add' -a '(__vortan_tool_field_words)'
complete -c vortan-tool -n '__fish_seen_subcommand_from add; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# import
complete -c vortan-tool -n '__fish_seen_subcommand_from import' -l csv -d 'the input is CSV with a header row'
complete -c vortan-tool -n '__fish_seen_subcommand_from import' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from import' -l from -x -a 'timewarrior watson toggl' -d 'the history of another tracker'
complete -c vortan-tool -n '__fish_seen_subcommand_from import' -l map -x -d 'which field a part of the intervals goes to'
complete -c vortan-tool -n '__fish_seen_subcommand_from import' -l replace -x -d 'the text for characters code page 437 lacks'
complete -c vortan-tool -n '__fish_seen_subcommand_from import' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from import; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# edit
complete -c vortan-tool -n '__fish_seen_subcommand_from edit' -l date -x -d 'the start date'
complete -c vortan-tool -n '__fish_seen_subcommand_from edit' -l start -x -d 'the start time'
complete -c vortan-tool -n '__fish_seen_subcommand_from edit' -l stop -x -d 'the stop time'
complete -c vortan-tool -n '__fish_seen_subcommand_from edit' -l move -x -d 'begin at STAMP, keeping the length'
complete -c vortan-tool -n '__fish_seen_subcommand_from edit' -l allow-overlap -d 'store it even where it overlaps a record of the same FN15'
complete -c vortan-tool -n '__fish_seen_subcommand_from edit' -l memo -x -d 'the memo (- reads standard input)'
complete -c vortan-tool -n '__fish_seen_subcommand_from edit' -l memo-file -r -F -d 'the memo from a UTF-8 text file'
complete -c vortan-tool -n '__fish_seen_subcommand_from edit' -l editor -d 'change the record as a form in $VISUAL or $EDITOR'
complete -c vortan-tool -n '__fish_seen_subcommand_from edit' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from edit' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from edit' -a '(__vortan_tool_records live)' -d 'record'
complete -c vortan-tool -n '__fish_seen_subcommand_from edit' -a '(__vortan_tool_field_words)'
complete -c vortan-tool -n '__fish_seen_subcommand_from edit; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# delete
complete -c vortan-tool -n '__fish_seen_subcommand_from delete' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from delete' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from delete' -a '(__vortan_tool_records live)' -d 'record'
complete -c vortan-tool -n '__fish_seen_subcommand_from delete; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# undelete
complete -c vortan-tool -n '__fish_seen_subcommand_from undelete' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from undelete' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from undelete' -a '(__vortan_tool_records deleted)' -d 'record'
complete -c vortan-tool -n '__fish_seen_subcommand_from undelete; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# split
complete -c vortan-tool -n '__fish_seen_subcommand_from split' -l at -x -d 'the moment to split at'
complete -c vortan-tool -n '__fish_seen_subcommand_from split' -l allow-overlap -d 'store it even where it overlaps a record of the same FN15'
complete -c vortan-tool -n '__fish_seen_subcommand_from split' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from split' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from split' -a '(__vortan_tool_records live)' -d 'record'
complete -c vortan-tool -n '__fish_seen_subcommand_from split; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# join
complete -c vortan-tool -n '__fish_seen_subcommand_from join' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from join' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from join' -a '(__vortan_tool_records live)' -d 'record'
complete -c vortan-tool -n '__fish_seen_subcommand_from join; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# copy
complete -c vortan-tool -n '__fish_seen_subcommand_from copy' -l network -d 'take the program\'s locks around every read of a folder'
complete -c vortan-tool -n '__fish_seen_subcommand_from copy' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from copy; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# undo
complete -c vortan-tool -n '__fish_seen_subcommand_from undo' -l list -d 'show the last changes'
complete -c vortan-tool -n '__fish_seen_subcommand_from undo' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from undo' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from undo; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# start
complete -c vortan-tool -n '__fish_seen_subcommand_from start' -l at -x -d 'the start'
complete -c vortan-tool -n '__fish_seen_subcommand_from start' -l memo -x -d 'the memo'
complete -c vortan-tool -n '__fish_seen_subcommand_from start' -l memo-file -r -F -d 'the memo from a UTF-8 text file'
complete -c vortan-tool -n '__fish_seen_subcommand_from start' -l no-switch -d 'refuse while an entry runs'
complete -c vortan-tool -n '__fish_seen_subcommand_from start' -l allow-overlap -d 'store it even where it overlaps a record of the same FN15'
complete -c vortan-tool -n '__fish_seen_subcommand_from start' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from start' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from start' -a '(__vortan_tool_field_words)'
complete -c vortan-tool -n '__fish_seen_subcommand_from start; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# continue
complete -c vortan-tool -n '__fish_seen_subcommand_from continue' -l at -x -d 'the start'
complete -c vortan-tool -n '__fish_seen_subcommand_from continue' -l memo -d 'take the record\'s memo too'
complete -c vortan-tool -n '__fish_seen_subcommand_from continue' -l no-switch -d 'refuse while an entry runs'
complete -c vortan-tool -n '__fish_seen_subcommand_from continue' -l allow-overlap -d 'store it even where it overlaps a record of the same FN15'
complete -c vortan-tool -n '__fish_seen_subcommand_from continue' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from continue' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from continue' -a '(__vortan_tool_records live)' -d 'record'
complete -c vortan-tool -n '__fish_seen_subcommand_from continue' -a '(__vortan_tool_field_words)'
complete -c vortan-tool -n '__fish_seen_subcommand_from continue; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# status
complete -c vortan-tool -n '__fish_seen_subcommand_from status' -l json -d 'the entry as JSON'
complete -c vortan-tool -n '__fish_seen_subcommand_from status' -l format -x -d 'one line of {elapsed}, {start}, {minutes}, {LABEL} or {FNnn}'
complete -c vortan-tool -n '__fish_seen_subcommand_from status' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from status' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from status; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# stop
complete -c vortan-tool -n '__fish_seen_subcommand_from stop' -l at -x -d 'the stop time'
complete -c vortan-tool -n '__fish_seen_subcommand_from stop' -l allow-overlap -d 'store it even where it overlaps a record of the same FN15'
complete -c vortan-tool -n '__fish_seen_subcommand_from stop' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from stop' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from stop' -a '(__vortan_tool_field_words)'
complete -c vortan-tool -n '__fish_seen_subcommand_from stop; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'

# cancel
complete -c vortan-tool -n '__fish_seen_subcommand_from cancel' -l network -d 'take the program\'s locks'
complete -c vortan-tool -n '__fish_seen_subcommand_from cancel' -l help -d 'show this help'
complete -c vortan-tool -n '__fish_seen_subcommand_from cancel; and not __vortan_tool_field_typed' -a '(__fish_complete_directories)'
