#!/usr/bin/env python3
"""Reference shapes of the geometric drawing tools, written from the
formulas alone: reads one case a line from stdin ("op arg ...") and prints
its vertex lists a line ("x,y,s x,y,s ...|..." ; "-" for nothing drawn)."""
import math
import sys

import numpy as np

F = np.float32
MAXR = 1 << 20


def trunc(v):
    return int(float(v))


def walk(cx, cy, r, e):
    if r < 1 or r > MAXR:
        return []
    s = r // 100 + 1 if r <= 2000 else 20
    x, y, d = 0, r, 2 * (1 - r)
    lim = trunc(r * 0.7071067811865476) + 1
    pts, i = [], 0
    while True:
        if i % s == 0:
            pts.append((x, y))
        i += 1
        if x >= lim or y <= lim:
            break
        if d < 0 and d + y < 0:
            x += 1
            d += 2 * x + 1
        elif (d < 0 and d + y >= 0) or d == 0 or (d > 0 and d - x <= 0):
            x += 1
            y -= 1
            d += 2 * (x - y + 1)
        else:
            y -= 1
            d -= 2 * y + 1
    k = len(pts)
    out = [None] * (8 * k)
    for i in range(k):
        j = k - 1 - i
        xi, yi = pts[i]
        xj, yj = pts[j]
        out[i] = (cx + xi + e, cy + yi + e)
        out[k + i] = (cx + yj + e, cy + xj + e)
        out[2 * k + i] = (cx + yi + e, cy - xi)
        out[3 * k + i] = (cx + xj + e, cy - yj)
        out[4 * k + i] = (cx - xi, cy - yi)
        out[5 * k + i] = (cx - yj, cy - xj)
        out[6 * k + i] = (cx - yi, cy + xi + e)
        out[7 * k + i] = (cx - xj, cy + yj + e)
    return out


def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def circle_d(a, b):
    dx, dy = a[0] - b[0], a[1] - b[1]
    dx = dx + (1 if dx > 0 else -1 if dx < 0 else 0)
    dy = dy + (1 if dy > 0 else -1 if dy < 0 else 0)
    D = trunc(math.sqrt(dx * dx + dy * dy))
    e = 1 if D % 2 == 0 else 0
    cx, cy = cdiv(a[0] + b[0], 2), cdiv(a[1] + b[1], 2)
    r = trunc(math.sqrt((cx - a[0]) ** 2 + (cy - a[1]) ** 2))
    if r < 1:
        return []
    return [[(x, y, b[2]) for x, y in walk(cx, cy, r, e)]]


def fdiv(a, b):
    try:
        return a / b
    except ZeroDivisionError:
        if a == 0 or math.isnan(a):
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1, b)


def centre(p1, p2, p3):
    x1, y1, x2, y2, x3, y3 = p1[0], p1[1], p2[0], p2[1], p3[0], p3[1]
    if (x1 == x2 == x3) or (y1 == y2 == y3):
        return None
    ax, bx, ay, by = float(x2 - x1), float(x2 - x3), float(y2 - y1), float(y2 - y3)
    q = fdiv(ax, ay) - fdiv(bx, by)
    if abs(q) < 0.1:
        return None
    ax, bx, ay, by = [v if v != 0 else 1e-6 for v in (ax, bx, ay, by)]
    t = (y2 + y3) / 2 + (bx / by) * (x2 + x3) / 2 - (y1 + y2) / 2 - (ax / ay) * (x1 + x2) / 2
    cx = t * (ay * by / (bx * ay - ax * by))
    cy = -(bx / by) * cx + (y2 + y3) / 2 + (bx / by) * (x2 + x3) / 2
    if not (math.isfinite(cx) and math.isfinite(cy)):
        return None
    rx, ry = trunc(cx + 0.5), trunc(cy + 0.5)
    if abs(rx) > (1 << 30) or abs(ry) > (1 << 30):
        return None
    return (rx, ry)


def arc_r(c, p1, p2, mode, ctl):
    r = trunc(math.hypot(c[0] - p1[0], c[1] - p1[1]))
    if r < 1 or r > 50000:
        return []
    v = [list(p) for p in walk(c[0], c[1], r, 0)]
    dv = lambda a, b: abs(a[0] - b[0]) + abs(a[1] - b[1])
    s = min(range(len(v)), key=lambda i: (dv(v[i], p2), i))
    e = min(range(len(v)), key=lambda i: (dv(v[i], p1), i))
    if mode == 158 and ctl:
        s, e = e, s
    if mode == 160:
        v[s] = [p2[0], p2[1]]
        v[e] = [p1[0], p1[1]]
    v = [(x, y, p2[2]) for x, y in v]
    if e < s:
        return [v[s:] + v[:e + 1]]
    return [v[s:e + 1]]


