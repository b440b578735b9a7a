#!/usr/bin/env bash
# Installs what is needed, builds what the viewer needs (the viewer, the character and the sample
# scene) and starts the viewer on the sample scene from its run folder. It shares the build
# folder and the build type with scripts/test.sh, so that running one after the other rebuilds
# nothing that is already built.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target arviewer character_data sample_scene

cd build/run
exec ../app/arviewer sample-scene.avi
