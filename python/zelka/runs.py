"""zelka.run(): one run of a job in this process, its Result, its errors."""
import collections
import math
import numbers
import os
import signal
import sys
import threading
import warnings

import numpy as np

from . import _core
from . import io as _io

__all__ = ["run", "Result", "Extremes", "StopError", "ZelkaWarning"]

MAX_THREADS = 1024


class ZelkaWarning(UserWarning):
    """A note of a run or of job_from_cif: the run goes on, but something in
    it is not what the job asked for (a pass skipped, a file renamed, a CIF
    value read in another way)."""


class StopError(Exception):
    """A run that stopped (zelka.run(..., check=True)): `lines` are the lines
    it stopped with, `result` the Result of the stopped run."""

    def __init__(self, message, result=None):
        super().__init__(message)
        self.result = result

    @property
    def lines(self):
        return str(self).split("\n")

    def __reduce__(self):
        return StopError, (str(self), self.result)


Extremes = collections.namedtuple("Extremes", "max psi_max min psi_min")
Extremes.__doc__ = """The extremes of the calculated scan: the largest and the smallest
intensity (cps) and the psi (degrees) where each is reached, as the listing
prints them."""


class Result:
    """The outcome of zelka.run(); it pickles, so it crosses processes.

    status        0 complete run, 1 stopped (the reason in stop_message)
    listing       the whole listing (str)
    stop_message  the lines the run stopped with (str), "" after a complete run
    scan          float32 array (nstep+1, 2): psi (degrees) and calculated
                  intensity (cps) of every step, the .cal values unrounded;
                  empty (0, 2) after a stop
    measured      float32 array (n, 3): psi, measured intensity and its
                  standard deviation (cps) of every step with a measured
                  value (tube radiation: after the background subtraction);
                  sigma = c sqrt(2 bgr + I) (c = 0.1291 tube, 1 beamline);
                  empty (0, 3) without a measured scan or after a stop
    events        structured array, one record per printed row of the events
                  tables (both passes, in the order of the listing): pass,
                  h k l, f, phi, theta (secondary), hc kc lc, fc, phic,
                  thetac (coupling), izelka, iaufhe (cps), p12, abs_star,
                  type ("i-o"/"o-i"), fwhm, beta, psi (degrees)
    primary       structured array, one record per pass: pass, wavelength
                  (Angstrom), theta (degrees), d (Angstrom), f (electrons),
                  phase (degrees), intensity (calculated, cps), measured and
                  sigma (this line's share, cps), lorentz, absorption, fwhm
    plot          the plot file: a PostScript or SVG plot as text (str), a
                  PDF or PNG plot as its bytes; "" when none was written
    job           the zelka.Job that ran (None when its text does not read)
    psi_reference the psi reference direction (h k l), as the listing prints it
    psid          PsiD: psi = 0 of the diffractometer minus that of the
                  reference direction (degrees; 0 without a UB matrix)
    extremes      zelka.Extremes(max, psi_max, min, psi_min) of the calculated
                  scan (cps, degrees); None after a stop
    dpsi          with a measured scan: the deviation measured - calculated
                  psi (degrees) the listing prints; else None
    scale         with a measured scan: the largest measured over the largest
                  calculated intensity, the factor the comparison of the two
                  scans applies to the calculated one; else None
    seconds       wall seconds of the run itself (in the compiled part)
    options       what the run was made with: threads (the most threads a
                  pass could take), max_listed (None: no limit) and
                  scan_threshold (cps: the events whose crossings exceed it
                  entered the calculated scan), profile_cut (cps) and
                  profile_bound (cps: how far the scan may lie from the one
                  of whole profiles, profile_cut times its crossings; 0 for
                  whole profiles) and crossings (the crossings added to the
                  calculated scan, as the listing counts them)
    """

    def __init__(self, status, listing, stop_message, scan, measured, events, primary, plot, job=None,
                 psi_reference=(0.0, 0.0, 0.0), psid=0.0, extremes=None, dpsi=None, scale=None, seconds=0.0,
                 options=None, job_text=None, job_directory=None):
        self.status, self.listing, self.stop_message, self.plot = status, listing, stop_message, plot
        self.scan, self.measured, self.events, self.primary = scan, measured, events, primary
        self.psi_reference, self.psid, self.extremes = psi_reference, psid, extremes
        self.dpsi, self.scale, self.seconds = dpsi, scale, seconds
        self.options = dict(options or {})
        # the job is read from its text when asked for, not by every run
        self._job, self._job_text, self._job_directory = job, job_text, job_directory

    @property
    def job(self):
        if self._job is None and self._job_text is not None:
            self._job = _parsed(self._job_text, self._job_directory)
            self._job_text = None
        return self._job

    def to_nexus(self, path):
        """Writes the run as a NeXus file (see zelka.io.result_to_nexus)."""
        _io.result_to_nexus(self, path)

    def to_csv(self, prefix):
        """Writes PREFIX_scan.csv, PREFIX_events.csv and, with a measured
        scan, PREFIX_measured.csv (see zelka.io.result_to_csv); returns the
        names."""
        return _io.result_to_csv(self, prefix)

    def __repr__(self):
        return (f"<zelka.Result status={self.status}, {len(self.scan)} steps, {len(self.events)} events, "
                f"{len(self.primary)} passes>")


