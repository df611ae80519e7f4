#!/usr/bin/python3
"""The reference fill: scikit-image's flood_fill (4-connected) on a design.

Usage: fill_ref.py width height x y new_value in_path out_path
in_path holds width x height little-endian u32 pixel values row by row;
out_path receives the filled pixels in the same form.
"""
import sys

import numpy as np
from skimage.segmentation import flood_fill


def main():
    w, h, x, y, value = (int(a) for a in sys.argv[1:6])
    pixels = np.fromfile(sys.argv[6], dtype="<u4").reshape(h, w)
    filled = flood_fill(pixels, (y, x), value, connectivity=1)
    filled.astype("<u4").tofile(sys.argv[7])


if __name__ == "__main__":
    main()
