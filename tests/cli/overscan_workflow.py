#!/usr/bin/env python3
"""The overscan workflow as a pipeline runs it, and the JSON it reads.

`lensbend info --json` is parsed with Python's own (strict) JSON reader: its
keys and their types. Then the three commands of the workflow for a barrel
lens: the overscan that `info` reports, `render --enable off --overscan` (the
undistorted CG), `map --direction redistort --overscan`, and a compositing
tool, `oiiotool --st_warp:flip_t=1`, redistorts the one with the other. The
result must be the shader's own render of that lens, with no black edge.

"Matches" is measured as in the map's own test: the share of pixels whose
largest channel differs by more than half the range (a pixel of the wrong
colour, not a softer edge: the render point-samples each pixel centre, the
warp filters around the same point) and the mean difference. The same warp
against a render of a lens a little off (distortion 0.09 for 0.1) must be
told apart by far. "No black edge": no pixel darker than the chart's darkest
colour (its lines, 13 of 255), which only samples from beyond the source can
make with a triangle filter (it does not ring); without overscan the same
warp has thousands.

usage: overscan_workflow.py LENSBEND OIIOTOOL
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

LENSBEND = None
OIIOTOOL = None
W, H = 640, 360
BARREL = ["--width", str(W), "--height", str(H), "--distortion", "0.1"]


def lensbend(*args, status=0):
    run = subprocess.run([LENSBEND, *args], capture_output=True, text=True)
    if run.returncode != status:
        raise AssertionError(f"lensbend {' '.join(args)}: exit {run.returncode}\n{run.stderr}")
    return run


def strict_json(text):
    def no_constant(name):
        raise ValueError(f"not a JSON number: {name}")
    return json.loads(text, parse_constant=no_constant)


def read_rgb(path, directory):
    """8-bit RGB pixels of an image, through oiiotool's PPM writer."""
    ppm = os.path.join(directory, os.path.basename(path) + ".ppm")
    subprocess.run([OIIOTOOL, path, "-d", "uint8", "-o", ppm], check=True)
    with open(ppm, "rb") as f:
        data = f.read()
    magic, width, height, _, pixels = data.split(maxsplit=4)
    assert magic == b"P6"
    return int(width), int(height), pixels[: int(width) * int(height) * 3]


def compare(a, b):
    """(share of pixels of the wrong colour, mean channel difference)."""
    assert a[:2] == b[:2], (a[:2], b[:2])
    pa, pb = a[2], b[2]
    wrong, total = 0, 0
    for k in range(0, len(pa), 3):
        d = [abs(pa[k + c] - pb[k + c]) for c in range(3)]
        wrong += max(d) > 128
        total += sum(d)
    return wrong / (len(pa) // 3), total / len(pa)


def darker_than_the_chart(image):
    p = image[2]
    return sum(1 for k in range(0, len(p), 3) if max(p[k : k + 3]) < 13)


class InfoJson(unittest.TestCase):
    def test_keys_and_types(self):
        report = strict_json(lensbend("info", "--json", *BARREL).stdout)
        version = lensbend("--version").stdout.split("\n")[0].split()[1]
        self.assertEqual(report["version"], version)
        for side in ("left", "right", "bottom", "top"):
            self.assertIsInstance(report["overscan"][side], int)
            self.assertGreater(report["overscan"][side], 0)
        x, y = report["render_overscan"]["x"], report["render_overscan"]["y"]
        self.assertEqual(x, max(report["overscan"]["left"], report["overscan"]["right"]))
        camera = report["overscan_camera"]
        self.assertEqual((camera["width"], camera["height"]), (W + 2 * x, H + 2 * y))
        for key in ("aperture", "aspect", "x_offset", "y_offset", "focal"):
            self.assertIsInstance(camera[key], (int, float))
        self.assertAlmostEqual(camera["aperture"], 36 * (W + 2 * x) / W, places=5)
        self.assertEqual(report["folds"], "none")
        self.assertEqual(report["fold_fraction"], 0)
        self.assertGreater(report["max_displacement_px"], 0)
        self.assertIsNone(report["fold_radius_px"])  # this barrel never folds

    def test_a_folding_lens(self):
        run = lensbend("info", "--json", "--width", "192", "--height", "108", "--distortion", "-0.5")
        report = strict_json(run.stdout)
        self.assertEqual(report["folds"], "frame")
        self.assertTrue(0 < report["fold_fraction"] < 1)
        self.assertGreater(report["fold_radius_px"], 0)
        self.assertIn("warning: the lens folds inside the frame", run.stderr)


class OverscanWorkflow(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def warp(self, source, stmap, name):
        # oiiotool makes the result the size of the source; the map's W x H
        # is its top-left corner.
        out = self.path(name)
        subprocess.run([OIIOTOOL, source, stmap, "--st_warp:flip_t=1:filter=triangle",
                        "--cut", f"{W}x{H}+0+0", "-o", out], check=True)
        return read_rgb(out, self.dir)

    def test_render_map_warp_is_the_shaders_render(self):
        report = strict_json(lensbend("info", "--json", *BARREL).stdout)
        overscan = f"{report['render_overscan']['x']},{report['render_overscan']['y']}"

        lensbend("render", "--enable", "off", "--width", str(W), "--height", str(H),
                 "--overscan", overscan, "-o", self.path("cg.png"))
        lensbend("map", "--direction", "redistort", *BARREL, "--overscan", overscan,
                 "-o", self.path("redistort.exr"))
        lensbend("render", *BARREL, "-o", self.path("shader.png"))
        lensbend("render", "--width", str(W), "--height", str(H), "--distortion", "0.09",
                 "-o", self.path("other.png"))
        cg = read_rgb(self.path("cg.png"), self.dir)
        self.assertEqual(cg[:2], (report["overscan_camera"]["width"],
                                  report["overscan_camera"]["height"]))

        warped = self.warp(self.path("cg.png"), self.path("redistort.exr"), "warped.png")
        shader = read_rgb(self.path("shader.png"), self.dir)
        wrong, mean = compare(warped, shader)
        other_wrong, other_mean = compare(warped, read_rgb(self.path("other.png"), self.dir))
        print(f"warp against the shader: {wrong:.4f} of the pixels wrong, mean {mean:.2f}; "
              f"against distortion 0.09: {other_wrong:.4f}, mean {other_mean:.2f}")
        self.assertLess(wrong, 0.01)
        self.assertLess(mean, 8)
        self.assertGreater(other_wrong, 3 * wrong)
        self.assertEqual(darker_than_the_chart(warped), 0)

        # The same without overscan: the black edge this workflow prevents.
        lensbend("render", "--enable", "off", "--width", str(W), "--height", str(H),
                 "-o", self.path("cg0.png"))
        lensbend("map", "--direction", "redistort", *BARREL, "-o", self.path("redistort0.exr"))
        edged = self.warp(self.path("cg0.png"), self.path("redistort0.exr"), "edged.png")
        self.assertGreater(darker_than_the_chart(edged), 1000)


if __name__ == "__main__":
    LENSBEND, OIIOTOOL = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
