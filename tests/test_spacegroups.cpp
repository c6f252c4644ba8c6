// Space-group table (raumgr) and lattice-centring expansion (bravai).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cryst/bravai.hpp"
#include "cryst/spacegroup.hpp"
#include "run/raumgr.hpp"
#include "support/text.hpp"

using zelka::intensity_data;
using text::split_lines;
using zelka::Centrosymmetry;

namespace {

// Runs raumgr for row nsg on a fresh state; returns the listing lines.
struct Row {
    // State that raumgr fills; the tests read the operator list and the centrosymmetry code from
    // s.model.
    intensity_data s;
    // Symbol as raumgr returns it, padded with blanks to 30 characters. The whole-table test takes
    // the centring letter from its first character.
    std::string sgsym;
    std::vector<std::string> lines;
    explicit Row(int nsg) {
        std::ostringstream out;
        s.iout = &out;
        zelka::raumgr(s, nsg, sgsym);
        lines = split_lines(out.str());
        // The stream ends with this constructor while s lives on in the Row, so the pointer is
        // cleared; the text survives in lines.
        s.iout = nullptr;
    }
};

// An operator in integer form: rotation and translation in twelfths.
struct Op {
    // Row-major: r[3*j+m] is the coefficient of input coordinate m (x, y, z) in output coordinate
    // j.
    std::array<int, 9> r{};
    std::array<int, 3> t{};  // twelfths, reduced to 0..11
    // Orders by rotation first and by translation only for equal rotations. std::set relies on
    // this to merge equal operators, which works modulo lattice translations because t is kept in
    // 0..11.
    bool operator<(const Op& o) const { return r != o.r ? r < o.r : t < o.t; }
    bool operator==(const Op& o) const { return r == o.r && t == o.t; }
};

// The remainder of a negative int is negative or zero in C++, hence the second step: -3 gives -3,
// then 9, so -1/4 becomes 3/4.
int mod12(int v) { return ((v % 12) + 12) % 12; }

// The rotation is the product a.r b.r and the translation is a.t + a.r b.t, reduced modulo 12.
// Composing -x, 1/2+y, 1/2-z with itself gives the translations 0, 6+6 and 6-6, all 0 after
// reduction, so the result is the identity.
Op compose(const Op& a, const Op& b) {  // a after b
    Op c;
    for (int j = 0; j < 3; ++j) {
        int t = a.t[j];
        for (int m = 0; m < 3; ++m) {
            int v = 0;
            for (int q = 0; q < 3; ++q) v += a.r[3 * j + q] * b.r[3 * q + m];
            c.r[3 * j + m] = v;
            t += a.r[3 * j + m] * b.t[m];
        }
        c.t[j] = mod12(t);
    }
    return c;
}

// Operator k of the state in integer form (translations must be twelfths).
Op state_op(const intensity_data& s, int k) {
    Op o;
    for (int j = 0; j < 3; ++j) {
        for (int m = 0; m < 3; ++m) o.r[3 * j + m] = static_cast<int>(s.model.ops[k].r[j][m]);
        // Rounding instead of truncating is needed because a float fraction may lie just below its
        // true value: 5/6 times 12 comes out slightly under 10 and would truncate to 9.
        o.t[j] = mod12(static_cast<int>(std::lround(s.model.ops[k].t[j] * 12.0)));
    }
    return o;
}

// "1/2+x, -y, 3/4-x+y; ..." -> operators.
std::vector<Op> parse_ops(const std::string& text) {
    // Splits at semicolons into operators and at commas into coordinates, then reads each
    // coordinate term by term. A sign must stand directly before its term, and a fraction has
    // exactly one digit on each side of the slash.
    std::vector<Op> ops;
    std::istringstream in(text);
    for (std::string op; std::getline(in, op, ';');) {
        Op o;
        std::istringstream cin_(op);
        int j = 0;
        for (std::string c; std::getline(cin_, c, ','); ++j) {
            std::size_t i = 0;
            while (i < c.size()) {
                if (c[i] == ' ') { ++i; continue; }
                int sign = 1;
                if (c[i] == '+' || c[i] == '-') { sign = c[i] == '-' ? -1 : 1; ++i; }
                if (c[i] >= 'x' && c[i] <= 'z') {
                    // Adds to the coefficient, so a coordinate with two letters, such as x-y,
                    // fills two entries of the same row: 1 and -1.
                    o.r[3 * j + (c[i] - 'x')] += sign;
                    ++i;
                } else {
                    int num = c[i] - '0', den = c[i + 2] - '0';
                    // The multiplication by 12 comes before the integer division, which keeps the
                    // fractions used here exact: 3/4 gives 36/4 = 9, while 3/4 taken first would
                    // be 0.
                    o.t[j] = mod12(o.t[j] + sign * 12 * num / den);
                    // Steps over digit, slash and digit.
                    i += 3;
                }
            }
        }
        // j has counted the coordinates; an operator text with a coordinate missing fails here
        // instead of being compared with zeros in its last row.
        EXPECT_EQ(j, 3) << op;
        ops.push_back(o);
    }
    return ops;
}

}  // namespace

