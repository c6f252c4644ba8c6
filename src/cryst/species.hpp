// Atomic species table and scattering-factor look-up.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace zelka {

// Scattering-factor coefficients of a species.  f0(s) at s = sin(theta)/lambda
// is the four-Gaussian fit sum a_i exp(-b_i s^2) + c (International Tables
// Vol. C, Table 6.1.1.4) up to the switch-over value s0, and the high-angle
// fit ln f0 = h0 + h1 s + h2 s^2/10 + h3 s^3/100 (Table 6.1.1.5) beyond it.
struct form_factor {
    float a1 = 0, b1 = 0, a2 = 0, b2 = 0, a3 = 0, b3 = 0, a4 = 0, b4 = 0, c = 0;  // a_i, c electrons; b_i Angstrom^2
    float h0 = 0, h1 = 0, h2 = 0, h3 = 0;  // high-angle fit of ln f0
    float s0 = 0;                          // switch-over sin(theta)/lambda (1/Angstrom)
};

// One row of the species table (International Tables Vol. C, Tables
// 6.1.1.4, 6.1.1.5 and 4.2.6.8).
struct species_row {
    char sym[5];     // chemical symbol, 4 characters blank-padded
    int z;           // atomic number
    float gauss[9];  // a1 b1 a2 b2 a3 b3 a4 b4 c
    float high[4];   // h0 h1 h2 h3
    float s0;        // sin(theta)/lambda up to which the Gaussian fit is used
    float disp[6];   // f'(Cu) f''(Cu) f'(Mo) f''(Mo) f'(Ag) f''(Ag)

    form_factor coefficients() const {
        return {gauss[0], gauss[1], gauss[2], gauss[3], gauss[4], gauss[5], gauss[6], gauss[7], gauss[8],
                high[0],  high[1],  high[2],  high[3],  s0};
    }
};

// The 211 rows in search order.
std::span<const species_row> species_rows();

// The row whose symbol equals the first four characters of sym (blank-padded
// when shorter); the comparison is exact (case and blanks count).  nullptr
// when no row has that symbol.
const species_row* find_species(std::string_view sym);

// f0 of the coefficients at sl = sin(theta)/lambda as the scattering-factor
// table of the crystal report has it: the four-Gaussian fit below s0, the
// high-angle fit from s0 on.
float f0(const form_factor& c, float sl);

// What the look-up gives a species of the job.
struct species_lookup {
    int z = 0;              // atomic number
    form_factor coef;       // scattering-factor coefficients
    bool tabulated = false; // Cu, Mo or Ag radiation: f', f'' from the table
    float fp = 0, fpp = 0;  // those f', f''
};

// Looks up the chemical symbol sym (4 characters) for the radiation code radc
// ("Cu", "Mo", "Ag" tabulate f' and f''; any other code keeps those of the
// job).  None for a symbol the table does not have.
std::optional<species_lookup> upform(std::string_view sym, std::string_view radc);

}  // namespace zelka
