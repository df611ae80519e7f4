#!/usr/bin/env python3
"""Colourway display maps worked out with numpy from the design's own data,
beside the maps the program made (written by the test into one folder):

  maps.json      the three designs: palette, groups, layers, colourway colours
  combos.bin     the layered design's level combinations (colours x layers bytes)
  <name>.bin     each map the program made, one 32-bit word per colour index

Three roads: an indexed design (each colourway colour its index's colour;
the highlight blacks out the current colour and fades the rest), a design
with colour groups (each member moves by its group's change, clamped), and a
layered design (the composite of the colourway's inks over the level
combinations, with the highlight's greys and faded colours). Prints each
difference found and exits 1 when there is one.
Usage: cwmaps_check.py <folder>

The benchmarks time the same numpy work as the peer of the program:
  cwmaps_check.py --layered <folder>  the composite colours of every
      colourway of maps.json's layered design (the compute alone timed),
      checked against the program's maps where it wrote them
  cwmaps_check.py --take <folder>     tile.bin (rows x columns indices, shape
      in tile.json) through each palette of palettes.bin (256 x 3 bytes each)
  each writing its seconds into <folder>/numpy_seconds.
  cwmaps_check.py --tiles <folder>    each tile<k>.bin read from the screen
      (rows x columns colour words, shape and colourway colours in
      tiles.json) against index.bin, the design's indices the tile samples,
      mapped through colourway k
"""
import json
import sys
import time

import numpy as np


def words(rgb):
    rgb = np.asarray(rgb, dtype=np.uint32)
    return rgb[..., 0] | (rgb[..., 1] << 8) | (rgb[..., 2] << 16)


def made(folder, name, count):
    m = np.fromfile(f"{folder}/{name}.bin", dtype="<u4")
    if m.size != count:
        raise SystemExit(f"{name}: {m.size} words, {count} expected")
    return m & 0xFFFFFF


def indexed(folder, d, fade):
    colours = np.array(d["colorway"], dtype=np.int64)
    normal = words(colours)
    high = words(fade[colours])
    high[d["current"]] = 0
    return {"indexed": normal, "indexed_high": high}


def groups(folder, d):
    palette = np.array(d["palette"], dtype=np.int64)
    out = palette.copy()
    for g, members in enumerate(d["groups"]):
        shift = np.array(d["colorway"][g]) - np.array(d["group_colors"][g])
        m = np.array(members, dtype=np.int64)
        out[m] = np.clip(palette[m] + shift, 0, 255)
    return {"groups": words(out)}


def ink_table(layer, ink):
    """The layer's ink table for that ink: a colour and an alpha per level."""
    levels = layer["levels"]
    d = np.array(layer["density"][:levels], dtype=np.int64)
    ink = np.array(ink, dtype=np.int64)
    e = ((d[:, None] * (ink[None, :] - 255) + 65025) / 255.0).astype(np.int64)
    a = 255 - (abs(layer["opacity"]) * d) // 100
    return e, a


