// ZELKA: simulation of multiple diffraction in psi-scans (Renninger scans).
// Job file on standard input, listing on standard output.
#include <iostream>
#include <memory>

#include "run/zelka.hpp"

int main() {
    std::ios::sync_with_stdio(false);
    auto s = std::make_unique<zelka::intensity_data>();
    s->iin = &std::cin;
    s->iout = &std::cout;
    return zelka::zelka(*s);
}
