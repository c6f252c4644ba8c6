#!/usr/bin/python3
"""Writes the measured-scan fixtures of the tests and the example measured file.

The files are synthetic: a silicon 2 2 2 psi-scan (background plus Gaussian
multiple-diffraction peaks at the psi positions the program calculates for
Cu K-alpha) and silicon reference reflections, written in the fixed column
layouts the readers expect:

  tests/mess/cad4-si222.dat     CAD-4 diffractometer layout
  tests/mess/cad4-si222.obs     list layout "h k l theta psi intensity"
  tests/mess/hasyl-si222.dat    HASYLAB beamline layout (with a Filter factors block)
  tests/mess/hasyl-si222.obs    list layout "h k l theta psi intensity P"
  examples/si222-cu-measured.dat  CAD-4 layout, psi -30..30 in steps of 0.2 degrees

Run from the top of the source tree: /usr/bin/python3 tests/mess/make_fixtures.py
The output is deterministic (fixed random seed).
"""
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))

# Peaks of the silicon 2 2 2 psi-scan with Cu K-alpha: psi (degrees), height (counts per second).
PEAKS = [(-29.95, 0.9), (-26.7, 0.3), (-19.7, 0.3), (-13.24, 0.45), (-11.81, 1.2), (-10.88, 0.55),
         (-5.73, 1.4), (5.73, 1.4), (10.88, 0.55), (11.81, 1.2), (13.24, 0.45), (19.7, 0.3),
         (26.7, 0.3), (29.95, 0.9)]
FWHM = 0.15
BACKGROUND = 0.3  # counts per second under the primary reflection


def scan_value(psi):
    s = FWHM / 2.3548
    return sum(h * math.exp(-0.5 * ((psi - p) / s) ** 2) for p, h in PEAKS)


def fnum(v, w):
    """A whole number as Fortran writes it in Fw.0: digits followed by a point."""
    return ('%d.' % round(v)).rjust(w)


# ----------------------------------------------------------------- CAD-4 layout

CAD4_RATE = 16.48


def cad4_mark(h, k, l, flag):
    return ' ' * 10 + '%5d%5d%5d' % (h, k, l) + ' ' + flag + '   ' + '**'


def cad4_profile_lines(counts):
    assert len(counts) == 96
    lines = []
    for row in range(8):
        c = counts[row * 12:(row + 1) * 12]
        groups = [''.join('%4d' % min(9999, max(0, x)) for x in c[g * 3:g * 3 + 3]) for g in range(4)]
        lines.append(' ' * 11 + ' '.join(groups))
    return lines


def cad4_psi_record(rng, psi, value, n, theta):
    """A psi-scan record whose 96 step counts give value counts per second."""
    total = value * 60.0 * n / CAD4_RATE          # sum of the 96 counts
    bg = BACKGROUND * 60.0 * n / CAD4_RATE / 96.0  # counts per step of the background
    peak = max(0.0, total - 96 * bg)
    counts = []
    for i in range(96):
        x = (i - 47.5) / 12.0
        mean = bg + peak * math.exp(-0.5 * x * x) / (12.0 * math.sqrt(2 * math.pi))
        counts.append(max(0, int(round(rng.gauss(mean, math.sqrt(mean) if mean > 0 else 0)))))
    b1 = sum(counts[:16])
    b2 = sum(counts[-16:])
    c = sum(counts)
    line1 = cad4_mark(2, 2, 2, ' ') + '%7.2f%4d' % (psi, n) + fnum(b1, 6) + fnum(c, 7) + fnum(b2, 6)
    line2 = ' ' * 10 + '%8.3f' % theta + '   ' + '%8.3f' % (2 * theta)
    return [line1, line2] + cad4_profile_lines(counts)


def cad4_ref_record(h, k, l, flag, n, net, theta):
    """A reference record with background B1 = B2 and peak C giving net counts per second."""
    b = 500
    c = round(net * 60.0 * abs(n) / CAD4_RATE + 2 * (2 * b))
    line1 = cad4_mark(h, k, l, flag) + ' ' * 8 + '%3d' % n + fnum(b, 6) + fnum(c, 7) + fnum(b, 6)
    line2 = ' ' * 10 + '%8.3f' % theta + '   ' + '%8.3f' % (2 * theta)
    return [line1, line2] + cad4_profile_lines([0] * 96)


# Silicon reference reflections, Cu K-alpha1: h k l, theta, net intensity (counts per second).
# The intensities make I0 come out near 2.0e9 counts / cm^2 / s.
CU_REFS = [(1, 1, 1, 14.221, 199.0), (2, 2, 0, 23.652, 152.0), (3, 1, 1, 28.063, 90.0),
           (4, 0, 0, 34.563, 90.0)]


