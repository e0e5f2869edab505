# The suite runs the built module (build/python on PYTHONPATH) against the
# built lensbend; ctest names it (QLB_LENSBEND) and the EXR reader
# (QLB_EXR_PLANES).
import os
import subprocess

import numpy as np
import pytest

import qulensbend


def lensbend_path():
    return os.environ["QLB_LENSBEND"]


def run_lensbend(args, stdin=""):
    """lensbend with these arguments; (status, stdout, stderr)."""
    run = subprocess.run([lensbend_path()] + [str(a) for a in args], input=stdin,
                         capture_output=True, text=True, timeout=120)
    return run.returncode, run.stdout, run.stderr


def lens_options(lens, width, height):
    """The lensbend options of a Lens at width x height, every value exact."""
    aspect = lens.aspect if lens.aspect is not None else float(np.float32(width) / np.float32(height))
    values = [("focal", lens.focal), ("aperture", lens.aperture), ("aspect", aspect),
              ("x-offset", lens.x_offset), ("y-offset", lens.y_offset),
              ("distortion", lens.distortion), ("squeeze", lens.squeeze),
              ("curvature-x", lens.curvature_x), ("curvature-y", lens.curvature_y),
              ("quartic", lens.quartic)]
    args = []
    for name, value in values:
        args += ["--" + name, float(value).hex()]
    return args + ["--width", width, "--height", height]


# Lenses of every kind the model has, at small odd and even sizes.
LENSES = {
    "no distortion": (qulensbend.Lens(), 16, 9),
    "barrel": (qulensbend.Lens(distortion=0.1), 16, 9),
    "pincushion": (qulensbend.Lens(focal=50, aperture=24.89, distortion=-0.08), 13, 11),
    "offset centre": (qulensbend.Lens(x_offset=1.3, y_offset=-0.9, distortion=0.07), 12, 8),
    "anamorphic": (qulensbend.Lens(focal=40, aspect=2.39, distortion=0.12, squeeze=2), 14, 6),
    "curvature": (qulensbend.Lens(focal=30, aspect=1.25, x_offset=0.2, y_offset=0.1,
                                  distortion=0.05, curvature_x=0.08, curvature_y=-0.06), 10, 10),
    "quartic": (qulensbend.Lens(focal=24, distortion=-0.05, squeeze=1.1, quartic=0.03), 16, 9),
    "everything": (qulensbend.Lens(focal=24, aspect=2, x_offset=-1.1, y_offset=0.7,
                                   distortion=0.1, squeeze=1.3, curvature_x=0.02,
                                   curvature_y=-0.01, quartic=-0.004), 17, 7),
}

# Folds inside the frame: the radial polynomial turns back at r² = -1/(3k).
FOLDING = (qulensbend.Lens(distortion=-0.5), 64, 48)


def pixel_centres(width, height):
    j, i = np.mgrid[0:height, 0:width]
    return np.stack([i.ravel() + 0.5, j.ravel() + 0.5], axis=1)


@pytest.fixture(params=sorted(LENSES), ids=sorted(LENSES))
def mild(request):
    return LENSES[request.param]
