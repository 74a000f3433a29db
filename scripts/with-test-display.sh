#!/usr/bin/env bash
# Runs one display test (or any command) on a virtual display and a D-Bus session of
# its own, with a home and XDG folders of its own, so that display tests can run side
# by side: no two share a keyboard focus, a window stack, a web data folder or a bus.
#
# The display is Xvfb's first free one, which Xvfb itself picks and reports
# (-displayfd): two tests starting at the same instant cannot pick the same number. It
# never resets (-noreset): by default an X server starts over when its last client goes,
# and a program a test starts right after another ended could find no display there.
# Listing a test binary's tests needs no display and runs the command as it is.
#
# The web engine paints pages on the processor, as it does in the program on a display
# without hardware GL (Xvfb): the program turns the toolkit's GL off there and its web
# processes inherit that (src/PlatformGtk/WindowRenderer.h), while a test binary leaves
# the toolkit its own choice, and its web processes would otherwise composite every page
# through Mesa's software GPU (a sixth of a web test's processor time).
#
# The toolkit draws the tests' windows with Cairo, as it draws the program's on a display
# without hardware GL: GL on Xvfb is Mesa's software rasterizer, which was most of a
# display test process's own processor time. GDK_DEBUG gains "gl-disable" as the program
# gives it itself; OMBREL_TEST_TOOLKIT_GL=1 leaves the toolkit its own choice (the
# renderer's own tests need that).
#
# Usage: with-test-display.sh COMMAND [ARGS...]
set -uo pipefail

for arg in "$@"; do
  if [[ $arg == --gtest_list_tests ]]; then exec "$@"; fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-display-XXXXXX")
xvfb_pid=
cleanup() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
# Blocks until Xvfb has opened its display and written its number (or exited).
if ! read -r number <"$work/display" || [[ -z $number ]]; then
  echo "with-test-display: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

gdk_debug=${GDK_DEBUG:-}
if [[ ${OMBREL_TEST_TOOLKIT_GL:-} != 1 && ",$gdk_debug," != *,gl-disable,* ]]; then
  gdk_debug=${gdk_debug:+$gdk_debug,}gl-disable
fi

mkdir -p "$work/home" "$work/home/.local/share" "$work/home/.config" "$work/home/.cache" "$work/runtime"
chmod 700 "$work/runtime"
env -u WAYLAND_DISPLAY DISPLAY=":$number" HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
  XDG_RUNTIME_DIR="$work/runtime" WEBKIT_DISABLE_COMPOSITING_MODE=1 GDK_DEBUG="$gdk_debug" \
  dbus-run-session -- "$@"
