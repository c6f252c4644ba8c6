// Structure factors F(hkl) = A + iB of the crystal in the calculation state:
// scattering factors with f' and f'', anisotropic temperature factors, every
// symmetry operator, the centring copies (already in the atom list) and, for
// centrosymmetric structures, the implied inversion through the origin.
#include "cryst/fcalc1.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

#include "run/listing.hpp"

namespace zelka {
namespace {

// f0 of the four-Gaussian fit at s^2.
inline float gauss4(const std::array<float, 14>& c, float s2) {
    return c[0] * std::exp(-c[1] * s2) + c[2] * std::exp(-c[3] * s2) + c[4] * std::exp(-c[5] * s2) +
           c[6] * std::exp(-c[7] * s2) + c[8];
}

// Number of atoms and species that the arrays really hold (a state built by
// hand may declare more than it stores).
int atoms_present(const intensity_data& s) {
    std::size_t n = std::min({s.xa.size(), s.bt.size(), s.afact.size(), s.fnr.size()});
    return s.nat <= 0 ? 0 : static_cast<int>(std::min<std::size_t>(n, static_cast<std::size_t>(s.nat)));
}
int species_present(const intensity_data& s) {
    std::size_t n = std::min({s.formfa.size(), s.fjs.size(), s.fj2s.size()});
    return s.nsp <= 0 ? 0 : static_cast<int>(std::min<std::size_t>(n, static_cast<std::size_t>(s.nsp)));
}

// True when the work storage was built from exactly this atom list.
bool work_current(const intensity_data::fcalc1_work& w, const intensity_data& s, int nat, int nsp) {
    if (w.nat != nat || w.nsp != nsp) return false;
    const std::size_t n = static_cast<std::size_t>(nat);
    return std::memcmp(w.bt.data(), s.bt.data(), n * sizeof(s.bt[0])) == 0 &&
           std::memcmp(w.fnr.data(), s.fnr.data(), n * sizeof(float)) == 0;
}

// Rebuilds the work storage: species index of every atom (the integer part
// of fnr; atoms without a species 1..nsp are left out of the sum) and groups
// of atoms with bit-identical temperature parameters, which share their
// temperature factor (centring copies always do).  May throw bad_alloc.
void rebuild_work(intensity_data::fcalc1_work& w, const intensity_data& s, int nat, int nsp) {
    w.nat = -1;  // invalid until complete
    const std::size_t n = static_cast<std::size_t>(nat);
    w.bt.assign(s.bt.begin(), s.bt.begin() + nat);
    w.fnr.assign(s.fnr.begin(), s.fnr.begin() + nat);
    w.sp.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float f = s.fnr[i];
        w.sp[i] = (f >= 1.0f && f < float(nsp) + 1.0f) ? static_cast<int>(f) - 1 : -1;
    }
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    auto less = [&](int a, int b) { return std::memcmp(&s.bt[a], &s.bt[b], sizeof(s.bt[0])) < 0; };
    std::stable_sort(order.begin(), order.end(), less);
    w.grp.resize(n);
    w.beta.clear();
    for (std::size_t j = 0; j < n; ++j) {
        const int i = order[j];
        if (j == 0 || less(order[j - 1], i)) w.beta.push_back(s.bt[i]);
        w.grp[i] = static_cast<int>(w.beta.size()) - 1;
    }
    w.tq.resize(w.beta.size());
    w.sumc.resize(n);
    w.sums.resize(n);
    w.ff.resize(static_cast<std::size_t>(nsp));
    w.nat = nat;
    w.nsp = nsp;
}

}  // namespace

