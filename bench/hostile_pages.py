#!/usr/bin/env python3
"""Writes a generated hostile PDF of two pages: page 1 is the hostile one,
page 2 an ordinary page of text.

Usage: bench/hostile_pages.py KIND PATH, where KIND is
- "keys": the page tree's root holds a dictionary of a million keys;
- "flate", "runlength", "lzw": page 1's content stream decodes to 1 GiB
  (Flate or RunLength over runs of spaces between path operators, LZW over
  spaces alone).
"""

import sys
import zlib

from pdf_file import write_pdf

DECODED = 1 << 30
kind, path = sys.argv[1], sys.argv[2]
if kind not in ("keys", "flate", "runlength", "lzw"):
    sys.exit(f"unknown kind {kind!r}: keys, flate, runlength or lzw")


def flate_bomb():
    # A path operator, then a run of spaces, over and over: deflate keeps
    # the repeats at about a thousandth.
    unit = b"10 10 m 100 100 l S" + b" " * (4096 - 19)
    block = unit * 256
    packer = zlib.compressobj(9)
    out = [packer.compress(block) for _ in range(DECODED // len(block))]
    out.append(packer.flush())
    return b"".join(out), b"/Filter /FlateDecode"


def runlength_bomb():
    # 128 spaces in two bytes, and a path operator now and then as literals.
    literal = b"10 10 m 100 100 l S\n"
    unit = bytes([len(literal) - 1]) + literal + bytes([129, 32]) * 31
    decoded_unit = len(literal) + 31 * 128
    return unit * (DECODED // decoded_unit) + bytes([128]), b"/Filter /RunLengthDecode"


def lzw_bomb():
    # Spaces alone: after a clear code, a space, then each new code in turn,
    # every one a space longer than the last, until the table is nearly
    # full; with the code widths of EarlyChange 1.
    codes, total = [], 0
    while total < DECODED:
        codes += [256, 32]
        total += 1
        next_code, length = 258, 1
        while next_code < 4094 and total < DECODED:
            codes.append(next_code)
            length += 1
            total += length
            next_code += 1
    codes.append(257)
    bits = bytearray()
    accumulator, filled = 0, 0
    next_code = 258
    previous = None
    for code in codes:
        width = 9 if next_code + 1 < 512 else 10 if next_code + 1 < 1024 else 11 if next_code + 1 < 2048 else 12
        accumulator = (accumulator << width) | code
        filled += width
        while filled >= 8:
            filled -= 8
            bits.append((accumulator >> filled) & 0xFF)
        accumulator &= (1 << filled) - 1
        if code == 256:
            next_code, previous = 258, None
        elif previous is not None:
            next_code += 1
            previous = code
        else:
            previous = code
    if filled:
        bits.append((accumulator << (8 - filled)) & 0xFF)
    return bytes(bits), b"/Filter /LZWDecode"


objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
           3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}
root_extra = b""
if kind == "keys":
    root_extra = b" /Extra << " + b"".join(b"/K%d %d " % (i, i) for i in range(1_000_000)) + b">>"
    hostile, filters = b"0 0 1 rg 100 100 200 200 re f", b""
else:
    hostile, filters = {"flate": flate_bomb, "runlength": runlength_bomb, "lzw": lzw_bomb}[kind]()
text = b"BT /F1 12 Tf 72 720 Td (An ordinary second page.) Tj ET"
objects[2] = (b"<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 /MediaBox [0 0 612 792] "
              b"/Resources << /Font << /F1 3 0 R >> >>" + root_extra + b" >>")
objects[4] = b"<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"
objects[5] = b"<< /Length %d %s >>\nstream\n" % (len(hostile), filters) + hostile + b"\nendstream"
objects[6] = b"<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>"
objects[7] = b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream"
write_pdf(path, objects)
