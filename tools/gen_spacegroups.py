#!/usr/bin/python3
"""Generate src/cryst/tables/spacegroups.inc, the 230-row space-group table.

For every space group 1..230 the table holds the Hermann-Mauguin symbol as
the listing prints it, the number of operators ns, the centrosymmetry flag
icent (1 centrosymmetric, 2 not) and the operator list: the first ns
coordinate triplets of the general position of International Tables for
Crystallography Vol. A, in their order, without the centring translations
(added to the atom list by bravai) and, for centrosymmetric groups, without
the operators that contain the inversion through the origin (implied by
icent).

Settings: monoclinic groups unique axis b, cell choice 1; origin choice 2
(inversion centre at the origin) for the rows marked "; origin at centre";
rhombohedral axes for the seven R groups; hexagonal axes for the other
trigonal and hexagonal groups.

Source of the operators: python3-ase, ase.spacegroup.Spacegroup(n, setting)
with setting 2 for the origin-choice-2 rows and the R rows, setting 1
otherwise; its `rotations`/`translations` are exactly the non-centring,
non-inversion half in International Tables order.  The operator lists
written out below under REFERENCE (taken from International Tables) are
checked against ase and, where they are complete, they are what the table
stores.

Translations are stored as six-decimal fractions (0, 0.25, 0.5, 0.75,
0.166666, 0.333333, 0.666666, 0.833333); the table of sg_row() snaps them
to the single-precision values of the exact fractions when it is built.

Usage: gen_spacegroups.py [output]   (default ../src/cryst/tables/spacegroups.inc)
The output depends only on the installed ase version: running it twice gives
the same file.
"""
import os
import subprocess
import sys
from fractions import Fraction

from ase import __version__ as ase_version
from ase.spacegroup import Spacegroup

# Symbols as printed in the listing (stored blank-padded to 30 characters).
SYMBOLS = [
    "P 1", "P -1", "P 1 2 1", "P 1 21 1", "C 1 2 1",
    "P 1 m 1", "P 1 c 1", "C 1 m 1", "C 1 c 1", "P 1 2/m 1",
    "P 1 21/m 1", "C 1 2/m 1", "P 1 2/c 1", "P 1 21/c 1", "C 1 2/c 1",
    "P 2 2 2", "P 2 2 21", "P 21 21 2", "P 21 21 21", "C 2 2 21",
    "C 2 2 2", "F 2 2 2", "I 2 2 2", "I 21 21 21", "P m m 2",
    "P m c 21", "P c c 2", "P m a 2", "P c a 21", "P n c 2",
    "P m n 21", "P b a 2", "P n a 21", "P n n 2", "C m m 2",
    "C m c 21", "C c c 2", "A m m 2", "A b m 2", "A m a 2",
    "A b a 2", "F m m 2", "F d d 2", "I m m 2", "I b a 2",
    "I m a 2", "P m m m", "P n n n ; origin at centre", "P c c m", "P b a n ; origin at centre",
    "P m m a", "P n n a", "P m n a", "P c c a", "P b a m",
    "P c c n", "P b c m", "P n n m", "P m m n ; origin at centre", "P b c n",
    "P b c a", "P n m a", "C m c m", "C m c a", "C m m m",
    "C c c m", "C m m a", "C c c a ; origin at centre", "F m m m", "F d d d ; origin at centre",
    "I m m m", "I b a m", "I b c a", "I m m a", "P 4",
    "P 41", "P 42", "P 43", "I 4", "I 41",
    "P -4", "I -4", "P 4/m", "P 42/m", "P 4/n   ; origin at centre",
    "P 42/n  ; origin at centre", "I 4/m", "I 41/a  ; origin at centre", "P 4 2 2", "P 4 21 2",
    "P 41 2 2", "P 41 21 2", "P 42 2 2", "P 42 21 2", "P 43 2 2",
    "P 43 21 2", "I 4 2 2", "I 41 2 2", "P 4 m m", "P 4 b m",
    "P 42 c m", "P 42 n m", "P 4 c c", "P 4 n c", "P 42 m c",
    "P 42 b c", "I 4 m m", "I 4 c m", "I 41 m d", "I 41 c d",
    "P -4 2 m", "P -4 2 c", "P -4 21 m", "P -4 21 c", "P -4 m 2",
    "P -4 c 2", "P -4 b 2", "P -4 n 2", "I -4 m 2", "I -4 c 2",
    "I -4 2 m", "I -4 2 d", "P 4/m m m", "P 4/m c c", "P 4/n b m ; origin at centre",
    "P 4/n n c ; origin at centre", "P 4/m b m", "P 4/m n c", "P 4/n m m ; origin at centre", "P 4/n c c ; origin at centre",
    "P 42/m m c", "P 42/m c m", "P 42/n b c ; origin at centre", "P 42/n n m ; origin at centre", "P 42/m b c",
    "P 42/m n m", "P 42/n m c ; origin at centre", "P 42/n c m ; origin at centre", "I 4/m m m", "I 4/m c m",
    "I 41/a m d ; origin at centre", "I 41/a c d ; origin at centre", "P 3", "P 31", "P 32",
    "R 3  ; rhombohedral axes", "P -3", "R -3 ; rhombohedral axes", "P 3 1 2", "P 3 2 1",
    "P 31 1 2", "P 31 2 1", "P 32 1 2", "P 32 2 1", "R 3 2 ; rhombohedral axes",
    "P 3 m 1", "P 3 1 m", "P 3 c 1", "P 3 1 c", "R 3 m ; rhombohedral axes",
    "R 3 c ; rhombohedral axes", "P -3 1 m", "P -3 1 c", "P -3 m 1", "P -3 c 1",
    "R -3 m ; rhombohedral axes", "R -3 c ;rhombohedral axes", "P 6", "P 61", "P 65",
    "P 62", "P 64", "P 63", "P -6", "P 6/m",
    "P 63/m", "P 6 2 2", "P 61 2 2", "P 65 2 2", "P 62 2 2",
    "P 64 2 2", "P 63 2 2", "P 6 m m", "P 6 c c", "P 63 c m",
    "P 63 m c", "P -6 m 2", "P -6 c 2", "P -6 2 m", "P -6 2 c",
    "P 6/m m m", "P6/m c c", "P 63/m c m", "P 63/m m c", "P 2 3",
    "F 2 3", "I 2 3", "P 21 3", "I 21 3", "P m -3",
    "P n -3 ; origin at centre", "F m -3", "F d -3 ; origin at centre", "I m -3", "P a -3",
    "I a -3", "P 4 3 2", "P 42 3 2", "F 4 3 2", "F 41 3 2",
    "I 4 3 2", "P 43 3 2", "P 41 3 2", "I 41 3 2", "P -4 3 m",
    "F -4 3 m", "I -4 3 m", "P -4 3 n", "F -4 3 c", "I -4 3 d",
    "P m -3 m", "P n -3 n ; origin at centre", "P m -3 n", "P n -3 m ; origin at centre", "F m -3 m",
    "F m -3 c", "F d -3 m ; origin at centre", "F d -3 c ; origin at centre", "I m -3 m", "I a -3 d",
]

