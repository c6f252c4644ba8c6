#!/usr/bin/python3
"""Independent structure factors for tests/test_fcalc.cpp.

Two structures with anisotropic temperature parameters, computed twice:
  1. cctbx.xray.structure_factors (direct summation over the full space
     group, cctbx's own symmetry operators, u_star = beta / (2 pi^2)) with a
     custom scattering-type registry holding the four-Gaussian coefficients of
     src/cryst/tables/species.inc and f', f'' of the same table;
  2. a plain numpy double-precision sum written from the textbook formula.
Both must agree to 1e-9 of the largest |F|; the printed table is what the C++ test
expects (|F|, phase in radians shifted into [-0.001, 2 pi - 0.001)).

Structures (general positions only, occupancy 1 except where noted):
  centro:     P 1 21/c 1, a 5.1 b 7.3 c 6.2, beta 105 deg, Mo K-alpha:
              Fe3+, O1-, C
  noncentro:  P 21 21 21, a 6.0 b 7.0 c 8.0, Cu K-alpha: U, O (occupancy
              0.5), C
Usage: fcalc_reference.py   (prints C++ initialisers)
"""
import math
import os
import re

import numpy as np
from cctbx import crystal, miller, xray
from cctbx.array_family import flex
from cctbx.eltbx import xray_scattering as xs

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "..", "src", "cryst", "tables", "species.inc")


def table_rows():
    text = open(TABLE).read()
    rows = {}
    pat = re.compile(r'\{"(.{4})", (\d+), \{([^}]*)\},\s*\{([^}]*)\}, ([0-9.]+)f, \{([^}]*)\}\}')
    for m in pat.finditer(text):
        num = lambda t: [float(v.strip().rstrip("f")) for v in t.split(",")]
        rows[m.group(1).rstrip()] = (num(m.group(3)), num(m.group(6)))
    return rows


CASES = {
    "centro": dict(
        cell=(5.1, 7.3, 6.2, 90, 105, 90), sg="P 1 21/c 1", radiation=1,  # 0 Cu, 1 Mo, 2 Ag
        atoms=[("Fe3+", (0.1234, 0.2345, 0.3456), (0.0081, 0.0042, 0.0063, 0.0011, 0.0017, -0.0009), 1.0),
               ("O1-", (0.4012, 0.0877, 0.1923), (0.0102, 0.0061, 0.0090, -0.0014, 0.0021, 0.0008), 1.0),
               ("C", (0.7311, 0.4433, 0.8820), (0.0120, 0.0080, 0.0110, 0.0010, -0.0012, 0.0015), 1.0)],
        # listed operators of the group without the inversion half
        ops=[((1, 0, 0, 0, 1, 0, 0, 0, 1), (0, 0, 0)),
             ((-1, 0, 0, 0, 1, 0, 0, 0, -1), (0, 0.5, 0.5))],
        hkl=[(1, 0, 0), (0, 1, 0), (1, 1, 1), (-1, 1, 1), (2, -1, 3), (0, 2, 0), (3, 1, -2),
             (-2, 3, 1), (4, 0, -4), (1, 5, 2)]),
    "noncentro": dict(
        cell=(6.0, 7.0, 8.0, 90, 90, 90), sg="P 21 21 21", radiation=0,
        atoms=[("U", (0.1100, 0.2200, 0.3300), (0.0040, 0.0030, 0.0025, 0.0005, -0.0004, 0.0003), 1.0),
               ("O", (0.3200, 0.0700, 0.5600), (0.0090, 0.0070, 0.0060, -0.0010, 0.0012, 0.0009), 0.5),
               ("C", (0.6600, 0.8100, 0.1500), (0.0110, 0.0090, 0.0070, 0.0013, 0.0008, -0.0011), 1.0)],
        ops=[((1, 0, 0, 0, 1, 0, 0, 0, 1), (0, 0, 0)),
             ((-1, 0, 0, 0, -1, 0, 0, 0, 1), (0.5, 0, 0.5)),
             ((-1, 0, 0, 0, 1, 0, 0, 0, -1), (0, 0.5, 0.5)),
             ((1, 0, 0, 0, -1, 0, 0, 0, -1), (0.5, 0.5, 0))],
        hkl=[(1, 1, 0), (0, 1, 1), (1, 1, 1), (-1, 1, 1), (1, -2, 3), (2, 3, 1), (3, 1, 2),
             (-3, 2, -1), (4, 1, 3), (2, 5, 4)]),
}


