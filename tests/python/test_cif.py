"""zelka.job_from_cif(): the job text of zelka-cif, from Python, run by zelka.run()."""
import os
import subprocess

import numpy as np
import pytest

import zelka
from conftest import CIFS, EXAMPLES

pytestmark = pytest.mark.skipif(not zelka._core.have_gemmi, reason="the module was built without gemmi")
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
    # the module's default drumin is 0.1, zelka-cif's 10
    drumin = [] if "drumin" in options else ["--drumin", 0.1]
    assert zelka.job_from_cif(SI, (2, 2, 2), "Cu", **options) == \
        zelka.Job.from_text(zelka_cif([SI, "--hkl", 2, 2, 2, "--radiation", "Cu", *args, *drumin]))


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
    assert job.to_text().split("\n")[3].split() == ["1", "1", "5.4309", "1", "1", "1", "59.3"]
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
    with pytest.raises(FileNotFoundError):
        zelka.job_from_cif(tmp_path / "none.cif", (2, 2, 2), "Cu")
    (tmp_path / "bad.cif").write_text("data_x\n_cell_length_a 5\n")
    with pytest.raises(ValueError):
        zelka.job_from_cif(tmp_path / "bad.cif", (2, 2, 2), "Cu")


# Rutile, TiO2: the structure where zelka-cif's default drumin of 10 leaves
# half of the intensity of the 0 0 1 scan out of it.
RUTILE = """data_rutile
_cell_length_a 4.5937
_cell_length_b 4.5937
_cell_length_c 2.9587
_cell_angle_alpha 90
_cell_angle_beta 90
_cell_angle_gamma 90
_symmetry_space_group_name_H-M 'P 42/m n m'
loop_
_atom_site_label
_atom_site_type_symbol
_atom_site_fract_x
_atom_site_fract_y
_atom_site_fract_z
_atom_site_U_iso_or_equiv
Ti1 Ti 0 0 0 0.005
O1 O 0.3048 0.3048 0 0.007
"""


def test_sources_give_the_same_job():
    gemmi = pytest.importorskip("gemmi")  # python3-gemmi
    from_path = zelka.job_from_cif(SI, (2, 2, 2))
    assert isinstance(from_path, zelka.Job) and from_path.plot == "si.ps" and from_path.radiation == "Cu"
    text = SI.read_text()
    block = gemmi.cif.read(str(SI)).sole_block()
    for source in (text, block, gemmi.cif.read(str(SI))):
        job = zelka.job_from_cif(source, (2, 2, 2))
        assert job.replace(plot="si.ps", title=from_path.title) == from_path, type(source)
        assert job.plot == block.name + ".ps"
    small = zelka.job_from_cif(gemmi.read_small_structure(str(SI)), (2, 2, 2))
    assert (small.cell, small.space_group, len(small.atoms)) == (from_path.cell, from_path.space_group, 1)
    np.testing.assert_allclose(small.atoms[0].xyz, from_path.atoms[0].xyz)


def test_friendly_arguments():
    job = zelka.job_from_cif(SI, (2.0, 2.0, 2.0), "Cu", nnn=2.0, ub=np.eye(3) * 0.184131)
    assert job.primary == (2, 2, 2) and job.nnn == 2 and job.ub.shape == (3, 3)
    assert job == zelka.job_from_cif(SI, np.array([2, 2, 2]), "Cu", nnn=2, ub=[0.184131, 0, 0, 0, 0.184131, 0, 0, 0,
                                                                              0.184131])
    # synchrotron radiation by its energy or wavelength: Si 1 1 1 monochromator, polarisation +1
    e = zelka.job_from_cif(SI, (2, 2, 2), energy_kev=12.398420)
    assert (e.radiation, e.wavelength, e.polarisation, e.monochromator) == \
        ("synchrotron", 1.0, 1, (5.4309, 1, 1, 1, 59.3))
    assert e == zelka.job_from_cif(SI, (2, 2, 2), wavelength=1.0) == \
        zelka.job_from_cif(SI, (2, 2, 2), (1, 1.0, 5.4309, 1, 1, 1, 59.3))
    assert zelka.job_from_cif(SI, (2, 2, 2), wavelength=1.0, polarisation=-1).polarisation == -1


@pytest.mark.parametrize("args, kwargs, error, name", [
    (((2.5, 2, 2),), {}, TypeError, "hkl"),
    (((2, 2),), {}, ValueError, "hkl"),
    (("222",), {}, TypeError, "hkl"),
    (((2, 2, 2),), {"mosaic": "0.01"}, TypeError, "mosaic"),
    (((2, 2, 2),), {"nnn": 1.5}, TypeError, "nnn"),
    (((2, 2, 2),), {"psi": (1, 2, 3)}, ValueError, "psi"),
    (((2, 2, 2),), {"ub": np.eye(2)}, ValueError, "ub"),
    (((2, 2, 2),), {"neutral": 1}, TypeError, "neutral"),
    (((2, 2, 2),), {"energy_kev": 10, "wavelength": 1}, TypeError, "energy_kev"),
    (((2, 2, 2), "Mo"), {"energy_kev": 10}, TypeError, "radiation"),
    (((2, 2, 2),), {"energy_kev": -1}, ValueError, "energy_kev"),
    (((2, 2, 2),), {"wavelength": 1, "polarisation": 0}, ValueError, "polarisation"),
    (((2, 2, 2), 3), {}, TypeError, "radiation"),
])
def test_bad_arguments_are_named(args, kwargs, error, name):
    with pytest.raises(error, match=name):
        zelka.job_from_cif(SI, *args, **kwargs)
    with pytest.raises(TypeError, match="source"):
        zelka.job_from_cif(3.0, (2, 2, 2))


def test_default_drumin_keeps_the_scan():
    """Rutile 0 0 1: the scan of the default job holds (nearly) all of the
    intensity that a scan of every event holds."""
    job = zelka.job_from_cif(RUTILE, (0, 0, 1))
    assert job.drumin == 0.1
    r, every = zelka.run(job), zelka.run(job, scan_threshold=0, max_listed=None)
    assert r.status == 0 and 0 < len(r.events) <= 600
    base = every.scan[:, 1].min()
    assert (r.scan[:, 1] - base).sum() >= 0.99 * (every.scan[:, 1] - base).sum()


def test_notes_are_warnings():
    with pytest.warns(zelka.ZelkaWarning, match="symmetry operators"):
        zelka.job_from_cif(SI, (2, 2, 2))
