#!/usr/bin/env python3
"""Writes small image files the way other programs write them (Pillow,
tiffcp, ImageMagick) into a folder, with Pillow's decoding of each as raw
8-bit RGB, for the image reader's tests to compare against.

Usage: peer_images.py FOLDER

FOLDER/manifest lists one file a line: "name check kind reference", where
check is exact (byte for byte), psnr (at least 40 dB: JPEG-compressed),
damaged (refused with the damaged-file error) or refused (not a format that
can be read); kind is indexed or rgb for what the reader should make of the
file ("-" when refused); reference is the raw RGB file ("-" when none).
Exits 77 when Pillow, numpy, tiffcp or ImageMagick is missing.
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

WIDTH, HEIGHT = 45, 37  # tiles of 16 leave partial tiles on both edges


def peers_missing():
    return shutil.which("tiffcp") is None or shutil.which("convert") is None


def pattern():
    """RGB and alpha planes with every corner case of the alpha rule: fully
    transparent, fully opaque and partly transparent pixels."""
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    r = (x * 255 // (WIDTH - 1)).astype(np.uint8)
    g = (y * 255 // (HEIGHT - 1)).astype(np.uint8)
    b = ((x * 7 + y * 13) % 256).astype(np.uint8)
    a = ((x + y) * 40 % 256).astype(np.uint8)
    a[:, :3] = 0
    a[:, -3:] = 255
    return np.dstack([r, g, b]), a


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if peers_missing():
        return 77
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rows = []

    def path(name):
        return os.path.join(out, name)

    def run(*args):
        subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def reference(name, image):
        """Pillow's decoding of an image as raw RGB (alpha dropped, as the
        reader gives it: Pillow divides associated alpha out on reading)."""
        raw = name + ".rgb"
        with open(path(raw), "wb") as f:
            f.write(image.convert("RGB").tobytes())
        return raw

    def decoded(name, check, kind, source=None):
        """A file compared with Pillow's decoding of itself, or of the file
        it was made from when Pillow cannot read it."""
        with Image.open(path(source or name)) as image:
            image.load()
            rows.append((name, check, kind, reference(name, image)))

    def cut(name, source):
        data = open(path(source), "rb").read()
        with open(path(name), "wb") as f:
            f.write(data[: len(data) // 2])
        rows.append((name, "damaged", "-", "-"))

    rgb, alpha = pattern()
    grey = rgb[:, :, 1]
    Image.fromarray(rgb, "RGB").save(path("src_rgb.png"))
    Image.fromarray(np.dstack([grey, alpha]), "LA").save(path("src_la.png"))
    Image.fromarray(np.dstack([rgb, alpha]), "RGBA").save(path("src_rgba.png"))
    Image.fromarray(rgb, "RGB").save(path("src_rgb.tif"))
    Image.fromarray(rgb, "RGB").quantize(16).save(path("src_palette.tif"))

    # Grey with alpha or an unspecified extra sample is grey.
    Image.fromarray(np.dstack([grey, alpha]), "LA").save(path("grey_alpha8.tif"))
    decoded("grey_alpha8.tif", "exact", "indexed")
    run("convert", path("src_la.png"), "-depth", "16", path("grey_alpha16.tif"))
    decoded("grey_alpha16.tif", "exact", "indexed", "src_la.png")  # 8-bit values times 257
    run("convert", path("src_la.png"), "-define", "tiff:alpha=unspecified", path("grey_extra.tif"))
    decoded("grey_extra.tif", "exact", "indexed", "src_la.png")

    # Unassociated and associated alpha both give the colour without alpha.
    Image.fromarray(np.dstack([rgb, alpha]), "RGBA").save(path("rgba_unassociated.tif"))
    decoded("rgba_unassociated.tif", "exact", "rgb")
    run("convert", path("src_rgba.png"), "-define", "tiff:alpha=associated", path("rgba_associated.tif"))
    decoded("rgba_associated.tif", "exact", "rgb")
    run("convert", path("src_rgba.png"), "-define", "tiff:alpha=associated", "-depth", "16",
        path("rgba_associated16.tif"))
    decoded("rgba_associated16.tif", "exact", "rgb")

    # Tiles and separate planes.
    run("tiffcp", "-t", "-w", "16", "-l", "16", path("src_rgb.tif"), path("tiled.tif"))
    decoded("tiled.tif", "exact", "rgb")
    run("tiffcp", "-t", "-w", "16", "-l", "16", "-c", "lzw", path("src_palette.tif"), path("tiled_palette.tif"))
    decoded("tiled_palette.tif", "exact", "indexed")
    run("tiffcp", "-t", "-w", "32", "-l", "16", "-c", "zip", path("grey_alpha8.tif"), path("tiled_grey_alpha.tif"))
    decoded("tiled_grey_alpha.tif", "exact", "indexed")
    run("tiffcp", "-p", "separate", path("src_rgb.tif"), path("planar8.tif"))
    decoded("planar8.tif", "exact", "rgb")
    run("tiffcp", "-p", "separate", "-c", "lzw", "-r", "5", path("rgba_unassociated.tif"), path("planar_rgba.tif"))
    decoded("planar_rgba.tif", "exact", "rgb", "rgba_unassociated.tif")
    run("convert", path("src_rgb.png"), "-depth", "16", path("rgb16.tif"))
    run("convert", path("src_rgb.png"), "-depth", "16", "-interlace", "plane", path("planar16.tif"))
    decoded("planar16.tif", "exact", "rgb", "src_rgb.png")
    run("convert", path("src_rgb.png"), "-depth", "16", "-interlace", "plane", "-define", "tiff:tile-geometry=16x16",
        path("tiled_planar16.tif"))
    decoded("tiled_planar16.tif", "exact", "rgb", "src_rgb.png")

    # YCbCr and JPEG-compressed TIFF, converted by libtiff.
    run("convert", path("src_rgb.png"), "-colorspace", "YCbCr", "-compress", "none", path("ycbcr.tif"))
    decoded("ycbcr.tif", "psnr", "rgb", "src_rgb.png")
    run("tiffcp", "-c", "jpeg", path("src_rgb.tif"), path("jpeg_ycbcr.tif"))
    decoded("jpeg_ycbcr.tif", "psnr", "rgb")
    run("tiffcp", "-c", "jpeg", "-t", "-w", "16", "-l", "16", path("src_rgb.tif"), path("jpeg_tiled.tif"))
    decoded("jpeg_tiled.tif", "psnr", "rgb")
    run("tiffcp", "-c", "jpeg:r", path("src_rgb.tif"), path("jpeg_rgb.tif"))
    decoded("jpeg_rgb.tif", "psnr", "rgb")

    # Cut files: the directory of these TIFF writers is at the end.
    big = np.dstack([np.kron(rgb, np.ones((4, 4, 1), np.uint8))] )  # 180 x 148
    Image.fromarray(big, "RGB").save(path("whole.jpg"), quality=90)
    Image.fromarray(big, "RGB").save(path("whole_progressive.jpg"), quality=90, progressive=True)
    cut("cut.jpg", "whole.jpg")
    cut("cut_progressive.jpg", "whole_progressive.jpg")
    cut("cut_pillow.tif", "src_rgb.tif")
    cut("cut_magick.tif", "rgb16.tif")
    run("tiffcp", "-c", "lzw", path("src_rgb.tif"), path("lzw.tif"))
    cut("cut_tiffcp.tif", "lzw.tif")

    # Still refused: float and 32-bit integer samples.
    Image.fromarray(grey.astype(np.float32) / 255, "F").save(path("float.tif"))
    rows.append(("float.tif", "refused", "-", "-"))
    Image.fromarray(grey.astype(np.int32) * 1000, "I").save(path("int32.tif"))
    rows.append(("int32.tif", "refused", "-", "-"))

    with open(path("manifest"), "w") as f:
        for row in rows:
            f.write(" ".join(row) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
