#!/usr/bin/env bash
# Installs what is needed, builds (Release, -O2) and runs every test.
#   bash tools/test.sh                 every test on the Release build (build/)
#   bash tools/test.sh --sanitizers    then every test again under AddressSanitizer and
#                                      UndefinedBehaviorSanitizer (build-asan/); any report fails
#   bash tools/test.sh --tsan          then the tests that start threads under ThreadSanitizer
#                                      (build-tsan/); any report fails
#   bash tools/test.sh --fuzz SECONDS  then each fuzz target for SECONDS (build-fuzz/, clang)
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: bash tools/test.sh [--sanitizers] [--tsan] [--fuzz SECONDS]" >&2
  exit 2
}
sanitizers=false
tsan=false
fuzz_seconds=0
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitizers) sanitizers=true ;;
    --tsan) tsan=true ;;
    --fuzz)
      [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || usage
      fuzz_seconds="$2"
      shift ;;
    *) usage ;;
  esac
  shift
done

source tools/deps.sh
velmora_install tests
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=ON -DVELMORA_BENCH=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure

if $sanitizers; then
  # The same compiler as the Release build. -O1 keeps the instrumented tests quick; no
  # error may be recovered from, so the first report ends the test program with a failure.
  asan_flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all"
  # The Python module is not built here: python3 itself is not instrumented.
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_BENCH=OFF -DVELMORA_PYTHON=OFF \
        -DCMAKE_CXX_FLAGS="$asan_flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
  cmake --build build-asan -j"$jobs"
  ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1" \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    ctest --test-dir build-asan --output-on-failure
fi

if $tsan; then
  # Only the run floor starts threads (--jobs), so only its tests and the runner's are built
  # and run here; the model they drive is instrumented with them. -O1 keeps them to a minute
  # or two.
  tsan_flags="-O1 -g -fno-omit-frame-pointer -fsanitize=thread"
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_GUI=OFF -DVELMORA_BENCH=OFF -DVELMORA_PYTHON=OFF \
        -DCMAKE_CXX_FLAGS="$tsan_flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"
  cmake --build build-tsan -j"$jobs" --target run_tests batch_tests velmora-batch
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    ctest --test-dir build-tsan -R '^(run|batch)_tests$' --output-on-failure
fi

if [ "$fuzz_seconds" -gt 0 ]; then
  cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=
  cmake --build build-fuzz -j"$jobs"
  mkdir -p build-fuzz/artifacts
  for target in ParseRealField ParseIntegerField TrajectoryReader HeadlessRun BatchCommandLine; do
    # New inputs go to build-fuzz/corpus; the committed seeds stay as they are. A finding
    # is written to build-fuzz/artifacts and fails the run.
    mkdir -p "build-fuzz/corpus/$target"
    echo "fuzzing $target for $fuzz_seconds s"
    log="build-fuzz/$target.log"
    # -len_control=0: long field texts from the first second, not only after minutes.
    if ! "build-fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" -timeout=60 -max_len=512 -len_control=0 \
         -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/ \
         "build-fuzz/corpus/$target" "fuzz/corpus/$target" > "$log" 2>&1; then
      cat "$log"
      echo "fuzz target $target failed; its input is in build-fuzz/artifacts/" >&2
      exit 1
    fi
    grep -E "^(Done|stat::number_of_executed_units|stat::new_units_added)" "$log"
  done
fi
