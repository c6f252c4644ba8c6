// Polarisation factors of the three-beam case (polfa) and the psi
// reference angle from the orientation matrix (upsi).
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "cryst/polfa.hpp"
#include "cryst/upsi.hpp"

namespace {

using V3 = std::array<double, 3>;
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 perp(const V3& a, const V3& d) {
    const double ad = dot(a, d);
    return {a[0] - ad * d[0], a[1] - ad * d[1], a[2] - ad * d[2]};
}
V3 unit(const V3& a) {
    const double l = std::sqrt(dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

struct Pol {
    double pfh, pfl, pfhl, pflh, cpol;
};

// The factors from their definitions, in double precision, with the
// secondary beam placed directly at the azimuth phi.
Pol reference(double thh, double thl, double phi, const V3& e) {
    const V3 v = {std::cos(2 * thh), std::sin(2 * thh), 0};
    const V3 u = {std::cos(2 * thl), std::sin(2 * thl) * std::cos(phi), std::sin(2 * thl) * std::sin(phi)};
    const V3 ev = perp(e, v), eu = perp(e, u);
    const V3 q = unit(ev), p = unit(eu);
    const V3 w = perp(eu, v);
    return {dot(ev, ev), dot(eu, eu), 1 - dot(q, u) * dot(q, u), 1 - dot(p, v) * dot(p, v),
            dot(w, ev) / std::sqrt(dot(w, w) * dot(ev, ev))};
}

Pol run(float thh, float thl, float thhl, const V3& e) {
    Pol r{};
    float pfh, pfl, pfhl, pflh, cpol;
    zelka::polfa(thh, thl, thhl, float(e[0]), float(e[1]), float(e[2]), pfh, pfl, pfhl, pflh, cpol);
    r = {pfh, pfl, pfhl, pflh, cpol};
    return r;
}

// Bragg angle of the coupling reflection for the azimuth phi.
float coupling(double thh, double thl, double phi) {
    const double c = std::cos(2 * thh) * std::cos(2 * thl) + std::sin(2 * thh) * std::sin(2 * thl) * std::cos(phi);
    return float(0.5 * std::acos(c));
}

const V3 kSigma = {0, 0, 1}, kPi = {0, 1, 0};

void expect_near(const Pol& got, const Pol& want, double tol) {
    EXPECT_NEAR(got.pfh, want.pfh, tol);
    EXPECT_NEAR(got.pfl, want.pfl, tol);
    EXPECT_NEAR(got.pfhl, want.pfhl, tol);
    EXPECT_NEAR(got.pflh, want.pflh, tol);
    EXPECT_NEAR(got.cpol, want.cpol, tol);
}

}  // namespace

TEST(Polfa, AgreesWithTheDefinitionsForRealEvents) {
    struct Case {
        double thh, thl, phi;
    };
    const Case cases[] = {
        {0.2, 0.3, 0.4},  {0.2, 0.3, 1.2},  {0.2, 0.3, 2.0},   {0.2, 0.3, 2.8},
        {0.6, 1.0, 0.7},  {0.6, 1.0, 2.5},  {1.2, 0.4, 1.9},   {0.45, 1.3, 1.0},
        {0.785, 0.5, 2.2}, {1.45, 0.2, 0.9}, {0.3, 0.9, 1.6},
    };
    for (const auto& c : cases) {
        for (const V3& e : {kSigma, kPi, unit({0, 0.6, 0.8})}) {
            SCOPED_TRACE(testing::Message() << c.thh << " " << c.thl << " " << c.phi << " e=" << e[1]);
            const float thhl = coupling(c.thh, c.thl, c.phi);
            // the reference takes phi back from the rounded coupling angle
            const double cphi = (std::cos(2.0 * thhl) - std::cos(2 * c.thh) * std::cos(2 * c.thl)) /
                                (std::sin(2 * c.thh) * std::sin(2 * c.thl));
            expect_near(run(float(c.thh), float(c.thl), thhl, e),
                        reference(c.thh, c.thl, std::acos(std::max(-1.0, std::min(1.0, cphi))), e), 2e-4);
        }
    }
}

TEST(Polfa, SigmaPolarisation) {
    // e perpendicular to the primary scattering plane: pfh = 1 exactly and
    // the second reflection of the H wave into L has the factor of L itself
    for (double phi : {0.3, 1.0, 2.0, 3.0}) {
        const float thhl = coupling(0.4, 0.7, phi);
        const Pol p = run(0.4f, 0.7f, thhl, kSigma);
        EXPECT_EQ(p.pfh, 1.0f);
        EXPECT_FLOAT_EQ(p.pfl, p.pfhl);
    }
    // both beams in the plane (phi = 0): every field stays along e
    const Pol flat = run(0.4f, 0.7f, 0.3f, kSigma);  // 2thHL = 2thL - 2thH
    EXPECT_FLOAT_EQ(flat.pfl, 1.0f);
    EXPECT_FLOAT_EQ(flat.pflh, 1.0f);
    EXPECT_FLOAT_EQ(flat.cpol, 1.0f);
}

// phi exactly pi/2: beta = arcsin(sin 2thL) is not reflected and
// u = (cos 2thL, 0, sin 2thL), also for 2thL beyond 90 degrees.
TEST(Polfa, AzimuthOfExactlyHalfPi) {
    for (float thl : {0.3f, 0.6f, 1.0f, 1.3f}) {
        SCOPED_TRACE(thl);
        // a coupling angle whose cosine is exactly cos 2thH cos 2thL in single
        // precision, so that cos phi = 0 exactly
        float thh = 0.5f, thhl = 0.0f;
        bool found = false;
        for (int i = 0; i < 100 && !found; ++i, thh = std::nextafter(thh, 1.0f)) {
            const float target = std::cos(2.0f * thh) * std::cos(2.0f * thl);
            float t = 0.5f * std::acos(target);
            for (int j = 0; j < 40; ++j) t = std::nextafter(t, 0.0f);
            for (int j = 0; j < 80 && !found; ++j, t = std::nextafter(t, 10.0f))
                if (std::cos(2.0f * t) == target) found = true, thhl = t;
        }
        ASSERT_TRUE(found);
        thh = std::nextafter(thh, 0.0f);
        // With u2 = 0 the arccos of g = cos 2thL / cos beta works at g = -1 for
        // 2thL beyond 90 degrees, where single precision leaves about 3e-4.
        const double tol = thl > 0.7854f ? 5e-4 : 2e-6;
        for (const V3& e : {kSigma, kPi}) expect_near(run(thh, thl, thhl, e), reference(thh, thl, M_PI / 2, e), tol);
    }
}

// Collinear and other degenerate geometry, also inconsistent by rounding:
// no NaN, factors in [0, 1], cpol in [-1, 1].
TEST(Polfa, DegenerateGeometryStaysFinite) {
    struct Case {
        float thh, thl, thhl;
        V3 e;
    };
    const Case cases[] = {
        {0.0f, 0.3f, 0.3f, kSigma},          // no primary deflection
        {0.3f, 0.0f, 0.3f, kPi},             // no secondary deflection
        {0.3f, 0.3f, 0.0f, kPi},             // L = H
        {0.3f, 0.2f, 0.0f, kSigma},          // cos phi > 1 by inconsistency
        {0.5f, 0.4f, 1.2f, kPi},             // cos phi < -1
        {0.0f, 0.0f, 0.0f, {1, 0, 0}},       // e along every beam: nothing is reflected
        {0.7853982f, 0.7853982f, 0.7853982f, kPi},  // 2thH = 2thL = 90 degrees
        {1.5707964f, 0.4f, 1.2f, kPi},       // back reflection
        {0.3f, 1.5707964f, 1.2f, kSigma},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.thh << " " << c.thl << " " << c.thhl);
        const Pol p = run(c.thh, c.thl, c.thhl, c.e);
        for (double f : {p.pfh, p.pfl, p.pfhl, p.pflh}) {
            EXPECT_TRUE(std::isfinite(f));
            EXPECT_GE(f, 0.0);
            EXPECT_LE(f, 1.0 + 1e-6);
        }
        EXPECT_TRUE(std::isfinite(p.cpol));
        EXPECT_LE(std::fabs(p.cpol), 1.0);
    }
    // e along the beam: zero factors, the follow-up factors 1, no common field
    const Pol none = run(0.0f, 0.0f, 0.0f, {1, 0, 0});
    EXPECT_EQ(none.pfh, 0.0f);
    EXPECT_EQ(none.pfl, 0.0f);
    EXPECT_EQ(none.pfhl, 1.0f);
    EXPECT_EQ(none.pflh, 1.0f);
    EXPECT_EQ(none.cpol, 0.0f);
}

namespace {
float psid(const std::array<float, 9>& ub, int h, int k, int l, float r1, float r2, float r3) {
    return zelka::upsi(h, k, l, r1, r2, r3, ub.data());
}
const std::array<float, 9> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
}  // namespace

TEST(Upsi, ReferenceAlongTheFrameAxes) {
    // scattering vector along x: f1 = (0, -1, 0) horizontal, f3 = (0, 0, 1)
    struct Case {
        int h, k, l;
        float r1, r2, r3, psid;
    };
    const Case cases[] = {
        {1, 0, 0, 0, -1, 0, 0.0f},
        {1, 0, 0, 0, 0, 1, 90.00003f},
        {1, 0, 0, 0, 0, -1, -90.00003f},
        {2, 0, 0, 0, 3, 0, 180.00006f},  // pi times 57.2958
        // scattering vector vertical: az = 0, f1 = (1, 0, 0)
        {0, 0, 1, 1, 0, 0, 0.0f},
        {0, 0, 1, 0, -1, 0, 90.00003f},
        {0, 0, -2, 0, -1, 0, -90.00003f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << c.k << c.l << " ref " << c.r1 << " " << c.r2 << " " << c.r3);
        EXPECT_NEAR(psid(kIdentity, c.h, c.k, c.l, c.r1, c.r2, c.r3), c.psid, 2e-5);
    }
    EXPECT_EQ(psid(kIdentity, 1, 0, 0, 0, 0, 1), 1.5707964f * 57.2958f);
}

// A general orientation matrix against an independent construction of the
// frame: f1 = x cross z (horizontal), f3 = f1 cross x.
TEST(Upsi, GeneralOrientationAgainstAnIndependentFrame) {
    const std::array<float, 9> ub = {0.11f, -0.05f, 0.02f, 0.04f, 0.12f, -0.03f, -0.01f, 0.02f, 0.13f};
    struct Case {
        int h, k, l;
        float r1, r2, r3;
    };
    const Case cases[] = {{2, 2, 2, 1, 0, 0}, {1, -1, 3, 0, 1, 0}, {-2, 0, 1, 1, 1, 0}, {0, 4, 0, 0, 0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << c.k << c.l);
        auto mul = [&](double a, double b, double d) {
            return V3{ub[0] * a + ub[1] * b + ub[2] * d, ub[3] * a + ub[4] * b + ub[5] * d,
                      ub[6] * a + ub[7] * b + ub[8] * d};
        };
        const V3 x = unit(mul(c.h, c.k, c.l)), y = unit(mul(c.r1, c.r2, c.r3));
        const V3 f1 = unit(cross(x, {0, 0, 1})), f3 = cross(f1, x);
        const double c1 = dot(y, f1), c2 = dot(y, x), c3 = dot(y, f3);
        double want = std::acos(c1 / std::sqrt(c1 * c1 + c2 * c2 + c3 * c3)) * 180 / M_PI;
        if (c3 < 0) want = -want;
        EXPECT_NEAR(psid(ub, c.h, c.k, c.l, c.r1, c.r2, c.r3), want, 2e-3);
    }
}

TEST(Upsi, NoScatteringVectorOrNoReferenceGivesNoOffset) {
    EXPECT_EQ(psid(kIdentity, 0, 0, 0, 1, 0, 0), 0.0f);
    EXPECT_EQ(psid(kIdentity, 1, 1, 0, 0, 0, 0), 0.0f);
    EXPECT_EQ(psid({0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 1, 0, 1, 0, 0), 0.0f);
    // reference parallel to the scattering vector: undefined, but a number
    EXPECT_TRUE(std::isfinite(psid(kIdentity, 1, 1, 0, 2, 2, 0)));
}