// ------------------------------------------------------------------ listing blocks

TEST(Raumgr, Row14BlockVerbatim) {
    Row r(14);
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[0], " Space-group-Nr.   :  14      Centrosymmetric     Space-group: "
                          "P 1 21/c 1                    ");
    EXPECT_EQ(r.lines[1], "  2 symmetry operators:");
    EXPECT_EQ(r.lines[2], "   +x    ,     +y  ,       +z;     -x    ,1/2  +y  ,1/2    -z");
    EXPECT_EQ(r.sgsym, "P 1 21/c 1                    ");
    // The class has order 4, but only two operators are stored: the inversion is not listed and
    // shows only in icent.
    EXPECT_EQ(r.s.model.ns(), 2);
    EXPECT_EQ(r.s.model.icent, Centrosymmetry::centric);
}

TEST(Raumgr, Row89OperatorLinesVerbatim) {
    Row r(89);
    // Two heading lines, then four operators to a line, so eight operators take two more lines.
    ASSERT_EQ(r.lines.size(), 4u);
    EXPECT_EQ(r.lines[0], " Space-group-Nr.   :  89      Non-Centrosymmetric Space-group: "
                          "P 4 2 2                       ");
    EXPECT_EQ(r.lines[1], "  8 symmetry operators:");
    EXPECT_EQ(r.lines[2],
              "   +x    ,     +y  ,       +z;     -x    ,     -y  ,       +z;       -y  ,   +x    ,"
              "       +z;       +y  ,   -x    ,       +z;");
    EXPECT_EQ(r.lines[3],
              "   -x    ,     +y  ,       -z;     +x    ,     -y  ,       -z;       +y  ,   +x    ,"
              "       -z;       -y  ,   -x    ,       -z");
}

TEST(Raumgr, Rows1And2HaveOnlyTheIdentity) {
    const std::string identity = "   +x    ,     +y  ,       +z";
    Row p1(1);
    ASSERT_EQ(p1.lines.size(), 3u);
    EXPECT_EQ(p1.lines[0], " Space-group-Nr.   :   1      Non-Centrosymmetric Space-group: "
                           "P 1                           ");
    EXPECT_EQ(p1.lines[1], "  1 symmetry operators:");
    EXPECT_EQ(p1.lines[2], identity);
    EXPECT_EQ(p1.s.model.icent, Centrosymmetry::acentric);

    Row p1bar(2);
    ASSERT_EQ(p1bar.lines.size(), 3u);
    // Column 29 is the last blank before the centrosymmetry text; the 34 characters run up to the
    // start of the symbol.
    EXPECT_EQ(p1bar.lines[0].substr(29, 34), " Centrosymmetric     Space-group: ");
    EXPECT_EQ(p1bar.lines[2], identity);
    EXPECT_EQ(p1bar.s.model.ns(), 1);
    EXPECT_EQ(p1bar.s.model.icent, Centrosymmetry::centric);
}