# The first line of each note of a run in the listing: a block of lines
# between empty lines holding one of them becomes a ZelkaWarning.
_NOTES = (
    " mue*radius is greater than 31.5,",
    " This I0 is not positive: the default I0 is used",
    " The wavelength of the second line is to large,",
    " The number of multiple diffraction events with intensities > 0.01 times drumin is zero!",
    " The name of the calculated scan file is that of an input or plot file:",
    " The existing file is not a calculated scan and is kept:",
    " the calculated scan file cannot be created,",
)


def _notes(listing):
    block = []
    for line in listing.split("\n") + [""]:
        if line.strip():
            block.append(line)
            continue
        if any(line in _NOTES for line in block):
            yield "\n".join(b.strip() for b in block)
        block = []


def _name(value):
    return type(value).__name__


def _count(name, value, least):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"zelka.run: {name} must be an integer, not {_name(value)}")
    if value < least:
        raise ValueError(f"zelka.run: {name} must be at least {least}, not {value}")
    return int(value)


def _pool_size(thread):
    """The max_workers of the ThreadPoolExecutor whose worker thread is
    `thread` (0 when it is none or this Python keeps it elsewhere)."""
    pools = sys.modules.get("concurrent.futures.thread")
    try:
        executor = thread._args[0]()  # the worker's weak reference to its pool
        if isinstance(executor, pools.ThreadPoolExecutor):
            return int(executor._max_workers)
    except Exception:  # noqa: BLE001 - not a pool worker
        pass
    return 0


