// Absorption correction factor A* of a spherical crystal, by linear
// interpolation in mu*R and theta in the sphere table.
#include <cmath>

#include "cryst/mue.hpp"

namespace zelka {
namespace {

#include "cryst/tables/sphere.inc"

constexpr int kRows = 144, kCols = 19;

// T(r, j) with the 1-based row and column of the table.
inline float t(int r, int j) { return sphere_astar[r - 1][j - 1]; }

}  // namespace

float absor1(float amur, float theta) {
    // The callers keep 0 <= mu*R < 31.5 and 0 <= theta <= 90; anything else
    // is held to the edge of the table rather than read outside it.
    if (!(amur > 0)) amur = 0;
    if (amur > 31.5f) amur = 31.5f;
    if (!(theta > 0)) theta = 0;
    if (theta > 90) theta = 90;

    int r;
    float mur, fac;
    if (amur < 10) {
        const int n = static_cast<int>(10 * amur);
        r = n + 1;
        mur = 0.1f * n;
        fac = 10;
    } else {
        const int m = static_cast<int>(2 * (amur - 10));
        r = m + 101;
        mur = 10 + 0.5f * m;
        fac = 2;
    }
    if (r > kRows) r = kRows;

    const int i10 = static_cast<int>(theta / 10);
    const int thc = 10 * i10 + 5 * static_cast<int>((theta - 10 * i10) / 5);
    int j = thc / 5 + 1;
    float d = theta - thc;
    if (j >= kCols) {  // theta = 90: the last column alone
        j = kCols;
        d = 0;
    }

    auto along_theta = [&](int row) {
        const float v = t(row, j);
        return d == 0 ? v : v - (v - t(row, j + 1)) * 0.2f * d;
    };
    const float a = along_theta(r);
    const float w = (amur - mur) * fac;
    if (r == kRows || w == 0) return a;
    const float b = along_theta(r + 1);
    return a - (a - b) * w;
}

}  // namespace zelka
