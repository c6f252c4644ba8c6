"""Least-squares fit of a measured psi-scan with the calculated one.

zelka.fit(job, measured, vary=...) adjusts the parameters named in `vary`
until the calculated scan, shifted, scaled and lifted by a background,
matches the measured scan in the least-squares sense:

    model(psi) = scale * calc(psi - psi_offset) + background

where calc is the calculated scan of the job (counts per second) at the
job parameters of the moment.  psi_offset, scale and background act on the
calculated scan alone; every other parameter changes the job and costs a run
(a few milliseconds for a small structure).  The optimiser is SciPy's
least_squares (trust-region reflective, within bounds); the Jacobian columns
of the three scan parameters are analytic, those of the job parameters
forward differences, one run each.  (SciPy rather than lmfit: the
parameter handling that matters here, names to job fields, cell lengths tied
by the crystal system, bounds from the job, is the fit's own either way;
least_squares takes the Jacobian with its analytic columns directly, and
lmfit, built on it, would only add a dependency.)

The calculated scan is computed on a psi grid finer than the measured one
(0.01 degrees, or the measured step where that is finer) over the measured
range widened by the psi-offset bounds, and interpolated by a cubic spline:
a measured point is the intensity at its psi, and the narrow multiple-
diffraction peaks are not resolved by a grid as coarse as the measurement.
The fit's runs read no measured file; where the job names one, two runs at
the start (with and without it) give the factor by which the file's
reference reflections change the incident intensity, so that `scale` is
relative to the calculated scan that the listing compares.
"""
import dataclasses
import difflib
import math
import os
import typing

import numpy as np

from .job import Job
from .runs import run

# Parameters that can vary: unit and meaning (the docstring of fit lists them).
PARAMETERS = {
    "psi_offset": ("deg", "added to the calculated psi"),
    "scale": ("", "factor of the calculated scan"),
    "background": ("cps", "constant added to the scaled scan"),
    "mosaic": ("deg", "mosaic spread"),
    "block_radius": ("um", "mosaic block radius"),
    "divergence": ("deg", "parallel and normal divergence, one value for both"),
    "divergence_parallel": ("deg", "divergence parallel to the scattering plane"),
    "divergence_normal": ("deg", "divergence normal to the scattering plane"),
    "a": ("A", "cell length a (with b and c where the crystal system ties them)"),
    "b": ("A", "cell length b"),
    "c": ("A", "cell length c"),
    "wavelength": ("A", "wavelength of synchrotron radiation"),
    "primary_phase": ("deg", "phase of the primary's F on the primary line"),
}
_SCAN = ("psi_offset", "scale", "background")
PSI_OFFSET_BOUND = 2.0  # degrees, the default bounds of psi_offset
CALC_STEP = 0.01        # degrees, the coarsest step of the fit's calculated scans
POOR_FIT = 4.0          # reduced chi2 above which a statistically weighted fit is no success


class Param(typing.NamedTuple):
    """A fitted value and its standard error (from the Jacobian at the
    solution, scaled by the reduced chi2): value, stderr = param."""
    value: float
    stderr: float

    def __str__(self):
        return "%.6g +/- %.2g" % (self.value, self.stderr)


