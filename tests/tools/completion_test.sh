#!/bin/bash
# The bash completion of vortan-tool, with the bash-completion helpers it
# relies on stubbed: each case types a command line and lists the offers.
set -u
source "$1"
_init_completion() {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]:-}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
}
_filedir() { COMPREPLY=("<files$*>"); }
compopt() { :; }

failures=0
expect() {
    local want=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _vortan_tool
    local got="${COMPREPLY[*]}"
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$*' offered '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}

expect "export" vortan-tool ex
expect "init list export report gaps chart check add import edit delete undelete split join undo copy start continue status stop cancel --help --version" vortan-tool ""
expect "--csv" vortan-tool export --cs
expect "--json --jsonl" vortan-tool export --js
expect "day week month" vortan-tool report --period ""
expect "week" vortan-tool report --period w
expect "FN01 FN02 FN03 FN04 FN05 FN06 FN07 FN08 FN09 FN10 FN11 FN12 FN13 FN14 FN15" vortan-tool report --by ""
expect "FN12=" vortan-tool add FN12
expect "<files-d>" vortan-tool check ""
expect "<files>" vortan-tool add --memo-file ""
expect "" vortan-tool add --start ""
expect "--network" vortan-tool check --n
expect "start status stop" vortan-tool st
expect "FN01=" vortan-tool start FN01
expect "FN02=" vortan-tool stop FN02
expect "" vortan-tool start --at ""
expect "--at --allow-overlap" vortan-tool stop --a
expect "--json" vortan-tool status --j
expect "<files-d>" vortan-tool cancel ""
expect "--csv" vortan-tool import --c
expect "<files-d>" vortan-tool import --network ""
expect "timewarrior toggl" vortan-tool import --from t
expect "--sqlite" vortan-tool export --sq
expect "--ical" vortan-tool export --ic
expect "--csv --chart" vortan-tool report --c
expect "today tuesday thursday" vortan-tool list --from t
expect "FN03=" vortan-tool edit 12 FN03
expect "FN01=" vortan-tool list FN01
expect "--network" vortan-tool undelete --n

# One-word labels of Q7FNAMES.CFG and the aliases of the settings file are
# offered for FIELD=VALUE too.
scratch=$(mktemp -d)
mkdir -p "$scratch/cfg/vortan"
printf 'alias client = FN04\n  alias\tproj=FN02\n# alias no = FN01\n' > "$scratch/cfg/vortan/config"
printf 'TITLE\r\nFile No:\r\nCompany:\r\n' > "$scratch/Q7FNAMES.CFG"
(
    cd "$scratch" && XDG_CONFIG_HOME="$scratch/cfg"
    expect "client=" vortan-tool add cl
    expect "proj=" vortan-tool start pr
    expect "Company=" vortan-tool list Co
    [[ $failures == 0 ]]
) || failures=$((failures + 1))
rm -rf "$scratch"

# Record numbers from the log: live ones, newest first, after edit, split,
# join and delete; deleted ones after undelete; by the tool the command line
# names, in the folder among the words.
if [[ -n ${2:-} ]]; then
    scratch=$(mktemp -d)
    (
        cd "$scratch" && export XDG_CONFIG_HOME="$scratch/cfg" NETDRIVE=
        "$2" init log > /dev/null
        for day in 10 11 12 13; do
            "$2" add FN01=x --date 2026-12-$day --start 09:00 --stop 10:00 log > /dev/null
        done
        "$2" delete 2 log > /dev/null
        expect "4 3 1" "$2" delete log ""
        expect "2" "$2" undelete log ""
        expect "<files-d>" "$2" undelete log 1
        export NETDRIVE=$scratch/log/
        expect "4 3 1" "$2" edit ""
        expect "4 3 1" "$2" join 4 ""
        expect "<files-d>" "$2" join 4 3 ""
        expect "3" "$2" split 3
        expect "FN01=" "$2" edit 3 FN01
        expect "FN01=" "$2" edit FN01
        NETDRIVE=$scratch/elsewhere/
        expect "FN01=" "$2" edit FN01
        # The labels of the settings file's log; the log's values of a
        # field as report groups them, the tags of the field of tags one
        # by one; the records continue takes.
        unset NETDRIVE
        mkdir -p cfg/vortan
        printf 'log = %s\ntags = Contact\n' "$scratch/log" > cfg/vortan/config
        expect "Company=" "$2" list Comp
        "$2" add "Company=Acme Corp" "Contact=css html" --date 2026-12-14 --start 09:00 --stop 10:00 > /dev/null
        "$2" add Company=acme Contact=cssx --date 2026-12-15 --start 09:00 --stop 10:00 > /dev/null
        expect 'acme Acme\ Corp' "$2" list Company=a
        expect 'acme Acme\ Corp' "$2" report Company==A
        expect "css cssx" "$2" report Contact=cs
        expect "html" "$2" list Contact!=h
        expect "" "$2" list Company=nobody
        expect "6 5 4 3 1" "$2" continue ""
        expect "Company=" "$2" continue 3 Comp
        # bash-completion itself leaves cur as what follows the = (which
        # breaks words), and readline puts the offer there.
        if [[ -r /usr/share/bash-completion/bash_completion ]]; then
            unset -f _init_completion _filedir compopt
            source /usr/share/bash-completion/bash_completion
            real() {
                local want=$1 line=$2
                shift 2
                COMP_LINE=$line COMP_POINT=${#line} COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMPREPLY=()
                _vortan_tool 2> /dev/null
                [[ "${COMPREPLY[*]}" == "$want" ]] || {
                    echo "FAIL: '$line' offered '${COMPREPLY[*]}' with bash-completion, expected '$want'"
                    failures=$((failures + 1))
                }
            }
            real 'acme Acme\ Corp' "$2 list Company=a" "$2" list Company = a
            real "cssx" "$2 report Contact!=cssx" "$2" report 'Contact!' = cssx
            real "Company=" "$2 list Comp" "$2" list Comp
        fi
        [[ $failures == 0 ]]
    ) || failures=$((failures + 1))
    rm -rf "$scratch"
fi

# Every option of a subcommand's option list in its help is offered for it.
if [[ -n ${2:-} ]]; then
    for subcommand in $("$2" --help | awk '/^  [a-z]/ { print $1 }'); do
        COMP_WORDS=(vortan-tool "$subcommand" --)
        COMP_CWORD=2
        COMPREPLY=()
        _vortan_tool
        for option in $("$2" "$subcommand" --help | grep -o -- '^  --[a-z][a-z-]*' | sort -u); do
            [[ " ${COMPREPLY[*]} " == *" $option "* ]] || {
                echo "FAIL: $subcommand $option is not offered"
                failures=$((failures + 1))
            }
        done
    done
fi
exit $((failures != 0))
