#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test. GL and GUI tests need an X
# display: without one the run is wrapped in a virtual 24-bit X server. When clang is present,
# the fuzz targets are built too (build-fuzz/) and each runs for a few seconds. The build folder
# and the build type are those of scripts/run.sh, so that the two reuse each other's work.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
# The corner search is also checked on a wide and a hand-held variant of the sample scene.
cmake --build build -j"$(nproc)" --target scene_variants

# The fuzz targets run before the suite, so that the run ends with CTest's summary.
if command -v clang++ >/dev/null; then
  bash scripts/fuzz.sh 6
fi

tests=(ctest --test-dir build --output-on-failure -j2 "$@")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1600x1200x24" "${tests[@]}"
else
  "${tests[@]}"
fi
