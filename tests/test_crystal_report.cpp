// Cell geometry and the crystal part of the listing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "fortran/format.hpp"
#include "cryst/mue.hpp"
#include "run/phases.hpp"
#include "support/text.hpp"

using zelka::intensity_data;
using zelka::Stop;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Four-Gaussian coefficients of a silicon-like species with an invented
// high-angle fit that jumps visibly at the switch-over value 2.0.
constexpr zelka::form_factor kSpecies = {6.2915f, 2.4386f, 3.0353f, 32.3337f, 1.9891f,
                                            0.6785f, 1.541f,  81.6937f, 1.1407f, 2.8f,
                                            -1.2f,   0.6f,    -0.3f,   2.0f};

// Fixture with one complete input for the crystal part: a cubic cell, nsp equal species and nat
// equal atoms that all start on species 0. A test changes what it needs in s, then calls report(),
// which runs the setup, geometry and listing steps and returns the listing as lines. Results
// computed on the way stay readable in s.
struct Crystal {
    intensity_data s;
    std::ostringstream out;
    Crystal(float a, int nsp, int nat) {
        // s keeps a pointer to the member out, so a Crystal has to stay where it was built; a
        // moved one would still point at the stream of its source.
        s.iout = &out;
        s.job.cell = {a, a, a, 90.0f, 90.0f, 90.0f};
        // Any reflection but 000 will do for the listing; cell_geometry stops on 000.
        s.primary.ihp = s.primary.ikp = s.primary.ilp = 2;
        s.radiation.alam = 1.540598f;
        s.sample.rk = 0.01f;
        zelka::Species sp;
        // The symbol fills four characters, blanks included, because the listing prints it at that
        // width. count is set apart from the atoms' occupancy: F000 is 8 times f(0), whatever the
        // occupancies say.
        sp.symbol = "Xx  ", sp.z = 14, sp.f0 = kSpecies, sp.fp = 0.2445f, sp.fpp = 0.3305f, sp.count = 8.0f;
        s.model.species.assign(std::size_t(nsp), sp);
        zelka::Atom atom;
        atom.occupancy = 0.0416667f;
        atom.x = {0.125f, 0.125f, 0.125f};
        atom.beta = {0.0012f, 0.0012f, 0.0012f, 0.0f, 0.0f, 0.0f};
        s.model.atoms.assign(std::size_t(nat), atom);
        // No inversion and only the identity operator: a sum over the cell then has one term per
        // atom, and the expected absorption in DispersionCorrectedAbsorption is built on that.
        s.model.icent = zelka::Centrosymmetry::acentric;
        zelka::sym_op identity;
        identity.r[0][0] = identity.r[1][1] = identity.r[2][2] = 1;
        s.model.ops = {identity};
    }
    zelka::Species& species(int n) { return s.model.species[std::size_t(n)]; }
    zelka::Atom& atom(int j) { return s.model.atoms[std::size_t(j)]; }
    // The order matters: cell_geometry provides the volume that relv needs, and relv has to be set
    // before crystal_report, which uses it for the dispersion-corrected absorption. out is not
    // cleared, so a second call would append to the first listing; the tests call it once per
    // Crystal.
    std::vector<std::string> report() {
        zelka::crystal_model_setup(s);
        zelka::cell_geometry(s);
        // For the default cell: 1.540598 * 2.817938 / 160.19 * 1000 = 27.10.
        s.radiation.relv = s.radiation.alam * 2.817938f * (1.0f / s.cell.volume()) * 1000.0f;
        zelka::crystal_report(s);
        return lines();
    }
    std::vector<std::string> lines() const { return text::split_lines(out.str()); }
};

// Index of the first line equal to text, or -1.
int find(const std::vector<std::string>& lines, const std::string& text) {
    // The whole line has to match, blanks included; lines that end in a computed number are looked
    // up by prefix instead.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == text) return int(i);
    return -1;
}

}  // namespace

