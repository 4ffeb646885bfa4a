#!/bin/zsh
# The zsh completion of vortan-tool, with the completion system's helpers
# stubbed to print what they are given: every subcommand of the tool's
# overview is offered, and every option of each subcommand's help is in its
# specifications.
# Usage: zsh_completion_test.zsh COMPLETION_FILE TOOL
emulate -L zsh
setopt err_return no_unset
completion=$1 tool=$2
failures=0
fail() { print -r -- "FAIL: $*"; (( failures++ )) || true; }

offered=()
_describe() { offered+=("${(@P)4}"); }
compadd() { shift; offered+=("$@"); }
_arguments() { offered+=("$@"); }
_alternative() { offered+=("$@"); }
compset() { :; }
curcontext=:complete:vortan-tool:

# Loading the file completes once, for the words below.
words=(vortan-tool '') CURRENT=2
source $completion
names=(${offered%%:*})
expected=()
for line in ${(f)"$($tool --help)"}; do
  [[ $line == '  '[a-z]* ]] && expected+=(${${=line}[1]})
done
for name in $expected --help --version; do
  (( ${names[(Ie)$name]} )) || fail "subcommand $name not offered (offered: $names)"
done
(( ${#expected} >= 5 )) || fail "the overview lists only: $expected"

for subcommand in $expected; do
  offered=()
  words=(vortan-tool $subcommand '') CURRENT=3
  _vortan-tool
  completions=${(j:\n:)offered}
  # The option list of the help: the lines that start with "  --".
  for line in ${(M)${(f)"$($tool $subcommand --help)"}:#  --[a-z]*}; do
    option=${${=line}[1]}
    [[ $completions == *"${option}["* ]] || fail "$subcommand: $option is not offered by the completion"
  done
done

# Values of options.
offered=()
words=(vortan-tool report --period '') CURRENT=4
_vortan-tool
[[ ${(j: :)offered} == *'--period[the columns]:period:(day week month)'* ]] || fail "report --period: $offered"

# Record numbers: edit's, split's and join's positions name the function
# that offers them, and it offers the log's live records (the deleted ones
# for undelete) by the tool the command line names.
for subcommand in edit split join delete undelete; do
  offered=()
  words=(vortan-tool $subcommand '') CURRENT=3
  _vortan-tool
  [[ ${(j:\n:)offered} == *':_vortan_tool_record'* ]] || fail "$subcommand offers no record numbers: $offered"
done
scratch=$(mktemp -d)
{
  $tool init $scratch/log > /dev/null
  for day in 10 11 12; do
    $tool add FN01=x --date 2026-12-$day --start 09:00 --stop 10:00 $scratch/log > /dev/null
  done
  $tool delete 2 $scratch/log > /dev/null
  _vortan_tool_command=$tool
  offered=() words=(edit $scratch/log '')
  _vortan_tool_records
  [[ ${(j: :)offered} == '3 1' ]] || fail "live records: $offered"
  offered=() words=(undelete $scratch/log '')
  _vortan_tool_records -J records deleted
  [[ ${(j: :)offered} == '2' ]] || fail "deleted records: $offered"
  # continue offers the records too.
  offered=() words=(vortan-tool continue '') CURRENT=3
  _vortan-tool
  [[ ${(j:\n:)offered} == *':_vortan_tool_record_field_or_folder'* ]] || fail "continue: $offered"
  # The labels of the settings file's log, the log's values of a field, and
  # the tags of the field of tags one by one.
  mkdir -p $scratch/cfg/vortan
  print -r -- "log = $scratch/log
tags = Contact" > $scratch/cfg/vortan/config
  (
    cd $scratch && unset NETDRIVE && export XDG_CONFIG_HOME=$scratch/cfg
    names=(${(f)"$(_vortan_tool_field_names)"})
    (( ${names[(Ie)Company]} )) || fail "the settings' log's labels: $names"
    $tool add "Company=Acme Corp" "Contact=css html" --date 2026-12-14 --start 09:00 --stop 10:00 > /dev/null
    $tool add Company=acme Contact=cssx --date 2026-12-15 --start 09:00 --stop 10:00 > /dev/null
    words=(vortan-tool list '')
    [[ ${(j:|:)${(f)"$(_vortan_tool_values Company a)"}} == 'acme|Acme Corp' ]] ||
      fail "values: $(_vortan_tool_values Company a)"
    [[ ${(j:|:)${(f)"$(_vortan_tool_values Contact cs)"}} == 'css|cssx' ]] ||
      fail "tags: $(_vortan_tool_values Contact cs)"
    offered=() words=(vortan-tool list Company=ac) CURRENT=3
    _vortan_tool_field_or_folder
    [[ ${(j:|:)offered} == 'acme|Acme Corp' ]] || fail "Company=ac offered: $offered"
    exit $failures
  ) || (( failures++ )) || true
} always {
  rm -rf $scratch
}
exit $(( failures != 0 ))
