// Space-group table (International Tables for Crystallography, Vol. A):
// symbol, operator list and centrosymmetry flag of groups 1..230.
//
// A row lists the first ns operators of the general position in the order
// of International Tables, without the centring translations (the atom list
// carries them, see bravai) and, for a centrosymmetric group, without the
// half that the inversion through the origin adds.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace zelka {

// x' = r x + t: new coordinate j = r[j][0] x + r[j][1] y + r[j][2] z + t[j].
// The entries of r are 0, +1 or -1; t holds cell fractions, exact where
// they are sixths, quarters, thirds or halves.
struct sym_op {
    std::array<std::array<int, 3>, 3> r{};
    std::array<float, 3> t{};
};

struct sg_table_row {
    int nsg = 0;                    // 1..230
    std::string_view symbol;        // Hermann-Mauguin symbol, 30 characters blank-padded
    int ns = 0;                     // operators listed, 1..24
    int icent = 2;                  // 1 centrosymmetric, 2 not
    std::span<const sym_op> ops;    // the ns operators
    char centring() const { return symbol.empty() ? 'P' : symbol[0]; }  // P A B C I F R
};

// Row n of the table; n outside 1..230 throws std::out_of_range.
const sg_table_row& sg_row(int n);

// The three-character field of a translation in the operator texts of the
// listing ("1/2", "3/4", ...; blanks for none, "***" for a fraction the
// table does not know).
std::string_view translation_field(float t);

}  // namespace zelka
