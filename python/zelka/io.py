"""Measured psi-scans from today's files, and the results of a run as files.

    scan = zelka.read_measured("scan.spec", scan=12)      # SPEC (python3-silx)
    scan = zelka.read_measured("scan.nxs")                # NeXus / HDF5 (python3-h5py)
    scan = zelka.read_measured("scan.csv", psi="psi")     # plain columns
    r = zelka.run(job, measured=scan)                     # the program's own comparison
    r.to_nexus("run.nxs"); r.to_csv("run")                # run_scan.csv, run_events.csv

A MeasuredScan holds what the file says: psi (degrees), the intensity and
its standard deviation where the file gives one, the monitor, the energy and
the h k l of the primary reflection where the file names them.  zelka.run()
writes it into the run's work directory in the program's list layout (a
file whose name ends in "obs"), so that the listing, the comparison and the
plot are the program's.  No file of the user's is replaced: an existing
file is replaced only when it is empty or a file of this module's own.
"""
import csv
import dataclasses
import math
import os
import re
import sys
import warnings

import numpy as np

__all__ = ["MeasuredScan", "read_measured", "result_to_nexus", "result_to_csv"]

# The mark of the files written here (NeXus root attribute "creator", the
# first comment line of a CSV file).
_CREATOR = "ZELKA"


class MeasuredFileError(ValueError):
    """A measured file that cannot be read as a psi-scan; the message names the file."""


def _fail(path, why):
    raise MeasuredFileError("%s: %s" % (os.fspath(path), why))


def _needs(module, package):
    try:
        return __import__(module, fromlist=["_"])
    except ImportError as e:
        raise ImportError("%s needs the Python module %s (Debian package %s)" % (
            "zelka.read_measured" if module != "h5py" else "zelka (NeXus files)", module, package)) from e


@dataclasses.dataclass(frozen=True, eq=False)
class MeasuredScan:
    """A measured psi-scan as its file gives it.

    psi         float64 array, degrees, increasing
    intensity   float64 array, as the file gives it (counts or counts per second)
    sigma       float64 array of its standard deviations, or None when the file gives none
    monitor     float64 array of the monitor counts, or None
    energy_kev  photon energy (keV) where the file names it, else None
    primary     (h, k, l) of the scanned reflection where the file names it, else None
    source      the file (and scan) it was read from
    """
    psi: np.ndarray
    intensity: np.ndarray
    sigma: np.ndarray = None
    monitor: np.ndarray = None
    energy_kev: float = None
    primary: tuple = None
    source: str = ""

    def __post_init__(self):
        where = self.source or "measured scan"
        arrays = {}
        for name in ("psi", "intensity", "sigma", "monitor"):
            v = getattr(self, name)
            if v is None:
                continue
            a = np.array(v, dtype=np.float64).reshape(-1)
            if name in ("psi", "intensity") and a.size == 0:
                _fail(where, "the scan has no points")
            arrays[name] = a
        n = arrays["psi"].size
        for name, a in arrays.items():
            if a.size != n:
                _fail(where, "%s has %d values, psi %d" % (name, a.size, n))
            bad = ~np.isfinite(a)
            if bad.any():
                _fail(where, "%s is not a finite number at %d of %d points (the first at point %d)" % (
                    name, bad.sum(), n, int(np.argmax(bad)) + 1))
        psi = arrays["psi"]
        step = np.diff(psi)
        if n > 1 and not ((step > 0).all() or (step < 0).all()):
            i = int(np.argmax(step <= 0 if step[0] > 0 else step >= 0))
            _fail(where, "psi is not monotonic: point %d is %g, point %d is %g" % (i + 1, psi[i], i + 2, psi[i + 1]))
        order = slice(None, None, -1) if n > 1 and step[0] < 0 else slice(None)
        for name, a in arrays.items():
            a = a[order].copy()
            a.flags.writeable = False
            object.__setattr__(self, name, a)
        if self.energy_kev is not None:
            object.__setattr__(self, "energy_kev", float(self.energy_kev))
        if self.primary is not None:
            object.__setattr__(self, "primary", tuple(int(x) for x in self.primary))

    def __len__(self):
        return self.psi.size

    def normalised(self, reference=None):
        """The scan with the intensity (and sigma) of each point divided by
        its monitor over `reference` (default: the mean monitor), so that
        points counted with a different monitor compare; the monitor of
        the result is `reference` at every point."""
        if self.monitor is None:
            _fail(self.source or "measured scan", "the scan has no monitor to normalise by")
        if (self.monitor <= 0).any():
            _fail(self.source or "measured scan", "the monitor is 0 or negative at %d points"
                  % (self.monitor <= 0).sum())
        ref = float(self.monitor.mean() if reference is None else reference)
        f = ref / self.monitor
        return dataclasses.replace(self, intensity=self.intensity * f,
                                   sigma=None if self.sigma is None else self.sigma * f,
                                   monitor=np.full(len(self), ref))

    def __repr__(self):
        return "<zelka.MeasuredScan %d points, psi %g..%g, from %s>" % (
            len(self), self.psi[0], self.psi[-1], self.source or "code")


