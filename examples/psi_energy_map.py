#!/usr/bin/env python3
"""Psi-energy map of germanium 2 2 2 across the Ge K edge (11.103 keV).

The forbidden reflection 2 2 2 of germanium is measured at the K edge for
its resonant (anisotropic) scattering; every multiple-diffraction event on
the way adds intensity that is not the resonant signal.  This script runs
the synchrotron job below at 200 energies from 10.1 to 12.1 keV (Si 1 1 1
monochromator, psi -60..60 degrees), with f' and f'' of germanium at each
energy, in a thread pool, and draws the calculated intensity over psi and
energy: the azimuths whose column stays dark are free of multiple
diffraction over the whole energy range.

f' and f'' are the Cromer-Liberman values of gemmi (Debian python3-gemmi)
when it is installed; otherwise a simple model is used: f'' steps from 0.5
to 3.9 electrons at the edge, f' is the Kramers-Kronig partner of that
step, -2 + (3.4 / pi) ln|1 - (E_K / E)^2| (a dip of the right depth at the
edge, not tabulated values).

    /usr/bin/python3 examples/psi_energy_map.py [--out docs/psi-energy-map.png]

with build/python on PYTHONPATH (or the module installed).
"""
import argparse
import concurrent.futures
import math
import os
import time

import numpy as np

import zelka

HC = 12398.4198      # h c in eV Angstrom
EDGE = 11103.0       # Ge K edge (eV)
Z_GE = 32

JOB = """Ge 2 2 2 at {energy:.1f} eV, Si 1 1 1 monochromator
map.ps
5.6579 5.6579 5.6579 90. 90. 90.
1 {wavelength:.6f} 5.4309 1 1 1 59.3
0.01 0.01 100. 10. 0.01
-60. 60. 10. 0 1. 0.
227 1 1
Ge  {fp:10.4f}{fpp:10.4f}
1 0.0416667 0.125 0.125 0.125 0.0045 0.0045 0.0045 0. 0. 0.
2 2 2 0. 0. -1. 1.
"""


def dispersion(energy):
    """f', f'' of germanium (electrons) at energy (eV)."""
    try:
        import gemmi
        return gemmi.cromer_liberman(z=Z_GE, energy=energy)
    except ImportError:
        above = energy >= EDGE
        fpp = (3.9 if above else 0.5) * (EDGE / energy) ** 2.75
        fp = -2.0 + 3.4 / math.pi * math.log(abs(1.0 - (EDGE / energy) ** 2) + 1e-4)
        return fp, fpp


def job_at(energy):
    fp, fpp = dispersion(energy)
    return JOB.format(energy=energy, wavelength=HC / energy, fp=fp, fpp=fpp)


def psi_energy_map(energies, workers=None):
    """psi (degrees), and the calculated scan at every energy (rows)."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers or os.cpu_count()) as pool:
        results = list(pool.map(zelka.run, map(job_at, energies)))
    for energy, r in zip(energies, results):
        if r.status != 0:
            raise RuntimeError(f"{energy:.1f} eV: {r.stop_message}")
    return results[0].scan[:, 0], np.array([r.scan[:, 1] for r in results])


def free_azimuths(psi, window_max, level):
    """The psi intervals (at least 0.5 degrees wide) where the largest
    intensity over the energy window stays below level."""
    free = np.r_[False, window_max < level, False]
    starts, ends = np.flatnonzero(free[1:] & ~free[:-1]), np.flatnonzero(~free[1:] & free[:-1])
    return [(psi[a], psi[b - 1]) for a, b in zip(starts, ends) if psi[b - 1] - psi[a] >= 0.5]


def draw(psi, energies, intensity, window, level, out):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.colors import LogNorm

    floor = 1e-3 * intensity.max()
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(9, 6.5), sharex=True,
                                      gridspec_kw={"height_ratios": [4, 1.3]}, layout="constrained")
    image = top.imshow(np.maximum(intensity, floor), origin="lower", aspect="auto", cmap="magma",
                       extent=[psi[0], psi[-1], energies[0] / 1000, energies[-1] / 1000],
                       norm=LogNorm(vmin=floor, vmax=intensity.max()))
    top.axhline(EDGE / 1000, color="white", lw=0.8, ls="--")
    for e in window:
        top.axhline(e / 1000, color="tab:green", lw=0.8, ls=":")
    top.text(psi[0] + 1, EDGE / 1000 + 0.02, "Ge K edge", color="white", fontsize=9)
    top.set_ylabel("energy (keV)")
    top.set_title("Ge 2 2 2: calculated psi-scan at 200 energies (ZELKA)")
    fig.colorbar(image, ax=top, label="intensity (cps)")
    inside = (energies >= window[0]) & (energies <= window[1])
    worst = intensity[inside].max(axis=0)
    bottom.semilogy(psi, np.maximum(worst, floor), color="black", lw=0.8)
    bottom.axhline(level, color="tab:green", lw=0.8)
    for a, b in free_azimuths(psi, worst, level):
        bottom.axvspan(a, b, color="tab:green", alpha=0.3, lw=0)
    bottom.set_ylim(floor, intensity.max() * 2)
    bottom.set_xlabel("psi (degrees)")
    bottom.set_ylabel("max (cps)")
    bottom.set_title(f"largest intensity within {window[0] / 1000:.2f}-{window[1] / 1000:.2f} keV; "
                     f"green: below {level:g} cps", fontsize=9)
    fig.savefig(out, dpi=100)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default="psi-energy-map.png", help="PNG file (default: %(default)s)")
    parser.add_argument("--energies", type=int, default=200, help="number of energies (default: %(default)s)")
    parser.add_argument("--workers", type=int, default=None, help="threads (default: one per core)")
    parser.add_argument("--window", type=float, default=150.0,
                        help="half width (eV) of the energy window about the edge (default: %(default)s)")
    parser.add_argument("--level", type=float, default=0.1,
                        help="intensity (cps) below which an azimuth counts as free (default: %(default)s)")
    args = parser.parse_args()
    energies = np.linspace(10100.0, 12100.0, args.energies)
    start = time.perf_counter()
    psi, intensity = psi_energy_map(energies, args.workers)
    runs = time.perf_counter() - start
    window = (EDGE - args.window, EDGE + args.window)
    draw(psi, energies, intensity, window, args.level, args.out)
    print(f"{len(energies)} runs in {runs:.2f} s on {args.workers or os.cpu_count()} threads, "
          f"with the drawing {time.perf_counter() - start:.2f} s: {args.out}")
    inside = (energies >= window[0]) & (energies <= window[1])
    free = free_azimuths(psi, intensity[inside].max(axis=0), args.level)
    print(f"psi free of multiple diffraction (below {args.level:g} cps) within {window[0]:.0f}-{window[1]:.0f} eV:")
    print("  " + ", ".join(f"{a:.1f}..{b:.1f}" for a, b in free))


if __name__ == "__main__":
    main()
