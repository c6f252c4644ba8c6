// CIF -> zelka-cif -> job file -> zelka: the whole chain with the programs
// as a user runs them.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The static is filled at the first call only, so all tests in one process share one directory and
// may rely on files placed there earlier.
fs::path scratch() {
    static const fs::path dir = [] {
        fs::path p = fs::path(testing::TempDir()) / ("zelka-test-cif-e2e-" + std::to_string(getpid()));  // ctest runs tests as parallel processes
        fs::create_directories(p);
        return p;
    }();
    return dir;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so checks on the
// result cannot tell the two apart.
std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// std::system returns a wait status, not the exit code; it is decoded here, and -1 stands for a
// command that did not exit normally.
int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes keep blanks and special characters in paths from the shell; the text itself must
// hold no single quote.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

struct Chain {
    const char* cif;
    // Goes into the command line unquoted so that the shell splits it into arguments; a value with
    // blanks, such as a list of wavelengths, carries its own quotes.
    const char* options;
    const char* expect;  // a line of the crystal report
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Chain;
// failures then show the CIF name.
void PrintTo(const Chain& c, std::ostream* os) { *os << c.cif; }

class CifToZelka : public testing::TestWithParam<Chain> {};

TEST_P(CifToZelka, JobIsReadAndTheRunCompletes) {
    const Chain& c = GetParam();
    const std::string stem = fs::path(c.cif).stem().string();
    const fs::path job = scratch() / (stem + ".job"), lis = scratch() / (stem + ".lis"),
                   err = scratch() / (stem + ".err"), plot = scratch() / (stem + ".ps");
    const std::string cif = std::string(ZELKA_SOURCE_DIR) + "/tests/cif/" + c.cif;
    // Every case copies the file, so without overwrite_existing the second case in one process
    // would throw.
    fs::copy_file(std::string(ZELKA_SOURCE_DIR) + "/examples/si222-cu-measured.dat", scratch() / "si222-cu-measured.dat",
                  fs::copy_options::overwrite_existing);
    // Fatal on failure, since without a job the second program has nothing to read.
    ASSERT_EQ(shell(quoted(ZELKA_CIF_BINARY) + " " + quoted(cif) + " " + c.options + " --plot " +
                    quoted(plot.string()) + " > " + quoted(job.string()) + " 2> " + quoted(err.string())),
              0)
        << read_file(err);
    // The cd makes the relative name given with --measured refer to the copy in the scratch
    // directory.
    const int status = shell("cd " + quoted(scratch().string()) + " && " + quoted(ZELKA_BINARY) + " < " +
                             quoted(job.string()) + " > " + quoted(lis.string()));
    const std::string listing = read_file(lis);
    EXPECT_EQ(listing.find("read-error"), std::string::npos) << listing;
    EXPECT_NE(listing.find(c.expect), std::string::npos) << listing;
    EXPECT_EQ(status, 0) << listing;
    EXPECT_TRUE(fs::exists(plot));
}

// The expected lines are compared with their padding. The counts are atoms per cell: corundum in
// the hexagonal cell has 6 Al2O3, hence 18 O, and in the rhombohedral cell 2 Al2O3, hence 4 Al.
INSTANTIATE_TEST_SUITE_P(
    Structures, CifToZelka,
    testing::Values(Chain{"si.cif", "--hkl 2 2 2 --radiation Cu", " Siv :  8 atoms with atomic number 14"},
                    Chain{"nacl.cif", "--hkl 2 0 0 --radiation '1.5 0.0003 1.0 1.6 0.0003 0.5' --steps 5",
                          " Cl1-:  4 atoms with atomic number 17"},
                    Chain{"zro2_p1121a.cif", "--hkl 0 1 1 --radiation Mo --psi -10 10",
                          " O   :  8 atoms with atomic number  8"},
                    Chain{"corundum.cif", "--hkl 1 0 4 --radiation Cu", " O   : 18 atoms with atomic number  8"},
                    // symbol only: origin choice and axes decided by the file
                    Chain{"spinel_origin2.cif", "--hkl 2 2 0 --radiation Cu", " O1- : 32 atoms with atomic number  8"},
                    Chain{"corundum_rh.cif", "--hkl 2 1 0 --radiation Cu", " Al3+:  4 atoms with atomic number 13"},
                    // with the orientation matrix and the CAD-4 file of the example (copied beside the job)
                    Chain{"si.cif",
                          "--hkl 2 2 2 --radiation Cu --ub 0.184131 0 0 0 0.184131 0 0 0 0.184131 --measured "
                          "si222-cu-measured.dat",
                          "Maximum measured intensity - background"}));

TEST(CifToZelka, MissingFileGivesStatusTwoAndNoJob) {
    const fs::path job = scratch() / "missing.job", err = scratch() / "missing.err";
    EXPECT_EQ(shell(quoted(ZELKA_CIF_BINARY) + " /nonexistent.cif --hkl 1 1 1 --radiation Cu > " +
                    quoted(job.string()) + " 2> " + quoted(err.string())),
              2);
    // The shell creates the job file through the redirection even on failure, so it must be empty.
    EXPECT_EQ(read_file(job), "");
    EXPECT_NE(read_file(err).find("zelka-cif: cannot open /nonexistent.cif"), std::string::npos);
}

}  // namespace
