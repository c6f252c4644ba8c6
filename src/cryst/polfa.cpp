// Placeholder: built by a later change.
#include "cryst/polfa.hpp"
namespace zelka {
void polfa(float, float, float, float, float, float, float& pfh, float& pfl, float& pfhl, float& pflh, float& cpol) { pfh = pfl = pfhl = pflh = cpol = 1; }
}  // namespace zelka
