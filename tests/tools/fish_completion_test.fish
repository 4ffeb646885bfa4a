#!/usr/bin/fish
# The fish completion of vortan-tool, asked through fish's own complete -C:
# the subcommands, every option of each subcommand's help, option values,
# record numbers, field names and the log's values of a field.
# Usage: fish_completion_test.fish COMPLETION_FILE TOOL
set -l completion $argv[1]
set -l tool $argv[2]
set -gx PATH (dirname $tool) $PATH
source $completion
set -g failures 0

# The offers for a command line, without their descriptions.
function offers
    complete -C "$argv[1]" | string replace -r '\t.*$' ''
end

# The offers that match a pattern must be exactly these, in this order.
function expect
    set -l want $argv[1]
    set -l line $argv[2]
    set -l pattern $argv[3]
    set -l got (offers $line | string match -r -- $pattern)
    if test "$got" != "$want"
        echo "FAIL: '$line' offered '$got' (of /$pattern/), expected '$want'"
        set failures (math $failures + 1)
    end
end

expect report 'vortan-tool rep' '.*'
expect 'start status stop' 'vortan-tool st' '.*'
expect '--period' 'vortan-tool report --per' '.*'
# fish shows the offers sorted.
expect 'day month week' 'vortan-tool report --period ' '.*'
expect 'timewarrior toggl' 'vortan-tool import --from t' '.*'
expect 'thursday today tuesday' 'vortan-tool list --from t' '.*'
expect 'FN12=' 'vortan-tool add FN12' '^FN.*'

# Every option of a subcommand's help is offered for it.
for subcommand in ($tool --help | string match -r '^  [a-z]+' | string trim)
    set -l offered (offers "vortan-tool $subcommand --")
    for option in ($tool $subcommand --help | string match -r '^  --[a-z][a-z-]*' | string trim | sort -u)
        if not contains -- $option $offered
            echo "FAIL: $subcommand $option is not offered"
            set failures (math $failures + 1)
        end
    end
end

# From a log: the live records after edit and continue, the deleted ones
# after undelete, the labels of the settings file's log, the values of a
# field, and the tags of the field of tags one by one.
set -l scratch (mktemp -d)
cd $scratch
set -e NETDRIVE
set -gx XDG_CONFIG_HOME $scratch/cfg
mkdir -p cfg/vortan
printf 'log = %s\ntags = Contact\n' $scratch/log >cfg/vortan/config
$tool init log >/dev/null
for day in 10 11 12
    $tool add FN01=x --date 2026-12-$day --start 09:00 --stop 10:00 >/dev/null
end
$tool delete 2 >/dev/null
$tool add 'Company=Acme Corp' 'Contact=css html' --date 2026-12-14 --start 09:00 --stop 10:00 >/dev/null
$tool add Company=acme Contact=cssx --date 2026-12-15 --start 09:00 --stop 10:00 >/dev/null
expect '1 3 4 5' 'vortan-tool edit ' '^[0-9]+$'
expect '1 3 4 5' 'vortan-tool continue ' '^[0-9]+$'
expect '2' 'vortan-tool undelete ' '^[0-9]+$'
expect 'Company=' 'vortan-tool list Comp' '.*='
expect 'Company=acme Company=Acme Corp' 'vortan-tool list Company=' '^Company=.*'
expect 'Company==Acme Corp' 'vortan-tool report Company==A' '^Company.*'
expect 'Contact=css Contact=cssx' 'vortan-tool report Contact=cs' '^Contact.*'
expect 'Contact!=html' 'vortan-tool list Contact!=h' '^Contact.*'
cd /
rm -rf $scratch
exit (test $failures -eq 0)
