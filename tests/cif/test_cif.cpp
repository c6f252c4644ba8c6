// zelka-cif: job files written from the hand-made CIFs of this directory.
//
// The job lines are checked against values worked out independently (site
// multiplicities from International Tables, betas from the reciprocal cell
// written out for each crystal system), and the jobs are read back by the
// program's own job reader: structures given in two settings must give the
// same structure factors and the same cell contents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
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
#include "../support/text.hpp"

namespace fs = std::filesystem;
using zelka::cifjob::run;

namespace {

// Runs the CIF converter inside the test process and checks three things it gives: a status, the
// job text and the messages. cifjob() makes the call, job_for() wraps it for a CIF of this
// directory with fixed options, and ReadBack feeds the job text to the program's own set-up so
// that cell contents and structure factors can be compared instead of wording. Variants of a CIF
// are made as edited text, written to the scratch directory and converted like the others. The
// parameterised suites hold their cases in tables of structs; the later tests call the symmetry
// matching directly, without a CIF.
const double kPi = 3.14159265358979323846;

std::string cif(const std::string& name) { return std::string(ZELKA_SOURCE_DIR) + "/tests/cif/" + name; }

std::string scratch(const std::string& name) { return (text::scratch_dir("test-cif") / name).string(); }

// out holds the job (or the help text), err the notes, warnings and errors. A successful run can
// fill both, so a test of a note looks in err and still expects status 0.
struct Result {
    int status;
    std::string out, err;
};

Result cifjob(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = run(args, out, err);
    return {status, out.str(), err.str()};
}

using text::split_lines;

std::vector<double> numbers(const std::string& line) {
    std::vector<double> v;
    std::istringstream in(line);
    for (double x; in >> x;) v.push_back(x);
    return v;
}

// A job read back by the program's job reader, with the cell geometry set.
struct ReadBack {
    std::unique_ptr<zelka::intensity_data> s = std::make_unique<zelka::intensity_data>();
    // The job reader and the set-up routines write to iout, so it needs a stream that lives as
    // long as the state. Keeping the listing here also keeps it out of the test's own output.
    std::ostringstream listing;
    std::istringstream job;

