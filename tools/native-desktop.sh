# Drives the Linux window (prelivo) from outside, as a person would: a
# private X display (tools/desktop.sh) with a real window manager, Openbox,
# so that the frame and the outer size are real; text or a picture put on
# the clipboard by another program (xclip); real pointer and key events
# through XTEST (xdotool, never sent to a window directly); the clipboard
# read back as the next program would paste it. Sourced by tools/run.sh (the
# demonstration) and tests/qt/e2e_x11_test.sh (the end-to-end test).
#
# Every X call is bounded in time. Call nd_cleanup when done (from an EXIT
# trap); it ends everything started here, the display included.

# shellcheck source=desktop.sh
. "$(dirname "${BASH_SOURCE[0]}")/desktop.sh"

nd_fail() { desk_fail "$@"; }

# nd_retry SECONDS COMMAND...: runs the command until it succeeds.
nd_retry() {
  local tries=$(($1 * 10))
  shift
  while ! "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# nd_start_desktop WORKDIR: the display and the window manager on it.
nd_start_desktop() {
  desk_start_display "$1"
  export XDG_RUNTIME_DIR=$DESK_WORK/runtime
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
  timeout 900 openbox >"$DESK_WORK/openbox.log" 2>&1 &
  ND_WM_PID=$!
  nd_retry 10 nd_wm_running || nd_fail "the window manager did not start"
}

nd_wm_running() { timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# nd_start_program PRELIVO: starts the program, records its exit code, and
# waits until its window is framed and shows its help text. Sets
# ND_CLIENT_{X,Y,W,H} (the client area on the screen), ND_OUTER_{X,Y,W,H}
# (the window with its frame, as the window manager reports it),
# ND_FRAME (left,right,top,bottom) and ND_POINT_{X,Y}, the middle of the
# client area, which lies in the edit box.
nd_start_program() {
  ND_EXIT_FILE=$DESK_WORK/exit-code
  rm -f "$ND_EXIT_FILE"
  (
    status=0
    QT_QPA_PLATFORM=xcb timeout 900 "$1" >"$DESK_WORK/prelivo.log" 2>&1 || status=$?
    echo "$status" >"$ND_EXIT_FILE"
  ) &
  ND_PROGRAM_PID=$!
  ND_WINDOW=$(timeout 30 xdotool search --sync --onlyvisible --name '^Prelivo--Korvessa' 2>/dev/null | head -n 1)
  [ -n "$ND_WINDOW" ] || nd_fail "the window of $1 did not appear"
  # The program sizes itself once more when the frame is known.
  nd_retry 10 nd_framed_at 495 360 ||
    nd_fail "outer window ${ND_OUTER_W:-?}x${ND_OUTER_H:-?} (frame ${ND_FRAME:-none}), not 495x360"
  ND_POINT_X=$((ND_CLIENT_X + ND_CLIENT_W / 2))
  ND_POINT_Y=$((ND_CLIENT_Y + ND_CLIENT_H / 2))
  nd_retry 10 nd_box_shows_text || nd_fail "the edit box shows no help text"
}

# Reads the window's place: the client area from X, grown by the frame
# that the window manager announces in _NET_FRAME_EXTENTS.
nd_read_geometry() {
  local info left right top bottom
  info=$(timeout 5 xwininfo -id "$ND_WINDOW") || return 1
  ND_FRAME=$(timeout 5 xprop -id "$ND_WINDOW" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
  [ -n "$ND_FRAME" ] || return 1
  IFS=, read -r left right top bottom <<<"$ND_FRAME"
  ND_CLIENT_X=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  ND_CLIENT_Y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  ND_CLIENT_W=$(sed -n 's/.*Width: *//p' <<<"$info")
  ND_CLIENT_H=$(sed -n 's/.*Height: *//p' <<<"$info")
  ND_OUTER_X=$((ND_CLIENT_X - left)) ND_OUTER_Y=$((ND_CLIENT_Y - top))
  ND_OUTER_W=$((ND_CLIENT_W + left + right)) ND_OUTER_H=$((ND_CLIENT_H + top + bottom))
  [ "$top" -gt 0 ]
}

# nd_framed_at W H: the window has a frame and that outer size.
nd_framed_at() {
  nd_read_geometry && [ "$ND_OUTER_W" = "$1" ] && [ "$ND_OUTER_H" = "$2" ]
}

# The number of colours inside the edit box, clear of the caret at its left
# and the scroll bar at its right: 1 (white) when the box shows no text.
nd_box_colours() {
  timeout 30 import -window root \
    -crop "$((ND_CLIENT_W - 60))x$((ND_CLIENT_H - 20))+$((ND_CLIENT_X + 12))+$((ND_CLIENT_Y + 10))" +repage \
    -format '%k' info:
}
nd_box_empty() { [ "$(nd_box_colours)" = 1 ]; }
nd_box_shows_text() { [ "$(nd_box_colours)" -gt 1 ]; }

# nd_copy FILE [TYPE]: another program (xclip) owns the clipboard with the
# file's bytes as TYPE (the UTF-8 text targets by default).
nd_copy() {
  nd_stop_clipboard_owner
  timeout 900 xclip -quiet -selection clipboard ${2:+-t "$2"} -i "$1" >/dev/null 2>&1 &
  ND_XCLIP_PID=$!
  nd_retry 10 nd_clipboard_offers "${2:-UTF8_STRING}" || nd_fail "xclip did not take the clipboard"
}
nd_clipboard_offers() { nd_targets 2>/dev/null | grep -qxF "$1"; }
nd_clipboard_owner_alive() { [ -n "${ND_XCLIP_PID:-}" ] && kill -0 "$ND_XCLIP_PID" 2>/dev/null; }
# Waits until another program (prelivo) has taken the clipboard from xclip,
# which then ends.
nd_await_clipboard_taken() {
  nd_retry 10 eval '! nd_clipboard_owner_alive' || nd_fail "nothing replaced the text on the clipboard"
}
nd_stop_clipboard_owner() {
  if [ -n "${ND_XCLIP_PID:-}" ]; then
    kill "$ND_XCLIP_PID" 2>/dev/null || true
    wait "$ND_XCLIP_PID" 2>/dev/null || true
    ND_XCLIP_PID=
  fi
}

# What the next program would paste: the clipboard's UTF-8 text.
nd_paste() { timeout 10 xclip -o -selection clipboard -t UTF8_STRING; }
nd_targets() { timeout 10 xclip -o -selection clipboard -t TARGETS; }

# Two clicks at one place within the double-click time make a double-click,
# as they would for a person; a single click therefore waits for that time
# (400 ms in Qt unless the desktop says otherwise) to pass.
nd_click() {  # nd_click [BUTTON]
  sleep 0.7
  timeout 10 xdotool mousemove "$ND_POINT_X" "$ND_POINT_Y" click "${1:-1}"
}
nd_double_click() {
  sleep 0.7
  timeout 10 xdotool mousemove "$ND_POINT_X" "$ND_POINT_Y" click --repeat 2 --delay 60 1
}

# nd_screenshot FILE: the window with its frame, as on the screen.
nd_screenshot() {
  timeout 30 import -window root -crop "${ND_OUTER_W}x${ND_OUTER_H}+${ND_OUTER_X}+${ND_OUTER_Y}" +repage "$1"
}

nd_program_running() { [ ! -f "$ND_EXIT_FILE" ]; }

# nd_close: presses Esc and prints the program's exit code.
nd_close() {
  timeout 10 xdotool key Escape
  nd_retry 10 test -f "$ND_EXIT_FILE" || nd_fail "the program did not end after Esc"
  ND_PROGRAM_PID=
  cat "$ND_EXIT_FILE"
}

nd_cleanup() {
  nd_stop_clipboard_owner
  local pid
  for pid in ${ND_PROGRAM_PID:-} ${ND_WM_PID:-}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  desk_cleanup
}