# Operator count by row range.
NS_RANGES = [(1, 2, 1), (3, 15, 2), (16, 88, 4), (89, 142, 8), (143, 148, 3),
             (149, 176, 6), (177, 206, 12), (207, 230, 24)]

# Centrosymmetric rows.
CENTRO = ({2} | set(range(10, 16)) | set(range(47, 75)) | set(range(83, 89))
          | set(range(123, 143)) | {147, 148} | set(range(162, 168)) | {175, 176}
          | set(range(191, 195)) | set(range(200, 207)) | set(range(221, 231)))

# Operator lists of International Tables, Vol. A (translation written first).
# (row, complete?, operators)
REFERENCE = [
    (4, True, "x, y, z; -x, 1/2+y, -z"),
    (14, True, "x, y, z; -x, 1/2+y, 1/2-z"),
    (19, True, "x, y, z; 1/2-x, -y, 1/2+z; -x, 1/2+y, 1/2-z; 1/2+x, 1/2-y, -z"),
    (88, True, "x, y, z; 1/2-x, -y, 1/2+z; 3/4-y, 1/4+x, 1/4+z; 3/4+y, 3/4-x, 3/4+z"),
    (89, True, "x, y, z; -x, -y, z; -y, x, z; y, -x, z; "
               "-x, y, -z; x, -y, -z; y, x, -z; -y, -x, -z"),
    (146, True, "x, y, z; z, x, y; y, z, x"),
    (161, True, "x, y, z; z, x, y; y, z, x; 1/2+y, 1/2+x, 1/2+z; "
                "1/2+x, 1/2+z, 1/2+y; 1/2+z, 1/2+y, 1/2+x"),
    (150, True, "x, y, z; -y, x-y, z; -x+y, -x, z; y, x, -z; x-y, -y, -z; -x, -x+y, -z"),
    (227, False, "x, y, z; 3/4-x, 1/4-y, 1/2+z; 1/4-x, 1/2+y, 3/4-z; 1/2+x, 3/4-y, 1/4-z"),
]

# Stored decimal form of each recognised fraction.
STORED = {Fraction(0): "0.0f", Fraction(1, 4): "0.25f", Fraction(1, 2): "0.5f",
          Fraction(3, 4): "0.75f", Fraction(1, 6): "0.166666f",
          Fraction(1, 3): "0.333333f", Fraction(2, 3): "0.666666f",
          Fraction(5, 6): "0.833333f"}


def ns_of(n):
    for lo, hi, v in NS_RANGES:
        if lo <= n <= hi:
            return v
    raise ValueError(n)


