// libFuzzer harness: the input is a whole job file.  The run goes through
// the job reader, the crystal set-up, the simulation and the plot; files
// named by the job land in a scratch directory (names with '/' fail to
// open), which also holds a small CAD-4 file "scan.dat" and a list file
// "scan.obs" that a job may name as its measured file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cases.hpp"
#include "sandbox.hpp"

namespace {

// Text placed at 1-based columns of a line.
std::string at(std::string line, std::size_t col, const std::string& v) {
    if (line.size() < col - 1 + v.size()) line.resize(col - 1 + v.size(), ' ');
    line.replace(col - 1, v.size(), v);
    return line;
}

// A CAD-4 file with one psi-scan record of 2 2 2 and one reference record.
std::string cad4_file() {
    const std::string hkl222 = at(at(at("", 11, "    2"), 16, "    2"), 21, "    2");
    std::string r = at(at(at(at(at(at(hkl222, 31, "**"), 33, "   0.00"), 40, "   2"), 44, "   10."), 50, "  1200."),
                       57, "   12.") + "\n";
    r += at("", 11, "  14.221") + "\n";
    const std::string profile = at(at(at(at("", 12, "  12  12  12"), 25, "  12  12  12"), 38, "  13  13  13"), 51,
                                   "  13  13  13");
    for (int i = 0; i < 8; ++i) r += profile + "\n";
    const std::string hkl400 = at(at(at("", 11, "    4"), 16, "    0"), 21, "    0");
    r += at(at(at(at(at(at(hkl400, 27, "I"), 31, "**"), 41, "  2"), 44, "  100."), 50, " 60000."), 57, "  120.") + "\n";
    r += at("", 11, "  34.560") + "\n";
    for (int i = 0; i < 8; ++i) r += at("", 12, "   0   0   0") + "\n";
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string job(reinterpret_cast<const char*>(data), size);
    if (zfuzz::too_heavy(job)) return -1;  // -1: not added to the corpus
    static const std::string cad4 = cad4_file();
    static const std::string list = "2 2 2 14.221 0.0 150.\n4 0 0 34.56 0.0 741.6\n";
    const auto o = zfuzz::run(job, {{"scan.dat", cad4}, {"scan.obs", list}});
    zfuzz::check(job, o);
    return 0;
}
