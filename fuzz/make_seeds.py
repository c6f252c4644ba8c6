#!/usr/bin/python3
"""Writes the seed corpora of the fuzz harnesses into tests/fuzz/<harness>/.

fuzz_job:    small valid (and a few broken) job files: the example, the
             end-to-end jobs, explicit symmetry, other wavelengths,
             synchrotron, measured files named, negative steps per degree.
fuzz_cad4:   selector byte + CAD-4 file (see fuzz/cases.hpp).
fuzz_hasyl4: selector byte + beamline file.
Run from anywhere: /usr/bin/python3 fuzz/make_seeds.py
"""
import os
import shutil

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fuzz")


def I(v, w):
    return str(v).rjust(w)


def F(v, w, d):
    return ("%.*f" % (d, v)).rjust(w)


def line(fields):
    t = []
    for col, txt in fields:
        a = col - 1
        if len(t) < a + len(txt):
            t += [" "] * (a + len(txt) - len(t))
        t[a:a + len(txt)] = list(txt)
    return "".join(t)


# ---------------------------------------------------------------- CAD-4
def cad4_psi(psi, n, counts, h=2, k=2, l=2):
    r = line([(11, I(h, 5)), (16, I(k, 5)), (21, I(l, 5)), (31, "**"), (33, F(psi, 7, 2)),
              (40, I(n, 4)), (44, F(10, 6, 0)), (50, F(1200, 7, 0)), (57, F(12, 6, 0))]) + "\n"
    r += line([(11, F(14.221, 8, 3))]) + "\n"
    for row in range(8):
        f = [(1, " " * 10)]
        for g in range(4):
            for i in range(3):
                f.append((12 + 13 * g + 4 * i, I(counts[row * 12 + g * 3 + i], 4)))
        r += line(f) + "\n"
    return r


def cad4_ref(h, k, l, flag, n, b1, c, b2, theta):
    r = line([(11, I(h, 5)), (16, I(k, 5)), (21, I(l, 5)), (27, flag), (31, "**"), (41, I(n, 3)),
              (44, F(b1, 6, 0)), (50, F(c, 7, 0)), (57, F(b2, 6, 0))]) + "\n"
    r += line([(11, F(theta, 8, 3))]) + "\n"
    for _ in range(8):
        r += line([(12, "   0   0   0"), (25, "   0   0   0")]) + "\n"
    return r


def cad4_seeds():
    steps = [12] * 48 + [13] * 48
    full = ("CAD-4 header line\n" + cad4_psi(-5.0, 2, steps) + cad4_psi(0.0, 2, [20] * 96) +
            cad4_psi(5.0, -2, steps) + cad4_ref(4, 0, 0, "I", 2, 100, 60000, 120, 34.56) +
            cad4_ref(2, 2, 0, "P", 2, 100, 6000, 100, 23.65) + cad4_ref(3, 1, 1, "I", 1, 80, 30000, 90, 28.07))
    return {
        "records.dat": "0" + full,
        "one-psi.dat": "0" + cad4_psi(0.0, 2, steps),
        "refs-only.dat": "0" + cad4_ref(4, 0, 0, "I", -2, 100, 60000, 120, 34.56),
        "outside.dat": "0" + cad4_psi(20.0, 2, steps),
        "list.obs": "1" + "2 2 2 14.221 -0.04 150.\n\n4,0,0,34.56,0.0,741.6\n2 2 2 14.221 9.96 90\n"
                          "3 1 1 28.07 0.0 500.\n2 2 2 14.221 12.0 10\n",
        "list-outside.obs": "1" + "2 2 2 14.221 40. 150.\n",
    }


# ---------------------------------------------------------------- beamline
def blocks(vals):
    r = ""
    for i in range(0, len(vals), 10):
        r += "".join(F(v, 8, 0) for v in vals[i:i + 10]) + "\n"
    return r


