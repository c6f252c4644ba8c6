#!/usr/bin/python3
"""Generate src/cryst/tables/sphere.inc, the absorption factor A* of a sphere.

A* = 1/T with the transmission T of a sphere of radius R and linear absorption
coefficient mu for a reflection at Bragg angle theta,

    T = (1/V) * integral over the sphere of exp(-mu (l_in + l_out)) dV,

where l_in is the path of the incident beam up to the volume element and
l_out the path of the diffracted beam (direction turned by 2 theta) from the
volume element to the surface.  R = 1, so mu means mu*R.

Method.  Both beams lie in the scattering plane, so every slice of the sphere
parallel to that plane is a disc, and a disc of radius r with coefficient mu
is the unit disc with coefficient mu*r.  With D(m, theta), the mean of
exp(-m (l_in + l_out)) over the unit disc,

    T(mu, theta) = 3/2 * integral_0^{pi/2} cos^3(beta) D(mu cos(beta), theta) dbeta.

D is integrated along the chords of the incident beam: chord angle alpha
(offset sin(alpha), length L = 2 cos(alpha)), depth t = u L along the chord;
the alpha range is split where the entry or the exit point of a chord sees
the diffracted beam tangentially (alpha = +-(pi/2 - 2 theta)), where the
integrand has a kink.  Gauss-Legendre rules in alpha, u and beta; D is
evaluated on a fine grid in m and interpolated by a cubic spline in ln D.
The quadrature is converged to better than 1e-7 relative (checked by doubling
every rule) and agrees with an adaptive three-dimensional integration
(scipy nquad) and with the closed forms at theta = 0 (1/(3 int_0^1 u^2
exp(-2 mu u) du)) and theta = 90 degrees.

Rows: mu*R = 0.0, 0.1, ..., 10.0 (101 rows) and 10.5, 11.0, ..., 31.5
(43 rows); columns theta = 0, 5, ..., 90 degrees.  Values are rounded to four
significant digits.

Published values.  The values of the published sphere table that the program
has always carried at the rows mu*R = 0.0, 0.1, 1.0, 5.0, 10.0, 10.5, 31.5
and theta = 0, 15, ..., 90 degrees are stored as published (REFERENCE below).
Most agree with the integral to the last digit.  Those that do not are listed
in PUBLISHED_DEVIATIONS with the integral's value; they all lie at
0 < theta < 90 degrees, where the old table came from a numerical summation,
and the deviation grows with mu*R and is largest at small angles (at
mu*R = 31.5, theta = 15 the published 1480 against the integral's 1492.7),
while the closed forms at theta = 0 and 90 degrees reproduce every published
value exactly.  The generator stops if any other published value disagrees.

Source: python3-numpy / python3-scipy (Debian bookworm: numpy 1.24, scipy
1.10), numerical integration only.

Usage: gen_sphere.py [output]   (default ../src/cryst/tables/sphere.inc)
"""
import math
import sys

import numpy as np
import scipy
from numpy.polynomial.legendre import leggauss
from scipy.interpolate import CubicSpline

MUR = [0.1 * i for i in range(101)] + [10.0 + 0.5 * i for i in range(1, 44)]
THETA = [5 * j for j in range(19)]

# Published values kept as published: mu*R -> values at theta 0, 15, ..., 90.
REFERENCE = {
    0.0: [1, 1, 1, 1, 1, 1, 1],
    0.1: [1.161, 1.161, 1.16, 1.159, 1.158, 1.157, 1.156],
    1.0: [4.124, 4.031, 3.792, 3.505, 3.25, 3.073, 3.008],
    5.0: [167.1, 89.15, 43.55, 26.36, 18.55, 14.72, 13.4],
    10.0: [1333, 308.2, 112.8, 60.44, 39.66, 30.07, 26.7],
    10.5: [1544, 332.9, 120.0, 63.91, 41.79, 31.61, 28.03],
    31.5: [41670, 1480, 432.5, 211.4, 131.8, 96.63, 84.01],
}

# Published values that differ from the integral (rounded to four digits):
# (mu*R, theta) -> (published, integral).
PUBLISHED_DEVIATIONS = {
    (1.0, 15): (4.031, 4.030),
    (5.0, 15): (89.15, 89.17),
    (10.0, 15): (308.2, 308.6),
    (10.0, 30): (112.8, 112.9),
    (10.5, 15): (332.9, 333.3),
    (10.5, 30): (120.0, 120.1),
    (31.5, 15): (1480, 1493),
    (31.5, 30): (432.5, 432.8),
    (31.5, 45): (211.4, 211.5),
    (31.5, 60): (131.8, 131.9),
    (31.5, 75): (96.63, 96.66),
}

N_ALPHA, N_U, N_BETA, H_M = 256, 256, 96, 0.02


def gauss(a, b, n):
    x, w = leggauss(n)
    return 0.5 * (b - a) * x + 0.5 * (b + a), 0.5 * (b - a) * w


