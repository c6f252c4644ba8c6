// Structure factors F(hkl) = A + iB of a crystal model: scattering factors
// with f' and f'', anisotropic temperature factors, every symmetry operator,
// the centring copies (already in the atom list) and, for centrosymmetric
// structures, the implied inversion through the origin.
#include "cryst/fcalc1.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

#include "simd/simd.hpp"
#include "stop.hpp"

namespace zelka {
namespace {

// f0 of the four-Gaussian fit at s^2.
inline float gauss4(const form_factor& c, float s2) {
    return c.a1 * std::exp(-c.b1 * s2) + c.a2 * std::exp(-c.b2 * s2) + c.a3 * std::exp(-c.b3 * s2) +
           c.a4 * std::exp(-c.b4 * s2) + c.c;
}

// Number of atoms and species that the arrays really hold (a model built by
// hand may declare more than it stores).
int atoms_present(const crystal_model& m) {
    std::size_t n = std::min({m.xa.size(), m.bt.size(), m.afact.size(), m.fnr.size()});
    return m.nat <= 0 ? 0 : static_cast<int>(std::min<std::size_t>(n, static_cast<std::size_t>(m.nat)));
}
int species_present(const crystal_model& m) {
    std::size_t n = std::min({m.formfa.size(), m.fjs.size(), m.fj2s.size()});
    return m.nsp <= 0 ? 0 : static_cast<int>(std::min<std::size_t>(n, static_cast<std::size_t>(m.nsp)));
}

// True when the work storage was built from exactly this atom list.
bool work_current(const fcalc1_work& w, const crystal_model& m, int nat, int nsp) {
    if (w.nat != nat || w.nsp != nsp) return false;
    const std::size_t n = static_cast<std::size_t>(nat);
    return std::memcmp(w.bt.data(), m.bt.data(), n * sizeof(m.bt[0])) == 0 &&
           std::memcmp(w.fnr.data(), m.fnr.data(), n * sizeof(float)) == 0 &&
           std::memcmp(w.xa.data(), m.xa.data(), n * sizeof(m.xa[0])) == 0;
}

// Rebuilds the work storage: species index of every atom (the integer part
// of fnr; atoms without a species 1..nsp are left out of the sum) and groups
// of atoms with bit-identical temperature parameters, which share their
// temperature factor (centring copies always do).  May throw bad_alloc.
void rebuild_work(fcalc1_work& w, const crystal_model& m, int nat, int nsp) {
    w.nat = -1;  // invalid until complete
    const std::size_t n = static_cast<std::size_t>(nat);
    w.bt.assign(m.bt.begin(), m.bt.begin() + nat);
    w.xa.assign(m.xa.begin(), m.xa.begin() + nat);
    w.fnr.assign(m.fnr.begin(), m.fnr.begin() + nat);
    w.sp.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float f = m.fnr[i];
        w.sp[i] = (f >= 1.0f && f < float(nsp) + 1.0f) ? static_cast<int>(f) - 1 : -1;
    }
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    auto less = [&](int a, int b) { return std::memcmp(&m.bt[a], &m.bt[b], sizeof(m.bt[0])) < 0; };
    std::stable_sort(order.begin(), order.end(), less);
    w.grp.resize(n);
    std::vector<int> sorted_group(n);
    int ng = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const int i = order[j];
        if (j == 0 || less(order[j - 1], i)) ++ng;
        sorted_group[std::size_t(i)] = ng - 1;
    }
    // Groups numbered in the order of their first atom: atoms that all
    // differ are groups 0, 1, 2, ... themselves.
    std::vector<int> renumber(std::size_t(ng), -1);
    std::vector<std::array<float, 6>> beta;
    for (std::size_t i = 0; i < n; ++i) {
        int& g = renumber[std::size_t(sorted_group[i])];
        if (g < 0) {
            g = static_cast<int>(beta.size());
            beta.push_back(m.bt[i]);
        }
        w.grp[i] = g;
    }
    w.beta.assign(beta);
    w.atom_groups = beta.size() == n;
    for (int c = 0; c < 3; ++c) {
        w.x[c].resize(n);
        for (std::size_t i = 0; i < n; ++i) w.x[c][i] = m.xa[i][c];
    }
    w.tx.resize(beta.size());
    w.tq.resize(beta.size());
    w.sumc.resize(n);
    w.sums.resize(n);
    w.ang.resize(n);
    w.cosa.resize(n);
    w.sina.resize(n);
    w.ff.resize(static_cast<std::size_t>(nsp));
    w.nat = nat;
    w.nsp = nsp;
}

}  // namespace