void fcalc1(intensity_data& s, int h, int k, int l, float sl, float& fabs, float& phi) {
    const int nat = atoms_present(s);
    const int nsp = species_present(s);
    intensity_data::fcalc1_work& w = s.fcw;
    if (!work_current(w, s, nat, nsp)) {
        try {
            rebuild_work(w, s, nat, nsp);
        } catch (const std::bad_alloc&) {
            w = intensity_data::fcalc1_work{};
            put(s, "");
            put(s, "");
            put(s, " Dynamical array allocation failed");
            put(s, " Number of atoms is to large");
            put(s, " Please contact the author of ZELKA-xx!");
            s.ierr = 1;
            return;
        }
    }

    // Beyond the range of the scattering-factor fits (a NaN counts as beyond).
    if (!(sl <= 6.0f)) {
        fabs = 0;
        phi = 0;
        return;
    }

    const bool centro = s.icent == 1;
    float* const sumc = w.sumc.data();
    float* const sums = w.sums.data();
    std::fill_n(sumc, nat, 0.0f);
    std::fill_n(sums, nat, 0.0f);

    const float hf = static_cast<float>(h), kf = static_cast<float>(k), lf = static_cast<float>(l);
    const int ns = std::clamp(s.ns, 0, 24);
    const int ng = static_cast<int>(w.beta.size());
    // Index products of the previous operator.  When they are equal, or the
    // squares are and a group has no cross terms, the exponent is the same
    // number (at most a zero of the other sign, and exp(-0) = exp(+0)), so
    // the group keeps its temperature factor from that operator.
    float p11 = 0, p22 = 0, p33 = 0, p12 = 0, p13 = 0, p23 = 0;
    int n_no_cross = 0;  // groups without cross terms
    for (int g = 0; g < ng; ++g) {
        const std::array<float, 6>& b = w.beta[g];
        n_no_cross += b[3] == 0.0f && b[4] == 0.0f && b[5] == 0.0f;
    }
    const bool no_cross = n_no_cross == ng;
    for (int q = 0; q < ns; ++q) {
        const float t = hf * s.ts[q][0] + kf * s.ts[q][1] + lf * s.ts[q][2];
        // Indices transformed by the operator (exact integers for entries 0, +-1).
        // Their products are formed in double precision, exact for every
        // index that fits 26 bits: a reference reflection of a measured file
        // may carry indices whose squares do not fit a 32-bit integer.
        double hp[3];
        for (int m = 0; m < 3; ++m)
            hp[m] = std::trunc(double(hf * s.rs[q][0][m] + kf * s.rs[q][1][m] + lf * s.rs[q][2][m]));
        const float h1 = static_cast<float>(hp[0]), h2 = static_cast<float>(hp[1]), h3 = static_cast<float>(hp[2]);
        const float e11 = static_cast<float>(hp[0] * hp[0]), e22 = static_cast<float>(hp[1] * hp[1]),
                    e33 = static_cast<float>(hp[2] * hp[2]), e12 = static_cast<float>(2 * hp[0] * hp[1]),
                    e13 = static_cast<float>(2 * hp[0] * hp[2]), e23 = static_cast<float>(2 * hp[1] * hp[2]);
        const bool same_sq = q > 0 && e11 == p11 && e22 == p22 && e33 == p33;
        if (!(same_sq && (no_cross || (e12 == p12 && e13 == p13 && e23 == p23)))) {
            const auto tq = [&](const std::array<float, 6>& b) {
                return std::exp(-(e11 * b[0] + e22 * b[1] + e33 * b[2] + e12 * b[3] + e13 * b[4] + e23 * b[5]));
            };
            if (same_sq && n_no_cross > 0) {
                for (int g = 0; g < ng; ++g) {
                    const std::array<float, 6>& b = w.beta[g];
                    if (!(b[3] == 0.0f && b[4] == 0.0f && b[5] == 0.0f)) w.tq[g] = tq(b);
                }
            } else {
                for (int g = 0; g < ng; ++g) w.tq[g] = tq(w.beta[g]);
            }
        }
        p11 = e11, p22 = e22, p33 = e33, p12 = e12, p13 = e13, p23 = e23;
        // 6.283185 is one single-precision step below 2 pi, as in the original.
        if (centro) {
            for (int i = 0; i < nat; ++i) {
                const std::array<float, 3>& x = s.xa[i];
                const float a = 6.283185f * (h1 * x[0] + h2 * x[1] + h3 * x[2] + t);
                sumc[i] += w.tq[w.grp[i]] * std::cos(a);
            }
        } else {
            for (int i = 0; i < nat; ++i) {
                const std::array<float, 3>& x = s.xa[i];
                const float a = 6.283185f * (h1 * x[0] + h2 * x[1] + h3 * x[2] + t);
                const float T = w.tq[w.grp[i]];
                sumc[i] += T * std::cos(a);
                sums[i] += T * std::sin(a);
            }
        }
    }
    if (centro)
        for (int i = 0; i < nat; ++i) sumc[i] *= 2.0f;

    // Scattering factor plus f' of every species; never negative.
    const float s2 = sl * sl;
    for (int n = 0; n < nsp; ++n) {
        const std::array<float, 14>& c = s.formfa[n];
        const float f0v = sl <= c[13] ? gauss4(c, s2)
                                      : std::exp(c[9] + c[10] * sl + c[11] * s2 * 0.1f + c[12] * (s2 * sl) * 0.01f);
        const float f = f0v + s.fjs[n];
        w.ff[n] = f < 0.0f ? 0.0f : f;
    }

    float A = 0, B = 0;
    for (int i = 0; i < nat; ++i) {
        const int n = w.sp[i];
        if (n < 0) continue;
        const float f = w.ff[n], f2 = s.fj2s[n], p = s.afact[i];
        if (centro) {
            A += sumc[i] * p * f;
            B += sumc[i] * p * f2;
        } else {
            A += (f * sumc[i] - f2 * sums[i]) * p;
            B += (f2 * sumc[i] + f * sums[i]) * p;
        }
    }
    s.bsum = B;

    fabs = std::sqrt(A * A + B * B);
    if (A != 0.0f && B != 0.0f) {
        phi = std::atan2(B, A);
        if (phi < -0.001f) phi += 6.2831855f;
    } else if (B == 0.0f) {
        phi = A < 0.0f ? 3.1415927f : 0.0f;
    } else {
        phi = B > 0.0f ? 1.5707962f : -1.5707962f;  // A = 0
    }
}

float f0(const intensity_data& s, int n, float sl) {
    if (n < 1 || static_cast<std::size_t>(n) > s.formfa.size()) return 0.0f;  // no such species
    const std::array<float, 14>& c = s.formfa[n - 1];
    const float s2 = sl * sl;
    if (sl < c[13]) return gauss4(c, s2);
    return std::exp(c[9] + c[10] * sl + 0.1f * c[11] * s2 + 0.01f * c[12] * (s2 * sl));
}

}  // namespace zelka
