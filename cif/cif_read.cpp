// zelka-cif, reading stage: a CIF into the structure record (cell,
// symmetry, sites).  gemmi parses the CIF and reads its small-structure
// sites; everything is checked here so that the later stages get a
// structure they can trust.
#include <gemmi/cif.hpp>
#include <gemmi/smcif.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <cmath>
#include <fstream>
#include <map>
#include <ostream>
#include <set>

#include "cif_job.hpp"
#include "cif_text.hpp"

namespace zelka::cifjob {

namespace {

constexpr double kPi = 3.14159265358979323846;

const gemmi::cif::Block& select_block(const gemmi::cif::Document& doc, const std::string& name) {
    if (doc.blocks.empty()) fail("the CIF has no data block");
    if (!name.empty()) {
        for (const auto& b : doc.blocks)
            if (b.name == name) return b;
        std::string names;
        for (const auto& b : doc.blocks) names += " " + b.name;
        fail("no data block \"" + name + "\" (the CIF has:" + names + ")");
    }
    for (auto& b : doc.blocks) {
        auto& mb = const_cast<gemmi::cif::Block&>(b);
        if (b.find_value("_cell_length_a") && mb.find_values("_atom_site_fract_x")) return b;
    }
    for (const auto& b : doc.blocks)
        if (b.find_value("_cell_length_a")) return b;
    return doc.blocks.front();
}

std::array<double, 6> read_cell(const gemmi::cif::Block& block) {
    static const char* tags[6] = {"_cell_length_a", "_cell_length_b", "_cell_length_c",
                                  "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
    std::array<double, 6> c{};
    for (int i = 0; i < 6; ++i) {
        const std::string* v = block.find_value(tags[i]);
        if (v == nullptr || gemmi::cif::is_null(*v)) fail(std::string("the CIF gives no cell: ") + tags[i] + " is missing");
        c[i] = gemmi::cif::as_number(*v);
        if (!std::isfinite(c[i]) || c[i] <= 0 || (i >= 3 && c[i] >= 180)) {
            fail(std::string("the CIF's ") + tags[i] + " (" + *v + ") is not a usable value");
        }
    }
    return c;
}

SymOp from_gemmi(const gemmi::Op& op, const std::string& text) {
    SymOp s;
    for (int j = 0; j < 3; ++j) {
        for (int m = 0; m < 3; ++m) {
            const int r = op.rot[j][m];
            if (r % gemmi::Op::DEN != 0) fail("symmetry operator \"" + text + "\" has a fractional rotation part");
            s.r[3 * j + m] = r / gemmi::Op::DEN;
        }
        static_assert(gemmi::Op::DEN == kDen);
        s.t[j] = op.tran[j];
    }
    return reduced(s);
}

struct CifSymmetry {
    std::vector<SymOp> listed;
    std::string source;  // where the operators came from, for the notes
};

CifSymmetry read_symmetry(gemmi::cif::Block& block, std::ostream& notes) {
    CifSymmetry cs;
    for (const char* tag : {"_space_group_symop_operation_xyz", "_symmetry_equiv_pos_as_xyz",
                            "_space_group_symop.operation_xyz", "_symmetry_equiv.pos_as_xyz"}) {
        gemmi::cif::Column col = block.find_values(tag);
        if (!col || col.length() == 0) continue;
        for (const std::string& raw : col) {
            const std::string text = gemmi::cif::as_string(raw);
            gemmi::Op op;
            try {
                op = gemmi::parse_triplet(text);
            } catch (const std::exception&) {
                fail("cannot read the symmetry operator \"" + text + "\" (" + tag + ")");
            }
            cs.listed.push_back(from_gemmi(op, text));
        }
        cs.source = tag;
        return cs;
    }
    auto from_group = [&](const gemmi::GroupOps& g, const std::string& what) {
        for (const gemmi::Op& op : g.all_ops_sorted()) cs.listed.push_back(from_gemmi(op, op.triplet()));
        cs.source = what;
        note(notes) << "the CIF lists no symmetry operators; they are taken from " << what << "\n";
    };
    for (const char* tag : {"_space_group_name_Hall", "_symmetry_space_group_name_Hall"}) {
        if (const std::string* v = block.find_value(tag)) {
            if (gemmi::cif::is_null(*v)) continue;
            const std::string hall = gemmi::cif::as_string(*v);
            try {
                from_group(gemmi::symops_from_hall(hall.c_str()), "the Hall symbol \"" + hall + "\"");
            } catch (const std::exception& e) {
                fail("cannot read the Hall symbol \"" + hall + "\": " + e.what());
            }
            return cs;
        }
    }
    for (const char* tag : {"_space_group_name_H-M_alt", "_symmetry_space_group_name_H-M"}) {
        if (const std::string* v = block.find_value(tag)) {
            if (gemmi::cif::is_null(*v)) continue;
            const std::string hm = gemmi::cif::as_string(*v);
            const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(hm);
            if (sg == nullptr) fail("the CIF lists no symmetry operators and its symbol \"" + hm + "\" is not known");
            from_group(sg->operations(), "the symbol \"" + hm + "\" (setting " + sg->xhm() + ")");
            return cs;
        }
    }
    for (const char* tag : {"_space_group_IT_number", "_symmetry_Int_Tables_number"}) {
        if (const std::string* v = block.find_value(tag)) {
            int n = 0;
            if (!parse_int(gemmi::cif::as_string(*v), n)) continue;
            const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_number(n);
            if (sg == nullptr) fail("the CIF lists no symmetry operators and its space-group number is not known");
            from_group(sg->operations(), "space group number " + std::to_string(n) + " (setting " + sg->xhm() + ")");
            return cs;
        }
    }
    fail("the CIF gives no symmetry: no operators, no Hall or Hermann-Mauguin symbol, no space-group number");
}

// Element and charge of a CIF type symbol ("Fe3+", "O2-", "Si", "D").
void read_element(const std::string& type_symbol, CifSite& site) {
    const std::string t = trim(type_symbol);
    std::size_t n = 0;
    while (n < t.size() && n < 2 && std::isalpha(static_cast<unsigned char>(t[n]))) ++n;
    gemmi::Element el(gemmi::El::X);
    std::size_t used = 0;
    if (n == 2) {
        el = gemmi::Element(gemmi::find_element(t.substr(0, 2).c_str()));
        used = 2;
    }
    if (el == gemmi::El::X && n >= 1) {
        el = gemmi::Element(gemmi::impl::find_single_letter_element(static_cast<char>(t[0] & ~0x20)));
        used = 1;
    }
    if (el == gemmi::El::X) {
        fail("site " + site.label + ": the type symbol \"" + t + "\" names no chemical element");
    }
    // Charge: "3+", "+3", "+", "2-" after the element.
    int charge = 0;
    const std::string rest = t.substr(used);
    if (!rest.empty()) {
        const char first = rest.front(), last = rest.back();
        std::string digits;
        char sign = 0;
        if (last == '+' || last == '-') {
            sign = last;
            digits = rest.substr(0, rest.size() - 1);
        } else if (first == '+' || first == '-') {
            sign = first;
            digits = rest.substr(1);
        }
        if (sign != 0) {
            int q = 1;
            if (!digits.empty() && !parse_int(digits, q)) q = 0;
            charge = sign == '+' ? q : -q;
        }
    }
    site.type_symbol = t;
    site.element = el.name();
    site.z = el.atomic_number();
    site.charge = charge;
}

// Displacement parameters B_ij of the aniso loop (gemmi reads only U_ij).
std::map<std::string, std::array<double, 6>> aniso_b(gemmi::cif::Block& block) {
    std::map<std::string, std::array<double, 6>> out;
    for (auto row : block.find("_atom_site_aniso_", {"label", "B_11", "B_22", "B_33", "B_12", "B_13", "B_23"})) {
        std::array<double, 6> b{};
        for (int i = 0; i < 6; ++i) b[i] = gemmi::cif::as_number(row[i + 1], 0.0);
        out[row.str(0)] = b;
    }
    return out;
}

std::map<std::string, int> site_multiplicities(gemmi::cif::Block& block) {
    std::map<std::string, int> out;
    for (auto row : block.find("_atom_site_", {"label", "symmetry_multiplicity"})) {
        int m = 0;
        if (row.has2(1) && parse_int(row.str(1), m)) out[row.str(0)] = m;
    }
    return out;
}

}  // namespace

CifStructure read_structure(const std::string& path, const ReadOptions& ro, std::ostream& notes) {
    {
        std::ifstream probe(path);
        if (!probe) fail("cannot open " + path);
    }
    gemmi::cif::Document doc;
    try {
        doc = gemmi::cif::read_file(path);
    } catch (const std::exception& e) {
        fail("cannot read the CIF " + path + ": " + e.what());
    }
    gemmi::cif::Block& block = const_cast<gemmi::cif::Block&>(select_block(doc, ro.block_name));
    CifStructure out;
    out.name = block.name;
    out.cell = read_cell(block);
    const auto& cp = out.cell;
    const gemmi::UnitCell cell(cp[0], cp[1], cp[2], cp[3], cp[4], cp[5]);
    if (!(cell.volume > 0) || !std::isfinite(cell.volume)) fail("the cell angles give no cell (volume 0)");

    gemmi::SmallStructure st = gemmi::make_small_structure_from_block(block);
    if (st.sites.empty()) fail("the CIF block \"" + block.name + "\" lists no atom sites");
    for (const char* tag : {"_atom_site_fract_x", "_atom_site_fract_y", "_atom_site_fract_z"})
        if (!block.find_values(tag)) fail(std::string("the atom sites have no fractional coordinates (") + tag + ")");
    // The reader takes a value that is not a number as "not given"; here it
    // is an error.
    for (const char* tag : {"occupancy", "U_iso_or_equiv", "B_iso_or_equiv"}) {
        for (auto row : block.find("_atom_site_", {"label", tag})) {
            if (row.has2(1) && std::isnan(gemmi::cif::as_number(row[1]))) {
                fail("site " + row.str(0) + ": _atom_site_" + tag + " \"" + row[1] + "\" is not a number");
            }
        }
    }
    for (const char* tag : {"U_11", "U_22", "U_33", "U_12", "U_13", "U_23", "B_11", "B_22", "B_33", "B_12", "B_13",
                            "B_23"}) {
        for (auto row : block.find("_atom_site_aniso_", {"label", tag})) {
            if (row.has2(1) && std::isnan(gemmi::cif::as_number(row[1]))) {
                fail("site " + row.str(0) + ": _atom_site_aniso_" + tag + " \"" + row[1] + "\" is not a number");
            }
        }
    }

    // Symmetry.
    const CifSymmetry cs = read_symmetry(block, notes);
    out.group = closure(cs.listed);
    if (out.group.empty()) fail("the symmetry operators of the CIF do not form a space group (more than 192 operators)");
    {
        std::set<SymOp> distinct(cs.listed.begin(), cs.listed.end());
        if (distinct.size() < out.group.size()) {
            note(notes) << "the " << distinct.size() << " operators of the CIF generate a group of "
                        << out.group.size() << "; the whole group is used\n";
        }
    }

    // Sites.
    const auto bmap = aniso_b(block);
    const auto mults = site_multiplicities(block);
    for (const auto& s : st.sites) {
        CifSite site;
        site.label = s.label;
        site.x = {s.fract.x, s.fract.y, s.fract.z};
        for (double v : site.x)
            if (!std::isfinite(v)) fail("site " + site.label + " has no fractional coordinates");
        read_element(s.type_symbol, site);
        site.occupancy = s.occ;  // 1 when the CIF gives none
        if (s.aniso.nonzero()) {
            site.u = {s.aniso.u11, s.aniso.u22, s.aniso.u33, s.aniso.u12, s.aniso.u13, s.aniso.u23};
            site.aniso = true;
        } else if (auto it = bmap.find(site.label); it != bmap.end()) {
            for (int i = 0; i < 6; ++i) site.u[i] = it->second[i] / (8 * kPi * kPi);
            site.aniso = true;
        }
        site.u_iso = s.u_iso;  // 0 when the CIF gives none
        for (double v : site.u)
            if (!std::isfinite(v)) fail("site " + site.label + ": unreadable displacement parameters");
        if (auto it = mults.find(site.label); it != mults.end()) site.multiplicity = it->second;
        out.sites.push_back(site);
    }
    return out;
}

}  // namespace zelka::cifjob
