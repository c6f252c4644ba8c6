"""Peaks of a measured psi-scan and the multiple-diffraction events that
explain them.

zelka.find_peaks(psi, intensity, sigma) finds the peaks (detour,
"Umweganregung") and dips (weakening, "Aufhellung") that stand out of the
scan's level by at least `min_significance` standard deviations;
zelka.index_peaks(peaks, result) names, for each, the calculated events
within reach of its position, and lists apart the peaks no event explains
and the strong events no peak shows.  Both return tables (numpy structured
arrays that print as aligned columns).
"""
import numpy as np

from .fit import measured_scan

PEAK_FIELDS = [("position", "f8"), ("height", "f8"), ("width", "f8"), ("significance", "f8"),
               ("kind", "U4"), ("index", "i4")]
MATCH_FIELDS = [("peak", "i4"), ("position", "f8"), ("height", "f8"), ("significance", "f8"),
                ("pass", "i4"), ("h", "i4"), ("k", "i4"), ("l", "i4"), ("hc", "i4"), ("kc", "i4"),
                ("lc", "i4"), ("type", "U3"), ("psi", "f8"), ("izelka", "f8"), ("iaufhe", "f8"),
                ("dpsi", "f8")]
BASELINE_DEGREES = 3.0  # width of the running median that gives the scan's level
MAX_REACH = 0.5         # degrees: the farthest an event explains a peak from by default


class Table(np.ndarray):
    """A structured array that prints as a table of aligned columns."""

    def __str__(self):
        if self.dtype.names is None:
            return np.ndarray.__str__(np.asarray(self))
        names = self.dtype.names
        cells = [[_cell(row[n]) for n in names] for row in np.atleast_1d(np.asarray(self))]
        widths = [max([len(n)] + [len(r[i]) for r in cells]) for i, n in enumerate(names)]
        lines = ["  ".join(n.rjust(w) for n, w in zip(names, widths))]
        lines += ["  ".join(c.rjust(w) for c, w in zip(r, widths)) for r in cells]
        return "\n".join(lines) if cells else lines[0] + "\n(none)"

    __repr__ = __str__


def _cell(v):
    if isinstance(v, (float, np.floating)):
        return "%.4f" % v if abs(v) < 1e5 else "%.4g" % v
    return str(v)


def _table(rows, fields):
    a = np.zeros(len(rows), dtype=fields)
    for i, r in enumerate(rows):
        a[i] = r
    return a.view(Table)


def _signal():
    try:
        from scipy import ndimage, signal
    except ImportError as e:
        raise ImportError("zelka.find_peaks needs SciPy (Debian package python3-scipy)") from e
    return ndimage, signal


