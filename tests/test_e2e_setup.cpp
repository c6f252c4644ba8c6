// The set-up part of a whole run: the silicon 2 2 2 job with Cu radiation,
// from the banner to the time report after the I0 estimate (job echo,
// space group, lattice, scattering-factor table, atoms, density,
// absorption, I0 estimate).  The expected listing
// tests/e2e/setup_si222-cu.lis was checked number by number against an
// independent calculation, tests/e2e/setup_si222-cu_check.py.
#include <gtest/gtest.h>
#include <sys/wait.h>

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

// The listing up to and including the first elapsed-time report, with the
// clock readings replaced by placeholders.
std::string setup_part(const std::string& listing) {
    static const std::regex date(R"(^( {31}Date: )[ \d]\d \. [ \d]\d \. [ \d]\d$)");
    static const std::regex time(R"(^( {31}Time: )[ \d]\d \. [ \d]\d \. [ \d]\d$)");
    static const std::regex cpu(
        R"(^( CPU-time since program start:) {0,2}\d+(  hours) {0,4}\d+(  minutes) {0,6}\d+\.\d\d(  seconds)$)");
    std::istringstream in(listing);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        line = std::regex_replace(line, date, "$1dd . mm . yy");
        line = std::regex_replace(line, time, "$1hh . mm . ss");
        const bool report = line.rfind(" CPU-time since program start:", 0) == 0;
        line = std::regex_replace(line, cpu, "$1  h$2    m$3   s.ss$4");
        out += line + "\n";
        if (report) break;
    }
    return out;
}

}  // namespace

TEST(EndToEndSetup, Silicon222WithCopper) {
    const fs::path e2e = fs::path(ZELKA_SOURCE_DIR) / "tests" / "e2e";
    const fs::path dir = fs::path(testing::TempDir()) / "zelka-e2e-setup";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path listing = dir / "listing";
    const std::string cmd = "cd '" + dir.string() + "' && '" + ZELKA_BINARY + "' < '" +
                            (e2e / "setup_si222-cu.job").string() + "' > '" + listing.string() + "'";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(rc != -1 && WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 0);
    EXPECT_EQ(setup_part(slurp(listing)), slurp(e2e / "setup_si222-cu.lis"));
}
