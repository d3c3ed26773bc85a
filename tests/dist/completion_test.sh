#!/usr/bin/env bash
# usage: completion_test.sh COMPLETION_FILE
# Runs the completion function on command lines and compares what it offers, in a folder that
# holds a file, a file with a space in its name and a folder.
set -u
source "$1" || exit 1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch a.txt 'b c.txt'
mkdir sub

failed=0
# check "WORDS" "EXPECTED": the last word of WORDS is the one being completed (may be empty); the
# offers are compared sorted, separated by "|".
check() {
  local -a COMP_WORDS
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tovrin_lines
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd'|')
  if [[ $got != "$2" ]]; then
    echo "'$1': offered '$got', expected '$2'"
    failed=1
  fi
}

files='a.txt|b c.txt|sub'
check "tovrin-lines " '--help|--version|dedup|extract|separate'
check "tovrin-lines se" 'separate'
check "tovrin-lines --v" '--version'
check "tovrin-lines dedup -" '--|--keep-order|--memory|--output|--temporary-directory'
check "tovrin-lines dedup " "$files"
check "tovrin-lines dedup b" 'b c.txt'
check "tovrin-lines dedup --memory " ''
check "tovrin-lines dedup --temporary-directory " 'sub'
check "tovrin-lines dedup --temporary-directory = " 'sub'
check "tovrin-lines dedup --memory 2G -" '--|--keep-order|--memory|--output|--temporary-directory'
check "tovrin-lines dedup --output " "$files"
check "tovrin-lines dedup -o b" 'b c.txt'
check "tovrin-lines extract -" '--|--contains|--contains-any|--ends-with|--ends-with-any|--ignore-case|--starts-with|--starts-with-any'
check "tovrin-lines extract --contains-any " "$files"
check "tovrin-lines extract --ends-with-any d.txt " "$files"
check "tovrin-lines extract --contains " ''
check "tovrin-lines extract --contains -" ''
check "tovrin-lines extract --contains x " "$files"
check "tovrin-lines separate --starts-with 86 -" '--|--ignore-case'
# "--" after a mode flag is its TEXT; after that, "--" ends the flags.
check "tovrin-lines separate --contains -- -" '--|--ignore-case'
check "tovrin-lines separate --contains x -- -" ''
check "tovrin-lines separate --contains x a.txt " "$files"
check "tovrin-lines -- " ''
exit $failed
