# Every argument a caller can get wrong: a ValueError that names it, never a
# crash or an array computed from it.
import re

import numpy as np
import pytest

import qulensbend

Lens = qulensbend.Lens
lens = Lens(distortion=0.1)
good = np.array([[1.5, 2.5]])

LENS_CASES = [
    # The tools' one check, in the tools' words (lensbend map and info say the same).
    (dict(focal=0), "no lens can be made of these values: focal is 0"),
    (dict(focal=-35), "focal is negative (-35): no lens has one"),
    (dict(aperture=0), "no lens can be made of these values: aperture is 0"),
    (dict(aspect=0), "no lens can be made of these values: aspect is 0"),
    (dict(aspect=-1.5), "aspect is negative (-1.5): no lens has one"),
    (dict(squeeze=0), "no lens can be made of these values: squeeze is 0"),
    (dict(squeeze=-2), "squeeze is negative (-2): no lens has one"),
    (dict(focal=1e-50), "focal 1e-50 is 0 in single precision"),
    (dict(distortion=float("nan")), "distortion must be finite"),
    (dict(quartic=float("inf")), "quartic must be finite"),
    (dict(x_offset=1e39), "x_offset 1e+39 is beyond single precision"),
    (dict(curvature_y=10**400), "curvature_y must be a number"),
    (dict(focal="35"), "focal must be a number, got str"),
    (dict(y_offset=None), "y_offset must be a number, got NoneType"),
    (dict(curvature_x=[1]), "curvature_x must be a number, got list"),
    (dict(squeeze=1j), "squeeze must be a number, got complex"),
]


@pytest.mark.parametrize("kwargs, message", LENS_CASES, ids=[m for _, m in LENS_CASES])
def test_lens_values(kwargs, message):
    with pytest.raises(ValueError) as raised:
        Lens(**kwargs)
    assert str(raised.value).startswith(message)


CALL_CASES = [
    # points
    ((good[0], 16, 9), "points must have shape (N, 2), got (2,)"),
    ((np.zeros((3, 3)), 16, 9), "points must have shape (N, 2), got (3, 3)"),
    ((np.zeros((3, 1, 2)), 16, 9), "points must have shape (N, 2), got (3, 1, 2)"),
    ((5.0, 16, 9), "points must have shape (N, 2), got ()"),
    (([[1, 2], [3]], 16, 9), "points must be an array-like"),
    ((np.array([[1j, 2]]), 16, 9), "points must be real numbers, got dtype complex128"),
    ((np.array([[True, False]]), 16, 9), "points must be real numbers, got dtype bool"),
    (([["1", "2"]], 16, 9), "points must be real numbers, got dtype <U1"),
    ((np.array([[None, 1]]), 16, 9), "points must be real numbers, got dtype object"),
    (([[1, 2], [np.nan, 3]], 16, 9), "points[1] = (nan, 3) is not finite"),
    (([[np.inf, 3]], 16, 9), "points[0] = (inf, 3) is not finite"),
    # sizes
    ((good, 0, 9), "width must be 1 to 16384, got 0"),
    ((good, 16, -9), "height must be 1 to 16384, got -9"),
    ((good, 16385, 9), "width must be 1 to 16384, got 16385"),
    ((good, 2**80, 9), "width must be 1 to 16384, got a larger integer"),
    ((good, 16.0, 9), "width must be an integer, got float"),
    ((good, "16", 9), "width must be an integer, got str"),
    ((good, 16, None), "height must be an integer, got NoneType"),
]


@pytest.mark.parametrize("args, message", CALL_CASES, ids=[m for _, m in CALL_CASES])
@pytest.mark.parametrize("method", ["undistort_points", "distort_points"])
def test_point_calls(method, args, message):
    with pytest.raises(ValueError) as raised:
        getattr(lens, method)(*args)
    assert str(raised.value).startswith(message)


def test_forward_raster_positions_must_be_finite_floats():
    # The forward mapping rounds to single precision; the inverse works in
    # double and takes any finite point (it says ok=False where it fails).
    with pytest.raises(ValueError, match=re.escape("points[0] = (1e+39, 0) is beyond single")):
        lens.undistort_points([[1e39, 0]], 16, 9)
    out, ok = lens.distort_points([[1e39, 0]], 16, 9)
    assert not ok[0] and np.isnan(out).all()


