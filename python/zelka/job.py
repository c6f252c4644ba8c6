"""zelka.Job: a job file as an immutable value with named fields."""
import collections
import math
import numbers
import os

import numpy as np

from . import _core

__all__ = ["Job", "Species", "Atom", "Operator", "Operators"]

HC_KEV = 12.398420  # h c (keV Angstrom): energy_kev = HC_KEV / wavelength

Species = collections.namedtuple("Species", "symbol fp fpp")
Species.__doc__ = "A species line: chemical symbol (as in the species table), f' and f'' (electrons)."
Atom = collections.namedtuple("Atom", "species occupancy xyz beta counted", defaults=(True,))
Atom.__doc__ = """An atom line: species (0-based index into Job.species), occupancy (site
occupancy x site multiplicity / general multiplicity), xyz (fractional),
beta (beta11 beta22 beta33 beta12 beta13 beta23); counted=False for a
species number written with a fraction (counted in no species of the cell
contents)."""
Operator = collections.namedtuple("Operator", "t r")
Operator.__doc__ = "x'_j = t[j] + sum_m r[j][m] x_m: translations t (3) and the rows r (3 x 3) of 0, +1, -1."
Operators = collections.namedtuple("Operators", "centrosymmetric ops")
Operators.__doc__ = "The symmetry block of a space-group number above 230: the inversion implied, the operators."

BEAMS = ("Cu", "Mo", "Ag", "synchrotron", "wavelengths")

# field: (kind, count) for the checks; kinds: real, int, text, or special
_FIELDS = {
    "title": ("text", None), "plot": ("text", None), "cell": ("real", 6), "radiation": ("beam", None),
    "wavelength": ("real?", None), "polarisation": ("pol", None), "monochromator": ("mono", None),
    "wavelengths": ("real?", 6), "divergence": ("real", 2), "crystal_radius": ("real", None),
    "block_radius": ("real", None), "mosaic": ("real", None), "psi": ("real", 2),
    "steps_per_degree": ("real", None), "nnn": ("int", None), "drumin": ("real", None), "pmax": ("real", None),
    "space_group": ("int", None), "operators": ("ops", None), "species": ("species", None),
    "atoms": ("atoms", None), "primary": ("int", 3), "primary_f": ("real", None),
    "primary_phase": ("real", None), "psi_average": ("real", 2), "ub": ("ub", None), "measured": ("text?", None),
    "rest": ("text", None),
}


def _f32(x):
    """A real as the run holds it (float32), as the shortest decimal that
    reads back to that float32 (0.01, not 0.009999999776482582)."""
    return float(str(np.float32(x)))


def _type_name(v):
    return type(v).__name__


def _real(name, v):
    if isinstance(v, bool) or not isinstance(v, numbers.Real):
        raise TypeError(f"zelka.Job: {name} must be a number, not {_type_name(v)}")
    x = _f32(v)
    if not math.isfinite(x):
        raise ValueError(f"zelka.Job: {name} must be a finite number (float32), not {v!r}")
    return x


def _int(name, v):
    if isinstance(v, bool):
        raise TypeError(f"zelka.Job: {name} must be an integer, not bool")
    if isinstance(v, numbers.Integral):
        return int(v)
    if isinstance(v, numbers.Real) and float(v).is_integer():
        return int(v)  # 2.0 for 2
    raise TypeError(f"zelka.Job: {name} must be an integer, not {v!r}")


def _seq(name, v, n):
    if isinstance(v, (str, bytes)) or not hasattr(v, "__len__"):
        raise TypeError(f"zelka.Job: {name} takes {n} numbers, not {_type_name(v)}")
    v = list(np.asarray(v, dtype=object).ravel()) if isinstance(v, np.ndarray) else list(v)
    if len(v) != n:
        raise ValueError(f"zelka.Job: {name} takes {n} numbers, not {len(v)}")
    return v


def _text(name, v):
    if isinstance(v, os.PathLike):
        v = os.fspath(v)
    if not isinstance(v, str):
        raise TypeError(f"zelka.Job: {name} must be a str, not {_type_name(v)}")
    return v


