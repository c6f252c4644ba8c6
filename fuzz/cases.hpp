// The fixed jobs of the measured-file harnesses and how a fuzz input is
// turned into a run: shared by the harnesses and by the regression test
// (tests/test_robust.cpp), so that a saved input replays the same run.
//
// Input of fuzz_cad4 and fuzz_hasyl4: the first byte selects the variant,
// the rest is the measured file.
//   bit 0: list layout (file name ending in "obs") instead of the
//          diffractometer / beamline layout;
//   bit 1 (beamline layout only): the job's correction constants give
//          M = 0, so that the scan file's "Filter factors" block is used;
//   bit 2 (beamline layout only): the job ends after the reference list,
//          without 999 line and constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zfuzz {

// Silicon 2 2 2, psi -10..10 at 10 steps per degree, with an orientation
// matrix; the measured-file line follows.
inline std::string crystal_part(const char* title, const char* radiation, const char* beam) {
    return std::string(title) + "\n" +
           "fuzz.ps\n"
           "5.4309 5.4309 5.4309 90. 90. 90.\n" +
           radiation + "\n" + beam + "\n" +
           "-10. 10. 10. 0 10. 0.\n"
           "227 1 1\n"
           "Siv     0.2547    0.3302\n"
           "1 0.0416667 0.125 0.125 0.125 0.0039 0.0039 0.0039 0. 0. 0.\n"
           "2 2 2 0. 0. -1. 1.\n"
           "0.184133 0. 0.\n"
           "0. 0.184133 0.\n"
           "0. 0. 0.184133\n";
}

struct ReaderCase {
    std::string job;
    std::string file_name;  // measured file in the working directory
    std::string file;
};

inline ReaderCase cad4_case(const std::uint8_t* data, std::size_t size) {
    const unsigned sel = size > 0 ? data[0] : 0;
    ReaderCase c;
    c.file_name = (sel & 1) ? "scan.obs" : "scan.dat";
    c.job = crystal_part("CAD-4 reader: silicon 2 2 2 with Cu K-alpha", "Cu", "0.1 0.1 100. 10. 0.01") +
            c.file_name + "\n";
    if (size > 0) c.file.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    return c;
}

inline ReaderCase hasyl4_case(const std::uint8_t* data, std::size_t size) {
    const unsigned sel = size > 0 ? data[0] : 0;
    ReaderCase c;
    const bool list = sel & 1;
    c.file_name = list ? "scan.obs" : "scan.dat";
    c.job = crystal_part("Beamline reader: silicon 2 2 2 at 1.2 A", "1 1.2 5.4309 1 1 1 59.6",
                         "0.01 0.01 100. 10. 0.01") +
            c.file_name + "\n";
    if (!list) {
        c.job += "   4   0   0\n   3   1   1\n";
        if (!(sel & 4)) {
            c.job += "999\n";
            c.job += (sel & 2) ? "1. 1. 1. 0. 0. 0. 0. 1.\n" : "2.5 6. 15. 1.e-6 1.e-6 0. 1000. 1.\n";
        }
    }
    if (size > 0) c.file.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    return c;
}

}  // namespace zfuzz
