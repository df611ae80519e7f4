#!/usr/bin/python3
# Independent references for the separation methods' tests, written from the
# formulas alone with numpy. stdin: one colour a line, "r g b hue sat value"
# (hue a fraction of a turn, as the colour table of the program holds it).
# Output: one line a colour, "listed tone autosep" (listed 0 or 1).
#   wheel HUE WIDTH INVERT
#   sliders BASE W0 .. W7
#   plot MODE H S V HU0..HU3 SA0..SA3 VA0..VA3
import sys

import numpy as np

f32 = np.float32


def read():
    rows = [line.split() for line in sys.stdin if line.strip()]
    rgb = np.array([[int(x) for x in r[:3]] for r in rows], dtype=np.int64)
    hsv = np.array([[float(x) for x in r[3:6]] for r in rows], dtype=np.float32)
    return rgb, hsv


def wheel(args, rgb, hsv):
    h, w, inv = int(args[0]), int(args[1]), int(args[2])
    if w == 0:
        w = 5
    y = np.floor(0.299001 * rgb[:, 0] + 0.586601 * rgb[:, 1] + 0.114401 * rgb[:, 2]).astype(np.int64)
    base = y if inv else 255 - y
    fa = (1000 + hsv[:, 0].astype(np.float64)) % 1.0
    fb = (1000 + (1 - h / 360.0)) % 1.0
    d = np.minimum(np.minimum(np.abs(fa - fb), np.abs(1 + fa - fb)), np.abs(fa - 1 - fb))
    g = np.exp(-(d / (w / 256.0)) ** 2)
    tone = np.trunc(np.power(hsv[:, 1].astype(np.float64) + 0.1, 0.2) * base * g).astype(np.int64)
    tone = np.minimum(tone, 255)
    for t in tone:
        print(int(t != 0), int(t), 255 - int(t))


def planes(rgb):
    r, g, b = rgb[:, 0], rgb[:, 1], rgb[:, 2]
    k = np.minimum(np.minimum(255 - r, 255 - g), 255 - b)
    c, m, yy = 255 - r - k, 255 - g - k, 255 - b - k
    wh = np.minimum(np.minimum(r, g), b)
    rr, gg, bb = r - wh, g - wh, b - wh
    return np.stack([rr, (rr + yy) // 2, yy, (gg + yy) // 2, gg, (gg + c) // 2, c, (bb + c) // 2, bb,
                     (bb + m) // 2, m, (rr + m) // 2, wh, k], axis=1)


def sliders(args, rgb, hsv):
    base = int(args[0])
    weights = [f32(float(x)) for x in args[1:9]]
    ctab = [0, 4, 8, 6, 10, 2, 12, 13]
    p = planes(rgb)
    for row in p:
        final = 0
        if row[base] != 0:
            v = f32(row[base])
            for s in range(8):
                v = np.trunc(f32(v + f32(2) * weights[s] * f32(row[ctab[s]])))
            final = int(min(max(int(v), 0), 255))
        print(int(final != 0), final, 255 - final)


def plot(args, rgb, hsv):
    mode, H, S, V = (int(x) for x in args[:4])
    hu = [int(x) for x in args[4:8]]
    sa = [int(x) for x in args[8:12]]
    va = [int(x) for x in args[12:16]]
    lo_h, hi_h, shift = H + hu[0], H + hu[3], 0
    if hi_h > 359:
        lo_h -= 360
        hi_h -= 360
    if lo_h < 0:
        shift = -lo_h
        hi_h += shift
        lo_h = 0
    lo_s, hi_s, lo_v, hi_v = S + sa[0], S + sa[3], V + va[0], V + va[3]
    u, s, v = hsv[:, 0], hsv[:, 1], hsv[:, 2]
    hue = np.trunc(u * f32(359) + f32(0.5)).astype(np.int64)
    hc = (hue + shift) % 360
    sc = np.trunc(s * f32(255) + f32(0.5)).astype(np.int64)
    vc = np.trunc(v * f32(255) + f32(0.5)).astype(np.int64)
    sel = (lo_h <= hc) & (hc <= hi_h) & (lo_s <= sc) & (sc <= hi_s) & (lo_v <= vc) & (vc <= hi_v)
    idx = np.nonzero(sel)[0]
    base = np.full(len(u), f32(255), dtype=np.float32)
    if mode == 1:
        base = (255 - np.trunc(v * f32(255))).astype(np.float32)
    elif mode in (2, 5) and len(idx):
        x = v if mode == 2 else s
        lo, hi = x[idx].min(), x[idx].max()
        if hi > lo:
            factor = f32(255) / f32(hi - lo)
            t = np.trunc((x - lo) * factor)
            base = (255 - t if mode == 2 else t).astype(np.float32)
    elif mode == 3 and len(idx):
        dh = np.minimum(np.minimum(np.abs(H - hue), np.abs(H + 360 - hue)), np.abs(H - (hue + 360)))
        dist = np.sqrt((dh * dh + (S - sc) ** 2 + (V - vc) ** 2).astype(np.float32))
        md = dist[idx].max()
        if md > 0:
            base = np.trunc(f32(255) - f32(255) * dist / md).astype(np.float32)
    elif mode == 4:
        base = np.trunc(s * f32(255) + f32(0.5)).astype(np.float32)

    def slope(x, left, right, lo, hi, o):
        if x < left and o[0] != o[1]:
            return f32(x - lo) / f32(o[1] - o[0])
        if x > right and o[2] != o[3]:
            return f32(hi - x) / f32(o[3] - o[2])
        return f32(1)

    for c in range(len(u)):
        if not sel[c]:
            print(0, 0, 255)
            continue
        fh = slope(hc[c], (H + hu[1] + shift) % 360, (H + hu[2] + shift) % 360, lo_h, hi_h, hu)
        fs = slope(sc[c], S + sa[1], S + sa[2], lo_s, hi_s, sa)
        fv = slope(vc[c], V + va[1], V + va[2], lo_v, hi_v, va)
        t = int(min(max(int(np.trunc(f32(f32(f32(base[c] * fh) * fs) * fv))), 0), 255))
        print(1, t, 255 - t)


rgb, hsv = read()
{"wheel": wheel, "sliders": sliders, "plot": plot}[sys.argv[1]](sys.argv[2:], rgb, hsv)
