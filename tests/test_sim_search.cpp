// Event search: reference direction, crossing angles and their wrapping,
// the symmetry of the crossings of silicon 2 2 2, the passes per source.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cryst/psi.hpp"
#include "test_sim_fixture.hpp"

using namespace zelka;
using namespace zelka::sim;

namespace {

struct Crossing {
    float psi;
    int flag;  // 1 = i-o, 2 = o-i
    int h, k, l;
};

std::vector<Crossing> crossings(intensity_data& s, int ipass) {
    RunConst rc = run_constants(s);
    PassGeom pg = pass_geometry(s, ipass);
    std::vector<Crossing> v;
    search_events(s, rc, pg, [&](const Event& ev) {
        v.push_back({ev.psi1e, 1, ev.he, ev.ke, ev.le});
        v.push_back({ev.psi2e, 2, ev.he, ev.ke, ev.le});
    });
    return v;
}

float wrap360(float p) {
    while (p > 180.0f) p -= 360.0f;
    while (p <= -180.0f) p += 360.0f;
    return p;
}

// Is there a crossing with the given flag within tol degrees of psi (mod 360)?
bool has_crossing(const std::vector<Crossing>& v, float psi, int flag, float tol) {
    for (const auto& c : v)
        if (c.flag == flag && std::fabs(wrap360(c.psi - psi)) < tol) return true;
    return false;
}

}  // namespace

TEST(SimSearch, ReferenceDirectionIsPerpendicularToThePrimary) {
    struct Case {
        const char* cell;
        const char* primary;
        std::array<float, 3> uref;  // expected, NaN = only test perpendicularity
    };
    const float n = NAN;
    const Case cases[] = {
        {"4. 5. 6. 90. 90. 90.", "0 0 2 0. 0. -1. 1.", {1.0f, 0.0f, 0.0f}},  // g1 = g2 = 0
        {"4. 5. 6. 90. 90. 90.", "0 3 1 0. 0. -1. 1.", {1.0f, 0.0f, 0.0f}},  // g1 = 0
        {"5.4309 5.4309 5.4309 90. 90. 90.", "2 2 2 0. 0. -1. 1.", {-1.0f, 1.0f, 0.0f}},
        {"4. 5. 6. 90. 100. 90.", "1 2 3 0. 0. -1. 1.", {n, n, n}},
        {"4. 5. 6. 80. 100. 110.", "0 1 2 0. 0. -1. 1.", {n, n, n}},
    };
    for (const auto& c : cases) {
        simtest::JobLines job;
        job.cell = c.cell;
        job.primary = c.primary;
        job.group = "1 1 1";
        job.atoms = {"1 1. 0. 0. 0. 0. 0. 0. 0. 0. 0."};
        simtest::Run run(job);
        RunConst rc = run_constants(run.s);
        if (!std::isnan(c.uref[0])) {
            // cos(90 degrees) in single precision is not 0: the zeros are tiny
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(rc.uref[i], c.uref[i], 1e-5f) << c.primary << " " << i;
        }
        const float dot = rc.uref[0] * run.s.primary.g1 + rc.uref[1] * run.s.primary.g2 + rc.uref[2] * run.s.primary.g3;
        EXPECT_NEAR(dot, 0.0f, 1e-6f) << c.cell << " / " << c.primary;
        EXPECT_GT(rc.ulen, 0.0f);
    }
}

