// zelka-cif, atom-line stage: the structure record into the crystal part of
// the job.  The symmetry is compared with the program's own space-group
// table, the chemical species with its species table, so that the job file
// is read by zelka exactly as written here.
#include "cif_job.hpp"

#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>

#include "cif_symmetry.hpp"
#include "cif_text.hpp"
#include "cryst/species.hpp"

namespace zelka::cifjob {

namespace {

// Turns a structure that has already been read into the species and atom lines of a job. The
// symmetry is chosen first, because its kind, origin shift and centring vectors decide how the
// coordinates are written. Each site is then matched to a species row and placed in the full
// group, which gives its position and its weight, and its displacement parameters are converted to
// betas. An explicit operator list needs a last pass that repeats the finished atom lines for the
// centring. Input that cannot be written stops through fail; lesser matters go to the notes
// stream.
constexpr double kPi = 3.14159265358979323846;

// The table's symbols are four characters wide and padded with blanks; trimming lets them be
// compared with the unpadded text of row_symbol.
std::set<std::string> table_symbols() {
    std::set<std::string> names;
    for (const species_row& r : species_rows()) names.insert(trim(std::string(r.sym, 4)));
    return names;
}

// The digit is written even for a single charge: K with +1 gives "K1+", O with -2 gives "O2-".
std::string row_symbol(const std::string& element, int charge) {
    if (charge == 0) return element == "Si" ? "Siv" : element;  // silicon's neutral row is "Siv"
    return element + std::to_string(std::abs(charge)) + (charge > 0 ? "+" : "-");
}

// Species of the program's table for the element and charge of a site.  An
// ion the table lacks falls back to the row of the same element with the
// nearest charge of the same sign, else the neutral atom (of equally near
// charges the smaller); the first site of that species gets a note.
Species species_for(const CifSite& site, bool neutral, std::set<std::string>& noted, std::ostream& notes) {
    const int charge = neutral ? 0 : site.charge;
    // Deuterium scatters X-rays with the same single electron as hydrogen, so it is looked up
    // under H.
    const std::string name = site.element == "D" ? "H" : site.element;
    Species sp;
    sp.z = site.z;
    sp.symbol = row_symbol(name, charge);
    static const std::set<std::string> known = table_symbols();
    if (known.count(sp.symbol)) return sp;
    std::string rows;
    for (const species_row& r : species_rows()) {
        const std::string s = trim(std::string(r.sym, 4));
        if (r.z == sp.z) rows += (rows.empty() ? "" : ", ") + s;
    }
    if (rows.empty()) {
        fail("site " + site.label + " (type \"" + site.type_symbol + "\"): the species table has no row \"" + sp.symbol +
             "\"; it has no row for element " + name + " at all");
    }
    const std::string wanted = sp.symbol;
    // Each distance d is tried towards zero first and then away from it, so the smaller of two
    // equally near charges wins. For +4 the order is 3, 5, 2, 6, 1, 7, 0, 8; the charge 0 is the
    // neutral row.
    for (int d = 1; d <= std::abs(charge); ++d) {
        const int q = charge > 0 ? charge - d : charge + d;
        const int farther = charge > 0 ? charge + d : charge - d;
        if (known.count(row_symbol(name, q))) {
            sp.symbol = row_symbol(name, q);
            break;
        }
        if (known.count(row_symbol(name, farther))) {
            sp.symbol = row_symbol(name, farther);
            break;
        }
    }
    if (noted.insert(wanted).second) {
        note(notes) << "the species table has no row \"" << wanted << "\" (site " << site.label << "); \"" << sp.symbol
                    << "\" is written, the " << (sp.symbol == row_symbol(name, 0) ? "neutral atom" : "nearest charge")
                    << " of " << name << " that it holds (its rows for " << name << ": " << rows << ")\n";
    }
    return sp;
}

}  // namespace

JobCrystal crystal_lines(const CifStructure& st, bool neutral, std::ostream& notes) {
    JobCrystal jc;
    jc.name = st.name;
    jc.cell = st.cell;
    const auto& cp = st.cell;

    const JobSymmetry js = choose_symmetry(st.group);
    if (js.kind == JobSymmetry::too_large) {
        fail("the space group of the CIF is in a setting that the table does not hold, and an explicit operator "
             "list would need " + std::to_string(js.needed_ns) +
             " operators (ns <= 24); transform the structure to a standard setting first");
    }
    if (js.kind == JobSymmetry::explicit_block) {
        // Coefficients are stored multiplied by kDen, so the range -kDen to kDen stands for -1 to
        // +1.
        for (const Op& op : js.ops)
            for (const auto& row : op.rot)
                for (int v : row)
                    if (v < -kDen || v > kDen) fail("the symmetry operator " + triplet(op) + " cannot be written (coefficients 0, +1, -1)");
        note(notes) << "the operators of the CIF are not those of a table row; an explicit list of " << js.ops.size()
                    << " operators is written";
        if (js.centring.size() == 2) notes << ", and the centring copy of every atom";
        if (js.centring.size() > 2) notes << ", and the " << js.centring.size() - 1 << " centring copies of every atom";
        notes << "\n";
    }
    if (js.kind == JobSymmetry::table && js.shift != std::array<int, 3>{0, 0, 0}) {
        // Shifts are held in 24ths of a cell edge: a component of 3 is printed as 0.125.
        note(notes) << "the origin is moved by (" << real(js.shift[0] / 24.0, 6) << ", " << real(js.shift[1] / 24.0, 6)
                    << ", " << real(js.shift[2] / 24.0, 6) << ") to the setting of table row " << js.nsg << " ("
                    << trim(js.symbol) << "); the coordinates are written in that setting\n";
    }
    jc.symmetry = js;

    // Metric tensors.
    const std::array<double, 9> metric = metric_tensor(cp);
    const gemmi::UnitCell cell(cp[0], cp[1], cp[2], cp[3], cp[4], cp[5]);
    const double as = cell.ar, bs = cell.br, cs_ = cell.cr;
    // Off-diagonal elements of the reciprocal metric tensor; they vanish where the reciprocal axes
    // are at right angles.
    const double gs12 = as * bs * cell.cos_gammar, gs13 = as * cs_ * cell.cos_betar, gs23 = bs * cs_ * cell.cos_alphar;
    // The factor 2 pi^2 turns U into beta: beta_ij = 2 pi^2 a*_i a*_j U_ij.
    const double tpp = 2 * kPi * kPi;

    const std::vector<Op>& full = st.group;
    std::set<std::string> noted;
    for (const CifSite& site : st.sites) {
        const Species sp = species_for(site, neutral, noted, notes);
        int isp = 0;
        while (isp < static_cast<int>(jc.species.size()) && jc.species[isp].symbol != sp.symbol) ++isp;
        if (isp == static_cast<int>(jc.species.size())) jc.species.push_back(sp);

        const SiteSymmetry ss =
            site_symmetry(full, site.x, metric, site.as_written ? kAsWrittenTolerance : kSiteTolerance);
        // A true site symmetry is a subgroup, so its order divides that of the group. A remainder
        // means that the tolerance has gathered images that form no subgroup, and the occupancy
        // below would have no meaning.
        if (static_cast<int>(full.size()) % ss.order != 0) {
            fail("site " + site.label + " lies too close to a symmetry element to place it");
        }
        const double occ = site.occupancy;
        if (occ <= 0) warning(notes) << "site " << site.label << " has occupancy " << occ << "\n";

        AtomLine a;
        a.species = isp + 1;
        // The sum over all operators counts an atom on a special position once per operator that
        // fixes it. In a group of 192, a full site of order 24 has multiplicity 8 and gets 8/192 =
        // 1/24.
        a.occ = occ / ss.order;  // site occupancy x site multiplicity / general multiplicity
        for (int j = 0; j < 3; ++j) {
            a.x[j] = ss.x[j];
            if (js.shift[j] != 0) {  // moved origin: back into the cell
                a.x[j] += js.shift[j] / 24.0;
                // The small allowance keeps rounding noise at the origin: -1e-13 stays as it is,
                // where a plain floor would move it to almost 1.
                a.x[j] -= std::floor(a.x[j] + 1e-12);
            }
        }
        if (site.aniso) {
            const auto& u = site.u;
            a.beta = {tpp * as * as * u[0],  tpp * bs * bs * u[1],  tpp * cs_ * cs_ * u[2],
                      tpp * as * bs * u[3],  tpp * as * cs_ * u[4], tpp * bs * cs_ * u[5]};
        } else {
            // An isotropic U takes the shape of the reciprocal metric, so in an oblique cell the
            // mixed betas are not zero.
            const double ui = site.u_iso;
            if (ui == 0) warning(notes) << "site " << site.label << " has no displacement parameters; betas 0\n";
            a.beta = {tpp * ui * as * as, tpp * ui * bs * bs, tpp * ui * cs_ * cs_,
                      tpp * ui * gs12,    tpp * ui * gs13,    tpp * ui * gs23};
        }
        jc.atoms.push_back(a);
    }

    // Centring copies for an explicit operator list.
    const std::size_t nasym = jc.atoms.size();
    if (js.kind == JobSymmetry::explicit_block) {
        // The first centring vector stands for the atoms already written, so copying starts at 1.
        // With four vectors and 5 atoms the list grows to 20 lines; nasym was fixed beforehand, so
        // copies are not copied again.
        for (std::size_t c = 1; c < js.centring.size(); ++c)
            for (std::size_t i = 0; i < nasym; ++i) {
                AtomLine copy = jc.atoms[i];
                for (int j = 0; j < 3; ++j) {
                    copy.x[j] += js.centring[c][j] / 24.0;
                    copy.x[j] -= std::floor(copy.x[j]);
                }
                jc.atoms.push_back(copy);
            }
    }
    return jc;
}

}  // namespace zelka::cifjob
