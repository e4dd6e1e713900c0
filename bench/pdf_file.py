"""Writes numbered PDF objects as a file with a cross-reference table, for
the generated files of the benchmarks."""


def write_pdf(path, objects):
    """Writes `objects` (number to the bytes between "obj" and "endobj")
    to `path`, with /Root 1 0 R; numbers with no object are free."""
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
    with open(path, "wb") as file:
        file.write(out)
