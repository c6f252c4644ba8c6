// Placeholder: built by a later change.
#include "cryst/raumgr.hpp"
namespace zelka {
void raumgr(intensity_data&, int, std::string& sgsym) { sgsym = std::string(30, ' '); }
}  // namespace zelka
