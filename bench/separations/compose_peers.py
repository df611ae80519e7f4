#!/usr/bin/python3
# The composition benchmark's runs and its numpy peer on the same files.
#   compose_peers.py make DIR SIDE FILES     writes DIR/ink_1.tif .. (8-bit grey, LZW, 10 points/mm)
#   compose_peers.py numpy DIR FILES MODE    composes them (MODE levels: read, curve, quantise to 4
#                                            levels, knock-out, pack every layer's level into one code,
#                                            np.unique for the colour table; MODE screened: the same
#                                            with each tone against the screen's thresholds, one cell
#                                            tiled over the image), prints seconds and colours
#   compose_peers.py run BUILD DIR FILES REPS [MODE...]  runs ours, numpy and libvips interleaved,
#                                            REPS times each mode (both unless named), and prints
#                                            medians and bests of wall time, processor time and peak
#                                            memory
import os
import resource
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def make(d, side, files):
    import numpy as np
    from PIL import Image
    Image.MAX_IMAGE_PIXELS = None
    y = np.arange(side, dtype=np.int32)[:, None]
    x = np.arange(side, dtype=np.int32)[None, :]
    for i in range(1, files + 1):
        g = ((x * (i + 1) + y * (9 - i)) // (40 + 13 * i)) % 256
        band = ((x // (300 + 50 * i) + y // (200 + 30 * i)) % 3 == 0)
        tone = np.where(band, g, 255).astype(np.uint8)
        Image.fromarray(tone, "L").save("%s/ink_%d.tif" % (d, i), compression="tiff_lzw", dpi=(254, 254))


def compose(d, files, mode):
    t0 = time.time()
    import numpy as np
    from PIL import Image
    Image.MAX_IMAGE_PIXELS = None
    curve = np.arange(256, dtype=np.uint8)
    positions = np.array([int(k * 255.0 / 3) for k in range(4)])
    nearest = np.argmin(np.abs(np.arange(256)[:, None] - positions[None, :]), axis=1).astype(np.uint8)
    code_type = np.uint16 if files <= 8 else np.uint32
    threshold = None
    if mode == "screened":
        cw, ch = [int(v) for v in open("%s/cell.txt" % d).read().split()]
        cell = np.fromfile("%s/cell.raw" % d, dtype=np.uint8).reshape(ch, cw)
    tones = []
    for i in range(1, files + 1):
        tones.append(curve[255 - np.asarray(Image.open("%s/ink_%d.tif" % (d, i)))])
    h, w = tones[0].shape
    if mode == "screened":
        threshold = np.tile(cell, ((h + ch - 1) // ch, (w + cw - 1) // cw))[:h, :w]
    ink = tones[-1] != 0  # the last file knocks out wherever it has any ink
    code = np.zeros((h, w), dtype=code_type)
    bits = 2 if mode == "levels" else 1
    for i, t in enumerate(tones):
        if i < files - 1:
            t = np.where(ink, 0, t)
        q = nearest[t] if mode == "levels" else (t > threshold).astype(np.uint8)
        code |= q.astype(code_type) << (bits * i)
    colours, index = np.unique(code, return_inverse=True)
    t = time.time() - t0
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("numpy %s: %.2f s, %d colours, peak %d KB" % (mode, t, len(colours), peak))


def measure(argvs, show=False):
    # Wall and processor seconds and the largest peak of a chain of programs;
    # None when one failed. show prints what the programs print.
    wall = cpu = 0.0
    peak = 0
    for argv in argvs:
        start = time.time()
        p = subprocess.Popen(argv, stdout=None if show else subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        wall += time.time() - start
        cpu += usage.ru_utime + usage.ru_stime
        peak = max(peak, usage.ru_maxrss)
        if status != 0:
            return None
    return wall, cpu, peak


def vips_chains(d, files, w, h):
    # libvips: maplut to 4 levels (or a relation against the tiled screen
    # cell), bandjoin, and one band packed linearly (recomb). The lookup
    # table and the tiled thresholds are made once, outside the timing.
    subprocess.check_call(["vips", "identity", "%s/id.v" % d])
    subprocess.check_call(["vips", "linear", "%s/id.v" % d, "%s/lutf.v" % d, "--", "-0.011764706", "3.5"])
    subprocess.check_call(["vips", "cast", "%s/lutf.v" % d, "%s/lut.v" % d, "uchar"])
    cw, ch = [int(v) for v in open("%s/cell.txt" % d).read().split()]
    subprocess.check_call(["vips", "rawload", "%s/cell.raw" % d, "%s/cell.v" % d, str(cw), str(ch), "1"])
    subprocess.check_call(["vips", "linear", "%s/cell.v" % d, "%s/celli.v" % d, "--", "-1", "255"])
    subprocess.check_call(["vips", "cast", "%s/celli.v" % d, "%s/cellu.v" % d, "uchar"])
    subprocess.check_call(["vips", "replicate", "%s/cellu.v" % d, "%s/rep.v" % d,
                           str((w + cw - 1) // cw), str((h + ch - 1) // ch)])
    subprocess.check_call(["vips", "crop", "%s/rep.v" % d, "%s/thr.v" % d, "0", "0", str(w), str(h)])
    chains = {}
    for mode, base in (("levels", 4), ("screened", 2)):
        with open("%s/pack_%s.mat" % (d, mode), "w") as f:
            weights = [base ** i for i in range(files)]
            if mode == "screened":
                weights = ["%.10g" % (k / 255.0) for k in weights]
            f.write("%d 1\n%s\n" % (files, " ".join(str(k) for k in weights)))
        chain = []
        for i in range(1, files + 1):
            if mode == "levels":
                chain.append(["vips", "maplut", "%s/ink_%d.tif" % (d, i), "%s/q_%d.v" % (d, i), "%s/lut.v" % d])
            else:
                # ink where 255 - grey > threshold, that is grey < 255 - threshold
                chain.append(["vips", "relational", "%s/ink_%d.tif" % (d, i), "%s/thr.v" % d, "%s/q_%d.v" % (d, i), "less"])
        chain.append(["vips", "bandjoin", " ".join("%s/q_%d.v" % (d, i) for i in range(1, files + 1)), "%s/all.v" % d])
        chain.append(["vips", "recomb", "%s/all.v" % d, "%s/packed.v" % d, "%s/pack_%s.mat" % (d, mode)])
        chains[mode] = chain
    return chains


def run(build, d, files, reps, modes=("levels", "screened")):
    bench = "%s/bench/separations/separations_compose_bench" % build
    subprocess.check_call([bench, d, str(files), "screen"])
    from PIL import Image
    Image.MAX_IMAGE_PIXELS = None
    w, h = Image.open("%s/ink_1.tif" % d).size
    chains = vips_chains(d, files, w, h)
    print("load average before: %s" % open("/proc/loadavg").read().strip())
    print("%d files of %d x %d, one raw layer %d KB" % (files, w, h, w * h // 1024))
    for mode in modes:
        sides = {
            "velmora": [[bench, d, str(files), mode]],
            "numpy": [["/usr/bin/python3", os.path.abspath(__file__), "numpy", d, str(files), mode]],
            "libvips": chains[mode],
        }
        got = {k: [] for k in sides}
        for _ in range(reps):
            for name, chain in sides.items():
                r = measure(chain, name != "libvips")
                sys.stdout.flush()
                if r is None:
                    print("%s %s failed" % (name, mode))
                    continue
                got[name].append(r)
        for name, rs in got.items():
            if not rs:
                continue
            walls = [r[0] for r in rs]
            cpus = [r[1] for r in rs]
            peaks = [r[2] for r in rs]
            print("%-8s %-8s wall median %6.2f s best %6.2f s, processor median %6.2f s, peak median %8d KB (%d runs)"
                  % (mode, name, statistics.median(walls), min(walls), statistics.median(cpus),
                     statistics.median(peaks), len(rs)))
        ours = statistics.median(r[0] for r in got["velmora"]) if got["velmora"] else None
        for peer, target in (("libvips", 1.0), ("numpy", 5.0)):
            if ours and got[peer]:
                theirs = statistics.median(r[0] for r in got[peer])
                print("%-8s %s / velmora: %.2f (target %.0f or more)" % (mode, peer, theirs / ours, target))
    print("load average after: %s" % open("/proc/loadavg").read().strip())


if sys.argv[1] == "make":
    make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
elif sys.argv[1] == "numpy":
    compose(sys.argv[2], int(sys.argv[3]), sys.argv[4])
else:
    run(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6:] or ("levels", "screened"))
