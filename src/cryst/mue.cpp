// Linear absorption coefficient and density of the cell contents.
//
// Mass absorption coefficients from Victoreen's formula with the element
// constants of International Tables for X-ray Crystallography Vol. III
// (1962), p. 157ff, plus the Klein-Nishina cross section for incoherent
// scattering.
#include <algorithm>
#include <cmath>

#include "cryst/mue.hpp"

namespace zelka {
namespace {

// One wavelength range: C lambda^3 - D lambda^4 (cm^2/g) for wavelengths
// below the edge e (angstrom) and above the previous range's edge.
// e = 0: the element has no such range.
struct VictoreenRange {
    float c, d, e;
};
struct VictoreenRow {
    VictoreenRange r[5];
    float a;  // atomic weight (g/mol)
};

#include "cryst/tables/victoreen.inc"

constexpr int kZmaxVictoreen = 83;
constexpr int kZmaxWeight = 98;

// Klein-Nishina cross section per electron times Avogadro's number
// (cm^2/mol) at wavelength wl (angstrom).  The bracket is a difference of
// terms of order 1/k that cancel to about 4/3 for small k: in single
// precision it loses almost every digit at the wavelengths of X-ray
// diffraction (-0.9 % at Cu K-alpha, +7 % at 3 A, negative beyond 11 A), so
// it is evaluated in double precision and the result rounded.
float klein_nishina(float wl) {
    const double k = 0.024262113 / wl;  // Compton wavelength / lambda
    const double l = std::log(1.0 + 2.0 * k);
    const double q = 1.0 + 2.0 * k;
    return static_cast<float>(0.30044827 * (l / (2.0 * k) - (1.0 + 3.0 * k) / (q * q) +
                                            ((1.0 + k) / (k * k)) * (2.0 * (1.0 + k) / q - l / k)));
}

// Photoelectric plus coherent part C lambda^3 - D lambda^4 of element z.
// The ranges are bounded by the absorption edges.  A wavelength exactly on
// an edge belongs to the range below it (the short-wavelength side, where
// the shell already absorbs); a wavelength beyond the last tabulated edge
// uses the last range of the element.  The formula is not used where it
// turns negative.
float victoreen_part(const VictoreenRow& row, float wl) {
    int use = -1;
    float lower = 0;
    for (int k = 0; k < 5; ++k) {
        const VictoreenRange& r = row.r[k];
        if (r.e <= 0) continue;
        use = k;
        if (wl > lower && wl <= r.e) break;
        lower = r.e;
    }
    if (use < 0) return 0;
    const VictoreenRange& r = row.r[use];
    const float wl3 = wl * wl * wl;
    const float v = r.c * wl3 - r.d * wl3 * wl;
    return v > 0 ? v : 0.0f;
}

float atomic_weight(int z) {
    if (z >= 1 && z <= kZmaxVictoreen) return victoreen_table[z - 1].a;
    if (z > kZmaxVictoreen && z <= kZmaxWeight) return atomic_weight_84_98[z - kZmaxVictoreen - 1];
    return 0;
}

}  // namespace

bool has_absorption_constants(int z) { return z >= 1 && z <= kZmaxVictoreen; }

mue_result mue(std::span<const int> nor, std::span<const float> anz, float wl, float vol) {
    const bool wl_ok = wl > 0 && std::isfinite(wl);
    const float sigma = wl_ok ? klein_nishina(wl) : 0.0f;
    bool unknown = false;
    float m = 0, p = 0;
    const std::size_t nn = std::min(nor.size(), anz.size());
    for (std::size_t n = 0; n < nn; ++n) {
        const int z = nor[n];
        const float a = atomic_weight(z);
        m += a * anz[n];
        if (!has_absorption_constants(z)) {
            unknown = true;
            continue;
        }
        const VictoreenRow& row = victoreen_table[z - 1];
        const float mu_rho = (wl_ok ? victoreen_part(row, wl) : 0.0f) + sigma * z / a;
        p += a * mu_rho * anz[n] * 0.16604207f;
    }
    const bool vol_ok = vol > 0 && std::isfinite(vol);
    mue_result r;
    r.amu = (unknown || !wl_ok || !vol_ok) ? 1.0f : 10.0f * p / vol;
    r.dens = vol_ok ? 10.0f * m / (6.0225701f * vol) : 0.0f;
    return r;
}

}  // namespace zelka
