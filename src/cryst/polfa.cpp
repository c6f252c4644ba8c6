// Polarisation factors of the three-beam case.
//
// Frame: x along the incident beam, the primary diffracted beam
// v = (cos 2thH, sin 2thH, 0) in the x-y plane, the secondary diffracted beam
// u at the azimuth phi about x (from +y towards +z) such that u and v enclose
// 2thHL.  For a direction d, a_perp(d) = a - (a.d) d; here it is formed as
// the double cross product d x (d x a) = -a_perp(d).
#include "cryst/polfa.hpp"

#include <cmath>

namespace zelka {

namespace {
struct Vec {
    float x, y, z;
};
Vec cross(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec scaled(const Vec& a, float f) { return {a.x * f, a.y * f, a.z * f}; }
// -a_perp(d) as a double cross product.
Vec dperp(const Vec& d, const Vec& a) { return cross(d, cross(d, a)); }
}  // namespace

void polfa(float thh, float thl, float thhl, float e1, float e2, float e3, float& pfh,
           float& pfl, float& pfhl, float& pflh, float& cpol) {
    const float c2h = std::cos(2.0f * thh), s2h = std::sin(2.0f * thh);
    const float c2l = std::cos(2.0f * thl), s2l = std::sin(2.0f * thl);
    const float c2hl = std::cos(2.0f * thhl);

    // Azimuth of u.  With sin 2thH or sin 2thL zero every azimuth gives the
    // same pair of directions: take phi = 0.  Rounding near collinear
    // reflections is clamped into [-1, 1].
    const float den = s2h * s2l;
    float cphi = 1.0f;
    if (den != 0.0f) {
        cphi = (c2hl - c2h * c2l) / den;
        if (!(cphi <= 1.0f)) cphi = 1.0f;
        if (cphi < -1.0f) cphi = -1.0f;
    }
    const float phi = std::acos(cphi);

    float beta = std::asin(s2l * std::sin(phi));
    if (phi > 1.5707964f) beta = 3.1415927f - beta;
    const float cb = std::cos(beta);
    float g;
    if (cb != 0.0f)
        g = c2l / cb;
    else
        g = (c2l < 0.0f) ? -1.0f : 1.0f;
    if (g > 1.0f) g = 1.0f;
    if (g < -1.0f) g = -1.0f;
    const float gam = std::acos(g);

    const Vec u{cb * std::cos(gam), cb * std::sin(gam), std::sin(beta)};
    const Vec v{c2h, s2h, 0.0f};
    const Vec e{e1, e2, e3};

    const Vec ev = dperp(v, e);  // -e_perp(v)
    const Vec eu = dperp(u, e);  // -e_perp(u)
    pfh = dot(ev, ev);
    pfl = dot(eu, eu);

    // A wave that is not reflected at all (factor 0) has no field direction;
    // its second reflection then carries no weight: factor 1 by convention.
    pfhl = 1.0f;
    if (pfh > 0.0f) {
        const Vec q = scaled(ev, 1.0f / std::sqrt(pfh));
        const Vec qu = dperp(u, q);
        pfhl = dot(qu, qu);
    }
    pflh = 1.0f;
    if (pfl > 0.0f) {
        const Vec p = scaled(eu, 1.0f / std::sqrt(pfl));
        const Vec pv = dperp(v, p);
        pflh = dot(pv, pv);
    }

    // w = (e_perp(u))_perp(v) = dperp(v, dperp(u, e)); e_perp(v) = -ev.
    const Vec w = dperp(v, eu);
    const float ww = dot(w, w);
    cpol = 0.0f;  // no common field direction when either wave vanishes
    if (ww > 0.0f && pfh > 0.0f) cpol = -dot(w, ev) / (std::sqrt(ww) * std::sqrt(pfh));
    if (cpol > 1.0f) cpol = 1.0f;
    if (cpol < -1.0f) cpol = -1.0f;
}

}  // namespace zelka
