// What a caller of zelka() gets besides the listing: the printed values of
// the pass blocks, the lines of a stop, the scans kept on request, the
// directory of the run's files, and the counting standard deviation of a
// measured value.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fortran/format.hpp"
#include "run/phases.hpp"
#include "run/zelka.hpp"
#include "sim/sim.hpp"
#include "support/text.hpp"
#include "support/whole_run.hpp"

using namespace zelka;
namespace fs = std::filesystem;

namespace {

const fs::path kExamples = fs::path(ZELKA_SOURCE_DIR) / "examples";

std::string slurp(const fs::path& p) { return whole_run::slurp(p); }

// One in-process run of a job text with its files in dir.
struct InProcess {
    intensity_data s;
    std::istringstream in;
    std::ostringstream out;
    int status = -1;

    InProcess(const std::string& job, const fs::path& dir, bool keep_scans = false, run_options options = {},
              const fs::path& readdir = {}, bool scan_in_workdir = false)
        : in(job) {
        s.iin = &in;
        s.iout = &out;
        s.workdir = dir;
        s.readdir = readdir;
        s.scan_in_workdir = scan_in_workdir;
        s.keep_scans = keep_scans;
        s.options = options;
        status = zelka::zelka(s);
        s.plotfile.reset();  // closes the plot, as the end of the program does
        s.scanfile.reset();
    }
    std::vector<std::string> lines() const { return text::split_lines(out.str()); }
};

// The rows of every events table of the listing, in order.
std::vector<std::string> table_rows(const std::vector<std::string>& lines) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("Izelka      Iaufhe") == std::string::npos) continue;
        for (std::size_t j = i + 2; j < lines.size() && !lines[j].empty(); ++j) rows.push_back(lines[j]);
    }
    return rows;
}

bool has_line(const std::vector<std::string>& lines, const std::string& l) {
    for (const auto& x : lines)
        if (x == l) return true;
    return false;
}

// The measured example, its measured file named relative to the run's
// directory (the job writes "../examples/si222-cu-measured.dat").
fs::path measured_example_dir(const std::string& name) {
    const fs::path top = text::fresh_dir(text::scratch_dir("run-results") / name);
    fs::create_directories(top / "examples");
    fs::copy_file(kExamples / "si222-cu-measured.dat", top / "examples" / "si222-cu-measured.dat");
    fs::create_directories(top / "run");
    return top / "run";
}

}  // namespace

