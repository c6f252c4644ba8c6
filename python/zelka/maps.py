"""Psi-energy maps and the survey of primary reflections: where to measure
a reflection free of multiple diffraction across an energy range.

psi_energy_map() runs a synchrotron job at every energy of a list, with the
wavelength and every species' f' and f'' of that energy (the
Cromer-Liberman values of gemmi, as job_from_cif writes them for a
synchrotron line), so that an absorption edge shows; survey() does the same
for several primary reflections and ranks them by how much of the psi
circle stays clean.  The runs go to a concurrent.futures.Executor: a thread
pool of this process by default, a ProcessPoolExecutor, or the executor of
a dask.distributed client for a cluster.
"""
import concurrent.futures
import functools
import math
import numbers
import os
import sys
import time
from collections import namedtuple

import numpy as np

HC_EV = 12398.4198  # h c in eV Angstrom, as job_from_cif turns a wavelength into the energy of f', f''

Window = namedtuple("Window", "psi_start psi_end width worst")
Window.__doc__ = """A psi interval that stays below the threshold at every energy: its first
and last step (degrees; psi_end may pass 360 where a window of a full circle
wraps), its width (degrees) and the largest intensity in it (cps)."""

Lowest = namedtuple("Lowest", "energy_kev psi intensity")
Lowest.__doc__ = """Per energy (keV): the psi of the lowest intensity (degrees) and the mean
of the `count` lowest intensities across psi (cps)."""

Contamination = namedtuple("Contamination", "hkl coupling psi energy_kev intensity")
Contamination.__doc__ = """The strongest multiple-diffraction event of a map: the secondary
reflection h k l, the coupling reflection, its psi (degrees), the energy
(keV) and its larger listed intensity, Izelka or Iaufhe (cps)."""

SurveyRow = namedtuple("SurveyRow", "primary clean_fraction widest strongest map")
SurveyRow.__doc__ = """One candidate of a survey: the primary h k l, the share of the psi steps
that stay below the threshold at every energy (0..1; NaN when no energy was
computed), the widest clean Window (or None), the strongest Contamination
(or None when no event was listed) and its PsiEnergyMap."""


def _check_threshold(threshold, name="threshold"):
    try:
        t = float(threshold)
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be a number (cps), not {type(threshold).__name__}") from None
    if not t >= 0.0:
        raise ValueError(f"{name} must be 0 or above (cps), not {threshold!r}")
    return t


def _energies(energies_kev):
    try:
        e = np.array(energies_kev, dtype=float).reshape(-1)
    except (TypeError, ValueError):
        raise TypeError("energies_kev must be a sequence of numbers (keV)") from None
    if e.size == 0:
        raise ValueError("energies_kev is empty: a map needs at least one energy")
    if not np.all(np.isfinite(e)) or np.any(e <= 0):
        raise ValueError("energies_kev: every energy must be a finite number above 0 (keV)")
    return e


def _range_rows(energy_kev, ok, energy_range, what):
    """The rows of the computed energies within energy_range (keV, inclusive)."""
    inside = np.ones(len(energy_kev), dtype=bool)
    if energy_range is not None:
        try:
            lo, hi = (float(v) for v in energy_range)
        except (TypeError, ValueError):
            raise TypeError("energy_range must be two energies (keV): (low, high)") from None
        if lo > hi:
            raise ValueError(f"energy_range: the low end {lo} is above the high end {hi}")
        inside = (energy_kev >= lo) & (energy_kev <= hi)
    rows = np.flatnonzero(inside & ok)
    if rows.size == 0:
        raise ValueError(f"{what}: no computed energy lies in the energy range {energy_range}")
    return rows


def _runs(mask):
    """(first, last) index of every run of True in mask."""
    m = np.r_[False, mask, False]
    starts = np.flatnonzero(m[1:] & ~m[:-1])
    ends = np.flatnonzero(~m[1:] & m[:-1]) - 1
    return list(zip(starts, ends))