def _check(name, v):
    """The value of field `name` in the form the Job keeps."""
    kind, n = _FIELDS[name]
    if kind.endswith("?"):
        if v is None:
            return None
        kind = kind[:-1]
    if kind == "text":
        return _text(name, v)
    if kind in ("real", "int"):
        one = _real if kind == "real" else _int
        return one(name, v) if n is None else tuple(one(name, x) for x in _seq(name, v, n))
    if kind == "beam":
        if v not in BEAMS:
            raise ValueError(f"zelka.Job: radiation must be one of {', '.join(map(repr, BEAMS))}, not {v!r}")
        return v
    if kind == "pol":
        if v is None:
            return None
        if _int(name, v) not in (1, -1):
            raise ValueError(f"zelka.Job: polarisation must be +1 or -1, not {v!r}")
        return int(v)
    if kind == "mono":
        if v is None:
            return None
        a, h, k, l, f = _seq(name, v, 5)
        return (_real(name, a), _int(name, h), _int(name, k), _int(name, l), _real(name, f))
    if kind == "ops":
        if v is None:
            return None
        centro, ops = v
        return Operators(bool(centro), tuple(
            Operator(tuple(_real(name, x) for x in _seq(name, t, 3)),
                     tuple(tuple(_real(name, x) for x in _seq(name, row, 3)) for row in _seq(name, r, 3)))
            for t, r in ops))
    if kind == "species":
        out = []
        for sp in v:
            symbol, fp, fpp = sp
            out.append(Species(_text("species symbol", symbol), _real("species fp", fp), _real("species fpp", fpp)))
        return tuple(out)
    if kind == "atoms":
        out = []
        for at in v:
            at = Atom(*at)
            out.append(Atom(_int("atom species", at.species), _real("atom occupancy", at.occupancy),
                            tuple(_real("atom xyz", x) for x in _seq("atom xyz", at.xyz, 3)),
                            tuple(_real("atom beta", x) for x in _seq("atom beta", at.beta, 6)), bool(at.counted)))
        return tuple(out)
    if kind == "ub":
        if v is None:
            return None
        m = np.asarray(v)
        if m.shape not in ((3, 3), (9,)):
            raise ValueError(f"zelka.Job: ub must be a 3x3 matrix (or its 9 numbers row by row), not of shape {m.shape}")
        m = np.array([_real("ub", x) for x in m.ravel().tolist()], dtype=np.float32).reshape(3, 3)
        m.setflags(write=False)
        return m
    raise AssertionError(kind)


