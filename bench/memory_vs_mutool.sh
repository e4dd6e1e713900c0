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

# Writes a generated file of `count` pages: "text" gives the capture
# benchmark's text pages (forty lines and a frame each); "tagged" gives forty
# lines a page, every line a paragraph element that owns one MCID, all under
# one Document element, with a parent tree.
generated_pages() {
  python3 - "$1" "$2" "$3" <<'EOF'
import sys
kind, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
tagged = kind == "tagged"
catalog = b"<< /Type /Catalog /Pages 2 0 R >>"
if tagged:
    catalog = b"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 4 0 R /MarkInfo << /Marked true >> /Lang (en) >>"
objects = {1: catalog, 3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}
text = "".join(f"(Line {i} of the page: the quick brown fox jumps over the lazy dog.) '\n" for i in range(40))
text_content = ("0.5 w 40 40 532 712 re S BT /F1 10 Tf 14 TL 50 740 Td\n" + text + "ET\n").encode()
kids, doc_kids, nums = [], [], []
next_object = 10
for i in range(count):
    page, content = next_object, next_object + 1
    next_object += 2
    kids.append(f"{page} 0 R")
    if not tagged:
        objects[page] = f"<< /Type /Page /Parent 2 0 R /Contents {content} 0 R >>".encode()
        objects[content] = b"<< /Length %d >>\nstream\n" % len(text_content) + text_content + b"\nendstream"
        continue
    body = ("BT /F1 10 Tf 14 TL 50 740 Td\n" + "".join(
        f"/P <</MCID {m}>> BDC (Line {m} of page {i}: the quick brown fox jumps over the lazy dog.) Tj T* EMC\n"
        for m in range(40)) + "ET\n").encode()
    objects[page] = f"<< /Type /Page /Parent 2 0 R /Contents {content} 0 R /StructParents {i} >>".encode()
    objects[content] = b"<< /Length %d >>\nstream\n" % len(body) + body + b"\nendstream"
    refs = []
    for m in range(40):
        objects[next_object] = f"<< /Type /StructElem /S /P /P 5 0 R /Pg {page} 0 R /K {m} >>".encode()
        refs.append(f"{next_object} 0 R")
        next_object += 1
    doc_kids += refs
    nums.append(f"{i} [{' '.join(refs)}]")
objects[2] = (f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {count} /MediaBox [0 0 612 792] "
              "/Resources << /Font << /F1 3 0 R >> >> >>").encode()
if tagged:
    objects[4] = f"<< /Type /StructTreeRoot /K 5 0 R /ParentTree 6 0 R /ParentTreeNextKey {count} >>".encode()
    objects[5] = f"<< /Type /StructElem /S /Document /P 4 0 R /K [{' '.join(doc_kids)}] >>".encode()
    objects[6] = f"<< /Nums [{' '.join(nums)}] >>".encode()
out = bytearray(b"%PDF-1.7\n")
offsets = {}
for number in sorted(objects):
    offsets[number] = len(out)
    out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
size = max(objects) + 1
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % size
for number in range(1, size):
    out += (b"%010d 00000 n \n" % offsets[number]) if number in offsets else b"0000000000 65535 f \n"
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
open(path, "wb").write(out)
EOF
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