TEST(RunResults, PrintedValuesOfBothPassesAreTheRowsAndPrimaryBlocksOfTheListing) {
    const fs::path dir = measured_example_dir("printed");
    InProcess r(slurp(kExamples / "si222-cu-measured.job"), dir);
    ASSERT_EQ(r.status, 0) << r.out.str();
    const auto lines = r.lines();
    const auto rows = table_rows(lines);
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(r.s.results.passes.size(), 2u);
    std::vector<listed_event> listed;  // the rows of line 1, then those of line 2
    for (const PassResult& p : r.s.results.passes) {
        for (const listed_event& e : p.events) EXPECT_EQ(e.pass, p.primary.pass);
        listed.insert(listed.end(), p.events.begin(), p.events.end());
    }
    ASSERT_EQ(listed.size(), rows.size());
    std::string row;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        sim::table_row(listed[i], row);
        EXPECT_EQ(row, rows[i]) << i;
    }
    EXPECT_FALSE(r.s.results.passes[1].events.empty());
    // the crossings each pass added to the scan make up the run's count
    EXPECT_GT(r.s.results.passes[1].nprof, 0);
    EXPECT_EQ(r.s.results.passes[0].nprof + r.s.results.passes[1].nprof, r.s.results.nprof);

    // one primary block per pass: K-alpha1 with two thirds of the measured
    // primary intensity, K-alpha2 with one third
    for (int p = 0; p < 2; ++p) {
        const pass_primary& pp = r.s.results.passes[std::size_t(p)].primary;
        EXPECT_EQ(pp.pass, p + 1);
        EXPECT_TRUE(has_line(lines, " wavelength        :" + fio::F(pp.alamp, 8, 5)));
        for (const std::string& l :
             {" theta                of the primary reflection:" + fio::F(pp.thpd, 7, 2),
              " Interplanar spacing  of the primary reflection:" + fio::F(pp.dprim, 7, 4),
              " fcalc                of the primary reflection:" + fio::F(pp.fprim, 7, 2),
              " calculated intensity of the primary reflection:" + fio::F(pp.aip, 12, 2),
              " phase                of the primary reflection:" + fio::F(pp.phase, 7, 2),
              " Lorentz-factor       of the primary reflection:" + fio::F(pp.alorp, 7, 2),
              " absorption factor    of the primary reflection:" + fio::F(pp.absp, 7, 2),
              " FWHM (theta-scan)    of the primary reflection:" + fio::F(pp.fwhmp, 7, 3)})
            EXPECT_TRUE(has_line(lines, l)) << l;
        const std::string measured = " measured intensity   of the primary reflection:" + fio::F(pp.aiprm, 12, 2) +
                                     " +/- " + fio::F(pp.siprm, 8, 2);
        bool found = false;
        for (const auto& l : lines) found = found || l.rfind(measured, 0) == 0;
        EXPECT_TRUE(found) << measured;
    }
    const pass_primary &p1 = r.s.results.passes[0].primary, &p2 = r.s.results.passes[1].primary;
    EXPECT_GT(p1.aiprm, 0.0f);
    EXPECT_EQ(p2.aiprm, p1.aiprm * 0.5f);
    // the run's measured primary intensity stays the measured one; the
    // summary shows the shares added back
    EXPECT_EQ(p1.aiprm, r.s.measured.aiprm * 0.6666667f);
    EXPECT_FLOAT_EQ(r.s.results.iprim_obs, r.s.measured.aiprm);
    EXPECT_TRUE(has_line(lines, " Measured I-prim                         (cps)    :" + fio::F(r.s.results.iprim_obs, 10, 2) +
                                    "  +/-  " + fio::F(r.s.results.siprim_obs, 7, 2)));
    EXPECT_TRUE(r.s.stop_lines.empty());
}

TEST(RunResults, ScansAreKeptOnRequestAndEqualTheScanFile) {
    for (bool keep : {false, true}) {
        const fs::path dir = measured_example_dir(keep ? "keep" : "release");
        InProcess r(slurp(kExamples / "si222-cu-measured.job"), dir, keep);
        ASSERT_EQ(r.status, 0);
        if (!keep) {
            EXPECT_TRUE(r.s.scan.aint.empty());
            EXPECT_TRUE(r.s.measured.aintm.empty());
            continue;
        }
        ASSERT_EQ(r.s.scan.aint.size(), std::size_t(r.s.scan.nstep) + 1);
        ASSERT_EQ(r.s.measured.aintm.size(), r.s.scan.aint.size());
        const auto cal = text::split_lines(slurp(dir / "../examples/si222-cu-measured.cal"));
        ASSERT_EQ(cal.size(), r.s.scan.aint.size());
        for (std::size_t i = 0; i < cal.size(); ++i) EXPECT_EQ(cal[i].substr(10), fio::F(r.s.scan.aint[i], 20, 4)) << i;
        int present = 0;
        for (float v : r.s.measured.aintm) present += v < 1.0e20f;
        EXPECT_GT(present, 0);
    }
}

