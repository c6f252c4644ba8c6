// Writing whole lines into the listing.
#pragma once
#include <ostream>
#include <string_view>
#include "state.hpp"
namespace zelka {
// Writes one listing line (line break appended).
inline void put(intensity_data& s, std::string_view line) { *s.iout << line << '\n'; }
}
