// Event search: the psi reference direction, the geometry of a wavelength
// pass and the tests and crossing angles of one reciprocal-lattice point.
//
// The crystal turns about the primary scattering vector H; the Ewald sphere
// (radius ak = 1/lambda) keeps O and H on its surface and its centre runs on
// a circle of radius akc = ak cos(theta) about the axis, in the plane
// halfway between O and H.  A lattice point at axial position pax and
// distance rho from the axis meets the sphere where the azimuth difference
// between point and centre is +-beta.
#include <climits>
#include <cmath>

#include "cryst/psi.hpp"
#include "cryst/upsi.hpp"
#include "sim/sim.hpp"

namespace zelka::sim {

namespace {

// The terms of the crossing angles that depend on the run only.
void crossing_constants(const intensity_data& s, RunConst& rc) {
    const Metric& m = rc.g;
    const double aa = m.aa, ab = m.ab, ac = m.ac, bb = m.bb, bc = m.bc, cc = m.cc;
    const auto apply = [&](const double* v, double* g) {
        g[0] = v[0] * aa + v[1] * ab + v[2] * ac;
        g[1] = v[0] * ab + v[1] * bb + v[2] * bc;
        g[2] = v[0] * ac + v[1] * bc + v[2] * cc;
    };
    const double h[3] = {double(s.primary.ihp), double(s.primary.ikp), double(s.primary.ilp)};
    const double u[3] = {rc.uref[0], rc.uref[1], rc.uref[2]};
    apply(h, rc.gh.data());
    apply(u, rc.gu.data());
    rc.hh = h[0] * rc.gh[0] + h[1] * rc.gh[1] + h[2] * rc.gh[2];
    rc.uh = u[0] * rc.gh[0] + u[1] * rc.gh[1] + u[2] * rc.gh[2];
    rc.w = {u[1] * h[2] - u[2] * h[1], u[2] * h[0] - u[0] * h[2], u[0] * h[1] - u[1] * h[0]};
    // det G > 0 for every cell with a volume; max() keeps a cell flat to
    // rounding from a NaN
    const double det = aa * (bb * cc - bc * bc) - ab * (ab * cc - bc * ac) + ac * (ab * bc - bb * ac);
    rc.sdet = std::sqrt(std::fmax(0.0, det));
    rc.hlen = std::sqrt(rc.hh);
}

}  // namespace

RunConst run_constants(intensity_data& s) {
    RunConst rc;
    rc.g = reciprocal_metric(s);
    // A direction perpendicular to H: uref . G . H = uref . (g1, g2, g3) = 0.
    std::array<float, 3> u;
    if (std::fabs(s.primary.g1) > 1.0e-5f)
        u = {-s.primary.g2 / s.primary.g1, 1.0f, 0.0f};
    else if (std::fabs(s.primary.g2) > 1.0e-5f)
        u = {1.0f, -s.primary.g1 / s.primary.g2, 0.0f};
    else if (s.primary.g3 != 0.0f)
        u = {1.0f, 0.0f, -s.primary.g1 / s.primary.g3};
    else
        u = {1.0f, 0.0f, 0.0f};  // no primary vector (cannot pass the crystal set-up)
    const auto length = [&rc](const std::array<float, 3>& v) {
        float gv1, gv2, gv3;
        metric_apply(rc.g, v[0], v[1], v[2], gv1, gv2, gv3);
        return std::sqrt(v[0] * gv1 + v[1] * gv2 + v[2] * gv3);
    };
    // The cell angles reach the metric through cos(90 x 0.0174533), which is
    // -6e-7 in single precision, not 0: for 0 0 l in an orthogonal cell g1
    // is a tiny non-zero and uref came out (1, 0, -9.6e-7) for a 4 x 5 x 6 A
    // cell (-9.6e-6 for 4 x 4 x 60 A), printed "-0.0".
    // A component whose vector (component times the length of a*, b* or c*)
    // turns uref by less than 1e-5 rad is such rounding noise and is set to
    // exactly 0; the rounding leaves it near 1e-6 rad whatever the cell
    // shape.  A small real component (e.g. 2 2 2 of a 2000 x 5.4 x 5.4 cell,
    // 3e-3 rad) is measured the same way and kept.
    const float ulen0 = length(u);
    const float edge[3] = {s.cell.ast(), s.cell.bst(), s.cell.cst()};
    for (int i = 0; i < 3; ++i)
        if (std::fabs(u[i]) * edge[i] < 1.0e-5f * ulen0) u[i] = 0.0f;
    for (float& x : u) x = x + 0.0f;  // -0/g1 is printed as 0.0, not -0.0
    rc.uref = u;
    rc.ulen = length(u);
    const float h = float(s.primary.ihp), k = float(s.primary.ikp), l = float(s.primary.ilp);
    rc.wref = {u[1] * l - u[2] * k, u[2] * h - u[0] * l, u[0] * k - u[1] * h};
    s.results.uref = u;
    if (s.scan.iub) s.results.psid = upsi(s.primary.ihp, s.primary.ikp, s.primary.ilp, u[0], u[1], u[2], s.scan.ub.data());
    crossing_constants(s, rc);
    rc.tblk = 1.0e-4f * 1.3333334f * s.sample.rblk;
    rc.pol = s.radiation.pol();
    return rc;
}

namespace {

// Limits of the search grid.  A job file does not bound the cell edges, and
// trunc(2a/alamp) of an absurd edge (1e10 A) does not fit an int at all.
//
// kMaxIndex: an index limit of 1e6 is a cell edge of 5e5 wavelengths (77 um
// for Cu K-alpha), which no crystal lattice has; it keeps the loop counters
// and -hmax far inside the int range and the indices inside the keys of the
// structure-factor table (|h| < 2^20).
//
// kMaxGrid: about a quarter of the grid points of an orthogonal cell are
// events, at a few microseconds each, so 1e12 points are days to weeks per
// pass.  The largest unit cells known (virus crystals, edges of about 800 to
// 2000 A) give about 2e10 points with Cu K-alpha and stay below 1e12 down to
// a wavelength of 0.5 A; a 2000 A edge with two short ones is about 1e6
// points and one second.  Only nonsense is stopped.
constexpr float kMaxIndex = 1.0e6f;
constexpr double kMaxGrid = 1.0e12;

Stop cell_too_large() {
    return Stop{{"", "", "read-error in the third line of the input-file",
                 " the cell is too large for the event search"}};
}

// trunc(2 edge / alamp), converted only when it fits the search.
int index_limit(float edge, float alamp) {
    const float t = 2.0f * edge / alamp;
    if (!(std::fabs(t) <= kMaxIndex)) throw cell_too_large();
    return int(t);
}

// Half angle between the two crossings and azimuth of one lattice point,
// each evaluated in double and rounded once to single precision.
//
// As arc cosines of single-precision cosines they kept only part of their
// digits: near +-1 an arc cosine keeps half the digits of its argument,
// and the cosines had lost some already (cos phi through cos alpha and
// sin alpha, cos beta by cancellation in akc^2 + rho2 - r1^2).  A point in
// the reference plane came out up to 0.2 degrees off 0 or 180 (0.02 in
// silicon 2 2 2); the half angle was off by up to 6e-4 degrees, by 4e-3
// where the point's circle nearly touches the sphere.  Either moved the
// last printed digit of psi of one of two mirror images.  The same
// formulas in double do not help, their inputs (pax, rho2, r1, akc,
// ge1..ge3) are rounded already; both angles are formed here from what is
// exact as the program holds it: the metric terms, the integer indices,
// uref and the wavelength.
//
// cos beta = He.(He - H) / (2 akc rho), akc^2 = 1/lambda^2 - |H|^2/4,
// rho^2 = |He|^2 - (He.H)^2/|H|^2.  The azimuth is atan2 of the two
// components of He normal to H: along uref (made normal to H, which it is
// only to rounding) and along uref x H, He.(uref x H) = V* det(uref, H, He)
// with V* = sqrt(det G): the wref test formed exactly.  A point in the
// plane of uref and H gets exactly 0 or pi, mirror images get opposite
// angles, a sum of exactly 0 keeps the positive sign.
struct CrossingAngles {
    float beta, phie;
};
CrossingAngles crossing_angles(const RunConst& rc, const PassGeom& pg, int he, int ke, int le, float cosd) {
    const Metric& m = rc.g;
    const double aa = m.aa, ab = m.ab, ac = m.ac, bb = m.bb, bc = m.bc, cc = m.cc;
    const auto dot = [](const double* x, const double* y) {
        return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    };
    const double e[3] = {double(he), double(ke), double(le)};
    const double ge[3] = {e[0] * aa + e[1] * ab + e[2] * ac, e[0] * ab + e[1] * bb + e[2] * bc,
                          e[0] * ac + e[1] * bc + e[2] * cc};
    const double ee = dot(e, ge), eh = dot(e, rc.gh.data()), hh = rc.hh;
    const double rho2 = ee - eh * eh / hh;

    CrossingAngles r;
    const double lam = pg.alamp;
    const double den2 = 4.0 * (1.0 / (lam * lam) - hh / 4.0) * rho2;
    if (den2 > 0.0 && std::isfinite(den2))
        r.beta = float(std::acos(std::fmax(-1.0, std::fmin(1.0, (ee - eh) / std::sqrt(den2)))));
    else
        r.beta = std::acos(cosd);  // akc or rho is 0 in double (back-reflection, axis)

    const double x = dot(e, rc.gu.data()) - eh * rc.uh / hh;
    const double y = rc.sdet * dot(e, rc.w.data()) / rc.hlen;
    r.phie = float(std::atan2(y + 0.0, x));  // y + 0.0: -0 becomes +0
    return r;
}

}  // namespace

int prager_count(float vol, float thp, float alamp) {
    const float p = 4.0f * kPi * kPi * vol * std::cos(thp) / (alamp * alamp * alamp);
    if (!(p > 0.0f)) return 0;
    if (p >= 2147483520.0f) return INT_MAX;
    return int(p);
}

PassGeom pass_geometry(const intensity_data& s, int ipass) {
    PassGeom pg;
    pg.ipass = ipass;
    if (ipass == 0) {
        pg.alamp = s.radiation.alam;
        pg.dllp = s.radiation.dll1;
        pg.wtp = s.radiation.gew1;
    } else {
        pg.alamp = s.radiation.alam2;
        pg.dllp = s.radiation.dll2;
        pg.wtp = s.radiation.gew2;
    }
    const float sinthp = pg.alamp * s.primary.stlp;
    if (!(sinthp <= 1.0f) || !(pg.alamp > 0.0f)) {
        pg.beyond = true;
        return pg;
    }
    pg.thp = std::asin(sinthp);
    pg.thpd = pg.thp * kRadDeg;
    pg.hp = 1.0f / s.primary.dprim;
    pg.hp2 = pg.hp * pg.hp;
    pg.ak = 1.0f / pg.alamp;
    pg.akmin = 1.0f / (pg.alamp * (1.0f + pg.dllp / 2.0f));
    pg.akmax = 1.0f / (pg.alamp * (1.0f - pg.dllp / 2.0f));
    pg.akc = pg.ak * std::cos(pg.thp);
    // The band end akmin can lie inside the primary's reach by rounding or a
    // wide band; its circle of centres then shrinks to the axis.
    pg.cmin = std::sqrt(std::fmax(0.0f, pg.akmin * pg.akmin - pg.hp2 / 4.0f));
    pg.cmax = std::sqrt(std::fmax(0.0f, pg.akmax * pg.akmax - pg.hp2 / 4.0f));
    pg.lcm = pg.alamp * 1.0e-8f;
    pg.pax_lo = -(pg.ak - pg.hp / 2.0f);
    pg.pax_hi = pg.ak + pg.hp / 2.0f;
    pg.q2max = 4.0f / (pg.alamp * pg.alamp);
    pg.hmax = index_limit(s.cell.a(), pg.alamp);
    pg.kmax = index_limit(s.cell.b(), pg.alamp);
    pg.lmax = index_limit(s.cell.c(), pg.alamp);
    const double grid = (2.0 * pg.hmax + 1.0) * (2.0 * pg.kmax + 1.0) * (2.0 * pg.lmax + 1.0);
    if (grid > kMaxGrid) throw cell_too_large();
    pg.nev360 = 0;
    pg.prager = prager_count(s.cell.volume(), pg.thp, pg.alamp);
    return pg;
}

bool event_geometry(const intensity_data& s, const RunConst& rc, const PassGeom& pg, int he,
                    int ke, int le, Event& ev) {
    const float fh = float(he), fk = float(ke), fl = float(le);
    float ge1, ge2, ge3;
    metric_apply(rc.g, fh, fk, fl, ge1, ge2, ge3);
    const float pax = (fh * s.primary.g1 + fk * s.primary.g2 + fl * s.primary.g3) * s.primary.dprim;
    // 1. the plane of the point never meets the sphere
    if (pax < pg.pax_lo || pax > pg.pax_hi) return false;
    // 2. outside the limiting sphere
    const float q2e = fh * ge1 + fk * ge2 + fl * ge3;
    if (q2e > pg.q2max) return false;
    // 3. on the rotation axis (the primary reflection, its orders, -H)
    const float rho2 = q2e - pax * pax;
    if (rho2 < 1.0e-6f) return false;
    // 4. the point's circle does not meet the sphere
    const float rho = std::sqrt(rho2);
    const float d = pg.hp / 2.0f - pax;
    const float r1 = std::sqrt(std::fmax(0.0f, pg.ak * pg.ak - d * d));
    const float cosd = (pg.akc * pg.akc + rho2 - r1 * r1) / (2.0f * pg.akc * rho);
    if (!(std::fabs(cosd) <= 1.0f)) return false;  // also a NaN from akc = 0

    ev.he = he;
    ev.ke = ke;
    ev.le = le;
    ev.ge1 = ge1;
    ev.ge2 = ge2;
    ev.ge3 = ge3;
    ev.q2e = q2e;
    ev.pax = pax;
    ev.rho2 = rho2;
    ev.rho = rho;
    ev.qax = d * d;
    ev.cosd = cosd;
    // crossing angles
    const CrossingAngles ca = crossing_angles(rc, pg, he, ke, le, cosd);
    ev.beta = ca.beta;
    ev.betad = ev.beta * kRadDeg;
    ev.phie = ca.phie;
    const float habs = std::sqrt(q2e);
    ev.psi1e = wrap_psi((ev.phie + ev.beta) * kRadDeg + s.results.psid, s.radiation.source(), s.scan.psia);
    ev.psi2e = wrap_psi((ev.phie - ev.beta) * kRadDeg + s.results.psid, s.radiation.source(), s.scan.psia);
    // coupling reflection and Bragg angles
    ev.hc = s.primary.ihp - he;
    ev.kc = s.primary.ikp - ke;
    ev.lc = s.primary.ilp - le;
    ev.stle = habs / 2.0f;
    ev.the = std::asin(std::fmin(1.0f, pg.alamp * ev.stle));
    ev.stlc = std::sqrt(std::fmax(0.0f, metric_q2(rc.g, ev.hc, ev.kc, ev.lc))) / 2.0f;
    ev.thc = std::asin(std::fmin(1.0f, pg.alamp * ev.stlc));
    return true;
}

std::size_t search_slab(const intensity_data& s, const RunConst& rc, const PassGeom& pg, int he, int k0, int k1,
                        std::vector<Event>& out) {
    const std::size_t before = out.size();
    Event ev;
    for (int ke = k0; ke <= k1; ++ke)
        for (int le = -pg.lmax; le <= pg.lmax; ++le) {
            if (he == 0 && ke == 0 && le == 0) continue;
            if (event_geometry(s, rc, pg, he, ke, le, ev)) out.push_back(ev);
        }
    return out.size() - before;
}

}  // namespace zelka::sim
