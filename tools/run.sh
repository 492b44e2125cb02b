#!/usr/bin/env bash
# The README's run command: sets up what is missing, builds, and shows
# Prelivo doing its job. First prelivo-join on the OCR-like sample; then the
# window, the native Linux one: on a desktop (DISPLAY or WAYLAND_DISPLAY
# set) Prelivo opens there, to be used by hand; without a display a short
# scripted demonstration runs on a virtual one with a window manager (the
# sample copied, one click in the edit box, the joined text pasted and
# printed) and a screenshot of the window is saved. The Windows program,
# prelivo.exe, is built by tools/test.sh and the Windows presets.
set -eu
cd "$(dirname "$0")/.."
native=${PRELIVO_NATIVE_BUILD:-build/native}
sample=samples/ocr-sample.txt

bash tools/setup.sh
cmake --preset native -B "$native" >/dev/null
cmake --build "$native" -j "$(nproc)" --target prelivo-join prelivo_qt

echo "== $sample, as copied:"
cat "$sample"
echo
echo "== joined by prelivo-join:"
"$native/cli/prelivo-join" "$sample"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo
  echo "== Prelivo's window on ${WAYLAND_DISPLAY:-$DISPLAY}: copy text anywhere, click in the window,"
  echo "   paste the joined text; a double-click empties the box, Esc closes the window."
  status=0
  "$native/ui-qt/prelivo" || status=$?
  echo "Prelivo ended with exit code $status"
  exit "$status"
fi

# shellcheck source=native-desktop.sh
. tools/native-desktop.sh
work=$(mktemp -d "$native/demo.XXXXXX")
trap 'nd_cleanup; rm -rf "$work"' EXIT
screenshot=$(realpath "$native")/prelivo-demo.png

echo
echo "== no display: Prelivo on a virtual one, with a window manager"
nd_start_desktop "$work"
nd_start_program "$native/ui-qt/prelivo"
echo "window open on $DISPLAY, ${ND_OUTER_W}x$ND_OUTER_H with its frame; $sample copied to the clipboard"
nd_copy "$sample"
echo "one click in the edit box"
nd_click
nd_await_clipboard_taken
nd_retry 10 nd_box_shows_text || true
echo "== pasted from the clipboard after the click:"
nd_paste
echo
nd_screenshot "$screenshot"
echo "Esc closes the window: exit code $(nd_close)"
echo "== screenshot of the window: $screenshot"