// The reciprocal cell and the primary reflection against an independent
// calculation: the inverse of the direct metric tensor, in double precision.
TEST(CellGeometry, AgreesWithTheInverseMetricTensor) {
    struct Case {
        float a, b, c, al, be, ga;
        int h, k, l;
    };
    // Cubic, hexagonal, monoclinic, triclinic and rhombohedral cells, so that each cross term of
    // the metric is zero in some cases and not in others. The reciprocal angles also fall on both
    // sides of 90 degrees: gamma* is 60 for the hexagonal cell, and all three are 109.47 for the
    // rhombohedral one.
    const Case cases[] = {
        {5.431f, 5.431f, 5.431f, 90, 90, 90, 2, 2, 2},
        {3.0f, 3.0f, 5.0f, 90, 90, 120, 1, 0, 2},
        {7.1f, 9.3f, 5.2f, 90, 104.5f, 90, 1, -2, 3},
        {4.2f, 5.6f, 6.9f, 78.3f, 85.1f, 101.7f, -1, 3, 2},
        {10.0f, 10.0f, 10.0f, 60, 60, 60, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.al << " "
                                        << c.be << " " << c.ga);
        // Cell constants and primary reflection are the only input set here; species, atoms and an
        // output stream are not needed for the geometry.
        intensity_data s;
        s.job.cell = {c.a, c.b, c.c, c.al, c.be, c.ga};
        s.primary.ihp = c.h, s.primary.ikp = c.k, s.primary.ilp = c.l;
        zelka::cell_geometry(s);

        const double r = kPi / 180;
        const double ca = std::cos(c.al * r), cb = std::cos(c.be * r), cg = std::cos(c.ga * r);
        // G[i][j] is the scalar product of the cell edges i and j, so its determinant is the
        // squared volume. The casts make the products double before any rounding to float can
        // happen.
        const double G[3][3] = {{double(c.a) * c.a, double(c.a) * c.b * cg, double(c.a) * c.c * cb},
                                {double(c.a) * c.b * cg, double(c.b) * c.b, double(c.b) * c.c * ca},
                                {double(c.a) * c.c * cb, double(c.b) * c.c * ca, double(c.c) * c.c}};
        const double det = G[0][0] * (G[1][1] * G[2][2] - G[1][2] * G[2][1]) -
                           G[0][1] * (G[1][0] * G[2][2] - G[1][2] * G[2][0]) +
                           G[0][2] * (G[1][0] * G[2][1] - G[1][1] * G[2][0]);
        double Gi[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // Inverse by cofactors. Taking the indices cyclically replaces the alternating
                // sign, and building the rows from j and the columns from i does the
                // transposition. For i = j = 0 this gives (G11 G22 - G12 G21) / det.
                const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
                Gi[i][j] = (G[i1][j1] * G[i2][j2] - G[i1][j2] * G[i2][j1]) / det;
            }
        const double V = std::sqrt(det);
        const double as = std::sqrt(Gi[0][0]), bs = std::sqrt(Gi[1][1]), cs = std::sqrt(Gi[2][2]);
        // Lengths and volume are compared as ratios, which makes the tolerance relative and equal
        // for small and large cells; the angles below have an absolute tolerance in degrees.
        EXPECT_NEAR(s.cell.volume() / V, 1, 2e-6);
        EXPECT_NEAR(s.cell.ast() / as, 1, 2e-6);
        EXPECT_NEAR(s.cell.bst() / bs, 1, 2e-6);
        EXPECT_NEAR(s.cell.cst() / cs, 1, 2e-6);
        // The off-diagonal element Gi[1][2] is b* c* cos(alpha*), hence the division before acos.
        EXPECT_NEAR(s.cell.alpha_star(), std::acos(Gi[1][2] / (bs * cs)) / r, 2e-4);
        EXPECT_NEAR(s.cell.beta_star(), std::acos(Gi[0][2] / (as * cs)) / r, 2e-4);
        EXPECT_NEAR(s.cell.gamma_star(), std::acos(Gi[0][1] / (as * bs)) / r, 2e-4);
        const double hv[3] = {double(c.h), double(c.k), double(c.l)};
        double g[3] = {0, 0, 0}, q = 0;
        // g is the inverse metric times (h k l), and q = h.g is 1/d squared. For 222 in the 5.431
        // cell q = 12 / 29.496 = 0.4068, so d = 1.568 and sin(theta)/lambda = 1/(2d) = 0.319.
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) g[i] += Gi[i][j] * hv[j];
            q += hv[i] * g[i];
        }
        EXPECT_NEAR(s.primary.g1, g[0], 1e-5);
        EXPECT_NEAR(s.primary.g2, g[1], 1e-5);
        EXPECT_NEAR(s.primary.g3, g[2], 1e-5);
        EXPECT_NEAR(s.primary.dprim / (1 / std::sqrt(q)), 1, 2e-6);
        EXPECT_NEAR(s.primary.stlp / (0.5 * std::sqrt(q)), 1, 2e-6);
    }
}

