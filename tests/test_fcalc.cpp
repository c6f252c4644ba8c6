// Structure factors (fcalc1) and the scattering factor f0.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cryst/fcalc1.hpp"
#include "cryst/species.hpp"

namespace {

struct Op {
    int r[9];      // new coordinate j = sum over m of r[3j+m] * old coordinate m
    float t[3];
};
struct AtomLine {
    float fnr;  // species number as a job writes it
    float x[3];
    float b[6];
    float p;
};

// A crystal built by hand: operators filled directly, species through upform.
struct Crystal {
    zelka::crystal_model s;
    Crystal(int icent, const std::vector<Op>& ops, const std::vector<const char*>& species, const char* radc,
            const std::vector<AtomLine>& atoms) {
        s.icent = zelka::centrosymmetry_of_code(icent);
        for (const Op& o : ops) {
            zelka::sym_op op;
            for (int j = 0; j < 3; ++j) {
                op.t[j] = o.t[j];
                for (int m = 0; m < 3; ++m) op.r[j][m] = o.r[3 * j + m];
            }
            s.ops.push_back(op);
        }
        for (const char* sym : species) {
            const zelka::species_lookup sp = *zelka::upform(sym, radc);
            zelka::Species x;
            x.symbol = sym;
            x.z = sp.z;
            x.f0 = sp.coef;
            if (sp.tabulated) x.fp = sp.fp, x.fpp = sp.fpp;
            s.species.push_back(x);
        }
        for (const AtomLine& a : atoms) add(a);
    }
    // The species index is the integer part of fnr less 1 (-1 for none).
    void add(const AtomLine& a) {
        zelka::Atom at;
        at.species = (a.fnr >= 1.0f && a.fnr < 1e6f) ? static_cast<int>(a.fnr) - 1 : -1;
        at.occupancy = a.p;
        at.x = {a.x[0], a.x[1], a.x[2]};
        at.beta = {a.b[0], a.b[1], a.b[2], a.b[3], a.b[4], a.b[5]};
        s.atoms.push_back(at);
    }
    struct F {
        float fabs, phi, b;  // |F|, phase, imaginary part
    };
    // F of the model as it is now.
    F calc(int h, int k, int l, float sl) const {
        const zelka::StructureFactorCalculator c(s);
        zelka::fcalc1_work w = c.work();
        const zelka::sf_value v = zelka::fcalc1(c, w, h, k, l, sl);
        return {v.f, v.phase, v.b};
    }
    float f0(int n, float sl) const { return zelka::f0(s.species[n - 1].f0, sl); }
};

const Op kIdentity{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};

// P 1 21/c 1 without the inversion half; P 21 21 21.
const std::vector<Op> kP21c = {kIdentity, {{-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0.5f, 0.5f}}};
const std::vector<Op> kP212121 = {kIdentity,
                                  {{-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0.5f, 0, 0.5f}},
                                  {{-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0.5f, 0.5f}},
                                  {{1, 0, 0, 0, -1, 0, 0, 0, -1}, {0.5f, 0.5f, 0}}};

struct Ref {
    int h, k, l;
    float s, fabs, phi;
};

// Expected values from tests/fcalc_reference.py: cctbx direct summation over
// the full space group (u_star = beta / 2 pi^2, scattering types carrying the
// coefficients and f', f'' of this table), confirmed by an independent numpy
// sum to 1e-15.
const Ref kCentroRef[] = {
    {1, 0, 0, 0.101497665f, 35.9599979f, 0.0660290497f},
    {0, 1, 0, 0.0684931507f, 7.59454419e-15f, 3.16954577f},  // 0k0, k odd: absent
    {1, 1, 1, 0.162327314f, 14.4956244f, 3.16415668f},
    {-1, 1, 1, 0.132578971f, 2.5453873f, 3.12397098f},
    {2, -1, 3, 0.367358923f, 13.387794f, 3.1476533f},
    {0, 2, 0, 0.136986301f, 57.9810828f, 3.19755829f},
    {3, 1, -2, 0.314596099f, 60.6306427f, 0.0462823508f},
    {-2, 3, 1, 0.28570355f, 9.61827392f, 3.21459384f},
    {4, 0, -4, 0.454063816f, 33.5201089f, 0.0649349238f},
    {1, 5, 2, 0.405265187f, 43.071937f, 0.0553535728f},
};
const Ref kNoncentroRef[] = {
    {1, 1, 0, 0.109756482f, 44.0307859f, 1.71579571f},
    {0, 1, 1, 0.0949120162f, 173.606694f, 4.85859715f},
    {1, 1, 1, 0.126304138f, 186.322126f, 4.76625067f},
    {-1, 1, 1, 0.126304138f, 185.121975f, 1.83497894f},
    {1, -2, 3, 0.250017715f, 57.1324811f, 0.484968889f},
    {2, 3, 1, 0.278572065f, 126.870447f, 0.375520378f},
    {3, 1, 2, 0.288490972f, 98.6149093f, 3.60072714f},
    {-3, 2, -1, 0.294642857f, 99.6058587f, 4.5460487f},
    {4, 1, 3, 0.389062208f, 202.069905f, 4.96320347f},
    {2, 5, 4, 0.466721328f, 58.5349357f, 0.771381252f},
};

Crystal centro_crystal() {
    return Crystal(1, kP21c, {"Fe3+", "O1- ", "C   "}, "Mo",
                   {{1.0f, {0.1234f, 0.2345f, 0.3456f}, {0.0081f, 0.0042f, 0.0063f, 0.0011f, 0.0017f, -0.0009f}, 1.0f},
                    {2.0f, {0.4012f, 0.0877f, 0.1923f}, {0.0102f, 0.0061f, 0.0090f, -0.0014f, 0.0021f, 0.0008f}, 1.0f},
                    {3.0f, {0.7311f, 0.4433f, 0.8820f}, {0.0120f, 0.0080f, 0.0110f, 0.0010f, -0.0012f, 0.0015f}, 1.0f}});
}
Crystal noncentro_crystal() {
    return Crystal(2, kP212121, {"U   ", "O   ", "C   "}, "Cu",
                   {{1.0f, {0.11f, 0.22f, 0.33f}, {0.0040f, 0.0030f, 0.0025f, 0.0005f, -0.0004f, 0.0003f}, 1.0f},
                    {2.0f, {0.32f, 0.07f, 0.56f}, {0.0090f, 0.0070f, 0.0060f, -0.0010f, 0.0012f, 0.0009f}, 0.5f},
                    {3.0f, {0.66f, 0.81f, 0.15f}, {0.0110f, 0.0090f, 0.0070f, 0.0013f, 0.0008f, -0.0011f}, 1.0f}});
}

template <std::size_t N>
void expect_matches(Crystal c, const Ref (&refs)[N]) {
    float fmax = 0;
    for (const Ref& r : refs) fmax = std::max(fmax, r.fabs);
    for (const Ref& r : refs) {
        SCOPED_TRACE(std::to_string(r.h) + " " + std::to_string(r.k) + " " + std::to_string(r.l));
        const Crystal::F f = c.calc(r.h, r.k, r.l, r.s);
        EXPECT_NEAR(f.fabs, r.fabs, 2e-6f * fmax);
        if (r.fabs > 1.0f) {
            EXPECT_NEAR(f.phi, r.phi, 2e-5f);
        }
    }
}

}  // namespace

