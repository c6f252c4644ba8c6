"""Measured scans from SPEC, NeXus and column files; a run compared with one;
the results as NeXus and CSV files; python -m zelka run."""
import os
import pathlib
import subprocess
import sys
import tempfile
import warnings

import numpy as np
import pytest

import zelka
from conftest import EXAMPLES, MESS, mask_clock

h5py = pytest.importorskip("h5py")
pytest.importorskip("silx.io.specfile")

# A known scan: psi decreasing in the file is put in increasing order.
PSI = np.array([-6.0, -5.5, -5.0, -4.5, -4.0, 0.0, 0.5, 1.0])
COUNTS = np.array([228.3, 265.6, 295.2, 421.0, 300.5, 310.0, 255.25, 240.0])
SIGMA = np.sqrt(COUNTS)
MONITOR = np.full(PSI.size, 100000.0)


def write_spec(path, scans):
    """A SPEC file of scans: {number: (labels, columns, header lines)}."""
    lines = ["#F %s" % path.name, "#E 1798948800", "#O0 psi  energy", ""]
    for number, (labels, columns, header) in scans.items():
        lines += ["#S %d  ascan psi" % number] + header + ["#N %d" % len(labels), "#L " + "  ".join(labels)]
        lines += ["  ".join(repr(float(v)) for v in row) for row in zip(*columns)] + [""]
    path.write_text("\n".join(lines))


def write_nexus(path, with_nxdata=True):
    with h5py.File(path, "w") as f:
        f.attrs["default"] = "entry"
        e = f.create_group("entry")
        e.attrs["NX_class"] = "NXentry"
        mono = e.create_group("instrument").create_group("monochromator")
        e["instrument"].attrs["NX_class"] = "NXinstrument"
        mono.attrs["NX_class"] = "NXmonochromator"
        mono["energy"] = 10000.0
        mono["energy"].attrs["units"] = "eV"
        mon = e.create_group("monitor")
        mon.attrs["NX_class"] = "NXmonitor"
        mon["data"] = MONITOR
        d = e.create_group("data")
        if with_nxdata:
            d.attrs["NX_class"] = "NXdata"
            d.attrs["signal"] = "counts"
            d.attrs["axes"] = ["psi"]
        d["psi"] = PSI
        d["counts"] = COUNTS
        d["counts_errors"] = SIGMA


def expect_scan(m, *, sigma=True, monitor=True):
    np.testing.assert_array_equal(m.psi, PSI)
    np.testing.assert_array_equal(m.intensity, COUNTS)
    if sigma:
        np.testing.assert_array_equal(m.sigma, SIGMA)
    else:
        assert m.sigma is None
    if monitor:
        np.testing.assert_array_equal(m.monitor, MONITOR)


def test_spec_nexus_and_columns_read_back_the_same_numbers(tmp_path):
    spec = tmp_path / "scan.spec"
    write_spec(spec, {
        3: (["Psi", "Monitor", "Seconds", "Detector"], [PSI, MONITOR, np.ones(PSI.size), COUNTS],
            ["#P0 0 8.04778", "#Q 2 2 2"]),
        4: (["Psi", "sig", "Detector"], [PSI[::-1], SIGMA[::-1], COUNTS[::-1]], []),  # scanned downwards
    })
    m = zelka.read_measured(spec, scan=3)
    expect_scan(m, sigma=False)
    assert m.energy_kev == 8.04778 and m.primary == (2, 2, 2)
    expect_scan(zelka.read_measured(spec, scan="4.1", sigma="sig"), monitor=False)

    nxs = tmp_path / "scan.nxs"
    write_nexus(nxs)
    m = zelka.read_measured(nxs)
    expect_scan(m)
    assert m.energy_kev == 10.0
    # named datasets, no NXdata needed
    write_nexus(nxs, with_nxdata=False)
    expect_scan(zelka.read_measured(nxs, psi="/entry/data/psi", intensity="data/counts", sigma="data/counts_errors"))

    rows = list(zip(PSI, COUNTS, SIGMA, MONITOR))
    tables = {
        "header with units, commas": "psi (deg),intensity (counts/s),sigma,monitor\n"
                                     + "".join("%r,%r,%r,%r\n" % r for r in rows),
        "commented header, blanks": "# measured at the lab\n# psi  I  sigma  monitor\n"
                                    + "".join("%r  %r  %r  %r\n" % r for r in rows),
        "semicolons": "Psi;Counts;Err;Mon\n" + "".join("%r;%r;%r;%r\n" % r for r in rows),
    }
    for name, text in tables.items():
        path = tmp_path / "scan.csv"
        path.write_text(text)
        expect_scan(zelka.read_measured(path))
    path.write_text("".join("%r %r %r\n" % r[:3] for r in rows))  # no header: columns by number
    expect_scan(zelka.read_measured(path, sigma=2), monitor=False)