TEST(CellGeometry, CubicSiliconCell) {
    intensity_data s;
    s.job.cell = {5.431f, 5.431f, 5.431f, 90.0f, 90.0f, 90.0f};
    s.primary.ihp = s.primary.ikp = s.primary.ilp = 2;
    zelka::cell_geometry(s);
    EXPECT_FLOAT_EQ(s.cell.ast(), 1.0f / 5.431f);
    EXPECT_FLOAT_EQ(s.cell.bst(), 1.0f / 5.431f);
    EXPECT_FLOAT_EQ(s.cell.cst(), 1.0f / 5.431f);
    // Compared as printed, with two decimals, because the angles need not come out as exactly 90
    // in single precision.
    for (float angle : {s.cell.alpha_star(), s.cell.beta_star(), s.cell.gamma_star()}) EXPECT_EQ(zelka::fio::F(angle, 10, 2), "     90.00");
    // 90 degrees times 0.0174533 is not quite pi/2: the cross terms of the
    // metric leave a relative error of about 1e-6
    EXPECT_NEAR(s.primary.dprim / (5.431 / std::sqrt(12.0)), 1, 2e-6);
}

TEST(CellGeometry, CellsWithoutVolumeAndTheReflection000Stop) {
    struct Case {
        float a, b, c, al, be, ga;
        int h, k, l;
        const char* first;
    };
    // The message names the input line at fault: the third line for cell constants, the primary
    // reflection line for 000.
    const char* third = "read-error in the third line of the input-file";
    const char* primary = "read-error in the primary reflection line of the input-file";
    // With angles 10, 10, 90 the volume term 1 - cos²al - cos²be - cos²ga + 2 cos al cos be cos ga
    // is about -0.94; with 0, 90, 90 it is zero. The last case has a valid cell, so only the
    // reflection can cause the stop.
    const Case cases[] = {
        {0.0f, 5.0f, 5.0f, 90, 90, 90, 1, 0, 0, third},
        {5.0f, -5.0f, 5.0f, 90, 90, 90, 1, 0, 0, third},
        {5.0f, 5.0f, 5.0f, 10, 10, 90, 1, 0, 0, third},   // angles that do not close
        {5.0f, 5.0f, 5.0f, 0, 90, 90, 1, 0, 0, third},
        {5.0f, 5.0f, 5.0f, 90, 90, 90, 0, 0, 0, primary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.al << " " << c.h);
        intensity_data s;
        s.job.cell = {c.a, c.b, c.c, c.al, c.be, c.ga};
        s.primary.ihp = c.h, s.primary.ikp = c.k, s.primary.ilp = c.l;
        try {
            zelka::cell_geometry(s);
            // Does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "no stop";
        } catch (const Stop& st) {
            // Has to be fatal, since the lines are indexed next. The fourth line is only counted,
            // not compared.
            ASSERT_EQ(st.lines.size(), 4u);
            EXPECT_EQ(st.lines[0], "");
            EXPECT_EQ(st.lines[1], "");
            EXPECT_EQ(st.lines[2], c.first);
        }
    }
}