TEST(Fcalc1, CentrosymmetricStructureMatchesIndependentCalculation) { expect_matches(centro_crystal(), kCentroRef); }

TEST(Fcalc1, NonCentrosymmetricStructureMatchesIndependentCalculation) {
    expect_matches(noncentro_crystal(), kNoncentroRef);
}

// F(000): every angle 0, T = 1; A = sum p (f0(0) + f') mult, B = sum p f'' mult,
// mult = ns (non-centrosymmetric) or 2 ns (centrosymmetric).
TEST(Fcalc1, F000IsTheCellSumOfFAndFSecond) {
    for (int icent : {1, 2}) {
        Crystal c = icent == 1 ? centro_crystal() : noncentro_crystal();
        const float mult = static_cast<float>(icent == 1 ? 2 * c.s.ns() : c.s.ns());
        double A = 0, B = 0;
        for (const zelka::Atom& a : c.s.atoms) {
            const zelka::Species& sp = c.s.species[std::size_t(a.species)];
            A += a.occupancy * (c.f0(a.species + 1, 0.0f) + sp.fp) * mult;
            B += a.occupancy * sp.fpp * mult;
        }
        const Crystal::F f = c.calc(0, 0, 0, 0.0f);
        SCOPED_TRACE(icent);
        EXPECT_NEAR(f.fabs, std::sqrt(A * A + B * B), 1e-4);
        EXPECT_NEAR(f.b, B, 1e-5);
        EXPECT_NEAR(f.phi, std::atan2(B, A), 1e-6);
    }
}

