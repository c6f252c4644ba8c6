// Atomic species table and scattering-factor look-up.
#include "cryst/species.hpp"

#include <cmath>
#include <cstring>
#include <string>


namespace zelka {
namespace {
#include "cryst/tables/species.inc"
}  // namespace

std::span<const species_row> species_rows() { return species_table; }

// Scans the table in order, so the first matching row wins; the returned pointer refers to the
// table's own row, not a copy.
const species_row* find_species(std::string_view sym) {
    // Blank-filled and without a terminator, hence memcmp over exactly four bytes: "C" is compared
    // as "C" plus three blanks.
    char key[4] = {' ', ' ', ' ', ' '};
    std::memcpy(key, sym.data(), std::min<std::size_t>(sym.size(), 4));
    for (const species_row& r : species_table)
        if (std::memcmp(r.sym, key, 4) == 0) return &r;
    return nullptr;
}

float f0(const form_factor& c, float sl) {
    const float s2 = sl * sl;
    // The comparison is strict, so sl equal to s0 already takes the high-angle fit.
    if (sl < c.s0)
        return c.a1 * std::exp(-c.b1 * s2) + c.a2 * std::exp(-c.b2 * s2) + c.a3 * std::exp(-c.b3 * s2) +
               c.a4 * std::exp(-c.b4 * s2) + c.c;
    return std::exp(c.h0 + c.h1 * sl + 0.1f * c.h2 * s2 + 0.01f * c.h3 * (s2 * sl));
}

std::optional<species_lookup> upform(std::string_view sym, std::string_view radc) {
    std::string key(sym.substr(0, std::min<std::size_t>(sym.size(), 4)));
    key.resize(4, ' ');
    const species_row* row = find_species(key);
    if (row == nullptr) return std::nullopt;
    species_lookup r;
    r.z = row->z;
    r.coef = row->coefficients();
    // Tabulated dispersion corrections replace those of the job file for
    // the three tube lines; any other radiation keeps the job-file values.
    const std::string_view code = radc.substr(0, std::min<std::size_t>(radc.size(), 2));
    // Index of the f', f'' pair in disp, -1 for none: Mo gives 1 and so reads disp[2] and disp[3].
    int line = -1;
    if (code == "Cu")
        line = 0;
    else if (code == "Mo")
        line = 1;
    else if (code == "Ag")
        line = 2;
    // Otherwise fp and fpp stay 0 with tabulated false, which marks them as unset rather than as
    // zero corrections.
    if (line >= 0) {
        r.tabulated = true;
        r.fp = row->disp[2 * line];
        r.fpp = row->disp[2 * line + 1];
    }
    return r;
}

}  // namespace zelka