@pytest.mark.parametrize("case", ["spec without the scan", "spec of two scans, none named", "hdf5 without nxdata",
                                  "header and ragged rows", "a word among the numbers", "psi not monotonic",
                                  "no such column"])
def test_bad_input_names_the_file_and_what_is_wrong(tmp_path, case):
    path = tmp_path / "bad.dat"
    args = {}
    if case.startswith("spec"):
        write_spec(path, {1: (["Psi", "Detector"], [PSI, COUNTS], []), 2: (["Psi", "Detector"], [PSI, COUNTS], [])})
        if case == "spec without the scan":
            args, why = {"scan": 7}, "there is no scan 7 in the SPEC file (it holds 1.1, 2.1)"
        else:
            why = "the SPEC file holds 2 scans (1.1, 2.1): name one with scan="
    elif case == "hdf5 without nxdata":
        write_nexus(path, with_nxdata=False)
        why = "no NXdata group"
    else:
        text = {"header and ragged rows": "psi intensity\n1 2\n3 4 5\n",
                "a word among the numbers": "psi intensity\n1 2\n3 x\n",
                "psi not monotonic": "psi intensity\n1 2\n2 3\n1.5 4\n",
                "no such column": "psi intensity\n1 2\n"}[case]
        why = {"header and ragged rows": "line 3 has 3 columns, line 1 has 2 (ragged rows)",
               "a word among the numbers": "line 3, column intensity: 'x' is not a number",
               "psi not monotonic": "psi is not monotonic: point 2 is 2, point 3 is 1.5",
               "no such column": "there is no column 'counts' for the intensity (the columns are psi, intensity)"}[case]
        if case == "no such column":
            args = {"intensity": "counts"}
        path.write_text(text)
    with pytest.raises(ValueError) as e:
        zelka.read_measured(path, **args)
    assert str(path) in str(e.value) and why in str(e.value)


def test_normalised_by_the_monitor():
    m = zelka.MeasuredScan(psi=[0.0, 1.0], intensity=[100.0, 300.0], sigma=[10.0, 30.0], monitor=[1000.0, 3000.0])
    n = m.normalised()
    np.testing.assert_array_equal(n.intensity, [200.0, 200.0])
    np.testing.assert_array_equal(n.sigma, [20.0, 20.0])
    np.testing.assert_array_equal(n.monitor, [2000.0, 2000.0])
    np.testing.assert_array_equal(m.normalised(1000.0).intensity, [100.0, 100.0])
    with pytest.raises(ValueError, match="no monitor"):
        zelka.MeasuredScan(psi=[0.0], intensity=[1.0]).normalised()


@pytest.mark.parametrize("fields, why", [
    ({"psi": [0.0, 1.0], "intensity": [1.0, float("nan")]}, "intensity is not a finite number at 1 of 2 points"),
    ({"psi": [0.0, 1.0], "intensity": [1.0]}, "intensity has 1 values, psi 2"),
    ({"psi": [], "intensity": []}, "the scan has no points"),
    ({"psi": [0.0, 0.0], "intensity": [1.0, 2.0]}, "psi is not monotonic"),
])
def test_a_scan_built_in_code_is_checked(fields, why):
    with pytest.raises(ValueError, match=why):
        zelka.MeasuredScan(**fields, source="built")


