// End of the run: summary layouts, the shift search, the calculated-scan
// file (name rule, contents, never over an input or the plot file) and the
// count block or the no-plot message.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_sim_fixture.hpp"
#include "support/text.hpp"

using namespace zelka;
using namespace zelka::sim;
namespace fs = std::filesystem;
using text::split_lines;

namespace {

// Reads the whole file through its stream buffer. A file that cannot be opened gives an empty
// string, not an error, so a missing output shows up as a failed comparison in the caller.
std::string slurp(const std::string& p) {
    std::ifstream in(p);
    std::ostringstream t;
    t << in.rdbuf();
    return t.str();
}

// A bare state whose listing goes to a string, for tests that set the fields by hand instead of
// parsing a job. s.iout points at the out of the same object, so a moved Listing would go on
// writing to the old object's stream.
struct Listing {
    intensity_data s;
    std::ostringstream out;
    Listing() { s.iout = &out; }
};

}  // namespace

TEST(SimOutput, ScanFileNameRule) {
    // A measured name of just ".cal" counts as no measured file: the cases that use it take their
    // name from the plot file.
    const std::string none = fio::pad(".cal", 72);
    struct Case {
        std::string fmess, fplot, fscan;
    };
    // The name loses its leading blanks, then its last characters, and gets ".cal". A measured
    // name loses four: "scan7.dat" keeps 9 - 4 = 5. A plot name loses three, so "dir/run.eps"
    // keeps 11 - 3 = 8, dot included, which gives the double dot. The count kept is an absolute
    // value, so a name shorter than the cut still keeps something: "ab" keeps |2 - 3| = 1.
    const Case cases[] = {
        {none, "a.ps", "a.cal"},
        {none, "ab", "a.cal"},
        {none, "job.ps", "job.cal"},
        {none, "  dir/run.eps", "dir/run..cal"},
        {"scan7.dat", "x.ps", "scan7.cal"},
        {"  m1.dat", "x.ps", "m1.cal"},
        {"abc", "x.ps", "a.cal"},  // |3 - 4| = 1
        {none, "", "   .cal"},      // three characters of the blank tail
        // the four-character extensions of the plots drawn with cairo
        {none, "run.pdf", "run.cal"},
        {none, "run.SVG", "run.cal"},
        {none, "  run.png", "run.cal"},
        {"scan7.dat", "x.pdf", "scan7.cal"},
    };
    for (const auto& c : cases) {
        const std::string f = scan_file_name(fio::pad(c.fmess, 72), fio::pad(c.fplot, 72));
        EXPECT_EQ(f.size(), 72u);
        EXPECT_EQ(std::string(fio::rtrim(f)), c.fscan) << c.fmess << " / " << c.fplot;
    }
    // a 72-character measured name: the extension is cut at the buffer end
    const std::string longname(72, 'x');
    // 72 - 4 = 68 characters stay, and ".cal" then fills the field to exactly 72.
    EXPECT_EQ(scan_file_name(longname, "p.ps"), std::string(68, 'x') + ".cal");
}

TEST(SimOutput, ScanFileContents) {
    simtest::JobLines job;
    job.scan = "-10. 10. 10. 0 10. 0.";
    job.plot = simtest::scratch("contents.ps");
    simtest::Run run(job);
    // simulate is not called here, so the scan is filled by hand. nstep intervals have nstep + 1
    // grid points, both ends included: 20 degrees at 10 steps per degree give 201 values and 201
    // lines.
    run.s.scan.aint.assign(std::size_t(run.s.scan.nstep) + 1, 0.0f);
    run.s.scan.aint[0] = 12.5f;
    run.s.scan.aint[200] = -1.25f;
    write_scan_file(run.s);
    EXPECT_EQ(std::string(fio::rtrim(run.s.fscan)), simtest::scratch("contents.cal"));
    const auto l = split_lines(slurp(simtest::scratch("contents.cal")));
    ASSERT_EQ(l.size(), 201u);
    // Psi takes 10 columns and the intensity 20. Step 0 is psia, step 100 is -10 + 100/10 = 0 and
    // step 200 is psie.
    EXPECT_EQ(l[0], "   -10.000             12.5000");
    EXPECT_EQ(l[100], "     0.000              0.0000");
    EXPECT_EQ(l[200], "    10.000             -1.2500");
    for (const auto& x : l) EXPECT_EQ(x.size(), 30u);
    // With no clash of names the listing gets no message.
    EXPECT_EQ(run.out.str(), "");
}

