#!/usr/bin/env bash
# End-to-end test of the Linux window as a person uses it, from outside the
# program: a private X display with a real window manager (Openbox, so the
# frame and the outer size are real), text or a picture copied by another
# program (xclip), real pointer and key input through XTEST (xdotool, never
# sent to a window directly), and the clipboard read back as the next
# program would paste it.
#
# e2e_x11_test.sh PRELIVO PRELIVO_JOIN COPIED_TEXT OUT_DIR
set -eu
prelivo=$1 join=$2 copied=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../tools/desktop.sh
. "$here/../../tools/desktop.sh"

mkdir -p "$out"
work=$(mktemp -d "$out/run.XXXXXX")
wm_pid= app_pid=
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  [ -z "$wm_pid" ] || kill "$wm_pid" 2>/dev/null || true
  desk_cleanup
  rm -rf "$work"
}
trap cleanup EXIT
fail() { desk_fail "$@"; }
step() { echo "== $*"; }

# retry SECONDS COMMAND...: until the command succeeds.
retry() {
  local tries=$(($1 * 10)); shift
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

desk_start_display "$work"
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
timeout 300 openbox >"$work/openbox.log" 2>&1 &
wm_pid=$!
wm_running() { timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
retry 10 wm_running || fail "the window manager did not start"

# Lines end in LF, CR LF and bare CR by turns; the expected paste is what
# prelivo-join makes of that in the Linux window's mode.
input=$work/copied.txt
awk '{ printf "%s%s", $0, (NR % 3 == 0 ? "\r\n" : NR % 3 == 1 ? "\r" : "\n") }' "$copied" >"$input"
expected=$work/expected.txt
if ! timeout 60 "$join" --newline=any-lf <"$input" >"$expected" 2>/dev/null; then
  # A prelivo-join without that mode: the same lines, ended in LF first.
  sed 's/\r$//' "$input" | tr '\r' '\n' | timeout 60 "$join" --newline=lf >"$expected"
fi
[ -s "$expected" ] || fail "prelivo-join made no expected text"

step "start: a framed window of 495 x 360, centred"
(
  status=0
  QT_QPA_PLATFORM=xcb timeout 300 "$prelivo" >"$work/prelivo.log" 2>&1 || status=$?
  echo "$status" >"$work/exit-code"
) &
app_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Prelivo--Korvessa' | head -n 1)
[ -n "$window" ] || fail "the window did not appear"
# The outer window: the client area as X reports it, grown by the frame
# that the window manager announces.
outer_geometry() {
  local info
  info=$(timeout 5 xwininfo -id "$window")
  extents=$(timeout 5 xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
  [ -n "$extents" ] || return 1
  IFS=, read -r fl fr ft fb <<<"$extents"
  cx=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  cy=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  cw=$(sed -n 's/.*Width: *//p' <<<"$info")
  ch=$(sed -n 's/.*Height: *//p' <<<"$info")
  ox=$((cx - fl)) oy=$((cy - ft)) ow=$((cw + fl + fr)) oh=$((ch + ft + fb))
}
framed_at_size() { outer_geometry && [ "$ow" = 495 ] && [ "$oh" = 360 ] && [ $((ft > 0)) = 1 ]; }
retry 10 framed_at_size || fail "outer window ${ow:-?}x${oh:-?} (frame ${extents:-none}), not 495x360"
read -r sw sh < <(timeout 5 xdpyinfo | sed -n 's/.*dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
[ "$ox" = $(((sw - 495) / 2)) ] && [ "$oy" = $(((sh - 360) / 2)) ] || fail "outer window at $ox,$oy on a ${sw}x$sh screen"
echo "outer window ${ow}x$oh at $ox,$oy, frame $extents"

# The middle of the client area lies in the edit box.
px=$((cx + cw / 2)) py=$((cy + ch / 2))
# The inside of the edit box, clear of the caret at its left and the
# scroll bar at its right: one colour, white, when the box shows no text.
box_colours() {
  timeout 30 import -window root -crop "$((cw - 60))x$((ch - 20))+$((cx + 12))+$((cy + 10))" +repage \
    -format '%k' info:
}
box_empty() { [ "$(box_colours)" = 1 ]; }
box_shows_text() { [ "$(box_colours)" -gt 1 ]; }
retry 10 box_shows_text || fail "the edit box shows no help text"

# Clicks at one place within the double-click time make a double-click, as
# they would for a person; a single click waits for that time to pass.
click() {
  sleep 0.7
  timeout 10 xdotool mousemove "$px" "$py" click "${1:-1}"
}

owner_pid=
copy() {  # copy FILE [TYPE]
  [ -z "$owner_pid" ] || kill "$owner_pid" 2>/dev/null || true
  timeout 300 xclip -quiet -selection clipboard ${2:+-t "$2"} -i "$1" >/dev/null 2>&1 &
  owner_pid=$!
  retry 10 bash -c 'timeout 5 xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx "$0"' "${2:-UTF8_STRING}" ||
    fail "xclip did not take the clipboard"
}
owner_gone() { ! kill -0 "$owner_pid" 2>/dev/null; }
paste() { timeout 10 xclip -o -selection clipboard -t UTF8_STRING; }
targets() { timeout 10 xclip -o -selection clipboard -t TARGETS; }

step "a picture on the clipboard: a click empties the box and leaves the picture"
timeout 30 import -window root -crop 32x32+0+0 +repage "$work/picture.png"
copy "$work/picture.png" image/png
click
retry 10 box_empty || fail "the click did not empty the box"
kill -0 "$owner_pid" 2>/dev/null || fail "the click took the clipboard away from the picture's program"
t=$(targets)
grep -qx image/png <<<"$t" || fail "the clipboard no longer offers the picture: $t"
! grep -qE '^(UTF8_STRING|STRING|TEXT|text/plain.*)$' <<<"$t" || fail "the clipboard offers text: $t"

step "copied text: a click joins it, and the next program pastes the joined text"
copy "$input"
click
retry 10 owner_gone || fail "the click did not take over the clipboard"
retry 10 box_shows_text || fail "the box shows no text"
pasted=$work/pasted.txt
paste >"$pasted"
if ! cmp -s "$expected" "$pasted"; then
  diff "$expected" "$pasted" | head -n 40 >&2 || true
  fail "the pasted text is not what prelivo-join makes of the copied text"
fi
grep -qF '门口那两棵梧桐树比粮站还要老。' "$pasted" || fail "a broken line was not joined"
for emoji in 📒 😀 👍; do
  grep -qF "$emoji" "$pasted" || fail "the emoji $emoji was lost"
done
! grep -q $'\r' "$pasted" || fail "the pasted text has CR bytes"
[ "$(wc -l <"$pasted")" -lt "$(wc -l <"$copied")" ] || fail "nothing was joined"
desk_window_screenshot() { timeout 30 import -window root -crop "${ow}x${oh}+${ox}+${oy}" +repage "$1"; }
desk_window_screenshot "$out/prelivo-qt-window.png"
echo "screenshot: $out/prelivo-qt-window.png"

step "a right-click opens the box's menu and starts nothing; Esc closes the menu"
click 3
menu_open() { [ -n "$(timeout 5 xdotool search --onlyvisible --class prelivo 2>/dev/null | grep -vx "$window")" ]; }
retry 10 menu_open || fail "no context menu appeared"
timeout 10 xdotool key Escape
retry 10 bash -c '! "$0"' menu_open 2>/dev/null || true
box_shows_text || fail "the right-click emptied the box"
paste | cmp -s "$expected" - || fail "the right-click changed the clipboard"
kill -0 "$app_pid" 2>/dev/null && [ ! -f "$work/exit-code" ] || fail "Esc on the menu closed the window"

step "a double-click empties the box; the clipboard keeps the joined text"
sleep 0.7
timeout 10 xdotool mousemove "$px" "$py" click --repeat 2 --delay 60 1
retry 10 box_empty || fail "the double-click did not empty the box"
paste | cmp -s "$expected" - || fail "after the double-click the clipboard no longer holds the joined text"

step "Esc closes the window; the program ends with exit code 0"
timeout 10 xdotool key Escape
retry 10 test -f "$work/exit-code" || fail "the program did not end after Esc"
code=$(cat "$work/exit-code")
[ "$code" = 0 ] || fail "exit code $code"
app_pid=
echo "end-to-end test on X11 passed"
