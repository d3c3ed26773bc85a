# Helpers for driving the built program in a private X server under a window manager, as a person
# does: clicks, keys, the file dialogs answered by typing. Sourced by the end-to-end scripts. They
# share these variables with the script: work (a private folder, removed at the end, with data/ for
# the files the commands work on, and config/ and runtime/ for the program), shots (a folder for
# screenshots, or empty), main (the id of the main window), xvfb_pid, wm_pid, app_pid.
#   source e2e_lib.sh; start_xvfb; start_window_manager; ... main=$(find_window "$title") ...
#
# Every wait is for a condition, with a ceiling that holds on a loaded two-core machine and in the
# sanitizer build: a minute for the first window, half a minute for anything after.

work=$(mktemp -d)
data=$work/data
mkdir -p "$data" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
shots=${TOVRIN_E2E_SHOTS:-}
xvfb_pid=
wm_pid=
app_pid=
main=
first_window_seconds=60
wait_seconds=30

cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "${0##*/}: FAIL: $*" >&2
  local log
  for log in "$work"/*.log; do
    if [ -s "$log" ]; then
      echo "--- ${log##*/}:" >&2
      tail -n 20 "$log" >&2
    fi
  done
  if [ -n "$shots" ]; then import -window root "$shots/failure.png" 2>/dev/null || true; fi
  exit 1
}

# Runs COMMAND... every tenth of a second until it succeeds (0) or SECONDS have passed (1).
wait_until() {
  local seconds=$1 deadline
  shift
  deadline=$((${EPOCHREALTIME/./} + seconds * 1000000))
  until "$@"; do
    ((${EPOCHREALTIME/./} < deadline)) || return 1
    sleep 0.1
  done
}

# A server on a display number it picks itself, so that parallel runs never share one.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_until "$wait_seconds" test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
}

# Openbox with its stock settings, as on a desktop: title bars, focus on click and on new windows,
# frame extents published. Its settings and cache stay in the private folder.
wm_is_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep 'window id' >/dev/null; }
start_window_manager() {
  mkdir -p "$work/wm-config" "$work/wm-cache"
  XDG_CONFIG_HOME=$work/wm-config XDG_CACHE_HOME=$work/wm-cache \
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  wait_until "$wait_seconds" wm_is_running_or_ended "$wm_pid"
  wm_is_running || fail "the window manager did not start"
}
wm_is_running_or_ended() { wm_is_running || has_ended "$1"; }

# The id of the visible window named exactly $1 that is not one of the ids after it, waiting
# FIND_SECONDS for it (default: half a minute).
found_window=
visible_window_named() {
  local name=$1 id
  shift
  for id in $(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null); do
    if [[ " $* " != *" $id "* ]]; then
      found_window=$id
      return 0
    fi
  done
  return 1
}
find_window() {
  wait_until "${FIND_SECONDS:-$wait_seconds}" visible_window_named "$@" || return 1
  echo "$found_window"
}
is_visible() { xdotool search --onlyvisible --name '.' 2>/dev/null | grep -x "$1" >/dev/null; }
is_gone() { ! is_visible "$1"; }
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# Waits until window $1 has the keyboard focus, as a person waits for a window before typing.
wait_for_focus() {
  wait_until "$wait_seconds" has_focus "$1" || fail "window $1 did not get the keyboard focus"
}

click() { # x y in the main window's client area: one click, as a person clicks
  xdotool mousemove --window "$main" "$1" "$2" click 1
}

# Types a path into the file dialog titled $1 and confirms it with Return. The name field may
# hold the last name, so it is selected first.
answer_dialog() {
  local dialog
  dialog=$(find_window "$1" "$main") || fail "dialog \"$1\" did not appear"
  wait_for_focus "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 3 "$2"
  xdotool key Return
  wait_until "$wait_seconds" is_gone "$dialog" || fail "dialog \"$1\" did not take $2"
}

# Gives the edit at x y the focus: one click into it.
focus_edit() { click "$1" "$2"; }

# The text of the edit at x y, copied out through the clipboard. A marker typed at its end makes
# every copy non-empty and tells this copy from an earlier one; it is taken away afterwards.
clipboard_ends_with() {
  local text
  text=$(timeout 5 xclip -o -selection clipboard 2>/dev/null) || return 1
  [[ "$text" == *"$1" ]]
}
read_edit() {
  local count marker text
  count=$(($(cat "$work/reads" 2>/dev/null || echo 0) + 1))
  echo "$count" >"$work/reads"
  marker="#$count"
  focus_edit "$1" "$2"
  xdotool key End
  xdotool type "$marker"
  xdotool key ctrl+a ctrl+c
  local copied=0
  wait_until "$wait_seconds" clipboard_ends_with "$marker" || copied=1
  text=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
  xdotool key End $(printf 'BackSpace %.0s' $(seq ${#marker}))
  [ "$copied" = 0 ] || return 1
  printf '%s' "${text%"$marker"}"
}
# The edit named $1 at x y shows $4; a command may still be finishing, so it is read again until
# it does.
edit_shows() {
  got=$(read_edit "$2" "$3") || got='<no copy>'
  [ "$got" = "$4" ]
}
expect_edit() { # name x y expected
  local got
  wait_until "$wait_seconds" edit_shows "$@" || fail "$1 shows \"$got\", expected \"$4\""
}
file_holds() { [ -e "$1" ] && [ "$(od -An -c <"$1")" = "$2" ]; }
expect_file() { # path expected-bytes (printf format); the command may still be finishing
  local expected
  expected=$(printf "$2" | od -An -c)
  wait_until "$wait_seconds" file_holds "$1" "$expected" ||
    fail "$1 holds $(od -An -c <"$1" 2>&1), expected $expected"
}
shot() { if [ -n "$shots" ]; then import -window root "$shots/$1.png"; fi; }

# Presses KEY in window $1 once it has the keyboard focus (a message box answered with Return).
press_in() {
  wait_for_focus "$1"
  xdotool key "$2"
}

# Asks the window $1 to close, as the window manager does when its close button is clicked
# (WM_DELETE_WINDOW).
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

# The process $1 has ended.
has_ended() { ! kill -0 "$1" 2>/dev/null; }
