#!/usr/bin/python3
"""Generate src/cryst/tables/victoreen.inc: Victoreen constants and atomic weights.

For every element Z = 1 (H) .. 83 (Bi) one row of five wavelength ranges
(C, D, e) and the atomic weight A, in the layout of International Tables for
X-ray Crystallography Vol. III (1962), p. 157ff: for a wavelength lambda in
range k (e_{k-1} < lambda < e_k, e_0 = 0) the photoelectric plus coherent
mass absorption coefficient is C lambda^3 - D lambda^4 (cm^2/g, lambda in
angstroms); the incoherent part (Klein-Nishina) is added by the program.
Ranges an element does not have hold zeros.  A second table holds the atomic
weights of Z = 84 .. 98, for which there are no Victoreen constants but the
density of the cell contents is still defined.

The rows REFERENCE below (H, C, O, Fe, Cu, Mo, Ba, Pb) are stored exactly as
published.  The others are fitted here:

Range layout.  e1 = 100 for the elements whose K edge lies beyond 10 A
(H .. Na).  Otherwise the bounds are the K edge (not tabulated, e1 = 0, when
it lies below 0.2 A, as for Pb: the published table starts at longer
wavelengths), the three L edges when all of them lie below 4 A (Ba, Pb; not
Mo), the M edges below 4 A, and 10 A; at most five ranges (the fifth bound is
then an edge, as for Pb).  Edges from xraylib EdgeEnergy
(lambda = 12.39842 / E[keV]).

Constants.  For each range, least squares of the relative deviation of
C lambda^3 - D lambda^4 from xraylib CS_Photo + CS_Rayl (cm^2/g) at 80
wavelengths spaced evenly in ln lambda over the range, 0.5 % away from the
edges: the first range from K/3 (at least 0.1 A), the last up to 10 A or up
to the next edge that has no range of its own (the published Mo constants,
too, turn negative beyond 7 A), the single range of H .. Na over
0.5 .. 3 A.  The ratio D e / C is held within -0.3 .. 0.75 (the published rows lie within
0.1 .. 0.7).  Four significant digits.  Up to 3 A the fit lies within
2 to 10 per cent of the published C lambda^3 - D lambda^4 for C, O, Fe, Cu,
Mo and most ranges of Ba and Pb (20 to 24 per cent in one range of each, and
57 per cent for H, whose photoelectric part is negligible beside the
Klein-Nishina term); the published constants lie about as far from xraylib.

Atomic weights: cctbx.eltbx.tiny_pse.table(symbol).weight().

Sources: python3-xraylib, python3-cctbx (tiny_pse), Debian bookworm; the
xraylib version is written into the output.

Usage: gen_victoreen.py [output]   (default ../src/cryst/tables/victoreen.inc)
"""
import sys

import numpy as np
import xraylib as xl
from cctbx.eltbx import tiny_pse

HC = 12.39842  # keV * angstrom
LMIN, KMIN, CUT, LMAX = 0.1, 0.2, 4.0, 10.0
LIGHT = (0.5, 3.0)  # fit interval of the single range of H .. Na

REFERENCE = {  # Z: ([(C, D, e) x 5], A)
    1: ([(0.0127, 0.00000466, 100)] + [(0, 0, 0)] * 4, 1.00794),
    6: ([(1.22, 0.0142, 100)] + [(0, 0, 0)] * 4, 12.011),
    8: ([(3.18, 0.0654, 100)] + [(0, 0, 0)] * 4, 15.9994),
    26: ([(126, 27.2, 1.743), (9.95, 0.433, 10)] + [(0, 0, 0)] * 3, 55.847),
    29: ([(176, 48.3, 1.38), (15.6, 0.779, 10)] + [(0, 0, 0)] * 3, 63.546),
    42: ([(555, 336, 0.6198), (56.2, 7.73, 10)] + [(0, 0, 0)] * 3, 95.94),
    56: ([(1310, 1460, 0.3314), (147, 37.3, 2.0677), (123, 24, 2.2044),
          (56.3, 7.86, 2.3628), (19.2, 1.72, 10)], 137.327),
    82: ([(0, 0, 0), (570, 333, 0.7815), (484, 244, 0.81507), (287, 104, 0.9503),
          (94.1, 20, 3.226)], 207.2),
}

SHELLS = [xl.K_SHELL, xl.L1_SHELL, xl.L2_SHELL, xl.L3_SHELL, xl.M1_SHELL,
          xl.M2_SHELL, xl.M3_SHELL, xl.M4_SHELL, xl.M5_SHELL]


def edges(z):
    """Edge wavelengths K, L1, L2, L3, M1..M5 (None where xraylib has none)."""
    out = []
    for sh in SHELLS:
        try:
            e = xl.EdgeEnergy(z, sh)
        except (ValueError, RuntimeError):
            e = 0
        out.append(HC / e if e > 0 else None)
    return out


def cross_section(z, lam):
    e = HC / lam
    return xl.CS_Photo(z, e) + xl.CS_Rayl(z, e)


def sig(v, n):
    return float("%.*g" % (n, v))


