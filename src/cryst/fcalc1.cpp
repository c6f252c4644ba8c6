// Structure factors F(hkl) = A + iB of a crystal model: scattering factors
// with f' and f'', anisotropic temperature factors, every symmetry operator,
// the centring copies (already in the atom list) and, for centrosymmetric
// structures, the implied inversion through the origin.
#include "cryst/fcalc1.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "cryst/angles.hpp"
#include "simd/simd.hpp"

namespace zelka {
namespace {

// f0 of the four-Gaussian fit at s^2.
inline float gauss4(const form_factor& c, float s2) {
    return c.a1 * std::exp(-c.b1 * s2) + c.a2 * std::exp(-c.b2 * s2) + c.a3 * std::exp(-c.b3 * s2) +
           c.a4 * std::exp(-c.b4 * s2) + c.c;
}

}  // namespace

StructureFactorCalculator::StructureFactorCalculator(const crystal_model& m)
    : centro_(m.icent == Centrosymmetry::centric), nat_(m.nat()), nsp_(m.nsp()), ns_(std::min(m.ns(), 24)) {
    const std::size_t n = static_cast<std::size_t>(nat_);
    for (int q = 0; q < ns_; ++q) {
        const sym_op& op = m.ops[std::size_t(q)];
        ts_.push_back(op.t);
        std::array<std::array<float, 3>, 3> r;
        for (int j = 0; j < 3; ++j)
            for (int c = 0; c < 3; ++c) r[j][c] = static_cast<float>(op.r[j][c]);
        rs_.push_back(r);
    }
    sp_.resize(n);
    occ_.resize(n);
    for (int c = 0; c < 3; ++c) x_[c].resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Atom& at = m.atoms[i];
        sp_[i] = (at.species >= 0 && at.species < nsp_) ? at.species : -1;
        occ_[i] = at.occupancy;
        for (int c = 0; c < 3; ++c) x_[c][i] = at.x[c];
    }
    // Groups of atoms with bit-identical temperature parameters, numbered
    // in the order of their first atom: atoms that all differ are groups
    // 0, 1, 2, ... themselves.
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    auto less = [&](int a, int b) {
        return std::memcmp(&m.atoms[std::size_t(a)].beta, &m.atoms[std::size_t(b)].beta, sizeof(Atom::beta)) < 0;
    };
    std::stable_sort(order.begin(), order.end(), less);
    grp_.resize(n);
    std::vector<int> sorted_group(n);
    int ng = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const int i = order[j];
        if (j == 0 || less(order[j - 1], i)) ++ng;
        sorted_group[std::size_t(i)] = ng - 1;
    }
    std::vector<int> renumber(std::size_t(ng), -1);
    std::vector<std::array<float, 6>> beta;
    for (std::size_t i = 0; i < n; ++i) {
        int& g = renumber[std::size_t(sorted_group[i])];
        if (g < 0) {
            g = static_cast<int>(beta.size());
            beta.push_back(m.atoms[i].beta);
        }
        grp_[i] = g;
    }
    beta_.assign(beta);
    atom_groups_ = beta.size() == n;
    for (const Species& sp : m.species) {
        f0_.push_back(sp.f0);
        fp_.push_back(sp.fp);
        fpp_.push_back(sp.fpp);
    }
}

fcalc1_work StructureFactorCalculator::work() const {
    fcalc1_work w;
    const std::size_t n = static_cast<std::size_t>(nat_);
    w.tx.resize(beta_.size());
    w.tq.resize(beta_.size());
    w.sumc.resize(n);
    w.sums.resize(n);
    w.ang.resize(n);
    w.cosa.resize(n);
    w.sina.resize(n);
    w.ff.resize(static_cast<std::size_t>(nsp_));
    return w;
}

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
        if (r.phase < -0.001f) r.phase += kTwoPi;
    } else if (B == 0.0f) {
        r.phase = A < 0.0f ? kPi : 0.0f;
    } else {
        r.phase = B > 0.0f ? 1.5707962f : -1.5707962f;  // A = 0: one float step below kHalfPi, as always
    }
    return r;
}

}  // namespace