@dataclasses.dataclass(repr=False)
class FitResult:
    """The outcome of zelka.fit.

    params        name -> Param(value, stderr) of every varied parameter
    job           the job at the solution (psi_offset, scale, background are
                  not part of it)
    result        the run of the fitted job on the fit's psi grid
    psi_offset, scale, background   the values of the model at the solution
                  (varied or fixed)
    psi, measured, sigma   the measured scan as fitted
    model         the fitted model at the measured psi (curve: on the
                  fit's finer grid)
    residual      (measured - model) / sigma per point
    chi2, redchi  sum of squared weighted residuals, and per degree of freedom
    nfev, runs    residual evaluations of the optimiser; runs of the program
    negative_steps  measured points at which the calculated scan is below 0
    incident_factor  I0 of the job's run with its measured file (from the
                  reference reflections) over the default I0 of the runs of
                  the fit, which read no file: the calculated scan is taken
                  times this factor, so that scale is relative to the scan
                  the listing compares (1 without a measured file)
    success, message  whether the fit reached a solution (the optimiser
                  converged, no run stopped and, with "poisson" weights, the
                  reduced chi2 is below 4), and what happened
    """
    params: dict
    job: object
    result: object
    psi_offset: float
    scale: float
    background: float
    psi: np.ndarray
    measured: np.ndarray
    sigma: np.ndarray
    model: np.ndarray
    residual: np.ndarray
    chi2: float
    redchi: float
    nfev: int
    runs: int
    negative_steps: int
    success: bool
    message: str
    incident_factor: float = 1.0

    @property
    def curve(self):
        """The fitted model on the psi grid of the fit's calculation:
        (n, 2) psi (degrees), scale * calculated + background (cps)."""
        scan = self.result.scan.astype(float)
        return np.column_stack([scan[:, 0] + self.psi_offset,
                                self.scale * self.incident_factor * scan[:, 1] + self.background])

    def __repr__(self):
        return "<zelka.FitResult %s, reduced chi2 %.4g, %s>" % (
            "success" if self.success else "no success", self.redchi,
            ", ".join("%s=%.6g" % (n, p.value) for n, p in self.params.items()))

    def __str__(self):
        width = max([len(n) for n in self.params] + [10])
        rows = ["%-*s %14.7g +/- %.2g %s" % (width, n, p.value, p.stderr, PARAMETERS[n][0])
                for n, p in self.params.items()]
        rows.append("chi2 %.6g, reduced %.4g, %d evaluations, %d runs" % (self.chi2, self.redchi, self.nfev,
                                                                           self.runs))
        rows.append(("success: " if self.success else "no success: ") + self.message)
        return "\n".join(rows)


class _Stopped(Exception):
    def __init__(self, values, result):
        super().__init__(result.stop_message)
        self.values, self.result = values, result


def _scipy():
    try:
        from scipy import interpolate, optimize
    except ImportError as e:
        raise ImportError("zelka.fit needs SciPy (Debian package python3-scipy)") from e
    return optimize, interpolate


def _job_value(job):
    """The job as a zelka.Job."""
    if isinstance(job, Job):
        return job
    if isinstance(job, (str, os.PathLike)):
        text = os.fspath(job)
        return Job.from_text(text) if "\n" in text or "\r" in text else Job.read(text)
    raise TypeError("job: a zelka.Job, job text or the path of a job file, not %s" % type(job).__name__)


def _run(job, options):
    """One run of the fit: every event listed (no stop at the 601st row of
    an events table), the caller's threads and scan threshold."""
    return run(job, max_listed=None, **options)


def _measured_arrays(measured):
    """psi, intensity, sigma (sigma None when not given) as float64 arrays."""
    if hasattr(measured, "measured") and hasattr(measured, "scan"):  # a zelka.Result
        m = np.asarray(measured.measured, dtype=float)
        if m.shape[0] == 0:
            raise ValueError("measured: the run holds no measured scan (its job names none, or it stopped)")
        return m[:, 0], m[:, 1], m[:, 2]
    if all(hasattr(measured, k) for k in ("psi", "intensity")):  # a measured scan of the readers
        return (np.asarray(measured.psi, float), np.asarray(measured.intensity, float),
                None if getattr(measured, "sigma", None) is None else np.asarray(measured.sigma, float))
    if isinstance(measured, np.ndarray) and measured.ndim == 2 and measured.shape[1] in (2, 3):
        cols = [measured[:, i].astype(float) for i in range(measured.shape[1])]
        return cols[0], cols[1], cols[2] if len(cols) == 3 else None
    try:
        parts = list(measured)
    except TypeError:
        raise TypeError("measured: a (psi, intensity, sigma) triple of arrays, a zelka.Result with a measured "
                        "scan or a measured scan, not %s" % type(measured).__name__) from None
    if len(parts) not in (2, 3):
        raise ValueError("measured: a (psi, intensity, sigma) triple, not %d items" % len(parts))
    arrays = [None if p is None else np.asarray(p, dtype=float).ravel() for p in parts]
    return arrays[0], arrays[1], arrays[2] if len(arrays) == 3 else None


