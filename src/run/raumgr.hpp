// The symmetry of a job that gives a space-group number.
#pragma once
#include <string>
#include "state.hpp"
namespace zelka {
// Sets the operators and icent of s.model from row nsg of the space-group table and writes
// the space-group block into the listing; sgsym receives the 30-character
// symbol.  A number outside 1..230 stops the run with a line-7 message.
void raumgr(intensity_data& s, int nsg, std::string& sgsym);
}
