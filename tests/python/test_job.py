"""zelka.Job: the job file as a value, its text and its use by zelka.run()."""
import pickle
import shutil

import numpy as np
import pytest

import zelka
from conftest import EXAMPLES, SOURCE, mask_clock

KEPT = sorted(p for folder in ("examples", "tests/e2e", "tests/robust", "tests/threads", "tests/progress", "bench",
                               "tests/fuzz/fuzz_job") for p in (SOURCE / folder).glob("*.job"))
SILICON = zelka.Job.read(EXAMPLES / "si222-cu.job")
SYNCHROTRON = zelka.Job.read(SOURCE / "tests" / "threads" / "synchrotron.job")


@pytest.mark.parametrize("path", KEPT, ids=[str(p.relative_to(SOURCE)) for p in KEPT])
def test_every_kept_job_survives_its_text(path):
    try:
        job = zelka.Job.read(path)
    except ValueError as e:
        # a job the program stops on: the message is the program's
        status_line = zelka.run(path).stop_message
        assert str(e) == status_line
        return
    assert zelka.Job.from_text(job.to_text()) == job
    assert zelka.Job.from_text(str(job)) == job
    assert pickle.loads(pickle.dumps(job)) == job


def test_fields_are_named_by_what_they_are():
    j = SILICON
    assert j.cell == (5.4309, 5.4309, 5.4309, 90.0, 90.0, 90.0)
    assert (j.radiation, j.wavelength, j.energy_kev, j.polarisation) == ("Cu", None, None, None)
    assert (j.divergence, j.crystal_radius, j.block_radius, j.mosaic) == ((0.1, 0.1), 100.0, 10.0, 0.01)
    assert (j.psi, j.steps_per_degree, j.nnn, j.drumin, j.pmax) == ((-30.0, 30.0), 10.0, 0, 0.1, 0.0)
    assert (j.space_group, j.operators, j.primary, j.ub, j.measured) == (227, None, (2, 2, 2), None, None)
    assert j.species == (zelka.Species("Siv", 0.2547, 0.3302),)
    assert j.atoms == (zelka.Atom(0, 0.0416667, (0.125, 0.125, 0.125), (0.0039, 0.0039, 0.0039, 0, 0, 0)),)
    s = SYNCHROTRON
    assert s.radiation == "synchrotron" and s.energy_kev == pytest.approx(12.398420 / s.wavelength)
    assert s.polarisation in (1, -1) and len(s.monochromator) == 5


def test_replace_gives_a_changed_copy():
    j = SILICON.replace(mosaic=0.02, psi=(-10, 10))
    assert (j.mosaic, j.psi, SILICON.mosaic) == (0.02, (-10.0, 10.0), 0.01)
    assert j.to_text().split("\n")[4].split()[4] == "0.02"
    assert j != SILICON and j.replace(mosaic=0.01, psi=(-30, 30)) == SILICON
    with pytest.raises(AttributeError):
        j.mosaic = 0.03
    # energy of a synchrotron job, the first wavelength of two
    e = SYNCHROTRON.replace(energy_kev=10.0)
    assert e.wavelength == pytest.approx(1.239842) and e.energy_kev == pytest.approx(10.0, rel=1e-6)
    assert zelka.Job.from_text(e.to_text()) == e
    # ub as a 3x3 array, or its nine numbers row by row
    u = SILICON.replace(ub=np.eye(3) * 0.184131)
    assert u.ub.shape == (3, 3) and u == SILICON.replace(ub=list((np.eye(3) * 0.184131).ravel()))
    assert zelka.Job.from_text(u.to_text()) == u
    with pytest.raises(ValueError):
        u.ub[0, 0] = 1.0  # read-only


@pytest.mark.parametrize("job, changes, error, name", [
    (SILICON, {"mosaic": "0.01"}, TypeError, "mosaic"),
    (SILICON, {"cell": (1.0, 2.0)}, ValueError, "cell"),
    (SILICON, {"nnn": 1.5}, TypeError, "nnn"),
    (SILICON, {"radiation": "Xx"}, ValueError, "radiation"),
    (SILICON, {"radiation": "synchrotron"}, ValueError, "wavelength"),
    (SILICON, {"energy_kev": 10.0}, ValueError, "energy_kev"),
    (SYNCHROTRON, {"energy_kev": 0}, ValueError, "energy_kev"),
    (SILICON, {"ub": np.eye(2)}, ValueError, "ub"),
    (SILICON, {"drumin": float("inf")}, ValueError, "drumin"),
    (SILICON, {"colour": 1}, TypeError, "colour"),
])
def test_bad_fields_name_themselves(job, changes, error, name):
    with pytest.raises(error, match=name):
        job.replace(**changes)


def test_a_job_no_file_can_hold():
    with pytest.raises(ValueError, match="job text"):
        SILICON.replace(title="two\nlines").to_text()
    with pytest.raises(ValueError, match="read-error in the sixth line"):
        zelka.Job.from_text(SILICON.to_text().replace("-30 30 10", "-30 30 ten"))


def test_run_takes_a_job():
    r = zelka.run(SILICON.replace(mosaic=0.02))
    assert r.status == 0 and r.job.mosaic == 0.02
    text = zelka.run((EXAMPLES / "si222-cu.job").read_text())
    assert text.job == SILICON
    assert mask_clock(zelka.run(SILICON).listing) == mask_clock(text.listing)


def test_a_job_read_from_a_file_finds_its_measured_file(tmp_path):
    shutil.copytree(EXAMPLES, tmp_path / "examples")
    job = zelka.Job.read(tmp_path / "examples" / "si222-cu-measured.job")
    assert job.directory == str(tmp_path / "examples")
    r = zelka.run(job.replace(mosaic=0.02))  # a copy keeps the directory
    assert r.status == 0 and len(r.measured) > 0