TEST(RunResults, StopLinesAreTheEndOfTheListing) {
    const fs::path dir = text::fresh_dir(text::scratch_dir("run-results") / "stops");
    std::string bad_scan = slurp(kExamples / "si222-cu.job");
    bad_scan.replace(bad_scan.find("-30. 30. 10. 0 0.1 0."), 21, "-30. 30. ten 0 0.1 0.");
    std::string missing = slurp(kExamples / "si222-cu-measured.job");
    missing.replace(missing.find("../examples/"), 12, "");  // no such file in dir
    struct Case {
        std::string job;
        std::string last;  // last line of the stop
    };
    const Case cases[] = {
        {bad_scan, "read-error in the sixth line of the input-file"},
        {missing, " check your input!"},
    };
    for (const auto& c : cases) {
        InProcess r(c.job, dir);
        EXPECT_EQ(r.status, 1);
        ASSERT_FALSE(r.s.stop_lines.empty());
        EXPECT_EQ(r.s.stop_lines.back().substr(0, c.last.size()), c.last);
        const auto lines = r.lines();
        ASSERT_GE(lines.size(), r.s.stop_lines.size());
        const std::vector<std::string> tail(lines.end() - std::ptrdiff_t(r.s.stop_lines.size()), lines.end());
        EXPECT_EQ(tail, r.s.stop_lines);
    }
    // the name of the missing file as the job writes it
    InProcess r(missing, dir);
    EXPECT_TRUE(has_line(r.s.stop_lines, "     " + fio::pad("si222-cu-measured.dat", 72)));
}

// Two runs at once in two directories: each writes its plot and its scan,
// and reads its own measured file, in its directory, and nothing lands in
// the working directory of the process.
TEST(RunResults, ConcurrentRunsInTheirOwnDirectoriesDoNotMixFiles) {
    const fs::path a = measured_example_dir("concurrent-a");
    const fs::path b = measured_example_dir("concurrent-b");
    // b's measured file is another scan: its listing must differ from a's
    std::string other = slurp(kExamples / "si222-cu-measured.dat");
    const std::size_t at = other.find("**   0.00 100");
    ASSERT_NE(at, std::string::npos);
    other.replace(at, 13, "**   0.00  10");  // the point at psi 0 at ten times the rate
    std::ofstream(b / "../examples/si222-cu-measured.dat", std::ios::trunc) << other;
    const std::string job_a = slurp(kExamples / "si222-cu-measured.job");
    std::string job_b = job_a;
    job_b.replace(job_b.find("-30. 30. 10."), 12, "-20. 20. 10.");  // a scan of 401 steps
    const fs::path cwd = fs::current_path();
    ASSERT_FALSE(fs::exists(cwd / "si222-cu-measured.ps"));

    std::unique_ptr<InProcess> ra, rb;
    std::thread ta([&] { ra = std::make_unique<InProcess>(job_a, a); });
    std::thread tb([&] { rb = std::make_unique<InProcess>(job_b, b); });
    ta.join();
    tb.join();
    ASSERT_EQ(ra->status, 0);
    ASSERT_EQ(rb->status, 0);
    EXPECT_FALSE(fs::exists(cwd / "si222-cu-measured.ps"));
    const auto check = [](const fs::path& d, const InProcess& r, const std::string& job, std::size_t steps) {
        EXPECT_EQ(slurp(d / "si222-cu-measured.ps").rfind("%!", 0), 0u) << d;
        const auto cal = text::split_lines(slurp(d / "../examples/si222-cu-measured.cal"));
        EXPECT_EQ(cal.size(), steps) << d;
        // the same as a run of its own
        InProcess alone(job, d);
        EXPECT_TRUE(whole_run::mask_times(alone.out.str()) == whole_run::mask_times(r.out.str())) << d;
        // the listing names the measured file as the job writes it
        EXPECT_TRUE(has_line(r.lines(), "   " + fio::pad("../examples/si222-cu-measured.dat", 72)));
    };
    check(a, *ra, job_a, 601);
    check(b, *rb, job_b, 401);
    // each read its own measured file
    EXPECT_NE(ra->s.measured.aimax, rb->s.measured.aimax);
}