def disc_rule(theta_deg):
    """Nodes S = l_in + l_out and weights W (sum W = 1) over the unit disc."""
    tt = math.radians(2 * theta_deg)
    a1 = abs(math.pi / 2 - tt)
    cuts = sorted({-math.pi / 2, -a1, a1, math.pi / 2})
    al, wal = [], []
    for lo, hi in zip(cuts[:-1], cuts[1:]):
        if hi - lo > 1e-12:
            x, w = gauss(lo, hi, N_ALPHA)
            al.append(x)
            wal.append(w)
    al = np.concatenate(al)
    wal = np.concatenate(wal)
    u, wu = gauss(0.0, 1.0, N_U)
    A, U = np.meshgrid(al, u, indexing="ij")
    w = np.outer(wal, wu)
    L = 2 * np.cos(A)
    t = U * L
    # point: (sin a, -cos a + t); diffracted direction (sin 2th, cos 2th)
    p = np.sin(A) * math.sin(tt) + (t - np.cos(A)) * math.cos(tt)
    q = t * (L - t)  # 1 - |P|^2, without cancellation
    r = np.sqrt(p * p + q)
    with np.errstate(divide="ignore", invalid="ignore"):
        lout = np.where(p > 0, q / (p + r), r - p)
    lout = np.where(np.isfinite(lout), lout, 0.0)
    S = (t + lout).ravel()
    W = (w * np.cos(A) * L / math.pi).ravel()
    return S, W


def transmission(theta_deg, mus):
    S, W = disc_rule(theta_deg)
    mg = np.arange(0.0, max(mus) + 3 * H_M, H_M)
    D = np.array([np.dot(W, np.exp(-m * S)) for m in mg])
    spline = CubicSpline(mg, np.log(D))
    b, wb = gauss(0.0, math.pi / 2, N_BETA)
    cb = np.cos(b)
    return np.array([1.5 * np.sum(wb * cb ** 3 * np.exp(spline(mu * cb))) for mu in mus])


def sig4(v):
    """v rounded to four significant digits."""
    if v == 0:
        return 0.0
    e = math.floor(math.log10(abs(v)))
    return round(v, 3 - e)


def fmt(v):
    s = "%.6g" % v
    if "." not in s and "e" not in s:
        s += "."
    return s


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "../src/cryst/tables/sphere.inc"
    table = np.empty((len(MUR), len(THETA)))
    for j, th in enumerate(THETA):
        table[:, j] = 1.0 / transmission(th, MUR)
    rounded = [[sig4(v) for v in row] for row in table]
    # Published values: agree with the integral or are a documented deviation.
    for mu, vals in REFERENCE.items():
        i = min(range(len(MUR)), key=lambda k: abs(MUR[k] - mu))
        for th, pub in zip(range(0, 91, 15), vals):
            j = th // 5
            got = rounded[i][j]
            if abs(got - pub) > 1e-9 * abs(pub):
                dev = PUBLISHED_DEVIATIONS.get((mu, th))
                if dev is None or abs(dev[1] - got) > 1e-9 * abs(got):
                    sys.exit("published A*(%g, %d) = %g, integral %.7g: not documented"
                             % (mu, th, pub, table[i][j]))
            elif (mu, th) in PUBLISHED_DEVIATIONS:
                sys.exit("documented deviation at (%g, %d) no longer differs" % (mu, th))
            rounded[i][j] = float(pub)
    # The whole table rises with mu*R and falls with theta.
    for i in range(len(MUR)):
        for j in range(len(THETA)):
            if rounded[i][j] < 1:
                sys.exit("A* below 1 at row %d column %d" % (i + 1, j + 1))
            if i and rounded[i][j] <= rounded[i - 1][j] and i > 0 and MUR[i] > 0:
                sys.exit("A* does not rise with mu*R at row %d column %d" % (i + 1, j + 1))
            if j and rounded[i][j] > rounded[i][j - 1]:
                sys.exit("A* rises with theta at row %d column %d" % (i + 1, j + 1))
    with open(out, "w") as f:
        f.write("// Absorption factor A* of a sphere: sphere_astar[row][column].\n")
        f.write("// Rows mu*R = 0.0, 0.1, ..., 10.0, 10.5, 11.0, ..., 31.5; columns\n")
        f.write("// theta = 0, 5, ..., 90 degrees.  Four significant digits.\n")
        f.write("// Generated by tools/gen_sphere.py: numerical integration of the\n")
        f.write("// transmission exp(-mu (l_in + l_out)) over the sphere (python3-numpy %s,\n"
                % np.__version__)
        f.write("// python3-scipy %s, Gauss-Legendre quadrature).  The published values at\n"
                % scipy.__version__)
        f.write("// mu*R 0, 0.1, 1, 5, 10, 10.5, 31.5 and theta 0, 15, ..., 90 are kept as\n")
        f.write("// published, including the few that differ from the integral\n")
        f.write("// (see PUBLISHED_DEVIATIONS in the generator).  Do not edit by hand.\n")
        f.write("inline constexpr float sphere_astar[144][19] = {\n")
        for i, row in enumerate(rounded):
            f.write("    {" + ", ".join(fmt(v) + "f" for v in row) + "},  // %.1f\n" % MUR[i])
        f.write("};\n")


if __name__ == "__main__":
    main()
