#!/usr/bin/python3
"""Independent check of the simulation part of the listing of sim_si222-cu.

Recomputes in double precision, without the program's code or tables:
  - the event geometry: Cartesian reciprocal vectors, the azimuth of each
    lattice point about H by atan2 of its Cartesian components, the
    crossings on the Ewald sphere;
  - structure factors of silicon from the eight diamond positions generated
    by gemmi's Fd-3m (origin choice 2) and the IT92 coefficients of cctbx;
  - sphere absorption factors A* by numerical integration of the
    transmission over the sphere;
  - the polarisation factors from the field vectors of the three beams;
  - the intensity model, widths and the profile synthesis as the program's
    documentation describes them.
Then compares the events table, the counts, the calculated-scan extremes and
the calculated-scan file with the program's output, and checks that the
printed table is mirrored at psi = 0 to the last digit.

usage: sim_si222-cu_check.py listing scanfile
"""
import math
import re
import sys

import gemmi
import numpy as np
from cctbx.eltbx import xray_scattering

A = 5.4309
H = np.array([2, 2, 2])
UREF = np.array([-1.0, 1.0, 0.0])
LINES = [(1.540598, 0.000306, 1.0), (1.544426, 0.000413, 0.5)]
DIVP = DIVN = 0.1
RK = 100e-4          # cm
RBLK = 10.0          # micrometres
AMOS = 0.01
PSIA, PSIE, ZSW, NNN, DRUMIN = -30.0, 30.0, 10.0, 0, 0.1
BETA_ISO = 0.0039
FP, FPP = 0.2547, 0.3302
AI0 = 2.0e9

SI = xray_scattering.it1992("Si").fetch()
SG = gemmi.SpaceGroup("F d -3 m:2")
POS = []
for op in SG.operations():
    p = np.array(op.apply_to_xyz([0.125, 0.125, 0.125])) % 1.0
    if not any(np.allclose(p, q, atol=1e-6) for q in POS):
        POS.append(p)
POS = np.array(POS)
assert len(POS) == 8

VOL = A ** 3
RELV = 1000 * 2.817938 * LINES[0][0] / VOL


def f0(s):
    return sum(a * math.exp(-b * s * s) for a, b in zip(SI.array_of_a(), SI.array_of_b())) + SI.c()


def sfac(hkl):
    hkl = np.asarray(hkl, float)
    s = math.sqrt(hkl @ hkl) / A / 2
    t = math.exp(-BETA_ISO * (hkl @ hkl))
    f = complex(f0(s) + FP, FPP) * t
    F = f * np.exp(2j * math.pi * POS @ hkl).sum()
    ph = math.atan2(F.imag, F.real) if abs(F) > 1e-9 else 0.0
    return abs(F), ph


AMU = 2 * RELV * (8 * FPP)          # dispersion-corrected mu (f'' of F000)
AMUR = AMU * RK

# sphere absorption by a midpoint rule over the unit sphere
_g = (np.arange(90) + 0.5) / 90 * 2 - 1
_X, _Y, _Z = np.meshgrid(_g, _g, _g, indexing="ij")
_in = _X ** 2 + _Y ** 2 + _Z ** 2 <= 1
_P = np.stack([_X[_in], _Y[_in], _Z[_in]], axis=1)
_acache = {}


def absorption(theta):
    key = round(theta, 6)
    if key not in _acache:
        k0 = np.array([1.0, 0, 0])
        k1 = np.array([math.cos(2 * theta), math.sin(2 * theta), 0])

        def path(d):  # distance from each point to the surface along d
            rd = _P @ d
            return -rd + np.sqrt(rd * rd - (_P * _P).sum(1) + 1)
        t = np.exp(-AMUR * (path(-k0) + path(k1))).mean()
        _acache[key] = 1 / t
    return _acache[key]


def unit(v):
    return v / np.linalg.norm(v)


def perp(a, d):
    return a - (a @ d) * d


