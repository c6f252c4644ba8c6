// Lattice-centring expansion of the atom list.
//
// The operator lists of the space-group table leave out the centring
// translations; the copies of the atoms added here put them in, so that the
// structure-factor sum over the operator list covers the whole cell.
#include "cryst/bravai.hpp"

#include <cstddef>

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

template <class V>
void ensure_size(V& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
}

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
    const int n = s.nat;
    if (n <= 0) return;

    // The job reader sizes the arrays for four times the input atoms; a
    // state built otherwise still gets room for the copies.
    const std::size_t need = static_cast<std::size_t>(n) * static_cast<std::size_t>(nshift + 1);
    ensure_size(s.xa, need);
    ensure_size(s.bt, need);
    ensure_size(s.afact, need);
    ensure_size(s.fnr, need);

    for (int b = 0; b < nshift; ++b) {
        const Shift& d = shifts[b];
        for (int i = 0; i < n; ++i) {
            const std::size_t c = static_cast<std::size_t>((b + 1) * n + i);
            s.xa[c] = {s.xa[i][0] + d.dx, s.xa[i][1] + d.dy, s.xa[i][2] + d.dz};
            s.bt[c] = s.bt[i];
            s.afact[c] = s.afact[i];
            s.fnr[c] = s.fnr[i];
        }
    }
    s.nat = n * (nshift + 1);
}

}  // namespace zelka
