#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_module (corpus/module/) in the harness's
input layout: flags, camera, three blocks with tag kinds, mi_phen_eval
answers, new values for a re-initialisation (flag 0x40), then rays
(selector, direction, origin[, enable answer])."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "module")
os.makedirs(out, exist_ok=True)

f32 = lambda x: struct.pack("<f", x)
u32 = lambda x: struct.pack("<I", x & 0xFFFFFFFF)
NAN, INF = float("nan"), float("inf")


def block(k, s, cx, cy, q, enable=1, tags=(0,) * 6):
    return b"".join(f32(v) for v in (k, s, cx, cy, q)) + u32(enable) + bytes(tags)


def seed(name, flags, camera, blocks, answers=(0,) * 6, null_mask=0, rays=(), reinit=()):
    data = bytes([flags])
    data += b"".join(f32(v) for v in camera[:5]) + u32(640) + u32(480)
    for b in blocks:
        data += b
    data += b"".join(u32(a) for a in answers) + bytes([null_mask])
    data += b"".join(f32(v) for v in reinit)  # flag 0x40: distortion, squeeze, quartic
    for select, d, o, *enable in rays:
        data += bytes([select]) + b"".join(f32(v) for v in d) + b"".join(f32(v) for v in o)
        if select & 0x80:
            data += u32(enable[0])
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


grid = [((x * 0.2, y * 0.15, -1.0), (0.0, 0.0, 0.0)) for x in (-2, 0, 2) for y in (-2, 0, 2)]
typical = [block(-0.1, 1.2, 0.02, -0.01, 0.03), block(0.2, 0.7, 0.0, 0.05, -0.02),
           block(0.0, 1.0, 0.0, 0.0, 0.0)]
cam = (35.0, 36.0, 1.5, 0.1, -0.1)

seed("typical_two_instances", 0x30, cam, typical,
     rays=[(i % 3, d, o) for i, (d, o) in enumerate(grid)])
seed("disabled_rays", 0x00, cam, [block(0.3, 1.0, 0, 0, 0, enable=0)] + typical[1:],
     rays=[(0, d, (1.0, 2.0, 3.0)) for d, _ in grid])
attached_tags = (200, 0, 130, 250, 0, 220)
f = lambda x: struct.unpack("<I", f32(x))[0]
seed("attached_parameters", 0x31, cam, [block(0, 1, 0, 0, 0, tags=attached_tags)] + typical[1:],
     answers=(f(-0.2), 0, f(0.1), f(-0.05), 0, 1), null_mask=0x10,
     rays=[(0x80 | 0, grid[1][0], (0, 0, 0), i % 2) for i in range(4)])
seed("degenerate_directions", 0x10, cam, typical,
     rays=[(0, (0.0, 0.0, 0.0), (0, 0, 0)), (1, (NAN, 0.0, -1.0), (0, 0, 0)),
           (0, (INF, -INF, -1.0), (0, 0, 0)), (2, (0.5, 0.5, 0.0), (0, 0, 0)),
           (0, (1e38, -1e38, -1e-38), (0, 0, 0)), (1, (1e-45, 1e-45, -1e-45), (NAN, INF, 0))])
seed("degenerate_camera", 0x10, (0.0, INF, 0.0, NAN, -0.0),
     [block(NAN, 0.0, INF, -INF, 1e38)] + typical[1:], rays=[(i % 3, d, o) for i, (d, o) in enumerate(grid)])
seed("denormal_values", 0x10, (35.0, 1e-40, 1.5, 1e-44, -1e-39),
     [block(1e-42, 1e-39, -1e-41, 1e-45, 1e-38)] + typical[1:],
     rays=[(0, (1e-40, -1e-41, -1.0), (0, 0, 0)), (1, (0.3, 1e-39, -1e-40), (0, 0, 0))])
seed("no_host_functions", 0x06, cam, typical, rays=[(0, grid[0][0], (0, 0, 0))])
seed("reinitialised", 0x70, cam, typical, reinit=(0.3, 0.8, -0.05),
     rays=[(i % 3, d, o) for i, (d, o) in enumerate(grid)])
seed("executable_handle", 0x04, cam, typical, rays=[(1, grid[4][0], (0, 0, 0))])
