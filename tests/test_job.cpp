// The job reader: every line of the job file, its checks and its messages.
//
// Most jobs here give their own symmetry (space-group number above 230), so
// they do not depend on the space-group table; the few that test the
// centring letter use real groups on purpose.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cryst/species.hpp"
#include "fortran/format.hpp"
#include "run/phases.hpp"
#include "run/zelka.hpp"
#include "support/text.hpp"

using zelka::intensity_data;
using zelka::Stop;
namespace fs = std::filesystem;
using text::join;
using text::split_lines;

namespace {

// Called afresh wherever the path is needed, so the calls have to agree on one directory: jobs
// name plot files in it, one test writes a file there beforehand, and the tear-down deletes it.
std::string scratch_dir() { return text::scratch_dir("test-job").string(); }

// The scratch directory goes when the tests are done.
struct RemoveScratch : testing::Environment {
    // Runs once, after the last test. remove_all deletes the directory with its contents and does
    // not fail if the path is already gone.
    void TearDown() override { fs::remove_all(scratch_dir()); }
};
// GoogleTest takes ownership of the environment, so it must not be deleted here. The variable
// exists for its initialiser, which registers the environment during static initialisation, before
// the tests start.
testing::Environment* const remove_scratch = testing::AddGlobalTestEnvironment(new RemoveScratch);

std::string plot_name() { return scratch_dir() + "/job.ps"; }

// A complete job with its own symmetry (identity and a two-fold axis),
// one species and one atom.  Line numbers of the job, 1-based:
//  1 title, 2 plot file, 3 cell, 4 radiation, 5 beam, 6 scan, 7 counts,
//  8 icent ns, 9-10 operators, 11 species, 12 atom, 13 primary.
std::vector<std::string> base_job() {
    return {
        "Test job",
        plot_name(),
        "5.4309 5.4309 5.4309 90. 90. 90.",
        "Cu",
        "0.1 0.1 100. 10. 0.01",
        "-30. 30. 10. 0 10. 0.",
        "231 1 1",
        "1 2",
        "0.  1 0 0   0.  0 1 0   0.  0 0 1",
        "0.5 -1 0 0  0.  0 1 0   0.25 0 0 -1",
        "Siv       0.        0.",
        "1 0.5 0.125 0.125 0.125 0.0039 0.0039 0.0039 0. 0. 0.",
        "2 2 2 0. 0. -1. 1.",
    };
}

// Takes the job by value, so the caller's copy stays as it was and calls can be nested to change
// several lines. n is the 1-based job line; at() throws std::out_of_range for 0 or a line past the
// end, so a wrong number cannot silently leave the job unchanged.
std::vector<std::string> with_line(std::vector<std::string> job, int n, const std::string& text) {
    job.at(n - 1) = text;
    return job;
}

// Keeps the first n lines, so the reader meets the end of the file in line n + 1, or within line n
// if that line is too short. With cut_after(base, 9) the job promises two operators but holds one.
// An n above the job's length would append empty lines instead of cutting.
std::vector<std::string> cut_after(std::vector<std::string> job, int n) {
    job.resize(n);
    return job;
}

// The return value of zelka() together with its listing split into lines, so that a test can check
// both the status and the last message.
struct RunResult {
    int status = 0;
    std::vector<std::string> lines;
};

// The whole run through zelka(), listing captured.
RunResult run_zelka(const std::string& job) {
    // The state holds plain pointers to the two local streams, which must live until zelka() has
    // returned. Results are therefore copied out as lines before the function ends. Unlike Reader,
    // nothing is caught here: turning a Stop into a status and listing lines is left to zelka()
    // and is part of what is tested.
    intensity_data s;
    std::istringstream in(job);
    std::ostringstream out;
    s.iin = &in;
    s.iout = &out;
    RunResult r;
    r.status = zelka::zelka(s);
    r.lines = split_lines(out.str());
    return r;
}

// The job reader alone on a fresh state; the stop lines, if any, are
// appended to the listing as zelka() would write them.
struct Reader {
    // s points at the in and out members of this same object, so a Reader must stay where it was
    // built; a moved one would keep pointers into the old object.
    intensity_data s;
    std::istringstream in;
    std::ostringstream out;
    bool stopped = false;
    std::vector<std::string> lines;
    // The work is done in the constructor, so a test can look at stopped, lines and s straight
    // away. Only Stop is caught; another exception type leaves the constructor and fails the test
    // instead of passing as an ordinary stop.
    explicit Reader(const std::vector<std::string>& job) : in(join(job)) {
        s.iin = &in;
        s.iout = &out;
        s.measured.fmess = zelka::fio::pad(".cal", 72);
        try {
            zelka::read_job(s);
        } catch (const Stop& st) {
            stopped = true;
            for (const auto& l : st.lines) out << l << '\n';
        }
        // Placed after the catch block so that lines is filled in both cases: with the plain
        // listing after a full read, or with the listing followed by the stop lines.
        lines = split_lines(out.str());
    }
};

bool ends_with(const std::vector<std::string>& all, const std::vector<std::string>& tail) {
    // This check has to come first: with a tail longer than the listing, the iterator below would
    // be moved to before the beginning, which is undefined. An empty tail matches whatever the
    // listing holds.
    if (tail.size() > all.size()) return false;
    return std::equal(tail.begin(), tail.end(), all.end() - static_cast<long>(tail.size()));
}

// The wording must agree with the reader's message to the character, because the tests compare
// whole lines. The argument names the part of the job, such as "third line" or "atom parameter
// lines".
std::string read_error(const char* which) { return std::string("read-error in the ") + which + " of the input-file"; }

// The job is kept as finished text and not as a vector of lines, so a case can also be an empty
// file or have raw matrix text added after the last job line.
struct BrokenJob {
    const char* name;
    std::string job;
    std::vector<std::string> tail;  // the last lines of the listing
};

// Each case spoils one part of a working job, so the expected message can only come from that
// part. The tails keep the differences between messages: read errors follow two empty lines, the
// psi-range message follows one, and for the operator limit no empty line is asked for. The matrix
// cases add text directly to join(base), which works only if join() ends its last line with a
// newline.
std::vector<BrokenJob> broken_jobs() {
    // Shared by the cases below; with_line and cut_after work on copies, so no case sees the
    // change of another. The binary cell line gives its length of 10 explicitly, since a
    // std::string built from the literal alone would end at the embedded zero byte.
    const auto base = base_job();
    // The directory no-such-dir must never be created by a test: the case relies on the plot file
    // failing to open because its parent directory does not exist.
    const std::string missing_dir_plot = scratch_dir() + "/no-such-dir/x.ps";
    // An overlong title is not an error in itself. The case expects the stop at the second line,
    // which shows that the rest of the 300 characters is not taken for the plot file name.
    std::string long_title(300, 'T');
    return {
        {"empty input", "", {"", "", read_error("first line")}},
        {"title only", join(cut_after(base, 1)), {"", "", read_error("second line")}},
        {"plot file cannot be created", join(with_line(base, 2, missing_dir_plot)),
         {"", "", "     " + zelka::fio::pad(missing_dir_plot, 72),
          " there is no such file or directory, or the file is empty,", " check your input!"}},
        {"plot file name of a directory", join(with_line(base, 2, scratch_dir())),
         {"", "", "     " + zelka::fio::pad(scratch_dir(), 72),
          " there is no such file or directory, or the file is empty,", " check your input!"}},
        {"blank plot file name", join(with_line(base, 2, "")),
         {"", "", "     " + std::string(72, ' '), " there is no such file or directory, or the file is empty,",
          " check your input!"}},
        {"cell with a word", join(with_line(base, 3, "5.4309 a 5.4309 90 90 90")), {"", "", read_error("third line")}},
        {"cell cut short by the end", join(cut_after(with_line(base, 3, "5.4309 5.4309"), 3)),
         {"", "", read_error("third line")}},
        {"binary cell line", join(with_line(base, 3, std::string("5.43\0\x01\xff 90", 10))),
         {"", "", read_error("third line")}},
        {"cell length zero", join(with_line(base, 3, "0. 5.4309 5.4309 90 90 90")),
         {"", "", read_error("third line"), " The cell lengths a, b, c must be positive"}},
        {"cell angle 180", join(with_line(base, 3, "5.4309 5.4309 5.4309 90 180 90")),
         {"", "", read_error("third line"), " The cell angles must lie between 0 and 180 degrees"}},
        {"cell angles without a cell", join(with_line(base, 3, "5 5 5 10 10 170")),
         {"", "", read_error("third line"), " The cell angles do not form a cell (volume zero or imaginary)"}},
        {"end before line 4", join(cut_after(base, 3)), {"", "", read_error("fourth line")}},
        {"lower-case radiation code", join(with_line(base, 4, "cu")), {"", "", read_error("fourth line")}},
        {"relative band width 2", join(with_line(base, 4, "1.5 2. 1. 1.6 0.001 0.5")),
         {"", "", read_error("fourth line"), " the relative band widths dl/l must lie in [0, 1)"}},
        {"synchrotron divergence of 20 degrees", join(with_line(with_line(base, 4, "1 1.2 5.4309 1 1 1 59.3"), 5, "20. 0.1 100. 10. 0.01")),
         {"", "", read_error("fifth line"), " the divergence through the monochromator gives a relative band width of 1 or more"}},
        {"beam line with a word", join(with_line(base, 5, "0.1 0.1 abc 10. 0.01")), {"", "", read_error("fifth line")}},
        {"end in line 5", join(cut_after(with_line(base, 5, "0.1 0.1"), 5)), {"", "", read_error("fifth line")}},
        {"negative crystal radius", join(with_line(base, 5, "0.1 0.1 -100. 10. 0.01")),
         {"", "", read_error("fifth line"), " The crystal radius must not be negative"}},
        {"crystal radius 1e30", join(with_line(base, 5, "0.1 0.1 1e30 10. 0.01")),
         {"", "", read_error("fifth line"), " The crystal radius must not exceed 1e6 micrometres"}},
        {"crystal radius 1.1e6", join(with_line(base, 5, "0.1 0.1 1.1e6 10. 0.01")),
         {"", "", read_error("fifth line"), " The crystal radius must not exceed 1e6 micrometres"}},
        {"mosaic block radius 0", join(with_line(base, 5, "0.1 0.1 100. 0. 0.01")),
         {"", "", read_error("fifth line"), " The mosaic block radius must be greater than 0"}},
        {"negative mosaic spread", join(with_line(base, 5, "0.1 0.1 100. 10. -0.01")),
         {"", "", read_error("fifth line"), " The divergences and the mosaic spread must not be negative"}},
        {"negative divergence", join(with_line(base, 5, "-0.1 0.1 100. 10. 0.01")),
         {"", "", read_error("fifth line"), " The divergences and the mosaic spread must not be negative"}},
        {"nnn not an integer", join(with_line(base, 6, "-30. 30. 10. 1.5 10. 0.")), {"", "", read_error("sixth line")}},
        {"tube psi below -180", join(with_line(base, 6, "-180.5 30. 10. 0 10. 0.")),
         {"", " Psi-range is out of -180. to 180."}},
        {"tube psi above 180", join(with_line(base, 6, "0. 180.01 10. 0 10. 0.")),
         {"", " Psi-range is out of -180. to 180."}},
        {"synchrotron psi -10 to 200", join(with_line(with_line(base, 4, "1 1.2 5.4309 1 1 1 59.3"), 6, "-10. 200. 10. 0 10. 0.")),
         {"", " Psi-range is out of 0. to 360.", "", "                        or", "", "                  -180. to 180."}},
        {"psie below psia", join(with_line(base, 6, "30. -30. 10. 0 10. 0.")),
         {"", "", read_error("sixth line"), " The end of the psi-range (psie) is smaller than its start (psia)"}},
        {"zero steps per degree", join(with_line(base, 6, "-30. 30. 0. 0 10. 0.")),
         {"", "", read_error("sixth line"), " The number of steps per degree (zsw) is 0"}},
        {"atom count not an integer", join(with_line(base, 7, "231 1.5 1")), {"", "", read_error("seventh line")}},
        {"space-group number 0", join(with_line(base, 7, "0 1 1")),
         {"", "", read_error("seventh line"), " The space-group number must be at least 1"}},
        {"no atoms", join(with_line(base, 7, "231 0 1")),
         {"", "", read_error("seventh line"), " The numbers of atoms and of species must be at least 1"}},
        {"negative species count", join(with_line(base, 7, "231 1 -2")),
         {"", "", read_error("seventh line"), " The numbers of atoms and of species must be at least 1"}},
        {"absurd atom count", join(with_line(base, 7, "231 2000000000 1")),
         {"", "", " Dynamical array allocation failed", " Number of atoms is to large",
          " Please contact the author of ZELKA-xx!"}},
        {"absurd species count", join(with_line(base, 7, "231 1 2000000000")),
         {"", "", " Dynamical array allocation failed", " Number of atoms is to large",
          " Please contact the author of ZELKA-xx!"}},
        {"25 operators", join(with_line(base, 8, "1 25")),
         {" The number of symmetry lines is to large", " ( ns <= 24)"}},
        {"no operators", join(with_line(base, 8, "1 0")),
         {"", "", read_error("symmetry information lines"), " The number of symmetry lines (ns) must be at least 1"}},
        {"icent 3", join(with_line(base, 8, "3 2")),
         {"", "", read_error("symmetry information lines"),
          " icent must be 1 (centrosymmetric) or 2 (non-centrosymmetric)"}},
        {"operator with a word", join(with_line(base, 10, "0.5 -1 0 0  x  0 1 0   0.25 0 0 -1")),
         {"", "", read_error("symmetry information lines")}},
        {"operator coefficient 2", join(with_line(base, 10, "0.5 -1 0 0  0.  0 2 0   0.25 0 0 -1")),
         {"", "", read_error("symmetry information lines"),
          " The coefficients of x, y, z in operator 2 must be 0, 1 or -1"}},
        {"operators cut short by the end", join(cut_after(base, 9)), {"", "", read_error("symmetry information lines")}},
        {"end before the symmetry block", join(cut_after(base, 7)), {"", "", read_error("symmetry information lines")}},
        {"species f' with letters", join(with_line(base, 11, "Siv      0.1abc     0.")),
         {"", "", read_error("chemical symbol lines")}},
        {"species f' in the millions", join(with_line(base, 11, "Siv   2000000.        0.")),
         {"", "", read_error("chemical symbol lines"), " f' and f'' of species 1 must lie between -1000 and 1000"}},
        {"species f'' -1001", join(with_line(base, 11, "Siv        0.    -1001.")),
         {"", "", read_error("chemical symbol lines"), " f' and f'' of species 1 must lie between -1000 and 1000"}},
        {"end before the species", join(cut_after(base, 10)), {"", "", read_error("chemical symbol lines")}},
        {"atom line with a word", join(with_line(base, 12, "1 0.5 0.125 zero 0.125 0 0 0 0 0 0")),
         {"", "", read_error("atom parameter lines")}},
        {"end in the atom line", join(cut_after(with_line(base, 12, "1 0.5 0.125"), 12)),
         {"", "", read_error("atom parameter lines")}},
        {"species number 2 of 1", join(with_line(base, 12, "2 0.5 0.125 0.125 0.125 0 0 0 0 0 0")),
         {"", "", read_error("atom parameter lines"), " The species number of atom 1 is not between 1 and 1"}},
        {"species number 0.5", join(with_line(base, 12, "0.5 0.5 0.125 0.125 0.125 0 0 0 0 0 0")),
         {"", "", read_error("atom parameter lines"), " The species number of atom 1 is not between 1 and 1"}},
        // beta13 = 15 in a 5.43 A cube: U13 = 22 A**2, smallest eigenvalue about -22 A**2
        {"temperature tensor far from positive definite",
         join(with_line(base, 12, "1 0.5 0.125 0.125 0.125 0.0039 0.0039 0.0039 0. 15. 0.")),
         {"", "", read_error("atom parameter lines"),
          " The temperature parameters of atom 1 give a mean-square displacement below -0.05 A**2 (not positive definite)"}},
        // U11 = beta11 a**2 / (2 pi**2) = -0.06 A**2, just beyond the bound
        {"isotropic displacement -0.06 A**2",
         join(with_line(base, 12, "1 0.5 0.125 0.125 0.125 -0.04016 0.0039 0.0039 0. 0. 0.")),
         {"", "", read_error("atom parameter lines"),
          " The temperature parameters of atom 1 give a mean-square displacement below -0.05 A**2 (not positive definite)"}},
        {"occupancy 1e30", join(with_line(base, 12, "1 1e30 0.125 0.125 0.125 0.0039 0.0039 0.0039 0. 0. 0.")),
         {"", "", read_error("atom parameter lines"), " The occupancy of atom 1 must lie between -1000 and 1000"}},
        {"occupancy -1001", join(with_line(base, 12, "1 -1001. 0.125 0.125 0.125 0.0039 0.0039 0.0039 0. 0. 0.")),
         {"", "", read_error("atom parameter lines"), " The occupancy of atom 1 must lie between -1000 and 1000"}},
        {"coordinate 1e29", join(with_line(base, 12, "1 0.5 0.125 1e29 0.125 0.0039 0.0039 0.0039 0. 0. 0.")),
         {"", "", read_error("atom parameter lines"), " The coordinates of atom 1 must lie between -1000 and 1000"}},
        {"F of the primary 1e30", join(with_line(base, 13, "2 2 2 1e30 1e30 -1. 1.")),
         {"", "", read_error("primary reflection line"), " |F| of the primary reflection must not exceed 1e6"}},
        {"F of the primary -2e6", join(with_line(base, 13, "2 2 2 -2e6 0. -1. 1.")),
         {"", "", read_error("primary reflection line"), " |F| of the primary reflection must not exceed 1e6"}},
        {"primary index 2.5", join(with_line(base, 13, "2 2 2.5 0. 0. -1. 1.")),
         {"", "", read_error("primary reflection line")}},
        {"end before the primary", join(cut_after(base, 12)), {"", "", read_error("primary reflection line")}},
        {"matrix with a word", join(base) + "0.1 0. 0.\n0. x 0.\n0. 0. 0.1\n", {"", "", read_error("ub-matrix lines")}},
        {"matrix cut short by the end", join(base) + "0.1 0. 0.\n0. 0.1 0.\n",
         {"", "", read_error("ub-matrix lines"), " The UB-matrix needs nine numbers; the file ends before"}},
        {"matrix with a zero column", join(base) + "0.1 0. 0.\n0. 0. 0.\n0. 0. 0.1\n",
         {"", "", read_error("ub-matrix lines"), " A column of the UB-matrix is zero or too large"}},
        {"too many scan steps", join(with_line(base, 6, "-30. 30. 1.0e6 0 10. 0.")),
         {"", "", " Dynamical array allocation failed", " Number of steps = (psie - psia)*zsw is to large",
          " Please reduce the number of steps in your input file!"}},
        {"title of 300 characters, then the end", long_title + "\n", {"", "", read_error("second line")}},
    };
}

}  // namespace

