// Structure factors F(hkl) = A + iB of a crystal model.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "cryst/crystal_model.hpp"

namespace zelka {

// The betas of the groups of atoms with equal betas, one array per
// coefficient: b[0..5] = beta11, beta22, beta33, beta12, beta13, beta23.
struct group_betas {
    std::vector<float> b[6];
    // Every group has beta11 = beta22 and no cross terms (isotropic atoms
    // of a tetragonal cell): the exponents do not change when an operator
    // only exchanges h'^2 and k'^2.
    bool axial = false;
    std::size_t size() const { return b[0].size(); }
    void assign(std::span<const std::array<float, 6>> beta);
};

// F of one reflection: modulus, phase (radians, 0 .. 2 pi, near 0 also
// slightly negative), real and imaginary part.
struct sf_value {
    float f = 0, phase = 0, a = 0, b = 0;
};

// F(h) and its Friedel mate F(-h).
struct sf_pair {
    sf_value plus, minus;
};

// Work storage of fcalc1: the per-atom and per-group sums of one
// reflection.  Made by StructureFactorCalculator::work() before the
// calls, so that a call allocates nothing; one per thread.
struct fcalc1_work {
    std::vector<float> tx, tq;                 // exponent and temperature factor per group
    std::vector<float> sumc, sums, ff;         // per-atom sums, per-species f
    std::vector<float> ang, cosa, sina;        // per-atom angle, its cosine and sine, of one operator
};

// What the structure factors of a crystal model need, arranged once for
// the sums (in the manner of cctbx's structure_factors::direct, built from
// a const model): the operators, the atoms' coordinates by axis, their
// species and occupancies, the groups of atoms with bit-identical
// temperature parameters (which share their temperature factor; centring
// copies always do), and the species' coefficients.  Atoms whose species
// index names no species are left out of the sum.  Copying the model's
// values, it does not refer to the model afterwards.
class StructureFactorCalculator {
public:
    StructureFactorCalculator() = default;  // no atoms: F = 0
    // May throw std::bad_alloc.
    explicit StructureFactorCalculator(const crystal_model& m);

    // Work storage sized for this calculator (may throw std::bad_alloc).
    fcalc1_work work() const;

    int atoms() const { return nat_; }

    // F(h) and, when mate is set, F(-h) (fcalc1, fcalc1_pair).
    sf_pair compute(fcalc1_work& w, int h, int k, int l, float sl, bool mate) const;

private:
    bool centro_ = false;
    int nat_ = 0, nsp_ = 0, ns_ = 0;
    std::vector<std::array<float, 3>> ts_;                  // translations of the operators
    std::vector<std::array<std::array<float, 3>, 3>> rs_;   // rotations of the operators, as floats
    std::array<std::vector<float>, 3> x_;                   // coordinates by axis
    std::vector<int> sp_;                                   // species index of each atom, -1 = none
    std::vector<float> occ_;                                // occupancy of each atom
    std::vector<int> grp_;                                  // group of each atom, numbered by first atom
    bool atom_groups_ = false;                              // every atom its own group: grp[i] = i
    group_betas beta_;                                      // betas of each group
    std::vector<form_factor> f0_;                           // coefficients of each species
    std::vector<float> fp_, fpp_;                           // f', f'' of each species
};

// F(hkl) at sl = sin(theta)/lambda: scattering factors with f' and f'',
// anisotropic temperature factors, every symmetry operator, the centring
// copies (already in the atom list) and, for a centrosymmetric model, the
// implied inversion through the origin.  Beyond sl = 6 (the range of the
// scattering-factor fits) F is 0.  w is resized when it was not made for c
// (which allocates; the passes make theirs beforehand).
sf_value fcalc1(const StructureFactorCalculator& c, fcalc1_work& w, int h, int k, int l, float sl);

// F(h) and its Friedel mate F(-h) from the same cosine and sine sums (the
// cosine sums are the same for -h, the sine sums change sign; f'' enters
// both as its formula demands).  Each is bit for bit what fcalc1 gives for
// its indices at the same sl.
sf_pair fcalc1_pair(const StructureFactorCalculator& c, fcalc1_work& w, int h, int k, int l, float sl);

// Index products of the temperature factor for the transformed indices
// (h', k', l'): h'^2, k'^2, l'^2, 2h'k', 2h'l', 2k'l'.
struct index_products {
    float e11 = 0, e22 = 0, e33 = 0, e12 = 0, e13 = 0, e23 = 0;
};

// Temperature factors tq[g] = exp(x[g]), x[g] = -(e11 b11 + e22 b22 + e33 b33
// + e12 b12 + e13 b13 + e23 b23), of every group g for the products e of one
// operator.  prev are the products of the operator before (nullptr for the
// first operator of a reflection, when every factor is computed).  A group
// whose exponent is the same number as at the operator before keeps its
// factor (exp(-0) = exp(+0)): with equal products every group, and for
// isotropic atoms also the operators that only exchange indices of equal
// betas or change signs.  x keeps the exponents between the calls.
void temperature_factors(const group_betas& beta, const index_products& e, const index_products* prev,
                         std::span<float> x, std::span<float> tq);

}  // namespace zelka