TEST(Raumgr, LastOperatorLineHasNoSemicolon) {
    // 4 operators: one line without ";"; 12 and 24: every line but the last ends with ";".
    for (int nsg : {19, 62, 88, 198, 227}) {
        Row r(nsg);
        // Rounds up to whole lines of four: 4 operators give 1 line, 12 give 3 and 24 give 6.
        const std::size_t nlines = (r.s.model.ns() + 3) / 4;
        ASSERT_EQ(r.lines.size(), 2 + nlines) << nsg;
        for (std::size_t i = 2; i < r.lines.size(); ++i) {
            const bool last = i + 1 == r.lines.size();
            // back() needs a line that is not empty, and it also shows that no blanks follow the
            // closing semicolon.
            EXPECT_EQ(r.lines[i].back() == ';', !last) << nsg << " line " << i;
            // four operators of 29 characters, separated by ";  "
            EXPECT_EQ(r.lines[i].size(), last ? 29u * ((r.s.model.ns() - 1) % 4 + 1) + 3u * ((r.s.model.ns() - 1) % 4)
                                              : 4u * 29u + 3u * 3u + 1u)
                << nsg;
        }
    }
}

TEST(Raumgr, Row146CyclicOperatorPrintsBlankFields) {
    Row r(146);
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[2], "   +x    ,     +y  ,       +z;         +z,   +x    ,     +y  ;"
                          "       +y  ,       +z,   +x    ");
    // The second operator starts at column 32, after 29 characters of text and 3 of separator. Its
    // first field holds three blanks for the translation and two each for the absent x and y
    // before +z.
    EXPECT_EQ(r.lines[2].substr(32, 9), "       +z");
}

TEST(Raumgr, SixthsAreSnappedToExactFractions) {
    // 6(1) and 6(5) screws: translations 1/3, 2/3, 1/2, 5/6, 1/6 along z.
    struct Case { int nsg; float t[6]; const char* fields[6]; };
    const Case cases[] = {
        {169, {0.f, 1.f / 3.f, 2.f / 3.f, 0.5f, 5.f / 6.f, 1.f / 6.f},
         {"   ", "1/3", "2/3", "1/2", "5/6", "1/6"}},
        {170, {0.f, 2.f / 3.f, 1.f / 3.f, 0.5f, 1.f / 6.f, 5.f / 6.f},
         {"   ", "2/3", "1/3", "1/2", "1/6", "5/6"}},
    };
    for (const Case& c : cases) {
        Row r(c.nsg);
        ASSERT_EQ(r.s.model.ns(), 6);
        // operator k sits on line 2 + k/4, at column (k%4)*32; its z text at +20
        for (int k = 0; k < 6; ++k) {
            // Compared without tolerance: the stored translation must be the same float as the
            // quotient in the table above, not merely close to it.
            EXPECT_EQ(r.s.model.ops[k].t[2], c.t[k]) << c.nsg << " op " << k + 1;
            EXPECT_EQ(r.lines[2 + k / 4].substr((k % 4) * 32 + 20, 3), c.fields[k]) << c.nsg;
        }
    }
    // Pins the single-precision values of the sixths, so the expected quotients above stand for
    // definite floats.
    EXPECT_EQ(1.f / 6.f, 0.16666667f);
    EXPECT_EQ(5.f / 6.f, 0.8333333f);
    // 6(1)22 and 6(5)22 carry the sixths in operators 5, 6, 11 and 12 as well.
    for (int nsg : {178, 179}) {
        Row r(nsg);
        // The set merges only equal floats. A sixth that differed in its last bit in one operator
        // would add a seventh element and fail the comparison.
        std::set<float> z;
        for (int k = 0; k < r.s.model.ns(); ++k) z.insert(r.s.model.ops[k].t[2]);
        EXPECT_EQ(z, (std::set<float>{0.f, 1.f / 6.f, 1.f / 3.f, 0.5f, 2.f / 3.f, 5.f / 6.f})) << nsg;
        for (const auto& l : r.lines) EXPECT_EQ(l.find("***"), std::string::npos) << nsg;
    }
}

