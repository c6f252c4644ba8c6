"""zelka.fit, zelka.find_peaks and zelka.index_peaks on synthetic measured
scans: the program's own calculated scan at known parameters, shifted in
psi, scaled, on a background, with Poisson noise."""
import importlib
import importlib.util
import types

import numpy as np
import pytest

import zelka
from conftest import EXAMPLES

pytest.importorskip("scipy")  # python3-scipy
fitting = importlib.import_module("zelka.fit")

EXAMPLE = (EXAMPLES / "si222-cu.job").read_text()
# the example with divergences small enough for the mosaic spread to shape the peaks
NARROW = EXAMPLE.replace("0.1 0.1 100. 10. 0.01", "0.01 0.01 100. 10. 0.05").replace("-30. 30. 10.", "-30. 30. 50.")
# silicon 2 2 2 at a beamline (1 Angstrom), F of the primary given: its phase
# meets the secondary's and the coupling's in the interference term (nnn > 0)
BEAMLINE = """Silicon 2 2 2, 1.0 Angstrom, F of the primary given
run.ps
5.4309 5.4309 5.4309 90. 90. 90.
1 1.0 5.4309 1 1 1 59.3
0.01 0.01 100. 10. 0.01
-6. 6. 50. 1 0.1 0.
227 1 1
Siv     0.2547    0.3302
1 0.0416667 0.125 0.125 0.125 0.0039 0.0039 0.0039 0. 0. 0.
2 2 2 {f} {phase} -1. 1.
"""


def synthetic(job, seed=1, **truth):
    """The job's calculated scan with the truth applied, counted (seeded)."""
    return zelka.synthetic_scan(job, seed=seed, **truth)


CELL = 5.4309 * (1 + 2e-4)
RECOVERY = [
    # job, truth of the synthetic scan, what varies, start, {name: (true value, tolerance, relative?)}
    ("offset and scale", EXAMPLE, dict(psi_offset=0.137, scale=2000.0, background=50.0), ("psi_offset", "scale",
     "background"), {}, {"psi_offset": (0.137, 0.01, False), "scale": (2000.0, 0.02, True)}),
    ("mosaic", NARROW, dict(psi_offset=-0.05, scale=3000.0, background=50.0), ("psi_offset", "scale", "background",
     "mosaic"), {"mosaic": 0.03}, {"mosaic": (0.05, 0.10, True), "scale": (3000.0, 0.02, True)}),
    ("lattice parameter", EXAMPLE.replace("-30. 30. 10.", "-30. 30. 50."), dict(psi_offset=0.02, scale=2000.0,
     background=50.0, cell=(CELL,) * 3 + (90.0,) * 3), ("psi_offset", "scale", "background", "a"), {},
     {"a": (CELL, 5e-5, True), "psi_offset": (0.02, 0.01, False)}),
    ("primary phase", BEAMLINE.format(f=5.0, phase=0.0), dict(scale=100.0, background=10.0, primary_phase=40.0),
     ("scale", "background", "primary_phase"), {}, {"primary_phase": (40.0, 20.0, False)}),
    ("wavelength", BEAMLINE.format(f=5.0, phase=40.0), dict(scale=100.0, background=10.0, wavelength=1.0004),
     ("scale", "background", "wavelength"), {}, {"wavelength": (1.0004, 5e-5, True)}),
]


@pytest.mark.parametrize("job, truth, vary, start, expect", [c[1:] for c in RECOVERY],
                         ids=[c[0] for c in RECOVERY])
def test_recovers_the_parameters_of_a_synthetic_scan(job, truth, vary, start, expect):
    measured = synthetic(job, **truth)
    f = zelka.fit(job, measured, vary=vary, start=start)
    assert f.success, f.message
    assert 0.5 < f.redchi < 2 and f.negative_steps == 0
    for name, (value, tolerance, relative) in expect.items():
        got = f.params[name]
        assert abs(got.value - value) <= tolerance * (abs(value) if relative else 1), (name, got)
        assert 0 < got.stderr < tolerance * (abs(value) if relative else 1)
    assert f.residual.shape == measured[0].shape
    np.testing.assert_allclose(f.residual, (measured[1] - f.model) / measured[2])
    assert f.chi2 == pytest.approx(float(f.residual @ f.residual))


