# Helpers for driving the built program in a private X server; sourced by the end-to-end scripts.
# They share these variables with the script: work (a private folder, removed at the end), shots
# (a folder for screenshots, or empty), main (the id of the main window), xvfb_pid and app_pid.
#   source e2e_lib.sh; start_xvfb; ... main=$(find_window "$title") ...

work=$(mktemp -d)
shots=${TOVRIN_E2E_SHOTS:-}
xvfb_pid=
app_pid=
main=

cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "${0##*/}: FAIL: $*" >&2
  if [ -n "$shots" ]; then import -window root "$shots/failure.png" 2>/dev/null || true; fi
  exit 1
}

# A server on a display number it picks itself, so that parallel runs never share one.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  local display
  display=$(head -n1 "$work/display" 2>/dev/null || true)
  [ -n "$display" ] || fail "Xvfb did not start"
  export DISPLAY=":$display"
}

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

click() { # x y in the main window's client area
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

# Asks the window $1 to close, as a window manager does (WM_DELETE_WINDOW).
close_window() {
  python3 - "$1" <<'PY'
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
}