TEST(Raumgr, IrregularSymbolsPrintAsStored) {
    struct Case { int nsg; const char* sym; };
    const Case cases[] = {
        {85, "P 4/n   ; origin at centre"}, {86, "P 42/n  ; origin at centre"},
        {88, "I 41/a  ; origin at centre"}, {146, "R 3  ; rhombohedral axes"},
        {167, "R -3 c ;rhombohedral axes"}, {192, "P6/m c c"},
        {227, "F d -3 m ; origin at centre"}, {230, "I a -3 d"},
    };
    for (const Case& c : cases) {
        Row r(c.nsg);
        // The symbols must not be longer than 30 characters, since the unsigned difference would
        // wrap around.
        const std::string padded = std::string(c.sym) + std::string(30 - std::string(c.sym).size(), ' ');
        EXPECT_EQ(r.sgsym, padded) << c.nsg;
        // The heading ends with the padded symbol, so its last 30 characters are compared,
        // trailing blanks included.
        EXPECT_EQ(r.lines[0].substr(r.lines[0].size() - 30), padded) << c.nsg;
    }
}

TEST(Raumgr, OperatorListsOfInternationalTables) {
    struct Case { int nsg; const char* ops; };
    const Case cases[] = {
        {4, "x, y, z; -x, 1/2+y, -z"},
        {14, "x, y, z; -x, 1/2+y, 1/2-z"},
        {19, "x, y, z; 1/2-x, -y, 1/2+z; -x, 1/2+y, 1/2-z; 1/2+x, 1/2-y, -z"},
        {88, "x, y, z; 1/2-x, -y, 1/2+z; 3/4-y, 1/4+x, 1/4+z; 3/4+y, 3/4-x, 3/4+z"},
        {146, "x, y, z; z, x, y; y, z, x"},
        {161, "x, y, z; z, x, y; y, z, x; 1/2+y, 1/2+x, 1/2+z; 1/2+x, 1/2+z, 1/2+y; "
              "1/2+z, 1/2+y, 1/2+x"},
        {150, "x, y, z; -y, x-y, z; -x+y, -x, z; y, x, -z; x-y, -y, -z; -x, -x+y, -z"},
        {227, "x, y, z; 3/4-x, 1/4-y, 1/2+z; 1/4-x, 1/2+y, 3/4-z; 1/2+x, 3/4-y, 1/4-z"},
        // first operators of 6(1), 2(1)3 and I a -3 d
        {169, "x, y, z; -y, x-y, 1/3+z; -x+y, -x, 2/3+z; -x, -y, 1/2+z; y, -x+y, 5/6+z; "
              "x-y, x, 1/6+z"},
        {198, "x, y, z; 1/2-x, -y, 1/2+z; -x, 1/2+y, 1/2-z; 1/2+x, 1/2-y, -z; z, x, y"},
        {230, "x, y, z; 1/2-x, -y, 1/2+z; -x, 1/2+y, 1/2-z; 1/2+x, 1/2-y, -z; z, x, y; "
              "1/2+z, 1/2-x, -y; 1/2-z, -x, 1/2+y; -z, 1/2+x, 1/2-y; y, z, x; -y, 1/2+z, 1/2-x; "
              "1/2+y, 1/2-z, -x; 1/2-y, -z, 1/2+x; 3/4+y, 1/4+x, 1/4-z; 3/4-y, 3/4-x, 3/4-z"},
    };
    for (const Case& c : cases) {
        Row r(c.nsg);
        const std::vector<Op> want = parse_ops(c.ops);
        // A text may list only the first operators of a row, as for 198 (5 of 12) and 230 (14 of
        // 24), so the bound is not an equality. It also keeps the index k below within the stored
        // list.
        ASSERT_LE(static_cast<int>(want.size()), r.s.model.ns()) << c.nsg;
        for (std::size_t k = 0; k < want.size(); ++k)
            EXPECT_TRUE(state_op(r.s, static_cast<int>(k)) == want[k]) << c.nsg << " op " << k + 1;
    }
}

// The operators of the row replace whatever list the model held.
TEST(Raumgr, OperatorsReplaceAnEarlierList) {
    intensity_data s;
    std::ostringstream out;
    s.iout = &out;
    // Starts with a list longer than the two operators of row 14 and with translations outside [0,
    // 1), so an append or a leftover entry would show in the count or in the values.
    s.model.ops.assign(24, zelka::sym_op{{}, {7.0f, 7.0f, 7.0f}});
    std::string sym;
    zelka::raumgr(s, 14, sym);
    ASSERT_EQ(s.model.ns(), 2);
    EXPECT_EQ(s.model.ops[1].t[1], 0.5f);
    EXPECT_EQ(s.model.ops[1].r[0][0], -1);
}