def polarisation(thh, thl, thhl, e):
    v = np.array([math.cos(2 * thh), math.sin(2 * thh), 0])
    cphi = (math.cos(2 * thhl) - math.cos(2 * thh) * math.cos(2 * thl)) / (math.sin(2 * thh) * math.sin(2 * thl))
    phi = math.acos(max(-1, min(1, cphi)))
    u = np.array([math.cos(2 * thl), math.sin(2 * thl) * math.cos(phi), math.sin(2 * thl) * math.sin(phi)])
    pv, pu = perp(e, v), perp(e, u)
    pfh, pfl = pv @ pv, pu @ pu
    q, p = unit(pv), unit(pu)
    pfhl = 1 - (q @ u) ** 2
    pflh = 1 - (p @ v) ** 2
    return pfh, pfl, pfhl, pflh


def run_pass(alamp, dllp, wtp, ipass):
    hp = math.sqrt(H @ H) / A
    hp2 = hp * hp
    ak = 1 / alamp
    akmin = 1 / (alamp * (1 + dllp / 2))
    akmax = 1 / (alamp * (1 - dllp / 2))
    thp = math.asin(alamp * hp / 2)
    akc = ak * math.cos(thp)
    cmin = math.sqrt(akmin ** 2 - hp2 / 4)
    cmax = math.sqrt(akmax ** 2 - hp2 / 4)
    lcm = alamp * 1e-8
    tblk = 1e-4 * 4 / 3 * RBLK
    # primary (forbidden: no intensity, but the widths need vbr, alorp)
    fprim = 0.0
    qp = 0.0
    rrl = 0.5 * math.sqrt(1 + (tblk * (qp + AMU)) ** 2) / (tblk * 1e8)
    e = (AMOS + DIVP) * math.pi / 360
    pha = math.acos((akmax ** 2 + hp2 - (akmax + rrl) ** 2) / (2 * akmax * hp)) + e
    phb = math.acos((akmin ** 2 + hp2 - (akmin - rrl) ** 2) / (2 * akmin * hp)) - e
    D = lambda x: math.sqrt(ak * ak + hp2 - 2 * ak * hp * math.cos(x))
    alorp = (pha - phb) * ak / (D(pha) - D(phb))
    rb = RBLK * 1e-4
    m = AMOS * math.pi / 180
    anb = max(1.0, (2 / 3 * RK / rb) * (lcm / tblk) / (m + lcm / tblk))
    ai0s = wtp * AI0 * math.pi * RK * RK * (180 / math.pi) ** 2
    absp = absorption(thp)
    vbr = math.degrees(math.asin(math.sin((AMOS + DIVN) * math.pi / 360) / math.cos(thp)))
    pkin = 0.0
    e3 = unit(H / A)
    e1 = unit(UREF / A)
    e2 = np.cross(e1, e3)
    nmax = int(2 * A / alamp)
    events = []
    for h in range(-nmax, nmax + 1):
        for k in range(-nmax, nmax + 1):
            for l in range(-nmax, nmax + 1):
                L = np.array([h, k, l]) / A
                if not L.any():
                    continue
                q2 = L @ L
                if q2 > 4 / alamp ** 2:
                    continue
                z, x, y = L @ e3, L @ e1, L @ e2
                rho2 = x * x + y * y
                if rho2 < 1e-6:
                    continue
                rho = math.sqrt(rho2)
                qax = (hp / 2 - z) ** 2
                if qax > ak * ak:
                    continue
                cosd = (akc ** 2 + rho2 - (ak * ak - qax)) / (2 * akc * rho)
                if abs(cosd) > 1:
                    continue
                beta = math.acos(cosd)
                phie = math.atan2(y, x)
                events.append((h, k, l, q2, z, rho2, rho, qax, cosd, beta, phie))
    rows = []
    nprof_add = []
    for (h, k, l, q2, z, rho2, rho, qax, cosd, beta, phie) in events:
        hc, kc, lc = H[0] - h, H[1] - k, H[2] - l
        the = math.asin(min(1, alamp * math.sqrt(q2) / 2))
        thc = math.asin(min(1, alamp * math.sqrt(hc * hc + kc * kc + lc * lc) / A / 2))
        fe, phe = sfac((h, k, l))
        fc, phc = sfac((hc, kc, lc))
        qe, qc = fe * RELV, fc * RELV
        rre = 0.5 * math.sqrt(1 + (tblk * (max(qe, qc) + AMU)) ** 2) / (tblk * 1e8)

        def Aang(r, c):
            R2 = max(0.0, r * r - qax)
            return math.degrees(math.acos(max(-1, min(1, (c * c + rho2 - R2) / (2 * c * rho)))))
        if qax > hp2 / 4:
            dlo, dhi = Aang(akmin - rre, cmin), Aang(akmax + rre, cmax)
        else:
            dlo = min(Aang(akmax - rre, cmax), Aang(akmin - rre, cmin))
            dhi = max(Aang(akmin + rre, cmin), Aang(akmax + rre, cmax))
        betad = math.degrees(beta)
        if dlo == 0:
            wlo, whi, fwhm = 0.0, dhi - betad + vbr, 2 * (dhi + vbr)
        else:
            wlo, whi = betad - dlo + vbr, dhi - betad + vbr
            fwhm = wlo + whi
        E = lambda xd: math.sqrt(akc ** 2 + rho2 - 2 * rho * akc * math.cos(math.radians(xd)) + qax)
        if dlo == 0:
            dD = 2 * abs(E(dhi) - E(0)) / (2 if betad == 0 else 1)
        else:
            dD = abs(E(dlo - vbr) - E(dhi + vbr))
        alore = (math.pi / 180 / dD) * ak * fwhm
        ps = polarisation(thp, the, thc, np.array([0, 0, 1.0]))
        pp = polarisation(thp, the, thc, np.array([0, 1.0, 0]))
        poh = 0.5 * ps[0] + 0.5 * pp[0]
        pol2 = 0.5 * ps[1] + 0.5 * pp[1]
        pohl = 0.5 * ps[0] * ps[2] + 0.5 * pp[0] * pp[2]
        p12 = 0.5 * ps[1] * ps[3] + 0.5 * pp[1] * pp[3]
        ae, ac = absorption(the), absorption(thc)
        abse = math.sqrt(ae * ac)
        re_ = lcm * alore * qe * qe if fe > 0.001 else 0.0
        if fc > 0.001:
            rcp = lcm * alorp * qc * qc
            tc = 0.9 * tblk / math.sqrt(1 + (tblk * qc) ** 2)
        else:
            rcp = tc = 0.0
        tpe = 0.9 * tblk / math.sqrt(1 + (tblk * qe) ** 2) if fe > 0.001 else 0.0
        ta = min(tc, tpe)
        aizel = ai0s / abse * re_ * rcp * p12 * ta * ta
        aiauf = 0.0  # pkin = 0 and tz = 0 for the forbidden primary
        aimxw = max(aizel, aiauf) * anb * anb / fwhm
        wrap = lambda p: p - 360 if p > 180 else (p + 360 if p < -180 else p)
        psi1 = wrap(math.degrees(phie + beta))
        psi2 = wrap(math.degrees(phie - beta))
        amix = abs(cosd) if qax > hp2 / 4 else rho * alamp / 2
        shape = (wlo, whi, amix)
        for n, psi in enumerate((psi1, psi2)):
            if abs(aimxw) > 0.01 * DRUMIN:
                nprof_add.append((psi, n, betad, aizel, anb, shape))
            if PSIA - 5 < psi < PSIE + 5 and abs(aimxw) >= DRUMIN:
                rows.append(dict(h=h, k=k, l=l, fe=fe, phe=math.degrees(phe), the=math.degrees(the),
                                 hc=hc, kc=kc, lc=lc, fc=fc, phc=math.degrees(phc), thc=math.degrees(thc),
                                 iz=anb * anb * aizel / fwhm, ia=anb * anb * aiauf / fwhm, p12=p12,
                                 abs=1 / abse, flag="i-o" if n == 0 else "o-i", fwhm=fwhm, beta=betad,
                                 psi=psi))
    rows.sort(key=lambda r: r["psi"])
    return dict(thpd=math.degrees(thp), nev360=2 * len(events), alorp=alorp, absp=absp,
                fwhmp=math.degrees(pha - phb), rows=rows, prof=nprof_add,
                prager=int(4 * math.pi ** 2 * VOL * math.cos(thp) / alamp ** 3))


