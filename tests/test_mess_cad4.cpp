// CAD-4 diffractometer reader: psi-scan records, reference reflections,
// background, list layout, malformed files.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cryst/mue.hpp"
#include "mess/readers.hpp"
#include "mess/reference.hpp"
#include "mess/support.hpp"
#include "support/text.hpp"

using namespace zelka;
using zelka::testing_mess::Line;

namespace {

using testing_mess::halves;
using testing_mess::psi_record;
using testing_mess::ref_record;

// Holds the state, output stream and result of one read. The constructor only prepares the state,
// so a test can still change the crystal or the sample before it calls read(); scan is empty until
// then.
struct Reader {
    intensity_data s;
    std::ostringstream out;
    // The extension selects the layout: dat for the fixed-column CAD-4 records, obs for the list
    // with six numbers per line.
    explicit Reader(const std::string& file, const char* ext = "dat") {
        testing_mess::reader_state(s, out, file, ext);
    }
    MeasuredScan scan;
    void read() { scan = cad4(s, *s.mesfile, s.fcw); }
    const std::vector<std::string>& lines() const { return scan.lines; }
};

// These six lines follow the three header lines when no reference is listed, which gives nine
// lines in all.
const char* const kNoPoint[] = {"", "", " The scan file is missing, or", " the indices or the psi-range input by the user",
                                " do not correspond to the measured primary reflection",
                                " of the scan file, please check your input"};

// The scan has 201 points from psi -10 to 10 in steps of 0.1, so psi 0 is point 100. halves(12,
// 13) gives 48 steps of 12 and 48 of 13 counts, 1200 in all.
TEST(Cad4, RateFactorOfPsiScanRecords) {
    struct Case {
        int n;
        float expected;  // counts per second
    } cases[] = {
        {2, 164.8f},             // 16.48 * 1200/60 / 2
        {1, 329.6f},
        {-2, 164.8f * 12.179f},  // attenuator in the beam: times fatt
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        Reader r(psi_record(0.0f, c.n, halves(12, 13)));
        r.read();
        EXPECT_NEAR(r.scan.points[100], c.expected, c.expected * 1e-5f);
        EXPECT_TRUE(r.scan.primary_found);
        EXPECT_NEAR(r.scan.minimum, c.expected, c.expected * 1e-5f);
        // the lower side (first steps, 12 counts) gives the background
        const float f = c.expected / 20.0f;
        // The mean of the lower side is spread over all 96 steps: 96 * 12 / 60 * 8.24 = 158.2 for
        // n = 2, a little below the peak's 164.8.
        EXPECT_NEAR(r.scan.background, 96.0f * f * 12.0f / 60.0f, 1e-3f * c.expected);
        for (int i = 0; i <= 200; ++i)
            if (i != 100) {
                // 1.0e20 marks a step without a measurement, and it must stay in every step that
                // no record reaches.
                EXPECT_EQ(r.scan.points[i], 1.0e20f);
            }
    }
}

TEST(Cad4, BackgroundFromTheSmallerSideAndNeverAboveTheMinimum) {
    {
        Reader r(psi_record(0.0f, 2, halves(13, 12)));  // last steps lower
        r.read();
        // The same 158.2 as with the low side first, so the choice goes by size and not by
        // position.
        EXPECT_NEAR(r.scan.background, 96.0f * 8.24f * 12.0f / 60.0f, 1e-3f);
    }
    {
        // The total is still 1200 counts, but 600 of them lie at each end. The mean of any side
        // shorter than 48 steps, spread over 96 steps, would give more than the whole peak, so the
        // background has to be held at the minimum.
        std::vector<int> c(96, 0);
        c[0] = c[95] = 600;  // all counts in the first and last steps
        Reader r(psi_record(0.0f, 2, c));
        r.read();
        EXPECT_NEAR(r.scan.minimum, 164.8f, 1e-3f);
        // Compared exactly, because the limited background is the minimum itself and not a value
        // computed close to it.
        EXPECT_EQ(r.scan.background, r.scan.minimum);
    }
}

TEST(Cad4, SameStepTwiceAndRangeLimits) {
    // The step is (psi + 10) * 10, rounded: 0.01 gives 100.1 and 0.04 gives 100.4, both step 100.
    // The limits -10 and 10 belong to the range and are steps 0 and 200.
    std::string f = psi_record(0.01f, 2, halves(12, 13)) + psi_record(0.04f, 1, halves(12, 13)) +
                    psi_record(-10.0f, 2, halves(12, 13)) + psi_record(10.0f, 2, halves(12, 13)) +
                    psi_record(10.01f, 2, halves(12, 13)) + psi_record(-10.01f, 2, halves(12, 13)) +
                    psi_record(3.05f, 2, halves(12, 13));
    Reader r(f);
    r.read();
    // The second record with n = 1 replaces the first; a sum would give 494.4 and a mean 247.2.
    EXPECT_NEAR(r.scan.points[100], 329.6f, 1e-3f);  // the later record at the same step
    EXPECT_NEAR(r.scan.points[0], 164.8f, 1e-3f);
    EXPECT_NEAR(r.scan.points[200], 164.8f, 1e-3f);
    EXPECT_NEAR(r.scan.points[131], 164.8f, 1e-3f);  // 130.5 rounds away from zero
    int present = 0;
    for (float v : r.scan.points) present += v < 1.0e20f;
    // Seven records leave four filled steps, 0, 100, 131 and 200: two share a step, and those at
    // 10.01 and -10.01 add none.
    EXPECT_EQ(present, 4);
}

TEST(Cad4, ReferenceRecordsFlagsThresholdAndListing) {
    // structure factor 40 for h+k+l even, 20 for odd (a = 30, b = 10)
    std::string f = ref_record(4, 0, 0, 'I', 2, 100, 6000, 200, 33.0f) +  // counted
                    ref_record(3, 1, 1, 'P', 2, 100, 6000, 200, 28.0f) +  // flag P: skipped, not listed
                    psi_record(0.0f, 2, halves(12, 13));
    Reader r(f);
    r.read();
    auto lines = r.lines();
    // Three header lines and one reference: the record with flag P leaves no line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], std::string("   h  k  l") + "   " + "theta" + "  " + "sinthl" + "     " + "sum" + "       " +
                            "   fc" + "    " + "abs*" + "    " + "alor" + "     " + "pol" + "  " + "lext  " + "    " +
                            "ypsil" + "     " + "  text" + "    " + "an   " + "     " + "I0*q");
    EXPECT_EQ(lines[2], "");
    // Values computed independently in double precision (python):
    // sum = 5400/60*8.24, alor = 1/sin 66, pol = (cos^2 66 + cmon)/(1 + cmon),
    // lext = 1e4/(relv fc sqrt(pol)), an = u (2/3 rk/r)/(eta + u), I0*q = sum/(1.5 Q an 57.29578).
    // abs* is 1.0000 because amur = 40 leaves out the absorption correction.
    EXPECT_EQ(lines[3].substr(0, 98),
              "   4  0  0  33.000   0.354    741.60     40.00  1.0000    1.09    0.56   16.71    1.0000      0.00");
    // The last columns are compared as a number with a tolerance, since single precision does not
    // fix all digits of a value this large.
    EXPECT_NEAR(std::stof(lines[3].substr(98, 10)), 65674.61f, 0.05f);
    EXPECT_EQ(lines[3].substr(108), "  0.16E+06");
    EXPECT_EQ(r.scan.nref, 1);
    // The tolerance is about one part in ten thousand of the sum.
    EXPECT_NEAR(r.scan.i0_sum, 5.195239e8f, 5e4f);