def measured_points(obs):
    """psi and intensity of the primary-reflection lines of a list-layout file."""
    rows = [line.replace(",", " ").split() for line in obs.read_text().splitlines()]
    return np.array([(float(r[4]), float(r[5])) for r in rows if r[:3] == ["2", "2", "2"]])


def example_job(name="measured.obs"):
    lines = (EXAMPLES / "si222-cu-measured.job").read_text().splitlines()
    return "\n".join(lines[:-1] + [name]) + "\n"


def test_run_with_a_spec_scan_compares_as_the_list_layout(tmp_path):
    points = measured_points(MESS / "cad4-si222.obs")
    (tmp_path / "measured.obs").write_text("".join("2 2 2 0 %r %r\n" % tuple(p) for p in points))
    direct = zelka.run(example_job(), tmp_path)
    spec = tmp_path / "scan.spec"
    write_spec(spec, {1: (["Psi", "Detector"], [points[:, 0], points[:, 1]], ["#Q 2 2 2"])})
    with pytest.warns(zelka.ZelkaWarning, match="no reference reflections.*least-squares scale of the calculated "
                                                "scan to the measured is [0-9.]+"):
        via = zelka.run(zelka.Job.read(EXAMPLES / "si222-cu-measured.job"), measured=zelka.read_measured(spec))
    assert direct.status == via.status == 0
    assert via.job.measured == "si222-cu-measured.obs"
    np.testing.assert_array_equal(via.measured, direct.measured)
    block = lambda r: mask_clock(r.listing[r.listing.index(" There are no reference"):])
    assert block(via) == block(direct)
    assert via.measured.shape[0] == len(points)


def test_run_with_measured_keeps_the_users_files_and_refuses_what_it_cannot_compare(tmp_path):
    scan = zelka.MeasuredScan(psi=PSI, intensity=COUNTS)
    mine = tmp_path / "si222-cu-measured.obs"  # the name the scan would take
    mine.write_text("a file of the user's\n")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        r = zelka.run(EXAMPLES / "si222-cu-measured.job", tmp_path, measured=scan)
    assert r.status == 0 and r.measured.shape[0] == PSI.size
    assert mine.read_text() == "a file of the user's\n"
    assert (tmp_path / "si222-cu-measured-measured.obs").exists()

    no_ub = (EXAMPLES / "si222-cu.job").read_text()
    with pytest.raises(ValueError, match="no UB matrix"):
        zelka.run(no_ub, measured=scan)
    code2 = example_job().replace("\nCu\n", "\n2 1.2 5.4309 1 1 1 59.3\n")
    with pytest.raises(ValueError, match="polarisation -1"):
        zelka.run(code2, measured=scan)
    with pytest.raises(TypeError, match="MeasuredScan"):
        zelka.run(no_ub, measured=(PSI, COUNTS))


@pytest.fixture(scope="module")
def measured_run():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return zelka.run(EXAMPLES / "si222-cu-measured.job",
                         measured=zelka.read_measured(EXAMPLES / "si222-cu-measured.spec"))


def test_nexus_result_has_the_scan_events_and_job(tmp_path, measured_run):
    r = measured_run
    path = tmp_path / "run.nxs"
    r.to_nexus(path)
    with h5py.File(path, "r") as f:
        e = f["entry"]
        np.testing.assert_array_equal(e["scan/psi"][()], r.scan[:, 0])
        np.testing.assert_array_equal(e["scan/intensity"][()], r.scan[:, 1])
        np.testing.assert_array_equal(e["measured/intensity"][()], r.measured[:, 1])
        assert np.isfinite(e["scan/measured"][()]).sum() == r.measured.shape[0]
        assert e["events"].shape == r.events.shape
        np.testing.assert_array_equal(e["events"]["psi"], r.events["psi"])
        assert [t.decode() for t in e["events"]["type"]] == list(r.events["type"])
        np.testing.assert_array_equal(e["primary"]["theta"], r.primary["theta"])
        assert e.attrs["listing"] == r.listing
        assert zelka.Job.from_text(e.attrs["job"]) == r.job
        assert e.attrs["max_listed"] == 600 and e.attrs["scale"] == r.scale
    # what silx view and h5web open first: the default NXdata, psi its axis
    import silx.io
    import silx.io.nxdata
    with silx.io.open(str(path)) as f:
        d = silx.io.nxdata.get_default(f)
        assert d is not None and d.is_valid and [a.name for a in d.axes] == ["/entry/scan/psi"]
        assert [s.name for s in d.auxiliary_signals] == ["/entry/scan/measured"]
    # our file is replaced, a user's is kept
    r.to_nexus(path)
    theirs = tmp_path / "theirs.h5"
    with h5py.File(theirs, "w") as f:
        f["x"] = 1
    with pytest.raises(FileExistsError):
        r.to_nexus(theirs)
    with h5py.File(theirs, "r") as f:
        assert list(f) == ["x"]


