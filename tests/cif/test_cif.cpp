// zelka-cif: job files written from the hand-made CIFs of this directory.
//
// The job lines are checked against values worked out independently (site
// multiplicities from International Tables, betas from the reciprocal cell
// written out for each crystal system), and the jobs are read back by the
// program's own job reader: structures given in two settings must give the
// same structure factors and the same cell contents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cif_job.hpp"
#include "cif_symmetry.hpp"
#include "cryst/fcalc1.hpp"
#include "run/phases.hpp"
#include "state.hpp"

namespace fs = std::filesystem;
using zelka::cifjob::run;

namespace {

const double kPi = 3.14159265358979323846;

std::string cif(const std::string& name) { return std::string(ZELKA_SOURCE_DIR) + "/tests/cif/" + name; }

std::string scratch(const std::string& name) {
    static const fs::path dir = [] {
        fs::path p = fs::path(testing::TempDir()) / ("zelka-test-cif-" + std::to_string(getpid()));  // ctest runs tests as parallel processes
        fs::create_directories(p);
        return p;
    }();
    return (dir / name).string();
}

struct Result {
    int status;
    std::string out, err;
};

Result cifjob(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = run(args, out, err);
    return {status, out.str(), err.str()};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

std::vector<double> numbers(const std::string& line) {
    std::vector<double> v;
    std::istringstream in(line);
    for (double x; in >> x;) v.push_back(x);
    return v;
}

// A job read back by the program's job reader, with the cell geometry set.
struct ReadBack {
    std::unique_ptr<zelka::intensity_data> s = std::make_unique<zelka::intensity_data>();
    std::ostringstream listing;
    std::istringstream job;

    explicit ReadBack(const std::string& text) : job(text) {
        s->iin = &job;
        s->iout = &listing;
        zelka::read_job(*s);
        zelka::cell_geometry(*s);
    }
    float stl(int h, int k, int l) const {
        const auto& c = *s;
        const double q = h * h * c.ast * c.ast + k * k * c.bst * c.bst + l * l * c.cst * c.cst +
                         2.0 * h * k * c.ast * c.bst * c.cosgas + 2.0 * h * l * c.ast * c.cst * c.cosbes +
                         2.0 * k * l * c.bst * c.cst * c.cosals;
        return static_cast<float>(0.5 * std::sqrt(q));
    }
    float fabs(int h, int k, int l) {
        float f = 0, phi = 0;
        zelka::fcalc1(*s, h, k, l, stl(h, k, l), f, phi);
        return f;
    }
    // cell contents per species, keyed by the chemical symbol
    std::map<std::string, float> contents() const {
        std::map<std::string, float> m;
        for (int i = 0; i < s->nsp; ++i) m[s->atn[i]] = s->anz[i];
        return m;
    }
};

std::string job_for(const std::string& file, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{cif(file), "--hkl", "1", "1", "1", "--radiation", "Cu", "--plot",
                                  scratch(file + ".ps")};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = cifjob(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// ------------------------------------------------------------------ whole jobs
TEST(CifJob, SiliconOriginTwoIsTableRow227WithOccupancyOneTwentyFourth) {
    const Result r = cifjob({cif("si.cif"), "--hkl", "2", "2", "2", "--radiation", "Cu"});
    ASSERT_EQ(r.status, 0) << r.err;
    // B = 0.4632: beta = B a*^2 / 4 = 0.4632 / (4 * 5.4309^2) = 0.003926132
    EXPECT_EQ(r.out,
              "silicon: 2 2 2, Cu K-alpha (zelka-cif)\n"
              "si.ps\n"
              "5.4309 5.4309 5.4309 90.0 90.0 90.0\n"
              "Cu\n"
              "0.1 0.1 100.0 10.0 0.01\n"
              "-30.0 30.0 10.0 0 10.0 0.0\n"
              "227 1 1\n"
              "Siv     0.0000    0.0000\n"
              "1 0.0416666667 0.125 0.125 0.125 0.003926132 0.003926132 0.003926132 0.0 0.0 0.0\n"
              "2 2 2 0.0 0.0 -1.0 1.0\n");
}

TEST(CifJob, OptionsFillTheirLines) {
    const Result r = cifjob({cif("si.cif"), "--hkl", "4", "-2", "0", "--radiation", "mo", "--psi", "-10", "20",
                             "--steps", "5", "--nnn", "2", "--drumin", "3.5", "--pmax", "40", "--plot", "x.ps",
                             "--title", "Si 4 -2 0", "--divergence", "0.05", "0.2", "--radius", "80", "--block",
                             "4", "--mosaic", "0.003", "--average", "-0.5", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto l = lines_of(r.out);
    ASSERT_EQ(l.size(), 10u);
    EXPECT_EQ(l[0], "Si 4 -2 0");
    EXPECT_EQ(l[1], "x.ps");
    EXPECT_EQ(l[3], "Mo");
    EXPECT_EQ(l[4], "0.05 0.2 80.0 4.0 0.003");
    EXPECT_EQ(l[5], "-10.0 20.0 5.0 2 3.5 40.0");
    EXPECT_EQ(l[9], "4 -2 0 0.0 0.0 -0.5 0.5");
}

TEST(CifJob, RockSaltKeepsTheIonsAndGivesEachSiteOneFortyEighth) {
    const std::string job = job_for("nacl.cif");
    const auto l = lines_of(job);
    ASSERT_EQ(l.size(), 12u) << job;
    EXPECT_EQ(l[6], "225 2 2");
    EXPECT_EQ(l[7], "Na1+    0.0000    0.0000");
    EXPECT_EQ(l[8], "Cl1-    0.0000    0.0000");
    EXPECT_EQ(l[9].substr(0, 20), "1 0.0208333333 0.0 0");
    EXPECT_EQ(l[10].substr(0, 22), "2 0.0208333333 0.5 0.5");

    const auto neutral = lines_of(job_for("nacl.cif", {"--neutral"}));
    EXPECT_EQ(neutral[7], "Na      0.0000    0.0000");
    EXPECT_EQ(neutral[8], "Cl      0.0000    0.0000");

    ReadBack rb(job);
    EXPECT_NEAR(rb.contents()["Na1+"], 4.0f, 1e-5);
    EXPECT_NEAR(rb.contents()["Cl1-"], 4.0f, 1e-5);
}

TEST(CifJob, OxideIonTheTableLacksIsWrittenAsTheNearestRowWithANote) {
    const Result r = cifjob({cif("oxide.cif"), "--hkl", "2", "0", "0", "--radiation", "Cu", "--plot", scratch("oxide.ps")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("note: the species table has no row \"O2-\" (site O1); \"O1-\" is written, the nearest "
                         "charge of O that it holds (its rows for O: O, O1-)"),
              std::string::npos)
        << r.err;
    ReadBack rb(r.out);
    EXPECT_NEAR(rb.contents()["Mg2+"], 4.0f, 1e-5);
    EXPECT_NEAR(rb.contents()["O1- "], 4.0f, 1e-5);
}

TEST(CifJob, MonoclinicAnisotropicAndIsotropicBetas) {
    const auto l = lines_of(job_for("zro2_p21c.cif"));
    ASSERT_EQ(l.size(), 13u);
    EXPECT_EQ(l[6], "14 3 2");
    EXPECT_EQ(l[7], "Zr      0.0000    0.0000");
    EXPECT_EQ(l[8], "O       0.0000    0.0000");
    // Monoclinic, unique axis b: a* = 1/(a sin beta), b* = 1/b, c* = 1/(c sin beta),
    // cos beta* = -cos beta, alpha* = gamma* = 90.
    const double a = 5.1505, b = 5.2116, c = 5.3173, be = 99.23 * kPi / 180;
    const double as = 1 / (a * std::sin(be)), bs = 1 / b, cs = 1 / (c * std::sin(be)), cbs = -std::cos(be);
    const double k = 2 * kPi * kPi;
    struct Case {
        int line;
        double sp, x, y, z;
        std::array<double, 6> u;
        bool iso;
    } cases[] = {
        {9, 1, 0.2754, 0.0395, 0.2083, {0.0040, 0.0045, 0.0042, 0.0002, 0.0008, -0.0001}, false},
        {10, 2, 0.0700, 0.3317, 0.3447, {0.0060, 0.0065, 0.0070, 0.0005, 0.0015, 0.0003}, false},
        {11, 2, 0.4496, 0.7569, 0.4792, {0.0061, 0, 0, 0, 0, 0}, true},
    };
    for (const Case& cs_ : cases) {
        const auto v = numbers(l[cs_.line]);
        ASSERT_EQ(v.size(), 11u) << l[cs_.line];
        EXPECT_EQ(v[0], cs_.sp);
        EXPECT_EQ(v[1], 1.0);  // general position of P 21/c
        EXPECT_DOUBLE_EQ(v[2], cs_.x);
        EXPECT_DOUBLE_EQ(v[3], cs_.y);
        EXPECT_DOUBLE_EQ(v[4], cs_.z);
        std::array<double, 6> beta;
        if (cs_.iso) {
            const double u = cs_.u[0];
            beta = {k * u * as * as, k * u * bs * bs, k * u * cs * cs, 0, k * u * as * cs * cbs, 0};
        } else {
            const auto& u = cs_.u;
            beta = {k * as * as * u[0], k * bs * bs * u[1], k * cs * cs * u[2],
                    k * as * bs * u[3], k * as * cs * u[4], k * bs * cs * u[5]};
        }
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[5 + i], beta[i], 2e-9) << l[cs_.line] << " beta " << i;
    }
}

TEST(CifJob, SpecialPositionWithinToleranceIsPlacedExactly) {
    // hcp Mg on 2c (1/3, 2/3, 1/4) of P 63/m m c, written 0.3333 0.6667 in the CIF:
    // occupancy 2/24; hexagonal Uiso gives beta12 = beta11 / 2 (gamma* = 60).
    const Result r = cifjob({cif("mg_hcp.cif"), "--hkl", "0", "0", "2", "--radiation", "Cu"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto l = lines_of(r.out);
    EXPECT_EQ(l[6], "194 1 1");
    const auto v = numbers(l[8]);
    ASSERT_EQ(v.size(), 11u);
    EXPECT_NEAR(v[1], 1.0 / 12, 1e-10);
    EXPECT_NEAR(v[2], 1.0 / 3, 1e-8);
    EXPECT_NEAR(v[3], 2.0 / 3, 1e-8);
    const double as = 2 / (3.2094 * std::sqrt(3.0)), cs = 1 / 5.2108, k = 2 * kPi * kPi * 0.01;
    EXPECT_NEAR(v[5], k * as * as, 2e-9);
    EXPECT_NEAR(v[7], k * cs * cs, 2e-9);
    EXPECT_NEAR(v[8], k * as * as / 2, 2e-9);
    EXPECT_EQ(r.err.find("multiplicity"), std::string::npos) << r.err;  // agrees with the CIF's 2
}

TEST(CifJob, NonStandardSettingGetsAnExplicitOperatorBlock) {
    const auto l = lines_of(job_for("zro2_p1121a.cif"));
    ASSERT_GE(l.size(), 10u);
    EXPECT_EQ(l[6], "999 3 2");
    EXPECT_EQ(l[7], "1 2");  // -x,-y,-z in the group: implied, half the list
    EXPECT_EQ(l[8], "0.0 1 0 0  0.0 0 1 0  0.0 0 0 1");
    EXPECT_EQ(l[9], "0.5 -1 0 0  0.0 0 -1 0  0.5 0 0 1");  // -x+1/2, -y, z+1/2
}

// ------------------------------------------------------------------ read back
// Pairs of CIFs describing the same crystal: equal |F| for corresponding
// reflections (index map from the first setting to the second) and equal
// cell contents.
struct SamePair {
    const char* first;
    const char* second;
    std::array<int, 9> map;  // hkl of the second = map * hkl of the first
    std::map<std::string, float> contents;
};

void PrintTo(const SamePair& p, std::ostream* os) { *os << p.first << " = " << p.second; }

class SameCrystal : public testing::TestWithParam<SamePair> {};

TEST_P(SameCrystal, EqualStructureFactorsAndCellContents) {
    const SamePair& p = GetParam();
    ReadBack a(job_for(p.first)), b(job_for(p.second));
    for (const auto& [sym, n] : p.contents) {
        EXPECT_NEAR(a.contents()[sym], n, 1e-4) << p.first << " " << sym;
        EXPECT_NEAR(b.contents()[sym], n, 1e-4) << p.second << " " << sym;
    }
    const int hkl[][3] = {{1, 1, 1}, {2, 0, 0}, {0, 2, 1}, {1, -2, 3}, {3, 1, -1}, {2, 2, 2}, {0, 0, 6},
                          {4, 0, 2}, {1, 3, 5}, {-2, 1, 4}, {5, 3, 1}, {0, 1, 2}};
    for (const auto& h : hkl) {
        int g[3];
        for (int i = 0; i < 3; ++i) g[i] = p.map[3 * i] * h[0] + p.map[3 * i + 1] * h[1] + p.map[3 * i + 2] * h[2];
        const float fa = a.fabs(h[0], h[1], h[2]), fb = b.fabs(g[0], g[1], g[2]);
        EXPECT_NEAR(fa, fb, 1e-3f * std::max(1.0f, fb)) << p.first << " " << h[0] << " " << h[1] << " " << h[2];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SameCrystal,
    testing::Values(
        // P 1 1 21/a (explicit block) against P 1 21/c 1 (table row 14): h' = k, k' = l, l' = h
        SamePair{"zro2_p1121a.cif", "zro2_p21c.cif", {0, 1, 0, 0, 0, 1, 1, 0, 0}, {{"Zr  ", 4}, {"O   ", 8}}},
        // Fd-3m origin choice 1 (origin moved to row 227) against origin choice 2
        SamePair{"si_origin1.cif", "si.cif", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {{"Siv ", 8}}},
        // R -3 c in hexagonal axes (explicit block with centring copies) against its 30 atoms in P 1
        SamePair{"corundum.cif", "corundum_p1.cif", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {{"Al3+", 12}, {"O   ", 18}}}));

TEST(CifJob, MovedOriginIsReported) {
    const Result r = cifjob({cif("si_origin1.cif"), "--hkl", "1", "1", "1", "--radiation", "Cu"});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("origin is moved"), std::string::npos) << r.err;
    EXPECT_EQ(lines_of(r.out)[6], "227 1 1");
}

TEST(CifJob, CentringCopiesOfAnExplicitBlockAreAtomLines) {
    const auto l = lines_of(job_for("corundum.cif"));
    EXPECT_EQ(l[6], "999 6 2");  // 2 sites x 3 rhombohedral centring positions
    EXPECT_EQ(l[7], "1 6");
    const auto al = numbers(l[16]), copy = numbers(l[18]);  // Al and its (2/3, 1/3, 1/3) copy
    ASSERT_EQ(al.size(), 11u);
    ASSERT_EQ(copy.size(), 11u);
    EXPECT_NEAR(al[1], 1.0 / 3, 1e-9);  // 12c: 36 operators / 12
    EXPECT_NEAR(copy[2], 2.0 / 3, 1e-8);
    EXPECT_NEAR(copy[3], 1.0 / 3, 1e-8);
    EXPECT_NEAR(copy[4], 0.35216 + 1.0 / 3, 1e-8);
    EXPECT_NEAR(numbers(l[17])[1], 0.5, 1e-12);  // O on 18e
}

// ------------------------------------------------------------------ radiation
TEST(CifJob, OtherWavelengthsGetCromerLibermanDispersion) {
    // f', f'' of Si at 1.2 A: python3-gemmi 0.5.7 cromer_liberman(14, 12398.4198 / 1.2)
    // = (0.18673, 0.20277); the shorter wavelength is used in either order.
    const std::pair<const char*, const char*> cases[] = {
        {"1.2 0.0003 1.0 1.25 0.0003 0.5", "1.2 0.0003 1.0 1.25 0.0003 0.5"},
        {"1.25,0.0003,0.5,1.2,0.0003,1", "1.25 0.0003 0.5 1.2 0.0003 1.0"},
    };
    for (const auto& [given, written] : cases) {
        const Result r = cifjob({cif("si.cif"), "--hkl", "2", "2", "2", "--radiation", given});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto l = lines_of(r.out);
        EXPECT_EQ(l[3], written);
        EXPECT_EQ(l[7], "Siv     0.1867    0.2028");
    }
    // the numbers may also follow as separate arguments
    const Result r = cifjob({cif("si.cif"), "--hkl", "2", "2", "2", "--radiation", "1", "0.0003", "1", "1.25",
                             "0.0003", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    // a wavelength of 1 is written "1.0": a line beginning "1 " would be a synchrotron
    EXPECT_EQ(lines_of(r.out)[3], "1.0 0.0003 1.0 1.25 0.0003 0.5");
}

TEST(CifJob, SynchrotronLineIsReadByTheJobReader) {
    const Result r = cifjob({cif("si.cif"), "--hkl", "2", "2", "2", "--radiation", "1 1.275 5.431 1 1 1 40",
                             "--plot", scratch("syn.ps"), "--psi", "0", "360"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out)[3], "1 1.275 5.431 1 1 1 40.0");
    ReadBack rb(r.out);
    EXPECT_EQ(rb.s->isyn, 1);
    EXPECT_FLOAT_EQ(rb.s->alam, 1.275f);
    EXPECT_NEAR(rb.s->fjs[0], 0.2024f, 1e-4);  // python3-gemmi cromer_liberman(14, 12398.4198 / 1.275)
    EXPECT_NEAR(rb.s->fj2s[0], 0.2286f, 1e-4);
}

// ------------------------------------------------------------------ symmetry matching
TEST(CifSymmetry, EveryTableRowIsRecognisedAsItself) {
    for (const auto& g : zelka::cifjob::table_groups()) {
        const auto js = zelka::cifjob::choose_symmetry(g.full);
        EXPECT_EQ(js.kind, zelka::cifjob::JobSymmetry::table) << g.nsg;
        EXPECT_EQ(js.nsg, g.nsg);
        EXPECT_EQ(js.shift, (std::array<int, 3>{0, 0, 0})) << g.nsg;
    }
}

TEST(CifSymmetry, ShiftedOriginGivesABlockOrTheRowWithTheShift) {
    // Every row moved by (1/8, 1/4, 0): an explicit block that lists the
    // whole group, or, where that would exceed 24 operators, the row again.
    using zelka::cifjob::SymOp;
    const std::array<int, 3> p{3, 6, 0};
    for (const auto& g : zelka::cifjob::table_groups()) {
        std::vector<SymOp> moved;
        for (const SymOp& op : g.full) {
            SymOp s = op;
            for (int j = 0; j < 3; ++j) {
                int rp = 0;
                for (int m = 0; m < 3; ++m) rp += op.r[3 * j + m] * p[m];
                s.t[j] = op.t[j] + p[j] - rp;  // x' = x + p
            }
            moved.push_back(zelka::cifjob::reduced(s));
        }
        const auto js = zelka::cifjob::choose_symmetry(moved);
        if (js.kind == zelka::cifjob::JobSymmetry::explicit_block) {
            const std::size_t n = js.ops.size() * js.centring.size() * (js.icent == 1 ? 2 : 1);
            EXPECT_EQ(n, g.full.size()) << g.nsg;
            EXPECT_LE(js.ops.size(), 24u);
        } else {
            ASSERT_EQ(js.kind, zelka::cifjob::JobSymmetry::table) << g.nsg;
            EXPECT_EQ(zelka::cifjob::table_groups()[js.nsg - 1].full.size(), g.full.size()) << g.nsg;
        }
    }
}

// ------------------------------------------------------------------ messages
struct BadCase {
    std::vector<std::string> args;  // "@name" is a CIF of this directory, "%text" a CIF written with text
    const char* message;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << "'" << c.message << "'"; }

class BadInput : public testing::TestWithParam<BadCase> {};

TEST_P(BadInput, ClearMessageAndStatusTwoAndNoJob) {
    std::vector<std::string> args;
    int n = 0;
    for (const std::string& a : GetParam().args) {
        if (!a.empty() && a[0] == '@') {
            args.push_back(cif(a.substr(1)));
        } else if (!a.empty() && a[0] == '%') {
            const std::string path = scratch("bad" + std::to_string(n++) + "-" +
                                             std::to_string(testing::UnitTest::GetInstance()->random_seed()) + ".cif");
            std::ofstream(path) << a.substr(1);
            args.push_back(path);
        } else {
            args.push_back(a);
        }
    }
    const Result r = cifjob(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

const char* kCell = "data_x\n_cell_length_a 4\n_cell_length_b 4\n_cell_length_c 4\n"
                    "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n";

INSTANTIATE_TEST_SUITE_P(
    Messages, BadInput,
    testing::Values(
        BadCase{{}, "no CIF named"},
        BadCase{{"/nonexistent/x.cif", "--hkl", "1", "1", "1", "--radiation", "Cu"}, "cannot open /nonexistent/x.cif"},
        BadCase{{"%data_x\n_cell_length_a 'open\n", "--hkl", "1", "1", "1", "--radiation", "Cu"}, "cannot read the CIF"},
        BadCase{{"%data_x\nloop_\n_atom_site_label\n_atom_site_fract_x\nA 0\n", "--hkl", "1", "1", "1",
                 "--radiation", "Cu"},
                "_cell_length_a is missing"},
        BadCase{{std::string("%") + "data_x\n_cell_length_a 4\n_cell_length_b 4\n_cell_length_c 4\n"
                                    "_cell_angle_alpha 90\n_cell_angle_beta 90\n",
                 "--hkl", "1", "1", "1", "--radiation", "Cu"},
                "_cell_angle_gamma is missing"},
        BadCase{{std::string("%") + kCell + "_symmetry_space_group_name_H-M 'P 1'\n", "--hkl", "1", "1", "1",
                 "--radiation", "Cu"},
                "lists no atom sites"},
        BadCase{{std::string("%") + kCell + "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"
                                            "_atom_site_fract_z\nC1 0 0 0\n",
                 "--hkl", "1", "1", "1", "--radiation", "Cu"},
                "the CIF gives no symmetry"},
        BadCase{{std::string("%") + kCell + "_symmetry_space_group_name_H-M 'P 1'\nloop_\n_atom_site_label\n"
                                            "_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
                                            "_atom_site_fract_z\nQ1 Qq 0 0 0\n",
                 "--hkl", "1", "1", "1", "--radiation", "Cu"},
                "names no chemical element"},
        BadCase{{std::string("%") + kCell + "_symmetry_space_group_name_H-M 'P 1'\nloop_\n_atom_site_label\n"
                                            "_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
                                            "_atom_site_fract_z\nE1 Es 0 0 0\n",
                 "--hkl", "1", "1", "1", "--radiation", "Cu"},
                "no row for element Es"},
        BadCase{{std::string("%") + kCell + "_symmetry_space_group_name_H-M 'P 1'\nloop_\n_atom_site_label\n"
                                            "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
                                            "_atom_site_occupancy\nC1 0 0 0 high\n",
                 "--hkl", "1", "1", "1", "--radiation", "Cu"},
                "site C1: _atom_site_occupancy \"high\" is not a number"},
        BadCase{{std::string("%") + kCell + "_symmetry_space_group_name_H-M 'P 1'\nloop_\n_atom_site_label\n"
                                            "_atom_site_fract_x\n_atom_site_fract_y\nC1 0 0\n",
                 "--hkl", "1", "1", "1", "--radiation", "Cu"},
                "the atom sites have no fractional coordinates (_atom_site_fract_z)"},
        BadCase{{"@si.cif", "--radiation", "Cu"}, "--hkl H K L is required"},
        BadCase{{"@si.cif", "--hkl", "0", "0", "0", "--radiation", "Cu"}, "0 0 0 is not a reflection"},
        BadCase{{"@si.cif", "--hkl", "1", "1", "x", "--radiation", "Cu"}, "\"x\" is not an integer"},
        BadCase{{"@si.cif", "--hkl", "1", "1", "1"}, "--radiation is required"},
        BadCase{{"@si.cif", "--hkl", "1", "1", "1", "--radiation", "Fe"}, "expected Cu, Mo, Ag"},
        BadCase{{"@si.cif", "--hkl", "1", "1", "1", "--radiation", "1.5 0.001"}, "got 2"},
        BadCase{{"@si.cif", "--hkl", "1", "1", "1", "--radiation", "Cu", "--psi", "-200", "0"}, "-180 to 180"},
        BadCase{{"@si.cif", "--hkl", "1", "1", "1", "--radiation", "Cu", "--psi", "10", "0"}, "below the end"},
        BadCase{{"@si.cif", "--hkl", "1", "1", "1", "--radiation", "Cu", "--steps", "0"}, "--steps must not be 0"},
        BadCase{{"@si.cif", "--hkl", "1", "1", "1", "--radiation", "Cu", "--radius", "0"}, "--radius must be positive"},
        BadCase{{"@si.cif", "--hkl", "1", "1", "1", "--radiation", "Cu", "--plot", std::string(73, 'p')},
                "longer than 72"},
        BadCase{{"@si.cif", "--hkl", "1", "1", "1", "--radiation", "Cu", "--block-name", "nope"},
                "no data block \"nope\" (the CIF has: silicon)"},
        BadCase{{"@si.cif", "--hkl", "1", "1", "1", "--radiation", "Cu", "--colour"}, "unknown option --colour"},
        BadCase{{"@si.cif", "@nacl.cif", "--hkl", "1", "1", "1", "--radiation", "Cu"}, "only one CIF"}));

TEST(CifJob, HelpDocumentsEveryOption) {
    const Result r = cifjob({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* opt : {"--hkl", "--radiation", "--psi", "--steps", "--nnn", "--drumin", "--pmax", "--average",
                            "--plot", "--title", "--divergence", "--radius", "--block ", "--mosaic", "--block-name",
                            "--neutral", "--help"}) {
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
    }
}

}  // namespace
