#!/usr/bin/env bash
# The load with every page captured on one capture thread and on eight,
# beside `mutool draw -F stext -o /dev/null` on the same files, all in one
# run; then the peak memory (maximum resident set) of one load of each file
# beside mutool's. Usage: bench/capture_vs_mutool.sh [build folder]
set -euo pipefail
build=${1:-build}
bench="$build/bench/quorven_bench_capture"

for threads in 1 8; do
  echo "== capture threads: $threads"
  QUORVEN_CAPTURE_THREADS=$threads "$bench" --benchmark_min_time=1
done

echo "== peak memory (KiB): one load with capture, then mutool"
corpus=$(dirname "$0")/../../shared/corpus
for name in $("$bench" --benchmark_list_tests | sed -n 's|^BM_LoadWithCapture/\(.*\)/real_time$|\1|p'); do
  quorven=$(QUORVEN_CAPTURE_THREADS=8 /usr/bin/time -f %M "$bench" \
    --benchmark_filter="^BM_LoadWithCapture/$name/real_time\$" --benchmark_min_time=0.001 2>&1 >/dev/null | tail -1)
  file=$(find "$corpus" -name "$name" -print -quit 2>/dev/null || true)
  if [ -n "$file" ] && command -v mutool >/dev/null; then
    mutool=$(/usr/bin/time -f %M mutool draw -q -F stext -o /dev/null "$file" 2>&1 >/dev/null | tail -1)
  else
    mutool="(generated file)"
  fi
  echo "$name: quorven $quorven, mutool $mutool"
done
