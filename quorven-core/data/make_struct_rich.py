#!/usr/bin/env python3
"""Writes struct-rich.pdf, the built-in sample: a small tagged PDF 1.7 file
that exercises every view of the inspector (structure tree with role map,
class map, ID tree, split parent tree, attributes, alternate and actual text,
a two-page paragraph, a table with a header cell, a list, a link annotation).

The file is kept in the repository; run this script only to change it:
    python3 make_struct_rich.py struct-rich.pdf
It computes every /Length and cross-reference offset, and pads the file to
exactly TARGET_SIZE bytes with a comment in the second page's content.
"""
import sys

TARGET_SIZE = 4250

page1 = b"""/H1 <</MCID 0>> BDC
BT /F1 20 Tf 40 350 Td (Structure sample) Tj ET
EMC
/P <</MCID 1>> BDC
BT /F1 11 Tf 40 320 Td (A paragraph that starts on page one) Tj ET
EMC
/Figure <</MCID 2>> BDC
0.8 0.9 1 rg 50 180 100 100 re f
EMC
/TH <</MCID 3>> BDC
BT 40 140 Td (Name) Tj ET
EMC
/TD <</MCID 4>> BDC
BT 200 140 Td (Value) Tj ET
EMC
"""

page2 = b"""/P <</MCID 0>> BDC
BT /F1 11 Tf 40 350 Td (and ends on page two.) Tj ET
EMC
/Lbl <</MCID 1>> BDC
BT 40 310 Td (1.) Tj ET
EMC
/LBody <</MCID 2>> BDC
BT 60 310 Td (The only list item) Tj ET
EMC
/Link <</MCID 3>> BDC
BT 40 270 Td (Visit example.org) Tj ET
EMC
/Span <</MCID 4>> BDC
BT 40 230 Td (PDF) Tj ET
EMC
"""


def objects(page2_content):
    return {
        1: b"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 5 0 R"
           b" /MarkInfo << /Marked true >> /Lang (en-US) >>",
        2: b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400]"
           b" /Resources << /Font << /F1 6 0 R >> >> /Contents 7 0 R /StructParents 0 >>",
        4: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400]"
           b" /Resources << /Font << /F1 6 0 R >> >> /Contents 8 0 R /StructParents 1"
           b" /Annots [9 0 R] >>",
        5: b"<< /Type /StructTreeRoot /K 10 0 R /IDTree 11 0 R /ParentTree 12 0 R"
           b" /ParentTreeNextKey 3"
           b" /RoleMap << /Cell /TD /Callout /Remark /Remark /Span >>"
           b" /ClassMap << /Emph << /O /Layout /TextAlign /Center >>"
           b" /Framed [<< /O /Layout /BorderStyle /Solid /BorderThickness 1 >>"
           b" << /O /Layout /Padding 4 >>] >> >>",
        6: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        7: page1,
        8: page2_content,
        9: b"<< /Type /Annot /Subtype /Link /Rect [38 265 170 282]"
           b" /A << /S /URI /URI (https://example.org/) >> /StructParent 2 >>",
        10: b"<< /Type /StructElem /S /Document /P 5 0 R /K [13 0 R] >>",
        11: b"<< /Names [(f1) 16 0 R (s1) 13 0 R (th1) 19 0 R] >>",
        12: b"<< /Kids [27 0 R 28 0 R] >>",
        13: b"<< /Type /StructElem /S /Sect /P 10 0 R /ID (s1) /Pg 3 0 R"
            b" /K [14 0 R 15 0 R 16 0 R 17 0 R 21 0 R 25 0 R 26 0 R] >>",
        14: b"<< /Type /StructElem /S /H1 /P 13 0 R /Pg 3 0 R /K 0 >>",
        15: b"<< /Type /StructElem /S /P /P 13 0 R /Lang (fr-FR) /C /Emph"
            b" /K [<< /Type /MCR /Pg 3 0 R /MCID 1 >> << /Type /MCR /Pg 4 0 R /MCID 0 >>] >>",
        16: b"<< /Type /StructElem /S /Figure /P 13 0 R /Pg 3 0 R /K 2"
            b" /Alt (A pale blue square) /ID (f1) /C /Framed"
            b" /A << /O /Layout /BBox [50 180 150 280] >> >>",
        17: b"<< /Type /StructElem /S /Table /P 13 0 R /Pg 3 0 R /K [18 0 R] >>",
        18: b"<< /Type /StructElem /S /TR /P 17 0 R /Pg 3 0 R /K [19 0 R 20 0 R] >>",
        19: b"<< /Type /StructElem /S /TH /P 18 0 R /Pg 3 0 R /K 3 /ID (th1)"
            b" /A << /O /Table /Scope /Column >> >>",
        20: b"<< /Type /StructElem /S /Cell /P 18 0 R /Pg 3 0 R /K 4 >>",
        21: b"<< /Type /StructElem /S /L /P 13 0 R /Pg 4 0 R /K [22 0 R] >>",
        22: b"<< /Type /StructElem /S /LI /P 21 0 R /Pg 4 0 R /K [23 0 R 24 0 R] >>",
        23: b"<< /Type /StructElem /S /Lbl /P 22 0 R /Pg 4 0 R /K 1 >>",
        24: b"<< /Type /StructElem /S /LBody /P 22 0 R /Pg 4 0 R /K 2 >>",
        25: b"<< /Type /StructElem /S /Link /P 13 0 R /Pg 4 0 R"
            b" /K [3 << /Type /OBJR /Obj 9 0 R >>] >>",
        26: b"<< /Type /StructElem /S /Callout /P 13 0 R /Pg 4 0 R /K 4"
            b" /ActualText (Portable Document Format) >>",
        27: b"<< /Limits [0 1] /Nums [0 [14 0 R 15 0 R 16 0 R 19 0 R 20 0 R]"
            b" 1 [15 0 R 23 0 R 24 0 R 25 0 R 26 0 R]] >>",
        28: b"<< /Limits [2 2] /Nums [2 25 0 R] >>",
    }


STREAMS = {7, 8}


def build(page2_content):
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    objs = objects(page2_content)
    for num in sorted(objs):
        offsets[num] = len(out)
        body = objs[num]
        out += b"%d 0 obj\n" % num
        if num in STREAMS:
            out += b"<< /Length %d >>\nstream\n" % len(body) + body + b"endstream"
        else:
            out += body
        out += b"\nendobj\n"
    xref_at = len(out)
    size = max(objs) + 1
    out += b"xref\n0 %d\n" % size
    out += b"0000000000 65535 f \n"
    for num in range(1, size):
        out += b"%010d 00000 n \n" % offsets[num]
    out += (b"trailer\n<< /Size %d /Root 1 0 R"
            b" /ID [<5175f27e6e5f5b3a9c0d7a11e4b2c901> <5175f27e6e5f5b3a9c0d7a11e4b2c901>] >>\n"
            b"startxref\n%d\n%%%%EOF\n") % (size, xref_at)
    return bytes(out)


def main():
    plain = build(page2)
    missing = TARGET_SIZE - len(plain)
    if missing < 0:
        sys.exit("the sample is %d bytes, more than %d" % (len(plain), TARGET_SIZE))
    padded = page2
    if missing > 0:
        # A comment line of "%" and spaces, ending in a newline.
        filler = b"%" + b" " * (missing - 2) + b"\n" if missing >= 2 else b"\n"
        padded = page2 + filler
    data = build(padded)
    assert len(data) == TARGET_SIZE, len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
