"""lensbend and the module at the system's limit on a user's threads.

Each run is a child that drops to an unprivileged user (when the suite runs
as root, which the limit does not bind) and may have no second thread
(RLIMIT_NPROC of 1, as `ulimit -u` sets it): the work must be done on the
calling thread, with one warning, never an abort."""
import os
import resource
import subprocess
import sys
import tempfile

import pytest

from conftest import lensbend_path

NOBODY = 65534


def limited():
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)
    resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))


def run_limited(args, cwd):
#numpy's BLAS would try threads of its own first.
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    return subprocess.run(args, cwd=cwd, env=env, preexec_fn=limited, capture_output=True,
                          text=True, timeout=120)


@pytest.fixture(scope="module")
def workdir():
    with tempfile.TemporaryDirectory() as d:
        os.chmod(d, 0o777)
        probe = run_limited([lensbend_path(), "--version"], d)
        if probe.returncode != 0:
            pytest.skip("lensbend cannot run as uid %d under RLIMIT_NPROC 1: %s"
                        % (NOBODY, probe.stderr.strip()))
        yield d


THREAD_WARNING = "could not start"


@pytest.mark.parametrize("args, output", [
    (["render", "--width", "96", "--height", "54", "--distortion", "0.1", "-o", "r.png"], "r.png"),
    (["map", "--direction", "undistort", "--width", "96", "--height", "54", "--distortion", "0.1",
      "-o", "m.exr"], "m.exr"),
    (["info", "--width", "96", "--height", "54", "--distortion", "0.1"], None),
], ids=["render", "map", "info"])
def test_lensbend_works_on_the_calling_thread(workdir, args, output):
    run = run_limited([lensbend_path()] + args + ["--threads", "8"], workdir)
    assert run.returncode == 0, run.stderr
    warnings = [line for line in run.stderr.splitlines() if THREAD_WARNING in line]
    assert len(warnings) == 1, run.stderr
    assert warnings[0].startswith("lensbend: warning: "), warnings[0]
    if output:
        assert os.path.getsize(os.path.join(workdir, output)) > 0
    if args[0] == "render":
        assert ", 1 thread, " in run.stdout + run.stderr, "the summary counts those that ran"


PYTHON_RUN = r"""
import warnings
import numpy as np
import qulensbend
lens = qulensbend.Lens(distortion=0.1)
with warnings.catch_warnings(record=True) as heard:
    warnings.simplefilter("always")
    st = lens.stmap(96, 54, threads=8)
    info = lens.info(96, 54, threads=8)
    points = lens.undistort_points(np.zeros((5000, 2)) + 3.5, 96, 54, threads=8)
assert st.shape == (54, 96, 3) and info["width"] == 96 and points.shape == (5000, 2)
said = [str(w.message) for w in heard if issubclass(w.category, RuntimeWarning)]
assert len(said) == 1 and "could not start" in said[0], said
warnings.simplefilter("error")
qulensbend.Lens().stmap(96, 54, threads=8)  # warned once: quiet now
print("ok")
"""


def test_python_works_on_the_calling_thread_with_a_warning(workdir):
    run = run_limited([sys.executable, "-c", PYTHON_RUN], workdir)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "ok"