# ---------------------------------------------------------------- reading

def read_measured(path, *, scan=None, psi=None, intensity=None, monitor=None, sigma=None):
    """Reads a measured psi-scan: a SPEC file (a scan by number), a NeXus /
    HDF5 file (the NXdata of an entry, or named datasets) or plain text or CSV
    columns (named by a header row, or numbered from 0).

    scan       SPEC: the scan number (12) or key ("12.1"); NeXus: the entry
               (its name or number from 0); needed only when the file holds more
               than one
    psi, intensity, monitor, sigma
               the column (SPEC label, CSV header name or number) or dataset
               (a path in the file, or a name in the NXdata) of each; by
               default psi is the scanned axis (the column named psi, else the
               first), the intensity the signal (SPEC: the last column), the
               monitor a column named Monitor and sigma the NXdata's errors
    Returns a zelka.MeasuredScan; a file that is not a psi-scan raises
    ValueError naming the file and what is wrong.
    """
    path = os.fspath(path)
    if not os.path.isfile(path):
        raise FileNotFoundError(2, "no such measured file", path)
    with open(path, "rb") as f:
        head = f.read(4096)
    names = dict(psi=psi, intensity=intensity, monitor=monitor, sigma=sigma)
    if head.startswith(b"\x89HDF\r\n\x1a\n"):
        return _read_nexus(path, scan, names)
    if re.search(rb"^#S\s", head, re.M) or head.startswith(b"#F"):
        return _read_spec(path, scan, names)
    if scan is not None:
        _fail(path, "a file of plain columns has no scans (scan=%r)" % (scan,))
    return _read_columns(path, names)


def _label(labels, want, what, path, default=None):
    """The index of the column `want` (a name or a number) among labels."""
    if want is None:
        return default
    if isinstance(want, (int, np.integer)) and not isinstance(want, bool):
        if not -len(labels) <= want < len(labels):
            _fail(path, "there is no column %d for %s (the file has %d columns)" % (want, what, len(labels)))
        return int(want) % len(labels)
    want = str(want)
    for exact in (True, False):
        for i, name in enumerate(labels):
            if (name == want) if exact else (_bare(name) == want.lower()):
                return i
    _fail(path, "there is no column %r for %s (the columns are %s)" % (want, what, ", ".join(labels)))


def _bare(name):
    """A column name without its unit: "psi (deg)" and "Psi[deg]" are "psi"."""
    return re.split(r"\s*[\(\[]", name.strip(), maxsplit=1)[0].strip().lower()


def _find(labels, candidates):
    for i, name in enumerate(labels):
        if _bare(name) in candidates:
            return i
    return None


