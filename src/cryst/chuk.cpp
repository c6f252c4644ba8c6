// Placeholder: built by a later change.
#include "cryst/chuk.hpp"
namespace zelka {
void chuk1(intensity_data&) {}
void chuk(const intensity_data&, float, float, float& yext) { yext = 1; }
}  // namespace zelka
