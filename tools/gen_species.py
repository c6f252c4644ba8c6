#!/usr/bin/python3
"""Generates src/cryst/tables/species.inc, the atomic species table of upform.

Every row: 4-character symbol, atomic number, the four-Gaussian fit of f0
(a1 b1 a2 b2 a3 b3 a4 b4 c), the high-angle fit
ln f0 = h0 + h1 s + h2 s^2/10 + h3 s^3/100, the switch-over value s0 of
sin(theta)/lambda between the two fits, and f', f'' for Cu, Mo and Ag K-alpha.

Sources (Debian packages, see the header written into the output):
  * four-Gaussian coefficients: cctbx.eltbx.xray_scattering.it1992(label)
    (International Tables Vol. C, Table 6.1.1.4); our "H" is cctbx "Hiso",
    "Siv" is "Si", "Siva" is "Sival".
  * high-angle fit: least squares of ln f0 on s = 2.0, 2.1, ..., 6.0 against
    xray_scattering.n_gaussian_table_entry(neutral, 0, 6) (a fit of Vol. C,
    Table 6.1.1.1 up to s = 6), rounded to 5 significant digits; ions and
    valence forms carry the values of their neutral atom; "H" and "H1-" carry
    h0 = -100, h1 = h2 = h3 = 0.
  * f', f'': gemmi.cromer_liberman(z, energy) at 1.540598, 0.7093 and
    0.55942 Angstrom (E = 12398.4198 / lambda eV), for Np..Cf (beyond gemmi's
    tables) xraylib.Fi and -xraylib.Fii, rounded to 4 decimals; ions
    and valence forms carry the values of their neutral atom.
  * the rows quoted from International Tables in the program documentation
    (H, He, C, O1-, Fe3+, U) are stored exactly as quoted; their high-angle and
    dispersion values are carried by every row of the same element.

Output is deterministic: same packages, same file.
Usage: gen_species.py OUTPUT
"""
import re
import subprocess
import sys

import numpy as np
import gemmi
import xraylib
from cctbx.eltbx import xray_scattering as xs

SYMBOLS = """
H H1- He Li Li1+ Be Be2+ B C Cval N O O1- F F1- Ne Na Na1+ Mg Mg2+ Al Al3+ Siv
Siva Si4+ P S Cl Cl1- Ar K K1+ Ca Ca2+ Sc Sc3+ Ti Ti2+ Ti3+ Ti4+ V V2+ V3+ V5+
Cr Cr2+ Cr3+ Mn Mn2+ Mn3+ Mn4+ Fe Fe2+ Fe3+ Co Co2+ Co3+ Ni Ni2+ Ni3+ Cu Cu1+
Cu2+ Zn Zn2+ Ga Ga3+ Ge Ge4+ As Se Br Br1- Kr Rb Rb1+ Sr Sr2+ Y Y3+ Zr Zr4+ Nb
Nb3+ Nb5+ Mo Mo3+ Mo5+ Mo6+ Tc Ru Ru3+ Ru4+ Rh Rh3+ Rh4+ Pd Pd2+ Pd4+ Ag Ag1+
Ag2+ Cd Cd2+ In In3+ Sn Sn2+ Sn4+ Sb Sb3+ Sb5+ Te I I1- Xe Cs Cs1+ Ba Ba2+ La
La3+ Ce Ce3+ Ce4+ Pr Pr3+ Pr4+ Nd Nd3+ Pm Pm3+ Sm Sm3+ Eu Eu2+ Eu3+ Gd Gd3+ Tb
Tb3+ Dy Dy3+ Ho Ho3+ Er Er3+ Tm Tm3+ Yb Yb2+ Yb3+ Lu Lu3+ Hf Hf4+ Ta Ta5+ W W6+
Re Os Os4+ Ir Ir3+ Ir4+ Pt Pt2+ Pt4+ Au Au1+ Au3+ Hg Hg1+ Hg2+ Tl Tl1+ Tl3+ Pb
Pb2+ Pb4+ Bi Bi3+ Bi5+ Po At Rn Fr Ra Ra2+ Ac Ac3+ Th Th4+ Pa U U3+ U4+ U6+ Np
Np3+ Np4+ Np6+ Pu Pu3+ Pu4+ Pu6+ Am Cm Bk Cf
""".split()

