// Absorption coefficient and density (mue), sphere absorption factor (absor1).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cryst/mue.hpp"

using zelka::absor1;

namespace {

struct Species {
    int z;
    float anz;
};

// mue for the given cell contents; `unknown` lists the atomic numbers
// without absorption constants, in order.
struct MueResult {
    float amu, dens;
    std::vector<int> unknown;
};

MueResult run_mue(const std::vector<Species>& sp, float wl, float vol) {
    std::vector<int> nor;
    std::vector<float> anz;
    MueResult r{-7, -7, {}};
    for (const Species& x : sp) {
        nor.push_back(x.z);
        anz.push_back(x.anz);
        if (!zelka::has_absorption_constants(x.z)) r.unknown.push_back(x.z);
    }
    const zelka::mue_result m = zelka::mue(nor, anz, wl, vol);
    r.amu = m.amu;
    r.dens = m.dens;
    return r;
}

// Mass absorption coefficient (cm^2/g) of one element from mue: for a cell
// of one atom, mu / rho = amu / dens.
double mass_absorption(int z, float wl) {
    const MueResult r = run_mue({{z, 1.0f}}, wl, 100.0f);
    return r.amu / r.dens;
}

// Klein-Nishina term (cm^2/mol), written out independently.
double sigma_kn(double wl) {
    const double k = 0.024262113 / wl, l = std::log(1 + 2 * k);
    return 0.30044827 * (l / (2 * k) - (1 + 3 * k) / ((1 + 2 * k) * (1 + 2 * k)) +
                         ((1 + k) / (k * k)) * (2 * (1 + k) / (1 + 2 * k) - l / k));
}

double victoreen(double c, double d, double wl) { return c * wl * wl * wl - d * wl * wl * wl * wl; }

}  // namespace

// ---------------------------------------------------------------- mue

// Mass absorption coefficients of the published rows: the listed constants,
// the listed atomic weight and the Klein-Nishina term, evaluated here in
// double precision, for wavelengths inside each range.
TEST(Mue, PublishedRowsGiveVictoreenPlusKleinNishina) {
    struct Case {
        int z;
        double wl, c, d, a;
    };
    const Case cases[] = {
        {1, 1.5418, 0.0127, 0.00000466, 1.00794},
        {6, 1.5418, 1.22, 0.0142, 12.011},
        {8, 0.7107, 3.18, 0.0654, 15.9994},
        {26, 1.7, 126, 27.2, 55.847},     // below the K edge 1.743
        {26, 1.8, 9.95, 0.433, 55.847},   // above it
        {29, 1.5418, 15.6, 0.779, 63.546},
        {29, 0.7107, 176, 48.3, 63.546},
        {42, 0.5594, 555, 336, 95.94},
        {42, 1.5418, 56.2, 7.73, 95.94},
        {56, 0.3, 1310, 1460, 137.327},
        {56, 1.5418, 147, 37.3, 137.327},
        {56, 2.1, 123, 24, 137.327},
        {56, 2.3, 56.3, 7.86, 137.327},
        {56, 2.5, 19.2, 1.72, 137.327},
        {82, 0.5594, 570, 333, 207.2},  // first range not tabulated
        {82, 0.8, 484, 244, 207.2},
        {82, 0.9, 287, 104, 207.2},
        {82, 1.5418, 94.1, 20, 207.2},
    };
    for (const Case& c : cases) {
        const double expect = victoreen(c.c, c.d, c.wl) + sigma_kn(c.wl) * c.z / c.a;
        EXPECT_NEAR(mass_absorption(c.z, static_cast<float>(c.wl)), expect, 2e-4 * expect)
            << "Z " << c.z << " at " << c.wl;
    }
}

