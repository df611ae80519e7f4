#!/usr/bin/python3
# The peers of the composition benchmark on the same files: numpy (read,
# curve, quantise to 4 levels, pack the levels of every layer into one code,
# np.unique for the colour table) and the make-files step.
#   compose_peers.py make DIR SIDE FILES   writes DIR/ink_1.tif .. (8-bit grey, LZW, 10 points/mm)
#   compose_peers.py numpy DIR FILES       composes them, prints seconds and colours
import resource
import sys
import time

import numpy as np
from PIL import Image

Image.MAX_IMAGE_PIXELS = None


def make(d, side, files):
    y = np.arange(side, dtype=np.int32)[:, None]
    x = np.arange(side, dtype=np.int32)[None, :]
    for i in range(1, files + 1):
        g = ((x * (i + 1) + y * (9 - i)) // (40 + 13 * i)) % 256
        band = ((x // (300 + 50 * i) + y // (200 + 30 * i)) % 3 == 0)
        tone = np.where(band, g, 255).astype(np.uint8)
        Image.fromarray(tone, "L").save("%s/ink_%d.tif" % (d, i), compression="tiff_lzw", dpi=(254, 254))


def compose(d, files):
    t0 = time.time()
    curve = np.arange(256, dtype=np.uint8)
    positions = np.array([int(k * 255.0 / 3) for k in range(4)])
    nearest = np.argmin(np.abs(np.arange(256)[:, None] - positions[None, :]), axis=1).astype(np.uint32)
    code = None
    levels = []
    for i in range(1, files + 1):
        tone = curve[255 - np.asarray(Image.open("%s/ink_%d.tif" % (d, i)))]
        if i == files:
            ink = tone != 0  # the last file knocks out wherever it has any ink
        levels.append(nearest[tone])
    code = np.zeros(levels[0].shape, dtype=np.uint32)
    for i, q in enumerate(levels):
        if i < files - 1:
            q = np.where(ink, 0, q)
        code |= q << (2 * i)
    colours, index = np.unique(code, return_inverse=True)
    t = time.time() - t0
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("numpy 4 levels: %.2f s, %d colours, peak %d KB" % (t, len(colours), peak))


if sys.argv[1] == "make":
    make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
else:
    compose(sys.argv[2], int(sys.argv[3]))
