// Atomic species table and scattering-factor look-up.
#pragma once
#include <string>
#include "state.hpp"
namespace zelka {
// Looks up the 4-character symbol sym for species n (1-based): fills
// nor, formfa and, for Cu/Mo/Ag radiation (s.radc), fjs and fj2s; nz gets
// the atomic number.  Unknown symbol: writes the message, s.ierr = 1.
void upform(intensity_data& s, const std::string& sym, int n, int& nz);
}