def ang(c, p):
    if p[1] == c[1]:
        return math.pi / 2 if p[0] < c[0] else -math.pi / 2
    return math.atan2(-(p[0] - c[0]), p[1] - c[1])


def ellipse(q0, q1, r=None):
    a, b = abs(q1[0] - q0[0]) // 2, abs(q1[1] - q0[1]) // 2
    if a == 0 or b == 0:
        return []
    cx, cy = cdiv(q0[0] + q1[0], 2), cdiv(q0[1] + q1[1], 2)
    a2, b2 = float(a * a), float(b * b)
    x, y = 0.0, float(b)
    Q = [(cx, cy + b)]
    d1 = b2 - a2 * b + a2 / 4
    while a2 * y - a2 / 2 > b2 * (x + 1):
        if d1 < 0:
            d1 += b2 * (2 * x + 3)
            x += 1
        else:
            d1 += b2 * (2 * x + 3) + a2 * (2 - 2 * y)
            x += 1
            y -= 1
        Q.append((cx + int(x), cy + int(y)))
    d2 = b2 * x * x + b2 * x + b2 / 4 + a2 * (y - 1) ** 2 - a2 * b2
    while y > 0:
        if d2 < 0:
            d2 += b2 * (2 * x + 2) + a2 * (3 - 2 * y)
            x += 1
        else:
            d2 += a2 * (2 - 2 * y)
        y -= 1
        Q.append((cx + int(x), cy + int(y)))
    q = len(Q)
    v = list(Q)
    v += [(Q[q - 1 - i][0], 2 * cy - Q[q - 1 - i][1]) for i in range(q)]
    v += [(2 * cx - Q[i][0], 2 * cy - Q[i][1]) for i in range(q)]
    v += [(2 * cx - Q[q - 1 - i][0], Q[q - 1 - i][1]) for i in range(q)]
    if r is not None:
        Cx = min(q0[0], q1[0]) + abs(q1[0] - q0[0]) / 2.0
        Cy = min(q0[1], q1[1]) + abs(q1[1] - q0[1]) / 2.0
        rot = math.atan2(Cy - r[1], Cx - r[0]) - math.atan2(Cy - q1[1], Cx - q1[0])
        if not abs(math.fmod(rot, math.pi)) < 0.08726646259971647:
            out, lx, ly = [], -1000, -1000
            for px, py in v:
                if (px - lx) ** 2 + (py - ly) ** 2 <= 10:
                    continue
                lx, ly = px, py
                dx, dy = px - Cx, py - Cy
                out.append((trunc(Cx + dx * math.cos(rot) - dy * math.sin(rot)),
                            trunc(Cy + dx * math.sin(rot) + dy * math.cos(rot))))
            v = out
    return [[(x, y, q1[2]) for x, y in v]]


def flerp(t, a, b, p, q):
    f = F(F(b - t) / F(b - a)) if b != a else (F(np.inf) if F(b - t) != 0 else F(np.nan))
    with np.errstate(all="ignore"):
        return [F(F(f * p[i]) + F(F(F(1) - f) * q[i])) for i in range(3)]


def spline_eval(t, kn, cv, n, g, stage):
    g = min(g, n - 1)
    i0 = 0
    while i0 < n and kn[i0] < t:
        i0 += 1
    i1 = i0
    while i1 < n and kn[i1] == t:
        i1 += 1
    j = i1 - 1
    lo, hi, k = j - g, j + 1 + g, g + 1
    w = {}
    if stage:
        m = 0
        if lo < 0:
            m = g - j
            if hi < g:
                m += g - hi
                hi = g
            lo = 0
        if hi > n:
            m += hi - n
            hi = n
            if n - max(lo, 0) < g:
                m += max(lo, 0) + g - n
                lo = n - g
        for i in range(lo, hi + 1):
            w[i] = list(cv[i])
        for r in range(1, g + 1):
            for mm in range(lo, hi - r + 1):
                w[mm] = flerp(t, kn[mm], kn[mm + r], w[mm], w[mm + 1])
        nb = k - m
    else:
        nb = k - (i1 - i0)
        if lo < 0:
            nb += lo
            lo = 0
        for i in range(lo, lo + nb + 1):
            w[i] = list(cv[i])
        nb = max(nb, 0)
    for r in range(nb):
        for mm in range(nb - 1, r - 1, -1):
            idx = lo + mm
            w[idx + 1] = flerp(t, kn[idx], kn[idx + k - r], w[idx], w[idx + 1])
    return w[lo + nb]