# Symbols whose cctbx label differs.
CCTBX_LABEL = {"H": "Hiso", "Siv": "Si", "Siva": "Sival"}
# Valence forms and their element.
VALENCE = {"Cval": "C", "Siv": "Si", "Siva": "Si"}

# Species that switch to the high-angle fit at s = 1.5 instead of 2.0.
S0_15 = {"O1-", "F1-", "Sc3+", "Ti2+", "Ti3+", "Ti4+", "V3+"}

# Rows quoted from International Tables (decimal text exactly as quoted):
# 9 Gaussian values, 4 high-angle values, Cu f' f'', Mo f' f'', Ag f' f''.
QUOTED = {
    "H": ("0.489918 20.6593 0.262003 7.74039 0.196767 49.5519 0.049879 2.20159 0.001305",
          "-100 0 0 0", "0 0 0 0 0 0"),
    "He": ("0.8734 9.1037 0.6309 3.3568 0.3112 22.9276 0.178 0.9821 0.0064",
           "0.52543 -3.433 4.8007 -2.5476", "0 0 0 0 0 0"),
    "C": ("2.31 20.8439 1.02 10.2075 1.5886 0.5687 0.865 51.6512 0.2156",
          "1.7056 -1.5676 1.1893 -0.42715", "0.0181 0.0091 0.0033 0.0016 0.0015 0.0009"),
    "O1-": ("4.1916 12.8573 1.63969 4.17236 1.52673 47.0179 -20.307 -0.01404 21.9412",
            "1.3053 -0.83742 -0.16738 0.475", "0.0492 0.0322 0.0106 0.006 0.0056 0.0036"),
    "Fe3+": ("11.1764 4.6147 7.3863 0.3005 3.3948 11.6729 0.0724 38.5566 0.9707",
             "3.9979 -2.1108 3.9817 -2.7199", "-1.1336 3.1974 0.3463 0.8444 0.2886 0.5448"),
    "U": ("36.0228 0.5293 23.4128 3.3253 14.9491 16.0927 4.188 100.613 13.3966",
          "3.7665 -0.47542 0.1685 0.0506", "-4.3638 13.409 -9.6767 9.6646 -5.7225 10.6428"),
}

WAVELENGTHS = (1.540598, 0.7093, 0.55942)  # Cu, Mo, Ag K-alpha1 (Angstrom)


def element(sym):
    if sym in VALENCE:
        return VALENCE[sym]
    return re.sub(r"\d[+-]$", "", sym)


def lit(text):
    """C++ float literal from a decimal text."""
    t = text
    if "." not in t and "e" not in t:
        t += ".0"
    return t + "f"


def lit32(v):
    """Shortest decimal that gives the same single-precision number."""
    return lit(np.format_float_positional(np.float32(v), unique=True, trim="0"))


def sig5(v):
    return float(f"{v:.5g}")


def high_angle(el):
    if el == "H":
        return [-100.0, 0.0, 0.0, 0.0]
    g = xs.n_gaussian_table_entry(el, 0, 6).gaussian()
    s = np.arange(20, 61) / 10.0
    y = np.log([g.at_stol(v) for v in s])
    m = np.column_stack([np.ones_like(s), s, s * s / 10.0, s ** 3 / 100.0])
    coef = np.linalg.lstsq(m, y, rcond=None)[0]
    return [sig5(c) for c in coef]


def dispersion(z):
    out = []
    for lam in WAVELENGTHS:
        if z <= 92:
            fp, fpp = gemmi.cromer_liberman(z=z, energy=12398.4198 / lam)
        else:
            # gemmi's Cromer-Liberman tables end at U; the transuranium
            # elements take xraylib's anomalous scattering factors (xraylib
            # gives f'' with the opposite sign).
            e_kev = 12.3984198 / lam
            fp, fpp = xraylib.Fi(z, e_kev), -xraylib.Fii(z, e_kev)
        out += [round(fp, 4) + 0.0, round(fpp, 4) + 0.0]
    return out


def fmt_plain(v):
    return lit(repr(float(v)))


