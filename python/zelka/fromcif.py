"""zelka.job_from_cif(): the Job of a CIF structure, through the code of zelka-cif."""
import math
import numbers
import os
import re
import tempfile
import warnings

import numpy as np

from . import _core
from .job import HC_KEV, Job
from .runs import ZelkaWarning

__all__ = ["job_from_cif"]

DEFAULT_DRUMIN = 0.1  # cps
SI_111 = (5.4309, 1, 1, 1, 59.3)  # the usual monochromator: Si 1 1 1 (a, h, k, l, F)


def _where(name):
    return f"zelka.job_from_cif: {name}"


def _real(name, v):
    if isinstance(v, bool) or not isinstance(v, numbers.Real):
        raise TypeError(f"{_where(name)} must be a number, not {type(v).__name__}")
    x = float(v)
    if not math.isfinite(x):
        raise ValueError(f"{_where(name)} must be a finite number, not {v!r}")
    return x


def _int(name, v):
    if not isinstance(v, bool):
        if isinstance(v, numbers.Integral):
            return int(v)
        if isinstance(v, numbers.Real) and math.isfinite(float(v)) and float(v).is_integer():
            return int(v)
    raise TypeError(f"{_where(name)} must be an integer, not {v!r}")


def _reals(name, v, n):
    if isinstance(v, (str, bytes)) or not hasattr(v, "__iter__"):
        raise TypeError(f"{_where(name)} takes {n} numbers, not {type(v).__name__}")
    items = list(np.asarray(v, dtype=object).ravel()) if isinstance(v, np.ndarray) else list(v)
    if len(items) != n:
        raise ValueError(f"{_where(name)} takes {n} numbers, not {len(items)}")
    return tuple(_real(name, x) for x in items)


def _text(name, v):
    if isinstance(v, os.PathLike):
        v = os.fspath(v)
    if isinstance(v, bytes):
        v = os.fsdecode(v)
    if not isinstance(v, str):
        raise TypeError(f"{_where(name)} must be a str, not {type(v).__name__}")
    return v


def _flag(name, v):
    if not isinstance(v, (bool, np.bool_)):
        raise TypeError(f"{_where(name)} must be True or False, not {v!r}")
    return bool(v)


def _setting(name, v):
    if isinstance(v, numbers.Integral) and not isinstance(v, bool):
        v = str(int(v))
    return _text(name, v)


def _divergence(name, v):
    return _reals(name, v, 2) if hasattr(v, "__iter__") and not isinstance(v, str) else _real(name, v)


def _ub(name, v):
    m = np.asarray(v, dtype=object)
    if m.shape not in ((3, 3), (9,)):
        raise ValueError(f"{_where(name)} must be a 3x3 matrix or its 9 numbers row by row, not of shape {m.shape}")
    return _reals(name, m.ravel(), 9)


# the keywords: zelka-cif's long options ('_' for '-') and how each is checked
_OPTIONS = {
    "psi": lambda n, v: _reals(n, v, 2), "steps": _real, "nnn": _int, "drumin": _real, "pmax": _real,
    "average": lambda n, v: _reals(n, v, 2), "plot": _text, "title": _text, "divergence": _divergence,
    "radius": _real, "block": _real, "mosaic": _real, "block_name": _text, "setting": _setting,
    "neutral": _flag, "ignore_multiplicity": _flag, "nuclear": _flag, "ub": _ub, "measured": _text,
}


def _number_word(x):
    """A number of the radiation line: integral values as integers, others in
    the shortest form of their float32 value."""
    return str(int(x)) if float(x).is_integer() else str(np.float32(x))


def _radiation_words(radiation, energy_kev, wavelength, polarisation, monochromator):
    if energy_kev is not None or wavelength is not None:
        if energy_kev is not None and wavelength is not None:
            raise TypeError(f"{_where('energy_kev')} and wavelength: give one of them")
        if radiation not in (None, "synchrotron"):
            raise TypeError(f"{_where('radiation')} is given by energy_kev or wavelength (synchrotron), "
                            f"not also as {radiation!r}")
        if energy_kev is not None:
            e = _real("energy_kev", energy_kev)
            if not e > 0:
                raise ValueError(f"{_where('energy_kev')} must be above 0, not {energy_kev!r}")
            lam = HC_KEV / e
        else:
            lam = _real("wavelength", wavelength)
            if not lam > 0:
                raise ValueError(f"{_where('wavelength')} must be above 0 (Angstrom), not {wavelength!r}")
        code = {1: 1, -1: 2}.get(_int("polarisation", polarisation))
        if code is None:
            raise ValueError(f"{_where('polarisation')} must be +1 or -1, not {polarisation!r}")
        a, h, k, l, f = monochromator
        mono = (_real("monochromator", a), _int("monochromator", h), _int("monochromator", k),
                _int("monochromator", l), _real("monochromator", f))
        return [str(code), _number_word(lam)] + [_number_word(x) for x in mono]
    if radiation is None:
        return ["Cu"]
    if radiation == "synchrotron":
        raise TypeError(f"{_where('radiation')} 'synchrotron' needs energy_kev= or wavelength=")
    if isinstance(radiation, str):
        return radiation.split()
    if isinstance(radiation, (bytes, bytearray)) or not hasattr(radiation, "__iter__"):
        raise TypeError(f"{_where('radiation')} is 'Cu', 'Mo', 'Ag' or a sequence of six or seven numbers, "
                        f"not {type(radiation).__name__}")
    return [_number_word(_real("radiation", x)) for x in radiation]


