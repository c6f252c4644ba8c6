// Placeholder: built by a later change.
#include "run/phases.hpp"
namespace zelka {
void read_job(intensity_data&) {}
}  // namespace zelka