// Goes through the whole of zelka() so that the exit status is covered as well as the text. Only
// the end of the listing is compared, because the lines read successfully before the stop may
// already have been echoed. EXPECT lets the loop go on, so one run reports each failing case under
// its name.
TEST(JobFile, BrokenJobsStopWithTheirMessage) {
    for (const auto& c : broken_jobs()) {
        SCOPED_TRACE(c.name);
        RunResult r = run_zelka(c.job);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(ends_with(r.lines, c.tail)) << "listing:\n" << join(r.lines);
    }
}

// Displacement parameters as refinements give them: slightly negative,
// or with cross terms close to the limit, in oblique cells too.
TEST(JobFile, SlightlyNegativeOrNearlySingularTemperatureTensorsAreRead) {
    // The accepted side of the -0.05 A**2 limit. With a = 5.4309, U11 = -0.02677 * 29.495 / 19.739
    // = -0.040, still above it. B = -1 corresponds to beta = -1 / (4 a**2) = -0.0085 and U =
    // -0.013. Equal b11, b22 and b12 give the eigenvalues 0 and twice b11, so a singular tensor
    // must pass too.
    const struct {
        const char* name;
        const char* cell;
        const char* atom;
    } cases[] = {
        {"U11 = -0.04 A**2", "5.4309 5.4309 5.4309 90. 90. 90.", "1 0.5 0.125 0.125 0.125 -0.02677 0.0039 0.0039 0. 0. 0."},
        {"all negative, B = -1 A**2", "5.4309 5.4309 5.4309 90. 90. 90.",
         "1 0.5 0.125 0.125 0.125 -0.0085 -0.0085 -0.0085 0. 0. 0."},
        {"b12**2 = b11 b22 (one zero eigenvalue)", "5.4309 5.4309 5.4309 90. 90. 90.",
         "1 0.5 0.125 0.125 0.125 0.0039 0.0039 0.0039 0.0039 0. 0."},
        {"monoclinic cell, cross term", "7.1 9.3 5.2 90. 104.5 90.", "1 0.5 0.125 0.125 0.125 0.004 0.003 0.008 0.0 -0.001 0."},
        {"all zero", "5.4309 5.4309 5.4309 90. 90. 90.", "1 0.5 0.125 0.125 0.125 0 0 0 0 0 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cell and the atom are replaced together because the same beta values mean different
        // displacements in different cells.
        Reader r(with_line(with_line(base_job(), 3, c.cell), 12, c.atom));
        EXPECT_FALSE(r.stopped) << join(r.lines);
    }
}

// The magnitude bounds sit far beyond real crystals: values at the bounds
// themselves are still read.
TEST(JobFile, LargeButBoundedValuesAreRead) {
    const auto base = base_job();
    // Counterparts of cases in broken_jobs(): radius 1e6 is read and 1.1e6 is refused, f' = -1000
    // is read and f'' = -1001 is refused. Together they pin the limits as inclusive. The value
    // -1e6 for F shows that the limit applies to the magnitude, and the coordinates try both signs
    // in one atom.
    const struct {
        const char* name;
        std::vector<std::string> job;
    } cases[] = {
        {"crystal radius 1e6 um", with_line(base, 5, "0.1 0.1 1e6 10. 0.01")},
        {"f' -1000, f'' 1000", with_line(base, 11, "Siv    -1000.     1000.")},
        {"occupancy 1000, coordinates -1000", with_line(base, 12, "1 1000. -1000. 0.125 1000. 0.0039 0.0039 0.0039 0. 0. 0.")},
        {"negative occupancy", with_line(base, 12, "1 -0.5 0.125 0.125 0.125 0.0039 0.0039 0.0039 0. 0. 0.")},
        {"F of the primary -1e6", with_line(base, 13, "2 2 2 -1e6 0. -1. 1.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.job);
        EXPECT_FALSE(r.stopped) << join(r.lines);
    }
}

TEST(JobFile, TitleIsEchoedWith80CharactersAfterTwoEmptyLines) {
    std::string title(100, 'x');
    // Five characters replace five, so the length stays 100. The distinct start would expose a
    // title that was cut at the wrong end, which a row of equal letters would hide; the 80
    // characters kept are "Title" and 75 times x.
    title.replace(0, 5, "Title");
    Reader r(with_line(base_job(), 1, title));
    ASSERT_FALSE(r.stopped) << join(r.lines);
    // Guards the four indexed reads below; ASSERT leaves the test here if the listing is shorter.
    ASSERT_GE(r.lines.size(), 4u);
    EXPECT_EQ(r.lines[0], "");
    EXPECT_EQ(r.lines[1], "");
    EXPECT_EQ(r.lines[2], " " + title.substr(0, 80));
    EXPECT_EQ(r.lines[3], "");
    // The stored title is cut to 80 characters as well, but without the leading blank that the
    // listing puts before it.
    EXPECT_EQ(r.s.title, title.substr(0, 80));
}

TEST(JobFile, PlotFileIsCreatedEmptyBeforeLine3IsRead) {
    const std::string name = scratch_dir() + "/created.ps";
    {
        // Old contents are needed for the test to mean something: a size of 0 afterwards then
        // proves that the file was emptied and not merely left alone. The inner block closes the
        // stream, so the text is on disk before the reader opens the file.
        std::ofstream old(name);  // the plot of an earlier run
        old << "%!\n/m  {moveto} def\nshowpage\n";
    }
    Reader r(cut_after(with_line(base_job(), 2, name), 2));
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(ends_with(r.lines, {"", "", read_error("third line")}));
    // file_size throws for a file that does not exist, so existence is asserted first.
    ASSERT_TRUE(fs::exists(name));
    EXPECT_EQ(fs::file_size(name), 0u);
    EXPECT_EQ(r.s.fplot, zelka::fio::pad(name, 72));
}

TEST(JobFile, SymmetryBlockIsStoredAndEchoed) {
    Reader r(base_job());
    ASSERT_FALSE(r.stopped) << join(r.lines);
    const zelka::crystal_model& m = r.s.model;
    EXPECT_EQ(m.icent, zelka::Centrosymmetry::centric);
    // Asserted, not just expected, because ops[1] is read below.
    ASSERT_EQ(m.ns(), 2);
    EXPECT_EQ(m.sgsym, zelka::fio::pad("P", 30));
    EXPECT_EQ(m.ilatt, 1);
    // Each operator is given as three groups of a translation and three coefficients. Operator 2,
    // "0.5 -1 0 0  0. 0 1 0  0.25 0 0 -1", therefore gives t = (0.5, 0, 0.25) and a matrix with
    // -1, 1, -1 on its diagonal. The two unequal translations would reveal exchanged components.
    EXPECT_FLOAT_EQ(m.ops[1].t[0], 0.5f);
    EXPECT_FLOAT_EQ(m.ops[1].t[2], 0.25f);
    EXPECT_EQ(m.ops[1].r[0][0], -1);
    EXPECT_EQ(m.ops[1].r[2][2], -1);
    EXPECT_EQ(m.ops[1].r[1][1], 1);
    // The echo repeats the order of the input, with each translation to three decimals followed by
    // its row of coefficients. The comparison is exact, so column widths count.
    const std::vector<std::string> echo = {
        "   2 symmetry lines:",
        "    0.000  1.  0.  0.    0.000  0.  1.  0.    0.000  0.  0.  1.",
        "    0.500 -1.  0.  0.    0.000  0.  1.  0.    0.250  0.  0. -1.",
    };
    auto at = std::find(r.lines.begin(), r.lines.end(), echo[0]);
    ASSERT_NE(at, r.lines.end()) << join(r.lines);
    EXPECT_EQ(std::vector<std::string>(at, at + 3), echo);
}

// One free-format list: its line layout does not matter, its read ends
// with the line of its last number, and the rest of that line is ignored.
TEST(JobFile, SymmetryBlockMayBeLaidOutFreely) {
    // Built in place: the initialisation from a temporary makes no copy or move, so the stream
    // pointers inside stay valid.
    const auto reference = Reader(base_job());
    // Each layout carries the same 26 values: icent, ns and two operators of 12. They try a single
    // line, breaks in odd places with an empty line and a comma, and the Fortran short forms. In
    // the last, 2*0 stands for two zeros, and the empty place between two commas leaves that value
    // as it was, here the zero translation in y of operator 2.
    const std::vector<std::vector<std::string>> layouts = {
        {"1 2 0. 1 0 0 0. 0 1 0 0. 0 0 1 0.5 -1 0 0 0. 0 1 0 0.25 0 0 -1 this is ignored"},
        {"1", "", "2, 0. 1 0 0", "0. 0 1 0   0. 0 0 1 0.5", "-1 0 0 0. 0 1 0 0.25 0 0", "-1"},
        {"1 2 0. 1 2*0 0. 0 1 0 0. 2*0 1", "0.5 -1 0 0,,0 1 0 0.25 0 0 -1"},
    };
    for (const auto& layout : layouts) {
        auto job = base_job();
        job.erase(job.begin() + 7, job.begin() + 10);
        job.insert(job.begin() + 7, layout.begin(), layout.end());
        Reader r(job);
        SCOPED_TRACE(layout[0]);
        ASSERT_FALSE(r.stopped) << join(r.lines);
        ASSERT_EQ(r.s.model.ns(), 2);
        for (int k = 0; k < 2; ++k) {
            // Exact comparison is right here, since the same numbers are read from text in both
            // jobs.
            EXPECT_EQ(r.s.model.ops[k].t, reference.s.model.ops[k].t);
            EXPECT_EQ(r.s.model.ops[k].r, reference.s.model.ops[k].r);
        }
        // These two come from lines after the block. They would be wrong if the reader had taken a
        // line too many or had gone on within the ignored rest of the last one.
        EXPECT_EQ(r.s.model.species[0].symbol, "Siv ");
        EXPECT_EQ(r.s.primary.ihp, 2);
    }
}

TEST(JobFile, TooManyOperatorsStoreNothing) {
    auto job = with_line(base_job(), 8, "1 25");
    Reader r(job);
    EXPECT_TRUE(r.stopped);
    // The count is refused before the model is touched: there are no operators, and icent still
    // has its default although the line gave a readable 1.
    EXPECT_EQ(r.s.model.ns(), 0);
    EXPECT_EQ(r.s.model.icent, zelka::crystal_model{}.icent);
}

// count(s) += (ilatt / icent) * 2 * ns * occupancy, for species numbers
// written as exactly s; ilatt from the centring letter of the symbol.  The
// integer part of the number selects the species of the atom.
TEST(JobFile, AtomsPerCellAccumulatePerSpecies) {
    auto job = base_job();
    job[6] = "231 3 2";  // three atoms, two species
    job[1] = plot_name();
    job[10] = "Siv       0.        0.";
    // This shifts the following lines by one: the first atom is now at index 12, and the two
    // further atoms go in at 13 and 14, ahead of the primary-reflection line.
    job.insert(job.begin() + 11, "O         0.        0.");
    job[12] = "1 0.5 0.1 0.1 0.1 0 0 0 0 0 0";
    job.insert(job.begin() + 13, "2 0.25 0.2 0.2 0.2 0 0 0 0 0 0");
    job.insert(job.begin() + 14, "2.5 1.0 0.3 0.3 0.3 0 0 0 0 0 0");  // listed, counted nowhere
    Reader r(job);
    ASSERT_FALSE(r.stopped) << join(r.lines);
    // icent 1, ns 2, ilatt 1: factor 4
    const zelka::crystal_model& m = r.s.model;
    // Species 1 gets 4 * 0.5 = 2. Species 2 gets 4 * 0.25 = 1 from its first atom only; had the
    // atom numbered 2.5 been counted too, with its occupancy of 1, the result would be 5.
    EXPECT_FLOAT_EQ(m.species[0].count, 2.0f);
    EXPECT_FLOAT_EQ(m.species[1].count, 1.0f);
    ASSERT_EQ(m.nat(), 3);
    // Stored species are 0-based: the numbers 2 and 2.5 both become index 1.
    EXPECT_EQ(m.atoms[1].species, 1);
    EXPECT_EQ(m.atoms[2].species, 1);
    EXPECT_FLOAT_EQ(m.atoms[2].x[1], 0.3f);
}

TEST(JobFile, CentringLetterGivesTheLatticeMultiplicity) {
    struct Case {
        int nsg;
        int ilatt;
        int nat_after;
    };
    // 225 F m -3 m, 229 I m -3 m, 146 R 3 (rhombohedral axes), 221 P m -3 m
    const Case cases[] = {{225, 4, 4}, {229, 2, 2}, {146, 1, 1}, {221, 1, 1}};
    for (const auto& c : cases) {
        auto job = base_job();
        job[6] = std::to_string(c.nsg) + " 1 1";
        job.erase(job.begin() + 7, job.begin() + 10);
        job[8] = "1 0.0208333 0. 0. 0. 0 0 0 0 0 0";  // 1/48
        Reader r(job);
        SCOPED_TRACE(c.nsg);
        ASSERT_FALSE(r.stopped) << join(r.lines);
        const zelka::crystal_model& m = r.s.model;
        EXPECT_EQ(m.ilatt, c.ilatt);
        EXPECT_EQ(m.nat(), c.nat_after);
        // Uses the operators and icent that the reader found, so the test does not repeat the
        // group's table entry. If 225 is held as 24 operators with icent 1, the factor is 4 / 1 *
        // 2 * 24 = 192, and an occupancy of 1/48 gives 4 atoms. The centring enters once, although
        // the atom list has already grown by the same multiplicity.
        const float factor = static_cast<float>(c.ilatt) / zelka::icent_code(m.icent) * 2.0f * m.ns();
        EXPECT_FLOAT_EQ(m.species[0].count, factor * 0.0208333f);
    }
}

TEST(JobFile, LineValuesAndDerivedQuantities) {
    auto job = base_job();
    job[3] = "1.6 0.001 1.0 1.5 0.002 0.3";  // other wavelengths: f' and f'' are taken from the job
    job[4] = "0.1 0.2 100. 10. 0.01";
    job[5] = "-30. 30. -2. 3 10. 5.";
    // The spacing matters in this line. The 5 has no decimal point and is read as 0.0005, while
    // 1.2500 keeps the point it was written with.
    job[10] = "Siv          5    1.2500";
    job[12] = "2 2 2 1.5 90. -0.25 -30.25";
    Reader r(job);
    ASSERT_FALSE(r.stopped) << join(r.lines);
    EXPECT_FLOAT_EQ(r.s.job.cell[0], 5.4309f);
    EXPECT_FLOAT_EQ(r.s.radiation.divn, 0.2f);
    // The job gives the radius in micrometres and the state holds centimetres: 100 becomes 0.01.
    EXPECT_FLOAT_EQ(r.s.sample.rk, 100.0f * 0.0001f);
    // The signed input is kept in zsw0, while zsw holds its magnitude, which is the value used for
    // counting steps.
    EXPECT_FLOAT_EQ(r.s.scan.zsw0, -2.0f);
    EXPECT_FLOAT_EQ(r.s.scan.zsw, 2.0f);
    EXPECT_EQ(r.s.scan.nnn, 3);
    EXPECT_FLOAT_EQ(r.s.scan.drum1, 0.1f);
    EXPECT_FLOAT_EQ(r.s.scan.pmax, 5.0f);
    EXPECT_FLOAT_EQ(r.s.model.species[0].fp, 0.0005f);  // four implied decimals
    EXPECT_FLOAT_EQ(r.s.model.species[0].fpp, 1.25f);
    // (-0.25 + 30) * 2 = 59.5 and (-30.25 + 30) * 2 = -0.5: halves away from zero
    EXPECT_EQ(r.s.primary.ip1, 60);
    EXPECT_EQ(r.s.primary.ip2, -1);
    EXPECT_FLOAT_EQ(r.s.primary.fprim, 1.5f);
    EXPECT_FLOAT_EQ(r.s.primary.phrad, 90.0f * 0.0174533f);
    // (30 + 30) * 2 = 120 steps need 121 points, because both ends of the range belong to the
    // scan. The computed intensities start at 0, the measured ones at 1.0e20.
    EXPECT_EQ(r.s.scan.nstep, 120);
    ASSERT_EQ(r.s.scan.aint.size(), 121u);
    ASSERT_EQ(r.s.measured.aintm.size(), 121u);
    EXPECT_EQ(r.s.scan.aint[120], 0.0f);
    EXPECT_EQ(r.s.measured.aintm[0], 1.0e20f);
}

TEST(JobFile, PsiRangeBoundsAreInclusive) {
    struct Case {
        const char* line4;
        const char* line6;
        int nstep;
    };
    // A tube and a synchrotron line starting with 2 are tried from -180 to 180, and one starting
    // with 1 from 0 to 360, each exactly on its limits. In the last case psie equals psia: that is
    // allowed and gives nstep 0.
    const Case cases[] = {
        {"Cu", "-180. 180. 1. 0 10. 0.", 360},
        {"1 1.2 5.4309 1 1 1 59.3", "0. 360. 1. 0 10. 0.", 360},
        {"2 1.2 5.4309 1 1 1 59.3", "-180. 180. 1. 0 10. 0.", 360},
        {"Cu", "10. 10. 10. 0 10. 0.", 0},  // one step
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line6);
        Reader r(with_line(with_line(base_job(), 4, c.line4), 6, c.line6));
        ASSERT_FALSE(r.stopped) << join(r.lines);
        EXPECT_EQ(r.s.scan.nstep, c.nstep);
        // There is one more point than steps, so the range of zero length still has one element.
        EXPECT_EQ(r.s.measured.aintm.size(), static_cast<std::size_t>(c.nstep) + 1);
    }
}

TEST(JobFile, OptionalMatrixAndMeasuredFile) {
    const std::string cal = zelka::fio::pad(".cal", 72);
    // iub tells whether a matrix was read and imes whether a measured file is to be used. The name
    // .cal, with nothing before the dot, counts as no file, whereas a blank line counts as a file
    // whose name is 72 blanks. Blank lines directly after the primary do not start a matrix.
    struct Case {
        const char* name;
        std::string after;  // lines after the primary-reflection line
        bool iub, imes;
        std::string fmess;
    };
    const std::string ub = "0.1 0. 0.\n0. 0.2 0.\n0. 0. 0.25\n";
    const Case cases[] = {
        {"nothing after the primary", "", false, false, cal},
        {"blank lines after the primary", "\n   \n", false, false, cal},
        {"matrix as the last line", ub, true, false, cal},
        {"measured file .cal", ub + ".cal\n", true, false, cal},
        {"blank measured-file line", ub + "\n", true, true, std::string(72, ' ')},
        {"measured file named", ub + "scan.dat\n", true, true, zelka::fio::pad("scan.dat", 72)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is set up by hand because Reader takes whole lines and also presets fmess.
        // Left alone here, fmess shows what the reader itself leaves when no file is named.
        intensity_data s;
        std::istringstream in(join(base_job()) + c.after);
        std::ostringstream out;
        s.iin = &in;
        s.iout = &out;
        ASSERT_NO_THROW(zelka::read_job(s)) << out.str();
        EXPECT_EQ(s.scan.iub, c.iub);
        EXPECT_EQ(s.measured.imes, c.imes);
        EXPECT_EQ(s.measured.fmess, c.fmess);
    }
}

TEST(JobFile, MatrixIsPrintedWithItsReciprocalConstants) {
    intensity_data s;
    // columns A = (0.1, 0, 0), B = (0.1, 0.1, 0), C = (0, 0, 0.25)
    std::istringstream in(join(base_job()) + "0.1 0.1 0.\n0. 0.1 0.\n0. 0. 0.25\n");
    std::ostringstream out;
    s.iin = &in;
    s.iout = &out;
    ASSERT_NO_THROW(zelka::read_job(s));
    const auto lines = split_lines(out.str());
    // The lengths are those of the columns: 0.1, sqrt(0.02) = 0.1414 and 0.25. C is perpendicular
    // to A and B, which gives the two angles of 90. For A and B the cosine is 0.01 / (0.1 *
    // 0.1414) = 0.7071, so the last angle is 45 degrees.
    const std::vector<std::string> expected = {
        "",
        " UB-matrix:",
        "    0.100000    0.100000    0.000000",
        "    0.000000    0.100000    0.000000",
        "    0.000000    0.000000    0.250000",
        "",
        " Reciprocal lattice constants calculated from the UB-matrix",
        "    0.1000    0.1414    0.2500       90.00     90.00     45.00",
    };
    EXPECT_TRUE(ends_with(lines, expected)) << out.str();
    // Element 1 is the second number of the first row, which fixes the storage as row by row;
    // stored by columns it would be 0.
    EXPECT_FLOAT_EQ(s.scan.ub[1], 0.1f);
    EXPECT_FLOAT_EQ(s.scan.ub[8], 0.25f);
}

TEST(JobFile, UnknownChemicalSymbolStopsAfterTheLookUpsMessage) {
    // The symbol is passed with its padding to four characters, so the expected text has three
    // blanks before "does": two from the padding and one from the sentence.
    const std::vector<std::string> message = zelka::unknown_species_message("Qq  ");
    EXPECT_EQ(message, (std::vector<std::string>{
                           " The chemical symbol: Qq   does not correspond to an atom/ion name",
                           " given in the Table 6.1.1.4 of the International Tables for Crystallography,",
                           " Vol. C, p. 500 - 502"}));

    // Run through zelka() to show that the message from the look-up ends the listing as it stands,
    // with no further line after it, and that the status is 1.
    RunResult r = run_zelka(join(with_line(base_job(), 11, "Qq        0.        0.")));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ends_with(r.lines, message)) << join(r.lines);
}

TEST(JobFile, VeryLongLinesAreCutOrIgnoredBeyondTheList) {
    auto job = base_job();
    // The blank before the long run matters: it ends the number 90., so the z characters belong to
    // the ignored rest and not to the last angle.
    job[2] += " " + std::string(1 << 20, 'z');  // rest of a free-format line is ignored
    job[3] = "Cu" + std::string(5000, '#');      // text line: 72 characters kept
    Reader r(job);
    // On failure only the first four lines of the listing are shown, so the report is not filled
    // with very long lines.
    ASSERT_FALSE(r.stopped) << join(std::vector<std::string>(r.lines.begin(), r.lines.begin() + 4));
    // The code is recognised from the start of the line despite the characters that follow it. The
    // sixth cell value, checked next, is the one that stood directly before the million z
    // characters.
    EXPECT_EQ(r.s.job.radiation.beam, zelka::Job::Beam::Cu);
    EXPECT_FLOAT_EQ(r.s.job.cell[5], 90.0f);
}