void group_betas::assign(std::span<const std::array<float, 6>> beta) {
    for (int c = 0; c < 6; ++c) {
        b[c].resize(beta.size());
        for (std::size_t g = 0; g < beta.size(); ++g) b[c][g] = beta[g][c];
    }
    axial = std::all_of(beta.begin(), beta.end(), [](const std::array<float, 6>& x) {
        return std::memcmp(&x[0], &x[1], sizeof(float)) == 0 && x[3] == 0.0f && x[4] == 0.0f && x[5] == 0.0f;
    });
}

void temperature_factors(const group_betas& beta, const index_products& e, const index_products* prev,
                         std::span<float> x, std::span<float> tq) {
    if (prev != nullptr && e.e11 == prev->e11 && e.e22 == prev->e22 && e.e33 == prev->e33 && e.e12 == prev->e12 &&
        e.e13 == prev->e13 && e.e23 == prev->e23)
        return;  // every exponent as before
    // e11 b + e22 b + e33 b33 (+ zero cross terms, which change at most the
    // sign of a zero) does not depend on the order of e11 and e22.
    if (prev != nullptr && beta.axial && e.e33 == prev->e33 &&
        ((e.e11 == prev->e11 && e.e22 == prev->e22) || (e.e11 == prev->e22 && e.e22 == prev->e11)))
        return;
    const int ng = static_cast<int>(beta.size());
    const float* const b0 = beta.b[0].data();
    const float* const b1 = beta.b[1].data();
    const float* const b2 = beta.b[2].data();
    const float* const b3 = beta.b[3].data();
    const float* const b4 = beta.b[4].data();
    const float* const b5 = beta.b[5].data();
    // The exponents of the groups that changed, their exponentials by one
    // batch call per chunk.
    constexpr int chunk = 64;
    float arg[chunk];
    int grp[chunk];
    int k = 0;
    const auto flush = [&] {
        if (k == 0) return;
        simd::exp(arg, arg, std::size_t(k));
        for (int j = 0; j < k; ++j) tq[grp[j]] = arg[j];
        k = 0;
    };
    // The exponents four groups at a time, each lane the scalar operations
    // in their order.
    const auto exponent = [&](int g) {
        return -(e.e11 * b0[g] + e.e22 * b1[g] + e.e33 * b2[g] + e.e12 * b3[g] + e.e13 * b4[g] + e.e23 * b5[g]);
    };
    const simd::v4f e11 = {e.e11, e.e11, e.e11, e.e11}, e22 = {e.e22, e.e22, e.e22, e.e22},
                    e33 = {e.e33, e.e33, e.e33, e.e33}, e12 = {e.e12, e.e12, e.e12, e.e12},
                    e13 = {e.e13, e.e13, e.e13, e.e13}, e23 = {e.e23, e.e23, e.e23, e.e23};
    for (int g0 = 0; g0 < ng; g0 += chunk) {
        const int n = std::min(chunk, ng - g0);
        float xn[chunk];
        int j = 0;
        for (; j + 4 <= n; j += 4) {
            const int g = g0 + j;
            const simd::v4f v = -(e11 * simd::load4(b0 + g) + e22 * simd::load4(b1 + g) + e33 * simd::load4(b2 + g) +
                                  e12 * simd::load4(b3 + g) + e13 * simd::load4(b4 + g) + e23 * simd::load4(b5 + g));
            simd::store4(xn + j, v);
        }
        for (; j < n; ++j) xn[j] = exponent(g0 + j);
        for (j = 0; j < n; ++j) {
            const int g = g0 + j;
            if (prev != nullptr && xn[j] == x[g]) continue;
            x[g] = xn[j];
            arg[k] = xn[j];
            grp[k++] = g;
        }
        flush();
    }
}

