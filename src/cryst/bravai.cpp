// Lattice-centring expansion of the atom list.
//
// The operator lists of the space-group table leave out the centring
// translations; the copies of the atoms added here put them in, so that the
// structure-factor sum over the operator list covers the whole cell.
#include "cryst/bravai.hpp"

#include <cstddef>
#include <vector>

namespace zelka {
namespace {

struct Shift {
    float dx, dy, dz;
};

constexpr Shift shift_a[] = {{0.0f, 0.5f, 0.5f}};
constexpr Shift shift_b[] = {{0.5f, 0.0f, 0.5f}};
constexpr Shift shift_c[] = {{0.5f, 0.5f, 0.0f}};
constexpr Shift shift_i[] = {{0.5f, 0.5f, 0.5f}};
// F: C-type, then B-type, then A-type block.
constexpr Shift shift_f[] = {{0.5f, 0.5f, 0.0f}, {0.5f, 0.0f, 0.5f}, {0.0f, 0.5f, 0.5f}};

}  // namespace

void bravai(crystal_model& s, const std::string& sgsym) {
    const Shift* shifts = nullptr;
    int nshift = 0;
    switch (sgsym.empty() ? ' ' : sgsym[0]) {
        case 'A': shifts = shift_a; nshift = 1; break;
        case 'B': shifts = shift_b; nshift = 1; break;
        case 'C': shifts = shift_c; nshift = 1; break;
        case 'I': shifts = shift_i; nshift = 1; break;
        case 'F': shifts = shift_f; nshift = 3; break;
        default: return;  // P, R and anything else: no copies
    }
    std::vector<Atom>& atoms = s.atoms;
    const std::size_t n = atoms.size();
    atoms.reserve(n * static_cast<std::size_t>(nshift + 1));
    for (int b = 0; b < nshift; ++b) {
        const Shift& d = shifts[b];
        for (std::size_t i = 0; i < n; ++i) {
            Atom copy = atoms[i];
            copy.x = {atoms[i].x[0] + d.dx, atoms[i].x[1] + d.dy, atoms[i].x[2] + d.dz};
            atoms.push_back(copy);
        }
    }
}

}  // namespace zelka
