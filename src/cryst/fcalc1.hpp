// Structure factors.
#pragma once
#include "state.hpp"
namespace zelka {
// Modulus fabs (electrons) and phase phi (radians) of F(hkl) at
// s = sin(theta)/lambda; sets s.bsum; on failure sets s.ierr = 1.
void fcalc1(intensity_data& s, int h, int k, int l, float sl, float& fabs, float& phi);

// Scattering factor f0 (without f', f'') of species n (1-based) at
// sl = sin(theta)/lambda, from s.formfa[n-1]: the four-Gaussian fit for
// sl below the switch-over value formfa[13], the high-angle form
// exp(h0 + h1 sl + 0.1 h2 sl^2 + 0.01 h3 sl^3) from the switch-over on.
// This is the rule of the scattering-factor table in the crystal report.
// A species number without coefficients gives 0.
float f0(const intensity_data& s, int n, float sl);
}
