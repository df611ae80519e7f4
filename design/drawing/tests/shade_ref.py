#!/usr/bin/python3
"""The shading of a grey image computed with numpy from the gradient formulas.

Usage: shade_ref.py in_path out_path

in_path (text, whitespace separated) holds a count of cases, then each case:
  image type function slope_exponent width height
    (image: 0 grey, 1 indexed, 2 layered)
  n, then n control points: x y tone (stored tone 0..255)
  m, then the m vertices of the closed outline: x y
  k, then the linear type's tone curve: k entries of tone x 100000 per
     pixel of distance from A (the curve editor's interpolation), and |AB|
  the old grey indices, height rows of width values (layered: the old
     pixels' levels, layers values a pixel, after the layers below)
  the shape's cells, height rows of width flags (1 inside)
  layered only, before the old pixels: the layer count L, then L selected
     flags, L drawing tones, and for each layer its level count n, its n
     level tones and its 256 nearest levels by tone
out_path receives each case's expected values, height rows of width
values: grey images the new grey indices; indexed images the shade value
the spray of each pixel follows (-1 outside the shape); layered images the
new levels, layers values a pixel. The linear and radial types sum per-column and per-row factors kept
as 32-bit floats, as the shading keeps them.

Types: 0 linear, 1 radial, 2 points, 3 curves (objects of one point here),
4 outline. Pixel functions in menu order: ABS, RES, MIN, MAX, ADD, SUB,
MUL, DIV, applied as f(255 - s, old index) at noise 0 (s rounded).
"""
import sys

import numpy as np


def seg_dist2(px, py, x0, y0, x1, y1):
    ux, uy = x1 - x0, y1 - y0
    length = ux * ux + uy * uy
    t = ((px - x0) * ux + (py - y0) * uy) / length if length > 0 else np.zeros_like(px)
    t = np.clip(t, 0.0, 1.0)
    qx, qy = x0 + t * ux - px, y0 + t * uy - py
    return qx * qx + qy * qy


def outline_dist2(px, py, outline, whole=True):
    """Squared distance to the outline: in whole pixels for the pixels."""
    d = np.full(np.shape(px), np.inf)
    for (x0, y0), (x1, y1) in zip(outline[:-1], outline[1:]):
        e = seg_dist2(px, py, x0, y0, x1, y1)
        d = np.minimum(d, np.floor(e) if whole else e)
    return d


def pixel_function(f, a, b):
    return [
        lambda: a,
        lambda: a,
        lambda: np.minimum(a, b),
        lambda: np.maximum(a, b),
        lambda: np.minimum(a + b, 255),
        lambda: np.maximum(b - a, 0),
        lambda: a * b // 255,
        lambda: 255 - (255 - a) * (255 - b) // 255,
    ][f]()


def layered_levels(func, s, old, inside, layers):
    """The layered rule at noise 0: the nearest level of each new tone."""
    selected, tones, position, nearest = layers
    q = old.copy()
    q[:, :, 0] = 0
    for k in range(1, len(selected)):
        if selected[k]:
            b = position[k][q[:, :, k]]
            qq = 255 - tones[k]
            if func == 0:
                t = (s * (255 - b) + (255 - s) * qq) // 255
            else:
                t = s + (255 - s) * qq // 255
            r = np.clip(pixel_function(func, 255 - t, b), 0, 255)
            q[:, :, k] = np.minimum(nearest[k][r], len(position[k]) - 1)
        elif func == 1:
            q[:, :, k] = 0
    return np.where(inside[:, :, None], q, old)


def shade(take):
    (image,) = take(1, int)
    kind, func = take(2, int)
    (slope,) = take()
    w, h = take(2, int)
    (n,) = take(1, int)
    objects = [take(3) for _ in range(n)]
    (m,) = take(1, int)
    outline = [take(2) for _ in range(m)]
    (k,) = take(1, int)
    curve = np.array(take(k, int), dtype=np.int64)
    (l_max,) = take(1, int)
    layers = None
    if image == 2:
        (n_layers,) = take(1, int)
        selected = take(n_layers, int)
        tones = take(n_layers, int)
        position, nearest = [], []
        for _ in range(n_layers):
            (levels,) = take(1, int)
            position.append(np.array(take(levels, int), dtype=np.int64))
            nearest.append(np.array(take(256, int), dtype=np.int64))
        layers = (selected, tones, position, nearest)
        old = np.array(take(w * h * n_layers, int), dtype=np.int64).reshape(h, w, n_layers)
    else:
        old = np.array(take(w * h, int), dtype=np.int64).reshape(h, w)
    inside = np.array(take(w * h, int), dtype=bool).reshape(h, w)

    y, x = np.mgrid[0:h, 0:w].astype(float)
    (ax, ay, t0), (bx, by, t1) = objects[0], objects[1]
    abx, aby = bx - ax, by - ay
    ab2 = abx * abx + aby * aby
    if kind in (0, 1):
        if kind == 0:
            fx, fy = abx * (x - ax) / ab2, aby * (y - ay) / ab2
        else:
            fx, fy = (x - ax) ** 2 / ab2, (y - ay) ** 2 / ab2
        t = fx.astype(np.float32).astype(float) + fy.astype(np.float32).astype(float)
        t = np.clip(t, 0.0, 1.0) ** slope
        if kind == 1:
            s = t0 + t * (t1 - t0)
        else:
            s = curve[np.minimum((t * l_max).astype(np.int64), 2 * l_max - 1)] / 100000.0
    elif kind == 4:
        d = np.minimum(outline_dist2(x, y, outline) + 0.1, ab2)
        near_a = outline_dist2(np.array(ax), np.array(ay), outline, False)
        if near_a > outline_dist2(np.array(bx), np.array(by), outline, False):
            t0, t1 = t1, t0
        t = (d / ab2) ** slope
        s = t * t1 + (1 - t) * t0
    else:
        total = np.zeros_like(x)
        weights = np.zeros_like(x)
        for ox, oy, tone in objects:
            wk = ((x - ox) ** 2 + (y - oy) ** 2 + 0.1) ** (-slope)
            total += wk * tone
            weights += wk
        s = total / weights
    s = np.clip(np.floor(s + 0.5), 0, 255).astype(np.int64)
    if image == 1:
        return np.where(inside, s, -1)
    if image == 2:
        return layered_levels(func, s, old, inside, layers).reshape(h, -1)
    return np.where(inside, pixel_function(func, 255 - s, old), old)


def main():
    words = open(sys.argv[1]).read().split()
    pos = 0

    def take(n=1, kind=float):
        nonlocal pos
        out = [kind(v) for v in words[pos:pos + n]]
        pos += n
        return out

    (cases,) = take(1, int)
    with open(sys.argv[2], "w") as f:
        for _ in range(cases):
            new = shade(take)
            f.write("\n".join(" ".join(str(v) for v in row) for row in new) + "\n")


if __name__ == "__main__":
    main()