def parse_coord(text):
    """'1/2-x' -> ([-1, 0, 0], Fraction(1, 2))."""
    text = text.replace(" ", "")
    coef = [0, 0, 0]
    shift = Fraction(0)
    i = 0
    while i < len(text):
        sign = 1
        if text[i] in "+-":
            sign = -1 if text[i] == "-" else 1
            i += 1
        j = i
        while j < len(text) and text[j] not in "+-":
            j += 1
        term = text[i:j]
        if term in ("x", "y", "z"):
            coef["xyz".index(term)] += sign
        else:
            shift += sign * Fraction(term)
        i = j
    return coef, shift % 1


def parse_ops(text):
    ops = []
    for op in text.split(";"):
        parts = [parse_coord(c) for c in op.split(",")]
        assert len(parts) == 3, op
        ops.append(([p[0] for p in parts], [p[1] for p in parts]))
    return ops


def ase_ops(n, setting):
    sg = Spacegroup(n, setting)
    ops = []
    for r, t in zip(sg.rotations, sg.translations):
        rot = [[int(v) for v in row] for row in r]
        tr = [Fraction(float(v)).limit_denominator(12) % 1 for v in t]
        for v, f in zip(t, tr):
            assert abs(float(v) % 1 - float(f)) < 1e-9 or abs(float(v) % 1 - 1) < 1e-9, (n, t)
        ops.append((rot, tr))
    return sg, ops


def package_version():
    try:
        return subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "python3-ase"],
                              capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "..", "src", "cryst", "tables", "spacegroups.inc")
    assert len(SYMBOLS) == 230 and all(len(s) <= 30 for s in SYMBOLS)
    ref = {n: (complete, parse_ops(text)) for n, complete, text in REFERENCE}

    rows = []
    for n in range(1, 231):
        sym = SYMBOLS[n - 1]
        setting = 2 if ("origin at centre" in sym or sym.startswith("R")) else 1
        sg, ops = ase_ops(n, setting)
        ns = ns_of(n)
        if len(ops) != ns:
            sys.exit("row %d: ase gives %d operators, expected %d" % (n, len(ops), ns))
        if bool(sg.centrosymmetric) != (n in CENTRO):
            sys.exit("row %d: centrosymmetry flag differs from ase" % n)
        if sg.symbol[0] != sym[0]:
            sys.exit("row %d: centring letter %r differs from ase %r" % (n, sym[0], sg.symbol))
        if n in ref:
            complete, rops = ref[n]
            if ops[:len(rops)] != rops:
                if not complete:
                    sys.exit("row %d: ase operators differ from the reference list" % n)
                print("row %d: ase operators replaced by the reference list" % n,
                      file=sys.stderr)
                ops = rops
        for rot, tr in ops:
            for f in tr:
                if f not in STORED:
                    sys.exit("row %d: translation %s not representable" % (n, f))
        rows.append((n, sym, ns, 1 if n in CENTRO else 2, ops))

    lines = []
    w = lines.append
    w("// Space-group table: groups 1..230 of International Tables for Crystallography Vol. A.")
    w("// GENERATED by tools/gen_spacegroups.py -- do not edit; run `make tables`.")
    w("// Source: python3-ase %s (Debian package %s), ase.spacegroup.Spacegroup(n, setting):"
      % (ase_version, package_version()))
    w("//   setting 2 (origin choice 2, rhombohedral axes) for the rows marked")
    w("//   \"; origin at centre\" and the seven R groups, setting 1 otherwise (monoclinic")
    w("//   unique axis b, cell choice 1; hexagonal axes).  Operators: its rotations and")
    w("//   translations, i.e. the general position in International Tables order without")
    w("//   centring translations and, for centrosymmetric groups, without the inversion")
    w("//   half; checked against the operator lists of rows 4, 14, 19, 88, 89, 146, 150,")
    w("//   161 and the first four of 227 as printed in International Tables.")
    w("// Translations are six-decimal fractions; sg_row() snaps them to exact fractions.")
    w("//")
    w("// sg_ops[i]  = {{r11, r12, r13, r21, r22, r23, r31, r32, r33}, {t1, t2, t3}}:")
    w("//              new coordinate j = r(j,1) x + r(j,2) y + r(j,3) z + t(j).")
    w("// sg_rows[n-1] = {symbol, ns, icent, index of the row's first operator in sg_ops}.")
    w("")
    w("constexpr SgOp sg_ops[] = {")
    first = []
    count = 0
    for n, sym, ns, icent, ops in rows:
        first.append(count)
        w("    // %d %s" % (n, sym))
        for rot, tr in ops:
            r = ", ".join("%2d" % v for row in rot for v in row)
            t = ", ".join(STORED[f] for f in tr)
            w("    {{%s}, {%s}}," % (r, t))
            count += 1
    w("};")
    w("")
    w("constexpr SgRow sg_rows[230] = {")
    for (n, sym, ns, icent, ops), f in zip(rows, first):
        w('    {"%s", %d, %d, %d},  // %d' % (sym.ljust(30), ns, icent, f, n))
    w("};")
    text = "\n".join(lines) + "\n"
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w") as fh:
        fh.write(text)
    print("wrote %s: 230 rows, %d operators" % (out, count), file=sys.stderr)


if __name__ == "__main__":
    main()
