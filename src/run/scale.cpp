// Placeholder: built by a later change.
#include "run/phases.hpp"
namespace zelka {
void scale_factor(intensity_data&) {}
}  // namespace zelka
