// Species table and the look-up upform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cryst/species.hpp"
#include "stop.hpp"

using zelka::species_row;

namespace {

// The species arrays of three species, filled from a look-up as the job
// reader fills them; the coefficients in the order a1 b1 ... c h0 .. h3 s0.
struct Species : ::testing::Test {
    // Slot n - 1 of each array belongs to species n. The 14 floats of a formfa row are 0 to 7 for
    // the a/b pairs, 8 for c, 9 to 12 for h0 to h3 and 13 for s0. Everything starts at zero.
    struct Arrays {
        std::vector<int> nor = std::vector<int>(3, 0);
        std::vector<std::array<float, 14>> formfa = std::vector<std::array<float, 14>>(3);
        std::vector<float> fjs = std::vector<float>(3, 0.0f), fj2s = std::vector<float>(3, 0.0f);
    } s;
    // n is the species number counted from 1 and must stay within 1 to 3, since the vectors are
    // indexed without a range check. A symbol that is not found records a failure, returns 0 and
    // leaves the arrays as they were.
    int look_up(const std::string& sym, const std::string& radc, int n = 1) {
        const std::optional<zelka::species_lookup> found = zelka::upform(sym, radc);
        if (!found) {
            // A non-fatal failure, because the fatal ASSERT macros can only be used in functions
            // returning void; the return of 0 then also fails a caller's comparison with Z.
            ADD_FAILURE() << "no species " << sym;
            return 0;
        }
        const zelka::species_lookup& r = *found;
        const zelka::form_factor& c = r.coef;
        s.nor[n - 1] = r.z;
        s.formfa[n - 1] = {c.a1, c.b1, c.a2, c.b2, c.a3, c.b3, c.a4, c.b4, c.c, c.h0, c.h1, c.h2, c.h3, c.s0};
        // For a radiation without tabulated values, fjs and fj2s keep what the caller put there.
        // OtherRadiationKeepsTheJobFileDispersion depends on this branch being skipped.
        if (r.tabulated) {
            s.fjs[n - 1] = r.fp;
            s.fj2s[n - 1] = r.fpp;
        }
        return r.z;
    }
};

const species_row* find(const char* sym4) { return zelka::find_species(sym4); }

// The rows quoted from International Tables, stored exactly as quoted.
struct Quoted {
    const char* sym;
    int z;
    // g runs a1 b1 a2 b2 a3 b3 a4 b4 c and h runs h0 to h3. d holds the pair f', f'' for Cu, then
    // Mo, then Ag.
    float g[9], h[4], d[6];
};
const Quoted kQuoted[] = {
    {"H   ", 1,
     {0.489918f, 20.6593f, 0.262003f, 7.74039f, 0.196767f, 49.5519f, 0.049879f, 2.20159f, 0.001305f},
     {-100.0f, 0.0f, 0.0f, 0.0f},
     {0, 0, 0, 0, 0, 0}},
    {"He  ", 2,
     {0.8734f, 9.1037f, 0.6309f, 3.3568f, 0.3112f, 22.9276f, 0.178f, 0.9821f, 0.0064f},
     {0.52543f, -3.433f, 4.8007f, -2.5476f},
     {0, 0, 0, 0, 0, 0}},
    {"C   ", 6,
     {2.31f, 20.8439f, 1.02f, 10.2075f, 1.5886f, 0.5687f, 0.865f, 51.6512f, 0.2156f},
     {1.7056f, -1.5676f, 1.1893f, -0.42715f},
     {0.0181f, 0.0091f, 0.0033f, 0.0016f, 0.0015f, 0.0009f}},
    {"O1- ", 8,
     {4.1916f, 12.8573f, 1.63969f, 4.17236f, 1.52673f, 47.0179f, -20.307f, -0.01404f, 21.9412f},
     {1.3053f, -0.83742f, -0.16738f, 0.475f},
     {0.0492f, 0.0322f, 0.0106f, 0.006f, 0.0056f, 0.0036f}},
    {"Fe3+", 26,
     {11.1764f, 4.6147f, 7.3863f, 0.3005f, 3.3948f, 11.6729f, 0.0724f, 38.5566f, 0.9707f},
     {3.9979f, -2.1108f, 3.9817f, -2.7199f},
     {-1.1336f, 3.1974f, 0.3463f, 0.8444f, 0.2886f, 0.5448f}},
    {"U   ", 92,
     {36.0228f, 0.5293f, 23.4128f, 3.3253f, 14.9491f, 16.0927f, 4.188f, 100.613f, 13.3966f},
     {3.7665f, -0.47542f, 0.1685f, 0.0506f},
     {-4.3638f, 13.409f, -9.6767f, 9.6646f, -5.7225f, 10.6428f}},
};

}  // namespace