def test_far_off_start_converges_or_says_so():
    measured = synthetic(NARROW, psi_offset=1.3, scale=3000.0, background=50.0)
    f = zelka.fit(NARROW, measured, vary=("psi_offset", "scale", "background", "mosaic"), start={"mosaic": 0.5})
    close = abs(f.params["psi_offset"].value - 1.3) < 0.01 and abs(f.params["mosaic"].value / 0.05 - 1) < 0.1
    assert close == f.success, str(f)
    if not f.success:
        assert "far above 1" in f.message or "no convergence" in f.message
    # a start beyond the reach of every peak, psi offset held: no success, and the message says why
    f = zelka.fit(NARROW, measured, vary=("scale", "background", "mosaic"), fixed={"psi_offset": -1.0})
    assert not f.success and "far above 1" in f.message


def test_fitted_job_and_the_run_at_the_solution():
    measured = synthetic(NARROW, scale=3000.0, background=50.0, mosaic=0.04)
    f = zelka.fit(NARROW, measured, vary=("scale", "background", "mosaic"))
    assert f.job.mosaic == pytest.approx(f.params["mosaic"].value)
    assert f.result.status == 0 and f.runs >= f.nfev // 2 and f.runs > 1
    grid, calc = f.result.scan[:, 0], f.result.scan[:, 1]
    np.testing.assert_allclose(f.model, f.scale * np.interp(f.psi, grid, calc) + f.background, rtol=1e-3, atol=1)
    text = str(f)
    assert "mosaic" in text and "+/-" in text and "success" in text
    value, stderr = f.params["mosaic"]
    assert repr(f).startswith("<zelka.FitResult success") and "mosaic=%.6g" % value in repr(f)


@pytest.mark.parametrize("form", [
    lambda psi, y, sigma: (psi, y, sigma),
    lambda psi, y, sigma: np.column_stack([psi, y, sigma]),
    lambda psi, y, sigma: types.SimpleNamespace(psi=list(psi), intensity=y, sigma=sigma),  # as the readers give it
], ids=["triple", "array", "measured scan"])
def test_forms_of_the_measured_scan(form):
    psi, y, sigma = synthetic(EXAMPLE, psi_offset=0.1, scale=2000.0, background=50.0)
    f = zelka.fit(EXAMPLE, form(psi, y, sigma))
    assert f.success and f.params["psi_offset"].value == pytest.approx(0.1, abs=0.01)
    np.testing.assert_array_equal(f.sigma, sigma)


def test_measured_scan_of_a_run():
    """The measured example as the run read it (the job of the run when no
    job is given): psi offset, scale and background of a scan with peaks
    where the job's events lie."""
    r = zelka.run(EXAMPLES / "si222-cu-measured.job")
    f = zelka.fit(None, r)
    # the fitted job is the run's job with the fitted values: its own grid and measured file
    assert f.job == r.job.replace(mosaic=f.job.mosaic) and f.job.measured == r.job.measured
    assert f.psi.shape == (r.measured.shape[0],) and f.scale > 0
    assert abs(f.params["psi_offset"].value) < 0.1
    # scale is relative to the listing's scan: I0 of the reference reflections (the listing's
    # K-alpha1+2 value) over the default I0 of Cu radiation, 0.2000E+08 per mm^2 and s
    i0, = [float(line.split(":")[1]) for line in r.listing.splitlines() if line.startswith(" I0(K-alpha1+2;")]
    assert f.incident_factor == pytest.approx(i0 / 1.5 / 0.2e8, rel=1e-3)
    np.testing.assert_allclose(f.curve[:, 1], f.scale * f.incident_factor * f.result.scan[:, 1] + f.background,
                               rtol=1e-6)
    # the same scan read from its CSV copy by zelka.read_measured
    scan = zelka.read_measured(EXAMPLES / "si222-cu-measured.csv", psi="psi", intensity="intensity", sigma="sigma")
    g = zelka.fit(r.job, scan)
    assert g.success and g.incident_factor == f.incident_factor
    for name in ("psi_offset", "scale", "background"):
        assert g.params[name].value == pytest.approx(f.params[name].value, rel=1e-3, abs=1e-4)


def test_scan_threshold_of_the_runs():
    """A job whose drumin keeps its weaker events out of the calculated scan
    fits the scan they shaped only with them let in."""
    measured = synthetic(NARROW, scale=3000.0, background=50.0)
    high = NARROW.replace("0 0.1 0.", "0 50. 0.")
    vary = ("scale", "background")
    assert not zelka.fit(high, measured, vary=vary).success
    f = zelka.fit(high, measured, vary=vary, scan_threshold=0.001)
    assert f.success and f.result.options["scan_threshold"] == pytest.approx(0.001)