def _read_spec(path, scan, names):
    specfile = _needs("silx.io.specfile", "python3-silx")
    try:
        f = specfile.SpecFile(path)
    except Exception as e:
        _fail(path, "not a SPEC file that can be read (%s)" % (str(e).strip() or type(e).__name__))
    keys = list(f.keys())
    numbers = ", ".join(keys) if keys else "none"
    if not keys:
        _fail(path, "the SPEC file holds no scan")
    if scan is None:
        if len(keys) > 1:
            _fail(path, "the SPEC file holds %d scans (%s): name one with scan=" % (len(keys), numbers))
        key = keys[0]
    else:
        key = str(scan) if isinstance(scan, str) and "." in str(scan) else "%s.1" % (scan,)
        if key not in keys:
            _fail(path, "there is no scan %s in the SPEC file (it holds %s)" % (scan, numbers))
    s = f[key]
    where = "%s, scan %s" % (path, key)
    labels = list(s.labels)
    data = np.asarray(s.data, dtype=np.float64)
    if data.ndim != 2 or data.shape[1] == 0 or len(labels) < 2:
        _fail(where, "the scan has no data columns")
    default_psi = _find(labels, ("psi",))
    i_psi = _label(labels, names["psi"], "psi", where, 0 if default_psi is None else default_psi)
    i_int = _label(labels, names["intensity"], "the intensity", where, len(labels) - 1)
    i_mon = _label(labels, names["monitor"], "the monitor", where, _find(labels, ("monitor", "mon", "i0")))
    i_sig = _label(labels, names["sigma"], "sigma", where)
    column = lambda i: None if i is None else data[i]

    header = dict(s.scan_header_dict)
    primary = None
    q = header.get("Q", "").split()
    if len(q) >= 3:
        try:
            v = [float(x) for x in q[:3]]
            if all(x == round(x) for x in v):
                primary = tuple(int(round(x)) for x in v)
        except ValueError:
            pass
    energy = None
    for name, value in zip(s.motor_names, s.motor_positions):
        if name.strip().lower() in ("energy", "energy_kev", "mono_energy"):
            energy = value / 1000.0 if value > 200.0 else value  # eV or keV
    return MeasuredScan(psi=column(i_psi), intensity=column(i_int), sigma=column(i_sig), monitor=column(i_mon),
                        energy_kev=energy, primary=primary, source=where)


def _text(v):
    return v.decode() if isinstance(v, bytes) else str(v)


def _read_nexus(path, scan, names):
    h5py = _needs("h5py", "python3-h5py")
    try:
        f = h5py.File(path, "r")
    except OSError as e:
        _fail(path, "not an HDF5 file that can be read (%s)" % e)
    with f:
        nx = lambda g: _text(g.attrs.get("NX_class", ""))
        entries = [k for k in f if isinstance(f[k], h5py.Group) and nx(f[k]) == "NXentry"]
        if scan is not None:
            name = entries[scan] if isinstance(scan, int) and 0 <= scan < len(entries) else str(scan)
            if name not in f or not isinstance(f[name], h5py.Group):
                _fail(path, "there is no entry %s (the entries are %s)" % (scan, ", ".join(entries) or "none"))
            entry = f[name]
        elif "default" in f.attrs and _text(f.attrs["default"]) in f:
            entry = f[_text(f.attrs["default"])]
        elif len(entries) == 1 or (entries and names["psi"] is not None):
            entry = f[entries[0]]
        elif entries:
            _fail(path, "the file holds %d entries (%s): name one with scan=" % (len(entries), ", ".join(entries)))
        else:
            entry = f  # plain HDF5: datasets named by path
        where = "%s, %s" % (path, entry.name)

        def groups(g, cls):
            return [g[k] for k in g if isinstance(g[k], h5py.Group) and nx(g[k]) == cls]

        data = None
        if "default" in entry.attrs and _text(entry.attrs["default"]) in entry:
            data = entry[_text(entry.attrs["default"])]
        elif groups(entry, "NXdata"):
            data = groups(entry, "NXdata")[0]

        def dataset(want, what):
            """A dataset by path (absolute, or in the entry), or by its name in the NXdata."""
            for base in ([f] if str(want).startswith("/") else [data, entry]):
                if base is not None and str(want) in base and isinstance(base[str(want)], h5py.Dataset):
                    return np.asarray(base[str(want)][()], dtype=np.float64)
            _fail(where, "there is no dataset %r for %s" % (want, what))

        if data is None and (names["psi"] is None or names["intensity"] is None):
            _fail(where, "no NXdata group (name the datasets with psi= and intensity=)")
        signal = names["intensity"]
        if signal is None:
            signal = _text(data.attrs.get("signal", ""))
            if not signal:
                signal = next((k for k in data if "signal" in data[k].attrs), "")
            if not signal:
                _fail(where, "the NXdata %s names no signal" % data.name)
        axis = names["psi"]
        if axis is None:
            axes = data.attrs.get("axes", None)
            axes = [] if axes is None else [_text(a) for a in np.atleast_1d(axes)]
            axis = axes[0] if axes and axes[0] != "." else ("psi" if "psi" in data else None)
            if axis is None:
                _fail(where, "the NXdata %s names no axis (name the psi dataset with psi=)" % data.name)
        sig = names["sigma"]
        if sig is None and data is not None:
            sig = next((k for k in (signal + "_errors", "errors") if k in data), None)
        mon = names["monitor"]
        monitor = dataset(mon, "the monitor") if mon is not None else None
        if monitor is None:
            m = groups(entry, "NXmonitor") if entry is not f else []
            if m and "data" in m[0]:
                monitor = np.asarray(m[0]["data"][()], dtype=np.float64)
        energy = None
        for g in groups(entry, "NXinstrument") if entry is not f else []:
            for mono in groups(g, "NXmonochromator"):
                if "energy" in mono:
                    e = mono["energy"]
                    energy = float(np.asarray(e[()]).reshape(-1)[0])
                    if _text(e.attrs.get("units", "keV")).strip().lower() == "ev":
                        energy /= 1000.0
                elif "wavelength" in mono:
                    energy = 12.398420 / float(np.asarray(mono["wavelength"][()]).reshape(-1)[0])
        primary = None
        for g in groups(entry, "NXsample") if entry is not f else []:
            if "primary_hkl" in g:
                primary = tuple(int(x) for x in np.asarray(g["primary_hkl"][()]).reshape(-1)[:3])
        return MeasuredScan(psi=dataset(axis, "psi"), intensity=dataset(signal, "the intensity"),
                            sigma=None if sig is None else dataset(sig, "sigma"), monitor=monitor,
                            energy_kev=energy, primary=primary, source=where)