def composite(layers, inks, combos):
    n = len(layers)
    e0, _ = ink_table(layers[0], inks[0])
    x = np.tile(e0[layers[0]["levels"] - 1], (combos.shape[0], 1))
    for L in range(1, n):
        q = combos[:, L].astype(np.int64)
        on = q > 0
        level = np.minimum(q, layers[L]["levels"] - 1)
        e, a = ink_table(layers[L], inks[L])
        ec, aa = e[level], a[level][:, None]
        o = layers[L]["opacity"]
        if o == 0:
            y = (x * ec) >> 8
        elif o > 0:
            y = ((x * aa) // 255 + 255 - aa) * ec // 255
        else:
            y = ((ec * aa) // 255 + 255 - aa) * x // 255
        x = np.where(on[:, None], y, x)
    return x


def layered(folder, d, fade):
    layers = d["layers"]
    combos = np.fromfile(f"{folder}/combos.bin", dtype=np.uint8).reshape(-1, len(layers))
    out = {}
    for k, inks in enumerate(d["colorways"]):
        out[f"layered{k}"] = words(composite(layers, inks, combos))
    # The highlight of the last colourway: a level placed above 0 in the
    # current layer gives its grey, the rest is faded.
    cur = d["current"]
    rgb = composite(layers, d["colorways"][-1], combos)
    pos = np.array(layers[cur]["position"], dtype=np.int64)[combos[:, cur]]
    grey = np.repeat((255 - pos)[:, None], 3, axis=1)
    out["layered_high"] = words(np.where((pos > 0)[:, None], grey, fade[rgb]))
    return out


def bench_layered(folder):
    with open(f"{folder}/maps.json") as f:
        d = json.load(f)["layered"]
    layers = d["layers"]
    combos = np.fromfile(f"{folder}/combos.bin", dtype=np.uint8).reshape(-1, len(layers))
    t0 = time.perf_counter()
    maps = [words(composite(layers, inks, combos)) for inks in d["colorways"]]
    seconds = time.perf_counter() - t0
    bad = 0
    for k, want in enumerate(maps):
        try:
            got = made(folder, f"layered{k}", want.size)
        except FileNotFoundError:
            continue
        if np.any(got != want):
            print(f"colourway {k}: {np.count_nonzero(got != want)} colours differ")
            bad = 1
    return seconds, bad


def bench_take(folder):
    with open(f"{folder}/tile.json") as f:
        shape = json.load(f)
    tile = np.fromfile(f"{folder}/tile.bin", dtype=np.uint8).reshape(shape["rows"], shape["columns"])
    palettes = np.fromfile(f"{folder}/palettes.bin", dtype=np.uint8).reshape(-1, 256, 3)
    t0 = time.perf_counter()
    out = [np.take(p, tile, axis=0) for p in palettes]
    seconds = time.perf_counter() - t0
    return seconds, 0 if len(out) == len(palettes) else 1


def tiles(folder):
    with open(f"{folder}/tiles.json") as f:
        d = json.load(f)
    index = np.fromfile(f"{folder}/index.bin", dtype="<u4").reshape(d["rows"], d["columns"])
    bad = 0
    for k, palette in enumerate(d["palettes"]):
        want = words(np.take(np.array(palette, dtype=np.int64), index, axis=0))
        got = np.fromfile(f"{folder}/tile{k}.bin", dtype="<u4").reshape(want.shape)
        wrong = np.count_nonzero(got != want)
        print(f"tile {k}: {wrong} of {want.size} pixels differ from the design through colourway {k}")
        bad |= wrong != 0
    return int(bad)


def main():
    if sys.argv[1] == "--tiles":
        return tiles(sys.argv[2])
    if sys.argv[1] in ("--layered", "--take"):
        folder = sys.argv[2]
        seconds, bad = (bench_layered if sys.argv[1] == "--layered" else bench_take)(folder)
        with open(f"{folder}/numpy_seconds", "w") as f:
            f.write(f"{seconds}\n")
        return bad
    folder = sys.argv[1]
    with open(f"{folder}/maps.json") as f:
        d = json.load(f)
    fade = np.array(d["fade"], dtype=np.int64)
    expected = {}
    expected.update(indexed(folder, d["indexed"], fade))
    expected.update(groups(folder, d["groups"]))
    expected.update(layered(folder, d["layered"], fade))
    bad = 0
    for name, want in expected.items():
        got = made(folder, name, want.size)
        wrong = np.nonzero(got != want)[0]
        if wrong.size:
            i = wrong[0]
            print(f"{name}: {wrong.size} of {want.size} differ, first at {i}: "
                  f"{got[i]:06x} made, {want[i]:06x} expected")
            bad = 1
        else:
            print(f"{name}: {want.size} equal")
    return bad


if __name__ == "__main__":
    sys.exit(main())