TEST(Fcalc1, F000WithoutFSecondHasPhaseZero) {
    Crystal c(2, kP212121, {"C   "}, "dl", {{1.0f, {0.1f, 0.2f, 0.3f}, {0.01f, 0.01f, 0.01f, 0, 0, 0}, 1.0f}});
    const Crystal::F f = c.calc(0, 0, 0, 0.0f);
    EXPECT_EQ(f.phi, 0.0f);
    EXPECT_EQ(f.b, 0.0f);
    EXPECT_NEAR(f.fabs, 4 * c.f0(1, 0.0f), 1e-5f);
}

// Centrosymmetric without f'': B = 0 and the phase is exactly 0 or pi.
TEST(Fcalc1, CentrosymmetricWithoutFSecondGivesPhasesZeroOrPi) {
    Crystal c = centro_crystal();
    for (zelka::Species& sp : c.s.species) sp.fpp = 0.0f;
    int seen_pi = 0, seen_zero = 0;
    for (int h = -3; h <= 3; ++h)
        for (int k = 0; k <= 3; ++k)
            for (int l = -3; l <= 3; ++l) {
                const Crystal::F f = c.calc(h, k, l, 0.1f * (std::abs(h) + k + std::abs(l)));
                EXPECT_EQ(f.b, 0.0f);
                EXPECT_TRUE(f.phi == 0.0f || f.phi == 3.1415927f) << h << k << l << " " << f.phi;
                seen_pi += f.phi == 3.1415927f;
                seen_zero += f.phi == 0.0f;
            }
    EXPECT_GT(seen_pi, 0);
    EXPECT_GT(seen_zero, 0);
}

// One atom at the origin, identity only: F = p (f0 + f' + i f'') T.
struct OneAtom : ::testing::Test {
    Crystal c{2, {kIdentity}, {"Fe  ", "C   "}, "dl", {{1.0f, {0, 0, 0}, {0, 0, 0, 0, 0, 0}, 1.0f}}};
    Crystal::F with(float fp, float fpp, int h = 0, float sl = 0.0f) {
        c.s.species[0].fp = fp;
        c.s.species[0].fpp = fpp;
        return c.calc(h, 0, 0, sl);
    }
};

TEST_F(OneAtom, PhaseRules) {
    const float fe0 = c.f0(1, 0.0f);  // 25.99...
    struct Case {
        float fp, fpp, phi;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},                         // A > 0, B = 0
        {-fe0 - 1.0f, 0.0f, 0.0f},                  // clipped to A = 0, B = 0
        {-fe0 - 1.0f, 2.0f, 1.5707962f},            // A = 0, B > 0
        {-fe0 - 1.0f, -2.0f, -1.5707962f},          // A = 0, B < 0: not shifted
        {1.0f - fe0, -0.0005f, std::atan2(-0.0005f, 1.0f)},  // just below 0: kept
        {1.0f - fe0, -1.0f, std::atan2(-1.0f, 1.0f) + 6.2831855f},
        {1.0f - fe0, 1.0f, std::atan2(1.0f, 1.0f)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.fp) + " " + std::to_string(k.fpp));
        EXPECT_EQ(with(k.fp, k.fpp).phi, k.phi);
    }
    // A < 0, B = 0: centrosymmetric (B = 0 without f''), atom at x = 1/2, h = 1.
    c.s.icent = zelka::Centrosymmetry::centric;
    c.s.atoms[0].x = {0.5f, 0, 0};
    EXPECT_EQ(with(0.0f, 0.0f, 1, 0.1f).phi, 3.1415927f);
}

