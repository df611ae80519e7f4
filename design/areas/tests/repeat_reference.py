#!/usr/bin/env python3
"""Tiles an area with numpy, as an independent reference for the area repeat
tests.

Usage: repeat_reference.py SOURCE W H NEW_W NEW_H DROP BRICK OUT

SOURCE holds H x W little-endian uint32 stored values row by row. The area is
laid as tiles over a NEW_W x NEW_H field: each tile row starts BRICK columns
further into the tile, each tile column DROP rows further down. The field is
written to OUT in the same form. Exits 77 when numpy is missing.
"""
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(77)


def main():
    src, w, h, nw, nh, drop, brick, out = sys.argv[1:9]
    w, h, nw, nh, drop, brick = (int(v) for v in (w, h, nw, nh, drop, brick))
    tile = np.fromfile(src, dtype="<u4").reshape(h, w)
    ys = np.arange(nh)[:, None]
    xs = np.arange(nw)[None, :]
    cols = (xs + brick * (ys // h)) % w
    rows = (ys + drop * (xs // w)) % h
    tile[rows, cols].astype("<u4").tofile(out)


if __name__ == "__main__":
    main()
