// zelka-cif in its three stages: atom lines from a structure record built
// by hand (no CIF file), the job text from hand-built crystal lines, and
// the option entry without argument parsing.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "cif_job.hpp"
#include "cif_symmetry.hpp"

namespace cj = zelka::cifjob;

namespace {

// Each test feeds one stage of the CIF-to-job conversion directly and compares what comes back, so
// a failure points to that stage. rock_salt() supplies the crystal for the two crystal_lines
// tests; it returns a new record on each call, which lets a test alter its copy freely. write_job
// gets a crystal assembled field by field, and job_from_cif is held against run() with the
// equivalent arguments. Remarks for the user go to a separate stream, so the tests check both the
// result and whether a remark was due.
const double kPi = 3.14159265358979323846;

// Rock salt in F m -3 m (table row 225), U_iso 0.01 and 0.02 A^2.
cj::CifStructure rock_salt() {
    cj::CifStructure st;
    st.name = "nacl";
    st.cell = {5.64, 5.64, 5.64, 90, 90, 90};
    // The table is indexed from 0, so row 225 is element 224.
    st.group = cj::table_groups()[224].full;
    cj::CifSite na;
    na.label = "Na1";
    na.type_symbol = "Na1+";
    na.element = "Na";
    na.z = 11;
    na.charge = 1;
    na.x = {0, 0, 0};
    na.u_iso = 0.01;
    cj::CifSite cl = na;
    cl.label = "Cl1";
    cl.type_symbol = "Cl1-";
    cl.element = "Cl";
    cl.z = 17;
    cl.charge = -1;
    // The offset is 0.0002 * 5.64 = 0.0011 A; the atom line must nevertheless show 0.5 to within
    // 1e-12.
    cl.x = {0.5, 0.5, 0.5002};  // within 0.05 A of 4b: placed on it
    cl.u_iso = 0.02;
    st.sites = {na, cl};
    return st;
}

TEST(CifStages, AtomLinesOfAHandBuiltRecord) {
    std::ostringstream notes;
    const cj::JobCrystal jc = cj::crystal_lines(rock_salt(), false, notes);
    EXPECT_EQ(jc.symmetry.kind, cj::JobSymmetry::table);
    EXPECT_EQ(jc.symmetry.nsg, 225);
    ASSERT_EQ(jc.species.size(), 2u);
    EXPECT_EQ(jc.species[0].symbol, "Na1+");
    EXPECT_EQ(jc.species[1].symbol, "Cl1-");
    EXPECT_EQ(jc.species[1].z, 17);
    ASSERT_EQ(jc.atoms.size(), 2u);
    const double as = 1 / 5.64;
    // Species numbers in atom lines count from 1, so species 1 is jc.species[0].
    const struct {
        int species;
        std::array<double, 3> x;
        double u;
    } expect[] = {{1, {0, 0, 0}, 0.01}, {2, {0.5, 0.5, 0.5}, 0.02}};
    for (int i = 0; i < 2; ++i) {
        const cj::AtomLine& a = jc.atoms[i];
        EXPECT_EQ(a.species, expect[i].species);
        // The weight is site multiplicity over group order, 4 / 192 = 1 / 48; applied over all 192
        // operators it gives back 4 atoms per cell.
        EXPECT_NEAR(a.occ, 1.0 / 48, 1e-15);  // 4a and 4b: 48 of the 192 operators keep the site
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.x[j], expect[i].x[j], 1e-12) << i;
        // An isotropic U in a cubic cell gives beta = 2 pi^2 U / a^2 on the diagonal, about 0.0062
        // for Na and 0.0124 for Cl; the right angles make the other three terms zero.
        const double b = 2 * kPi * kPi * expect[i].u * as * as;
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.beta[j], b, 1e-12) << i;
        for (int j = 3; j < 6; ++j) EXPECT_NEAR(a.beta[j], 0, 1e-15) << i;
    }
    EXPECT_EQ(notes.str().find("multiplicity"), std::string::npos) << notes.str();

    const cj::JobCrystal neutral = cj::crystal_lines(rock_salt(), true, notes);
    EXPECT_EQ(neutral.species[0].symbol, "Na");
    EXPECT_EQ(neutral.species[1].symbol, "Cl");
}

