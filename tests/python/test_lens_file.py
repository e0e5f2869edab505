# Lens files from Python: the files lensbend reads (--lens) and writes
# (info --json), a round trip to the same bits, saved atomically.
import json
import os
import stat
import struct

import numpy as np
import pytest

import qulensbend
from conftest import run_lensbend

Lens = qulensbend.Lens


def bits(value):
    return struct.pack("<f", value)


def all_bits(lens):
    names = ["focal", "aperture", "x_offset", "y_offset", "distortion", "squeeze",
             "curvature_x", "curvature_y", "quartic"]
    values = [bits(getattr(lens, n)) for n in names]
    return values + [None if lens.aspect is None else bits(lens.aspect)]


# Values only a hexadecimal float (or nine digits) says exactly, a negative
# zero, the smallest subnormal, long significands.
LENSES = [
    Lens(),
    Lens(distortion=float.fromhex("0x1.99999ap-4"), quartic=float.fromhex("-0x1.5p-20")),
    Lens(focal=float.fromhex("0x1.8p+4"), aperture=24.89, aspect=2.39, x_offset=-0.0,
         y_offset=float.fromhex("0x1p-149"), squeeze=2, curvature_x=0.1, curvature_y=-0.2),
    Lens(focal=float.fromhex("0x1.fffffep+59"), distortion=float.fromhex("0x1.fffffep-1"),
         aspect=float.fromhex("0x1.000002p+0")),
]


@pytest.mark.parametrize("lens", LENSES, ids=repr)
def test_round_trip_gives_the_same_bits(lens, tmp_path):
    assert all_bits(Lens.from_json(lens.to_json())) == all_bits(lens)
    path = tmp_path / "lens.json"
    lens.save(path, 64, 36)
    read = json.loads(path.read_text())
    assert (read["width"], read["height"]) == (64, 36)
    assert all_bits(Lens.from_file(path)) == all_bits(lens)
    assert all_bits(Lens.from_file(str(path))) == all_bits(lens)
    assert ("aspect" in read["camera"]) == (lens.aspect is not None)


def test_lensbend_reads_what_python_saves_and_python_what_lensbend_writes(tmp_path):
    lens = Lens(distortion=float.fromhex("0x1.99999ap-4"), squeeze=1.3, x_offset=0.25)
    path = tmp_path / "lens.json"
    lens.save(path, 48, 27)
    status, out, err = run_lensbend(["info", "--json", "--lens", path])
    assert status == 0, err
    # The report is a lens file: the same lens, with the image's aspect now given.
    again = Lens.from_json(out)
    assert all_bits(again)[:9] == all_bits(lens)[:9]
    assert again.aspect == np.float32(48) / np.float32(27)
    assert json.loads(out) == lens.info(48, 27) | {"version": json.loads(out)["version"]}
    # And the dict that info() returns, written as JSON, is one too.
    assert all_bits(Lens.from_json(json.dumps(lens.info(48, 27))))[:9] == all_bits(lens)[:9]


def test_save_replaces_atomically_and_fails_leaving_the_old_file(tmp_path):
    path = tmp_path / "lens.json"
    path.write_text("old")
    os.chmod(path, 0o640)
    Lens(distortion=0.1).save(path, 16, 9)
    assert Lens.from_file(path).distortion == np.float32(0.1)
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o640
    assert sorted(os.listdir(tmp_path)) == ["lens.json"]
    with pytest.raises(OSError, match="cannot write"):
        Lens().save(tmp_path / "no" / "such" / "lens.json", 16, 9)
    with pytest.raises(OSError):
        Lens().save(tmp_path, 16, 9)
    # A lens of which nothing can be made at that size is not saved.
    with pytest.raises(ValueError, match="width must be 1 to 16384"):
        Lens().save(path, 0, 9)
    assert Lens.from_file(path).distortion == np.float32(0.1)
    assert sorted(os.listdir(tmp_path)) == ["lens.json"]


BAD_FILES = [
    ("", "lens JSON: not a lens file (parse error"),
    ("[]", "lens JSON: expected a JSON object, found an array"),
    ('{"lens": {"k1": -0.1}}', "lens JSON: lens: unknown key 'k1'"),
    ('{"camera": {"focus": 35}}', "lens JSON: camera: unknown key 'focus'"),
    ('{"camera": {"focal": "35"}}', "lens JSON: camera.focal: expected a number, found a string"),
    ('{"camera": {"focal": -35}}', "lens JSON: camera.focal is negative (-35): no lens has one"),
    ('{"lens": {"squeeze": 0}}',
     "lens JSON: no lens can be made of these values: lens.squeeze is 0"),
    ('{"lens": {"quartic": 1e39}}', "lens JSON: lens.quartic: 1e39 is beyond single precision"),
]


@pytest.mark.parametrize("text, message", BAD_FILES, ids=[m for _, m in BAD_FILES])
def test_bad_files_are_value_errors_naming_the_key(text, message):
    with pytest.raises(ValueError) as raised:
        Lens.from_json(text)
    assert str(raised.value).startswith(message)


def test_bad_arguments(tmp_path):
    with pytest.raises(ValueError, match="text must be a str, got bytes"):
        Lens.from_json(b"{}")
    with pytest.raises(OSError, match="cannot read lens file"):
        Lens.from_file(tmp_path / "missing.json")
    with pytest.raises(TypeError):
        Lens.from_file(35)
