// The job as a value: parse_job() of job text, to_text() of a Job, and
// read_job(to_text(job)) == job over every kept job and over Jobs built in
// code; a run of the written text lists what the run of the original does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fortran/input.hpp"
#include "run/job.hpp"
#include "run/zelka.hpp"
#include "state.hpp"
#include "support/text.hpp"
#include "support/whole_run.hpp"

namespace fs = std::filesystem;
using zelka::Job;
using zelka::parse_job;
using zelka::Stop;
using zelka::to_text;

namespace {

using whole_run::slurp;

std::string stop_text(const Stop& st) { return text::join(st.lines); }

// Checks that the job's text reads back to the same Job and that writing
// that Job again gives the same text.
void expect_round_trip(const Job& job) {
    // Writing stays outside the try on purpose: to_text() throws std::invalid_argument for a Job
    // it refuses, and only a Stop from the reader is turned into a message here.
    const std::string written = to_text(job);
    Job back;
    try {
        back = parse_job(written);
    } catch (const Stop& st) {
        // FAIL() leaves only this helper, so a caller that loops over jobs goes on with its next
        // job.
        FAIL() << "the written job stops:\n" << stop_text(st) << "written:\n" << written;
    }
    EXPECT_TRUE(back == job) << "written:\n" << written << "rewritten:\n" << to_text(back);
    // The texts are compared as well because == on floats cannot tell -0 from 0, while the written
    // text can show such a difference.
    EXPECT_EQ(to_text(back), written);
}

}  // namespace

// Every job the project keeps: those that read, read back the same from
// their written text; the examples and benchmarks must read.
TEST(JobText, EveryKeptJobReadsBackTheSame) {
    const fs::path top = ZELKA_SOURCE_DIR;
    const char* const dirs[] = {"examples", "tests/e2e", "tests/robust", "tests/threads",
                                "tests/progress", "bench", "tests/fuzz/fuzz_job"};
    int read = 0;
    for (const char* d : dirs) {
        // The iterator throws when a directory does not exist, so a renamed or moved directory
        // fails the test instead of being passed over.
        for (const auto& e : fs::recursive_directory_iterator(top / d)) {
            if (e.path().extension() != ".job") continue;
            SCOPED_TRACE(e.path().string());
            Job job;
            try {
                job = parse_job(slurp(e.path()));
            } catch (const Stop& st) {
                const std::string dir = d;
                // Jobs under the tests directories may stop, since some are kept for that; they
                // are skipped without a round trip. A stop in examples or bench is a failure.
                EXPECT_TRUE(dir != "examples" && dir != "bench") << stop_text(st);
                continue;
            }
            ++read;
            expect_round_trip(job);
        }
    }
    // Without this floor the test would pass with nothing checked if the reader stopped on every
    // job of the tests directories. At least 21 jobs must read.
    EXPECT_GT(read, 20);
}

