// Placeholder: built by a later change.
#include "cryst/upsi.hpp"
namespace zelka {
void upsi(intensity_data& s, float, float, float, const float*) { s.psid = 0; }
}  // namespace zelka
