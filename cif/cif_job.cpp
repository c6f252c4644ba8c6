// zelka-cif: writes a ZELKA job file from a CIF structure and a few options.
//
// The CIF is read with gemmi (its CIF parser and small-structure reader);
// the symmetry is compared with the program's own space-group table, the
// chemical species with its species table, so that the job file is read by
// zelka exactly as written here.
#include "cif_job.hpp"

#include <gemmi/cif.hpp>
#include <gemmi/fprime.hpp>
#include <gemmi/smcif.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "cif_symmetry.hpp"
#include "cryst/species.hpp"

namespace zelka::cifjob {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHcEv = 12398.4198;       // h c in eV Angstrom (E = hc / lambda)
constexpr double kSiteTolerance = 0.05;    // Angstrom: an image this close is the same site

// A message for unusable input; run() writes it and returns kBadInput.
struct Failure {
    std::string message;
};
[[noreturn]] void fail(const std::string& message) { throw Failure{message}; }

// ------------------------------------------------------------------ number text
bool parse_real(const std::string& text, double& v) {
    if (text.empty()) return false;
    char* end = nullptr;
    v = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(v);
}

bool parse_int(const std::string& text, int& v) {
    const char* first = text.data();
    if (!text.empty() && text[0] == '+') ++first;
    const auto [p, ec] = std::from_chars(first, text.data() + text.size(), v);
    return ec == std::errc() && p == text.data() + text.size() && first != p;
}

// Fixed-point text with at most `decimals` decimals, trailing zeros removed
// but a decimal point always kept ("90.0", "0.125"), so that every real of
// the job file reads as a real.
std::string real(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.push_back('0');
    }
    if (s == "-0.0") s = "0.0";
    return s;
}

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::string w;
    for (char ch : text) {
        if (ch == ' ' || ch == '\t' || ch == ',') {
            if (!w.empty()) words.push_back(w);
            w.clear();
        } else {
            w.push_back(ch);
        }
    }
    if (!w.empty()) words.push_back(w);
    return words;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// ------------------------------------------------------------------ options
struct Radiation {
    std::string line;  // job-file line 4
    std::string radc;  // "Cu", "Mo", "Ag" or "dl"
    int isyn = 0;
    double lambda = 0;  // wavelength used for f', f'' and the Ewald test
    std::string label;  // for the default title
};

struct Options {
    std::string cif;
    bool help = false;
    bool have_hkl = false;
    int h = 0, k = 0, l = 0;
    bool have_radiation = false;
    Radiation rad;
    double psia = -30, psie = 30, steps = 10;
    int nnn = 0;
    double drumin = 10, pmax = 0;
    double psi1 = -1, psi2 = 1;
    std::string plot, title;
    bool have_plot = false, have_title = false;
    double divp = 0.1, divn = 0.1, radius = 100, block = 10, mosaic = 0.01;
    std::string block_name;
    bool neutral = false;
};