def measured_scan(measured, weights="poisson"):
    """The measured scan checked: (psi, intensity, sigma) as float64 arrays,
    sigma the standard deviation each residual is divided by."""
    psi, y, sigma = _measured_arrays(measured)
    names = ("psi", "intensity", "sigma")
    given = [(n, a) for n, a in zip(names, (psi, y, sigma)) if a is not None]
    if len({a.size for _, a in given}) > 1:
        raise ValueError("measured: %s have different lengths (%s)" % (
            ", ".join(n for n, _ in given), ", ".join(str(a.size) for _, a in given)))
    if psi.size == 0:
        raise ValueError("measured: the scan is empty")
    for n, a in given:
        bad = ~np.isfinite(a)
        if bad.any():
            raise ValueError("measured: %s is NaN or infinite at %d of %d points (the first at index %d)" % (
                n, bad.sum(), a.size, np.flatnonzero(bad)[0]))
    if isinstance(weights, str):
        if weights == "uniform":
            sigma = np.ones_like(y)
        elif weights == "poisson":
            if sigma is None:
                sigma = np.sqrt(np.maximum(y, 1.0))  # counts: a zero count has the error of one
            else:
                if (sigma < 0).any():
                    raise ValueError("measured: sigma is negative at %d points" % (sigma < 0).sum())
                if not (sigma > 0).any():
                    raise ValueError("measured: sigma is 0 at every point; give weights='uniform'")
                sigma = np.where(sigma > 0, sigma, sigma[sigma > 0].min())
        else:
            raise ValueError("weights: 'poisson', 'uniform' or an array of weights, not %r" % weights)
    else:
        w = np.asarray(weights, dtype=float).ravel()
        if w.size != y.size:
            raise ValueError("weights: %d weights for %d points" % (w.size, y.size))
        if not np.all(np.isfinite(w)) or (w <= 0).any():
            raise ValueError("weights: every weight must be a positive finite number")
        sigma = 1.0 / w
    return psi, y, sigma


# ---------------------------------------------------------------- parameters

def _crystal_system(job):
    n = job.space_group
    a, b, c, al, be, ga = job.cell
    if n > 230:  # operators given: the cell's equal lengths stay equal
        return "cell"
    if n >= 195:
        return "cubic"
    if 143 <= n <= 167 and math.isclose(a, b) and math.isclose(b, c) and not math.isclose(al, 90.0):
        return "rhombohedral"
    if n >= 75:
        return "tetragonal" if n <= 142 else "hexagonal"
    return "general"


def _cell_ties(job):
    """Cell length name -> the indices of the cell it sets."""
    system = _crystal_system(job)
    if system in ("cubic", "rhombohedral"):
        return system, {"a": (0, 1, 2)}
    if system in ("tetragonal", "hexagonal"):
        return system, {"a": (0, 1), "c": (2,)}
    if system == "cell":
        a, b, c = job.cell[:3]
        ties = {"a": tuple(i for i, x in enumerate((a, b, c)) if math.isclose(x, a))}
        if 1 not in ties["a"]:
            ties["b"] = tuple(i for i in (1, 2) if math.isclose(job.cell[i], b))
        if all(2 not in t for t in ties.values()):
            ties["c"] = (2,)
        return "described by its operators", ties
    return system, {"a": (0,), "b": (1,), "c": (2,)}


def _d_spacing(cell, hkl):
    """The lattice-plane spacing (Angstrom) of h k l in the cell."""
    a, b, c = cell[:3]
    ca, cb, cg = (math.cos(math.radians(x)) for x in cell[3:])
    g = np.array([[a * a, a * b * cg, a * c * cb], [a * b * cg, b * b, b * c * ca], [a * c * cb, b * c * ca, c * c]])
    h = np.asarray(hkl, float)
    return 1.0 / math.sqrt(h @ np.linalg.inv(g) @ h)


