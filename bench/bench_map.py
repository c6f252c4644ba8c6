#!/usr/bin/python3
"""The psi-energy map of the speed target: bench/map/organic-cell.job (a
994 A^3 organic cell, 360 degrees at 0.01-degree steps) at 200 energies
from 13.5 to 13.7 keV with every event in the calculated scan, on the
default thread pool of zelka.psi_energy_map: once with the map's default
profile cut (chosen by a first run of whole profiles) and once with whole
profiles (profile_cut=0, the program's scan); prints the wall times, the largest profile bound of the
rows, the largest difference between the two maps and the cores.  `make
bench` runs it when the Python package is built.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_map.py [ENERGIES]
"""
import pathlib
import sys
import time

import numpy as np

import zelka

JOB = pathlib.Path(__file__).resolve().parent / "map" / "organic-cell.job"


def timed(n, profile_cut):
    start = time.perf_counter()
    m = zelka.psi_energy_map(JOB.read_text(), np.linspace(13.5, 13.7, n), profile_cut=profile_cut, progress=False)
    return m, time.perf_counter() - start


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    cut, cut_seconds = timed(n, None)
    whole, whole_seconds = timed(n, 0)
    print(f"psi-energy map: {n} energies x {len(cut.psi)} steps of {JOB.name}, every event in the scan, "
          f"on {zelka.maps.cores()} cores ({int(cut.computed.sum())} rows computed):")
    print(f"  profile cut {cut.profile_cut:g} cps: {cut_seconds:.2f} s "
          f"(rows within {np.nanmax(cut.profile_bound):.3g} cps of whole profiles)")
    print(f"  whole profiles:       {whole_seconds:.2f} s "
          f"(largest difference {np.nanmax(np.abs(cut.intensity - whole.intensity)):.3g} cps, "
          f"on intensities of {np.nanmin(whole.intensity):.4g} to {np.nanmax(whole.intensity):.4g} cps)")


if __name__ == "__main__":
    main()
