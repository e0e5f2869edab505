# qulensbend.calibrate as a pipeline meets it: views of a checkerboard whose
# corners OpenCV's own pinhole projection puts in the undistorted image,
# bent through a known lens by its exact inverse; the lens must come back,
# and the errors it reports must be the ones an independent computation
# (OpenCV's pose for each view, through the solved lens) finds.
import json

import cv2
import numpy as np
import pytest

import qulensbend
from conftest import run_lensbend

W, H = 640, 360
GRID = (12, 7)
BOARD = np.array([[i, j, 0] for j in range(GRID[1]) for i in range(GRID[0])], float)
TRUTH = qulensbend.Lens(distortion=0.08, quartic=-0.01, x_offset=0.3, y_offset=-0.2)


def pinhole(lens):
    """The lens's pinhole in this module's pixels: OpenCV's camera matrix with
    the principal point at the frame's centre (pixel centres at i + 0.5)."""
    aspect = lens.aspect if lens.aspect is not None else W / H
    fx = lens.focal / lens.aperture * W
    fy = lens.focal / (lens.aperture / aspect) * H
    return np.array([[fx, 0, W / 2], [0, fy, H / 2], [0, 0, 1.0]])


# Poses (rotation vector, translation in board squares) that tilt the
# board every way, each as near as the frame lets it.
POSES = [((0.0, 0.0, 0.0), (-5.5, -3.0, 14.0)), ((0.0, 0.5, 0.05), (-5.95, -3.26, 20.35)),
         ((0.0, -0.5, -0.05), (-3.32, -2.73, 15.08)), ((0.45, 0.0, 0.02), (-5.44, -2.81, 12.92)),
         ((-0.45, 0.0, -0.02), (-5.56, -2.59, 15.78)), ((0.35, 0.35, 0.1), (-5.04, -3.66, 17.44)),
         ((-0.35, -0.35, 0.0), (-5.35, -3.15, 13.91))]


def views_of(lens, noise=0.0, seed=5):
    rng = np.random.default_rng(seed)
    K = pinhole(lens)
    views = []
    for rvec, tvec in POSES:
        undistorted, _ = cv2.projectPoints(BOARD, np.array(rvec), np.array(tvec), K, None)
        distorted, ok = lens.distort_points(undistorted.reshape(-1, 2), W, H)
        assert ok.all()
        inside = (distorted[:, 0] > 0) & (distorted[:, 0] < W) & (distorted[:, 1] > 0) & (
            distorted[:, 1] < H)
        assert inside.all(), "a pose puts the board outside the frame"
        views.append(distorted + rng.normal(0, noise, distorted.shape))
    return views


def frame_difference(a, b):
    """The largest distance over the frame between the points two lenses show."""
    xs, ys = np.meshgrid(np.arange(0, W, 4) + 0.5, np.arange(0, H, 4) + 0.5)
    p = np.stack([xs.ravel(), ys.ravel()], axis=1)
    return np.abs(a.undistort_points(p, W, H) - b.undistort_points(p, W, H)).max()


def independent_rms(lens, report, views):
    """Each view's pose found by OpenCV (solvePnP on the corners undistorted by
    the solved lens), reprojected through the solved lens's inverse: the RMS
    distance to the corners seen, in distorted pixels."""
    K = pinhole(lens)
    errors = []
    for seen in views:
        ok, rvec, tvec = cv2.solvePnP(BOARD, lens.undistort_points(seen, W, H), K, None)
        assert ok
        projected, _ = cv2.projectPoints(BOARD, rvec, tvec, K, None)
        distorted, ok = lens.distort_points(projected.reshape(-1, 2), W, H)
        assert ok.all()
        errors.append(np.linalg.norm(distorted - seen, axis=1))
    return np.sqrt(np.mean(np.concatenate(errors) ** 2))


@pytest.mark.parametrize("solve, start", [
    ("distortion,quartic,x_offset,y_offset", {}),
    ("distortion,quartic,x_offset,y_offset,focal", {"focal": 30.0}),
])
def test_views_of_a_known_lens_give_it_back(solve, start):
    lens, report = qulensbend.calibrate(views_of(TRUTH), GRID, W, H, solve=solve, **start)
    assert frame_difference(lens, TRUTH) < 0.01
    assert report["rms_px"] < 1e-3
    assert abs(lens.focal - 35) < 0.01
    assert report["solved"] == solve.split(",")
    assert report["width"] == W and report["height"] == H
    assert [v["corners"] for v in report["views"]] == [84] * len(POSES)
    # The report's values are the lens's floats, as shortest decimals.
    assert np.float32(report["lens"]["distortion"]) == np.float32(lens.distortion)
    assert np.float32(report["camera"]["x_offset"]) == np.float32(lens.x_offset)


