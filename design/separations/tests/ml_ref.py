#!/usr/bin/python3
# Independent reference of the layered composition, written from the
# composition rules with numpy, and the single-ink fixtures it composes, made
# with Pillow.
#   ml_ref.py make DIR      writes DIR/grey.tif (8-bit grey, LZW, 10 points/mm),
#                           DIR/colour.png (RGB, 20 points/mm), DIR/bw.tif
#                           (two colours, 10 points/mm), DIR/pal.png (palette)
#   ml_ref.py compose DIR CASE
#                           reads DIR/curve.bin (256 bytes, the curve of the
#                           first file) and prints the expected image: "W H"
#                           then one line per row, the levels of every layer of
#                           every pixel as hex pairs.
import sys

import numpy as np
from PIL import Image

W = [0.299001, 0.586601, 0.114401]


def make(d):
    y, x = np.mgrid[0:30, 0:40]
    grey = ((x * 7 + y * 5) % 256).astype(np.uint8)
    grey[5:10, 5:12] = 255
    Image.fromarray(grey, "L").save(d + "/grey.tif", compression="tiff_lzw", dpi=(254, 254))
    yy, xx = np.mgrid[0:50, 0:60]
    rgb = np.stack([(xx * 4) % 256, (yy * 5) % 256, (xx + yy) * 2 % 256], axis=2).astype(np.uint8)
    rgb[20:30, 10:40] = 0
    Image.fromarray(rgb, "RGB").save(d + "/colour.png", dpi=(508, 508))
    bw = ((x // 4 + y // 3) % 2 == 0)
    Image.fromarray(bw.astype(np.uint8) * 255, "L").convert("1").save(d + "/bw.tif", dpi=(254, 254))
    pal = Image.fromarray(((x + y) % 3).astype(np.uint8), "P")
    pal.putpalette([255, 255, 255, 0, 0, 0, 128, 64, 32])
    pal.save(d + "/pal.png", dpi=(254, 254))


def luminance(rgb):
    r, g, b = (rgb[..., k].astype(np.float64) for k in range(3))
    return np.floor(W[0] * r + W[1] * g + W[2] * b).astype(np.int64).clip(0, 255)


def tones(path, curve):
    im = Image.open(path)
    if im.mode in ("L", "1", "P"):
        # Indexed: through the colour table, tone = curve[255 - luminance].
        if im.mode == "P":
            table = np.array(im.getpalette()[:768], dtype=np.int64).reshape(-1, 3)
            idx = np.array(im, dtype=np.int64)
            lum = luminance(table[idx])
        else:
            lum = luminance(np.repeat(np.array(im.convert("L"), dtype=np.int64)[..., None], 3, axis=2))
        return curve[255 - lum]
    return curve[luminance(np.array(im.convert("RGB"), dtype=np.int64))]


def linear_positions(n):
    return np.array([int(k * 255.0 / (n - 1)) for k in range(n)])


def nearest(t, n):
    p = linear_positions(n)
    d = np.abs(t[..., None] - p[None, None, :])
    return np.argmin(d, axis=-1)  # the first (lowest) of equal distances


def compose(d, files):
    # files: (path, res, levels, curve, knockout)
    res = [f[1] for f in files]
    R = max(res)
    layers = []
    top = bottom = left = right = 0
    for path, r, levels, curve, ko in files:
        t = tones(d + "/" + path, curve)
        s = R / r if int(100 * r) != int(100 * R) else 1.0
        h, w = t.shape
        sh, sw = int(h * s), int(w * s)
        rows = (np.arange(sh) / s).astype(np.int64) if s != 1 else np.arange(sh)
        cols = (np.arange(sw) / s).astype(np.int64) if s != 1 else np.arange(sw)
        layers.append((t[rows][:, cols], levels, ko))
        bottom = max(bottom, int(h * s))
        right = max(right, int(w * s))
    W_, H_ = left + right, top + bottom
    lines = []
    for t, levels, ko in layers:
        full = np.zeros((H_, W_), dtype=np.int64)
        full[: t.shape[0], : t.shape[1]] = t
        if ko:
            for prev in lines:
                prev[full != 0] = 0
        lines.append(full)
    out = np.stack([nearest(l, layers[i][1]) for i, l in enumerate(lines)], axis=-1)
    return W_, H_, out


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2])
        return
    d, case = sys.argv[2], sys.argv[3]
    curve = np.frombuffer(open(d + "/curve.bin", "rb").read(), dtype=np.uint8).astype(np.int64)
    ident = np.arange(256)
    if case == "mixed":
        files = [("grey.tif", 10, 4, curve, 0), ("colour.png", 20, 256, ident, 0), ("bw.tif", 10, 2, ident, 1),
                 ("pal.png", 10, 3, ident, 0)]
    else:  # every layer of two levels
        files = [("bw.tif", 10, 2, ident, 0), ("grey.tif", 10, 2, curve, 0), ("pal.png", 10, 2, ident, 1)]
    w, h, out = compose(d, files)
    print(w, h)
    for y in range(h):
        print("".join("%02x" % v for v in out[y].reshape(-1)))


main()
