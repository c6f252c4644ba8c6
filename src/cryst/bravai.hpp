// Lattice-centring expansion of the atom list.
#pragma once
#include <string>
#include "cryst/crystal_model.hpp"
namespace zelka {
// Appends the centring copies selected by the first character of sgsym
// (A, B, C, I, F) to the atom list (the atoms of the job first, then
// each centring block of copies in turn).
void bravai(crystal_model& s, const std::string& sgsym);
}
