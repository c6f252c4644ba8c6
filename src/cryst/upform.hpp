// Atomic species table and scattering-factor look-up.
#pragma once
#include <span>
#include <string>
#include "state.hpp"
namespace zelka {
// One row of the species table (International Tables Vol. C, Tables
// 6.1.1.4, 6.1.1.5 and 4.2.6.8).
struct species_row {
    char sym[5];     // chemical symbol, 4 characters blank-padded
    int z;           // atomic number
    float gauss[9];  // a1 b1 a2 b2 a3 b3 a4 b4 c
    float high[4];   // h0 h1 h2 h3: ln f0 = h0 + h1 s + h2 s^2/10 + h3 s^3/100
    float s0;        // sin(theta)/lambda up to which the Gaussian fit is used
    float disp[6];   // f'(Cu) f''(Cu) f'(Mo) f''(Mo) f'(Ag) f''(Ag)
};

// The 211 rows in search order.
std::span<const species_row> species_rows();

// Looks up the 4-character symbol sym for species n (1-based): fills
// nor, formfa and, for Cu/Mo/Ag radiation (s.radc), fjs and fj2s; nz gets
// the atomic number.  Unknown symbol: writes the message, s.ierr = 1.
void upform(intensity_data& s, const std::string& sym, int n, int& nz);
}
