#!/usr/bin/env bash
# Installs what is needed, builds the viewer (Release), generates the character and the sample
# scene, and starts the viewer on the sample scene from its run folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

cd build/run
if [ -x ../app/arviewer ]; then
  exec ../app/arviewer sample-scene.avi
fi
echo "Run-time data generated in build/run; the viewer itself is not built yet."