    // fc = 1.5: listed but not counted
    Reader weak(ref_record(4, 0, 0, 'I', 2, 100, 6000, 200, 33.0f) + psi_record(0.0f, 2, halves(12, 13)));
    // Replaces the atoms set up by the constructor, so it has to come before read(). For h+k+l
    // even the two amplitudes add: 1.0 + 0.5 = 1.5.
    testing_mess::two_atom_crystal(weak.s, 1.0f, 0.5f);
    weak.read();
    auto wl = weak.lines();
    ASSERT_EQ(wl.size(), 4u);
    EXPECT_EQ(wl[3].substr(36, 10), "      1.50");
    EXPECT_EQ(weak.scan.nref, 0);
    // Exactly 0, because a reference that is not counted adds nothing to the sum.
    EXPECT_EQ(weak.scan.i0_sum, 0.0f);
}

TEST(Cad4, NearlyExtinctReferenceIsListedWithItsI0AndNotCounted) {
    // h+k+l odd: |F| = a - b.  A tiny |F| gives a tiny reflecting power but
    // no division by zero, and I0*q is listed as computed; |F| = 0 exactly
    // has no I0*q (asterisks).  Neither is counted.
    struct Case {
        float a, b;
        const char* i0q;
    } cases[] = {{10.00025f, 9.99975f, "  0.10E+16"},  // (40 / 0.0005)^2 times the 0.16E+06 of |F| = 40
                 {0.0f, 0.0f, "**********"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.i0q);
        Reader r(ref_record(3, 0, 0, 'I', 2, 100, 6000, 200, 33.0f) + psi_record(0.0f, 2, halves(12, 13)));
        testing_mess::two_atom_crystal(r.s, c.a, c.b);
        r.read();
        auto lines = r.lines();
        ASSERT_EQ(lines.size(), 4u);
        // The last field is ten columns wide. As in Fortran output, a value that cannot be shown
        // in it fills it with asterisks.
        EXPECT_EQ(lines[3].substr(108), c.i0q) << lines[3];
        EXPECT_EQ(r.scan.nref, 0);
        EXPECT_EQ(r.scan.i0_sum, 0.0f);
    }
}

