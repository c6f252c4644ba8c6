// Placeholder: built by a later change.
#include "run/phases.hpp"
namespace zelka {
void run_summary(intensity_data&) {}
}  // namespace zelka
