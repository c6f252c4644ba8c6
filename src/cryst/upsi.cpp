// Psi reference angle: the angle between the psi = 0 position of the
// diffractometer and that of the reference direction, from the orientation
// matrix and the primary reflection.
#include "cryst/upsi.hpp"

#include <cmath>

#include "cryst/angles.hpp"
namespace zelka {

namespace {
struct Vec {
    float x, y, z;
};
Vec ub_times(const float m[9], float h, float k, float l) {
    return {m[0] * h + m[1] * k + m[2] * l, m[3] * h + m[4] * k + m[5] * l,
            m[6] * h + m[7] * k + m[8] * l};
}
float length(const Vec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
}  // namespace

float upsi(int ihp, int ikp, int ilp, float ref1, float ref2, float ref3, const float ubm[9]) {
    const Vec X = ub_times(ubm, float(ihp), float(ikp), float(ilp));
    const Vec Y = ub_times(ubm, ref1, ref2, ref3);
    const float lx = length(X), ly = length(Y);
    // Without a scattering vector or a reference direction there is no
    // psi reference: no offset.
    if (!(lx > 0.0f) || !(ly > 0.0f)) return 0.0f;
    const Vec x{X.x / lx, X.y / lx, X.z / lx};
    const Vec y{Y.x / ly, Y.y / ly, Y.z / ly};

    float az = 0.0f;
    if (!(x.x == 0.0f && x.y == 0.0f)) {
        const float t = 6.28318f - std::atan2(x.x, x.y);
        az = t - std::trunc(t / 6.28318f) * 6.28318f;
    }
    const float el = std::atan2(x.z, std::sqrt(x.x * x.x + x.y * x.y));

    const float ca = std::cos(az), sa = std::sin(az), ce = std::cos(el), se = std::sin(el);
    const Vec f1{ca, sa, 0.0f};
    const Vec f2{-sa * ce, ca * ce, se};
    const Vec f3{sa * se, -ca * se, ce};
    const float c1 = y.x * f1.x + y.y * f1.y + y.z * f1.z;
    const float c2 = y.x * f2.x + y.y * f2.y + y.z * f2.z;
    const float c3 = y.x * f3.x + y.y * f3.y + y.z * f3.z;

    const float len = std::sqrt(c1 * c1 + c2 * c2 + c3 * c3);
    float r = len > 0.0f ? c1 / len : 1.0f;
    if (r > 1.0f) r = 1.0f;  // rounding
    if (r < -1.0f) r = -1.0f;
    const float psid = std::acos(r) * kRadDegPsid;
    return c3 < 0.0f ? -psid : psid;
}

}  // namespace zelka
