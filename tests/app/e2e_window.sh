#!/usr/bin/env bash
# The built program in a real X server under a window manager (its own Xvfb and openbox): clicks
# the real buttons, answers the real file dialogs with typed names, then checks the files on
# disk, the counts the window shows (copied out of the edits through the clipboard), the error box
# and the closing message.
#   e2e_window.sh PROGRAM
# With TOVRIN_E2E_SHOTS=FOLDER it also saves a screenshot after each command.
set -euo pipefail
program=$(realpath "${1:?usage: e2e_window.sh PROGRAM}")
title='Tovrin文本数据筛选器V1.0'

source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
start_xvfb
start_window_manager

# The files the commands work on.
printf 'b\r\na\r\nB\r\n' >"$data/dups.txt"
printf 'b\na\nb\nA\n' >"$data/in.txt"
printf 'q\r\nQ\r\n' >"$data/locked.txt"
chmod 0444 "$data/locked.txt"

# Qt's own options on the command line: the program takes no arguments and ignores them. Taken,
# the geometry would change the size and the style sheet would disable every control.
printf 'QWidget { qproperty-enabled: false; }\n' >"$work/disabled.qss"
XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb \
  "$program" -reverse -qwindowgeometry 300x200+5+5 -stylesheet "$work/disabled.qss" \
  >"$work/app.log" 2>&1 &
app_pid=$!

main=$(FIND_SECONDS=$first_window_seconds find_window "$title") || fail "the main window did not appear"

# The client area has the design size, and the outer window, with the frame the window manager
# reports, is centred on the 1024 x 768 screen.
read -r x y width height < <(xwininfo -id "$main" |
  awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
       /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}')
[ "$width" = 601 ] && [ "$height" = 534 ] || fail "main window is ${width}x$height, not 601x534"
IFS=', ' read -r left right top bottom < <(xprop -id "$main" _NET_FRAME_EXTENTS | sed 's/.*= //')
outer_x=$((x - left)) outer_y=$((y - top))
expected_x=$(((1024 - 601 - left - right) / 2)) expected_y=$(((768 - 534 - top - bottom) / 2))
[ "$outer_x,$outer_y" = "$expected_x,$expected_y" ] ||
  fail "outer window at $outer_x,$outer_y (frame $left $right $top $bottom)," \
    "not centred at $expected_x,$expected_y"

# Where the controls are, in the form's client coordinates.
button_dedup=(64 54)
button_separate=(64 143)
button_extract=(64 185)
edit1=(420 38)
edit2=(420 70)
edit3=(460 156)
edit4=(300 202)
edit5=(528 202)

# Remove duplicates: the file is rewritten in order without the duplicate, counts 3 and 2.
click "${button_dedup[@]}"
answer_dialog "选择待处理的数据文件" "$data/dups.txt"
expect_file "$data/dups.txt" 'a\r\nb\r\n'
expect_edit Edit1 "${edit1[@]}" 3
expect_edit Edit2 "${edit2[@]}" 2
shot 1-remove-duplicates

# Separate by "a" anywhere: still in file order with repeats after the remove duplicates.
# One click into the condition edit and a key, right after a file dialog.
focus_edit "${edit3[@]}"
xdotool type "a"
expect_edit Edit3 "${edit3[@]}" a
click "${button_separate[@]}"
answer_dialog "选择待处理的数据文件" "$data/in.txt"
answer_dialog "输入处理后的数据文件名" "$data/yes.txt"
answer_dialog "输入不符合条件的数据文件名" "$data/no.txt"
expect_file "$data/yes.txt" 'a\r\n'
expect_file "$data/no.txt" 'b\r\nb\r\nA\r\n'
expect_edit Edit4 "${edit4[@]}" 1
expect_edit Edit5 "${edit5[@]}" 3
shot 2-separate

# Extract: a name typed without a suffix gets ".txt"; Edit5 is emptied, Edit1 and Edit2 stay.
click "${button_extract[@]}"
answer_dialog "选择待处理的数据文件" "$data/in.txt"
answer_dialog "输入处理后的数据文件名" "$data/only"
expect_file "$data/only.txt" 'a\r\n'
expect_edit Edit4 "${edit4[@]}" 1
expect_edit Edit5 "${edit5[@]}" ""
expect_edit Edit1 "${edit1[@]}" 3
shot 3-extract

# Remove duplicates on a read-only file: the counts, then the error box; the file is unchanged.
click "${button_dedup[@]}"
answer_dialog "选择待处理的数据文件" "$data/locked.txt"
error_box=$(find_window "$title" "$main") || fail "no error box for a read-only file"
shot 4-read-only-error
press_in "$error_box" Return
wait_until "$wait_seconds" is_gone "$error_box" || fail "the error box did not close"
expect_file "$data/locked.txt" 'q\r\nQ\r\n'
expect_edit Edit1 "${edit1[@]}" 2
expect_edit Edit2 "${edit2[@]}" 1

# Closing the window (as the window manager asks) shows the closing message; then the program ends
# with exit code 0.
close_window "$main"
closing=$(find_window "信息" "$main") || fail "no closing message"
shot 5-closing-message
press_in "$closing" Return
status=0
wait_until "$wait_seconds" has_ended "$app_pid" || fail "the program did not end after the closing message"
wait "$app_pid" || status=$?
app_pid=
[ "$status" = 0 ] || fail "the program ended with exit code $status"
echo "e2e_window: all checks passed"