def test_calculated_scan_below_zero_is_reported():
    # F of the primary small against its detour waves: the interference term
    # takes more than there is
    job = BEAMLINE.format(f=2.0, phase=40.0)
    r = zelka.run(job)
    assert r.scan[:, 1].min() < 0
    f = zelka.fit(job, synthetic(job, scale=100.0, background=10.0), vary=("scale", "background"))
    psi = r.scan[:, 0]
    below = np.interp(f.psi, psi, r.scan[:, 1]) < 0
    assert f.negative_steps == below.sum() > 0
    assert "negative at %d of %d steps" % (f.negative_steps, f.psi.size) in f.message
    assert "no counted scan can match" in f.message


def test_a_run_that_stops_mid_fit_is_reported(monkeypatch):
    """The fourth run of the fit stops (its job broken on line 6): the fit
    ends with the point before and says where and why."""
    runs = []
    real = fitting._run

    def stopping(job, options):
        runs.append(job)
        if len(runs) == 4:
            lines = job.to_text().splitlines()
            lines[5] = "-6. six"
            return real("\n".join(lines) + "\n", options)
        return real(job, options)

    monkeypatch.setattr(fitting, "_run", stopping)
    measured = synthetic(NARROW, scale=3000.0, background=50.0, mosaic=0.04)
    f = zelka.fit(NARROW, measured, vary=("scale", "background", "mosaic", "block_radius"))
    assert not f.success and len(runs) == 4
    assert "stopped: read-error in the sixth line of the input-file" in f.message
    assert "mosaic = " in f.message and "block_radius = " in f.message
    assert f.result.status == 0 and np.isfinite(f.chi2)


M = synthetic(EXAMPLE, scale=100.0)
BAD = [
    ("lengths", (M[0], M[1][:-1], M[2]), {}, "psi, intensity, sigma have different lengths"),
    ("nan", (M[0], np.where(np.arange(M[1].size) == 7, np.nan, M[1]), M[2]), {},
     "intensity is NaN or infinite at 1 of 601 points"),
    ("empty", ([], [], []), {}, "the scan is empty"),
    ("negative sigma", (M[0], M[1], -M[2]), {}, "sigma is negative"),
    ("unknown name", M, {"vary": ("scale", "mosiac")}, "unknown parameter 'mosiac' .did you mean 'mosaic'"),
    ("tube wavelength", M, {"vary": ("wavelength",)}, "wavelength can vary only with synchrotron radiation"),
    ("cubic b", M, {"vary": ("b",)}, "cubic; its lengths vary as 'a'"),
    ("calculated F", M, {"vary": ("primary_phase",)}, "primary_phase is used only with a given F"),
    ("start outside", M, {"vary": ("mosaic",), "start": {"mosaic": -1.0}}, "mosaic: the start -1 lies outside"),
    ("fixed job field", M, {"vary": ("scale",), "fixed": {"mosaic": 0.1}}, "mosaic is a field of the job"),
    ("weights", M, {"weights": "chi"}, "weights: 'poisson', 'uniform'"),
    ("beyond the psi range", (M[0] + 160, M[1], M[2]), {"vary": ("scale",)}, "beyond the psi range"),
    ("no room for an offset", (M[0] * 6, M[1], M[2]), {}, "no room for an offset"),
]


@pytest.mark.parametrize("measured, kwargs, message", [c[1:] for c in BAD], ids=[c[0] for c in BAD])
def test_bad_input_names_what_is_wrong(measured, kwargs, message):
    with pytest.raises(ValueError, match=message):
        zelka.fit(EXAMPLE, measured, **kwargs)


TETRAGONAL = EXAMPLE.replace("5.4309 5.4309 5.4309 90. 90. 90.", "5.4309 5.4309 6.0 90. 90. 90.").replace(
    "227 1 1", "123 1 1")
TIES = [
    # job, cell length set to 6.5, the cell it gives (None: refused, with the message)
    ("cubic a", EXAMPLE, "a", (6.5, 6.5, 6.5), None),
    ("tetragonal a", TETRAGONAL, "a", (6.5, 6.5, 6.0), None),
    ("tetragonal c", TETRAGONAL, "c", (5.4309, 5.4309, 6.5), None),
    ("tetragonal b", TETRAGONAL, "b", None, "tetragonal; its lengths vary as 'a' and 'c'"),
    ("orthorhombic b", TETRAGONAL.replace("123 1 1", "47 1 1"), "b", (5.4309, 6.5, 6.0), None),
    ("rhombohedral a", EXAMPLE.replace("90. 90. 90.", "80. 80. 80.").replace("227 1 1", "166 1 1"), "a",
     (6.5, 6.5, 6.5), None),
    ("hexagonal c", TETRAGONAL.replace("90. 90. 90.", "90. 90. 120.").replace("123 1 1", "191 1 1"), "c",
     (5.4309, 5.4309, 6.5), None),
]


