// Placeholder: built by a later change.
#include "cryst/mue.hpp"
namespace zelka {
float absor1(float, float) { return 1; }
}  // namespace zelka