TEST_F(Species, QuotedRowsAreStoredExactlyForEveryRadiation) {
    const char* radiations[3] = {"Cu", "Mo", "Ag"};
    for (const Quoted& q : kQuoted) {
        for (int line = 0; line < 3; ++line) {
            SCOPED_TRACE(std::string(q.sym) + " " + radiations[line]);
            // Cleared so that the coefficient checks cannot pass on values left by the previous
            // radiation of the same symbol.
            s.formfa[1] = {};
            EXPECT_EQ(look_up(q.sym, radiations[line], 2), q.z);
            EXPECT_EQ(s.nor[1], q.z);
            // Exact comparison is intended: table and quotation are both floats, so a tolerance
            // would only hide a wrong last digit.
            for (int j = 0; j < 9; ++j) EXPECT_EQ(s.formfa[1][j], q.g[j]) << "coefficient " << j + 1;
            for (int j = 0; j < 4; ++j) EXPECT_EQ(s.formfa[1][9 + j], q.h[j]) << "coefficient " << j + 10;
            // Of the quoted rows only O1- switches over at 1.5.
            EXPECT_EQ(s.formfa[1][13], std::strcmp(q.sym, "O1- ") == 0 ? 1.5f : 2.0f);
            // Two values per radiation: for Mo, line is 1 and the pair is d[2], d[3], which for
            // Fe3+ is 0.3463 and 0.8444.
            EXPECT_EQ(s.fjs[1], q.d[2 * line]);
            EXPECT_EQ(s.fj2s[1], q.d[2 * line + 1]);
        }
    }
}

TEST(SpeciesTable, RowsInSearchOrderCoverZ1To98) {
    // The symbols are split at blanks, so they are written here without their padding. Adding a
    // row to the table means adding its symbol at the same place here and raising the count below.
    const char* order =
        "H H1- He Li Li1+ Be Be2+ B C Cval N O O1- F F1- Ne Na Na1+ Mg Mg2+ Al Al3+ Siv Siva Si4+ P S Cl "
        "Cl1- Ar K K1+ Ca Ca2+ Sc Sc3+ Ti Ti2+ Ti3+ Ti4+ V V2+ V3+ V5+ Cr Cr2+ Cr3+ Mn Mn2+ Mn3+ Mn4+ Fe "
        "Fe2+ Fe3+ Co Co2+ Co3+ Ni Ni2+ Ni3+ Cu Cu1+ Cu2+ Zn Zn2+ Ga Ga3+ Ge Ge4+ As Se Br Br1- Kr Rb Rb1+ "
        "Sr Sr2+ Y Y3+ Zr Zr4+ Nb Nb3+ Nb5+ Mo Mo3+ Mo5+ Mo6+ Tc Ru Ru3+ Ru4+ Rh Rh3+ Rh4+ Pd Pd2+ Pd4+ Ag "
        "Ag1+ Ag2+ Cd Cd2+ In In3+ Sn Sn2+ Sn4+ Sb Sb3+ Sb5+ Te I I1- Xe Cs Cs1+ Ba Ba2+ La La3+ Ce Ce3+ "
        "Ce4+ Pr Pr3+ Pr4+ Nd Nd3+ Pm Pm3+ Sm Sm3+ Eu Eu2+ Eu3+ Gd Gd3+ Tb Tb3+ Dy Dy3+ Ho Ho3+ Er Er3+ Tm "
        "Tm3+ Yb Yb2+ Yb3+ Lu Lu3+ Hf Hf4+ Ta Ta5+ W W6+ Re Os Os4+ Ir Ir3+ Ir4+ Pt Pt2+ Pt4+ Au Au1+ Au3+ "
        "Hg Hg1+ Hg2+ Tl Tl1+ Tl3+ Pb Pb2+ Pb4+ Bi Bi3+ Bi5+ Po At Rn Fr Ra Ra2+ Ac Ac3+ Th Th4+ Pa U U3+ "
        "U4+ U6+ Np Np3+ Np4+ Np6+ Pu Pu3+ Pu4+ Pu6+ Am Cm Bk Cf";
    std::istringstream words(order);
    const auto rows = zelka::species_rows();
    ASSERT_EQ(rows.size(), 211u);
    std::string w;
    int prev_z = 0;
    for (const species_row& r : rows) {
        // Fatal, because once the list runs out w no longer names the row being checked.
        ASSERT_TRUE(words >> w);
        // Pads to the four characters stored in the table, so "H" becomes "H" and three blanks.
        w.resize(4, ' ');
        EXPECT_EQ(std::string(r.sym, 4), w);
        // sym has a fifth character, the terminator, which lets it be used as a C string too.
        EXPECT_EQ(r.sym[4], '\0');
        // Increasing Z, no element skipped.
        EXPECT_TRUE(r.z == prev_z || r.z == prev_z + 1) << w;
        prev_z = r.z;
    }
    // prev_z starts at 0 and moves by 0 or 1 per row, so ending at 98 proves that each Z from 1 to
    // 98 has a row.
    EXPECT_EQ(prev_z, 98);
}

