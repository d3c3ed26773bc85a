#!/usr/bin/env bash
# A long command in the built program, in a real X server under a window manager: remove duplicates
# on a file of some million lines. While it runs, the status bar shows a progress bar, a window
# laid over the form and taken away again leaves no trace (the form repaints), and a condition
# typed and a click on extract wait for the command's end. Then the extract's dialog, the file and
# the counts. A second long command is ended by closing the window: the closing message
# comes while the command runs, the program ends with exit code 0, and the file holds its old or
# its new content.
#   e2e_long_command.sh PROGRAM
# TOVRIN_E2E_LONG_LINES sets the number of lines (default 8,000,000: several seconds of work in an
# optimised build); with TOVRIN_E2E_SHOTS=FOLDER it saves screenshots taken while the command runs.
set -euo pipefail
program=$(realpath "${1:?usage: e2e_long_command.sh PROGRAM}")
title='Tovrin文本数据筛选器V1.0'
lines=${TOVRIN_E2E_LONG_LINES:-8000000}
# The whole command may take minutes in the sanitizer build on a loaded machine.
command_seconds=600

source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
start_xvfb
start_window_manager

# Every address twice, first in small letters in a shuffled order, then in capitals: the result
# is each address once, in small letters, in order.
half=$((lines / 2))
# The two shuffles below are permutations only for a half that no multiplier divides.
((half % 7919 != 0 && half % 104729 != 0)) || fail "choose another number of lines than $lines"
awk -v n="$half" 'BEGIN {
  for (i = 0; i < n; i++) printf "user%07d@example.com\n", (i * 7919) % n
  for (i = 0; i < n; i++) printf "USER%07d@EXAMPLE.COM\n", (i * 104729) % n
}' >"$data/original.txt"
awk -v n="$half" 'BEGIN { for (i = 0; i < n; i++) printf "user%07d@example.com\r\n", i }' \
  >"$data/expected.txt"
cp "$data/original.txt" "$data/list.txt"
cp "$data/original.txt" "$data/second.txt"

XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb \
  "$program" >"$work/app.log" 2>&1 &
app_pid=$!

main=$(FIND_SECONDS=$first_window_seconds find_window "$title") || fail "the main window did not appear"
# The client area's place on the screen, for the screenshots.
origin_x=$(xwininfo -id "$main" | awk '/Absolute upper-left X/ { print $NF }')
origin_y=$(xwininfo -id "$main" | awk '/Absolute upper-left Y/ { print $NF }')

button_dedup=(64 54)
button_extract=(64 185)
edit1=(420 38)
edit2=(420 70)
edit3=(460 156)
# Inside the progress bar's place in the status bar, clear of the busy text; and a part of the
# picture, which nothing changes while a command runs. Both in the form's client coordinates.
bar_area=(440 519 120 10)
picture_area=(150 260 300 180)

# Writes the screen's pixels in the client area W H X Y to file $5 (PPM).
grab() {
  import -window root -crop "$1x$2+$((origin_x + $3))+$((origin_y + $4))" +repage "ppm:$5"
}
# The pixels of that area are not all of one colour.
area_has_detail() {
  grab "$@" "$work/area.ppm" && python3 - "$work/area.ppm" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
# A binary PPM: "P6", width, height, maximum, one white space, then the pixels.
pixels = data[re.match(rb"P6\s+\d+\s+\d+\s+\d+\s", data).end():]
sys.exit(0 if len({pixels[i:i + 3] for i in range(0, len(pixels), 3)}) > 1 else 1)
PY
}
bar_shows() { area_has_detail "${bar_area[2]}" "${bar_area[3]}" "${bar_area[0]}" "${bar_area[1]}"; }
bar_gone() { ! bar_shows; }
picture_is() { # file: the picture area shows exactly what the file holds
  grab "${picture_area[2]}" "${picture_area[3]}" "${picture_area[0]}" "${picture_area[1]}" \
    "$work/now.ppm" && cmp -s "$work/now.ppm" "$1"
}
picture_is_not() { ! picture_is "$1"; }
inode() { stat -c %i "$1"; }

# Remove duplicates on the big file.
old_inode=$(inode "$data/list.txt")
click "${button_dedup[@]}"
answer_dialog "选择待处理的数据文件" "$data/list.txt"
# The pointer leaves the form, so that no button under it changes its look meanwhile.
xdotool mousemove 1010 760
wait_until "$command_seconds" bar_shows || fail "no progress bar while the command runs"
shot 6-long-command
grab "${picture_area[2]}" "${picture_area[3]}" "${picture_area[0]}" "${picture_area[1]}" \
  "$work/before.ppm"

# Another window over the picture, then away again: the form paints the uncovered part anew.
xmessage -geometry "260x140+$((origin_x + picture_area[0] + 20))+$((origin_y + picture_area[1] + 20))" \
  "A window over the form" >"$work/xmessage.log" 2>&1 &
overlay_pid=$!
wait_until "$wait_seconds" picture_is_not "$work/before.ppm" ||
  fail "the other window did not appear over the form"
shot 7-window-over-the-form
kill "$overlay_pid"
wait "$overlay_pid" 2>/dev/null || true
wait_until "$wait_seconds" picture_is "$work/before.ppm" ||
  fail "the form did not repaint where the other window was"
# A condition typed and a click on extract meanwhile are held: they reach the form once the
# command has ended.
click "${edit3[@]}"
xdotool type --delay 3 "ab"
click "${button_extract[@]}"
xdotool mousemove 1010 760
# All that happened while the command still ran: the file has not been replaced yet.
[ "$(inode "$data/list.txt")" = "$old_inode" ] ||
  fail "the command ended before the window was checked; set TOVRIN_E2E_LONG_LINES higher"

# The end: the new content, the bar gone, the counts.
wait_until "$command_seconds" cmp -s "$data/list.txt" "$data/expected.txt" ||
  fail "the file does not hold the expected lines"
wait_until "$wait_seconds" bar_gone || fail "the progress bar stayed after the command"
extract_dialog=$(FIND_SECONDS=$command_seconds find_window "选择待处理的数据文件" "$main") ||
  fail "the extract clicked during the command did not start after it"
press_in "$extract_dialog" Escape
wait_until "$wait_seconds" is_gone "$extract_dialog" || fail "the extract's dialog stayed"
expect_edit Edit1 "${edit1[@]}" "$lines"
expect_edit Edit2 "${edit2[@]}" "$half"
expect_edit Edit3 "${edit3[@]}" "ab"

# A second long command, and the window is closed while it runs: the closing message, then the
# command stops at a safe point and the program ends.
click "${button_dedup[@]}"
answer_dialog "选择待处理的数据文件" "$data/second.txt"
wait_until "$command_seconds" bar_shows || fail "no progress bar in the second command"
close_window "$main"
closing=$(find_window "信息" "$main") || fail "no closing message during the command"
press_in "$closing" Return
wait_until "$command_seconds" has_ended "$app_pid" ||
  fail "the program did not end after the closing message"
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" = 0 ] || fail "the program ended with exit code $status"
cmp -s "$data/second.txt" "$data/original.txt" || cmp -s "$data/second.txt" "$data/expected.txt" ||
  fail "the file closed during the command holds neither its old nor its new content"
[ -z "$(find "$data" -name '.*')" ] || fail "temporary files were left: $(ls -A "$data")"
echo "e2e_long_command: all checks passed"
