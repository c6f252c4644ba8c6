// Placeholder: built by a later change.
#include "cryst/mue.hpp"
namespace zelka {
void mue(intensity_data&, float, float, float& amu, int, float& dens) { amu = 1; dens = 0; }
}  // namespace zelka
