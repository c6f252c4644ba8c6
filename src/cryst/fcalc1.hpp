// Structure factors.
#pragma once
#include "state.hpp"
namespace zelka {
// Modulus fabs (electrons) and phase phi (radians) of F(hkl) at
// s = sin(theta)/lambda; sets s.bsum; on failure sets s.ierr = 1.
void fcalc1(intensity_data& s, int h, int k, int l, float sl, float& fabs, float& phi);
}
