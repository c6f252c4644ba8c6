"""ZELKA in Python: multiple diffraction in psi-scans (Renninger scans).

The runs are those of the program `zelka`, made in this process by the
compiled extension zelka._core; what is scripted around them (jobs as
values, fits, maps, file formats) lives in the modules of this package.
Only numpy is needed to import zelka; SciPy, matplotlib, h5py, silx and
dask are imported where they are used.
"""
from . import _core
from ._core import __version__
from .job import Atom, Job, Operator, Operators, Species
from .runs import Extremes, Result, StopError, ZelkaWarning, run
from .fromcif import job_from_cif
from .io import MeasuredScan, read_measured
from .maps import PsiEnergyMap, psi_energy_map, survey
from .fit import FitResult, Param, fit, synthetic_scan
from .peaks import IndexedPeaks, find_peaks, index_peaks

__doc__ = (__doc__ or "") + "\n" + (_core.__doc__ or "") + "\n" + (Result.__doc__ or "")

__all__ = ["run", "Result", "Extremes", "Job", "Species", "Atom", "Operator", "Operators", "StopError", "ZelkaWarning", "job_from_cif", "__version__",
           "PsiEnergyMap", "psi_energy_map", "survey",
           "fit", "FitResult", "Param", "synthetic_scan", "find_peaks", "index_peaks", "IndexedPeaks"]
__all__ += ["MeasuredScan", "read_measured"]
