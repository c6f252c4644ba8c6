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
(lambda = 12.39842 / E[keV]).  Where an element then has fewer than five
ranges, a range above the K edge that reaches past 2.5 A is divided there,
and the part of such a range between 0.3 and 2.5 A that spans more than a
factor 2 in wavelength is divided into equal steps of ln lambda (as many as
the free places allow, bounds rounded to 0.001 A); a place still free then
halves (in ln lambda) a range beyond 2.5 A that spans more than a factor 2.  These bounds are not
edges (like the bound at 10 A); the formula is continuous across them to
within the accuracy of the fit.  It concerns V .. Rh, whose K-to-10-A range
cannot be followed by one C lambda^3 - D lambda^4 to a few per cent.

Constants.  The program adds the free-electron Klein-Nishina term
sigma Z / A to C lambda^3 - D lambda^4, so C and D are fitted such that this
sum follows xraylib CS_Total (photo + coherent + incoherent, cm^2/g): for
each range, the largest relative deviation of
C lambda^3 - D lambda^4 + sigma Z / A from CS_Total is made as small as
possible (a linear programme, scipy HiGHS) over 300 wavelengths spaced
evenly in ln lambda, 0.5 % away from the range bounds, with these weights:
deviations between 0.3 and 2.5 A count fully, those outside count 1/1.5,
and at the K-alpha1 and K-alpha2 lines of the Cu, Mo and Ag tubes
(1.540598, 1.544426, 0.7093, 0.71359, 0.55942, 0.563811 A) 2.5 times.
Fit intervals: the first range from the smaller of K/3 and 0.3 A (at least
0.1 A), the last up to 10 A or up to the next edge that has no range of its
own (the published Mo constants, too, turn negative beyond 7 A), the single
range of H .. Na over 0.2 .. 10 A.  The ratio D hi / C (hi: end of the fit
interval) is held within -0.3 .. 0.75 (the published rows lie within
0.1 .. 0.7): on short ranges the unconstrained fit gives cancelling pairs
such as C = 221, D = 50 that break at four digits.  Four significant digits.

