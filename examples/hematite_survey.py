#!/usr/bin/env python3
"""Which forbidden reflection of hematite to measure at the Fe K edge.

Hematite (alpha-Fe2O3, R -3 c) has reflections that the c glide forbids but
the rhombohedral lattice allows, such as 0 0 3 and 0 0 9: at the Fe K edge
(7.112 keV) they show the resonant, anisotropic scattering of the iron
sites, and only that, where no multiple diffraction adds to them.  This
script takes the structure from examples/hematite.cif, lists the forbidden
reflections with d of 1.2 Angstrom or more (one of each set of equivalent
ones), maps each over the full psi circle at 41 energies from 7.08 to
7.16 keV (every event in the calculated scan) and ranks them with
zelka.survey by the share of psi that stays below 0.01 cps at every energy;
it prints the table and draws the map of the best candidate with its clean
windows.

    /usr/bin/python3 examples/hematite_survey.py [--out docs/hematite-survey.png]

with build/python on PYTHONPATH (or the package installed); needs gemmi
(Debian python3-gemmi) and, for the picture, matplotlib.
"""
import argparse
import pathlib
import time

import numpy as np

import zelka

CIF = pathlib.Path(__file__).with_name("hematite.cif")
EDGE = 7.112  # Fe K edge (keV)


def forbidden_reflections(cif, d_min):
    """The reflections that the space group's glides and screws forbid but
    its lattice centring allows, with d >= d_min (Angstrom), one of each set
    of equivalents, largest d first."""
    import gemmi
    st = gemmi.read_small_structure(str(cif))
    ops = st.find_spacegroup().operations()
    asu = gemmi.ReciprocalAsu(st.find_spacegroup())
    n = int(max(st.cell.a, st.cell.b, st.cell.c) / d_min) + 1
    found = {}
    for h in range(-n, n + 1):
        for k in range(-n, n + 1):
            for l in range(-n, n + 1):
                hkl = [h, k, l]
                if hkl == [0, 0, 0] or st.cell.calculate_d(hkl) < d_min:
                    continue
                lattice_allows = all((h * c[0] + k * c[1] + l * c[2]) % gemmi.Op.DEN == 0 for c in ops.cen_ops)
                if lattice_allows and ops.is_systematically_absent(hkl):
                    key = tuple(asu.to_asu(hkl, ops)[0])
                    plain = (sum(v < 0 for v in hkl), -l, -h, -k)  # few minus signs, l positive
                    if key not in found or plain < found[key][0]:
                        found[key] = (plain, (h, k, l))
    found = {key: hkl for key, (_, hkl) in found.items()}
    return sorted(found.values(), key=lambda hkl: (-st.cell.calculate_d(list(hkl)), hkl))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default="hematite-survey.png", help="PNG file (default: %(default)s)")
    parser.add_argument("--energies", type=int, default=41, help="number of energies (default: %(default)s)")
    parser.add_argument("--threshold", type=float, default=0.01, help="clean below (cps; default: %(default)s)")
    parser.add_argument("--d-min", type=float, default=1.2, help="smallest d (Angstrom; default: %(default)s)")
    args = parser.parse_args()
    candidates = forbidden_reflections(CIF, args.d_min)
    job = zelka.job_from_cif(str(CIF), candidates[0], (1, 12.39842 / EDGE, 3.1356, 1, 1, 1, 59.3),
                             psi=(0, 360), steps=10, drumin=0.01)
    start = time.perf_counter()
    s = zelka.survey(job, candidates, np.linspace(7.08, 7.16, args.energies), threshold=args.threshold)
    print(f"{len(candidates)} reflections x {args.energies} energies in {time.perf_counter() - start:.1f} s")
    print(s)
    best = s.best
    print(f"\nclean windows of {' '.join(map(str, best.primary))}:")
    windows = best.map.clean_windows(args.threshold)
    for w in windows[:8]:
        print(f"  psi {w.psi_start:6.1f} .. {w.psi_end:6.1f}  ({w.width:4.1f} degrees, at most {w.worst:.4f} cps)")
    print(f"  ... and {len(windows) - 8} narrower" if len(windows) > 8 else "")

    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(9, 5), layout="constrained")
    best.map.plot(ax, threshold=args.threshold)
    ax.set_title(f"hematite {' '.join(map(str, best.primary))} at the Fe K edge: the best of {len(candidates)} "
                 f"forbidden reflections, {100 * best.clean_fraction:.0f} % of psi below {args.threshold:g} cps")
    fig.savefig(args.out, dpi=100)
    print(f"\n{args.out}")


if __name__ == "__main__":
    main()
