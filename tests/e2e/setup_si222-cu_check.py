#!/usr/bin/python3
"""Independent check of the set-up part of the silicon 2 2 2 listing.

Usage: setup_si222-cu_check.py LISTING

Recomputes, in double precision and from outside sources, every number
that the listing prints between the banner and the time report after the
I0 estimate, and compares them line by line:

  - cell, reciprocal cell and volumes from a = 5.4309 (cubic);
  - the 24 operators of F d -3 m (origin choice 2) against gemmi's
    general position, centring and inversion removed;
  - f0 of Si from the four-Gaussian coefficients of cctbx it1992 (exact
    below s = 2), and from s = 2 on within 3 % of cctbx's n-Gaussian f0;
  - f', f'' of Si for Cu K-alpha1 from gemmi's Cromer-Liberman;
  - cell contents 4 (F) x 2 (inversion) x 24 x 0.0416667 = 8 atoms;
  - the four centring copies of the atom, U = beta / (2 pi^2 a*^2);
  - density 8 A / (N_A V); mu within 5 % of xraylib's total attenuation;
  - mu from f'': 2 r_e lambda / V x 8 f'';
  - I0 = 2.0e9 / 100, sample volume 4/3 pi (0.1 mm)^3.
Exits 1 on the first mismatch, naming the line.
"""
import math
import sys

import gemmi
import xraylib
from cctbx.eltbx import xray_scattering

a = 5.4309
lam = 1.540598
rk_um = 100.0
occ = 0.0416667
beta = 0.0039

lines = open(sys.argv[1]).read().split("\n")
pos = 0
failures = 0


def expect(text, what):
    global pos, failures
    if lines[pos] != text:
        print("MISMATCH line %d (%s):\n  got  %r\n  want %r" % (pos + 1, what, lines[pos], text))
        failures += 1
    pos += 1


def skip_to(prefix):
    global pos
    while not lines[pos].startswith(prefix):
        pos += 1


def number_near(line, start, width, value, rel, what):
    global failures
    got = float(line[start:start + width])
    if abs(got - value) > rel * abs(value):
        print("MISMATCH %s: %g, independent %g (tolerance %g %%)" % (what, got, value, rel * 100))
        failures += 1
    return got


# ---------------------------------------------------------------- banner, title
expect(" " * 30 + "****  ZELKA-99  ****", "banner")
expect(" " * 22 + "ZELKA project contributors", "banner")
expect("", "")
pos += 2  # date and time
expect("", "")
expect("", "")
expect(" " + "Silicon 2 2 2 with Cu K-alpha: Renninger's forbidden reflection".ljust(80), "title")
expect("", "")

# ---------------------------------------------------------------- space group
skip_to(" Space-group-Nr.   : 227")
expect(" Space-group-Nr.   : 227      Centrosymmetric     Space-group: " + "F d -3 m ; origin at centre".ljust(30),
       "space group line")
expect(" 24 symmetry operators:", "operator count")
ops_text = []
for _ in range(6):
    # four operators of 3 x 9 characters joined by ",", separated by ";  "
    ops_text += [lines[pos][32 * k:32 * k + 29] for k in range(4)]
    pos += 1
assert len(ops_text) == 24, ops_text


def parse_op(text):
    rows = []
    for field in text.split(","):
        tr = field[:3].strip()
        t = {"": 0.0, "1/4": 0.25, "1/2": 0.5, "3/4": 0.75}[tr]
        coeff = [0, 0, 0]
        for m, ch in enumerate("xyz"):
            f = field[3 + 2 * m:5 + 2 * m]
            if f.strip():
                assert f[1] == ch, (text, f)
                coeff[m] = 1 if f[0] == "+" else -1
        rows.append((tuple(coeff), t))
    return tuple(rows)


