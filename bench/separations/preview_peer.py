#!/usr/bin/python3
# numpy peer of the separation preview benchmark: from the inks' tone lists,
# tone curves, tone-to-level tables and level colours written by
# separations_preview_bench, the level of every colour in every ink and the
# colour of the overprint on the paper (each listed ink multiplies the colour
# by its level's colour / 256); timed over the same number of runs and
# compared with the preview's colours.
#   preview_peer.py DIR RUNS
import sys
import time

import numpy as np

d, runs = sys.argv[1], int(sys.argv[2])
inks, n = 8, 65536
tones = np.fromfile(d + "/tones", np.uint8).reshape(inks, n)
listed = np.fromfile(d + "/listed", np.uint8).reshape(inks, n).astype(bool)
curves = np.fromfile(d + "/curves", np.uint8).reshape(inks, 256)
qtab = np.fromfile(d + "/qtab", np.uint8).reshape(inks, 256)
ctab = np.fromfile(d + "/ctab", np.uint8).reshape(inks, 256, 3).astype(np.int32)
paper = np.fromfile(d + "/paper", np.uint8).astype(np.int32)
top = np.fromfile(d + "/top", np.uint8)
ours = np.fromfile(d + "/preview", np.uint32)


def preview():
    x = np.broadcast_to(paper, (n, 3)).copy()
    for i in range(inks):
        q = np.where(listed[i], qtab[i][curves[i][tones[i]]], 0)
        q = np.minimum(q, top[i])
        e = ctab[i][q]
        x = np.where((q != 0)[:, None], (x * e) >> 8, x)
    return x


best, total = 1e9, 0.0
for _ in range(runs):
    t0 = time.perf_counter()
    x = preview()
    s = time.perf_counter() - t0
    best = min(best, s)
    total += s
words = x[:, 0] | (x[:, 1] << 8) | (x[:, 2] << 16)
same = int(np.count_nonzero((ours & 0xFFFFFF) == words.astype(np.uint32)))
print("numpy preview: best %.2f ms, mean %.2f ms over %d runs; %d of %d colours equal to the preview's"
      % (best * 1e3, total / runs * 1e3, runs, same, n))
