#!/usr/bin/env bash
# What one command about one page costs, beside its peer in the same run:
# medians of wall time (s) over RUNS runs (5 by default).
# - `render` of the first, middle and last page at 150 dpi (scale 150/72) of
#   the corpus's largest files and of a generated 10,000-page text file,
#   beside `mutool draw -r 150` of the same page;
# - `hit`, `node page:P` and `tag-boxes` of the middle page of generated
#   1,000-page text and tagged files, beside the same command on a one-page
#   file of the same kind;
# - `info` of flat page trees of 10,000 and 40,000 pages, beside
#   `qpdf --show-npages`.
# Usage: bench/page_commands_vs_peers.sh [quorven-cli]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../build/quorven-cli/quorven-cli}
corpus=${QUORVEN_CORPUS_DIR:-$here/../../shared/corpus}
runs=${RUNS:-5}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The median wall time of `runs` runs of the command.
median() {
  for _ in $(seq "$runs"); do
    /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1
  done | sort -n | awk '{ times[NR] = $1 } END { print times[int((NR + 1) / 2)] }'
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'
}

header() {
  printf '%-52s %10s %10s %8s\n' "$1" "$2" "$3" ratio
}

row() {
  printf '%-52s %10s %10s %8s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")"
}

python3 "$here/generated_pages.py" text 10000 "$scratch/text-10000.pdf"
files=("$scratch/text-10000.pdf")
if [ -f "$corpus/MANIFEST.tsv" ]; then
  while IFS= read -r file; do files+=("$corpus/$file"); done < <(
    awk -F'\t' 'NR > 1 && $1 ~ /\.pdf$/ { print $6 "\t" $1 }' "$corpus/MANIFEST.tsv" | sort -rn | head -3 | cut -f2)
fi

echo "== render at 150 dpi (quorven, mutool draw -r 150)"
header "file page" quorven mutool
for file in "${files[@]}"; do
  pages=$("$cli" info "$file" | python3 -c 'import json, sys; print(json.load(sys.stdin)["page_count"])')
  for page in 0 $((pages / 2)) $((pages - 1)); do
    ours=$(median "$cli" render "$file" "$page" --scale 2.0833333 -o "$scratch/ours.png")
    theirs=$(median mutool draw -q -r 150 -o "$scratch/theirs.png" "$file" $((page + 1)))
    row "$(basename "$file") $page" "$ours" "$theirs"
  done
done

echo "== one page of 1,000 pages (quorven on the long file, on a one-page file)"
header command long one-page
for kind in text tagged; do
  python3 "$here/generated_pages.py" "$kind" 1000 "$scratch/$kind-1000.pdf"
  python3 "$here/generated_pages.py" "$kind" 1 "$scratch/$kind-1.pdf"
  for command in "hit FILE PAGE 100 400" "node FILE page:PAGE" "tag-boxes FILE PAGE"; do
    # The page first: the scratch folder's random name may hold any letters.
    long=${command//PAGE/500}
    short=${command//PAGE/0}
    long=${long//FILE/$scratch/$kind-1000.pdf}
    short=${short//FILE/$scratch/$kind-1.pdf}
    # shellcheck disable=SC2086
    row "$kind: ${command%% *}" "$(median "$cli" $long)" "$(median "$cli" $short)"
  done
done

echo "== info of one /Kids array (quorven, qpdf --show-npages)"
header pages quorven qpdf
for count in 10000 40000; do
  python3 "$here/generated_pages.py" flat "$count" "$scratch/flat-$count.pdf"
  row "$count" "$(median "$cli" info "$scratch/flat-$count.pdf")" \
    "$(median qpdf --show-npages "$scratch/flat-$count.pdf")"
done