// Ions and valence forms carry the high-angle and dispersion values of the
// neutral atom (the first row of the element); H and H1- carry h0 = -100.
TEST(SpeciesTable, VariantsCarryTheNeutralAtomsHighAngleAndDispersionValues) {
    const auto rows = zelka::species_rows();
    const species_row* neutral = nullptr;
    for (const species_row& r : rows) {
        // A change of Z makes the current row the new reference. This relies on the rows of an
        // element standing together with the neutral atom first; the reference row is compared
        // with itself, which is harmless.
        if (neutral == nullptr || neutral->z != r.z) neutral = &r;
        SCOPED_TRACE(std::string(r.sym, 4));
        for (int j = 0; j < 4; ++j) EXPECT_EQ(r.high[j], neutral->high[j]);
        for (int j = 0; j < 6; ++j) EXPECT_EQ(r.disp[j], neutral->disp[j]);
        if (r.z == 1) {
            EXPECT_EQ(r.high[0], -100.0f);
            EXPECT_EQ(r.high[1], 0.0f);
            EXPECT_EQ(r.high[2], 0.0f);
            EXPECT_EQ(r.high[3], 0.0f);
        }
    }
}

// Catches shifted or swapped coefficient columns: f0(0) = a1+a2+a3+a4+c is
// the electron count, f'' is never negative, the high-angle f0 falls.
TEST(SpeciesTable, CoefficientsAreInTheirColumns) {
    // The only symbols expected to have s0 = 1.5, padded to four characters because they are
    // compared with the full stored symbol.
    const char* s15[] = {"O1- ", "F1- ", "Sc3+", "Ti2+", "Ti3+", "Ti4+", "V3+ "};
    for (const species_row& r : zelka::species_rows()) {
        const std::string sym(r.sym, 4);
        SCOPED_TRACE(sym);
        int charge = 0;
        const auto sign = sym.find_first_of("+-");
        // The digit before the sign is the charge: "Fe3+" gives 3 and "O1- " gives -1. Forms
        // without a sign, such as Cval and Siva, keep charge 0.
        if (sign != std::string::npos) charge = (sym[sign] == '+' ? 1 : -1) * (sym[sign - 1] - '0');
        const float f00 = r.gauss[0] + r.gauss[2] + r.gauss[4] + r.gauss[6] + r.gauss[8];
        // For Fe3+ the sum is 11.1764 + 7.3863 + 3.3948 + 0.0724 + 0.9707 = 23.0006 against 26 - 3
        // = 23. A b value read in place of an a value would normally miss by far more than 0.1.
        EXPECT_NEAR(f00, float(r.z - charge), 0.1f);
        for (int line = 0; line < 3; ++line) EXPECT_GE(r.disp[2 * line + 1], 0.0f);
        if (r.z > 1) {  // the high-angle f0 falls from s = 2 to 6
            // Logarithm of the high-angle f0 as a cubic in x, with the last two coefficients
            // scaled by 10 and 100. He gives about -4.62 at 2, -7.16 at 4 and -8.29 at 6. Hydrogen
            // is left out because its row is the constant -100, which does not fall.
            auto lnf = [&](float x) {
                return r.high[0] + r.high[1] * x + r.high[2] * x * x / 10 + r.high[3] * x * x * x / 100;
            };
            EXPECT_GT(lnf(2), lnf(4));
            EXPECT_GT(lnf(4), lnf(6));
        }
        bool low = false;
        for (const char* x : s15) low = low || sym == x;
        EXPECT_EQ(r.s0, low ? 1.5f : 2.0f);
    }
    // Spot values of rows not quoted: transuranium dispersion is not empty.
    const species_row* pu = find("Pu  ");
    // Fatal, since the next line dereferences the pointer.
    ASSERT_NE(pu, nullptr);
    EXPECT_GT(pu->disp[1], 10.0f);
}

