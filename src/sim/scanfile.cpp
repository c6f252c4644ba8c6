// Placeholder: built by a later change.
#include "run/phases.hpp"
namespace zelka {
void write_scan_file(intensity_data&) {}
}  // namespace zelka