// The calculated scan never replaces the measured file or the plot file.
TEST(SimOutput, ScanFileDoesNotReplaceTheMeasuredFile) {
    // The name rule turns meas.cal into itself, four characters off and ".cal" back on, so the
    // output name falls on the measured file.
    const std::string mess = simtest::scratch("meas.cal");
    {
        std::ofstream m(mess);
        m << "measured data\n";
    }
    // Removed first, so that a file left by an earlier run cannot satisfy the check of the
    // contents below.
    fs::remove(simtest::scratch("meas_1.cal"));
    simtest::JobLines job;
    job.plot = simtest::scratch("collide.ps");
    simtest::Run run(job);
    run.s.measured.fmess = fio::pad(mess, 72);
    run.s.scan.aint.assign(std::size_t(run.s.scan.nstep) + 1, 1.0f);
    write_scan_file(run.s);
    EXPECT_EQ(slurp(mess), "measured data\n");
    EXPECT_EQ(std::string(fio::rtrim(run.s.fscan)), simtest::scratch("meas_1.cal"));
    EXPECT_EQ(split_lines(slurp(simtest::scratch("meas_1.cal"))).size(), std::size_t(run.s.scan.nstep) + 1);
    const auto l = split_lines(run.out.str());
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[2], " The name of the calculated scan file is that of an input or plot file:");
    EXPECT_EQ(l[3], "     " + fio::pad(mess, 72));
    EXPECT_EQ(l[4], " the calculated scan is written to the file:");
    EXPECT_EQ(l[5], "     " + fio::pad(simtest::scratch("meas_1.cal"), 72));
}

TEST(SimOutput, ScanFileThatCannotBeCreatedIsReported) {
    simtest::JobLines job;
    job.plot = simtest::scratch("cannot.ps");
    simtest::Run run(job);
    // The derived name lies in a directory that does not exist, so opening it fails.
    // write_scan_file must then report it and return, with scanfile left false, and not stop the
    // run.
    run.s.measured.fmess = fio::pad(simtest::scratch("no/such/dir/m.dat"), 72);
    run.s.scan.aint.assign(std::size_t(run.s.scan.nstep) + 1, 1.0f);
    write_scan_file(run.s);
    const auto l = split_lines(run.out.str());
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[3], " the calculated scan file cannot be created,");
    EXPECT_FALSE(run.s.scanfile);
}

TEST(SimOutput, SummaryLayouts) {
    // The sign of zsw0 alone decides whether the block of calculated intensities is printed; zsw
    // stays positive, and the scan parameters appear in both cases.
    for (float zsw0 : {10.0f, -10.0f}) {
        Listing t;
        intensity_data& s = t.s;
        s.scan.psia = -30.0f;
        s.scan.psie = 30.0f;
        s.scan.zsw = 10.0f;
        s.scan.zsw0 = zsw0;
        s.scan.nnn = 3;
        s.scan.nstep = 600;
        s.scan.aint.assign(601, 0.0f);
        // The steps hold intensities without the primary base aiprc, which the summary includes:
        // 40 + 12.25 = 52.25 at -30 + 100/10 = -20 degrees, and -2.5 + 12.25 = 9.75 at -30 +
        // 400/10 = 10 degrees.
        s.scan.aint[100] = 40.0f;
        s.scan.aint[400] = -2.5f;
        s.results.aiprc = 12.25f;
        s.radiation.polarisation = Polarisation::none;
        run_summary(s);
        std::vector<std::string> expected;
        if (zsw0 > 0) {
            expected = {"",
                        " Maximum calculated intensity (cps)               :     52.25    at psi = -20.000",
                        " I-prim                       (cps)               :     12.25",
                        " Minimum calculated intensity (cps)               :      9.75    at psi =  10.000",
                        ""};
        }
        for (const char* l : {" Scan calculated for", "", " psia                        : -30.000",
                              " psie                        :  30.000", " number of steps per degree  :  10.000",
                              " phase shift interval factor :    3"})
            expected.push_back(l);
        EXPECT_EQ(split_lines(t.out.str()), expected);
    }
}

