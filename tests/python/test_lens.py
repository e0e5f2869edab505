# The Lens object: its values as the shader reads them, and a repr that
# evaluates to the same lens.
import numpy as np
import pytest

import qulensbend
from conftest import LENSES
from qulensbend import Lens


def values(lens):
    return [lens.focal, lens.aperture, lens.aspect, lens.x_offset, lens.y_offset,
            lens.distortion, lens.squeeze, lens.curvature_x, lens.curvature_y, lens.quartic]


def test_values_are_rounded_to_single_precision_once():
    lens = Lens(focal=24.1, distortion=0.1, quartic=-1 / 3, aspect=2.39)
    assert lens.focal == float(np.float32(24.1))
    assert lens.distortion == float(np.float32(0.1))
    assert lens.quartic == float(np.float32(-1 / 3))
    assert lens.aspect == float(np.float32(2.39))
    assert Lens().aspect is None
    assert values(Lens()) == [35, 36, None, 0, 0, 0, 1, 0, 0, 0]


@pytest.mark.parametrize("name", sorted(LENSES))
def test_repr_evaluates_to_the_same_lens(name):
    lens = LENSES[name][0]
    again = eval(repr(lens), {"Lens": Lens})
    assert repr(again) == repr(lens) and values(again) == values(lens)
    assert repr(lens).startswith("Lens(focal=")


def test_repr_of_awkward_floats():
    lens = Lens(distortion=np.float32(0.1) + np.float32(1e-8), x_offset=-0.0, quartic=1e-40)
    again = eval(repr(lens), {"Lens": Lens})
    assert [np.float32(v).tobytes() for v in values(again)[3:]] == \
        [np.float32(v).tobytes() for v in values(lens)[3:]]


def test_attributes_are_read_only():
    lens = Lens()
    with pytest.raises(AttributeError):
        lens.focal = 50
    assert qulensbend.__version__ == lens.info(16, 9)["version"]


def test_the_work_runs_without_the_interpreter_lock():
    # While one Python thread is inside a long call, another must run: with
    # the lock held it could not execute a single bytecode until the call
    # returned. Seen through timestamps, so a slow machine only makes the
    # window longer.
    import threading
    import time

    lens = Lens(distortion=0.1)
    points = np.random.default_rng(1).uniform(0, 2000, size=(2000000, 2))
    calls = {
        "stmap": lambda: lens.stmap(4096, 2160, threads=1),
        "stmap undistort": lambda: lens.stmap(4096, 2160, "undistort", threads=1),
        "distort_points": lambda: lens.distort_points(points, 2048, 2048, threads=1),
    }
    for name, call in calls.items():
        span = {}

        def work():
            span["start"] = time.perf_counter()
            call()
            span["end"] = time.perf_counter()

        worker = threading.Thread(target=work)
        stamps = []
        worker.start()
        while worker.is_alive():
            stamps.append(time.perf_counter())
        worker.join()
        margin = 0.01
        inside = [s for s in stamps if span["start"] + margin < s < span["end"] - margin]
        assert span["end"] - span["start"] > 4 * margin, name + " too short to tell"
        assert len(inside) > 100, name


def bits(lens):
    return np.array([v if v is not None else np.nan for v in values(lens)],
                    np.float32).tobytes()


@pytest.mark.parametrize("protocol", range(6))
def test_a_pickled_lens_is_the_same_lens_in_every_protocol(protocol):
    # Pipelines hand lenses to worker processes, some with old protocols
    # (0 and 1 once aborted the interpreter).
    import copy
    import pickle

    awkward = Lens(x_offset=-0.0, quartic=1e-45, distortion=np.float32(0.1), aspect=2.39)
    for lens, width, height in list(LENSES.values()) + [(awkward, 8, 4)]:
        again = pickle.loads(pickle.dumps(lens, protocol))
        assert type(again) is Lens and bits(again) == bits(lens) and repr(again) == repr(lens)
        assert np.array_equal(again.stmap(width, height), lens.stmap(width, height))
        assert bits(copy.copy(lens)) == bits(copy.deepcopy(lens)) == bits(lens)


def test_a_lens_never_made_is_refused_not_read():
    # Lens.__new__ alone makes no lens: no garbage values, a clear error.
    bare = Lens.__new__(Lens)
    for use in (repr, lambda l: l.focal, lambda l: l.stmap(4, 3), lambda l: l.info(4, 3),
                lambda l: l.__reduce__()):
        with pytest.raises(TypeError, match="never made"):
            use(bare)
