"""Psi-energy maps and surveys from runs: each row is the run at its energy,
the executors give the same map, the command line."""
import concurrent.futures
import multiprocessing
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import zelka
from zelka.maps import PsiEnergyMap, job_at

from conftest import EXAMPLES

pytest.importorskip("gemmi")  # python3-gemmi: f', f'' at each energy

# germanium 2 2 2 (forbidden), Si 1 1 1 monochromator: the example's job over psi -20..20
GE = zelka.Job.read(EXAMPLES / "ge222.job").replace(psi=(-20, 20)).to_text()
ENERGIES = [10.9, 11.05, 11.1, 11.15, 11.3]


def single_run(job, profile_cut):
    """One run of the job as a map makes it (every event in the scan)."""
    return zelka.run(job, scan_threshold=0, profile_cut=profile_cut)


def assert_same_map(a, b):
    assert np.array_equal(a.psi, b.psi) and np.array_equal(a.energy_kev, b.energy_kev)
    assert np.array_equal(a.intensity, b.intensity, equal_nan=True)
    assert a.reasons == b.reasons
    for x, y in zip(a.events, b.events):
        assert (x is None and y is None) or np.array_equal(x, y)


def test_each_row_is_the_run_at_its_energy():
    m = zelka.psi_energy_map(GE, ENERGIES + [3.0])
    assert m.intensity.shape == (6, 401) and m.psi[0] == -20 and m.psi[-1] == 20
    assert list(m.computed) == [True] * 5 + [False]
    # the profile cut by default: the tails left out add up to at most 1e-4 of
    # the lowest intensity of the run of whole profiles at the middle energy
    pilot = single_run(job_at(GE, 11.15), 0)
    low = pilot.scan[:, 1].min()
    assert m.profile_cut == pytest.approx(1e-4 * low / pilot.options["crossings"])
    assert np.nanmax(np.abs(m.intensity[3] - pilot.scan[:, 1])) <= m.profile_bound[3] <= 1e-4 * low
    for e, row, events, bound in zip(ENERGIES, m.intensity, m.events, m.profile_bound):
        r = single_run(job_at(GE, e), m.profile_cut)
        assert bound == r.options["profile_bound"] > 0
        assert r.status == 0
        assert np.array_equal(row, r.scan[:, 1]) and np.array_equal(events, r.events)
    # beyond the Ewald sphere at 3 keV: a row marked, with the reason
    assert np.all(np.isnan(m.intensity[5])) and "Ewald" in m.reasons[5] and np.isnan(m.profile_bound[5])
    # no run of whole profiles to choose the cut from: whole profiles
    assert zelka.psi_energy_map(GE, [3.0]).profile_cut == 0
    # the edge shows: f'' of germanium jumps between 11.05 and 11.15 keV
    below, above = (job_at(GE, e).to_text().split("\n")[7] for e in (11.05, 11.15))
    assert float(below[14:24]) < 1.0 < 3.0 < float(above[14:24])
    assert [el for el, _ in m.edges] == ["Ge"] and m.edges[0][1] == pytest.approx(11.103, abs=0.002)


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # tornado under dask.distributed
def test_threads_processes_and_a_dask_cluster_give_the_same_map():
    by_threads = zelka.psi_energy_map(GE, ENERGIES)
    spawn = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=spawn) as pool:
        assert_same_map(by_threads, zelka.psi_energy_map(GE, ENERGIES, executor=pool))
    distributed = pytest.importorskip("distributed")  # python3-distributed
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster, \
            distributed.Client(cluster) as client:
        assert_same_map(by_threads, zelka.psi_energy_map(GE, ENERGIES, executor=client.get_executor()))


def test_survey_of_forbidden_reflections():
    s = zelka.survey(GE, [(2, 2, 2), (2, 0, 0), (4, 4, 2)], [11.0, 11.2], threshold=0.05)
    assert sorted(r.primary for r in s) == [(2, 0, 0), (2, 2, 2), (4, 4, 2)]
    fractions = [r.clean_fraction for r in s]
    assert fractions == sorted(fractions, reverse=True)
    for r in s:
        assert r.map.job.primary == r.primary
        if r.widest is not None:
            assert r.widest.worst < 0.05 and r.widest in r.map.clean_windows(0.05)


def python_m_zelka(*args, cwd):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in [str(pathlib.Path(zelka.__file__).parents[1]),
                                                                   os.environ.get("PYTHONPATH", "")] if p))
    return subprocess.run([sys.executable, "-m", "zelka", *args], cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=300)


def test_command_line(tmp_path):
    (tmp_path / "ge.job").write_text(GE)
    p = python_m_zelka("map", "ge.job", "--energies", "10.9:11.3:0.1", "--psi", "-10", "10", "--threshold", "0.1",
                       "-o", "map.npz", cwd=tmp_path)
    assert p.returncode == 0, p.stderr
    saved = PsiEnergyMap.load(tmp_path / "map.npz")
    m = zelka.psi_energy_map(GE, [10.9, 11.0, 11.1, 11.2, 11.3], psi=(-10, 10))
    assert np.array_equal(saved.intensity, m.intensity) and np.allclose(saved.energy_kev, m.energy_kev)
    assert saved.profile_cut == m.profile_cut and np.array_equal(saved.profile_bound, m.profile_bound)
    assert f"clean windows (below 0.1 cps at every energy): {len(m.clean_windows(0.1))}" in p.stdout
    p = python_m_zelka("map", "ge.job", "--energies", "10.9,11.3", "--psi", "-10", "10", "--profile-cut", "0",
                       "-o", "whole.npz", cwd=tmp_path)
    assert p.returncode == 0, p.stderr
    whole = PsiEnergyMap.load(tmp_path / "whole.npz")
    assert whole.profile_cut == 0 and list(whole.profile_bound) == [0, 0]
    assert np.array_equal(whole.intensity, zelka.psi_energy_map(GE, [10.9, 11.3], psi=(-10, 10), profile_cut=0).intensity)
    p = python_m_zelka("survey", "ge.job", "--primary", "2", "2", "2", "--primary", "2", "0", "0",
                       "--energies", "11.0,11.2", "--threshold", "0.05", "-o", "best.png", cwd=tmp_path)
    assert p.returncode == 0, p.stderr
    assert "primaries ranked" in p.stdout and " 2  2  2" in p.stdout and " 2  0  0" in p.stdout
    assert (tmp_path / "best.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    for bad, says in [(["--energies", "11.3:10.9:0.1"], "below the first"), (["--energies", "x"], "FIRST:LAST:STEP")]:
        p = python_m_zelka("map", "ge.job", *bad, "-o", "m.npz", cwd=tmp_path)
        assert p.returncode == 2 and says in p.stderr
    p = python_m_zelka("map", "ge.job", "--energies", "11", "--scan-threshold", "-1", "-o", "m.npz", cwd=tmp_path)
    assert p.returncode == 2 and "scan_threshold must be 0 or above" in p.stderr
