#!/usr/bin/python3
# Independent references for the colour editor's tests, written from the
# formulas alone: Python's colorsys for HSV and HLS, numpy for the slider
# strips, their handles and the hue disc. Output: whitespace-separated numbers.
#   hsvhls            stdin "r g b" lines -> "h s v h l s" (360, 100, 100 scales)
#   strips            stdin "M k v0 v1 v2" lines, for each: models 0..3 the 258
#                     colour words of strip k, models 4 and 5 the 258 "L a b" of
#                     its columns; then the handle column
#   disc N            N x N disc words (spare byte 1 outside), row by row
import colorsys
import sys

import numpy as np

RANGES = [[(0, 255)] * 3, [(0, 360), (0, 100), (0, 100)], [(0, 100)] * 3,
          [(0, 360), (0, 100), (0, 100)], [(0, 100), (-127, 127), (-127, 127)],
          [(0, 100), (0, 100), (0, 360)]]
W = 258


def word(r, g, b):
    return int(r) | int(g) << 8 | int(b) << 16


def handle(model, k, value):
    lo, hi = RANGES[model][k]
    if not np.isfinite(value):
        value = 0.0
    p = (value - lo) * 254.0 / (hi - lo + 1) + 2
    return int(min(max(p, 1.0), W - 2))


def clamp_byte(x):
    return int(min(max(x, 0.0), 255.0))


def strip(model, k, v):
    out = []
    for i in range(W):
        if model in (0, 2):
            c = list(v) if model == 0 else [(100.0 - x) * 255.0 / 100.0 for x in v]
            col = i if model == 0 else W - 1 - i
            c[k] = col * 255 // W
            out.append(word(*[clamp_byte(x) for x in c]))
        else:
            f = [v[0] / 360.0, v[1] / 100.0, v[2] / 100.0]
            f[k] = i / W
            if model == 1:
                rgb = colorsys.hsv_to_rgb(f[0], f[1], f[2])
            else:
                rgb = colorsys.hls_to_rgb(f[0], f[1], f[2])
            out.append(word(*[clamp_byte(x * 255.0) for x in rgb]))
    return out


def labstrip(model, k, v):
    rows = []
    for i in range(W):
        c = list(v)
        if model == 4:
            c[k] = i * 100 / W if k == 0 else i * 255 / W - 127
            rows.append(c)
        else:
            c[k] = i * 100 / W if k < 2 else i * 360 / W
            h = np.radians(c[2])
            rows.append([c[0], c[1] * np.cos(h), c[1] * np.sin(h)])
    return rows


def hsv_to_rgb_f32(h, s, v):
    # hsv_to_rgb over single-precision arguments, with the steps in the
    # precision that C gives them (the disc is compared exactly).
    f32 = np.float32
    if s == 0:
        return v, v, v
    x = float(h) * 360.0
    if x == 360:
        x = 0.0
    x /= 60
    i = np.floor(x)
    f = x - i
    p = f32(v * (f32(1) - s))
    q = f32(float(v) * (1 - float(s) * f))
    t = f32(float(v) * (1 - float(s) * (1 - f)))
    return [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][int(i)]


def disc(n):
    half = n // 2
    r, k = np.mgrid[0:n, 0:n]
    angle = np.arctan2(half - r, k - half)
    hue = np.fmod(2 * np.pi + angle, 2 * np.pi) / (2 * np.pi)
    ratio = np.sqrt(((r - half) ** 2 + (k - half) ** 2).astype(np.float64)) / (0.95 * half)
    out = np.zeros((n, n), dtype=np.int64)
    for y in range(n):
        for x in range(n):
            if ratio[y, x] > 1.0:
                out[y, x] = 0x1FFFFFF
                continue
            rgb = hsv_to_rgb_f32(np.float32(hue[y, x]), np.float32(ratio[y, x]), np.float32(1.0))
            out[y, x] = word(*[int(np.float32(c) * np.float32(255)) for c in rgb])
    return out.ravel()


def main():
    cmd = sys.argv[1]
    if cmd == "hsvhls":
        for line in sys.stdin:
            r, g, b = (float(x) / 255.0 for x in line.split())
            h, s, v = colorsys.rgb_to_hsv(r, g, b)
            hh, l, ss = colorsys.rgb_to_hls(r, g, b)
            print(h * 360, s * 100, v * 100, hh * 360, l * 100, ss * 100)
    elif cmd == "strips":
        for line in sys.stdin:
            words = line.split()
            model, k = int(words[0]), int(words[1])
            v = [float(x) for x in words[2:5]]
            if model < 4:
                print(" ".join(str(w) for w in strip(model, k, v)), handle(model, k, v[k]))
            else:
                for row in labstrip(model, k, v):
                    print(" ".join("%.6f" % x for x in row))
                print(handle(model, k, v[k]))
    elif cmd == "disc":
        print(" ".join(str(w) for w in disc(int(sys.argv[2]))))


main()