// s = 6.0 uses the high-angle fit; above 6.0 |F| and the phase are 0.
TEST_F(OneAtom, HighAngleFitUpToSixAndNothingBeyond) {
    const zelka::form_factor& k = c.s.species[0].f0;
    const float sl = 6.0f;
    const float high = std::exp(k.h0 + k.h1 * sl + k.h2 * sl * sl * 0.1f + k.h3 * sl * sl * sl * 0.01f);
    EXPECT_NEAR(with(0.0f, 0.0f, 0, 6.0f).fabs, high, 1e-6f * high);
    EXPECT_NEAR(with(0.0f, 0.0f, 0, 3.0f).fabs, c.f0(1, 3.0f), 1e-6f);
    // At the switch-over value itself the Gaussian fit applies.
    const float g2 = c.f0(1, 1.9999999f);
    EXPECT_NEAR(with(0.0f, 0.0f, 0, 2.0f).fabs, g2, 1e-5f);
    const Crystal::F beyond = with(0.3f, 1.0f, 1, 6.0001f);
    EXPECT_EQ(beyond.fabs, 0.0f);
    EXPECT_EQ(beyond.phi, 0.0f);
    EXPECT_EQ(c.calc(1, 0, 0, NAN).fabs, 0.0f);
}

// A species whose f0 + f' is negative contributes nothing, not a negative amount.
TEST(Fcalc1, NegativeScatteringFactorIsClippedToZero) {
    std::vector<AtomLine> atoms = {{1.0f, {0.1f, 0.2f, 0.3f}, {0.004f, 0.003f, 0.002f, 0.0005f, 0.0002f, 0.0001f}, 1.0f}};
    Crystal one(2, kP212121, {"Fe  ", "C   "}, "dl", atoms);
    atoms.push_back({2.0f, {0.6f, 0.1f, 0.7f}, {0.01f, 0.01f, 0.01f, 0, 0, 0}, 1.0f});
    Crystal two(2, kP212121, {"Fe  ", "C   "}, "dl", atoms);
    one.s.species[1].fp = two.s.species[1].fp = -10.0f;  // carbon f0 <= 6
    for (const Ref& r : kNoncentroRef) {
        const Crystal::F a = one.calc(r.h, r.k, r.l, r.s), b = two.calc(r.h, r.k, r.l, r.s);
        EXPECT_EQ(a.fabs, b.fabs);
        EXPECT_EQ(a.phi, b.phi);
    }
}

// The species index selects the species; an atom whose index names no
// species of the model is left out of the sum.
TEST(Fcalc1, AtomsOfNoSpeciesAreLeftOut) {
    auto with_species = [](int index) {
        Crystal c(2, kP212121, {"Fe  ", "C   "}, "Cu",
                  {{1.0f, {0.1f, 0.2f, 0.3f}, {0.004f, 0.003f, 0.002f, 0, 0, 0}, 1.0f},
                   {2.0f, {0.6f, 0.1f, 0.7f}, {0.01f, 0.01f, 0.01f, 0, 0, 0}, 1.0f}});
        c.s.atoms[1].species = index;
        return c.calc(1, 2, 3, 0.3f).fabs;
    };
    Crystal fe_only(2, kP212121, {"Fe  ", "C   "}, "Cu", {{1.0f, {0.1f, 0.2f, 0.3f}, {0.004f, 0.003f, 0.002f, 0, 0, 0}, 1.0f}});
    const float alone = fe_only.calc(1, 2, 3, 0.3f).fabs;
    EXPECT_NE(with_species(0), with_species(1));
    EXPECT_NE(with_species(1), alone);
    for (int none : {-1, 2, 1 << 30}) EXPECT_EQ(with_species(none), alone) << none;
}

// A calculator copies what it needs: built from a model, it gives the same F
// after the model has changed or gone, and reused work storage (also work
// made for another calculator) changes nothing.
TEST(Fcalc1, CalculatorIsAValueOfTheModelItWasBuiltFrom) {
    const Ref& r = kNoncentroRef[5];
    Crystal c = noncentro_crystal();
    auto calc = std::make_unique<zelka::StructureFactorCalculator>(c.s);
    zelka::fcalc1_work w = calc->work();
    const float before = zelka::fcalc1(*calc, w, r.h, r.k, r.l, r.s).f;
    EXPECT_EQ(before, c.calc(r.h, r.k, r.l, r.s).fabs);
    c.s.atoms[1].beta[3] = 0.003f;
    c.s.atoms[2].species = 0;
    c.s.atoms.push_back(c.s.atoms[0]);
    EXPECT_NE(c.calc(r.h, r.k, r.l, r.s).fabs, before);
    EXPECT_EQ(zelka::fcalc1(*calc, w, r.h, r.k, r.l, r.s).f, before);
    const zelka::StructureFactorCalculator changed(c.s);
    EXPECT_EQ(zelka::fcalc1(changed, w, r.h, r.k, r.l, r.s).f, c.calc(r.h, r.k, r.l, r.s).fabs);
    {
        const zelka::StructureFactorCalculator copy = *calc;
        calc.reset();
        c = Crystal(2, {}, {}, "Cu", {});
        zelka::fcalc1_work fresh;  // sized on the first call
        EXPECT_EQ(zelka::fcalc1(copy, fresh, r.h, r.k, r.l, r.s).f, before);
        EXPECT_EQ(zelka::fcalc1(copy, w, r.h, r.k, r.l, r.s).f, before);
    }
}

