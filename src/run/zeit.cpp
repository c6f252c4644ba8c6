// Placeholder: built by a later change.
#include "run/phases.hpp"
namespace zelka {
void zeit(intensity_data&) {}
}  // namespace zelka