def _read_columns(path, names):
    try:
        with open(path, newline="", encoding="utf-8") as f:
            lines = f.read().splitlines()
    except UnicodeDecodeError:
        _fail(path, "not a text file of columns")
    rows = []         # (line number, fields)
    header = None     # (line number, names)
    last_comment = None
    delimiter = None
    for number, line in enumerate(lines, 1):
        text = line.strip()
        if not text:
            continue
        if text[0] in "#%!;":
            last_comment = (number, text.lstrip("#%!; \t"))
            continue
        if delimiter is None:
            delimiter = next((d for d in (",", ";", "\t") if d in text), " ")
        fields = next(csv.reader([text], delimiter=delimiter, skipinitialspace=True)) if delimiter != " " \
            else text.split()
        fields = [x.strip() for x in fields]
        if not rows and header is None and not all(_is_number(x) for x in fields if x):
            header = (number, fields)
            continue
        rows.append((number, fields))
    if not rows:
        _fail(path, "no rows of numbers")
    width = len(rows[0][1])
    if header is None and last_comment is not None and last_comment[0] < rows[0][0]:
        # a commented header row ("# psi intensity") of the same width
        fields = last_comment[1].replace(delimiter or " ", " ").split()
        if len(fields) == width and not any(_is_number(x) for x in fields):
            header = (last_comment[0], fields)
    ref = header if header is not None else rows[0]
    for number, fields in rows:
        if len(fields) != len(ref[1]):
            _fail(path, "line %d has %d columns, line %d has %d (ragged rows)" % (
                number, len(fields), ref[0], len(ref[1])))
    labels = header[1] if header is not None else [str(i) for i in range(width)]
    if header is not None:
        i_psi = _label(labels, names["psi"], "psi", path, _find(labels, ("psi",)))
        i_int = _label(labels, names["intensity"], "the intensity", path,
                       _find(labels, ("intensity", "counts", "detector", "det", "i")))
        i_sig = _label(labels, names["sigma"], "sigma", path, _find(labels, ("sigma", "error", "errors", "err", "esd", "std")))
        i_mon = _label(labels, names["monitor"], "the monitor", path, _find(labels, ("monitor", "mon", "i0")))
        if i_psi is None:
            i_psi = 0
        if i_int is None:
            i_int = next(i for i in range(width) if i not in (i_psi, i_sig, i_mon)) if width > 1 else None
    else:  # columns by number
        by_number = lambda v, what: None if v is None else _label(
            labels, int(v) if isinstance(v, str) and v.isdigit() else v, what, path)
        i_psi = by_number(names["psi"], "psi") if names["psi"] is not None else 0
        i_int = by_number(names["intensity"], "the intensity") if names["intensity"] is not None else 1
        i_sig = by_number(names["sigma"], "sigma")
        i_mon = by_number(names["monitor"], "the monitor")
    if i_int is None or i_int >= width:
        _fail(path, "there is no intensity column (the file has %d columns)" % width)

    def column(i, what):
        if i is None:
            return None
        values = []
        for number, fields in rows:
            try:
                values.append(float(fields[i]))
            except ValueError:
                _fail(path, "line %d, column %s: %r is not a number" % (number, labels[i], fields[i]))
        return np.array(values)

    return MeasuredScan(psi=column(i_psi, "psi"), intensity=column(i_int, "intensity"), sigma=column(i_sig, "sigma"),
                        monitor=column(i_mon, "monitor"), source=path)


