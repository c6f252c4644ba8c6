// Event intensity model: the integrated intensity of the primary reflection
// of a pass, and for every event its widths, profile shape, the detour
// intensity (incident beam -> L -> H-L into the direction of H) and the
// weakening intensity (power taken from the primary beams while L is
// excited).  Kinematic theory in a spherical mosaic crystal: reflecting
// power per unit path Q = |F| relv, an effective path limited by extinction
// in one mosaic block, a Lorentz factor from the time the lattice point
// needs to cross the Ewald shell of the wavelength band, polarisation and
// sphere absorption.
#include <algorithm>
#include <cmath>

#include "cryst/chuk.hpp"
#include "cryst/fcalc1.hpp"
#include "cryst/mue.hpp"
#include "cryst/polfa.hpp"
#include "sim/sim.hpp"

namespace zelka::sim {

namespace {

inline float clamp1(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

// Sphere absorption factor; above mu R = 31.5 there is no table and the
// factor is 1.  The Bragg angle is kept inside the table's 0..90 degrees
// (arcsin(1) in single precision is a hair above 90).
inline float absorption(const intensity_data& s, float theta_deg) {
    if (!(s.sample.amur < 31.5f)) return 1.0f;
    return absor1(s.sample.amur, std::fmin(90.0f, std::fmax(0.0f, theta_deg)));
}

// Extinction factor for the parameter x; the table reaches x = 30.
inline float extinction(const intensity_data& s, float x, float theta_deg) {
    return chuk(s.ytab, x, std::fmin(90.0f, std::fmax(0.0f, theta_deg)));
}

}  // namespace

Primary primary_pass(const intensity_data& s, const RunConst& rc, const PassGeom& pg) {
    Primary p;
    p.phrad = pg.ipass == 0 ? s.primary.phrad : listed_phase(s.primary.phrad);
    const float c2 = std::cos(2.0f * pg.thp);
    p.c2 = c2;
    // 1.-2. absorption and polarisation.  The field component normal to the
    // scattering plane (sigma) is reflected with amplitude factor 1, the one
    // in the plane (pi) with cos 2 theta.  A tube beam is unpolarised: half
    // of each, (1 + c2^2)/2.  Synchrotron code 1 is a sigma beam: 1.  Code 2
    // (pol = -1) is a pi beam, the state the extinction weights and the
    // event factors of the run use alone: c2^2, so at 2 theta = 90 degrees
    // the primary reflection has no intensity (the unpolarised value would
    // give it half the sigma intensity).
    p.absp = absorption(s, pg.thpd);
    if (s.radiation.polarisation == Polarisation::plus)
        p.polp = 1.0f;
    else if (s.radiation.polarisation == Polarisation::minus)
        p.polp = c2 * c2;
    else
        p.polp = (1.0f + c2 * c2) / 2.0f;
    // 3. reflecting power and radius of a reciprocal-lattice point
    const float tblk = rc.tblk;
    p.qp = s.primary.fprim * s.radiation.relv;
    const float tq = tblk * (p.qp + s.sample.amu);
    p.rrl = 0.5f * std::sqrt(1.0f + tq * tq) / (tblk * 1.0e8f);
    // 4. Lorentz factor: the angles at which the point enters the shell
    // between the spheres of the band ends, widened by mosaic spread and
    // parallel divergence.
    const float e = (s.sample.amos + s.radiation.divp) * kHalfDegRad;
    const float akmax = pg.akmax, akmin = pg.akmin, hp = pg.hp, hp2 = pg.hp2, ak = pg.ak;
    const float ra = akmax + p.rrl, rb_ = akmin - p.rrl;
    p.pha = std::acos(clamp1((akmax * akmax + hp2 - ra * ra) / (2.0f * akmax * hp))) + e;
    p.phb = std::acos(clamp1((akmin * akmin + hp2 - rb_ * rb_) / (2.0f * akmin * hp))) - e;
    const auto dist = [&](float x) {
        return std::sqrt(std::fmax(0.0f, ak * ak + hp2 - 2.0f * ak * hp * std::cos(x)));
    };
    const float dd = dist(p.pha) - dist(p.phb);
    p.alorp = dd != 0.0f ? (p.pha - p.phb) * ak / dd : 0.0f;
    p.fwhmp = (p.pha - p.phb) * kRadDeg;
    // 5. mosaic blocks that diffract together along the beam path
    const float rb = s.sample.rblk * 1.0e-4f;
    const float m = s.sample.amos * kDegRad;
    const float lt = pg.lcm / tblk;
    p.anb = ((2.0f / 3.0f) * s.sample.rk / rb) * lt / (m + lt);
    if (!(p.anb >= 1.0f)) p.anb = 1.0f;
    p.ai0s = pg.wtp * s.radiation.ai0 * s.sample.qcs * 3282.8064f;
    // 9. psi broadening by mosaic spread and normal divergence
    const float sv = std::sin((s.sample.amos + s.radiation.divn) * kHalfDegRad) / std::cos(pg.thp);
    p.vbr = std::asin(clamp1(sv)) * kRadDeg;
    // 6. a forbidden primary reflection has no intensity
    if (s.primary.fprim <= 0.001f) {
        p.aip = 0.0f;
        p.pkin = 0.0f;
        p.aipb = 0.0f;
        return p;
    }
    // 7. extinction, sigma and pi components
    const float ls = 1.0f / p.qp;
    p.ysig = extinction(s, rb / ls, pg.thpd);
    if (p.ysig > 0.9f * ls / tblk) p.ysig = 0.9f * ls / tblk;
    if (c2 != 0.0f) {
        const float lp = 1.0f / (std::fabs(c2) * p.qp);
        p.ypi = extinction(s, rb / lp, pg.thpd);
        if (p.ypi > 0.9f * lp / tblk) p.ypi = 0.9f * lp / tblk;
    } else {
        p.ypi = 1.0f;  // 2 theta = 90: the pi component is not reflected at all
    }
    float y;
    if (s.radiation.source() == Source::tube) {
        const float ws = s.radiation.cmon, wp = c2 * c2;
        y = (ws * p.ysig + wp * p.ypi) / (c2 * c2 + s.radiation.cmon);
    } else {
        const float ws = (1.0f + rc.pol) / 2.0f, wp = (1.0f - rc.pol) / 2.0f * (c2 * c2);
        const float den = (1.0f + rc.pol) + (1.0f - rc.pol) * (c2 * c2);
        y = den != 0.0f ? 2.0f * (ws * p.ysig + wp * p.ypi) / den : p.ypi;
    }
    p.tef = y * tblk;
    // 8. integrated intensity
    p.pkin = pg.lcm * p.alorp * (p.qp * p.qp);
    p.aip = p.ai0s / (p.absp * kRadDeg) * p.anb * p.tef * p.polp * p.pkin;
    p.aipb = p.aip / p.anb;
    return p;
}

// ------------------------------------------------------------------ one event

void profile_shape(EventInt& ei) {
    ei.slo = ei.wlo * 0.8493218f;
    ei.shi = ei.whi * 0.8493218f;
    if (ei.degenerate) return;
    ei.gh = 0.46971849f / ei.whi;
    ei.lh = 0.31830990f / ei.whi;
    const float wl = ei.wlo > 0.0f ? ei.wlo : ei.whi;
    ei.gl = 0.46971849f / wl;
    ei.ll = 0.31830990f / wl;
    const float pl = ei.gl + ei.amix * (ei.ll - ei.gl);
    const float ph = ei.gh + ei.amix * (ei.lh - ei.gh);
    ei.sclo = 2.0f * ph / (ph + pl);
    ei.schi = 2.0f * pl / (ph + pl);
    ei.pkh = pl * ei.sclo;
}

float limit_angle(float r, float c, float qax, float rho2, float rho) {
    float r2 = r * r - qax;
    if (r2 < 0.0f) r2 = 0.0f;
    const float num = c * c + rho2 - r2;
    const float den = 2.0f * c * rho;
    // c = 0: the centres of this sphere lie on the axis and the distance to
    // the point does not depend on the azimuth; it is inside (0) or outside.
    const float arg = den > 0.0f ? num / den : (num > 0.0f ? 1.0f : -1.0f);
    return std::acos(clamp1(arg)) * kRadDeg;
}

void request_structure_factors(SfTable& table, const Event& ev) {
    table.request(ev.he, ev.ke, ev.le, ev.stle);
    table.request(ev.hc, ev.kc, ev.lc, ev.stlc);
}

void event_intensity(const intensity_data& s, const RunConst& rc, const PassGeom& pg, const Primary& pp,
                     const Event& ev, const SfTable& table, EventInt& ei) {
    ei = EventInt{};
    // 1. structure factors
    table.lookup(ev.he, ev.ke, ev.le, ei.fe, ei.phe);
    table.lookup(ev.hc, ev.kc, ev.lc, ei.fc, ei.phc);
    ei.iext = ei.fe < 0.001f ? 2 : (ei.fc < 0.001f ? 3 : 0);
    // 2.-3. reflecting powers and the radius of the secondary point
    const float tblk = rc.tblk;
    ei.qe = ei.fe * s.radiation.relv;
    ei.qc = ei.fc * s.radiation.relv;
    const float tq = tblk * (std::fmax(ei.qe, ei.qc) + s.sample.amu);
    ei.rre = 0.5f * std::sqrt(1.0f + tq * tq) / (tblk * 1.0e8f);
    // 4. limiting half angles: the azimuths at which the point, grown by
    // rre, touches the spheres of the two band ends
    const float qax = ev.qax, rho2 = ev.rho2, rho = ev.rho;
    if (qax > pg.hp2 / 4.0f) {
        ei.dlo = limit_angle(pg.akmin - ei.rre, pg.cmin, qax, rho2, rho);
        ei.dhi = limit_angle(pg.akmax + ei.rre, pg.cmax, qax, rho2, rho);
    } else {
        ei.dlo = std::fmin(limit_angle(pg.akmax - ei.rre, pg.cmax, qax, rho2, rho),
                           limit_angle(pg.akmin - ei.rre, pg.cmin, qax, rho2, rho));
        ei.dhi = std::fmax(limit_angle(pg.akmin + ei.rre, pg.cmin, qax, rho2, rho),
                           limit_angle(pg.akmax + ei.rre, pg.cmax, qax, rho2, rho));
    }
    // 5. widths
    const float betad = ev.betad, vbr = pp.vbr;
    if (ei.dlo == 0.0f) {
        ei.wlo = 0.0f;
        ei.whi = ei.dhi - betad + vbr;
        ei.fwhm = 2.0f * (ei.dhi + vbr);
    } else {
        ei.wlo = betad - ei.dlo + vbr;
        ei.whi = ei.dhi - betad + vbr;
        ei.fwhm = ei.wlo + ei.whi;
    }
    // 6. Lorentz factor: angular width over the change of the distance
    // between the point and the sphere centre across it
    const float akc = pg.akc;
    const auto dist = [&](float x) {
        return std::sqrt(std::fmax(0.0f, akc * akc + rho2 - 2.0f * rho * akc * std::cos(x * kDegRad) + qax));
    };
    float dD;
    if (ei.dlo == 0.0f) {
        dD = 2.0f * std::fabs(dist(ei.dhi) - dist(0.0f));
        if (betad == 0.0f) dD = dD / 2.0f;
    } else {
        dD = std::fabs(dist(ei.dlo - vbr) - dist(ei.dhi + vbr));
    }
    // A point that keeps its distance from the sphere centre across the
    // whole width (dD = 0), or an event without a wide side, has no finite
    // Lorentz factor or profile: it carries no intensity.
    ei.degenerate = !(dD > 0.0f) || !(ei.whi > 0.0f) || !(ei.fwhm > 0.0f);
    ei.alore = ei.degenerate ? 0.0f : (kDegRad / dD) * pg.ak * ei.fwhm;
    // 7. polarisation, sigma (e along z) and pi (e along y) states
    const float s_w = (1.0f + rc.pol) / 2.0f, p_w = (1.0f - rc.pol) / 2.0f;
    float pfhs = 0, pfls = 0, pfhls = 0, pflhs = 0, cpols = 0;
    float pfhp = 0, pflp = 0, pfhlp = 0, pflhp = 0, cpolp = 0;
    if (s_w != 0.0f) polfa(pg.thp, ev.the, ev.thc, 0.0f, 0.0f, 1.0f, pfhs, pfls, pfhls, pflhs, cpols);
    if (p_w != 0.0f) polfa(pg.thp, ev.the, ev.thc, 0.0f, 1.0f, 0.0f, pfhp, pflp, pfhlp, pflhp, cpolp);
    ei.poh = s_w * pfhs + p_w * pfhp;
    ei.pol2 = s_w * pfls + p_w * pflp;
    ei.pohl = s_w * pfhs * pfhls + p_w * pfhp * pfhlp;
    ei.p12 = s_w * pfls * pflhs + p_w * pflp * pflhp;
    ei.pint = s.radiation.source() == Source::tube
                  ? 0.5f
                  : (s.radiation.polarisation == Polarisation::plus ? cpols : cpolp);
    // 8. absorption
    ei.ae = absorption(s, ev.the * kRadDeg);
    ei.ac = absorption(s, ev.thc * kRadDeg);
    ei.abse = std::sqrt(ei.ac * ei.ae);
    ei.abspc = std::sqrt(ei.ac * pp.absp);
    // 9. profile shape: an asymmetric pseudo-Voigt of unit area whose two
    // sides meet at the common height pkh
    ei.amix = qax > pg.hp2 / 4.0f ? std::fabs(ev.cosd) : rho * pg.alamp / 2.0f;
    profile_shape(ei);
    // 10. intensities
    const float lcm = pg.lcm;
    ei.re = ei.fe > 0.001f ? lcm * ei.alore * (ei.qe * ei.qe) : 0.0f;
    if (ei.fc > 0.001f) {
        ei.rcp = lcm * pp.alorp * (ei.qc * ei.qc);
        ei.rce = lcm * ei.alore * (ei.qc * ei.qc);
        const float t = tblk * ei.qc;
        ei.tc = 0.9f * tblk / std::sqrt(1.0f + t * t);
    }
    const bool prim = s.primary.fprim > 0.001f, sec = ei.fe > 0.001f;
    if (prim && sec) {
        ei.tpe = 0.9f * tblk / std::sqrt(1.0f + (tblk * tblk) * (pp.qp * pp.qp + ei.qe * ei.qe));
        ei.tz = ei.tpe;
    } else if (prim) {
        ei.tpe = 0.0f;  // every term with tpe has re = 0
        ei.tz = pp.tef;
    } else if (sec) {
        const float t = tblk * ei.qe;
        ei.tpe = 0.9f * tblk / std::sqrt(1.0f + t * t);
        ei.tz = 0.0f;
    }
    const float ta = std::fmin(ei.tc, ei.tpe), tb = std::fmin(ei.tc, ei.tz),
                tcz = std::fmin(ei.tz, ei.tpe);
    ei.aiauf = pp.ai0s * (pp.pkin / pp.absp * ei.poh * ei.re * ei.pol2 * (tcz * tcz) +
                          pp.pkin / ei.abspc * ei.pohl * ei.rce * (tb * tb));
    ei.aizel = pp.ai0s / ei.abse * ei.re * ei.rcp * ei.p12 * (ta * ta);
    ei.aimx = std::fmax(ei.aiauf, ei.aizel);
    ei.aimxw = ei.degenerate ? 0.0f : ei.aimx * (pp.anb * pp.anb) / ei.fwhm;
    ei.phtrip = ei.phe + ei.phc - pp.phrad;
}

}  // namespace zelka::sim
