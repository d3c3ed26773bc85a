#!/usr/bin/env bash
# usage: check_manual_pages.sh TOVRIN_LINES PAGE...
# Each page formats without a single groff warning (-ww), and the page of tovrin-lines names every
# command and every flag that `tovrin-lines --help` lists, so the two cannot drift apart.
set -u
tool=$1
shift
failed=0
for page in "$@"; do
  # -k: the pages are UTF-8 (the window's name is Chinese); -Tutf8 has glyphs for it.
  warnings=$(LC_ALL=C.UTF-8 groff -k -Tutf8 -man -ww -z "$page" 2>&1)
  if [[ -n $warnings ]]; then
    echo "$page:"
    echo "$warnings"
    failed=1
  fi
done

lines_page=$1
text=$(LC_ALL=C.UTF-8 groff -k -Tutf8 -man -P-cbou "$lines_page" 2>/dev/null)
help=$("$tool" --help) || { echo "$tool --help failed"; exit 1; }
mapfile -t flags < <(grep -oE -- '(^|[^[:alnum:]-])-(-[a-z][a-z-]*|h)' <<<"$help" | grep -oE -- '-.*' | sort -u)
if ((${#flags[@]} < 6)); then
  echo "found only ${#flags[@]} flags in --help: ${flags[*]}"
  failed=1
fi
for word in "${flags[@]}" dedup extract separate; do
  if ! grep -qF -- "$word" <<<"$text"; then
    echo "$lines_page does not mention $word"
    failed=1
  fi
done
# The exit statuses the help text gives.
for status in 0 1 2; do
  if ! grep -A40 '^EXIT STATUS' <<<"$text" | grep -qE "^ +$status +[A-Z]"; then
    echo "$lines_page does not describe exit status $status"
    failed=1
  fi
done
exit $failed