def _is_number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


# ---------------------------------------------------------------- the list layout

def _replaceable(path, ours):
    """True when path may be written: it does not exist, is empty, or ours(path)."""
    if not os.path.lexists(path):
        return True
    if not os.path.isfile(path):
        return False
    return os.path.getsize(path) == 0 or ours(path)


def _number(v):
    return repr(float(np.float32(v))) if math.isfinite(v) else "0"


def write_list_layout(scan, directory, stem, primary, beamline):
    """Writes the scan's points as the program's list layout into directory
    (a new file, never one that exists) and returns its name: `stem`.obs, or
    `stem`-measured.obs, `stem`-measured-2.obs, ...

    The lines are h k l theta psi intensity (and P for the beamline layout)
    of the primary reflection; theta is not used for the points of the scan.
    """
    h, k, l = primary
    candidates = [stem + ".obs", stem + "-measured.obs"] + ["%s-measured-%d.obs" % (stem, i) for i in range(2, 100)]
    for name in candidates:
        try:
            f = open(os.path.join(directory, name), "x")
        except FileExistsError:
            continue
        with f:
            for p, v in zip(scan.psi, scan.intensity):
                f.write("%d %d %d 0 %s %s%s\n" % (h, k, l, _number(p), _number(v), " 1" if beamline else ""))
        return name
    raise FileExistsError("no free name for the measured scan in %s (%s.obs and 99 others exist)" % (directory, stem))


def measured_job(job, scan, directory):
    """The Job with the measured scan written into directory in the list
    layout and named in it, for zelka.run(job, measured=scan); points outside
    the job's psi range and points that share a step of its grid are noted
    as warnings."""
    if not isinstance(scan, MeasuredScan):
        raise TypeError("zelka.run: measured must be a zelka.MeasuredScan (zelka.read_measured), not %s"
                        % type(scan).__name__)
    if job.radiation == "synchrotron" and job.polarisation < 0:
        raise ValueError("zelka.run: measured: the program reads no measured scan for synchrotron radiation of "
                         "polarisation -1 (code 2 of the radiation line)")
    if job.ub is None:
        raise ValueError("zelka.run: measured: the job has no UB matrix; the measured-file name follows the matrix "
                         "in the job, and the matrix relates the measured psi to the calculated (give the job one)")
    primary = tuple(int(x) for x in job.primary)
    if scan.primary is not None and tuple(scan.primary) != primary:
        warnings.warn("zelka.run: the measured file names the reflection %d %d %d, the job %d %d %d; the scan is "
                      "compared as the job's" % (tuple(scan.primary) + primary), _warning(), stacklevel=4)
    psia, psie = job.psi
    outside = int(((scan.psi < psia) | (scan.psi > psie)).sum())
    if outside:
        warnings.warn("zelka.run: %d of %d measured points lie outside the job's psi range %g..%g and are not "
                      "compared" % (outside, len(scan), psia, psie), _warning(), stacklevel=4)
    steps = abs(job.steps_per_degree)
    inside = scan.psi[(scan.psi >= psia) & (scan.psi <= psie)]
    shared = inside.size - np.unique(np.floor((inside - psia) * steps + 0.5)).size
    if shared > 0:
        warnings.warn("zelka.run: %d measured points share a step of the job's grid (%g steps per degree) with a "
                      "later point, which the program keeps" % (shared, steps), _warning(), stacklevel=4)
    stem = os.path.splitext(os.path.basename(job.plot))[0] or "measured"
    name = write_list_layout(scan, directory, stem, primary, job.radiation == "synchrotron")
    return job.replace(measured=name, rest="")


