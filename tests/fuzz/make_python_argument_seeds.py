#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_python_arguments (corpus/python_arguments/)
in the harness's input layout: flags (bit k: lens value k is not a number,
bit 10: aspect given), ten doubles (focal, aperture, aspect, x and y offset,
distortion, squeeze, curvature x and y, quartic), integer flags (two bits
each for width, height, overscan x and y: not an integer, overflow), width,
height, direction (0 redistort, 1 undistort, else a length and text, also
read as write_stmap's compression and path),
overscan count, x and y, threads, the points' ndim, extents and dtype kind,
then the points."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "python_arguments")
os.makedirs(out, exist_ok=True)

NAN, INF = float("nan"), float("inf")
DEFAULT = dict(focal=35, aperture=36, aspect=0, x_offset=0, y_offset=0, distortion=0, squeeze=1,
               curvature_x=0, curvature_y=0, quartic=0)


def seed(name, lens=None, flags=0, int_flags=0, size=(16, 9), direction=b"\0", overscan=(2, 0, 0),
         threads=0, shape=(2, 2), kind=b"f", points=()):
    values = dict(DEFAULT, **(lens or {}))
    data = struct.pack("<H", flags)
    data += b"".join(struct.pack("<d", values[k]) for k in DEFAULT)
    data += bytes([int_flags]) + struct.pack("<qq", *size) + direction
    data += bytes([overscan[0]]) + struct.pack("<qqq", overscan[1], overscan[2], threads)
    data += bytes([len(shape)]) + b"".join(struct.pack("<q", e) for e in shape) + kind
    data += b"".join(struct.pack("<d", c) for c in points)
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


centre_and_corners = (8, 4.5, 0.5, 0.5, 15.5, 8.5, -3, 20)
seed("barrel", {"distortion": 0.1}, shape=(4, 2), points=centre_and_corners)
seed("undistort_overscan", {"distortion": -0.08, "quartic": 0.02}, direction=b"\1",
     overscan=(2, 3, 1), shape=(4, 2), points=centre_and_corners)
seed("everything", {"focal": 24, "aspect": 2, "x_offset": -1.1, "y_offset": 0.7,
                    "distortion": 0.1, "squeeze": 1.3, "curvature_x": 0.02,
                    "curvature_y": -0.01, "quartic": -0.004}, flags=1 << 10, size=(17, 7),
     threads=3, shape=(4, 2), points=centre_and_corners)
seed("folding", {"distortion": -0.5}, size=(64, 48), direction=b"\1", shape=(3, 2),
     points=(32, 24, 0.5, 0.5, 70, -10))
seed("overflowing_quartic", {"quartic": 1e37}, size=(9, 7), shape=(2, 2), points=(0.5, 0.5, 4.5, 3.5))
seed("tiny_focal", {"focal": 1e-30, "aperture": 1e30})
seed("zero_squeeze", {"squeeze": 0})
seed("nan_distortion", {"distortion": NAN})
seed("huge_offset", {"x_offset": 1e39})
seed("not_a_number", flags=1 << 3)
seed("zero_aspect", {"aspect": 0}, flags=1 << 10)
seed("width_overflow", int_flags=2, size=(2**62, 9))
seed("height_float", int_flags=4)
seed("too_large", size=(16385, 9))
seed("bad_direction", direction=b"\2\x07distort")
seed("lossy_compression", direction=b"\2\x05pxr24")
seed("path_with_nul", direction=b"\2\x05a\0.ex")
seed("bad_overscan", overscan=(2, -1, 0))
seed("overscan_one_item", overscan=(1, 0, 0))
seed("bad_threads", threads=-1)
seed("bad_shape", shape=(3, 3))
seed("complex_kind", kind=b"c")
seed("nan_point", shape=(2, 2), points=(1, 2, NAN, 3))
seed("point_beyond_float", shape=(1, 2), points=(1e39, 0))
seed("many_points", {"distortion": 0.2}, size=(1920, 1080), shape=(3000, 2),
     points=tuple(float(i % 2000) for i in range(6000)))
