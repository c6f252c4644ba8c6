// zelka-cif, reading stage: a CIF into the structure record (cell,
// symmetry, sites).  gemmi parses the CIF and reads its small-structure
// sites; everything is checked here so that the later stages get a
// structure they can trust: a file is either read as the crystal it
// describes or refused with the reason.
#include <gemmi/cif.hpp>
#include <gemmi/smcif.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "cif_job.hpp"
#include "cif_text.hpp"

namespace zelka::cifjob {

namespace {

#include "wyckoff.inc"

// Reads one data block in a fixed sequence: the document is parsed, a block is chosen, and
// repeated tags, modulated and magnetic structures are dealt with before cell, symmetry and sites
// are taken. A space-group symbol may leave several settings open, so symmetry is carried as a
// list of candidates until the cell's metric, and then the file's own multiplicities, Wyckoff
// letters and formula, single one out. The chosen group is stored in the structure, and the later
// merging and checking of sites depend on it. Refusals leave through fail; smaller doubts become
// notes or warnings.
constexpr double kPi = 3.14159265358979323846;

// The loops of symmetry operators, in the order they are looked for.
constexpr const char* kOperatorTags[] = {"_space_group_symop_operation_xyz", "_symmetry_equiv_pos_as_xyz",
                                         "_space_group_symop.operation_xyz", "_symmetry_equiv.pos_as_xyz"};

// CIF tags are compared without regard to case. The cast to unsigned char is needed because
// tolower is undefined for negative character values.
std::string lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// A string shorter than the prefix compares unequal, so no length test is needed first.
bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// ------------------------------------------------------------------ the document
// Parsed without gemmi's check for repeated tags: a repeated tag that is
// not used here is only a warning (check_repeated_tags).
gemmi::cif::Document read_document(const std::string& path) {
    {
        // Opening the file once beforehand separates a missing file from a malformed one; the
        // stream closes at the end of this scope, before the parser opens the file.
        std::ifstream probe(path);
        if (!probe) fail("cannot open " + path);
    }
    gemmi::cif::Document doc;
    try {
        tao::pegtl::file_input<> in(path);
        doc.source = path;
        gemmi::cif::parse_input(doc, in);
        // This check runs inside the try, so a tag left without a value is reported in the same
        // way as a syntax error.
        gemmi::cif::check_for_missing_values(doc);
    } catch (const std::exception& e) {
        fail("cannot read the CIF " + path + ": " + e.what());
    }
    return doc;
}

// The reference points into doc, which must outlive it. A name that is asked for has to match
// exactly, case included, and nothing else is substituted for it. Without a name the choice falls
// back in steps, down to the first block, so that later checks can report what that block lacks.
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
        // gemmi's find_values is not a const member, hence the cast; the block is only searched
        // here.
        auto& mb = const_cast<gemmi::cif::Block&>(b);
        if (b.find_value("_cell_length_a") && mb.find_values("_atom_site_fract_x")) return b;
    }
    // No block has both a cell and coordinates, so one with a cell is preferred: the later message
    // then concerns the missing sites and not the cell.
    for (const auto& b : doc.blocks)
        if (b.find_value("_cell_length_a")) return b;
    return doc.blocks.front();
}

// Tags this program reads (lower case; a trailing '*' stands for any end).
bool used_tag(const std::string& tag) {
    static const char* used[] = {"_cell_length_*", "_cell_angle_*", "_cell_formula_units_z", "_chemical_formula_sum",
                                 "_space_group*", "_symmetry_*", "_atom_site*", "_parent_space_group*"};
    for (const char* u : used) {
        const std::string p = u;
        // With a star the text before it is a prefix, so "_cell_length_*" accepts
        // "_cell_length_a"; without one the whole tag must be equal.
        if (p.back() == '*' ? starts_with(tag, p.substr(0, p.size() - 1)) : tag == p) return true;
    }
    return false;
}

// A repeated tag matters when this program reads it, since a lookup would silently settle for one
// of the values. Such a tag stops the run, another brings a warning. Pairs and loop columns are
// counted together, so a tag given once in each form is also found.
void check_repeated_tags(const gemmi::cif::Document& doc, const gemmi::cif::Block& block, std::ostream& notes) {
    for (const auto& b : doc.blocks)
        if (&b != &block && b.name == block.name) {
            warning(notes) << "the CIF has more than one data block \"" << block.name << "\"; the first is read\n";
            break;
        }
    std::map<std::string, int> count;
    std::vector<std::string> order;
    auto add = [&](const std::string& tag) {
        // The count is keyed by the lower-case tag, while order keeps the spelling first met and
        // the sequence of the file, which the messages then follow.
        if (count[lower(tag)]++ == 0) order.push_back(tag);
    };
    for (const auto& item : block.items) {
        if (item.type == gemmi::cif::ItemType::Pair) add(item.pair[0]);
        if (item.type == gemmi::cif::ItemType::Loop)
            for (const auto& t : item.loop.tags) add(t);
    }
    for (const std::string& tag : order) {
        const int n = count[lower(tag)];
        if (n < 2) continue;
        if (used_tag(lower(tag))) {
            fail("the tag " + tag + " appears " + std::to_string(n) + " times in data block \"" + block.name +
                 "\"; zelka-cif reads it and cannot tell which is meant");
        }
        warning(notes) << "the tag " << tag << " appears " << n << " times in data block \"" << block.name
                       << "\"; it is not used here\n";
    }
}

// ------------------------------------------------------------------ structures this program cannot take
// The first tag of the block that starts with one of the prefixes (lower case).
std::string tag_starting(const gemmi::cif::Block& block, std::initializer_list<const char*> prefixes) {
    // The search runs in file order, not in the order of the prefixes, so the result is the
    // earliest matching tag of the block, in its original spelling.
    for (const auto& item : block.items) {
        std::vector<std::string> tags;
        if (item.type == gemmi::cif::ItemType::Pair) tags.push_back(item.pair[0]);
        if (item.type == gemmi::cif::ItemType::Loop) tags = item.loop.tags;
        for (const std::string& t : tags)
            for (const char* p : prefixes)
                if (starts_with(lower(t), p)) return t;
    }
    return "";
}

// Operators of the ordinary symmetry loops with a fourth part: "x,y,z,+1"
// (magnetic: time reversal) or "x1,x2,x3,x4" (superspace).
std::string four_part_operator(gemmi::cif::Block& block, bool& superspace) {
    // An ordinary operator "x,y,z" has two commas; three or more mean at least four parts.
    // superspace is set only when such an operator is found, so the caller has to initialise it.
    // The name "x4" marks a fourth coordinate, whereas "x,y,z,+1" leaves superspace false.
    for (const char* tag : kOperatorTags) {
        for (const std::string& raw : block.find_values(tag)) {
            const std::string text = gemmi::cif::as_string(raw);
            if (std::count(text.begin(), text.end(), ',') >= 3) {
                superspace = lower(text).find("x4") != std::string::npos;
                return text;
            }
        }
    }
    return "";
}