sf_pair StructureFactorCalculator::compute(fcalc1_work& w, int h, int k, int l, float sl, bool mate) const {
    const int nat = nat_, nsp = nsp_;
    if (w.sumc.size() != std::size_t(nat) || w.ff.size() != std::size_t(nsp) || w.tq.size() != beta_.size())
        w = work();

    // Beyond the range of the scattering-factor fits (a NaN counts as beyond).
    if (!(sl <= 6.0f)) return {};

    const bool centro = centro_;
    float* const sumc = w.sumc.data();
    float* const sums = w.sums.data();
    std::fill_n(sumc, nat, 0.0f);
    std::fill_n(sums, nat, 0.0f);

    const float hf = static_cast<float>(h), kf = static_cast<float>(k), lf = static_cast<float>(l);
    const int ns = ns_;
    index_products prev;
    for (int q = 0; q < ns; ++q) {
        const float t = hf * ts_[q][0] + kf * ts_[q][1] + lf * ts_[q][2];
        // Indices transformed by the operator (exact integers for entries 0, +-1).
        // Their products are formed in double precision, exact for every
        // index that fits 26 bits: a reference reflection of a measured file
        // may carry indices whose squares do not fit a 32-bit integer.
        double hp[3];
        for (int j = 0; j < 3; ++j)
            hp[j] = std::trunc(double(hf * rs_[q][0][j] + kf * rs_[q][1][j] + lf * rs_[q][2][j]));
        const float h1 = static_cast<float>(hp[0]), h2 = static_cast<float>(hp[1]), h3 = static_cast<float>(hp[2]);
        const index_products e{static_cast<float>(hp[0] * hp[0]),     static_cast<float>(hp[1] * hp[1]),
                               static_cast<float>(hp[2] * hp[2]),     static_cast<float>(2 * hp[0] * hp[1]),
                               static_cast<float>(2 * hp[0] * hp[2]), static_cast<float>(2 * hp[1] * hp[2])};
        temperature_factors(beta_, e, q > 0 ? &prev : nullptr, w.tx, w.tq);
        prev = e;
        // The angle of every atom, four at a time (each lane the scalar
        // operations in their order); 6.283185 is one single-precision step
        // below 2 pi, as in the original.
        float* const ang = w.ang.data();
        const float *const x0 = x_[0].data(), *const x1 = x_[1].data(), *const x2 = x_[2].data();
        int i = 0;
        for (; i + 4 <= nat; i += 4)
            simd::store4(ang + i, 6.283185f * (h1 * simd::load4(x0 + i) + h2 * simd::load4(x1 + i) +
                                               h3 * simd::load4(x2 + i) + t));
        for (; i < nat; ++i) ang[i] = 6.283185f * (h1 * x0[i] + h2 * x1[i] + h3 * x2[i] + t);
        // The library's cosf and sinf of every angle, several at a time;
        // their sums with the temperature factors, four atoms at a time.
        const float* const ca = w.cosa.data();
        const float* const tq = w.tq.data();
        const int* const grp = grp_.data();
        const auto factors = [&](int i) -> simd::v4f {
            if (atom_groups_) return simd::load4(tq + i);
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
        const form_factor& c = f0_[n];
        const float f0v = sl <= c.s0 ? gauss4(c, s2)
                                     : std::exp(c.h0 + c.h1 * sl + c.h2 * s2 * 0.1f + c.h3 * (s2 * sl) * 0.01f);
        const float f = f0v + fp_[n];
        w.ff[n] = f < 0.0f ? 0.0f : f;
    }

    float A = 0, B = 0;
    for (int i = 0; i < nat; ++i) {
        const int n = sp_[i];
        if (n < 0) continue;
        const float f = w.ff[n], f2 = fpp_[n], p = occ_[i];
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
        const int n = sp_[i];
        if (n < 0) continue;
        const float f = w.ff[n], f2 = fpp_[n], p = occ_[i];
        const float ms = 0.0f - sums[i];
        A2 += (f * sumc[i] - f2 * ms) * p;
        B2 += (f2 * sumc[i] + f * ms) * p;
    }
    r.minus = from_parts(A2, B2);
    return r;
}


sf_value fcalc1(const StructureFactorCalculator& c, fcalc1_work& w, int h, int k, int l, float sl) {
    return c.compute(w, h, k, l, sl, false).plus;
}

sf_pair fcalc1_pair(const StructureFactorCalculator& c, fcalc1_work& w, int h, int k, int l, float sl) {
    return c.compute(w, h, k, l, sl, true);
}

}  // namespace zelka