def profile(prof, shift=0.0):
    nstep = round((PSIE - PSIA) * ZSW)
    psi = PSIA + np.arange(nstep + 1) / ZSW
    aint = np.zeros(nstep + 1)
    for (psc, n, betad, aizel, anb, (wlo, whi, amix)) in prof:
        psc = psc + shift
        gh, lh = math.sqrt(math.log(2) / math.pi) / whi, 1 / math.pi / whi
        wl = wlo if wlo > 0 else whi
        gl, ll = math.sqrt(math.log(2) / math.pi) / wl, 1 / math.pi / wl
        pl, ph = gl + amix * (ll - gl), gh + amix * (lh - gh)
        sclo, schi = 2 * ph / (ph + pl), 2 * pl / (ph + pl)
        slo, shi = wlo / math.sqrt(2 * math.log(2)), whi / math.sqrt(2 * math.log(2))
        ic = math.floor((psc - PSIA) * ZSW + 0.5)
        x = psi - psc
        W = schi * ((1 - amix) * gh * np.exp(-x * x / (2 * shi * shi)) + amix * lh / (1 + (x / whi) ** 2))
        if slo > 0:
            N = sclo * ((1 - amix) * gl * np.exp(-x * x / (2 * slo * slo)) + amix * ll / (1 + (x / wlo) ** 2))
        else:
            N = np.full_like(x, pl * sclo)
        N = np.where(np.abs(x) <= betad, N, 0.0)
        j = np.arange(nstep + 1)
        lower = j <= ic
        V = np.where(lower, N, W) if n == 0 else np.where(lower, W, N)
        aint += aizel * V * anb * anb
    return psi, aint


