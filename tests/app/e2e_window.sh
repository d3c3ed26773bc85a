#!/usr/bin/env bash
# The built program in a real X server: starts its own Xvfb, clicks the real buttons, answers the
# real file dialogs with typed names, then checks the files on disk, the counts the window shows
# (copied out of the edits through the clipboard), the error box and the closing message.
#   e2e_window.sh PROGRAM
# With TOVRIN_E2E_SHOTS=FOLDER it also saves a screenshot after each command.
set -euo pipefail
program=$(realpath "${1:?usage: e2e_window.sh PROGRAM}")
shots=${TOVRIN_E2E_SHOTS:-}
title='Tovrin文本数据筛选器V1.0'

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "e2e_window: FAIL: $*" >&2
  if [ -n "$shots" ]; then import -window root "$shots/failure.png" 2>/dev/null || true; fi
  exit 1
}

# A server on a display number it picks itself, so that parallel runs never share one.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
display=$(head -n1 "$work/display" 2>/dev/null || true)
[ -n "$display" ] || fail "Xvfb did not start"
export DISPLAY=":$display"

# The files the commands work on.
mkdir -p "$work/data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
data=$work/data
printf 'b\r\na\r\nB\r\n' >"$data/dups.txt"
printf 'b\na\nb\nA\n' >"$data/in.txt"
printf 'q\r\nQ\r\n' >"$data/locked.txt"
chmod 0444 "$data/locked.txt"

XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb \
  "$program" >"$work/app.log" 2>&1 &
app_pid=$!

# The id of the visible window named exactly $1 that is not one of the ids after it.
find_window() {
  local name=$1 id
  shift
  for _ in $(seq 100); do
    for id in $(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null); do
      if [[ " $* " != *" $id "* ]]; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}
is_visible() { xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$1"; }

main=$(find_window "$title") || fail "the main window did not appear"
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "$WIDTH" = 601 ] && [ "$HEIGHT" = 534 ] || fail "main window is ${WIDTH}x$HEIGHT, not 601x534"

click() { # x y in the form's client area
  xdotool windowfocus --sync "$main" mousemove --window "$main" "$1" "$2" click 1
}

# Types a path into the file dialog titled $1 and confirms it. The name field may hold the last
# name, so it is selected first; a completion list may take the first Return.
answer_dialog() {
  local dialog WIDTH HEIGHT X Y SCREEN WINDOW
  dialog=$(find_window "$1" "$main") || fail "dialog \"$1\" did not appear"
  eval "$(xdotool getwindowgeometry --shell "$dialog")"
  # A click on the label of the type list first: it closes a completion list left over from an
  # earlier dialog, which would otherwise take the keys. The name field keeps the focus.
  xdotool windowfocus --sync "$dialog" mousemove --window "$dialog" 15 $((HEIGHT - 25)) click 1
  sleep 0.3
  xdotool key ctrl+a
  xdotool type --delay 3 "$2"
  for _ in 1 2 3; do
    xdotool key Return
    for _ in $(seq 50); do
      is_visible "$dialog" || return 0
      sleep 0.1
    done
  done
  fail "dialog \"$1\" did not take $2"
}

# Gives the edit at x y the focus. The first click may only close a completion list left over
# from a dialog, so there are two.
focus_edit() {
  click "$1" "$2"
  sleep 0.5
  click "$1" "$2"
  sleep 0.3
}

# The text of the edit at x y, copied through the clipboard ("" for an empty edit).
read_edit() {
  printf '<unchanged>' | xclip -selection clipboard -loops 1 &
  sleep 0.2
  focus_edit "$1" "$2"
  xdotool key ctrl+a
  sleep 0.1
  xdotool key ctrl+c
  sleep 0.3
  local text
  text=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
  [ "$text" = '<unchanged>' ] && text=
  printf '%s' "$text"
}
expect_edit() { # name x y expected
  local got
  for _ in 1 2 3; do
    got=$(read_edit "$2" "$3")
    [ "$got" = "$4" ] && return 0
  done
  fail "$1 shows \"$got\", expected \"$4\""
}
expect_file() { # path expected-bytes (printf format); the command may still be finishing
  local expected
  expected=$(printf "$2" | od -An -c)
  for _ in $(seq 50); do
    [ -e "$1" ] && [ "$(od -An -c <"$1")" = "$expected" ] && return 0
    sleep 0.1
  done
  fail "$1 holds $(od -An -c <"$1" 2>&1), expected $expected"
}
shot() { if [ -n "$shots" ]; then import -window root "$shots/$1.png"; fi; }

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
xdotool windowfocus --sync "$error_box" key Return
for _ in $(seq 50); do
  is_visible "$error_box" || break
  sleep 0.1
done
is_visible "$error_box" && fail "the error box did not close"
expect_file "$data/locked.txt" 'q\r\nQ\r\n'
expect_edit Edit1 "${edit1[@]}" 2
expect_edit Edit2 "${edit2[@]}" 1

# Closing the window (as a window manager asks) shows the closing message; then the program ends
# with exit code 0.
python3 - "$main" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                         ctypes.POINTER(Event)]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x.XOpenDisplay(None)
window = int(sys.argv[1])
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = window
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
PY
closing=$(find_window "信息" "$main") || fail "no closing message"
shot 5-closing-message
xdotool windowfocus --sync "$closing" key Return
status=0
for _ in $(seq 50); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after the closing message"
wait "$app_pid" || status=$?
app_pid=
[ "$status" = 0 ] || fail "the program ended with exit code $status"
echo "e2e_window: all checks passed"
