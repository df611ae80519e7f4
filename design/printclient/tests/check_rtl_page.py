#!/usr/bin/env python3
"""Compares a printer's decoded RTL planes with the page file it was made from.

Usage: check_rtl_page.py PAGE PLANES WIDTH HEIGHT DESIGN_W DESIGN_H COLS ROWS

PAGE is the RGB page file the program wrote for the job (read with Pillow);
PLANES holds HEIGHT x 3 x WIDTH bytes, 1 where the RTL prints cyan, magenta
and yellow. The page halftoned (a channel under 128 prints its ink) must
equal the planes; and the page must hold COLS x ROWS copies of the design:
DESIGN_W x DESIGN_H pixels of blue, green, red and black in 10-pixel squares
((x / 10 + y / 10) mod 4), on white. Exits 0 when all hold, 1 with what
differs, 77 when Pillow or numpy is missing.
"""
import sys

try:
    import numpy as np
    from PIL import Image
except ImportError:
    sys.exit(77)


def runs(flags):
    # (start, length) of every run of True.
    out = []
    start = None
    for i, f in enumerate(list(flags) + [False]):
        if f and start is None:
            start = i
        elif not f and start is not None:
            out.append((start, i - start))
            start = None
    return out


def main():
    page_path, planes_path = sys.argv[1], sys.argv[2]
    w, h, dw, dh, cols, rows = (int(v) for v in sys.argv[3:9])
    page = np.asarray(Image.open(page_path).convert("RGB"))
    bad = []
    if page.shape != (h, w, 3):
        print("page %s, planes %dx%d" % (page.shape, w, h))
        return 1
    planes = np.fromfile(planes_path, dtype=np.uint8)
    if planes.size != h * 3 * w:
        print("planes hold %d bytes, not %d" % (planes.size, h * 3 * w))
        return 1
    planes = planes.reshape(h, 3, w).transpose(0, 2, 1)  # rows, columns, (c, m, y)
    halftoned = (page < 128).astype(np.uint8)
    differ = np.argwhere(halftoned != planes)
    if len(differ):
        y, x, k = differ[0]
        bad.append("%d pixels differ from the halftoned page, first at %d,%d ink %d" % (len(differ), x, y, k))

    inked = (page != 255).any(axis=2)
    col_runs, row_runs = runs(inked.any(axis=0)), runs(inked.any(axis=1))
    if [n for _, n in col_runs] != [dw] * cols or [n for _, n in row_runs] != [dh] * rows:
        bad.append("inked columns %s, rows %s" % (col_runs, row_runs))
    else:
        yy, xx = np.mgrid[0:dh, 0:dw]
        index = (xx // 10 + yy // 10) % 4
        colours = np.array([[0, 0, 255], [0, 255, 0], [255, 0, 0], [0, 0, 0]], dtype=np.uint8)
        design = colours[index]
        for y0, _ in row_runs:
            for x0, _ in col_runs:
                copy = page[y0:y0 + dh, x0:x0 + dw]
                if not (copy == design).all():
                    bad.append("the copy at %d,%d is not the design" % (x0, y0))
        if inked.sum() != cols * rows * dw * dh:
            bad.append("%d inked pixels outside the copies" % (inked.sum() - cols * rows * dw * dh))
    for b in bad:
        print(b)
    return 1 if bad else 0


sys.exit(main())
