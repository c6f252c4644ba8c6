// Whole runs with measured files: the CAD-4 and beamline fixtures of
// tests/mess in both layouts, and a run stopped by a malformed file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/text.hpp"

namespace fs = std::filesystem;

namespace {

// Cell edges and angles. 1 / 5.4309 = 0.184131 is the diagonal of the matrix that closes kAtoms,
// so a new cell needs new matrix lines as well.
const std::string kCrystal =
    "5.4309 5.4309 5.4309 90. 90. 90.\n";
const std::string kAtoms =
    "-6. 6. 2. 0 0.1 0.\n"
    "227 1 1\n"
    "Siv     0.2547    0.3302\n"
    "1 0.0416667 0.125 0.125 0.125 0.0039 0.0039 0.0039 0. 0. 0.\n"
    "2 2 2 0. 0. -1. 1.\n"
    "0.184131 0. 0.\n"
    "0. 0.184131 0.\n"
    "0. 0. 0.184131\n";

// The program reads its job from standard input line by line, so the order of the pieces is part
// of the format. The name of the measured file comes last.
std::string tube_job(const std::string& measured) {
    return "Silicon 2 2 2, Cu K-alpha, measured scan " + measured + "\nrun.ps\n" + kCrystal + "Cu\n" +
           "0.1 0.1 100. 10. 0.01\n" + kAtoms + measured + "\n";
}

// Differs from the tube job in the source line, whose leading 1 is the polarisation code, and in
// the lines after the file name. The beamline reader goes on reading the job there: reference
// indices, 999 and constants.
std::string beamline_job(const std::string& measured, const std::string& continuation) {
    return "Silicon 2 2 2, 1.0 Angstrom, measured scan " + measured + "\nrun.ps\n" + kCrystal +
           "1 1.0 5.4309 1 1 1 59.3\n" + "0.01 0.01 100. 10. 0.01\n" + kAtoms + measured + "\n" + continuation;
}

struct Outcome {
    // Stays -1 unless the program ended by a normal exit, so a crash cannot pass for exit code 0
    // or 1.
    int status = -1;
    std::vector<std::string> lines;
    std::string text;
    // Compares whole lines, so blanks at the end count. Expected file names are therefore padded
    // to 72 characters.
    bool has(const std::string& l) const {
        for (const auto& x : lines)
            if (x == l) return true;
        return false;
    }
    // Counts the lines that begin with p. rfind with position 0 looks at the start of the line
    // alone, and the comparison adds 1 or 0.
    int count_prefix(const std::string& p) const {
        int n = 0;
        for (const auto& x : lines) n += x.rfind(p, 0) == 0;
        return n;
    }
};

// Runs the program in a fresh directory holding the fixture files.
Outcome run(const std::string& name, const std::string& job, const std::vector<std::string>& fixtures,
            const std::string& extra_name = "", const std::string& extra = "") {
    const fs::path dir = text::fresh_dir(text::scratch_dir("mess-e2e") / name);
    for (const auto& f : fixtures)
        fs::copy_file(fs::path(ZELKA_SOURCE_DIR) / "tests" / "mess" / f, dir / f);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the program starts. The same holds for the job file below.
    if (!extra_name.empty()) std::ofstream(dir / extra_name) << extra;
    std::ofstream(dir / "job") << job;
    // The cd comes first, so the path of the binary must be valid from another directory. It also
    // lets the job name its measured file without a path.
    const std::string cmd = "cd '" + dir.string() + "' && '" + ZELKA_BINARY + "' < job > listing";
    const int rc = std::system(cmd.c_str());
    Outcome o;
    // system() returns a wait status and not the exit code, so the code has to be unpacked, and
    // only after a normal exit.
    if (rc != -1 && WIFEXITED(rc)) o.status = WEXITSTATUS(rc);
    std::ifstream in(dir / "listing");
    std::ostringstream t;
    t << in.rdbuf();
    o.text = t.str();
    o.lines = text::split_lines(o.text);
    // By now the listing is held in the Outcome, so the directory can go before the caller checks
    // anything.
    fs::remove_all(dir);
    return o;
}

void no_nan_or_inf(const Outcome& o) {
    // Looks for plain substrings in the whole listing, so a word that contains "inf" would fail as
    // well.
    for (const char* bad : {"nan", "NaN", "inf", "Inf"}) EXPECT_EQ(o.text.find(bad), std::string::npos) << bad;
}

TEST(MeasuredRuns, Cad4DiffractometerLayout) {
    Outcome o = run("cad4", tube_job("cad4-si222.dat"), {"cad4-si222.dat"});
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.has(" Calculation of the scale factor using the reference reflections of the file:"));
    EXPECT_TRUE(o.has("   " + std::string("cad4-si222.dat") + std::string(72 - 14, ' ')));
    // four references flagged "I" are listed; the one flagged "P" is not
    EXPECT_EQ(o.count_prefix("   1  1  1  14.221"), 1);
    EXPECT_EQ(o.count_prefix("   4  0  0  34.563"), 1);
    EXPECT_EQ(o.count_prefix("   3  3  1"), 0);
    // Pins the final scale factor to four digits, so a change anywhere in the evaluation of the
    // references shows up here.
    EXPECT_TRUE(o.has(" I0(K-alpha1+2; counts * mm-2 * sec-1)  :0.3056E+08"));
    EXPECT_FALSE(o.has(" There are no reference reflections in the file"));
    EXPECT_FALSE(o.has(" The scan file is missing, or"));
    no_nan_or_inf(o);
}

