# lensbend fit and qulensbend.fit_points as a user meets them: OpenCV as an
# independent peer (its lenses and maps made here with cv2, the residual
# computed here), round trips through lensbend map's files, the report as a
# lens file, and every bad input refused.
import json
import os

import numpy as np
import pytest

import qulensbend
from conftest import pixel_centres, run_lensbend

cv2 = pytest.importorskip("cv2")

EXACT = (cv2.TERM_CRITERIA_COUNT | cv2.TERM_CRITERIA_EPS, 200, 1e-14)


def write_opencv(path, K, D, width, height):
    """A calibration file as OpenCV's own calibration writes it."""
    fs = cv2.FileStorage(str(path), cv2.FILE_STORAGE_WRITE)
    fs.write("image_width", width)
    fs.write("image_height", height)
    fs.write("camera_matrix", np.asarray(K, dtype=np.float64))
    fs.write("distortion_coefficients", np.asarray(D, dtype=np.float64).reshape(1, -1))
    fs.release()


def lens_of(report):
    c, l = report["camera"], report["lens"]
    return qulensbend.Lens(focal=c["focal"], aperture=c["aperture"], aspect=c.get("aspect"),
                           x_offset=c["x_offset"], y_offset=c["y_offset"], **l)


def figures(magnitudes, centres, height):
    """rms, max, p95 as fit defines them, and the magnitude at each centre
    (keyed by the maps' convention, as max_at is)."""
    k = int(np.ceil(0.95 * len(magnitudes))) - 1
    at = {(x, height - y): m for (x, y), m in zip(centres, magnitudes)}
    return dict(rms_px=float(np.sqrt(np.mean(magnitudes ** 2))), max_px=float(magnitudes.max()),
                p95_px=float(np.sort(magnitudes)[k]), at=at)


def opencv_residual(report, K, D, width, height):
    """For each distorted pixel centre, OpenCV's undistorted point (cv2's own
    iteration, to convergence) against the fitted lens's (the module)."""
    centres = pixel_centres(width, height)
    theirs = cv2.undistortPointsIter((centres - 0.5).reshape(-1, 1, 2), np.asarray(K, float),
                                     np.asarray(D, float), None, np.asarray(K, float), EXACT)
    theirs = theirs.reshape(-1, 2) + 0.5
    ours = lens_of(report).undistort_points(centres, width, height)
    return figures(np.hypot(*(ours - theirs).T), centres, height)


OPENCV_LENSES = {
    "k1 k2, centre off": ([[420, 0, 157.3], [0, 420, 93.8], [0, 0, 1]], [-0.1, 0.02, 0, 0, 0]),
    "four values": ([[380, 0, 159.5], [0, 380, 89.5], [0, 0, 1]], [-0.2, 0.05, 0.0, 0.0]),
    "rational, tangential": ([[450, 0, 161.0], [0, 452, 88.0], [0, 0, 1]],
                             [0.05, -0.01, 0.001, -0.0008, 0.002, 0.1, 0.0, 0.001]),
    "pincushion, k3": ([[300, 0, 160.2], [0, 300, 90.1], [0, 0, 1]], [0.08, 0.01, 0, 0, 0.002]),
}


@pytest.mark.parametrize("name", sorted(OPENCV_LENSES))
@pytest.mark.parametrize("suffix", [".yml", ".xml"])
def test_opencv_residual_is_what_opencv_finds(tmp_path, name, suffix):
    K, D = OPENCV_LENSES[name]
    W, H = 320, 180
    path = tmp_path / ("calib" + suffix)
    write_opencv(path, K, D, W, H)
    status, out, err = run_lensbend(["fit", "--from-opencv", path, "--json"])
    assert status == 0, err
    report = json.loads(out)
    assert report["width"] == W and report["height"] == H and report["samples"] == W * H
    # The focal keeps the calibration's field of view...
    assert report["camera"]["focal"] == pytest.approx(K[0][0] / W * 36, rel=1e-6)
    # ...and its pixels: not square where fx and fy differ.
    aspect = report["camera"].get("aspect", W / H)  # none written: the image's
    assert aspect == pytest.approx(W / H * K[1][1] / K[0][0], rel=1e-6)
    mine = opencv_residual(report, K, D, W, H)
    for key in ("rms_px", "max_px", "p95_px"):
        assert report[key] == pytest.approx(mine[key], rel=1e-4, abs=1e-5), key
    # max_at names a centre whose residual is the largest (ties: any of them).
    at = mine["at"][(report["max_at"]["x"], report["max_at"]["y"])]
    assert at == pytest.approx(mine["max_px"], rel=1e-4, abs=1e-5)