TEST(Cad4, ReferenceNetIntensityWithAndWithoutAttenuator) {
    // (C - 2 (B1 + B2)) / 60 * 16.48 / n
    Reader r(ref_record(4, 0, 0, 'I', 2, 100, 6000, 200, 33.0f) + ref_record(4, 0, 0, 'I', -4, 100, 6000, 200, 33.0f) +
          psi_record(0.0f, 2, halves(12, 13)));
    r.read();
    auto lines = r.lines();
    // The two records have the same indices and theta, yet each gets its own line and its own
    // count: equal reflections are not merged.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3].substr(26, 10), "    741.60");   // 5400/60 * 8.24
    EXPECT_EQ(lines[4].substr(26, 10), "   4515.97");   // 5400/60 * 4.12 * 12.179
    EXPECT_EQ(r.scan.nref, 2);
}

TEST(Cad4, ReferenceNetIntensityIsEvaluatedFromTheLeft) {
    // ((C - 2 (B1 + B2)) / 60 * 16.48) / n in single precision; the factor
    // 16.48 / n taken first gives 10159.65 for this peak count.
    struct Case {
        int n;
        float c;
        const char* sum;
    } cases[] = {{3, 110967, "  10159.64"}, {3, 143868, "  13171.91"}};
    // The exact values are 10159.6453 and 13171.9147, both very near the point where the second
    // decimal changes (.645 and .915). The last bits lost in single precision therefore decide the
    // printed digit, and a regrouped formula shows up in the listing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        // Both backgrounds are 0, so the net count is the peak count itself.
        Reader r(ref_record(4, 0, 0, 'I', c.n, 0, c.c, 0, 33.0f) + psi_record(0.0f, 2, halves(12, 13)));
        r.read();
        auto lines = r.lines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[3].substr(26, 10), c.sum);
    }
}

TEST(Cad4, ReferenceRecordsAreReadWholeProfileLinesIncluded) {
    // A profile line of a reference record with counts 2 2 2 and an
    // overflowed count "****" in columns 29-32: it holds "**" in columns
    // 31-32 and h k l = 2 2 2 in columns 11-25, yet it is no record mark.
    auto with_false_mark = [](char flag) {
        std::string r = ref_record(4, 0, 0, flag, 2, 100, 6000, 200, 33.0f);
        // The search passes two line ends, which puts a at the start of the third line; b is the
        // end of that line. The newline at b is kept, so the record keeps its number of lines.
        const std::size_t a = r.find('\n', r.find('\n') + 1) + 1;  // start of line 3
        const std::size_t b = r.find('\n', a);
        r.replace(a, b - a, Line().at(12, "   2   2   2").at(25, "   0****   0").at(38, "   0   0   0").t);
        return r;
    };
    // Both flags are tried because a skipped record has to be read to its end too. Otherwise the
    // search for the next record would begin inside it and meet the false mark.
    struct Case {
        char flag;
        int nref;
        std::size_t lines;  // header (3) + listed references
    } cases[] = {{'I', 1, 4}, {'P', 0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        // The true scan record stands at psi 1, step (1 + 10) * 10 = 110, away from the usual step
        // 100.
        Reader r(with_false_mark(c.flag) + psi_record(1.0f, 2, halves(12, 13)));
        ASSERT_NO_THROW(r.read());
        EXPECT_EQ(r.scan.nref, c.nref);
        EXPECT_EQ(r.lines().size(), c.lines);
        int present = 0;
        for (float v : r.scan.points) present += v < 1.0e20f;
        // A second filled step would mean that the profile line had been taken for a scan record.
        EXPECT_EQ(present, 1);
        EXPECT_NEAR(r.scan.points[110], 164.8f, 1e-3f);
    }
}

TEST(Cad4, AbsorptionCorrectionOnlyBelowMuR31_5) {
    struct Case {
        float amur;
        bool corrected;  // A* from absor1, else A* = 1 and abs* = 1.0000
    } cases[] = {{40.0f, false}, {31.5f, false}, {31.4f, true}, {1.0f, true}};
    // The limit itself is not corrected: 31.5 still gives 1.0000, while 31.4 goes through
    // absor1().
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amur);
        // Two Bragg angles are used so that the correction is checked with the theta of each
        // reference.
        Reader r(ref_record(4, 0, 0, 'I', 2, 100, 6000, 200, 33.0f) + ref_record(2, 2, 0, 'I', 2, 100, 6000, 200, 23.6f) +
                 psi_record(0.0f, 2, halves(12, 13)));
        r.s.sample.amur = c.amur;
        r.read();
        auto lines = r.lines();
        ASSERT_EQ(lines.size(), 5u);
        for (int i : {3, 4}) {
            const float theta = i == 3 ? 33.0f : 23.6f;
            // The abs* column shows the reciprocal of what absor1() returns, in a field of eight
            // columns with four decimals.
            const std::string want = c.corrected ? fio::F(1.0f / absor1(c.amur, theta), 8, 4) : "  1.0000";
            EXPECT_EQ(lines[i].substr(46, 8), want);
            if (c.corrected) {
                // Guards the test itself: if the expected text were 1.0000, a reader that applied
                // no correction would pass as well.
                EXPECT_NE(want, "  1.0000");
            }
        }
    }
}