// This must run before check_magnetic, which takes a four-part operator as evidence of magnetism
// whatever its fourth part is. Here "x,y,z,+1" passes, and "x1,x2,x3,x4" is refused.
void refuse_modulated(gemmi::cif::Block& block) {
    std::string tag = tag_starting(block, {"_space_group_ssg", "_space_group_symop_ssg", "_space_group_symop.ssg",
                                           "_space_group.ssg", "_cell_wave_vector", "_cell.wave_vector",
                                           "_atom_site_fourier", "_atom_site_displace_fourier",
                                           "_atom_site_occ_fourier"});
    // A modulation dimension of 0 describes an ordinary crystal, so the tag counts only with a
    // positive value, and it is named only when no more telling tag was found.
    if (const std::string* v = block.find_value("_cell_modulation_dimension")) {
        double d = 0;
        if (parse_real(gemmi::cif::as_string(*v), d) && d > 0 && tag.empty()) tag = "_cell_modulation_dimension";
    }
    bool superspace = false;
    const std::string op = four_part_operator(block, superspace);
    if (tag.empty() && superspace) tag = "the operator \"" + op + "\"";
    if (!tag.empty()) {
        fail("the CIF describes a modulated structure (superspace symmetry: " + tag +
             "); zelka-cif writes jobs for three-dimensional periodic structures only (take the average "
             "structure from another program)");
    }
}

// The parent space group a magnetic CIF gives, or empty.
struct Parent {
    std::string symbol, number, transform;
};

// Each item has several spellings. The first one with a real value is taken, and a "?" or "."
// passes the search on to the next tag; an item without a value stays empty.
Parent parent_group(gemmi::cif::Block& block) {
    Parent p;
    auto value = [&](std::initializer_list<const char*> tags) -> std::string {
        for (const char* t : tags)
            if (const std::string* v = block.find_value(t))
                if (!gemmi::cif::is_null(*v)) return trim(gemmi::cif::as_string(*v));
        return "";
    };
    p.symbol = value({"_parent_space_group.name_H-M_alt", "_parent_space_group_name_H-M_alt",
                      "_parent_space_group.name_H-M", "_parent_space_group_name_H-M"});
    p.number = value({"_parent_space_group.IT_number", "_parent_space_group_IT_number"});
    p.transform = value({"_parent_space_group.transform_Pp_abc", "_parent_space_group_transform_Pp_abc"});
    return p;
}

// A missing transformation counts as the identity. Blanks are dropped first, so "a, b, c; 0, 0, 0"
// is accepted, while a changed axis or a shifted origin is not.
bool identity_transform(std::string t) {
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return t.empty() || t == "a,b,c;0,0,0" || t == "a,b,c";
}

// Returns the magnetic evidence (a tag or an operator), empty for a
// nuclear structure; refuses a magnetic one unless --nuclear can take it.
std::string check_magnetic(gemmi::cif::Block& block, const ReadOptions& ro, Parent& parent) {
    // The tags are looked at first; a four-part operator serves as evidence only when none of them
    // is present.
    std::string evidence = tag_starting(block, {"_space_group_symop_magn", "_space_group_symop.magn",
                                                "_space_group_magn", "_space_group.magn", "_atom_site_moment"});
    bool superspace = false;
    const std::string op = four_part_operator(block, superspace);
    if (evidence.empty() && !op.empty()) evidence = "the operator \"" + op + "\"";
    if (evidence.empty()) {
        // Asking for the nuclear structure of a file without magnetic evidence is refused, not
        // ignored.
        if (ro.nuclear) fail("--nuclear: the CIF is not a magnetic structure (no magnetic operators)");
        return "";
    }
    // parent is filled only once evidence exists, so the caller may use it only when the returned
    // text is not empty.
    parent = parent_group(block);
    const std::string head = "the CIF describes a magnetic structure (magnetic symmetry: " + evidence +
                             "); zelka computes X-ray scattering by the charge of the nuclear structure";
    if (parent.symbol.empty() && parent.number.empty()) {
        fail(head + ", and the file gives no parent space group (_parent_space_group), so the nuclear structure "
                    "cannot be taken from it; write it with its own space group in another program");
    }
    const std::string name = parent.symbol.empty() ? "number " + parent.number : "\"" + parent.symbol + "\"";
    // The sites are in the cell of the magnetic description. Operators of a parent group given in
    // another cell or origin would not apply to them, so nothing but the identity is accepted.
    if (!identity_transform(parent.transform)) {
        fail(head + "; its parent space group " + name + " is given in another cell (transform_Pp_abc \"" +
             parent.transform + "\"), so the nuclear structure cannot be written from this file directly");
    }
    if (!ro.nuclear) fail(head + ": --nuclear writes the nuclear structure in the file's parent space group " + name);
    return evidence;
}