// Atoms with equal temperature parameters (centring copies) give the same F
// as when each is computed on its own.
TEST(Fcalc1, CentringCopiesWithSharedBetasMatchSeparateAtoms) {
    const AtomLine base{1.0f, {0.11f, 0.22f, 0.33f}, {0.004f, 0.003f, 0.0025f, 0.0005f, -0.0004f, 0.0003f}, 1.0f};
    std::vector<AtomLine> atoms;
    const float shifts[4][3] = {{0, 0, 0}, {0.5f, 0.5f, 0}, {0.5f, 0, 0.5f}, {0, 0.5f, 0.5f}};
    for (const auto& d : shifts) {
        AtomLine a = base;
        for (int j = 0; j < 3; ++j) a.x[j] += d[j];
        atoms.push_back(a);
    }
    Crystal all(2, kP212121, {"U   "}, "Cu", atoms);
    double A = 0, B = 0;
    for (const AtomLine& a : atoms) {
        Crystal one(2, kP212121, {"U   "}, "Cu", {a});
        const Crystal::F f = one.calc(2, 2, 4, 0.35f);
        A += f.fabs * std::cos(f.phi);
        B += f.fabs * std::sin(f.phi);
    }
    const Crystal::F f = all.calc(2, 2, 4, 0.35f);
    EXPECT_NEAR(f.fabs, std::sqrt(A * A + B * B), 1e-3);
    EXPECT_NEAR(f.fabs, 4 * Crystal(2, kP212121, {"U   "}, "Cu", {base}).calc(2, 2, 4, 0.35f).fabs, 1e-3);
    EXPECT_NEAR(all.calc(1, 2, 4, 0.3f).fabs, 0.0f, 1e-3);  // F-centring extinction
}

TEST(Fcalc1, EmptyCrystalGivesZero) {
    Crystal c(2, {}, {}, "Cu", {});
    const Crystal::F f = c.calc(1, 1, 1, 0.2f);
    EXPECT_EQ(f.fabs, 0.0f);
    EXPECT_EQ(f.phi, 0.0f);
    EXPECT_EQ(f.b, 0.0f);
}

// f0 of the crystal report: Gaussian below the switch-over value, the
// high-angle form from it on.
TEST(F0, GaussianBelowTheSwitchOverHighAngleFromItOn) {
    Crystal c(2, {kIdentity}, {"C   ", "O1- "}, "dl", {});
    for (int n : {1, 2}) {
        const zelka::form_factor& k = c.s.species[n - 1].f0;
        auto gauss = [&](float x) {
            const float s2 = x * x;
            return k.a1 * std::exp(-k.b1 * s2) + k.a2 * std::exp(-k.b2 * s2) + k.a3 * std::exp(-k.b3 * s2) +
                   k.a4 * std::exp(-k.b4 * s2) + k.c;
        };
        auto high = [&](float x) {
            return std::exp(k.h0 + k.h1 * x + 0.1f * k.h2 * x * x + 0.01f * k.h3 * x * x * x);
        };
        const float s0 = k.s0;
        SCOPED_TRACE(n);
        EXPECT_NEAR(c.f0(n, 0.0f), gauss(0.0f), 1e-6f);
        EXPECT_NEAR(c.f0(n, s0 - 0.05f), gauss(s0 - 0.05f), 1e-6f);
        EXPECT_NEAR(c.f0(n, s0), high(s0), 1e-6f);
        EXPECT_NEAR(c.f0(n, 5.95f), high(5.95f), 1e-7f);
    }
    EXPECT_NEAR(c.f0(1, 0.0f), 6.0f, 0.01f);
    EXPECT_NEAR(c.f0(2, 0.0f), 9.0f, 0.01f);
}