TEST(Raumgr, NumberOutsideTableStopsWithMessage) {
    for (int nsg : {0, -3, 231}) {
        intensity_data s;
        std::ostringstream out;
        s.iout = &out;
        std::string sym;
        try {
            zelka::raumgr(s, nsg, sym);
            // Reached only if raumgr returns normally; a number outside 1 to 230 has to end in
            // zelka::Stop.
            ADD_FAILURE() << nsg << " accepted";
        } catch (const zelka::Stop& st) {
            // Fatal, because the next line reads lines[2].
            ASSERT_GE(st.lines.size(), 3u);
            EXPECT_EQ(st.lines[2], "read-error in the seventh line of the input-file");
        }
        // The number must be refused before anything goes to the listing, the heading included.
        EXPECT_TRUE(out.str().empty());
    }
}

// ------------------------------------------------------------------ whole table

namespace {

// Point-group order of each row (crystal classes of International Tables).
int point_group_order(int n) {
    // Inclusive ranges that cover 1 to 230 without gaps. Neighbouring classes of equal order share
    // a range: 16 to 46 holds 222 and mm2, both of order 4.
    struct R { int lo, hi, order; };
    static const R ranges[] = {
        {1, 1, 1}, {2, 2, 2}, {3, 9, 2}, {10, 15, 4}, {16, 46, 4}, {47, 74, 8}, {75, 82, 4},
        {83, 88, 8}, {89, 122, 8}, {123, 142, 16}, {143, 146, 3}, {147, 148, 6}, {149, 161, 6},
        {162, 167, 12}, {168, 174, 6}, {175, 176, 12}, {177, 190, 12}, {191, 194, 24},
        {195, 199, 12}, {200, 206, 24}, {207, 220, 24}, {221, 230, 48},
    };
    for (const R& r : ranges)
        if (n >= r.lo && n <= r.hi) return r.order;
    // No operator count times 1 or 2 gives 0, so a number outside the ranges would fail the
    // comparison in the test.
    return 0;
}

// Centrosymmetric crystal classes: -1, 2/m, mmm, 4/m, 4/mmm, -3, -3m, 6/m, 6/mmm, m-3, m-3m.
bool centrosymmetric_class(int n) {
    // The last condition has no upper bound and relies on n being at most 230.
    return n == 2 || (n >= 10 && n <= 15) || (n >= 47 && n <= 74) || (n >= 83 && n <= 88) ||
           (n >= 123 && n <= 142) || n == 147 || n == 148 || (n >= 162 && n <= 167) ||
           n == 175 || n == 176 || (n >= 191 && n <= 194) || (n >= 200 && n <= 206) || n >= 221;
}

// Metric tensor of a general cell of the row's crystal family and setting.
std::array<double, 9> metric(int n, bool rhombohedral) {
    const double d2r = std::acos(-1.0) / 180.0;
    // Rows 1 and 2 keep this general cell; the branches below impose only the equalities of each
    // family. The remaining lengths differ, so an operator of the wrong family is noticed:
    // exchanging x and y in an orthorhombic row would turn g[0] from 1 into 1.69.
    double a = 1.0, b = 1.3, c = 1.7, al = 77.0, be = 101.0, ga = 113.0;
    if (n >= 3 && n <= 15) { al = ga = 90; }                         // unique axis b
    else if (n >= 16 && n <= 74) { al = be = ga = 90; }
    else if (n >= 75 && n <= 142) { b = a; al = be = ga = 90; }
    else if (n >= 143 && n <= 194) {
        // Three equal axes with equal angles other than 90 degrees, so the threefold axis runs
        // along the cell diagonal and the cyclic operators z, x, y keep the metric.
        if (rhombohedral) { b = c = a; al = be = ga = 71.0; }
        else { b = a; al = be = 90; ga = 120; }
    } else if (n >= 195) { b = c = a; al = be = ga = 90; }
    const double ca = std::cos(al * d2r), cb = std::cos(be * d2r), cg = std::cos(ga * d2r);
    // Row-major scalar products of the cell axes, a symmetric matrix. In the hexagonal cell the
    // a-b element is cos 120 = -0.5.
    return {a * a, a * b * cg, a * c * cb, a * b * cg, b * b, b * c * ca, a * c * cb, b * c * ca, c * c};
}

std::vector<Op> centring(char letter) {
    // Shifts in twelfths, so 6 is one half. The zero vector comes first and keeps the uncentred
    // operators in the product. P needs nothing more, and neither does R, whose rows are all on
    // rhombohedral axes.
    std::vector<std::array<int, 3>> v = {{0, 0, 0}};
    switch (letter) {
        case 'A': v.push_back({0, 6, 6}); break;
        case 'B': v.push_back({6, 0, 6}); break;
        case 'C': v.push_back({6, 6, 0}); break;
        case 'I': v.push_back({6, 6, 6}); break;
        case 'F': v.push_back({6, 6, 0}); v.push_back({6, 0, 6}); v.push_back({0, 6, 6}); break;
        default: break;
    }
    std::vector<Op> ops;
    for (const auto& t : v) {
        Op o;
        o.r = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        o.t = t;
        ops.push_back(o);
    }
    return ops;
}

// Parses one 29-character operator text of the listing back into an operator.
Op parse_listed(const std::string& text) {
    // Each coordinate takes 9 characters, followed by a comma after the first two: 3 for the
    // translation, then 2 each for x, y and z. From "1/2  +y  " come the translation 6 and the
    // coefficients 0, 1, 0.
    Op o;
    for (int j = 0; j < 3; ++j) {
        const std::string f = text.substr(j * 10, 9);
        const std::string tr = f.substr(0, 3);
        static const char* fr[] = {"   ", "1/6", "1/4", "1/3", "1/2", "2/3", "3/4", "5/6"};
        static const int tw[] = {0, 2, 3, 4, 6, 8, 9, 10};
        // Stays -1 when the text is none of the eight fractions. state_op yields only 0 to 11, so
        // such an operator can never compare equal.
        o.t[j] = -1;
        for (int i = 0; i < 8; ++i)
            if (tr == fr[i]) o.t[j] = tw[i];
        for (int m = 0; m < 3; ++m) {
            const std::string cf = f.substr(3 + 2 * m, 2);
            // A blank pair means coefficient 0, which o.r already holds.
            if (cf == "  ") continue;
            // Every letter has its own column; a letter in the wrong place is reported even though
            // the sign alone sets the coefficient.
            EXPECT_EQ(cf[1], 'x' + m) << text;
            o.r[3 * j + m] = cf[0] == '-' ? -1 : 1;
        }
        if (j < 2) {
            EXPECT_EQ(text[j * 10 + 9], ',') << text;
        }
    }
    return o;
}

}  // namespace