TEST(SimOutput, ShiftSearch) {
    intensity_data s;
    s.scan.zsw = 20.0f;
    s.scan.nstep = 200;
    s.scan.aint.assign(201, 1.0f);
    s.measured.aintm.assign(201, 1.0e20f);
    // a peak at step 100 in the calculation, at step 103 in the measurement
    for (int i = 90; i < 110; ++i) s.scan.aint[i] = 1.0f + 5.0f * std::exp(-0.1f * float((i - 100) * (i - 100)));
    for (int i = 0; i <= 200; i += 1) {
        const int j = i - 3;
        s.measured.aintm[i] = 1.0f + 5.0f * std::exp(-0.1f * float((j - 100) * (j - 100)));
    }
    s.measured.aimax = 6.0f;
    // The shift is counted in steps, calculated minus measured position: 100 - 103 = -3.
    EXPECT_EQ(shift_search(s, 1.0f), -3);
    // nothing to compare (every value at or above 0.8 aimax): no shift,
    // no ratio of 0/0
    for (float& v : s.measured.aintm) v = 5.0f;
    EXPECT_EQ(shift_search(s, 1.0f), 0);
    // a deviation of 0.1 degrees or more is not used
    std::ostringstream out;
    s.iout = &out;
    s.measured.imes = true;
    s.measured.aimax = 6.0f;
    s.results.acmax = 6.0f;
    // The measured peak now lies two steps above the calculated one, and at 10 steps per degree
    // that is 0.2 degrees, over the limit. Both ishift and dpsi must then be zero.
    s.scan.zsw = 10.0f;
    for (int i = 0; i <= 200; ++i) {
        const int j = i - 2;
        s.measured.aintm[i] = 1.0f + 5.0f * std::exp(-0.1f * float((j - 100) * (j - 100)));
    }
    measured_comparison(s);
    EXPECT_EQ(s.results.ishift, 0);
    EXPECT_EQ(s.results.dpsi, 0.0f);
}

TEST(SimOutput, CountBlockOrNoPlotMessage) {
    struct Case {
        Polarisation pol;
        int nprof;
        float acmax, acmin;
        std::vector<std::string> expected;
    };
    // Two conditions lead to the no-plot message: a count of zero, or equal extremes even with
    // events counted. Otherwise the count is printed, and the K-alpha wording appears for
    // Polarisation::none but not for plus.
    const Case cases[] = {
        {Polarisation::none, 360, 7.0f, 0.0f,
         {"", "", " Number of multiple diffraction events in the 360 degree psi-scan",
          " (K-alpha1 + K-alpha2) with intensity >   0.10E+02 :        360"}},
        {Polarisation::plus, 4, 7.0f, 0.0f,
         {"", "", " Number of multiple diffraction events in the 360 degree psi-scan",
          " with intensity >   0.10E+02 :          4"}},
        {Polarisation::none, 0, 7.0f, 0.0f,
         {"", "", " The number of multiple diffraction events with intensities > 0.01 times drumin is zero!",
          " No graphical output is produced.", " Please decrease drumin on the seventh input line"}},
        {Polarisation::none, 3, 7.0f, 7.0f,  // a flat scan
         {"", "", " The number of multiple diffraction events with intensities > 0.01 times drumin is zero!",
          " No graphical output is produced.", " Please decrease drumin on the seventh input line"}},
    };
    for (const auto& c : cases) {
        Listing t;
        t.s.radiation.polarisation = c.pol;
        t.s.results.nprof = c.nprof;
        t.s.results.acmax = c.acmax;
        t.s.results.acmin = c.acmin;
        // Both thresholds are set by hand and must agree: 0.01 * 1000 = 10, printed as 0.10E+02.
        t.s.scan.drumin = 1000.0f;
        t.s.scan.drum1 = 10.0f;  // the scan's threshold, 0.01 drumin
        plot_or_message(t.s);  // no plot file open: the diagram draws nothing
        EXPECT_EQ(split_lines(t.out.str()), c.expected) << c.nprof;
    }
}
