#!/usr/bin/env python3
"""Stretches an area onto a quadrilateral with numpy, as an independent
reference for the four-corner stretch tests.

Usage: stretch_reference.py SOURCE W H FILL X0 Y0 X1 Y1 X2 Y2 X3 Y3 OUT

SOURCE holds H x W little-endian uint32 stored values row by row. The corners
(top-left, top-right, bottom-right, bottom-left) are taken relative to their
bounding box, whose width and height (max - min) give the result's size,
printed as "W H". Each result pixel (u, v) takes the source pixel at the
truncated bilinear map x = a u + b v + c u v + d (and likewise y) that sends
the corners to the source's corner pixels; pixels mapped outside the source
are FILL. The result is written to OUT in the same form. Exits 77 when numpy
is missing.
"""
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(77)


def main():
    args = sys.argv[1:]
    src, w, h, fill = args[0], int(args[1]), int(args[2]), int(args[3])
    q = [int(v) for v in args[4:12]]
    out = args[12]
    qx, qy = np.array(q[0::2]), np.array(q[1::2])
    qx, qy = qx - qx.min(), qy - qy.min()
    nw, nh = int(qx.max()), int(qy.max())
    tile = np.fromfile(src, dtype="<u4").reshape(h, w)
    m = np.stack([qx, qy, qx * qy, np.ones(4)], axis=1).astype(float)
    kx = np.linalg.solve(m, np.array([0, w - 1, w - 1, 0], dtype=float))
    ky = np.linalg.solve(m, np.array([0, 0, h - 1, h - 1], dtype=float))
    v, u = np.mgrid[0:nh, 0:nw].astype(float)
    x = np.trunc(u * (kx[2] * v + kx[0]) + (kx[1] * v + kx[3]))
    y = np.trunc(u * (ky[2] * v + ky[0]) + (ky[1] * v + ky[3]))
    inside = (x >= 0) & (x < w) & (y >= 0) & (y < h)
    res = np.full((nh, nw), fill, dtype="<u4")
    res[inside] = tile[y[inside].astype(int), x[inside].astype(int)]
    res.astype("<u4").tofile(out)
    print(nw, nh)


if __name__ == "__main__":
    main()