// cos(90 degrees) in single precision is not 0, so the zero components of
// uref for a primary along a reciprocal axis come out as rounding noise of
// either sign; they are exactly 0, also for long or short edges.  A small
// real component is kept.
TEST(SimSearch, ReferenceDirectionHasExactZeros) {
    struct Case {
        const char* cell;
        const char* primary;
        std::array<float, 3> uref;  // exact, NaN = not 0 (only the sign is checked)
    };
    const float n = NAN;
    const Case cases[] = {
        {"4. 5. 6. 90. 90. 90.", "0 0 2 0. 0. -1. 1.", {1.0f, 0.0f, 0.0f}},
        {"4. 4. 60. 90. 90. 90.", "0 0 10 0. 0. -1. 1.", {1.0f, 0.0f, 0.0f}},
        {"60. 60. 4. 90. 90. 90.", "0 0 1 0. 0. -1. 1.", {1.0f, 0.0f, 0.0f}},
        {"4. 5. 6. 90. 90. 90.", "0 3 0 0. 0. -1. 1.", {1.0f, 0.0f, 0.0f}},
        {"4. 5. 6. 90. 90. 90.", "2 0 0 0. 0. -1. 1.", {0.0f, 1.0f, 0.0f}},
        {"4. 5. 6. 90. 90. 90.", "0 3 1 0. 0. -1. 1.", {1.0f, 0.0f, 0.0f}},
        {"5.1 6.3 7.2 90. 104. 90.", "0 2 0 0. 0. -1. 1.", {1.0f, 0.0f, 0.0f}},  // b unique
        {"4.9 4.9 5.4 90. 90. 120.", "0 0 3 0. 0. -1. 1.", {1.0f, 0.0f, 0.0f}},  // hexagonal
        // g1 = 2 a*^2 is real, below 1e-5: uref = (1, -g1/g2, 0), 0.16 degrees off b*
        {"2000. 5.4309 5.4309 90. 90. 90.", "2 2 2 0. 0. -1. 1.", {1.0f, n, 0.0f}},
    };
    for (const auto& c : cases) {
        simtest::JobLines job;
        job.cell = c.cell;
        job.primary = c.primary;
        job.group = "1 1 1";
        job.atoms = {"1 1. 0. 0. 0. 0. 0. 0. 0. 0. 0."};
        simtest::Run run(job);
        const RunConst rc = run_constants(run.s);
        for (int i = 0; i < 3; ++i) {
            if (std::isnan(c.uref[i])) {
                EXPECT_LT(rc.uref[i], 0.0f) << c.cell << " / " << c.primary << " " << i;
            } else {
                EXPECT_EQ(rc.uref[i], c.uref[i]) << c.cell << " / " << c.primary << " " << i;
                EXPECT_FALSE(std::signbit(rc.uref[i])) << c.cell << " / " << c.primary << " " << i;
            }
            EXPECT_EQ(run.s.results.uref[i], rc.uref[i]);
        }
        const float dot = rc.uref[0] * run.s.primary.g1 + rc.uref[1] * run.s.primary.g2 + rc.uref[2] * run.s.primary.g3;
        const float h = std::sqrt(run.s.primary.g1 * float(run.s.primary.ihp) + run.s.primary.g2 * float(run.s.primary.ikp) +
                                  run.s.primary.g3 * float(run.s.primary.ilp));
        EXPECT_LT(std::fabs(dot) / (rc.ulen * h), 1.0e-5f) << c.cell << " / " << c.primary;
    }
    // the pass block of 0 0 2 prints the exact direction
    simtest::JobLines job;
    job.cell = "4. 5. 6. 90. 90. 90.";
    job.primary = "0 0 2 0. 0. -1. 1.";
    job.group = "1 1 1";
    job.atoms = {"1 1. 0. 0. 0. 0. 0. 0. 0. 0. 0."};
    simtest::Run run(job);
    simulate(run.s);
    int found = 0;
    for (const auto& l : run.lines())
        if (l.rfind(" Reference direction       :", 0) == 0) {
            EXPECT_EQ(l, " Reference direction       :  1.0  0.0  0.0   ");
            ++found;
        }
    EXPECT_EQ(found, 2);  // both passes
}