def _default_threads():
    """All cores for the main thread alone; in other threads the cores shared
    among the workers of their pool, the runs in progress and the threads
    that may start one."""
    total = _core.max_threads()
    running = _core.runs_in_progress()
    thread = threading.current_thread()
    if thread is threading.main_thread():
        return max(1, total // (running + 1))
    return max(1, total // max(running + 1, threading.active_count() - 1, _pool_size(thread)))


def _job_input(job, workdir):
    """(job text, directory of the files it reads or None, the Job or None)."""
    from .job import Job
    if isinstance(job, Job):
        # a Job not read from a file reads names as its text would
        here = None if workdir is not None else os.getcwd()
        return job.to_text(), (job.directory if job.directory is not None else here), job
    if isinstance(job, (str, bytes)) and any(c in job for c in (("\n", "\r") if isinstance(job, str)
                                                                 else (b"\n", b"\r"))):
        text = job if isinstance(job, str) else job.decode("utf-8", "replace")
        # text: read names relative to workdir, or to the current directory
        return text, (None if workdir is not None else os.getcwd()), None
    if isinstance(job, (str, bytes, os.PathLike)):
        path = os.fsdecode(os.fspath(job))
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        return text, os.path.dirname(os.path.abspath(path)), None
    raise TypeError(f"zelka.run: job must be a zelka.Job, the job text (str) or the path of a job file, "
                    f"not {_name(job)}")


def _cps(name, value, largest=math.inf):
    """An intensity argument of zelka.run (cps): a number from 0 to largest."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"zelka.run: {name} must be a number (cps), not {_name(value)}")
    x = float(value)
    if not (math.isfinite(x) and 0 <= x <= largest):
        raise ValueError(f"zelka.run: {name} must be 0 or more (cps), not {value}")
    return x


def run(job, workdir=None, *, threads=None, check=False, max_listed=600, scan_threshold=None, profile_cut=0,
        measured=None):
    """run(job, workdir=None, *, threads=None, check=False, max_listed=600,
    scan_threshold=None, profile_cut=0, measured=None) -> zelka.Result

    Runs one job exactly as the program `zelka` does, in this process, with
    the interpreter lock released.

    job            a zelka.Job, the job text (a str with a line break) or the
                   path of a job file
    workdir        the directory of the files the run writes (plot, calculated
                   scan); None: a fresh temporary directory, removed after the
                   run, so that nothing is written elsewhere unless the job
                   names an absolute path for its plot (the calculated scan of
                   a measured file is written there too, under the measured
                   file's own name).  The files the job reads (the measured
                   scan) are found relative to the job file's directory for a
                   path or a Job read from one, else relative to workdir, else
                   to the current directory.
    threads        threads of the run (results are the same for any number);
                   None: every core from the main thread when no other run is
                   in progress, else the cores shared among the runs and the
                   threads that may start them (a pool)
    check          True: a stopped run raises zelka.StopError (its lines and
                   its Result) instead of returning status 1
    max_listed     rows an events table may hold before the run stops ("the
                   number of output lines is to large"); the program's 600 by
                   default; None: every event reaching drumin is listed
    scan_threshold cps an event must exceed to enter the calculated scan;
                   None: the program's 0.01 x drumin; 0: every event
    profile_cut    cps: each crossing's profile is left out on the steps
                   where it adds less than this (its Lorentzian tails), so
                   that the scan of many weak events is built in a fraction
                   of the time; the scan then differs from the one of whole
                   profiles by at most options["profile_bound"] cps at any
                   step (profile_cut times the crossings in the scan); 0, the
                   program's way: every profile over the whole scan
    measured       a zelka.MeasuredScan (zelka.read_measured) to compare the
                   run with: written into workdir (or a temporary directory)
                   in the program's list layout and named in the job, which
                   needs a UB matrix; the run notes how the scale is found

    Ctrl-C during a run (from the main thread, or in a pool while the main
    thread waits) abandons the run within a fraction of a second and raises
    KeyboardInterrupt.  Notes of the run are ZelkaWarnings.
    """
    text, readdir, ran = _job_input(job, workdir)
    if workdir is not None and not isinstance(workdir, (str, bytes, os.PathLike)):
        raise TypeError(f"zelka.run: workdir must be a path, not {_name(workdir)}")
    nthreads = _default_threads() if threads is None else _count("threads", threads, 1)
    if nthreads > MAX_THREADS:  # a thread team the system may refuse, and OpenMP aborts on that
        raise ValueError(f"zelka.run: threads must be at most {MAX_THREADS}, not {threads}")
    listed = -1 if max_listed is None else _count("max_listed", max_listed, 0)
    threshold = -1.0 if scan_threshold is None else _cps("scan_threshold", scan_threshold)
    cut = _cps("profile_cut", profile_cut, largest=float(np.finfo(np.float32).max))  # the run's cut is a float
    if not isinstance(check, bool):
        raise TypeError(f"zelka.run: check must be True or False, not {_name(check)}")
    interruptible = signal.getsignal(signal.SIGINT) is signal.default_int_handler
    if measured is None:
        r = _core.run(text, workdir, readdir, workdir is None, nthreads, listed, threshold, cut, interruptible)
    else:
        with _io.measured_input(text, measured, workdir) as (text, scandir):
            r = _core.run(text, workdir, scandir, workdir is None, nthreads, listed, threshold, cut, interruptible)
        ran = None  # the Job that ran names the measured scan: read from its text
    if r.pop("cancelled"):
        raise KeyboardInterrupt("zelka.run: the run was cancelled")
    r["job"] = ran
    if ran is None:
        r["job_text"], r["job_directory"] = text, readdir
    r["options"] = {"threads": r.pop("threads"), "max_listed": max_listed,
                    "scan_threshold": float(str(np.float32(r.pop("scan_threshold")))),
                    "profile_cut": float(str(np.float32(cut))), "profile_bound": r.pop("profile_bound"),
                    "crossings": r.pop("crossings")}
    if r["extremes"] is not None:
        r["extremes"] = Extremes(*r["extremes"])
    result = Result(**r)
    for note in _notes(result.listing):
        warnings.warn(note, ZelkaWarning, stacklevel=2)
    note = _io.scale_note(result) if measured is not None else None
    if note is not None:
        warnings.warn(note, ZelkaWarning, stacklevel=2)
    if check and result.status != 0:
        raise StopError(result.stop_message, result)
    return result


def _parsed(text, directory):
    from .job import Job
    try:
        return Job.from_text(text, directory=directory)
    except ValueError:
        return None
