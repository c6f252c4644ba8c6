// Space-group table (International Tables for Crystallography, Vol. A):
// symbol, operator list and centrosymmetry flag of groups 1..230.
#pragma once
#include <string>
#include "state.hpp"
namespace zelka {
// Sets ns, icent, ts, rs of the first ns operators and writes the
// space-group block into the listing; sgsym receives the 30-character symbol.
void raumgr(intensity_data& s, int nsg, std::string& sgsym);
}