TEST(Cad4, ReflectingPowerUsesTheSquareOfRelvTimesFc) {
    // Q = alam 1e-8 alor (relv fc)^2 polr R ypsil, the square formed first
    struct Case {
        float a, b, theta, relv;
    } cases[] = {{30.3f, 7.7f, 33.3f, 21.37f}, {13.1f, 2.9f, 19.7f, 7.913f}, {44.4f, 1.3f, 51.2f, 3.3f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theta);
        // The empty file is never read; the Reader only supplies a prepared state for the direct
        // call below.
        Reader r("");
        testing_mess::two_atom_crystal(r.s, c.a, c.b);
        r.s.radiation.relv = c.relv;
        const mess::Reference ref = mess::evaluate_reference(r.s, r.s.fcw, 4, 0, 0, c.theta, 100.0f, Source::tube);
        const float rb = r.s.sample.rblk * 1.0e-4f;
        const float R = 4.0f / 3.0f * rb;
        // The product is kept in its own variable and then squared. Float multiplication is not
        // associative, so (relv * fc)^2 can differ in the last bit from relv^2 * fc^2.
        const float rf = r.s.radiation.relv * ref.fc;
        const float rf2 = rf * rf;
        // The factors must stay in this order, since the result is compared for exact equality.
        const float q = r.s.radiation.alam * 1.0e-8f * ref.alor * rf2 * ref.polr * R * ref.ypsil;
        EXPECT_EQ(ref.q, q);
    }
}

