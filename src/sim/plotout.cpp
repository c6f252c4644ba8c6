// Placeholder: built by a later change.
#include "run/phases.hpp"
namespace zelka {
void plot_or_message(intensity_data&) {}
}  // namespace zelka
