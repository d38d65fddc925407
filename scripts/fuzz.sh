#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of
# seconds (default 60), starting from seed corpora the test builders make.
# Usage: scripts/fuzz.sh [seconds per target] [target...]
# WORKERS=N runs N fuzzing processes per target (default 1); PARALLEL=1 runs the
# targets at the same time instead of one after another. Findings land in
# build-fuzz/<target>-crash-* and the like, logs in build-fuzz/logs/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_lzss fuzz_lzss_compress fuzz_pak_index fuzz_extract fuzz_grp fuzz_bitmap fuzz_content fuzz_manifest
    fuzz_manifest_stream fuzz_cp932_text fuzz_translations)
fi

# The seeds come from the test builders of the normal build.
bash scripts/setup.sh
cmake --build build --target make_fuzz_seeds
rm -rf build-fuzz/seeds && mkdir -p build-fuzz/seeds
build/bin/make_fuzz_seeds build-fuzz/seeds

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMIROHA_BUILD_FUZZ=ON -DMIROHA_BUILD_GUI=OFF -DMIROHA_BUILD_BENCH=OFF -DMIROHA_BUILD_TESTS=OFF \
  -DMIROHA_SANITIZE=address,undefined >/dev/null
cmake --build build-fuzz -j"$(nproc)"

workers=${WORKERS:-1}
run_target() {
  local target=$1 corpus=$PWD/build-fuzz/corpus/$1 logs=$PWD/build-fuzz/logs/$1
  mkdir -p "$corpus" "$logs"
  cp -n build-fuzz/seeds/"${target#fuzz_}"/* "$corpus"/ 2>/dev/null || true
  echo "fuzz: $target for ${seconds}s with $workers worker(s)"
  # A block may reach 1 GiB (the memory functions' limit), hence the limits.
  (cd "$logs" && "$OLDPWD"/build-fuzz/bin/"$target" -max_total_time="$seconds" \
    -jobs="$workers" -workers="$workers" -print_final_stats=1 \
    -artifact_prefix="$OLDPWD"/build-fuzz/"$target"- -rss_limit_mb=6144 -malloc_limit_mb=8192 \
    -timeout=30 "$corpus")
}
if [ "${PARALLEL:-0}" = 1 ]; then
  pids=()
  for target in "${targets[@]}"; do
    run_target "$target" >"build-fuzz/$target.out" 2>&1 &
    pids+=($!)
  done
  failed=0
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      echo "fuzz: ${targets[$i]} found something (build-fuzz/${targets[$i]}.out)" >&2
      failed=1
    fi
  done
  exit "$failed"
fi
for target in "${targets[@]}"; do
  run_target "$target"
done
