"""zelka.run(): the same run as the program, its results as arrays."""
import concurrent.futures
import os
import pathlib
import threading
import time

import numpy as np
import pytest

import zelka
from conftest import (EXAMPLES, MESS, events_rows, fortran_f, fortran_i, mask_clock, mask_plot_clock,
                      measured_setup, run_program)

EXAMPLE = (EXAMPLES / "si222-cu.job").read_text()

# Silicon 2 2 2 at a beamline (1 Angstrom, Si 1 1 1 monochromator), psi -6..6.
BEAMLINE = """Silicon 2 2 2, 1.0 Angstrom, measured scan {measured}
run.ps
5.4309 5.4309 5.4309 90. 90. 90.
1 1.0 5.4309 1 1 1 59.3
0.01 0.01 100. 10. 0.01
-6. 6. 2. 0 0.1 0.
227 1 1
Siv     0.2547    0.3302
1 0.0416667 0.125 0.125 0.125 0.0039 0.0039 0.0039 0. 0. 0.
2 2 2 0. 0. -1. 1.
0.184131 0. 0.
0. 0.184131 0.
0. 0. 0.184131
{measured}
"""


def row_of(e):
    """An events-table row written from a record of `events`."""
    return (fortran_i(e["h"], 4) + fortran_i(e["k"], 4) + fortran_i(e["l"], 4) + fortran_f(e["f"], 8, 2)
            + fortran_f(e["phi"], 7, 1) + fortran_f(e["theta"], 7, 2) + fortran_i(e["hc"], 4)
            + fortran_i(e["kc"], 4) + fortran_i(e["lc"], 4) + fortran_f(e["fc"], 8, 2)
            + fortran_f(e["phic"], 7, 1) + fortran_f(e["thetac"], 7, 2) + fortran_f(e["izelka"], 12, 2)
            + fortran_f(e["iaufhe"], 12, 2) + fortran_f(e["p12"], 6, 2) + fortran_f(e["abs_star"], 6, 2)
            + "  " + str(e["type"]) + fortran_f(e["fwhm"], 6, 3) + fortran_f(e["beta"], 8, 2)
            + fortran_f(e["psi"], 9, 3))


def test_example_is_the_programs_run(tmp_path):
    """Listing, scan and plot of the example equal those of the program."""
    status, listing = run_program(EXAMPLE, tmp_path)
    assert status == 0
    r = zelka.run(EXAMPLE)
    assert r.status == 0 and r.stop_message == ""
    assert mask_clock(r.listing) == mask_clock(listing)
    assert mask_plot_clock(r.plot) == mask_plot_clock((tmp_path / "si222-cu.ps").read_text())
    # scan: the .cal values, to the printed digits
    cal = (tmp_path / "si222-cu.cal").read_text().splitlines()
    assert r.scan.shape == (len(cal), 2) and r.scan.dtype == np.float32
    assert [fortran_f(p, 10, 3) + fortran_f(i, 20, 4) for p, i in r.scan] == cal
    assert r.measured.shape == (0, 3)


def test_events_are_the_rows_of_the_listing():
    r = zelka.run(EXAMPLE)
    rows = events_rows(r.listing)
    assert len(rows) > 0 and len(r.events) == len(rows)
    assert [row_of(e) for e in r.events] == rows
    # K-alpha1 rows, then K-alpha2 rows, each table sorted by psi
    passes = r.events["pass"]
    assert passes[0] == 1 and passes[-1] == 2 and np.all(np.diff(passes) >= 0)
    for p in (1, 2):
        assert np.all(np.diff(r.events["psi"][passes == p]) >= 0)
    assert set(r.events["type"]) <= {"i-o", "o-i"}
    # unrounded: the listing's 2 decimals of phi are only the printed form
    assert np.any(np.abs(r.events["phi"] * 10 - np.round(r.events["phi"] * 10)) > 1e-3)


