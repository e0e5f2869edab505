# The report: the dict lens.info gives is what lensbend info --json prints.
import json

import numpy as np
import pytest

import qulensbend
from conftest import FOLDING, LENSES, run_lensbend


def info_options(lens, width, height):
    # The aspect only where the lens has one, as a user would type it: the
    # report says which was given.
    values = [("focal", lens.focal), ("aperture", lens.aperture), ("x-offset", lens.x_offset),
              ("y-offset", lens.y_offset), ("distortion", lens.distortion),
              ("squeeze", lens.squeeze), ("curvature-x", lens.curvature_x),
              ("curvature-y", lens.curvature_y), ("quartic", lens.quartic)]
    if lens.aspect is not None:
        values.append(("aspect", lens.aspect))
    args = []
    for name, value in values:
        args += ["--" + name, float(value).hex()]
    return args + ["--width", width, "--height", height]


CASES = dict(LENSES, folding=FOLDING,
             **{"barrel at 1920x1080": (LENSES["barrel"][0], 1920, 1080),
                "negative, offset centre": (qulensbend.Lens(distortion=-0.1, x_offset=0.4), 320, 180)})


@pytest.mark.parametrize("name", sorted(CASES))
def test_info_is_the_json_of_lensbend_info(name):
    lens, width, height = CASES[name]
    status, out, err = run_lensbend(["info", "--json"] + info_options(lens, width, height))
    assert status == 0, err
    expected = json.loads(out)
    got = lens.info(width, height)
    assert got == expected
    # The keys pipelines rely on.
    for key in ("overscan", "overscan_camera", "folds", "fold_fraction", "max_displacement_px",
                "version"):
        assert key in got
    assert set(got["overscan"]) == {"left", "right", "bottom", "top"}
    assert got["version"] == qulensbend.__version__
    assert (got["folds"] == "frame") == (name == "folding")


def test_info_is_the_same_from_every_thread_count():
    lens, width, height = LENSES["everything"][0], 300, 200
    assert lens.info(width, height, threads=1) == lens.info(width, height)


# A host application may set a comma-decimal locale before it calls us: the
# report's numbers, repr and messages must not follow it. The locale is made
# for the test (localedef, package locales) and used through LOCPATH.
LOCALE_RUN = r"""
import json, locale, sys
import qulensbend
locale.setlocale(locale.LC_ALL, "de_DE.UTF-8")
assert locale.localeconv()["decimal_point"] == ",", "not a comma-decimal locale"
lens = qulensbend.Lens(focal=35.5, distortion=0.1, quartic=-0.0125)
try:
    qulensbend.Lens(focal=-1.5)
    message = ""
except ValueError as e:
    message = str(e)
print(json.dumps({"info": lens.info(64, 36), "repr": repr(lens), "message": message}))
"""


def test_info_repr_and_messages_ignore_a_comma_decimal_locale(tmp_path):
    import os
    import shutil
    import subprocess
    import sys
    if shutil.which("localedef") is None:
        pytest.skip("no localedef (Debian package locales) to make a comma-decimal locale")
    made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", str(tmp_path / "de_DE.UTF-8")],
                          capture_output=True, text=True)
    assert made.returncode in (0, 1), made.stderr  # 1: made, with warnings
    run = subprocess.run([sys.executable, "-c", LOCALE_RUN], capture_output=True, text=True,
                         env=dict(os.environ, LOCPATH=str(tmp_path)), timeout=60)
    assert run.returncode == 0, run.stderr
    got = json.loads(run.stdout)
    lens = qulensbend.Lens(focal=35.5, distortion=0.1, quartic=-0.0125)
    assert got["info"] == lens.info(64, 36)
    assert got["repr"] == repr(lens)
    assert "-1.5" in got["message"], got["message"]