TEST(Raumgr, EveryRowFormsItsSpaceGroup) {
    int origin2 = 0, rhomb = 0;
    for (int n = 1; n <= 230; ++n) {
        SCOPED_TRACE("row " + std::to_string(n));
        Row r(n);
        const intensity_data& s = r.s;
        const bool rh = r.sgsym.find("rhombohedral axes") != std::string::npos;
        origin2 += r.sgsym.find("; origin at centre") != std::string::npos;
        rhomb += rh;

        // operator count and centrosymmetry by crystal class
        ASSERT_TRUE(zelka::sg_row(n).icent == 1 || zelka::sg_row(n).icent == 2);  // the table's code
        EXPECT_EQ(s.model.icent == Centrosymmetry::centric, centrosymmetric_class(n));
        // The list leaves out the inversion, so a centric row holds half its class: row 227 stores
        // 24 operators for order 48.
        EXPECT_EQ(s.model.ns() * (s.model.icent == Centrosymmetry::centric ? 2 : 1), point_group_order(n));
        ASSERT_GE(s.model.ns(), 1);
        ASSERT_LE(s.model.ns(), 24);
        EXPECT_EQ(r.sgsym.size(), 30u);
        // Holds in both directions: a symbol starts with R exactly when it names rhombohedral
        // axes. The metric and the missing R centring vector depend on this.
        EXPECT_EQ(rh, r.sgsym[0] == 'R');

        // matrices: entries 0/+-1, determinant +-1, metric of the setting kept;
        // translations exact single-precision twelfths in [0, 1)
        const auto g = metric(n, rh);
        std::vector<Op> ops;
        for (int k = 0; k < s.model.ns(); ++k) {
            for (int j = 0; j < 3; ++j) {
                const float t = s.model.ops[k].t[j];
                EXPECT_TRUE(t >= 0.0f && t < 1.0f) << t;
                // state_op rounds to twelfths and would hide a small error, so the float itself is
                // checked here against the nearest twelfth.
                EXPECT_EQ(t, static_cast<float>(std::lround(t * 12.0)) / 12.0f) << "op " << k + 1;
                for (int m = 0; m < 3; ++m) {
                    const int v = s.model.ops[k].r[j][m];
                    EXPECT_TRUE(v == 0 || v == 1 || v == -1);
                }
            }
            const Op o = state_op(s, k);
            const auto& R = o.r;
            // Expansion along the first row; a value of 1 or -1 means the operator keeps the cell
            // volume.
            const int det = R[0] * (R[4] * R[8] - R[5] * R[7]) - R[1] * (R[3] * R[8] - R[5] * R[6]) +
                            R[2] * (R[3] * R[7] - R[4] * R[6]);
            EXPECT_EQ(std::abs(det), 1) << "op " << k + 1;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    // An operator that keeps lengths and angles leaves the metric tensor
                    // unchanged, so the product must give G again. The tolerance covers the
                    // rounding in the cosines.
                    double v = 0;  // (R^T G R)(i, j)
                    for (int p = 0; p < 3; ++p)
                        for (int q = 0; q < 3; ++q) v += R[3 * p + i] * g[3 * p + q] * R[3 * q + j];
                    EXPECT_NEAR(v, g[3 * i + j], 1e-9) << "op " << k + 1;
                }
            ops.push_back(o);
        }
        // The identity has to come first, not merely occur in the list.
        EXPECT_TRUE(ops[0] == parse_ops("x, y, z")[0]);

        // the listing prints exactly these operators
        ASSERT_EQ(r.lines.size(), 2u + (s.model.ns() + 3) / 4);
        // The count is right-aligned in three columns: "  8" but " 12".
        EXPECT_EQ(r.lines[1], (s.model.ns() < 10 ? "  " : " ") + std::to_string(s.model.ns()) + " symmetry operators:");
        for (int k = 0; k < s.model.ns(); ++k) {
            const std::string& l = r.lines[2 + k / 4];
            ASSERT_GE(l.size(), static_cast<std::size_t>((k % 4) * 32 + 29));
            EXPECT_TRUE(parse_listed(l.substr((k % 4) * 32, 29)) == ops[k]) << "op " << k + 1;
        }

        // operators x centring x {1, -1 when centrosymmetric}: all distinct
        // modulo lattice translations, and closed under composition
        std::set<Op> group;
        // The inversion has no translation, so it lies at the origin; a centric row must therefore
        // be given with its origin on a centre. In row 14 it turns -x, 1/2+y, 1/2-z into x, 1/2-y,
        // 1/2+z.
        Op inv;
        inv.r = {-1, 0, 0, 0, -1, 0, 0, 0, -1};
        std::vector<Op> halves = {parse_ops("x, y, z")[0]};
        if (s.model.icent == Centrosymmetry::centric) halves.push_back(inv);
        const std::vector<Op> cent = centring(r.sgsym[0]);
        for (const Op& c : cent)
            for (const Op& h : halves)
                for (const Op& o : ops) group.insert(compose(c, compose(h, o)));
        // The set drops duplicates, so equal sizes mean that all products are distinct. Row 227
        // has 24 x 2 x 4 = 192 elements.
        EXPECT_EQ(group.size(), ops.size() * halves.size() * cent.size());
        // One flag for all pairs gives one failure per row instead of thousands. Closure is enough
        // for a group: in a finite set of invertible operators it brings the inverses with it.
        bool closed = true;
        for (const Op& a : group)
            for (const Op& b : group) closed = closed && group.count(compose(a, b)) == 1;
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(origin2, 24);
    // The seven R space groups: 146, 148, 155, 160, 161, 166 and 167.
    EXPECT_EQ(rhomb, 7);
}

