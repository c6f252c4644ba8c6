// Placeholder: built by a later change.
#include "run/phases.hpp"
namespace zelka {
void radiation_from_line4(intensity_data&) {}
void radiation_after_line5(intensity_data&) {}
void wavelength_band(intensity_data&) {}
void ewald_test(intensity_data&) {}
void primary_structure_factor(intensity_data&) {}
}  // namespace zelka