// ------------------------------------------------------------------ cell
std::array<double, 6> read_cell(const gemmi::cif::Block& block) {
    static const char* tags[6] = {"_cell_length_a", "_cell_length_b", "_cell_length_c",
                                  "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
    std::array<double, 6> c{};
    for (int i = 0; i < 6; ++i) {
        const std::string* v = block.find_value(tags[i]);
        if (v == nullptr || gemmi::cif::is_null(*v)) fail(std::string("the CIF gives no cell: ") + tags[i] + " is missing");
        // as_number drops a standard uncertainty, so "5.431(2)" gives 5.431; text that is no
        // number gives NaN, which the next test catches.
        c[i] = gemmi::cif::as_number(*v);
        // The first three entries are lengths and need only be positive; from index 3 on they are
        // angles and must also lie below 180 degrees.
        if (!std::isfinite(c[i]) || c[i] <= 0 || (i >= 3 && c[i] >= 180)) {
            fail(std::string("the CIF's ") + tags[i] + " (" + *v + ") is not a usable value");
        }
    }
    return c;
}

std::string cell_text(const std::array<double, 6>& c) {
    return "a = " + real(c[0], 6) + ", b = " + real(c[1], 6) + ", c = " + real(c[2], 6) + ", alpha = " +
           real(c[3], 4) + ", beta = " + real(c[4], 4) + ", gamma = " + real(c[5], 4);
}

// ------------------------------------------------------------------ symmetry
// An operator of the CIF, wrapped; a fractional rotation part is no
// crystallographic operator.
Op checked(const Op& op, const std::string& text) {
    // Rotation coefficients are whole multiples of kDen when they are integers; a term such as x/2
    // leaves a remainder.
    for (const auto& row : op.rot)
        for (int r : row)
            if (r % kDen != 0) fail("symmetry operator \"" + text + "\" has a fractional rotation part");
    // Wrapping brings the translation into one cell, so that operators differing by whole cells
    // become equal. The comparison of distinct operators in choose_setting needs this.
    return Op(op).wrap();
}

// One setting the CIF's symmetry may mean.
struct Candidate {
    // The operators before closure() is applied: from an operator list they may be generators
    // alone, from a table entry they are the full set with centring.
    std::vector<Op> listed;
    std::string setting;  // gemmi's extended H-M symbol ("F d -3 m:2"); empty for an operator list
    char ext = 0;         // '1', '2' (origin choice), 'H', 'R' (axes), 0
    int number = 0;       // IT number when known (Wyckoff letters)
};

struct SymmetrySource {
    std::string what;    // "the symbol \"F d -3 m\"", "_symmetry_equiv_pos_as_xyz", ...
    bool by_name = false;  // from a symbol or number: the setting is to be decided
    // An operator list or a Hall symbol gives one entry; a symbol or number gives one per origin
    // choice or kind of axes.
    std::vector<Candidate> candidates;
};

std::string setting_words(char ext) {
    switch (ext) {
        case '1': return "origin choice 1";
        case '2': return "origin choice 2";
        case 'H': return "hexagonal axes";
        case 'R': return "rhombohedral axes";
        default: return "";
    }
}

// ICSD writes the setting as a last word of the symbol: "F d -3 m Z"
// (origin choice 2), "... S" (origin choice 1), "R -3 c H", "R 3 R".
std::string normalised_symbol(std::string hm) {
    // A symbol with a colon already names its setting and is returned as it is. Otherwise a last
    // word is replaced when it is one of the four letters: "F d -3 m Z" becomes "F d -3 m:2".
    // Without a blank, as in "R3", there is no last word to take.
    hm = trim(hm);
    if (hm.find(':') != std::string::npos || hm.size() < 3) return hm;
    const auto blank = hm.find_last_of(' ');
    if (blank == std::string::npos) return hm;
    const std::string last = hm.substr(blank + 1);
    static const std::map<std::string, std::string> words{{"Z", "2"}, {"S", "1"}, {"H", "H"}, {"R", "R"}};
    if (auto it = words.find(last); it != words.end()) return trim(hm.substr(0, blank)) + ":" + it->second;
    return hm;
}

// The settings of gemmi's table that share the symbol of sg: its origin
// choices or its two kinds of axes; only sg itself when the symbol names
// its setting.
void add_settings(const gemmi::SpaceGroup* sg, bool setting_named, SymmetrySource& src) {
    // The table entry found is recognised by its address. Unless the setting was named, entries
    // with the same number and symbol and a setting mark join it: "F d -3 m" brings in origin
    // choices 1 and 2, "F d -3 m:2" the second alone.
    for (const gemmi::SpaceGroup& s : gemmi::spacegroup_tables::main) {
        const bool same = &s == sg || (!setting_named && s.number == sg->number && std::string(s.hm) == sg->hm &&
                                       s.ext != 0 && std::string("12HR").find(s.ext) != std::string::npos);
        if (!same) continue;
        Candidate c;
        for (const gemmi::Op& op : s.operations().all_ops_sorted()) c.listed.push_back(checked(op, op.triplet()));
        c.setting = s.xhm();
        c.ext = s.ext;
        c.number = s.number;
        src.candidates.push_back(c);
    }
}

// The older notation of the centrosymmetric cubic groups writes -3 as 3
// ("F d 3 m", "Pa3"): a 3 right after a mirror or glide letter.
std::string with_bar_three(const std::string& hm) {
    // In "F d 3 m" the character before the 3, blanks skipped, is d, so the result is "F d -3 m".
    // In "F -4 3 m" it is 4, and in a symbol already barred it is the minus sign, so both stay
    // unchanged.
    std::string out;
    char before = 0;  // the last character that is not a blank
    for (char ch : hm) {
        if (ch == '3' && before != 0 && std::string("mnadbce").find(before) != std::string::npos) out += '-';
        out += ch;
        if (ch != ' ') before = ch;
    }
    return out;
}

// Tries the symbol as given and then with the bar restored. False means that it is not known;
// src.what has been set by then, but no candidate has been added, so the caller can try another
// source.
bool from_symbol(const std::string& given, const std::string& what, SymmetrySource& src) {
    std::string hm = normalised_symbol(given);
    const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(hm);
    src.what = what;
    if (sg == nullptr) {
        const std::string barred = with_bar_three(hm);
        sg = gemmi::find_spacegroup_by_name(barred);
        // The centrosymmetric cubic groups begin at number 200. A match below that would mean that
        // the inserted bar had produced a different kind of group, so it is rejected.
        if (sg == nullptr || sg->number < 200) return false;
        // The altered reading is added to the description, so later messages show what was
        // actually looked up.
        src.what += " (read as \"" + barred + "\")";
        hm = barred;
    }
    src.by_name = true;
    add_settings(sg, hm.find(':') != std::string::npos, src);
    return true;
}

// False means that the text is not an integer and the next tag may be tried; an integer that is no
// space-group number stops the run. The range is tested as well because gemmi's lookup also
// answers to some numbers outside 1 to 230.
bool from_number(const std::string& text, const std::string& what, SymmetrySource& src) {
    int n = 0;
    if (!parse_int(text, n)) return false;
    const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_number(n);
    if (sg == nullptr || n < 1 || n > 230) fail("the CIF lists no symmetry operators and its space-group number is not known");
    src.what = what + " " + std::to_string(n);
    src.by_name = true;
    // A bare number cannot name an origin choice or kind of axes, so the alternatives are added
    // for choose_setting to decide.
    add_settings(sg, false, src);
    return true;
}

// Sources are tried from the most to the least explicit: operators, Hall symbol, Hermann-Mauguin
// symbol, number. The first that serves is used and the others are not compared with it. Operators
// come first because they are written for the very setting of the coordinates, whereas a symbol
// may leave that open.
SymmetrySource read_symmetry(gemmi::cif::Block& block, const Parent* parent) {
    SymmetrySource src;
    if (parent != nullptr) {  // the nuclear structure of a magnetic CIF
        // For a magnetic file the ordinary symmetry tags are not consulted, since they need not
        // describe the parent group. The number is tried when the symbol is absent or not
        // recognised.
        if (!parent->symbol.empty() &&
            from_symbol(parent->symbol, "the parent space group \"" + parent->symbol + "\"", src))
            return src;
        if (!parent->number.empty() && from_number(parent->number, "the parent space group number", src)) return src;
        fail("the parent space group of the magnetic CIF (\"" + parent->symbol + parent->number + "\") is not known");
    }
    for (const char* tag : kOperatorTags) {
        gemmi::cif::Column col = block.find_values(tag);
        // A tag that is absent or has no values passes the search on to the next spelling.
        if (!col || col.length() == 0) continue;
        Candidate c;
        for (const std::string& raw : col) {
            const std::string text = gemmi::cif::as_string(raw);
            gemmi::Op op;
            try {
                op = gemmi::parse_triplet(text);
            } catch (const std::exception&) {
                fail("cannot read the symmetry operator \"" + text + "\" (" + tag + ")");
            }
            c.listed.push_back(checked(op, text));
        }
        src.what = std::string("the operators of ") + tag;
        src.candidates.push_back(c);
        // The first loop with values is final; loops under the other tags are not merged into it.
        return src;
    }
    for (const char* tag : {"_space_group_name_Hall", "_symmetry_space_group_name_Hall", "_space_group.name_Hall"}) {
        if (const std::string* v = block.find_value(tag)) {
            if (gemmi::cif::is_null(*v)) continue;
            const std::string hall = gemmi::cif::as_string(*v);
            Candidate c;
            try {
                for (const gemmi::Op& op : gemmi::symops_from_hall(hall.c_str()).all_ops_sorted())
                    c.listed.push_back(checked(op, op.triplet()));
            } catch (const std::exception& e) {
                fail("cannot read the Hall symbol \"" + hall + "\": " + e.what());
            }
            src.what = "the Hall symbol \"" + hall + "\"";
            src.candidates.push_back(c);
            return src;
        }
    }
    for (const char* tag : {"_space_group_name_H-M_alt", "_symmetry_space_group_name_H-M", "_space_group.name_H-M_alt"}) {
        if (const std::string* v = block.find_value(tag)) {
            if (gemmi::cif::is_null(*v)) continue;
            const std::string hm = gemmi::cif::as_string(*v);
            // A symbol that is present but not recognised ends the search here; the space-group
            // number is not used to overrule it.
            if (!from_symbol(hm, "the symbol \"" + hm + "\"", src))
                fail("the CIF lists no symmetry operators and its symbol \"" + hm + "\" is not known");
            return src;
        }
    }
    for (const char* tag : {"_space_group_IT_number", "_symmetry_Int_Tables_number", "_space_group.IT_number"}) {
        if (const std::string* v = block.find_value(tag))
            if (from_number(gemmi::cif::as_string(*v), "space group number", src)) return src;
    }
    fail("the CIF gives no symmetry: no operators, no Hall or Hermann-Mauguin symbol, no space-group number");
}

// The cell a group needs, in words, from its rotations.
std::string cell_needed(const std::vector<Op>& group) {
    int threefold = 0, fourfold = 0, twofold = 0;
    bool hex_axis = false;
    std::array<bool, 3> two_axis{};
    for (const Op& op : group) {
        std::array<int, 9> r;
        for (int j = 0; j < 3; ++j)
            for (int m = 0; m < 3; ++m) r[3 * j + m] = coefficient(op, j, m);
        // The determinant is +1 for a rotation and -1 for an operation that includes an inversion.
        const int det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                        r[2] * (r[3] * r[7] - r[4] * r[6]);
        // Multiplying by det removes the inversion, so a mirror counts as the twofold axis along
        // its normal. The trace then gives the order: -1 is twofold, 0 threefold, 1 fourfold, 2
        // sixfold and 3 the identity.
        const int trace = det * (r[0] + r[4] + r[8]);  // of the proper rotation
        if (trace == 0 || trace == 2) {
            ++threefold;
            // The axis lies along c when z is carried to itself and does not mix with x and y.
            if (det * r[8] == 1 && r[2] == 0 && r[5] == 0 && r[6] == 0 && r[7] == 0) hex_axis = true;
        }
        if (trace == 1) ++fourfold;
        if (trace == -1) {
            ++twofold;
            for (int k = 0; k < 3; ++k)
                if (det * r[4 * k] == 1) two_axis[k] = true;
        }
    }
    if (threefold > 0 && !hex_axis && threefold > 8) return "a = b = c, alpha = beta = gamma = 90 (cubic)";
    if (threefold > 0 && hex_axis) return "a = b, alpha = beta = 90, gamma = 120 (hexagonal axes)";
    if (threefold > 0) return "a = b = c, alpha = beta = gamma (rhombohedral axes)";
    if (fourfold > 0) return "a = b, alpha = beta = gamma = 90 (tetragonal)";
    // Twofold axes along two or more cell edges force right angles between all three; a single one
    // leaves one angle free, as the monoclinic cases state.
    if (std::count(two_axis.begin(), two_axis.end(), true) > 1) return "alpha = beta = gamma = 90 (orthorhombic)";
    if (two_axis[0]) return "beta = gamma = 90 (monoclinic, unique axis a)";
    if (two_axis[1]) return "alpha = gamma = 90 (monoclinic, unique axis b)";
    if (two_axis[2]) return "alpha = beta = 90 (monoclinic, unique axis c)";
    return "the metric its operators keep";
}

// The first operator of the group that does not keep the cell's metric.
const Op* misfit(const std::vector<Op>& group, const std::array<double, 9>& metric) {
    // The result points into group and is valid only while that vector exists; null means that the
    // whole group fits the cell.
    for (const Op& op : group)
        if (!keeps_metric(op, metric)) return &op;
    return nullptr;
}

// ------------------------------------------------------------------ sites
// Element and charge of a CIF type symbol ("Fe3+", "O2-", "Si", "D").
// Returns false when it names no element.
bool element_of(const std::string& symbol, CifSite& site) {
    // Two letters are tried before one, so "Cu" is copper and not carbon. When the pair is no
    // element, as in "Ow", the first letter alone decides. The site is written to only on success.
    const std::string t = trim(symbol);
    std::size_t n = 0;
    while (n < t.size() && n < 2 && std::isalpha(static_cast<unsigned char>(t[n]))) ++n;
    gemmi::Element el(gemmi::El::X);
    std::size_t used = 0;
    if (n == 2) {
        el = gemmi::Element(gemmi::find_element(t.substr(0, 2).c_str()));
        used = 2;
    }
    if (el == gemmi::El::X && n >= 1) {
        // Clearing bit 0x20 turns an ASCII letter into upper case.
        el = gemmi::Element(gemmi::impl::find_single_letter_element(static_cast<char>(t[0] & ~0x20)));
        used = 1;
    }
    if (el == gemmi::El::X) return false;
    // Charge: "3+", "+3", "+", "2-" after the element.
    int charge = 0;
    const std::string rest = t.substr(used);
    if (!rest.empty()) {
        const char first = rest.front(), last = rest.back();
        std::string digits;
        char sign = 0;
        // The sign may stand last or first: "Fe3+" and "Fe+3" both give 3, and "O2-" gives -2. A
        // number without a sign, as in the label "Si4", is no charge.
        if (last == '+' || last == '-') {
            sign = last;
            digits = rest.substr(0, rest.size() - 1);
        } else if (first == '+' || first == '-') {
            sign = first;
            digits = rest.substr(1);
        }
        if (sign != 0) {
            // A sign alone means one unit of charge; text around the sign that is no integer gives
            // 0.
            int q = 1;
            if (!digits.empty() && !parse_int(digits, q)) q = 0;
            charge = sign == '+' ? q : -q;
        }
    }
    site.element = el.name();
    site.z = el.atomic_number();
    site.charge = charge;
    return true;
}

// Labels and type symbols that are conventions rather than elements.
struct Convention {
    // Compared with all the leading letters of the symbol, so "Wat1" matches "wat", but a longer
    // word does not.
    const char* word;     // leading letters, lower case
    const char* element;  // what they stand for
    const char* meaning;
};
// These words are tested before the element lookup. "Wat" would otherwise become tungsten, because
// "Wa" is no element and W is.
constexpr Convention kConventions[] = {
    {"wat", "O", "water oxygen"},
};

// The element of a site from its type symbol, or from its label when the
// CIF gives no type symbol.
void read_element(const std::string& type_symbol, bool from_label, CifSite& site, std::ostream& notes) {
    // The field keeps the label when the file gives no type symbol, so messages can quote the text
    // that was read.
    site.type_symbol = trim(type_symbol);
    std::string letters;
    for (char ch : site.type_symbol) {
        if (!std::isalpha(static_cast<unsigned char>(ch))) break;
        letters.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    }
    for (const Convention& c : kConventions) {
        if (letters != c.word) continue;
        element_of(c.element, site);
        note(notes) << "site " << site.label << ": the " << (from_label ? "label" : "type symbol") << " \""
                    << site.type_symbol << "\" is taken as " << c.meaning << " (" << c.element << ")\n";
        return;
    }
    // With the conventions ruled out, the text has to begin with an element symbol; there is no
    // default element, since a wrong one would change the scattering unnoticed.
    if (element_of(site.type_symbol, site)) return;
    if (from_label) {
        fail("site " + site.label + ": the label names no chemical element and the CIF gives no "
             "_atom_site_type_symbol for it");
    }
    fail("site " + site.label + ": the type symbol \"" + site.type_symbol + "\" names no chemical element");
}

// Displacement parameters B_ij of the aniso loop (gemmi reads only U_ij).
std::map<std::string, std::array<double, 6>> aniso_b(gemmi::cif::Block& block) {
    std::map<std::string, std::array<double, 6>> out;
    // The loop is read only if the label and all six B columns are present. Values are keyed by
    // label because the aniso loop need not list the same sites in the same order as the atom
    // loop.
    for (auto row : block.find("_atom_site_aniso_", {"label", "B_11", "B_22", "B_33", "B_12", "B_13", "B_23"})) {
        std::array<double, 6> b{};
        // A "?" or "." becomes 0; other unreadable text has been refused by
        // refuse_unreadable_numbers before this runs.
        for (int i = 0; i < 6; ++i) b[i] = gemmi::cif::as_number(row[i + 1], 0.0);
        out[row.str(0)] = b;
    }
    return out;
}

// The columns of the atom-site loop that gemmi's reader leaves out, row by
// row in the order of its sites.
struct SiteColumns {
    // True when this row has a value of its own, so a loop may mix sites with and without type
    // symbols.
    bool type_symbol = false;
    std::string calc_flag, multiplicity, wyckoff, order;
};

std::vector<SiteColumns> site_columns(gemmi::cif::Block& block) {
    std::vector<SiteColumns> out;
    // A question mark before a name makes the column optional, so a file lacking it still yields
    // its rows. Dummy atoms are kept here, as read_sites pairs these rows with gemmi's sites by
    // index.
    for (auto row : block.find("_atom_site_", {"label", "?type_symbol", "?calc_flag", "?symmetry_multiplicity",
                                               "?Wyckoff_symbol", "?site_symmetry_order"})) {
        SiteColumns c;
        auto text = [&](int i) { return row.has2(i) ? trim(gemmi::cif::as_string(row[i])) : std::string(); };
        c.type_symbol = row.has2(1);
        c.calc_flag = lower(text(2));
        c.multiplicity = text(3);
        c.wyckoff = text(4);
        c.order = text(5);
        out.push_back(c);
    }
    return out;
}

// ------------------------------------------------------------------ formula
std::string element_key(const std::string& el) { return el == "D" || el == "T" ? "H" : el; }

// Whether the cell contents agree with the formula: per element within 3 %
// (occupancies are often rounded); with Z = 0 only the proportions.  Hydrogen
// is left out when the sites hold none (hydrogen atoms not located).
bool contents_agree(const std::map<std::string, double>& got, const std::map<std::string, double>& formula, double z) {
    if (formula.empty()) return true;
    // Hydrogen in the formula is compared only if some site holds it; otherwise a structure
    // without located hydrogen would disagree with its own formula.
    bool site_h = false;
    for (const auto& [el, n] : got)
        if (el == "H" && n > 0) site_h = true;
    std::set<std::string> elements;
    for (const auto& [el, n] : formula)
        if (el != "H" || site_h) elements.insert(el);
    // Elements found in the sites but not in the formula are compared too, so an extra element
    // counts as a disagreement.
    for (const auto& [el, n] : got)
        if (n > 1e-6) elements.insert(el);
    double want_sum = 0, got_sum = 0;
    for (const std::string& el : elements) {
        want_sum += formula.count(el) ? formula.at(el) : 0;
        got_sum += got.count(el) ? got.at(el) : 0;
    }
    // Without Z the ratio of the totals serves as the scale. For Al2 O3 with 12 Al and 18 O in the
    // cell it is 30/5 = 6, and the wanted contents become 12 and 18.
    const double scale = z > 0 ? z : (want_sum > 0 ? got_sum / want_sum : 0);
    for (const std::string& el : elements) {
        const double want = (formula.count(el) ? formula.at(el) : 0) * scale;
        const double have = got.count(el) ? got.at(el) : 0;
        // The fixed part matters for small amounts: 12 wanted atoms allow a deviation of 0.38, an
        // element not in the formula just 0.02.
        if (std::fabs(have - want) > 0.03 * want + 0.02) return false;
    }
    return true;
}

// The scale is 1 for contents already counted per cell and Z for a formula.
std::string contents_text(const std::map<std::string, double>& m, double scale) {
    std::string s;
    for (const auto& [el, n] : m) s += (s.empty() ? "" : " ") + el + real(n * scale, 3);
    return s;
}

// ------------------------------------------------------------------ weighing a setting
// How the file's multiplicities, Wyckoff letters and formula fit one group.
struct Weighing {
    bool placed = true;      // every site could be placed
    std::string unplaced;    // the first site that lies too close to a symmetry element
    // One entry for each site of the structure, with the same index, including sites that could
    // not be placed.
    std::vector<bool> as_written;
    int given = 0;           // sites with _atom_site_symmetry_multiplicity
    bool column_is_order = false;  // that column holds site-symmetry orders (SHELXL)
    int orders = 0;          // sites with _atom_site_site_symmetry_order
    int letters = 0;         // sites with a Wyckoff letter the table knows
    bool formula = false, formula_agrees = true;
    std::vector<std::string> bad;  // "Si1: multiplicity 8 in the CIF, 16 from the operators"

    // Tells whether the file offered something to weigh. agrees() must be read together with it,
    // because with nothing to compare there is nothing to disagree with.
    bool evidence() const { return given > 0 || orders > 0 || letters > 0 || formula; }
    bool agrees() const { return placed && bad.empty() && formula_agrees; }
};

// Multiplicity of a Wyckoff letter ("a", "8a") of group `number`; 0 when unknown.
int letter_multiplicity(const std::string& symbol, int number, char ext) {
    if (number < 1 || number > 230 || symbol.empty()) return 0;
    // The letter comes last in the CIF's text, so "8a" and "a" are read alike.
    const char letter = symbol.back();
    std::istringstream row(wyckoff_rows[number - 1]);
    for (std::string w; row >> w;) {
        // In the table's rows the letter comes first and its multiplicity follows; the capital A
        // is stored under '@'.
        if (w[0] == letter || (letter == 'A' && w[0] == '@')) {
            const int m = std::stoi(w.substr(1));
            // The table counts for hexagonal axes. The rhombohedral cell has a third of that
            // volume, so 18 becomes 6.
            return ext == 'R' ? m / 3 : m;
        }
    }
    return 0;
}

// Works in two passes. The first places each site and finds out whether the multiplicity column
// fits better as multiplicities or as site-symmetry orders; the second collects the disagreements
// under that reading. Settings are compared by calling this once for each of them, and the chosen
// one is weighed again in check_multiplicities.
Weighing weigh(const std::vector<Op>& group, const CifStructure& st, const Candidate& c,
               const std::map<std::string, double>& formula) {
    Weighing w;
    const auto metric = metric_tensor(st.cell);
    const int order = static_cast<int>(group.size());
    std::map<std::string, double> contents;
    std::vector<int> mult(st.sites.size()), site_order(st.sites.size());
    int bad_as_multiplicity = 0, bad_as_order = 0;
    for (std::size_t i = 0; i < st.sites.size(); ++i) {
        const CifSite& site = st.sites[i];
        SiteSymmetry ss = site_symmetry(group, site.x, metric, kSiteTolerance);
        bool written = false;
        // When the count disagrees, the site is tried again with the narrow tolerance. In a group
        // of 48, a site near a mirror counts as order 2 and multiplicity 24; if the CIF says 48
        // and the narrow test finds order 1, the file is right and the site is kept as written.
        if (site.multiplicity != 0 && order % ss.order == 0 && site.multiplicity != order / ss.order) {
            // Near a special position but, says the CIF, not on it.
            const SiteSymmetry exact = site_symmetry(group, site.x, metric, kAsWrittenTolerance);
            if (order % exact.order == 0 && site.multiplicity == order / exact.order) {
                ss = exact;
                written = true;
            }
        }
        // Pushed before the continue below, so that the indices stay in step with st.sites.
        w.as_written.push_back(written);
        // An order that does not divide the group's leaves the multiplicity at 0, by which the
        // second pass skips the site. The label of the first such site is kept for the message.
        if (order % ss.order != 0) {
            if (w.placed) w.unplaced = site.label;
            w.placed = false;
            continue;
        }
        mult[i] = order / ss.order;
        site_order[i] = ss.order;
        contents[element_key(site.element)] += site.occupancy * mult[i];
        if (site.multiplicity != 0) {
            ++w.given;
            if (site.multiplicity != mult[i]) ++bad_as_multiplicity;
            if (site.multiplicity != ss.order) ++bad_as_order;
        }
    }
    // Decided for the column as a whole, since one file follows one convention; a tie keeps the
    // plain meaning. In a group of 192, a column value of 24 for a site of multiplicity 8 and
    // order 24 counts for the order.
    w.column_is_order = w.given > 0 && bad_as_order < bad_as_multiplicity;
    for (std::size_t i = 0; i < st.sites.size(); ++i) {
        const CifSite& site = st.sites[i];
        if (mult[i] == 0) continue;
        // A later test overwrites the reason of an earlier one, so a site adds at most one entry
        // to bad, and the number of entries is a number of sites.
        std::string why;
        if (site.multiplicity != 0 && !w.column_is_order && site.multiplicity != mult[i]) {
            why = "multiplicity " + std::to_string(site.multiplicity) + " in the CIF, " + std::to_string(mult[i]) +
                  " from the operators";
        }
        if (site.multiplicity != 0 && w.column_is_order && site.multiplicity != site_order[i]) {
            why = "site-symmetry order " + std::to_string(site.multiplicity) + " in the CIF, " +
                  std::to_string(site_order[i]) + " from the operators";
        }
        if (site.site_order != 0) {
            ++w.orders;
            if (site.site_order != site_order[i]) {
                why = "site-symmetry order " + std::to_string(site.site_order) + " in the CIF, " +
                      std::to_string(site_order[i]) + " from the operators";
            }
        }
        // Letters count only where the group number is known, that is for candidates taken from a
        // symbol or number; an operator list has number 0 and gives no letters.
        if (const int lm = letter_multiplicity(site.wyckoff, c.number, c.ext); lm != 0) {
            ++w.letters;
            if (lm != mult[i]) {
                why = "Wyckoff letter " + site.wyckoff + " (multiplicity " + std::to_string(lm) +
                      ") in the CIF, multiplicity " + std::to_string(mult[i]) + " from the operators";
            }
        }
        if (!why.empty()) w.bad.push_back(site.label + ": " + why);
    }
    // With a site unplaced the cell contents would be too small, so the formula is left out of the
    // weighing.
    if (!formula.empty() && w.placed) {
        w.formula = true;
        w.formula_agrees = contents_agree(contents, formula, st.formula_units);
    }
    return w;
}

// "site multiplicities, Wyckoff letters and formula and Z": what w weighed.
std::string evidence_words(const Weighing& w, bool with_formula = true) {
    // with_formula is false where the text introduces the entries of bad, which the formula does
    // not contribute to.
    std::vector<std::string> parts;
    if (w.given > 0) parts.push_back("site multiplicities");
    if (w.orders > 0) parts.push_back("site-symmetry orders");
    if (w.letters > 0) parts.push_back("Wyckoff letters");
    if (w.formula && with_formula) parts.push_back("formula and Z");
    std::string s;
    for (std::size_t i = 0; i < parts.size(); ++i)
        s += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return s;
}

// The reader takes a value that is not a number as "not given"; here it is
// an error.
void refuse_unreadable_numbers(gemmi::cif::Block& block) {
    // Each column is looked up on its own, so a file without it yields no rows. A "?" or "." is
    // passed over as not given, and a value with an uncertainty, such as "0.5(1)", still reads as
    // a number.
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
}

// The sites of the atom-site loop: dummy atoms left out, the element of
// each from its type symbol or label, and the columns gemmi's reader skips.
std::vector<CifSite> read_sites(gemmi::cif::Block& block, const gemmi::SmallStructure& st, std::ostream& notes) {
    std::vector<CifSite> sites;
    const auto bmap = aniso_b(block);
    const auto columns = site_columns(block);
    int from_labels = 0;
    for (std::size_t i = 0; i < st.sites.size(); ++i) {
        const auto& s = st.sites[i];
        // Matched by position in the loop; should there be fewer rows than sites, the extra
        // columns count as not given.
        const SiteColumns col = i < columns.size() ? columns[i] : SiteColumns{};
        CifSite site;
        site.label = s.label;
        // Left out before the element is read, since the label of a dummy atom need not name one.
        if (col.calc_flag == "dum") {
            note(notes) << "site " << site.label << " is a dummy atom (_atom_site_calc_flag dum) and is left out\n";
            continue;
        }
        site.x = {s.fract.x, s.fract.y, s.fract.z};
        for (double v : site.x)
            if (!std::isfinite(v)) fail("site " + site.label + " has no fractional coordinates");
        read_element(col.type_symbol ? s.type_symbol : s.label, !col.type_symbol, site, notes);
        if (!col.type_symbol) ++from_labels;
        site.occupancy = s.occ;  // 1 when the CIF gives none
        // U values take precedence; the B loop is consulted when gemmi holds no nonzero U tensor
        // for the site.
        if (s.aniso.nonzero()) {
            site.u = {s.aniso.u11, s.aniso.u22, s.aniso.u33, s.aniso.u12, s.aniso.u13, s.aniso.u23};
            site.aniso = true;
        } else if (auto it = bmap.find(site.label); it != bmap.end()) {
            // B = 8 pi^2 U, so a B of 0.79 becomes a U of about 0.0100.
            for (int k = 0; k < 6; ++k) site.u[k] = it->second[k] / (8 * kPi * kPi);
            site.aniso = true;
        }
        site.u_iso = s.u_iso;  // 0 when the CIF gives none
        for (double v : site.u)
            if (!std::isfinite(v)) fail("site " + site.label + ": unreadable displacement parameters");
        int m = 0;
        // Zero, negative or unreadable entries leave the field at 0, which later code reads as not
        // given; they are not errors.
        if (!col.multiplicity.empty() && parse_int(col.multiplicity, m) && m > 0) site.multiplicity = m;
        if (!col.order.empty() && parse_int(col.order, m) && m > 0) site.site_order = m;
        // The last character has to be a letter, since letter_multiplicity looks it up; an entry
        // such as "8" is dropped.
        if (!col.wyckoff.empty() && std::isalpha(static_cast<unsigned char>(col.wyckoff.back())))
            site.wyckoff = col.wyckoff;
        sites.push_back(site);
    }
    if (sites.empty()) fail("the CIF block \"" + block.name + "\" lists no atom sites but dummy atoms");
    // The count covers kept sites, so the message distinguishes a column with gaps from one that
    // is missing altogether.
    if (from_labels > 0 && from_labels < static_cast<int>(sites.size())) {
        note(notes) << from_labels << " sites give no _atom_site_type_symbol; their elements are taken from the labels\n";
    } else if (from_labels > 0) {
        note(notes) << "the CIF gives no _atom_site_type_symbol; the elements are taken from the labels\n";
    }

    return sites;
}

// The setting: the one asked for, of those the ones that fit the cell, and
// of those the one the file's multiplicities, letters and formula agree
// with.  Sets st.group and returns the setting taken.
Candidate choose_setting(SymmetrySource& src, const ReadOptions& ro, const std::map<std::string, double>& formula,
                         bool magnetic, CifStructure& st, std::ostream& notes) {
    // A reference, so narrowing the list by --setting also narrows src, and the later tests of its
    // size see only what was kept.
    std::vector<Candidate>& cands = src.candidates;
    if (!ro.setting.empty()) {
        // Operators and a Hall symbol already fix the origin and axes, so there is no choice left
        // for the option to make.
        if (!src.by_name) {
            fail("--setting applies to a CIF that gives its space group by symbol or number only; this one gives " +
                 src.what);
        }
        const char want = static_cast<char>(std::toupper(static_cast<unsigned char>(ro.setting[0])));
        std::string all;
        for (const Candidate& c : cands) all += (all.empty() ? "" : ", ") + c.setting;
        std::vector<Candidate> kept;
        for (const Candidate& c : cands)
            if (c.ext == want) kept.push_back(c);
        if (kept.empty()) fail("--setting " + ro.setting + ": " + src.what + " has no such setting (it has: " + all + ")");
        cands = kept;
    }
    const auto metric = metric_tensor(st.cell);
    std::vector<std::vector<Op>> groups;
    std::vector<Candidate> fitting;
    std::string misfits;
    for (const Candidate& c : cands) {
        std::vector<Op> g = closure(c.listed);
        // An empty result is the sign of closure() that the limit was passed. No space group has
        // more than 192 operators in its conventional cell: 48 rotations times 4 centring vectors.
        if (g.empty()) fail("the symmetry operators of the CIF do not form a space group (more than 192 operators)");
        // Hexagonal and rhombohedral axes are told apart here, because their operators need
        // different cell shapes. Two origin choices share the same rotations and pass or fail
        // together.
        if (const Op* bad = misfit(g, metric)) {
            misfits += std::string(misfits.empty() ? "" : "; ") + (cands.size() < 2 ? "" : c.setting + ": ") +
                       "the operator " + triplet(*bad) + " needs " + cell_needed(g);
            continue;
        }
        // fitting and groups are filled together and share their index, which pick relies on
        // below.
        fitting.push_back(c);
        groups.push_back(std::move(g));
    }
    if (fitting.empty()) {
        fail("the symmetry does not fit the cell: " + src.what + " against the cell " + cell_text(st.cell) + " (" +
             misfits + ")");
    }
    std::size_t pick = 0;
    std::string why;
    if (!ro.setting.empty()) {
        why = ", as --setting asks";
    } else if (fitting.size() < cands.size() && fitting.size() == 1) {
        why = ", " + setting_words(fitting[0].ext) + " as the cell's angles require";
    } else if (fitting.size() > 1) {
        // The cell left more than one setting, so the file's other data must decide between them.
        std::vector<Weighing> w;
        std::vector<std::size_t> agree;
        bool any = false;
        for (std::size_t i = 0; i < fitting.size(); ++i) {
            w.push_back(weigh(groups[i], st, fitting[i], formula));
            if (w.back().evidence()) any = true;
            // Agreement counts only with evidence behind it; a file that states nothing would
            // otherwise agree with each setting.
            if (w.back().evidence() && w.back().agrees()) agree.push_back(i);
        }
        // Exactly one setting must agree. With none or several the run stops and names the
        // options, because a wrong origin would give a plausible but wrong crystal.
        if (agree.size() != 1) {
            std::string names, options;
            for (std::size_t i = 0; i < fitting.size(); ++i) {
                names += std::string(i == 0 ? "" : " and ") + fitting[i].setting + " (" + setting_words(fitting[i].ext) + ")";
                options += std::string(i == 0 ? "" : " or ") + "--setting " + fitting[i].ext;
            }
            const std::string reason =
                !any ? "the file gives no site multiplicities, Wyckoff letters or formula and Z that decide"
                : agree.empty() ? "its " + evidence_words(w[0]) + " agree with neither"
                                : "its " + evidence_words(w[0]) + " agree with both";
            fail(src.what + " has two settings, " + names + ", and " + reason + "; choose one with " + options);
        }
        pick = agree[0];
        const std::size_t other = pick == 0 ? 1 : 0;
        why = ", " + setting_words(fitting[pick].ext) + ": its " + evidence_words(w[pick]) +
              " agree with it, not with " + setting_words(fitting[other].ext);
    }
    st.group = groups[pick];
    const Candidate& chosen = fitting[pick];
    if (magnetic) {
        note(notes) << "the nuclear structure is written in " << src.what << " (setting " << chosen.setting << why
                    << ")\n";
    } else if (src.by_name) {
        note(notes) << "the CIF lists no symmetry operators; they are taken from " << src.what << " (setting "
                    << chosen.setting << why << ")\n";
    } else if (src.what.rfind("the Hall", 0) == 0) {
        note(notes) << "the CIF lists no symmetry operators; they are taken from " << src.what << "\n";
    }
    // Repeated operators collapse in the set. A smaller count than the group's means that the file
    // listed generators or left operators out, and closure() supplied the rest.
    std::set<Op> distinct(chosen.listed.begin(), chosen.listed.end());
    if (distinct.size() < st.group.size()) {
        note(notes) << "the " << distinct.size() << " operators of the CIF generate a group of " << st.group.size()
                    << "; the whole group is used\n";
    }
    return chosen;
}

// The nuclear structure of a magnetic CIF: sites that the parent group maps
// onto each other (they differ by their moments) are one site.
void merge_magnetic_sites(CifStructure& st, std::ostream& notes) {
    // Runs after the group is chosen and before the multiplicities are checked. Two sites on one
    // orbit would each be expanded by the parent group, and their atoms would be counted twice.
    const auto metric = metric_tensor(st.cell);
    std::vector<CifSite> kept;
    for (const CifSite& s : st.sites) {
        // Points into kept, which is not changed until the search for this site is over. The first
        // site of an orbit survives with its own occupancy and displacement parameters.
        const CifSite* same = nullptr;
        for (const CifSite& k : kept) {
            if (k.element != s.element) continue;
            for (const Op& op : st.group) {
                const auto y = apply(op, s.x);
                std::array<double, 3> d{};
                // Subtracting the rounded value gives the nearest lattice image: 0.98 against 0.01
                // differs by 0.97, which becomes -0.03.
                for (int j = 0; j < 3; ++j) d[j] = y[j] - k.x[j] - std::round(y[j] - k.x[j]);
                double q = 0;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) q += d[a] * metric[3 * a + b] * d[b];
                // q is a squared length in A^2, so it is compared with the square of the
                // tolerance, 0.0025, and no root is needed.
                if (q < kSiteTolerance * kSiteTolerance) same = &k;
            }
            if (same) break;
        }
        if (same) {
            note(notes) << "site " << s.label << " is the image of " << same->label
                        << " in the parent space group and is left out\n";
            continue;
        }
        kept.push_back(s);
    }
    st.sites = kept;
    note(notes) << "the magnetic moments are left out: the job holds the nuclear structure\n";
}

