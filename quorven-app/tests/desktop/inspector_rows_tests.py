"""Desktop tests of the inspector's rows of page content: an image's, a
glyph's, its font's and its element's sections, against poppler's
pdfimages and pdffonts and the command line's breadcrumb. Each test takes
the program, the display and the corpus folder."""

import os
import subprocess

from harness import App
from inspector_tests import cli, panel, rows_by_section, showing
from navigator_tests import CONTENT, TAGS, choose_tab
from shell_tests import corpus_file, installed


def labelled_ids(tree):
    """(id, label) of every node of a navigation tree, in order."""
    found = []

    def walk(node):
        if isinstance(node, dict):
            if isinstance(node.get("id"), str):
                found.append((node["id"], node.get("label", "")))
            for value in node.values():
                walk(value)
        elif isinstance(node, list):
            for value in node:
                walk(value)
    walk(tree)
    return found


def poppler_rows(tool, path):
    result = subprocess.run([tool, *(["-list"] if tool == "pdfimages" else []), path], capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return [line.split() for line in result.stdout.split("\n")[2:] if line.strip()]


def test_image_glyph_font_and_structure_rows(program, display, corpus):
    path = corpus_file(corpus, "tagged/verapdf_ua1__7.1-t03-pass-a.pdf")
    nodes = labelled_ids(cli(program, "tree", path, "--kind", "content:0"))
    image = [row for row in poppler_rows("pdfimages", path) if row[0] == "1" and row[2] == "image"][0]
    fonts = [" ".join(row[:-2]) for row in poppler_rows("pdffonts", path)]
    do = [key for key, label in nodes if label == "Do"][0]
    # The first glyph of tagged text: the command line's breadcrumb leads
    # through marked content with an MCID, which its element owns.
    glyphs = ["glyph:0:%s:0" % key.split(":")[2] for key, label in nodes if label in ("Tj", "TJ")]
    tagged = next(key for key in glyphs
                  if any(entry.startswith("mc:") and ":-" not in entry
                         for entry in cli(program, "breadcrumb", path, key)))
    app = App(program, display, args=[path])
    try:
        installed(app, os.path.basename(path))
        # On the Content tab the sections of page content start open, all
        # but "Structure" and "Accessibility".
        choose_tab(app, CONTENT)
        record = panel(showing(app, do))
        rows = dict(rows_by_section(record).get("Image", []))
        assert rows.get("Dimensions") == "%s × %s px" % (image[3], image[4]), (rows, image)
        assert rows.get("Object") == "obj:%s:%s" % (image[10], image[11]), (rows, image)
        assert "Length" in rows and "ColorSpace" in rows, rows

        record = panel(showing(app, tagged))
        sections = rows_by_section(record)
        titles = [section["title"] for section in record["sections"]]
        for title in ("Glyph", "Font", "Text state", "Structure"):
            assert title in titles, (title, titles)
        glyph = dict(sections["Glyph"])
        assert glyph["Char code"].startswith("<"), glyph
        font = dict(sections["Font"])
        assert any(font.get("BaseFont", "").startswith(name.split()[0]) for name in fonts), (font, fonts)
        assert font["Embedded"].startswith("subset"), font

        # "Structure" starts open on the Tags tab.
        choose_tab(app, TAGS)
        record = panel(app.dump(predicate=lambda d: any(
            row["section"] == "Structure" for row in (panel(d) or {"rows": []})["rows"])))
        structure = dict(rows_by_section(record)["Structure"])
        assert structure["Owner"].startswith("/"), structure
        assert structure["ParentTree"].startswith("["), structure
    finally:
        app.stop()


TESTS = [
    test_image_glyph_font_and_structure_rows,
]
