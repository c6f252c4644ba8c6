#!/usr/bin/python3
"""Generate src/cryst/tables/extinction.inc, the extinction factor y(x, theta).

Rows x = 0.0, 0.1, ..., 30.0 (301), columns theta = 0, 5, ..., 90 degrees
(19); values to three decimals, like the rows the program has always carried
(REFERENCE below), which are stored exactly as they are.

theta = 0.  The Laue-case integrated reflectivity of a sphere of radius r,
summed over the chords along the beam, with x = r / Lambda (Lambda the
extinction length):

    y(x) = int_0^1 rho * 1/2 int_0^{4 x sqrt(1 - rho^2)} J0(t) dt drho
           / int_0^1 rho * 2 x sqrt(1 - rho^2) drho,

with int_0^z J0 = z J0(z) + pi z/2 (J1(z) H0(z) - J0(z) H1(z)) (H: Struve
functions) and the outer integral by adaptive quadrature.  It reproduces
every reference value of that column.

theta > 0.  The ratio R(x, theta) = y(x, theta) / y(x, 0) is known at the
reference rows (R = 1 at theta = 0, where the reference values are the Laue
values rounded); it is interpolated shape-preservingly (PCHIP) first in theta
at every reference row (the full row x = 1.0 is used as it is), then in
ln x between the reference rows x = 0.1 ... 30.  Below x = 0.1, where
1 - y grows like x^2, R = 1 + (R(0.1) - 1) (x / 0.1)^2.

The generator checks the whole table: 0 < y <= 1, y = 1 at x = 0, every
column non-increasing with x, every row x <= 1 non-increasing and every row
x >= 2 non-decreasing with theta (the theta dependence reverses between x = 1
and 2), and the reference values unchanged.

Source: python3-scipy (scipy.special j0, j1, struve; scipy.integrate.quad;
scipy.interpolate.PchipInterpolator), Debian bookworm; the version is
written into the output.

Usage: gen_extinction.py [output]   (default ../src/cryst/tables/extinction.inc)
"""
import math
import sys

import numpy as np
import scipy
from scipy.integrate import quad
from scipy.interpolate import PchipInterpolator
from scipy.special import j0, j1, struve

XS = [0.1 * i for i in range(301)]
THETA = [5 * j for j in range(19)]
TH15 = [0, 15, 30, 45, 60, 75, 90]

REFERENCE = {  # x -> y at theta 0, 15, ..., 90
    0.0: [1, 1, 1, 1, 1, 1, 1],
    0.1: [0.992, 0.992, 0.991, 0.989, 0.988, 0.987, 0.986],
    0.5: [0.82, 0.813, 0.793, 0.763, 0.734, 0.713, 0.706],
    1.0: [0.47, 0.46, 0.438, 0.424, 0.421, 0.421, 0.421],
    2.0: [0.183, 0.192, 0.217, 0.23, 0.241, 0.25, 0.253],
    3.0: [0.125, 0.129, 0.142, 0.16, 0.172, 0.182, 0.185],
    5.0: [0.074, 0.079, 0.09, 0.101, 0.112, 0.12, 0.123],
    10.0: [0.038, 0.04, 0.046, 0.054, 0.061, 0.067, 0.07],
    20.0: [0.019, 0.02, 0.024, 0.029, 0.034, 0.037, 0.039],
    30.0: [0.012, 0.014, 0.016, 0.02, 0.023, 0.026, 0.028],
}
ROW_1_0 = [0.47, 0.469, 0.465, 0.46, 0.453, 0.445, 0.438, 0.431, 0.427, 0.424,
           0.422, 0.421, 0.421, 0.421, 0.421, 0.421, 0.421, 0.421, 0.421]
ROW_1_1_THETA0 = 0.409


def int_j0(z):
    return z * j0(z) + 0.5 * math.pi * z * (j1(z) * struve(0, z) - j0(z) * struve(1, z))


