#!/usr/bin/python3
"""Writes bench/protein-cell.job, the protein-size benchmark job.

A lysozyme-size cell: a = b = 79.1, c = 37.9 Angstrom, space group 96
(P 43 21 2, eight general positions), Cu K-alpha, 1000 atoms in the
asymmetric unit (8000 in the cell) of C, N, O and S in the proportions of a
protein by count (63, 17, 19, 1 %), at random positions with random
isotropic displacements B = 15..30 Angstrom^2.  Every atom is on the general
position, so its occupancy is 1.

The atoms are drawn from a fixed seed: the same file every time.

The crystal is a large protein crystal (radius 300 micrometres, mosaic
spread 0.05 degrees).  The primary reflection 5 3 2 (d = 11.0 Angstrom) is
of medium strength: F = 462 electrons, where the reflections within 15 % of
its |H|^2 have a median |F| of 534 (the listing shows the box for
F-prim > 2, as every reflection of such a cell is strong).  The listing
threshold was found by trying: it lists some tens of events with crossings
in the psi range (about 55 in the K-alpha1 pass, 15 in the K-alpha2 pass),
and its hundredth lets about 130 000 crossings into the profile.

    /usr/bin/python3 bench/make_protein_job.py > bench/protein-cell.job
"""
import random
import sys

A, C = 79.1, 37.9
NATOMS = 1000
SPECIES = [("C", 630), ("N", 170), ("O", 190), ("S", 10)]  # counts out of NATOMS
PRIMARY = (5, 3, 2)
DRUMIN = 0.0001  # cps: threshold of the events listing
SEED = 1991


def main(out):
    rng = random.Random(SEED)
    kinds = [n for n, (_, count) in enumerate(SPECIES, start=1) for _ in range(count)]
    assert len(kinds) == NATOMS
    rng.shuffle(kinds)
    w = out.write
    w("Protein-size cell: a = b = 79.1, c = 37.9 A, P43212, 1000 atoms C N O S, Cu K-alpha\n")
    w("protein-cell.ps\n")
    w(f"{A} {A} {C} 90. 90. 90.\n")
    w("Cu\n")
    w("0.1 0.1 300. 10. 0.05\n")
    w(f"-30. 30. 10. 0 {DRUMIN} 0.\n")
    w(f"96 {NATOMS} {len(SPECIES)}\n")
    for symbol, _ in SPECIES:
        w(f"{symbol:<4}      0.        0.\n")
    for kind in kinds:
        x, y, z = rng.random(), rng.random(), rng.random()
        b = rng.uniform(15.0, 30.0)
        # exp(-B (sin theta / lambda)^2) = exp(-sum h_i h_j beta_ij):
        # beta_ii = B a*_i^2 / 4, and a* = 1/a for the right angles here
        b11 = b / (4.0 * A * A)
        b33 = b / (4.0 * C * C)
        w(f"{kind} 1. {x:.5f} {y:.5f} {z:.5f} {b11:.7f} {b11:.7f} {b33:.7f} 0. 0. 0.\n")
    h, k, l = PRIMARY
    w(f"{h} {k} {l} 0. 0. -1. 1.\n")


if __name__ == "__main__":
    main(sys.stdout)