class _Model:
    """The parameters of one fit: which vary, their start, bounds and
    finite-difference steps, and how a vector of them becomes a job."""

    def __init__(self, job, vary, bounds, fixed, start):
        if isinstance(vary, str):
            vary = (vary,)
        vary = tuple(vary)
        if not vary:
            raise ValueError("vary: no parameter to vary")
        for n in vary:
            if n not in PARAMETERS:
                close = difflib.get_close_matches(str(n), PARAMETERS, 1)
                raise ValueError("vary: unknown parameter %r%s; the parameters are %s" % (
                    n, " (did you mean %r?)" % close[0] if close else "", ", ".join(PARAMETERS)))
        if len(set(vary)) != len(vary):
            raise ValueError("vary: a parameter is named twice")
        self.job0, self.names = job, vary
        self.system, self.ties = _cell_ties(job)
        for n in vary:
            self._check(n)
        for what, d in (("bounds", bounds), ("fixed", fixed), ("start", start)):
            for n in d or {}:
                if n not in PARAMETERS:
                    raise ValueError("%s: unknown parameter %r" % (what, n))
        fixed = dict(fixed or {})
        for n in fixed:
            if n in vary:
                raise ValueError("fixed: %s is also in vary" % n)
            if n not in _SCAN:
                raise ValueError("fixed: %s is a field of the job; set it there (job.replace)" % n)
        self.fixed = {"psi_offset": 0.0, "scale": 1.0, "background": 0.0}
        self.fixed.update({n: float(v) for n, v in fixed.items()})
        start = dict(start or {})
        self.start_given = set(start)
        self.x0 = np.array([float(start[n]) if n in start else self._value(n) for n in vary])
        lo, hi = zip(*(self._bounds(n, v) for n, v in zip(vary, self.x0)))
        self.lo, self.hi = np.array(lo, float), np.array(hi, float)
        for n, b in (bounds or {}).items():
            if n not in vary:
                raise ValueError("bounds: %s is not varied" % n)
            i = vary.index(n)
            self.lo[i], self.hi[i] = (-np.inf if b[0] is None else float(b[0]), np.inf if b[1] is None else float(b[1]))
            if not self.lo[i] < self.hi[i]:
                raise ValueError("bounds: %s: the lower bound %g is not below the upper bound %g" % (
                    n, self.lo[i], self.hi[i]))
        for i, n in enumerate(vary):
            if not self.lo[i] <= self.x0[i] <= self.hi[i]:
                raise ValueError("%s: the start %g lies outside the bounds %g..%g" % (
                    n, self.x0[i], self.lo[i], self.hi[i]))
        self.job_index = [i for i, n in enumerate(vary) if n not in _SCAN]

    def _check(self, n):
        job = self.job0
        if n in ("a", "b", "c") and n not in self.ties:
            raise ValueError("vary: %s: the cell of space group %d is %s; its lengths vary as %s" % (
                n, job.space_group, self.system, " and ".join(repr(k) for k in self.ties)))
        if n == "wavelength" and job.radiation != "synchrotron":
            raise ValueError("vary: wavelength can vary only with synchrotron radiation; this job has %s" % (
                "the %s tube's K-alpha lines" % job.radiation if job.radiation in ("Cu", "Mo", "Ag")
                else "two wavelengths of its own"))
        if n == "primary_phase":
            if job.primary_f == 0:
                raise ValueError("vary: primary_phase is used only with a given F of the primary reflection; "
                                 "this job calculates it (F = 0 on the primary line)")
            if job.nnn == 0:
                raise ValueError("vary: primary_phase: without the interference term (nnn = 0) the scan does "
                                 "not depend on the phase")
        if n in ("divergence_parallel", "divergence_normal") and "divergence" in self.names:
            raise ValueError("vary: divergence sets both divergences; do not vary %s as well" % n)

    def _value(self, n):
        job = self.job0
        if n in _SCAN:
            return {"psi_offset": 0.0, "scale": 1.0, "background": 0.0}[n]
        if n in ("a", "b", "c"):
            return job.cell["abc".index(n)]
        if n == "divergence":
            return 0.5 * (job.divergence[0] + job.divergence[1])
        if n == "divergence_parallel":
            return job.divergence[0]
        if n == "divergence_normal":
            return job.divergence[1]
        return float(getattr(job, n))

    def _bounds(self, n, v):
        job = self.job0
        if n == "psi_offset":
            return -PSI_OFFSET_BOUND, PSI_OFFSET_BOUND
        if n == "scale":
            return 0.0, np.inf
        if n == "background":
            return -np.inf, np.inf
        if n == "mosaic":
            return 1e-4, max(5.0, 10 * v)
        if n == "block_radius":
            return 1e-3, max(job.crystal_radius, v)
        if n.startswith("divergence"):
            return 0.0, max(5.0, 10 * v)
        if n in ("a", "b", "c"):
            return 0.98 * v, 1.02 * v
        if n == "wavelength":
            hi = 2.0 * v
            mono = job.monochromator
            if mono and mono[1:4] != (0, 0, 0):  # the monochromator reflection must still diffract
                hi = min(hi, 0.999 * 2 * mono[0] / math.sqrt(sum(i * i for i in mono[1:4])))
            # and the primary reflection must stay inside the Ewald sphere, also at the smallest cell
            shrink = 0.98 if any(n in self.names for n in ("a", "b", "c")) else 1.0
            hi = min(hi, 0.999 * 2 * shrink * _d_spacing(job.cell, job.primary))
            return 0.5 * v, hi
        return -np.inf, np.inf  # primary_phase

    def step(self, i, x):
        n = self.names[i]
        if n == "primary_phase":
            return 0.1
        rel = 1e-5 if n in ("a", "b", "c", "wavelength") else 1e-3
        return max(rel * abs(x), 1e-6)

    def scan_values(self, x):
        v = dict(self.fixed)
        for i, n in enumerate(self.names):
            if n in _SCAN:
                v[n] = x[i]
        return v["psi_offset"], v["scale"], v["background"]

    def job_key(self, x):
        return tuple(float(x[i]) for i in self.job_index)

    def job_at(self, key, **grid):
        """The job with the job parameters of key, and the grid fields."""
        kw, cell, div = dict(grid), list(self.job0.cell), list(self.job0.divergence)
        for i, v in zip(self.job_index, key):
            n = self.names[i]
            if n in ("a", "b", "c"):
                for j in self.ties[n]:
                    cell[j] = v
                kw["cell"] = tuple(cell)
            elif n == "divergence":
                div = [v, v]
                kw["divergence"] = tuple(div)
            elif n.startswith("divergence_"):
                div[0 if n.endswith("parallel") else 1] = v
                kw["divergence"] = tuple(div)
            else:
                kw[n] = v
        return self.job0.replace(**kw)

    def describe(self, key):
        return ", ".join("%s = %.7g" % (self.names[i], v) for i, v in zip(self.job_index, key))


