# Lens.write_stmap: the very file lensbend map writes, byte for byte, through
# the same writer (whole or not at all, errors naming the path).
import os
import stat

import numpy as np
import pytest

import qulensbend
from conftest import LENSES, lens_options, run_lensbend
from test_stmap import read_exr

CASES = [
    ("everything", "redistort", (0, 0), "zip"),
    ("everything", "undistort", (0, 0), "zip"),
    ("offset centre", "undistort", (5, 3), "zip"),
    ("anamorphic", "redistort", (2, 1), "piz"),
    ("curvature", "undistort", (0, 4), "none"),
    ("quartic", "redistort", (0, 0), "zips"),
    ("barrel", "undistort", (1, 1), "rle"),
]


@pytest.mark.parametrize("name, direction, overscan, compression", CASES)
def test_the_bytes_of_lensbend_map(tmp_path, name, direction, overscan, compression):
    lens, width, height = LENSES[name]
    # Large enough for many line blocks, and for OpenEXR's threads.
    width, height = width * 7, height * 9
    cli = str(tmp_path / "cli.exr")
    args = ["map", "--direction", direction, "--compression", compression, "-o", cli]
    args += lens_options(lens, width, height) + ["--overscan", "%d,%d" % overscan]
    status, _, err = run_lensbend(args)
    assert status == 0, err
    python = tmp_path / "python.exr"
    assert lens.write_stmap(python, width, height, direction, overscan,
                            compression=compression) is None
    assert python.read_bytes() == open(cli, "rb").read()
    # And what it holds is the map.
    st = lens.stmap(width, height, direction, overscan)
    assert np.array_equal(read_exr(str(python)).view(np.uint32), st.view(np.uint32))


def test_a_frame_of_an_animated_lens(tmp_path):
    # lensbend map --frames names each map's frame in its header; so does
    # frame=.
    (tmp_path / "zoom.csv").write_text("frame,focal,distortion\n1041,30,0.04\n-7,40,0.05\n")
    status, _, err = run_lensbend(["map", "--direction", "undistort", "--width", 48, "--height", 27,
                                   "--frames", tmp_path / "zoom.csv",
                                   "-o", tmp_path / "cli.%04d.exr"])
    assert status == 0, err
    for frame, focal, distortion in ((1041, 30, 0.04), (-7, 40, 0.05)):
        path = tmp_path / ("python.%d.exr" % frame)
        qulensbend.Lens(focal=focal, distortion=distortion).write_stmap(
            path, 48, 27, "undistort", frame=frame)
        assert path.read_bytes() == (tmp_path / ("cli.%04d.exr" % frame)).read_bytes()


def test_defaults_and_path_types(tmp_path):
    # Lens() with no aspect: the image's, as lensbend map takes it when no
    # --aspect is given; redistort, no overscan, zip by default.
    status, _, err = run_lensbend(["map", "--direction", "redistort", "--width", 40, "--height", 30,
                                   "-o", tmp_path / "cli.exr"])
    assert status == 0, err
    want = (tmp_path / "cli.exr").read_bytes()
    lens = qulensbend.Lens()
    for path in (tmp_path / "a.exr", str(tmp_path / "b.exr"), os.fsencode(tmp_path / "c.exr")):
        lens.write_stmap(path, 40, 30, threads=1)
        assert open(path, "rb").read() == want
    # An existing file is replaced, its mode kept.
    target = tmp_path / "a.exr"
    target.write_bytes(b"old")
    target.chmod(0o640)
    lens.write_stmap(target, 40, 30, threads=3)
    assert target.read_bytes() == want
    assert stat.S_IMODE(target.stat().st_mode) == 0o640


def test_a_file_that_cannot_be_written_is_an_os_error_naming_it(tmp_path):
    lens = LENSES["barrel"][0]
    (tmp_path / "a file").write_bytes(b"")
    for path in (tmp_path / "no such dir" / "map.exr", tmp_path / "a file" / "map.exr", tmp_path):
        with pytest.raises(OSError) as raised:
            lens.write_stmap(path, 16, 9)
        assert str(path) in str(raised.value)
    assert os.listdir(tmp_path) == ["a file"]


@pytest.mark.skipif(os.geteuid() == 0, reason="root writes into any directory")
def test_a_failed_write_keeps_the_old_file(tmp_path):
    closed = tmp_path / "closed"
    closed.mkdir()
    (closed / "map.exr").write_bytes(b"old")
    closed.chmod(0o500)
    try:
        with pytest.raises(OSError) as raised:
            LENSES["barrel"][0].write_stmap(closed / "map.exr", 16, 9)
        assert str(closed / "map.exr") in str(raised.value)
        assert (closed / "map.exr").read_bytes() == b"old"
        assert os.listdir(closed) == ["map.exr"]
    finally:
        closed.chmod(0o700)
