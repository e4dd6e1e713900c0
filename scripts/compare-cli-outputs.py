#!/usr/bin/env python3
"""Runs every subcommand that prints what the capture recorded on every PDF
of the corpus with two builds of quorven-cli, and reports each output that
differs between them, byte for byte.

Usage: scripts/compare-cli-outputs.py OLD_CLI NEW_CLI [CORPUS_DIR]
(the corpus folder defaults to QUORVEN_CORPUS_DIR, then to ../shared/corpus
beside the checkout)

Per file: `info`, `tree` of every kind (the content tree of each sampled
page), `tag-boxes`, `reading-order` in both orders and `speech` under every
preset (with skipped content), `hit` at three points of each sampled page,
and `node` on a sample of the ids that the trees list (operators, glyphs of
the operators that paint text, marked content, artifacts, structure
elements, resources). Pages are sampled when a file has many: the first
six, the last two and four spread between. Exits 1 when any output
differs.
"""

import concurrent.futures
import json
import os
import pathlib
import subprocess
import sys

MAX_NODES = 60
TIMEOUT = 300


def run(cli, args):
    try:
        done = subprocess.run([cli, *args], capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return b"<timeout>", b"", -1
    except OSError as error:
        return f"<cannot run: {error}>".encode(), b"", -2
    return done.stdout, done.stderr, done.returncode


def sampled_pages(count):
    if count <= 12:
        return list(range(count))
    chosen = set(range(6)) | {count - 2, count - 1}
    for k in range(1, 5):
        chosen.add(6 + k * (count - 8) // 5)
    return sorted(chosen)


def tree_ids(tree_json, limit):
    ids = []

    def walk(nodes):
        for node in nodes:
            ids.append(node["id"])
            walk(node.get("children", []))

    try:
        walk(json.loads(tree_json))
    except (ValueError, KeyError, TypeError):
        return []
    if len(ids) <= limit:
        return ids
    step = len(ids) / limit
    return [ids[int(i * step)] for i in range(limit)]


def commands(cli, path):
    """The argument lists to run on one file, found with `cli`."""
    out, _, code = run(cli, ["info", path])
    cmds = [["info", path]]
    if code != 0:
        return cmds
    try:
        pages = int(json.loads(out).get("page_count", 0))
    except (ValueError, AttributeError, TypeError):
        pages = 0
    kinds = ["pages", "objects", "tags", "artifacts", "resources", "diagnostics"]
    cmds += [["tree", "--kind", kind, path] for kind in kinds]
    for preset in ["structure", "acrobat", "firefox", "chromium"]:
        cmds.append(["speech", "--preset", preset, "--show-skipped", path])
    ids = []
    for kind in ["tags", "artifacts", "resources"]:
        tree, _, _ = run(cli, ["tree", "--kind", kind, path])
        ids += tree_ids(tree, 10)
    for page in sampled_pages(pages):
        cmds.append(["tree", "--kind", f"content:{page}", path])
        cmds.append(["tag-boxes", path, str(page)])
        cmds.append(["reading-order", path, str(page)])
        cmds.append(["reading-order", "--from", "paint", path, str(page)])
        for x, y in [(72, 72), (200, 400), (300, 700)]:
            cmds.append(["hit", path, str(page), str(x), str(y)])
        tree, _, _ = run(cli, ["tree", "--kind", f"content:{page}", path])
        page_ids = tree_ids(tree, MAX_NODES // 4)
        ids += page_ids
        # The first glyphs of the sampled operators.
        for node in page_ids:
            if node.startswith("op:"):
                ids.append("glyph:" + node[3:] + ":0")
    ids.append("doc")
    ids += [f"page:{p}" for p in sampled_pages(pages)]
    seen = set()
    for node in ids:
        if node not in seen:
            seen.add(node)
            cmds.append(["node", path, node])
    return cmds


def compare_file(old, new, path):
    differences = []
    cmds = commands(old, path)
    for args in cmds:
        a = run(old, args)
        b = run(new, args)
        if a[0] != b[0] or a[2] != b[2]:
            differences.append(" ".join(args))
    return path, len(cmds), differences


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    old, new = sys.argv[1], sys.argv[2]
    checkout = pathlib.Path(__file__).resolve().parent.parent
    default = os.environ.get("QUORVEN_CORPUS_DIR") or checkout.parent / "shared/corpus"
    corpus = pathlib.Path(sys.argv[3] if len(sys.argv) > 3 else default)
    if not (corpus / "MANIFEST.tsv").is_file():
        print(f"corpus not found in {corpus}", file=sys.stderr)
        return 2
    files = sorted(str(p) for p in corpus.rglob("*.pdf"))
    total = 0
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for path, count, differences in pool.map(lambda p: compare_file(old, new, p), files):
            total += count
            for args in differences:
                failed.append(args)
                print(f"DIFFERS: {args}", flush=True)
    print(f"{len(files)} files, {total} commands, {len(failed)} differ")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