def hasy_rec(h, k, l, inten, code, P, tth, npts, t, psi, w, d, q):
    r = (I(h, 4) + I(k, 4) + I(l, 4) + F(inten, 9, 2) + F(0, 9, 2) + I(code, 3) + F(P, 8, 3) +
         F(tth, 8, 3) + F(0, 8, 3) * 3 + I(0, 7) + "\n")
    r += line([(21, I(npts, 3)), (24, F(0, 5, 1)), (29, F(t, 6, 2)), (35, F(psi, 7, 3)), (42, F(0, 8, 3)),
               (50, F(w, 8, 3)), (58, F(0, 8, 3) + F(0, 8, 3)), (74, I(0, 7))]) + "\n"
    r += F(0, 8, 1) * 3 + "\n"
    r += blocks(d) + blocks(q) + blocks([0] * npts)
    return r


def filter_block():
    s = line([(9, "Filter factors"), (25, F(2.5, 8, 3) + F(6.0, 8, 3) + F(15.0, 8, 3))]) + "\n"
    s += line([(9, "Dead times"), (25, F(1.0, 8, 3) + F(1.0, 8, 3) + F(0.0, 8, 3))]) + "\n"
    s += "        ignored\n"
    s += line([(9, "Monitor"), (25, F(1000, 8, 0))]) + "\n"
    return s


def hasyl4_seeds():
    n = 12
    recs = (hasy_rec(2, 2, 2, 150.0, 0, 0.9, 28.0, n, 2.0, -5.0, 1.0, [200] * n, [1000] * n) +
            hasy_rec(2, 2, 2, 180.0, 5, 0.9, 28.0, n, 2.0, 0.0, 1.0, [220] * n, [1000] * n) +
            hasy_rec(4, 0, 0, 90000.0, 1, 0.92, 52.4, n, 1.0, 0.0, 1.0, [5000] * n, [1000] * n) +
            hasy_rec(3, 1, 1, 50000.0, 0, 0.92, 43.6, n, 1.0, 0.0, 1.0, [5000] * n, [1000] * n) +
            hasy_rec(2, 2, 2, 160.0, 3, 0.9, 28.0, 23, 2.0, 5.0, 1.0, [210] * 23, [1000] * 23))
    full = "HASYLAB scan\n" + filter_block() + recs
    return {
        "constants-in-job.dat": "0" + full,
        "filter-block.dat": "2" + full,
        "no-constants.dat": "4" + recs,
        "one-psi.dat": "0" + hasy_rec(2, 2, 2, 150.0, 7, 0.9, 28.0, 3, 2.0, 0.0, 1.0, [200] * 3, [1000] * 3),
        "list.obs": "1" + "2 2 2 14.0 -5.0 150. 0.9\n2 2 2 14.0 0.0 180. 0.9\n"
                          "4 0 0 26.2 0.0 90000. 0.92\n3,1,1,21.8,0.0,50000.,0.92\n",
    }


# ---------------------------------------------------------------- jobs
SI = ("5.4309 5.4309 5.4309 90. 90. 90.\n", "227 1 1\nSiv     0.2547    0.3302\n"
      "1 0.0416667 0.125 0.125 0.125 0.0039 0.0039 0.0039 0. 0. 0.\n")
UB = "0.184133 0. 0.\n0. 0.184133 0.\n0. 0. 0.184133\n"


def job(title, radiation, beam, psi, crystal, primary, tail="", cell=SI[0]):
    return title + "\nfuzz.ps\n" + cell + radiation + "\n" + beam + "\n" + psi + "\n" + crystal + primary + "\n" + tail


