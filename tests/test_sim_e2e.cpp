// Whole run of the silicon 2 2 2 example (Cu K-alpha, forbidden primary):
// the listing with the clock masked and the calculated-scan file against
// expected files that were checked by tests/e2e/sim_si222-cu_check.py, an
// independent double-precision calculation; that check runs again here
// when python3 with gemmi, cctbx and numpy is on the machine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream t;
    t << in.rdbuf();
    return t.str();
}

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

int shell(const std::string& cmd) {
    const int rc = std::system(cmd.c_str());
    return rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

fs::path e2e() { return fs::path(ZELKA_SOURCE_DIR) / "tests" / "e2e"; }

}  // namespace

TEST(SimEndToEnd, Silicon222Example) {
    const fs::path dir = fs::path(testing::TempDir()) / ("zelka-sim-e2e-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path job = e2e() / "sim_si222-cu.job";
    ASSERT_EQ(shell("cd '" + dir.string() + "' && '" + ZELKA_BINARY + "' < '" + job.string() +
                    "' > listing"),
              0);
    const std::string listing = slurp(dir / "listing");
    EXPECT_EQ(mask_times(listing), slurp(e2e() / "sim_si222-cu.lis"));
    EXPECT_EQ(slurp(dir / "si222-cu.cal"), slurp(e2e() / "sim_si222-cu.cal"));
    EXPECT_EQ(slurp(dir / "si222-cu.ps").substr(0, 2), "%!");

    if (shell("/usr/bin/python3 -c 'import gemmi, numpy, cctbx.eltbx.xray_scattering' 2>/dev/null") == 0) {
        EXPECT_EQ(shell("/usr/bin/python3 '" + (e2e() / "sim_si222-cu_check.py").string() + "' '" +
                        (dir / "listing").string() + "' '" + (dir / "si222-cu.cal").string() +
                        "' > '" + (dir / "check.txt").string() + "'"),
                  0)
            << slurp(dir / "check.txt");
    }
    fs::remove_all(dir);
}
