"""Helpers of the tests of the Python module: the source tree, runs of the
program itself for comparison, Fortran-style fields, the clock masked."""
import os
import pathlib
import re
import shutil
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("ZELKA_SOURCE_DIR", pathlib.Path(__file__).parents[2])).resolve()
EXAMPLES = SOURCE / "examples"
MESS = SOURCE / "tests" / "mess"
CIFS = SOURCE / "tests" / "cif"


def program():
    """The zelka program of the same build (ctest names it)."""
    path = os.environ.get("ZELKA_BINARY")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("ZELKA_BINARY (the program of this build) is not set")
    return path


def run_program(job_text, cwd):
    """Runs the program on the job text in cwd: (status, listing)."""
    p = subprocess.run([program()], input=job_text.encode(), cwd=cwd, capture_output=True, check=False)
    return p.returncode, p.stdout.decode()


def fortran_f(v, w, d):
    """The field Fw.d as the listing writes it: rounded to nearest (ties to
    even on the exact binary value), the zero before the point dropped when
    the field is too narrow for it, asterisks when it still does not fit."""
    v = float(v)
    text = "%.*f" % (d, abs(v))
    neg = v < 0 or (v == 0 and str(v).startswith("-"))
    if d > 0 and text.startswith("0") and len(text) + neg > w:
        text = text[1:]
    if d == 0:
        text += "."
    text = ("-" if neg else "") + text
    return "*" * w if len(text) > w else text.rjust(w)


def fortran_i(v, w):
    text = str(int(v))
    return "*" * w if len(text) > w else text.rjust(w)


_CLOCK = [
    (re.compile(r"^( {31}Date: )[ \d]\d \. [ \d]\d \. [ \d]\d$", re.M), r"\1dd . mm . yy"),
    (re.compile(r"^( {31}Time: )[ \d]\d \. [ \d]\d \. [ \d]\d$", re.M), r"\1hh . mm . ss"),
    (re.compile(r"^( CPU-time since program start:) {0,2}\d+(  hours) {0,4}\d+(  minutes) {0,6}\d+\.\d\d(  seconds)$",
                re.M), r"\1  h\2    m\3   s.ss\4"),
]
_PLOT_CLOCK = re.compile(r"^\(\d\d \. \d\d \. \d\d\) s$", re.M)


def mask_clock(listing):
    """The listing with the date, the time and the elapsed times replaced."""
    for pattern, mask in _CLOCK:
        listing = pattern.sub(mask, listing)
    return listing


def mask_plot_clock(ps):
    return _PLOT_CLOCK.sub("(clock) s", ps)


def events_rows(listing):
    """The rows of every events table of the listing, in order."""
    lines = listing.split("\n")
    rows = []
    for i, line in enumerate(lines):
        if "Izelka      Iaufhe" in line:
            j = i + 2
            while j < len(lines) and lines[j]:
                rows.append(lines[j])
                j += 1
    return rows


def measured_setup(tmp_path, measured="si222-cu-measured.dat"):
    """A run directory in which the measured example's file name
    ../examples/NAME resolves: (workdir, job text)."""
    (tmp_path / "examples").mkdir()
    shutil.copy(EXAMPLES / "si222-cu-measured.dat", tmp_path / "examples" / measured)
    run = tmp_path / "run"
    run.mkdir()
    return run, (EXAMPLES / "si222-cu-measured.job").read_text()
