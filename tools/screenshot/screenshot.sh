#!/usr/bin/env bash
# Takes the README's screenshot: the viewer playing the sample scene with the axes and the
# occluder outline switched on, photographed under a virtual X server.
#
#   bash tools/screenshot/screenshot.sh [BUILD_DIR] [OUT.png]
#
# BUILD_DIR (default: build) must hold the built viewer, the xwindow helper and the generated
# run folder (sample scene and character). OUT defaults to docs/screenshot.png. The clicks land
# at fixed offsets of the default GTK theme's layout (Scene menu and its two items from the
# window's top-left corner, after File and Playback; Play from the middle of its bottom edge).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build=$(cd "${1:-build}" && pwd)
out="${2:-docs/screenshot.png}"
case "$out" in /*) ;; *) out="$root/$out" ;; esac
mkdir -p "$(dirname "$out")"

for f in "$build/app/arviewer" "$build/tools/screenshot/xwindow" "$build/run/sample-scene.avi"; do
  [ -e "$f" ] || { echo "screenshot: $f is missing; build first" >&2; exit 1; }
done

if [ -z "${SCREENSHOT_UNDER_XVFB:-}" ]; then
  exec env SCREENSHOT_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash "$0" "$build" "$out"
fi

xwindow="$build/tools/screenshot/xwindow"
title="Computer Vision"
cd "$build/run"
../app/arviewer sample-scene.avi > /dev/null 2>&1 &
viewer=$!
trap 'kill "$viewer" 2> /dev/null || true' EXIT

# The window is fitted around the video once it is open.
width=0
for _ in $(seq 1 150); do
  read -r x y width height < <("$xwindow" wait "$title" 30)
  [ "$width" -gt 400 ] && break
  sleep 0.2
done
[ "$width" -gt 400 ] || { echo "screenshot: the viewer's window never got its video" >&2; exit 1; }
sleep 1

click() { "$xwindow" click "$1" "$2"; sleep 0.7; }
click $((x + 138)) $((y + 12))   # Scene
click $((x + 172)) $((y + 37))   # Draw Axis
click $((x + 138)) $((y + 12))   # Scene
click $((x + 207)) $((y + 62))   # Occlusion Wireframe
click $((x + width / 2 - 112)) $((y + height - 45))  # Play

# Long enough for the first timing period to end (a second of processing time, which takes some
# 200 frames at a few milliseconds each: the text shows real figures), early enough for the
# board to be in view.
sleep 9
"$xwindow" shot "$title" "$out"
echo "screenshot: $out"