class PsiEnergyMap:
    """The calculated psi-scan at each energy of a list.

    psi          the psi of the steps (degrees), shape (n,)
    energy_kev   the energies (keV), shape (m,)
    intensity    the calculated scan at each energy (cps), shape (m, n);
                 a row that was not computed holds NaN
    computed     (m,) bool: the run at that energy was complete
    reasons      the stop message of each row not computed ("" for the others)
    events       per energy the events table of the run (structured array,
                 as zelka.Result.events; empty for a row not computed)
    edges        absorption edges of the job's species within the energies:
                 (element, energy in keV) pairs
    scan_threshold  the scan threshold of the runs (cps; 0: every event)
    profile_cut     the profile cut of the runs (cps; 0: whole profiles)
    profile_bound   (m,) per energy how far the row may lie from the scan of
                    whole profiles (cps: profile_cut times the crossings in
                    the scan; NaN for a row not computed)
    """

    def __init__(self, psi, energy_kev, intensity, *, events=None, reasons=None, edges=(), scan_threshold=0.0,
                 profile_cut=0.0, profile_bound=None, job=None):
        self.psi = np.asarray(psi, dtype=float)
        self.energy_kev = np.asarray(energy_kev, dtype=float)
        self.intensity = np.asarray(intensity, dtype=float)
        m = len(self.energy_kev)
        if self.intensity.shape != (m, len(self.psi)):
            raise ValueError(f"intensity must have the shape (energies, psi steps) = {(m, len(self.psi))}, "
                             f"not {self.intensity.shape}")
        self.reasons = list(reasons) if reasons is not None else [""] * m
        self.computed = np.array([not r for r in self.reasons], dtype=bool)
        self.events = list(events) if events is not None else [None] * m
        self.edges = list(edges)
        self.scan_threshold = scan_threshold
        self.profile_cut = float(profile_cut)
        self.profile_bound = (np.asarray(profile_bound, dtype=float) if profile_bound is not None
                              else np.where(self.computed, 0.0, np.nan))
        self.job = job

    def __repr__(self):
        return (f"<PsiEnergyMap {len(self.energy_kev)} energies {self.energy_kev.min():g}.."
                f"{self.energy_kev.max():g} keV x {len(self.psi)} psi steps, {int(self.computed.sum())} computed>")

    def _full_circle(self):
        """True when the first and the last step are the same azimuth."""
        if len(self.psi) < 3:
            return False
        step = (self.psi[-1] - self.psi[0]) / (len(self.psi) - 1)
        return abs(self.psi[-1] - self.psi[0] - 360.0) < 0.5 * step

    def _worst(self, energy_range, what):
        rows = _range_rows(self.energy_kev, self.computed, energy_range, what)
        return np.max(self.intensity[rows], axis=0)

    def clean_windows(self, threshold, energy_range=None):
        """The psi intervals where the intensity stays below threshold (cps) at
        every computed energy of energy_range (keV, inclusive; default: all),
        widest first: a list of Window.  The steps just outside a window are
        at or above the threshold at some energy of the range (or the end of
        the scan).  On a scan of the full circle a window through its ends is
        one window."""
        threshold = _check_threshold(threshold)
        worst = self._worst(energy_range, "clean_windows")
        runs = _runs(worst < threshold)
        n = len(self.psi)
        wrap = self._full_circle() and len(runs) > 1 and runs[0][0] == 0 and runs[-1][1] == n - 1
        windows = []
        for a, b in runs:
            windows.append(Window(float(self.psi[a]), float(self.psi[b]), float(self.psi[b] - self.psi[a]),
                                  float(worst[a:b + 1].max())))
        if wrap:
            first, last = windows.pop(0), windows.pop()
            end = first.psi_end + 360.0
            windows.append(Window(last.psi_start, end, end - last.psi_start, max(first.worst, last.worst)))
        windows.sort(key=lambda w: (-w.width, w.worst, w.psi_start))
        return windows

    def clean_fraction(self, threshold, energy_range=None):
        """The share (0..1) of the distinct azimuths of the scan whose
        intensity stays below threshold at every computed energy of the range."""
        threshold = _check_threshold(threshold)
        worst = self._worst(energy_range, "clean_fraction")
        if self._full_circle():
            worst = np.maximum(worst[:-1], np.r_[worst[-1], worst[1:-1]])  # 0 and 360 degrees are one azimuth
        return float(np.mean(worst < threshold))

    def lowest(self, energy_range=None, count=1):
        """Per computed energy of energy_range: the psi of the lowest intensity
        and the mean of the `count` lowest intensities across psi (the values
        the averaging method of resonant scattering takes), as Lowest."""
        if not isinstance(count, (int, np.integer)) or isinstance(count, bool) or count < 1:
            raise ValueError(f"count must be a whole number of steps, 1 or more, not {count!r}")
        rows = _range_rows(self.energy_kev, self.computed, energy_range, "lowest")
        block = self.intensity[rows]
        k = min(int(count), block.shape[1])
        low = np.sort(block, axis=1)[:, :k].mean(axis=1)
        return Lowest(self.energy_kev[rows], self.psi[np.argmin(block, axis=1)], low)

    def strongest_event(self, energy_range=None):
        """The Contamination of the listed event with the largest Izelka or
        Iaufhe over the computed energies of the range, or None."""
        rows = _range_rows(self.energy_kev, self.computed, energy_range, "strongest_event")
        best = None
        for i in rows:
            ev = self.events[i]
            if ev is None or len(ev) == 0:
                continue
            size = np.maximum(np.abs(ev["izelka"]), np.abs(ev["iaufhe"]))
            j = int(np.argmax(size))
            if best is None or size[j] > best.intensity:
                e = ev[j]
                best = Contamination((int(e["h"]), int(e["k"]), int(e["l"])),
                                     (int(e["hc"]), int(e["kc"]), int(e["lc"])), float(e["psi"]),
                                     float(self.energy_kev[i]), float(size[j]))
        return best

    def save(self, path):
        """Writes the map as a NumPy .npz file (psi, energy_kev, intensity,
        computed, reasons, edges, scan_threshold, profile_cut,
        profile_bound); load() reads it back (without the events)."""
        np.savez_compressed(path, psi=self.psi, energy_kev=self.energy_kev, intensity=self.intensity,
                            computed=self.computed, reasons=np.array(self.reasons, dtype=str),
                            edges=np.array([f"{el} {e!r}" for el, e in self.edges], dtype=str),
                            scan_threshold=self.scan_threshold, profile_cut=self.profile_cut,
                            profile_bound=self.profile_bound)

    @classmethod
    def load(cls, path):
        with np.load(path) as f:
            edges = [(s.split()[0], float(s.split()[1])) for s in f["edges"]]
            return cls(f["psi"], f["energy_kev"], f["intensity"], reasons=[str(r) for r in f["reasons"]],
                       edges=edges, scan_threshold=float(f["scan_threshold"]),
                       profile_cut=float(f["profile_cut"]) if "profile_cut" in f else 0.0,
                       profile_bound=f["profile_bound"] if "profile_bound" in f else None)

    def plot(self, ax=None, *, threshold=None, energy_range=None, cmap="magma"):
        """Draws the map on the matplotlib axes ax (a new figure when None):
        intensity over psi and energy on a logarithmic colour scale, the
        absorption edges of the job's species within the energies as dashed
        lines, and with a threshold the clean windows of energy_range marked
        (a green band at the bottom; the widest also by dotted edges).
        Returns ax."""
        try:
            import matplotlib.pyplot as plt
            from matplotlib.colors import LogNorm
        except ImportError as e:
            raise ImportError("PsiEnergyMap.plot needs matplotlib (Debian python3-matplotlib)") from e
        if ax is None:
            _, ax = plt.subplots(figsize=(9, 5), layout="constrained")
        order = np.argsort(self.energy_kev, kind="stable")
        e = self.energy_kev[order]
        values = np.where(self.computed[:, None], self.intensity, np.nan)[order]
        # more psi steps than the axes have pixels: each column of the image
        # is the largest intensity of its steps, so that no narrow peak
        # falls between the pixels (the colour bar will take up to a quarter
        # of the axes' width)
        k = max(1, math.ceil(len(self.psi) / max(1.0, 0.75 * ax.get_window_extent().width)))
        step_edges = _step_edges(self.psi)
        psi_edges = step_edges[::k]
        if k > 1:
            n = values.shape[1]
            padded = np.full((values.shape[0], -(-n // k) * k), -np.inf)
            padded[:, :n] = np.where(np.isnan(values), -np.inf, values)
            values = padded.reshape(values.shape[0], -1, k).max(axis=2)
            values[values == -np.inf] = np.nan
            psi_edges = np.r_[psi_edges[:values.shape[1]], step_edges[-1]]
        top = np.nanmax(values) if np.any(self.computed) else 1.0
        positive = values[np.isfinite(values) & (values > 0)]
        floor = max(positive.min() if positive.size else top * 1e-4, top * 1e-4)
        shown = np.ma.masked_invalid(np.maximum(values, floor))
        norm = LogNorm(vmin=floor, vmax=top if top > floor else floor * 10)  # a flat map: one decade
        gaps = np.diff(e)
        if len(e) > 1 and np.allclose(gaps, gaps[0], rtol=1e-3) and gaps[0] > 0:
            half = 0.5 * gaps[0]
            image = ax.imshow(shown, origin="lower", aspect="auto", cmap=cmap, interpolation="nearest", norm=norm,
                              extent=[self.psi[0], self.psi[-1], e[0] - half, e[-1] + half])
        else:  # energies not evenly spaced (or one): cells between the midpoints
            mid = 0.5 * (e[1:] + e[:-1])
            edges = np.r_[e[0] - (mid[0] - e[0] if len(e) > 1 else 0.005), mid,
                          e[-1] + (e[-1] - mid[-1] if len(e) > 1 else 0.005)]
            image = ax.pcolormesh(psi_edges, edges, shown, cmap=cmap, norm=norm, shading="flat")
        ax.figure.colorbar(image, ax=ax, label="intensity (cps)")
        for element, edge in self.edges:
            ax.axhline(edge, color="white", lw=0.8, ls="--")
            ax.text(self.psi[0], edge, f" {element} edge", color="white", fontsize=8, va="bottom")
        if threshold is not None:
            # every window as a green band at the bottom, the widest (down to
            # half the width of the first, at most six) also by their edges
            windows = self.clean_windows(threshold, energy_range)
            for n, w in enumerate(windows):
                marked = n < 6 and w.width >= 0.5 * windows[0].width
                for a, b in ([(w.psi_start, w.psi_end)] if w.psi_end <= self.psi[-1] else
                             [(w.psi_start, self.psi[-1]), (self.psi[0], w.psi_end - 360.0)]):
                    ax.axvspan(a, b, ymin=0, ymax=0.03, color="tab:green", lw=0)
                    if marked:
                        ax.axvline(a, color="tab:green", lw=0.8, ls=":")
                        ax.axvline(b, color="tab:green", lw=0.8, ls=":")
        ax.set_xlabel("psi (degrees)")
        ax.set_ylabel("energy (keV)")
        return ax


def _step_edges(psi):
    """The edges of the cells of the psi steps: half a step either side."""
    step = (psi[-1] - psi[0]) / max(len(psi) - 1, 1)
    return np.r_[psi - 0.5 * step, psi[-1] + 0.5 * step]


class Survey(list):
    """The rows of a survey (SurveyRow), best first: the largest clean
    fraction, then the widest window.  str() gives the table."""

    def __init__(self, rows, threshold, energy_range):
        super().__init__(rows)
        self.threshold = threshold
        self.energy_range = energy_range

    @property
    def best(self):
        return self[0] if self else None

    def __str__(self):
        head = (f"primaries ranked by the clean part of psi (below {self.threshold:g} cps at every energy"
                + (f" of {self.energy_range[0]:g}..{self.energy_range[1]:g} keV" if self.energy_range else "")
                + ")\n")
        lines = [head, f"{'h  k  l':>10} {'clean %':>8} {'widest window (deg)':>27}  strongest event "
                       f"(h k l / coupling, psi, keV, cps)"]
        for r in self:
            hkl = " ".join(f"{v:2d}" for v in r.primary)
            clean = "-" if math.isnan(r.clean_fraction) else f"{100 * r.clean_fraction:.1f}"
            w = r.widest
            window = (f"{w.psi_start:8.2f} .. {w.psi_end:8.2f} {w.width:7.2f}" if w else "none")
            s = r.strongest
            strong = (f"{' '.join(map(str, s.hkl))} / {' '.join(map(str, s.coupling))}, {s.psi:.2f}, "
                      f"{s.energy_kev:.4f}, {s.intensity:.3g}" if s else "none listed")
            lines.append(f"{hkl:>10} {clean:>8} {window:>27}  {strong}")
        return "\n".join(lines)


def rank(maps, threshold, energy_range=None):
    """The Survey of the maps {primary h k l: PsiEnergyMap}: per primary the
    clean fraction, the widest window and the strongest event, ranked by
    the clean fraction, then the width of the widest window."""
    threshold = _check_threshold(threshold)
    rows = []
    for primary, m in maps.items():
        try:
            fraction = m.clean_fraction(threshold, energy_range)
            windows = m.clean_windows(threshold, energy_range)
            strongest = m.strongest_event(energy_range)
        except ValueError:  # no computed energy in the range
            fraction, windows, strongest = float("nan"), [], None
        rows.append(SurveyRow(tuple(primary), fraction, windows[0] if windows else None, strongest, m))
    rows.sort(key=lambda r: (math.isnan(r.clean_fraction), -np.nan_to_num(r.clean_fraction, nan=0.0),
                             -(r.widest.width if r.widest else -1.0)))
    return Survey(rows, threshold, tuple(energy_range) if energy_range is not None else None)


# ---- the runs -------------------------------------------------------------

def _element_z(symbol):
    """The atomic number of a species symbol of the job (Si, Siv, Fe3+, O2-,
    Hiso, Cval): its leading letters, two where they name an element."""
    import gemmi
    letters = ""
    for ch in symbol.strip():
        if not ch.isalpha():
            break
        letters += ch
    for n in (2, 1):
        name = letters[:n]
        if len(name) == n and name[0].isupper():
            z = gemmi.Element(name.capitalize()).atomic_number
            if z > 0 and (n == 1 or name[1].islower()):
                return z
    return 0


def _gemmi():
    try:
        import gemmi
    except ImportError as e:
        raise ImportError("the f', f'' of a map at each energy need gemmi (Debian python3-gemmi)") from e
    return gemmi


def edges_in(symbols, lo_kev, hi_kev):
    """The absorption edges of the elements of the species symbols between
    lo_kev and hi_kev: (element, keV) pairs, found as the jumps of f'' in
    gemmi's Cromer-Liberman values (to 0.1 eV)."""
    return list(_edges(tuple(sorted(set(symbols))), float(lo_kev), float(hi_kev)))


@functools.lru_cache(maxsize=64)
def _edges(symbols, lo_kev, hi_kev):  # the maps of a survey share their edges
    gemmi = _gemmi()
    out = []
    if not hi_kev > lo_kev:
        return ()
    grid = np.linspace(lo_kev * 1000.0, hi_kev * 1000.0, 2001)
    for z in sorted({_element_z(s) for s in symbols} - {0}):
        if z > 92:
            continue
        fpp = np.array([gemmi.cromer_liberman(z=z, energy=e)[1] for e in grid])
        for i in np.flatnonzero(np.diff(fpp) > np.maximum(0.2, 0.25 * np.abs(fpp[:-1]))):
            a, b = grid[i], grid[i + 1]
            fa = fpp[i]
            while b - a > 0.1:
                c = 0.5 * (a + b)
                if gemmi.cromer_liberman(z=z, energy=c)[1] - fa > 0.5 * (fpp[i + 1] - fa):
                    b = c
                else:
                    a = c
            out.append((gemmi.Element(z).name, round(0.5 * (a + b)) / 1000.0))
    return tuple(sorted(out, key=lambda t: t[1]))


def _as_job(job):
    from .job import Job
    if isinstance(job, Job):
        return job
    if isinstance(job, (str, bytes)) and ("\n" in (job if isinstance(job, str) else job.decode(errors="replace"))):
        return Job.from_text(job if isinstance(job, str) else job.decode())
    if isinstance(job, (str, bytes, os.PathLike)):
        return Job.read(job)
    raise TypeError(f"job must be a zelka.Job, job text or the path of a job file, not {type(job).__name__}")


def job_at(job, energy_kev, *, psi=None, steps_per_degree=None, primary=None):
    """The job at energy_kev: its wavelength and every species' f', f'' those
    of the energy (gemmi's Cromer-Liberman values at 12398.4198 / wavelength
    eV, as job_from_cif writes them), optionally another psi range, step
    density or primary reflection; no measured file.  The job must have
    synchrotron radiation."""
    job = _as_job(job)
    if job.radiation != "synchrotron":
        raise ValueError(f"job: a map changes the energy of synchrotron radiation; this job has {job.radiation!r}")
    gemmi = _gemmi()
    changes = {"energy_kev": float(energy_kev), "measured": None}
    if psi is not None:
        changes["psi"] = tuple(float(v) for v in psi)
    if steps_per_degree is not None:
        changes["steps_per_degree"] = float(steps_per_degree)
    if primary is not None:
        changes["primary"] = tuple(int(v) for v in primary)
    at = job.replace(**changes)
    energy_ev = HC_EV / at.wavelength
    species = []
    for sp in at.species:
        z = _element_z(sp.symbol)
        fp, fpp = gemmi.cromer_liberman(z=z, energy=energy_ev) if 0 < z <= 92 else (0.0, 0.0)
        species.append(sp._replace(fp=round(fp, 4), fpp=round(fpp, 4)))
    return at.replace(species=tuple(species))


def _run_row(text, scan_threshold, profile_cut, threads):
    """One row of a map (run where the executor puts it): status, stop
    message, psi, intensity, events and profile bound of the run of the job
    text."""
    from . import run
    r = run(text, threads=threads, scan_threshold=scan_threshold, profile_cut=profile_cut)
    if r.status != 0:
        return 1, r.stop_message.strip() or "the run stopped", None, None, None, math.nan
    return 0, "", np.asarray(r.scan[:, 0]), np.asarray(r.scan[:, 1]), r.events, r.options["profile_bound"]


# The profile cut of a map by default: the crossings' tails left out add up
# to at most this share of the lowest intensity of a first run of whole
# profiles (at the middle energy).
PROFILE_CUT_SHARE = 1e-4


def _pilot_cut(text, scan_threshold, threads):
    """The default profile cut (cps) of the runs of a map, from the run of
    whole profiles of the job text: PROFILE_CUT_SHARE x its lowest intensity
    over its crossings; 0 (whole profiles) when it stops or its lowest
    intensity is not above 0."""
    from . import run
    r = run(text, threads=threads, scan_threshold=scan_threshold)
    if r.status != 0 or r.options["crossings"] == 0:
        return 0.0
    low = float(np.min(r.scan[:, 1]))
    return PROFILE_CUT_SHARE * low / r.options["crossings"] if low > 0 else 0.0


def _check_cut(profile_cut):
    """profile_cut as a float (cps), None kept."""
    if profile_cut is None:
        return None
    if isinstance(profile_cut, bool) or not isinstance(profile_cut, numbers.Real):
        raise TypeError(f"profile_cut must be a number (cps), not {type(profile_cut).__name__}")
    cut = float(profile_cut)
    if not (math.isfinite(cut) and 0.0 <= cut <= np.finfo(np.float32).max):  # the runs' cut is a float
        raise ValueError(f"profile_cut must be 0 or above (cps), not {profile_cut!r}")
    return cut


def _cuts(maps, executor, threads, scan_threshold, cut):
    """The profile cut of each map (a list of job texts, one per energy):
    cut, or for None the default from a run at the map's middle energy."""
    if cut is not None:
        return [cut] * len(maps)
    return _run_all(_pilot_cut, [(texts[len(texts) // 2], scan_threshold) for texts in maps], executor, threads,
                    False, "")


def cores():
    """The cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def _share(nruns, threads, executor):
    """(workers of the default pool, threads per run): runs x threads within
    the cores."""
    cores_ = cores()
    if threads is not None:
        if not isinstance(threads, (int, np.integer)) or isinstance(threads, bool) or threads < 1:
            raise ValueError(f"threads must be a whole number, 1 or more, not {threads!r}")
        return max(1, min(nruns, cores_ // int(threads))), int(threads)
    if executor is not None:
        return None, 1
    workers = max(1, min(nruns, cores_))
    return workers, max(1, cores_ // workers)


class _Progress:
    """A progress line on standard error when it is a terminal, shown once
    the work has taken a second."""

    def __init__(self, total, what, show):
        self.total, self.what, self.t0, self.shown = total, what, time.monotonic(), False
        self.on = sys.stderr.isatty() if show is None else bool(show)
        self.last = 0.0

    def update(self, done):
        if not self.on:
            return
        now = time.monotonic()
        if now - self.t0 < 1.0 or (now - self.last < 0.1 and done < self.total):
            return
        self.last, self.shown = now, True
        width = 30
        fill = int(width * done / self.total)
        sys.stderr.write(f"\r{self.what}: [{'#' * fill}{'.' * (width - fill)}] {done}/{self.total} runs, "
                         f"{now - self.t0:.0f} s")
        sys.stderr.flush()

    def close(self):
        if self.shown:
            sys.stderr.write("\n")
            sys.stderr.flush()


def _run_all(function, calls, executor, threads, progress, what):
    """function(*args, threads) for the args of each call, in order,
    computed on the executor."""
    workers, per_run = _share(len(calls), threads, executor)
    own = executor is None
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=workers) if own else executor
    bar = _Progress(len(calls), what, progress)
    futures = {}
    try:
        futures = {pool.submit(function, *args, per_run): i for i, args in enumerate(calls)}
        rows = [None] * len(calls)
        for done, f in enumerate(concurrent.futures.as_completed(futures), start=1):
            rows[futures[f]] = f.result()
            bar.update(done)
        return rows
    except BaseException:
        for f in futures:
            f.cancel()
        raise
    finally:
        bar.close()
        if own:
            pool.shutdown(wait=True, cancel_futures=True)


def _assemble(job, energies, rows, scan_threshold, profile_cut):
    ok = [r for r in rows if r[0] == 0]
    if ok:
        psi = ok[0][2]
    else:  # no row computed: the grid of the job
        n = int(round((job.psi[1] - job.psi[0]) * abs(job.steps_per_degree)))
        psi = job.psi[0] + np.arange(n + 1, dtype=np.float32) / np.float32(abs(job.steps_per_degree))
    intensity = np.full((len(energies), len(psi)), np.nan)
    reasons, events = [], []
    bounds = np.array([r[5] for r in rows], dtype=float)
    for i, (status, why, _, scan, ev, _) in enumerate(rows):
        if status == 0:
            intensity[i] = scan
        reasons.append(why)
        events.append(ev)
    try:
        edges = edges_in([s.symbol for s in job.species], float(energies.min()), float(energies.max()))
    except ImportError:
        edges = []
    return PsiEnergyMap(psi, energies, intensity, events=events, reasons=reasons, edges=edges,
                        scan_threshold=scan_threshold, profile_cut=profile_cut, profile_bound=bounds, job=job)


def _map_jobs(job, energies, psi, steps_per_degree, primary=None):
    texts = []
    for e in energies:
        texts.append(job_at(job, e, psi=psi, steps_per_degree=steps_per_degree, primary=primary).to_text())
    return texts


def psi_energy_map(job, energies_kev, *, psi=None, steps_per_degree=None, scan_threshold=0, profile_cut=None,
                   executor=None, threads=None, progress=None):
    """The calculated psi-scan of a synchrotron job at every energy of
    energies_kev (keV), as a PsiEnergyMap.

    job              a zelka.Job, job text or the path of a job file, with
                     synchrotron radiation
    energies_kev     the energies (keV), one run each; at each the wavelength
                     and every species' f', f'' are those of the energy
    psi              (psia, psie) in degrees instead of the job's range
    steps_per_degree instead of the job's step density
    scan_threshold   cps: the events that enter the calculated scan (default
                     0: every event; None: the program's 0.01 x drumin)
    profile_cut      cps: each crossing's profile is left out on the steps
                     where it adds less than this (zelka.run), which leaves
                     each row within its profile_bound of the scan of whole
                     profiles and builds the scan of a large cell several
                     times faster; default None: chosen by a first run of
                     whole profiles at the middle energy, 1e-4 x its lowest
                     intensity over its crossings, so that the tails left
                     out add up to at most 1e-4 of that lowest intensity at
                     any step (in practice far less); 0: whole profiles, as
                     the program makes them
    executor         a concurrent.futures.Executor for the runs (a
                     ProcessPoolExecutor, dask.distributed's
                     Client.get_executor(), ...); default: a thread pool of
                     this process sized so that runs x threads stay within
                     the cores
    threads          threads of each run (default: the cores shared among
                     the pool's runs; 1 for a given executor)
    progress         a progress line on standard error: None (on a terminal,
                     for maps of more than a second), True or False

    An energy at which a run stops (for example with the primary reflection
    beyond the Ewald sphere) gives a row of NaN, computed False and the stop
    message in reasons.  ValueError for an empty energy list, an energy of
    0 or below, a scan threshold or profile cut below 0 or a job without
    synchrotron radiation.
    """
    energies = _energies(energies_kev)
    if scan_threshold is not None:
        scan_threshold = _check_threshold(scan_threshold, "scan_threshold")
    cut = _check_cut(profile_cut)
    job = _as_job(job)
    texts = _map_jobs(job, energies, psi, steps_per_degree)
    [cut] = _cuts([texts], executor, threads, scan_threshold, cut)
    rows = _run_all(_run_row, [(t, scan_threshold, cut) for t in texts], executor, threads, progress, "map")
    return _assemble(job_at(job, energies[0], psi=psi, steps_per_degree=steps_per_degree), energies, rows,
                     scan_threshold, cut)


def survey(job, primaries, energies_kev, *, threshold, energy_range=None, psi=None, steps_per_degree=None,
           scan_threshold=0, profile_cut=None, executor=None, threads=None, progress=None):
    """Ranks candidate primary reflections by how much of the psi circle stays
    clean (below threshold, cps, at every energy of energy_range) across the
    energies: a Survey (a list of SurveyRow, best first; str() gives the
    table), each row with its PsiEnergyMap.  primaries: h k l triples; the
    other arguments as for psi_energy_map, all runs of all primaries on the
    one executor."""
    threshold = _check_threshold(threshold)
    energies = _energies(energies_kev)
    if scan_threshold is not None:
        scan_threshold = _check_threshold(scan_threshold, "scan_threshold")
    try:
        primaries = [tuple(int(v) for v in p) for p in primaries]
    except (TypeError, ValueError):
        raise TypeError("primaries must be h k l triples of whole numbers") from None
    if not primaries or any(len(p) != 3 for p in primaries):
        raise ValueError("primaries must be one or more h k l triples")
    cut = _check_cut(profile_cut)
    job = _as_job(job)
    texts = [_map_jobs(job, energies, psi, steps_per_degree, p) for p in primaries]
    cuts = _cuts(texts, executor, threads, scan_threshold, cut)
    rows = _run_all(_run_row, [(t, scan_threshold, c) for ts, c in zip(texts, cuts) for t in ts], executor, threads,
                    progress, "survey")
    m = len(energies)
    maps = {}
    for i, p in enumerate(primaries):
        base = job_at(job, energies[0], psi=psi, steps_per_degree=steps_per_degree, primary=p)
        maps[p] = _assemble(base, energies, rows[i * m:(i + 1) * m], scan_threshold, cuts[i])
    return rank(maps, threshold, energy_range)