def spline(pts, mode):
    if len(pts) < 2:
        return []
    if len(pts) == 2:
        return [pts]
    g = 2 if mode == 1 else 1
    stage = mode != 2
    P = list(pts) + ([pts[-1]] if mode == 2 else [])
    n = len(P)
    kn = [F(F(i) / F(n - 1)) for i in range(n)] + [F(999999995904.0)]
    cv = [[F(p[0]), F(p[1]), F(p[2])] for p in P] + [[F(0)] * 3]
    varying = any(P[i][2] != P[i - 1][2] for i in range(1, n))
    L = sum(math.hypot(P[i][0] - P[i - 1][0], P[i][1] - P[i - 1][1]) for i in range(1, n))
    dt = min(max(8.0 / (0.1 + L), 0.001), 0.1)
    out, t = [], F(0)
    while t < 1.0:
        v = spline_eval(t, kn, cv, n, g, stage)
        s = trunc(v[2]) if varying else P[0][2]
        out.append((trunc(v[0]), trunc(v[1]), 1 if s < 2 else s))
        t = F(float(t) + dt)
    if stage:
        out.append(pts[-1])
    return [out]


def bspline(pts, closed):
    if len(pts) < 2:
        return []
    if len(pts) == 2:
        return [pts]
    P = list(pts) + ([pts[0], pts[1]] if closed else [])
    segs = len(pts) if closed else len(pts) - 2
    out, last, added = [], None, False
    for i in range(segs):
        t = 0.0
        while t <= 1:
            w0, w1, w2 = (1 - t) ** 2 / 2, (1 - t) * t + 0.5, t * t / 2
            p = tuple(trunc(w0 * P[i][c] + w1 * P[i + 1][c] + w2 * P[i + 2][c] + 0.5) for c in range(3))
            if i == 0 and t == 0 and not closed:
                p = pts[0]
            last, added = p, False
            if not out or (p[0] != out[-1][0] and p[1] != out[-1][1]):
                out.append(p)
                added = True
            t += 0.01
    if not added and (out[-1][0], out[-1][1]) != (last[0], last[1]):
        out.append(last)
    return [out[1:-1]] if closed else [out]


def snap(x, y, x0, y0):
    dx, dy = x - x0, y - y0
    th = (math.pi / 2 if dx < 0 else -math.pi / 2) if dy == 0 else math.atan2(-dx, dy)
    g = trunc(180 * th / math.pi + 360)
    m = g % 15
    phi = math.radians(g - m if m < 8 else g + 15 - m)
    rho = math.sqrt(dx * dx + dy * dy)
    return trunc(x0 - rho * math.sin(phi) + 0.5), trunc(y0 + rho * math.cos(phi) + 0.5)


def intersect(p1, p2, p3, p4):
    (x1, y1), (x2, y2), (x3, y3), (x4, y4) = p1, p2, p3, p4
    a1, b1, c1 = y2 - y1, x1 - x2, x2 * y1 - x1 * y2
    r3, r4 = a1 * x3 + b1 * y3 + c1, a1 * x4 + b1 * y4 + c1
    if r3 != 0 and r4 != 0 and (r3 > 0) == (r4 > 0):
        return None
    a2, b2, c2 = y4 - y3, x3 - x4, x4 * y3 - x3 * y4
    r1, r2 = a2 * x1 + b2 * y1 + c2, a2 * x2 + b2 * y2 + c2
    if r1 != 0 and r2 != 0 and (r1 > 0) == (r2 > 0):
        return None
    den = a1 * b2 - a2 * b1
    if den == 0:
        return None
    off = abs(den) // 2
    num = b1 * c2 - b2 * c1
    x = cdiv(num - off if num < 0 else num + off, den)
    num = a2 * c1 - a1 * c2
    y = cdiv(num - off if num < 0 else num + off, den)
    return x, y