def layout(z):
    """Range bounds e1..e5 and the wavelength interval of each fit."""
    ed = edges(z)
    k = ed[0]
    if k is None or k > LMAX:
        return [100.0], [LIGHT]
    ls = [e for e in ed[1:4] if e is not None]
    ms = [e for e in ed[4:] if e is not None]
    bounds = [k]
    if ls and max(ls) < CUT:  # the L edges come as a group
        bounds += sorted(ls)
    bounds += sorted(e for e in ms if e < CUT)
    bounds = bounds[:5]
    if len(bounds) < 5 and bounds[-1] < LMAX:
        bounds.append(LMAX)
    later = sorted(e for e in ed[1:] if e is not None and e > bounds[-2])
    intervals, lo = [], max(LMIN, k / 3)
    for b in bounds:
        hi = b
        if b == LMAX and later:
            hi = min(LMAX, later[0])
        intervals.append((lo, hi))
        lo = b
    if k < KMIN:  # K range not tabulated: the next range starts at 0
        bounds[0] = 0.0
        intervals[0] = None
        intervals[1] = (k, intervals[1][1])
    return bounds, intervals


def fit(z, lo, hi, n=80):
    """C, D of C l^3 - D l^4 closest in relative terms to xraylib on (lo, hi).

    The ratio u = D hi / C is kept within [-0.3, 0.75] (the published rows
    lie within 0.1 .. 0.7): on a short range the unconstrained fit turns into
    a near-cancellation of two large terms that four digits cannot carry.
    """
    lam = np.geomspace(lo * (1 + 5e-3), hi * (1 - 5e-3), n)
    y = np.array([cross_section(z, v) for v in lam])
    best = None
    for u in np.linspace(-0.3, 0.75, 2101):
        g = (lam ** 3 - (u / hi) * lam ** 4) / y
        c = np.sum(g) / np.sum(g * g)
        res = np.sum((c * g - 1) ** 2)
        if best is None or res < best[0]:
            best = (res, c, c * u / hi)
    c, d = sig(best[1], 4), sig(best[2], 4)
    f = c * lam ** 3 - d * lam ** 4
    return c, d, float(np.max(np.abs(f / y - 1)))


def weight(z):
    return sig(tiny_pse.table(xl.AtomicNumberToSymbol(z)).weight(), 6)


def rows():
    out, worst = [], []
    for z in range(1, 84):
        if z in REFERENCE:
            rng, a = REFERENCE[z]
            ref_w = weight(z)
            if abs(ref_w / a - 1) > 2e-4:
                sys.exit("atomic weight of Z = %d: published %g, cctbx %g" % (z, a, ref_w))
            out.append((z, [tuple(float(v) for v in r) for r in rng], float(a)))
            continue
        bounds, intervals = layout(z)
        rng = []
        for e, iv in zip(bounds, intervals):
            if iv is None:
                rng.append((0.0, 0.0, 0.0))
                continue
            c, d, err = fit(z, *iv)
            worst.append((err, z, e))
            rng.append((c, d, sig(e, 5)))
        rng += [(0.0, 0.0, 0.0)] * (5 - len(rng))
        out.append((z, rng, weight(z)))
    return out, worst


def fmt(v):
    s = "%.6g" % v
    if "." not in s and "e" not in s:
        s += "."
    return s + "f"


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "../src/cryst/tables/victoreen.inc"
    table, worst = rows()
    if "-v" in sys.argv:
        for err, z, e in sorted(worst)[-15:]:
            print("Z %2d range to %-8g max deviation from xraylib %.1f%%" % (z, e, 100 * err))
    with open(out, "w") as f:
        f.write("// Victoreen constants and atomic weights, one row per element Z = 1..83:\n")
        f.write("// {{C, D, e} x 5 ranges, A}; C lambda^3 - D lambda^4 in cm^2/g for a\n")
        f.write("// wavelength (angstrom) in the range below e; zeros: no such range.\n")
        f.write("// International Tables for X-ray Crystallography Vol. III (1962), p. 157ff\n")
        f.write("// for H, C, O, Fe, Cu, Mo, Ba, Pb; the other rows generated by\n")
        f.write("// tools/gen_victoreen.py: least squares of C lambda^3 - D lambda^4 against\n")
        f.write("// python3-xraylib %s CS_Photo + CS_Rayl per edge range (edges from\n" % xl.__version__)
        f.write("// EdgeEnergy); atomic weights from python3-cctbx tiny_pse.  Do not edit.\n")
        f.write("inline constexpr VictoreenRow victoreen_table[83] = {\n")
        for z, rng, a in table:
            parts = ", ".join("{%s, %s, %s}" % tuple(fmt(v) for v in r) for r in rng)
            f.write("    {{%s}, %s},  // %d %s\n" % (parts, fmt(a), z, xl.AtomicNumberToSymbol(z)))
        f.write("};\n")
        f.write("// Atomic weights of Z = 84..98 (python3-cctbx tiny_pse), used for the\n")
        f.write("// density only: there are no Victoreen constants for these elements.\n")
        f.write("inline constexpr float atomic_weight_84_98[15] = {\n   ")
        for z in range(84, 99):
            f.write(" %s," % fmt(weight(z)))
        f.write("\n};\n")


if __name__ == "__main__":
    main()