# ---------------------------------------------------------------- the fit

class _Calc:
    """Calculated scans on the fit's grid, one run per set of job
    parameters (kept, since the optimiser asks for the same point again)."""

    def __init__(self, model, psi, options):
        _, self.interpolate = _scipy()
        self.model, self.options = model, options
        spacing = np.diff(np.unique(psi))
        step = min(CALC_STEP, float(np.median(spacing))) if spacing.size else CALC_STEP
        self.steps_per_degree = float(round(1.0 / step, 6))
        job = model.job0
        tube = job.radiation != "synchrotron"
        pad = 0.0
        if "psi_offset" in model.names:
            i = model.names.index("psi_offset")
            pad = max(abs(model.lo[i]), abs(model.hi[i]))
        pad = max(pad, abs(model.fixed["psi_offset"])) + 5.0 / self.steps_per_degree
        lo, hi = float(psi.min()) - pad, float(psi.max()) + pad
        # the psi range the job allows: -180..180, for synchrotron also 0..360
        ranges = [(-180.0, 180.0)] + ([] if tube else [(0.0, 360.0)])
        limits = max(ranges, key=lambda r: min(hi, r[1]) - max(lo, r[0]))
        self.psia = max(math.floor(max(lo, limits[0]) * self.steps_per_degree) / self.steps_per_degree, limits[0])
        self.psie = min(math.ceil(min(hi, limits[1]) * self.steps_per_degree) / self.steps_per_degree, limits[1])
        self.cache, self.runs, self.last = {}, 0, None
        self.i0 = 1.0

    def incident_intensity(self, measured):
        """The factor by which the job's own run, with its measured file,
        lifts every calculated intensity (I0 from the file's reference
        reflections) over the run without it; 1 when the job names no
        measured file.  `measured` may be that run already."""
        job = self.model.job0
        if job.measured is None:
            return
        with_file = measured if getattr(measured, "job", None) == job else None
        if with_file is None or with_file.status != 0:
            with_file = _run(job, self.options)
            self.runs += 1
            if with_file.status != 0:
                raise ValueError("job: the run with its measured file stops: %s" % with_file.stop_message)
        without = _run(job.replace(measured=None, rest=""), self.options)
        self.runs += 1
        a, b = with_file.primary["intensity"].sum(), without.primary["intensity"].sum()
        if not (a > 0 and b > 0):  # a forbidden primary: the events carry the scale
            a, b = with_file.scan[:, 1].astype(float).sum(), without.scan[:, 1].astype(float).sum()
        if a > 0 and b > 0:
            self.i0 = float(a) / float(b)

    def covered_offsets(self, psi):
        """The psi offsets for which every measured psi stays on the grid."""
        return float(psi.max()) - self.psie, float(psi.min()) - self.psia

    def __call__(self, key):
        if key not in self.cache:
            job = self.model.job_at(key, psi=(self.psia, self.psie), steps_per_degree=self.steps_per_degree,
                                    measured=None, rest="")
            r = _run(job, self.options)
            self.runs += 1
            if r.status != 0:
                raise _Stopped(key, r)
            grid, value = r.scan[:, 0].astype(float), self.i0 * r.scan[:, 1].astype(float)
            spline = self.interpolate.CubicSpline(grid, value)
            if len(self.cache) > 64:
                self.cache.clear()
            self.cache[key] = (spline, spline.derivative(), r)
            self.last = key
        return self.cache[key]