Radiation parse_radiation(const std::vector<std::string>& words) {
    Radiation r;
    if (words.empty()) fail("--radiation needs a value: Cu, Mo, Ag, six numbers or a synchrotron line");
    if (words.size() == 1) {
        std::string w = words[0];
        for (char& ch : w) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        static const std::map<std::string, std::pair<std::string, double>> tubes{
            {"cu", {"Cu", 1.540598}}, {"mo", {"Mo", 0.7093}}, {"ag", {"Ag", 0.55942}}};
        const auto it = tubes.find(w);
        if (it == tubes.end()) {
            fail("--radiation " + words[0] +
                 ": expected Cu, Mo, Ag, six numbers (lambda1 dl/l1 weight1 lambda2 dl/l2 weight2) or "
                 "a synchrotron line (1|2 lambda amono h k l fmono)");
        }
        r.radc = r.line = it->second.first;
        r.lambda = it->second.second;
        r.label = it->second.first + " K-alpha";
        return r;
    }
    std::vector<double> v(words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!parse_real(words[i], v[i])) fail("--radiation: \"" + words[i] + "\" is not a number");
    r.radc = "dl";
    if (words.size() == 7 && (words[0] == "1" || words[0] == "2")) {
        int isyn = 0, hm = 0, km = 0, lm = 0;
        if (!parse_int(words[3], hm) || !parse_int(words[4], km) || !parse_int(words[5], lm)) {
            fail("--radiation: h k l of the monochromator reflection must be integers");
        }
        parse_int(words[0], isyn);
        if (!(v[1] > 0) || !(v[2] > 0)) fail("--radiation: wavelength and monochromator constant must be positive");
        if (hm == 0 && km == 0 && lm == 0) fail("--radiation: the monochromator reflection 0 0 0 does not exist");
        const double q = std::sqrt(double(hm) * hm + double(km) * km + double(lm) * lm) / v[2];
        if (v[1] * q * 0.5 > 1) fail("--radiation: the monochromator reflection cannot diffract this wavelength");
        r.isyn = isyn;
        r.lambda = v[1];
        r.line = words[0] + " " + real(v[1], 6) + " " + real(v[2], 6) + " " + std::to_string(hm) + " " +
                 std::to_string(km) + " " + std::to_string(lm) + " " + real(v[6], 4);
        r.label = "synchrotron " + real(v[1], 6) + " A";
    } else if (words.size() == 6) {
        if (!(v[0] > 0) || !(v[3] > 0)) fail("--radiation: the wavelengths must be positive");
        if (v[1] < 0 || v[4] < 0 || v[2] < 0 || v[5] < 0) {
            fail("--radiation: band widths and weights must not be negative");
        }
        r.lambda = std::min(v[0], v[3]);
        // Every number with a decimal point: the line must not begin with
        // "1 " or "2 ", which would select synchrotron radiation.
        for (std::size_t i = 0; i < 6; ++i) r.line += (i ? " " : "") + real(v[i], 6);
        r.label = real(v[0], 6) + "/" + real(v[3], 6) + " A";
    } else {
        fail("--radiation: expected Cu, Mo, Ag, six numbers (lambda1 dl/l1 weight1 lambda2 dl/l2 weight2) "
             "or seven for a synchrotron (1|2 lambda amono h k l fmono), got " +
             std::to_string(words.size()));
    }
    if (r.line.size() > 72) fail("--radiation: the radiation line is longer than 72 characters");
    return r;
}

