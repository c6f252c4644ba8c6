// Placeholder: built by a later change.
#include "cryst/bravai.hpp"
namespace zelka {
void bravai(intensity_data&, const std::string&) {}
}  // namespace zelka