def job_seeds():
    beam = "0.1 0.1 100. 10. 0.01"
    psi = "-30. 30. 10. 0 10. 0."
    seeds = {
        "si-cu-ub-cad4.job": job("Si 2 2 2 Cu, CAD-4 file", "Cu", beam, "-10. 10. 10. 0 10. 0.", SI[1],
                                 "2 2 2 0. 0. -1. 1.", UB + "scan.dat\n"),
        "si-cu-ub-list.job": job("Si 2 2 2 Cu, list file", "Cu", beam, "-10. 10. 10. 0 10. 0.", SI[1],
                                 "2 2 2 0. 0. -1. 1.", UB + "scan.obs\n"),
        "si-cu-ub-only.job": job("Si 2 2 2 Cu, matrix only", "Cu", beam, psi, SI[1], "2 2 2 0. 0. -1. 1.", UB),
        "si-negative-zsw.job": job("Si 2 2 2 Cu, negative steps", "Cu", beam, "-30. 30. -10. 0 10. 0.", SI[1],
                                   "2 2 2 0. 0. -1. 1."),
        "si-mo-fprim.job": job("Si 2 2 2 Mo, F given", "Mo", beam, "-180. 180. 2. 1 1. 0.", SI[1],
                               "2 2 2 1.5 30. -1. 1."),
        "si-ag.job": job("Si 4 0 0 Ag", "Ag", beam, "-45. 45. 5. 0 1. 100.", SI[1], "4 0 0 0. 0. -1. 1."),
        "si-synchrotron.job": job("Si 2 2 2 synchrotron", "1 1.2 5.4309 1 1 1 59.6", "0.01 0.01 100. 10. 0.01",
                                  "0. 360. 2. 0 10. 0.", SI[1], "2 2 2 0. 0. 10. 11."),
        "si-synchrotron2.job": job("Si 2 2 2 synchrotron, code 2", "2 0.9 3.1356 1 1 1 50.", "0.01 0.01 100. 10. 0.01",
                                   "-20. 20. 5. 0 10. 0.", SI[1], "2 2 2 0. 0. 10. 11."),
        "nacl-other.job": job("NaCl 2 0 0, two other wavelengths", "1.4 0.001 1. 1.41 0.001 0.5", beam,
                              "-20. 20. 5. 0 1. 0.",
                              "225 2 2\nNa      0.1       0.1\nCl      0.3       0.7\n"
                              "1 0.0208333 0. 0. 0. 0.01 0.01 0.01 0. 0. 0.\n"
                              "2 0.0208333 0.5 0.5 0.5 0.01 0.01 0.01 0. 0. 0.\n",
                              "2 0 0 0. 0. -1. 1.", cell="5.64 5.64 5.64 90 90 90\n"),
        "explicit-ops.job": job("Explicit operators, monoclinic cell", "Mo", beam, "-10. 10. 4. 0 1. 0.",
                                "231 2 2\n1 2\n0. 1 0 0  0. 0 1 0  0. 0 0 1\n0.5 -1 0 0  0.5 0 1 0  0. 0 0 -1\n"
                                "O          0         0\nFe2+       0         0\n"
                                "1 1. 0.1 0.2 0.3 0.005 0.005 0.005 0.001 0. 0.\n"
                                "2 0.5 0. 0. 0. 0.004 0.004 0.004 0. 0. 0.\n",
                                "1 1 0 0. 0. -1. 1.", cell="5.1 6.2 7.3 90 101.5 90\n"),
        "repeat-and-slash.job": job("Repeat counts, null values and a slash", "Cu", "2*0.1 100. 10. 0.01 /",
                                    "-30.,30.,10.,,10./", SI[1], "2 2 2 /"),
        "hexagonal.job": job("Hexagonal cell, R group", "Cu", beam, "-30. 30. 2. 0 10. 0.",
                             "167 1 1\nAl         0         0\n1 0.333333 0. 0. 0.352 0.003 0.003 0.003 0.0015 0. 0.\n",
                             "1 0 4 0. 0. -1. 1.", cell="4.76 4.76 12.99 90 90 120\n"),
    }
    with open(os.path.join(ROOT, "examples", "si222-cu.job")) as f:
        seeds["example-si222-cu.job"] = f.read()
    for name in sorted(os.listdir(os.path.join(ROOT, "tests", "e2e"))):
        if name.endswith(".job"):
            with open(os.path.join(ROOT, "tests", "e2e", name)) as f:
                seeds["e2e-" + name] = f.read()
    return seeds


def write(harness, seeds):
    d = os.path.join(OUT, harness)
    if os.path.isdir(d):
        shutil.rmtree(d)
    os.makedirs(d)
    for name, text in seeds.items():
        with open(os.path.join(d, name), "w") as f:
            f.write(text)


if __name__ == "__main__":
    write("fuzz_job", job_seeds())
    write("fuzz_cad4", cad4_seeds())
    write("fuzz_hasyl4", hasyl4_seeds())
