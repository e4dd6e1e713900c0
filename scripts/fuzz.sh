#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a while: the object
# parser, the whole load (raw model, engine, page tree and structure tree),
# then the capture of one page's content stream.
#
#   scripts/fuzz.sh [SECONDS]        build, then run each target (default 60 s)
#   scripts/fuzz.sh build            build only
#   scripts/fuzz.sh run [SECONDS]    run what an earlier build made
#
# FUZZ_JOBS sets the build's parallel jobs (ninja's default otherwise).
# The build goes to build-fuzz/ beside the sources (FUZZ_BUILD_DIR overrides
# it). The seed corpus is made there from the PDF files of ../shared/corpus
# (QUORVEN_CORPUS_DIR overrides it), never inside the repository; a run
# without those files starts from an empty corpus. Crashing inputs are kept
# in the build folder's crashes/ and the script exits non-zero when there is
# one. The hostile encryption dictionaries of the tests join the seeds. The
# content target starts from the content streams in fuzz/content-seeds
# instead, with its own dictionary of content operators.
#
# clang 19 is used because clang 14 cannot compile libstdc++ 12's
# <expected>: the header needs __cpp_concepts >= 202002, which clang 14
# does not define (scripts/setup.sh installs clang-19).
set -euo pipefail

mode=all
case "${1:-}" in
  build | run)
    mode="$1"
    shift
    ;;
esac
seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
corpus_dir="${QUORVEN_CORPUS_DIR:-$root/../shared/corpus}"
# Inputs larger than this are cut by libFuzzer: enough for a small file or a
# long run of objects, while larger inputs mostly slow the search down (each
# run parses the object at every header of the input).
max_len="${FUZZ_MAX_LEN:-16384}"

cc="$(command -v clang-19 || command -v clang)"
cxx="$(command -v clang++-19 || command -v clang++)"

# Line tables are all the sanitizers' reports need of the debug information,
# and cost a fraction of its compile time.
if [ "$mode" != run ]; then
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DQUORVEN_FUZZ=ON -DQUORVEN_BENCH=OFF >/dev/null
  cmake --build "$build" ${FUZZ_JOBS:+-j "$FUZZ_JOBS"} \
    --target parser_fuzzer load_fuzzer content_fuzzer write_encryption_seeds write_tag_seeds
fi
if [ "$mode" = build ]; then
  exit 0
fi

seeds="$build/seeds"
mkdir -p "$seeds"
if [ -d "$corpus_dir" ]; then
  # Files longer than max_len are cut when read; their first part (header,
  # first objects) is still a useful seed.
  find "$corpus_dir" -type f \( -name '*.pdf' -o -name '*.PDF' \) -print0 |
    while IFS= read -r -d '' file; do
      cp -n "$file" "$seeds/$(basename "$file")" 2>/dev/null || true
    done
else
  echo "fuzz: no corpus at $corpus_dir; starting from the built-in seeds only" >&2
fi
"$build/fuzz/write_encryption_seeds" "$seeds"
# Hostile structure trees made in code: cycles, deep nesting, looping and
# large name and number trees, namespace and role-map chains.
"$build/fuzz/write_tag_seeds" "$seeds"


# -timeout flags a hang, -rss_limit_mb unbounded memory; both count as
# crashes. New inputs go to corpus/<target>, the seeds stay as they were
# copied. The targets run side by side, as many at once as there are
# processors, each writing to its own log.
fuzz_one() {
  local target="$1"
  local work="$build/corpus/$target"
  local crashes="$build/crashes/$target"
  local target_seeds="$seeds"
  local dict="$root/fuzz/parser.dict"
  local timeout=10
  if [ "$target" = content ]; then
    target_seeds="$root/fuzz/content-seeds"
    dict="$root/fuzz/content.dict"
    # A page that spends the walk's whole form budget (five draws of the
    # chain of doubling forms) runs for about nine seconds in this
    # instrumented build, by design; more on a busy machine is still no hang.
    timeout=30
  fi
  mkdir -p "$work" "$crashes"
  local status=0
  "$build/fuzz/${target}_fuzzer" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" -rss_limit_mb=2048 \
    -artifact_prefix="$crashes/" -print_final_stats=1 -dict="$dict" \
    "$work" "$target_seeds" >"$build/$target.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$crashes")" ]; then
    tail -n 60 "$build/$target.log" >&2
    echo "fuzz: the $target fuzzer failed; inputs are in $crashes, its output in $build/$target.log" >&2
    touch "$build/$target.failed"
    return 1
  fi
  grep -E '^stat::number_of_executed_units' "$build/$target.log" | sed "s/^/fuzz: $target: /" || true
  echo "fuzz: $target: no crash in ${seconds}s"
}

slots=$(nproc)
rm -f "$build"/*.failed
for target in parser load content; do
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do
    wait -n || true
  done
  fuzz_one "$target" &
done
wait
if ls "$build"/*.failed >/dev/null 2>&1; then
  exit 1
fi
