"""zelka.job_from_cif(): the job text of zelka-cif, from Python, run by zelka.run()."""
import os
import subprocess

import numpy as np
import pytest

import zelka
from conftest import CIFS, EXAMPLES

pytestmark = pytest.mark.skipif(zelka.job_from_cif.__doc__.startswith("Not available"),
                                reason="the module was built without gemmi")
SI = CIFS / "si.cif"


def zelka_cif(args):
    """The job that the program zelka-cif writes for the arguments."""
    path = os.environ.get("ZELKA_CIF_BINARY")
    if not path:
        pytest.skip("ZELKA_CIF_BINARY (zelka-cif of this build) is not set")
    p = subprocess.run([path, *map(str, args)], capture_output=True, check=True)
    return p.stdout.decode()


@pytest.mark.parametrize("options, args", [
    ({}, []),
    ({"psi": (-10, 10.5), "steps": 20, "nnn": 2, "drumin": 0.5, "pmax": 100},
     ["--psi", -10, 10.5, "--steps", 20, "--nnn", 2, "--drumin", 0.5, "--pmax", 100]),
    ({"divergence": 0.05, "radius": 50, "block": 2.5, "mosaic": 0.002, "average": (-2, 2)},
     ["--divergence", 0.05, "--radius", 50, "--block", 2.5, "--mosaic", 0.002, "--average", -2, 2]),
    ({"divergence": (0.1, 0.2), "title": "Si from a CIF", "plot": "si.ps", "neutral": True, "block_name": "silicon"},
     ["--divergence", 0.1, 0.2, "--title", "Si from a CIF", "--plot", "si.ps", "--neutral", "--block-name", "silicon"]),
    ({"ub": (0.184131, 0, 0, 0, 0.184131, 0, 0, 0, 0.184131), "measured": "scan.obs", "neutral": False},
     ["--ub", 0.184131, 0, 0, 0, 0.184131, 0, 0, 0, 0.184131, "--measured", "scan.obs"]),
])
def test_options_are_those_of_zelka_cif(options, args):
    assert zelka.job_from_cif(SI, (2, 2, 2), "Cu", **options) == \
        zelka_cif([SI, "--hkl", 2, 2, 2, "--radiation", "Cu", *args])


def test_round_trip_through_run():
    """The job from si.cif runs, and its events are those of the example
    (the same cell and radiation; the example's betas are those of si.cif)."""
    job = zelka.job_from_cif(str(SI), [2, 2, 2], "Cu", drumin=0.05, plot="si.ps")
    r = zelka.run(job)
    assert r.status == 0, r.stop_message
    example = zelka.run((EXAMPLES / "si222-cu.job").read_text().replace(" 0 0.1 0.\n", " 0 0.05 0.\n"))
    np.testing.assert_array_equal(r.primary["theta"], example.primary["theta"])
    assert r.primary["d"][0] == pytest.approx(5.4309 / 12 ** 0.5, rel=1e-6)
    for field in ("pass", "h", "k", "l", "hc", "kc", "lc", "type", "psi"):
        np.testing.assert_array_equal(r.events[field], example.events[field])
    np.testing.assert_allclose(r.events["izelka"], example.events["izelka"], rtol=0.02)


def test_synchrotron_line():
    line = (1, 1.0, 5.4309, 1, 1, 1, 59.3)
    job = zelka.job_from_cif(SI, (2, 2, 2), line, psi=(0, 60))
    assert job == zelka.job_from_cif(SI, (2, 2, 2), "1 1.0 5.4309 1 1 1 59.3", psi=(0, 60))
    assert job.split("\n")[3].split() == ["1", "1.0", "5.4309", "1", "1", "1", "59.3"]
    r = zelka.run(job)
    assert r.status == 0 and list(r.primary["pass"]) == [1]
    assert r.primary["wavelength"][0] == pytest.approx(1.0)


def test_bad_input_raises(tmp_path):
    with pytest.raises(ValueError, match="start must be below the end"):
        zelka.job_from_cif(SI, (2, 2, 2), "Cu", psi=(10, -10))
    with pytest.raises(ValueError, match="radiation"):
        zelka.job_from_cif(SI, (2, 2, 2), "Xx")
    with pytest.raises(ValueError, match="0 0 0"):
        zelka.job_from_cif(SI, (0, 0, 0), "Cu")
    with pytest.raises(ValueError, match="finite"):
        zelka.job_from_cif(SI, (2, 2, 2), "Cu", steps=float("nan"))
    with pytest.raises(TypeError, match="unknown option 'stepz'"):
        zelka.job_from_cif(SI, (2, 2, 2), "Cu", stepz=10)
    with pytest.raises(TypeError):
        zelka.job_from_cif(SI, (2, 2), "Cu")
    with pytest.raises(FileNotFoundError):
        zelka.job_from_cif(tmp_path / "none.cif", (2, 2, 2), "Cu")
    (tmp_path / "bad.cif").write_text("data_x\n_cell_length_a 5\n")
    with pytest.raises(ValueError):
        zelka.job_from_cif(tmp_path / "bad.cif", (2, 2, 2), "Cu")