// Lattice constants, the scattering-factor table, F000 and the atoms, line
// by line; the numbers were computed independently (python, double).
TEST(CrystalReport, LayoutUpToTheAtoms) {
    Crystal x(5.431f, 1, 1);
    const auto lines = x.report();
    // Some values can be followed by hand. u is 0.0012 * 5.431² / (2 pi²) = 0.001793. The table
    // jumps from 1.313 to 1.852 at s = 2.0, where the high-angle fit takes over: exp(2.8 - 1.2*2 +
    // 0.6*4/10 - 0.3*8/100) = exp(0.616) = 1.852. F000 is 8 * 13.998 = 111.98.
    const std::vector<std::string> expected = {
        "",
        "",
        " Lattice constants input by the user:",
        "    5.4310    5.4310    5.4310       90.00     90.00     90.00",
        " Volume:    160.1915",
        "",
        " Reciprocal lattice constants:",
        "    0.1841    0.1841    0.1841       90.00     90.00     90.00",
        " Reciprocal volume:    0.006243",
        "",
        "",
        " Scattering factor tables: Int. Tables for Crystallography, Vol. C, 219 - 222, 500 - 503",
        "",
        " Xx  :  8 atoms with atomic number 14",
        "",
        " f':  0.2445     f'':  0.3305",
        "",
        " f : (sin(theta)/lambda = 0., 0.1, 0.2, ... 5.9)",
        "",
        " 13.998 12.134  9.675  8.230  7.201  6.240  5.314  4.472  3.750  3.162",
        "  2.699  2.345  2.077  1.875  1.720  1.599  1.503  1.426  1.364  1.313",
        "  1.852  1.677  1.520  1.378  1.251  1.137  1.033  0.940  0.856  0.780",
        "  0.711  0.649  0.592  0.541  0.494  0.452  0.414  0.379  0.347  0.318",
        "  0.292  0.268  0.246  0.226  0.207  0.190  0.175  0.161  0.148  0.136",
        "  0.126  0.116  0.107  0.098  0.090  0.083  0.077  0.071  0.065  0.060",
        "",
        " F000:  111.98",
        "",
        " Atomic position and temperature parameters:",
        "",
        " Xx   0.041667    0.125000  0.125000  0.125000",
        " beta:  0.001200  0.001200  0.001200  0.000000  0.000000  0.000000",
        " u   :  0.001793  0.001793  0.001793  0.000000  0.000000  0.000000",
        "",
        "",
    };
    // Two more than expected, because the density and absorption lines that follow are read by
    // index.
    ASSERT_GE(lines.size(), expected.size() + 2);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;
    const std::string& dens = lines[expected.size()];
    const std::string& amu = lines[expected.size() + 1];
    // Label in columns 0 to 55, number in 56 to 65, unit from 66 on. Only label and unit are
    // compared for these two lines.
    EXPECT_EQ(dens.substr(0, 56), " Density                                               :");
    EXPECT_EQ(dens.substr(66), " g/cm -3");
    EXPECT_EQ(amu.substr(0, 56), " Linear absorption coefficient (I.T., 1962, III, 157ff):");
    EXPECT_EQ(amu.substr(66), " cm -1");
    // Cross section pi R² and volume 4/3 pi R³ of a sample with R = 0.01.
    EXPECT_FLOAT_EQ(x.s.sample.qcs, 3.1415927f * 0.01f * 0.01f);
    EXPECT_FLOAT_EQ(x.s.sample.vsam, 4.1887903f * 1e-6f);
    EXPECT_FLOAT_EQ(x.s.sample.f000, 8 * zelka::f0(kSpecies, 0.0f));
}

// Gaussian fit below the switch-over value, high-angle fit from it on: with
// a constant Gaussian part (1) and a constant high-angle part (3) the table
// shows where the switch lies.
TEST(CrystalReport, HighAngleFormFromTheSwitchOverValueOn) {
    for (float s0 : {2.0f, 1.5f}) {
        SCOPED_TRACE(s0);
        Crystal x(5.431f, 1, 1);
        // Zero amplitudes leave the constant 1.0 of the Gaussian part. The high-angle part is an
        // exponential, so log(3) as its only coefficient gives 3.
        x.species(0).f0 = {0, 0, 0, 0, 0, 0, 0, 0, 1.0f, std::log(3.0f), 0, 0, 0, s0};
        const auto lines = x.report();
        const int at = find(lines, " f : (sin(theta)/lambda = 0., 0.1, 0.2, ... 5.9)");
        ASSERT_GE(at, 0);
        // Value n of the table belongs to s = n / 10, counted from 0.
        const int first_high = s0 == 2.0f ? 20 : 15;  // value 21 (s = 2.0) or 16 (s = 1.5)
        // Ten values of seven characters per line, starting two lines below the heading. n = 20 is
        // therefore the first field of line at + 4.
        for (int n = 0; n < 60; ++n)
            EXPECT_EQ(lines[std::size_t(at + 2 + n / 10)].substr(std::size_t(7 * (n % 10)), 7),
                      n < first_high ? "  1.000" : "  3.000")
                << n;
    }
}

TEST(CrystalReport, AtomCountsAreRoundedHalfAwayFromZero) {
    struct Case {
        float anz;
        const char* count;
    };
    // 6.5 is the telling case: rounding half to even would give 6, while 7.5 gives 8 under both
    // rules.
    const Case cases[] = {{7.5f, "  8"}, {6.5f, "  7"}, {7.49f, "  7"}, {0.4f, "  0"}, {24.0f, " 24"}};
    for (const auto& c : cases) {
        Crystal x(5.431f, 1, 1);
        x.species(0).count = c.anz;
        const auto lines = x.report();
        EXPECT_GE(find(lines, std::string(" Xx  :") + c.count + " atoms with atomic number 14"), 0) << c.anz;
    }
}