def test_opencv_map_gives_the_residual_of_its_lens(tmp_path):
    # OpenCV's own undistortion map (cv2.initUndistortRectifyMap, what
    # cv2.undistort samples) written as an ST-map, fitted as an undistort map.
    K, D = OPENCV_LENSES["k1 k2, centre off"]
    W, H = 320, 180
    mapx, mapy = cv2.initUndistortRectifyMap(np.asarray(K, float), np.asarray(D, float), None,
                                             np.asarray(K, float), (W, H), cv2.CV_32FC1)
    s = (mapx + 0.5) / W
    t = (H - (mapy + 0.5)) / H
    os.environ["OPENCV_IO_ENABLE_OPENEXR"] = "1"
    exr = str(tmp_path / "opencv.exr")
    assert cv2.imwrite(exr, np.dstack([np.zeros_like(s), t, s]).astype(np.float32))
    status, out, err = run_lensbend(["fit", "--from-map", exr, "--direction", "undistort",
                                     "--json"])
    assert status == 0, err
    report = json.loads(out)
    # Over the distorted centres whose undistorted point the map reaches, the
    # residual against OpenCV's exact inverse.
    centres = pixel_centres(W, H)
    theirs = cv2.undistortPointsIter((centres - 0.5).reshape(-1, 1, 2), np.asarray(K, float),
                                     np.asarray(D, float), None, np.asarray(K, float), EXACT)
    theirs = theirs.reshape(-1, 2) + 0.5
    inside = ((theirs >= 0.5) & (theirs <= [W - 0.5, H - 0.5])).all(axis=1)
    ours = lens_of(report).undistort_points(centres[inside], W, H)
    mine = figures(np.hypot(*(ours - theirs[inside]).T), centres[inside], H)
    assert report["samples"] == pytest.approx(inside.sum(), abs=W + H)
    # The map holds float32 positions, interpolated between pixel centres.
    assert report["rms_px"] == pytest.approx(mine["rms_px"], rel=0.01, abs=1e-4)
    assert report["max_px"] == pytest.approx(mine["max_px"], rel=0.01, abs=1e-4)


@pytest.mark.parametrize("direction", ["redistort", "undistort"])
def test_lensbend_map_round_trip(tmp_path, direction):
    truth = ["--distortion", "0.09", "--quartic", "-0.012", "--x-offset", "0.4",
             "--y-offset", "-0.3"]
    exr = tmp_path / "m.exr"
    status, _, err = run_lensbend(["map", "--direction", direction, "--width", 400, "--height",
                                   240, "-o", exr] + truth)
    assert status == 0, err
    lens_file, plot = tmp_path / "lens.json", tmp_path / "residual.png"
    status, out, err = run_lensbend(["fit", "--from-map", exr, "--direction", direction,
                                     "--json", "-o", lens_file, "--plot", plot])
    assert status == 0 and err == "", err
    report = json.loads(out)
    assert lens_file.read_text() == out  # the lens file is the report
    assert plot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert report["lens"]["distortion"] == pytest.approx(0.09, abs=2e-7)
    assert report["lens"]["quartic"] == pytest.approx(-0.012, abs=2e-7)
    assert report["camera"]["x_offset"] == pytest.approx(0.4, abs=2e-6)
    assert report["camera"]["y_offset"] == pytest.approx(-0.3, abs=2e-6)
    assert report["max_px"] < 1e-3
    assert report["region"] is None
    assert set(report) >= {"camera", "lens", "width", "height", "solved", "rms_px", "max_px",
                           "max_at", "p95_px", "region"}