TEST_F(Species, FeWithCuRadiationReplacesTheJobFileDispersion) {
    // 9 stands for dispersion read from a job file; it differs from the tabulated values, so a
    // look-up that failed to overwrite it would show.
    s.fjs[0] = 9.0f;
    s.fj2s[0] = 9.0f;
    EXPECT_EQ(look_up("Fe  ", "Cu"), 26);
    EXPECT_EQ(s.fjs[0], -1.1336f);
    EXPECT_EQ(s.fj2s[0], 3.1974f);
}

TEST_F(Species, Fe3PlusWithMoTakesItsGaussiansAndTheHighAngleValuesOfFe) {
    EXPECT_EQ(look_up("Fe3+", "Mo"), 26);
    const species_row* fe = find("Fe  ");
    ASSERT_NE(fe, nullptr);
    EXPECT_EQ(s.formfa[0][0], 11.1764f);
    EXPECT_EQ(s.formfa[0][8], 0.9707f);
    // The Gaussians above belong to the ion, while these four are compared with the neutral Fe
    // row.
    for (int j = 0; j < 4; ++j) EXPECT_EQ(s.formfa[0][9 + j], fe->high[j]);
    EXPECT_EQ(s.fjs[0], 0.3463f);
    EXPECT_EQ(s.fj2s[0], 0.8444f);
}

TEST_F(Species, OtherRadiationKeepsTheJobFileDispersion) {
    // None of these is a tabulated radiation name. "cu" shows that case matters, while the species
    // itself is still found.
    for (const char* radc : {"dl", "cu", "  "}) {
        s.fjs[2] = -0.123f;
        s.fj2s[2] = 0.456f;
        EXPECT_EQ(look_up("Fe  ", radc, 3), 26);
        EXPECT_EQ(s.fjs[2], -0.123f) << radc;
        EXPECT_EQ(s.fj2s[2], 0.456f) << radc;
    }
}

TEST_F(Species, SwitchOverValueOfO1MinusAndO) {
    // Two different slots, so the second look-up must leave the first one's value alone.
    look_up("O1- ", "Cu", 1);
    look_up("O   ", "Cu", 2);
    EXPECT_EQ(s.formfa[0][13], 1.5f);
    EXPECT_EQ(s.formfa[1][13], 2.0f);
}

// Exact comparison: case and blanks count (the job reader stops the run
// with the message that names the symbol as typed).
TEST(SpeciesLookUp, UnknownSymbolIsNotFound) {
    // Wrong case, a leading blank and an element that is not listed. Plain "Si" fails too, because
    // the table has only Siv, Siva and Si4+.
    for (const char* sym : {"fe  ", "Si  ", " Fe ", "FE  ", "Xx  "}) {
        SCOPED_TRACE(sym);
        EXPECT_EQ(zelka::find_species(sym), nullptr);
        EXPECT_FALSE(zelka::upform(sym, "Cu").has_value());
    }
}

// Goes through upform, which accepts a symbol shorter than four characters.
TEST_F(Species, ShortSymbolIsBlankPadded) { EXPECT_EQ(look_up("Fe", "Cu"), 26); }