// Linear absorption coefficient and density of a cell, against the formula
// written out: mu = 10 sum(A mu/rho anz) 0.16604207 / V,
// rho = 10 sum(A anz) / (6.0225701 V).
// The incoherent term: accurate at every wavelength (the bracket cancels to
// 4/3 for long wavelengths, the Thomson cross section 0.40059 cm^2/mol x Z/A;
// single precision would lose it), falling towards short wavelengths.
TEST(Mue, KleinNishinaTermIsAccurate) {
    // Hydrogen without photoelectric part: C = D = 0 would be ideal; its
    // listed constants add 0.0127 lambda^3 - 0.00000466 lambda^4.
    for (double wl : {0.3, 0.5594, 0.7107, 1.5418, 2.2909, 3.0, 5.0, 8.0, 12.0, 20.0}) {
        const double kn = sigma_kn(wl) / 1.00794;
        const double photo = victoreen(0.0127, 0.00000466, wl);
        EXPECT_NEAR(mass_absorption(1, static_cast<float>(wl)) - photo, kn, 1e-5 * kn + 1e-6 * photo) << wl;
    }
    // Long wavelengths: the Thomson cross section (8/3 pi r_e^2 N_A).
    const double thomson = 4.0 / 3.0 * 0.30044827 / 1.00794;
    EXPECT_NEAR(mass_absorption(1, 20.0f) - victoreen(0.0127, 0.00000466, 20.0), thomson,
                0.003 * thomson);
    EXPECT_LT(sigma_kn(0.3), sigma_kn(1.5418));
}

TEST(Mue, CellOfCarbonHydrogenNitrogenOxygenWithCopperRadiation) {
    // C6H6N2O2 twice per cell of 640 A^3.
    const std::vector<Species> sp = {{6, 12}, {1, 12}, {7, 4}, {8, 4}};
    const MueResult r = run_mue(sp, 1.5418f, 640.0f);
    EXPECT_TRUE(r.unknown.empty());
    // Atomic weight of N from the table: dens fixes it.
    const double mass_chno = 12 * 12.011 + 12 * 1.00794 + 4 * 15.9994;
    const double a_n = (r.dens * 6.0225701 * 640.0 / 10 - mass_chno) / 4;
    EXPECT_NEAR(a_n, 14.007, 2e-3);
    // Every element in its first range (e1 = 100): the listed constants for
    // C, H, O; nitrogen's mass absorption coefficient from its own row.
    const double wl = 1.5418, s = sigma_kn(wl);
    const double mu_n = mass_absorption(7, 1.5418f);
    const double p = 12 * 12.011 * (victoreen(1.22, 0.0142, wl) + s * 6 / 12.011) +
                     12 * 1.00794 * (victoreen(0.0127, 0.00000466, wl) + s * 1 / 1.00794) +
                     4 * 15.9994 * (victoreen(3.18, 0.0654, wl) + s * 8 / 15.9994) +
                     4 * a_n * mu_n;
    EXPECT_NEAR(r.amu, 10 * p * 0.16604207 / 640.0, 1e-4 * r.amu);
    EXPECT_NEAR(r.dens, 10 * (mass_chno + 4 * a_n) / (6.0225701 * 640.0), 1e-5);
}

// Densities of well-known crystals from their cell contents.
TEST(Mue, DensitiesOfKnownCrystals) {
    struct Case {
        const char* name;
        std::vector<Species> sp;
        float a;  // cubic cell edge (A)
        double dens;
    };
    const Case cases[] = {
        {"silicon", {{14, 8}}, 5.4309f, 2.329},
        {"rock salt", {{11, 4}, {17, 4}}, 5.6402f, 2.163},
        {"copper", {{29, 4}}, 3.6149f, 8.935},
        {"gold", {{79, 4}}, 4.0782f, 19.30},
    };
    for (const Case& c : cases) {
        const MueResult r = run_mue(c.sp, 1.5418f, c.a * c.a * c.a);
        EXPECT_NEAR(r.dens, c.dens, 2e-3 * c.dens) << c.name;
    }
}