TEST(CrystalReport, UValuesOfATriclinicCell) {
    Crystal x(5.0f, 1, 1);
    // Replacing the cell after construction works because report() computes everything derived
    // from it.
    x.s.job.cell = {5.0f, 6.0f, 7.0f, 80.0f, 95.0f, 105.0f};
    x.s.primary.ihp = 1, x.s.primary.ikp = 0, x.s.primary.ilp = 0;
    x.atom(0).beta = {0.01f, 0.008f, 0.006f, 0.001f, -0.002f, 0.003f};
    const auto lines = x.report();
    const int at = find(lines, " Atomic position and temperature parameters:");
    ASSERT_GE(at, 0);
    // Heading, blank line, atom line, beta line, then u.
    const std::string& u = lines[at + 4];
    ASSERT_EQ(u.substr(0, 6), " u   :");
    // U_ij = beta_ij / (2 pi^2 a*_i a*_j)
    const double as[3] = {x.s.cell.ast(), x.s.cell.bst(), x.s.cell.cst()};
    // Order of the six components: 11, 22, 33, 12, 13, 23. With three different edges a mixed-up
    // pair changes the result.
    const int pairs[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
    for (int m = 0; m < 6; ++m) {
        const double expect = x.atom(0).beta[m] / (2 * kPi * kPi * as[pairs[m][0]] * as[pairs[m][1]]);
        // The listing has six decimals, so rounding alone accounts for up to 0.5e-6 of the
        // tolerance.
        EXPECT_NEAR(std::stod(u.substr(6 + 10 * m, 10)), expect, 1.5e-6) << m;
    }
}

TEST(CrystalReport, EveryAtomIsListedAndABadSpeciesNumberStops) {
    Crystal x(5.431f, 2, 3);
    x.species(1).symbol = "O1- ";
    // Species numbers count from 0; atom 0 keeps species 0.
    x.atom(1).species = x.atom(2).species = 1;
    const auto lines = x.report();
    int n1 = 0, n2 = 0;
    for (const auto& l : lines) {
        // rfind with position 0 tests for a prefix, and the comparison adds 1 for each match.
        n1 += l.rfind(" Xx   0.041667", 0) == 0;
        n2 += l.rfind(" O1-  0.041667", 0) == 0;
    }
    EXPECT_EQ(n1, 1);
    EXPECT_EQ(n2, 2);

    Crystal bad(5.431f, 2, 1);
    // One past the end: with two species the valid numbers are 0 and 1.
    bad.atom(0).species = 2;
    EXPECT_THROW(bad.report(), Stop);
}

// mu R exactly 31.5 prints no warning; the next float above does.
TEST(CrystalReport, AbsorptionWarningAboveMuR31_5) {
    // A first run only supplies the absorption coefficient, which does not depend on the radius;
    // the radii to test are then derived from it.
    Crystal probe(5.431f, 1, 1);
    probe.species(0).fpp = 0.0f;  // keep the tabulated coefficient
    probe.report();
    const float amu = probe.s.sample.amu;
    ASSERT_GT(amu, 0.0f);
    float rk = 31.5f / amu;
    // The quotient is rounded, so amu * rk can miss 31.5 by a last digit. Step to neighbouring
    // floats until the product is exact; 1e9 and 0 only give the direction. The assertion below
    // catches a search that ends without a hit.
    for (int i = 0; i < 64 && amu * rk != 31.5f; ++i) rk = std::nextafter(rk, amu * rk < 31.5f ? 1e9f : 0.0f);
    ASSERT_EQ(amu * rk, 31.5f);
    const float above = std::nextafter(rk, 1e9f);
    ASSERT_GT(amu * above, 31.5f);

    const std::string warning = " mue*radius is greater than 31.5,";
    for (float r : {rk, above}) {
        Crystal x(5.431f, 1, 1);
        x.species(0).fpp = 0.0f;
        x.s.sample.rk = r;
        const auto lines = x.report();
        // Exact comparison on purpose: the limit is tested to the last bit, so the report has to
        // form the same product as the search above.
        EXPECT_EQ(x.s.sample.amur, amu * r);
        const int w = find(lines, warning);
        if (r == rk) {
            EXPECT_EQ(w, -1);
        } else {
            // The two lines before the warning are indexed next.
            ASSERT_GE(w, 2);
            EXPECT_EQ(lines[w - 2], "");
            EXPECT_EQ(lines[w - 1], "");
            EXPECT_EQ(lines[w + 1], " the absorption factor cannot be calculated");
            EXPECT_EQ(lines[w + 2], " the absorption factor is set to 1.");
            EXPECT_EQ(lines[w + 3], "");
            EXPECT_EQ(lines[w + 4], "");
        }
    }
}

// A species without absorption constants (Z above 83) is named in one line
// each, in species order, just before the density; mu is then 1.
TEST(CrystalReport, AbsorptionMessagePerAtomicNumberWithoutConstants) {
    Crystal x(5.431f, 3, 3);
    // Z = 6 has constants and stands between the two that do not, so the messages for 92 and 98
    // must follow each other directly.
    const int z[3] = {92, 6, 98};
    for (int n = 0; n < 3; ++n) {
        x.species(n).z = z[n];
        x.species(n).fpp = 0.0f;  // no dispersion-corrected value
        x.atom(n).species = n;
    }
    const auto lines = x.report();
    const int u = find(lines, " The linear absorption coefficient cannot be calculated for the atomic number  92");
    ASSERT_GE(u, 0);
    EXPECT_EQ(lines[u + 1], " The linear absorption coefficient cannot be calculated for the atomic number  98");
    EXPECT_EQ(lines[u + 2], "");
    EXPECT_EQ(lines[u + 3], "");
    EXPECT_EQ(lines[u + 4].substr(0, 9), " Density ");
    EXPECT_EQ(lines[u + 5], " Linear absorption coefficient (I.T., 1962, III, 157ff):     1.000 cm -1");
}

// With f'' for every species the absorption coefficient is taken from the
// imaginary part of F(000): 2 relv sum(p f'') over the cell; one species
// without f'' keeps the tabulated value and prints no second line.
TEST(CrystalReport, DispersionCorrectedAbsorption) {
    const std::string line = " Linear absorption coefficient (dispersion correction) :";
    struct Case {
        float f2a, f2b;
        bool corrected;
    };
    // f'' = 0 counts as not given. Each species is left without it once, so neither position in
    // the list may be overlooked.
    for (const Case& c : {Case{0.3305f, 1.25f, true}, Case{0.3305f, 0.0f, false}, Case{0.0f, 1.25f, false}}) {
        SCOPED_TRACE(testing::Message() << c.f2a << " " << c.f2b);
        Crystal x(5.431f, 2, 2);  // space group P1: one operator, no inversion
        x.species(0).fpp = c.f2a, x.species(1).fpp = c.f2b;
        x.atom(1).species = 1;
        // Occupancies and counts agree, so the sum over atoms and the tabulated value from the
        // counts describe the same cell content.
        x.atom(0).occupancy = 1.0f, x.atom(1).occupancy = 0.5f;
        x.species(0).count = 1.0f, x.species(1).count = 0.5f;
        const auto lines = x.report();
        const std::vector<int> z = {x.species(0).z, x.species(1).z};
        const std::vector<float> count = {1.0f, 0.5f};
        // Has to come after report(), which sets the volume. The same function with the same input
        // allows the exact comparison below.
        const float tab_amu = zelka::mue(z, count, x.s.radiation.alam, x.s.cell.volume()).amu;
        int at = -1;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(line, 0) == 0) at = int(i);
        if (c.corrected) {
            ASSERT_GE(at, 0);
            const double relv = 1000 * 2.817938 * 1.540598 / std::pow(5.431, 3);
            // For the corrected case: 2 * 27.10 * (0.3305 + 0.5 * 1.25) = 51.8, and times the
            // radius 0.01 this gives a mu R of 0.518.
            const double amu = 2 * relv * (1.0 * c.f2a + 0.5 * c.f2b);
            EXPECT_NEAR(x.s.sample.amu, amu, 1e-4 * amu);
            EXPECT_NEAR(x.s.sample.amur, amu * 0.01, 1e-4 * amu * 0.01);
            EXPECT_EQ(lines[at], line + zelka::fio::F(x.s.sample.amu, 10, 3) + " cm -1");
            // The corrected line and two blank lines end the listing.
            ASSERT_EQ(lines.size(), std::size_t(at + 3));
            EXPECT_EQ(lines[at + 1], "");
            EXPECT_EQ(lines[at + 2], "");
        } else {
            // Without the correction the tabulated coefficient must stay in s.sample unchanged,
            // and mu R must follow from it.
            EXPECT_EQ(at, -1);
            EXPECT_EQ(x.s.sample.amu, tab_amu);
            EXPECT_EQ(x.s.sample.amur, tab_amu * 0.01f);
        }
    }
}