// The angle factor is 6.283185, one single-precision step below 2 pi: for an
// atom at x = 1/2 and h = 1 the angle stays just below pi, so its sine (and B)
// is positive; with the nearest value to 2 pi it would be negative.
TEST_F(OneAtom, AngleFactorIsOneStepBelowTwoPi) {
    c.s.atoms[0].x = {0.5f, 0, 0};
    const Crystal::F f = with(0.0f, 0.0f, 1, 0.1f);
    EXPECT_GT(f.b, 0.0f);
    EXPECT_LT(f.phi, 3.1415927f);
    EXPECT_GT(f.phi, 3.14159f);
}

// A reference reflection of a measured file can carry indices far beyond
// the cell's range, with a sin(theta)/lambda of its own: the temperature
// factor's index products must not overflow (the sanitizer build catches
// that), and the result is finite.  With beta = 0 the atom at the origin
// gives f0 + f' whatever the indices.
TEST_F(OneAtom, HugeIndicesDoNotOverflow) {
    for (const int h : {30000000, -2147483647, 2147483647}) {
        SCOPED_TRACE(h);
        const Crystal::F f = with(0.0f, 0.0f, h, 0.3f);
        EXPECT_TRUE(std::isfinite(f.fabs));
        EXPECT_NEAR(f.fabs, c.f0(1, 0.3f), 1e-4f);
    }
}

// The reuse of the temperature factors of the operator before gives the
// numbers of the plain exponential exp(-h'^T beta h') of every operator, bit
// for bit: for random betas, some groups without cross terms, and operator
// sequences that change only signs (equal squares) or also permute the
// indices, as the operators of the cubic groups do; up to six groups, and
// 150 (the exponentials go in batches of 64).
TEST(TemperatureFactors, ReuseGivesThePlainExponentialOfEveryOperator) {
    std::mt19937 rng(20261220);
    std::uniform_real_distribution<float> beta(-0.002f, 0.02f);
    std::uniform_int_distribution<int> index(-15, 15), coin(0, 1), perm(0, 5);
    constexpr int kPerm[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
    for (int trial = 0; trial < 300; ++trial) {
        const int ng = trial % 10 == 9 ? 150 : 1 + trial % 6;
        std::vector<std::array<float, 6>> b(ng);
        for (auto& g : b) {
            for (float& v : g) v = beta(rng);
            if (trial % 3 == 0 || coin(rng) == 1) g[3] = g[4] = g[5] = 0.0f;
            if (trial % 4 == 1) g[1] = g[0];                          // tetragonal and hexagonal isotropic
            if (trial % 4 == 2) g[1] = g[2] = g[0], g[3] = g[4] = g[5] = 0.0f;  // cubic isotropic
        }
        zelka::group_betas gb;
        gb.assign(b);
        const int hkl[3] = {index(rng), index(rng), index(rng)};
        std::vector<float> tq(ng, -1.0f), x(ng, 0.0f);
        zelka::index_products prev;
        int p = 0;
        for (int q = 0; q < 24; ++q) {
            if (q > 0 && coin(rng) == 0) p = perm(rng);  // else only the signs change
            double h[3];
            for (int j = 0; j < 3; ++j) h[j] = (coin(rng) ? 1 : -1) * hkl[kPerm[p][j]];
            const zelka::index_products e{float(h[0] * h[0]),     float(h[1] * h[1]),     float(h[2] * h[2]),
                                          float(2 * h[0] * h[1]), float(2 * h[0] * h[2]), float(2 * h[1] * h[2])};
            zelka::temperature_factors(gb, e, q > 0 ? &prev : nullptr, x, tq);
            prev = e;
            for (int g = 0; g < ng; ++g) {
                const auto& x = b[g];
                const float plain =
                    std::exp(-(e.e11 * x[0] + e.e22 * x[1] + e.e33 * x[2] + e.e12 * x[3] + e.e13 * x[4] + e.e23 * x[5]));
                ASSERT_EQ(tq[g], plain) << "trial " << trial << " operator " << q << " group " << g;
            }
        }
    }
}