def _linear_scale(c, y, sigma, vary_scale, vary_background, scale, background):
    """scale and background minimising the weighted squares for a fixed
    calculated scan c (the varied ones solved, scale kept >= 0)."""
    w = 1.0 / sigma
    cols = ([c * w] if vary_scale else []) + ([w] if vary_background else [])
    rhs = (y - (0 if vary_scale else scale * c) - (0 if vary_background else background)) * w
    if cols:
        sol, *_ = np.linalg.lstsq(np.column_stack(cols), rhs, rcond=None)
        if vary_scale:
            scale, sol = max(float(sol[0]), 0.0), sol[1:]
        if vary_background:
            background = float(sol[0])
    r = (y - scale * c - background) * w
    return scale, background, float(r @ r)


def fit(job, measured, vary=("psi_offset", "scale", "background"), *, bounds=None, fixed=None, start=None,
        weights="poisson", threads=None, scan_threshold=None, max_nfev=200):
    """Fits the calculated psi-scan of `job` to a measured one.

    job       a zelka.Job, job text or the path of a job file: the start
              (None: the job of `measured`, a zelka.Result)
    measured  (psi, intensity, sigma) arrays (sigma may be None), a
              zelka.Result that holds a measured scan, or a
              zelka.MeasuredScan of zelka.read_measured (any object with
              psi, intensity and sigma)
    vary      names of the parameters to fit (zelka.fit.PARAMETERS):
                psi_offset (deg, added to the calculated psi), scale,
                background (cps), mosaic (deg), block_radius (um),
                divergence (deg, both set to one value) or
                divergence_parallel / divergence_normal, the cell lengths
                a, b, c (A; a cubic or rhombohedral cell has only a, a
                tetragonal or hexagonal one a and c), wavelength (A,
                synchrotron radiation only), primary_phase (deg; with a
                given F of the primary and nnn > 0)
    bounds    {name: (low, high)} replacing the default bounds, which keep
              every parameter physical (mosaic, radii and divergences
              positive, cell lengths within 2 %, psi_offset within 2 deg, a
              wavelength that the monochromator still reflects and with
              which the primary reflection stays inside the Ewald sphere)
    fixed     {name: value} for psi_offset, scale or background when not
              varied (defaults 0, 1, 0)
    start     {name: value}: start values other than the job's (psi_offset
              otherwise starts from a search over its bounds, scale and
              background from their linear least-squares values)
    weights   "poisson": residuals divided by sigma (sqrt(max(I, 1)) when no
              sigma is given; a sigma of 0 counts as the smallest given one),
              "uniform", or an array of weights (1 / sigma)
    threads   threads of each run (None: the module's default)
    scan_threshold  which events enter the calculated scan (cps; None: the
              program's 0.01 x drumin, 0: every event), as in zelka.run
    max_nfev  evaluations of the residual before the fit gives up

    Returns a zelka.FitResult.  A run that stops mid-fit ends the fit: the
    result holds the last point reached and `message` says where and why.
    Bad input raises ValueError or TypeError naming the argument.
    """
    optimize, _ = _scipy()
    job = _job_value(measured.job if job is None and hasattr(measured, "job") else job)
    psi, y, sigma = measured_scan(measured, weights)
    model = _Model(job, vary, bounds, fixed, start)
    p = len(model.names)
    if psi.size <= p:
        raise ValueError("measured: %d points cannot fix %d parameters" % (psi.size, p))
    calc = _Calc(model, psi, {"threads": threads, "scan_threshold": scan_threshold})
    calc.incident_intensity(measured)
    if "psi_offset" in model.names:  # keep the measured psi on the calculated grid
        i = model.names.index("psi_offset")
        lo, hi = calc.covered_offsets(psi)
        model.lo[i], model.hi[i] = max(model.lo[i], lo), min(model.hi[i], hi)
        if not model.lo[i] < model.hi[i]:
            raise ValueError("vary: psi_offset: the measured scan reaches the end of the psi range; there is no "
                             "room for an offset")
        model.x0[i] = min(max(model.x0[i], model.lo[i]), model.hi[i])
    else:
        shifted = psi - model.fixed["psi_offset"]
        if shifted.min() < calc.psia or shifted.max() > calc.psie:
            raise ValueError("measured: psi %.3f to %.3f (less the psi offset) lies beyond the psi range the job "
                             "can calculate (%g to %g)" % (psi.min(), psi.max(), calc.psia, calc.psie))
    w = 1.0 / sigma
    x = model.x0.copy()
    try:
        _start_scan_values(model, x, calc(model.job_key(x)), psi, y, sigma)

        def residual(x):
            spline, _, _ = calc(model.job_key(x))
            off, s, b = model.scan_values(x)
            return (s * spline(psi - off) + b - y) * w

        def jacobian(x):
            key = model.job_key(x)
            spline, deriv, _ = calc(key)
            off, s, b = model.scan_values(x)
            c = spline(psi - off)
            base = (s * c + b - y) * w
            J = np.empty((psi.size, p))
            for i, n in enumerate(model.names):
                if n == "psi_offset":
                    J[:, i] = -s * deriv(psi - off) * w
                elif n == "scale":
                    J[:, i] = c * w
                elif n == "background":
                    J[:, i] = w
                else:
                    h = model.step(i, x[i])
                    if x[i] + h > model.hi[i]:
                        h = -h
                    x2 = x.copy()
                    x2[i] += h
                    # the step the run takes: the job holds its reals as float32
                    h = float(np.float32(x2[i])) - float(np.float32(x[i]))
                    spline2, _, _ = calc(model.job_key(x2))
                    J[:, i] = ((s * spline2(psi - off) + b - y) * w - base) / h
            return J

        x0 = np.clip(x, np.nextafter(model.lo, np.inf), np.nextafter(model.hi, -np.inf))
        sol = optimize.least_squares(residual, x0, jac=jacobian, bounds=(model.lo, model.hi), method="trf",
                                     x_scale="jac", max_nfev=max_nfev)
        x, J, nfev, converged = sol.x, sol.jac, sol.nfev, sol.status > 0
        message = sol.message.rstrip(".") if converged else "no convergence within %d evaluations" % max_nfev
        stopped = None
    except _Stopped as e:
        stopped, nfev, converged, J = e, 0, False, None
        good = [k for k in calc.cache if k != e.values]
        key = calc.last if calc.last in calc.cache else (good[-1] if good else None)
        if key is None:
            raise ValueError("job: the run stops at the start of the fit: %s" % e.result.stop_message) from None
        for i, v in zip(model.job_index, key):
            x[i] = v
        message = "the run at %s stopped: %s" % (model.describe(e.values), e.result.stop_message)
    return _result(model, calc, psi, y, sigma, x, J, nfev, converged, message, weights, stopped)


