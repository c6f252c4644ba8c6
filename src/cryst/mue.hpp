// Absorption coefficient, density and sphere absorption factor.
#pragma once
#include <span>
namespace zelka {

// Linear absorption coefficient and density of the cell contents.
struct mue_result {
    float amu = 1;  // linear absorption coefficient (cm^-1); 1 when it cannot be calculated
    float dens = 0; // density (g/cm^3)
};
// The cell holds anz[n] atoms of atomic number nor[n] (the shorter of the
// two spans counts); wl is the wavelength (Angstrom), vol the cell volume
// (Angstrom^3).  An atomic number without absorption constants (see
// has_absorption_constants) leaves amu at 1.
mue_result mue(std::span<const int> nor, std::span<const float> anz, float wl, float vol);
// True for the atomic numbers whose mass absorption constants are known (1..83).
bool has_absorption_constants(int z);

// Absorption factor A* (>= 1) of a sphere for mu*R = amur (< 31.5) and
// Bragg angle theta in degrees.
float absor1(float amur, float theta);
}  // namespace zelka