Accuracy (-v prints the largest weighted deviation per range): between 0.3
and 2.5 A the mass absorption coefficient of mue lies within 4 % of
CS_Total for the fitted elements Mg .. Rh (Cr: 7.8 % at 1.84 A, where
xraylib's Cr cross section itself has a bump of that size), within 6 % for
He .. Na (single range, e1 = 100) and within 9 % for Pd .. Bi, where one
range runs from the K edge (or from 0.1 A) to the L1 edge and the
two-constant form cannot follow the curve over that factor of 4 to 6 in
wavelength more closely.  At the tube lines: within 3.5 % up to Rh, within
4.6 % for Pd .. Bi.  The published rows lie up to 8 % from CS_Total at the
tube lines (H: +10 % at Cu K-alpha, where the free-electron term
overestimates the incoherent part).

Atomic weights: cctbx.eltbx.tiny_pse.table(symbol).weight().

Sources: python3-xraylib, python3-cctbx (tiny_pse), python3-scipy, Debian
bookworm; the xraylib and scipy versions are written into the output.

Usage: gen_victoreen.py [output]   (default ../src/cryst/tables/victoreen.inc)
"""
import sys

import numpy as np
import scipy
import xraylib as xl
from cctbx.eltbx import tiny_pse
from scipy.optimize import linprog

HC = 12.39842  # keV * angstrom
LMIN, KMIN, CUT, LMAX = 0.1, 0.2, 4.0, 10.0
LIGHT = (0.2, 10.0)  # fit interval of the single range of H .. Na
WINDOW = (0.3, 2.5)  # the wavelengths of X-ray diffraction, fitted closest
TUBES = (1.540598, 1.544426, 0.7093, 0.71359, 0.55942, 0.563811)  # K-alpha1,2
OUTSIDE, AT_TUBES = 1.5, 0.4  # allowed deviation relative to that in WINDOW
NFIT = 300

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


def cs_total(z, lam):
    """xraylib total cross section (cm^2/g) at wavelength lam (angstrom)."""
    return xl.CS_Total(z, HC / lam)


def klein_nishina(lam):
    """The program's incoherent term sigma (cm^2/mol), in double precision."""
    k = 0.024262113 / lam
    l = np.log(1.0 + 2.0 * k)
    q = 1.0 + 2.0 * k
    return 0.30044827 * (l / (2.0 * k) - (1.0 + 3.0 * k) / (q * q) +
                         ((1.0 + k) / (k * k)) * (2.0 * (1.0 + k) / q - l / k))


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
    intervals, lo = [], max(LMIN, min(k / 3, WINDOW[0]))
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
    return divide(bounds, intervals)


def divide(bounds, intervals):
    """Divide ranges above the K edge where places are free (see above)."""
    def split(i, x):
        lo, hi = intervals[i]
        bounds.insert(i, x)
        intervals[i:i + 1] = [(lo, x), (x, hi)]

    for i in range(1, len(bounds)):
        if len(bounds) < 5 and intervals[i] is not None:
            lo, hi = intervals[i]
            if lo * 1.05 < WINDOW[1] < min(hi, bounds[i]) / 1.05:
                split(i, WINDOW[1])
                break
    i = 1
    while i < len(bounds) and len(bounds) < 5:
        if intervals[i] is not None:
            lo, hi = max(intervals[i][0], WINDOW[0]), min(intervals[i][1], WINDOW[1])
            if hi / lo > 2:
                n = min(int(np.ceil(np.log(hi / lo) / np.log(2))), 6 - len(bounds))
                for j in range(n - 1, 0, -1):
                    split(i, round(lo * (hi / lo) ** (j / n), 3))
                i += n - 1
        i += 1
    for i in range(1, len(bounds)):  # a place still free: beyond the window
        if len(bounds) < 5 and intervals[i] is not None:
            lo, hi = intervals[i]
            if lo >= WINDOW[1] and hi / lo > 2:
                split(i, round((lo * hi) ** 0.5, 2))
                break
    return bounds, intervals


def fit(z, lo, hi, a):
    """C, D of C l^3 - D l^4 for the range fitted on (lo, hi); atomic weight a.

    Minimax of the weighted relative deviation of C l^3 - D l^4 + sigma Z / a
    from CS_Total, as a linear programme in C, D and the bound t.  The ratio
    u = D hi / C is kept within [-0.3, 0.75] (the published rows lie within
    0.1 .. 0.7): on a short range the unconstrained fit turns into a
    near-cancellation of two large terms that four digits cannot carry.
    """
    lam = np.geomspace(lo * (1 + 5e-3), hi * (1 - 5e-3), NFIT)
    inside = (lam >= WINDOW[0]) & (lam <= WINDOW[1])
    scale = np.where(inside, 1.0, OUTSIDE) if inside.any() else np.ones(NFIT)
    tubes = [t for t in TUBES if lam[0] < t < lam[-1]]
    lam = np.concatenate([lam, tubes])
    scale = np.concatenate([scale, [AT_TUBES] * len(tubes)])
    y = np.array([cs_total(z, v) for v in lam])
    rest = 1 - klein_nishina(lam) * z / a / y  # share of C l^3 - D l^4
    g3, g4 = lam ** 3 / y, -lam ** 4 / y
    rows = np.vstack([np.column_stack([g3, g4, -scale]), np.column_stack([-g3, -g4, -scale]),
                      [[-0.75, hi, 0], [-0.3, -hi, 0]]])
    rhs = np.concatenate([rest, -rest, [0, 0]])
    res = linprog([0, 0, 1], A_ub=rows, b_ub=rhs, bounds=[(0, None), (None, None), (0, None)],
                  method="highs")
    if res.status != 0:
        sys.exit("Z = %d, %g .. %g A: %s" % (z, lo, hi, res.message))
    c, d = sig(res.x[0], 4), sig(res.x[1], 4)
    dev = np.abs((c * lam ** 3 - d * lam ** 4) / y - rest) / scale
    return c, d, float(np.max(dev))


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
            c, d, err = fit(z, *iv, weight(z))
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
            print("Z %2d range to %-8g weighted max deviation from CS_Total %.1f%%" % (z, e, 100 * err))
    with open(out, "w") as f:
        f.write("// Victoreen constants and atomic weights, one row per element Z = 1..83:\n")
        f.write("// {{C, D, e} x 5 ranges, A}; C lambda^3 - D lambda^4 in cm^2/g for a\n")
        f.write("// wavelength (angstrom) in the range below e; zeros: no such range.\n")
        f.write("// International Tables for X-ray Crystallography Vol. III (1962), p. 157ff\n")
        f.write("// for H, C, O, Fe, Cu, Mo, Ba, Pb; the other rows generated by\n")
        f.write("// tools/gen_victoreen.py: per range (bounded by the edges from EdgeEnergy,\n")
        f.write("// 10 A, and for V..Rh by 2.5 A and steps between), C and D such that\n")
        f.write("// C lambda^3 - D lambda^4 plus the Klein-Nishina term follows\n")
        f.write("// python3-xraylib %s CS_Total: minimax of the relative deviation, closest\n" % xl.__version__)
        f.write("// at 0.3..2.5 A and at the Cu, Mo, Ag K-alpha lines (python3-scipy %s\n" % scipy.__version__)
        f.write("// linprog); atomic weights from python3-cctbx tiny_pse.  Do not edit.\n")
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
