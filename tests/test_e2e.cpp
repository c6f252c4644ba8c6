// Whole runs of build/zelka: job file on standard input, listing on
// standard output, exit status.  Each job tests/e2e/<name>.job has its
// expected listing tests/e2e/<name>.lis, in which the date and time fields
// of the time report read "dd . mm . yy", "hh . mm . ss" and the elapsed
// time "h" / "m" / "s.ss".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/text.hpp"
#include "support/whole_run.hpp"

namespace fs = std::filesystem;

namespace {

using whole_run::e2e_dir;
using whole_run::mask_times;
using whole_run::Outcome;
using whole_run::run_job;
using whole_run::slurp;

fs::path scratch(const std::string& name) { return text::fresh_dir(text::scratch_dir("e2e") / name); }

struct RemoveScratch : testing::Environment {
    void TearDown() override { fs::remove_all(text::scratch_dir("e2e")); }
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