def test_primary_is_the_primary_block_of_each_pass():
    r = zelka.run(EXAMPLE)
    lines = r.listing.split("\n")
    assert list(r.primary["pass"]) == [1, 2]
    for p in r.primary:
        for text in (" wavelength        :" + fortran_f(p["wavelength"], 8, 5),
                     " theta                of the primary reflection:" + fortran_f(p["theta"], 7, 2),
                     " Interplanar spacing  of the primary reflection:" + fortran_f(p["d"], 7, 4),
                     " fcalc                of the primary reflection:" + fortran_f(p["f"], 7, 2),
                     " calculated intensity of the primary reflection:" + fortran_f(p["intensity"], 12, 2),
                     " phase                of the primary reflection:" + fortran_f(p["phase"], 7, 2),
                     " Lorentz-factor       of the primary reflection:" + fortran_f(p["lorentz"], 7, 2),
                     " absorption factor    of the primary reflection:" + fortran_f(p["absorption"], 7, 2),
                     " FWHM (theta-scan)    of the primary reflection:" + fortran_f(p["fwhm"], 7, 3)):
            assert text in lines, text
    assert r.primary["wavelength"][0] < r.primary["wavelength"][1]  # K-alpha1, K-alpha2


@pytest.mark.parametrize("changes, message", [
    # a read error on line 6
    ([("-30. 30. 10. 0 0.1 0.", "-30. 30. ten 0 0.1 0.")], "read-error in the sixth line of the input-file"),
    # more than 600 events in a pass
    ([("\nCu\n", "\nMo\n"), ("-30. 30. 10. 0 0.1 0.", "-180. 180. 10. 0 0.00001 0.")],
     "the number of output lines is to large\nplease increase drumin on the seventh input line"),
    # a measured file that is not there
    ([("2 2 2 0. 0. -1. 1.\n", "2 2 2 0. 0. -1. 1.\n0.184131 0. 0.\n0. 0.184131 0.\n0. 0. 0.184131\nnone.dat\n")],
     "none.dat\nthere is no such file or directory, or the file is empty,\ncheck your input!"),
])
def test_a_stopped_run_is_a_result(changes, message):
    job = EXAMPLE
    for old, new in changes:
        assert old in job
        job = job.replace(old, new)
    r = zelka.run(job)
    assert r.status == 1
    assert "\n".join(line.strip() for line in r.stop_message.split("\n")) == message
    assert r.listing.rstrip("\n").endswith(r.stop_message.split("\n")[-1])
    assert r.scan.shape == (0, 2) and r.measured.shape == (0, 3)


def check_measured(r):
    """The measured array against the measured block of the listing."""
    m = r.measured
    assert m.ndim == 2 and m.shape[1] == 3 and len(m) > 0
    assert np.all(np.isin(m[:, 0], r.scan[:, 0]))
    lines = r.listing.split("\n")
    imax = len(m) - 1 - int(np.argmax(m[::-1, 1]))  # the last step with the largest value
    imin = len(m) - 1 - int(np.argmin(m[::-1, 1]))
    for label, i in ((" Maximum measured intensity - background (cps)    :", imax),
                     (" Minimum measured intensity - background (cps)    :", imin)):
        text = label + fortran_f(m[i, 1], 10, 2) + "  +/-  " + fortran_f(m[i, 2], 7, 2) + "    at psi =" \
            + fortran_f(m[i, 0], 8, 3)
        assert text in lines, text


def test_measured_cad4_scan(tmp_path):
    workdir, job = measured_setup(tmp_path)
    r = zelka.run(job, workdir=workdir)
    assert r.status == 0, r.stop_message
    check_measured(r)
    # one point per psi-scan record of the file inside the range
    records = sum(1 for line in (tmp_path / "examples" / "si222-cu-measured.dat").open()
                  if line[30:32] == "**" and line[10:25].split() == ["2", "2", "2"]
                  and -30 <= float(line[32:39]) <= 30)
    assert len(r.measured) == records
    # the measured primary intensity of the pass blocks: 2/3 and 1/3 of the whole
    assert r.primary["measured"][0] > 0
    assert r.primary["measured"][1] == pytest.approx(r.primary["measured"][0] / 2, rel=1e-6)


def test_measured_beamline_scan(tmp_path):
    (tmp_path / "hasyl-si222.obs").write_bytes((MESS / "hasyl-si222.obs").read_bytes())
    r = zelka.run(BEAMLINE.format(measured="hasyl-si222.obs"), workdir=tmp_path)
    assert r.status == 0, r.stop_message
    check_measured(r)
    # beamline counts: sigma = sqrt(2 bgr + I); the background the listing prints
    bgr = [line for line in r.listing.split("\n") if line.startswith(" Background ")][0]
    b = float(bgr.split(":")[1].split("+/-")[0])
    np.testing.assert_allclose(r.measured[:, 2], np.sqrt(np.maximum(2 * b + r.measured[:, 1], 0)), atol=0.01)