TEST(SimSearch, CrossingAnglesWrapBySource) {
    struct Case {
        float psi;
        Source source;
        float psia;
        float expected;
    };
    const float p = 3.2f * 57.29578f;  // phie + beta = 3.2 rad: 183.35 degrees
    const Case cases[] = {
        {p, Source::tube, -30.0f, p - 360.0f},         // tube: -176.65
        {p, Source::synchrotron, 0.0f, p},             // synchrotron scan 0..360: 183.35
        {p, Source::synchrotron, -10.0f, p - 360.0f},  // synchrotron scan -180..180
        {-190.0f, Source::tube, -30.0f, 170.0f},
        {180.0f, Source::tube, -30.0f, 180.0f},   // exactly 180 is not changed
        {-180.0f, Source::tube, -30.0f, -180.0f},
        {-180.0f, Source::synchrotron, 0.0f, 180.0f},  // ... but made positive for 0..360
        {-5.0f, Source::synchrotron, 0.0f, 355.0f},
        {-5.0f, Source::tube, 0.0f, -5.0f},       // tube sources are never shifted
        {500.0f, Source::tube, -30.0f, 140.0f},   // subtracted once
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(zelka::wrap_psi(c.psi, c.source, c.psia), c.expected) << c.psi << " from " << c.psia;
    EXPECT_EQ(fio::F(p - 360.0f, 7, 2), "-176.65");
    EXPECT_EQ(fio::F(p, 7, 2), " 183.35");
}

TEST(SimSearch, PointsOnTheRotationAxisAreNoEvents) {
    simtest::Run run;
    RunConst rc = run_constants(run.s);
    PassGeom pg = pass_geometry(run.s, 0);
    Event ev;
    for (int m : {-2, -1, 1}) EXPECT_FALSE(event_geometry(run.s, rc, pg, m, m, m, ev)) << m;
    // H itself: rho2 = 0
    EXPECT_FALSE(event_geometry(run.s, rc, pg, 2, 2, 2, ev));
}

// Printed psi of a crossing (the PSI column), -180.000 taken as 180.000.
std::string printed_psi(float psi) {
    const std::string t = fio::F(psi, 9, 3);
    return t == " -180.000" ? "  180.000" : t;
}

// Silicon with the primary on [111] (1 1 1, 2 2 2): the crossings are
// mirrored at psi = psid, i-o and o-i exchanged (see the 2 2 2 test below).
// The psi of the mirror image of a crossing is 2 psid - psi, printed with
// the same digits when psid = 0.  The azimuths of points in the
// reference plane were arc cosines of cosines near +-1, 0.02 to 0.03
// degrees off 0 or 180: -5 3 -1 of 1 1 1 printed -9.746 / 9.786 with
// K-alpha2, 1 5 3 of 2 2 2 -11.803 / 11.842, 10 0 5 of 2 2 2 with Mo
// -154.276 / 154.220.  With the orientation matrix (a turn of 25 degrees
// about x) psid = 152.23 degrees.
TEST(SimSearch, MirrorRelatedCrossingsAgreeToThePrintedDigit) {
    struct Pair {
        int pass, h, k, l;
        const char *i_o, *o_i;  // printed psi of the two crossings
    };
    struct Case {
        const char* primary;
        const char* radiation;
        std::vector<std::string> ub;
        std::vector<Pair> pairs;
    };
    const std::vector<std::string> turned = {"0.184133 0. 0.", "0. 0.166881 -0.077818",
                                             "0. 0.077818 0.166881"};
    const Case cases[] = {
        {"1 1 1 0. 0. -1. 1.", "Cu", {}, {{1, -5, 3, -1, "    9.766", "   -9.766"}}},
        {"2 2 2 0. 0. -1. 1.", "Cu", {}, {{0, 1, 5, 3, "   11.822", "  -11.822"}}},
        {"2 2 2 0. 0. -1. 1.", "Mo", {},
         {{0, 10, 0, 5, " -154.248", "  154.248"}, {0, 6, -10, -2, " -154.248", "  154.248"}}},
        {"2 2 2 0. 0. -1. 1.", "Cu", turned, {}},
    };
    for (const auto& c : cases) {
        simtest::JobLines job;
        job.primary = c.primary;
        job.radiation = c.radiation;
        job.scan = "-180. 180. 10. 0 10. 0.";
        job.tail = c.ub;
        simtest::Run run(job);
        const std::string what = std::string(c.primary) + " " + c.radiation + (c.ub.empty() ? "" : " turned");
        run_constants(run.s);  // psid from the orientation matrix
        if (!c.ub.empty()) {
            ASSERT_EQ(fio::F(run.s.results.psid, 8, 2), "  152.23") << what;
        }
        const float psid = run.s.results.psid;
        for (int ipass = 0; ipass < 2; ++ipass) {
            const std::vector<Crossing> v = crossings(run.s, ipass);
            ASSERT_GT(v.size(), 100u);
            std::vector<std::string> printed[3];
            std::vector<float> values[3];  // psi in [-180, 180], sorted
            for (const auto& x : v) {
                printed[x.flag].push_back(printed_psi(x.psi));
                values[x.flag].push_back(std::remainder(x.psi, 360.0f));
            }
            for (auto& p : printed) std::sort(p.begin(), p.end());
            for (auto& p : values) std::sort(p.begin(), p.end());
            for (const auto& x : v) {
                const std::string at = what + " pass " + std::to_string(ipass) + ": " + std::to_string(x.h) +
                                       " " + std::to_string(x.k) + " " + std::to_string(x.l) + " at " +
                                       printed_psi(x.psi);
                // psi + psi' = 2 psid; adding psid in single precision
                // rounds each by up to 1.5e-5 degrees
                const std::vector<float>& w = values[3 - x.flag];
                const float t = std::remainder(2.0f * psid - x.psi, 360.0f);
                const auto it = std::lower_bound(w.begin(), w.end(), t);
                float off = 360.0f;
                for (float y : {w.front(), w.back(), it != w.end() ? *it : w.back(), it != w.begin() ? it[-1] : w.front()})
                    off = std::fmin(off, std::fabs(std::remainder(y - t, 360.0f)));
                EXPECT_LT(off, 1.0e-4f) << at;
                // without psid, exactly: psi' = -psi
                if (psid != 0.0f) continue;
                const std::string mirror = printed_psi(-x.psi);
                EXPECT_TRUE(std::binary_search(printed[3 - x.flag].begin(), printed[3 - x.flag].end(), mirror))
                    << at << ", nothing at " << mirror;
            }
            for (const auto& p : c.pairs) {
                if (p.pass != ipass) continue;
                int found = 0;
                for (const auto& x : v)
                    if (x.h == p.h && x.k == p.k && x.l == p.l) {
                        EXPECT_EQ(printed_psi(x.psi), x.flag == 1 ? p.i_o : p.o_i) << what << " " << p.h << " " << p.k << " " << p.l;
                        ++found;
                    }
                EXPECT_EQ(found, 2) << what << " " << p.h << " " << p.k << " " << p.l;
            }
        }
    }
}

// Every point h k 0 of a primary h k 0 lies in the plane of H and uref
// (uref has no third component): its azimuth is exactly 0 or pi, never
// -0, and its two crossings lie symmetric about 0 or 180 degrees.  In
// this triclinic cell the arc cosines had put 1 2 0 at 0.069 degrees.
TEST(SimSearch, PointsInTheReferencePlaneHaveAzimuthZeroOrPi) {
    simtest::JobLines job;
    job.cell = "3.1 3.5 4.2 80. 95. 105.";
    job.radiation = "Mo";
    job.group = "1 1 1";
    job.atoms = {"1 1. 0. 0. 0. 0. 0. 0. 0. 0. 0."};
    job.primary = "1 1 0 0. 0. -1. 1.";
    simtest::Run run(job);
    RunConst rc = run_constants(run.s);
    ASSERT_EQ(rc.uref[2], 0.0f);
    PassGeom pg = pass_geometry(run.s, 0);
    const float pi = float(M_PI);
    int zero = 0, half_turn = 0;
    search_events(run.s, rc, pg, [&](const Event& ev) {
        if (ev.le != 0) return;
        const std::string at = std::to_string(ev.he) + " " + std::to_string(ev.ke) + " 0";
        if (ev.phie == 0.0f) {
            EXPECT_FALSE(std::signbit(ev.phie)) << at;
            EXPECT_EQ(ev.psi1e, -ev.psi2e) << at;  // psid = 0
            ++zero;
        } else {
            EXPECT_EQ(ev.phie, pi) << at;  // cos phi = -1
            EXPECT_EQ(fio::F(ev.psi1e, 9, 3), fio::F(-ev.psi2e, 9, 3)) << at;
            ++half_turn;
        }
    });
    EXPECT_GT(zero, 5);
    EXPECT_GT(half_turn, 5);
    Event ev;
    ASSERT_TRUE(event_geometry(run.s, rc, pg, 1, 2, 0, ev));
    EXPECT_EQ(ev.phie, 0.0f);
}

// Azimuth and half angle of every event against an independent
// double-precision calculation for a table of cells and primaries drawn
// at random (and a few special ones).  The reference works in a Cartesian
// basis of the reciprocal cell, the Cholesky factor of the program's
// single-precision metric terms (the cell as the program holds it; cos 90
// degrees is -6.4e-7 there), and takes the azimuth by atan2 of the
// Cartesian components and the half angle from the distance of the point
// from the sphere centre.  The program rounds an exact double value once
// to float, so both agree to within 1 float ulp of the angle; 1e-12 rad
// more covers the rounding of the two double calculations where the angle
// is near 0.
TEST(SimSearch, CrossingAnglesAgreeWithADoublePrecisionCalculation) {
    struct Case {
        const char* cell;
        const char* primary;
        const char* radiation;
    };
    const Case cases[] = {
        {"3.1 3.5 4.2 80. 95. 105.", "1 1 0 0. 0. -1. 1.", "Mo"},
        {"5.4309 5.4309 5.4309 90. 90. 90.", "1 1 1 0. 0. -1. 1.", "Cu"},
        {"5.4309 5.4309 5.4309 90. 90. 90.", "4 0 0 0. 0. -1. 1.", "Ag"},
        {"4.9 4.9 5.4 90. 90. 120.", "1 0 2 0. 0. -1. 1.", "Cu"},
        {"6.2 6.2 6.2 77. 77. 77.", "1 1 1 0. 0. -1. 1.", "Cu"},
        {"4. 4. 4. 90. 90. 179.5", "0 0 1 0. 0. -1. 1.", "Mo"},
        {"5.83 7.21 6.47 90. 97.3 90.", "2 1 -1 0. 0. -1. 1.", "Cu"},
        {"7.34 8.12 6.95 73.6 81.2 67.9", "2 -1 3 0. 0. -1. 1.", "Mo"},
        {"3.92 6.61 5.08 101.7 88.4 112.3", "0 2 1 0. 0. -1. 1.", "Cu"},
        {"8.47 4.36 7.73 90. 90. 90.", "3 0 2 0. 0. -1. 1.", "Cu"},
        {"6.05 5.27 9.14 95.8 104.1 83.5", "1 -2 -3 0. 0. -1. 1.", "Ag"},
    };
    for (const auto& c : cases) {
        simtest::JobLines job;
        job.cell = c.cell;
        job.primary = c.primary;
        job.radiation = c.radiation;
        job.group = "1 1 1";
        job.atoms = {"1 1. 0. 0. 0. 0. 0. 0. 0. 0. 0."};
        simtest::Run run(job);
        const intensity_data& s = run.s;
        const RunConst rc = run_constants(run.s);
        const Metric& m = rc.g;
        // rows of L are a*, b*, c*: L L^T = G
        double L[3][3] = {};
        L[0][0] = std::sqrt(double(m.aa));
        L[1][0] = m.ab / L[0][0];
        L[1][1] = std::sqrt(m.bb - L[1][0] * L[1][0]);
        L[2][0] = m.ac / L[0][0];
        L[2][1] = (m.bc - L[2][0] * L[1][0]) / L[1][1];
        L[2][2] = std::sqrt(m.cc - L[2][0] * L[2][0] - L[2][1] * L[2][1]);
        auto cart = [&](double h, double k, double l, double* v) {
            for (int i = 0; i < 3; ++i) v[i] = h * L[0][i] + k * L[1][i] + l * L[2][i];
        };
        auto dot = [](const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
        double H[3], U[3];
        cart(s.primary.ihp, s.primary.ikp, s.primary.ilp, H);
        cart(rc.uref[0], rc.uref[1], rc.uref[2], U);
        const double hl = std::sqrt(dot(H, H));
        const double e3[3] = {H[0] / hl, H[1] / hl, H[2] / hl};
        double e1[3];
        for (int i = 0; i < 3; ++i) e1[i] = U[i] - dot(U, e3) * e3[i];
        const double ul = std::sqrt(dot(e1, e1));
        for (double& x : e1) x /= ul;
        // azimuths count from uref towards uref x H
        const double e2[3] = {e1[1] * e3[2] - e1[2] * e3[1], e1[2] * e3[0] - e1[0] * e3[2],
                              e1[0] * e3[1] - e1[1] * e3[0]};
        for (int ipass = 0; ipass < 2; ++ipass) {
            PassGeom pg = pass_geometry(s, ipass);
            const double k = 1.0 / double(pg.alamp), akc = std::sqrt(k * k - hl * hl / 4.0);
            int n = 0;
            search_events(s, rc, pg, [&](const Event& ev) {
                double P[3];
                cart(ev.he, ev.ke, ev.le, P);
                const double z = dot(P, e3), x = dot(P, e1), y = dot(P, e2), rho = std::hypot(x, y);
                const double cosd = (rho * rho + akc * akc + (z - hl / 2) * (z - hl / 2) - k * k) / (2 * rho * akc);
                const double beta = std::acos(std::fmax(-1.0, std::fmin(1.0, cosd)));
                const double phi = std::atan2(y, x);
                const auto ulp = [](float a) { return double(std::nextafter(std::fabs(a), 4.0f) - std::fabs(a)); };
                const std::string at = std::string(c.cell) + " / " + c.primary + " pass " + std::to_string(ipass) +
                                       ": " + std::to_string(ev.he) + " " + std::to_string(ev.ke) + " " +
                                       std::to_string(ev.le);
                EXPECT_LE(std::fabs(std::remainder(ev.phie - phi, 2.0 * M_PI)), ulp(ev.phie) + 1e-12) << at;
                EXPECT_LE(std::fabs(ev.beta - beta), ulp(ev.beta) + 1e-12) << at;
                ++n;
            });
            EXPECT_GT(n, 20) << c.cell << " / " << c.primary;
        }
    }
}

// Silicon 2 2 2: the primary vector lies on the three-fold axis [111]; the
// three-fold rotation, the mirrors through [111] and the point reflection
// through H/2 (L -> H - L, half a turn of the sphere centre) make the set of
// crossings repeat every 60 degrees and mirror it at psi = 0 (uref = [-110]
// is normal to a mirror plane), where i-o and o-i exchange.  Azimuth and
// half angle are exact to single precision, so the repeats hold to the
// rounding of psi (1e-4 degrees; the arc cosines near +-1 that they were
// before put points in the reference plane 0.02 degrees off).
TEST(SimSearch, Silicon222CrossingsRepeatEvery60DegreesAndAreMirrored) {
    simtest::Run run;
    for (int ipass = 0; ipass < 2; ++ipass) {
        const std::vector<Crossing> v = crossings(run.s, ipass);
        ASSERT_GT(v.size(), 100u);
        for (const auto& c : v) {
            EXPECT_TRUE(has_crossing(v, c.psi + 60.0f, c.flag, 1.0e-4f))
                << ipass << ": " << c.h << " " << c.k << " " << c.l << " at " << c.psi;
            EXPECT_TRUE(has_crossing(v, -c.psi, 3 - c.flag, 1.0e-4f))
                << ipass << ": " << c.h << " " << c.k << " " << c.l << " at " << c.psi;
        }
    }
}

// The crossings found by the closed formulas are where the point really is
// on the Ewald sphere: rotate the point about H by psi in a Cartesian frame
// and measure its distance from the sphere centre.
TEST(SimSearch, CrossingsLieOnTheEwaldSphere) {
    simtest::JobLines job;
    job.cell = "5.1 6.3 7.2 90. 104. 90.";
    job.group = "1 1 1";
    job.atoms = {"1 1. 0.1 0.2 0.3 0. 0. 0. 0. 0. 0."};
    job.primary = "1 2 1 0. 0. -1. 1.";
    simtest::Run run(job);
    intensity_data& s = run.s;
    RunConst rc = run_constants(s);
    PassGeom pg = pass_geometry(s, 0);
    // Cartesian reciprocal basis (double precision, independent of the metric
    // terms): a*, b*, c* from the direct basis vectors.
    const double d2r = M_PI / 180.0;
    const double a = s.cell.a(), b = s.cell.b(), c = s.cell.c();
    const double al = s.cell.alpha() * d2r, be = s.cell.beta() * d2r, ga = s.cell.gamma() * d2r;
    const double A[3] = {a, 0, 0};
    const double B[3] = {b * std::cos(ga), b * std::sin(ga), 0};
    const double cx = c * std::cos(be), cy = c * (std::cos(al) - std::cos(be) * std::cos(ga)) / std::sin(ga);
    const double C[3] = {cx, cy, std::sqrt(c * c - cx * cx - cy * cy)};
    auto cross = [](const double* u, const double* v, double* w) {
        w[0] = u[1] * v[2] - u[2] * v[1];
        w[1] = u[2] * v[0] - u[0] * v[2];
        w[2] = u[0] * v[1] - u[1] * v[0];
    };
    double bc[3], ca[3], ab[3];
    cross(B, C, bc);
    cross(C, A, ca);
    cross(A, B, ab);
    const double vol = A[0] * bc[0] + A[1] * bc[1] + A[2] * bc[2];
    auto recip = [&](double h, double k, double l, double* x) {
        for (int i = 0; i < 3; ++i) x[i] = (h * bc[i] + k * ca[i] + l * ab[i]) / vol;
    };
    auto dot = [](const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    double H[3], U[3];
    recip(s.primary.ihp, s.primary.ikp, s.primary.ilp, H);
    recip(rc.uref[0], rc.uref[1], rc.uref[2], U);
    const double hl = std::sqrt(dot(H, H));
    double e3[3] = {H[0] / hl, H[1] / hl, H[2] / hl};
    double e1[3] = {U[0], U[1], U[2]};
    const double ul = std::sqrt(dot(e1, e1));
    for (double& x : e1) x /= ul;
    double e2[3];  // azimuths count from uref towards uref x H
    cross(e1, e3, e2);
    // sphere centre at psi: axial position |H|/2, distance akc from the axis,
    // azimuth 0 (the points are turned by -psi instead)
    const double k = 1.0 / s.radiation.alam;
    const double th = std::asin(s.radiation.alam * hl / 2.0);
    int n = 0;
    search_events(s, rc, pg, [&](const Event& ev) {
        double L[3];
        recip(ev.he, ev.ke, ev.le, L);
        const double z = dot(L, e3), x = dot(L, e1), y = dot(L, e2);
        const double rho = std::hypot(x, y), phi = std::atan2(y, x);
        for (float psi : {ev.psi1e, ev.psi2e}) {
            const double az = phi - psi * d2r;
            const double px = rho * std::cos(az), py = rho * std::sin(az);
            const double dist = std::sqrt((px - k * std::cos(th)) * (px - k * std::cos(th)) + py * py +
                                          (z - hl / 2) * (z - hl / 2));
            EXPECT_NEAR(dist, k, 2e-4 * k) << ev.he << " " << ev.ke << " " << ev.le << " psi " << psi;
        }
        ++n;
    });
    EXPECT_GT(n, 50);
}

TEST(SimSearch, TwoPassesForTubeOnePassForSynchrotronNev360Even) {
    struct Case {
        const char* radiation;
        int passes;
    };
    const Case cases[] = {{"Cu", 2}, {"Mo", 2}, {"1 1.2 5.4309 1 1 1 59.5", 1}, {"2 1.2 5.4309 1 1 1 59.5", 1}};
    for (const auto& c : cases) {
        simtest::JobLines job;
        job.radiation = c.radiation;
        simtest::Run run(job);
        simulate(run.s);
        const auto lines = run.lines();
        int headers = 0;
        std::vector<int> counts;
        for (const auto& l : lines) {
            if (l == std::string(20, ' ') + "*** Multiple diffraction events ***") ++headers;
            const std::string key = " Number of events in a 360 degree scan (extinct/non extinct)";
            if (l.rfind(key, 0) == 0) counts.push_back(std::stoi(l.substr(l.size() - 7)));
        }
        EXPECT_EQ(headers, c.passes) << c.radiation;
        ASSERT_EQ(int(run.s.results.passes.size()), c.passes) << c.radiation;
        const float thpd1 = run.s.results.passes[0].primary.thpd;
        EXPECT_EQ(run.s.results.thprim, c.passes == 2 ? 0.5f * (thpd1 + run.s.results.passes[1].primary.thpd) : thpd1);
        ASSERT_EQ(int(counts.size()), c.passes);
        for (int ipass = 0; ipass < c.passes; ++ipass) {
            EXPECT_EQ(counts[ipass] % 2, 0);
            EXPECT_EQ(counts[ipass], int(crossings(run.s, ipass).size())) << c.radiation << " " << ipass;
        }
        EXPECT_TRUE(simtest::finite_text(run.out.str()));
    }
}

// Other wavelengths 1.0 and 1.6 Angstrom with silicon 4 4 4 (d = 0.784):
// line 1 reaches it, line 2 does not.  The second pass is skipped with a
// message; the run goes on.
TEST(SimSearch, SecondLineBeyondTheEwaldSphereIsSkipped) {
    simtest::JobLines job;
    job.radiation = "1.0 0.0003 1.0 1.6 0.0003 0.5";
    job.primary = "4 4 4 0. 0. -1. 1.";
    simtest::Run run(job);
    EXPECT_FALSE(pass_geometry(run.s, 0).beyond);
    EXPECT_TRUE(pass_geometry(run.s, 1).beyond);
    run.s.measured.aiprm = 300.0f;  // a measured primary intensity
    simulate(run.s);
    const std::string out = run.out.str();
    EXPECT_NE(out.find(" The wavelength of the second line is to large,\n"
                       " the primary reflection is outside of the Ewald-sphere !!\n"),
              std::string::npos);
    EXPECT_EQ(run.s.results.passes.size(), 1u);
    EXPECT_FLOAT_EQ(run.s.results.thprim, pass_geometry(run.s, 0).thpd);  // the mean over the passes listed
    // the one block lists the K-alpha1 share; the summary shows all of it
    EXPECT_FLOAT_EQ(run.s.results.passes[0].primary.aiprm, 200.0f);
    run_summary(run.s);
    EXPECT_FLOAT_EQ(run.s.results.iprim_obs, 300.0f);
    EXPECT_EQ(run.s.measured.aiprm, 300.0f);
    EXPECT_TRUE(simtest::finite_text(run.out.str()));
}

// The index limits trunc(2a/alamp) of a cell edge no crystal has do not fit
// an int; such a cell, and a grid no run could search, stop the run with a
// message about line 3 instead of a search over garbage limits.  Large real
// cells still run.  The second line is never the shorter wavelength, so the
// first pass is the one that stops, before its block is written.
TEST(SimSearch, CellTooLargeForTheEventSearchStopsTheRun) {
    struct Case {
        const char* cell;
        bool stops;
        int hmax, kmax;  // pass 1, Cu K-alpha1, when it runs
    };
    const Case cases[] = {
        {"2000. 5.4309 5.4309 90. 90. 90.", false, 2596, 7},  // searched in about a second
        {"2000. 2000. 2000. 90. 90. 90.", false, 2596, 2596},  // 1.4e11 points: allowed
        {"4. 7.7e5 4. 90. 90. 90.", false, 5, 999611},        // index limit just below 1e6
        {"4. 7.71e5 4. 90. 90. 90.", true, 0, 0},             // ... and just above
        {"5000. 5000. 5000. 90. 90. 90.", true, 0, 0},        // 2.2e12 points
        {"1e10 5.4309 5.4309 90. 90. 90.", true, 0, 0},       // 1.3e10: outside the int range
        {"1e30 5.4309 5.4309 90. 90. 90.", true, 0, 0},
    };
    const std::vector<std::string> message = {"", "", "read-error in the third line of the input-file",
                                              " the cell is too large for the event search"};
    for (const auto& c : cases) {
        simtest::JobLines job;
        job.cell = c.cell;
        job.group = "1 1 1";
        job.atoms = {"1 1. 0. 0. 0. 0. 0. 0. 0. 0. 0."};
        job.primary = "1 1 1 0. 0. -1. 1.";
        simtest::Run run(job);
        if (!c.stops) {
            const PassGeom pg = pass_geometry(run.s, 0);
            EXPECT_EQ(pg.hmax, c.hmax) << c.cell;
            EXPECT_EQ(pg.kmax, c.kmax) << c.cell;
            continue;
        }
        try {
            simulate(run.s);
            ADD_FAILURE() << c.cell << ": the run was not stopped";
        } catch (const Stop& st) {
            EXPECT_EQ(st.lines, message) << c.cell;
        }
        // stopped before the first pass block
        EXPECT_EQ(run.out.str().find("Multiple diffraction events"), std::string::npos) << c.cell;
    }
}

// The passes search parts of slabs (rows of one h) on several threads and
// take their events one part after another: the parts of every slab, cut
// anywhere, give the events of the whole search in its order.
TEST(SimSearch, PartsOfSlabsGiveTheSearchInOrder) {
    simtest::Run run;
    const RunConst rc = run_constants(run.s);
    PassGeom pg = pass_geometry(run.s, 0);
    std::vector<Event> whole;
    search_events(run.s, rc, pg, [&](const Event& ev) { whole.push_back(ev); });
    ASSERT_GT(whole.size(), 100u);
    const int nrows = 2 * pg.kmax + 1;
    for (const int pieces : {1, 2, 3, nrows}) {
        std::vector<Event> parts;
        for (int he = -pg.hmax; he <= pg.hmax; ++he)
            for (int p = 0; p < pieces; ++p)
                search_slab(run.s, rc, pg, he, -pg.kmax + nrows * p / pieces, -pg.kmax + nrows * (p + 1) / pieces - 1,
                            parts);
        ASSERT_EQ(parts.size(), whole.size()) << pieces << " pieces";
        for (std::size_t i = 0; i < whole.size(); ++i) {
            const Event &a = whole[i], &b = parts[i];
            ASSERT_TRUE(a.he == b.he && a.ke == b.ke && a.le == b.le && a.psi1e == b.psi1e && a.psi2e == b.psi2e)
                << pieces << " pieces, event " << i << ": " << b.he << " " << b.ke << " " << b.le;
        }
    }
}
