#!/usr/bin/env python3
"""Writes a generated PDF of COUNT pages, all kids of one /Kids array.

Usage: bench/generated_pages.py KIND COUNT PATH, where KIND is
- "text": forty lines of text and a frame a page, as the capture benchmark
  generates them;
- "tagged": forty lines a page, every line a paragraph element that owns one
  MCID, all under one Document element, with a parent tree;
- "flat": one short line a page.
"""

import sys

from pdf_file import write_pdf

kind, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
if kind not in ("text", "tagged", "flat"):
    sys.exit(f"unknown kind {kind!r}: text, tagged or flat")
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
        body = text_content if kind == "text" else f"BT /F1 12 Tf 72 720 Td (Page {i + 1}) Tj ET".encode()
        objects[page] = f"<< /Type /Page /Parent 2 0 R /Contents {content} 0 R >>".encode()
        objects[content] = b"<< /Length %d >>\nstream\n" % len(body) + body + b"\nendstream"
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
write_pdf(path, objects)
