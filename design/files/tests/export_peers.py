#!/usr/bin/env python3
"""Reads exported images as other programs read them, for the export tests.

Usage:
  export_peers.py readback FILE OUT [FILE OUT ...]
      Pillow's decoding of each FILE as raw 8-bit RGB into its OUT; prints a
      line "width height dpi_x dpi_y mode colours" for each (colours: palette
      entries, 0 without a palette).
  export_peers.py de2000 SOURCE OURS WORK
      Mean CIEDE2000 of OURS (an image file) against SOURCE, and of
      ImageMagick's "-colors 256 +dither" of SOURCE (written into the folder
      WORK); prints "ours magick".
Exits 77 when Pillow or numpy (or for de2000 ImageMagick) is missing.
"""
import os
import shutil
import subprocess
import sys

try:
    import numpy as np
    from PIL import Image
except ImportError:
    sys.exit(77)


def readback(path, out):
    with Image.open(path) as im:
        im.load()
        dpi = im.info.get("dpi", (0, 0))
        palette = im.getpalette() if im.mode == "P" else None
        colours = len(palette) // 3 if palette else 0
        mode = im.mode
        rgb = im.convert("RGB")
    with open(out, "wb") as f:
        f.write(rgb.tobytes())
    print(rgb.width, rgb.height, round(float(dpi[0])), round(float(dpi[1])), mode, colours)


def lab(rgb):
    """sRGB (D65) to CIE L*a*b*, written out from the standard's formulas."""
    c = rgb.astype(np.float64) / 255.0
    c = np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
    m = np.array([[0.4124564, 0.3575761, 0.1804375],
                  [0.2126729, 0.7151522, 0.0721750],
                  [0.0193339, 0.1191920, 0.9503041]])
    xyz = c @ m.T / np.array([0.95047, 1.0, 1.08883])
    e = 216 / 24389
    k = 24389 / 27
    f = np.where(xyz > e, np.cbrt(xyz), (k * xyz + 16) / 116)
    return np.stack([116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]), 200 * (f[..., 1] - f[..., 2])], -1)


def ciede2000(lab1, lab2):
    L1, a1, b1 = lab1[..., 0], lab1[..., 1], lab1[..., 2]
    L2, a2, b2 = lab2[..., 0], lab2[..., 1], lab2[..., 2]
    C1 = np.hypot(a1, b1)
    C2 = np.hypot(a2, b2)
    Cm = (C1 + C2) / 2
    G = 0.5 * (1 - np.sqrt(Cm ** 7 / (Cm ** 7 + 25.0 ** 7)))
    a1p, a2p = (1 + G) * a1, (1 + G) * a2
    C1p, C2p = np.hypot(a1p, b1), np.hypot(a2p, b2)
    h1p = np.degrees(np.arctan2(b1, a1p)) % 360
    h2p = np.degrees(np.arctan2(b2, a2p)) % 360
    dLp = L2 - L1
    dCp = C2p - C1p
    dh = h2p - h1p
    dh = np.where(dh > 180, dh - 360, np.where(dh < -180, dh + 360, dh))
    dh = np.where(C1p * C2p == 0, 0, dh)
    dHp = 2 * np.sqrt(C1p * C2p) * np.sin(np.radians(dh) / 2)
    Lm = (L1 + L2) / 2
    Cmp = (C1p + C2p) / 2
    hs = h1p + h2p
    hm = np.where(np.abs(h1p - h2p) > 180, np.where(hs < 360, hs + 360, hs - 360) / 2, hs / 2)
    hm = np.where(C1p * C2p == 0, hs, hm)
    T = (1 - 0.17 * np.cos(np.radians(hm - 30)) + 0.24 * np.cos(np.radians(2 * hm))
         + 0.32 * np.cos(np.radians(3 * hm + 6)) - 0.20 * np.cos(np.radians(4 * hm - 63)))
    dtheta = 30 * np.exp(-(((hm - 275) / 25) ** 2))
    Rc = 2 * np.sqrt(Cmp ** 7 / (Cmp ** 7 + 25.0 ** 7))
    Sl = 1 + 0.015 * (Lm - 50) ** 2 / np.sqrt(20 + (Lm - 50) ** 2)
    Sc = 1 + 0.045 * Cmp
    Sh = 1 + 0.015 * Cmp * T
    Rt = -np.sin(np.radians(2 * dtheta)) * Rc
    return np.sqrt((dLp / Sl) ** 2 + (dCp / Sc) ** 2 + (dHp / Sh) ** 2 + Rt * (dCp / Sc) * (dHp / Sh))


def rgb_of(path):
    with Image.open(path) as im:
        return np.asarray(im.convert("RGB"))


def de2000(source, ours, work):
    convert = shutil.which("convert")
    if convert is None:
        sys.exit(77)
    magick = os.path.join(work, "magick256.png")
    subprocess.run([convert, source, "+dither", "-colors", "256", magick], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ref = lab(rgb_of(source))
    print(float(ciede2000(ref, lab(rgb_of(ours))).mean()), float(ciede2000(ref, lab(rgb_of(magick))).mean()))


def main():
    if len(sys.argv) >= 4 and len(sys.argv) % 2 == 0 and sys.argv[1] == "readback":
        for i in range(2, len(sys.argv), 2):
            readback(sys.argv[i], sys.argv[i + 1])
    elif len(sys.argv) == 5 and sys.argv[1] == "de2000":
        de2000(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