TEST(RunResults, CountingSigma) {
    struct Case {
        Polarisation pol;
        float bgr, v, sigma;
    };
    const Case cases[] = {
        {Polarisation::none, 10.0f, 80.0f, 0.1291f * 10.0f},  // sqrt(2 * 10 + 80)
        {Polarisation::plus, 2.0f, 12.0f, 4.0f},              // beamline: sqrt(2 * 2 + 12)
        {Polarisation::minus, 0.0f, 9.0f, 3.0f},
        {Polarisation::none, 1.0f, -5.0f, 0.0f},               // below zero: no root of a negative number
    };
    for (const auto& c : cases) {
        intensity_data s;
        s.radiation.polarisation = c.pol;
        s.measured.bgr = c.bgr;
        EXPECT_FLOAT_EQ(counting_sigma(s, c.v), c.sigma) << c.v;
    }
}

// The run options of a caller (the program keeps their defaults).
TEST(RunResults, RunOptions) {
    const fs::path dir = text::fresh_dir(text::scratch_dir("run-results") / "options");
    const std::string example = slurp(kExamples / "si222-cu.job");
    const InProcess plain(example, dir, true);
    ASSERT_EQ(plain.status, 0);
    const auto rows = table_rows(plain.lines());

    // a cancel flag already set stops the run in its first pass
    const std::atomic<bool> cancelled{true};
    run_options cancel;
    cancel.cancel = &cancelled;
    const InProcess stopped(example, dir, false, cancel);
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.s.stop_lines.back(), " The run was cancelled");

    // threads of a job whose passes are parallel: the same rows and scan
    const std::string parallel = slurp(fs::path(ZELKA_SOURCE_DIR) / "tests" / "threads" / "parallel.job");
    run_options one, three;
    one.threads = 1;
    three.threads = 3;
    const InProcess serial(parallel, dir, true, one), threaded(parallel, dir, true, three);
    EXPECT_EQ(serial.s.times.threads, 1);
    EXPECT_EQ(threaded.s.times.threads, 3);
    EXPECT_EQ(table_rows(threaded.lines()), table_rows(serial.lines()));
    EXPECT_EQ(threaded.s.scan.aint, serial.s.scan.aint);

    // scan threshold: every event, or none, enters the scan; the listing's rows stay
    run_options every, none;
    every.scan_threshold = 0;
    none.scan_threshold = 1e30f;
    const InProcess all(example, dir, true, every), nothing(example, dir, true, none);
    EXPECT_EQ(table_rows(all.lines()), rows);
    EXPECT_GE(all.s.results.nprof, plain.s.results.nprof);
    EXPECT_GT(plain.s.results.nprof, 0);
    EXPECT_EQ(nothing.s.results.nprof, 0);

    // the events-table limit: the program's 600 rows, or none
    std::string crowded = example;
    crowded.replace(crowded.find("\nCu\n"), 4, "\nMo\n");
    crowded.replace(crowded.find("-30. 30. 10. 0 0.1 0."), 21, "-180. 180. 10. 0 0.00001 0.");
    const InProcess limited(crowded, dir);
    EXPECT_EQ(limited.status, 1);
    run_options unlimited;
    unlimited.max_listed = -1;
    const InProcess listed(crowded, dir, false, unlimited);
    ASSERT_EQ(listed.status, 0);
    const auto& events = listed.s.results.passes.at(0).events;
    EXPECT_GT(events.size(), 600u);
    for (std::size_t i = 1; i < events.size(); ++i) EXPECT_LE(events[i - 1].psi, events[i].psi);
}

// The measured file found in readdir; its calculated scan written into
// workdir under its own name, not beside it.
TEST(RunResults, ReadDirectoryAndTheScanInWorkdir) {
    const fs::path run = measured_example_dir("readdir");
    const fs::path out = text::fresh_dir(text::scratch_dir("run-results") / "readdir-out");
    const InProcess r(slurp(kExamples / "si222-cu-measured.job"), out, false, {}, run, true);
    ASSERT_EQ(r.status, 0) << r.out.str();
    EXPECT_TRUE(fs::exists(out / "si222-cu-measured.cal"));
    EXPECT_FALSE(fs::exists(run.parent_path() / "examples" / "si222-cu-measured.cal"));
}
