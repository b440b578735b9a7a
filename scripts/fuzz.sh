#!/usr/bin/env bash
# Builds the fuzz targets with clang (build-fuzz/) and runs each for a bounded time.
#   scripts/fuzz.sh [seconds per target] [target ...]
# Targets: config tga raw character calfile camera model_stream (all by default). Each keeps its
# corpus in build-fuzz/corpus/<target> between runs, starts from the seeds the build writes into
# build-fuzz/seeds/<target>, and leaves any failing input in build-fuzz/artifacts/<target>/.
# Among the seeds of every target is one large input (large.*); inputs may grow to its size,
# so that the readers' handling of sizes stays within reach.
# Prints one line of figures per target; exits non-zero when a target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(config tga raw character calfile camera model_stream)
fi

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, fuzz targets skipped"
  exit 0
fi
build="$root/build-fuzz"
# ARV_TESTDATA (the shared test data folder) adds OpenCV's calibration sample to the camera
# seeds when the folder does not lie beside the checkout.
CC=clang CXX=clang++ cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  ${ARV_TESTDATA:+-DARV_TESTDATA="$ARV_TESTDATA"} >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=1:symbolize=1"
if command -v llvm-symbolizer >/dev/null; then
  export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer)}
fi

failed=0
mkdir -p "$build/logs"
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  log="$build/logs/$t.log"
  # Absolute paths throughout: some targets change the working directory. Standard
  # output and error of the code under test are closed (-close_fd_mask=3): the character
  # writes a line per file it loads. An input that allocates more than 512 MB at once,
  # or runs longer than 25 s, counts as a failure.
  # libFuzzer would otherwise keep inputs below 1 MiB, whatever the seeds.
  maxlen=$(find "$build/seeds/$t" -type f -printf '%s\n' | sort -n | tail -1)
  status=0
  "$build/${t}_fuzzer" -max_total_time="$seconds" -close_fd_mask=3 -print_final_stats=1 \
    -malloc_limit_mb=512 -rss_limit_mb=2048 -timeout=25 -max_len="${maxlen:-4096}" \
    -artifact_prefix="$build/artifacts/$t/" \
    "$build/corpus/$t" "$build/seeds/$t" </dev/null >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1 || true)
  stats=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED).*cov:' "$log" | tail -1 |
          sed -n 's/.*\(cov: [0-9]* ft: [0-9]* corp: [^ ]*\).*/\1/p' || true)
  files=$(find "$build/corpus/$t" -type f | wc -l)
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "fuzz $t: FAILED (status $status), see $log and $build/artifacts/$t/"
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -5 || true
  else
    echo "fuzz $t: ${runs:-?} runs in ${time:-?} s; ${stats:-no figures}; corpus folder $files files"
  fi
done
exit $failed