def test_region_and_the_whole_frame(tmp_path):
    K, D = OPENCV_LENSES["four values"]
    path = tmp_path / "c.yml"
    write_opencv(path, K, D, 320, 180)
    status, out, err = run_lensbend(["fit", "--from-opencv", path, "--region", "160x90+80+45",
                                     "--json", "--solve", "distortion,quartic"])
    assert status == 0, err
    report = json.loads(out)
    assert report["region"] == {"width": 160, "height": 90, "x": 80, "y": 45}
    assert report["samples"] == 160 * 90 and report["frame"]["samples"] == 320 * 180
    assert report["frame"]["max_px"] > report["max_px"]
    assert report["solved"] == ["distortion", "quartic"]
    assert report["camera"]["x_offset"] == 0  # not solved: the option's


def test_large_residual_warns_and_fail_above_exits_3(tmp_path):
    K, D = [[300, 0, 159.5], [0, 300, 89.5], [0, 0, 1]], [-0.3, 0.12, 0, 0, -0.02]
    path = tmp_path / "c.yml"
    write_opencv(path, K, D, 320, 180)
    status, out, err = run_lensbend(["fit", "--from-opencv", path, "--solve", "distortion"])
    assert status == 0
    assert "warning: the largest residual is" in err and out.startswith("lensbend: fit: ")
    status, out, err = run_lensbend(["fit", "--from-opencv", path, "--solve", "distortion",
                                     "--fail-above", "0.5"])
    assert status == 3 and "warning: the largest residual" in err
    status, _, err = run_lensbend(["fit", "--from-opencv", path, "--fail-above", "1000"])
    assert status == 0


def test_points_with_noise_and_an_outlier(tmp_path):
    truth = qulensbend.Lens(distortion=0.07, quartic=-0.01, x_offset=0.3, y_offset=-0.2)
    W, H = 1280, 720
    rng = np.random.default_rng(3)
    d = rng.uniform([0, 0], [W, H], (400, 2)).astype(np.float32).astype(np.float64)
    u = truth.undistort_points(d, W, H) + rng.normal(0, 0.2, (400, 2))
    u[11] += [25, -15]
    lens, report = qulensbend.fit_points(d, u, W, H)
    assert isinstance(lens, qulensbend.Lens)
    centres = pixel_centres(W, H)[::97]
    gap = np.hypot(*(lens.undistort_points(centres, W, H) -
                     truth.undistort_points(centres, W, H)).T)
    assert gap.max() < 0.25  # 400 points of 0.2 px noise, extrapolated to the corners
    mine = np.hypot(*(lens.undistort_points(d, W, H) - u).T)
    assert report["max_px"] == pytest.approx(mine.max(), rel=1e-6)
    assert report["rms_px"] == pytest.approx(np.sqrt(np.mean(mine ** 2)), rel=1e-6)
    assert report["max_at"]["x"] == pytest.approx(d[11, 0]) and np.argmax(mine) == 11

    # The same pairs through lensbend fit --from-points (the maps' origin,
    # bottom-left): the same lens and report.
    table = tmp_path / "p.csv"
    rows = ["distorted_x,distorted_y,undistorted_x,undistorted_y"]
    rows += [f"{a.hex()},{(H - b).hex()},{c.hex()},{(H - e).hex()}" for (a, b), (c, e) in zip(d, u)]
    table.write_text("\n".join(rows) + "\n")
    status, out, err = run_lensbend(["fit", "--from-points", table, "--width", W, "--height", H,
                                     "--json"])
    assert status == 0, err
    cli = json.loads(out)
    assert cli["lens"] == report["lens"] and cli["camera"] == report["camera"]
    assert cli["max_px"] == pytest.approx(report["max_px"], rel=1e-6)
    assert set(cli) == set(report)
    # OpenCV's origin: the same points less half a pixel.
    rows = ["distorted_x,distorted_y,undistorted_x,undistorted_y"]
    rows += [f"{(a - 0.5).hex()},{(b - 0.5).hex()},{(c - 0.5).hex()},{(e - 0.5).hex()}"
             for (a, b), (c, e) in zip(d, u)]
    table.write_text("\n".join(rows) + "\n")
    status, out, err = run_lensbend(["fit", "--from-points", table, "--origin", "top-left",
                                     "--width", W, "--height", H, "--json"])
    assert status == 0, err
    assert json.loads(out)["lens"] == report["lens"]