def write_cad4(path, psis, rng, n=100, refs_first=True):
    lines = ['CAD4 psi-scan of Si 2 2 2 (synthetic test data, written by tests/mess/make_fixtures.py)', '']
    refs = []
    for i, (h, k, l, th, net) in enumerate(CU_REFS):
        refs += cad4_ref_record(h, k, l, 'I', 2 if i != 1 else -2, net / (12.179 if i == 1 else 1.0), th)
    refs += cad4_ref_record(3, 3, 1, 'P', 2, 5000.0, 38.226)  # flagged "P": not used
    scan = []
    for psi in psis:
        scan += cad4_psi_record(rng, psi, BACKGROUND + scan_value(psi), n, 29.471)
    lines += (refs + scan) if refs_first else (scan + refs)
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def write_cad4_list(path, psis, rng):
    lines = []
    for h, k, l, th, net in CU_REFS:
        lines.append('%d %d %d %.3f 0.0 %.2f' % (h, k, l, th, net))
    for psi in psis:
        v = BACKGROUND + scan_value(psi)
        lines.append('2,2,2, 29.471, %.2f, %.4f' % (psi, max(0.0, rng.gauss(v, 0.05))))
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


# ----------------------------------------------------------------- beamline layout

WAVELENGTH = 1.0
NPTS = 20
MONITOR = 100000.0


def hasyl_record(h, k, l, intensity, code, p, two_theta, psi, det, mon, w=1.0, t=1.0, reference=False):
    """A beamline record; psi is F7.3 in psi-scan records and F7.2 in reference records."""
    line1 = ('%4d%4d%4d' % (h, k, l) + '%9.2f' % intensity + '%9.2f' % 0.0 + '%3d' % code + '%8.3f' % p +
             '%8.3f' % two_theta + '%8.3f%8.3f%8.3f' % (0.0, 0.0, 0.0) + '%7d' % 1)
    line2 = (' ' * 20 + '%3d' % len(det) + '%5.1f' % 0.0 + '%6.2f' % t + ('%7.2f' if reference else '%7.3f') % psi + '%8.3f' % 0.0 +
             '%8.3f' % w + '%8.3f%8.3f' % (0.0, 0.0) + '%7d' % 1)
    line3 = '%8.1f%8.1f%8.1f' % (0.0, 0.0, 0.0)
    out = [line1, line2, line3]
    for block in (det, mon, [0] * len(det)):
        for i in range(0, len(block), 10):
            out.append(''.join('%8.0f' % v for v in block[i:i + 10]))
    return out


# Silicon reference reflections at 1.0 Angstrom: h k l, 2theta, intensity.
SYN_REFS = [(1, 1, 1, 18.363, 197.0), (2, 2, 0, 30.200, 133.0), (4, 0, 0, 43.222, 88.0)]


def write_hasyl(path, psis, rng):
    lines = [' HASYLAB psi-scan of Si 2 2 2 (synthetic test data, written by tests/mess/make_fixtures.py)',
             ' ' * 8 + 'Filter factors' + '  ' + '%8.3f%8.3f%8.3f' % (3.1, 9.6, 29.8),
             ' ' * 8 + 'Dead times (us)' + ' ' + '%8.3f%8.3f%8.3f' % (0.5, 0.02, 0.0),
             ' ' * 8 + '(not used)',
             ' ' * 8 + 'Monitor' + ' ' * 9 + '%8.0f' % MONITOR]
    for h, k, l, tt, inten in SYN_REFS:
        det = [50] * NPTS
        lines += hasyl_record(h, k, l, inten, 1, 0.9, tt, 0.0, det, [MONITOR] * NPTS, reference=True)
    for psi in psis:
        v = BACKGROUND + scan_value(psi)
        # profile weight 0.01: the background is 1.5 * 0.01 * 20 points = 0.3 counts per second
        det = [max(0, round(rng.gauss(1.5, 1.2))) for _ in range(NPTS)]
        lines += hasyl_record(2, 2, 2, max(0.0, rng.gauss(v, 0.05)), 0, 0.9, 37.225, psi, det,
                              [MONITOR] * NPTS, w=0.01)
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def write_hasyl_list(path, psis, rng):
    lines = ['%d %d %d %.3f 0.0 %.1f 0.9' % (h, k, l, tt / 2, inten) for h, k, l, tt, inten in SYN_REFS]
    for psi in psis:
        v = BACKGROUND + scan_value(psi)
        lines.append('2 2 2 18.613 %.2f %.3f 0.9' % (psi, max(0.0, rng.gauss(v, 0.05))))
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def main():
    rng = random.Random(19)
    small = [-6.0 + 0.5 * i for i in range(25)]  # -6 .. 6
    write_cad4(os.path.join(HERE, 'cad4-si222.dat'), small, rng)
    write_cad4_list(os.path.join(HERE, 'cad4-si222.obs'), small, rng)
    write_hasyl(os.path.join(HERE, 'hasyl-si222.dat'), small, rng)
    write_hasyl_list(os.path.join(HERE, 'hasyl-si222.obs'), small, rng)
    full = [round(-30.0 + 0.2 * i, 2) for i in range(301)]
    write_cad4(os.path.join(TOP, 'examples', 'si222-cu-measured.dat'), full, rng, refs_first=False)


if __name__ == '__main__':
    main()