def test_csv_result_reads_back(tmp_path, measured_run):
    r = measured_run
    scan_csv, events_csv, measured_csv = r.to_csv(tmp_path / "run")
    for path, array in ((scan_csv, r.scan), (measured_csv, r.measured)):
        back = zelka.read_measured(path)
        np.testing.assert_array_equal(back.psi, array[:, 0].astype(float))
        np.testing.assert_array_equal(back.intensity, array[:, 1].astype(float))
    np.testing.assert_array_equal(back.sigma, r.measured[:, 2].astype(float))
    assert open(measured_csv).read().splitlines()[1] == "psi (deg),intensity (counts/s),sigma (counts/s)"
    lines = open(events_csv).read().splitlines()
    assert lines[1].startswith("pass,h,k,l,f (electrons),phi (deg)")
    assert len(lines) == 2 + r.events.shape[0]
    r.to_csv(tmp_path / "run")  # our files are replaced
    (tmp_path / "notes_scan.csv").write_text("my notes\n")
    with pytest.raises(FileExistsError):
        r.to_csv(tmp_path / "notes")
    assert (tmp_path / "notes_scan.csv").read_text() == "my notes\n"


def test_command_line_run_writes_the_files():
    # in a directory of a short path: the plot's absolute name must fit the
    # 72 characters of the job's plot line wherever the build directory is
    with tempfile.TemporaryDirectory(prefix="z") as tmp:
        command_line_run(pathlib.Path(tmp))


def command_line_run(tmp_path):
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(zelka.__file__)))
    cmd = [sys.executable, "-m", "zelka", "run", str(EXAMPLES / "si222-cu.job"), "--nexus", "run.nxs",
           "--csv", "run", "--plot", "run.svg"]
    p = subprocess.run(cmd, cwd=tmp_path, env=env, capture_output=True, check=False)
    assert p.returncode == 0, p.stderr.decode()
    assert b"ZELKA-99" in p.stdout
    # the plot where --plot says, and as the program writes it, its calculated scan beside it
    assert {f.name for f in tmp_path.iterdir()} == {"run.nxs", "run_scan.csv", "run_events.csv", "run.svg", "run.cal"}
    assert b"<svg" in (tmp_path / "run.svg").read_bytes()[:400]
    (tmp_path / "mine.svg").write_text("my drawing\n")  # a user's file of the plot's name is kept
    p = subprocess.run(cmd[:-1] + ["mine.svg"], cwd=tmp_path, env=env, capture_output=True, check=False)
    assert p.returncode == 1 and (tmp_path / "mine.svg").read_text() == "my drawing\n"
    (tmp_path / "bad.job").write_text("title\n")
    p = subprocess.run(cmd[:4] + ["bad.job"], cwd=tmp_path, env=env, capture_output=True, check=False)
    assert p.returncode == 1 and b"read-error in the second line" in p.stderr


def test_fit_takes_a_measured_scan_as_it_is():
    pytest.importorskip("scipy")
    scan = zelka.read_measured(EXAMPLES / "si222-cu-measured.spec")
    f = zelka.fit((EXAMPLES / "si222-cu.job").read_text(), scan, vary=("scale", "background"))
    assert f.success and f.params["scale"].value > 0