// ------------------------------------------------------------------ bravai

namespace {

// The two atoms differ in every field, so a copy taken from the wrong atom shows. Several
// coordinates exceed 1 once 0.5 is added.
zelka::crystal_model two_atoms() {
    zelka::crystal_model m;
    m.atoms.resize(2);
    m.atoms[0] = {0, 0.5f, {0.7f, 0.2f, 0.9f}, {0.001f, 0.002f, 0.003f, 0.0004f, 0.0005f, 0.0006f}};
    m.atoms[1] = {1, 0.0416667f, {0.1f, 0.6f, 0.3f}, {0.011f, 0.012f, 0.013f, -0.0014f, 0.0015f, -0.0016f}};
    return m;
}

}  // namespace

TEST(Bravai, CentringCopiesInOrder) {
    struct Case {
        const char* sym;
        std::vector<std::array<float, 3>> shifts;  // per block, behind the input atoms
    };
    const Case cases[] = {
        {"P 1 21/c 1", {}},
        {"A m m 2", {{0, 0.5f, 0.5f}}},
        {"B", {{0.5f, 0, 0.5f}}},
        {"C m c m", {{0.5f, 0.5f, 0}}},
        {"I 4/m m m", {{0.5f, 0.5f, 0.5f}}},
        {"F m -3 m", {{0.5f, 0.5f, 0}, {0.5f, 0, 0.5f}, {0, 0.5f, 0.5f}}},
        {"R -3 c ;rhombohedral axes", {}},
        {"R 3  ; rhombohedral axes", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sym);
        zelka::crystal_model s = two_atoms();
        const zelka::crystal_model in = two_atoms();
        zelka::bravai(s, std::string(c.sym));
        const int n = 2, nb = static_cast<int>(c.shifts.size());
        // One block of atoms for each shift behind the input block: F gives 2 x 4 = 8 atoms, P and
        // R leave 2.
        ASSERT_EQ(s.nat(), n * (nb + 1));
        for (int i = 0; i < n; ++i) EXPECT_EQ(s.atoms[i].x, in.atoms[i].x);
        for (int b = 0; b < nb; ++b)
            for (int i = 0; i < n; ++i) {
                // The copies run through all atoms for one shift before the next shift begins. For
                // F, the second atom with the third shift (b = 2, i = 1) is at index 7.
                const zelka::Atom& copy = s.atoms[std::size_t((b + 1) * n + i)];
                for (int j = 0; j < 3; ++j)
                    EXPECT_EQ(copy.x[j], in.atoms[i].x[j] + c.shifts[b][j]) << "atom " << (b + 1) * n + i + 1;
                EXPECT_EQ(copy.beta, in.atoms[i].beta);
                EXPECT_EQ(copy.occupancy, in.atoms[i].occupancy);
                EXPECT_EQ(copy.species, in.atoms[i].species);
            }
    }
}

TEST(Bravai, CoordinatesAreNotReduced) {
    zelka::crystal_model s = two_atoms();
    zelka::bravai(s, "I 4/m m m                     ");
    // Index 2 is the first copy, right behind the two input atoms. Its x must stay at 1.2 and not
    // be brought back to 0.2.
    EXPECT_EQ(s.atoms[2].x[0], 0.7f + 0.5f);
    EXPECT_EQ(s.atoms[2].x[1], 0.2f + 0.5f);
    EXPECT_EQ(s.atoms[2].x[2], 0.9f + 0.5f);
    EXPECT_GT(s.atoms[2].x[0], 1.0f);
}

TEST(Bravai, EmptyListStaysEmpty) {
    // Covers centred and primitive symbols as well as an empty one, for which there is no centring
    // letter to read.
    for (const char* sym : {"F m -3 m", "I 2 3", "C 1 2 1", "P 1", ""}) {
        zelka::crystal_model s;
        zelka::bravai(s, sym);
        EXPECT_EQ(s.nat(), 0) << sym;
    }
}
