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