TEST(MeasuredRuns, TubeRunShowsTheLineSharesOfIPrimPerPassAndAllOfItInTheSummary) {
    // I-prim 300 cps (list layout: no background), 0.1291 sqrt(300) = 2.236
    std::string file = "1 1 1 14.221 0.0 199.\n";
    // 25 points from psi = -6 to 6 in steps of 0.5. Point i = 8 is the single peak, at psi = 4.0,
    // and the flat remainder of 300 is I-prim.
    for (int i = -12; i <= 12; ++i) file += "2 2 2 29.47 " + std::to_string(0.5 * i) + " " + (i == 8 ? "900." : "300.") + "\n";
    Outcome o = run("shares", tube_job("flat.obs"), {}, "flat.obs", file);
    EXPECT_EQ(o.status, 0);
    const std::string m = " measured intensity   of the primary reflection:";
    ASSERT_EQ(o.count_prefix(m), 2);
    // The error is shared like the intensity: 2.236 * 2/3 = 1.49 here and 2.236 / 3 = 0.75 for the
    // other line.
    EXPECT_EQ(o.count_prefix(m + "      200.00 +/-     1.49"), 1);  // K-alpha1: two thirds
    EXPECT_EQ(o.count_prefix(m + "      100.00 +/-     0.75"), 1);  // K-alpha2: one third
    EXPECT_TRUE(o.has(" Measured I-prim                         (cps)    :    300.00  +/-     2.24"));
    EXPECT_EQ(o.count_prefix(" Maximum measured intensity - background (cps)    :    900.00  +/-     3.87    at psi =   4.000"), 1);
    // The errors add in quadrature: 0.1291 * sqrt(900) = 3.87 and 2.24 for I-prim give sqrt(15 +
    // 5) = 4.47.
    EXPECT_TRUE(o.has(" Maximum measured intensity - I-prim     (cps)    :    600.00  +/-     4.47"));
    EXPECT_TRUE(o.has(" Background                              (cps)    :      0.00  +/-     0.00"));
    no_nan_or_inf(o);
}

