#!/usr/bin/env bash
# The Linux window on Wayland, from outside, with Weston from Debian.
#
# 1. Weston's headless backend: the program starts, and its window (title,
#    a drawn buffer) reaches the compositor. That backend has no seat, so
#    there is no input and no clipboard to test there.
# 2. Weston nested on a private X display (its X11 backend), which gives it
#    a seat: text copied with wl-copy, a real click and double-click through
#    XTEST into Weston's window (which passes them on as Wayland input), the
#    clipboard read back with wl-paste, Esc, and the exit code. Weston runs
#    its kiosk shell, which shows the window full-screen: the outer size and
#    the centring belong to the X11 test.
#
# wayland_test.sh PRELIVO PRELIVO_JOIN COPIED_TEXT OUT_DIR
set -eu
prelivo=$1 join=$2 copied=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../tools/desktop.sh
. "$here/../../tools/desktop.sh"
# shellcheck source=copied_text.sh
. "$here/copied_text.sh"

mkdir -p "$out"
work=$(mktemp -d "$out/run.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  desk_cleanup
  rm -rf "$work"
}
trap cleanup EXIT
fail() { desk_fail "$@"; }
step() { echo "== $*"; }
retry() {  # retry SECONDS COMMAND...
  local tries=$(($1 * 10)); shift
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=wayland

# start_weston SOCKET ARGS...: Weston on its own socket in this run's
# runtime folder.
start_weston() {
  local socket=$1; shift
  timeout 300 weston --socket="$socket" --shell=kiosk-shell.so --idle-time=0 "$@" >"$work/$socket.log" 2>&1 &
  pids+=($!)
  retry 20 test -S "$XDG_RUNTIME_DIR/$socket" || fail "Weston did not start: $(tail -n 5 "$work/$socket.log")"
  export WAYLAND_DISPLAY=$socket
}

step "headless Weston: the window reaches the compositor"
start_weston headless --backend=headless-backend.so
WAYLAND_DEBUG=client timeout 60 "$prelivo" >"$work/headless.log" 2>&1 &
pids+=($!)
drawn() {
  grep -q 'xdg_toplevel@[0-9]*\.set_title("Prelivo--Korvessa：Talmiro")' "$work/headless.log" &&
    grep -q 'wl_surface@[0-9]*\.attach(wl_buffer@' "$work/headless.log"
}
retry 20 drawn || fail "no titled, drawn window on headless Weston: $(grep -v '^\[' "$work/headless.log" | tail -n 5)"
kill "${pids[-1]}"
echo "the window was created and drawn"

step "Weston nested on a private X display"
desk_start_display "$work"
start_weston nested --backend=x11-backend.so --width=800 --height=600
x11_display=$DISPLAY
unset DISPLAY  # the program must take Wayland
# Input goes to Weston's X window at 0,0 and on to the full-screen window.
px=400 py=300

input=$work/copied.txt expected=$work/expected.txt
make_copied_text "$copied" "$join" "$input" "$expected"

(
  status=0
  timeout 300 "$prelivo" >"$work/prelivo.log" 2>&1 || status=$?
  echo "$status" >"$work/exit-code"
) &
pids+=($!)
# The box shows its help text once the window is up: more than one colour
# in its inside (left of the pointer, which Weston draws into its window,
# and clear of the caret).
box_colours() {
  DISPLAY=$x11_display timeout 30 import -window root -crop 360x560+12+20 +repage -format '%k' info:
}
box_empty() { [ "$(box_colours)" = 1 ]; }
box_shows_text() { [ "$(box_colours)" -gt 1 ]; }
retry 20 box_shows_text || fail "the window did not show its help text"

click() {
  sleep 0.7
  DISPLAY=$x11_display timeout 10 xdotool mousemove "$px" "$py" click 1
}
copy_pid=
copy() {  # copy FILE [TYPE]
  [ -z "$copy_pid" ] || kill "$copy_pid" 2>/dev/null || true
  timeout 300 wl-copy --foreground ${2:+--type "$2"} <"$1" >/dev/null 2>&1 &
  copy_pid=$!
  pids+=("$copy_pid")
  retry 10 bash -c 'timeout 5 wl-paste --list-types 2>/dev/null | grep -qx "$0"' "${2:-text/plain;charset=utf-8}" ||
    fail "wl-copy did not take the clipboard"
}
types() { timeout 10 wl-paste --list-types; }
paste() { timeout 10 wl-paste --no-newline --type text/plain; }

step "a picture on the clipboard: a click empties the box and leaves the picture"
convert -size 16x16 xc:red "$work/picture.png"
copy "$work/picture.png" image/png
click
retry 10 box_empty || fail "the click did not empty the box"
t=$(types)
[ "$t" = image/png ] || fail "the clipboard now offers: $t"

step "copied text: a click joins it, and wl-paste gets the joined text"
copy "$input"
click
retry 10 bash -c '! kill -0 "$0" 2>/dev/null' "$copy_pid" || fail "the click did not take over the clipboard"
paste >"$work/pasted.txt"
if ! cmp -s "$expected" "$work/pasted.txt"; then
  diff "$expected" "$work/pasted.txt" | head -n 40 >&2 || true
  fail "the pasted text is not what prelivo-join makes of the copied text"
fi
retry 10 box_shows_text || fail "the box shows no text"

step "a double-click empties the box; the clipboard keeps the joined text"
# Tried again when a busy machine splits it into two single clicks, which
# leave the joined text in the box.
for attempt in 1 2 3; do
  sleep 0.7
  DISPLAY=$x11_display timeout 10 xdotool mousemove "$px" "$py" click --repeat 2 --delay 60 1
  if retry 5 box_empty; then break; fi
  [ "$attempt" != 3 ] || fail "the double-click did not empty the box"
done
paste | cmp -s "$expected" - || fail "after the double-click the clipboard no longer holds the joined text"

step "Esc closes the window; exit code 0"
DISPLAY=$x11_display timeout 10 xdotool key Escape
retry 10 test -f "$work/exit-code" || fail "the program did not end after Esc"
code=$(cat "$work/exit-code")
[ "$code" = 0 ] || fail "exit code $code"
echo "Wayland test passed"