// The file's multiplicities, site-symmetry orders and Wyckoff letters
// against the chosen group: disagreement for many sites is evidence of a
// wrong setting (refused unless ignored), for a few a warning each.
void check_multiplicities(CifStructure& st, const Candidate& chosen, const std::string& what,
                          const std::map<std::string, double>& formula, const ReadOptions& ro, std::ostream& notes) {
    // The chosen setting is weighed even if it was the only one, since a lone operator list has
    // not been compared with the file's data before.
    const Weighing w = weigh(st.group, st, chosen, formula);
    if (!w.placed) fail("site " + w.unplaced + " lies too close to a symmetry element to place it");
    for (std::size_t i = 0; i < st.sites.size(); ++i) {
        // Stored for good here: cell_contents and crystal_lines choose their tolerance by this
        // flag and must see the same site symmetry as the weighing did.
        st.sites[i].as_written = w.as_written[i];
        if (w.as_written[i]) {
            note(notes) << "site " << st.sites[i].label << " is kept where the CIF puts it (multiplicity "
                        << st.sites[i].multiplicity << "), off the special position nearby\n";
        }
    }
    if (w.column_is_order && w.bad.empty()) {
        note(notes) << "the column _atom_site_symmetry_multiplicity holds the site-symmetry order (as SHELXL writes "
                       "it), not the multiplicity; as such it agrees with the operators\n";
    }
    // The largest count among the three kinds of evidence stands for the number of sites checked;
    // adding them up would count one site several times.
    const int checked = std::max({w.given, w.orders, w.letters});
    if (!w.bad.empty()) {
        std::string list;
        for (std::size_t i = 0; i < w.bad.size() && i < 3; ++i) list += (i ? "; " : "") + w.bad[i];
        if (w.bad.size() > 3) list += "; ...";
        const std::string count = std::to_string(w.bad.size()) + " of " + std::to_string(checked) + " sites";
        // More than a quarter counts as many: 3 of 12 gives 12 > 12, which is false, and 4 of 12
        // gives 16 > 12, which is true.
        const bool many = 4 * static_cast<int>(w.bad.size()) > checked;
        if (many && !ro.ignore_multiplicity) {
            fail("the CIF's " + evidence_words(w, false) + " disagree with " + what + " for " + count + " (" + list +
                 "): the coordinates are probably in another setting than the symmetry; check the setting, or "
                 "write the job with the operators' multiplicities with --ignore-multiplicity");
        }
        if (many) {
            warning(notes) << "the CIF's " << evidence_words(w, false) << " disagree with the operators for " << count
                           << " (" << list << "); the operators' multiplicities are used (--ignore-multiplicity)\n";
        } else {
            for (const std::string& b : w.bad) warning(notes) << "site " << b << "; the operators' multiplicity is used\n";
        }
    }
    // A formula that disagrees is a warning here and no refusal, unlike in choose_setting, where
    // it can rule out a setting. The Z part is printed only when Z is known.
    if (w.formula && !w.formula_agrees) {
        const double z = st.formula_units;
        warning(notes) << "the cell contents (" << contents_text(cell_contents(st), 1)
                       << ") disagree with _chemical_formula_sum \"" << st.formula << "\""
                       << (z > 0 ? " x Z = " + real(z, 3) + " (" + contents_text(formula, z) + ")" : "") << "\n";
    }
}

}  // namespace

