#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a bounded time.
#   tests/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?build folder}
seconds=${2:-60}
# libstdc++ 12's <expected> needs a newer compiler than the clang that pairs with it, so
# the targets build against clang's own standard library (libFuzzer itself keeps libstdc++).
cmake -S "$here" -B "$out" -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_CXX_FLAGS="-stdlib=libc++" \
  -DCMAKE_EXE_LINKER_FLAGS="-stdlib=libc++" >/dev/null
cmake --build "$out" -j"$(nproc)" >/dev/null
# The time budget is split evenly between the targets. Each keeps its own corpus: the
# seeds in the source tree are copied into the build folder, where the runs add theirs.
targets=(bridge_fuzz helper_http_fuzz)
share=$(( seconds / ${#targets[@]} ))
(( share > 0 )) || share=1
for target in "${targets[@]}"; do
  seeds="$here/corpus"
  corpus="$out/corpus"
  if [[ $target != bridge_fuzz ]]; then
    seeds="$here/corpus-${target%_fuzz}"
    corpus="$out/corpus-${target%_fuzz}"
  fi
  mkdir -p "$corpus"
  cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  echo "== $target (${share} s)"
  "$out/$target" -max_total_time="$share" -max_len=4096 -timeout=10 -print_final_stats=1 "$corpus"
done