TEST(MeasuredRuns, Cad4ListLayout) {
    Outcome o = run("cad4obs", tube_job("cad4-si222.obs"), {"cad4-si222.obs"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.count_prefix("   2  2  0  23.652"), 1);
    EXPECT_TRUE(o.has(" I0(K-alpha1+2; counts * mm-2 * sec-1)  :0.3055E+08"));
    no_nan_or_inf(o);
}

TEST(MeasuredRuns, BeamlineLayoutWithJobContinuation) {
    // constants from the file's Filter factors block (the job file ends after 999)
    Outcome o = run("hasyl", beamline_job("hasyl-si222.dat", "1 1 1\n2 2 0\n4 0 0\n999\n"), {"hasyl-si222.dat"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.count_prefix("   1  1  1   9.182   0.160        197.      197."), 1);
    EXPECT_EQ(o.count_prefix("   4  0  0  21.611"), 1);
    EXPECT_TRUE(o.has(" I0(counts * mm-2 * sec-1)              :0.2000E+08"));
    no_nan_or_inf(o);
}

TEST(MeasuredRuns, BeamlineListLayout) {
    // The continuation is empty because the list layout takes no reference lines from the job.
    Outcome o = run("hasylobs", beamline_job("hasyl-si222.obs", ""), {"hasyl-si222.obs"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.count_prefix("   2  2  0  15.100   0.261        133."), 1);
    EXPECT_TRUE(o.has(" I0(counts * mm-2 * sec-1)              :0.2000E+08"));
    no_nan_or_inf(o);
}

TEST(MeasuredRuns, SynchrotronCodeTwoReadsNothingAndRunsWithoutMeasuredScan) {
    std::string job = beamline_job("hasyl-si222.obs", "");
    // Two characters are replaced, the newline and the code after it. The search text must match
    // the source line in beamline_job, or replace throws.
    job.replace(job.find("\n1 1.0 5.4309"), 2, "\n2");  // polarisation code 2
    Outcome o = run("code2", job, {"hasyl-si222.obs"});
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.has("   " + std::string("hasyl-si222.obs") + std::string(72 - 15, ' ')));
    EXPECT_TRUE(o.has(" There are no reference reflections in the file"));
    EXPECT_TRUE(o.has(" Scale factor estimated from the incident intensity I0:"));
    // nothing was measured: no measured block in the summary
    EXPECT_EQ(o.count_prefix(" Deviation between calculated and measured psi"), 0);
    EXPECT_EQ(o.count_prefix(" Minimum measured intensity"), 0);
    // Asterisks mark a number too wide for its field, which is how a value left at the 1.0e20
    // marker could show up.
    EXPECT_EQ(o.text.find("**********"), std::string::npos);
    EXPECT_EQ(o.count_prefix(" Maximum calculated intensity (cps)"), 1);
    no_nan_or_inf(o);
}

TEST(MeasuredRuns, MissingAndMalformedFilesStopTheRun) {
    {
        Outcome o = run("missing", tube_job("nothing.dat"), {});
        EXPECT_EQ(o.status, 1);
        ASSERT_GE(o.lines.size(), 3u);
        // A stopped run ends its listing with the message. The file name is the third line from
        // the end here, while for a malformed file that place holds the read-error line.
        EXPECT_EQ(o.lines[o.lines.size() - 3], "     nothing.dat" + std::string(72 - 11, ' '));
        EXPECT_EQ(o.lines.back(), " check your input!");
    }
    {
        Outcome o = run("malformed", tube_job("bad.obs"), {}, "bad.obs", "2 2 2 29.47 0.0 1.5\n2 2 2 29.47 zero 1.5\n");
        EXPECT_EQ(o.status, 1);
        ASSERT_GE(o.lines.size(), 3u);
        EXPECT_EQ(o.lines[o.lines.size() - 3], "read-error in line 2 of the measured file");
        EXPECT_EQ(o.lines.back().rfind(" expected: six numbers", 0), 0u);
    }
    {
        // The second reference line has two indices instead of three. The fault lies in the job,
        // so the message names the input file and not the measured file.
        Outcome o = run("badjob", beamline_job("hasyl-si222.dat", "1 1 1\n2 2\n999\n"), {"hasyl-si222.dat"});
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(o.has("read-error in the reference reflection lines of the input-file"));
    }
}

TEST(MeasuredRuns, NoPrimaryInTheFileRunsOnWithoutMeasuredScan) {
    Outcome o = run("noprimary", tube_job("other.obs"), {}, "other.obs", "1 1 1 14.221 0.0 199.\n");
    // A file that can be read but lacks the primary reflection is no reason to stop: the message
    // is printed and the calculation goes on with exit code 0.
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.has(" The scan file is missing, or"));
    EXPECT_TRUE(o.has(" of the scan file, please check your input"));
    no_nan_or_inf(o);
}

}  // namespace