class measured_input:
    """For zelka.run(job, measured=scan): `with measured_input(text, scan,
    workdir) as (text, readdir):` gives the job text that names the scan,
    written into workdir (or a temporary directory while the run lasts), and
    the directory the run reads it from.  A job that does not read is left
    as it is: its run says why."""

    def __init__(self, text, scan, workdir):
        self.text, self.scan, self.workdir, self.temp = text, scan, workdir, None

    def __enter__(self):
        from .job import Job
        try:
            job = Job.from_text(self.text)
        except ValueError:
            if not isinstance(self.scan, MeasuredScan):
                raise TypeError("zelka.run: measured must be a zelka.MeasuredScan (zelka.read_measured), not %s"
                                % type(self.scan).__name__) from None
            return self.text, None
        if self.workdir is None:
            import tempfile
            self.temp = tempfile.TemporaryDirectory(prefix="zelka-measured-")
            directory = self.temp.name
        else:
            directory = os.fsdecode(os.fspath(self.workdir))
        return measured_job(job, self.scan, directory).to_text(), directory

    def __exit__(self, *exc):
        if self.temp is not None:
            self.temp.cleanup()
        return False


def _warning():
    return getattr(sys.modules[__name__.rpartition(".")[0]], "ZelkaWarning", UserWarning)


def scale_note(result):
    """After a run with a measured scan of no reference reflections: how the
    program found its scale, and the least-squares scale of the calculated
    scan to the measured one (None when the run compared nothing)."""
    m = np.asarray(result.measured, dtype=np.float64)
    c = np.asarray(result.scan, dtype=np.float64)
    if result.status != 0 or m.shape[0] == 0 or c.shape[0] == 0:
        return None
    at = np.clip(np.searchsorted(c[:, 0], m[:, 0]), 0, c.shape[0] - 1)
    calc = c[at, 1]
    denom = float(np.dot(calc, calc))
    ls = float(np.dot(m[:, 1], calc) / denom) if denom > 0 else float("nan")
    cmax = float(c[:, 1].max())
    ratio = float(m[:, 1].max() / cmax) if cmax > 0 else float("nan")
    return ("zelka.run: the measured scan has no reference reflections: the calculated scan is in counts per "
            "second for the radiation's default incident intensity I0 (see the listing); the program compares the "
            "scans with the calculated one scaled by the ratio of the maxima, %.6g; the least-squares scale of the "
            "calculated scan to the measured is %.6g" % (ratio, ls))


# ---------------------------------------------------------------- results as files

def _nexus_ours(path):
    try:
        import h5py
        with h5py.File(path, "r") as f:
            return _text(f.attrs.get("creator", "")).startswith(_CREATOR)
    except (OSError, ImportError):
        return False


def _nxdata(parent, name, psi, intensity):
    """An NXdata group of an intensity (counts/s) against psi (degrees)."""
    data = parent.create_group(name)
    data.attrs["NX_class"] = "NXdata"
    data.attrs["signal"] = "intensity"
    data.attrs["axes"] = "psi"
    data["psi"] = psi
    data["psi"].attrs["units"] = "degree"
    data["intensity"] = intensity
    data["intensity"].attrs["units"] = "counts/s"
    return data


