// Space-group block of the listing: number, centrosymmetry, symbol and the
// operator texts of the table row, four operators to a line.
#include "run/raumgr.hpp"

#include "cryst/spacegroup.hpp"
#include "fortran/format.hpp"
#include "listing/listing.hpp"

namespace zelka {

void raumgr(intensity_data& s, int nsg, std::string& sgsym) {
    if (nsg < 1 || nsg > 230) {
        // The job reader sends numbers above 230 to the operator block; a
        // number below 1 names no space group.
        throw Stop{{"", "", "read-error in the seventh line of the input-file",
                    " The space-group number " + std::to_string(nsg) +
                        " is not in the table (1 to 230; above 230 for an operator list)"}};
    }
    const sg_table_row& row = sg_row(nsg);
    s.model.ops.assign(row.ops.begin(), row.ops.end());
    s.model.icent = centrosymmetry_of_code(row.icent);
    sgsym = fio::pad(row.symbol, 30);

    static constexpr char axis[3] = {'x', 'y', 'z'};
    std::string optext[24];
    for (int k = 0; k < row.ns; ++k) {
        const sym_op& op = row.ops[k];
        std::string& text = optext[k];
        for (int j = 0; j < 3; ++j) {
            if (j > 0) text += ',';
            text += translation_field(op.t[j]);
            for (int m = 0; m < 3; ++m) {
                const int c = op.r[j][m];
                if (c == 0) {
                    text += "  ";
                } else {
                    text += c > 0 ? '+' : '-';
                    text += axis[m];
                }
            }
        }
    }

    put(s, " Space-group-Nr.   : " + fio::I(nsg, 3) + fio::X(5) +
               (row.icent == 1 ? " Centrosymmetric     Space-group: "
                             : " Non-Centrosymmetric Space-group: ") +
               sgsym);
    put(s, fio::I(row.ns, 3) + " symmetry operators:");
    std::string line;
    for (int k = 0; k < row.ns; ++k) {
        const bool last = k == row.ns - 1;
        line += optext[k];
        if (!last) line += ';';
        if (last || k % 4 == 3) {
            put(s, line);
            line.clear();
        } else {
            line += "  ";
        }
    }
}

}  // namespace zelka
