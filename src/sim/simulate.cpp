// Placeholder: built by a later change.
#include "run/phases.hpp"
namespace zelka {
void simulate(intensity_data&) {}
}  // namespace zelka
