#!/usr/bin/env python3
"""Checks a colourways report PDF with poppler-utils, qpdf and Pillow against
the page computed here from the report's inputs (a JSON file):

  {"columns": 14, "color_columns": 5, "first": 0, "inset": 0.5,
   "rows": ["Blue", ...], "colors": [[[r, g, b], ...], ...],
   "texts": [[text, x_mm, y_mm], ...]}   # single words, each shown once

Usage: report_pdf_check.py report.pdf expected.json workdir
Prints what differs and exits 1; exits 0 when the page is right."""
import html
import json
import re
import subprocess
import sys

try:
    from PIL import Image
except ImportError:
    sys.exit(77)

PT = 72 / 25.4
failures = []


def fail(text):
    failures.append(text)


def run(args):
    return subprocess.run(args, capture_output=True, text=True)


def main():
    pdf, expected_path, work = sys.argv[1:4]
    expected = json.load(open(expected_path, encoding="utf-8"))

    info = run(["pdfinfo", pdf])
    if not re.search(r"^Page size:\s+796 x 566 pts$", info.stdout, re.M):
        fail("page size: " + info.stdout)
    if not re.search(r"^Pages:\s+1$", info.stdout, re.M):
        fail("pages: " + info.stdout)

    check = run(["qpdf", "--check", pdf])
    if check.returncode != 0:
        fail("qpdf --check %d: %s %s" % (check.returncode, check.stdout, check.stderr))

    # Word boxes (points from the top left): the text shown at (x, y) mm has
    # its left edge at x and its baseline 10 points below y.
    boxes = work + "/words.html"
    if run(["pdftotext", "-bbox", pdf, boxes]).returncode != 0:
        fail("pdftotext failed")
    words = []
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>',
                         open(boxes, encoding="utf-8").read()):
        words.append((html.unescape(m.group(5)), *map(float, m.group(1, 2, 3, 4))))
    for text, x, y in expected["texts"]:
        found = [w for w in words if w[0] == text]
        if len(found) != 1:
            fail("%r shown %d times" % (text, len(found)))
            continue
        _, x0, y0, x1, y1 = found[0]
        left, base = x * PT, y * PT + 10
        if abs(x0 - left) > 1.5:
            fail("%r starts at %.2f pt, not %.2f" % (text, x0, left))
        if not (y0 < base < y1) or base - y0 < 4 or y1 - base > 4:
            fail("%r spans %.2f..%.2f pt, baseline %.2f" % (text, y0, y1, base))

    # Cells in the colourways' colours: rendered at 4 pixels per millimetre
    # (101.6 dpi); each fill sampled well inside its rectangle, away from
    # the texts at its top and bottom.
    if run(["pdftoppm", "-r", "101.6", "-singlefile", "-png", pdf, work + "/page"]).returncode != 0:
        fail("pdftoppm failed")
    img = Image.open(work + "/page.png").convert("RGB")
    cw = 255 / expected["columns"]
    inset = expected["inset"]
    for r, colours in enumerate(expected["colors"]):
        for j, rgb in enumerate(colours[: expected["color_columns"]]):
            x = 25 + j * cw + inset
            y = 19 + 15 * r + inset
            w = cw - 2 * inset
            for px, py in ((x + w / 2, y + 6.5), (x + 1, y + 6.5), (x + w - 1, y + 8)):
                got = img.getpixel((int(px * 4), int(py * 4)))
                if max(abs(a - b) for a, b in zip(got, rgb)) > 2:
                    fail("cell %d,%d at %.1f,%.1f mm: %s, not %s" % (r, j, px, py, got, rgb))
    # Outside the coloured area the page stays white between the frames.
    for r in range(len(expected["colors"]), 12):
        for j in range(expected["columns"]):
            px, py = 25 + j * cw + cw / 2, 19 + 15 * r + 6.5
            got = img.getpixel((int(px * 4), int(py * 4)))
            if min(got) < 250:
                fail("empty cell %d,%d: %s" % (r, j, got))

    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