def test_reported_errors_are_the_independent_ones():
    views = views_of(TRUTH, noise=0.1)
    lens, report = qulensbend.calibrate(views, "12x7", W, H,
                                        solve="distortion,quartic,x_offset,y_offset,focal")
    assert frame_difference(lens, TRUTH) < 0.3
    assert report["rms_px"] == pytest.approx(independent_rms(lens, report, views), rel=1e-3)
    assert report["max_px"] >= report["rms_px"]
    assert 0.3 < report["coverage"]["area"] < 1
    assert 0.5 < report["coverage"]["radius"] < 1


def test_opencv_shapes_and_missing_corners():
    views = views_of(TRUTH)
    shaped = [views[0].reshape(-1, 1, 2), views[1].reshape(GRID[1], GRID[0], 2)] + views[2:]
    shaped[2] = shaped[2].copy()
    shaped[2][[0, 5, 40]] = np.nan
    lens, report = qulensbend.calibrate(shaped, GRID, W, H, names=[str(k) for k in range(7)],
                                        solve="distortion,quartic,x_offset,y_offset")
    assert frame_difference(lens, TRUTH) < 0.01
    assert report["views"][2]["corners"] == 84 - 3


def test_the_command_line_gives_the_same_lens_and_figures(tmp_path):
    views = views_of(TRUTH, noise=0.05)
    rows = ["image,i,j,x,y"]
    for k, v in enumerate(views):
        for n, (x, y) in enumerate(v):
            # The maps' convention: y from the bottom-left.
            rows.append(f"{k},{n % GRID[0]},{n // GRID[0]},{x!r},{H - y!r}")
    (tmp_path / "corners.csv").write_text("\n".join(rows) + "\n")
    solve = "distortion,quartic,x_offset,y_offset,focal"
    status, out, err = run_lensbend(["calibrate", "--corners", tmp_path / "corners.csv", "--grid",
                                     "12x7", "--width", W, "--height", H, "--solve", solve,
                                     "--json"])
    assert status == 0, err
    cli = json.loads(out)
    # The table's numbers are doubles read as floats: the same solve within that.
    lens, report = qulensbend.calibrate([v.astype(np.float32) for v in views], GRID, W, H,
                                        solve=solve)
    assert cli["lens"]["distortion"] == pytest.approx(report["lens"]["distortion"], rel=1e-4)
    assert cli["rms_px"] == pytest.approx(report["rms_px"], rel=1e-3)
    assert cli["views"][3]["image"] == "3"


@pytest.mark.parametrize("change, message", [
    ({"grid": "1x7"}, "a grid needs at least 2x2 inner corners"),
    ({"grid": (12,)}, "grid must be 'COLSxROWS' or (cols, rows)"),
    ({"grid": "12x6"}, "corners[0] has shape (84, 2); a 12x6 grid's view is (72, 2)"),
    ({"corners": "views"}, "corners must be a sequence of views"),
    ({"corners": [np.zeros((84, 2), dtype=object)]}, "corners[0] must hold numbers"),
    ({"corners": [np.full((84, 2), 700.0)]}, "lies outside the 640x360 frame"),
    ({"solve": "k1"}, "--solve: unknown value 'k1'"),
    ({"solve": ["distortion", 3]}, "solve must be names of lens values"),
    ({"solve": "focal"}, "solving the focal needs at least three views"),
    ({"names": ["a"]}, "names must be one string per view"),
    ({"width": 0}, "width"),
    ({"squeeze": 0.0}, "squeeze"),
])
def test_bad_input_is_a_value_error(change, message):
    args = {"corners": views_of(TRUTH)[:2], "grid": GRID, "width": W, "height": H}
    args.update(change)
    keywords = {k: v for k, v in args.items() if k not in ("corners", "grid", "width", "height")}
    with pytest.raises(ValueError, match=None) as raised:
        qulensbend.calibrate(args["corners"], args["grid"], args["width"], args["height"],
                             **keywords)
    assert message in str(raised.value)