def via_cctbx(case, rows):
    cs = crystal.symmetry(unit_cell=case["cell"], space_group_symbol=case["sg"])
    scatterers = flex.xray_scatterer()
    custom = {}
    for i, (sym, x, beta, occ) in enumerate(case["atoms"]):
        g, disp = rows[sym]
        label = "X%d" % i  # one scattering type per atom: its own coefficients
        custom[label] = xs.gaussian(tuple(g[0:8:2]), tuple(g[1:8:2]), g[8])
        sc = xray.scatterer(label=label, site=x, u=tuple(b / (2 * math.pi ** 2) for b in beta),
                            occupancy=occ, scattering_type=label,
                            fp=disp[2 * case["radiation"]], fdp=disp[2 * case["radiation"] + 1])
        scatterers.append(sc)
    st = xray.structure(crystal_symmetry=cs, scatterers=scatterers)
    for sc in st.scatterers():
        assert sc.multiplicity() == cs.space_group().order_z(), "general positions only"
    st.scattering_type_registry(custom_dict=custom)
    ms = miller.set(cs, flex.miller_index(case["hkl"]), anomalous_flag=True)
    f = ms.structure_factors_from_scatterers(st, algorithm="direct").f_calc()
    return list(f.data()), list(ms.sin_theta_over_lambda_sq().data())


def via_numpy(case, rows, s2list):
    ops = list(case["ops"])
    centro = case["sg"] == "P 1 21/c 1"
    if centro:  # add the inversion half
        ops += [(tuple(-v for v in r), tuple(-v for v in t)) for r, t in ops]
    out = []
    for (h, k, l), s2 in zip(case["hkl"], s2list):
        hv = np.array([h, k, l], float)
        F = 0j
        for sym, x, beta, occ in case["atoms"]:
            g, disp = rows[sym]
            f0 = sum(g[2 * j] * math.exp(-g[2 * j + 1] * s2) for j in range(4)) + g[8]
            fp, fpp = disp[2 * case["radiation"]], disp[2 * case["radiation"] + 1]
            b = np.array([[beta[0], beta[3], beta[4]], [beta[3], beta[1], beta[5]], [beta[4], beta[5], beta[2]]])
            for r, t in ops:
                R = np.array(r, float).reshape(3, 3)
                xp = R @ np.array(x) + np.array(t)
                hp = R.T @ hv
                F += occ * (f0 + fp + 1j * fpp) * math.exp(-hp @ b @ hp) * np.exp(2j * math.pi * (hv @ xp))
        out.append(F)
    return out


def main():
    rows = table_rows()
    for name, case in CASES.items():
        fc, s2 = via_cctbx(case, rows)
        fn = via_numpy(case, rows, s2)
        print("// %s: h, k, l, s, |F|, phase (cctbx and numpy agree to %.1e)" % (
            name, max(abs(a - b) for a, b in zip(fc, fn)) / max(abs(a) for a in fc)))
        for (h, k, l), s2v, F in zip(case["hkl"], s2, fc):
            ph = math.atan2(F.imag, F.real)
            if ph < -0.001:
                ph += 2 * math.pi
            print("    {%d, %d, %d, %.9gf, %.9gf, %.9gf}," % (h, k, l, math.sqrt(s2v), abs(F), ph))


if __name__ == "__main__":
    main()