def find_peaks(psi, intensity, sigma=None, *, min_significance=5.0):
    """The peaks and dips of a measured psi-scan.

    psi, intensity  the scan (degrees, counts or counts per second)
    sigma           standard deviation of each intensity; None: counting
                    statistics of counts, sqrt(max(intensity, 1))
    min_significance  how many standard deviations a peak must rise above
                    the scan's level (and above the valleys beside it)

    The level is the running median over 3 degrees.  Returns a table, one
    row per peak in psi order: position (degrees, the top refined by a
    parabola through three points), height (above the level; negative for
    a dip), width (full width at half height, degrees), significance
    (height / its standard deviation, the larger of the point's and the
    level's), kind ("peak" or "dip") and index (the point).
    """
    ndimage, signal = _signal()
    if not np.isfinite(min_significance) or min_significance <= 0:
        raise ValueError("min_significance: a positive number, not %r" % (min_significance,))
    psi, y, sigma = measured_scan((psi, intensity, sigma))
    order = np.argsort(psi, kind="stable")
    psi, y, sigma = psi[order], y[order], sigma[order]
    step = float(np.median(np.diff(psi))) if psi.size > 1 else 1.0
    window = int(BASELINE_DEGREES / step) | 1 if step > 0 else 1
    size = max(3, min(window, 2 * (psi.size // 2) + 1))
    level = ndimage.median_filter(y, size=size, mode="nearest")
    # the error of a height: the larger of the point's and the level's, since
    # a count that fell low has an error estimate that fell with it
    sigma = np.maximum(sigma, ndimage.median_filter(sigma, size=size, mode="nearest"))
    rows = []
    for sign, kind in ((1.0, "peak"), (-1.0, "dip")):
        e = sign * (y - level)
        need = min_significance * sigma
        found, _ = signal.find_peaks(e, height=need, prominence=need)
        if found.size == 0:
            continue
        widths, _, left, right = signal.peak_widths(e, found, rel_height=0.5)
        points = np.arange(psi.size)
        for i, j, lo, hi in zip(found, widths, left, right):
            shift = 0.0
            if 0 < i < psi.size - 1:
                a, b, c = e[i - 1], e[i], e[i + 1]
                curve = a - 2 * b + c
                shift = float(np.clip(0.5 * (a - c) / curve, -0.5, 0.5)) if curve < 0 else 0.0
            position = float(np.interp(i + shift, points, psi))
            width = float(np.interp(hi, points, psi) - np.interp(lo, points, psi))
            rows.append((position, sign * e[i], width, e[i] / sigma[i], kind, order[i]))
    rows.sort(key=lambda r: r[0])
    return _table(rows, PEAK_FIELDS)


class IndexedPeaks:
    """The outcome of zelka.index_peaks.

    peaks        the peaks, with the number of events that explain each
                 (column events) and the strongest of them (h k l, hc kc lc)
    matches      one row per peak and event within reach: the peak's
                 position, height and significance; the event's pass,
                 secondary h k l, coupling hc kc lc, type, calculated psi
                 (with the fit's psi offset), izelka, iaufhe; dpsi = psi -
                 position
    unexplained  the peaks no event explains
    unobserved   the events whose calculated peak or dip (times the scale,
                 against the valleys or ridges beside it) is at least as high
                 as the lowest peak found, but which no peak shows (column
                 expected: that height); events within their FWHM of the ends
                 of the calculated scan are left out (their top can lie
                 beyond the scan)
    indexed      the share of the peaks explained (0..1)
    """

    def __init__(self, peaks, matches, unexplained, unobserved):
        self.peaks, self.matches, self.unexplained, self.unobserved = peaks, matches, unexplained, unobserved
        self.indexed = 1.0 - len(unexplained) / len(peaks) if len(peaks) else 1.0

    def __str__(self):
        return "\n\n".join([
            "%d peaks, %d explained by the calculated events (%.0f %%)" % (
                len(self.peaks), len(self.peaks) - len(self.unexplained), 100 * self.indexed),
            str(self.matches), "Peaks no event explains:\n" + str(self.unexplained),
            "Strong events no peak shows:\n" + str(self.unobserved)])

    __repr__ = __str__


def index_peaks(peaks, result, *, tolerance=None, scale=None):
    """The calculated events that explain each measured peak.

    peaks      the table of zelka.find_peaks
    result     a zelka.Result (its events and calculated scan) or a
               zelka.FitResult (its run at the solution, psi offset and scale)
    tolerance  how far (degrees) an event's psi may lie from the peak;
               None: half the sum of the peak's width and the event's FWHM
               (the two touch), within 0.02..0.5 degrees
    scale      factor from the calculated to the measured intensity for the
               unobserved events; None: the fit's scale, or 1

    Returns a zelka.IndexedPeaks.
    """
    offset = 0.0
    if hasattr(result, "psi_offset") and hasattr(result, "result"):  # a FitResult
        offset = result.psi_offset
        scale = result.scale * result.incident_factor if scale is None else scale
        result = result.result
    if not hasattr(result, "events") or not hasattr(result, "scan"):
        raise TypeError("result: a zelka.Result or zelka.FitResult, not %s" % type(result).__name__)
    if result.status != 0:
        raise ValueError("result: the run stopped (%s); it has no events to index with" % result.stop_message)
    if peaks.dtype.names is None or not {"position", "height", "width"} <= set(peaks.dtype.names):
        raise ValueError("peaks: the table of zelka.find_peaks")
    if tolerance is not None and not tolerance > 0:
        raise ValueError("tolerance: a positive number of degrees, not %r" % (tolerance,))
    scale = 1.0 if scale is None else float(scale)
    events = result.events
    epsi = events["psi"].astype(float) + offset
    efwhm = events["fwhm"].astype(float)
    strength = np.maximum(events["izelka"], events["iaufhe"]).astype(float)
    matches, counts, best, seen = [], [], [], np.zeros(len(events), bool)
    for p, pk in enumerate(np.asarray(peaks)):
        reach = (np.clip(0.5 * (pk["width"] + efwhm), 0.02, MAX_REACH) if tolerance is None
                 else np.full(len(events), float(tolerance)))
        near = np.flatnonzero(np.abs(epsi - pk["position"]) <= reach)
        near = near[np.argsort(-strength[near], kind="stable")]
        seen[near] = True
        counts.append(len(near))
        best.append(near[0] if len(near) else -1)
        for j in near:
            e = events[j]
            matches.append((p, pk["position"], pk["height"], pk["significance"], e["pass"], e["h"], e["k"], e["l"],
                            e["hc"], e["kc"], e["lc"], e["type"], epsi[j], e["izelka"], e["iaufhe"],
                            epsi[j] - pk["position"]))
    rows = []
    for pk, n, j in zip(np.asarray(peaks), counts, best):
        hkl = tuple(events[j][f] for f in ("h", "k", "l", "hc", "kc", "lc")) if j >= 0 else (0,) * 6
        rows.append(tuple(pk[f] for f in ("position", "height", "width", "significance", "kind")) + (n,) + hkl)
    peak_fields = PEAK_FIELDS[:5] + [("events", "i4")] + [(f, "i4") for f in ("h", "k", "l", "hc", "kc", "lc")]
    table = _table(rows, peak_fields)
    unexplained = table[table["events"] == 0]
    expected, inside = _expected_heights(result.scan.astype(float), events, epsi - offset, efwhm)
    lowest = np.min(np.abs(peaks["height"])) if len(peaks) else np.inf
    strong = np.flatnonzero(~seen & inside & (np.abs(scale * expected) >= lowest))
    unobserved = _table([(events[j]["pass"], events[j]["h"], events[j]["k"], events[j]["l"], events[j]["hc"],
                          events[j]["kc"], events[j]["lc"], events[j]["type"], epsi[j], events[j]["izelka"],
                          events[j]["iaufhe"], scale * expected[j]) for j in strong],
                        MATCH_FIELDS[4:15] + [("expected", "f8")])
    return IndexedPeaks(table, _table(matches, MATCH_FIELDS), unexplained, unobserved)


def _expected_heights(scan, events, psi, fwhm):
    """The height of each event's peak (or depth of its dip) in the
    calculated scan: its value at the event against the higher valley
    (lower ridge) within max(2 FWHM, 0.2 degrees) on either side; and
    whether the event lies far enough inside the scan for its top to show."""
    heights, inside = np.zeros(len(events)), np.zeros(len(events), bool)
    if scan.shape[0] < 3:
        return heights, inside
    grid, value = scan[:, 0], scan[:, 1]
    step = grid[1] - grid[0]
    for j, (p, w) in enumerate(zip(psi, fwhm)):
        inside[j] = grid[0] + max(w, 2 * step) <= p <= grid[-1] - max(w, 2 * step)
        if not inside[j]:
            continue
        reach = max(2 * w, 0.2)
        at = np.interp(p, grid, value)
        left, right = value[(grid >= p - reach) & (grid <= p)], value[(grid >= p) & (grid <= p + reach)]
        left, right = np.append(left, at), np.append(right, at)
        if events[j]["izelka"] >= events[j]["iaufhe"]:
            heights[j] = at - max(left.min(), right.min())
        else:
            heights[j] = at - min(left.max(), right.max())
    return heights, inside
