// Placeholder: built by a later change.
#include "run/phases.hpp"
namespace zelka {
void cell_geometry(intensity_data&) {}
void crystal_report(intensity_data&) {}
}  // namespace zelka