// ------------------------------------------------------------------ public helpers
std::map<std::string, double> formula_counts(const std::string& text) {
    std::map<std::string, double> out;
    std::size_t i = 0;
    const std::string f = trim(text);
    while (i < f.size()) {
        if (f[i] == ' ' || f[i] == '\t' || f[i] == '\n' || f[i] == '\r') {
            ++i;
            continue;
        }
        // An element must begin with a capital, so brackets, charges or multipliers in front make
        // the whole formula unreadable, and the empty map says so.
        if (!std::isupper(static_cast<unsigned char>(f[i]))) return {};
        std::string el(1, f[i++]);
        // Case separates the elements: "Co" is cobalt, while "CO" is carbon followed by oxygen.
        if (i < f.size() && std::islower(static_cast<unsigned char>(f[i]))) el.push_back(f[i++]);
        if (gemmi::find_element(el.c_str()) == gemmi::El::X) return {};
        std::size_t j = i;
        while (j < f.size() && (std::isdigit(static_cast<unsigned char>(f[j])) || f[j] == '.')) ++j;
        // A symbol without a number counts as one atom.
        double n = 1;
        if (j > i && !parse_real(f.substr(i, j - i), n)) return {};
        // Repeated elements are added up, so "C H3 C H2 O H" gives C 2, H 6 and O 1; deuterium is
        // counted with H.
        out[element_key(el)] += n;
        i = j;
    }
    return out;
}

