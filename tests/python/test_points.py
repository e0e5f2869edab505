# Points: the forward mapping against the shader itself (lensbend trace through
# the loaded module), the inverse against the forward, and its flags.
import numpy as np
import pytest

import qulensbend
from conftest import FOLDING, LENSES, lens_options, pixel_centres, run_lensbend

f32 = np.float32


def eye_directions(lens, points, width, height):
    """The eye rays of raster positions as the reference host makes them, in
    single precision step by step (numpy's float32 arithmetic is IEEE single)."""
    aspect = f32(lens.aspect) if lens.aspect is not None else f32(width) / f32(height)
    x = points[:, 0].astype(f32)
    y = points[:, 1].astype(f32)
    A, F = f32(lens.aperture), f32(lens.focal)
    X = (x / f32(width) - f32(0.5)) * A
    Y = (f32(0.5) - y / f32(height)) * (A / aspect)
    n = np.sqrt((X * X + Y * Y) + F * F)
    return np.stack([X / n, Y / n, -F / n], axis=1)


def directions_of_points(lens, undistorted, width, height):
    """The ray the shader traces to show an undistorted image point: its
    single-precision tangents (recovered exactly: the point is a double made
    from them in a few correctly rounded steps), then the model's unit
    direction (x, y, -1) normalised, in its order."""
    aspect = f32(lens.aspect) if lens.aspect is not None else f32(width) / f32(height)
    A, F = float(lens.aperture), float(lens.focal)
    film_height = A / float(aspect)
    tx = ((undistorted[:, 0] / width - 0.5) * A / F).astype(f32)
    ty = ((0.5 - undistorted[:, 1] / height) * film_height / F).astype(f32)
    n = np.sqrt((ty * ty + tx * tx) + f32(1))
    f = f32(1) / n
    return np.stack([tx * f, ty * f, f * f32(-1)], axis=1)


def trace(lens, directions, width, height):
    text = "".join("%s %s %s\n" % tuple(float(c).hex() for c in d) for d in directions)
    status, out, err = run_lensbend(["trace", "--threads", 2] + lens_options(lens, width, height),
                                    text)
    assert status == 0, err
    return np.array([[float.fromhex(w) for w in line.split()] for line in out.splitlines()],
                    dtype=np.float64).astype(f32)


def check_against_trace(lens, points, width, height):
    out = lens.undistort_points(points, width, height)
    assert out.dtype == np.float64 and out.shape == points.shape
    traced = trace(lens, eye_directions(lens, points, width, height), width, height)
    assert traced.shape == (len(points), 3)
    expected = directions_of_points(lens, out, width, height)
    bent = np.all(traced.view(np.uint32) == expected.view(np.uint32), axis=1)
    # Where the shader traces the ray as received, the point stays where it was.
    eye = eye_directions(lens, points, width, height)
    passed = np.all(traced.view(np.uint32) == eye.view(np.uint32), axis=1) & np.all(
        out == points.astype(f32), axis=1)
    wrong = np.flatnonzero(~(bent | passed))
    assert wrong.size == 0, "points %s: %s -> %s" % (wrong[:5], points[wrong[:5]], out[wrong[:5]])
    return bent


def test_pixel_centres_are_the_shaders_rays(mild):
    lens, width, height = mild
    assert check_against_trace(lens, pixel_centres(width, height), width, height).all()


def test_any_point_is_rounded_to_single_precision_and_bent_as_the_shader_bends_it():
    # Points inside and around the frame, many of them (the work is split
    # over threads), not on pixel centres: each double is rounded once to the
    # float raster position the shader would see.
    lens, width, height = LENSES["everything"][0], 1920, 1080
    rng = np.random.default_rng(12)
    points = rng.uniform([-200, -100], [2120, 1180], size=(6000, 2))
    check_against_trace(lens, points, width, height)
    assert np.array_equal(lens.undistort_points(points, width, height),
                          lens.undistort_points(points.astype(f32), width, height))
    one = lens.undistort_points(points, width, height, threads=1)
    assert np.array_equal(one.view(np.uint64),
                          lens.undistort_points(points, width, height).view(np.uint64))