namespace {

// Phase of A + iB as the structure factors report it.
sf_value from_parts(float A, float B) {
    sf_value r;
    r.a = A;
    r.b = B;
    r.f = std::sqrt(A * A + B * B);
    if (A != 0.0f && B != 0.0f) {
        r.phase = std::atan2(B, A);
        if (r.phase < -0.001f) r.phase += 6.2831855f;
    } else if (B == 0.0f) {
        r.phase = A < 0.0f ? 3.1415927f : 0.0f;
    } else {
        r.phase = B > 0.0f ? 1.5707962f : -1.5707962f;  // A = 0
    }
    return r;
}

// F(h) and, when mate is set, F(-h).
sf_pair structure_factors(const crystal_model& m, fcalc1_work& w, int h, int k, int l, float sl, bool mate) {
    const int nat = atoms_present(m);
    const int nsp = species_present(m);
    if (!work_current(w, m, nat, nsp)) {
        try {
            rebuild_work(w, m, nat, nsp);
        } catch (const std::bad_alloc&) {
            w = fcalc1_work{};
            throw Stop{{"", "", " Dynamical array allocation failed", " Number of atoms is to large",
                        " Please contact the author of ZELKA-xx!"}};
        }
    }

    // Beyond the range of the scattering-factor fits (a NaN counts as beyond).
    if (!(sl <= 6.0f)) return {};

    const bool centro = m.icent == 1;
    float* const sumc = w.sumc.data();
    float* const sums = w.sums.data();
    std::fill_n(sumc, nat, 0.0f);
    std::fill_n(sums, nat, 0.0f);

    const float hf = static_cast<float>(h), kf = static_cast<float>(k), lf = static_cast<float>(l);
    const int ns = std::clamp(m.ns, 0, 24);
    index_products prev;
    for (int q = 0; q < ns; ++q) {
        const float t = hf * m.ts[q][0] + kf * m.ts[q][1] + lf * m.ts[q][2];
        // Indices transformed by the operator (exact integers for entries 0, +-1).
        // Their products are formed in double precision, exact for every
        // index that fits 26 bits: a reference reflection of a measured file
        // may carry indices whose squares do not fit a 32-bit integer.
        double hp[3];
        for (int j = 0; j < 3; ++j)
            hp[j] = std::trunc(double(hf * m.rs[q][0][j] + kf * m.rs[q][1][j] + lf * m.rs[q][2][j]));
        const float h1 = static_cast<float>(hp[0]), h2 = static_cast<float>(hp[1]), h3 = static_cast<float>(hp[2]);
        const index_products e{static_cast<float>(hp[0] * hp[0]),     static_cast<float>(hp[1] * hp[1]),
                               static_cast<float>(hp[2] * hp[2]),     static_cast<float>(2 * hp[0] * hp[1]),
                               static_cast<float>(2 * hp[0] * hp[2]), static_cast<float>(2 * hp[1] * hp[2])};
        temperature_factors(w.beta, e, q > 0 ? &prev : nullptr, w.tx, w.tq);
        prev = e;
        // The angle of every atom, four at a time (each lane the scalar
        // operations in their order); 6.283185 is one single-precision step
        // below 2 pi, as in the original.
        float* const ang = w.ang.data();
        const float *const x0 = w.x[0].data(), *const x1 = w.x[1].data(), *const x2 = w.x[2].data();
        int i = 0;
        for (; i + 4 <= nat; i += 4)
            simd::store4(ang + i, 6.283185f * (h1 * simd::load4(x0 + i) + h2 * simd::load4(x1 + i) +
                                               h3 * simd::load4(x2 + i) + t));
        for (; i < nat; ++i) ang[i] = 6.283185f * (h1 * x0[i] + h2 * x1[i] + h3 * x2[i] + t);
        // The library's cosf and sinf of every angle, several at a time;
        // their sums with the temperature factors, four atoms at a time.
        const float* const ca = w.cosa.data();
        const float* const tq = w.tq.data();
        const int* const grp = w.grp.data();
        const auto factors = [&](int i) -> simd::v4f {
            if (w.atom_groups) return simd::load4(tq + i);
            return simd::v4f{tq[grp[i]], tq[grp[i + 1]], tq[grp[i + 2]], tq[grp[i + 3]]};
        };
        if (centro) {
            simd::cos(ang, w.cosa.data(), std::size_t(nat));
            for (i = 0; i + 4 <= nat; i += 4) {
                const simd::v4f T = factors(i);
                simd::store4(sumc + i, simd::load4(sumc + i) + T * simd::load4(ca + i));
            }
            for (; i < nat; ++i) sumc[i] += tq[grp[i]] * ca[i];
        } else {
            simd::sincos(ang, w.sina.data(), w.cosa.data(), std::size_t(nat));
            const float* const sa = w.sina.data();
            for (i = 0; i + 4 <= nat; i += 4) {
                const simd::v4f T = factors(i);
                simd::store4(sumc + i, simd::load4(sumc + i) + T * simd::load4(ca + i));
                simd::store4(sums + i, simd::load4(sums + i) + T * simd::load4(sa + i));
            }
            for (; i < nat; ++i) {
                const float T = tq[grp[i]];
                sumc[i] += T * ca[i];
                sums[i] += T * sa[i];
            }
        }
    }
    if (centro)
        for (int i = 0; i < nat; ++i) sumc[i] *= 2.0f;

    // Scattering factor plus f' of every species; never negative.
    const float s2 = sl * sl;
    for (int n = 0; n < nsp; ++n) {
        const form_factor& c = m.formfa[n];
        const float f0v = sl <= c.s0 ? gauss4(c, s2)
                                     : std::exp(c.h0 + c.h1 * sl + c.h2 * s2 * 0.1f + c.h3 * (s2 * sl) * 0.01f);
        const float f = f0v + m.fjs[n];
        w.ff[n] = f < 0.0f ? 0.0f : f;
    }

    float A = 0, B = 0;
    for (int i = 0; i < nat; ++i) {
        const int n = w.sp[i];
        if (n < 0) continue;
        const float f = w.ff[n], f2 = m.fj2s[n], p = m.afact[i];
        if (centro) {
            A += sumc[i] * p * f;
            B += sumc[i] * p * f2;
        } else {
            A += (f * sumc[i] - f2 * sums[i]) * p;
            B += (f2 * sumc[i] + f * sums[i]) * p;
        }
    }
    sf_pair r;
    r.plus = from_parts(A, B);
    if (!mate) return r;
    if (centro) {  // the same sums, the same F
        r.minus = r.plus;
        return r;
    }
    // For -h every angle changes sign: the cosine sums stay, the sine sums
    // change sign.  A sum of the negated terms is the negated sum, except
    // that it is +0 where the sum is 0: 0 - sums is that number.
    float A2 = 0, B2 = 0;
    for (int i = 0; i < nat; ++i) {
        const int n = w.sp[i];
        if (n < 0) continue;
        const float f = w.ff[n], f2 = m.fj2s[n], p = m.afact[i];
        const float ms = 0.0f - sums[i];
        A2 += (f * sumc[i] - f2 * ms) * p;
        B2 += (f2 * sumc[i] + f * ms) * p;
    }
    r.minus = from_parts(A2, B2);
    return r;
}

}  // namespace

sf_value fcalc1(const crystal_model& m, fcalc1_work& w, int h, int k, int l, float sl) {
    return structure_factors(m, w, h, k, l, sl, false).plus;
}

sf_pair fcalc1_pair(const crystal_model& m, fcalc1_work& w, int h, int k, int l, float sl) {
    return structure_factors(m, w, h, k, l, sl, true);
}

}  // namespace zelka
