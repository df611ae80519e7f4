#!/usr/bin/env python3
"""Computes with numpy what placing a grey area into a grey design gives, as
an independent reference for the placing tests.

Usage: place_reference.py FOLDER OP DENSITY X Y PROTECTED...

FOLDER holds design.png (red = the design's colour index per pixel) and
area.png (red = the area colour's grey index, green 255 where the area is
transparent). The result, red = the placed design's index, is written to
FOLDER/expected.png. PROTECTED lists design indices that keep their pixels.
Exits 77 when numpy or Pillow is missing.
"""
import sys

try:
    import numpy as np
    from PIL import Image
except ImportError:
    sys.exit(77)


def operate(op, a, b):
    """The seven channel operators on int32 arrays (a area, b design)."""
    if op == 0:
        return a
    if op == 1:
        return np.minimum(a + b, 255)
    if op == 2:
        return np.clip(b - a, 0, 255)
    if op == 3:
        return np.minimum(a, b)
    if op == 4:
        return np.maximum(a, b)
    if op == 5:
        return (a * b) // 255
    return 255 - ((255 - a) * (255 - b)) // 255


def main():
    folder, op, density, x, y = sys.argv[1], *map(int, sys.argv[2:6])
    protected = [int(p) for p in sys.argv[6:]]
    design = np.asarray(Image.open(folder + "/design.png").convert("RGB"), dtype=np.int32)[:, :, 0]
    area = np.asarray(Image.open(folder + "/area.png").convert("RGB"), dtype=np.int32)
    a_val, a_transp = area[:, :, 0], area[:, :, 1] == 255
    out = design.copy()
    H, W = design.shape
    h, w = a_val.shape
    y0, y1, x0, x1 = max(y, 0), min(y + h, H), max(x, 0), min(x + w, W)
    if y0 < y1 and x0 < x1:
        v = design[y0:y1, x0:x1]
        a = a_val[y0 - y:y1 - y, x0 - x:x1 - x]
        t = a_transp[y0 - y:y1 - y, x0 - x:x1 - x]
        r = operate(op, a, v)
        if density != 255:
            r = 255 - (density * (255 - r) + (255 - density) * (255 - v)) // 255
        keep = t | np.isin(v, protected) | (density == 0)
        out[y0:y1, x0:x1] = np.where(keep, v, r)
    rgb = np.stack([out, out, out], axis=2).astype(np.uint8)
    Image.fromarray(rgb, "RGB").save(folder + "/expected.png")


if __name__ == "__main__":
    main()
