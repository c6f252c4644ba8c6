// Measured-file evaluation and incident intensity (scale_factor): opening
// the file, the reader by source, primary mean, extremes, background,
// standard deviations and the I0 report.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "mess/reference.hpp"
#include "mess/support.hpp"
#include "run/phases.hpp"
#include "support/text.hpp"

using namespace zelka;

namespace {

namespace fs = std::filesystem;

// Prepares the state and a real file for scale_factor. Each object has its own directory, so
// several can live side by side in a test. s.iin points to the member job, so the object must not
// be moved.
struct Scale {
    intensity_data s;
    std::ostringstream out;
    std::istringstream job;
    fs::path dir;

    // A measured file of the given name and contents (none when name is empty).
    Scale(const std::string& name, const std::string& contents, Polarisation pol = Polarisation::none) {
        testing_mess::reader_state(s, out, "", "   ");
        // With no stream set, scale_factor has to open the file named in fmess itself.
        s.mesfile.reset();
        s.radiation.polarisation = pol;
        s.iin = &job;
        s.radiation.ai0 = 2.0e9f;  // Cu default
        s.sample.vsam = 4.0f / 3.0f * 3.1415927f * s.sample.rk * s.sample.rk * s.sample.rk;
        // Steps 95 to 105 lie around index 100 and cover psi from -0.5 to 0.5 degrees.
        s.primary.ip1 = 95;
        s.primary.ip2 = 105;
        // fixed clock, already started: the time report writes 0 elapsed
        s.izeit = true;
        // The clock reads 9:00 on day 5, the same as the start values below (9 * 3600 = 32400 s),
        // so kElapsed can be compared as text.
        s.clock = [] { return ClockReading{2026, 3, 5, 9, 0, 0, 0}; };
        s.zeit_day0 = 5;
        s.zeit_s0 = 9 * 3600;
        s.zeit_t0 = 9 * 3600;
        // names are 72 characters at most: a short directory
        static int serial = 0;
        // The process id keeps test programs running in parallel apart, the serial number the
        // objects within one program.
        dir = fs::temp_directory_path() / ("zs" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        fs::create_directories(dir);
        if (name.empty()) {
            s.measured.imes = false;
        } else {
            // The temporary stream closes at the end of this statement, so the contents are
            // written before scale_factor opens the file.
            std::ofstream(dir / name) << contents;
            s.measured.fmess = fio::pad((dir / name).string(), 72);
            s.measured.imes = true;
        }
    }
    ~Scale() {
        std::error_code ec;
        // This form reports a failed removal in ec instead of throwing out of the destructor.
        fs::remove_all(dir, ec);
    }
    std::vector<std::string> lines() const { return text::split_lines(out.str()); }
    // Compares whole lines, so leading and trailing blanks count.
    bool has(const std::string& line) const {
        for (const auto& l : lines())
            if (l == line) return true;
        return false;
    }
};

const std::string kElapsed = " CPU-time since program start:  0  hours    0  minutes   0.00  seconds";

// The listing gives I0 per mm^2 as a hundredth of ai0: 2.0e9 / 100 = 0.2000E+08.
TEST(ScaleFactor, NoMeasuredFileGivesTheEstimateOnly) {
    Scale t("", "");
    scale_factor(t.s);
    auto l = t.lines();
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[0], " Scale factor estimated from the incident intensity I0:");
    EXPECT_EQ(l[1], " I0 (counts * mm-2 * sec-1)        :0.2000E+08");
    // radius 100 micrometres: 4/3 pi 0.1^3 mm^3
    EXPECT_EQ(l[2], " Volume of the sample (mm-3)       :0.4189E-02      (Radius of the sample (mm):    0.1000 )");
    EXPECT_EQ(l[4], kElapsed);
}

// Polarisation::minus skips the reading although the file exists and holds a valid line. The
// fixture sets imes to true, so scale_factor itself must clear it; the points hold 1.0e20, the
// marker for not measured.
TEST(ScaleFactor, SynchrotronCodeTwoNamesTheFileAndReadsNothing) {
    Scale t("scan.dat", "2 2 2 14.2 0.0 500. 0.9\n", Polarisation::minus);
    scale_factor(t.s);
    auto l = t.lines();
    ASSERT_GE(l.size(), 7u);
    EXPECT_EQ(l[0], " Calculation of the scale factor using the reference reflections of the file:");
    EXPECT_EQ(l[1], "   " + fio::pad(t.s.measured.fmess, 72));
    EXPECT_EQ(l[2], "");
    EXPECT_EQ(l[3], " There are no reference reflections in the file");
    EXPECT_EQ(l[4], "");
    EXPECT_EQ(l[5], " Scale factor estimated from the incident intensity I0:");
    EXPECT_FALSE(t.s.measured.imes);  // no measured scan was read
    for (float v : t.s.measured.aintm) EXPECT_EQ(v, 1.0e20f);
}

// The empty name becomes 72 blanks and must stop in the same way as a name that does not exist.
TEST(ScaleFactor, MissingFileStops) {
    for (const char* name : {"does-not-exist.dat", ""}) {
        SCOPED_TRACE(name);
        Scale t("x.dat", "");
        t.s.measured.fmess = fio::pad(name[0] ? (t.dir / name).string() : std::string(), 72);
        try {
            scale_factor(t.s);
            ADD_FAILURE() << "no stop";
        } catch (const Stop& stop) {
            ASSERT_EQ(stop.lines.size(), 5u);
            EXPECT_EQ(stop.lines[0], "");
            EXPECT_EQ(stop.lines[1], "");
            EXPECT_EQ(stop.lines[2], "     " + fio::pad(t.s.measured.fmess, 72));
            EXPECT_EQ(stop.lines[3], " there is no such file or directory, or the file is empty,");
            EXPECT_EQ(stop.lines[4], " check your input!");
        }
    }
    Scale dir_named("x.dat", "");
    // On Linux a directory can be opened for reading although reads from it fail, so a successful
    // open alone is not enough.
    dir_named.s.measured.fmess = fio::pad(dir_named.dir.string(), 72);  // a directory is no scan file
    EXPECT_THROW(scale_factor(dir_named.s), Stop);
}

// hasyl4 returns its lines with the scan, and a throw returns nothing, so the lines collected
// before the fault must reach the listing another way. The six lines are the title, the file name,
// three heading lines and the reference.
TEST(ScaleFactor, StopInsideTheReaderListsWhatTheReaderListedBefore) {
    // a reference line, then a malformed line: the heading of the table and
    // the reference's line are in the listing before the stop's lines
    struct Case {
        const char* what;
        const char* file;
        Polarisation pol;
    } cases[] = {{"CAD-4 list", "4 0 0 33.0 0.0 741.6\n2 2 x 14.2 0.0 50.\n", Polarisation::none},
                 {"beamline list", "4 0 0 33.0 0.0 1234. 1.0\n2 2 x 14.2 0.0 50. 1.0\n", Polarisation::plus}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scale t("scan.obs", c.file, c.pol);
        try {
            scale_factor(t.s);
            ADD_FAILURE() << "no stop";
        } catch (const Stop& stop) {
            EXPECT_EQ(stop.lines.at(2), "read-error in line 2 of the measured file");
        }
        auto l = t.lines();
        ASSERT_EQ(l.size(), 6u);
        EXPECT_EQ(l[1], "   " + fio::pad(t.s.measured.fmess, 72));
        EXPECT_EQ(l[3].rfind("   h  k  l", 0), 0u);
        EXPECT_EQ(l[5].rfind("   4  0  0  33.000", 0), 0u) << l[5];
    }
}

// Steps without a measurement stay out of the primary mean, since their marker 1.0e20 would swamp
// it: 160 / 3 = 53.33. simax is 0.1291 * 10 = 1.291; smaxp adds the mean under the root, 0.1291 *
// sqrt(153.33) = 1.599.
TEST(ScaleFactor, ExtremesPrimaryMeanAndDeviationsOfAList) {
    // list layout, tube radiation: bgr stays 0
    Scale t("scan.obs",
            "2 2 2 14.2 -5.0 100.\n"
            "2 2 2 14.2 -0.2 40.\n"
            "2 2 2 14.2  0.0 50.\n"
            "2 2 2 14.2  0.3 70.\n"
            "2 2 2 14.2  5.0 100.\n"
            "2 2 2 14.2  7.0 40.\n");
    scale_factor(t.s);
    EXPECT_EQ(t.s.measured.ext, "obs");
    EXPECT_EQ(t.s.measured.aimax, 100.0f);
    EXPECT_FLOAT_EQ(t.s.measured.psimax, 5.0f);  // the later of two equal maxima
    EXPECT_EQ(t.s.measured.aimin, 40.0f);
    EXPECT_FLOAT_EQ(t.s.measured.psimin, 7.0f);  // and of two equal minima
    EXPECT_FLOAT_EQ(t.s.measured.aiprm, (40.0f + 50.0f + 70.0f) / 3.0f);  // steps 95..105
    EXPECT_FLOAT_EQ(t.s.measured.simax, 0.1291f * std::sqrt(100.0f));
    EXPECT_FLOAT_EQ(t.s.measured.simin, 0.1291f * std::sqrt(40.0f));
    EXPECT_FLOAT_EQ(t.s.measured.smaxp, 0.1291f * std::sqrt(100.0f + t.s.measured.aiprm));
    EXPECT_FLOAT_EQ(t.s.measured.sminp, 0.1291f * std::sqrt(40.0f + t.s.measured.aiprm));
    EXPECT_EQ(t.s.measured.sbgr, 0.0f);
    EXPECT_EQ(t.s.measured.nref, 0);
    EXPECT_TRUE(t.has(" There are no reference reflections in the file"));
}

// Step -3 lies before the first point, so the mean becomes 0 although psi = 0 is measured. An
// empty interval has no points to divide by and gives 0 too.
TEST(ScaleFactor, PrimaryIntervalPartlyOutsideTheScanGivesZero) {
    Scale t("scan.obs", "2 2 2 14.2 0.0 50.\n");
    t.s.primary.ip1 = -3;
    t.s.primary.ip2 = 105;
    scale_factor(t.s);
    EXPECT_EQ(t.s.measured.aiprm, 0.0f);
    Scale e("scan.obs", "2 2 2 14.2 0.0 50.\n");
    e.s.primary.ip1 = 105;  // empty interval
    e.s.primary.ip2 = 95;
    scale_factor(e.s);
    EXPECT_EQ(e.s.measured.aiprm, 0.0f);
}

TEST(ScaleFactor, TubeBackgroundIsSubtractedAndAValueAtTheBackgroundBecomesTheMinimum) {
    std::vector<int> edges(96, 0);
    edges[0] = edges[95] = 600;  // background estimate above the value: capped at it
    const std::string f = testing_mess::psi_record(0.0f, 2, testing_mess::halves(30, 30)) +  // 16.48*48/2 = 395.52
                          testing_mess::psi_record(1.0f, 2, edges);                        // 164.8
    Scale t("scan.dat", f);
    scale_factor(t.s);
    EXPECT_NEAR(t.s.measured.bgr, 164.8f, 1e-3f);
    EXPECT_NEAR(t.s.measured.aintm[100], 395.52f - 164.8f, 1e-3f);
    EXPECT_EQ(t.s.measured.aintm[110], 0.0f);
    EXPECT_EQ(t.s.measured.aimin, 0.0f);
    EXPECT_FLOAT_EQ(t.s.measured.psimin, 1.0f);
    EXPECT_NEAR(t.s.measured.aiprm, 395.52f - 164.8f, 1e-3f);
    EXPECT_FLOAT_EQ(t.s.measured.sbgr, 0.1291f * std::sqrt(t.s.measured.bgr));
    // The root holds the net value plus twice the background, once for the measured counts and
    // once for the subtraction: 0 + 2 * 164.8 = 329.6, so simin is 2.344.
    EXPECT_FLOAT_EQ(t.s.measured.simin, 0.1291f * std::sqrt(2.0f * t.s.measured.bgr));
}

// I0 is proportional to the intensity, so the I0 found for intensity 1 tells which intensity to
// write for a wanted I0. The mean of 1.0e9 and 3.0e9 is stored as 2.0e9, and the K-alpha1+2 line
// lists 2.0e9 * 1.5 / 100 = 0.3000E+08.
TEST(ScaleFactor, IncidentIntensityFromTheReferenceReflections) {
    // two reference reflections whose I0 estimates are 1.0e9 and 3.0e9
    Scale probe("x.dat", "");
    const mess::Reference unit = mess::evaluate_reference(probe.s, probe.s.fcw, 4, 0, 0, 33.0f, 1.0f, Source::tube);
    const float per_count = unit.i0;
    std::ostringstream f;
    // Nine digits carry a float through text unchanged; the default six would round it.
    f.precision(9);
    f << "4 0 0 33.0 0.0 " << 1.0e9f / per_count << "\n"
      << "2 2 2 14.2 0.0 50.\n"
      << "4 0 0 33.0 0.0 " << 3.0e9f / per_count << "\n";
    Scale t("scan.obs", f.str());
    scale_factor(t.s);
    EXPECT_EQ(t.s.measured.nref, 2);
    EXPECT_NEAR(t.s.radiation.ai0, 2.0e9f, 2.0e9f * 1e-5f);
    EXPECT_EQ(t.s.measured.ri0, t.s.radiation.ai0);
    auto l = t.lines();
    ASSERT_GE(l.size(), 5u);
    EXPECT_EQ(l[l.size() - 6], "");
    EXPECT_EQ(l[l.size() - 5], " Radius of the crystal (muemeter)       : 100.00000");
    EXPECT_EQ(l[l.size() - 4], " crystal cross section (mm**2)          :   0.03142");
    EXPECT_EQ(l[l.size() - 3], " I0(K-alpha1+2; counts * mm-2 * sec-1)  :0.3000E+08");
    EXPECT_EQ(l.back(), kElapsed);
    EXPECT_FALSE(t.has(" Scale factor estimated from the incident intensity I0:"));
}

// -741.6 and 300 have a negative mean, and so has I0. The value is still listed, but ai0 keeps its
// default and nref goes back to 0.
TEST(ScaleFactor, ReferenceReflectionsGivingNoPositiveI0KeepTheDefault) {
    // net intensities below the background: a negative mean I0
    Scale t("scan.obs", "4 0 0 33.0 0.0 -741.6\n2 2 2 14.2 0.0 50.\n4 0 0 33.0 0.0 300.\n");
    scale_factor(t.s);
    EXPECT_EQ(t.s.radiation.ai0, 2.0e9f);
    EXPECT_EQ(t.s.measured.nref, 0);
    auto l = t.lines();
    ASSERT_GE(l.size(), 10u);
    const std::size_t n = l.size();
    EXPECT_EQ(l[n - 10], "");
    EXPECT_EQ(l[n - 9], " Radius of the crystal (muemeter)       : 100.00000");
    // The minus sign takes the place of the leading 0, hence ":-." and not ":0.".
    EXPECT_EQ(l[n - 7].rfind(" I0(K-alpha1+2; counts * mm-2 * sec-1)  :-.", 0), 0u) << l[n - 7];
    EXPECT_EQ(l[n - 6], " This I0 is not positive: the default I0 is used");
    EXPECT_EQ(l[n - 5], " Scale factor estimated from the incident intensity I0:");
    EXPECT_EQ(l[n - 4], " I0 (counts * mm-2 * sec-1)        :0.2000E+08");
    EXPECT_EQ(l[n - 1], kElapsed);
    // The I0 report and the estimate each end with the time line when they stand alone; written
    // together they must give it once.
    int reports = 0;
    for (const auto& x : l) reports += x == kElapsed;
    EXPECT_EQ(reports, 1);
}

// The listing shows 2.0e9 / 100 without the tube's factor 1.5. The probe must use the same P = 1
// as the file, because P enters I0 through the polarisation factor.
TEST(ScaleFactor, SynchrotronReportHasNoKAlphaFactor) {
    Scale probe("x.dat", "");
    const mess::Reference unit =
        mess::evaluate_reference(probe.s, probe.s.fcw, 4, 0, 0, 33.0f, 1.0f, Source::synchrotron, 1.0f);
    std::ostringstream f;
    f.precision(9);
    f << "4 0 0 33.0 0.0 " << 2.0e9f / unit.i0 << " 1.0\n2 2 2 14.2 0.0 50. 1.0\n";
    Scale t("scan.obs", f.str(), Polarisation::plus);
    scale_factor(t.s);
    EXPECT_EQ(t.s.measured.nref, 1);
    EXPECT_TRUE(t.has(" I0(counts * mm-2 * sec-1)              :0.2000E+08"));
    EXPECT_EQ(t.s.measured.sbgr, 0.0f);
    EXPECT_FLOAT_EQ(t.s.measured.simax, std::sqrt(50.0f));  // cs = 1 for synchrotron radiation
}

}  // namespace