Options parse_options(const std::vector<std::string>& args) {
    Options o;
    std::size_t i = 0;
    auto is_number = [](const std::string& s) {
        double v;
        return parse_real(s, v);
    };
    auto value = [&](const std::string& opt) -> const std::string& {
        if (i + 1 >= args.size()) fail(opt + " needs a value");
        return args[++i];
    };
    auto number = [&](const std::string& opt) {
        const std::string& t = value(opt);
        double v;
        if (!parse_real(t, v)) fail(opt + ": \"" + t + "\" is not a number");
        return v;
    };
    auto integer = [&](const std::string& opt) {
        const std::string& t = value(opt);
        int v;
        if (!parse_int(t, v)) fail(opt + ": \"" + t + "\" is not an integer");
        return v;
    };
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--hkl") {
            o.h = integer(a);
            o.k = integer(a);
            o.l = integer(a);
            o.have_hkl = true;
        } else if (a == "--radiation") {
            std::vector<std::string> words = split_words(value(a));
            while (i + 1 < args.size() && is_number(args[i + 1]) && !(words.size() == 1 && !is_number(words[0]))) {
                for (const auto& w : split_words(args[++i])) words.push_back(w);
            }
            o.rad = parse_radiation(words);
            o.have_radiation = true;
        } else if (a == "--psi") {
            o.psia = number(a);
            o.psie = number(a);
        } else if (a == "--steps") {
            o.steps = number(a);
        } else if (a == "--nnn") {
            o.nnn = integer(a);
        } else if (a == "--drumin") {
            o.drumin = number(a);
        } else if (a == "--pmax") {
            o.pmax = number(a);
        } else if (a == "--average") {
            o.psi1 = number(a);
            o.psi2 = number(a);
        } else if (a == "--plot") {
            o.plot = value(a);
            o.have_plot = true;
        } else if (a == "--title") {
            o.title = value(a);
            o.have_title = true;
        } else if (a == "--divergence") {
            o.divp = o.divn = number(a);
            if (i + 1 < args.size() && is_number(args[i + 1])) o.divn = number(a);
        } else if (a == "--radius") {
            o.radius = number(a);
        } else if (a == "--block") {
            o.block = number(a);
        } else if (a == "--mosaic") {
            o.mosaic = number(a);
        } else if (a == "--block-name") {
            o.block_name = value(a);
        } else if (a == "--neutral") {
            o.neutral = true;
        } else if (a.size() > 1 && a[0] == '-') {
            fail("unknown option " + a + " (see --help)");
        } else if (o.cif.empty()) {
            o.cif = a;
        } else {
            fail("only one CIF can be given (\"" + o.cif + "\" and \"" + a + "\")");
        }
    }
    if (o.help) return o;
    if (o.cif.empty()) fail("no CIF named (see --help)");
    if (!o.have_hkl) fail("--hkl H K L is required: the primary reflection");
    if (o.h == 0 && o.k == 0 && o.l == 0) fail("--hkl 0 0 0 is not a reflection");
    if (!o.have_radiation) fail("--radiation is required (Cu, Mo, Ag, six numbers or a synchrotron line)");
    if (!(o.psia < o.psie)) fail("--psi: the start must be below the end");
    if (o.rad.isyn == 0) {
        if (o.psia < -180 || o.psie > 180) fail("--psi: the range must lie within -180 to 180");
    } else if (!((o.psia >= 0 && o.psie <= 360) || (o.psia >= -180 && o.psie <= 180))) {
        fail("--psi: the range must lie within 0 to 360 or -180 to 180");
    }
    if (o.steps == 0) fail("--steps must not be 0");
    if ((o.psie - o.psia) * std::fabs(o.steps) > 1.0e6) fail("--steps: more than a million scan steps");
    if (o.divp < 0 || o.divn < 0) fail("--divergence must not be negative");
    if (!(o.radius > 0)) fail("--radius must be positive");
    if (!(o.block > 0)) fail("--block must be positive");
    if (o.mosaic < 0) fail("--mosaic must not be negative");
    return o;
}

// ------------------------------------------------------------------ CIF pieces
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

