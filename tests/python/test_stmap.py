# ST-maps: the layout and values against the points of the same lens, and bit
# for bit against the EXR that lensbend map writes.
import os
import subprocess
import tempfile

import numpy as np
import pytest

from conftest import FOLDING, LENSES, lens_options, pixel_centres, run_lensbend

f32 = np.float32


def st_of(points, width, height, overscan):
    """s and t of source points: x/W and (H - y)/H of the grown source, in
    double, rounded once."""
    ox, oy = overscan
    s = ((points[:, 0] + ox) / (width + 2.0 * ox)).astype(f32)
    t = (((height + oy) - points[:, 1]) / (height + 2.0 * oy)).astype(f32)
    return s, t


@pytest.mark.parametrize("overscan", [(0, 0), (3, 2)])
def test_redistort_map_is_the_forward_mapping_of_each_pixel_centre(mild, overscan):
    lens, width, height = mild
    st = lens.stmap(width, height, "redistort", overscan)
    assert st.dtype == np.float32 and st.shape == (height, width, 3)
    assert st.flags.c_contiguous and st.flags.owndata
    undistorted = lens.undistort_points(pixel_centres(width, height), width, height)
    s, t = st_of(undistorted, width, height, overscan)
    # Row 0 is the top row of the image: pixel (i, j) at st[j, i]. The map
    # takes s and t straight from the ray's tangents (one multiply and add in
    # double); through the point it is two more roundings in double, which
    # can move the final rounding to float by one step at most.
    for got, want in ((st[..., 0].ravel(), s), (st[..., 1].ravel(), t)):
        assert (np.abs(got - want) <= np.spacing(np.abs(want))).all()
    assert (st[..., 2] == 1).all()


def test_undistort_map_is_the_inverse_of_each_pixel_centre(mild):
    lens, width, height = mild
    st = lens.stmap(width, height, direction="undistort")
    distorted, ok = lens.distort_points(pixel_centres(width, height), width, height)
    assert ok.all()
    s, t = st_of(distorted, width, height, (0, 0))
    assert np.array_equal(st[..., 0].ravel(), s) and np.array_equal(st[..., 1].ravel(), t)
    assert (st[..., 2] == 1).all()


def test_flags_of_a_folding_lens():
    lens, width, height = FOLDING
    redistort = lens.stmap(width, height)
    undistort = lens.stmap(width, height, "undistort")
    _, ok = lens.distort_points(pixel_centres(width, height), width, height)
    assert np.array_equal(undistort[..., 2].ravel(), ok.astype(f32))
    # The corners lie beyond the fold, the centre does not.
    for st in (redistort, undistort):
        alpha = st[..., 2]
        assert set(np.unique(alpha)) == {0.0, 1.0}
        assert alpha[0, 0] == 0 and alpha[-1, -1] == 0 and alpha[height // 2, width // 2] == 1


def test_every_thread_count_gives_the_same_bits():
    lens = LENSES["everything"][0]
    for direction in ("redistort", "undistort"):
        one = lens.stmap(301, 97, direction, threads=1)
        for threads in (0, 3, 64):
            assert np.array_equal(one.view(np.uint32),
                                  lens.stmap(301, 97, direction, threads=threads).view(np.uint32))


def read_exr(path):
    """R, G and A of an EXR as float32 (H, W, 3), read by OpenEXR (the helper
    QLB_EXR_PLANES writes the channels' raw floats)."""
    run = subprocess.run([os.environ["QLB_EXR_PLANES"], path], capture_output=True, timeout=60)
    assert run.returncode == 0, run.stderr.decode()
    header, data = run.stdout.split(b"\n", 1)
    width, height = map(int, header.split())
    return np.frombuffer(data, dtype="<f4").reshape(height, width, 3)


EXR_CASES = [
    ("barrel", "redistort", (0, 0)),
    ("everything", "redistort", (0, 0)),
    ("everything", "undistort", (0, 0)),
    ("offset centre", "redistort", (5, 3)),
    ("anamorphic", "undistort", (2, 1)),
]


@pytest.mark.parametrize("name, direction, overscan", EXR_CASES)
def test_equal_to_the_exr_of_lensbend_map(name, direction, overscan):
    lens, width, height = LENSES[name]
    width, height = width * 5, height * 5
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "map.exr")
        args = ["map", "--direction", direction, "-o", path] + lens_options(lens, width, height)
        if overscan != (0, 0):
            args += ["--overscan", "%d,%d" % overscan]
        status, _, err = run_lensbend(args)
        assert status == 0, err
        exr = read_exr(path)
    st = lens.stmap(width, height, direction, overscan)
    assert exr.shape == st.shape
    assert np.array_equal(exr.view(np.uint32), st.view(np.uint32))
