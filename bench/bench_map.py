#!/usr/bin/python3
"""The psi-energy map of the speed target: bench/map/organic-cell.job (a
994 A^3 organic cell, 360 degrees at 0.01-degree steps) at 200 energies
from 13.5 to 13.7 keV with every event in the calculated scan, on the
default thread pool of zelka.psi_energy_map; prints the wall time and the
cores.  `make bench` runs it when the Python package is built.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_map.py [ENERGIES]
"""
import pathlib
import sys
import time

import numpy as np

import zelka

JOB = pathlib.Path(__file__).resolve().parent / "map" / "organic-cell.job"


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    start = time.perf_counter()
    m = zelka.psi_energy_map(JOB.read_text(), np.linspace(13.5, 13.7, n), progress=False)
    seconds = time.perf_counter() - start
    events = int(np.mean([len(e) for e, ok in zip(m.events, m.computed) if ok])) if m.computed.any() else 0
    print(f"psi-energy map: {n} energies x {len(m.psi)} steps of {JOB.name}, every event in the scan: "
          f"{seconds:.2f} s on {zelka.maps.cores()} cores ({int(m.computed.sum())} rows computed, "
          f"{events} events listed per run)")


if __name__ == "__main__":
    main()