CifSymmetry read_symmetry(gemmi::cif::Block& block, std::ostream& err) {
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
        err << "zelka-cif: note: the CIF lists no symmetry operators; they are taken from " << what << "\n";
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

// Species symbol of the program's table for a CIF type symbol.
struct Species {
    std::string symbol;  // as in the species table, without padding
    int z = 0;
};

std::set<std::string> table_symbols() {
    std::set<std::string> names;
    for (const species_row& r : species_rows()) names.insert(trim(std::string(r.sym, 4)));
    return names;
}

Species species_for(const std::string& type_symbol, const std::string& label, bool neutral) {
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
        fail("site " + label + ": the type symbol \"" + t + "\" names no chemical element");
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
    if (neutral) charge = 0;
    Species sp;
    sp.z = el.atomic_number();
    std::string name = el.elem == gemmi::El::D ? "H" : el.name();
    if (charge == 0) {
        sp.symbol = name == "Si" ? "Siv" : name;  // silicon's neutral row is "Siv"
    } else {
        sp.symbol = name + std::to_string(std::abs(charge)) + (charge > 0 ? "+" : "-");
    }
    static const std::set<std::string> known = table_symbols();
    if (!known.count(sp.symbol)) {
        std::string rows;
        for (const species_row& r : species_rows()) {
            const std::string s = trim(std::string(r.sym, 4));
            if (r.z == sp.z) rows += (rows.empty() ? "" : ", ") + s;
        }
        std::string msg = "site " + label + " (type \"" + t + "\"): the species table has no row \"" + sp.symbol + "\"";
        if (rows.empty()) {
            msg += "; it has no row for element " + name + " at all";
        } else {
            msg += "; its rows for " + name + " are: " + rows;
            if (charge != 0) msg += " (--neutral writes neutral atoms)";
        }
        fail(msg);
    }
    return sp;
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

std::string file_stem(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    return name;
}

// ------------------------------------------------------------------ the job
std::string make_job(const Options& o, std::ostream& err) {
    {
        std::ifstream probe(o.cif);
        if (!probe) fail("cannot open " + o.cif);
    }
    gemmi::cif::Document doc;
    try {
        doc = gemmi::cif::read_file(o.cif);
    } catch (const std::exception& e) {
        fail("cannot read the CIF " + o.cif + ": " + e.what());
    }
    gemmi::cif::Block& block = const_cast<gemmi::cif::Block&>(select_block(doc, o.block_name));
    const std::array<double, 6> cp = read_cell(block);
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
    const CifSymmetry cs = read_symmetry(block, err);
    const std::vector<SymOp> full = closure(cs.listed);
    if (full.empty()) fail("the symmetry operators of the CIF do not form a space group (more than 192 operators)");
    {
        std::set<SymOp> distinct(cs.listed.begin(), cs.listed.end());
        if (distinct.size() < full.size()) {
            err << "zelka-cif: note: the " << distinct.size() << " operators of the CIF generate a group of "
                << full.size() << "; the whole group is used\n";
        }
    }
    const JobSymmetry js = choose_symmetry(full);
    if (js.kind == JobSymmetry::too_large) {
        fail("the space group of the CIF is in a setting that the table does not hold, and an explicit operator "
             "list would need " + std::to_string(js.needed_ns) +
             " operators (ns <= 24); transform the structure to a standard setting first");
    }
    if (js.kind == JobSymmetry::explicit_block) {
        for (const SymOp& op : js.ops)
            for (int v : op.r)
                if (v < -1 || v > 1) fail("the symmetry operator " + triplet(op) + " cannot be written (coefficients 0, +1, -1)");
        err << "zelka-cif: note: the operators of the CIF are not those of a table row; an explicit list of "
            << js.ops.size() << " operators is written";
        if (js.centring.size() == 2) err << ", and the centring copy of every atom";
        if (js.centring.size() > 2) err << ", and the " << js.centring.size() - 1 << " centring copies of every atom";
        err << "\n";
    }
    if (js.kind == JobSymmetry::table && js.shift != std::array<int, 3>{0, 0, 0}) {
        err << "zelka-cif: note: the origin is moved by (" << real(js.shift[0] / 24.0, 6) << ", "
            << real(js.shift[1] / 24.0, 6) << ", " << real(js.shift[2] / 24.0, 6)
            << ") to the setting of table row " << js.nsg << " (" << trim(js.symbol)
            << "); the coordinates are written in that setting\n";
    }

    // Metric tensors.
    const double ca = std::cos(cp[3] * kPi / 180), cb = std::cos(cp[4] * kPi / 180), cg = std::cos(cp[5] * kPi / 180);
    const std::array<double, 9> metric{cp[0] * cp[0],      cp[0] * cp[1] * cg, cp[0] * cp[2] * cb,
                                       cp[0] * cp[1] * cg, cp[1] * cp[1],      cp[1] * cp[2] * ca,
                                       cp[0] * cp[2] * cb, cp[1] * cp[2] * ca, cp[2] * cp[2]};
    const double as = cell.ar, bs = cell.br, cs_ = cell.cr;
    const double gs12 = as * bs * cell.cos_gammar, gs13 = as * cs_ * cell.cos_betar, gs23 = bs * cs_ * cell.cos_alphar;
    const double tpp = 2 * kPi * kPi;

    // Sites.
    struct AtomLine {
        int species;
        double occ;
        std::array<double, 3> x;
        std::array<double, 6> beta;
    };
    std::vector<AtomLine> atoms;
    std::vector<Species> species;
    const auto bmap = aniso_b(block);
    const auto mults = site_multiplicities(block);
    for (const auto& site : st.sites) {
        const std::array<double, 3> x0{site.fract.x, site.fract.y, site.fract.z};
        for (double v : x0)
            if (!std::isfinite(v)) fail("site " + site.label + " has no fractional coordinates");
        const Species sp = species_for(site.type_symbol, site.label, o.neutral);
        int isp = 0;
        while (isp < static_cast<int>(species.size()) && species[isp].symbol != sp.symbol) ++isp;
        if (isp == static_cast<int>(species.size())) species.push_back(sp);

        const SiteSymmetry ss = site_symmetry(full, x0, metric, kSiteTolerance);
        const int multiplicity = static_cast<int>(full.size()) / ss.order;
        if (static_cast<int>(full.size()) % ss.order != 0) {
            fail("site " + site.label + " lies too close to a symmetry element to place it");
        }
        if (auto it = mults.find(site.label); it != mults.end() && it->second != multiplicity) {
            err << "zelka-cif: warning: site " << site.label << ": the CIF gives multiplicity " << it->second
                << ", the operators give " << multiplicity << "; " << multiplicity << " is used\n";
        }
        const double occ = site.occ;  // 1 when the CIF gives none
        if (occ <= 0) err << "zelka-cif: warning: site " << site.label << " has occupancy " << occ << "\n";

        AtomLine a;
        a.species = isp + 1;
        a.occ = occ / ss.order;  // site occupancy x site multiplicity / general multiplicity
        for (int j = 0; j < 3; ++j) {
            a.x[j] = ss.x[j];
            if (js.shift[j] != 0) {  // moved origin: back into the cell
                a.x[j] += js.shift[j] / 24.0;
                a.x[j] -= std::floor(a.x[j] + 1e-12);
            }
        }

        std::array<double, 6> u{};  // U11 U22 U33 U12 U13 U23
        bool aniso = false;
        if (site.aniso.nonzero()) {
            u = {site.aniso.u11, site.aniso.u22, site.aniso.u33, site.aniso.u12, site.aniso.u13, site.aniso.u23};
            aniso = true;
        } else if (auto it = bmap.find(site.label); it != bmap.end()) {
            for (int i = 0; i < 6; ++i) u[i] = it->second[i] / (8 * kPi * kPi);
            aniso = true;
        }
        for (double v : u)
            if (!std::isfinite(v)) fail("site " + site.label + ": unreadable displacement parameters");
        if (aniso) {
            a.beta = {tpp * as * as * u[0],  tpp * bs * bs * u[1],  tpp * cs_ * cs_ * u[2],
                      tpp * as * bs * u[3],  tpp * as * cs_ * u[4], tpp * bs * cs_ * u[5]};
        } else {
            const double ui = site.u_iso;  // 0 when the CIF gives none
            if (ui == 0) err << "zelka-cif: warning: site " << site.label << " has no displacement parameters; betas 0\n";
            a.beta = {tpp * ui * as * as, tpp * ui * bs * bs, tpp * ui * cs_ * cs_,
                      tpp * ui * gs12,    tpp * ui * gs13,    tpp * ui * gs23};
        }
        atoms.push_back(a);
    }

    // Centring copies for an explicit operator list.
    const std::size_t nasym = atoms.size();
    if (js.kind == JobSymmetry::explicit_block) {
        for (std::size_t c = 1; c < js.centring.size(); ++c)
            for (std::size_t i = 0; i < nasym; ++i) {
                AtomLine copy = atoms[i];
                for (int j = 0; j < 3; ++j) {
                    copy.x[j] += js.centring[c][j] / 24.0;
                    copy.x[j] -= std::floor(copy.x[j]);
                }
                atoms.push_back(copy);
            }
    }

    // Ewald test of the primary reflection (zelka stops on it).
    const double q = o.h * o.h * as * as + o.k * o.k * bs * bs + o.l * o.l * cs_ * cs_ + 2 * o.h * o.k * gs12 +
                     2 * o.h * o.l * gs13 + 2 * o.k * o.l * gs23;
    if (0.5 * std::sqrt(q) * o.rad.lambda > 1) {
        err << "zelka-cif: warning: the reflection " << o.h << " " << o.k << " " << o.l
            << " lies outside the Ewald sphere of " << real(o.rad.lambda, 6) << " A; zelka will stop on it\n";
    }

    // Title and plot file.
    std::string title = o.have_title ? o.title
                                     : block.name + ": " + std::to_string(o.h) + " " + std::to_string(o.k) + " " +
                                           std::to_string(o.l) + ", " + o.rad.label + " (zelka-cif)";
    for (char& ch : title)
        if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
    if (title.size() > 80) {
        if (o.have_title) err << "zelka-cif: warning: the title is cut to 80 characters\n";
        title.resize(80);
    }
    const std::string plot = o.have_plot ? o.plot : file_stem(o.cif) + ".ps";
    if (trim(plot).empty()) fail("--plot: the plot file needs a name");
    if (plot.size() > 72) fail("--plot: the plot file name is longer than 72 characters");
    if (plot.find_first_of("\n\r") != std::string::npos) fail("--plot: the name holds a line break");

    // The job.
    std::ostringstream job;
    job << title << "\n" << plot << "\n";
    job << real(cp[0], 6) << " " << real(cp[1], 6) << " " << real(cp[2], 6) << " " << real(cp[3], 4) << " "
        << real(cp[4], 4) << " " << real(cp[5], 4) << "\n";
    job << o.rad.line << "\n";
    job << real(o.divp, 6) << " " << real(o.divn, 6) << " " << real(o.radius, 4) << " " << real(o.block, 4) << " "
        << real(o.mosaic, 6) << "\n";
    job << real(o.psia, 4) << " " << real(o.psie, 4) << " " << real(o.steps, 4) << " " << o.nnn << " "
        << real(o.drumin, 6) << " " << real(o.pmax, 6) << "\n";
    job << js.nsg << " " << atoms.size() << " " << species.size() << "\n";
    if (js.kind == JobSymmetry::explicit_block) {
        job << js.icent << " " << js.ops.size() << "\n";
        for (const SymOp& op : js.ops) {
            for (int j = 0; j < 3; ++j) {
                job << (j ? "  " : "") << real(op.t[j] / 24.0, 9);
                for (int m = 0; m < 3; ++m) job << " " << op.r[3 * j + m];
            }
            job << "\n";
        }
    }
    for (const Species& sp : species) {
        double fp = 0, fpp = 0;
        if (o.rad.radc == "dl") {
            if (sp.z > 92) {
                err << "zelka-cif: warning: no f', f'' for " << sp.symbol << " (Z > 92) at this wavelength; 0 written\n";
            } else {
                fp = gemmi::cromer_liberman(sp.z, kHcEv / o.rad.lambda, &fpp);
            }
        }
        char line[64];
        std::snprintf(line, sizeof line, "%-4s%10.4f%10.4f", sp.symbol.c_str(), fp, fpp);
        job << line << "\n";
    }
    for (const AtomLine& a : atoms) {
        job << a.species << " " << real(a.occ, 10);
        for (double v : a.x) job << " " << real(v, 8);
        for (double v : a.beta) job << " " << real(v, 9);
        job << "\n";
    }
    job << o.h << " " << o.k << " " << o.l << " 0.0 0.0 " << real(o.psi1, 4) << " " << real(o.psi2, 4) << "\n";
    return job.str();
}

}  // namespace

std::string usage() {
    return R"(Usage: zelka-cif structure.cif --hkl H K L --radiation R [options] > job

Writes a ZELKA job file for the psi-scan of reflection H K L of the
structure in the CIF: cell, symmetry (the space-group number when the CIF's
operators are those of the program's table for that number, otherwise an
explicit operator list, number 999), chemical species, the atoms of the
asymmetric unit (occupancy = site occupancy x site multiplicity / order of
the space group; U or B converted to the betas of exp(-sum h_i h_j beta_ij)),
and the scan and beam lines from the options.

Required:
  --hkl H K L          primary reflection (integers)
  --radiation R        Cu, Mo or Ag (K-alpha doublet); or six numbers
                       "lambda1 dl/l1 weight1 lambda2 dl/l2 weight2" (other
                       wavelengths); or seven "1|2 lambda amono h k l fmono"
                       (synchrotron, polarisation +1|-1, cubic monochromator).
                       For Cu, Mo and Ag f' and f'' are written as 0 (zelka
                       takes them from its table); otherwise they are the
                       Cromer-Liberman values (gemmi) at the shorter wavelength.

Scan (job line 6):
  --psi A E            psi range in degrees                 (default -30 30)
  --steps N            steps per degree; 0 is refused, a negative number
                       switches the profile synthesis off   (default 10)
  --nnn N              phase shift interval factor          (default 0)
  --drumin D           intensity threshold                  (default 10)
  --pmax P             plot limit, 0 = automatic            (default 0)
  --average P1 P2      psi interval averaged for the primary intensity of a
                       measured scan                        (default -1 1)

Beam and crystal (job line 5):
  --divergence P [N]   divergence parallel [normal], degrees (default 0.1 0.1;
                       one number sets both)
  --radius R           crystal radius, micrometres          (default 100)
  --block R            mosaic block radius, micrometres     (default 10)
  --mosaic M           mosaic spread, degrees               (default 0.01)

Files and text:
  --plot NAME          PostScript plot file (job line 2)    (default: the CIF's
                       name with .ps, in the current directory)
  --title TEXT         job title, at most 80 characters     (default: block
                       name, reflection and radiation)
  --block-name NAME    CIF data block to use (default: the first block with a
                       cell and atom sites)

Species:
  --neutral            ignore the charges of the CIF's type symbols (e.g.
                       "O2-", which the species table does not hold, becomes
                       "O"). Without it, "Fe3+" is written as the ion row
                       "Fe3+"; neutral silicon is the row "Siv".

  --help, -h           this text

Symmetry: the operators are taken from the CIF's operator list, else from its
Hall symbol, H-M symbol or number (a note on stderr says which). A group that
the table holds only in another origin is written in the table's origin (the
coordinates are shifted, a note says by how much) when an explicit list would
need more than 24 operators. Positions within 0.05 A of a special position
are placed on it.

The orientation matrix and a measured-scan file name are not written; append
them to the job by hand. Messages go to stderr; exit status 0 on success, 2
for bad arguments or input (nothing is written to stdout then).
)";
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        const Options o = parse_options(args);
        if (o.help) {
            out << usage();
            return kOk;
        }
        const std::string job = make_job(o, err);
        out << job;
        out.flush();
        return kOk;
    } catch (const Failure& f) {
        err << "zelka-cif: " << f.message << "\n";
        if (args.empty()) err << usage();
    } catch (const std::exception& e) {
        err << "zelka-cif: " << e.what() << "\n";
    }
    return kBadInput;
}

}  // namespace zelka::cifjob
