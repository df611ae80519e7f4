#!/usr/bin/env python3
"""Reads a printed page file back with Pillow and checks its patches.

Usage: check_patches.py IMAGE X1,Y1,X2,Y2,RRGGBB ...

Every pixel of each rectangle (x2, y2 exclusive) must hold the colour, and
the pixel just right of and just below each rectangle (the gap) must be
white. Exits 0 when all hold, 1 with the first differences listed, 77 when
Pillow or numpy is missing.
"""
import sys

try:
    import numpy as np
    from PIL import Image
except ImportError:
    sys.exit(77)


def main():
    img = np.asarray(Image.open(sys.argv[1]).convert("RGB")).astype(int)
    h, w, _ = img.shape
    bad = []
    for patch in sys.argv[2:]:
        x1, y1, x2, y2, hexc = patch.split(",")
        x1, y1, x2, y2 = int(x1), int(y1), int(x2), int(y2)
        want = [int(hexc[i:i + 2], 16) for i in (0, 2, 4)]
        region = img[y1:y2, x1:x2]
        if region.size == 0 or not (region == want).all():
            bad.append(f"{patch}: not all {want}")
        if x2 < w and not (img[y1:y2, x2] == 255).all():
            bad.append(f"{patch}: no gap at the right")
        if y2 < h and not (img[y2, x1:x2] == 255).all():
            bad.append(f"{patch}: no gap below")
    for b in bad[:10]:
        print(b)
    sys.exit(1 if bad else 0)


main()
