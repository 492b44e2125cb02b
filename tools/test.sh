#!/usr/bin/env bash
# Sets up what is missing, builds every configuration and runs every test:
# the native build (core, prelivo-join, the Linux window with its tests on
# X11 and Wayland and its .deb, benchmark build), the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, the libFuzzer
# targets for a bounded time, and the 32- and 64-bit Windows builds, whose
# tests run under Wine on a virtual X display. Ends with CTest's summary
# over all of them.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

started=$SECONDS
bash tools/setup.sh
tools/wine-prefix
echo "== setup took $((SECONDS - started)) s"

presets=(native asan fuzz win32 win64)
for preset in "${presets[@]}"; do
  echo "== build: $preset"
  started=$SECONDS
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== build: $preset took $((SECONDS - started)) s"
done

# One CTest run over all configurations, so that one summary closes it.
mkdir -p build/all
{
  for preset in "${presets[@]}"; do echo "subdirs(\"$root/build/$preset\")"; done
} > build/all/CTestTestfile.cmake

# Windows tests that open windows need an X display; a private one keeps
# them off any real desktop, on the first free display number.
# shellcheck source=desktop.sh
. tools/desktop.sh
desk_start_display build/all/display
trap 'desk_cleanup; WINEPREFIX="${WINEPREFIX:-$HOME/.wine-prelivo}" timeout 20 wineserver -k 2>/dev/null || true' EXIT

ctest --test-dir build/all --output-on-failure -j "$jobs"