// The elements the published rows do not show come from fitted constants;
// their mass absorption coefficients must be physically right: within 10 %
// of xraylib 4.0.0 CS_Total (photo + coherent + incoherent) at Cu and Mo
// K-alpha.  H is excluded (its incoherent part is bound-electron scattering,
// which the free-electron Klein-Nishina term overestimates).
TEST(Mue, FittedElementsAgreeWithTabulatedCrossSections) {
    struct Case {
        int z;
        float wl;
        double mu_rho;
    };
    const Case cases[] = {
        {7, 1.5418f, 7.442},   {14, 1.5418f, 63.732}, {17, 1.5418f, 105.957},
        {20, 1.5418f, 170.237}, {28, 1.5418f, 48.825}, {30, 1.5418f, 57.917},
        {38, 1.5418f, 113.385}, {47, 1.5418f, 213.431}, {50, 1.5418f, 246.687},
        {53, 1.5418f, 288.166}, {74, 1.5418f, 168.286}, {79, 1.5418f, 204.497},
        {83, 1.5418f, 234.778}, {7, 0.7107f, 0.845},   {14, 0.7107f, 6.641},
        {17, 0.7107f, 11.51},   {20, 0.7107f, 19.342}, {28, 0.7107f, 46.883},
        {30, 0.7107f, 53.989},  {38, 0.7107f, 90.573}, {47, 0.7107f, 26.539},
        {50, 0.7107f, 31.003},  {53, 0.7107f, 36.689}, {74, 0.7107f, 93.722},
        {79, 0.7107f, 111.492}, {83, 0.7107f, 126.217},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(mass_absorption(c.z, c.wl), c.mu_rho, 0.10 * c.mu_rho)
            << "Z " << c.z << " at " << c.wl;
}

// Tube lines just short of an absorption edge of the element (just above it
// in energy), where a fit over the whole range between two edges falls 6 to
// 9 % low: the mass absorption coefficient against xraylib 4.0.0 CS_Total,
// to the accuracy the fitted constants reach there (the two-constant form
// cannot follow Pd and Ag from the K to the L1 edge better than about 5 %).
TEST(Mue, FittedElementsAtTubeLinesJustShortOfAnEdge) {
    struct Case {
        int z;
        float wl;
        double mu_rho, tol;
    };
    const Case cases[] = {
        {28, 1.5406f, 48.720, 0.01},   // Ni, K edge 1.488 A
        {30, 1.5406f, 57.793, 0.01},   // Zn, K edge 1.284 A
        {62, 1.5406f, 433.40, 0.04},   // Sm, L1 edge 1.603 A
        {67, 1.5406f, 125.14, 0.04},   // Ho, L3 edge 1.536 A
        {40, 0.7107f, 16.335, 0.01},   // Zr, K edge 0.689 A
        {40, 0.7093f, 16.248, 0.01},
        {41, 0.7107f, 17.714, 0.01},   // Nb, K edge 0.653 A
        {41, 0.7093f, 17.619, 0.01},
        {45, 0.5609f, 12.313, 0.01},   // Rh, K edge 0.534 A
        {45, 0.55942f, 12.225, 0.01},
        {46, 0.5609f, 13.001, 0.05},   // Pd, K edge 0.509 A
        {46, 0.55942f, 12.909, 0.05},
        {47, 0.5609f, 14.002, 0.05},   // Ag, K edge 0.486 A
        {47, 0.55942f, 13.903, 0.05},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(mass_absorption(c.z, c.wl), c.mu_rho, c.tol * c.mu_rho)
            << "Z " << c.z << " at " << c.wl;
}

// Every element 1..83 at wavelengths from 0.2 to 12 A, on and between the
// edges and beyond the last one: a finite, positive mass absorption
// coefficient.
TEST(Mue, EveryElementGivesAFinitePositiveValue) {
    for (int z = 1; z <= 83; ++z)
        for (float wl = 0.2f; wl < 12.0f; wl *= 1.07f) {
            const double m = mass_absorption(z, wl);
            EXPECT_TRUE(std::isfinite(m) && m > 0) << "Z " << z << " at " << wl;
        }
}

// A wavelength exactly on an edge or beyond the last tabulated edge gets a
// value of its own element, whatever element was treated before it.
TEST(Mue, EdgeAndBeyondLastEdgeUseTheElementsOwnConstants) {
    struct Case {
        int z;
        float wl;
        double c, d, a;
    };
    const Case cases[] = {
        {26, 1.743f, 126, 27.2, 55.847},      // on the K edge: the range below it
        {56, 2.0677f, 147, 37.3, 137.327},    // on the L1 edge
        {82, 0.9503f, 287, 104, 207.2},       // on the L3 edge
        {82, 3.5f, 94.1, 20, 207.2},          // beyond the last edge 3.226
        {26, 12.0f, 9.95, 0.433, 55.847},     // beyond 10 A
    };
    for (const Case& c : cases) {
        const double expect = victoreen(c.c, c.d, c.wl) + sigma_kn(c.wl) * c.z / c.a;
        // Alone, and after another element (whose value must not leak in).
        for (const std::vector<Species>& sp :
             {std::vector<Species>{{c.z, 1}}, std::vector<Species>{{8, 0}, {c.z, 1}},
              std::vector<Species>{{29, 0}, {c.z, 1}}}) {
            const MueResult r = run_mue(sp, c.wl, 100.0f);
            EXPECT_NEAR(r.amu / r.dens, expect, 2e-4 * expect) << "Z " << c.z << " at " << c.wl;
        }
    }
    // The order of the species does not matter on an edge either.
    const MueResult a = run_mue({{29, 2}, {26, 3}}, 1.743f, 200.0f);
    const MueResult b = run_mue({{26, 3}, {29, 2}}, 1.743f, 200.0f);
    EXPECT_NEAR(a.amu, b.amu, 1e-5 * a.amu);
    // Where the formula of the last range turns negative (Mo at 10 A) only the
    // incoherent part remains.
    EXPECT_NEAR(mass_absorption(42, 10.0f), sigma_kn(10.0) * 42 / 95.94, 1e-4);
}

TEST(Mue, AtomicNumberAbove83) {
    // Uranium oxide: no constants for U, mu = 1.0, density from the weight of U.
    const MueResult r = run_mue({{92, 4}, {8, 8}}, 1.5418f, 160.0f);
    EXPECT_EQ(r.unknown, std::vector<int>{92});
    EXPECT_EQ(r.amu, 1.0f);
    EXPECT_NEAR(r.dens, 10 * (4 * 238.029 + 8 * 15.9994) / (6.0225701 * 160.0), 1e-3);
    // Two such species: both named, in order; the loop goes on.
    const MueResult t = run_mue({{90, 1}, {6, 2}, {98, 1}}, 1.5418f, 100.0f);
    EXPECT_EQ(t.unknown, (std::vector<int>{90, 98}));
    EXPECT_EQ(t.amu, 1.0f);
    EXPECT_GT(t.dens, 0.0f);
}

TEST(Mue, DegenerateInputGivesNoNaN) {
    const MueResult none = run_mue({}, 1.5418f, 100.0f);
    EXPECT_EQ(none.amu, 0.0f);
    EXPECT_EQ(none.dens, 0.0f);
    for (float vol : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        const MueResult r = run_mue({{6, 1}}, 1.5418f, vol);
        EXPECT_TRUE(std::isfinite(r.amu) && std::isfinite(r.dens)) << vol;
    }
    for (float wl : {0.0f, -1.0f}) {
        const MueResult r = run_mue({{6, 1}}, wl, 100.0f);
        EXPECT_TRUE(std::isfinite(r.amu) && std::isfinite(r.dens)) << wl;
    }
}

// ---------------------------------------------------------------- absor1

namespace {

// A* of a sphere in closed form at theta = 0 and 90 degrees.
double astar_theta0(double mu) {
    if (mu == 0) return 1;
    const double b = 2 * mu;  // 1 / (3 int_0^1 u^2 exp(-b u) du)
    return b * b * b / (3 * (2 - std::exp(-b) * (b * b + 2 * b + 2)));
}
double astar_theta90(double mu) {
    if (mu == 0) return 1;
    const double a = 4 * mu;
    return 1 / ((3 / (4 * mu)) * (0.5 - (1 - std::exp(-a) * (1 + a)) / (a * a)));
}

float mur_row(int i) { return i <= 100 ? 0.1f * i : 10.0f + 0.5f * (i - 100); }

// Half a unit in the fourth significant digit of v.
double half_unit4(double v) { return 0.5 * std::pow(10.0, std::floor(std::log10(v)) - 3); }

}  // namespace

TEST(Absor1, PublishedValues) {
    const float theta[] = {0, 15, 30, 45, 60, 75, 90};
    struct Row {
        float mur;
        float v[7];
    };
    const Row rows[] = {
        {0.0f, {1, 1, 1, 1, 1, 1, 1}},
        {0.1f, {1.161f, 1.161f, 1.16f, 1.159f, 1.158f, 1.157f, 1.156f}},
        {1.0f, {4.124f, 4.031f, 3.792f, 3.505f, 3.25f, 3.073f, 3.008f}},
        {5.0f, {167.1f, 89.15f, 43.55f, 26.36f, 18.55f, 14.72f, 13.4f}},
        {10.0f, {1333, 308.2f, 112.8f, 60.44f, 39.66f, 30.07f, 26.7f}},
        {10.5f, {1544, 332.9f, 120.0f, 63.91f, 41.79f, 31.61f, 28.03f}},
        {31.5f, {41670, 1480, 432.5f, 211.4f, 131.8f, 96.63f, 84.01f}},
    };
    for (const Row& r : rows)
        for (int j = 0; j < 7; ++j)
            EXPECT_FLOAT_EQ(absor1(r.mur, theta[j]), r.v[j]) << r.mur << " " << theta[j];
}

TEST(Absor1, Interpolation) {
    struct Case {
        float mur, theta;
        float expect;
    };
    const float a02 = absor1(0.2f, 0), a15 = absor1(1.0f, 50), a10 = absor1(10.0f, 0);
    const Case cases[] = {
        {0.0f, 37.0f, 1.0f},
        {0.0f, 90.0f, 1.0f},
        {1.0f, 45.0f, 3.505f},
        {0.15f, 0.0f, 0.5f * (1.161f + a02)},        // halfway in mu*R
        {1.0f, 47.5f, 0.5f * (3.505f + a15)},        // halfway in theta
        {10.25f, 0.0f, 0.5f * (1333.0f + 1544.0f)},  // upper part: step 0.5
        {9.95f, 0.0f, 0.5f * (absor1(9.9f, 0) + a10)},
        {31.25f, 90.0f, 0.5f * (absor1(31.0f, 90) + 84.01f)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(absor1(c.mur, c.theta), c.expect, 2e-6f * c.expect) << c.mur << " " << c.theta;
    // From mu*R = 10.0 on the step is 0.5: 10.05 lies a tenth of the way
    // from the row 10.0 to the row 10.5.
    EXPECT_NEAR(absor1(10.05f, 0), 1333.0f + 0.1f * (1544.0f - 1333.0f), 0.02f);
}

// The columns theta = 0 and 90 degrees of the whole table against the closed
// forms, to four significant digits.
TEST(Absor1, ThetaZeroAndNinetyColumnsMatchClosedForms) {
    for (int i = 0; i < 144; ++i) {
        const float mu = mur_row(i);
        const double e0 = astar_theta0(mu), e90 = astar_theta90(mu);
        EXPECT_NEAR(absor1(mu, 0), e0, half_unit4(e0) * 1.0001) << "mu*R " << mu;
        EXPECT_NEAR(absor1(mu, 90), e90, half_unit4(e90) * 1.0001) << "mu*R " << mu;
    }
}

// Over the whole table: A* >= 1, rising with mu*R, falling with theta.
TEST(Absor1, WholeTableRisesWithMuRAndFallsWithTheta) {
    for (int j = 0; j < 19; ++j) {
        const float th = 5.0f * j;
        float prev = 0;
        for (int i = 0; i < 144; ++i) {
            const float v = absor1(mur_row(i), th);
            EXPECT_GE(v, 1.0f);
            if (i > 0) {
                EXPECT_GT(v, prev) << "row " << i + 1 << " column " << j + 1;
            }
            if (j > 0) {
                EXPECT_LE(v, absor1(mur_row(i), th - 5)) << "row " << i + 1 << " column " << j + 1;
            }
            prev = v;
        }
    }
    // Between the grid points too (linear interpolation keeps the order).
    for (float mu = 0; mu < 31.5f; mu += 0.37f)
        for (float th = 0; th < 90; th += 2.3f) {
            EXPECT_LE(absor1(mu, th), absor1(mu + 0.13f, th));
            EXPECT_GE(absor1(mu, th), absor1(mu, th + 1.1f));
        }
}

TEST(Absor1, OutsideTheTableIsHeldToItsEdges) {
    EXPECT_EQ(absor1(-1.0f, 30), 1.0f);
    EXPECT_EQ(absor1(std::numeric_limits<float>::quiet_NaN(), 30), 1.0f);
    EXPECT_EQ(absor1(40.0f, 30), absor1(31.5f, 30));
    EXPECT_EQ(absor1(std::numeric_limits<float>::infinity(), 0), 41670.0f);
    EXPECT_EQ(absor1(5.0f, 95), absor1(5.0f, 90));
    EXPECT_EQ(absor1(5.0f, -3), absor1(5.0f, 0));
    EXPECT_TRUE(std::isfinite(absor1(5.0f, std::numeric_limits<float>::quiet_NaN())));
}