TEST(Cad4, NoPsiScanPointGivesTheMessage) {
    struct Case {
        const char* what;
        std::string file;
        const char* ext;
    } cases[] = {
        {"empty file", "", "dat"},
        {"other indices", psi_record(0.0f, 2, halves(12, 13), 2, 2, 0), "dat"},
        {"outside the psi range", psi_record(20.0f, 2, halves(12, 13)), "dat"},
        {"list layout outside the range", "2 2 2 14.2 -20.0 100.\n2,2,2,14.2,10.5,100.\n", "obs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(c.file, c.ext);
        r.read();
        auto lines = r.lines();
        // Three header lines and the six message lines; no case holds a reference that would be
        // listed between them.
        ASSERT_EQ(lines.size(), 9u);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(lines[3 + i], kNoPoint[i]);
        EXPECT_FALSE(r.scan.primary_found);
        // Without a point there is no side to take a mean from, and the background must be 0 and
        // not the no-measurement mark.
        EXPECT_EQ(r.scan.background, 0.0f);
    }
}

// The references are evaluated independently of the scan, so a file without any scan record still
// gives their count.
TEST(Cad4, ReferencesStillCountWithoutPsiScan) {
    Reader r(ref_record(4, 0, 0, 'I', 2, 100, 6000, 200, 33.0f));
    r.read();
    EXPECT_FALSE(r.scan.primary_found);
    EXPECT_EQ(r.scan.nref, 1);
}

TEST(Cad4, ListLayout) {
    // Each line holds h, k, l, theta, psi and intensity, separated by blanks or commas, and an
    // empty line is passed over. Lines with the primary's indices 2 2 2 are scan points; others,
    // such as 4 0 0, are references.
    Reader r("2 2 2 14.221 -0.04 150.\n"
          "\n"
          "4,0,0,33.0,0.0,741.6\n"
          "2 2 2 14.221 9.96 90\n"
          "2 2 2 14.221 12.0 10\n",
          "obs");
    r.read();
    // Psi -0.04 gives 99.6 and so step 100; in the same way 9.96 gives 199.6 and step 200.
    EXPECT_EQ(r.scan.points[100], 150.0f);
    EXPECT_EQ(r.scan.points[200], 90.0f);
    // The line at psi 12 has the lower intensity 10, but it lies outside the range and must not
    // set the minimum.
    EXPECT_EQ(r.scan.minimum, 90.0f);
    // The list has no profile from which a background could be taken, so it stays 0.
    EXPECT_EQ(r.scan.background, 0.0f);
    EXPECT_EQ(r.scan.nref, 1);
    EXPECT_TRUE(r.scan.primary_found);
    auto lines = r.lines();
    ASSERT_EQ(lines.size(), 4u);
    // The sum column repeats the 741.6 of the file unchanged: list intensities are already rates
    // and are not scaled.
    EXPECT_EQ(lines[3].substr(0, 46), "   4  0  0  33.000   0.354    741.60     40.00");
}

TEST(Cad4, MalformedFilesStopWithFileLineAndExpectation) {
    std::string good = psi_record(0.0f, 2, halves(12, 13));
    std::string letters = good;
    letters.replace(35, 2, "x1");  // inside psi, columns 33-39
    std::string short_file = good.substr(0, good.find('\n', good.find('\n') + 1) + 1);  // two lines only
    std::string zero_n = psi_record(0.0f, 0, halves(12, 13));
    // At theta 0 the factor 1 / sin(2 theta) would divide by zero.
    std::string bad_theta = ref_record(4, 0, 0, 'I', 2, 100, 6000, 200, 0.0f);
    struct Case {
        const char* what;
        std::string file;
        const char* ext;
        const char* line;      // third message line
        const char* expected;  // start of the fifth
    } cases[] = {
        {"letters in psi", "junk line\n" + letters, "dat", "read-error in line 2 of the measured file",
         " expected: psi (F7.2) of a psi-scan record in columns 33-39"},
        {"file ends inside a record", short_file, "dat", "read-error in line 3 of the measured file",
         " expected: profile line of a psi-scan record"},
        {"rate divisor 0", zero_n, "dat", "read-error in line 1 of the measured file",
         " expected: a rate divisor other than 0"},
        {"theta 0", bad_theta, "dat", "read-error in line 2 of the measured file",
         " expected: a Bragg angle theta between 0 and 90"},
        {"list line too short", "2 2 2 14.2 0.0\n", "obs", "read-error in line 1 of the measured file",
         " expected: six numbers"},
        {"list with a real index", "2 2 2.5 14.2 0.0 10\n", "obs", "read-error in line 1 of the measured file",
         " expected: six numbers"},
        // a value at the no-measurement mark would leave the scan without values
        {"list intensity 1e21", "2 2 2 14.2 -1.0 50.\n2 2 2 14.2 0.0 1e21\n", "obs",
         "read-error in line 2 of the measured file", " expected: an intensity below 1.0E+20 counts per second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(c.file, c.ext);
        try {
            r.read();
            // Reached only when read() returns normally. ADD_FAILURE() does not leave the test, so
            // the remaining cases still run.
            ADD_FAILURE() << "no stop";
        } catch (const Stop& stop) {
            ASSERT_EQ(stop.lines.size(), 5u);
            EXPECT_EQ(stop.lines[0], "");
            EXPECT_EQ(stop.lines[1], "");
            EXPECT_EQ(stop.lines[2], c.line);
            // The name is padded to 72 columns, and it is scan.dat for the list layout too.
            EXPECT_EQ(stop.lines[3], "     " + fio::pad("scan.dat", 72));
            // rfind() with position 0 can match only at the start, so this checks the beginning of
            // the line and leaves the rest free.
            EXPECT_EQ(stop.lines[4].rfind(c.expected, 0), 0u) << stop.lines[4];
        }
    }
}

}  // namespace