def laue(x):
    if x == 0:
        return 1.0
    num = quad(lambda rho: rho * 0.5 * int_j0(4 * x * math.sqrt(1 - rho * rho)),
               0, 1, epsabs=0, epsrel=1e-12, limit=500)[0]
    return num / (2 * x / 3)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "../src/cryst/tables/extinction.inc"
    y0 = np.array([laue(x) for x in XS])
    # Ratio to the theta = 0 column at the reference rows, all 19 columns.
    ref_x = [x for x in sorted(REFERENCE) if x > 0]
    ratio = {}
    for x in ref_x:
        i = int(round(10 * x))
        if x == 1.0:
            rr = np.array(ROW_1_0) / y0[i]
        else:
            r7 = np.array(REFERENCE[x]) / y0[i]
            r7[0] = 1.0  # the column theta = 0 is the Laue formula itself
            rr = PchipInterpolator(TH15, r7)(THETA)
        rr[0] = 1.0
        ratio[x] = rr
    lx = np.log(ref_x)
    table = np.empty((301, 19))
    for j in range(19):
        col = PchipInterpolator(lx, [ratio[x][j] for x in ref_x])
        for i, x in enumerate(XS):
            if i == 0:
                r = 1.0
            elif x < 0.1 - 1e-9:
                r = 1 + (ratio[0.1][j] - 1) * (x / 0.1) ** 2
            else:
                r = float(col(math.log(x)))
            table[i, j] = y0[i] * r
    y = np.round(table, 3)
    # Reference values exactly as they are (they agree with the rounded
    # table wherever the theta = 0 Laue column or the interpolation hits
    # them; a difference means the method is wrong).
    checks = [(x, th, v) for x, vals in REFERENCE.items() for th, v in zip(TH15, vals)]
    checks += [(1.0, th, v) for th, v in zip(THETA, ROW_1_0)]
    checks += [(1.1, 0, ROW_1_1_THETA0)]
    for x, th, v in checks:
        i, j = int(round(10 * x)), th // 5
        if abs(y[i, j] - v) > 1e-9:
            sys.exit("reference y(%g, %d) = %g, table %.5f" % (x, th, v, table[i, j]))
        y[i, j] = v
    # Properties of the whole table.
    if not (np.all(y > 0) and np.all(y <= 1) and np.all(y[0] == 1)):
        sys.exit("extinction factor outside (0, 1]")
    if np.any(np.diff(y, axis=0) > 0):
        sys.exit("a column rises with x")
    for i, x in enumerate(XS):
        d = np.diff(y[i])
        if x <= 1.0 + 1e-9 and np.any(d > 0):
            sys.exit("row x = %g rises with theta" % x)
        if x >= 2.0 - 1e-9 and np.any(d < 0):
            sys.exit("row x = %g falls with theta" % x)
    with open(out, "w") as f:
        f.write("// Extinction factor y: extinction_y[row][column], rows x = 0.0, 0.1,\n")
        f.write("// ..., 30.0, columns theta = 0, 5, ..., 90 degrees; three decimals.\n")
        f.write("// Generated by tools/gen_extinction.py (python3-scipy %s): theta = 0 from\n"
                % scipy.__version__)
        f.write("// the Laue-case integrated reflectivity of a sphere summed over the chords\n")
        f.write("// along the beam; the other columns by shape-preserving (PCHIP)\n")
        f.write("// interpolation, in theta and in ln x, of the ratio to that column through\n")
        f.write("// the published rows x = 0.1, 0.5, 1, 2, 3, 5, 10, 20, 30, which are\n")
        f.write("// stored as published.  Do not edit by hand.\n")
        f.write("inline constexpr float extinction_y[301][19] = {\n")
        for i, row in enumerate(y):
            f.write("    {" + ", ".join(("%.3f" % v) + "f" for v in row) + "},  // %.1f\n" % XS[i])
        f.write("};\n")


if __name__ == "__main__":
    main()
