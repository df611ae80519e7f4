#!/usr/bin/python3
"""An independent model of the frame effect's indexed pass.

Usage: frame_ref.py in_path out_path

in_path holds a JSON record:
  "pixels": rows of colour indices (no mask, no protection, no repeat view),
  "round": 1 round distances, 0 square,
  "shape": the half-widths of window lines 0 .. 2r (r = the largest width),
  "width", "target": the table's n x n widths and targets (row = framed
  colour, column = neighbour colour).
out_path receives the framed rows, one line of digits per row (colours
below 10).

Rows are framed top to bottom, in place: a pixel painted in a row below is
seen by the rows framed later. For each framed colour in index order and
each pixel of that colour in the row (left to right), the run rules pick
the straight borders and the corner quadrants; a pixel within the cell's
width takes the cell's target, and a pixel grown into the framed colour is
marked and never counts as that colour again in this run.
"""
import json
import math
import sys


def main():
    with open(sys.argv[1]) as f:
        fixture = json.load(f)
    a = [list(row) for row in fixture["pixels"]]
    h, w = len(a), len(a[0])
    width, target, shape = fixture["width"], fixture["target"], fixture["shape"]
    n = len(width)
    r = (len(shape) - 1) // 2

    def dist(dx, dy):
        if fixture["round"]:
            return int(math.sqrt(dx * dx + dy * dy) + 0.5)
        return max(dx, dy)

    marked = [[False] * w for _ in range(h)]
    framed = [k for k in range(n) if any(width[k][c] > 0 for c in range(n) if c != k)]

    def is_k(x, y, k):
        return 0 <= x < w and 0 <= y < h and a[y][x] == k and not marked[y][x]

    def paint(k, x, y, d):
        if not (0 <= x < w and 0 <= y < h):
            return
        c = a[y][x]
        if c == k or c >= n or width[k][c] == 0 or d > width[k][c]:
            return
        a[y][x] = target[k][c]
        if target[k][c] == k:
            marked[y][x] = True

    def straight(k, x, y, sx, sy):
        for d in range(1, r + 1):
            paint(k, x + sx * d, y + sy * d, d)

    def quadrant(k, x, y, sx, sy):
        for dy in range(0, r + 1):
            line = r + sy * dy
            for dx in range(0, shape[line] + 1):
                paint(k, x + sx * dx, y + sy * dy, dist(dx, dy))

    for y in range(h):
        for k in framed:
            for x in range(w):
                if not is_k(x, y, k):
                    continue
                left, right = is_k(x - 1, y, k), is_k(x + 1, y, k)
                up, down = is_k(x, y - 1, k), is_k(x, y + 1, k)
                if left and right:
                    if not up:
                        straight(k, x, y, 0, -1)
                    if not down:
                        straight(k, x, y, 0, 1)
                    continue
                if left:
                    sides = [1]
                else:
                    sides = [-1] if right else [-1, 1]
                for sx in sides:
                    straight(k, x, y, sx, 0)
                    if not up:
                        quadrant(k, x, y, sx, -1)
                    if not down:
                        quadrant(k, x, y, sx, 1)

    with open(sys.argv[2], "w") as f:
        f.write("".join("".join(str(v) for v in row) + "\n" for row in a))


if __name__ == "__main__":
    main()