def main():
    listing, scanfile = sys.argv[1], sys.argv[2]
    text = open(listing).read()
    blocks = text.split("*** Multiple diffraction events ***")[1:]
    assert len(blocks) == 2, "two pass blocks"
    bad = 0

    def check(what, got, want, tol):
        nonlocal bad
        if abs(got - want) > tol:
            bad += 1
            print(f"MISMATCH {what}: listing {got} independent {want:.5f}")

    allprof = []
    for ipass, (alamp, dllp, wtp) in enumerate(LINES):
        ref = run_pass(alamp, dllp, wtp, ipass)
        allprof += ref["prof"]
        blk = blocks[ipass]
        num = lambda label: float(re.search(re.escape(label) + r"\s*:?\s*(-?[\d.]+)", blk).group(1))
        check(f"pass {ipass} theta", num("theta                of the primary reflection:"), ref["thpd"], 0.006)
        check(f"pass {ipass} Lorentz", num("Lorentz-factor       of the primary reflection:"), ref["alorp"], 0.006)
        # the midpoint rule of absorption() is 0.15 % low, the program's
        # linear interpolation in its table a little high
        check(f"pass {ipass} A*", num("absorption factor    of the primary reflection:"), ref["absp"], 0.005 * ref["absp"] + 0.005)
        check(f"pass {ipass} FWHM", num("FWHM (theta-scan)    of the primary reflection:"), ref["fwhmp"], 0.0006)
        nev = int(re.search(r"\(extinct/non extinct\)\s*:\s*(\d+)", blk).group(1))
        pr = int(re.search(r"\(Prager formula\)\s*:\s*(\d+)", blk).group(1))
        check(f"pass {ipass} nev360", nev, ref["nev360"], 0)
        check(f"pass {ipass} Prager", pr, ref["prager"], 1)
        rows = [l for l in blk.splitlines() if len(l) == 132 and l[104:109].strip() in ("i-o", "o-i")]
        want = [r for r in ref["rows"] if PSIA <= r["psi"] <= PSIE]
        print(f"pass {ipass}: {len(rows)} rows listed, {len(want)} expected")
        if len(rows) != len(want):
            bad += 1
            print("MISMATCH number of rows")
            continue
        # The set of crossings is mirrored at psi = 0 (uref = [-110] is
        # normal to a mirror through [111]), i-o and o-i exchanged: every
        # printed psi has its negative printed in the other flag.
        printed = {(line[123:132].strip(), line[106:109]) for line in rows}
        for text_psi, flag in printed:
            mirror = f"{-float(text_psi) + 0.0:.3f}"
            if (mirror, "o-i" if flag == "i-o" else "i-o") not in printed:
                bad += 1
                print(f"MISMATCH {flag} at {text_psi}: no mirror crossing at {mirror}")
        # compare row sets matched by indices and flag
        for line in rows:
            hkl = (int(line[0:4]), int(line[4:8]), int(line[8:12]))
            flag = line[106:109]
            cand = [r for r in want if (r["h"], r["k"], r["l"]) == hkl and r["flag"] == flag]
            if not cand:
                bad += 1
                print("MISMATCH no such event", line)
                continue
            r = min(cand, key=lambda r: abs(r["psi"] - float(line[123:132])))
            # half a printed digit, and the cell of the program: cos 90
            # degrees is -6.4e-7 in single precision, which moves beta by up
            # to 2e-4 degrees here
            check(f"{hkl} {flag} psi", float(line[123:132]), r["psi"], 0.001)
            check(f"{hkl} {flag} F", float(line[12:20]), r["fe"], 0.015)
            check(f"{hkl} {flag} phase", float(line[20:27]), r["phe"], 0.06)
            check(f"{hkl} {flag} theta", float(line[27:34]), r["the"], 0.006)
            check(f"{hkl} {flag} Fc", float(line[46:54]), r["fc"], 0.015)
            check(f"{hkl} {flag} Izelka", float(line[68:80]), r["iz"], 0.006 + 0.005 * r["iz"])
            check(f"{hkl} {flag} Iaufhe", float(line[80:92]), r["ia"], 0.006)
            check(f"{hkl} {flag} Fc phase", float(line[54:61]), r["phc"], 0.06)
            check(f"{hkl} {flag} theta c", float(line[61:68]), r["thc"], 0.006)
            check(f"{hkl} {flag} p12", float(line[92:98]), r["p12"], 0.006)
            check(f"{hkl} {flag} abs*", float(line[98:104]), r["abs"], 0.005 * r["abs"] + 0.005)
            check(f"{hkl} {flag} FWHM", float(line[109:115]), r["fwhm"], 0.0015)
            check(f"{hkl} {flag} BETA", float(line[115:123]), r["beta"], 0.006)
    psi, aint = profile(allprof)
    got = np.loadtxt(scanfile)
    check("scan length", len(got), len(psi), 0)
    check("scan psi", np.abs(got[:, 0] - psi).max(), 0.0, 0.0006)
    dev = np.abs(got[:, 1] - aint).max()
    print(f"scan: largest deviation {dev:.4f} cps, maximum {aint.max():.4f} at {psi[aint.argmax()]:.3f}")
    check("scan values", dev, 0.0, 0.005 + 0.005 * aint.max())
    mx = re.search(r"Maximum calculated intensity \(cps\)\s*:\s*([\d.]+)\s+at psi =\s*(-?[\d.]+)", text)
    check("maximum", float(mx.group(1)), aint.max(), 0.01 + 0.005 * aint.max())
    print("OK" if bad == 0 else f"{bad} mismatches")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