def _start_scan_values(model, x, calculated, psi, y, sigma):
    """psi_offset from a search over its bounds (unless a start was given),
    then scale and background by linear least squares (unless given)."""
    spline, _, r = calculated
    names = model.names
    vs, vb = ("scale" in names and "scale" not in model.start_given,
              "background" in names and "background" not in model.start_given)
    off, s, b = model.scan_values(x)
    if "psi_offset" in names and "psi_offset" not in model.start_given:
        i = names.index("psi_offset")

        def best(trials):
            costs = [_linear_scale(spline(psi - t), y, sigma, "scale" in names, "background" in names, s, b)[2]
                     for t in trials]
            return float(trials[int(np.argmin(costs))])

        # coarse steps of a quarter of the narrowest event, then the fine step about the best
        fine = 0.5 * min(CALC_STEP, float(np.median(np.diff(np.unique(psi)))) if psi.size > 1 else CALC_STEP)
        narrowest = float(r.events["fwhm"][r.events["fwhm"] > 0].min()) if np.any(r.events["fwhm"] > 0) else 0.0
        coarse = max(fine, min(0.25 * narrowest, 0.05))
        off = best(np.arange(model.lo[i], model.hi[i] + 0.5 * coarse, coarse))
        off = x[i] = best(np.clip(np.arange(off - coarse, off + coarse + 0.5 * fine, fine), model.lo[i], model.hi[i]))
    s2, b2, _ = _linear_scale(spline(psi - off), y, sigma, vs, vb, s, b)
    for n, v in (("scale", s2), ("background", b2)):
        if n in names and n not in model.start_given:
            i = names.index(n)
            x[i] = min(max(v, model.lo[i]), model.hi[i])


