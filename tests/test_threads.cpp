// Results independent of the thread count.
//
// Whole runs of build/zelka with OMP_NUM_THREADS = 1, 2 and the number of
// cores write the same listing (time lines masked), the same calculated
// scan and the same plot (its date and time masked), and nothing on
// standard error: for the examples, the robust jobs and the jobs of
// tests/threads (interference term, synchrotron radiation, a beamline file
// with its reference reflections, a cell large enough for the parallel
// passes, and a scan long enough for a parallel profile after a search on
// one thread).  The three runs of a job go at once, each in its own directory
// that holds a copy of examples/ and tests/mess/ beside the working
// directory, so that measured-file names like "../examples/..." resolve.
//
// The passes of the large job really run on the threads asked for
// (build/zelka_phases reports the threads of the largest pass), and on all
// cores when OMP_NUM_THREADS is not set; so does the profile of the long
// scan, whose search grid is small; a small job stays on one.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch.hpp"
#include "support/whole_run.hpp"

namespace fs = std::filesystem;

namespace {

const scratch::Root root("zelka-threads");
const fs::path kSource = ZELKA_SOURCE_DIR;

// Cores this process may run on: what OpenMP takes without OMP_NUM_THREADS.
int cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

std::vector<int> thread_counts() {
    std::set<int> n{1, 2, cores()};
    return {n.begin(), n.end()};
}

std::vector<fs::path> jobs() {
    std::vector<fs::path> v;
    for (const char* d : {"examples", "tests/robust", "tests/threads"})
        for (const auto& e : fs::directory_iterator(kSource / d))
            if (e.path().extension() == ".job") v.push_back(fs::relative(e.path(), kSource));
    std::sort(v.begin(), v.end());
    return v;
}

// A job's path as a test name: tests_robust_large_cell_job.
std::string case_name(const fs::path& job) {
    std::string n = job.string();
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

// Where two texts part: the first line that differs, with both versions.
std::string first_difference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string la, lb;
    for (int n = 1;; ++n) {
        const bool ga = bool(std::getline(x, la)), gb = bool(std::getline(y, lb));
        if (!ga && !gb) return "no line differs";
        if (!ga || !gb || la != lb)
            return "line " + std::to_string(n) + ":\n  1 thread: " + (ga ? la : "(end)") + "\n  this run: " +
                   (gb ? lb : "(end)");
    }
}

struct Outputs {
    int status = -1;
    std::map<std::string, std::string> files;  // masked, below the run's directory
};

// The job run once per thread count, all at once.
std::vector<Outputs> run_all(const fs::path& job, const std::string& name, const std::vector<int>& counts) {
    std::vector<fs::path> dirs;
    std::vector<pid_t> pids;
    for (int n : counts) {
        const fs::path d = root.dir(name + "/t" + std::to_string(n));
        fs::copy(kSource / "examples", d / "examples", fs::copy_options::recursive);
        fs::copy(kSource / "tests" / "mess", d / "mess", fs::copy_options::recursive);
        fs::create_directories(d / "run");
        whole_run::Start s;
        s.dir = d / "run";
        s.in = kSource / job;
        s.out = d / "run" / "listing";
        s.err_file = d / "stderr";
        s.threads = n;
        dirs.push_back(d);
        pids.push_back(whole_run::start(s));
    }
    std::vector<Outputs> runs;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        Outputs r;
        r.status = whole_run::wait_for(pids[i], 240);
        r.files = whole_run::masked_files(dirs[i]);
        runs.push_back(std::move(r));
    }
    return runs;
}

class ThreadCount : public testing::TestWithParam<fs::path> {};

TEST_P(ThreadCount, SameListingScanAndPlot) {
    const fs::path job = GetParam();
    const std::string name = case_name(job);
    const std::vector<int> counts = thread_counts();
    const std::vector<Outputs> runs = run_all(job, name, counts);
    const Outputs& one = runs[0];
    ASSERT_TRUE(one.status == 0 || one.status == 1) << job << ": exit status " << one.status;
    ASSERT_TRUE(one.files.count("run/listing"));
    EXPECT_EQ(one.files.at("stderr"), "");
    for (std::size_t i = 1; i < runs.size(); ++i) {
        SCOPED_TRACE(job.string() + ", " + std::to_string(counts[i]) + " threads against 1");
        EXPECT_EQ(runs[i].status, one.status);
        std::vector<std::string> names, names1;
        for (const auto& [f, text] : runs[i].files) names.push_back(f);
        for (const auto& [f, text] : one.files) names1.push_back(f);
        ASSERT_EQ(names, names1);
        for (const auto& [f, text] : one.files) {
            const std::string& other = runs[i].files.at(f);
            if (other != text) ADD_FAILURE() << f << " differs, " << first_difference(text, other);
        }
    }
    fs::remove_all(root.path() / name);
}

INSTANTIATE_TEST_SUITE_P(Jobs, ThreadCount, testing::ValuesIn(jobs()),
                         [](const testing::TestParamInfo<fs::path>& i) { return case_name(i.param); });

// The thread column of build/zelka_phases for job with OMP_NUM_THREADS =
// threads (0: not set).
int pass_threads(const fs::path& job, int threads) {
    const std::string env = threads > 0 ? "OMP_NUM_THREADS=" + std::to_string(threads) : "-u OMP_NUM_THREADS";
    const fs::path out = root.dir("phases-" + std::to_string(threads)) / "row";
    const int rc = whole_run::shell("env " + env + " '" + ZELKA_PHASES_BINARY + "' '" + (kSource / job).string() +
                                    "' > '" + out.string() + "'");
    EXPECT_EQ(rc, 0) << whole_run::slurp(out);
    std::istringstream row(whole_run::slurp(out));
    std::string name;
    int n = -1;
    row >> name >> n;
    return n;
}

TEST(ThreadCount, LargePassesRunOnTheThreadsAskedForSmallOnesOnOne) {
    const fs::path large = "tests/threads/parallel.job";
    EXPECT_EQ(pass_threads(large, 2), 2);
    EXPECT_EQ(pass_threads(large, 0), cores());
    EXPECT_EQ(pass_threads("tests/threads/long-scan.job", 2), 2);
    EXPECT_EQ(pass_threads("examples/si222-cu.job", 0), 1);
}

}  // namespace
