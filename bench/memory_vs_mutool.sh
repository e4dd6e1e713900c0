#!/usr/bin/env bash
# Peak memory (maximum resident set, KiB) and wall time (s) of one load of
# each file by `quorven-cli info`, beside `mutool draw -F stext -o /dev/null`
# of the same file, all in one run: the largest PDF files of the corpus and
# generated documents of 250, 1,000 and 5,000 text-dense pages (forty lines
# of text and a frame each, as the capture benchmark generates them) and a
# tagged one of 1,000 pages (forty paragraphs each). Give a
# second quorven-cli to measure it in the same run, for a before and after.
# Usage: bench/memory_vs_mutool.sh [quorven-cli [other quorven-cli]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../build/quorven-cli/quorven-cli}
other=${2:-}
corpus=${QUORVEN_CORPUS_DIR:-$here/../../shared/corpus}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Writes a generated file of `count` pages (bench/generated_pages.py).
generated_pages() {
  python3 "$here/generated_pages.py" "$1" "$2" "$3"
}

# "peak-KiB seconds" of one run of the command.
measure() {
  /usr/bin/time -f "%M %e" "$@" 2>&1 >/dev/null | tail -1
}

files=()
if [ -f "$corpus/MANIFEST.tsv" ]; then
  # The largest PDF files by size.
  while IFS= read -r file; do files+=("$corpus/$file"); done < <(
    awk -F'\t' 'NR > 1 && $1 ~ /\.pdf$/ { print $6 "\t" $1 }' "$corpus/MANIFEST.tsv" | sort -rn | head -6 | cut -f2)
else
  echo "corpus not found: set QUORVEN_CORPUS_DIR to the folder that holds MANIFEST.tsv" >&2
fi
for count in 250 1000 5000; do
  generated_pages text "$count" "$scratch/text-$count.pdf"
  files+=("$scratch/text-$count.pdf")
done
generated_pages tagged 1000 "$scratch/tagged-1000.pdf"
files+=("$scratch/tagged-1000.pdf")

printf '%-44s %8s %22s %22s %22s\n' file pages "quorven (KiB s)" "other (KiB s)" "mutool (KiB s)"
for file in "${files[@]}"; do
  pages=$("$cli" info "$file" | python3 -c 'import json, sys; print(json.load(sys.stdin)["page_count"])')
  ours=$(measure "$cli" info "$file")
  theirs=-
  if [ -n "$other" ]; then
    theirs=$(measure "$other" info "$file")
  fi
  mutool=$(measure mutool draw -q -F stext -o /dev/null "$file")
  printf '%-44s %8s %22s %22s %22s\n' "$(basename "$file")" "$pages" "$ours" "$theirs" "$mutool"
done