TEST(CifStages, IonsTheTableLacksFallBackToTheNearestRow) {
    const struct {
        const char* element;
        int z, charge;
        const char* row;  // without --neutral
    } cases[] = {
        {"O", 8, -2, "O1-"},  {"N", 7, -3, "N"},   {"P", 15, 5, "P"},     {"C", 6, 4, "C"},
        {"H", 1, 1, "H"},     {"V", 23, 4, "V3+"}, {"Fe", 26, 4, "Fe3+"}, {"Sn", 50, 3, "Sn2+"},
        {"Si", 14, 2, "Siv"}, {"Fe", 26, 3, "Fe3+"},
    };
    for (const auto& c : cases) {
        cj::CifStructure st = rock_salt();
        // Only the sodium site is kept. Its type_symbol stays "Na1+" while element, z and charge
        // change, so the expected rows must follow from those three.
        st.sites.resize(1);
        st.sites[0].label = "X1";
        st.sites[0].element = c.element;
        st.sites[0].z = c.z;
        st.sites[0].charge = c.charge;
        st.sites.push_back(st.sites[0]);  // a second site of the same species: one note
        st.sites[1].label = "X2";
        st.sites[1].x = {0.5, 0.5, 0.5};
        std::ostringstream notes, quiet;
        const cj::JobCrystal jc = cj::crystal_lines(st, false, notes);
        // ASSERT, because species[0] is read next; a failure here also skips the remaining cases.
        ASSERT_EQ(jc.species.size(), 1u) << c.element << c.charge;
        EXPECT_EQ(jc.species[0].symbol, c.row) << c.element << c.charge;
        EXPECT_EQ(jc.species[0].z, c.z);
        const std::string n = notes.str();
        // True only when the row is exactly the requested cation: Fe with charge 3 builds "Fe3+"
        // and expects no note, while V with charge 4 builds "V4+", differs from "V3+" and expects
        // one. For a negative charge the comparison is with an empty string, which no row equals,
        // so a note is always expected.
        if (std::string(c.row) == (c.charge > 0 ? std::string(c.element) + std::to_string(c.charge) + "+" : "")) {
            EXPECT_EQ(n, "");
        } else {
            EXPECT_NE(n.find("(site X1); \"" + std::string(c.row) + "\" is written"), std::string::npos) << n;
            EXPECT_EQ(n.find("X2"), std::string::npos) << n;
        }
        const cj::JobCrystal neutral = cj::crystal_lines(st, true, quiet);
        // With neutral atoms requested the charge is ignored and no note is due; silicon is still
        // written as "Siv".
        EXPECT_EQ(neutral.species[0].symbol, std::string(c.element) == "Si" ? "Siv" : c.element);
        EXPECT_EQ(quiet.str(), "");
    }
    // an element without any row
    cj::CifStructure st = rock_salt();
    // With charge 0 there is no ion to fall back from, so the missing element itself must raise
    // the Failure.
    st.sites[0].element = "Es";
    st.sites[0].z = 99;
    st.sites[0].charge = 0;
    std::ostringstream notes;
    try {
        cj::crystal_lines(st, false, notes);
        ADD_FAILURE() << "Es accepted";
    } catch (const cj::Failure& f) {
        EXPECT_NE(f.message.find("it has no row for element Es at all"), std::string::npos) << f.message;
    }
}

