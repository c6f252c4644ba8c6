// zelka-cif: job file for ZELKA from a CIF (see --help).
#include <iostream>
#include <string>
#include <vector>

#include "cif_job.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return zelka::cifjob::run(args, std::cout, std::cerr);
}
