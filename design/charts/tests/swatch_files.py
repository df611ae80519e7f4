#!/usr/bin/env python3
"""Writes chart files as other programs make them, into the folder given.

Adobe Color Swatch files follow the published layout: big-endian words,
section 1 (version 1, count, then space and four components per colour),
section 2 (version 2, count, then per colour the same ten bytes, a 32-bit
length in UTF-16 units counting the terminating zero, and the UTF-16 text).
Chart text files are written as a spreadsheet export would write them.
"""
import struct
import sys


def colour(space, w, x, y, z=0):
    return struct.pack(">5H", space, w & 0xFFFF, x & 0xFFFF, y & 0xFFFF, z & 0xFFFF)


def section1(colours):
    return struct.pack(">HH", 1, len(colours)) + b"".join(colours)


def name_record(rec, name):
    units = name.encode("utf-16-be") + b"\0\0"
    return rec + struct.pack(">I", len(units) // 2) + units


def section2(colours, names):
    out = struct.pack(">HH", 2, len(names))
    for rec, name in zip(colours, names):
        out += name_record(rec, name)
    return out


def main(folder):
    colours = [
        colour(0, 65535, 32896, 0),        # RGB: 255, 128, 0
        colour(1, 0, 65535, 0),            # HSB with brightness 0: black
        colour(2, 0, 0, 0, 0),             # CMYK, no ink
        colour(7, 5000, -2000, 3000),      # Lab 50.00, -20.00, 30.00
        colour(8, 1, 2, 3, 4),             # a space without a chart form
        colour(1, 21845, 65535, 65535),    # HSB: hue 1/3 of a turn, full
    ]
    names = ["Orange", "Black", "Paper", "Sage|green", "Spot", "x" * 40]
    with open(f"{folder}/v1.aco", "wb") as f:
        f.write(section1(colours))
    with open(f"{folder}/v2.aco", "wb") as f:
        f.write(section1(colours) + section2(colours, names))
    whole = section1(colours) + section2(colours, names)
    cut_at = len(section1(colours)) + 4 + len(name_record(colours[0], names[0])) + 20
    with open(f"{folder}/v2-cut.aco", "wb") as f:
        f.write(whole[:cut_at])
    extra = colours[:2]
    with open(f"{folder}/v2-extra-names.aco", "wb") as f:
        f.write(section1(extra) + section2(colours, names))
    with open(f"{folder}/v2-accent.aco", "wb") as f:
        f.write(section1(colours[:1]) + section2(colours[:1], ["Caf\u00e9"]))

    rows_lab = [("A1", 50.5, -20.25, 30.0), ("B2", 75.0, 10.0, -5.5), ("C3", 20.0, 0.0, 0.0)]
    rows_rgb = [("Red", 255, 0, 0), ("Teal", 0, 128, 128), ("Grey", 128, 128, 128)]
    for sep, stem in ((",", "comma"), (";", "semicolon"), (" ", "space")):
        with open(f"{folder}/{stem}-lab.txt", "w", newline="") as f:
            for r in rows_lab:
                f.write(sep.join([r[0]] + [f"{v}" for v in r[1:]]) + "\r\n")
        with open(f"{folder}/{stem}-rgb.txt", "w", newline="") as f:
            for r in rows_rgb:
                f.write(sep.join([r[0]] + [str(v) for v in r[1:]]) + "\n")
    with open(f"{folder}/tab-lab.txt", "w", newline="") as f:
        for r in rows_lab:
            f.write("\t".join([f"{v}" for v in r[1:]] + [r[0]]) + "\n")
        f.write("60.0\t1.0\t2.0")  # no name and no line end on the last line


if __name__ == "__main__":
    main(sys.argv[1])