TEST(CifStages, JobTextOfHandBuiltCrystalLines) {
    cj::JobCrystal jc;
    jc.name = "test";
    jc.cell = {4, 5, 6, 90, 100, 90};
    jc.symmetry.kind = cj::JobSymmetry::explicit_block;
    jc.symmetry.nsg = 999;
    jc.symmetry.icent = 1;
    // In the job text each operator row puts the translation before its rotation coefficients, so
    // y+1/2 becomes "0.5 0 1 0".
    const cj::Op screw = gemmi::parse_triplet("-x,y+1/2,-z+1/2");
    jc.symmetry.ops = {cj::Op::identity(), screw};
    // The atomic numbers 40 and 8 do not appear in the expected text; the species lines carry the
    // symbol and two zeros.
    jc.species = {{"Zr", 40}, {"O", 8}};
    jc.atoms = {{1, 1.0, {0.25, 0.125, 0.5}, {0.001, 0.002, 0.003, 0, 0.0004, 0}},
                {2, 0.5, {0, 0, 0}, {0, 0, 0, 0, 0, 0}}};
    // The beam, psi-range and trailing reflection values are not set here, so the expected text
    // also pins what write_job puts there by default.
    cj::JobLines lines;
    lines.h = 1;
    lines.k = -1;
    lines.l = 2;
    lines.rad.line = lines.rad.radc = "Mo";
    // The wavelength does not appear in the text either: the radiation line is just "Mo", and the
    // label goes into the title.
    lines.rad.lambda = 0.7093;
    lines.rad.label = "Mo K-alpha";
    lines.plot = "t.ps";
    std::ostringstream notes;
    EXPECT_EQ(cj::write_job(jc, lines, notes),
              "test: 1 -1 2, Mo K-alpha (zelka-cif)\n"
              "t.ps\n"
              "4.0 5.0 6.0 90.0 100.0 90.0\n"
              "Mo\n"
              "0.1 0.1 100.0 10.0 0.01\n"
              "-30.0 30.0 10.0 0 10.0 0.0\n"
              "999 2 2\n"
              "1 2\n"
              "0.0 1 0 0  0.0 0 1 0  0.0 0 0 1\n"
              "0.0 -1 0 0  0.5 0 1 0  0.5 0 0 -1\n"
              "Zr      0.0000    0.0000\n"
              "O       0.0000    0.0000\n"
              "1 1.0 0.25 0.125 0.5 0.001 0.002 0.003 0.0 0.0004 0.0\n"
              "2 0.5 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0\n"
              "1 -1 2 0.0 0.0 -1.0 1.0\n");
    EXPECT_EQ(notes.str(), "");
}

TEST(CifStages, OptionEntryWithoutArgumentsGivesTheJobOrTheReason) {
    cj::Options o;
    o.cif = std::string(ZELKA_SOURCE_DIR) + "/tests/cif/si.cif";
    // The have_ flags must be set along with the values; clearing have_hkl below is enough to have
    // the job refused although h, k and l are still 2.
    o.job.have_hkl = true;
    o.job.h = o.job.k = o.job.l = 2;
    o.job.have_radiation = true;
    o.job.rad = cj::parse_radiation({"Cu"});
    std::ostringstream notes, out, err;
    const std::string job = cj::job_from_cif(o, notes);
    // run() serves as the reference: its output must equal the job and its error stream the notes,
    // character for character.
    ASSERT_EQ(cj::run({o.cif, "--hkl", "2", "2", "2", "--radiation", "Cu"}, out, err), cj::kOk);
    EXPECT_EQ(job, out.str());
    EXPECT_EQ(notes.str(), err.str());

    const struct {
        // Lambdas without captures convert to this plain function pointer. The last case sets the
        // psi end equal to the start, so an empty range must be refused as well as a reversed one.
        void (*spoil)(cj::Options&);
        const char* message;
    } bad[] = {
        {[](cj::Options& x) { x.cif = "/nonexistent/x.cif"; }, "cannot open /nonexistent/x.cif"},
        {[](cj::Options& x) { x.job.have_hkl = false; }, "--hkl H K L is required"},
        {[](cj::Options& x) { x.job.psie = x.job.psia; }, "--psi: the start must be below the end"},
    };
    for (const auto& b : bad) {
        // A fresh copy per case keeps one spoilt option from causing the next case's failure.
        cj::Options spoilt = o;
        b.spoil(spoilt);
        try {
            cj::job_from_cif(spoilt, notes);
            ADD_FAILURE() << "no Failure for " << b.message;
        } catch (const cj::Failure& f) {
            // Position 0 means the message must begin with this text; more may follow it.
            EXPECT_EQ(f.message.find(b.message), 0u) << f.message;
        }
    }
}

}  // namespace