def _result(model, calc, psi, y, sigma, x, J, nfev, converged, message, weights, stopped):
    key = model.job_key(x)
    spline, _, run = calc(key)
    off, s, b = model.scan_values(x)
    c = spline(psi - off)
    fitted = s * c + b
    residual = (y - fitted) / sigma
    chi2 = float(residual @ residual)
    p = len(model.names)
    redchi = chi2 / max(psi.size - p, 1)
    stderr = np.full(p, np.nan)
    if J is not None:
        cov = np.linalg.pinv(J.T @ J) * redchi
        stderr = np.sqrt(np.maximum(np.diag(cov), 0.0))
    params = {}
    for i, n in enumerate(model.names):
        v = float(x[i])
        if n == "primary_phase":
            v = (v + 180.0) % 360.0 - 180.0
        params[n] = Param(v, float(stderr[i]))
    success = converged and stopped is None
    if success and isinstance(weights, str) and weights == "poisson" and redchi > POOR_FIT:
        success = False
        message += ("; but chi2 per degree of freedom is %.3g, far above 1: the calculated scan does not "
                    "describe the measured one within its errors (a start far off may end in a local minimum)"
                    % redchi)
    negative = int((c < 0).sum())
    if negative:
        where = psi[c < 0]
        message += ("; the calculated scan is negative at %d of %d steps (psi %.3f to %.3f): an interference "
                    "term larger than the intensity it interferes with, which no counted scan can match there"
                    % (negative, psi.size, where.min(), where.max()))
    job = model.job_at(key)
    return FitResult(params=params, job=job, result=run, psi_offset=float(off), scale=float(s),
                     background=float(b), psi=psi, measured=y, sigma=sigma, model=fitted, residual=residual,
                     chi2=chi2, redchi=redchi, nfev=int(nfev), runs=calc.runs, negative_steps=negative,
                     success=bool(success), message=message, incident_factor=calc.i0)


def synthetic_scan(job, psi_offset=0.0, scale=1.0, background=0.0, *, seed=None, **fields):
    """A counted psi-scan made by the program itself, for trying a fit on
    known parameters: the calculated scan of `job` (with `fields` replaced,
    e.g. mosaic=0.05) at psi - psi_offset on the job's own grid, times
    scale, plus background, drawn from the Poisson distribution (numpy's
    generator with `seed`).  Returns (psi, counts, sqrt(max(counts, 1))).
    """
    job = _job_value(job)
    job = job.replace(**fields) if fields else job
    psia, psie = job.psi
    r = run(job.replace(psi=(psia - psi_offset, psie - psi_offset)))
    if r.status != 0:
        raise ValueError("job: the run stops: %s" % r.stop_message)
    psi = psia + np.arange(r.scan.shape[0]) / job.steps_per_degree
    rate = np.maximum(scale * r.scan[:, 1].astype(float) + background, 0.0)
    counts = np.random.default_rng(seed).poisson(rate).astype(float)
    return psi, counts, np.sqrt(np.maximum(counts, 1.0))


fit.PARAMETERS = PARAMETERS  # zelka.fit.PARAMETERS, with zelka.fit the function