class Job:
    """A job file as a value: immutable, with a field for each thing the
    file says and nothing derived.  Job.from_text(text), Job.read(path),
    zelka.job_from_cif(...) make one; job.replace(**fields) gives a changed
    copy; job.to_text() (or str(job)) is its job text, and
    Job.from_text(job.to_text()) == job.  Reals are held as the run holds
    them: float32 values, each as the shortest decimal that reads back to
it (a mosaic of 0.01 is 0.01).

    title            line 1 (up to 80 characters)
    plot             line 2: the plot file name
    cell             a, b, c (Angstrom), alpha, beta, gamma (degrees)
    radiation        'Cu', 'Mo', 'Ag' (K-alpha1 and K-alpha2 of the tube),
                     'synchrotron' or 'wavelengths' (two other wavelengths)
    wavelength       Angstrom: the synchrotron's line; with 'wavelengths'
                     the first of them (wavelengths[0]); None for a tube
    energy_kev       synchrotron: 12.398420 / wavelength (keV), which
                     replace(energy_kev=E) sets; else None
    polarisation     synchrotron: +1 or -1 (line code 1 or 2); else None
    monochromator    synchrotron: (a in Angstrom, h, k, l, F in electrons) of
                     the cubic monochromator crystal; else None
    wavelengths      'wavelengths': lambda1 (Angstrom), band width 1, weight 1,
                     lambda2, band width 2, weight 2; else None
    divergence       parallel and normal to the scattering plane (degrees)
    crystal_radius   micrometres
    block_radius     mosaic block radius, micrometres
    mosaic           mosaic spread (degrees)
    psi              psia, psie: the scan range (degrees)
    steps_per_degree steps per degree as written (< 0: no profile)
    nnn              phase shift interval factor (0: no interference term)
    drumin           listing threshold (cps)
    pmax             top of the plot's intensity axis (cps; 0: none)
    space_group      number (above 230: the symmetry block in operators)
    operators        None, or zelka.Operators(centrosymmetric, ops) of a
                     group above 230
    species          tuple of zelka.Species(symbol, fp, fpp)
    atoms            tuple of zelka.Atom(species, occupancy, xyz, beta),
                     species a 0-based index into species
    primary          h, k, l of the primary reflection
    primary_f        |F| of the primary (electrons; 0 = calculate it)
    primary_phase    its phase (degrees; used when primary_f is given)
    psi_average      psi1, psi2 of the measured primary intensity (degrees)
    ub               orientation matrix: a read-only 3x3 float32 array
                     (columns a*, b*, c*, 1/Angstrom) or None
    measured         the measured file name, or None
    rest             the lines after the measured file name (reference
                     reflections and corrections of a beamline scan), as
                     written

    `directory` (not a field) is the directory of the job file a Job was
    read from: zelka.run() finds the files it reads (the measured scan)
    there.
    """
    __slots__ = tuple(_FIELDS) + ("directory",)

    def __init__(self, *, directory=None, **fields):
        unknown = sorted(set(fields) - set(_FIELDS))
        if unknown:
            raise TypeError(f"zelka.Job: unknown field {unknown[0]!r}")
        missing = sorted(set(_FIELDS) - set(fields))
        if missing:
            raise TypeError(f"zelka.Job: missing field {missing[0]!r}")
        for name in _FIELDS:
            object.__setattr__(self, name, _check(name, fields[name]))
        object.__setattr__(self, "directory", None if directory is None else os.fspath(directory))
        self._check_radiation()

    def _check_radiation(self):
        syn = self.radiation == "synchrotron"
        for name, wanted in (("wavelength", syn), ("polarisation", syn), ("monochromator", syn),
                             ("wavelengths", self.radiation == "wavelengths")):
            value = object.__getattribute__(self, name)
            if wanted and value is None:
                raise ValueError(f"zelka.Job: {name} is needed for radiation {self.radiation!r}")
            if not wanted and value is not None:
                object.__setattr__(self, name, None)  # not part of this beam
        if syn and not self.wavelength > 0:
            raise ValueError(f"zelka.Job: wavelength must be above 0, not {self.wavelength!r}")

    def __getattribute__(self, name):
        if name == "wavelength":
            ws = object.__getattribute__(self, "wavelengths")
            if ws is not None:
                return ws[0]
        return object.__getattribute__(self, name)

    @property
    def energy_kev(self):
        return HC_KEV / self.wavelength if self.radiation == "synchrotron" else None

    def __setattr__(self, name, value):
        raise AttributeError("zelka.Job is immutable: use job.replace(%s=...)" % name)

    def __delattr__(self, name):
        raise AttributeError("zelka.Job is immutable")

    # ---- making and changing -------------------------------------------
    @classmethod
    def from_text(cls, text, directory=None):
        """The Job of a job text; a text the program would stop on raises
        ValueError with the program's message."""
        if isinstance(text, bytes):
            text = text.decode("utf-8", "replace")
        if not isinstance(text, str):
            raise TypeError(f"zelka.Job.from_text: text must be a str, not {_type_name(text)}")
        return cls(directory=directory, **_core.parse_job(text))

    @classmethod
    def read(cls, path):
        """The Job of a job file; it remembers the file's directory."""
        if not isinstance(path, (str, bytes, os.PathLike)):
            raise TypeError(f"zelka.Job.read: path must be a path, not {_type_name(path)}")
        path = os.fsdecode(os.fspath(path))
        with open(path, "rb") as f:
            text = f.read()
        return cls.from_text(text, directory=os.path.dirname(os.path.abspath(path)))

    def fields(self):
        """The fields as a dict (energy_kev aside: it is the wavelength's)."""
        return {name: object.__getattribute__(self, name) for name in _FIELDS}

    def replace(self, **changes):
        """A copy with the given fields changed (energy_kev= sets the
        wavelength of a synchrotron job; wavelength= of a 'wavelengths' job
        its first wavelength)."""
        fields = self.fields()
        if "energy_kev" in changes:
            e = changes.pop("energy_kev")
            if "wavelength" in changes:
                raise TypeError("zelka.Job.replace: give energy_kev or wavelength, not both")
            radiation = changes.get("radiation", fields["radiation"])
            if radiation != "synchrotron":
                raise ValueError(f"zelka.Job.replace: energy_kev is for synchrotron radiation, not {radiation!r}")
            e = _real("energy_kev", e)
            if not e > 0:
                raise ValueError(f"zelka.Job.replace: energy_kev must be above 0, not {e!r}")
            changes["wavelength"] = HC_KEV / e
        if "wavelength" in changes and changes.get("radiation", fields["radiation"]) == "wavelengths":
            ws = list(changes.get("wavelengths", fields["wavelengths"]))
            ws[0] = changes.pop("wavelength")
            changes["wavelengths"] = ws
        fields.update(changes)
        return Job(directory=self.directory, **fields)

    # ---- text ----------------------------------------------------------------
    def to_text(self):
        """The job text (numbers in the shortest form that reads back to the
        same value).  ValueError for a job no file can hold."""
        d = self.fields()
        d["ub"] = None if d["ub"] is None else d["ub"].ravel().tolist()
        if d["operators"] is not None:
            d["operators"] = (d["operators"].centrosymmetric, d["operators"].ops)
        d["wavelength"] = object.__getattribute__(self, "wavelength")
        return _core.job_text(d)

    def __str__(self):
        return self.to_text()

    def __repr__(self):
        return (f"<zelka.Job {self.title!r}: {self.radiation}, {len(self.atoms)} atoms, "
                f"primary {' '.join(map(str, self.primary))}>")

    # ---- value ---------------------------------------------------------------
    def _key(self):
        d = self.fields()
        d["ub"] = None if d["ub"] is None else tuple(d["ub"].ravel().tolist())
        return tuple(d.values())

    def __eq__(self, other):
        if not isinstance(other, Job):
            return NotImplemented
        return self._key() == other._key()

    def __hash__(self):
        return hash(self._key())

    def __reduce__(self):
        return _rebuild, (self.fields(), self.directory)


def _rebuild(fields, directory):
    return Job(directory=directory, **fields)