listed = {parse_op(t) for t in ops_text}
sg = gemmi.find_spacegroup_by_name("F d -3 m:2")
ref = set()
for op in sg.operations():
    rot = [[x // op.DEN for x in r] for r in op.rot]
    tra = [(t / op.DEN) % 1.0 for t in op.tran]
    ref.add(tuple((tuple(rot[j]), round(tra[j], 4)) for j in range(3)))


# The listing keeps one operator of each pair {R, -R} modulo centring:
# check that every listed operator is in the group and that the 24 with
# their inverses and the four centrings give all 192.
def canon(op):
    return tuple((r, round(t % 1.0, 4)) for r, t in op)


def compose_inv(op):
    return tuple((tuple(-c for c in r), (-t) % 1.0) for r, t in op)


def shifted(op, s):
    return tuple((r, (t + s[j]) % 1.0) for j, (r, t) in enumerate(op))


centrings = [(0, 0, 0), (0, 0.5, 0.5), (0.5, 0, 0.5), (0.5, 0.5, 0)]
full = set()
for op in listed:
    for o in (op, compose_inv(op)):
        for c in centrings:
            full.add(canon(shifted(o, c)))
if full != ref:
    print("MISMATCH operators: the 24 listed operators do not generate F d -3 m:2")
    failures += 1
if ops_text[0] != "   +x    ,     +y  ,       +z" or ops_text[1] != "3/4-x    ,1/4  -y  ,1/2    +z":
    print("MISMATCH operator order", ops_text[:2])
    failures += 1

# ---------------------------------------------------------------- lattice
skip_to(" Lattice constants input by the user:")
pos += 1
V = a ** 3
expect("%10.4f%10.4f%10.4f  %10.2f%10.2f%10.2f" % (a, a, a, 90, 90, 90), "cell")
expect(" Volume:%12.4f" % V, "volume")
expect("", "")
expect(" Reciprocal lattice constants:", "")
expect("%10.4f%10.4f%10.4f  %10.2f%10.2f%10.2f" % (1 / a, 1 / a, 1 / a, 90, 90, 90), "reciprocal cell")
expect(" Reciprocal volume:%12.6f" % (1 / V), "reciprocal volume")

# ---------------------------------------------------------------- Si scattering factor
skip_to(" Siv :")
expect(" Siv :  8 atoms with atomic number 14", "cell contents: 4 x 2 x 24 x %g = %g" % (occ, 4 * 2 * 24 * occ))
expect("", "")
E = 12398.4198 / lam
fp, fpp = gemmi.cromer_liberman(z=14, energy=E)
expect(" f':%8.4f     f'':%8.4f" % (fp, fpp), "f', f'' (gemmi Cromer-Liberman)")
pos += 3
gauss = xray_scattering.it1992("Si").fetch()
ngauss = xray_scattering.n_gaussian_table_entry("Si", 0, 6).gaussian()
values = []
for r in range(6):
    line = lines[pos]
    pos += 1
    for k in range(10):
        s = 0.1 * (10 * r + k)
        got = float(line[7 * k:7 * k + 7])
        if s < 2.0 - 1e-9:
            want = gauss.at_stol(s)
            if abs(got - want) > 0.0015:
                print("MISMATCH f0(%.1f) = %.3f, it1992 %.4f" % (s, got, want))
                failures += 1
        else:
            want = ngauss.at_stol(s)
            if abs(got - want) > 0.03 * want:
                print("MISMATCH f0(%.1f) = %.3f, n-gaussian %.4f" % (s, got, want))
                failures += 1
        values.append(got)
f000 = 8 * gauss.at_stol(0)
pos += 1
expect(" F000:%8.2f" % f000, "F000")

# ---------------------------------------------------------------- atoms
skip_to(" Atomic position and temperature parameters:")
pos += 1
u = beta / (2 * math.pi ** 2 * (1 / a) ** 2)
for x in [(0.125, 0.125, 0.125), (0.125, 0.625, 0.625), (0.625, 0.125, 0.625), (0.625, 0.625, 0.125)]:
    pos += 1
    line = lines[pos]
    got = (float(line[16:26]), float(line[26:36]), float(line[36:46]))
    if line[:16] != " Siv %9.6f  " % occ:
        print("MISMATCH atom line", repr(line))
        failures += 1
    if got not in [(0.125, 0.125, 0.125), (0.125, 0.625, 0.625), (0.625, 0.125, 0.625), (0.625, 0.625, 0.125)]:
        print("MISMATCH atom position", got)
        failures += 1
    pos += 1
    expect(" beta:" + "%10.6f" * 6 % (beta, beta, beta, 0, 0, 0), "beta")
    expect(" u   :" + "%10.6f" * 6 % (u, u, u, 0, 0, 0), "U = beta / (2 pi^2 a*^2)")

# ---------------------------------------------------------------- density, absorption
skip_to(" Density")
NA = 6.02214076e23
A = 28.0855
dens = 8 * A / (NA * V * 1e-24)
expect(" Density                                               :%10.3f g/cm -3" % dens, "density")
mu_xraylib = xraylib.CS_Total(14, E / 1000) * dens
number_near(lines[pos], 56, 10, mu_xraylib, 0.05, "mu against xraylib")
pos += 1
relv = 2.8179403e-5 * lam / V * 1e8  # r_e lambda / V in 1/cm
mu_disp = 2 * relv * 8 * fpp
line = lines[pos]
number_near(line, 56, 10, mu_disp, 2e-4, "mu from f''")
if line[:56] != " Linear absorption coefficient (dispersion correction) :" or line[66:] != " cm -1":
    print("MISMATCH dispersion line", repr(line))
    failures += 1
pos += 3

# ---------------------------------------------------------------- I0 estimate
expect(" Scale factor estimated from the incident intensity I0:", "")
expect(" I0 (counts * mm-2 * sec-1)        :0.2000E+08", "I0 = 2.0e9 / cm^2 / s")
vol_mm3 = 4 / 3 * math.pi * (rk_um / 1000) ** 3
mant, ex = ("%.3E" % vol_mm3).split("E")
expect(" Volume of the sample (mm-3)       :0.%sE%+03d      (Radius of the sample (mm):%10.4f )" % (
    mant.replace(".", ""), int(ex) + 1, rk_um / 1000), "sample volume")

print("%d mismatches; f0 0..5.9: %s" % (failures, " ".join("%.3f" % v for v in values[:3])))
sys.exit(1 if failures else 0)
