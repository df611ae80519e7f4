#!/usr/bin/env python3
"""Checks colourway thumbnails against the design computed here with numpy:
pixel (x, y) of a thumbnail is the design's colour index at (trunc(x s),
trunc(y s)) mapped through the colourway's colours, s = max(W / w, H / h).

Usage: thumbs_check.py folder design.bin maps.bin W H largest_w largest_h tolerance file...
design.bin: W x H little-endian u32 colour indices; maps.bin: per file, 256
RGB triples (u8). A tolerance above 0 compares the mean difference (lossy
formats). Exits 1 with what differs."""
import sys

try:
    import numpy as np
    from PIL import Image
except ImportError:
    sys.exit(77)


def main():
    folder, design, maps = sys.argv[1:4]
    W, H, lw, lh = map(int, sys.argv[4:8])
    tolerance = float(sys.argv[8])
    files = sys.argv[9:]
    idx = np.fromfile(design, dtype="<u4").reshape(H, W)
    cmaps = np.fromfile(maps, dtype=np.uint8).reshape(len(files), 256, 3)
    s = max(W / lw, H / lh)
    tw, th = int(W / s), int(H / s)
    rows = (np.arange(th) * s).astype(np.int64)
    cols = (np.arange(tw) * s).astype(np.int64)
    sampled = idx[rows[:, None], cols[None, :]]
    bad = 0
    for k, name in enumerate(files):
        img = Image.open(folder + "/" + name)
        if img.size != (tw, th):
            print("%s: %s, not %dx%d" % (name, img.size, tw, th))
            bad += 1
            continue
        got = np.asarray(img.convert("RGB")).astype(np.int32)
        want = cmaps[k][sampled].astype(np.int32)
        if tolerance > 0:
            diff = np.abs(got - want).mean()
            if diff > tolerance:
                print("%s: mean difference %.2f" % (name, diff))
                bad += 1
        elif not np.array_equal(got, want):
            y, x = np.argwhere((got != want).any(axis=2))[0]
            print("%s: pixel %d,%d is %s, not %s" % (name, x, y, got[y, x], want[y, x]))
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
