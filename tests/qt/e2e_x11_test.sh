#!/usr/bin/env bash
# End-to-end test of the Linux window as a person uses it, from outside the
# program, on a private X display with a real window manager
# (tools/native-desktop.sh): another program copies, the pointer clicks in
# the edit box, and the next program pastes.
#
# e2e_x11_test.sh PRELIVO PRELIVO_JOIN COPIED_TEXT OUT_DIR
#
# The screenshot of the window with the joined text is left in OUT_DIR.
set -eu
prelivo=$1 join=$2 copied=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../tools/native-desktop.sh
. "$here/../../tools/native-desktop.sh"
# shellcheck source=copied_text.sh
. "$here/copied_text.sh"

mkdir -p "$out"
work=$(mktemp -d "$out/run.XXXXXX")
trap 'nd_cleanup; rm -rf "$work"' EXIT
# A failure leaves a screenshot of the whole display beside the test's
# output.
fail() {
  timeout 30 import -window root "$out/failed-screen.png" 2>/dev/null || true
  echo "window: ${ND_OUTER_W:-?}x${ND_OUTER_H:-?} at ${ND_OUTER_X:-?},${ND_OUTER_Y:-?}; screen: $out/failed-screen.png" >&2
  nd_fail "$@"
}
step() { echo "== $*"; }

input=$work/copied.txt expected=$work/expected.txt
make_copied_text "$copied" "$join" "$input" "$expected"

step "start: a framed window of 495 x 360, centred on the screen"
nd_start_desktop "$work"
nd_start_program "$prelivo"
read -r sw sh < <(timeout 5 xdpyinfo | sed -n 's/.*dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
[ "$ND_OUTER_X" = $(((sw - 495) / 2)) ] && [ "$ND_OUTER_Y" = $(((sh - 360) / 2)) ] ||
  fail "outer window at $ND_OUTER_X,$ND_OUTER_Y on a ${sw}x$sh screen"
echo "outer window ${ND_OUTER_W}x$ND_OUTER_H at $ND_OUTER_X,$ND_OUTER_Y, frame $ND_FRAME, on $DISPLAY"

step "a picture on the clipboard: a click empties the box and leaves the picture"
timeout 30 import -window root -crop 32x32+0+0 +repage "$work/picture.png"
nd_copy "$work/picture.png" image/png
nd_click
nd_retry 10 nd_box_empty || fail "the click did not empty the box"
nd_clipboard_owner_alive || fail "the click took the clipboard away from the picture's program"
targets=$(nd_targets)
grep -qx image/png <<<"$targets" || fail "the clipboard no longer offers the picture: $targets"
! grep -qE '^(UTF8_STRING|STRING|TEXT|text/plain.*)$' <<<"$targets" || fail "the clipboard offers text: $targets"

step "copied text: a click joins it, and the next program pastes the joined text"
nd_copy "$input"
nd_click
nd_await_clipboard_taken
nd_retry 10 nd_box_shows_text || fail "the box shows no text"
pasted=$work/pasted.txt
nd_paste >"$pasted"
if ! cmp -s "$expected" "$pasted"; then
  diff "$expected" "$pasted" | head -n 40 >&2 || true
  fail "the pasted text is not what prelivo-join makes of the copied text"
fi
# A few facts on their own, whatever prelivo-join says.
grep -qF '门口那两棵梧桐树比粮站还要老。' "$pasted" || fail "a broken line was not joined"
for emoji in 📒 😀 👍; do
  grep -qF "$emoji" "$pasted" || fail "the emoji $emoji was lost"
done
! grep -q $'\r' "$pasted" || fail "the pasted text has CR bytes"
[ "$(wc -l <"$pasted")" -lt "$(wc -l <"$copied")" ] || fail "nothing was joined"
nd_screenshot "$out/prelivo-qt-window.png"
echo "screenshot: $out/prelivo-qt-window.png"

step "a right-click opens the box's menu and starts nothing; Esc closes the menu"
nd_click 3
menu_open() { timeout 5 xdotool search --onlyvisible --class prelivo 2>/dev/null | grep -qvx "$ND_WINDOW"; }
nd_retry 10 menu_open || fail "no context menu appeared"
timeout 10 xdotool key Escape
nd_retry 10 eval '! menu_open' || fail "Esc did not close the menu"
nd_box_shows_text || fail "the right-click emptied the box"
nd_paste | cmp -s "$expected" - || fail "the right-click changed the clipboard"
sleep 0.5
nd_program_running || fail "Esc on the menu closed the window"

step "a double-click empties the box; the clipboard keeps the joined text"
# On a busy machine the two clicks may reach the display further apart than
# the double-click time; they are then two single clicks, which leave the
# joined text in the box, and the double-click is tried again.
for attempt in 1 2 3; do
  nd_double_click
  if nd_retry 5 nd_box_empty; then break; fi
  [ "$attempt" != 3 ] || fail "the double-click did not empty the box"
done
nd_paste | cmp -s "$expected" - || fail "after the double-click the clipboard no longer holds the joined text"

step "Esc closes the window; the program ends with exit code 0"
code=$(nd_close)
[ "$code" = 0 ] || fail "exit code $code"
echo "end-to-end test on X11 passed"
