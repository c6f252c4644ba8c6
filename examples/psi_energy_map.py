#!/usr/bin/env python3
"""Psi-energy map of germanium 2 2 2 across the Ge K edge (11.103 keV).

The forbidden reflection 2 2 2 of germanium is measured at the K edge for
its resonant (anisotropic) scattering; every multiple-diffraction event on
the way adds intensity that is not the resonant signal.  This script maps
the synchrotron job ge222.job beside it at 200 energies from 10.1 to 12.1 keV (Si 1 1 1
monochromator, psi -60..60 degrees) with zelka.psi_energy_map, which gives
each run the wavelength and the f', f'' of germanium of its energy
(Cromer-Liberman values of gemmi, Debian python3-gemmi) and puts every
event into the calculated scan, and draws the map with the clean windows:
the azimuths that stay below a level at every energy within a window about
the edge.

    /usr/bin/python3 examples/psi_energy_map.py [--out docs/psi-energy-map.png]

with build/python on PYTHONPATH (or the package installed).
"""
import argparse
import pathlib
import time

import numpy as np

import zelka

EDGE = 11.103  # Ge K edge (keV)

JOB = (pathlib.Path(__file__).resolve().parent / "ge222.job").read_text()


def draw(m, window, level, out):
    """The map with its clean windows within the energy window, and below it
    the largest intensity over that window against psi."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (top, bottom) = plt.subplots(2, 1, figsize=(9, 6.5), sharex=True,
                                      gridspec_kw={"height_ratios": [4, 1.3]}, layout="constrained")
    m.plot(top, threshold=level, energy_range=window)
    for e in window:
        top.axhline(e, color="tab:green", lw=0.8, ls=":")
    top.set_xlabel("")
    top.set_title(f"Ge 2 2 2: calculated psi-scan at {len(m.energy_kev)} energies (ZELKA)")
    inside = (m.energy_kev >= window[0]) & (m.energy_kev <= window[1]) & m.computed
    worst = m.intensity[inside].max(axis=0)
    floor = 1e-3 * np.nanmax(m.intensity)
    bottom.semilogy(m.psi, np.maximum(worst, floor), color="black", lw=0.8)
    bottom.axhline(level, color="tab:green", lw=0.8)
    for w in m.clean_windows(level, window):
        bottom.axvspan(w.psi_start, w.psi_end, color="tab:green", alpha=0.3, lw=0)
    bottom.set_ylim(floor, np.nanmax(m.intensity) * 2)
    bottom.set_xlabel("psi (degrees)")
    bottom.set_ylabel("max (cps)")
    bottom.set_title(f"largest intensity within {window[0]:.2f}-{window[1]:.2f} keV; "
                     f"green: below {level:g} cps", fontsize=9)
    fig.savefig(out, dpi=100)
    plt.close(fig)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default="psi-energy-map.png", help="PNG file (default: %(default)s)")
    parser.add_argument("--energies", type=int, default=200, help="number of energies (default: %(default)s)")
    parser.add_argument("--window", type=float, default=0.15,
                        help="half width (keV) of the energy window about the edge (default: %(default)s)")
    parser.add_argument("--level", type=float, default=0.1,
                        help="intensity (cps) below which an azimuth counts as clean (default: %(default)s)")
    args = parser.parse_args()
    start = time.perf_counter()
    m = zelka.psi_energy_map(JOB, np.linspace(10.1, 12.1, args.energies))
    runs = time.perf_counter() - start
    window = (EDGE - args.window, EDGE + args.window)
    draw(m, window, args.level, args.out)
    print(f"{len(m.energy_kev)} runs in {runs:.2f} s on {zelka.maps.cores()} cores, "
          f"with the drawing {time.perf_counter() - start:.2f} s: {args.out}")
    print(f"psi free of multiple diffraction (below {args.level:g} cps) within {window[0]:.3f}-{window[1]:.3f} keV, "
          "widest first:")
    print("  " + ", ".join(f"{w.psi_start:.1f}..{w.psi_end:.1f}" for w in m.clean_windows(args.level, window)))


if __name__ == "__main__":
    main()
