// Placeholder: built by a later change.
#include "mess/readers.hpp"
namespace zelka {
void cad4(intensity_data&) {}
}  // namespace zelka
