// ZELKA: simulation of multiple diffraction in psi-scans (Renninger scans).
// The job file named on the command line or on standard input, the listing
// on standard output (see cli.hpp).
#include <iostream>

#include "cli.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return zelka::cli::run_program(argc, argv);
}
