// Whole runs of build/zelka: job file on standard input, listing on
// standard output, exit status.  Each job tests/e2e/<name>.job has its
// expected listing tests/e2e/<name>.lis, in which the date and time fields
// of the time report read "dd . mm . yy", "hh . mm . ss" and the elapsed
// time "h" / "m" / "s.ss".
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream t;
    t << in.rdbuf();
    return t.str();
}

// Replaces the clock readings by placeholders; a line that looks like a
// time report but has the wrong shape stays as it is and fails the compare.
std::string mask_times(const std::string& listing) {
    static const std::regex date(R"(^( {31}Date: )[ \d]\d \. [ \d]\d \. [ \d]\d$)");
    static const std::regex time(R"(^( {31}Time: )[ \d]\d \. [ \d]\d \. [ \d]\d$)");
    static const std::regex cpu(
        R"(^( CPU-time since program start:) {0,2}\d+(  hours) {0,4}\d+(  minutes) {0,6}\d+\.\d\d(  seconds)$)");
    std::istringstream in(listing);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        line = std::regex_replace(line, date, "$1dd . mm . yy");
        line = std::regex_replace(line, time, "$1hh . mm . ss");
        line = std::regex_replace(line, cpu, "$1  h$2    m$3   s.ss$4");
        out += line + "\n";
    }
    return out;
}

struct Outcome {
    int status = -1;
    std::string listing;
};

// Runs the program in dir with job on standard input.
Outcome run_job(const fs::path& job, const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path listing = dir / "listing";
    const std::string cmd = "cd '" + dir.string() + "' && '" + ZELKA_BINARY + "' < '" + job.string() + "' > '" +
                            listing.string() + "'";
    const int rc = std::system(cmd.c_str());
    Outcome o;
    if (rc != -1 && WIFEXITED(rc)) o.status = WEXITSTATUS(rc);
    o.listing = slurp(listing);
    return o;
}

fs::path e2e_dir() { return fs::path(ZELKA_SOURCE_DIR) / "tests" / "e2e"; }

// One directory per process: several builds may run their tests at once.
fs::path scratch_root() { return fs::path(testing::TempDir()) / ("zelka-e2e-" + std::to_string(getpid())); }

fs::path scratch(const std::string& name) {
    fs::path p = scratch_root() / name;
    fs::remove_all(p);
    return p;
}

struct RemoveScratch : testing::Environment {
    void TearDown() override { fs::remove_all(scratch_root()); }
};
testing::Environment* const remove_scratch = testing::AddGlobalTestEnvironment(new RemoveScratch);

struct Case {
    const char* name;
    int status;
    std::vector<const char*> empty_files;  // files the run leaves behind empty
};

}  // namespace

TEST(EndToEnd, ListingAndExitStatus) {
    const Case cases[] = {
        {"empty", 1, {}},
        {"break4", 1, {"break4.ps"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = scratch(c.name);
        const Outcome o = run_job(e2e_dir() / (std::string(c.name) + ".job"), dir);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(mask_times(o.listing), slurp(e2e_dir() / (std::string(c.name) + ".lis")));
        for (const char* f : c.empty_files) {
            ASSERT_TRUE(fs::exists(dir / f)) << f;
            EXPECT_EQ(fs::file_size(dir / f), 0u) << f;
        }
    }
}

TEST(EndToEnd, MaskKeepsEverythingButTheClock) {
    const std::string listing =
        "                               Date: 20 . 12 . 26\n"
        "                               Time:  3 . 19 . 51\n"
        " CPU-time since program start:  0  hours    1  minutes  10.00  seconds\n"
        "                               Date: 2026-12-20\n";
    EXPECT_EQ(mask_times(listing),
              "                               Date: dd . mm . yy\n"
              "                               Time: hh . mm . ss\n"
              " CPU-time since program start:  h  hours    m  minutes   s.ss  seconds\n"
              "                               Date: 2026-12-20\n");
}

// The bundled example runs to its end: exit status 0, the final time
// report closes the listing, the calculated scan has one line per step
// (psi -30..30 at 10 steps per degree) and the plot is PostScript.
TEST(EndToEnd, ExampleRunsToCompletion) {
    const fs::path dir = scratch("si222-cu");
    const Outcome o = run_job(fs::path(ZELKA_SOURCE_DIR) / "examples" / "si222-cu.job", dir);
    EXPECT_EQ(o.status, 0);
    std::istringstream in(o.listing);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    EXPECT_EQ(last.rfind(" CPU-time since program start:", 0), 0u) << o.listing;
    EXPECT_EQ(o.listing.find("read-error"), std::string::npos);

    std::ifstream cal(dir / "si222-cu.cal");
    int n = 0;
    std::string first;
    for (std::string l; std::getline(cal, l); ++n)
        if (n == 0) first = l;
    EXPECT_EQ(n, 601);
    EXPECT_EQ(first.substr(0, 10), "   -30.000");
    EXPECT_EQ(slurp(dir / "si222-cu.ps").substr(0, 2), "%!");
}