def version(pkg):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", pkg],
                          capture_output=True, text=True, check=True).stdout


def main():
    assert len(SYMBOLS) == 211 and len(set(SYMBOLS)) == 211
    # Values carried by every row of an element: taken from its quoted row
    # when there is one, else computed for the neutral atom.
    quoted_el = {element(k): k for k in QUOTED}
    rows = []
    for sym in SYMBOLS:
        el = element(sym)
        z = gemmi.Element(el).atomic_number
        if sym in QUOTED:
            gauss = [lit(t) for t in QUOTED[sym][0].split()]
        else:
            label = CCTBX_LABEL.get(sym, sym)
            e = xs.it1992(label)
            assert e.label() == label, (sym, e.label())
            f = e.fetch()
            a, b = f.array_of_a(), f.array_of_b()
            gauss = [lit32(v) for pair in zip(a, b) for v in pair] + [lit32(f.c())]
        if el in quoted_el:
            q = QUOTED[quoted_el[el]]
            high = [lit(t) for t in q[1].split()]
            disp = [lit(t) for t in q[2].split()]
        else:
            high = [fmt_plain(v) for v in high_angle(el)]
            disp = [fmt_plain(v) for v in dispersion(z)]
        if sym == "H1-":
            high = [lit(t) for t in "-100 0 0 0".split()]
        s0 = "1.5f" if sym in S0_15 else "2.0f"
        rows.append((sym, z, gauss, high, s0, disp))

    out = []
    out.append("// Atomic species table: generated by tools/gen_species.py, do not edit.")
    out.append("//")
    out.append("// Sources:")
    out.append(f"//   python3-cctbx {version('python3-cctbx')}: four-Gaussian f0 coefficients,")
    out.append("//     cctbx.eltbx.xray_scattering.it1992 (International Tables Vol. C,")
    out.append("//     Table 6.1.1.4); \"H\" = cctbx \"Hiso\", \"Siv\" = \"Si\", \"Siva\" = \"Sival\".")
    out.append("//     High-angle fit ln f0 = h0 + h1 s + h2 s^2/10 + h3 s^3/100: least squares")
    out.append("//     on s = 2.0 (0.1) 6.0 against n_gaussian_table_entry(neutral atom, 0, 6),")
    out.append("//     5 significant digits (after Vol. C, Table 6.1.1.5).")
    out.append(f"//   python3-gemmi {version('python3-gemmi')}: f', f'' from gemmi.cromer_liberman")
    out.append("//     at 1.540598, 0.7093, 0.55942 A (E = 12398.4198/lambda eV), 4 decimals")
    out.append("//     (after Vol. C, Table 4.2.6.8).")
    out.append(f"//   python3-xraylib {version('python3-xraylib')}: f', f'' for Np..Cf (Z 93..98,")
    out.append("//     beyond gemmi's tables): xraylib.Fi and -xraylib.Fii at the same energies.")
    out.append(f"//   python3-numpy {version('python3-numpy')}: least squares.")
    out.append("// Ions and valence forms carry the high-angle and dispersion values of their")
    out.append("// neutral atom; \"H\" and \"H1-\" have h0 = -100, h1 = h2 = h3 = 0. The rows H, He,")
    out.append("// C, O1-, Fe3+ and U are the published values as quoted (their high-angle and")
    out.append("// dispersion values hold for every row of the element). s0 = 1.5 for O1-, F1-,")
    out.append("// Sc3+, Ti2+, Ti3+, Ti4+, V3+, 2.0 otherwise.")
    out.append("//")
    out.append("// Row: symbol, z, {a1 b1 a2 b2 a3 b3 a4 b4 c}, {h0 h1 h2 h3}, s0,")
    out.append("//      {f'(Cu) f''(Cu) f'(Mo) f''(Mo) f'(Ag) f''(Ag)}")
    out.append(f"inline constexpr species_row species_table[{len(rows)}] = {{")
    for sym, z, gauss, high, s0, disp in rows:
        out.append(f'    {{"{sym:<4}", {z}, {{{", ".join(gauss)}}},')
        out.append(f'     {{{", ".join(high)}}}, {s0}, {{{", ".join(disp)}}}}},')
    out.append("};")
    with open(sys.argv[1], "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
