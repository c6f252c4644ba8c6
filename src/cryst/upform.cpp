// Atomic species table and scattering-factor look-up.
#include "cryst/upform.hpp"
#include <cstring>
#include <string_view>
#include "run/listing.hpp"
namespace zelka {
namespace {
#include "cryst/tables/species.inc"
}  // namespace

std::span<const species_row> species_rows() { return species_table; }

void upform(intensity_data& s, const std::string& sym, int n, int& nz) {
    // The symbol is a text(4) field: compare exactly four characters.
    std::string key = sym.substr(0, 4);
    key.resize(4, ' ');

    const species_row* row = nullptr;
    for (const species_row& r : species_table)
        if (std::memcmp(r.sym, key.data(), 4) == 0) {
            row = &r;
            break;
        }
    if (row == nullptr) {
        put(s, " The chemical symbol: " + key + " does not correspond to an atom/ion name");
        put(s, " given in the Table 6.1.1.4 of the International Tables for Crystallography,");
        put(s, " Vol. C, p. 500 - 502");
        s.ierr = 1;
        return;
    }
    if (n < 1) {
        put(s, " Species number out of range in the species look-up");
        s.ierr = 1;
        return;
    }

    // Species arrays are sized by the caller; grow them if a caller did not.
    const std::size_t need = static_cast<std::size_t>(n);
    if (s.nor.size() < need) s.nor.resize(need, 0);
    if (s.formfa.size() < need) s.formfa.resize(need, {});
    if (s.fjs.size() < need) s.fjs.resize(need, 0.0f);
    if (s.fj2s.size() < need) s.fj2s.resize(need, 0.0f);

    const std::size_t i = need - 1;
    nz = row->z;
    s.nor[i] = row->z;
    std::array<float, 14>& f = s.formfa[i];
    for (int j = 0; j < 9; ++j) f[j] = row->gauss[j];
    for (int j = 0; j < 4; ++j) f[9 + j] = row->high[j];
    f[13] = row->s0;

    // Tabulated dispersion corrections replace those of the job file for
    // the three tube lines; any other radiation keeps the job-file values.
    const std::string_view radc = std::string_view(s.radc).substr(0, 2);
    int line = -1;
    if (radc == "Cu")
        line = 0;
    else if (radc == "Mo")
        line = 1;
    else if (radc == "Ag")
        line = 2;
    if (line >= 0) {
        s.fjs[i] = row->disp[2 * line];
        s.fj2s[i] = row->disp[2 * line + 1];
    }
}
}  // namespace zelka