def test_workdir_holds_the_files_and_the_temporary_one_is_removed(tmp_path, monkeypatch):
    r = zelka.run(EXAMPLE, workdir=tmp_path)
    assert r.status == 0
    assert sorted(p.name for p in tmp_path.iterdir()) == ["si222-cu.cal", "si222-cu.ps"]
    assert (tmp_path / "si222-cu.ps").read_text() == r.plot
    # the default: a fresh directory under TMPDIR, gone after the run
    temp = tmp_path / "temp"
    temp.mkdir()
    monkeypatch.setenv("TMPDIR", str(temp))
    assert zelka.run(EXAMPLE).status == 0
    assert zelka.run(EXAMPLE.replace("-30. 30. 10.", "-30. 30. x")).status == 1
    assert list(temp.iterdir()) == []
    # a job file: names in it stay relative to workdir, not to the job file
    job = tmp_path / "sub" / "x.job"
    job.parent.mkdir()
    job.write_text(EXAMPLE)
    out = tmp_path / "out"
    out.mkdir()
    for path in (job, str(job)):
        assert zelka.run(path, workdir=out).status == 0
    assert not (job.parent / "si222-cu.ps").exists() and (out / "si222-cu.ps").exists()


def test_misuse_raises(tmp_path):
    with pytest.raises(TypeError):
        zelka.run(42)
    with pytest.raises(FileNotFoundError):
        zelka.run(str(tmp_path / "no-such.job"))
    with pytest.raises(FileNotFoundError):
        zelka.run(pathlib.Path(tmp_path / "no-such.job"))
    with pytest.raises(IsADirectoryError):
        zelka.run(tmp_path)
    with pytest.raises(FileNotFoundError):
        zelka.run(EXAMPLE, workdir=tmp_path / "missing")
    (tmp_path / "file").write_text("x")
    with pytest.raises(NotADirectoryError):
        zelka.run(EXAMPLE, workdir=tmp_path / "file")


def outcome(r):
    return (r.status, mask_clock(r.listing), r.scan.tobytes(), r.measured.tobytes(), r.events.tobytes(),
            r.primary.tobytes(), mask_plot_clock(r.plot))


def test_concurrent_runs_agree_with_runs_one_after_another(tmp_path):
    # the measured job in a directory of its own for every run: runs in one
    # directory would write the same plot and scan files
    measured = []
    for n in range(5):
        (tmp_path / str(n)).mkdir()
        measured.append(measured_setup(tmp_path / str(n)))
    others = [EXAMPLE, EXAMPLE.replace("-30. 30. 10. 0 0.1 0.", "-60. 60. 20. 2 0.1 0."),
              EXAMPLE.replace("-30. 30. 10.", "-30. 30. ten")]
    jobs = [(job, None) for job in others] + [(measured[0][1], measured[0][0])]
    serial = [outcome(zelka.run(job, workdir=wd)) for job, wd in jobs]
    work = [w for n in range(4) for w in [(i, others[i], None) for i in range(3)] + [(3, *measured[n + 1][::-1])]]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(lambda w: (w[0], outcome(zelka.run(w[1], workdir=w[2]))), work))
    assert len(results) == 16
    for i, o in results:
        assert o == serial[i], i


def test_the_run_releases_the_interpreter():
    """While a run is in progress, another Python thread goes on."""
    # Mo K-alpha over 360 degrees in steps of 0.002 degrees: some tenths of a second
    job = EXAMPLE.replace("\nCu\n", "\nMo\n").replace("-30. 30. 10. 0 0.1 0.", "-180. 180. 500. 0 10. 0.")
    start = time.perf_counter()
    assert zelka.run(job).status == 0
    alone = time.perf_counter() - start
    done = threading.Event()
    worker = threading.Thread(target=lambda: (zelka.run(job), done.set()))
    ticks = []
    worker.start()
    while not done.is_set():
        ticks.append(time.perf_counter())
        time.sleep(0.001)
    worker.join()
    gaps = np.diff(ticks)
    # held for the whole run, the lock would stop this loop for about `alone`
    assert len(ticks) > 10 and gaps.max() < 0.5 * alone, (alone, gaps.max())


def test_version_and_help():
    assert zelka.__version__.count(".") == 2
    for field in ("status", "listing", "stop_message", "scan", "measured", "events", "primary", "plot"):
        assert field in zelka.__doc__