namespace {

// The cubic silicon cell with one species and one atom in F d -3 m.
Job silicon() {
    Job j;
    j.title = "Si 2 2 2";
    j.plot = "si.ps";
    j.cell = {5.4309f, 5.4309f, 5.4309f, 90, 90, 90};
    j.divergence = {0.1f, 0.1f};
    j.crystal_radius = 100;
    j.block_radius = 10;
    j.mosaic = 0.01f;
    j.psi = {-10, 10};
    j.steps_per_degree = 10;
    j.nnn = 0;
    j.drumin = 10;
    j.space_group = 227;
    j.species = {{"Siv", 0.2547f, 0.3302f}};
    // The species is an index from 0 here but a number from 1 in the text, so index 0 is written
    // as 1. The flag true marks a counted atom; false adds 0.5 to the written number.
    j.atoms = {{0, true, 0.0416667f, {0.125f, 0.125f, 0.125f}, {0.0039f, 0.0039f, 0.0039f, 0, 0, 0}}};
    j.primary = {2, 2, 2};
    j.psi_average = {-1, 1};
    return j;
}

struct BuiltCase {
    const char* name;
    Job job;
    std::string text;  // the same job as a person might write it ("" if none)
};

// Pairs each Job with a hand-written text that must parse to the same value. Every block starts
// from a fresh silicon(), so a change made in one block cannot leak into the next; within a block,
// later cases inherit what earlier ones set on j.
std::vector<BuiltCase> built_jobs() {
    std::vector<BuiltCase> cases;
    // The lines from the space group to the primary reflection, shared by several cases. The first
    // line gives group, atoms, species in that order: the case with three atoms and two species
    // below has 231 3 2.
    const std::string si_tail =
        "227 1 1\n"
        "Siv     0.2547    0.3302\n"
        "1 0.0416667 0.125 0.125 0.125 0.0039 0.0039 0.0039 0. 0. 0.\n"
        "2 2 2 0. 0. -1. 1.\n";

    cases.push_back({"copper tube", silicon(),
                     "Si 2 2 2\nsi.ps\n5.4309 5.4309 5.4309 90. 90. 90.\nCu tube, the rest is ignored\n"
                     "0.1 0.1 100. 10. 0.01\n-10. 10. 10. 0 10. 0.\n" + si_tail});
    {
        Job j = silicon();
        j.radiation.beam = Job::Beam::synchrotron;
        // Polarisation -1 has no number of its own in the text: the leading code 2 of the
        // radiation line stands for it.
        j.radiation.polarisation = -1;
        j.radiation.wavelength = 1.2f;
        j.radiation.monochromator = {5.4309f, 1, 1, 1, 59.3f};
        j.psi = {0, 360};
        j.steps_per_degree = -2;  // no profile
        cases.push_back({"synchrotron, code 2, r*v and a slash", j,
                         "Si 2 2 2\nsi.ps\n3*5.4309 3*90\n2 1.2 5.4309 3*1 59.3\n2*0.1 100. 10. 0.01\n"
                         "0. 360. -2. /\n" + si_tail});
        // the slash leaves drumin and pmax 0
        cases.back().job.drumin = 0;
    }
    {
        Job j = silicon();
        j.radiation.beam = Job::Beam::wavelengths;
        j.radiation.wavelengths = {1.6f, 0.001f, 1.0f, 1.5f, 0.002f, 0.3f};  // as written, not ordered
        // The f' field holds -5 without a decimal point, so the fixed format puts the last four
        // digits behind the point: -5 becomes -0.0005. The f'' field has its own point and is
        // taken as 1.25.
        j.species[0] = {"Siv", -0.0005f, 1.25f};
        cases.push_back({"two other wavelengths, f' with implied decimals", j,
                         "Si 2 2 2\nsi.ps\n5.4309,5.4309,5.4309,90,90,90\n1.6 0.001 1.0 1.5 0.002 0.3\n"
                         "0.1 0.1 100. 10. 0.01\n-10. 10. 10. 0 10. 0.\n227 1 1\n"
                         "Siv " "        -5" "      1.25\n"  // columns 1-4, 5-14, 15-24
                         "1 0.0416667 0.125 0.125 0.125 0.0039 0.0039 0.0039 0. 0. 0.\n2 2 2 0. 0. -1. 1.\n"});
    }
    {
        // wavelength 1 of exactly 1: the line must not read as synchrotron code 1
        Job j = silicon();
        j.radiation.beam = Job::Beam::wavelengths;
        j.radiation.wavelengths = {1, 0.001f, 1, 2, 0.001f, 0.5f};
        cases.push_back({"other wavelengths beginning with 1", j, ""});
        // The same trap for the other synchrotron code: a line beginning with a plain 2 could be
        // taken for code 2. Both cases have no text of their own and are checked by the round trip
        // alone.
        j.radiation.wavelengths = {2, 0.001f, 1, 1, 0.001f, 0.5f};
        cases.push_back({"other wavelengths beginning with 2", j, ""});
    }
    {
        Job j = silicon();
        j.space_group = 231;
        Job::Operators ops;
        ops.centrosymmetric = true;
        // Each operator is held as its translation followed by its matrix, but the text
        // interleaves them: every translation component stands before its matrix row. The second
        // operator is thus written 0.5 -1 0 0, 0 0 1 0, 0.25 0 0 -1.
        ops.ops = {{{0, 0, 0}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
                   {{0.5f, 0, 0.25f}, {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}}};
        j.operators = ops;
        // The text has just the symbol O on its line; the missing number columns count as blank
        // and read as 0.
        j.species.push_back({"O", 0.0f, 0.0f});
        j.atoms.push_back({1, true, 0.5f, {0.1f, 0.2f, 0.3f}, {0.004f, 0.005f, 0.006f, 0.001f, 0, -0.001f}});
        // Index 1 is species number 2, and the half added for an atom that is not counted gives
        // 2.5.
        j.atoms.push_back({1, false, 1.0f, {0.3f, 0.3f, 0.3f}, {}});  // species number 2.5
        cases.push_back({"operators of a group above 230, species number 2.5", j,
                         "Si 2 2 2\nsi.ps\n5.4309 5.4309 5.4309 90. 90. 90.\nCu\n0.1 0.1 100. 10. 0.01\n"
                         "-10. 10. 10. 0 10. 0.\n231 3 2\n1\n2, 0. 1 0 0 0. 0 1 0\n0. 0 0 1\n"
                         "0.5 -1 0 0  0. 0 1 0  0.25 0 0 -1 the rest of the block's last line is ignored\n"
                         "Siv     0.2547    0.3302\nO\n"
                         "1 0.0416667 0.125 0.125 0.125 0.0039 0.0039 0.0039 0. 0. 0.\n"
                         "2 0.5 0.1 0.2 0.3 0.004 0.005 0.006 0.001 0. -0.001\n"
                         "2.5 1. 3*0.3 6*0\n2 2 2 0. 0. -1. 1.\n"});
    }
    {
        Job j = silicon();
        j.primary_f = 1.5f;
        j.primary_phase = 90;
        // The diagonal is 1 / 5.4309 = 0.184131, the reciprocal of the cell edge. In the text the
        // matrix takes three lines directly after the primary reflection.
        j.ub = std::array<float, 9>{0.184131f, 0, 0, 0, 0.184131f, 0, 0, 0, 0.184131f};
        // The tail is cut before its last line so that a primary line with F = 1.5 and phase 90
        // can take its place.
        cases.push_back({"given F of the primary and a UB matrix", j,
                         "Si 2 2 2\nsi.ps\n5.4309 5.4309 5.4309 90. 90. 90.\nMo\n"
                         "0.1 0.1 100. 10. 0.01\n-10. 10. 10. 0 10. 0.\n" +
                             si_tail.substr(0, si_tail.rfind("2 2 2")) +
                             "2 2 2 1.5 90. -1. 1.\n0.184131 0. 0.\n0. 0.184131 0.\n0. 0. 0.184131\n"});
        // The beam is set on the stored copy, so j keeps its default beam for the two cases that
        // follow.
        cases.back().job.radiation.beam = Job::Beam::Mo;
        // A measured file name needs the matrix set above; to_text() refuses a Job that has the
        // name without it.
        j.measured = "scan.obs";
        cases.push_back({"measured file name", j, ""});
        j.measured.reset();
        // With no measured file, these lines have to come back in rest and must not be taken for a
        // file name.
        j.rest = "1 1 1\n999\n";
        cases.push_back({"lines after the job, no measured file", j, ""});
    }
    {
        // numbers whose shortest text is long or unusual
        Job j = silicon();
        // 79 letters and the carriage return make 80 characters, the longest title allowed; 81 are
        // refused.
        j.title = std::string(79, 'T') + "\r";  // a carriage return the reader must keep
        // The symbol line gives a number ten columns. 0.33333334 just fits, but its negative would
        // need eleven, which is why the zero before the point is dropped there.
        j.species[0].fp = 1.0f / 3.0f;
        j.species[0].fpp = -1.0f / 3.0f;  // written as -.33333334
        j.cell[0] = 1.0e-7f + 5.0f;
        j.atoms[0].beta[3] = -0.0f;
        j.drumin = 1.0e20f;
        // The smallest positive float: the reader must neither round it to 0 nor stop on it as an
        // underflow.
        j.pmax = std::numeric_limits<float>::denorm_min();
        cases.push_back({"awkward numbers", j, ""});
    }
    return cases;
}

struct RunOutcome {
    int status = 0;
    std::string listing;
};

// A whole run in the scratch directory, the clock fixed.
RunOutcome run(const std::string& job_text, const fs::path& dir) {
    // Each run gets its own state, so nothing carries over from one job to the next except files
    // left in dir.
    zelka::intensity_data s;
    std::istringstream in(job_text);
    std::ostringstream out;
    s.iin = &in;
    s.iout = &out;
    s.workdir = dir;
    // With a running clock, a time printed in the listing could make two equal runs differ.
    s.clock = [] { return zelka::ClockReading{2026, 1, 2, 3, 4, 5, 6}; };
    RunOutcome r;
    r.status = zelka::zelka(s);
    r.listing = out.str();
    return r;
}

}  // namespace

TEST(JobText, BuiltJobsReadBackTheSameAndRunAsTheirText) {
    const fs::path dir = text::scratch_dir("job-text");
    for (const BuiltCase& c : built_jobs()) {
        SCOPED_TRACE(c.name);
        expect_round_trip(c.job);
        if (c.text.empty()) continue;
        Job parsed;
        // A stop here ends the whole test, since the comparisons below would have no parsed job to
        // work on.
        ASSERT_NO_THROW(parsed = parse_job(c.text));
        EXPECT_TRUE(parsed == c.job) << "written back:\n" << to_text(parsed);
        // The hand-written text runs first, then the written one, in the same directory. Only the
        // listings are compared, so it does not matter that the second run may replace files of
        // the first.
        const RunOutcome a = run(c.text, dir), b = run(to_text(c.job), dir);
        EXPECT_EQ(a.status, 0) << a.listing;
        EXPECT_EQ(a.listing, b.listing);
    }
    fs::remove_all(dir);
}

TEST(JobText, WrittenLinesKeepTheFieldsThatMatter) {
    Job j = silicon();
    j.species[0] = {"Si4+", 0.25f, -12.5f};
    j.atoms[0].counted = false;
    const std::vector<std::string> lines = text::split_lines(to_text(j));
    // Checked with ASSERT because the lines are indexed below. The ten lines are title, plot name,
    // cell, radiation, divergence, psi range, group and counts, one species, one atom and the
    // primary reflection.
    ASSERT_EQ(lines.size(), 10u) << to_text(j);
    EXPECT_EQ(lines[6], "227 1 1");  // integers as integers
    // the chemical-symbol line: columns 1-4, 5-14, 15-24, each number with its point
    EXPECT_EQ(lines[7], "Si4+      0.25     -12.5");
    // Species 1 plus the half for an atom that is not counted.
    EXPECT_EQ(lines[8].substr(0, 4), "1.5 ");
    EXPECT_EQ(lines[9], "2 2 2 0 0 -1 1");
}

TEST(JobText, JobsNoFileCanHoldAreRefused) {
    struct Case {
        const char* name;
        Job job;
    };
    std::vector<Case> cases;
    // Every case starts from a job that can be written and changes one thing, so a throw can only
    // come from that change.
    auto add = [&](const char* name, auto change) {
        Job j = silicon();
        change(j);
        cases.push_back({name, j});
    };
    add("title of 81 characters", [](Job& j) { j.title.assign(81, 'x'); });
    // The break would split the name over two lines and shift all later lines by one.
    add("plot name with a line break", [](Job& j) { j.plot = "a\nb.ps"; });
    add("symbol of five characters", [](Job& j) { j.species[0].symbol = "Siva+"; });
    // No text of ten columns reads back to exactly this float, and to_text() refuses it rather
    // than writing a rounded value.
    add("f' that needs more than ten columns", [](Job& j) { j.species[0].fp = -1.2345678e-10f; });
    // An empty Operators is enough: what counts is that the optional is set while the group is
    // 227.
    add("operators for a tabulated group", [](Job& j) { j.operators = Job::Operators{}; });
    add("group above 230 without operators", [](Job& j) { j.space_group = 231; });
    add("measured file without a matrix", [](Job& j) { j.measured = "scan.obs"; });
    add("infinite psi", [](Job& j) { j.psi[1] = std::numeric_limits<float>::infinity(); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(to_text(c.job), std::invalid_argument);
    }
}

// The reader calls its echo where the run acts, with the lines read so far,
// and a stop on a later line comes after it.
TEST(JobText, EchoPointsComeInOrderWithTheLinesReadSoFar) {
    // Notes each call together with what the Job holds at that moment, which shows both the order
    // of the calls and how far reading has come.
    struct Recorder : zelka::JobEcho {
        std::vector<std::string> seen;
        void reached(zelka::JobPoint p, const Job& job) override {
            switch (p) {
                case zelka::JobPoint::title: seen.push_back("title " + job.title); break;
                case zelka::JobPoint::plot: seen.push_back("plot " + job.plot); break;
                case zelka::JobPoint::symmetry:
                    seen.push_back("symmetry " + std::to_string(job.space_group) + " " +
                                   std::to_string(job.species.size()));
                    break;
                case zelka::JobPoint::ub: seen.push_back("ub " + std::to_string(job.measured.has_value())); break;
            }
        }
    };
    Job j = silicon();
    j.ub = std::array<float, 9>{0.1f, 0, 0, 0, 0.1f, 0, 0, 0, 0.1f};
    j.measured = "scan.obs";
    {
        Recorder r;
        std::istringstream in(to_text(j));
        EXPECT_TRUE(zelka::read_job(in, r) == j);
        // The zeros show the timing: at the symmetry point no species line has been read yet, and
        // at the ub point the measured file name has not. The returned Job has both.
        EXPECT_EQ(r.seen, (std::vector<std::string>{"title Si 2 2 2", "plot si.ps", "symmetry 227 0", "ub 0"}));
    }
    {
        std::string broken = to_text(j);
        // The cell is the first place where 5.4309 occurs, as title and plot name do not contain
        // it. The stop must therefore come after the first two echo calls and before the symmetry
        // one.
        broken.replace(broken.find("5.4309"), 6, "cell");  // line 3
        Recorder r;
        std::istringstream in(broken);
        EXPECT_THROW(zelka::read_job(in, r), Stop);
        EXPECT_EQ(r.seen, (std::vector<std::string>{"title Si 2 2 2", "plot si.ps"}));
    }
}
