// HASYLAB beamline reader: job-file continuation, corrections of the
// profiles, background, reference reflections, list layout, malformed input.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "mess/readers.hpp"
#include "mess/reference.hpp"
#include "mess/support.hpp"
#include "support/text.hpp"

using namespace zelka;
using zelka::testing_mess::Line;

namespace {

// One record in fixed columns; a test sets just the fields it varies, in declaration order. The
// defaults give the primary reflection 2 2 2 at psi = 0 with a detector rate of 200 / 2 = 100 and
// a monitor rate of 1000 / 2 = 500 per second.
struct Rec {
    int h = 2, k = 2, l = 2;
    float intensity = 5000;
    int code = 0;
    float p = 0.9f;
    float two_theta = 30.0f;
    int npts = 1;
    float t = 2.0f;
    float psi = 0.0f;
    float w = 1.0f;
    // A list shorter than npts is filled up by block() with its last value, so one entry gives a
    // flat profile.
    std::vector<float> d{200}, q{1000};
};

// Writes ten fields of eight columns to a line, so npts = 12 gives two lines. v must not be empty:
// v.size() - 1 would wrap round and at() would throw.
std::string block(const std::vector<float>& v, int npts) {
    std::string out;
    for (int i = 0; i < npts; i += 10) {
        Line ln;
        for (int f = 0; f < 10 && i + f < npts; ++f) ln.f(1 + 8 * f, 8, 0, v.at(std::min<std::size_t>(i + f, v.size() - 1)));
        out += ln.t + "\n";
    }
    return out;
}

std::string record(const Rec& r) {
    // The intensity takes columns 13 to 21 and P columns 34 to 41. The malformed cases overwrite
    // the first at offset 12 and expect the second in a message, so the fields cannot be moved
    // alone.
    std::string s = Line()
                        .i(1, 4, r.h).i(5, 4, r.k).i(9, 4, r.l)
                        .f(13, 9, 2, r.intensity).f(22, 9, 2, 1.0f).i(31, 3, r.code)
                        .f(34, 8, 3, r.p).f(42, 8, 3, r.two_theta)
                        .f(50, 8, 3, 0).f(58, 8, 3, 0).f(66, 8, 3, 0).i(74, 7, 1)
                        .t + "\n";
    s += Line().i(21, 3, r.npts).f(24, 5, 1, 0).f(29, 6, 2, r.t).f(35, 7, 3, r.psi).f(42, 8, 3, 0).f(50, 8, 3, r.w).t +
         "\n";
    s += Line().f(1, 8, 1, 0).f(9, 8, 1, 0).f(17, 8, 1, 0).t + "\n";
    s += block(r.d, r.npts) + block(r.q, r.npts) + block({7}, r.npts);
    return s;
}

// The optional block in front of the records. Its dead times are in microseconds, while those of
// the job file are in seconds.
std::string filter_block(float f1, float f2, float f3, float t1, float t2, float t3, float m) {
    std::string s = Line().at(2, "#").at(9, "Filter factors").f(25, 8, 3, f1).f(33, 8, 3, f2).f(41, 8, 3, f3).t + "\n";
    s += Line().at(9, "Dead times").f(25, 8, 3, t1).f(33, 8, 3, t2).f(41, 8, 3, t3).t + "\n";
    s += Line().at(9, "(not used)").t + "\n";
    s += Line().at(9, "Monitor").f(25, 8, 0, m).t + "\n";
    return s;
}

// Runs hasyl4 on a scan file and a job file held in memory. s.iin points to the member job, so a
// Reader must stay where it was built.
struct Reader {
    intensity_data s;
    std::ostringstream out;
    std::istringstream job;
    Reader(const std::string& file, const std::string& job_rest, const char* ext = "dat") : job(job_rest) {
        testing_mess::reader_state(s, out, file, ext);
        s.radiation.polarisation = Polarisation::plus;
        s.radiation.cmon = 1.0f;
        s.radiation.fatt = 1.0f;
        s.iin = &job;
    }
    MeasuredScan scan;
    // When hasyl4 throws a Stop, the assignment does not take place and scan keeps its default
    // state.
    void read() { scan = hasyl4(s, *s.mesfile, &job, s.fcw); }
    const std::vector<std::string>& lines() const { return scan.lines; }
    // Shows where the reader stopped in the job file. Each call uses up one line.
    std::string rest_of_job() {
        std::string l;
        return std::getline(job, l) ? l : "<eof>";
    }
};

const std::string kConstants = "1. 1. 1. 0. 0. 0. 1000. 1.\n";  // f1 f2 f3 tau1 tau2 tau3 M w

// The reader takes the keys up to 999 and one line of constants, and must leave the line after
// them for whoever reads the job file next. nref counts the listed keys for which the file has a
// record. An early end of the job file is accepted both inside the list and after 999.
TEST(Hasyl4, JobContinuationLines) {
    struct Case {
        const char* what;
        std::string job;
        int refs_found;       // reference records evaluated from the file below
        const char* after;    // next job line after the reader
    } cases[] = {
        {"two references closed by 999", "1 1 1\n2 0 0\n999\n" + kConstants + "NEXT\n", 2, "NEXT"},
        {"999 with more numbers", "1,1,1\n\n999 0 0\n" + kConstants + "NEXT\n", 1, "NEXT"},
        {"job file ends inside the list", "1 1 1\n2 0 0\n", 2, "<eof>"},
        {"no constants after 999", "2 0 0\n999\n", 1, "<eof>"},
    };
    const std::string file = record({.h = 1, .k = 1, .l = 1, .p = 1}) + record({.h = 2, .k = 0, .l = 0, .p = 1}) +
                             record({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(file, c.job);
        r.read();
        EXPECT_EQ(r.scan.nref, c.refs_found);
        EXPECT_EQ(r.rest_of_job(), c.after);
    }
}

// A list of a hundred keys is full, so the next line is taken as the constants without a 999. If
// it were lost, M would be 0 and the background 0 instead of 200.
TEST(Hasyl4, ExactlyHundredReferencesAreNotClosedBy999) {
    std::string job;
    for (int i = 0; i < 100; ++i) job += "1 1 1\n";
    job += "1. 1. 1. 0. 0. 0. 1000. 1.\nNEXT\n";
    Reader r(record({.h = 1, .k = 1, .l = 1, .p = 1}) + record({}), job);
    r.read();
    EXPECT_EQ(r.scan.nref, 100);  // one record, listed a hundred times
    EXPECT_EQ(r.rest_of_job(), "NEXT");
    EXPECT_NEAR(r.scan.background, 200.0f, 1e-3f);  // the constants line was read: M = 1000
}

// The filter code acts as a sum of 1 for f1, 2 for f2 and 4 for f3, and F is the product of the
// chosen factors. Code 6 = 2 + 4 gives F = 3 * 5 = 15, M F = 1500 and a background of 1500 * 100 /
// 500 = 300.
TEST(Hasyl4, NormalisationFilterCodesAndBackground) {
    // tau = 0, t = 2, d(1) = 200, q(1) = 1000, M F = 1000: 1000 * 100 / 500 = 200
    struct Case {
        const char* what;
        std::string constants;
        int code;
        float bgr;
    } cases[] = {
        {"code 0 uses 1", "2. 3. 5. 0. 0. 0. 1000. 1.\n", 0, 200.0f},
        {"code 5 uses f1 f3", "2. 3. 5. 0. 0. 0. 100. 1.\n", 5, 200.0f},
        {"code 6 uses f2 f3", "2. 3. 5. 0. 0. 0. 100. 1.\n", 6, 300.0f},
        {"code 7 uses all three", "2. 3. 5. 0. 0. 0. 10. 1.\n", 7, 60.0f},
        {"no constants at all: M = 0", "", 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(record({.code = c.code}), "999\n" + c.constants);
        r.read();
        EXPECT_TRUE(r.scan.primary_found);
        // Index 100 is psi = 0, with ten steps to a degree. The point is stored even when M = 0
        // leaves no background.
        EXPECT_EQ(r.scan.points[100], 5000.0f);  // the record's own intensity, not the profile
        EXPECT_NEAR(r.scan.background, c.bgr, 1e-3f);
    }
}

TEST(Hasyl4, BackgroundSidesDeadTimeAndProfileLength) {
    {
        // lower value at the end of the profile; dead times in the job file in seconds
        Rec a{.npts = 12, .w = 0.5f};
        // The start gives 200 / (1 - 0.2) = 250 per second and so 500, the end 105.263, so the end
        // counts. The twelfth value stands on the second line of its block, which must be read
        // too.
        a.d.assign(12, 400);
        a.d[11] = 100;
        a.q.assign(12, 1000);
        Reader r(record(a), "999\n1. 1. 1. 0.001 0. 0. 1000. 1.\n");
        r.read();
        // rd = 50/s: D = 1000*50/(1-0.05), K = 500: v = 105.263; times w and nlast = 12
        EXPECT_NEAR(r.scan.background, 1000.0f * 50.0f / 0.95f / 500.0f * 0.5f * 12.0f, 1e-2f);
    }
    {
        // a record outside the psi range adds nothing but sets the profile length
        Rec out{.npts = 3, .psi = 20.0f};
        out.d.assign(3, 9999);
        Reader r(record({}) + record(out), "999\n" + kConstants);
        r.read();
        EXPECT_NEAR(r.scan.background, 600.0f, 1e-3f);  // 200 * nlast 3 / m 1
        // Points without a measurement hold a marker of at least 1.0e20, so this counts the
        // measured ones.
        int present = 0;
        for (float v : r.scan.points) present += v < 1.0e20f;
        EXPECT_EQ(present, 1);
    }
    {
        // never above the smallest stored intensity, never negative
        Reader r(record({.intensity = 150}), "999\n" + kConstants);
        r.read();
        EXPECT_EQ(r.scan.background, 150.0f);
        // -200 counts in 2 s would give a background of -200, which is raised to 0. In the case
        // above, the estimate of 200 is lowered to the record's 150.
        Reader neg(record({.d = {-200}}), "999\n" + kConstants);
        neg.read();
        EXPECT_EQ(neg.scan.background, 0.0f);
    }
}

// The smaller end is taken on whichever side it lies, and the ends are not averaged: 100 and 300
// give 100 * 2 = 200, where a mean would give 400.
TEST(Hasyl4, BackgroundFromTheLowerEndOfTheProfiles) {
    // tau = 0, t = 2, monitor 1000: v = 1000 * (d / 2) / 500 = d; two points, w = 1
    struct Case {
        float first, last, bgr;  // detector counts at the two ends; bgr = 2 * min
    } cases[] = {{100, 300, 200}, {300, 100, 200}, {150, 150, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Rec a{.npts = 2};
        a.d = {c.first, c.last};
        a.q = {1000, 1000};
        Reader r(record(a), "999\n" + kConstants);
        r.read();
        EXPECT_NEAR(r.scan.background, c.bgr, 1e-3f);
    }
}

TEST(Hasyl4, FilterFactorsBlockOfTheScanFile) {
    // This name hides the function block() within the test; record() still calls the function.
    const std::string block = filter_block(2, 3, 5, 0, 0, 0, 500);
    {
        // job file without constants: the block of the file (M F = 500 * 2)
        Reader r(block + record({.code = 1}), "999\n");
        r.read();
        EXPECT_NEAR(r.scan.background, 200.0f, 1e-3f);
    }
    {
        // dead times of the block are in microseconds
        Reader r(filter_block(1, 1, 1, 1000, 0, 0, 1000) + record({}), "999\n");
        r.read();
        // 1000 microseconds at 100 counts per second give the divisor 1 - 0.1 = 0.9, so the
        // background rises from 200 to 222.2.
        EXPECT_NEAR(r.scan.background, 1000.0f * 100.0f / 0.9f / 500.0f, 1e-2f);
    }
    {
        // the job file has set M: the block is skipped and changes nothing
        Reader r(block + record({.code = 1}), "999\n" + kConstants);
        r.read();
        EXPECT_NEAR(r.scan.background, 200.0f, 1e-3f);  // f1 = 1 and M = 1000 from the job file
    }
}

// The listing has three heading lines and one line for the reference, compared by column, so a
// changed field width shows here. I0 is then worked out again in double precision, independently
// of the reader.
TEST(Hasyl4, ReferenceReflections) {
    // P = 1: polarisation factor 1 at every angle
    Reader r(record({.h = 4, .k = 0, .l = 0, .intensity = 1234, .p = 1.0f, .two_theta = -66.0f}) + record({}),
             "4 0 0\n999\n" + kConstants);
    r.read();
    auto lines = r.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], std::string("   h  k  l") + "   " + "theta" + "  " + "sinthl" + "       " + "sum1" +
                            "       " + "sum" + "      " + "   fc" + "   " + "abs*" + "   " + "alor" + "    " + "pol" +
                            "    " + "lext" + " " + "ypsil" + " " + "  text" + "   " + "an" + "      " + "I0*q");
    // theta from |2theta| / 2; sums without decimals keep the point
    EXPECT_EQ(lines[3].substr(0, 38), "   4  0  0  33.000   0.354       1234.");
    EXPECT_EQ(lines[3].substr(38, 10), "     1234.");
    EXPECT_EQ(lines[3].substr(48, 10), "     40.00");
    EXPECT_EQ(lines[3].substr(58, 7), "  1.000");  // amur = 40
    EXPECT_EQ(lines[3].substr(72, 7), "   1.00");  // P = 1
    EXPECT_EQ(r.scan.nref, 1);
    // I0 = A* sum / (an 57.29578 Q qcs), with Q of the tube case for polr = ypsil = 1
    const double th = 33.0 * M_PI / 180, relv = 20, fc = 40, lam = 1.54056, rb = 0.001e-4, R = 4.0 / 3 * rb;
    const double u = lam * 1e-8 / R, eta = 0.1 * M_PI / 180, an = u * (2.0 / 3 * 0.01 / rb) / (eta + u);
    const double q = lam * 1e-8 / std::sin(2 * th) * (relv * fc) * (relv * fc) * R;
    // M_PI * 1e-4 is the cross section in cm^2 for a radius of 0.01 cm. With one reference, i0_sum
    // is simply its I0.
    EXPECT_NEAR(r.scan.i0_sum, 1234 / (an * 57.29578 * q * M_PI * 1e-4), 1e-4 * r.scan.i0_sum);
}

// For P = 0.9 at 60 degrees the factor is (0.1 * 0.25 + 1.9) / 2 = 0.9625, printed as 0.96. At 90
// degrees the cosine vanishes and (1 + P) / 2 remains.
TEST(Hasyl4, PolarisationFactorOfTheBeam) {
    // polr = ((1 - P) cos^2 2theta + (1 + P)) / 2: 1 for P = 1 at every angle
    struct Case {
        float p, two_theta;
        const char* pol;
    } cases[] = {{1.0f, 20.0f, "   1.00"},  {1.0f, 90.0f, "   1.00"}, {1.0f, 150.0f, "   1.00"},
                 {0.0f, 90.0f, "   0.50"},  {0.9f, 60.0f, "   0.96"}, {0.5f, 120.0f, "   0.81"},
                 {-1.0f, 20.0f, "   0.88"}};  // P = -1 still allowed: cos^2 2theta
    for (const auto& c : cases) {
        SCOPED_TRACE(c.two_theta);
        Reader r(record({.h = 4, .k = 0, .l = 0, .p = c.p, .two_theta = c.two_theta}) + record({}),
                 "4 0 0\n999\n" + kConstants);
        r.read();
        auto lines = r.lines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[3].substr(72, 7), c.pol);
        EXPECT_EQ(r.scan.nref, 1);
    }
}

// A record counts once for each place its key has in the list, so the single 4 0 0 record adds two
// lines to the three of the heading.
TEST(Hasyl4, KeyListedTwiceAndPrimaryKeyFirst) {
    Reader r(record({.h = 4, .k = 0, .l = 0, .p = 1}) + record({}), "4 0 0\n2 2 2\n4 0 0\n999\n" + kConstants);
    r.read();
    EXPECT_EQ(r.scan.nref, 2);  // 2 2 2 is the primary reflection, not a reference
    EXPECT_EQ(r.lines().size(), 5u);
}

// I0 comes from a division by Q, which goes with F squared, so F = 0 would give inf or nan. Such a
// reference is listed with finite fields and a note, and stays out of nref and i0_sum so that it
// cannot spoil the mean.
TEST(Hasyl4, ReferenceWithStructureFactorZeroIsNotCounted) {
    // a systematic absence: F = 0 for h+k+l odd (two equal atoms, body-centred)
    Reader r(record({.h = 3, .k = 0, .l = 0, .p = 1}) + record({}), "3 0 0\n999\n" + kConstants);
    testing_mess::two_atom_crystal(r.s, 10, 10);
    r.read();
    auto lines = r.lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3].substr(48, 10), "      0.00");
    EXPECT_EQ(lines[3].find("nan"), std::string::npos);
    EXPECT_EQ(lines[3].find("inf"), std::string::npos);
    EXPECT_EQ(lines[4], " F or the reflecting power of this reflection is 0: it is not used for I0");
    EXPECT_EQ(r.scan.nref, 0);
    EXPECT_EQ(r.scan.i0_sum, 0.0f);
}

