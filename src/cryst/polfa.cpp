// Polarisation factors of the three-beam case.
//
// Frame: x along the incident beam, the primary diffracted beam
// v = (cos 2thH, sin 2thH, 0) in the x-y plane, the secondary diffracted beam
// u at the azimuth phi about x (from +y towards +z) such that u and v enclose
// 2thHL.  For a unit direction d, a_perp(d) = a - (a.d) d is the field
// direction of the wave scattered into d, and |e_perp(d)|^2 = 1 - (e.d)^2.
// The field directions are normalised by their own lengths.
#include "cryst/polfa.hpp"

#include <cmath>

#include "cryst/angles.hpp"
namespace zelka {

namespace {
struct Vec {
    float x, y, z;
};
Vec cross(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// a_perp(d) for a unit direction d as the double cross product
// d x (a x d) = a - (a.d) d; unlike the difference it keeps its precision
// when a is nearly parallel to d.
Vec perp(const Vec& a, const Vec& d) { return cross(d, cross(a, d)); }
// 1 - (a.d)^2, the polarisation factor of the unit field a scattered into
// d; never below 0 by rounding.
float factor(const Vec& a, const Vec& d) {
    const float ad = dot(a, d);
    const float f = 1.0f - ad * ad;
    return f > 0.0f ? f : 0.0f;
}
// a / |a|, or 0 for a vanishing a.
Vec unit(const Vec& a) {
    const float l = std::sqrt(dot(a, a));
    if (!(l > 0.0f)) return {0.0f, 0.0f, 0.0f};
    return {a.x / l, a.y / l, a.z / l};
}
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

    // u = (cos b cos g, cos b sin g, sin b) = (cos 2thL, sin 2thL cos phi, sin 2thL sin phi)
    float beta = std::asin(s2l * std::sin(phi));
    if (phi > kHalfPi) beta = kPi - beta;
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

    pfh = factor(e, v);
    pfl = factor(e, u);
    const Vec q = unit(perp(e, v));  // field directions of the two reflected waves
    const Vec p = unit(perp(e, u));

    // A wave that is not reflected at all (factor 0) has no field direction;
    // its second reflection then carries no weight: factor 1 by convention.
    pfhl = (pfh > 0.0f && dot(q, q) > 0.0f) ? factor(q, u) : 1.0f;
    pflh = (pfl > 0.0f && dot(p, p) > 0.0f) ? factor(p, v) : 1.0f;

    // field of the wave that reaches v by way of u, against the direct one;
    // no common field direction when either wave vanishes
    const Vec w = unit(perp(p, v));
    cpol = (pfh > 0.0f && pfl > 0.0f) ? dot(w, q) : 0.0f;
    if (cpol > 1.0f) cpol = 1.0f;
    if (cpol < -1.0f) cpol = -1.0f;
}

}  // namespace zelka