STMAP_CASES = [
    (dict(width=0, height=9), "width must be 1 to 16384, got 0"),
    (dict(width=16, height=20000), "height must be 1 to 16384, got 20000"),
    (dict(width=16, height=9, direction="distort"),
     "direction must be 'redistort' or 'undistort', got 'distort'"),
    (dict(width=16, height=9, direction=None),
     "direction must be 'redistort' or 'undistort', got NoneType"),
    (dict(width=16, height=9, direction="re\ndistort"),
     "direction must be 'redistort' or 'undistort', got 're\\x0adistort'"),
    (dict(width=16, height=9, overscan=(1,)), "overscan must be two integers (x, y), got 1"),
    (dict(width=16, height=9, overscan=(1, 2, 3)), "overscan must be two integers"),
    (dict(width=16, height=9, overscan=4), "overscan must be two integers (x, y), got int"),
    (dict(width=16, height=9, overscan="12"), "overscan must be two integers (x, y), got str"),
    (dict(width=16, height=9, overscan=(-1, 0)), "overscan x must be 0 to 16384, got -1"),
    (dict(width=16, height=9, overscan=(0, 1.5)), "overscan y must be an integer, got float"),
    (dict(width=16, height=9, overscan=(0, 10**30)), "overscan y must be 0 to 16384"),
    (dict(width=16, height=9, threads=-1), "threads must be 0 to 1024, got -1"),
    (dict(width=16, height=9, threads=1.0), "threads must be an integer, got float"),
]


@pytest.mark.parametrize("kwargs, message", STMAP_CASES, ids=[m for _, m in STMAP_CASES])
def test_stmap_arguments(kwargs, message):
    with pytest.raises(ValueError) as raised:
        lens.stmap(**kwargs)
    assert str(raised.value).startswith(message)


def test_points_too_large_to_convert_are_a_memory_error():
    # A broadcast view costs nothing; as float64 it needs 160 GB, which numpy
    # names in its MemoryError.
    huge = np.broadcast_to(np.zeros(2, np.float32), (10**10, 2))
    for call in (lens.undistort_points, lens.distort_points):
        with pytest.raises(MemoryError, match="GiB"):
            call(huge, 16, 9)


def test_values_that_make_no_lens_at_a_size():
    # Each value alone is fine; the derived coefficients overflow.
    tiny = Lens(focal=1e-30, aperture=1e30)
    for call in (lambda: tiny.undistort_points(good, 16, 9), lambda: tiny.stmap(16, 9),
                 lambda: tiny.distort_points(good, 16, 9)):
        with pytest.raises(ValueError, match="no lens can be made of these values at 16x9"):
            call()


def test_good_values_of_every_accepted_type():
    # numpy scalars, integers and floats are numbers; sizes may be numpy
    # integers.
    a = Lens(focal=np.float32(35), aperture=36, distortion=np.float64(0.1), aspect=np.int64(2))
    assert (a.focal, a.aperture, a.aspect) == (35.0, 36.0, 2.0)
    assert a.distortion == float(np.float32(0.1))
    assert a.stmap(np.int32(4), np.uint16(3), overscan=np.array([1, 2])).shape == (3, 4, 3)
    assert a.stmap(4, 3, overscan=[0, 0], threads=1).shape == (3, 4, 3)


WRITE_STMAP_CASES = STMAP_CASES + [
    (dict(width=16, height=9, compression="pxr24"),
     "compression pxr24 is not for maps: it rounds 32-bit floats to 24 bits (a map's positions "
     "must read back exactly: none, rle, zips, zip or piz)"),
    (dict(width=16, height=9, compression="dwaa"), "compression dwaa is not for maps"),
    (dict(width=16, height=9, compression="b44"), "compression b44 is not for maps"),
    (dict(width=16, height=9, compression="ZIP"),
     "compression: expected none, rle, zips, zip, piz, pxr24, b44, b44a, dwaa or dwab, "
     "found 'ZIP'"),
    (dict(width=16, height=9, compression=""), "compression: expected none, rle"),
    (dict(width=16, height=9, compression="zip\n"), "compression: expected none, rle, zips, zip, "
     "piz, pxr24, b44, b44a, dwaa or dwab, found 'zip\\x0a'"),
    (dict(width=16, height=9, compression=3), "compression must be a str such as 'zip', got int"),
    (dict(width=16, height=9, compression=None), "compression must be a str"),
    (dict(width=16, height=9, frame=1.0), "frame must be an integer, got float"),
    (dict(width=16, height=9, frame="12"), "frame must be an integer, got str"),
    (dict(width=16, height=9, frame=10**9), "frame must be -999999999 to 999999999, got 1000000000"),
]


@pytest.mark.parametrize("kwargs, message", WRITE_STMAP_CASES,
                         ids=[m for _, m in WRITE_STMAP_CASES])
def test_write_stmap_arguments(tmp_path, kwargs, message):
    with pytest.raises(ValueError) as raised:
        lens.write_stmap(tmp_path / "map.exr", **kwargs)
    assert str(raised.value).startswith(message)
    assert list(tmp_path.iterdir()) == []


PATH_CASES = [
    ("", "path must not be empty"),
    ("map\0.exr", "path must not contain a NUL character"),
    (None, "path must be a str, bytes or os.PathLike, got NoneType"),
    (17, "path must be a str, bytes or os.PathLike, got int"),
    (["map.exr"], "path must be a str, bytes or os.PathLike, got list"),
]


@pytest.mark.parametrize("path, message", PATH_CASES, ids=[m for _, m in PATH_CASES])
def test_write_stmap_paths(path, message):
    with pytest.raises(ValueError) as raised:
        lens.write_stmap(path, 16, 9)
    assert str(raised.value) == message