// Both records have the primary key, but their psi is out of range, so no point is stored. The
// reader puts a message in its lines and returns normally; primary_found tells the caller.
TEST(Hasyl4, NoPsiScanPointInRange) {
    Reader r(record({.psi = 10.5f}) + record({.psi = -11.0f}), "999\n" + kConstants);
    r.read();
    auto lines = r.lines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[5], " The scan file is missing,or");
    EXPECT_EQ(lines[8], " of the scan file, please check your input");
    EXPECT_FALSE(r.scan.primary_found);
    EXPECT_EQ(r.scan.background, 0.0f);
}

// The extension obs selects free numbers: h k l, theta, psi, intensity and P, separated by blanks
// or commas. Theta is given directly, not as 2theta, and a key other than the primary one is a
// reference without being listed in the job file.
TEST(Hasyl4, ListLayout) {
    Reader r("2 2 2 14.2 0.0 500. 0.9\n4 0 0 33.0 0.0 1234. 1.0\n2,2,2,14.2,15.0,50.,0.9\n", "JOB\n", "obs");
    r.read();
    auto lines = r.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], std::string("   h  k  l") + "   " + "theta" + "  " + "sinthl" + "       " + "sum" + "      " +
                            "   fc" + "   " + "abs*" + "   " + "alor" + "    " + "pol" + "    " + "lext" + " " +
                            "ypsil" + " " + "text  " + "   " + "an" + "      " + "I0*q");
    EXPECT_EQ(lines[3].substr(0, 48), "   4  0  0  33.000   0.354       1234.     40.00");
    EXPECT_EQ(r.scan.points[100], 500.0f);
    // The third line has the lower intensity 50, but its psi of 15 is out of range, so it does not
    // become the minimum.
    EXPECT_EQ(r.scan.minimum, 500.0f);
    EXPECT_EQ(r.scan.nref, 1);
    EXPECT_EQ(r.scan.background, 0.0f);
    EXPECT_EQ(r.rest_of_job(), "JOB");  // no job-file continuation for the list layout
}

