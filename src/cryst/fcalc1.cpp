// Structure factors.
#include "cryst/fcalc1.hpp"
#include <cmath>
namespace zelka {
void fcalc1(intensity_data& s, int, int, int, float, float& fabs, float& phi) { fabs = 0; phi = 0; s.bsum = 0; }

float f0(const intensity_data& s, int n, float sl) {
    const std::array<float, 14>& c = s.formfa[n - 1];
    const float s2 = sl * sl;
    if (sl < c[13])
        return c[0] * std::exp(-c[1] * s2) + c[2] * std::exp(-c[3] * s2) + c[4] * std::exp(-c[5] * s2) +
               c[6] * std::exp(-c[7] * s2) + c[8];
    return std::exp(c[9] + c[10] * sl + c[11] * s2 * 0.1f + c[12] * s2 * sl * 0.01f);
}
}  // namespace zelka