def _hkl(hkl):
    if isinstance(hkl, (str, bytes)) or not hasattr(hkl, "__iter__"):
        raise TypeError(f"{_where('hkl')} takes three integers (h, k, l), not {type(hkl).__name__}")
    items = list(hkl)
    if len(items) != 3:
        raise ValueError(f"{_where('hkl')} takes three integers (h, k, l), not {len(items)} numbers")
    return [_int("hkl", x) for x in items]


def _safe_name(name):
    return re.sub(r"[^A-Za-z0-9_.+-]", "_", name)[:40] or "structure"


def _cif_text(source):
    """(CIF text, block name) of CIF text or a gemmi object; None for a path."""
    kind = type(source)
    module = getattr(kind, "__module__", "") or ""
    if module.startswith("gemmi"):
        if kind.__name__ == "SmallStructure":
            block = source.make_cif_block()
            return block.as_string(), block.name
        if kind.__name__ in ("Block", "Document"):
            name = source.name if kind.__name__ == "Block" else source.sole_block().name
            return source.as_string(), name
        raise TypeError(f"{_where('source')} takes a gemmi.cif.Block, gemmi.cif.Document or "
                        f"gemmi.SmallStructure, not {module}.{kind.__name__}")
    if isinstance(source, bytes) and (b"\n" in source or source.lstrip().startswith(b"data_")):
        source = source.decode("utf-8", "replace")
    if isinstance(source, str) and ("\n" in source or source.lstrip().startswith("data_")):
        found = re.search(r"^\s*data_(\S+)", source, re.M | re.I)
        return source, (found.group(1) if found else "structure")
    if isinstance(source, (str, bytes, os.PathLike)):
        return None
    raise TypeError(f"{_where('source')} must be the path of a CIF, CIF text, a gemmi.cif.Block or a "
                    f"gemmi.SmallStructure, not {type(source).__name__}")


def job_from_cif(source, hkl, radiation=None, *, energy_kev=None, wavelength=None, polarisation=1,
                 monochromator=SI_111, **options):
    """job_from_cif(source, hkl, radiation=None, *, energy_kev=None,
    wavelength=None, polarisation=1, monochromator=(5.4309, 1, 1, 1, 59.3),
    **options) -> zelka.Job

    The job for the structure of a CIF, made by the code of zelka-cif.

    source       the path of a CIF, CIF text, a gemmi.cif.Block (or Document)
                 or a gemmi.SmallStructure (through its make_cif_block())
    hkl          the primary reflection: three integers (2.0 is taken as 2)
    radiation    'Cu' (the default), 'Mo', 'Ag', the six numbers of two other
                 wavelengths or the seven of a synchrotron line (a sequence or
                 one str)
    energy_kev   synchrotron radiation of this energy (keV), or
    wavelength   of this wavelength (Angstrom); with polarisation +1 or -1
                 and the monochromator (a, h, k, l, F), by default Si 1 1 1
    options      zelka-cif's long options with '_' for '-' (see zelka-cif
                 --help): psi=(a, e), steps, nnn, drumin, pmax,
                 average=(p1, p2), divergence=p or (p, n), radius, block,
                 mosaic, plot, title, block_name, setting, neutral=True,
                 ignore_multiplicity=True, nuclear=True, ub (a 3x3 matrix or
                 its nine numbers row by row), measured

    drumin defaults to 0.1 cps (zelka-cif's is 10), so that the calculated
    scan, which takes the events above 0.01 drumin, holds essentially all of
    its intensity; a large cell may then list more than 600 rows (the run
    stops and says so): give a larger drumin, or run with max_listed=None.
    A CIF that is not there raises OSError; a bad argument TypeError or
    ValueError naming it; a CIF or options that make no job ValueError with
    zelka-cif's message.  Its notes and warnings are ZelkaWarnings.
    """
    if not _core.have_gemmi:
        raise ImportError("zelka.job_from_cif needs the module built with gemmi "
                          "(Debian packages gemmi-dev and tao-pegtl-dev; then build again)")
    h = _hkl(hkl)
    words = _radiation_words(radiation, energy_kev, wavelength, polarisation, monochromator)
    checked = {"drumin": DEFAULT_DRUMIN}
    for name, value in options.items():
        if name not in _OPTIONS:
            raise TypeError(f"zelka.job_from_cif: unknown option {name!r}")
        if value is not None:
            checked[name] = _OPTIONS[name](name, value)
    found = _cif_text(source)
    if found is None:
        path = os.fsdecode(os.fspath(source))
        if os.path.isdir(path):
            raise IsADirectoryError(21, "Is a directory", path)
        if not os.path.exists(path):
            raise FileNotFoundError(2, "No such file or directory", path)
        text, notes = _core.job_from_cif(path, h, words, **checked)
    else:
        cif, name = found
        with tempfile.TemporaryDirectory(prefix="zelka-cif-") as tmp:
            path = os.path.join(tmp, _safe_name(name) + ".cif")
            with open(path, "w", encoding="utf-8") as f:
                f.write(cif)
            text, notes = _core.job_from_cif(path, h, words, **checked)
    for line in notes.splitlines():
        if line.strip():
            warnings.warn(line.removeprefix("zelka-cif: "), ZelkaWarning, stacklevel=2)
    return Job.from_text(text)
