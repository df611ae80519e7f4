#!/usr/bin/python3
"""The fill checked on exported PNG files: scikit-image's flood_fill
(4-connected) of the design before the fill against the design after it.

Usage: fill_png_ref.py before.png after.png x y [before.png after.png x y ...]

Each pixel is taken by its colour (r, g, b), whatever form the PNG file
has. The seed's region in before.png is filled with the colour after.png
has at the seed, which must be a new one there. Prints for each pair the
count of pixels that differ, then the first of them (x y) when there are
any; exit status 0 when no pixel of any pair differs.
"""
import sys

import numpy as np
from PIL import Image
from skimage.segmentation import flood_fill


def colour_keys(path):
    rgb = np.asarray(Image.open(path).convert("RGB"), dtype=np.int64)
    return rgb[:, :, 0] << 16 | rgb[:, :, 1] << 8 | rgb[:, :, 2]


def check(before_path, after_path, x, y):
    before, after = colour_keys(before_path), colour_keys(after_path)
    if before.shape != after.shape or before[y, x] == after[y, x]:
        print(-1)
        return False
    want = flood_fill(before, (y, x), int(after[y, x]), connectivity=1)
    wrong = np.argwhere(want != after)
    print(len(wrong))
    if len(wrong):
        print(wrong[0][1], wrong[0][0])
    return len(wrong) == 0


def main():
    args = sys.argv[1:]
    ok = len(args) >= 4 and len(args) % 4 == 0
    for k in range(0, len(args) - 3, 4):
        ok = check(args[k], args[k + 1], int(args[k + 2]), int(args[k + 3])) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
