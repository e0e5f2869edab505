#!/usr/bin/env python3
"""Writes bend_cases.txt: eye rays and the bent directions they must give.

An independent reference: every single-precision operation is done in
double (exact for one +, -, *, /, sqrt of two floats) and rounded to the
nearest float, in the order the model fixes. Run it again only to add cases;
the committed table is what the tests read.

Line format (hex floats, then the expected bits of the bent camera-space
direction):
  F A R Ox Oy  k s cx cy q  dx dy dz  bits_x bits_y bits_z
"""
import math
import random
import struct
import sys


def f32(x):
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def coefficients(F, A, R, Ox, Oy, k, s, cx, cy, q):
    H = f32(A / R)
    D = f32(f32(math.sqrt(f32(f32(H * H) + f32(A * A)))) * 0.5)
    c = {}
    c["nox"] = f32(Ox / D)
    c["nfw"] = f32(A / D)
    c["nfh"] = f32(H / D)
    c["noy"] = f32(Oy / D)
    c["thx"] = f32(f32(A * 0.5) / F)
    c["thy"] = f32(f32(A / f32(R * 2.0)) / F)
    c["cx"] = [f32(k / s), f32(f32(cx + k) / s), f32(q / s), f32(f32(q * 2.0) / s), f32(q / s)]
    c["cy"] = [f32(cy + k), k, q, f32(q * 2.0), q]
    return c


def poly(uu, vv, t):
    p = f32(f32(uu * t[0]) + 1.0)
    p = f32(p + f32(vv * t[1]))
    p = f32(p + f32(f32(uu * uu) * t[2]))
    p = f32(p + f32(f32(uu * t[3]) * vv))
    p = f32(p + f32(f32(vv * vv) * t[4]))
    return p


def bend(c, dx, dy, dz):
    u = f32(f32(f32(f32(-f32(dx / dz)) / c["thx"]) * c["nfw"]) * 0.5)
    u = f32(u - c["nox"])
    v = f32(f32(f32(f32(-f32(dy / dz)) / c["thy"]) * c["nfh"]) * 0.5)
    v = f32(v - c["noy"])
    uu = f32(u * u)
    vv = f32(v * v)
    px = poly(uu, vv, c["cx"])
    py = poly(uu, vv, c["cy"])
    x = f32(f32(f32(f32(f32(px * u) + c["nox"]) * 2.0) / c["nfw"]) * c["thx"])
    y = f32(f32(f32(f32(f32(py * v) + c["noy"]) * 2.0) / c["nfh"]) * c["thy"])
    n = f32(math.sqrt(f32(f32(f32(y * y) + f32(x * x)) + 1.0)))
    f = f32(1.0 / n)
    return f32(x * f), f32(y * f), -f


def rnd(lo, hi):
    return f32(random.uniform(lo, hi))


def main():
    random.seed(20261222)
    rows = []
    # Worked examples: focal 1, aperture 2, aspect 1; distortion 0.1, squeeze 1
    # and 2; ray (1, 0, -1).
    rows.append((1.0, 2.0, 1.0, 0.0, 0.0, f32(0.1), 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, -1.0))
    rows.append((1.0, 2.0, 1.0, 0.0, 0.0, f32(0.1), 2.0, 0.0, 0.0, 0.0, 1.0, 0.0, -1.0))
    for i in range(400):
        F = rnd(8.0, 120.0)
        A = rnd(8.0, 40.0)
        R = rnd(1.0, 2.4)
        Ox = rnd(-2.0, 2.0) if i % 3 else 0.0
        Oy = rnd(-2.0, 2.0) if i % 3 else 0.0
        k = rnd(-0.5, 0.5)
        s = rnd(0.5, 2.0) if i % 4 else 1.0
        s = -s if i % 17 == 0 else s
        cx = rnd(-0.3, 0.3) if i % 2 else 0.0
        cy = rnd(-0.3, 0.3) if i % 2 else 0.0
        q = rnd(-0.2, 0.2) if i % 5 else 0.0
        # A ray through the frame (a little beyond it), scaled arbitrarily; a
        # few point along positive z.
        X = rnd(-0.6, 0.6) * A
        Y = rnd(-0.6, 0.6) * A / R
        scale = rnd(0.01, 50.0)
        dz = -F * scale if i % 23 else F * scale
        rows.append((F, A, R, Ox, Oy, k, s, cx, cy, q, f32(X * scale), f32(Y * scale), f32(dz)))
    out = sys.stdout
    out.write("# F A R Ox Oy  k s cx cy q  dx dy dz  expected bits x y z (camera space)\n")
    for row in rows:
        row = [f32(v) for v in row]
        c = coefficients(*row[:10])
        bent = bend(c, *row[10:])
        if not all(math.isfinite(b) for b in bent):
            continue
        out.write(" ".join(float(v).hex() for v in row))
        out.write("  " + " ".join("%08x" % bits(b) for b in bent) + "\n")


if __name__ == "__main__":
    main()