@pytest.mark.parametrize("job, name, cell, refused", [c[1:] for c in TIES], ids=[c[0] for c in TIES])
def test_cell_lengths_keep_the_crystal_system(job, name, cell, refused):
    if refused:
        with pytest.raises(ValueError, match=refused):
            zelka.fit(job, M, vary=(name,))
        return
    model = fitting._Model(fitting._job_value(job), (name,), None, None, None)
    assert model.job_at((6.5,)).cell == pytest.approx(cell + tuple(fitting._job_value(job).cell[3:]))


def test_no_phase_without_interference():
    with pytest.raises(ValueError, match="nnn = 0"):
        zelka.fit(BEAMLINE.format(f=5.0, phase=0.0).replace(" 50. 1 ", " 50. 0 "), M, vary=("primary_phase",))


# ---------------------------------------------------------------- peaks

def test_peaks_above_five_sigma_are_indexed_to_their_events():
    job = EXAMPLE.replace("-30. 30. 10.", "-30. 30. 50.")
    psi, y, sigma = synthetic(job, psi_offset=0.03, scale=300.0, background=20.0, seed=3)
    peaks = zelka.find_peaks(psi, y, sigma)
    assert len(peaks) >= 10 and np.all(peaks["significance"] >= 5) and set(peaks["kind"]) == {"peak"}
    r = zelka.run(job)
    found = zelka.index_peaks(peaks, r, tolerance=0.1)
    assert found.indexed >= 0.95
    # the peaks lie where the strongest event near each, shifted, puts its crossing
    strongest = found.matches[np.unique(found.matches["peak"], return_index=True)[1]]
    assert np.median(np.abs(strongest["dpsi"] + 0.03)) < 0.02
    assert len(found.unobserved) == 0
    text = str(found)
    assert "explained by the calculated events" in text and "i-o" in text and "(none)" in text


def test_unexplained_peaks_and_unobserved_events():
    """A peak where no event lies, and the strong pair at +-5.72 deg cut out."""
    job = EXAMPLE.replace("-30. 30. 10.", "-30. 30. 50.")
    psi, y, sigma = synthetic(job, scale=300.0, background=20.0)
    y = y.copy()
    y[np.abs(psi - 2.0) < 0.06] += 400.0
    y[np.abs(np.abs(psi) - 5.73) < 0.3] = 20.0
    peaks = zelka.find_peaks(psi, y, sigma)
    found = zelka.index_peaks(peaks, zelka.run(job), scale=300.0)
    assert list(found.unexplained["position"].round(1)) == [2.0]
    assert {(e["h"], e["k"], e["l"]) for e in found.unobserved} >= {(1, 1, 3), (1, 1, -1)}
    assert np.all(np.abs(np.abs(found.unobserved["psi"]) - 5.73) < 0.03)


def test_dips_of_a_strong_primary():
    """Weakening (Aufhellung) of the strong 1 1 1: dips below the level."""
    job = EXAMPLE.replace("2 2 2 0. 0. -1. 1.", "1 1 1 0. 0. -1. 1.").replace("-30. 30. 10.", "-30. 30. 50.")
    r = zelka.run(job)
    assert r.status == 0
    psi, y, sigma = synthetic(job, scale=1000.0)
    peaks = zelka.find_peaks(psi, y, sigma)
    dips = peaks[peaks["kind"] == "dip"]
    assert len(dips) > 0 and np.all(dips["height"] < 0)
    assert zelka.index_peaks(dips, r).indexed >= 0.95


@pytest.mark.parametrize("args, kwargs, message", [
    (([0.0, 1.0], [1.0]), {}, "different lengths"),
    (([0.0, 1.0], [1.0, np.inf]), {}, "intensity is NaN or infinite"),
    (([], []), {}, "empty"),
    (([0.0, 1.0], [1.0, 2.0]), {"min_significance": 0}, "min_significance"),
])
def test_find_peaks_bad_input(args, kwargs, message):
    with pytest.raises(ValueError, match=message):
        zelka.find_peaks(*args, **kwargs)


def test_example_fits_prints_and_draws(tmp_path, capsys):
    pytest.importorskip("matplotlib")  # python3-matplotlib
    found = importlib.util.spec_from_file_location("fit_measured", EXAMPLES / "fit_measured.py")
    example = importlib.util.module_from_spec(found)
    found.loader.exec_module(example)
    example.main(tmp_path / "fit.png")
    out = capsys.readouterr().out
    assert "psi_offset" in out and "mosaic" in out and "+/-" in out and "success:" in out
    assert "explained by the calculated events" in out
    assert (tmp_path / "fit.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