    // Takes the job text, not a file name. The steps depend on each other: read_job() fills the
    // job, crystal_model_setup() makes the species and atoms from it, and cell_geometry() sets the
    // cell that stl() needs.
    explicit ReadBack(const std::string& text) : job(text) {
        // The state keeps plain pointers to the two stream members of this object. A moved
        // ReadBack would leave them pointing into the old object, so construct it where it is used
        // and do not move it.
        s->iin = &job;
        s->iout = &listing;
        zelka::read_job(*s);
        zelka::crystal_model_setup(*s);
        zelka::cell_geometry(*s);
    }
    // sin(theta)/lambda is half the length of the reciprocal vector, and q is that length squared
    // from the reciprocal metric; the mixed terms occur twice, hence the factor 2. For silicon 1 1
    // 1 with a = 5.4309, q = 3 / 29.4947 = 0.10171, the root is 0.31893 and the result 0.15946.
    float stl(int h, int k, int l) const {
        const zelka::Cell::Metric g = s->cell.reciprocal_metric();
        const double q = h * h * g.aa + k * k * g.bb + l * l * g.cc + 2.0 * h * k * g.ab + 2.0 * h * l * g.ac +
                         2.0 * k * l * g.bc;
        return static_cast<float>(0.5 * std::sqrt(q));
    }
    // Gives the amplitude and drops the phase. A shift of the origin changes phases but leaves |F|
    // as it is, so this is the quantity that two settings of one crystal must share.
    float fabs(int h, int k, int l) {
        return zelka::fcalc1(s->sf, s->fcw, h, k, l, stl(h, k, l)).f;
    }
    // cell contents per species, keyed by the chemical symbol
    std::map<std::string, float> contents() const {
        // The keys are the symbols as the model stores them, filled with blanks to four
        // characters: "O   " and "Siv ", but "Na1+". Looking up an absent key with [] gives 0, so
        // a missing species shows as a failed comparison. If two species had the same symbol, the
        // later count would replace the earlier one.
        std::map<std::string, float> m;
        for (const zelka::Species& sp : s->model.species) m[sp.symbol] = sp.count;
        return m;
    }
};

std::string job_for(const std::string& file, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{cif(file), "--hkl", "1", "1", "1", "--radiation", "Cu", "--plot",
                                  scratch(file + ".ps")};
    args.insert(args.end(), extra.begin(), extra.end());
    const Result r = cifjob(args);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a function that returns a string. After a failure the caller goes on with
    // whatever text came out.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// A file that cannot be opened gives an empty string, not an error here. The failure shows in what
// follows, for example in replaced(), which then does not find its text.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A CIF of the given text in the scratch directory.
std::string cif_file(const std::string& name, const std::string& text) {
    const std::string path = scratch(name + ".cif");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the converter opens it. A second call with the same name overwrites the first
    // file.
    std::ofstream(path) << text;
    return path;
}

// Changes the first occurrence only. A text that is not found is reported as a failure, since the
// test would otherwise run on the unchanged CIF and might pass without testing its variant.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The element of a species-table symbol: "Fe3+" -> "Fe", "Siv" -> "Si".
std::string element_of(std::string sym) {
    // Strips from the end until a letter is left: "Cl1-" loses "-" and then "1" and becomes "Cl";
    // "O   " loses its blanks.
    while (!sym.empty() && (sym.back() == ' ' || sym.back() == '+' || sym.back() == '-' || std::isdigit(sym.back())))
        sym.pop_back();
    // These symbols end in letters, so the loop above cannot shorten them. Left as they are, they
    // would count as elements that no formula contains.
    if (sym == "Siv" || sym == "Siva") return "Si";
    if (sym == "Cval") return "C";
    return sym;
}

// _chemical_formula_sum x _cell_formula_units_Z of a CIF, per element,
// read here with a parser of its own ("Al2 Mg O4").
std::map<std::string, double> formula_times_z(const std::string& cif_text) {
    std::map<std::string, double> out;
    // Gives the rest of the tag's line without quotes, or an empty string when the tag is absent.
    // The blank after the tag in the search keeps a longer tag with the same beginning from
    // matching. A value on a following line is not seen.
    auto value = [&](const std::string& tag) {
        const auto at = cif_text.find(tag + " ");
        if (at == std::string::npos) return std::string();
        const auto end = cif_text.find('\n', at);
        std::string v = cif_text.substr(at + tag.size(), end - at - tag.size());
        v.erase(std::remove(v.begin(), v.end(), '\''), v.end());
        return v;
    };
    // std::stod throws on an empty string, so a CIF handed to this function must give Z as a
    // number on the line of its tag.
    const double z = std::stod(value("_cell_formula_units_Z"));
    std::istringstream words(value("_chemical_formula_sum"));
    for (std::string w; words >> w;) {
        // The symbol is the first character and the lower-case letters after it; what is left is
        // the count, or 1 when nothing is left. With "Al2 Mg O4" and Z = 8: Al 2 x 8 = 16, Mg 1 x
        // 8 = 8, O 4 x 8 = 32. The sum also covers an element that is written twice.
        std::size_t n = 1;
        while (n < w.size() && std::islower(w[n])) ++n;
        out[w.substr(0, n)] += (n < w.size() ? std::stod(w.substr(n)) : 1.0) * z;
    }
    return out;
}

// The cell contents of a job, per element, equal the formula times Z of the
// CIF (hydrogen left out when the CIF has no hydrogen site).
void expect_formula_contents(const std::string& cif_text, const std::string& job) {
    // The job goes through the real reader, so the counts include the symmetry operators and the
    // occupancy factors, not just the atom lines.
    ReadBack rb(job);
    std::map<std::string, double> got;
    // Species of one element are added up, because a job may hold the same element as different
    // ions while the formula counts it once.
    for (const auto& [sym, n] : rb.contents()) got[element_of(sym)] += n;
    for (const auto& [el, n] : formula_times_z(cif_text)) {
        if (el == "H" && !got.count("H")) continue;
        // An element missing from the job is created here with 0 and fails against its formula
        // count.
        EXPECT_NEAR(got[el], n, 1e-3) << el << " in\n" << job;
    }
    // The opposite direction: an element that the job has and the formula lacks would pass the
    // loop above unnoticed.
    for (const auto& [el, n] : got) EXPECT_TRUE(formula_times_z(cif_text).count(el)) << el << " not in the formula";
}

// ------------------------------------------------------------------ whole jobs
TEST(CifJob, SiliconOriginTwoIsTableRow227WithOccupancyOneTwentyFourth) {
    // Neither --title nor --plot is given, so the first two lines show the defaults, and the
    // sample and psi lines likewise. The occupancy factor is the site multiplicity over the order
    // of the group: 8 atoms of 192 positions = 1/24 = 0.0416666667.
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
    // Values such as -2 and -10 begin with a minus sign and must still be taken as numbers, not as
    // options. The radiation is given in lower case and expected as "Mo".
    const Result r = cifjob({cif("si.cif"), "--hkl", "4", "-2", "0", "--radiation", "mo", "--psi", "-10", "20",
                             "--steps", "5", "--nnn", "2", "--drumin", "3.5", "--pmax", "40", "--plot", "x.ps",
                             "--title", "Si 4 -2 0", "--divergence", "0.05", "0.2", "--radius", "80", "--block",
                             "4", "--mosaic", "0.003", "--average", "-0.5", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto l = split_lines(r.out);
    // A table-row job has seven fixed lines, then the species, the atoms and the reflection line:
    // 7 + 1 + 1 + 1 = 10. The reflection line therefore moves with the number of species and
    // atoms.
    ASSERT_EQ(l.size(), 10u);
    EXPECT_EQ(l[0], "Si 4 -2 0");
    EXPECT_EQ(l[1], "x.ps");
    EXPECT_EQ(l[3], "Mo");
    EXPECT_EQ(l[4], "0.05 0.2 80.0 4.0 0.003");
    EXPECT_EQ(l[5], "-10.0 20.0 5.0 2 3.5 40.0");
    // The two zeros after the indices are |F| and phase of the primary; a zero |F| asks the
    // program to calculate it. The last two numbers are the --average interval.
    EXPECT_EQ(l[9], "4 -2 0 0.0 0.0 -0.5 0.5");
}

TEST(CifJob, RockSaltKeepsTheIonsAndGivesEachSiteOneFortyEighth) {
    const std::string job = job_for("nacl.cif");
    const auto l = split_lines(job);
    ASSERT_EQ(l.size(), 12u) << job;
    EXPECT_EQ(l[6], "225 2 2");
    EXPECT_EQ(l[7], "Na1+    0.0000    0.0000");
    EXPECT_EQ(l[8], "Cl1-    0.0000    0.0000");
    EXPECT_EQ(l[9].substr(0, 20), "1 0.0208333333 0.0 0");
    EXPECT_EQ(l[10].substr(0, 22), "2 0.0208333333 0.5 0.5");

    // The same file with --neutral: the symbols lose their charges and the dispersion columns stay
    // zero.
    const auto neutral = split_lines(job_for("nacl.cif", {"--neutral"}));
    EXPECT_EQ(neutral[7], "Na      0.0000    0.0000");
    EXPECT_EQ(neutral[8], "Cl      0.0000    0.0000");

    // The reader multiplies back: 192 operators times 1/48 gives 4 ions of each kind in the cell.
    // This confirms that both sides mean the same by the occupancy factor.
    ReadBack rb(job);
    EXPECT_NEAR(rb.contents()["Na1+"], 4.0f, 1e-5);
    EXPECT_NEAR(rb.contents()["Cl1-"], 4.0f, 1e-5);
}

TEST(CifJob, MonoclinicAnisotropicAndIsotropicBetas) {
    const auto l = split_lines(job_for("zro2_p21c.cif"));
    ASSERT_EQ(l.size(), 13u);
    EXPECT_EQ(l[6], "14 3 2");
    EXPECT_EQ(l[7], "Zr      0.0000    0.0000");
    EXPECT_EQ(l[8], "O       0.0000    0.0000");
    // Monoclinic, unique axis b: a* = 1/(a sin beta), b* = 1/b, c* = 1/(c sin beta),
    // cos beta* = -cos beta, alpha* = gamma* = 90.
    const double a = 5.1505, b = 5.2116, c = 5.3173, be = 99.23 * kPi / 180;
    const double as = 1 / (a * std::sin(be)), bs = 1 / b, cs = 1 / (c * std::sin(be)), cbs = -std::cos(be);
    // Turns U into beta: beta_ij = 2 pi^2 a_i* a_j* U_ij, with a_i* the reciprocal lengths. The
    // mixed terms are written without a factor 2, which is the convention the job lines must
    // follow.
    const double k = 2 * kPi * kPi;
    struct Case {
        // Index into the job lines counted from 0: seven fixed lines and two species put the three
        // atoms at 9, 10 and 11.
        int line;
        double sp, x, y, z;
        // Order 11, 22, 33, 12, 13, 23, the same as the betas of the job line. For an isotropic
        // atom the first entry alone is used, as Uiso.
        std::array<double, 6> u;
        bool iso;
    } cases[] = {
        {9, 1, 0.2754, 0.0395, 0.2083, {0.0040, 0.0045, 0.0042, 0.0002, 0.0008, -0.0001}, false},
        {10, 2, 0.0700, 0.3317, 0.3447, {0.0060, 0.0065, 0.0070, 0.0005, 0.0015, 0.0003}, false},
        {11, 2, 0.4496, 0.7569, 0.4792, {0.0061, 0, 0, 0, 0, 0}, true},
    };
    // The loop variable has an underscore because cs is already c* and is used inside the loop.
    for (const Case& cs_ : cases) {
        const auto v = numbers(l[cs_.line]);
        ASSERT_EQ(v.size(), 11u) << l[cs_.line];
        EXPECT_EQ(v[0], cs_.sp);
        EXPECT_EQ(v[1], 1.0);  // general position of P 21/c
        EXPECT_DOUBLE_EQ(v[2], cs_.x);
        EXPECT_DOUBLE_EQ(v[3], cs_.y);
        EXPECT_DOUBLE_EQ(v[4], cs_.z);
        std::array<double, 6> beta;
        // An isotropic atom in an oblique cell still has a mixed beta: U_ij = U cos(angle between
        // a_i* and a_j*). Here beta* alone differs from 90 degrees, so beta13 remains and beta12
        // and beta23 are 0. Example beta22: 19.7392 x 0.0061 / 5.2116^2 = 0.004433.
        if (cs_.iso) {
            const double u = cs_.u[0];
            beta = {k * u * as * as, k * u * bs * bs, k * u * cs * cs, 0, k * u * as * cs * cbs, 0};
        } else {
            const auto& u = cs_.u;
            beta = {k * as * as * u[0], k * bs * bs * u[1], k * cs * cs * u[2],
                    k * as * bs * u[3], k * as * cs * u[4], k * bs * cs * u[5]};
        }
        // The betas are written with nine decimals, so rounding alone can shift them by 5e-10; the
        // limit leaves a little room above that.
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[5 + i], beta[i], 2e-9) << l[cs_.line] << " beta " << i;
    }
}

TEST(CifJob, SpecialPositionWithinToleranceIsPlacedExactly) {
    // hcp Mg on 2c (1/3, 2/3, 1/4) of P 63/m m c, written 0.3333 0.6667 in the CIF:
    // occupancy 2/24; hexagonal Uiso gives beta12 = beta11 / 2 (gamma* = 60).
    const Result r = cifjob({cif("mg_hcp.cif"), "--hkl", "0", "0", "2", "--radiation", "Cu"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto l = split_lines(r.out);
    EXPECT_EQ(l[6], "194 1 1");
    const auto v = numbers(l[8]);
    ASSERT_EQ(v.size(), 11u);
    // Two atoms of 24 positions give 1/12. The coordinates below must be 1/3 and 2/3 to 1e-8; the
    // 0.3333 of the CIF is off by 3e-5 and would fail.
    EXPECT_NEAR(v[1], 1.0 / 12, 1e-10);
    EXPECT_NEAR(v[2], 1.0 / 3, 1e-8);
    EXPECT_NEAR(v[3], 2.0 / 3, 1e-8);
    // In a hexagonal cell a* = 2 / (a sqrt 3), and k includes the Uiso of 0.01. With a = 3.2094,
    // a*^2 = 0.129447 and beta11 = 0.197392 x 0.129447 = 0.025552, so beta12 is 0.012776.
    const double as = 2 / (3.2094 * std::sqrt(3.0)), cs = 1 / 5.2108, k = 2 * kPi * kPi * 0.01;
    EXPECT_NEAR(v[5], k * as * as, 2e-9);
    EXPECT_NEAR(v[7], k * cs * cs, 2e-9);
    EXPECT_NEAR(v[8], k * as * as / 2, 2e-9);
    EXPECT_EQ(r.err.find("multiplicity"), std::string::npos) << r.err;  // agrees with the CIF's 2
}

TEST(CifJob, NonStandardSettingGetsAnExplicitOperatorBlock) {
    const auto l = split_lines(job_for("zro2_p1121a.cif"));
    ASSERT_GE(l.size(), 10u);
    // Row number 999 announces operators written out in the job. They stand between this line and
    // the species, so the lines after them move down by the block's length.
    EXPECT_EQ(l[6], "999 3 2");
    EXPECT_EQ(l[7], "1 2");  // -x,-y,-z in the group: implied, half the list
    EXPECT_EQ(l[8], "0.0 1 0 0  0.0 0 1 0  0.0 0 0 1");
    // One operator per line, and for each coordinate its translation followed by its row of the
    // rotation matrix. The four operators of the group shrink to two because the inversion
    // supplies the other half.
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
    // The keys carry the blanks of the stored symbols; "Zr" without them would find nothing and
    // compare 0 with 4.
    std::map<std::string, float> contents;
};

// GoogleTest finds this function by the argument type and uses it to print the parameter; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const SamePair& p, std::ostream* os) { *os << p.first << " = " << p.second; }

class SameCrystal : public testing::TestWithParam<SamePair> {};

// Both CIFs are converted and read back separately, so an error in the operators, the coordinates,
// the occupancies or the betas of one of them shows as a difference in |F|.
TEST_P(SameCrystal, EqualStructureFactorsAndCellContents) {
    const SamePair& p = GetParam();
    ReadBack a(job_for(p.first)), b(job_for(p.second));
    for (const auto& [sym, n] : p.contents) {
        EXPECT_NEAR(a.contents()[sym], n, 1e-4) << p.first << " " << sym;
        EXPECT_NEAR(b.contents()[sym], n, 1e-4) << p.second << " " << sym;
    }
    // Signs and sizes are mixed on purpose of comparison: reflections with three different indices
    // detect exchanged axes, which 2 2 2 cannot. Extinct reflections are useful too, since both
    // settings must give about zero.
    const int hkl[][3] = {{1, 1, 1}, {2, 0, 0}, {0, 2, 1}, {1, -2, 3}, {3, 1, -1}, {2, 2, 2}, {0, 0, 6},
                          {4, 0, 2}, {1, 3, 5}, {-2, 1, 4}, {5, 3, 1}, {0, 1, 2}};
    for (const auto& h : hkl) {
        int g[3];
        // The map is applied row by row. For the two zirconia files it is h' = k, k' = l, l' = h,
        // so 1 -2 3 becomes -2 3 1.
        for (int i = 0; i < 3; ++i) g[i] = p.map[3 * i] * h[0] + p.map[3 * i + 1] * h[1] + p.map[3 * i + 2] * h[2];
        const float fa = a.fabs(h[0], h[1], h[2]), fb = b.fabs(g[0], g[1], g[2]);
        // The limit is one part in a thousand for strong reflections and 0.001 absolute where |F|
        // is below 1. Without the lower bound an extinct reflection would have to agree to
        // rounding noise.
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
    // The coordinates in the job differ from those in the CIF after such a move, so the user must
    // be told. The job then names the plain table row with no block of operators.
    EXPECT_NE(r.err.find("origin is moved"), std::string::npos) << r.err;
    EXPECT_EQ(split_lines(r.out)[6], "227 1 1");
}

TEST(CifJob, CentringCopiesOfAnExplicitBlockAreAtomLines) {
    const auto l = split_lines(job_for("corundum.cif"));
    // The reader gets 6 operators, doubled by the inversion to 12; the three centring positions
    // are covered by repeating the atoms. Together this is 6 x 2 x 3 = 36 positions.
    EXPECT_EQ(l[6], "999 6 2");  // 2 sites x 3 rhombohedral centring positions
    EXPECT_EQ(l[7], "1 6");
    // Seven fixed lines, the header at 7, six operators at 8 to 13 and two species at 14 and 15
    // put the first atom at 16. The atoms run through both sites for one centring vector before
    // the next, so the copy of Al is two lines on, at 18.
    const auto al = numbers(l[16]), copy = numbers(l[18]);  // Al and its (2/3, 1/3, 1/3) copy
    ASSERT_EQ(al.size(), 11u);
    ASSERT_EQ(copy.size(), 11u);
    EXPECT_NEAR(al[1], 1.0 / 3, 1e-9);  // 12c: 36 operators / 12
    EXPECT_NEAR(copy[2], 2.0 / 3, 1e-8);
    EXPECT_NEAR(copy[3], 1.0 / 3, 1e-8);
    EXPECT_NEAR(copy[4], 0.35216 + 1.0 / 3, 1e-8);
    EXPECT_NEAR(numbers(l[17])[1], 0.5, 1e-12);  // O on 18e
}

// ------------------------------------------------------------------ files as databases write them
// Each converts to the cell contents of its formula and Z, with a note that
// says what was decided.
struct RealCase {
    const char* name;  // a CIF of this directory, or the spinel with a change
    std::string from, to;  // the change of the spinel's text ("" = the file as it is)
    std::vector<std::string> options;
    // Searched as part of the messages, so other notes may stand around it; the symmetry line is
    // compared as a whole.
    const char* note;  // a note or warning the conversion gives
    const char* symmetry_line;  // job line 7
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name << " " << c.note; }

class RealFiles : public testing::TestWithParam<RealCase> {};

TEST_P(RealFiles, RightCellContentsAndANote) {
    const RealCase& c = GetParam();
    std::string text = read_text(cif(c.name));
    std::string path = cif(c.name);
    if (!c.from.empty()) {
        // The edited text stays in this variable because the formula check at the end must read
        // the same CIF that was converted.
        text = replaced(text, c.from, c.to);
        // The file name contains a hash of the replacement text, so that the variants of the
        // spinel get files of their own.
        path = cif_file("variant-" + std::to_string(std::hash<std::string>{}(c.to)), text);
    }
    std::vector<std::string> args{path, "--hkl", "1", "1", "1", "--radiation", "Cu", "--plot", scratch("real.ps")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = cifjob(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    EXPECT_EQ(split_lines(r.out)[6], c.symmetry_line);
    // The note says what was decided; this check shows that the decision led to the right number
    // of atoms of each element.
    expect_formula_contents(text, r.out);
}

// The two lines that the next test takes out of the spinel. They must match the file character for
// character, including the line break between them, or replaced() reports a failure.
const char* kSpinelNoFormula = "_chemical_formula_sum 'Al2 Mg O4'\n_cell_formula_units_Z 8\n";

INSTANTIATE_TEST_SUITE_P(
    Quirks, RealFiles,
    testing::Values(
        // F d -3 m by its symbol: origin choice 2 from the formula and Z, ...
        RealCase{"spinel_origin2.cif", "", "", {}, "setting F d -3 m:2, origin choice 2: its formula and Z agree", "227 3 3"},
        // ... or from ICSD's "Z" after the symbol (the letters and multiplicities: below)
        RealCase{"spinel_origin2.cif", "'F d -3 m'", "'F d -3 m Z'", {}, "(setting F d -3 m:2)", "227 3 3"},
        // the older symbol without the bar (AMCSD and older ICSD files)
        RealCase{"spinel_origin2.cif", "'F d -3 m'", "'F d 3 m'", {}, "\"F d 3 m\" (read as \"F d -3 m\")", "227 3 3"},
        // R -3 c by its symbol: the rhombohedral cell chooses rhombohedral axes (table row 167)
        RealCase{"corundum_rh.cif", "", "", {}, "setting R -3 c:R, rhombohedral axes as the cell's angles require",
                 "167 2 2"},
        RealCase{"si_dummy.cif", "", "", {}, "site Cen is a dummy atom (_atom_site_calc_flag dum) and is left out",
                 "227 1 1"},
        RealCase{"hydrate_wat.cif", "", "", {}, "site Wat1: the label \"Wat1\" is taken as water oxygen (O)", "221 3 3"},
        RealCase{"oxide.cif", "", "", {}, "no row \"O2-\" (site O1); \"O1-\" is written, the nearest charge of O",
                 "225 2 2"},
        RealCase{"oxide.cif", "", "", {"--neutral"}, "setting F m -3 m", "225 2 2"},
        RealCase{"bcc_fe_magnetic.cif", "", "", {"--nuclear"}, "site Fe2 is the image of Fe1 in the parent space group",
                 "229 1 1"},
        RealCase{"nacl_repeated_tag.cif", "", "", {},
                 "warning: the tag _journal_year appears 2 times in data block \"nacl_rep\"; it is not used", "225 2 2"}));

TEST(CifJob, OriginChoiceFromLettersOrMultiplicitiesAlone) {
    // The spinel without formula and Z, with Wyckoff letters or multiplicities.
    const std::string base = replaced(read_text(cif("spinel_origin2.cif")), kSpinelNoFormula, "");
    // A new column needs its tag in the loop header and a value in the same place of each row:
    // here after the occupancy, before the U value. The three U values differ, which makes each
    // row findable by its text.
    const std::string with_letters = replaced(
        replaced(replaced(replaced(base, "_atom_site_occupancy\n", "_atom_site_occupancy\n_atom_site_Wyckoff_symbol\n"),
                          "1 0.0050\n", "1 a 0.0050\n"),
                 "1 0.0040\n", "1 d 0.0040\n"),
        "1 0.0060\n", "1 e 0.0060\n");
    // The multiplicities are the counts of Mg, Al and O in the cell, 8, 16 and 32, as formula and
    // Z gave them before these were removed.
    const std::string with_mult = replaced(
        replaced(replaced(replaced(base, "_atom_site_occupancy\n", "_atom_site_occupancy\n_atom_site_symmetry_multiplicity\n"),
                          "1 0.0050\n", "1 8 0.0050\n"),
                 "1 0.0040\n", "1 16 0.0040\n"),
        "1 0.0060\n", "1 32 0.0060\n");
    // The runs below name the same plot file as job_for() does here, so the whole job texts can be
    // compared and not just their symmetry lines.
    const std::string reference = job_for("spinel_origin2.cif");
    for (const auto& [text, words] : {std::pair{with_letters, "its Wyckoff letters agree"},
                                      std::pair{with_mult, "its site multiplicities agree"}}) {
        const Result r = cifjob({cif_file("spinel-evidence", text), "--hkl", "1", "1", "1", "--radiation", "Cu",
                                 "--plot", scratch("spinel_origin2.cif.ps")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
        EXPECT_EQ(r.out, reference) << r.err;
    }
    // Nothing decides: refused with both settings named, --setting chooses.
    const std::string bare = cif_file("spinel-bare", base);
    // With neither formula, letters nor multiplicities the converter must stop with status 2,
    // because both settings give a job that can be run.
    const Result r = cifjob({bare, "--hkl", "1", "1", "1", "--radiation", "Cu"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the symbol \"F d -3 m\" has two settings, F d -3 m:1 (origin choice 1) and F d -3 m:2 "
                         "(origin choice 2), and the file gives no site multiplicities, Wyckoff letters or formula "
                         "and Z that decide; choose one with --setting 1 or --setting 2"),
              std::string::npos)
        << r.err;
    const Result two = cifjob({bare, "--hkl", "1", "1", "1", "--radiation", "Cu", "--setting", "2", "--plot",
                               scratch("spinel_origin2.cif.ps")});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_NE(two.err.find("as --setting asks"), std::string::npos) << two.err;
    EXPECT_EQ(two.out, reference);
    // Origin choice 1 on these coordinates is another crystal: Mg on 16c, Al on 8b.
    const Result one =
        cifjob({bare, "--hkl", "1", "1", "1", "--radiation", "Cu", "--setting", "1", "--plot", scratch("one.ps")});
    ASSERT_EQ(one.status, 0) << one.err;
    ReadBack rb(one.out);
    // The correct counts are 8 Mg and 16 Al; the other setting exchanges them. The run still ends
    // with status 0 because nothing in the bare file contradicts the choice.
    EXPECT_NEAR(rb.contents()["Mg2+"], 16, 1e-4);
    EXPECT_NEAR(rb.contents()["Al3+"], 8, 1e-4);
}

TEST(CifJob, RhombohedralAxesGiveTheCrystalOfTheHexagonalAxes) {
    // |F| of corundum in rhombohedral axes (table row 167) against the
    // hexagonal cell of corundum.cif, H = h - k, K = k - l, L = h + k + l,
    // whose three times larger cell has three times the structure factor.
    ReadBack rh(job_for("corundum_rh.cif")), hex(job_for("corundum.cif"));
    const int hkl[][3] = {{1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {1, 0, -1}, {2, 1, 1}, {3, 1, 0}, {2, 2, 0}, {3, 2, 1}};
    for (const auto& h : hkl) {
        // 2 1 0 becomes 1 1 3, for example. For mapped indices -H + K + L = 3k, so the
        // rhombohedral centring condition is always met and the hexagonal value is not zero merely
        // because of the centring.
        const float fr = rh.fabs(h[0], h[1], h[2]), fh = hex.fabs(h[0] - h[1], h[1] - h[2], h[0] + h[1] + h[2]);
        EXPECT_NEAR(3 * fr, fh, 1e-3f * std::max(1.0f, fh)) << h[0] << " " << h[1] << " " << h[2];
    }
}

// The site multiplicity column against the operators of P 1 21/c 1: Zr
// on a general position (4e), O1 on the inversion centre 2a.
std::string p21c(const std::string& zr, const std::string& o1) {
    // The formula and Z stand for 4 Zr and 2 O in the cell, which is what the four operators make
    // of a general position and an inversion centre. The two parameters change the column alone,
    // so the correct contents are the same for all cases.
    return std::string("data_p21c\n_chemical_formula_sum 'O Zr2'\n_cell_formula_units_Z 2\n") +
           "_cell_length_a 5.15\n_cell_length_b 5.21\n_cell_length_c 5.32\n_cell_angle_alpha 90\n"
           "_cell_angle_beta 99.2\n_cell_angle_gamma 90\n"
           "loop_\n_space_group_symop_operation_xyz\nx,y,z\n-x,y+1/2,-z+1/2\n-x,-y,-z\nx,-y+1/2,z+1/2\n"
           "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_symmetry_multiplicity\n"
           "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n"
           "Zr1 Zr " + zr + " 0.2754 0.0395 0.2083 0.005\nO1 O " + o1 + " 0 0 0 0.006\n";
}

TEST(CifJob, MultiplicityColumnAgainstTheOperators) {
    // In a group of four operators multiplicity times site-symmetry order is 4. The pair 4 and 2
    // is thus right as multiplicities, and 1 and 2 is right as orders (4/1 = 4, 4/2 = 2). The pair
    // 8 and 4 fits neither reading.
    const struct {
        std::string text;
        std::vector<std::string> options;
        int status;
        const char* message;  // in the messages, or "" for none about multiplicities
    } cases[] = {
        {p21c("4", "2"), {}, 0, ""},
        // SHELXL writes the site-symmetry order: one note for the column
        {p21c("1", "2"), {}, 0, "holds the site-symmetry order (as SHELXL writes it)"},
        // every site disagrees: another setting; refused, or forced
        {p21c("8", "4"), {}, 2, "the CIF's site multiplicities disagree with the operators of "
                                "_space_group_symop_operation_xyz for 2 of 2 sites (Zr1: multiplicity 8 in the CIF, 4 "
                                "from the operators; O1: multiplicity 4 in the CIF, 2 from the operators)"},
        {p21c("8", "4"), {"--ignore-multiplicity"}, 0, "the operators' multiplicities are used (--ignore-multiplicity)"},
    };
    for (const auto& c : cases) {
        // The cases share one file name; this works because they run one after the other and each
        // writes the file before converting it.
        std::vector<std::string> args{cif_file("p21c", c.text), "--hkl", "1", "0", "0", "--radiation", "Cu",
                                      "--plot", scratch("p21c.ps")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = cifjob(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (*c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        } else {
            // The shortened word matches both "multiplicity" and "multiplicities".
            EXPECT_EQ(r.err.find("multiplicit"), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.err.find("warning: site"), std::string::npos) << r.err;  // never one warning per site here
        // The forced case is checked as well: with --ignore-multiplicity the contents must follow
        // the operators, not the doubled numbers of the column.
        if (r.status == 0) expect_formula_contents(c.text, r.out);
    }
}

TEST(CifJob, SiteNearAMirrorThatTheCifSaysIsNotOnItStaysWhereItIs) {
    // A split site of P 1 m 1 (x,-y,z), half occupied, 0.015 A from the
    // mirror y = 0: on the general position (multiplicity 2) it is two half
    // atoms, one Zr per cell; moved onto the mirror it would be half a Zr.
    const std::string text =
        "data_split\n_chemical_formula_sum 'Zr'\n_cell_formula_units_Z 1\n_cell_length_a 4\n_cell_length_b 5\n"
        "_cell_length_c 6\n_cell_angle_alpha 90\n_cell_angle_beta 95\n_cell_angle_gamma 90\n"
        "loop_\n_space_group_symop_operation_xyz\nx,y,z\nx,-y,z\n"
        "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_symmetry_multiplicity\n_atom_site_fract_x\n"
        "_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_occupancy\n_atom_site_U_iso_or_equiv\n"
        "Zr1 Zr 2 0.1 0.003 0.2 0.5 0.01\n";
    const Result r =
        cifjob({cif_file("split", text), "--hkl", "1", "0", "0", "--radiation", "Cu", "--plot", scratch("split.ps")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("site Zr1 is kept where the CIF puts it (multiplicity 2)"), std::string::npos) << r.err;
    // Seven fixed lines and one species put the atom at index 8. The factor 0.5 is the CIF's
    // occupancy times 2/2 for the general position, and y stays exactly 0.003; two operators times
    // 0.5 then make one Zr.
    const auto v = numbers(split_lines(r.out)[8]);
    EXPECT_EQ(v[1], 0.5);
    EXPECT_EQ(v[3], 0.003);
    expect_formula_contents(text, r.out);
}

TEST(CifJob, OrientationMatrixAndMeasuredFileAreReadBack) {
    const Result r = cifjob({cif("si.cif"), "--hkl", "2", "2", "2", "--radiation", "Cu", "--ub", "0.184131", "0", "0",
                             "0", "0.184131", "0", "0.01", "0", "-0.184131", "--measured", "si222.dat", "--plot",
                             scratch("ub.ps")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto l = split_lines(r.out);
    // The ten lines of the silicon job, three matrix rows and the name of the measured file, in
    // this order.
    ASSERT_EQ(l.size(), 14u);
    EXPECT_EQ(l[10], "0.184131 0.0 0.0");
    EXPECT_EQ(l[12], "0.01 0.0 -0.184131");
    EXPECT_EQ(l[13], "si222.dat");
    ReadBack rb(r.out);
    EXPECT_TRUE(rb.s->scan.iub);
    EXPECT_FLOAT_EQ(rb.s->scan.ub[4], 0.184131f);
    // The matrix has one entry off the diagonal, in the third row and first column. Read row by
    // row it lands at index 6; a reader that went by columns would put it at index 2.
    EXPECT_FLOAT_EQ(rb.s->scan.ub[6], 0.01f);
    EXPECT_FLOAT_EQ(rb.s->scan.ub[8], -0.184131f);
    EXPECT_TRUE(rb.s->measured.imes);
    // The name is kept in a text of fixed length filled with blanks; the blank at the end of the
    // comparison shows that the name stops there.
    EXPECT_EQ(rb.s->measured.fmess.substr(0, 10), "si222.dat ");
    // the matrix alone: no measured file
    const Result ub = cifjob({cif("si.cif"), "--hkl", "2", "2", "2", "--radiation", "Cu", "--ub", "1", "0", "0", "0",
                              "1", "0", "0", "0", "1", "--plot", scratch("ub.ps")});
    // The matrix may stand without a measured file, but not the other way round: the list of bad
    // input below refuses --measured without --ub.
    ASSERT_EQ(ub.status, 0) << ub.err;
    ReadBack only(ub.out);
    EXPECT_TRUE(only.s->scan.iub);
    EXPECT_FALSE(only.s->measured.imes);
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
        const auto l = split_lines(r.out);
        EXPECT_EQ(l[3], written);
        EXPECT_EQ(l[7], "Siv     0.1867    0.2028");
    }
    // the numbers may also follow as separate arguments
    const Result r = cifjob({cif("si.cif"), "--hkl", "2", "2", "2", "--radiation", "1", "0.0003", "1", "1.25",
                             "0.0003", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    // a wavelength of 1 is written "1.0": a line beginning "1 " would be a synchrotron
    EXPECT_EQ(split_lines(r.out)[3], "1.0 0.0003 1.0 1.25 0.0003 0.5");
}

TEST(CifJob, SynchrotronLineIsReadByTheJobReader) {
    const Result r = cifjob({cif("si.cif"), "--hkl", "2", "2", "2", "--radiation", "1 1.275 5.431 1 1 1 40",
                             "--plot", scratch("syn.ps"), "--psi", "0", "360"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Unlike the wavelength lines, this one keeps its leading "1" as an integer, since that is how
    // the job reader recognises a synchrotron.
    EXPECT_EQ(split_lines(r.out)[3], "1 1.275 5.431 1 1 1 40.0");
    ReadBack rb(r.out);
    // Reading back shows that the reader took the line as a synchrotron with the wavelength in
    // second place; the dispersion comes from the species line, which the converter filled for
    // that wavelength.
    EXPECT_EQ(rb.s->radiation.polarisation, zelka::Polarisation::plus);
    EXPECT_FLOAT_EQ(rb.s->radiation.alam, 1.275f);
    EXPECT_NEAR(rb.s->model.species[0].fp, 0.2024f, 1e-4);  // python3-gemmi cromer_liberman(14, 12398.4198 / 1.275)
    EXPECT_NEAR(rb.s->model.species[0].fpp, 0.2286f, 1e-4);
}

// ------------------------------------------------------------------ symmetry matching
TEST(CifSymmetry, EveryTableRowIsRecognisedAsItself) {
    for (const auto& g : zelka::cifjob::table_groups()) {
        const auto js = zelka::cifjob::choose_symmetry(g.full);
        EXPECT_EQ(js.kind, zelka::cifjob::JobSymmetry::table) << g.nsg;
        EXPECT_EQ(js.nsg, g.nsg);
        // A shift other than zero would move the atoms of a CIF that already uses the setting of
        // the row.
        EXPECT_EQ(js.shift, (std::array<int, 3>{0, 0, 0})) << g.nsg;
    }
}

TEST(CifSymmetry, ShiftedOriginGivesABlockOrTheRowWithTheShift) {
    // Every row moved by (1/8, 1/4, 0): an explicit block that lists the
    // whole group, or, where that would exceed 24 operators, the row again.
    using zelka::cifjob::Op;
    // Translations are counted in 24ths of the cell edge: 3/24 = 1/8 and 6/24 = 1/4.
    const std::array<int, 3> p{3, 6, 0};
    for (const auto& g : zelka::cifjob::table_groups()) {
        std::vector<Op> moved;
        for (const Op& op : g.full) {
            Op s = op;
            for (int j = 0; j < 3; ++j) {
                int rp = 0;
                // Sums up coordinate j of the rotated shift R p. Moving the origin turns x -> R x
                // + t into x' -> R x' + t + p - R p. For the inversion with t = 0 and p = 3 the
                // new translation is 3 + 3 = 6, a quarter of the edge.
                for (int m = 0; m < 3; ++m) rp += zelka::cifjob::coefficient(op, j, m) * p[m];
                s.tran[j] = op.tran[j] + p[j] - rp;  // x' = x + p
            }
            // The new translation can be negative or exceed 24, for instance 18 + 12 = 30, which
            // is the same operator as with 6; hence the wrap().
            moved.push_back(s.wrap());
        }
        const auto js = zelka::cifjob::choose_symmetry(moved);
        if (js.kind == zelka::cifjob::JobSymmetry::explicit_block) {
            // The block must stand for the whole group: listed operators times centring vectors,
            // doubled when the inversion is implied. Counting them shows that none was lost or
            // written twice. Corundum's 6 x 3 x 2 = 36 is an example.
            const std::size_t n = js.ops.size() * js.centring.size() * (js.icent == 1 ? 2 : 1);
            EXPECT_EQ(n, g.full.size()) << g.nsg;
            EXPECT_LE(js.ops.size(), 24u);
        } else {
            ASSERT_EQ(js.kind, zelka::cifjob::JobSymmetry::table) << g.nsg;
            // nsg counts from 1 and the vector from 0. The comparison is by group size, not by row
            // number.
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

// An error must leave the job output empty, so that nobody runs the program on half a job. The
// message is searched as a part of err.
TEST_P(BadInput, ClearMessageAndStatusTwoAndNoJob) {
    std::vector<std::string> args;
    // Keeps the files apart when one case has several CIF texts; the seed of the test run is also
    // part of the name.
    int n = 0;
    for (const std::string& a : GetParam().args) {
        // The marks are removed before the call: "@si.cif" becomes a path in this directory, and
        // the text after "%" is written to a file whose path takes its place. Arguments without a
        // mark are passed on unchanged, so a real argument must not begin with either character.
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

// A cubic cell with neither symmetry nor atoms. The cases append what they need, and one relies on
// the missing symmetry to get its message. The block name x appears in the message about the
// repeated tag.
const char* kCell = "data_x\n_cell_length_a 4\n_cell_length_b 4\n_cell_length_c 4\n"
                    "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n";

// A case has to get past the checks made before the one it is about, as only the expected message
// counts: the case without atom sites therefore gives a cell and P 1. The case built from
// si_origin1.cif cuts that file before its atom loop, keeps cell and operators, and adds a site
// with multiplicity 8 where these operators give 16.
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
        // files that would give a wrong job: refused with the reason
        BadCase{{std::string("%") + "data_q\n_cell_length_a 4.9\n_cell_length_b 4.9\n_cell_length_c 5.4\n"
                                    "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
                                    "_symmetry_space_group_name_H-M 'P 31 2 1'\nloop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nSi1 Si 0.47 0 0.333\n",
                 "--hkl", "1", "0", "0", "--radiation", "Cu"},
                "the symmetry does not fit the cell: the symbol \"P 31 2 1\" against the cell a = 4.9, b = 4.9, c = "
                "5.4, alpha = 90.0, beta = 90.0, gamma = 90.0 (the operator -x,-x+y,-z+1/3 needs a = b, alpha = beta = "
                "90, gamma = 120 (hexagonal axes))"},
        BadCase{{std::string("%") + "data_r\n_cell_length_a 5.128\n_cell_length_b 5.128\n_cell_length_c 5.128\n"
                                    "_cell_angle_alpha 55.29\n_cell_angle_beta 55.29\n_cell_angle_gamma 55.29\n"
                                    "_symmetry_space_group_name_H-M 'R -3 c H'\nloop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nAl1 Al 0.35 0.35 0.35\n",
                 "--hkl", "1", "0", "0", "--radiation", "Cu"},
                "the symbol \"R -3 c H\" against the cell a = 5.128, b = 5.128, c = 5.128, alpha = 55.29, beta = "
                "55.29, gamma = 55.29 (the operator -x,-x+y,-z+1/2 needs a = b, alpha = beta = 90, gamma = 120 "
                "(hexagonal axes))"},
        BadCase{{std::string("%") + kCell + "_symmetry_space_group_name_H-M 'P 1'\nloop_\n_atom_site_label\n"
                                            "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nQ1 0 0 0\n",
                 "--hkl", "1", "1", "1", "--radiation", "Cu"},
                "site Q1: the label names no chemical element and the CIF gives no _atom_site_type_symbol"},
        BadCase{{std::string("%") + kCell + "_cell_length_a 4.1\n_symmetry_space_group_name_H-M 'P 1'\n" +
                     "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nC1 C 0 0 0\n",
                 "--hkl", "1", "1", "1", "--radiation", "Cu"},
                "the tag _cell_length_a appears 2 times in data block \"x\"; zelka-cif reads it and cannot tell "
                "which is meant"},
        BadCase{{std::string("%") + kCell + "_cell_modulation_dimension 1\nloop_\n_space_group_symop_ssg_operation_algebraic\n"
                                            "x1,x2,x3,x4\n-x1,-x2,-x3,-x4\nloop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nC1 C 0 0 0\n",
                 "--hkl", "1", "1", "1", "--radiation", "Cu"},
                "the CIF describes a modulated structure (superspace symmetry: _space_group_symop_ssg_operation_algebraic)"},
        BadCase{{"@bcc_fe_magnetic.cif", "--hkl", "1", "1", "0", "--radiation", "Cu"},
                "the CIF describes a magnetic structure (magnetic symmetry: _space_group_magn.name_BNS); zelka computes "
                "X-ray scattering by the charge of the nuclear structure: --nuclear writes the nuclear structure in the "
                "file's parent space group \"I m -3 m\""},
        BadCase{{std::string("%") + kCell + "loop_\n_space_group_symop_magn_operation.xyz\nx,y,z,+1\n-x,-y,-z,-1\n" +
                     "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nFe1 Fe 0 0 0\n",
                 "--hkl", "1", "1", "1", "--radiation", "Cu", "--nuclear"},
                "the file gives no parent space group (_parent_space_group), so the nuclear structure cannot be taken "
                "from it"},
        BadCase{{std::string("%") + kCell + "_parent_space_group.name_H-M_alt 'I m -3 m'\n"
                                            "_parent_space_group.transform_Pp_abc 'a-b,a+b,c;0,0,0'\n"
                                            "loop_\n_space_group_symop_magn_operation.xyz\nx,y,z,+1\n" +
                     "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nFe1 Fe 0 0 0\n",
                 "--hkl", "1", "1", "1", "--radiation", "Cu", "--nuclear"},
                "its parent space group \"I m -3 m\" is given in another cell (transform_Pp_abc \"a-b,a+b,c;0,0,0\")"},
        BadCase{{"@si.cif", "--hkl", "1", "1", "1", "--radiation", "Cu", "--nuclear"},
                "--nuclear: the CIF is not a magnetic structure"},
        // si.cif's multiplicity 8 under the operators of origin choice 1: a wrong setting
        BadCase{{std::string("%") + read_text(cif("si_origin1.cif")).substr(0, read_text(cif("si_origin1.cif")).find("loop_\n_atom_site")) +
                     "loop_\n_atom_site_label\n_atom_site_symmetry_multiplicity\n_atom_site_fract_x\n_atom_site_fract_y\n"
                     "_atom_site_fract_z\nSi1 8 0.125 0.125 0.125\n",
                 "--hkl", "1", "1", "1", "--radiation", "Cu"},
                "for 1 of 1 sites (Si1: multiplicity 8 in the CIF, 16 from the operators): the coordinates are probably "
                "in another setting than the symmetry"},
        BadCase{{"@nacl.cif", "--hkl", "1", "1", "1", "--radiation", "Cu", "--setting", "2"},
                "--setting applies to a CIF that gives its space group by symbol or number only; this one gives the "
                "operators of _symmetry_equiv_pos_as_xyz"},
        BadCase{{"@oxide.cif", "--hkl", "1", "1", "1", "--radiation", "Cu", "--setting", "2"},
                "--setting 2: the symbol \"F m -3 m\" has no such setting (it has: F m -3 m)"},
        BadCase{{"@oxide.cif", "--hkl", "1", "1", "1", "--radiation", "Cu", "--setting", "3"}, "--setting 3: expected 1 or 2"},
        BadCase{{"@si.cif", "--hkl", "1", "1", "1", "--radiation", "Cu", "--measured", "x.dat"}, "--measured needs --ub"},
        BadCase{{"@si.cif", "--hkl", "1", "1", "1", "--radiation", "Cu", "--ub", "1", "0", "0", "0", "0", "0", "0", "0", "1"},
                "--ub: column 2 of the matrix is zero"},
        BadCase{{"@si.cif", "--hkl", "1", "1", "1", "--radiation", "Cu", "--ub", "1", "0", "0"}, "--ub needs a value"},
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
    // "--block " has a blank at the end because "--block-name" would otherwise satisfy the search
    // even if --block itself were missing from the help.
    for (const char* opt : {"--hkl", "--radiation", "--psi", "--steps", "--nnn", "--drumin", "--pmax", "--average",
                            "--plot", "--title", "--divergence", "--radius", "--block ", "--mosaic", "--block-name",
                            "--neutral", "--setting", "--ignore-multiplicity", "--nuclear", "--ub", "--measured",
                            "--help"}) {
        EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
    }
}

}  // namespace