std::map<std::string, double> cell_contents(const CifStructure& st) {
    std::map<std::string, double> out;
    const auto metric = metric_tensor(st.cell);
    const int order = static_cast<int>(st.group.size());
    for (const CifSite& site : st.sites) {
        const SiteSymmetry ss =
            site_symmetry(st.group, site.x, metric, site.as_written ? kAsWrittenTolerance : kSiteTolerance);
        // The product with the occupancy comes first, so the division is done in floating point
        // and loses nothing.
        out[element_key(site.element)] += site.occupancy * order / ss.order;
    }
    return out;
}

CifStructure read_structure(const std::string& path, const ReadOptions& ro, std::ostream& notes) {
    const gemmi::cif::Document doc = read_document(path);
    // The block belongs to doc, which is kept for the whole function. The cast is there because
    // gemmi's search members are not const.
    gemmi::cif::Block& block = const_cast<gemmi::cif::Block&>(select_block(doc, ro.block_name));
    // Repeated tags are looked at before any value is read, since the lookups that follow would
    // not notice them.
    check_repeated_tags(doc, block, notes);
    refuse_modulated(block);
    Parent parent;
    const std::string magnetic = check_magnetic(block, ro, parent);

    CifStructure out;
    out.name = block.name;
    out.cell = read_cell(block);
    const auto& cp = out.cell;
    const gemmi::UnitCell cell(cp[0], cp[1], cp[2], cp[3], cp[4], cp[5]);
    // Three angles below 180 degrees need not close to a cell; with 30, 30 and 120 the volume has
    // no real value. The negated comparison also catches NaN.
    if (!(cell.volume > 0) || !std::isfinite(cell.volume)) fail("the cell angles give no cell (volume 0)");

    gemmi::SmallStructure st = gemmi::make_small_structure_from_block(block);
    if (st.sites.empty()) fail("the CIF block \"" + block.name + "\" lists no atom sites");
    for (const char* tag : {"_atom_site_fract_x", "_atom_site_fract_y", "_atom_site_fract_z"})
        if (!block.find_values(tag)) fail(std::string("the atom sites have no fractional coordinates (") + tag + ")");
    // gemmi has by now replaced unreadable numbers with defaults, so the raw text is examined
    // before its sites are used.
    refuse_unreadable_numbers(block);
    if (const std::string* v = block.find_value("_chemical_formula_sum"))
        if (!gemmi::cif::is_null(*v)) out.formula = gemmi::cif::as_string(*v);
    // An unreadable Z is treated as not given, and contents_agree then compares proportions alone.
    if (const std::string* v = block.find_value("_cell_formula_units_Z"))
        if (!gemmi::cif::is_null(*v) && !parse_real(gemmi::cif::as_string(*v), out.formula_units)) out.formula_units = 0;

    // The parent is passed on only for a magnetic file; otherwise null selects the ordinary
    // symmetry tags.
    SymmetrySource src = read_symmetry(block, magnetic.empty() ? nullptr : &parent);
    out.sites = read_sites(block, st, notes);
    const auto formula = formula_counts(out.formula);
    if (!out.formula.empty() && formula.empty()) {
        warning(notes) << "the formula \"" << out.formula << "\" (_chemical_formula_sum) cannot be read; not used\n";
    }
    // Needs the cell and the sites in out, as the settings are weighed against both, and fills
    // out.group, which the next two calls use.
    const Candidate chosen = choose_setting(src, ro, formula, !magnetic.empty(), out, notes);
    if (!magnetic.empty()) merge_magnetic_sites(out, notes);
    check_multiplicities(out, chosen, src.what, formula, ro, notes);
    return out;
}

}  // namespace zelka::cifjob