TEST(Hasyl4, MalformedInputStops) {
    struct Case {
        const char* what;
        std::string file, job;
        const char* third;     // third message line
        const char* fourth;    // start of the last line
        const char* ext = "dat";
    } cases[] = {
        {"too many profile points", record({.npts = 401}), "999\n" + kConstants,
         "read-error in line 2 of the measured file", " expected: 1 to 400 profile points"},
        {"filter code 9", record({.code = 9}), "999\n" + kConstants, "read-error in line 1 of the measured file",
         " expected: a filter code 0 to 7"},
        {"counting time 0", record({.t = 0}), "999\n" + kConstants, "read-error in line 2 of the measured file",
         " expected: a counting time t above 0"},
        {"monitor count 0", record({.q = {0}}), "999\n" + kConstants, "read-error in line 1 of the measured file",
         " expected: a monitor count above 0"},
        {"letters in a profile", record({}).replace(record({}).rfind("1000."), 5, "abcde"), "999\n" + kConstants,
         "read-error in line 5 of the measured file", " expected: a monitor count (F8.0)"},
        // the file ends after the monitor block: the third block is missing
        {"truncated record", record({}).substr(0, record({}).rfind("      7.")), "999\n" + kConstants,
         "read-error in line 6 of the measured file", " expected: a profile line"},
        {"reference line with letters", record({}), "1 x 1\n999\n" + kConstants,
         "read-error in the reference reflection lines of the input-file", " expected: h k l"},
        // a degree of polarisation outside [-1, 1] made polr negative
        {"reference P 1.5", record({.h = 4, .k = 0, .l = 0, .p = 1.5f}) + record({}), "4 0 0\n999\n" + kConstants,
         "read-error in line 1 of the measured file", " expected: a degree of polarisation P between -1 and 1 in columns 34-41"},
        {"reference P -1.001", record({.h = 4, .k = 0, .l = 0, .p = -1.001f}) + record({}), "4 0 0\n999\n" + kConstants,
         "read-error in line 1 of the measured file", " expected: a degree of polarisation P between -1 and 1 in columns 34-41"},
        {"list intensity 1e20", "2 2 2 14.2 0.0 1.e20 0.9\n", "JOB\n", "read-error in line 1 of the measured file",
         " expected: an intensity below 1.0E+20 counts per second (sixth number)", "obs"},
        {"record intensity 1e25", record({}).replace(12, 9, "  1.0E+25"), "999\n" + kConstants,
         "read-error in line 1 of the measured file", " expected: an integrated intensity I below 1.0E+20"},
        {"list layout P 2", "2 2 2 14.2 0.0 500. 0.9\n4 0 0 33.0 0.0 1234. 2.0\n", "JOB\n",
         "read-error in line 2 of the measured file", " expected: a degree of polarisation P between -1 and 1 (seventh number)",
         "obs"},
        {"constants unreadable", record({}), "999\n1. 1. abc\n", "read-error in the correction constants line of the input-file",
         " expected: eight numbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(c.file, c.job, c.ext);
        try {
            r.read();
            // ADD_FAILURE lets the loop go on to the next case, while a failing ASSERT ends the
            // whole test.
            ADD_FAILURE() << "no stop";
        } catch (const Stop& stop) {
            ASSERT_GE(stop.lines.size(), 4u);
            EXPECT_EQ(stop.lines[0], "");
            EXPECT_EQ(stop.lines[1], "");
            EXPECT_EQ(stop.lines[2], c.third);
            // rfind with position 0 matches only at the start of the line, so fourth may be just
            // the beginning of the message.
            EXPECT_EQ(stop.lines.back().rfind(c.fourth, 0), 0u) << stop.lines.back();
        }
    }
}

}  // namespace