def clip(w, h, x0, y0, x1, y1):
    inside = lambda x, y: 0 <= x < w and 0 <= y < h
    i0, i1 = inside(x0, y0), inside(x1, y1)
    if i0 and i1:
        return 0, (x0, y0, x1, y1)
    if (x0 < 0 and x1 < 0) or (y0 < 0 and y1 < 0) or (x0 >= w and x1 >= w) or (y0 >= h and y1 >= h):
        return -1, (x0, y0, x1, y1)
    edges = [((0, 0), (w - 1, 0)), ((w - 1, 0), (w - 1, h - 1)), ((0, h - 1), (w - 1, h - 1)), ((0, 0), (0, h - 1))]
    found = [p for p in (intersect((x0, y0), (x1, y1), a, b) for a, b in edges) if p]
    f = found + [(0, 0)] * 4
    if not i0 and not i1:
        if not found:
            return -1, (f[0][0], f[0][1], f[0][0], f[0][1])
        return 3, (f[0][0], f[0][1], f[1][0], f[1][1])
    if i0:
        return 2, (x0, y0) + (f[0] if found else (x1, y1))
    return 1, (f[0] if found else (x0, y0)) + (x1, y1)


def regpoly(n, c, k, star):
    r = math.sqrt((c[0] - k[0]) ** 2 + (c[1] - k[1]) ** 2)
    step, a0 = 2 * math.pi / n, math.atan2(k[1] - c[1], k[0] - c[0])
    v = []
    for i in range(n):
        a = step * i + a0
        if star:
            v.append((trunc(c[0] + r * math.cos(a)), trunc(c[1] + r * math.sin(a)), k[2]))
            b = a + step / 2
            v.append((trunc(c[0] + r / 2.5 * math.cos(b)), trunc(c[1] + r / 2.5 * math.sin(b)), c[2]))
        else:
            v.append((trunc(c[0] + r * math.cos(a) + 0.5), trunc(c[1] + r * math.sin(a) + 0.5), k[2]))
    return [v + [v[0]]]


def pts_of(a):
    return [tuple(a[i:i + 3]) for i in range(0, len(a), 3)]


def mirror(c, p):
    return (2 * c[0] - p[0], 2 * c[1] - p[1], p[2])


def run(op, a):
    if op in ("regpoly", "star"):
        p = pts_of(a[1:])
        return regpoly(a[0], p[0], p[1], op == "star")
    if op == "circleD":
        p = pts_of(a)
        return circle_d(p[0], p[1])
    if op == "circleR":
        p = pts_of(a)
        return circle_d(mirror(p[0], p[1]), p[1])
    if op == "circle3P":
        p = pts_of(a)
        c = centre(p[2], p[1], p[0])
        return circle_d(mirror(c, p[2]), p[2]) if c else []
    if op == "arcR":
        p = pts_of(a[2:])
        return arc_r(p[0], p[1], p[2], a[0], a[1])
    if op == "arc3P":
        p = pts_of(a[2:])
        c = centre(p[0], p[2], p[1])
        if not c:
            return []
        p0, p1 = p[0], p[1]
        a0, a1, a2 = ang(c, p0), ang(c, p1), ang(c, p[2])
        if (a0 > a1 and a1 < a2 < a0) or (a0 <= a1 and (a2 < a0 or a2 > a1)):
            p0, p1 = p1, p0
        return arc_r(c, p0, (p1[0], p1[1], p[2][2]), a[0], a[1])
    if op == "ellipseA":
        p = pts_of(a)
        return ellipse(p[0], p[1], p[2] if len(p) > 2 else None)
    if op == "ellipseC":
        p = pts_of(a)
        k = p[1]
        q0 = mirror(p[0], k)
        return ellipse((q0[0], q0[1], k[2]), k, p[2] if len(p) > 2 else None)
    if op == "spline":
        return spline(pts_of(a[1:]), a[0])
    if op == "curve":
        p = pts_of(a)
        if len(p) >= 3:
            p[1], p[2] = p[2], p[1]
        return spline(p, 1)
    if op == "bspline":
        return bspline(pts_of(a[1:]), a[0] & 0x20)
    if op == "centre":
        p = pts_of(a)
        c = centre(p[0], p[1], p[2])
        return [[(c[0], c[1], 0)]] if c else []
    if op == "snap":
        x, y = snap(*a)
        return [[(x, y, 0)]]
    if op == "intersect":
        r = intersect((a[0], a[1]), (a[2], a[3]), (a[4], a[5]), (a[6], a[7]))
        return [[(r[0], r[1], 1)]] if r else []
    if op == "clip":
        r, p = clip(*a)
        return [[(p[0], p[1], r), (p[2], p[3], r)]]
    raise SystemExit("unknown case " + op)


def main():
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        lists = run(f[0], [int(x) for x in f[1:]])
        lists = [l for l in lists if l]
        print("|".join(" ".join("%d,%d,%d" % v for v in l) for l in lists) if lists else "-")
        sys.stdout.flush()


main()
