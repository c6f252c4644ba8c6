// The crystal model: symmetry operators, the atoms with their centring
// copies, and the species with their scattering-factor coefficients.  The
// structure factors, the centring expansion and the cell contents work on it.
//
// Species, atoms and operators are numbered from 1 in the job and the
// listing and stored from 0: species n lives at index n-1.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "cryst/spacegroup.hpp"
#include "cryst/species.hpp"

namespace zelka {

// Whether the space group holds the inversion: centric (each listed
// operator stands with its inverse, implied) or acentric.
enum class Centrosymmetry { centric, acentric };
// The code of the job file and the space-group table, icent: 1 centric,
// 2 acentric.
constexpr int icent_code(Centrosymmetry c) { return c == Centrosymmetry::centric ? 1 : 2; }
constexpr Centrosymmetry centrosymmetry_of_code(int icent) {
    return icent == 1 ? Centrosymmetry::centric : Centrosymmetry::acentric;
}

// One atom of the model.
struct Atom {
    int species = 0;              // index into the species (0-based)
    float occupancy = 0;          // occupancy x site multiplicity / general multiplicity
    std::array<float, 3> x{};     // fractional coordinates x, y, z
    std::array<float, 6> beta{};  // beta11 beta22 beta33 beta12 beta13 beta23 (exp(-sum h_i h_j beta_ij))
};

// One species (chemical-symbol line) of the model.
struct Species {
    std::string symbol = std::string(4, ' ');  // chemical symbol, text(4)
    int z = 0;                                 // atomic number
    form_factor f0;                            // scattering-factor coefficients (a_i, c electrons; b_i Angstrom^2)
    float fp = 0, fpp = 0;                     // f', f'' (electrons)
    float count = 0;                           // atoms per cell: sum of (ilatt/icent) 2 ns occupancy over its atoms
};

struct crystal_model {
    // symmetry
    int nsg = 0;                               // space-group number (above 230: operator block)
    std::string sgsym = std::string(30, ' ');  // space-group symbol, text(30)
    int ilatt = 1;                             // lattice points per cell (1, 2, 4)
    Centrosymmetry icent = Centrosymmetry::acentric;  // centric: the inversion implied
    std::vector<sym_op> ops;                   // the operators of the list, 1..24

    std::vector<Atom> atoms;                   // the job's atoms, then their centring copies
    std::vector<Species> species;

    int ns() const { return static_cast<int>(ops.size()); }
    int nat() const { return static_cast<int>(atoms.size()); }
    int nsp() const { return static_cast<int>(species.size()); }
};

}  // namespace zelka
