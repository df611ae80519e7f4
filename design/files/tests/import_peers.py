#!/usr/bin/env python3
"""Writes images the way other programs write them (Pillow, tiffcp,
ImageMagick when there is one, and a six-channel TIFF written field by field) into a folder, with Pillow's
decoding of each as raw 8-bit RGB, for the importer's tests.

Usage: import_peers.py FOLDER

FOLDER/manifest lists one file a line: "name kind reference", where kind is
rgb, indexed, grey, cmyk or channels6, and reference the raw RGB file ("-"
when Pillow cannot decode the file).
Exits 77 when Pillow, numpy or tiffcp is missing.
"""
import os
import shutil
import struct
import subprocess
import sys

try:
    import numpy as np
    from PIL import Image
except ImportError:
    sys.exit(77)

WIDTH, HEIGHT = 61, 37


def six_channel_tiff(path, planes):
    """An uncompressed, contiguous TIFF of six 8-bit ink channels
    (photometric separated, ink set not CMYK)."""
    h, w, n = planes.shape
    data = planes.astype(np.uint8).tobytes()
    entries = []

    def entry(tag, typ, count, value):
        entries.append((tag, typ, count, value))

    header = 8
    bits_offset = header
    bits = struct.pack("<" + "H" * n, *([8] * n))
    data_offset = bits_offset + len(bits)
    entry(256, 3, 1, w)
    entry(257, 3, 1, h)
    entry(258, 3, n, bits_offset)
    entry(259, 3, 1, 1)
    entry(262, 3, 1, 5)
    entry(273, 4, 1, data_offset)
    entry(277, 3, 1, n)
    entry(278, 3, 1, h)
    entry(279, 4, 1, len(data))
    entry(284, 3, 1, 1)
    entry(332, 3, 1, 2)
    ifd_offset = data_offset + len(data)
    out = bytearray(b"II*\x00" + struct.pack("<I", ifd_offset))
    out += bits + data
    out += struct.pack("<H", len(entries))
    for tag, typ, count, value in entries:
        if typ == 3 and count == 1:
            out += struct.pack("<HHIHH", tag, typ, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, typ, count, value)
    out += struct.pack("<I", 0)
    with open(path, "wb") as f:
        f.write(out)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if shutil.which("tiffcp") is None:
        return 77
    out = sys.argv[1]
    rows = []

    def path(name):
        return os.path.join(out, name)

    def add(name, kind, image=None):
        reference = "-"
        if image is None:
            with Image.open(path(name)) as im:
                im.load()
                image = im.convert("RGB")
        if image is not False:
            reference = name + ".rgb"
            with open(path(reference), "wb") as f:
                f.write(image.convert("RGB").tobytes())
        rows.append((name, kind, reference))

    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    r = (x * 255 // (WIDTH - 1)).astype(np.uint8)
    g = (y * 255 // (HEIGHT - 1)).astype(np.uint8)
    b = ((x // 4 * 37 + y // 3 * 11) % 256).astype(np.uint8)
    rgb = np.dstack([r, g, b])
    Image.fromarray(rgb, "RGB").save(path("rgb.png"))
    add("rgb.png", "rgb")
    Image.fromarray(rgb, "RGB").save(path("rgb.tif"))
    run = lambda *a: subprocess.run(list(a), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run("tiffcp", "-c", "lzw", path("rgb.tif"), path("rgb_lzw.tif"))
    add("rgb_lzw.tif", "rgb")
    Image.fromarray(rgb, "RGB").quantize(16).save(path("pal16.png"))
    add("pal16.png", "indexed")
    Image.fromarray(rgb, "RGB").quantize(16).save(path("pal16.tif"))
    add("pal16.tif", "indexed")
    Image.fromarray(g, "L").save(path("grey8.png"))
    add("grey8.png", "grey")
    Image.fromarray(g.astype(np.uint16) * 257, "I;16").save(path("grey16.tif"))
    add("grey16.tif", "grey", Image.fromarray(g, "L"))
    cmyk = Image.fromarray(rgb, "RGB").convert("CMYK")
    cmyk.save(path("cmyk.tif"))
    add("cmyk.tif", "cmyk", False)
    Image.fromarray(rgb, "RGB").save(path("progressive.jpg"), quality=95, progressive=True)
    add("progressive.jpg", "rgb")
    try:  # ImageMagick writes interlaced PNG (Adam7); Pillow does not
        run("convert", path("rgb.png"), "-interlace", "PNG", path("interlaced.png"))
        add("interlaced.png", "rgb")
    except (OSError, subprocess.CalledProcessError):
        pass
    planes = np.dstack([r, g, b, 255 - r, 255 - g, (r // 2 + g // 2)])
    six_channel_tiff(path("channels6.tif"), planes)
    add("channels6.tif", "channels6", False)

    with open(path("manifest"), "w") as f:
        for row in rows:
            f.write(" ".join(row) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