def result_to_nexus(result, path):
    """Writes the run as a NeXus file: an NXentry "entry" whose NXdata "scan"
    has psi (degrees) as its axis and the calculated intensity (counts per
    second) as its signal, the measured intensity (where measured) as an
    auxiliary signal and a second NXdata "measured" of the measured points;
    the events table and the primary blocks as compound datasets; the job
    text, the listing and the run's options as attributes of the entry.
    An existing file is replaced only when it is empty or written here."""
    h5py = _needs("h5py", "python3-h5py")
    path = os.fspath(path)
    if not _replaceable(path, _nexus_ours):
        raise FileExistsError(17, "the file exists and is not a NeXus file of ZELKA's; it is kept", path)
    from . import __version__
    scan = np.asarray(result.scan, dtype=np.float32).reshape(-1, 2)
    measured = np.asarray(result.measured, dtype=np.float32).reshape(-1, 3)
    with h5py.File(path, "w") as f:
        f.attrs["creator"] = "%s %s" % (_CREATOR, __version__)
        f.attrs["NX_class"] = "NXroot"
        f.attrs["default"] = "entry"
        entry = f.create_group("entry")
        entry.attrs["NX_class"] = "NXentry"
        entry.attrs["default"] = "scan"
        entry["program_name"] = "ZELKA"
        entry["program_name"].attrs["version"] = __version__
        entry.attrs["status"] = int(result.status)
        entry.attrs["stop_message"] = result.stop_message
        entry.attrs["listing"] = result.listing
        job = result.job
        if job is not None:
            entry.attrs["job"] = job.to_text()
        values = dict(result.options)
        for name in ("psi_reference", "psid", "dpsi", "scale", "seconds"):
            values[name] = getattr(result, name)
        for name, value in values.items():
            if value is not None:
                entry.attrs[name] = value
        if job is not None:
            entry["title"] = job.title

        data = _nxdata(entry, "scan", scan[:, 0], scan[:, 1])
        data["psi"].attrs["long_name"] = "psi (degrees)"
        data["intensity"].attrs["long_name"] = "calculated intensity (counts/s)"
        if measured.shape[0]:
            on_grid = np.full(scan.shape[0], np.nan, dtype=np.float32)
            at = np.clip(np.searchsorted(scan[:, 0], measured[:, 0]), 0, max(scan.shape[0] - 1, 0))
            on_grid[at] = measured[:, 1]
            data["measured"] = on_grid
            data["measured"].attrs["units"] = "counts/s"
            data["measured"].attrs["long_name"] = "measured intensity (counts/s)"
            data.attrs["auxiliary_signals"] = ["measured"]
            points = _nxdata(entry, "measured", measured[:, 0], measured[:, 1])
            points["intensity_errors"] = measured[:, 2]
        for name in ("events", "primary"):
            table = np.asarray(getattr(result, name))
            if table.dtype.names is not None:
                dtype = [(n, "S%d" % (table.dtype[n].itemsize // 4) if table.dtype[n].kind == "U" else table.dtype[n])
                         for n in table.dtype.names]
                entry[name] = table.astype(dtype)
        entry["events"].attrs["units"] = ("h k l, f (electrons), phi, theta (degrees), hc kc lc, fc (electrons), "
                                          "phic, thetac (degrees), izelka, iaufhe (counts/s), p12, abs_star, type, "
                                          "fwhm, beta, psi (degrees)")


def _csv_ours(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.readline().startswith("# " + _CREATOR)
    except (OSError, UnicodeDecodeError):
        return False


_EVENT_UNITS = {"f": "electrons", "fc": "electrons", "phi": "deg", "theta": "deg", "phic": "deg", "thetac": "deg",
                "izelka": "counts/s", "iaufhe": "counts/s", "fwhm": "deg", "beta": "deg", "psi": "deg"}


def result_to_csv(result, prefix):
    """Writes the calculated scan to PREFIX_scan.csv, the events table to
    PREFIX_events.csv and, when the run read a measured scan, its points to
    PREFIX_measured.csv: a comment line, a header row of names with their
    units, then one row per step, event or point.  Returns the names.
    An existing file is replaced only when it is empty or written here."""
    prefix = os.fspath(prefix)
    measured = np.asarray(result.measured, dtype=np.float32).reshape(-1, 3)
    names = [prefix + "_scan.csv", prefix + "_events.csv"] + ([prefix + "_measured.csv"] if measured.shape[0] else [])
    for name in names:
        if not _replaceable(name, _csv_ours):
            raise FileExistsError(17, "the file exists and is not a CSV file of ZELKA's; it is kept", name)
    from . import __version__
    tables = [(names[0], "calculated psi-scan", ["psi (deg)", "intensity (counts/s)"],
               np.asarray(result.scan, dtype=np.float32).reshape(-1, 2))]
    if measured.shape[0]:
        tables.append((names[2], "measured psi-scan as the program compares it",
                       ["psi (deg)", "intensity (counts/s)", "sigma (counts/s)"], measured))
    for name, what, head, rows in tables:
        with open(name, "w", newline="", encoding="utf-8") as f:
            f.write("# %s %s: %s\n" % (_CREATOR, __version__, what))
            w = csv.writer(f)
            w.writerow(head)
            w.writerows([repr(float(v)) for v in row] for row in rows)
    events = np.asarray(result.events)
    with open(names[1], "w", newline="", encoding="utf-8") as f:
        f.write("# %s %s: events of the listing, in its order\n" % (_CREATOR, __version__))
        w = csv.writer(f)
        fields = events.dtype.names or ()
        w.writerow(["%s (%s)" % (n, _EVENT_UNITS[n]) if n in _EVENT_UNITS else n for n in fields])
        for e in events:
            w.writerow([repr(float(e[n])) if events.dtype[n].kind == "f" else str(e[n]) for n in fields])
    return tuple(names)
