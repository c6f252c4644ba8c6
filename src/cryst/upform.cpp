// Placeholder: built by a later change.
#include "cryst/upform.hpp"
namespace zelka {
void upform(intensity_data&, const std::string&, int, int& nz) { nz = 0; }
}  // namespace zelka
