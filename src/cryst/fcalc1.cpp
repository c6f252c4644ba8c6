// Placeholder: built by a later change.
#include "cryst/fcalc1.hpp"
namespace zelka {
void fcalc1(intensity_data& s, int, int, int, float, float& fabs, float& phi) { fabs = 0; phi = 0; s.bsum = 0; }
}  // namespace zelka
