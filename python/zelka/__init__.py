"""ZELKA in Python: multiple diffraction in psi-scans (Renninger scans).

The runs are those of the program `zelka`, made in this process by the
compiled extension zelka._core; what is scripted around them (jobs as
values, fits, maps, file formats) lives in the modules of this package.
Only numpy is needed to import zelka; SciPy, matplotlib, h5py, silx and
dask are imported where they are used.
"""
from . import _core
from ._core import Result, job_from_cif, __version__
from . import io as _io
from .io import MeasuredScan, read_measured
from .maps import PsiEnergyMap, psi_energy_map, survey
from .fit import FitResult, Param, fit, synthetic_scan
from .peaks import IndexedPeaks, find_peaks, index_peaks


def run(job, workdir=None, *, measured=None):
    """run(job, workdir=None, *, measured=None) -> Result

    Runs one job (see help(zelka)).  measured: a zelka.MeasuredScan
    (zelka.read_measured) to compare the run with; it is written into the
    work directory in the program's list layout and named in the job, which
    must have a UB matrix (the measured-file name follows it)."""
    if measured is None:
        return _core.run(job, workdir)
    return _io.run_measured(_core.run, job, workdir, measured)


Result.to_nexus = _io.result_to_nexus
Result.to_csv = _io.result_to_csv

__doc__ = (__doc__ or "") + "\n" + (_core.__doc__ or "")

__all__ = ["run", "Result", "job_from_cif", "__version__"]
__all__ += ["PsiEnergyMap", "psi_energy_map", "survey"]
__all__ += ["fit", "FitResult", "Param", "synthetic_scan", "find_peaks", "index_peaks", "IndexedPeaks"]
__all__ += ["MeasuredScan", "read_measured"]