def test_rays_the_shader_cannot_bend_pass_through():
    # A quartic so strong that the corner rays' tangents overflow.
    lens, width, height = qulensbend.Lens(quartic=1e37), 9, 7
    bent = check_against_trace(lens, pixel_centres(width, height), width, height)
    assert bent.any() and not bent.all()


# A round trip through the single-precision forward mapping lands within a
# few ulps of the film position per operation, the rounding of the point to a
# float raster position included: about twenty operations of 6e-8 of the half
# diagonal each, so 1e-6 of the diagonal in pixels bounds it (2.2e-3 pixel at
# 1920x1080, 1.8e-5 at 16x9).
def round_trip_tolerance(width, height):
    return 1e-6 * np.hypot(width, height)


@pytest.mark.parametrize("size", [(1920, 1080), None])
def test_distort_after_undistort_is_back_at_the_point(mild, size):
    lens, width, height = mild
    if size:
        width, height = size
    rng = np.random.default_rng(3)
    points = np.concatenate([pixel_centres(16, 9) * [width / 16, height / 9],
                             rng.uniform([0, 0], [width, height], size=(3000, 2))])
    undistorted = lens.undistort_points(points, width, height)
    back, ok = lens.distort_points(undistorted, width, height)
    assert back.dtype == np.float64 and back.shape == points.shape
    assert ok.dtype == np.bool_ and ok.shape == (len(points),)
    assert ok.all()
    error = np.hypot(*(back - points).T)
    assert error.max() <= round_trip_tolerance(width, height), error.max()


def test_distort_is_false_and_nan_beyond_the_fold():
    lens, width, height = FOLDING
    centre = np.array([width / 2, height / 2])
    # Along the diagonal, the radius in pixels of each undistorted point. The
    # fold radius and the largest radius it reaches, by hand: r² = -1/(3k)
    # half diagonals, reached radius r (1 + k r²).
    half_diagonal = np.hypot(width, height) / 2
    fold = np.sqrt(-1 / (3 * -0.5)) * half_diagonal
    reach = fold * (1 - 0.5 * (-1 / (3 * -0.5)))
    direction = np.array([width, height]) / np.hypot(width, height)
    radii = np.linspace(0, 1.5 * reach, 301)
    points = centre + radii[:, None] * direction
    out, ok = lens.distort_points(points, width, height)
    inside = radii < reach * (1 - 1e-3)
    beyond = radii > reach * (1 + 1e-3)
    assert ok[inside].all()
    assert not ok[beyond].any() and beyond.sum() > 50
    assert np.isnan(out[~ok]).all() and np.isfinite(out[ok]).all()
    # What comes back comes from inside the fold.
    assert (np.hypot(*(out[ok] - centre).T) < fold).all()
    # The distorted pixels beyond the fold show what nearer pixels show: their
    # undistorted points have a distorted point, but not them.
    corner = np.array([[0.5, 0.5]])
    back, corner_ok = lens.distort_points(lens.undistort_points(corner, width, height), width,
                                          height)
    assert np.hypot(*(corner - centre).T)[0] > fold
    assert not (corner_ok[0] and np.allclose(back, corner, atol=1e-3))


def test_inputs_numpy_would_accept():
    lens = LENSES["barrel"][0]
    points = np.array([[0.5, 0.5], [3.25, 7.75], [15.5, 8.5]])
    expected = lens.undistort_points(points, 16, 9)
    for same in (points.tolist(), points.astype(np.float32), np.asfortranarray(points),
                 np.repeat(points, 2, axis=0)[::2], tuple(map(tuple, points))):
        assert np.array_equal(lens.undistort_points(same, 16, 9), expected)
    integers = np.array([[1, 2], [3, 4]], dtype=np.int32)
    assert np.array_equal(lens.undistort_points(integers, 16, 9),
                          lens.undistort_points(integers.astype(float), 16, 9))
    for call in (lens.undistort_points, lambda p, w, h: lens.distort_points(p, w, h)[0]):
        empty = call(np.zeros((0, 2)), 16, 9)
        assert empty.shape == (0, 2) and empty.dtype == np.float64
    # The results are arrays of their own, not views of the input.
    out = lens.undistort_points(points, 16, 9)
    out[:] = 0
    assert np.array_equal(lens.undistort_points(points, 16, 9), expected)
