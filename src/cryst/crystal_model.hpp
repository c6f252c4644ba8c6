// The crystal model: symmetry operators, the atom list with its centring
// copies, and the species with their scattering-factor coefficients.  The
// structure factors, the centring expansion and the cell contents work on it.
//
// Arrays that the documentation numbers from 1 are stored 0-based: species
// n lives at index n-1, atom j at j-1, operator k at k-1.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "cryst/species.hpp"

namespace zelka {

struct crystal_model {
    // symmetry
    int nsg = 0;                               // space-group number (above 230: operator block)
    std::string sgsym = std::string(30, ' ');  // space-group symbol, text(30)
    int ilatt = 1;                             // lattice points per cell (1, 2, 4)
    int ns = 0;                                // symmetry operators, 1..24
    int icent = 0;                             // 1 centrosymmetric (inversion implied), 2 not
    float ts[24][3] = {};                      // ts[k][j]: shift of new coordinate j, operator k (cell fractions)
    float rs[24][3][3] = {};                   // rs[k][j][m]: coefficient of old coord m in new coord j

    // atoms (the job's atoms, then their centring copies)
    int nat = 0;                               // number of atoms
    std::vector<std::array<float, 3>> xa;      // fractional coordinates x, y, z (room for 4*nat)
    std::vector<std::array<float, 6>> bt;      // beta11 beta22 beta33 beta12 beta13 beta23 (exp(-sum h_i h_j beta_ij))
    std::vector<float> afact;                  // occupancy x site multiplicity / general multiplicity
    std::vector<float> fnr;                    // species number as written (its integer part counts)

    // species
    int nsp = 0;                               // number of species
    std::vector<std::string> atn;              // chemical symbols, text(4)
    std::vector<int> nor;                      // atomic number of each species
    std::vector<float> anz;                    // atoms per cell of each species: sum of (ilatt/icent) 2 ns afact over its atoms
    std::vector<form_factor> formfa;           // scattering-factor coefficients (a_i, c electrons; b_i Angstrom^2)
    std::vector<float> fjs;                    // f' (electrons)
    std::vector<float> fj2s;                   // f'' (electrons)
    std::vector<std::array<float, 121>> ff;    // f0 table of the crystal report (electrons), s = 0, 0.05, ... 5.95
};

}  // namespace zelka
