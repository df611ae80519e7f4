#!/usr/bin/env python3
"""Stretches an area onto a quadrilateral with numpy, as an independent
reference for the four-corner stretch tests.

Usage: stretch_reference.py SOURCE W H FILL X0 Y0 X1 Y1 X2 Y2 X3 Y3 OUT

SOURCE holds H x W little-endian uint32 stored values row by row. The corners
(top-left, top-right, bottom-right, bottom-left) are taken relative to their
bounding box, whose width and height (max - min) give the result's size,
printed as "W H". Each result pixel (u, v) takes the source pixel at the
truncated bilinear map x = a u + b v + c u v + d (and likewise y) that sends
the corners to the source's corner pixels, solved and evaluated in exact
rational arithmetic; pixels mapped outside the source are FILL. The result is written to OUT in the same form. Exits 77 when numpy
is missing.
"""
import sys
from fractions import Fraction
from math import gcd

try:
    import numpy as np
except ImportError:
    sys.exit(77)


def solve(m, rhs):
    """Exact solution of the 4 x 4 system m x = rhs in fractions."""
    a = [[Fraction(v) for v in row] + [Fraction(r)] for row, r in zip(m, rhs)]
    n = len(a)
    for c in range(n):
        p = next(r for r in range(c, n) if a[r][c] != 0)
        a[c], a[p] = a[p], a[c]
        for r in range(n):
            if r != c and a[r][c] != 0:
                f = a[r][c] / a[c][c]
                a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return [a[i][n] / a[i][i] for i in range(n)]


def exact_map(k, u, v):
    """trunc(k0 u + k1 v + k2 u v + k3) in exact integer arithmetic."""
    den = 1
    for f in k:
        den = den * f.denominator // gcd(den, f.denominator)
    a = [int(f * den) for f in k]
    num = a[0] * u + a[1] * v + a[2] * u * v + a[3]
    return np.sign(num) * (np.abs(num) // den)


def main():
    args = sys.argv[1:]
    src, w, h, fill = args[0], int(args[1]), int(args[2]), int(args[3])
    q = [int(v) for v in args[4:12]]
    out = args[12]
    qx, qy = np.array(q[0::2]), np.array(q[1::2])
    qx, qy = qx - qx.min(), qy - qy.min()
    nw, nh = int(qx.max()), int(qy.max())
    tile = np.fromfile(src, dtype="<u4").reshape(h, w)
    m = [[int(x), int(y), int(x * y), 1] for x, y in zip(qx, qy)]
    kx = solve(m, [0, w - 1, w - 1, 0])
    ky = solve(m, [0, 0, h - 1, h - 1])
    v, u = np.mgrid[0:nh, 0:nw].astype(object)
    x = exact_map(kx, u, v).astype(np.int64)
    y = exact_map(ky, u, v).astype(np.int64)
    inside = (x >= 0) & (x < w) & (y >= 0) & (y < h)
    res = np.full((nh, nw), fill, dtype="<u4")
    res[inside] = tile[y[inside], x[inside]]
    res.astype("<u4").tofile(out)
    print(nw, nh)


if __name__ == "__main__":
    main()