BAD_FIT_POINTS = [
    (dict(distorted=np.zeros((5, 2)), undistorted=np.zeros((4, 2))), "distorted and undistorted"),
    (dict(solve="distortion,focal"), "solve: unknown value 'focal'"),
    (dict(solve=["quartic", "quartic"]), "solve: quartic named twice"),
    (dict(solve=[1]), "solve must be names"),
    (dict(solve=3), "solve must be a string"),
    (dict(region="10x10"), "region: expected WxH+X+Y"),
    (dict(region="100x100+90+0"), "region 100x100+90+0 reaches beyond"),
    (dict(region=5), "region must be 'WxH+X+Y' or None"),
    (dict(distorted=np.zeros((2, 2)), undistorted=np.zeros((2, 2))), "too few samples"),
    (dict(distorted=np.full((9, 2), np.nan)), "points"),
    (dict(distorted=np.zeros((9, 3))), "points"),
    (dict(focal=0), "focal is 0"),
    (dict(width=0), "width"),
]


@pytest.mark.parametrize("change, message", BAD_FIT_POINTS, ids=[m for _, m in BAD_FIT_POINTS])
def test_fit_points_bad_input(change, message):
    args = dict(distorted=np.full((9, 2), 10.0), undistorted=np.full((9, 2), 10.0), width=100,
                height=50)
    args.update(change)
    with pytest.raises(ValueError) as raised:
        qulensbend.fit_points(args.pop("distorted"), args.pop("undistorted"), args.pop("width"),
                              args.pop("height"), **args)
    assert message in str(raised.value)


def test_lensbend_fit_bad_maps(tmp_path):
    # The refusals that need an EXR (the rest of fit's are in the one table,
    # tests/cli/bad_input_test.cpp).
    os.environ["OPENCV_IO_ENABLE_OPENEXR"] = "1"
    grey = tmp_path / "grey.exr"
    assert cv2.imwrite(str(grey), np.zeros((4, 4), np.float32))
    made = tmp_path / "made.exr"
    status, _, err = run_lensbend(["map", "--direction", "redistort", "--width", 64, "--height",
                                   36, "-o", made])
    assert status == 0, err
    before = sorted(tmp_path.iterdir())
    for args, message in [
        (["--from-map", grey, "--direction", "redistort"], "no R channel"),
        (["--from-map", made, "--direction", "undistort"],
         "the map says it is a redistort map, --direction says undistort"),
        (["--from-map", made, "--direction", "redistort", "--width", 65],
         "is not the 64x36 frame"),
    ]:
        status, out, err = run_lensbend(["fit"] + args + ["-o", tmp_path / "lens.json"])
        assert status == 2, (args, err)
        assert message in err and err.count("\n") == 1 and out == "", (args, err)
    assert sorted(tmp_path.iterdir()) == before


def test_lens_file_supplies_the_values_held(tmp_path):
    # fit's own output is a lens file: given back with --lens, its values are
    # the start of the solved ones and the value of the others.
    K, D = OPENCV_LENSES["k1 k2, centre off"]
    calib = tmp_path / "c.yml"
    write_opencv(calib, K, D, 320, 180)
    first = tmp_path / "first.json"
    status, _, err = run_lensbend(["fit", "--from-opencv", calib, "-o", first])
    assert status == 0, err
    held = json.loads(first.read_text())
    status, out, err = run_lensbend(["fit", "--from-opencv", calib, "--lens", first, "--solve",
                                     "distortion", "--json"])
    assert status == 0, err
    again = json.loads(out)
    assert again["lens"]["quartic"] == held["lens"]["quartic"]
    assert again["camera"]["x_offset"] == held["camera"]["x_offset"]
    assert again["lens"]["distortion"] == pytest.approx(held["lens"]["distortion"], abs=1e-6)
    # An option over the file's value.
    status, out, err = run_lensbend(["fit", "--from-opencv", calib, "--lens", first, "--solve",
                                     "distortion", "--quartic", "0", "--json"])
    assert status == 0, err
    assert json.loads(out)["lens"]["quartic"] == 0
